#include "browser/SearchCols.h"

#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"

SearchCols::SearchCols (InternalPlugin* ownerToServe)
    : owner (ownerToServe),
      sharedData (MySharedData::getInstance())
{
    if (auto* library = sharedData->getLibraryManager())
        api = &library->webClient;
}

SearchCols::~SearchCols()
{
    if (followed != nullptr)
        followed->removeListener (this);
}

void SearchCols::setTree (juce::ValueTree& treeToFollow)
{
    if (followed != nullptr)
        followed->removeListener (this);

    followed = &treeToFollow;
    resultsTree = treeToFollow;
    followed->addListener (this);
}

void SearchCols::valueTreeRedirected (juce::ValueTree& redirected)
{
    resultsTree = redirected;
}
