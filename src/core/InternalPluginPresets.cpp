// The processor's preset bookkeeping: the "dirty" flag and what sets it, the pack,
// the preset entries and their store records, and the one-time account refresh.
#include "core/InternalPlugin.h"
#include "core/ParameterNotifier.h"
#include "core/PresetFileWalk.h"

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "plugin/ProductIdentity.h"
#include "web/ServiceAddress.h"
#include "library/LibraryManager.h"

#include <unordered_set>

namespace
{
const juce::Identifier dirtyId ("dirty");
const juce::Identifier packId ("pack");
const juce::Identifier nameId ("name");
const juce::Identifier assetId ("asset");
const juce::Identifier presetType ("Preset");
const juce::Identifier userIdId ("userId");

const juce::String defaultPack ("User");
const juce::String presetFilePattern ("*.fx");
} // namespace

std::atomic<bool> InternalPlugin::accountRefreshRequested { false };

bool InternalPlugin::isDirty() const
{
    return ! meta.hasProperty (dirtyId) || (bool) meta[dirtyId];
}

void InternalPlugin::setDirty (bool shouldBeDirty)
{
    if (! meta.isValid())
        return;

    meta.setProperty (dirtyId, shouldBeDirty, nullptr);

    if (state.isValid())
        state.setProperty (dirtyId, shouldBeDirty, nullptr);

    sendChangeMessage();
}

juce::String InternalPlugin::getPresetPack() const
{
    return meta.hasProperty (packId) ? meta[packId].toString() : defaultPack;
}

void InternalPlugin::setPresetPack (const juce::String& pack)
{
    meta.setProperty (packId, pack, nullptr);
}

void InternalPlugin::resetPresetTrees()
{
    // Assigning keeps the listeners and tells them the trees were redirected.
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");
}

juce::ValueTree InternalPlugin::createPresetTree (const juce::String& name)
{
    const auto current = getCurrentPresetName();
    const auto& wanted = name.equalsIgnoreCase (current) ? current : name;

    for (auto entry : presets)
        if (entry[nameId].toString() == wanted)
            return entry;

    juce::ValueTree entry (presetType);
    entry.setProperty (nameId, wanted, nullptr);
    presets.appendChild (entry, nullptr);
    return entry;
}

juce::ValueTree InternalPlugin::getPresetAssetTree (const juce::String& name)
{
    return createPresetTree (name).getOrCreateChildWithName (assetId, nullptr);
}

void InternalPlugin::refreshAccount()
{
    const auto email = sharedData->getUserEmail();

    if (email.isEmpty() || email == loggedOutUserEmail)
        return;

    if (! sharedData->userData.hasProperty (userIdId))
        apiClient.fetchUserData (email, false);
}

//==============================================================================
// What marks the current preset as changed. Nothing does while it already counts as
// changed or while a state is being applied, which would mark every restore.

void InternalPlugin::parameterValueChanged (int parameterIndex, float newValue)
{
    if (parameterIndex == -1)
        return;

    auto* param = getParameterById (parameterIndex);

    // A host write the parameter turned down (an older notice coming back after a restore) changed nothing.
    if (param == nullptr || param->takeTurnedDownWrite (newValue))
        return;

    if (isBusy() || isRestoring() || param->isMetaParameter())
        return;

    // Hosts tell of their automation on their own threads (a VST3 host inside
    // its process call), and "meta" is the message thread's: the notifier's
    // next tick marks it there. Loaded values are told on the message thread only.
    if (! ParameterNotifier::isMessageThread())
    {
        postFromBlock (markChangedJob);
        return;
    }

    // A restored value is no change of the preset, even when its notice comes after the run.
    if (! isDirty() && ! param->isDeliveringLoadedValue())
        setDirty (true);
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isDirty() || isBusy() || isRestoring())
        return;

    for (int i = 0; i < getParameterCount(); ++i)
    {
        auto* param = getParameterById (i);

        if (param != nullptr && param->paramState == tree)
        {
            if (! param->isMetaParameter())
                setDirty (true);

            break;
        }
    }

    if (property.toString().equalsIgnoreCase (dirtyId.toString()) && (bool) tree[property])
        setDirty (true);
}

//==============================================================================
// The local listing, and the start of the searcher that brings the library's record
// of the presets up to date.

juce::File InternalPlugin::getPresetFolder() const
{
    return userPresetsDir.getChildFile (getName());
}

void InternalPlugin::rescanPresets (bool listOnly)
{
    if (auto list = sharedData->getLibraryManager()->getPresetList (getName()); list.isValid() && list != presets)
    {
        // Records made before the library's list was taken (an import, a load by
        // name, a restored state) move into it and replace their namesakes there:
        // they are the newer, and "meta" may be one of them.
        while (presets.getNumChildren() > 0)
        {
            auto record = presets.getChild (0);
            presets.removeChild (0, nullptr);

            if (const auto namesake = list.getChildWithProperty (nameId, record[nameId]); namesake.isValid())
                list.removeChild (namesake, nullptr);

            list.appendChild (record, nullptr);
        }

        presets = list;
    }

    // startPass starts no second pass while one is under way (on the searcher's own
    // thread one always is), so the searcher never starts itself.
    if (! listOnly && presetSearcher != nullptr)
        presetSearcher->startPass();

    if (! userPresetsDir.isDirectory())
        userPresetsDir.createDirectory();

    const auto folder = getPresetFolder();

    if (folder.isDirectory())
    {
        std::unordered_set<juce::String> known;

        for (const auto& name : presetFileNames)
            known.insert (name.toLowerCase());

        // Names compared ignoring case.
        PresetFileWalk::forEachPresetFile (folder, [&] (const std::string&, const char* fileName)
        {
            const auto name = presetNameOfPath (juce::String::fromUTF8 (fileName));

            if (name.isNotEmpty() && known.insert (name.toLowerCase()).second)
                presetFileNames.add (name);

            return true;
        });
    }

    presetFileNames.sort (true);

    if (presetNames.isEmpty())
        presetNames = presetFileNames;

    sendChangeMessage();
}

juce::StringArray InternalPlugin::getPresetFilesInPack (const juce::String& pack) const
{
    const auto folder = pack.isEmpty() ? getPresetFolder() : getPresetFolder().getChildFile (pack);
    juce::StringArray names;

    // A pack name is a single folder name: one that would lead elsewhere lists nothing.
    if (! folder.isDirectory() || (pack.isNotEmpty() && folder.getParentDirectory() != getPresetFolder()))
        return names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, presetFilePattern))
        names.add (file.getFileNameWithoutExtension());

    names.sortNatural();
    return names;
}

juce::StringArray InternalPlugin::getPackFolders() const
{
    juce::StringArray names;

    for (const auto& folder : getPresetFolder().findChildFiles (juce::File::findDirectories, false))
        names.add (folder.getFileName());

    for (const auto& pack : packs)
        names.addIfNotAlreadyThere (pack[nameId].toString());

    names.removeEmptyStrings();
    names.sortNatural();
    return names;
}

void InternalPlugin::loadPresetAt (int index)
{
    if (presetFileNames.isEmpty())
        return;

    loadPresetByName (presetFileNames[index]);
}

juce::StringArray InternalPlugin::getPresetList()
{
    if (! presetListRequested)
    {
        presetListRequested = true;
        rescanPresets (true);
        rescanPresets (false);
    }

    return presetNames;
}

void InternalPlugin::startMaintenanceJob (std::unique_ptr<juce::Thread> job)
{
    if (job == nullptr)
        return;

    for (int i = maintenanceJobs.size(); --i >= 0;)
        if (! maintenanceJobs.getUnchecked (i)->isThreadRunning())
            maintenanceJobs.remove (i);

    auto* added = maintenanceJobs.add (job.release());

    if (! added->isThreadRunning())
        added->startThread (juce::Thread::Priority::background);
}
