// Store lookups of the pad's clip and the pad operations the sync controls,
// the transport and the views ask for.
#include "sampler/SamplePlayer.h"
#include "core/ParameterNotifier.h"

#include "plugin/MySharedData.h"
#include "sampler/SamplePlayerEffectsHost.h"

namespace
{
// Fallback when the host reports no BPM, and the tempo at which a track runs at speed 1.0: a host
// at 90 BPM gives 90 / 120 = 0.75.
constexpr double referenceTempo = 120.0;
// A clip this much of a bar long or more may loop.
constexpr double minLoopBarFraction = 0.8;

// The name after the last separator of either kind: stored paths may come from
// another system.
juce::String fileNameOf (const juce::String& path)
{
    // A text without the separator comes back whole, so the two cuts can be chained:
    // "a/b\kick.wav" becomes "b\kick.wav", then "kick.wav".
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}
} // namespace

//==============================================================================
void SamplePlayer::requestClipInfo (bool waitForReply)
{
    // An "id" in the asset record wins over the file name. waitForReply reaches the id request
    // alone; the lookup by name ignores it.
    const auto asset = getAssetTree();

    if (asset.hasProperty ("id"))
    {
        apiClient.getAudioInfo ((int) asset["id"], waitForReply, false);
        return;
    }

    const auto path = getClipPath();

    if (path.isNotEmpty())
    {
        // Kept before the request goes out, because answersCurrentQuestion compares a reply's
        // "filename" with it.
        askedClipName = fileNameOf (path);
        apiClient.getAudioInfoByName (askedClipName, false, {});
    }
}

bool SamplePlayer::isStoreRecordFile (const juce::File& file)
{
    const auto own = getAssetFile();
    // Without the first test, a pad with no asset file would match an empty file argument.
    return own != juce::File() && own == file;
}

void SamplePlayer::forgetStoreRecord()
{
    askedClipName.clear();
    // The asset child stays in place, merely emptied. With its "id" gone, requestClipInfo falls
    // back to the name lookup.
    getAssetTree().removeAllProperties (nullptr);
}

void SamplePlayer::keepStoreRecord (const juce::ValueTree& record)
{
    if (! record.isValid())
    {
        forgetStoreRecord();
        return;
    }

    // Back as a whole child: an "id" set property by property would start a fetch
    // of the very file being loaded.
    if (auto asset = getAssetTree(); ! asset.isEquivalentTo (record))
    {
        // The old child goes first so that "meta" does not hold two asset records. The record
        // itself is attached, not a copy, so the caller's handle shares it from here on.
        meta.removeChild (asset, nullptr);
        meta.appendChild (record, nullptr);
    }
}

// Matches a reply to the pad's present clip through the parameters of the request that led to it.
// A reply for a clip since replaced fails the comparison; "id" is tested before "filename".
bool SamplePlayer::answersCurrentQuestion (const juce::URL& request)
{
    const auto names = request.getParameterNames();
    const auto values = request.getParameterValues();

    if (const auto i = names.indexOf ("id"); i >= 0)
        return values[i].getIntValue() == getAssetId();

    if (const auto i = names.indexOf ("filename"); i >= 0)
        return values[i] == askedClipName;

    // A request that carries neither parameter cannot be compared and counts as current.
    return true;
}

bool SamplePlayer::isDownloading()
{
    return apiClient.isDownloading();
}

//==============================================================================
void SamplePlayer::focus()
{
    // startRecording and setStacking reach this from the audio thread, so there the work is left
    // to a posted job.
    if (! ParameterNotifier::isMessageThread())
    {
        postMessageJob (focusJob);
        return;
    }

    getEffectsHost()->sendChangeMessage();
    sendChangeMessage();
}

// Returns the playback rate that fits the clip to the host, where 1.0 leaves it unchanged.
double SamplePlayer::getSyncSpeed()
{
    const auto position = sharedData->playHead.getStoredPosition();
    const auto tempo = position.getBpm().orFallback (referenceTempo);

    // A tempo of 0 would otherwise give a track speed 0.
    if (tempo == 0.0)
        return 1.0;

    if (playMode.load() == trackMode)
        return tempo / referenceTempo;

    const auto length = getClipLength();

    // The length is not settled while a clip loads or records, so those cases fall through to 1.0.
    if (clip != nullptr && ! clip->loading.load() && length > 0 && isLooping() && ! recording.load())
    {
        const auto measures = (double) shifter.getParameter (BPMShifter::syncedLengthIndex).getPlainValue();
        const auto barLength = MySharedData::getSamplesPerBarFor (sharedData->sampleRate, position);

        if (measures > 0.0 && barLength > 0.0)
            return (double) length / (measures * barLength);
    }

    return 1.0;
}

void SamplePlayer::setSyncLength (float measures)
{
    if (measures == 0.0f || getPlayHead() == nullptr)
        return;

    getPlayerParameter (syncedLengthIndex).setPlainValue (measures);

    // The new length is stored even when this test fails; just the immediate sync is skipped.
    if (getPlayerParameter (syncLockIndex).getPlainValue() != 0.0f && ! isBusyOrRestoring())
        syncToHost();
}

void SamplePlayer::releaseStretchHolds()
{
    // Holds are released when sync lock is on and the pad is a loop or a track; otherwise they
    // stay as they are.
    if (getPlayerParameter (syncLockIndex).getPlainValue() == 0.0f || ! (isLooping() || isTrack()))
        return;

    for (auto index : { tempoIndex, pitchIndex, speedIndex })
        getPlayerParameter (index).setHeld (false);
}

// Steps loop, drum, sample and back to loop. A track keeps its mode and sends no change message.
void SamplePlayer::cyclePlayMode()
{
    switch (playMode.load())
    {
        case trackMode:
            return;

        case loopMode:
            setLooping (false);
            playMode = drumMode;
            break;

        case drumMode:
            setLooping (false);
            playMode = sampleMode;
            break;

        default:
            // With a bar of 88200 samples the clip needs at least 70560 to loop; a shorter one
            // goes from sample back to drum.
            if (getClipLength() >= minLoopBarFraction * sharedData->getSamplesPerBar())
            {
                // The mode is stored after setLooping, here and in the other cases, so the value
                // chosen here is the one applyPlayMode finds.
                setLooping (true);
                playMode = loopMode;
            }
            else
            {
                playMode = drumMode;
            }
            break;
    }

    applyPlayMode();
    sendChangeMessage();
}
