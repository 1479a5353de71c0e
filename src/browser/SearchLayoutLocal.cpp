// The page's local search: the "Preset Search" thread, the merge of web search
// replies and the filling of result packs from the library.
#include "browser/SearchLayout.h"

SearchLayout::SearchThread::SearchThread (SearchLayout* pageToSearchFor)
    : juce::Thread ("Preset Search"),
      page (pageToSearchFor)
{
}

SearchLayout::SearchThread::~SearchThread()
{
    stopThread (-1);
}

void SearchLayout::SearchThread::run()
{
    page->searchLocal();
}

void SearchLayout::searchLocal()
{
}

void SearchLayout::mergeResults (juce::ValueTree)
{
}

void SearchLayout::fillPackInfo (juce::ValueTree)
{
}

SearchLayout::LocalPassOutcome SearchLayout::matchLocalEntries (const LocalPassJob& job, juce::Thread*)
{
    LocalPassOutcome outcome;
    outcome.generation = job.generation;
    return outcome;
}

void SearchLayout::stopLocalPass()
{
    searchThread.signalThreadShouldExit();
    searchThread.waitForThreadToExit (-1);
}

void SearchLayout::runLocalPass()
{
}

void SearchLayout::fileLocalPass()
{
    localPassPending = false;
}
