// Preset files: the mapping from names to files, saving, loading by name, lookup,
// import, the download of a missing preset, the pack tree and stepping.
//
// Threads: the message thread, but for saving, which also runs on the load-save
// thread's save mode and on the maintenance tools' threads (they load by name too).
// "meta" and the asset record are the message thread's: a save elsewhere reads them
// through a job there.
#include "core/InternalPlugin.h"
#include "core/OutsideFiles.h"
#include "plugin/ProductIdentity.h"
#include "core/MessageThreadJob.h"
#include "core/StoredTreeReader.h"
#include "core/WebLinks.h"

#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"

#include <filesystem>

namespace
{
const juce::Identifier nameId ("name");
const juce::Identifier presetNameId ("preset_name");
const juce::Identifier packId ("pack");
const juce::Identifier stateId ("state");
const juce::Identifier productNameId ("product_name");
const juce::Identifier productVersionId ("product_version");
const juce::Identifier presetType ("Preset");
const juce::Identifier presetsId ("presets");
const juce::Identifier packPresetType ("preset");

const juce::String presetExtension (".fx");
const juce::String presetFilePattern ("*.fx");
const juce::String userPack ("User");
const juce::String maintainerPack ("Core");

// A 1 MB state is 3 MB of text; anything this large is no preset.
constexpr juce::int64 maxPresetFileBytes = (juce::int64) 256 << 20;

std::unique_ptr<juce::XmlElement> parsePresetXml (const juce::File& file)
{
    // A pipe or device named like a preset would hold its reader (the message thread).
    if (! isRegularFile (file) || file.getSize() > maxPresetFileBytes)
        return {};

    return StoredTreeReader::parseXml (file.loadFileAsString());
}

bool hasChildElement (const juce::XmlElement& xml)
{
    for (const auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            return true;

    return false;
}

// The framework reads and sets modification times in whole seconds here, which would
// make a save and a download of the same second tie.
std::filesystem::file_time_type modificationTimeOf (const juce::File& file)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time (file.getFullPathName().toStdString(), error);
    return error ? std::filesystem::file_time_type::min() : time;
}

void touch (const juce::File& file)
{
    std::error_code error;
    std::filesystem::last_write_time (file.getFullPathName().toStdString(), std::filesystem::file_time_type::clock::now(), error);
}

// Written beside the target, then moved into place: a reader never meets half a
// preset, and a failed write keeps the old file. Hidden and without the ".fx" ending,
// so no scan lists the temporary. Its name comes from a generator of its own: the
// framework's shared one is drawn on by web posts on their own threads.
bool replaceWithXml (const juce::XmlElement& xml, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                                  + juce::String::toHexString (juce::Random().nextInt64())
                                                  + ".part");
    bool written = false;

    {
        juce::FileOutputStream out (temporary);

        if (out.openedOk())
        {
            xml.writeTo (out, {});
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (! written || ! temporary.replaceFileIn (target))
    {
        temporary.deleteFile();
        return false;
    }

    touch (target);
    return true;
}

// A pack name as a folder name; one that maps to nothing is the user's pack.
juce::String packFolderNameFor (const juce::String& pack)
{
    const auto folderName = InternalPlugin::presetFileNameFor (pack);
    return folderName.isNotEmpty() ? folderName : userPack;
}

// Bytes a restore can read: a tree stream, or the older XML block (its magic first).
bool holdsState (const juce::MemoryBlock& bytes)
{
    constexpr juce::uint32 xmlBlockMagic = 0x21324356;

    if (StoredTreeReader::readTree (bytes.getData(), bytes.getSize()).isValid())
        return true;

    return bytes.getSize() > 8 && juce::ByteOrder::littleEndianInt (bytes.getData()) == xmlBlockMagic;
}

int steppedIndex (const juce::StringArray& names, const juce::String& current, int step)
{
    const int n = names.size();
    const int i = names.indexOf (current, true);
    return step < 0 ? (n + i - 1) % n : (i + 1) % n;
}
} // namespace

juce::String InternalPlugin::presetFileNameFor (const juce::String& presetName)
{
    const auto legal = juce::File::createLegalFileName (withoutControlCharacters (presetName));

    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};

    return legal;
}

bool InternalPlugin::isInsidePresetFolder (const juce::File& file) const
{
    return file.isAChildOf (getPresetFolder());
}

//==============================================================================
juce::File InternalPlugin::saveCurrentPreset()
{
    if (isBusy())
        return {};

    // A run holding the lock may be waiting for the message thread, which therefore
    // never waits for it: there a save that finds it taken writes nothing.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool mayWait = mm == nullptr || ! mm->currentThreadHasLockedMessageManager();

    if (mayWait)
        pluginLock.enter();
    else if (! pluginLock.tryEnter())
        return {};

    juce::ValueTree preset, stateTree;
    bool maintainer = false;

    // Only the trees are taken under the lock: they are copies, so turning them into
    // text and writing the file (a tenth of a second for a large preset) holds no one
    // who waits for the lock.
    const bool built = MessageThreadJob::run ([&]
    {
        meta.setProperty (productNameId, getName(), nullptr);
        meta.setProperty (productVersionId, productVersionText(), nullptr);
        stateTree = createStateTree (true);

        preset = juce::ValueTree (presetType);
        preset.appendChild (getAssetTree().createCopy(), nullptr);
        preset.copyPropertiesFrom (meta, nullptr);
        maintainer = sharedData->isAdminUser();
    });

    pluginLock.exit();

    if (! built)
        return {};

    // The block as the host would get it, turned into text here rather than on the message thread.
    juce::MemoryOutputStream block;
    stateTree.writeToStream (block);

    if (block.getDataSize() > 0)
        preset.setProperty (stateId, juce::String::toHexString (block.getData(), (int) block.getDataSize()), nullptr);

    auto name = preset[nameId].toString();

    if (name.isEmpty())
        name = preset[presetNameId].toString();

    const auto fileName = presetFileNameFor (name);

    if (fileName.isEmpty())
        return {};

    // The file keeps the display name; only its file name is made legal.
    preset.setProperty (presetNameId, name, nullptr);

    const auto pack = maintainer ? packFolderNameFor (preset.getProperty (packId, maintainerPack).toString()) : userPack;
    const auto target = getPresetFolder().getChildFile (pack).getChildFile (fileName + presetExtension);
    const auto xml = preset.createXml();

    if (xml == nullptr || ! isInsidePresetFolder (target) || ! replaceWithXml (*xml, target))
        return {};

    sendChangeMessage();
    return target;
}

//==============================================================================
void InternalPlugin::loadPresetByName (const juce::String& name)
{
    // A name that maps to no file name is neither looked up nor asked for.
    if (presetFileNameFor (name).isEmpty())
        return;

    if (name == lastRequestedPreset || name == getCurrentPresetName())
        return;

    const auto file = getPresetFile (name);
    lastRequestedPreset = name;

    // Only this preset's own download holds the load back, as its arrival loads
    // it. Without a file here that is the download of the preset's file: any
    // other download (a clip, a picture) would leave the name taken and the
    // click lost for good.
    const auto downloadTarget = file != juce::File() ? file : localFileForUrl (API_Adaptor::presetDownloadUrl (name, getName()));

    if (downloadTarget != juce::File() && apiClient.isDownloading (downloadTarget.getFullPathName()))
        return;

    if (! file.existsAsFile())
    {
        downloadPresetOnce (name);
        return;
    }

    // Read in full before anything changes: a file that fails leaves the current
    // preset and its sound as they are, and may be asked for again.
    auto preset = readPresetFile (file);
    juce::MemoryBlock bytes;

    if (preset.isValid())
        bytes.loadFromHexString (preset[stateId].toString());

    if (bytes.isEmpty() || ! holdsState (bytes))
    {
        lastRequestedPreset.clear();
        return;
    }

    meta = createPresetTree (name);
    state = juce::ValueTree (stateId);

    const auto fileVersion = (float) StoredTreeReader::readFiniteNumber (preset, productVersionId, -1.0);

    if (fileVersion == -1.0f || (double) fileVersion + 0.1 < (double) productVersion)
        requestPresetInfo (false);

    const auto recordVersion = (float) StoredTreeReader::readFiniteNumber (meta, productVersionId, 0.0);

    // The store's record is of a newer version than the file.
    if (recordVersion > fileVersion && recordVersion != 0.0f)
        downloadPresetOnce (name);

    restoreState (bytes.getData(), (int) bytes.getSize(), false);

    preset.removeProperty (stateId, nullptr);
    mergePresetInfo (preset);

    {
        const juce::ScopedLock sl (hostNotifyLock);

        if (! hostReleased)
            updateHostDisplay (ChangeDetails().withProgramChanged (true));
    }

    sendChangeMessage();
}

juce::File InternalPlugin::getPresetFile (const juce::String& name) const
{
    const auto fileName = presetFileNameFor (name);
    const auto folder = getPresetFolder();

    if (fileName.isEmpty() || ! folder.isDirectory())
        return {};

    const auto wanted = fileName + presetExtension;
    const auto userFolder = folder.getChildFile (userPack);

    // The user's own presets first: a pack's file of the same name never shadows them,
    // whatever its date says. Elsewhere the newest file of the name.
    struct Newest
    {
        juce::File file;
        std::filesystem::file_time_type time = std::filesystem::file_time_type::min();
    } own, packs;

    // The directory entries' own types: no file is looked at beyond its name but the matches.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it (folder.getFullPathName().toStdString(), fs::directory_options::skip_permission_denied, error);

    for (; ! error && it != fs::recursive_directory_iterator(); it.increment (error))
    {
        const auto& path = it->path();

        if (! juce::String (juce::CharPointer_UTF8 (path.filename().c_str())).equalsIgnoreCase (wanted))
            continue;

        std::error_code typeError;

        if (! it->is_regular_file (typeError))
            continue;

        const juce::File file (juce::CharPointer_UTF8 (path.c_str()));
        auto& newest = file.isAChildOf (userFolder) ? own : packs;

        // Of equal times the first found stays.
        const auto time = modificationTimeOf (file);

        if (newest.file == juce::File() || time > newest.time)
            newest = { file, time };
    }

    return own.file != juce::File() ? own.file : packs.file;
}

juce::ValueTree InternalPlugin::readPresetFile (const juce::File& file)
{
    const auto xml = parsePresetXml (file);

    if (xml == nullptr || ! hasChildElement (*xml))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

void InternalPlugin::importPresetFile (const juce::File& file)
{
    const auto xml = parsePresetXml (file);

    if (xml == nullptr)
    {
        // A broken file takes its record along.
        const auto broken = presets.getChildWithProperty (nameId, file.getFileNameWithoutExtension());

        if (broken.isValid())
            presets.removeChild (broken, nullptr);

        return;
    }

    if (! hasChildElement (*xml))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.getNumProperties() == 0)
        return;

    // Records keep no state: the library's file, and every state built from "meta"
    // once the record is current, would carry it.
    tree.removeProperty (stateId, nullptr);

    auto name = tree[nameId].toString();

    if (name.isEmpty())
        name = tree[presetNameId].toString();

    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    // The record is found by its name, which it keeps.
    if (! tree.hasProperty (nameId))
        tree.setProperty (nameId, name, nullptr);

    createPresetTree (name).copyPropertiesAndChildrenFrom (tree, nullptr);

    const auto folder = getPresetFolder();

    if (file.getParentDirectory().getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
    {
        const auto packFolder = folder.getChildFile (tree.hasProperty (packId) ? packFolderNameFor (tree[packId].toString()) : userPack);
        const auto target = packFolder.getChildFile (file.getFileName());

        if (isInsidePresetFolder (target) && isInsidePresetFolder (file) && packFolder.createDirectory())
            file.replaceFileIn (target);
    }

    rescanPresets (false);
}

void InternalPlugin::importDownloadedPreset (const juce::String& name)
{
    // A download lands directly in the preset folder, where the look-up by name, which
    // prefers the user's own file of that name, would pass it by.
    auto file = getPresetFolder().getChildFile (presetFileNameFor (name) + presetExtension);

    if (presetFileNameFor (name).isEmpty() || ! isRegularFile (file))
        file = getPresetFile (name);

    if (! file.existsAsFile())
        return;

    importPresetFile (file);
    sendChangeMessage();
}

void InternalPlugin::downloadPresetOnce (const juce::String& name)
{
    if (presetFileNameFor (name).isEmpty())
        return;

    // The address names the product: one processor's preset does not hold back
    // the same name of another.
    const auto address = API_Adaptor::presetDownloadUrl (name, getName()).toString (true);

    {
        const juce::ScopedLock sl (lastDownloadUrlLock);

        if (address == lastDownloadUrl)
            return;

        lastDownloadUrl = address;
    }

    apiClient.downloadPreset (name, *this);
}

juce::ValueTree InternalPlugin::getPacksTree()
{
    if (packs.getNumChildren() == 0)
        if (auto library = sharedData->getLibraryManager()->getOrCreateTree (getName()); library.isValid())
            packs = library;

    for (const auto& folder : getPresetFolder().findChildFiles (juce::File::findDirectories, false))
    {
        const auto packName = folder.getFileName();
        auto pack = packs.getChildWithName (packName);

        if (! pack.isValid())
        {
            pack = juce::ValueTree (packName);
            packs.appendChild (pack, nullptr);
        }

        pack.setProperty (nameId, packName, nullptr);

        // Filled afresh on every call, so each file stands once.
        auto list = pack.getOrCreateChildWithName (presetsId, nullptr);
        list.removeAllChildren (nullptr);

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, presetFilePattern))
        {
            juce::ValueTree entry (packPresetType);
            entry.setProperty (nameId, file.getFileNameWithoutExtension(), nullptr);
            list.appendChild (entry, nullptr);
        }
    }

    return packs;
}

//==============================================================================
void InternalPlugin::previousPreset()
{
    if (! presetFileNames.isEmpty())
        loadPresetAt (steppedIndex (presetFileNames, getCurrentPresetName(), -1));
}

void InternalPlugin::nextPreset()
{
    if (! presetFileNames.isEmpty())
        loadPresetAt (steppedIndex (presetFileNames, getCurrentPresetName(), 1));
}
