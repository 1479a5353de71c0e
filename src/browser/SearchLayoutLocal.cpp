// The page's local search: the "Preset Search" thread, the merge of web search
// replies and the filling of result packs from the library.
//
// The pass never touches a tree of the message thread: a restart hands it the
// query text and a flat copy of the source's entries, it matches them and checks their
// files, and the message thread files what it found into results and removes the
// stale entries from the source, a slice at a time. A restart or the page's end
// asks a running pass to stop (it looks between entries) and drops whatever it
// would have handed back or has not filed yet.
#include "browser/SearchLayout.h"

#include "browser/ChildPropertyIndex.h"
#include "core/InternalPlugin.h"
#include "core/MessageSlices.h"
#include "core/ThreadStops.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "web/API_Adaptor.h"

#include <map>

// Named apart: the folder's sources may be compiled as one.
namespace localSearch
{
const juce::Identifier nameId ("name");
const juce::Identifier packId ("pack");
const juce::Identifier titleId ("title");
const juce::Identifier producerId ("producer");
const juce::Identifier pathId ("path");
const juce::Identifier idId ("id");
const juce::Identifier packsType ("packs");
const juce::Identifier packType ("pack");
const juce::Identifier presetsType ("presets");
const juce::Identifier clipsType ("clips");

const juce::String allPack ("All");
const juce::String userPack ("User");

// How long a pass waits between tries of the search lock, which another page's
// pass may hold for a while; it looks for a stop request after each.
constexpr int lockRetryMs = 2;

// One entry of a job, read as a tree is.
struct PassEntry
{
    const juce::var& operator[] (const juce::Identifier& name) const
    {
        static const juce::var none;
        const auto* value = job.find (index, name);
        return value != nullptr ? *value : none;
    }

    bool hasProperty (const juce::Identifier& name) const { return job.find (index, name) != nullptr; }

    const SearchLayout::LocalPassJob& job;
    int index;
};

bool matchesText (const PassEntry& entry, const juce::String& text)
{
    if (text.isEmpty())
        return true;

    for (const auto* key : { &nameId, &packId, &titleId, &producerId })
        if (entry[*key].toString().containsIgnoreCase (text))
            return true;

    return false;
}

// A path names a file only when it is absolute: the library's trees come from disk.
juce::File fileOfPath (const juce::var& path)
{
    const auto text = path.toString();
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

// "pack", "User" when empty; a file below the downloads folder is in the pack of the
// folder that holds it, named after that folder path's last separator of either kind.
juce::String packNameOf (const PassEntry& entry, const juce::File& downloads)
{
    auto name = entry[packId].toString();

    if (name.isEmpty())
        name = userPack;

    if (entry.hasProperty (pathId))
    {
        const auto file = fileOfPath (entry[pathId]);

        if (file != juce::File() && file.isAChildOf (downloads))
        {
            const auto folder = file.getParentDirectory().getFullPathName();
            name = folder.substring (folder.lastIndexOfAnyOf ("/\\") + 1);
        }
    }

    return name;
}

// A local entry without "id" whose file is gone (or that names none) is cleaned up.
// Only looked at, never opened.
bool isStale (const PassEntry& entry)
{
    if (entry.hasProperty (idId))
        return false;

    const auto file = fileOfPath (entry[pathId]);
    return file == juce::File() || ! file.existsAsFile();
}

// The results' packs while one filing or merge runs: a pack is looked up once per
// name, and its list's ids and names are indexed, so thousands of entries file in
// linear time with the lookups the scans would give.
class ResultPacks
{
public:
    ResultPacks (juce::ValueTree resultsTree, std::function<void (juce::ValueTree)> fillNewPack)
        : packs (resultsTree.getOrCreateChildWithName (packsType, nullptr)),
          fill (std::move (fillNewPack))
    {
    }

    struct Slot
    {
        Slot (juce::ValueTree p)
            : pack (p),
              list (p.getOrCreateChildWithName (presetsType, nullptr)),
              ids (list, idId),
              names (list, nameId)
        {
        }

        // Appends a copy of entry unless the list has a child of its "id" (or, with
        // byName, of its "name" either).
        void appendUnlisted (const juce::ValueTree& entry, bool byName)
        {
            if (ids.contains (entry[idId]) || (byName && names.contains (entry[nameId])))
                return;

            const auto copy = entry.createCopy();
            list.appendChild (copy, nullptr);
            ids.added (copy);
            names.added (copy);
        }

        juce::ValueTree pack, list;
        ChildPropertyIndex ids, names;
    };

    // The first pack of that name; a new one is appended and filled from the library.
    Slot& packNamed (const juce::String& name)
    {
        if (auto found = slots.find (name); found != slots.end() && found->second.pack.getParent() == packs)
            return found->second;

        auto pack = packs.getChildWithProperty (nameId, name);

        if (! pack.isValid())
        {
            pack = juce::ValueTree (packType, { { nameId, name } });
            packs.appendChild (pack, nullptr);
            fill (pack);
        }

        slots.erase (name);
        return slots.emplace (name, Slot (pack)).first->second;
    }

    juce::ValueTree packs;

private:
    std::function<void (juce::ValueTree)> fill;
    std::map<juce::String, Slot> slots;
};
} // namespace localSearch

//==============================================================================
void SearchLayout::LocalPassJob::reserveFor (const juce::Array<juce::ValueTree>& toAdd)
{
    int count = properties.size();

    for (const auto& entry : toAdd)
        count += entry.getNumProperties();

    entries.ensureStorageAllocated (entries.size() + toAdd.size());
    properties.ensureStorageAllocated (count);
}

void SearchLayout::LocalPassJob::add (const juce::ValueTree& entry)
{
    Entry flat;
    flat.type = entry.getType();
    flat.firstProperty = properties.size();
    flat.numProperties = entry.getNumProperties();

    for (int i = 0; i < flat.numProperties; ++i)
    {
        const auto name = entry.getPropertyName (i);
        properties.add ({ name, *entry.getPropertyPointer (name) });
    }

    if (entry.getNumChildren() > 0)
        flat.copy = entry.createCopy();

    entries.add (std::move (flat));
}

const juce::var* SearchLayout::LocalPassJob::find (int i, const juce::Identifier& name) const
{
    const auto& entry = entries.getReference (i);

    for (int p = entry.firstProperty; p < entry.firstProperty + entry.numProperties; ++p)
        if (properties.getReference (p).name == name)
            return &properties.getReference (p).value;

    return nullptr;
}

juce::ValueTree SearchLayout::LocalPassJob::makeTree (int i) const
{
    const auto& entry = entries.getReference (i);

    if (entry.copy.isValid())
        return entry.copy;

    juce::ValueTree tree (entry.type);

    for (int p = entry.firstProperty; p < entry.firstProperty + entry.numProperties; ++p)
        tree.setProperty (properties.getReference (p).name, properties.getReference (p).value, nullptr);

    return tree;
}

//==============================================================================
SearchLayout::SearchThread::SearchThread (SearchLayout* pageToSearchFor)
    : juce::Thread ("Preset Search"),
      page (pageToSearchFor)
{
}

SearchLayout::SearchThread::~SearchThread()
{
    // Asked, never killed: the pass looks for the request between entries and
    // while it waits for the search lock.
    ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs);
}

void SearchLayout::SearchThread::run()
{
    page->searchLocal();
}

//==============================================================================
void SearchLayout::searchLocal()
{
    if (juce::Thread::getCurrentThread() == &searchThread)
    {
        runLocalPass();
        return;
    }

    // The restart, on the message thread: a running pass is stopped and its outcome
    // dropped; the new one gets what it reads now.
    stopLocalPass();

    auto job = std::make_unique<LocalPassJob>();
    job->generation = ++passGeneration;
    job->downloadsDir = downloadsDir;
    passOriginals.clearQuick();
    passSource = {};

    if (api != nullptr)
    {
        job->text = api->currentQuery.searchText;

        if (api->currentQuery.kind == 0)
        {
            if (auto* library = sharedData->getLibraryManager())
            {
                library->ensureLoaded();
                passSource = library->samplesTree;
            }
        }
        else if (owner != nullptr)
        {
            passSource = owner->presets;
        }
    }

    // Only entries with a "pack" can reach the results; a library's scanned samples
    // carry none, so most of a large library is never copied.
    for (const auto& entry : passSource)
        if (entry.hasProperty (localSearch::packId))
            passOriginals.add (entry);

    job->reserveFor (passOriginals);

    for (const auto& entry : passOriginals)
        job->add (entry);

    {
        const juce::ScopedLock sl (passLock);
        pendingJob = std::move (job);
    }

    localPassPending = true;
    searchThread.startThread();
}

void SearchLayout::stopLocalPass()
{
    // Without presetSearchLock: the pass may be waiting for it, and another page's
    // pass may hold it for a while. The pass ends within one entry of the stop.
    ThreadStops::stopAndJoin (searchThread, ThreadStops::defaultFirstWaitMs);

    passFiler.cancelPendingUpdate();
    endFiling();
    const juce::ScopedLock sl (passLock);
    pendingJob.reset();
    finishedOutcome.reset();
    localPassPending = false;
}

void SearchLayout::runLocalPass()
{
    std::unique_ptr<LocalPassJob> job;

    {
        const juce::ScopedLock sl (passLock);
        job = std::move (pendingJob);
    }

    if (job == nullptr)
        return;

    // Every page's pass holds the one search lock for its run.
    while (! presetSearchLock.tryEnter())
    {
        if (searchThread.threadShouldExit())
            return;

        searchThread.wait (localSearch::lockRetryMs);
    }

    auto outcome = std::make_unique<LocalPassOutcome> (matchLocalEntries (*job, &searchThread));
    presetSearchLock.exit();

    if (! outcome->complete)
        return;

    outcome->job = std::move (job);

    {
        const juce::ScopedLock sl (passLock);
        finishedOutcome = std::move (outcome);
    }

    passFiler.triggerAsyncUpdate();
}

SearchLayout::LocalPassOutcome SearchLayout::matchLocalEntries (const LocalPassJob& job, juce::Thread* thread)
{
    LocalPassOutcome outcome;
    outcome.generation = job.generation;

    for (int i = 0; i < job.entries.size(); ++i)
    {
        if (thread != nullptr && thread->threadShouldExit())
            return outcome;

        const localSearch::PassEntry entry { job, i };

        if (! localSearch::matchesText (entry, job.text) || ! entry.hasProperty (localSearch::packId))
            continue;

        outcome.matches.add ({ i, localSearch::packNameOf (entry, job.downloadsDir), localSearch::isStale (entry) });
    }

    outcome.complete = true;
    return outcome;
}

// One outcome's filing: the results it files into, with their packs looked up and
// indexed across its slices, and how far it has come.
struct SearchLayout::Filing
{
    Filing (std::unique_ptr<LocalPassOutcome> passOutcome, juce::ValueTree resultsTree, std::function<void (juce::ValueTree)> fillNewPack)
        : outcome (std::move (passOutcome)),
          results (resultsTree),
          packs (resultsTree, std::move (fillNewPack)),
          flat (resultsTree.getOrCreateChildWithName (localSearch::presetsType, nullptr))
    {
    }

    std::unique_ptr<LocalPassOutcome> outcome;
    juce::ValueTree results;
    localSearch::ResultPacks packs;
    juce::ValueTree flat;
    int nextMatch = 0;
};

void SearchLayout::fileLocalPass()
{
    std::unique_ptr<LocalPassOutcome> outcome;

    {
        const juce::ScopedLock sl (passLock);
        outcome = std::move (finishedOutcome);
    }

    if (outcome == nullptr || ! outcome->complete || outcome->job == nullptr || outcome->generation != passGeneration)
        return;

    filingPacer.stopTimer();
    filing = std::make_shared<Filing> (std::move (outcome), results, [this] (juce::ValueTree pack) { fillPackInfo (pack); });

    auto& packs = filing->packs.packs;

    if (! packs.getChildWithProperty (localSearch::nameId, localSearch::allPack).isValid())
        packs.appendChild (juce::ValueTree (localSearch::packType, { { localSearch::nameId, localSearch::allPack },
                                                                     { localSearch::idId, -1 } }),
                           nullptr);

    fileNextSlice();
}

void SearchLayout::fileNextSlice()
{
    // Cleared results take no more of an older outcome.
    if (filing == nullptr || filing->results != results)
    {
        endFiling();
        return;
    }

    const MessageSlices::Budget budget;
    auto& outcome = *filing->outcome;
    auto& job = *outcome.job;
    const auto goOnLater = [this]
    {
        if (! filingPacer.isTimerRunning())
            filingPacer.startTimer (MessageSlices::nextSliceDelayMs);
    };

    while (filing->nextMatch < outcome.matches.size())
    {
        if (! budget.timeLeft())
        {
            goOnLater();
            return;
        }

        const auto& match = outcome.matches.getReference (filing->nextMatch++);
        const auto entry = job.makeTree (match.entry);
        auto& slot = filing->packs.packNamed (match.packName);

        if (match.stale && passSource.isValid())
            passSource.removeChild (passOriginals[match.entry], nullptr);

        slot.appendUnlisted (entry, true);
        filing->flat.appendChild (entry, nullptr);
    }

    // The job's entries, and the source's, are let go a slice at a time too.
    if (! MessageSlices::releaseSome (job.properties, budget) || ! MessageSlices::releaseSome (job.entries, budget)
        || ! MessageSlices::releaseSome (passOriginals, budget))
    {
        goOnLater();
        return;
    }

    endFiling();
}

void SearchLayout::endFiling()
{
    filingPacer.stopTimer();

    if (filing == nullptr)
        return;

    filing.reset();
    passSource = {};
    passOriginals.clear();
    localPassPending = false;
}

//==============================================================================
void SearchLayout::mergeResults (juce::ValueTree reply)
{
    if (! reply.isValid() || reply.getNumChildren() == 0)
        return;

    auto items = reply.getChildWithName (localSearch::presetsType);

    if (! items.isValid())
        items = reply.getChildWithName (localSearch::clipsType);

    if (! items.isValid())
        return;

    localSearch::ResultPacks packs (results, [this] (juce::ValueTree pack) { fillPackInfo (pack); });
    const auto all = packs.packs.getChildWithProperty (localSearch::nameId, localSearch::allPack);
    std::unique_ptr<localSearch::ResultPacks::Slot> allSlot;

    if (all.isValid())
        allSlot = std::make_unique<localSearch::ResultPacks::Slot> (all);

    for (const auto& item : items)
    {
        auto packName = item[localSearch::packId].toString();

        if (packName.isEmpty())
            packName = localSearch::userPack;

        packs.packNamed (packName).appendUnlisted (item, false);

        if (allSlot != nullptr)
            allSlot->appendUnlisted (item, false);
    }
}

void SearchLayout::fillPackInfo (juce::ValueTree pack)
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;

    if (library == nullptr || ! pack.isValid())
        return;

    const auto id = pack.hasProperty (localSearch::idId) ? (int) pack[localSearch::idId] : -1;
    const auto name = pack.hasProperty (localSearch::nameId) ? pack[localSearch::nameId].toString() : localSearch::userPack;
    const auto product = (api == nullptr || api->currentQuery.kind < 2 || owner == nullptr)
                             ? juce::String (LibraryManager::samplePackProduct)
                             : owner->getName();

    if (id != -1)
    {
        if (const auto stored = library->getPackById (product, id); stored.isValid())
        {
            if (stored.getNumProperties() > 0 && stored[localSearch::nameId] == juce::var (name)
                && (int) stored[localSearch::idId] == id)
                pack.copyPropertiesFrom (stored, nullptr);

            return;
        }
    }

    if (const auto stored = library->getPack (product, name); stored.isValid() && stored.getNumProperties() > 0 && stored != pack)
        pack.copyPropertiesFrom (stored, nullptr);
}
