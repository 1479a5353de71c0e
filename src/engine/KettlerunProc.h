// The root processor of a plug-in instance: the beat re-builder. It keeps the
// last bar of input, delays it by the latency into the "Thru" node, plays the
// one-bar beat clip through the pads' sample players into the "Beats" node,
// crossfades the two, runs each through its equaliser and effect slot and
// mixes them into the output.
//
// Threads: construction and destruction on the host's thread; prepare and
// process under the callback lock (process on the audio thread); the state
// hooks on the base's load-save thread or whichever thread asks for the state;
// setPlayHead on any thread; selectPad on the message thread.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "engine/AudioNode.h"
#include "engine/BeatCorrelator.h"
#include "engine/FFTProcessor.h"
#include "engine/LiveNoteQueue.h"
#include "engine/MidiClip.h"
#include "engine/PadPlayer.h"
#include "sampler/SamplePlayer.h"

#include <array>
#include <atomic>
#include <bitset>
#include <functional>

class KettlerunProc : public InternalPlugin
{
public:
    static constexpr int kettlerunTypeCode = 44;
    static constexpr int numPads = BeatCorrelator::numPads;
    static constexpr int firstPadNote = 64; // pad i plays and records note 64 + i
    static constexpr juce::uint32 padRowColour = 0xffff0000;

    // Positions in the parameter list that the processing reads.
    enum ParameterIndex
    {
        enabledIndex = 0,
        thruIndex,
        beatsIndex,
        crossfadeIndex,
        magThresholdIndex,
        varThresholdIndex,
        thruLoIndex,
        beatsLoIndex = thruLoIndex + 4,
        numHostParameters = beatsLoIndex + 4
    };

    KettlerunProc();
    ~KettlerunProc() override;

    const juce::String getName() const override { return "Kettlerun"; }

    // The pads' notes leave on the host's MIDI output.
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The pads load their own parts of a state after the root's run has handed
    // them over: an offline render waits for them too.
    bool isLoadingState() override;
    juce::Component* createUI() override;
    void loadFile (const juce::String&) override {}

    // The frame around the main editor, with the preset bar; message thread.
    juce::AudioProcessorEditor* createEditor() override;

    // Ignores null and the play head already held. A new one is read through
    // the followed transport (core/FollowedPlayHead.h), which this processor,
    // the analysis engine, the equalisers and the players (in that order) get
    // as their play head. Any thread.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    // The host's play head behind the followed one that getPlayHead gives.
    juce::AudioPlayHead* getHostPlayHead() const noexcept { return transportHead.getSource(); }

    // -1, or an index without a pad, selects none. Sends a change message. Message thread.
    void selectPad (int index);

    void saveSessionState (juce::ValueTree& session) override;
    void loadSessionState (juce::ValueTree session) override;
    void saveExtraState (juce::ValueTree& tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // Copies every channel both have of source into the ring target from index,
    // wrapping at its end, under a linear gain from startGain to endGain. Does
    // nothing for an index outside the ring. Audio thread; no allocation.
    static void writeWithWrap (juce::AudioBuffer<float>& target, int index, const juce::AudioBuffer<float>& source,
                               float startGain, float endGain) noexcept;

    struct CrossfadeGains
    {
        float thru = 0.0f;
        float beats = 0.0f;
    };

    // The two path gains for a "Crossfade" position m in 0..1: unity over the
    // middle, the far side down to -94 dB (not silence) at either end.
    static CrossfadeGains crossfadeTargets (float m) noexcept;

    // The sample offset at which a clip event at time t (clip units, four per
    // bar) leaves a block that plays the stretch of a bar of L samples from
    // bar sample windowStart (negative: before the bar line) on.
    static int clipEventOffset (double t, double windowStart, int L) noexcept;

    //==============================================================================
    // Beat analysis: the analysis geometry and the "KF Allocator" thread (the
    // analysis pass lives in KettlerunProcAnalysis.cpp).
    class KF_Allocator : public juce::Thread
    {
    public:
        explicit KF_Allocator (KettlerunProc& ownerToUse);
        ~KF_Allocator() override;

        // Loop until asked to exit: rebuild the ring when asked, one analysis pass, 2 ms sleep.
        void run() override;

        // The frames a rebuild puts in the ring, built before the swap.
        struct FrameRebuild
        {
            juce::Array<AnalysisFrame*> ring; // after the swap: the ring's previous contents
            std::vector<std::unique_ptr<AnalysisFrame>> retired; // old frames the new ring does not hold
            float fraction = 0.0f;
            int size = 0;
        };

        // Sizes the ring to 1/frameFraction frames of frameSize: buildFrames,
        // swapInFrames, then the retired frames are deleted.
        void rebuildFrames();

        // Builds and resizes the frames and the pads' learned frames without
        // the callback lock, so the audio thread goes on meanwhile.
        FrameRebuild buildFrames();

        // Hands the built frames to the ring under the callback lock. The lock
        // is only tried, between short waits: a block that holds it while it
        // waits for the analysis offline takes the swap in itself instead.
        void swapInFrames (FrameRebuild& rebuild);

        // Under the callback lock, allocating nothing: swaps the built frames
        // into the ring and resets the analysis positions and input.
        void swapInFramesLocked (FrameRebuild& rebuild);

        // Asks the thread to exit and waits for it; a pass in progress ends at
        // its next frame, so the thread is never killed while holding a lock.
        void stop();

        KettlerunProc& owner;
        std::atomic<float> frameFraction { 1.0f / 128.0f };
        std::atomic<int> frameSize { 1024 };
        std::atomic<bool> rebuildRequested { false };

    private:
        JUCE_DECLARE_NON_COPYABLE (KF_Allocator)
    };

    // Audio thread, under the callback lock: while playing, writes the block
    // into the analysis input and marks the frames the bar phase has passed;
    // while stopped, resets the analysis positions (the input ring once, at the
    // transition). Takes no lock but the frame-ring lock, once per block, and
    // only when it is free: a block that finds the analysis copying a frame
    // out of the ring is kept and written, in order, by the next block.
    void processAnalysisInput (const juce::AudioBuffer<float>& buffer,
                               const juce::AudioPlayHead::PositionInfo& position);

    // The analysis part of prepare, under the callback lock: frame ring storage,
    // analysis and cepstrum engines, FFT size L/64, frame step 1/128.
    void prepareAnalysis (double sampleRate, int samplesPerBlock);

    // Message thread or, for the frame step on a bar change, the audio thread
    // (the callback lock is re-entrant). Both request a ring rebuild and start
    // the analysis thread.
    void setFFTSize (int samples);
    void setBeatSize (float fractionOfBar);

    // The pad's player, or nullptr while it has none. Message thread.
    void setPadPlayer (int pad, PadPlayer* player) noexcept;

    int getAnalysisBarLength() const noexcept { return barLength.load(); }
    int getNumFrames() const { return frames.size(); }

    // Analysis thread ("KF Allocator"). A frame's features are computed outside
    // the frame-ring lock: only this thread writes them, and frames are only
    // replaced by this thread's rebuild. True when the pass ended because no
    // frame was left to analyse (the play position's frame, or one whose audio
    // has not all arrived or been marked), false when it was cut short.
    bool analyseFrames();
    bool computeFrame (int index);
    void handleOnset (int index, bool onset);

    //==============================================================================
    // Members, in the order they are built. Views read and write several of
    // them directly on the message thread.
    juce::AudioBuffer<float> inputHistory; // the last bar of input, two channels
    int historyWritePosition = 0;

    FFTProcessor analysisEngine; // its geometry and input ring; the transforms below do the analysis's work
    FFTProcessor cepstrumEngine; // the analysis thread's alone

    BeatCorrelator correlator;
    std::atomic<PadFingerprint*> selectedPad { nullptr };

    // Stopped first in the destructor: it uses the frames, the clip, the
    // correlator, the collector and the pads' players.
    KF_Allocator analysisThread { *this };
    FrameRing frames; // carries its own lock
    std::atomic<int> markedFrame { 0 };
    std::atomic<int> nextFrame { 0 }; // written by the analysis thread only
    // The ring index up to which the bins graph has painted: written by that
    // graph only, read by the onset graph; starts over with nextFrame.
    std::atomic<int> displayFrame { 0 };
    // The ring index whose features the analysis thread is writing (outside
    // the frame-ring lock), or -1. Set under that lock, so a view that holds
    // the lock and finds another index reads a frame no one writes.
    std::atomic<int> analysingFrame { -1 };
    int onsetRun = 0;
    float lastStepPosition = 0.0f;
    // The audio thread (transport stop) and a geometry change ask for the
    // analysis to start over at frame 0; the analysis thread takes the request
    // before its next frame, so a frame in progress cannot undo it.
    std::atomic<bool> rewindRequested { false };
    // False until the first frame after a start over: the marks behind it are
    // another run's and are not written into the clip.
    bool stepPositionValid = false;
    // Set when the positions start over (transport stop, new geometry, rebuild):
    // the next frame analysed has no predecessor heard in this run.
    std::atomic<bool> analysisRestarted { true };

    MidiClip beatClip;
    juce::MidiKeyboardState keyboardState;
    LiveNoteQueue midiCollector;              // live notes the analysis queues for the output

    // Audio thread, once the block's live notes are drained: starts the players
    // of the pads the analysis heard hit since the last block. Offline at the
    // sample where the hit's note leaves, so a pad sounds with its note
    // wherever the host's blocks begin; in real time at the block's start, as
    // soon as it can. For a block of n at bar sample blockStart of a bar of L.
    void startHitPads (int n, int blockStart, int L, bool offline);
    AudioNode thruNode;                       // the input delayed by the latency
    AudioNode beatsNode;                      // the sum of the pads' players
    CrossfadeGains crossfadeGains;            // reached at the end of the last block
    std::atomic<bool> slotRouting[2] { true, false }; // effect slot 0/1: true = thru, false = beats

    juce::OwnedArray<SamplePlayer> players; // pad i = player i
    MultiBandEQProcessor thruEQ;  // the thru path's equaliser
    MultiBandEQProcessor beatsEQ; // the beats path's equaliser

private:
    std::atomic<int> barLength { 0 };
    std::atomic<double> analysisSampleRate { 44100.0 };
    // Guards the analysis engine's geometry and transform against a size
    // change. Held only briefly: by the analysis thread to read the geometry
    // and copy a frame's audio, and by the geometry setters (the audio thread's
    // among them, on a bar change), so none waits for analysis work.
    juce::CriticalSection analysisEngineLock;
    // The analysis thread's own frame transform, sized to the analysis engine's N before each use.
    FrameEngine frameTransform;
    std::atomic<bool> inputResetPending { false };
    std::array<std::atomic<PadPlayer*>, numPads> padPlayers {};

    // The pads the analysis heard hit, with the bar sample their note leaves
    // at, for the audio thread to start their players. Analysis thread in,
    // audio thread out; emptied (on the audio side) by prepare.
    struct PadStart
    {
        int pad = 0;
        int barSample = -1;
        float gain = 0.0f;
    };

    juce::AbstractFifo padStartFifo { LiveNoteQueue::capacity };
    std::array<PadStart, LiveNoteQueue::capacity> padStarts {};

    //==============================================================================
    // An offline render waits for the analysis, so that its output depends on
    // the input and the state alone, not on how fast the host calls. The audio
    // thread counts the blocks it fed; the analysis thread reports the count
    // it read before a pass that then left no frame unanalysed.
    std::atomic<juce::uint32> analysisBlocksFed { 0 }, analysisBlocksDone { 0 };
    juce::WaitableEvent analysisProgress; // signalled by the analysis thread after each pass and offer
    // A rebuild whose swap waits for the callback lock: the analysis thread
    // offers it, and a block waiting offline (holding that lock) swaps it in.
    enum RebuildHandOver { noRebuildOffered, rebuildOffered, rebuildTaken, rebuildSwapped };
    std::atomic<int> rebuildHandOver { noRebuildOffered };
    std::atomic<KF_Allocator::FrameRebuild*> offeredRebuild { nullptr };
    // Set when a wait ran out: blocks then go on without waiting, as in real
    // time, until the analysis has caught up by itself. The audio thread's.
    bool offlineAnalysisWaitSpent = false;
    std::atomic<int> offlineAnalysisWaitsRunOut { 0 }; // logged by the analysis thread
    // The bar sample at which the frame being handled ends; the analysis thread's.
    int analysedFrameEnd = -1;

    // Offline only, on the audio thread under the callback lock. Waits until
    // no frame rebuild is pending (swapping an offered one in), and with
    // `fed`, until the analysis has taken every frame the blocks so far made
    // complete and queued their notes. Bounded: false when the wait ran out.
    bool waitForAnalysisWhileOffline (bool fed);
    // The audio thread's side of the hand-over: swaps an offered rebuild in.
    void takeOfferedRebuild();

    // What the analysis thread sees of a player: a start lands at its offset in
    // the player's next block, from the clip's start.
    struct PlayerPad : PadPlayer
    {
        void startNote (int sampleOffset, float velocity) override { player->startNoteAt (sampleOffset, velocity); }
        void releaseEnvelope() override { player->releaseEnvelope(); }
        int getPlayMode() const override { return player->playMode.load(); }
        double getPlayProgress() const override { return player->getPlayProgress(); }

        SamplePlayer* player = nullptr;
    };
    std::array<PlayerPad, numPads> playerPads;
    bool analysisWasPlaying = false;

    // Under the callback lock: applies a size or step change to the analysis
    // engine (returning the new frame fraction), requests a rebuild and
    // restarts the analysis from frame 0 with an empty input.
    void changeAnalysisGeometry (const std::function<float (FFTProcessor&, int samplesPerBar)>& change);
    // Re-makes the analysis input at barSamples when its length differs and
    // clears it, unless the analysis thread holds the frame ring: then the
    // reset stays pending for the next block. Never waits.
    bool tryResetAnalysisInput (int barSamples);

    // Input blocks that found the frame-ring lock taken, at their ring
    // positions. The audio thread's alone (sized in prepare); a block kept
    // before a reset of the analysis input is dropped, never written.
    struct PendingInput
    {
        int ringPosition = 0, start = 0, length = 0, barSamples = 0, resets = 0;
    };

    std::atomic<int> inputResets { 0 }; // counts the resets of the analysis input
    juce::AudioBuffer<float> pendingInput;
    std::array<PendingInput, 64> pendingBlocks;
    int numPendingBlocks = 0, pendingSamples = 0;

    // False when there is no room left: the caller then waits for the lock.
    bool keepPendingInput (const juce::AudioBuffer<float>& block, int ringPosition, int barSamples) noexcept;
    // Under the frame-ring lock: writes the kept blocks into the ring, oldest first.
    void writePendingInput (int barSamples);
    float getParameterPlainValue (int index) const noexcept;
    void recordHits (float position, int barSamples);
    void endSoundingPads (double endPosition, bool recording);
    void queueNote (bool on, int note, float velocity);

    void buildParameters();
    MidiParam* addOwnParameter (const juce::String& name, float start, float end, float defaultValue);
    MidiParam* addProxy (const juce::String& identifier, const juce::String& shownName, MidiParam* source);

    // The live notes drained for this block of n into outMidi. A note never
    // ends at the sample it began at: in real time its end leads the next
    // block; offline it goes a sample after the start, in the next block only
    // when the start is the block's last sample, so where a host splits its
    // cycles moves no end.
    void takeLiveNotes (int n, bool offline);
    // One block of the clip played into outMidi (and, once there, the players),
    // for a block that starts at bar sample blockStart.
    void playClip (int n, int blockStart, int L);
    // Ends at offset 0 every clip note that was sent on and not yet off.
    void endSoundingClipNotes();
    void applyCrossfade (int n);
    void runEffectSlots (juce::MidiBuffer& midi);

    MidiParam* crossfadeParam = nullptr;

    // Block storage, sized in prepare so that blocks never allocate.
    juce::MidiBuffer outMidi;
    juce::MidiBuffer liveMidi;           // the collector's notes for this block
    std::bitset<128> heldLiveNoteOffs;   // live note-offs that lead the next block
    ClipEventList clipEvents, wrappedClipEvents;
    juce::AudioBuffer<float> playerInput; // each player's own copy of the input block
    juce::MidiBuffer playerMidi;          // and of the block's MIDI

    // Clip notes 64..69 sent on at the output and not yet off (bit i = pad i). Audio thread.
    juce::uint32 soundingClipNotes = 0;
    bool clipRunning = false; // the clip played in the last block
    int clipDelay = 0;        // samples the clip's window trails the block by


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KettlerunProc)
};
