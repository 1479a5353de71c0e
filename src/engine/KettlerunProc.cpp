#include "engine/KettlerunProc.h"

#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"

namespace
{
constexpr int clipEventCapacity = 1024; // clip events one block can carry
// A block's notes: a full live-note queue, with a held note-off before each of
// its notes and before every note number, and the clip's events.
constexpr size_t outMidiReserveBytes = 2 * LiveNoteQueue::fullQueueMidiBytes
                                       + (size_t) (128 + clipEventCapacity) * LiveNoteQueue::bytesPerMidiEvent;
constexpr size_t playerMidiReserveBytes = 4096; // the host's short messages of one block

const char* const thruBandNames[] = { "Thru Lo", "Thru Mid", "Thru Mid Hi", "Thru Hi" };
// "Beatsz Lo" is what hosts have always seen as that parameter's ID.
const char* const beatsBandNames[] = { "Beatsz Lo", "Beats Mid", "Beats Mid Hi", "Beats Hi" };
} // namespace

KettlerunProc::KettlerunProc()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = kettlerunTypeCode;

    // The analysis frames are Hann-windowed; the thread and the ring start at the first prepare.
    analysisEngine.setWindowType (1);

    for (int i = 0; i < numPads; ++i)
    {
        auto* player = players.add (new SamplePlayer());
        player->addChangeListener (this);
        // Named by pad, not by how many players the process has made.
        player->getEffectsHost()->setHostIdentifier ("Sampler" + juce::String (i));
        player->getEffectsHost()->setDisplayName ("Sampler " + juce::String (i + 1));
        playerPads[(size_t) i].player = player;
        setPadPlayer (i, &playerPads[(size_t) i]);
    }

    buildParameters();

    beatClip.baseNote = firstPadNote;
    beatClip.setNumRows (firstPadNote + numPads);
    beatClip.recording = true;

    for (int i = 0; i < numPads; ++i)
    {
        if (auto* row = beatClip.getRowAt (i))
        {
            row->colour = padRowColour;
            // Numbered here, not by the step view, so that hits are recorded
            // into the clip even when no editor was ever opened.
            row->note = firstPadNote + i;
        }
    }

    registerParameters();
}

KettlerunProc::~KettlerunProc()
{
    // A pad's clip may still be reading a long file. Each read is told to stop now:
    // the players go one after another below, each with threads of its own to stop,
    // and a read told only when its own player goes would read on meanwhile.
    for (auto* player : players)
        player->clip->signalThreadShouldExit();

    // The thread uses the frames, the clip, the correlator, the collector and
    // the pads' players, so it stops before any of them goes.
    analysisThread.stop();

    // The load-save thread calls this class's hooks: it must end before they go.
    stopLoadSaveThread();

    // With both threads gone nothing else reaches the players: they go first.
    for (int i = 0; i < numPads; ++i)
        setPadPlayer (i, nullptr);

    for (auto* player : players)
        player->removeChangeListener (this);

    players.clear();
    frames.clear();
}

//==============================================================================
MidiParam* KettlerunProc::addOwnParameter (const juce::String& name, float start, float end, float defaultValue)
{
    auto* p = new MidiParam (name, MidiParam::Range (start, end));
    p->setRange (start, end);
    p->setCurrentRange (start, end);
    p->setDefaultValue (defaultValue, false);
    p->setPlainValue (defaultValue);
    // Performance settings belong to the project, not to presets.
    p->saveMode = 1;
    parameters.add (p);
    return p;
}

MidiParam* KettlerunProc::addProxy (const juce::String& identifier, const juce::String& shownName, MidiParam* source)
{
    auto* p = new MidiParam (identifier, source);
    // A proxy takes its source's name; the list shows its own.
    p->setName (shownName);
    parameters.add (p);
    return p;
}

void KettlerunProc::buildParameters()
{
    addProxy ("intPlugEnabled", "Enabled", &enabledParam);
    addProxy ("Thru", "Thruput", &thruNode.volume)->saveMode = 1;
    addProxy ("Beats", "Beats", &beatsNode.volume)->saveMode = 1;
    crossfadeParam = addOwnParameter ("Crossfade", -100.0f, 100.0f, 0.0f);
    addOwnParameter ("Mag Threshold", -36.0f, -12.0f, -36.0f);
    addOwnParameter ("Var Threshold", -48.0f, 0.0f, -12.0f);

    // The equalisers' band gains, low to high, under this processor's own names.
    for (int k = 0; k < MultiBandEQProcessor::numBands; ++k)
        addProxy (thruBandNames[k], thruBandNames[k], thruEQ.getParameterById (MultiBandEQProcessor::firstBandIndex + k));

    for (int k = 0; k < MultiBandEQProcessor::numBands; ++k)
        addProxy (beatsBandNames[k], beatsBandNames[k], beatsEQ.getParameterById (MultiBandEQProcessor::firstBandIndex + k));
}

//==============================================================================
void KettlerunProc::prepare (double sampleRate, int samplesPerBlock)
{
    // 1.
    sharedData->sampleRate = sampleRate;
    sharedData->blockSize = samplesPerBlock;

    // 2.-3.
    const int L = juce::jmax (1, sharedData->getSamplesPerBar());

    if (inputHistory.getNumChannels() != 2 || inputHistory.getNumSamples() != L)
        inputHistory.setSize (2, L);

    inputHistory.clear();
    historyWritePosition = 0;

    // 4. A prepared run starts the pads from rest: no gain of the run before
    // shapes their first notes, so an offline render repeats itself exactly.
    for (auto* player : players)
    {
        player->prepareToPlay (sampleRate, samplesPerBlock);
        player->node.gainFactor = 1.0f;
        player->node.updateGains();

        for (auto& ramp : player->node.gainRamps)
            ramp.reset (ramp.length);
    }

    // 5.-8. and 10. Frame ring storage, the analysis and cepstrum engines,
    // FFT size L/64 and 128 frames per bar; starts the analysis thread.
    prepareAnalysis (sampleRate, samplesPerBlock);

    // 9.
    midiCollector.reset (sampleRate);
    // Starts of another run's hits; the analysis may be adding meanwhile.
    padStartFifo.finishedRead (padStartFifo.getNumReady());

    // 11.
    thruEQ.prepareToPlay (sampleRate, samplesPerBlock);
    beatsEQ.prepareToPlay (sampleRate, samplesPerBlock);

    // 12.
    correlator.prepare (sampleRate, samplesPerBlock);

    // Block storage, so that the audio thread never allocates.
    thruNode.prepare (samplesPerBlock);
    beatsNode.prepare (samplesPerBlock);
    for (auto* path : { &thruNode, &beatsNode })
    {
        path->setBlockLength (samplesPerBlock);

        // The nodes stand at their volume from the start; the first block's
        // fade-in is the crossfade's alone.
        path->updateGains();

        for (auto& ramp : path->gainRamps)
            ramp.reset (ramp.length);
    }

    // The default effect host, when the creation function gave none, is made
    // here and not by the first block: making it allocates, and the message
    // thread reads the pointer when a change message arrives.
    getEffectsHost();

    playerInput.setSize (2, samplesPerBlock, false, false, true);
    outMidi.ensureSize (outMidiReserveBytes);
    liveMidi.ensureSize (LiveNoteQueue::fullQueueMidiBytes);
    playerMidi.ensureSize (playerMidiReserveBytes);
    clipEvents.reserve (clipEventCapacity);
    wrappedClipEvents.reserve (clipEventCapacity);
}

//==============================================================================
void KettlerunProc::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == &transportHead || newPlayHead == transportHead.getSource())
        return;

    // This processor and everything in it see the host's transport as it is
    // followed from block to block, never the host's own rounding of it.
    transportHead.setSource (newPlayHead);

    // The framework keeps it in an atomic; the base's rule stores it.
    InternalPlugin::setPlayHead (&transportHead);

    analysisEngine.setPlayHead (&transportHead);
    thruEQ.setPlayHead (&transportHead);
    beatsEQ.setPlayHead (&transportHead);

    for (auto* player : players)
        player->setPlayHead (&transportHead);
}

void KettlerunProc::selectPad (int index)
{
    PadFingerprint* pad = index == -1 ? nullptr : correlator.getPad (index);
    selectedPad = pad;
    sendChangeMessage();
}

void KettlerunProc::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
}

