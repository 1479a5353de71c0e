#include "browser/SearchColsPresets.h"

#include "plugin/MySharedData.h"

//==============================================================================
SearchCols::PresetColumn::PresetColumn()
{
    moreButton.setColour (juce::TextButton::buttonColourId, juce::Colour (moreButtonColour));
}

SearchCols::PresetColumn::~PresetColumn() = default;

void SearchCols::PresetColumn::setItems (juce::ValueTree items)
{
    juce::ignoreUnused (items);
}

void SearchCols::PresetColumn::addItem (juce::ValueTree child)
{
    juce::ignoreUnused (child);
}

void SearchCols::PresetColumn::setSelected (juce::ValueTree record)
{
    selectedRecord = record;
}

SearchCols::PresetColumn::PresetItem* SearchCols::PresetColumn::findRowFor (const juce::Component* c) const noexcept
{
    for (auto* row : rows)
        if (row == c || row->isParentOf (c))
            return row;
    return nullptr;
}

void SearchCols::PresetColumn::resized() {}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree recordToShow)
    : record (recordToShow),
      sharedData (MySharedData::getInstance())
{
}

SearchCols::PresetColumn::PresetItem::~PresetItem()
{
    stopTimer();
}

void SearchCols::PresetColumn::PresetItem::setRecord (juce::ValueTree newRecord)
{
    record = newRecord;
}

void SearchCols::PresetColumn::PresetItem::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
}

juce::String SearchCols::PresetColumn::PresetItem::getShownName() const { return {}; }
juce::File SearchCols::PresetColumn::PresetItem::getLocalFile() const { return {}; }
juce::File SearchCols::PresetColumn::PresetItem::getPresetFileOfRecord() const { return {}; }
juce::String SearchCols::PresetColumn::PresetItem::getDragDescription() const { return {}; }
juce::Image SearchCols::PresetColumn::PresetItem::createDragImage() const { return {}; }

SearchCols::PresetColumn::PresetItem::StatusIcon
    SearchCols::PresetColumn::PresetItem::getStatusIcon (bool, int) const
{
    return StatusIcon::none;
}

bool SearchCols::PresetColumn::PresetItem::hasPlayIcon() const { return false; }

bool SearchCols::PresetColumn::PresetItem::isPresent (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent&) {}
void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent&) {}
void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics&) {}
void SearchCols::PresetColumn::PresetItem::timerCallback() { stopTimer(); }
