#include "library/LibraryManager.h"

#include "core/DisplayMessage.h"
#include "core/OutsideAudio.h"
#include "core/StoredTreeReader.h"
#include "core/ThreadStops.h"
#include "core/TreeFileWriter.h"
#include "library/LibraryEntries.h"
#include "library/PackInstaller.h"
#include "plugin/Defaults.h"
#include "web/ServiceAddress.h"

//==============================================================================
// Jobs posted to the message thread hold this instead of the manager, so one that
// arrives after the manager went runs nothing. The web client's change messages come
// through it too: it stays registered for the client's whole life, so a manager
// destroyed on another thread never edits the client's listeners there. The
// destructor waits for a job or a reply callback that is running.
struct LibraryManager::Lifeline  : juce::ChangeListener
{
    juce::CriticalSection lock;
    LibraryManager* owner = nullptr;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        const juce::ScopedLock sl (lock);

        if (owner != nullptr)
            owner->changeListenerCallback (source);
    }
};

// How long the message thread waits for the reader before it tells it to stop.
constexpr int readerLoadWaitMs = 5000;

static_assert (LibraryManager::lastUid + LibraryEntries::sampleMenuIdOffset == std::numeric_limits<int>::max());

struct LibraryManager::LoadResult
{
    juce::ValueTree trees[4];
    FileLoad loads[4] {};
    bool complete = false; // every file was handled
};

//==============================================================================
// Reads the content files into trees of its own under libraryLock, so a scan never
// meets a half-read library, and posts them; the trees change on the message thread.
// Stops between files when asked.
class LibraryManager::LibraryReader  : public juce::Thread
{
public:
    explicit LibraryReader (LibraryManager& m) : juce::Thread ("Library Reader"), manager (m) {}
    // The manager has joined the thread by now.
    ~LibraryReader() override { jassert (! isThreadRunning()); }

    void run() override
    {
        LoadResult loaded;

        // A scan holds the lock for its whole walk: the reader looks for a stop while it waits.
        while (! manager.libraryLock.tryEnter())
        {
            if (threadShouldExit())
            {
                handOver (std::move (loaded));
                return;
            }

            wait (lockRetryMs);
        }

        {
            struct Held
            {
                juce::CriticalSection& lock;
                ~Held() { lock.exit(); }
            } held { manager.libraryLock };

            int handled = 0;

            for (; handled < 4; ++handled)
            {
                if (threadShouldExit())
                    break;

                const auto file = libraryDir.getChildFile (contentFileNames[handled]);

                if (! file.exists())
                {
                    loaded.loads[handled] = FileLoad::missing;
                    continue;
                }

                if (file.isDirectory())
                {
                    loaded.loads[handled] = FileLoad::refused;
                    continue;
                }

                // A file that cannot be opened ends the load; it and those after it
                // keep their bytes.
                if (! file.hasReadAccess())
                {
                    loaded.loads[handled] = FileLoad::refused;
                    break;
                }

                auto tree = StoredTreeReader::readTreeFromFile (file);
                loaded.loads[handled] = tree.isValid() ? FileLoad::loaded : FileLoad::refused;
                loaded.trees[handled] = std::move (tree);
            }

            loaded.complete = handled == 4;
        }

        handOver (std::move (loaded));
    }

    // After the thread has ended.
    LoadResult takeResult()
    {
        const juce::ScopedLock sl (resultLock);
        return std::move (result);
    }

private:
    static constexpr int lockRetryMs = 5;

    void handOver (LoadResult loaded)
    {
        {
            const juce::ScopedLock sl (resultLock);
            result = std::move (loaded);
        }

        manager.postToMessageThread ([] (LibraryManager& m) { m.ensureLoaded(); });
    }

    LibraryManager& manager;
    juce::CriticalSection resultLock;
    LoadResult result;
};

//==============================================================================
LibraryManager::LibraryManager() : lifeline (std::make_shared<Lifeline>())
{
    lifeline->owner = this;

    const auto samplesFolder = userRoot.getChildFile ("Samples");
    samplesFolder.getChildFile ("Downloads").createDirectory();

    // Inserted at the front in this order, so they lead as Packs, Presets, Samples, Tracks.
    for (auto* tree : { &tracksTree, &samplesTree, &presetsTree, &packsTree })
        libraryTree.addChild (*tree, 0, nullptr);

    // Every reader the library opens goes through the guarded opening.
    OutsideAudioFormat::registerWith (formatManager);

    readSettings (StoredTreeReader::readTreeFromFile (libraryDir.getChildFile ("Settings")));

    reader = std::make_unique<LibraryReader> (*this);
    reader->startThread();

    // Off the message thread (under the shared data's lock, which the message thread
    // may be polling for) it must not wait for the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        startUpOnMessageThread();
    else
        postToMessageThread ([] (LibraryManager& m) { m.startUpOnMessageThread(); });
}

LibraryManager::~LibraryManager()
{
    {
        const juce::ScopedLock sl (lifeline->lock);
        lifeline->owner = nullptr;
    }

    shuttingDown = true;

    // The reader and the scanner are told first, so neither waits out the other's
    // work: the reader stops between files or while it waits for a scan's lock, the
    // scanner before its next entry (entries it posted but that were not merged are
    // dropped). The installer stops between entries and chunks when it goes.
    reader->signalThreadShouldExit();

    if (scanner != nullptr)
        scanner->signalThreadShouldExit();

    ensureLoaded();
    scanner.reset();
    packInstaller.reset();

    writeLibraryFiles();
    reader.reset();
}

void LibraryManager::postToMessageThread (std::function<void (LibraryManager&)> job)
{
    juce::MessageManager::callAsync ([line = lifeline, job = std::move (job)]
                                     {
                                         const juce::ScopedLock sl (line->lock);

                                         if (line->owner != nullptr)
                                             job (*line->owner);
                                     });
}

void LibraryManager::startUpOnMessageThread()
{
    webClient.addChangeListener (lifeline.get());
    webClient.listPacks ("TH Kettlerun");

    startUpScanPending = true;

    // Packs whose install an earlier run did not finish go in first.
    if (PackInstaller::unfinishedFolder().isDirectory())
        installer().resumeUnfinished();

    if (isLoaded())
        applyLoadResult();
}

//==============================================================================
void LibraryManager::ensureLoaded()
{
    if (isLoaded())
        return;

    // The reader only posts; it never waits for this thread. Four local files take
    // far less than this; a reader still at them then is told to stop, and ends after
    // the file it is in: files it did not reach keep their bytes and are not written.
    if (! reader->waitForThreadToExit (readerLoadWaitMs))
    {
        juce::Logger::writeToLog ("Library Reader stopped before it read every file");
        ThreadStops::stopAndJoin (*reader, readerLoadWaitMs);
    }

    applyLoadResult();
}

void LibraryManager::applyLoadResult()
{
    if (! isLoaded())
    {
        auto loaded = reader->takeResult();

        for (int i = 0; i < 4; ++i)
        {
            fileLoads[i] = loaded.loads[i];

            if (fileLoads[i] == FileLoad::loaded)
                treeNamed (contentFileNames[i]).copyPropertiesAndChildrenFrom (loaded.trees[i], nullptr);
        }

        if (fileLoads[0] == FileLoad::loaded)
            uidCounter = storedCounter();

        loadApplied = true;

        if (loaded.complete && ! shuttingDown)
            sendChangeMessage();
    }

    if (startUpScanPending && ! shuttingDown)
    {
        startUpScanPending = false;
        scanLibraryFolders (userRoot.getChildFile ("Samples").getChildFile ("Downloads"));
    }
}

juce::ValueTree& LibraryManager::treeNamed (const juce::String& name)
{
    if (name == "Samples")
        return samplesTree;
    if (name == "Tracks")
        return tracksTree;
    if (name == "Presets")
        return presetsTree;
    return packsTree;
}

//==============================================================================
void LibraryManager::readSettings (const juce::ValueTree& settings)
{
    for (const auto& entry : settings.getChildWithName ("PathList"))
    {
        const auto path = entry["path"].toString();

        // A relative or empty path names no folder of the user's.
        if (! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
            continue;

        const auto fullPath = juce::File (path).getFullPathName();

        if (! scanFolders.contains (fullPath))
            scanFolders.add (fullPath);
    }
}

void LibraryManager::writeSettings (juce::ValueTree& settings) const
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);

    for (const auto& folder : scanFolders)
    {
        const auto fullPath = juce::File::isAbsolutePath (folder) ? juce::File (folder).getFullPathName() : folder;
        pathList.appendChild (juce::ValueTree ("pathType", { { "path", fullPath } }), nullptr);
    }
}

namespace
{
// A preset's state lives in its file; the library keeps only the description.
juce::ValueTree withoutPresetStates (const juce::ValueTree& presets)
{
    auto copy = presets.createCopy();

    for (auto list : copy)
        for (auto entry : list)
            entry.removeProperty ("state", nullptr);

    return copy;
}
} // namespace

void LibraryManager::writeLibraryFiles()
{
    if (libraryDir.existsAsFile())
        libraryDir.deleteFile();

    libraryDir.createDirectory();

    samplesTree.setProperty ("UID", uidCounter, nullptr);
    tracksTree.setProperty ("UID", uidCounter, nullptr);

    // Only what was loaded, or had no file, is written: a file refused or not reached
    // holds content this run never saw.
    for (int i = 0; i < 4; ++i)
        if (fileLoads[i] == FileLoad::loaded || fileLoads[i] == FileLoad::missing)
            writeTreeReplacingFile (&treeNamed (contentFileNames[i]) == &presetsTree ? withoutPresetStates (presetsTree)
                                                                                     : treeNamed (contentFileNames[i]),
                                    libraryDir.getChildFile (contentFileNames[i]));

    juce::ValueTree settings ("settings");
    writeSettings (settings);
    writeTreeReplacingFile (settings, libraryDir.getChildFile ("Settings"));
}

//==============================================================================
juce::ValueTree LibraryManager::getOrCreateTree (const juce::String& productName)
{
    if (productName.isEmpty())
        return {};

    ensureLoaded();
    return packsTree.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::getPresetList (const juce::String& processorName)
{
    if (processorName.isEmpty())
        return {};

    ensureLoaded();
    return presetsTree.getOrCreateChildWithName (processorName, nullptr);
}

int LibraryManager::storedCounter() const
{
    const auto stored = samplesTree.getProperty ("UID", firstUid);

    if (const auto counter = (juce::int64) stored; (stored.isInt() || stored.isInt64()) && counter >= firstUid && counter <= lastUid)
        return (int) counter;

    // A counter out of range (an edited or damaged file) goes on after the numbers in use.
    juce::int64 highest = firstUid - 1;

    for (const auto* tree : { &samplesTree, &tracksTree })
        for (const auto& entry : *tree)
            if (const auto uid = (juce::int64) entry.getProperty ("UID", 0); uid >= firstUid && uid <= lastUid)
                highest = juce::jmax (highest, uid);

    return highest < lastUid ? (int) highest + 1 : firstUid;
}

int LibraryManager::nextUid()
{
    // The stored counter comes with the reader's trees.
    ensureLoaded();

    if (uidCounter < firstUid || uidCounter > lastUid)
        uidCounter = firstUid;

    const auto uid = uidCounter;
    uidCounter = uid < lastUid ? uid + 1 : firstUid;
    return uid;
}

namespace
{
void addDirectory (juce::ValueTree& directories, const juce::String& fullPath)
{
    if (! directories.getChildWithProperty ("path", fullPath).isValid())
        directories.appendChild (juce::ValueTree ("dir", { { "path", fullPath } }), nullptr);
}

// The store's audio enters the library only through a scan, and new scan folders
// clear the scanned entries, the downloads' among them: every scan walks the
// download folders too, after the folders it was asked for.
void addDownloadFolders (juce::StringArray& list)
{
    for (const auto& folder : LibraryManager::downloadFolders())
        if (folder.isDirectory())
            list.addIfNotAlreadyThere (folder.getFullPathName());
}
} // namespace

void LibraryManager::scanLibraryFolders (const juce::File& folder)
{
    ensureLoaded();
    auto directories = libraryTree.getOrCreateChildWithName ("directories", nullptr);
    addDirectory (directories, folder.getFullPathName());

    juce::StringArray list;

    for (const auto& dir : directories)
    {
        const auto path = dir["path"].toString();

        if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
            list.add (path);
    }

    addDownloadFolders (list);
    startScan (list);
}

juce::Array<juce::File> LibraryManager::downloadFolders()
{
    return { userRoot.getChildFile ("Samples").getChildFile ("Downloads"), downloadsDir };
}

void LibraryManager::setScanFolders (const juce::StringArray& folders)
{
    ensureLoaded();
    scanFolders = folders;

    // Store clips stay: no scan would bring back what the user bought.
    for (auto* tree : { &samplesTree, &tracksTree })
        for (int i = tree->getNumChildren(); --i >= 0;)
            if (const auto child = tree->getChild (i); child.hasType ("Sample") || child.hasType ("Track"))
                tree->removeChild (i, nullptr);

    auto directories = libraryTree.getOrCreateChildWithName ("directories", nullptr);
    juce::StringArray list;

    for (const auto& folder : scanFolders)
    {
        const auto fullPath = juce::File::isAbsolutePath (folder) ? juce::File (folder).getFullPathName() : folder;
        list.addIfNotAlreadyThere (fullPath);
        addDirectory (directories, fullPath);
    }

    addDownloadFolders (list);
    startScan (list);
}

void LibraryManager::startScan (const juce::StringArray& folders)
{
    // The old scan stops before its next file; it never waits for this thread. What
    // it handed over and is still queued is dropped: its lists may have been emptied.
    scanner.reset();
    ++scanGeneration;
    scanner = createScanner (folders);

    if (scanner != nullptr && ! scanner->isThreadRunning())
        scanner->startThread();
}

void LibraryManager::postScannedEntries (juce::Array<juce::ValueTree> entries)
{
    if (entries.isEmpty())
        return;

    postToMessageThread ([entries = std::move (entries), generation = scanGeneration.load()] (LibraryManager& m)
                         {
                             if (generation != m.scanGeneration.load())
                                 return;

                             m.ensureLoaded();

                             for (const auto& entry : entries)
                                 m.mergeScannedEntry (entry);

                             m.sendChangeMessage();
                         });
}

//==============================================================================
void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &webClient)
    {
        ensureLoaded();

        if (webClient.replies.size() >= 10)
            webClient.purgeOldReplies();

        const auto replies = webClient.replies.copyAll();

        for (auto i = replies.size(); i > 0; --i)
        {
            bool endCallback = false;
            handleReply (replies[i - 1], endCallback);

            if (endCallback)
                return;
        }
    }

    sendChangeMessage();
}

void LibraryManager::handleReply (const ApiReply& reply, bool& endCallback)
{
    const auto address = requestAddressOf (reply.url);

    if (address.startsWith ("file"))
    {
        installArchive (reply);
        webClient.purgeOldReplies();
        return;
    }

    const auto root = getServiceRoot();

    if (address == root + "/pack/get_pack_info/")
    {
        addPack (samplePackProduct, reply.tree);
    }
    else if (address == root + "/presets/list_packs/")
    {
        const auto index = reply.url.getParameterNames().indexOf ("product");
        const auto product = index >= 0 ? reply.url.getParameterValues()[index] : juce::String();

        if (product.isEmpty())
        {
            endCallback = true;
            return;
        }

        for (const auto& pack : reply.tree.getChildWithName ("packs"))
            addPack (product, pack);
    }
    else if (address == root + "/clips/purchase")
    {
        if (reply.tree.hasProperty ("clip_id"))
            getClip ((int) reply.tree["clip_id"]).setProperty ("owned", 1, nullptr);
    }
}

void LibraryManager::installArchive (const ApiReply& reply)
{
    const auto path = reply.replyText;
    const auto lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const auto dot = path.lastIndexOfChar ('.');
    const auto extension = dot > lastSeparator ? path.substring (dot) : juce::String();

    if (extension != ".zip" || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File archive (path);

    if (! archive.existsAsFile())
        return;

    if (! installer().install (archive))
        showDisplayMessage ("Install Failed");

    webClient.removeReply (reply);
}

PackInstaller& LibraryManager::installer()
{
    if (packInstaller == nullptr)
        packInstaller = std::make_unique<PackInstaller> (
            [this] (bool installed)
            {
                postToMessageThread ([installed] (LibraryManager&)
                                     { showDisplayMessage (installed ? "New Presets Installed" : "Install Failed"); });
            },
            [this]
            {
                if (beforePackStep != nullptr)
                    beforePackStep();
            });

    return *packInstaller;
}

void LibraryManager::downloadToLibrary (const juce::URL& url)
{
    // The client refuses what is not https from the service's own hosts.
    if (juce::URL::isProbablyAWebsiteURL (url.toString (true)))
        webClient.downloadUrl (url);
}

void LibraryManager::addPack (const juce::String& productName, const juce::ValueTree& pack)
{
    if (! pack.hasProperty ("id") || ! pack.hasProperty ("name"))
        return;

    auto list = getOrCreateTree (productName);

    if (! list.isValid())
        return;

    auto entry = list.getChildWithProperty ("id", pack["id"]);

    if (! entry.isValid())
    {
        list.removeChild (list.getChildWithProperty ("name", pack["name"]), nullptr);
        entry = juce::ValueTree ("pack");
        list.appendChild (entry, nullptr);
    }

    // Property by property, so a record handled again changes nothing.
    for (int i = entry.getNumProperties(); --i >= 0;)
        if (const auto name = entry.getPropertyName (i); ! pack.hasProperty (name))
            entry.removeProperty (name, nullptr);

    for (int i = 0; i < pack.getNumProperties(); ++i)
        entry.setProperty (pack.getPropertyName (i), pack.getProperty (pack.getPropertyName (i)), nullptr);
}

namespace
{
// The product's pack whose key holds value; when there is none, ask runs and the
// result is invalid.
template <typename Ask>
juce::ValueTree libraryPackOrAsk (const juce::ValueTree& list, const juce::Identifier& key, const juce::var& value, Ask ask)
{
    const auto pack = list.getChildWithProperty (key, value);

    if (! pack.isValid())
        ask();

    return pack;
}
} // namespace

juce::ValueTree LibraryManager::getPack (const juce::String& productName, const juce::String& packName)
{
    return libraryPackOrAsk (getOrCreateTree (productName), "name", packName, [&]
    {
        if (productName == samplePackProduct)
            webClient.getPackInfoByName (packName);
        else
            webClient.getPresetPackByName (productName, packName);
    });
}

juce::ValueTree LibraryManager::getPackById (const juce::String& productName, int packId)
{
    return libraryPackOrAsk (getOrCreateTree (productName), "id", packId, [&]
    {
        if (productName == samplePackProduct)
            webClient.getPackInfo (packId);
        else
            webClient.getPresetPack (packId);
    });
}

juce::ValueTree LibraryManager::getClip (int id)
{
    ensureLoaded();

    for (auto* tree : { &samplesTree, &tracksTree })
        for (const auto* key : { "id", "UID" })
            if (auto entry = tree->getChildWithProperty (key, id); entry.isValid())
                return entry;

    juce::ValueTree clip ("clip", { { "id", id } });
    samplesTree.appendChild (clip, nullptr);
    webClient.getAudioInfo (id, false, false);
    return clip;
}
