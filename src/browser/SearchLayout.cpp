#include "browser/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"

SearchLayout::SearchLayout (InternalPlugin* ownerToSearchFor)
    : sharedData (MySharedData::getInstance()),
      owner (ownerToSearchFor),
      searchCols (ownerToSearchFor)
{
    if (auto* library = sharedData->getLibraryManager())
        api = &library->webClient;

    table.setColumns ({ "name", "user_name" });
    addAndMakeVisible (table);
}

SearchLayout::~SearchLayout()
{
    stopLocalPass();
}

void SearchLayout::clearResults()
{
    results = juce::ValueTree ("Results");
}

void SearchLayout::newSearch()
{
}

void SearchLayout::updateModeButton()
{
}

void SearchLayout::markOwned (juce::ValueTree, int)
{
}

void SearchLayout::paintOverChildren (juce::Graphics&)
{
}

void SearchLayout::resized()
{
    table.setBounds (getLocalBounds());
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster*)
{
}

void SearchLayout::labelTextChanged (juce::Label*)
{
}

void SearchLayout::buttonClicked (juce::Button*)
{
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
}

void SearchLayout::timerCallback()
{
}

bool SearchLayout::isOfflineBadgeShown() const
{
    return false;
}

void SearchLayout::handleApiChange()
{
}

void SearchLayout::handleTableChoice()
{
}

void SearchLayout::handleFocusedChange (const juce::Identifier&)
{
}

bool SearchLayout::wasHandled (const ApiReply&)
{
    return false;
}

juce::ValueTree SearchLayout::findResultPack (const juce::String&)
{
    return {};
}
