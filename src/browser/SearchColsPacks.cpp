#include "browser/SearchColsPacks.h"

#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "web/API_Adaptor.h"

SearchCols::PackColumn::PackColumn() = default;

SearchCols::PackColumn::~PackColumn()
{
    masterReference.clear();
}

void SearchCols::PackColumn::addPacks (const juce::ValueTree&) {}

void SearchCols::PackColumn::setSelected (const juce::ValueTree& record)
{
    selectedPack = record;
}

void SearchCols::PackColumn::openSelectedPack() {}

void SearchCols::PackColumn::clearPacks()
{
    removeAllChildren();
    cards.clear();
    selectedPack = {};
}

SearchCols::PackColumn::PackItem* SearchCols::PackColumn::findCard (const juce::ValueTree& tree) const
{
    for (auto* card : cards)
        if (card->getRecord() == tree)
            return card;
    return nullptr;
}

void SearchCols::PackColumn::resized() {}

SearchCols::PackColumn::PackItem::PackItem (const juce::ValueTree& packRecord)
    : sharedData (MySharedData::getInstance()),
      record (packRecord)
{
}

SearchCols::PackColumn::PackItem::~PackItem() = default;

void SearchCols::PackColumn::PackItem::refreshImage() {}
void SearchCols::PackColumn::PackItem::openPack() {}
void SearchCols::PackColumn::PackItem::unlock() {}
void SearchCols::PackColumn::PackItem::downloadInstaller() {}
juce::String SearchCols::PackColumn::PackItem::getCountText() const { return {}; }
juce::String SearchCols::PackColumn::PackItem::getPriceText() const { return {}; }
void SearchCols::PackColumn::PackItem::paint (juce::Graphics&) {}
void SearchCols::PackColumn::PackItem::resized() {}
bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&) { return false; }
void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray&, int, int) {}
void SearchCols::PackColumn::PackItem::updateButtons() {}
void SearchCols::PackColumn::PackItem::loadPicture() {}
