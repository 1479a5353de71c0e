// The player of one pad: it loads one audio clip in the background and plays,
// loops, slices, records and retimes it with its own voice (`shifter`, which
// holds the envelope), node and effect chain, and saves all of it with its
// state. The main processor runs six of them.
//
// Threads (see each group below):
// - construction, destruction, loading, menus and listeners: message thread;
// - process and everything it calls: audio thread;
// - startNote, startNoteAt, noteOff and releaseEnvelope: any thread. Off the
//   audio thread they are queued in a lock-free command queue that the player
//   drains at the start of its next block, so only the audio thread ever
//   touches the voice, the envelope and the transport state. The same holds
//   for the voice's part of clearSample, resyncPosition and
//   computeSyncPosition, whichever thread calls them.
// - Work the audio thread asks for that needs the message thread (clearing
//   the pad, focusing it, preparing a recording's clip, room for a layered
//   empty pad's bar) is posted as a job bit and runs there; nothing is
//   allocated or locked to post it.
//
// Companions in files of their own: "sampler/LoopRecordHelper.h" (LoopRecordHelper,
// built with the player) and "sampler/SamplePlayerEffectsHost.h"
// (SamplePlayerEffectsHost and SamplePlayerMidiAdaptor, both built with the player).
#pragma once

#include "core/InternalPlugin.h"
#include "core/ParameterNotifier.h"
#include "sampler/AudioClip.h"
#include "sampler/BPMShifter.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class EffectsReferencer;
class LoopRecordHelper;
class SampleUploadRound;
class SamplePlayerMidiAdaptor;

class SamplePlayer : public InternalPlugin
{
public:
    // Positions in the parameter list; this is also the host order.
    enum ParameterIndex
    {
        launchIndex = 0,
        recordIndex = 1,
        playIndex = 2,
        stopIndex = 3,
        stackIndex = 4,
        clearIndex = 5,
        firstCueIndex = 6,       // "Cue1".."Cue8"
        firstClearCueIndex = 14, // "ClearCue1".."ClearCue8"
        volumeIndex = 22,
        panIndex = 23,
        muteIndex = 24,
        soloIndex = 25,
        stackDecayIndex = 26,
        attackIndex = 27,
        decayIndex = 28,
        sustainIndex = 29,
        releaseIndex = 30,
        tempoIndex = 31,
        pitchIndex = 32,
        speedIndex = 33,
        freqIndex = 34,
        syncedLengthIndex = 35,
        sliceTriggerIndex = 36,
        sliceLengthIndex = 37,
        sliceOffsetIndex = 38,
        resyncIndex = 39,
        syncPositionIndex = 40,
        syncLockIndex = 41,
        numPlayerParameters = 42
    };

    enum PlayMode
    {
        loopMode = 0,
        drumMode = 1,
        sampleMode = 2,
        trackMode = 3
    };

    enum LaunchState
    {
        emptyState = 0,
        loadedState = 1,
        playingState = 2,
        loopingState = 3,
        trackPlayingState = 4,
        recordingState = 5,
        layeringState = 6,
        changingState = 7,
        armedState = 8
    };

    // Work that must run on the message thread, posted from any thread as bits.
    enum MessageJob : juce::uint32
    {
        clearJob = 1u << 0,          // clearSample
        focusJob = 1u << 1,          // focus
        prepareRecordingJob = 1u << 2, // empty the clip for a recording, then start it
        loopRecordedJob = 1u << 3,   // onLoopRecorded
        stackingRoomJob = 1u << 4    // keepRoomForStacking (true): a layered empty pad's bar outgrew its room
    };

    // What a caller off the audio thread asks of the voice.
    struct Command
    {
        enum Type
        {
            startNote,       // position (−1: first cue), velocity
            startNoteAt,     // from clip position 0 at output sample `offset`, velocity
            noteOff,
            releaseEnvelope,
            startRecording,  // the clip has been prepared on the message thread
            setStacking,     // flag
            requestRecordStop,
            clearVoice,      // the voice's part of clearSample
            resync,          // resyncPosition
            computeSync,     // computeSyncPosition
            restartAt        // the voice restarts at clip sample `position`
        };

        Type type = startNote;
        int position = -1;
        int offset = 0;
        float velocity = 1.0f;
        bool flag = false;
    };

    static constexpr int numCues = 8;
    static constexpr int commandQueueSize = 256;
    static constexpr double trackSeconds = 60.0;

    SamplePlayer();
    ~SamplePlayer() override;

    //==============================================================================
    // Identity and framework hooks.
    const juce::String getName() const override { return "Sample Player"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    bool isBusy() override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Queues the upload of the pad's file on the player's web client while the
    // current asset has no "id" and no upload of it is under way; never waits for
    // the service and shows nothing. Its answer files the store's record while the
    // pad still holds that file, or counts as failed in the save's upload round
    // (SampleUploadRound), which names the files that stayed here in one pop-up:
    // once per file in a process, since every later save (a host's autosave too)
    // tries that file again. Message thread or the host's thread saving a state.
    void uploadContent (bool);
    // The save panel's content hook: the pad's file goes up with the preset.
    void reloadContent (bool asMaintainer) override { uploadContent (asMaintainer); }
    juce::Component* createUI() override;
    void loadFile (const juce::String& path) override;
    void handleApiReply (ApiReply reply) override;
    // A finished download of audio is loaded into the pad.
    void handleDownload (ApiReply reply) override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree& tree) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    // Starting and ending the voice. Any thread (queued off the audio thread).
    void startNote (int startSample, float velocity);
    // Sounds from output sample `offsetInBlock` of the next block, from clip position 0.
    void startNoteAt (int offsetInBlock, float velocity);
    void noteOff();
    void releaseEnvelope();
    // Restarts the voice at a clip sample at the start of the next block (scrubbing).
    void restartAt (int clipSample);

    // Lock-free; false when the queue is full. Any thread.
    bool postCommand (const Command& command);
    // Posts message-thread work without allocating. Any thread.
    void postMessageJob (juce::uint32 jobs);

    // On the audio thread this also ends a voice that has run out; elsewhere it only reads.
    bool isPlaying();
    double getPlayProgress();
    // What the last block left, for views. Any thread.
    float getPlayPosition() const noexcept { return publishedPosition.load(); }
    float getRecordPosition() const noexcept { return publishedRecordPosition.load(); }
    float getPlaybackRate() const noexcept { return publishedRate.load(); }
    bool isLooping() const;
    bool isTrack() const;
    bool isStacking();
    int getClipLength() const;
    juce::String getClipPath() const;
    float getCuePoint (int index) const;
    void setCuePoint (int index, float fraction);
    float estimateTempo() const;

    void applyPlayMode();
    void setLooping (bool shouldLoop);
    // "Attack" and "Release" in milliseconds over the one-shot range (drum and sample modes).
    void useOneShotStageRanges();
    // The "Clear" action. Message thread (posted there from elsewhere).
    void clearSample();
    // What a different sample resets of the pad: "Clear" but for the clip. Message thread.
    void resetForNewSample();
    void syncToHost();
    void resyncPosition();
    void computeSyncPosition();
    // The clip's change message while the player has audio. Message thread.
    void onClipLoaded();

    // Per-block steps. Audio thread.
    void processTransport (int numSamples);
    void updateEntrance (const juce::AudioPlayHead::PositionInfo& position, int numSamples);
    void setLaunchState (int newState);
    int computeLaunchState();

    //==============================================================================
    // Rendering. Audio thread.
    void computeSpeedRamp (int numSamples);
    void render (juce::AudioBuffer<float>& block);
    // Mean of the clip's level overview over a window; 0 while the clip loads. Message thread.
    float getLevelAt (int start, int step, int channel);

    //==============================================================================
    // Recording and layering. Audio thread unless said otherwise.
    // Empties the clip, gives it one bar of silence and the neutral stretch settings,
    // then queues the start for the next block. Message thread (prepareRecordingJob).
    void prepareRecording();
    void startRecording();
    void setStacking (bool on);
    // Has an empty clip keep room for a bar at the current tempo, so that layering
    // onto an empty pad sizes its bar of silence without allocating; with
    // sizeForLayering, also gives a layering empty pad that bar. Not on the audio
    // thread (prepare, or the message thread through stackingRoomJob).
    void keepRoomForStacking (bool sizeForLayering);
    void requestRecordStop();
    void finishRecording();
    // The armed stop at the bar, checked first in every block while recording.
    void checkArmedStop (double barPos, double span, double samplesPerBar);
    // Message thread, after the loop recorder has written the loop.
    void onLoopRecorded();
    void recordBlock (juce::AudioBuffer<float>& input);

    //==============================================================================
    // Load menu and store links. Message thread.
    // "Samples" (item ids "UID" + 100000) and "Tracks" (item ids minus "UID") from the
    // library, then "Open File", "Scan for Audio" and "Browse Online".
    juce::PopupMenu buildLoadMenu();
    // Acts on the chosen item: a sample or a track loads into the pad; 0 (dismissed)
    // and ids no item has do nothing.
    void handleLoadMenuResult (int id);
    void triggerLoadDialog();
    void requestClipInfo (bool waitForReply);
    bool isDownloading();
    // The store's record of the pad's clip (the "asset" child) belongs to one file:
    // a pad given any other file, or a recording, forgets it, so the new audio goes
    // up at the next save and a project opened elsewhere never fetches the old
    // sample. The record's own file (its download, or a project naming both) keeps it.
    bool isStoreRecordFile (const juce::File& file);
    void forgetStoreRecord();

    //==============================================================================
    // Loading files and their metadata. Message thread.
    void loadEntry (juce::ValueTree entry);
    // Copies the facts the clip's load learnt of its file into the "meta" tree;
    // the file is not opened again.
    void readFileMetadata();
    // The properties of a file's facts on a "meta" tree, but the tempo. Any thread.
    static void writeFileMetadata (juce::ValueTree& meta, const juce::File& file, const AudioClip::FileFacts& facts);
    void setLengthFromClip (double numSamples);
    juce::String getTitle() const;
    bool hasAudio();

    //==============================================================================
    // Pad operations.
    void focus(); // any thread; works on the message thread
    double getSyncSpeed();
    void setSyncLength (float measures);
    void releaseStretchHolds();
    void cyclePlayMode();

    // For the views (SamplePlayerViews.cpp). Message thread.
    // The outline of the icon of the pad's state.
    juce::Path getPadIcon();
    // The pad's state colour: recording, playing, loaded, busy, downloading or empty.
    juce::Colour getStatusColour();
    // Gives the transport parameters their button modes and, with the system's look, the
    // button parameters its icons.
    void setParameterIcons();

    MidiParam& getPlayerParameter (int index) const { return *parameters.getUnchecked (index); }
    static float velocityToGain (float velocity) noexcept;

    //==============================================================================
    // Members, in the order they are set up.
private:
    juce::WeakReference<SamplePlayer>::Master masterReference;
    friend class juce::WeakReference<SamplePlayer>;

public:
    BPMShifter shifter;
    juce::ValueTree trackData { "trackData" };
    // The properties of the last state loaded (the file's name, title, length,
    // tempo, ...): saved again in place of the clip's own while the clip could not
    // load the file that state named. Message thread.
    juce::ValueTree storedClipInfo { "storedClipInfo" };

    // Audio thread only.
    double prevSpeed = 1.0;
    double targetSpeed = 1.0;
    std::atomic<bool> scrubbing { false }; // set by the waveform views
    float stackFade = 0.0f;
    std::atomic<float> velocityGain { 1.0f };
    // A start inside the block takes its velocity's gain at its own sample:
    // before it the node keeps the gain it had, whatever the block's length.
    // -1: none in this block. Audio thread.
    int gainChangeAt = -1;
    int recordStartOffset = 0;
    double sliceStart = -1.0;

    // Written on the audio thread (and by clearSample); read anywhere.
    std::atomic<bool> recording { false };
    std::atomic<bool> stacking { false };
    std::atomic<bool> stackPending { false };
    std::atomic<bool> voiceActive { false };
    std::atomic<bool> loopRunning { false };
    std::atomic<bool> recordArmed { false };
    std::atomic<int> launchState { emptyState };
    std::atomic<int> playMode { drumMode };
    std::atomic<int> entranceType { 1 };
    std::atomic<bool> soloEntranceType { false };
    std::atomic<int> tempoEntranceType { 1 };
    // From a queued upload of the pad's file until its answer is handled, and that
    // file's path (set by the thread that set the flag).
    std::atomic<bool> uploadPending { false };
    juce::CriticalSection uploadPathLock;
    juce::String uploadPath;
    std::shared_ptr<SampleUploadRound> uploadRound; // the save's round the upload joined
    juce::uint32 lastPressTime = 0;
    // The clock presses are timed with (two within 300 ms layer); tests replace it.
    juce::uint32 (*millisecondCounter)() = &juce::Time::getMillisecondCounter;

    const int instanceNumber;

private:
    std::array<std::atomic<float>, numCues> cuePoints;

public:
    std::vector<float> speedRamp;
    std::unique_ptr<AudioClip> clip;
    juce::OwnedArray<MidiParam> loopPoints; // "In", "Out": not host parameters

    // The parameter list lives in the base (`parameters`).
    std::unique_ptr<SamplePlayerMidiAdaptor> midiAdaptor;
    std::unique_ptr<LoopRecordHelper> recordHelper;

    juce::ChangeBroadcaster viewBroadcaster;
    juce::ReferenceCountedObjectPtr<EffectsReferencer> effectsReference;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    // Builds the player's own effects host in place of the base's one.
    void createEffectsHost();
    void buildParameters();
    void drainCommands();
    void runCommand (const Command& command);
    // Runs on the audio thread, or is queued for its next block. True when it ran here.
    bool runOnAudioThread (Command::Type type);
    void clearVoice();
    void startVoice (int startSample, float velocity);
    void releaseVoice();
    void runMessageJobs (juce::uint32 jobs);
    bool isOnAudioThread() const noexcept;
    // A change message now on the message thread, else on the notifier's next tick.
    void notifyChange() noexcept;
    float getParameterValue (int index) const noexcept;
    void setParameterPlain (int index, float plainValue);
    void markPresetDirty();
    void queueAudioInfoLookup (const juce::String& storedPath);
    void handleUploadReply (const ApiReply& reply);
    // Puts a record kept across a clear back whole; an invalid one forgets the record.
    void keepStoreRecord (const juce::ValueTree& record);
    // Whether a store answer is about what the pad asks now: the record it holds by
    // id, or the file it asked about by name. An answer about a file the pad has
    // left since must not file that file's id on the new one.
    bool answersCurrentQuestion (const juce::URL& request);
    void queueClipInfoRequests();
    // Where a recording that was never written is saved: always inside apiMediaDir.
    juce::File getRecordingFile() const;
    bool isLoopRecorderBusy() const;

    // Runs the posted jobs on the message thread. Off it, a post only marks a
    // notice, and the parameter notifier's next tick runs the jobs: the
    // framework's own post locks its queue and may allocate.
    class MessageJobRunner : public juce::AsyncUpdater,
                             private juce::ChangeListener
    {
    public:
        explicit MessageJobRunner (SamplePlayer& p) : player (p) { owedFromOtherThreads.addChangeListener (this); }
        ~MessageJobRunner() override { cancel(); }

        // No job posted so far runs any more. Message thread.
        void cancel()
        {
            cancelPendingUpdate();
            owedFromOtherThreads.removeChangeListener (this);
        }

        void handleAsyncUpdate() override;
        // Any thread; allocation-free off the message thread.
        void post() noexcept;

        SamplePlayer& player;
        std::atomic<juce::uint32> pending { 0 };

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override { handleAsyncUpdate(); }

        juce::ChangeBroadcaster owedFromOtherThreads;
        PendingChangeMessage notice { owedFromOtherThreads, true };
    };

    // Producers share the spin lock only among themselves; the audio thread reads without it.
    juce::AbstractFifo commandFifo { commandQueueSize };
    std::array<Command, commandQueueSize> commandStorage;
    juce::SpinLock producerLock;

    std::atomic<std::thread::id> audioThreadId {};
    // What the last block found, for readers off the audio thread.
    std::atomic<bool> playingNow { false };
    std::atomic<float> publishedPosition { 0.0f };
    std::atomic<float> publishedRecordPosition { 0.0f };
    std::atomic<float> publishedRate { 1.0f };
    juce::Array<ParameterValueObject::HistoryPoint> historyScratch, launchHistoryScratch;
    juce::MidiBuffer localMidi;
    double currentSampleRate = 0.0;
    int currentBlockSize = 0;
    bool pendingSampleRelease = false;
    MessageJobRunner messageJobs { *this };
    // The file name the pad last asked the store about; empty once it forgot its record.
    juce::String askedClipName;
    // The store record a different sample on its way through the loader keeps: its
    // own record for its own file, else none. Message thread.
    juce::ValueTree pendingStoreRecord;
    PendingChangeMessage changeFromOtherThreads { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
