// The base of every processor in the system: the main processor, the sample
// players, the analysers and equalisers and every internal effect. It gives
// them one block loop (flush-to-zero, metering, MIDI learn and automation,
// silence while a state loads, the dry/wet mix on the root), four member
// parameters ("Enabled", "Gain", "Mix", "Live"), five state trees, a web
// client and an optional effects host. A concrete processor adds its own work
// through the hooks prepare, process and createUI.
//
// Threads: construction and destruction on the message thread; prepareToPlay
// and processBlock under the callback lock (audio thread for processBlock);
// the rest on the message thread unless said otherwise.
#pragma once

#include "core/FollowedPlayHead.h"
#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "core/ParameterNotifier.h"
#include "engine/AudioNode.h"
#include "web/API_Adaptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class EffectsHost;
class MySharedData;
class AudioPlayer;

class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    // The "Preset Searching" thread: one pass per start brings the library's record
    // of this processor's presets up to date with the ".fx" files and hands it over.
    // The thread only reads and parses files; the library's trees belong to the
    // message thread, so the edits and the hand-over (setPresetsTree) are posted
    // there in short slices. It is never killed: it checks for a stop between files.
    class PresetSearcher : public juce::Thread
    {
    public:
        explicit PresetSearcher (InternalPlugin& owner);
        // Stops the pass as stopPass does.
        ~PresetSearcher() override;
        // One pass when the mode is not 0; the rescan sets 1 before each start.
        void run() override;
        // The pass's part on this thread: reads the preset files and posts the
        // library edits and the hand-over to the message thread.
        void rescanPresetTrees();

        // Message thread: sets the rescan mode and starts a pass, unless one is under way.
        void startPass();
        // Any thread but this one: drops a hand-over still to come, asks the thread
        // to stop and waits for it to end.
        void stopPass();
        // From a start until its hand-over has been made or dropped. Any thread.
        bool isPassUnderWay() const;
        // Passes started so far. Message thread.
        int getNumPassesStarted() const noexcept { return passNumber; }

        std::atomic<int> mode { 0 };

    private:
        struct Lifeline;
        struct Pass;

        // Runs the pass's next slice of edits on the message thread.
        static void postSlice (std::shared_ptr<Lifeline> line, std::shared_ptr<Pass> pass);

        InternalPlugin& processor;
        std::shared_ptr<MySharedData> sharedData;
        std::shared_ptr<Lifeline> lifeline;
        // Set by startPass while the thread is not running.
        juce::String processorName;
        juce::File presetFolder;
        int passNumber = 0;

        JUCE_DECLARE_NON_COPYABLE (PresetSearcher)
    };

    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    //==============================================================================
    // Framework operations.
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // Host thread. After this the host may tear its side down: a state applied
    // meanwhile no longer tells it (it asks again when it prepares the processor).
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 1; }
    void setCurrentProgram (int) override {}
    // Hosts list the program, and validators refuse an empty name.
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // A null play head is ignored: once a host gave one, the processor keeps it.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    juce::String getParameterName (int index, int maximumLength) override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    using juce::AudioProcessor::getParameterName;

    const juce::String getInputChannelName (int index) const override { return juce::String (index + 1); }
    const juce::String getOutputChannelName (int index) const override { return juce::String (index + 1); }
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // Own hooks.
    virtual bool isBusy();
    virtual bool isRestoring() { return false; }
    bool isBusyOrRestoring() { return isBusy() || isRestoring(); }
    // A handed-over state not yet applied, or a load under way: what an offline
    // render waits for. A processor whose inner processors load after it adds them.
    virtual bool isLoadingState() { return stateHandOverPending.load() || isBusyOrRestoring(); }

    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void reloadContent (bool) {}
    virtual juce::Component* createUI() = 0;
    // Switches the shared debug flag on; a processor with a debug panel returns it.
    virtual juce::Component* createDebugComponent();
    virtual void loadFile (const juce::String&) {}
    virtual void handleApiReply (ApiReply) {}
    virtual void handleDownload (ApiReply) {}
    virtual void loadSettings();
    virtual void saveSettings();
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree&) {}
    virtual void loadSessionState (juce::ValueTree) {}
    virtual void saveSessionState (juce::ValueTree&) {}

    //==============================================================================
    // Listener operations.
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    //==============================================================================
    // ---- Processor state, the load-save thread and the settings file ----
    // Applies restored states and performs the root's initial settings load, so
    // the thread that hands a state in never waits for parameters to be set.
    // Mode 0 loads the settings file, mode 2 applies the pending tree, mode 3
    // saves the current preset; other modes do nothing. Holds pluginLock for
    // each run (a save only while it copies the state). Stops only cooperatively.
    class PlugLoadSave : public juce::Thread
    {
    public:
        explicit PlugLoadSave (InternalPlugin& owner);
        ~PlugLoadSave() override;

        // Stores the mode (and for mode 2 the tree) and starts a run. A request
        // that finds a run under way is taken up when that run ends. Any thread.
        void request (int newMode, juce::ValueTree tree = {});

        // Asks a run to stop and waits up to the time-out; true once it has ended.
        bool stopRun (int timeoutMs);

        // The mode of the current or next run.
        int getMode() const noexcept { return mode.load(); }
        juce::ValueTree getPendingTree() const;

        void run() override;

    private:
        void takeUpLaterRequest();

        InternalPlugin& owner;
        std::atomic<int> mode { 0 };
        juce::CriticalSection requestLock;
        juce::ValueTree pendingTree;
        bool initialLoadPending = false, applyPending = false, otherPending = false;
        bool finishing = false;

        JUCE_DECLARE_NON_COPYABLE (PlugLoadSave)
    };

    juce::ValueTree createStateTree (bool withSession);
    // Reads a host or preset state block (binary stream or the older XML block)
    // and hands the tree over. Any thread.
    void restoreState (const void* data, int sizeInBytes, bool keepSession);
    void restoreFromXml (const juce::XmlElement& xml, bool keepSession);
    void loadPresetTree (juce::ValueTree tree, bool keepSession);

    // Inner processors: their state lives as a child of the container's state.
    void saveStateInto (juce::ValueTree& parent);
    void loadStateFrom (juce::ValueTree parent);

    // Root only, once: starts the initial settings load. Message thread.
    void beginInitialLoad();
    void setLive (bool live);

    // Ends a run under way, lets no new one start and stops hearing the parameters.
    // Subclasses whose hooks the run or the parameters' notices call stop it in
    // their own destructor, before their members go.
    void stopLoadSaveThread();
    // Tells every maintenance job to stop, then waits for each to end.
    void stopMaintenanceJobs();

    std::unique_ptr<PlugLoadSave> loadSaveThread;
    // Set once teardown begins; load requests and initial loads then do nothing.
    std::atomic<bool> tearingDown { false };
    // A state handed over whose load-save run the message thread has not requested yet.
    std::atomic<bool> stateHandOverPending { false };
    // Root, offline: how long a block waits for a load before it goes on without
    // it (ms). Tests shorten it.
    juce::uint32 offlineLoadWaitMs = 10000;

private:
    // False when the tree was empty or the run was told to stop before the hooks ran.
    bool applyPendingTree (const juce::ValueTree& pendingTree);
    // After an applied tree, outside pluginLock: has the message thread clear
    // "dirty" and tells the host. Load-save thread.
    void finishAppliedTree();
    void performInitialLoad (const juce::ValueTree& pendingTree);
    // Root only: the host-visible parameters take their values from tree at once,
    // as the run will. Under the message manager lock.
    void applyHostVisibleValues (const juce::ValueTree& tree);
    // The part of loadPresetTree that touches the listened-to trees. Message thread.
    void takeUpPresetTree (juce::ValueTree& tree, bool keepSession);
    juce::CriticalSection stateHandOverLock;
    // Held while a load-save run tells the host; releaseResources waits for it.
    juce::CriticalSection hostNotifyLock;
    // Set once the host releases the plug-in (and for a root from its creation
    // until the host first prepares it); a root's parameters keep their host
    // notifications while it is set.
    std::atomic<bool> hostReleased { false };
    // Set on the message thread once the settings file's tree is in "settings".
    std::atomic<bool> settingsRead { false };

public:
    // ---- end of processor state ----


    //==============================================================================
    // Registers every listed parameter that the framework does not own yet, in
    // list order; the list may only grow at its end once this has run.
    void registerParameters();

    juce::Identifier getStateIdentifier() const;

    // Made on the first call; never null. Must not race its own first call.
    EffectsHost* getEffectsHost();
    bool addEffect (std::unique_ptr<juce::PluginDescription> chosen);

    // The "meta" tree's "name", else "preset_name", else "presetName".
    juce::String getCurrentPresetName() const;

    //==============================================================================
    // Preset bookkeeping (InternalPluginPresets.cpp). "meta", "state" and the asset
    // records are listened to, so they belong to the message thread: any other thread
    // calls these only while it holds the message manager lock (a load-save thread in
    // its thread-aware form, giving up when it is told to stop).

    // "dirty" of "meta"; a missing value counts as true.
    bool isDirty() const;
    // Sets "dirty" on "meta" and "state", then sends the change message, changed or not.
    void setDirty (bool shouldBeDirty);

    // A handle on "meta": writes through it change the current preset's description.
    juce::ValueTree getStateTree() { return meta; }
    // "pack" of "meta", "User" when missing.
    juce::String getPresetPack() const;
    void setPresetPack (const juce::String& pack);
    // Empties "meta" and "state" (so the preset counts as changed again).
    void resetPresetTrees();
    // The "asset" child of "meta", made when missing.
    juce::ValueTree getAssetTree();
    // The entry of "presets" for name (the current preset's own letters when it differs
    // only in case), appended when missing.
    juce::ValueTree createPresetTree (const juce::String& name);
    // The "asset" child of that entry, made when missing.
    juce::ValueTree getPresetAssetTree (const juce::String& name);
    // Queues a read of the logged-in user's record when the user tree lacks "userId".
    void refreshAccount();

    // The store's records of presets and clips (InternalPluginRecords.cpp).
    // mergePresetInfo files a record of this product into the local record of its
    // name, unless the local one is newer or another id's, and asks for the file of a
    // newer version; nothing while another thread holds pluginLock. applyAssetReply
    // files a store clip record into the asset record when it is this clip's;
    // requestPresetInfo asks for the current preset's record (root processor only).
    virtual void mergePresetInfo (juce::ValueTree presetTree);
    virtual void applyAssetReply (juce::ValueTree reply);
    virtual void requestPresetInfo (bool waitForReply);
    // Message thread: every reply stored in apiClient, newest first, each removed;
    // finished downloads go to handleDownload, the store's replies to handleApiReply.
    virtual void handleApiReplies();

    // Set before the first account refresh of the process.
    static std::atomic<bool> accountRefreshRequested;
    // End of preset bookkeeping.
    //==============================================================================

    //==============================================================================
    // The local preset listing (InternalPluginPresets.cpp). Message thread.

    // userPresetsDir / the processor's name.
    juce::File getPresetFolder() const;
    // Unless listOnly, starts a preset searcher pass (not from the searcher's own
    // thread, nor while a pass is under way). Takes the library's preset list of
    // this processor as "presets", adds the names of the ".fx" files under the
    // preset folder to presetFileNames (sorted ignoring case), fills an empty
    // presetNames from it, then sends the change message.
    void rescanPresets (bool listOnly);
    // The preset's name for a preset file's path: the text after the last separator
    // of either kind, up to the last dot after it.
    static juce::String presetNameOfPath (const juce::String& path);
    // The ".fx" files lying directly in the pack's folder (the preset folder itself
    // for an empty pack), without extension, in natural order; empty without the folder.
    juce::StringArray getPresetFilesInPack (const juce::String& pack) const;
    // The pack folders inside the preset folder and the "packs" tree's names, in natural order.
    juce::StringArray getPackFolders() const;
    // Loads presetFileNames[index] by name (an empty name outside the list);
    // nothing while the list is empty.
    void loadPresetAt (int index);

    // A copy of the preset names; the first call scans the presets (forced, then
    // not) and sets presetListRequested, so later calls do not.
    juce::StringArray getPresetList();

    // Keeps a maintenance job on this processor's presets and starts it at
    // background priority. Finished jobs are deleted when a new one starts,
    // running ones are stopped and joined when the processor goes.
    void startMaintenanceJob (std::unique_ptr<juce::Thread> job);
    int getNumMaintenanceJobs() const noexcept { return maintenanceJobs.size(); }

    // Names of the preset files found so far; they are only ever added.
    juce::StringArray presetFileNames;
    // Set by the first preset chooser before it asks for the first scans.
    bool presetsScanned = false;

    //==============================================================================
    // Preset files (InternalPluginPresetFiles.cpp). A preset name becomes a file name
    // only through presetFileNameFor, and every write, move and delete checks
    // isInsidePresetFolder: names come from store records, files and host states.

    // The ".fx" file's name (without extension) for a preset name: the name made
    // legal as a file name; empty when that leaves "", "." or "..".
    static juce::String presetFileNameFor (const juce::String& presetName);
    // True when file lies below the preset folder (not the folder itself).
    bool isInsidePresetFolder (const juce::File& file) const;
    // The ".fx" file of the name below the preset folder, names compared ignoring
    // case: the newest in the user's own folder ("User") when it holds one, else the
    // newest anywhere else; none when there is none or the name maps to no file name.
    juce::File getPresetFile (const juce::String& name) const;
    // A preset file's "Preset" tree; invalid when it does not parse or its root
    // element has no child element.
    static juce::ValueTree readPresetFile (const juce::File& file);
    // Takes a preset file into the "presets" tree, moving one lying directly in the
    // preset folder into its pack's folder, then rescans.
    void importPresetFile (const juce::File& file);
    // Imports the file of a downloaded preset when it is there.
    void importDownloadedPreset (const juce::String& name);
    // Asks the web client for the preset's file, once per preset and product in a row.
    void downloadPresetOnce (const juce::String& name);
    // The preset searcher's hand-over, on the message thread: tree becomes "presets"
    // and the names of its entries join presetNames, unless the searcher was told to
    // stop meanwhile.
    void setPresetsTree (juce::ValueTree tree);
    // The "packs" tree, rebuilt from the pack folders.
    juce::ValueTree getPacksTree();
    // The name last accepted by loadPresetByName; cleared when its download arrives.
    juce::String lastRequestedPreset;

    // Message thread, but for the maintenance tools' own threads.
    virtual void loadPresetByName (const juce::String& name);
    // Writes the current preset as an ".fx" file into its pack's folder and returns
    // that file; none when nothing was written (busy, or no usable name).
    virtual juce::File saveCurrentPreset();
    virtual void nextPreset();
    virtual void previousPreset();

    //==============================================================================
    // The store's record of the current preset's audio clip (getAssetTree). Message thread.
    // The record's "id"; -1 when it has none.
    int getAssetId();
    // The clip's address ("download_link", else "audio_link", else "preview_link");
    // a store page asks for the record again without waiting.
    juce::URL getAssetUrl();
    // Where the clip's audio lies locally; none without an address.
    juce::File getAssetFile();
    // Asks the store for the asset record, by id, else by the sample bank's file name.
    void requestAssetInfo (bool waitForReply);

    // The internal effect of a type code, its parameters registered; null for an unknown code.
    static InternalPlugin* createInternalEffect (int typeCode);

    //==============================================================================
    // The block loop's steps that some hooks call themselves. Audio thread.
    void processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi);
    void applyDryWetMix (juce::AudioBuffer<float>& buffer);

    AudioNode node;
    std::shared_ptr<MySharedData> sharedData;
    juce::uint32 restoreTime = 0;
    // Written by the audio thread once per block, read by the MIDI meters' timers.
    std::atomic<float> midiInLevel { 0.0f };
    std::atomic<float> midiOutLevel { 0.0f };
    juce::String presetText;
    juce::ChangeBroadcaster loadRequest;
    std::unique_ptr<PresetSearcher> presetSearcher;
    juce::OwnedArray<juce::Thread> maintenanceJobs;
    bool presetListRequested = false;
    std::atomic<float> cpuLoad { 0.0f };
    bool isRoot = false;
    // Set by the sample players: their search pages start over audio clips.
    bool audioFlag = false;
    // The registered parameters in a gesture. A MIDI-learned control begins and ends its
    // gestures on the audio thread, the views on the message thread: one flag per
    // parameter, made when the parameters are registered, so neither thread allocates.
    bool isInGesture (int parameterIndex) const noexcept;
    int getNumGestures() const noexcept { return openGestures.load(); }
    std::unique_ptr<std::atomic<bool>[]> gestureFlags;
    int numGestureFlags = 0;
    std::atomic<int> openGestures { 0 };
    bool armToRec = false;
    int lastProgramNumber = -1;
    juce::CriticalSection pluginLock;
    juce::ValueTree packs { "packs" }, presets { "presets" }, meta { "meta" }, state { "state" }, settings { "settings" };
    juce::StringArray presetNames, searchedPresetNames;
    juce::StringArray favourites;
    bool autoLoadDefaultPreset = true;
    juce::String defaultPresetName { "Default" };
    bool stateRestored = false;
    int typeCode = -1;
    API_Adaptor apiClient;

protected:
    std::unique_ptr<EffectsHost> effectsHost;

public:
    MidiParam enabledParam, gainParam, mixParam;

protected:
    juce::AudioBuffer<float> dryBuffer;
    LinearRamp mixRamp;
    // The host's transport as this processor's blocks see it, where a
    // processor puts it between the host and itself (the main processor
    // does): followed once per block, before anything reads it.
    FollowedPlayHead transportHead;

public:
    MidiParam liveParam;
    juce::String notificationText;
    float notificationProgress = 0.0f;

private:
    void guardOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Root, offline only: waits for a state handed over or being loaded. Audio thread.
    void waitForLoadWhileOffline();
    // Set once a wait ran out; cleared by the next state handed over and by the
    // next prepare, which starts a render that must not run over the rest of that load.
    std::atomic<bool> offlineWaitSpent { false };
    // Work the block (or a host's thread) asks of the message thread. Posting a
    // message from the block would allocate and lock the framework's queue: the
    // block sets a bit of blockJobs, and the notifier's next tick has the
    // message thread take them up (runBlockJobs).
    enum BlockJob : std::uint32_t
    {
        loadDefaultPresetJob = 1,
        nextPresetJob = 2,
        previousPresetJob = 4,
        markChangedJob = 8, // a host changed a parameter off the message thread
        loadWaitRanOutJob = 16, // an offline block went on without a load it waited for
        olderNoticeWindowJob = 32 // a block ran while the parameters watch for older notices
    };

    void postFromBlock (BlockJob job) noexcept;
    void runBlockJobs();
    std::atomic<std::uint32_t> blockJobs { 0 };
    // Set when the host hands over a state; a default preset asked for by a block is not loaded after it.
    std::atomic<bool> hostStateGiven { false };
    bool hostRestoreTakenUp = false; // message thread
    // After the host's first restore it may still hand back what the instance
    // told it before: at its next timer tick, or with the next block it
    // processes. The parameters watch for that until the restore has been
    // handed over and blocks have gone on for this many notifier ticks since.
    static constexpr int olderNoticeWindowTicks = 20;
    std::atomic<bool> olderNoticeWindowOpen { false };
    int olderNoticeTicksSinceHandOver = -1; // message thread
    void followOlderNoticeWindow();
    void endOlderNoticeWatches();
    juce::ChangeBroadcaster blockJobsPosted;
    PendingChangeMessage blockJobNotice { blockJobsPosted }; // leaves before the broadcaster goes
    juce::String assetAddress();
    // One reply of the client, by the request it answers; not one with "error_message".
    void handleStoredReply (const ApiReply& reply);
    // A finished ".fx" download: imported, and loaded when it was the one asked for.
    void handleFinishedDownload (const ApiReply& reply);

    // Per-block MIDI storage, reserved in prepareToPlay so blocks never allocate.
    juce::MidiBuffer learnMidi, scratchMidi;
    AudioPlayer* previewPlayer = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
