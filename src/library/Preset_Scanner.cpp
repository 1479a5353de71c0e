#include "library/Preset_Scanner.h"

#include "core/DisplayMessage.h"
#include "core/InternalPlugin.h"
#include "core/MessageThreadJob.h"
#include "core/ThreadStops.h"
#include "core/TreeFileWriter.h"
#include "core/WebLinks.h"
#include "plugin/Defaults.h"
#include "web/RequestParts.h"

namespace
{
const juce::String userPackName ("User");
const juce::Identifier nameId ("name"), presetNameId ("preset_name"), packId ("pack"), assetId ("asset"),
    versionId ("product_version"), idId ("id"), ownedId ("owned"), downloadLinkId ("download_link");

// Presets from this version on are the store's current form.
constexpr double currentFormVersion = 8.0;
constexpr int archiveCompressionLevel = 9;
const char* const uploadPath = "/presets/upload_preset/";

juce::String percentText (int k, int n)
{
    return juce::String (n > 0 ? k * 100.0 / n : 0.0, 1);
}

// Through a temporary file beside the target, so a failed copy leaves no partial
// file that a later run would take for a finished export.
bool copyInto (const juce::File& source, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);
    return source.copyFileTo (temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}

// Every file below folder, without following links: a link could reach outside it.
void collectFiles (const juce::File& folder, juce::Array<juce::File>& files)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        if (child.isSymbolicLink())
            continue;

        if (child.isDirectory())
            collectFiles (child, files);
        else
            files.add (child);
    }
}
} // namespace

Preset_Scanner::Preset_Scanner (InternalPlugin* p)
    : juce::Thread ("TH Content RESCANNER"), processor (p)
{
    desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    desktop.createDirectory();

    logFile = desktop.getChildFile ("broken clip list.txt");
    logFile.deleteFile();
    logFile.create();

    exportFolder = desktop.getChildFile ("pack_installers" + juce::String::charToString ((juce::juce_wchar) 0x2069));
}

Preset_Scanner::~Preset_Scanner()
{
    // Every wait of the job looks for the stop at least each poll, and its pack list
    // request goes through its own client, which cancels it when it goes.
    ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs);
}

juce::File Preset_Scanner::getProductFolder() const
{
    return exportFolder.getChildFile (processor->getName().replaceCharacter (' ', '_'));
}

void Preset_Scanner::run()
{
    if (processor == nullptr)
        return;

    switch (mode)
    {
        case 0: refreshCurrentPreset(); break;
        case 1: refreshAllPresets(); break;
        case 2: downloadAllPackPresets(); break;
        case 3: exportPreset (currentPresetName()); break;
        case 4: exportAllPacks(); break;
        default: break;
    }
}

//==============================================================================
bool Preset_Scanner::onMessageThread (std::function<void()> job)
{
    return MessageThreadJob::run (std::move (job));
}

bool Preset_Scanner::processorIsLoading() const
{
    // Also a state handed over that the load-save thread has not taken up yet.
    return processor->isLoadingState();
}

bool Preset_Scanner::waitUntilIdle()
{
    while (processorIsLoading())
    {
        if (threadShouldExit())
            return false;

        wait (pollMs);
    }

    return ! threadShouldExit();
}

juce::String Preset_Scanner::currentPresetName()
{
    juce::String name;
    onMessageThread ([this, &name] { name = processor->getCurrentPresetName(); });
    return name;
}

void Preset_Scanner::appendToLog (const juce::String& line)
{
    logFile.appendText (line + "\r\n", false, false, nullptr);
}

//==============================================================================
bool Preset_Scanner::loadAndWait (const juce::String& name)
{
    if (name.isEmpty() || threadShouldExit())
        return false;

    if (currentPresetName().equalsIgnoreCase (name))
        return true;

    if (! onMessageThread ([this, name] { processor->loadPresetByName (name); }))
        return false;

    bool began = false;

    for (int pauses = 0; ! threadShouldExit(); ++pauses)
    {
        if (processorIsLoading())
        {
            began = true;
            break;
        }

        if (pauses == maxBeginPauses)
            break;

        wait (pollMs);
    }

    if (began)
    {
        if (! waitUntilIdle())
            return false;

        // Loads bring their clips and records: quiet for a while in a row.
        for (int quiet = 0; quiet < settledPolls;)
        {
            if (threadShouldExit())
                return false;

            if (processorIsLoading() || processor->apiClient.isDownloading())
                quiet = 1;
            else
                ++quiet;

            wait (pollMs);
        }
    }

    // Whatever else happened, only the asked preset being current counts: a caller
    // must not save, upload or export another one under its name.
    return ! threadShouldExit() && currentPresetName().equalsIgnoreCase (name);
}

void Preset_Scanner::saveCurrentAndUpload (bool upload)
{
    const auto written = processor->saveCurrentPreset();

    if (! waitUntilIdle() || ! upload || ! written.existsAsFile())
        return;

    juce::ValueTree preset;

    if (! onMessageThread ([this, &preset] { preset = processor->getStateTree().createCopy(); }))
        return;

    auto& client = processor->apiClient;
    client.uploadPreset (preset, written.getFullPathName());

    // The client keeps one of equal requests queued, and a second save should carry
    // the record the first upload's reply brings: wait until it was sent and answered.
    const auto uploadQueued = [&client]
    {
        for (const auto& request : client.requests.copyAll())
            if (requestAddressOf (request.url).endsWith (uploadPath))
                return true;

        return false;
    };

    while (uploadQueued() || client.isThreadRunning())
    {
        if (threadShouldExit())
            return;

        wait (pollMs);
    }

    // Posted after the reply's change message, so the reply has been handled when it runs.
    onMessageThread ([] {});
}

//==============================================================================
void Preset_Scanner::refreshCurrentPreset()
{
    // Each waits for its reply, so the clip's request sees the preset's record.
    if (onMessageThread ([this] { processor->requestPresetInfo (true); }))
        onMessageThread ([this] { processor->requestAssetInfo (true); });
}

void Preset_Scanner::refreshAllPresets()
{
    juce::StringArray names;
    juce::Array<double> versions;

    if (! onMessageThread ([this, &names, &versions]
                           {
                               for (auto entry : processor->presets)
                               {
                                   entry.getOrCreateChildWithName (assetId, nullptr);
                                   auto name = entry[nameId].toString();

                                   if (name.isEmpty())
                                       name = entry[presetNameId].toString();

                                   names.add (name);
                                   versions.add (entry.getProperty (versionId, 0.0));
                               }
                           }))
        return;

    const int n = names.size();

    for (int k = 1; k <= n && ! threadShouldExit(); ++k)
    {
        const auto& name = names[k - 1];

        if (versions[k - 1] >= currentFormVersion)
            continue;

        showDisplayMessage ("REFRESH - " + name + " " + percentText (k, n));
        appendToLog (":preset: " + name);

        if (! loadAndWait (name))
            continue;

        refreshCurrentPreset();

        for (int pass = 0; pass < 2 && ! threadShouldExit(); ++pass)
            saveCurrentAndUpload (true);
    }
}

void Preset_Scanner::downloadAllPackPresets()
{
    // Waited for, unlike the client's own queued pack list, but on this job's own client
    // and between looks at the stop: an answer the service holds back keeps the job only
    // until it is told to stop, and the client cancels the request when it goes.
    const auto url = request_parts::serviceUrl ("/presets/list_packs/").withParameter ("product", processor->getName());
    struct Answer
    {
        juce::CriticalSection lock;
        ApiReply reply;
        std::atomic<bool> came { false };
    };

    const auto answer = std::make_shared<Answer>();

    apiClient.postThenReport (url, API_Adaptor::waitingPostTimeoutMs, [client = &apiClient, url, answer] (const juce::String& text)
    {
        client->handleReply (url, text);
        const juce::ScopedLock sl (answer->lock);
        answer->reply = client->getReply (url);
        answer->came = true;
    });

    while (! answer->came.load())
    {
        if (threadShouldExit())
            return;

        wait (pollMs);
    }

    const auto reply = [&answer]
    {
        const juce::ScopedLock sl (answer->lock);
        return answer->reply;
    }();

    for (const auto& pack : reply.tree.getChildWithName ("packs"))
    {
        if (pack[nameId].toString() == userPackName)
            continue;

        // Loading a preset that is not on disk downloads it.
        const auto presetNames = pack.getChildWithName ("presets");

        for (int i = 0; i < presetNames.getNumProperties(); ++i)
        {
            if (threadShouldExit())
                return;

            loadAndWait (presetNames[presetNames.getPropertyName (i)].toString());
        }
    }
}

//==============================================================================
void Preset_Scanner::exportPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    juce::File file, presetFolder;
    juce::String entryPack;
    juce::ValueTree asset;

    if (! onMessageThread ([&]
                           {
                               const auto entry = processor->createPresetTree (name);
                               entryPack = entry.getProperty (packId, userPackName).toString();
                               asset = processor->getPresetAssetTree (name).createCopy();
                               file = processor->getPresetFile (name);
                               presetFolder = processor->getPresetFolder();
                           }))
        return;

    if (! file.existsAsFile() || ! file.isAChildOf (presetFolder))
        return;

    // The pack is the file's folder; "User" and the processor's own folder are no packs.
    const auto folder = file.getParentDirectory();
    const auto pack = folder.getFileName();

    if (folder == presetFolder || pack.isEmpty() || pack == userPackName || pack == processor->getName())
        return;

    const auto packFolder = getProductFolder().getChildFile (pack);
    const auto target = packFolder.getChildFile (file.getRelativePathFrom (userRoot));

    // A file outside userRoot would map outside the pack's folder.
    if (! target.isAChildOf (packFolder) || target.exists())
        return;

    if (entryPack.isEmpty() || entryPack != pack)
    {
        if (! loadAndWait (name))
            return;

        bool repack = false;

        if (! onMessageThread ([&]
                               {
                                   const auto meta = processor->getStateTree();
                                   const auto currentPack = meta.getProperty (packId, userPackName).toString();
                                   asset = processor->getAssetTree().createCopy();
                                   repack = currentPack.isEmpty() || currentPack != pack;

                                   if (repack)
                                       processor->setPresetPack (pack);
                               }))
            return;

        if (repack)
        {
            processor->saveCurrentPreset();

            if (! waitUntilIdle())
                return;
        }
    }

    if (! copyInto (file, target))
        return;

    const auto link = asset[downloadLinkId].toString();
    auto clip = link.isNotEmpty() ? localFileForUrl (juce::URL (link)) : juce::File();

    // A clip not on disk yet is only asked for: a later run copies it once this
    // preset's target has been removed.
    if (! clip.existsAsFile() && asset.hasProperty (idId) && (int) asset[idId] >= 0)
        processor->apiClient.downloadClip ((int) asset[idId], {}, (bool) asset[ownedId]);

    if (! clip.existsAsFile())
        return;

    const auto clipTarget = packFolder.getChildFile (clip.getRelativePathFrom (userRoot));

    if (clipTarget.isAChildOf (packFolder) && ! clipTarget.exists())
        copyInto (clip, clipTarget);
}

void Preset_Scanner::exportAllPacks()
{
    juce::StringArray packNames;

    if (! onMessageThread ([this, &packNames]
                           {
                               for (const auto& pack : processor->getPacksTree())
                                   packNames.add (pack[nameId].toString());
                           }))
        return;

    for (const auto& pack : packNames)
    {
        if (pack == userPackName)
            continue;

        juce::StringArray names;

        if (! onMessageThread ([this, &names, &pack] { names = processor->getPresetFilesInPack (pack); }))
            return;

        for (int k = 0; k < names.size(); ++k)
        {
            if (threadShouldExit())
                return;

            showDisplayMessage ("EXPORT - " + pack + " : " + names[k] + " " + percentText (k, names.size()) + "%");
            exportPreset (names[k]);
        }
    }

    if (! threadShouldExit())
        zipExportFolder();
}

void Preset_Scanner::zipExportFolder()
{
    const auto productFolder = getProductFolder();

    if (! productFolder.createDirectory())
        return;

    for (const auto& packFolder : productFolder.findChildFiles (juce::File::findDirectories, false))
    {
        if (threadShouldExit())
            return;

        if (packFolder.isSymbolicLink())
            continue;

        juce::Array<juce::File> files;
        collectFiles (packFolder, files);

        // Entries relative to the pack folder, so the archive unpacks into userRoot.
        juce::ZipFile::Builder builder;

        for (const auto& file : files)
            builder.addFile (file, archiveCompressionLevel, file.getRelativePathFrom (packFolder).replaceCharacter ('\\', '/'));

        const auto archive = productFolder.getChildFile (packFolder.getFileName() + ".zip");

        // A folder of that name cannot be replaced by a file; an older archive stays
        // until the new one is complete.
        if (archive.isDirectory() && ! archive.deleteRecursively())
            continue;

        writeFileReplacing (archive, [&builder] (juce::OutputStream& out) { return builder.writeToStream (out, nullptr); });
    }
}
