// The "samplePlayer" child of the player's state: what the parameters do not cover.
#include "sampler/SamplePlayer.h"

#include "core/MessageThreadJob.h"
#include "core/OutsideFiles.h"
#include "effects/host/EffectsHost.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

namespace
{
const juce::Identifier childType { "samplePlayer" };

// A name from a preset or a file tag may only ever be one plain name inside its folder.
juce::String plainFolderName (const juce::String& text, const juce::String& fallback)
{
    auto name = juce::File::createLegalFileName (withoutControlCharacters (text).replaceCharacters ("/\\", "__")).trim();

    while (name.startsWith ("."))
        name = name.substring (1);

    return name.isEmpty() ? fallback : name;
}

// The library entry of the pad's file takes the pad's settings. The library's
// trees change only on the message thread, and a save (host or load-save
// thread) must not wait for it: a copy of the settings goes there.
void rememberSettingsInLibrary (const std::shared_ptr<MySharedData>& sharedData, const juce::String& path,
                                const juce::ValueTree& settings)
{
    auto copyIntoEntry = [path] (const std::shared_ptr<MySharedData>& shared, const juce::ValueTree& properties)
    {
        auto* library = shared->getLibraryManager();

        if (library == nullptr)
            return;

        auto entry = library->findSampleByPath (path);

        if (! entry.isValid())
            return;

        for (int i = 0; i < properties.getNumProperties(); ++i)
        {
            const auto name = properties.getPropertyName (i);
            entry.setProperty (name, properties[name], nullptr);
        }
    };

    if (path.isEmpty() || sharedData == nullptr)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        copyIntoEntry (sharedData, settings);
        return;
    }

    juce::ValueTree copy (settings.getType());
    copy.copyPropertiesFrom (settings, nullptr);

    juce::MessageManager::callAsync ([weakShared = std::weak_ptr<MySharedData> (sharedData), copy, copyIntoEntry]
    {
        if (const auto shared = weakShared.lock())
            copyIntoEntry (shared, copy);
    });
}
} // namespace

juce::File SamplePlayer::getRecordingFile() const
{
    const auto pack = plainFolderName (meta.getProperty ("pack", "User").toString(), "User");
    const auto title = plainFolderName (meta.getProperty ("title", "untitled").toString(), "untitled");
    const auto folder = apiMediaDir.getChildFile (juce::String (sharedData->getUserId())).getChildFile (pack);
    const auto file = folder.getChildFile (title + ".wav");

    return file.isAChildOf (apiMediaDir) ? file : juce::File();
}

void SamplePlayer::saveExtraState (juce::ValueTree& tree)
{
    auto child = tree.getOrCreateChildWithName (childType, nullptr);

    getEffectsHost()->saveState (child);
    shifter.envelope.saveState (child);
    child.setProperty ("playMode", playMode.load(), nullptr);

    // A recording that was never written gets a file, so the state can name it.
    if (clip->getPath().isEmpty() && getClipLength() > 0)
    {
        const auto file = getRecordingFile();

        if (file != juce::File() && file.getParentDirectory().createDirectory().wasOk())
            clip->saveToFile (file.getFullPathName());
    }

    uploadContent (false);

    // A file the pad could not load has no metadata of its own: what the state
    // said about it is saved again.
    if (clip->getNumSamples() == 0 && clip->getUnloadedPath().isNotEmpty())
        for (int i = 0; i < storedClipInfo.getNumProperties(); ++i)
            if (const auto name = storedClipInfo.getPropertyName (i); ! tree.hasProperty (name))
                tree.setProperty (name, storedClipInfo[name], nullptr);

    clip->saveState (child);
    // A file a state named and the pad could not load stays named until another is loaded.
    child.setProperty ("fileToLoad", clip->getStoredPath(), nullptr);

    for (int i = numCues - 1; i >= 0; --i)
        child.setProperty ("playPoint" + juce::String (i), (double) getCuePoint (i), nullptr);

    for (int i = 1; i >= 0; --i)
        child.setProperty ("loopPoint" + juce::String (i), (double) loopPoints[i]->getPlainValue(), nullptr);

    child.setProperty ("entranceType", entranceType.load(), nullptr);
    child.setProperty ("soloEntranceType", soloEntranceType.load(), nullptr);
    child.setProperty ("tempoEntranceType", tempoEntranceType.load(), nullptr);

    rememberSettingsInLibrary (sharedData, clip->getPath(), child);
}

void SamplePlayer::loadExtraState (juce::ValueTree tree)
{
    clip->clear();

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (mm->hasStopMessageBeenSent())
            return;

    voiceActive = false;
    loopRunning = false;

    auto child = tree.getOrCreateChildWithName (childType, nullptr);

    // The base has loaded the node from the player's own tree, where it saves it; a
    // "samplePlayer" child that holds node values of its own overrides just those.
    node.loadStateHeldBy (child);
    getEffectsHost()->loadState (child);
    shifter.envelope.loadState (child);

    for (int i = numCues - 1; i >= 0; --i)
    {
        const auto v = child.getProperty ("playPoint" + juce::String (i), (double) getCuePoint (i));
        setCuePoint (i, (float) (double) v);
    }

    for (int i = 1; i >= 0; --i)
    {
        const auto v = (float) (double) child.getProperty ("loopPoint" + juce::String (i), 0.0);

        if (loopPoints[i]->getPlainValue() != v)
            loopPoints[i]->setNormalisedValue (v, true, 0.0);
    }

    entranceType = (int) child.getProperty ("entranceType", entranceType.load());
    soloEntranceType = (bool) child.getProperty ("soloEntranceType", false);
    tempoEntranceType = (int) child.getProperty ("tempoEntranceType", tempoEntranceType.load());

    if (getParameterValue (recordIndex) != 0.0f)
        setParameterPlain (recordIndex, 0.0f);

    playMode = juce::jlimit ((int) loopMode, (int) trackMode, (int) child.getProperty ("playMode", playMode.load()));
    const auto mode = playMode.load();
    setLooping (mode == loopMode);
    playMode = mode;
    applyPlayMode();

    releaseStretchHolds();

    clip->loadState (child);

    // The lookup reads and fills the asset record inside "meta", the message
    // thread's tree. A load-save run told to stop leaves it to the next run.
    if (! MessageThreadJob::run ([this, tree, path = child.getProperty ("path").toString()]
                                 {
                                     storedClipInfo = juce::ValueTree (storedClipInfo.getType());
                                     storedClipInfo.copyPropertiesFrom (tree, nullptr);
                                     queueAudioInfoLookup (path);
                                 }))
        return;

    sendChangeMessage();
}
