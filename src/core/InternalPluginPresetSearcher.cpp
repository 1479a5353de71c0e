// The preset searcher: brings the library's record of a processor's presets up to
// date with the ".fx" files below its preset folder and hands it to the processor.
//
// Its thread reads and parses the files. The library's trees have listeners on the
// message thread, so the edits and the hand-over are posted there, a few
// milliseconds at a time, and never happen after a stop.
#include "core/InternalPlugin.h"
#include "core/MessageSlices.h"
#include "core/OutsideFiles.h"
#include "core/PresetFileWalk.h"
#include "core/StoredTreeReader.h"

#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if JUCE_LINUX
 #include <sched.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

// Named apart: the folder's sources may be compiled as one.
namespace presetSearch
{
const juce::Identifier nameId ("name");
const juce::Identifier presetNameId ("preset_name");
const juce::Identifier pathId ("path");
const juce::Identifier packId ("pack");
const juce::Identifier idId ("id");
const juce::Identifier stateId ("state");
const juce::Identifier assetId ("asset");
const juce::Identifier presetType ("Preset");

// A preset file holds some tens of kilobytes; a far larger one is no preset and is not read.
constexpr juce::int64 largestPresetFileBytes = 16 * 1024 * 1024;

// The file's text without the root element's "state" attribute, the bulk of a
// preset file, which the library never keeps: neither the depth check nor the parser
// then walks it. Anything unusual before it leaves the text whole for the parser.
juce::String textWithoutRootState (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t i = 0;

    const auto isSpace = [&] (size_t at) { return at < size && juce::CharacterFunctions::isWhitespace (data[at]); };
    const auto startsWith = [&] (size_t at, const char* text)
    {
        const auto length = std::strlen (text);
        return at + length <= size && std::memcmp (data + at, text, length) == 0;
    };
    const auto find = [&] (size_t from, const char* text) -> size_t
    {
        for (auto at = from; at < size; ++at)
            if (startsWith (at, text))
                return at;

        return size;
    };
    const auto whole = [&] { return juce::String::createStringFromData (data, (int) size); };

    if (startsWith (0, "\xef\xbb\xbf"))
        i = 3;

    // The declaration and comments before the root element.
    for (;;)
    {
        while (isSpace (i))
            ++i;

        if (startsWith (i, "<?"))
            i = find (i, "?>") + 2;
        else if (startsWith (i, "<!--"))
            i = find (i, "-->") + 3;
        else
            break;
    }

    if (i >= size || data[i] != '<')
        return whole();

    ++i;

    while (i < size && ! isSpace (i) && data[i] != '>' && data[i] != '/')
        ++i;

    for (;;)
    {
        while (isSpace (i))
            ++i;

        const auto nameStart = i;

        while (i < size && ! isSpace (i) && data[i] != '=' && data[i] != '>' && data[i] != '/')
            ++i;

        const auto nameEnd = i;

        while (isSpace (i))
            ++i;

        if (nameEnd == nameStart || i >= size || data[i] != '=')
            return whole();

        ++i;

        while (isSpace (i))
            ++i;

        if (i >= size || (data[i] != '"' && data[i] != '\''))
            return whole();

        const auto* closing = static_cast<const char*> (std::memchr (data + i + 1, data[i], size - i - 1));

        if (closing == nullptr)
            return whole();

        i = (size_t) (closing - data) + 1;

        if (nameEnd - nameStart == 5 && std::memcmp (data + nameStart, "state", 5) == 0)
            return juce::String::createStringFromData (data, (int) nameStart)
                   + juce::String::fromUTF8 (data + i, (int) (size - i));
    }
}

// Sorts as StringArray::sort (true) does, with each name's key made once rather than
// at every comparison: thousands of names sort well within a frame.
void sortIgnoringCase (juce::StringArray& names)
{
    std::vector<std::pair<juce::String, juce::String>> keyed;
    keyed.reserve ((size_t) names.size());

    for (const auto& name : names)
        keyed.emplace_back (name.toUpperCase(), name);

    std::sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });
    names.clearQuick();

    for (auto& k : keyed)
        names.add (std::move (k.second));
}

// A preset file's tree without its "state"; invalid when the file is no regular
// file (a pipe would hold the thread for good), is too large, or is no XML.
juce::ValueTree readSearchedFile (const juce::String& path)
{
    const juce::File file (path);

    if (! isRegularFile (file) || file.getSize() > largestPresetFileBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    const auto xml = StoredTreeReader::parseXml (textWithoutRootState (bytes));

    if (xml == nullptr)
        return {};

    xml->removeAttribute (stateId);
    return juce::ValueTree::fromXml (*xml);
}
} // namespace presetSearch

// Posted messages hold this instead of the searcher, so one that belongs to a dropped
// pass, or arrives after the searcher went, does nothing. A message holds the lock
// while it runs: a stop from another thread waits for that slice, no longer.
struct InternalPlugin::PresetSearcher::Lifeline
{
    juce::CriticalSection lock;
    PresetSearcher* searcher = nullptr;
    int livePass = 0; // the pass whose hand-over may still come; 0 for none

    // The searcher's thread runs in the background class, which a busy machine all
    // but starves; whoever waits for it to stop lends it an ordinary share of the
    // processor. Its id stays registered until the thread is done with the lock.
    long nativeThread = 0;

    void registerThread (bool running)
    {
       #if JUCE_LINUX
        const juce::ScopedLock sl (lock);
        nativeThread = running ? (long) ::syscall (SYS_gettid) : 0;
       #else
        juce::ignoreUnused (running);
       #endif
    }

    // Under lock.
    void hurryThread() const
    {
       #if JUCE_LINUX
        if (nativeThread != 0)
        {
            sched_param ordinary {};
            ::sched_setscheduler ((pid_t) nativeThread, SCHED_OTHER, &ordinary); // refused: it keeps its class
        }
       #endif
    }
};

// One pass: what the thread read, and how far the message thread's edits have come.
struct InternalPlugin::PresetSearcher::Pass
{
    struct Found
    {
        juce::String name, path;
        juce::ValueTree tree;
    };

    int number = 0;
    std::deque<Found> found; // in small blocks: no single large block to free at the end
    std::unordered_set<juce::String> scannedPaths; // every ".fx" file seen

    juce::ValueTree list;
    juce::Array<juce::ValueTree> entries; // the list as the cleaning found it
    int nextEntry = -1;                   // cleaned from the last to the first
    std::unordered_set<juce::String> seenKeys;
    std::unordered_map<juce::String, juce::ValueTree> byName; // the first entry of each name
    int nextIndexed = 0;
    int indexedListSize = -1; // the list's size when indexing last stopped
    bool indexed = false;
    size_t nextFile = 0;
    bool handedOver = false;

    // Message thread. True once the pass has ended (handed over, or nothing to hand).
    bool continueOn (PresetSearcher& searcher);

private:
    bool namesExistingFile (const juce::String& path) const;
    void clean (int index);
    void enter (const Found& file);
};

//==============================================================================
InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& owner)
    : juce::Thread ("Preset Searching"),
      processor (owner),
      sharedData (owner.sharedData),
      lifeline (std::make_shared<Lifeline>())
{
    lifeline->searcher = this;
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    {
        const juce::ScopedLock sl (lifeline->lock);
        lifeline->searcher = nullptr;
    }

    stopPass();
}

void InternalPlugin::PresetSearcher::startPass()
{
    if (isPassUnderWay())
        return;

    mode = 1;
    processorName = processor.getName();
    presetFolder = processor.getPresetFolder();

    {
        const juce::ScopedLock sl (lifeline->lock);
        lifeline->livePass = ++passNumber;
    }

    if (! startThread (juce::Thread::Priority::background))
    {
        const juce::ScopedLock sl (lifeline->lock);
        lifeline->livePass = 0;
    }
}

void InternalPlugin::PresetSearcher::stopPass()
{
    {
        const juce::ScopedLock sl (lifeline->lock);
        lifeline->livePass = 0;
        lifeline->hurryThread();
    }

    // Never killed: the pass looks for the stop between files.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

bool InternalPlugin::PresetSearcher::isPassUnderWay() const
{
    if (isThreadRunning())
        return true;

    const juce::ScopedLock sl (lifeline->lock);
    return lifeline->livePass != 0;
}

void InternalPlugin::PresetSearcher::run()
{
    lifeline->registerThread (true);

    if (mode.load() != 0)
        rescanPresetTrees();

    lifeline->registerThread (false);
}

void InternalPlugin::PresetSearcher::rescanPresetTrees()
{
    auto pass = std::make_shared<Pass>();

    {
        const juce::ScopedLock sl (lifeline->lock);
        pass->number = lifeline->livePass;
    }

    // A pass that ends here hands nothing over, and the next rescan may start another.
    struct EndsHere
    {
        Lifeline& line;
        int number;
        bool handedOn = false;

        ~EndsHere()
        {
            const juce::ScopedLock sl (line.lock);

            if (! handedOn && line.livePass == number)
                line.livePass = 0;
        }
    } ending { *lifeline, pass->number };

    // No live pass: the processor is going, or the pass was dropped.
    if (pass->number == 0 || threadShouldExit())
        return;

    if (! userPresetsDir.isDirectory())
        userPresetsDir.createDirectory();

    if (presetFolder.isDirectory())
    {
        const auto completed = PresetFileWalk::forEachPresetFile (presetFolder, [&] (const std::string& folder, const char* fileName)
        {
            if (threadShouldExit())
                return false;

            const auto folderPath = juce::String::fromUTF8 (folder.c_str());
            const auto path = folderPath + "/" + juce::String::fromUTF8 (fileName);
            pass->scannedPaths.insert (path);

            const auto name = presetNameOfPath (path);
            auto tree = name.isNotEmpty() ? presetSearch::readSearchedFile (path) : juce::ValueTree();

            if (tree.isValid())
            {
                tree.setProperty (presetSearch::packId, folderPath.fromLastOccurrenceOf ("/", false, false), nullptr);
                pass->found.push_back ({ name, path, std::move (tree) });
            }

            return true;
        });

        if (! completed)
            return;
    }

    if (threadShouldExit())
        return;

    ending.handedOn = true;
    postSlice (lifeline, std::move (pass));
}

void InternalPlugin::PresetSearcher::postSlice (std::shared_ptr<Lifeline> line, std::shared_ptr<Pass> pass)
{
    auto slice = [line, pass]
    {
        const juce::ScopedLock sl (line->lock);

        if (line->searcher == nullptr || line->livePass != pass->number)
            return;

        if (pass->continueOn (*line->searcher))
            line->livePass = 0;
        else
            postSlice (line, pass);
    };

    // A slice posted from a slice would run in the same go of the loop.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::Timer::callAfterDelay (MessageSlices::nextSliceDelayMs, std::move (slice));
        return;
    }

    // Without a message loop the hand-over can never come.
    if (! juce::MessageManager::callAsync (std::move (slice)))
    {
        const juce::ScopedLock sl (line->lock);

        if (line->livePass == pass->number)
            line->livePass = 0;
    }
}

//==============================================================================
bool InternalPlugin::PresetSearcher::Pass::continueOn (PresetSearcher& searcher)
{
    const MessageSlices::Budget budget;
    const auto timeLeft = [&budget] { return budget.timeLeft(); };

    if (! list.isValid())
    {
        list = searcher.sharedData->getLibraryManager()->getPresetList (searcher.processorName);

        if (! list.isValid())
            return true;

        for (const auto& entry : list)
            entries.add (entry);

        nextEntry = entries.size() - 1;
    }

    while (nextEntry >= 0)
    {
        if (! timeLeft())
            return false;

        clean (nextEntry--);
    }

    // What the pass holds is let go, and the name index built, as it goes: thousands
    // of trees or names made or freed at once would make one long message.
    if (! MessageSlices::releaseSome (entries, budget) || ! MessageSlices::releaseSome (seenKeys, budget))
        return false;

    if (! indexed)
    {
        // A list edited by others between two slices is indexed again from its start.
        if (list.getNumChildren() != indexedListSize)
            nextIndexed = 0;

        for (; nextIndexed < list.getNumChildren(); ++nextIndexed)
        {
            if (! timeLeft())
            {
                indexedListSize = list.getNumChildren();
                return false;
            }

            const auto entry = list.getChild (nextIndexed);
            byName.emplace (entry[presetSearch::nameId].toString(), entry);
        }

        indexed = true;
    }

    while (nextFile < found.size())
    {
        if (! timeLeft())
            return false;

        enter (found[nextFile]);
        found[nextFile++] = {};
    }

    // In the slice that completes the list: whoever the processor tells (the preset
    // menus) rebuilds from the very tree it then keeps.
    if (! handedOver)
    {
        handedOver = true;
        searcher.processor.setPresetsTree (list);
    }

    return MessageSlices::releaseSome (byName, budget) && MessageSlices::releaseSome (scannedPaths, budget);
}

bool InternalPlugin::PresetSearcher::Pass::namesExistingFile (const juce::String& path) const
{
    if (path.isEmpty())
        return false;

    if (scannedPaths.count (path) != 0)
        return true;

    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

void InternalPlugin::PresetSearcher::Pass::clean (int index)
{
    auto entry = entries.getReference (index);

    const auto remove = [&]
    {
        // Others may have edited the list between two slices.
        if (list.getChild (index) == entry)
            list.removeChild (index, nullptr);
        else
            list.removeChild (entry, nullptr);
    };

    const auto name = entry[presetSearch::nameId].toString();

    if (name.isEmpty())
    {
        remove();
        return;
    }

    entry.removeProperty (presetSearch::stateId, nullptr);

    auto stale = ! entry.hasProperty (presetSearch::idId) && ! entry.hasProperty (presetSearch::pathId);

    if (! stale && entry.hasProperty (presetSearch::pathId))
        stale = ! namesExistingFile (entry[presetSearch::pathId].toString());

    // A stale entry's key counts as seen all the same: an earlier twin goes too.
    const auto duplicate = ! seenKeys.insert (name + entry[presetSearch::packId].toString()).second;

    if (stale || duplicate)
        remove();
}

void InternalPlugin::PresetSearcher::Pass::enter (const Found& file)
{
    juce::ValueTree entry;

    if (const auto known = byName.find (file.name); known != byName.end())
        entry = known->second.getParent() == list ? known->second : list.getChildWithProperty (presetSearch::nameId, file.name);

    if (! entry.isValid())
    {
        entry = juce::ValueTree (presetSearch::presetType);
        list.appendChild (entry, nullptr);
        byName[file.name] = entry;
    }

    if (entry[presetSearch::nameId].toString().isEmpty() || entry[presetSearch::presetNameId].toString().isEmpty())
    {
        entry.setProperty (presetSearch::nameId, file.name, nullptr);
        entry.setProperty (presetSearch::presetNameId, file.name, nullptr);
        entry.setProperty (presetSearch::pathId, file.path, nullptr);
    }

    entry.setProperty (presetSearch::packId, file.tree[presetSearch::packId], nullptr);
    entry.removeProperty (presetSearch::stateId, nullptr);

    // What the entry already says wins; the file only fills gaps.
    for (int i = 0; i < file.tree.getNumProperties(); ++i)
        if (const auto key = file.tree.getPropertyName (i); key != presetSearch::stateId && ! entry.hasProperty (key))
            entry.setProperty (key, file.tree[key], nullptr);

    const auto fileAsset = file.tree.getChildWithName (presetSearch::assetId);

    if (! fileAsset.isValid())
        return;

    auto asset = entry.getOrCreateChildWithName (presetSearch::assetId, nullptr);

    for (int i = asset.getNumProperties(); --i >= 0;)
        if (const auto key = asset.getPropertyName (i); ! fileAsset.hasProperty (key))
            asset.removeProperty (key, nullptr);

    for (int i = 0; i < fileAsset.getNumProperties(); ++i)
        asset.setProperty (fileAsset.getPropertyName (i), fileAsset.getProperty (fileAsset.getPropertyName (i)), nullptr);
}

//==============================================================================
juce::String InternalPlugin::presetNameOfPath (const juce::String& path)
{
    const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const auto dot = path.lastIndexOfChar ('.');
    return dot > separator ? path.substring (separator + 1, dot) : path.substring (separator + 1);
}

void InternalPlugin::setPresetsTree (juce::ValueTree tree)
{
    // A stop drops the hand-over: the names stay as they were.
    if (presetSearcher != nullptr && presetSearcher->threadShouldExit())
        return;

    presets = tree;

    std::unordered_set<juce::String> known (presetNames.begin(), presetNames.end());

    bool added = false;

    for (const auto& entry : presets)
    {
        // A store entry without a file has no name to list.
        if (const auto name = entry[presetSearch::presetNameId].toString(); name.isNotEmpty() && known.insert (name).second)
        {
            presetNames.add (name);
            added = true;
        }
    }

    if (added)
        presetSearch::sortIgnoringCase (presetNames);

    sendChangeMessage();
}
