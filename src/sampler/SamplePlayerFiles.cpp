// Loading files and library entries into the pad, and the file's metadata.
#include "sampler/SamplePlayer.h"

#include "core/OutsideFiles.h"
#include "core/WebLinks.h"
#include "plugin/MySharedData.h"

#include <cmath>
#include <unordered_map>

namespace
{
const juce::String plainNameCharacters { "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_" };

juce::String cleanFileName (const juce::File& file)
{
    return juce::File::createLegalFileName (file.getFileNameWithoutExtension()).retainCharacters (plainNameCharacters);
}

juce::String cleanKey (const juce::String& key)
{
    return key.retainCharacters (plainNameCharacters);
}

} // namespace

void SamplePlayer::loadFile (const juce::String& path)
{
    if (path.isEmpty())
        return;

    markPresetDirty();

    if (path == clip->getPath())
        return;

    juce::File file (path);
    const auto newName = file.getFileNameWithoutExtension();
    const auto current = meta.getProperty ("filename").toString();

    if (newName.endsWith ("_p"))
    {
        const auto base = newName.dropLastCharacters (2);

        for (auto* extension : { ".wav", ".aif", ".aiff", ".flac" })
        {
            const auto candidate = file.getSiblingFile (base + extension);

            if (candidate.existsAsFile())
                file = candidate;
        }
    }

    // The store's record goes with any other file; its own file keeps it, also
    // across the reset for a new sample.
    const auto storeRecord = isStoreRecordFile (file) ? getAssetTree().createCopy() : juce::ValueTree();

    // A different sample replaces the pad's settings; the same one from another
    // folder keeps them. The file is opened once, by the loader: the settings go
    // when it has found the file fit (changeListenerCallback), and a file it
    // refuses changes nothing of the pad.
    if (current.isNotEmpty() && current != newName)
    {
        pendingStoreRecord = storeRecord;

        if (! clip->loadReplacingFile (file.getFullPathName()))
        {
            resetForNewSample(); // no such file: the clip is empty
            keepStoreRecord (std::exchange (pendingStoreRecord, {}));
        }

        return;
    }

    keepStoreRecord (storeRecord);
    clip->loadFile (file.getFullPathName());
}

void SamplePlayer::loadEntry (juce::ValueTree entry)
{
    auto existing = [] (const juce::String& path)
    { return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile(); };

    juce::String found;

    if (existing (entry.getProperty ("audioFile").toString()))
        found = entry.getProperty ("audioFile").toString();
    else if (existing (entry.getProperty ("path").toString()))
        found = entry.getProperty ("path").toString();
    else
    {
        const auto link = entry.hasProperty ("download_link") ? entry.getProperty ("download_link").toString()
                                                                : entry.getProperty ("preview_link").toString();

        if (link.isNotEmpty())
        {
            const juce::URL url (link);
            const auto local = localFileForUrl (url);

            if (local.existsAsFile())
                found = local.getFullPathName();
            else
                apiClient.downloadUrl (url);
        }
    }

    if (found.isNotEmpty())
        loadFile (found);
}

void SamplePlayer::readFileMetadata()
{
    const juce::File file (clip->getPath());
    const auto facts = clip->getFileFacts();

    // Only the file whose audio the clip holds; nothing for one gone since.
    if (facts.path.isEmpty() || facts.path != file.getFullPathName() || ! file.existsAsFile())
        return;

    writeFileMetadata (meta, file, facts);

    const auto bpm = (double) estimateTempo();
    meta.setProperty ("bpm", bpm, nullptr);
    meta.setProperty ("tempo", bpm, nullptr);
}

void SamplePlayer::writeFileMetadata (juce::ValueTree& meta, const juce::File& file, const AudioClip::FileFacts& facts)
{
    const auto& tags = facts.metadata;
    const auto name = cleanFileName (file);
    auto title = name;
    juce::String artist ("Unknown"), album;

    if (tags.size() > 0)
    {
        title = tags.containsKey ("TIT2") ? tags["TIT2"] : title;
        artist = tags.containsKey ("TPE1") ? tags["TPE1"] : juce::String ("unknown");
        album = tags.containsKey ("TALB") ? tags["TALB"] : juce::String ("unknown");

        // The tags by their key as the tags compare keys (ignoring case), looked up
        // at once rather than each through all the others.
        std::unordered_map<juce::String, juce::String> byKey;

        for (int i = tags.size(); --i >= 0;)
            byKey[tags.getAllKeys()[i].toLowerCase()] = tags.getAllValues()[i];

        for (const auto& key : tags.getAllKeys())
        {
            const auto cleaned = cleanKey (key);

            if (cleaned.isNotEmpty())
            {
                const auto found = byKey.find (cleaned.toLowerCase());
                meta.setProperty (cleaned, found != byKey.end() ? found->second : juce::String(), nullptr);
            }
        }
    }

    // The file's own rate: a 48 kHz file lasts as long at any host rate.
    const auto seconds = facts.sampleRate > 0.0 ? (double) facts.frames / facts.sampleRate : 0.0;

    meta.setProperty ("filename", name, nullptr);
    meta.setProperty ("path", file.getFullPathName(), nullptr);
    meta.setProperty ("title", title, nullptr);
    meta.setProperty ("artist", artist, nullptr);
    meta.setProperty ("album", album, nullptr);
    meta.setProperty ("duration", seconds, nullptr);
    meta.setProperty ("length", seconds, nullptr);

    if (tags.containsKey ("Loop0Start") && ! meta.hasProperty ("loop_start"))
    {
        meta.setProperty ("loop_start", tags["Loop0Start"], nullptr);
        meta.setProperty ("loop_end", tags["Loop0End"], nullptr);
    }
}

void SamplePlayer::setLengthFromClip (double numSamples)
{
    if (numSamples == 0.0)
        numSamples = (double) getClipLength();

    if (numSamples == 0.0)
        return;

    const auto rate = (int) sharedData->sampleRate;

    if (rate <= 0)
        return;

    const auto seconds = numSamples / rate;

    if (seconds == 0.0)
        return;

    double a = 1.0;
    auto b = 240.0 / seconds;

    for (int steps = 0; b < 80.0 && steps < 64; ++steps)
    {
        b *= 2.0;
        a *= 2.0;
    }

    for (int steps = 0; b > 180.0 && steps < 64; ++steps)
    {
        b *= 0.5;
        a *= 0.5;
    }

    setParameterPlain (syncedLengthIndex, (float) std::pow (2.0, std::round (std::log2 (a))));
    loopPoints[0]->setPlainValue (0.0f);
    loopPoints[1]->setPlainValue (1.0f);
}

juce::String SamplePlayer::getTitle() const
{
    return meta.isValid() ? meta.getProperty ("title").toString() : getName();
}

bool SamplePlayer::hasAudio()
{
    if (recording.load())
        return true;

    // The audio thread never looks at the file system.
    if (isOnAudioThread())
        return getClipLength() > 0;

    if (clip->isThreadRunning())
        return false;

    const auto path = clip->getPath();

    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        return true;

    return ! clip->loading.load() && getClipLength() > 0;
}
