// Construction, identity, the framework hooks and the message-thread handlers of the player.
#include "sampler/SamplePlayer.h"
#include "core/ParameterNotifier.h"

#include "core/MessageThreadJob.h"
#include "effects/host/EffectsHost.h"
#include "effects/host/EffectsReferencer.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

#include "sampler/LoopRecordHelper.h"
#include "sampler/SampleUploadRound.h"
#include "sampler/SamplePlayerEffectsHost.h"

namespace
{
// Every player ever built takes the next number; numbers are never reused.
std::atomic<int> playerCounter { 0 };

const juce::Colour launchColour { 0xff008000 };
const juce::Colour recordColour { 0xffff0000 };
const juce::Colour stopColour { 0xff0000ff };
const juce::Colour sliceColour { 0xffffd700 };
const juce::Colour syncPositionColour { 0xffffffff };

constexpr float defaultCues[SamplePlayer::numCues] = { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f };

juce::Colour cueColour (int cueNumber)
{
    return juce::Colour (0xff00ff00)
        .withRotatedHue ((float) (cueNumber - 1) / 12.0f)
        .withSaturation (0.2f)
        .withBrightness (0.2f);
}

const juce::String audioInfoPath { "/audioclip/get_audio_info/" };

// How soon a loaded clip that met the player's restore run is looked at again.
constexpr int clipRetryDelayMs = 5;

// A second parameter on the source's value, saved under the source's identifier
// and shown with the source's name.
MidiParam* proxyOf (MidiParam& source)
{
    auto* p = new MidiParam (&source);
    p->setIdentifier (source.getIdentifier().toString());
    p->setName (source.getName (1024));
    return p;
}
} // namespace

SamplePlayer::SamplePlayer()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      instanceNumber (playerCounter.fetch_add (1))
{
    audioFlag = true;
    shifter.envelope.prepare (44100);

    enabledParam.setPlainValue (1.0f);
    enabledParam.setName ("enabled");

    for (int i = 0; i < numCues; ++i)
        cuePoints[(size_t) i].store (defaultCues[i]);

    clip = std::make_unique<AudioClip>();
    node.mute.setPlainValue (0.0f);

    for (auto* name : { "In", "Out" })
    {
        auto* p = loopPoints.add (new MidiParam (name, MidiParam::Range (0.0f, 1.0f)));
        p->setPlainValue (0.0f);
    }

    buildParameters();
    setParameterIcons();

    // A new pad starts with the envelope ranges that loading a state gives it
    // (a pad starts as a drum pad), so its saved state reads back the same.
    shifter.envelope.useLoadedStageRanges();
    useOneShotStageRanges();

    // The preset tree always has its store record, as every tree that replaces it gets one.
    getAssetTree();

    registerParameters();

    // The queue and the history copies never grow on the audio thread.
    historyScratch.ensureStorageAllocated (256);
    launchHistoryScratch.ensureStorageAllocated (256);
    localMidi.ensureSize (4096);

    midiAdaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);
    recordHelper = std::make_unique<LoopRecordHelper> (*this);

    shifter.setClip (&clip->buffer, clip.get());

    createEffectsHost();
    auto* host = getEffectsHost();
    host->setHostIdentifier ("Sampler" + juce::String (instanceNumber));
    host->setDisplayName ("Sampler " + juce::String (instanceNumber + 1));
    host->addChangeListener (this);

    // The constructor may run off the message thread; without a message loop
    // the player does not hear of its clip or its loop recorder.
    MessageThreadJob::run ([this]
                           {
                               clip->addChangeListener (this);
                               recordHelper->addChangeListener (this);
                               sharedData->getLibraryManager();
                           });
}

SamplePlayer::~SamplePlayer()
{
    // A read under way is told to stop first: the sign-off below may wait for a busy
    // message thread, and the read would go on meanwhile. (A load the load-save thread
    // starts before it stops is told again below.)
    clip->signalThreadShouldExit();

    // The message thread delivers the clip's, the recorder's and the chain's change
    // messages, the posted jobs and the delayed calls to this player. A host deleting
    // it on a thread of its own signs it off there first, so none is under way while
    // the members go; without a message loop, here.
    const auto signOff = [this]
    {
        masterReference.clear();
        messageJobs.cancel();
        clip->removeChangeListener (this);
        recordHelper->removeChangeListener (this);

        if (effectsHost != nullptr)
            effectsHost->removeChangeListener (this);
    };

    if (! MessageThreadJob::run (signOff, MessageThreadJob::Wait::untilDone))
        signOff();

    // A state load still running on the load thread uses the clip and the voice below.
    stopLoadSaveThread();
    presetSearcher->stopPass();

    // A record pass waits for the clip a read holds: the read is told to stop before
    // the pass is joined below, and is itself joined when the clip goes.
    clip->signalThreadShouldExit();

    // An upload whose answer this player will not hear no longer holds its save's round back.
    {
        const juce::ScopedLock sl (uploadPathLock);

        if (uploadRound != nullptr)
            std::exchange (uploadRound, nullptr)->abandoned();
    }

    effectsReference = nullptr;
    speedRamp = {};
    fileChooser.reset();
    trackData = {};
    recordHelper.reset();

    // The voice reads the clip's buffer: detach it before the clip goes.
    shifter.setClip (nullptr);
    clip.reset();
    midiAdaptor.reset();
}

void SamplePlayer::createEffectsHost()
{
    effectsHost = std::make_unique<SamplePlayerEffectsHost> (*this);
}

void SamplePlayer::buildParameters()
{
    auto add = [this] (MidiParam* p) -> MidiParam&
    {
        parameters.add (p);
        return *p;
    };

    auto addButton = [&] (const juce::String& name, bool isMeta, bool history, juce::Colour colour) -> MidiParam&
    {
        auto& p = add (new MidiParam (name, buttonRange));
        p.setPlainValue (0.0f);
        p.isMeta = isMeta;
        p.getValueObject()->setRecordHistory (history);
        p.getValueObject()->setColour (colour);
        return p;
    };

    auto addPlain = [&] (const juce::String& name, float value) -> MidiParam&
    {
        auto& p = add (new MidiParam (name, MidiParam::Range (0.0f, 1.0f)));
        p.setPlainValue (value);
        return p;
    };

    addButton ("Launch", true, true, launchColour);
    addButton ("Record", false, false, recordColour);

    auto& play = addPlain ("Play", 0.0f);
    play.isMeta = true;
    play.getValueObject()->setRecordHistory (true);
    play.getValueObject()->setColour (launchColour);

    addButton ("Stop", true, false, stopColour);
    addButton ("Stack", false, false, recordColour);
    addButton ("Clear", false, false, juce::Colour (0xffffffff));

    for (int k = 1; k <= numCues; ++k)
    {
        auto& cue = addButton ("Cue" + juce::String (k), true, true, cueColour (k));
        cue.setName (juce::String (k));
    }

    for (int k = 1; k <= numCues; ++k)
    {
        auto& clearCue = addPlain ("Clear Cue" + juce::String (k), 0.0f);
        clearCue.setName ("X");
        clearCue.getValueObject()->setColour (cueColour (k));
        // Any value it is set to clears the cue, so a state load must not set it.
        clearCue.restoresStoredValue = false;
    }

    add (proxyOf (node.volume));
    add (proxyOf (node.pan));
    add (proxyOf (node.mute));
    auto& solo = add (proxyOf (node.solo));
    solo.setName ("S");
    solo.setPlainValue (0.0f);

    // Keeps the button range's snap: layering either replaces or adds (0 or 1).
    auto& decay = add (new MidiParam ("Stack Decay", buttonRange));
    decay.setRange (0.0f, 100.0f);
    decay.setPlainValue (0.0f);
    decay.setDefaultValue (0.0f, true);
    decay.setUnits ("%");
    decay.setSkewForCentre (20.0f);

    auto& env = shifter.envelope;

    for (auto [index, value] : { std::pair { ADSR_Generator::attackIndex, 0.0f },
                                 std::pair { ADSR_Generator::decayIndex, 0.0f },
                                 std::pair { ADSR_Generator::sustainIndex, 1.0f },
                                 std::pair { ADSR_Generator::releaseIndex, 0.02f } })
    {
        auto& p = add (proxyOf (env.getParameter (index)));
        p.setDefaultValue (value, true);
        p.setNormalisedValue (value, false, 0.0);
    }

    for (int index : { (int) BPMShifter::tempoIndex, (int) BPMShifter::pitchIndex, (int) BPMShifter::speedIndex,
                       (int) BPMShifter::freqIndex, (int) BPMShifter::syncedLengthIndex })
        add (proxyOf (shifter.getParameter (index)));

    addPlain ("Slice Trigger", 0.0f).getValueObject()->setColour (sliceColour);

    auto& sliceLength = add (new MidiParam ("Slice Length", MidiParam::Range (0.015625f, 16.0f)));
    sliceLength.setPlainValue (0.25f);
    sliceLength.setBeatQuantisation (3);
    sliceLength.setPlainValue (juce::jlimit (sliceLength.getRangeStart(), sliceLength.getRangeEnd(), 0.25f));
    sliceLength.setSkew (0.2);
    sliceLength.setUnits ("meas");
    sliceLength.setValueTextPrefix ("1/");

    addPlain ("Slice Offset", 0.0f);
    addPlain ("Resync", 0.0f).getValueObject()->setColour (sliceColour);

    auto& syncPosition = addPlain ("Sync Position", 0.0f);
    syncPosition.setDefaultValue (1.0f, true);
    syncPosition.getValueObject()->setColour (syncPositionColour);

    auto& syncLock = add (new MidiParam ("Sync Lock", MidiParam::Range (0.0f, 1.0f)));
    syncLock.setValueObject (shifter.getParameter (BPMShifter::syncLockIndex).getValueObject());
    syncLock.setPlainValue (1.0f);
    syncLock.setDefaultValue (1.0f, true);
    syncLock.getValueObject()->setColour (sliceColour);

    jassert (parameters.size() == numPlayerParameters);
}

//==============================================================================
void SamplePlayer::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    InternalPlugin::setPlayHead (newPlayHead);
    getEffectsHost()->setPlayHead (newPlayHead);
}

bool SamplePlayer::isBusy()
{
    // The base's run counts: a resync in the middle of a restore would replace the
    // speed, pitch and tempo it has just restored.
    return InternalPlugin::isBusy() || isRestoring() || clip->loading.load() || clip->isThreadRunning();
}

void SamplePlayer::prepare (double sampleRate, int newBlockSize)
{
    shifter.prepare (sampleRate, newBlockSize);
    setPlayConfigDetails (2, 2, sampleRate, newBlockSize);
    getEffectsHost()->prepareToPlay (sampleRate, newBlockSize);

    if ((int) speedRamp.capacity() < 10 * newBlockSize)
        speedRamp.reserve ((size_t) (10 * newBlockSize));

    currentSampleRate = sampleRate;
    currentBlockSize = newBlockSize;

    const auto rateChanged = clip->targetSampleRate.load() != (float) sampleRate;
    clip->targetSampleRate = (float) sampleRate;

    // The clip is read again at the new rate. A file the clip could not load at the
    // old rate is tried again: a clip within the limits at this rate loads, and one
    // beyond them stays named for the next save either way.
    const auto path = clip->getPath().isNotEmpty() ? clip->getPath() : clip->getUnloadedPath();

    if (rateChanged && path.isNotEmpty() && juce::File (path).existsAsFile())
    {
        clip->clear();
        clip->loadStoredFile (path);
    }

    keepRoomForStacking (false);
}

void SamplePlayer::handleApiReply (ApiReply reply)
{
    const auto address = reply.url.toString (false);

    if (address.endsWith (API_Adaptor::audioUploadPath))
        handleUploadReply (reply);
    else if (address.endsWith (audioInfoPath) && answersCurrentQuestion (reply.url))
        applyAssetReply (reply.tree);
}

void SamplePlayer::handleUploadReply (const ApiReply& reply)
{
    juce::String path;
    std::shared_ptr<SampleUploadRound> round;

    {
        const juce::ScopedLock sl (uploadPathLock);
        path = uploadPath;
        round = std::exchange (uploadRound, nullptr);
    }

    uploadPending = false;

    // The store's record of the new clip carries its id; no answer, or a refusal,
    // leaves the file on this computer only, which the save itself never depended on.
    const auto uploaded = reply.tree.isValid() && (int) reply.tree.getProperty ("id", -1) != -1;

    // A pad given another file meanwhile keeps no record of the one that went up.
    if (uploaded && path == getClipPath())
        applyAssetReply (reply.tree);

    if (round != nullptr)
        round->answered (path, uploaded);
}

void SamplePlayer::handleDownload (ApiReply reply)
{
    if (! reply.url.toString (false).startsWith ("file"))
        return;

    const auto path = reply.replyText;
    const auto lastSeparator = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    const auto lastDot = path.lastIndexOfChar ('.');
    const auto extension = lastDot > lastSeparator ? path.substring (lastDot) : juce::String();

    // A transfer lands in its file only when it completes, so a failed one names a
    // file that is not there: loading it would only empty the pad.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
    {
        juce::Logger::writeToLog ("Download failed: " + path.substring (lastSeparator + 1));
        return;
    }

    // Preset files are the base's to import and load; in any spelling they are no audio.
    if (! extension.equalsIgnoreCase (".fx"))
        loadFile (path);
}

//==============================================================================
void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source == clip.get())
    {
        // A different sample the clip took: the pad's settings go before its audio is heard.
        if (const auto accepted = clip->getAcceptedFile(); accepted.isNotEmpty())
        {
            resetForNewSample();
            keepStoreRecord (std::exchange (pendingStoreRecord, {}));
            clip->takeAcceptedFile (accepted);
        }

        // The loader announces a finished read just before its thread ends.
        if (! clip->loading.load() && clip->isThreadRunning())
            clip->waitForThreadToExit (200);

        // A read that ends while the player's own restore is still running is taken up
        // once the run is over: the resync a load may bring then always follows the
        // restored values, however the two threads happen to finish.
        if (InternalPlugin::isBusy() && ! tearingDown.load())
        {
            juce::Timer::callAfterDelay (clipRetryDelayMs, [weak = juce::WeakReference<SamplePlayer> (this)]
                                         {
                                             if (auto* p = weak.get())
                                                 p->changeListenerCallback (p->clip.get());
                                         });
            return;
        }

        if (hasAudio())
            onClipLoaded();
        else if (clip->getUnloadedReason() != AudioClip::Unloaded::none)
            sendChangeMessage(); // views show the file that could not be loaded
    }
    else if (effectsHost != nullptr && source == effectsHost.get())
    {
        sendChangeMessage();
    }
    else if (source == recordHelper.get())
    {
        onLoopRecorded();
    }
}

void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);

    // The store named the pad's clip: fetch it, or load it when it is here already.
    if (tree.hasType ("asset") && tree.getParent() == meta && (int) tree.getProperty ("id", -1) != -1
        && ! hasAudio() && ! isBusy())
    {
        const auto file = getAssetFile();

        if (file.existsAsFile())
            loadFile (file.getFullPathName());
        else if (! getAssetUrl().isEmpty())
            apiClient.downloadUrl (getAssetUrl());
    }
}

void SamplePlayer::valueTreeRedirected (juce::ValueTree& tree)
{
    InternalPlugin::valueTreeRedirected (tree);

    getAssetTree();
}

void SamplePlayer::uploadContent (bool)
{
    const auto path = getClipPath();

    if (path.isEmpty() || ! juce::File (path).existsAsFile())
        return;

    auto asset = getAssetTree();

    // A preset save builds the state, which uploads, and then calls the content
    // hook: one upload serves both.
    if (asset.hasProperty ("id") || uploadPending.exchange (true))
        return;

    const auto round = SampleUploadRound::join();
    round->expect();

    {
        const juce::ScopedLock sl (uploadPathLock);
        uploadPath = path;
        uploadRound = round;
    }

    if (! apiClient.queueAudioUpload (juce::File (path), asset.getProperty ("pack").toString()))
    {
        {
            const juce::ScopedLock sl (uploadPathLock);
            uploadRound = nullptr;
        }

        uploadPending = false;
        round->abandoned();
    }
}

//==============================================================================
void SamplePlayer::postMessageJob (juce::uint32 jobs)
{
    messageJobs.pending.fetch_or (jobs);
    messageJobs.post();
}

void SamplePlayer::MessageJobRunner::post() noexcept
{
    if (ParameterNotifier::isMessageThread())
        triggerAsyncUpdate();
    else
        notice.mark();
}

void SamplePlayer::MessageJobRunner::handleAsyncUpdate()
{
    player.runMessageJobs (pending.exchange (0));
}

void SamplePlayer::runMessageJobs (juce::uint32 jobs)
{
    if ((jobs & clearJob) != 0)
        clearSample();

    if ((jobs & prepareRecordingJob) != 0)
        prepareRecording();

    if ((jobs & loopRecordedJob) != 0)
        onLoopRecorded();

    if ((jobs & stackingRoomJob) != 0)
        keepRoomForStacking (true);

    if ((jobs & focusJob) != 0)
        focus();
}

float SamplePlayer::getParameterValue (int index) const noexcept
{
    auto* p = parameters[index];
    return p != nullptr ? p->getPlainValue() : 0.0f;
}

void SamplePlayer::setParameterPlain (int index, float plainValue)
{
    if (auto* p = parameters[index])
        if (p->getPlainValue() != plainValue)
            p->setPlainValue (plainValue);
}

bool SamplePlayer::isLoopRecorderBusy() const
{
    return recordHelper != nullptr && (recordHelper->isThreadRunning() || recordHelper->hasPendingPass());
}

void SamplePlayer::queueClipInfoRequests()
{
    requestPresetInfo (false);
    requestClipInfo (false);
}

// State loads never wait for the store: the lookup is queued and its reply is
// applied by handleApiReply when it arrives.
void SamplePlayer::queueAudioInfoLookup (const juce::String& storedPath)
{
    if (getAssetId() == -1)
    {
        askedClipName = storedPath.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        apiClient.getAudioInfoByName (askedClipName, false, {});
    }

    const auto file = getAssetFile();

    if (file == juce::File())
        return;

    if (! file.existsAsFile())
        apiClient.downloadUrl (getAssetUrl());
    else if (! hasAudio())
        clip->loadFile (file.getFullPathName());
}

void SamplePlayer::markPresetDirty()
{
    meta.setProperty ("dirty", true, nullptr);
}
