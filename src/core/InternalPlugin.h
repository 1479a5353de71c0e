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

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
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
    // The "Preset Searching" thread object; built with the processor, never started here.
    class PresetSearcher : public juce::Thread
    {
    public:
        explicit PresetSearcher (InternalPlugin& owner);
        ~PresetSearcher() override;
        void run() override {}

    private:
        InternalPlugin& processor;
        JUCE_DECLARE_NON_COPYABLE (PresetSearcher)
    };

    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    //==============================================================================
    // Framework operations.
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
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

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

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
    virtual bool isBusy() { return false; }
    virtual bool isRestoring() { return false; }
    bool isBusyOrRestoring() { return isBusy() || isRestoring(); }

    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void reloadContent (bool) {}
    virtual juce::Component* createUI() = 0;
    // Switches the shared debug flag on; a processor with a debug panel returns it.
    virtual juce::Component* createDebugComponent();
    virtual void loadFile (const juce::String&) {}
    virtual void handleApiReply (ApiReply) {}
    virtual void handleDownload (ApiReply) {}
    virtual void loadSettings() {}
    virtual void saveSettings() {}
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree&) {}
    virtual void loadSessionState (juce::ValueTree) {}
    virtual void saveSessionState (juce::ValueTree&) {}

    //==============================================================================
    // Listener operations.
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}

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

    // Presets are filled in by the content library. Message thread.
    virtual void loadPresetByName (const juce::String& name);
    virtual void nextPreset();
    virtual void previousPreset();

    //==============================================================================
    // The store's record of the current preset's audio clip: the "asset" child of
    // "meta", made when missing. Message thread.
    juce::ValueTree getAssetTree();
    // The record's "id"; -1 when it has none.
    int getAssetId();
    // The clip's address ("download_link", else "audio_link", else "preview_link");
    // a store page asks for the record again without waiting.
    juce::URL getAssetUrl();
    // Where the clip's audio lies locally; none without an address.
    juce::File getAssetFile();
    // Asks the store for the asset record, by id, else by the sample bank's file name.
    void requestAssetInfo (bool waitForReply);
    // Files a store clip record into the asset record when it is this clip's.
    void applyAssetReply (juce::ValueTree record);
    // Asks the store for the current preset's record (root processor only).
    void requestPresetInfo (bool waitForReply);

    // The internal effect of a type code, its parameters registered; null for an unknown code.
    static InternalPlugin* createInternalEffect (int typeCode);

    //==============================================================================
    // The block loop's steps that some hooks call themselves. Audio thread.
    void processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi);
    void applyDryWetMix (juce::AudioBuffer<float>& buffer);

    AudioNode node;
    std::shared_ptr<MySharedData> sharedData;
    juce::uint32 restoreTime = 0;
    float midiInLevel = 0.0f;
    float midiOutLevel = 0.0f;
    juce::String presetText;
    juce::ChangeBroadcaster loadRequest;
    std::unique_ptr<PresetSearcher> presetSearcher;
    bool presetListRequested = false;
    std::atomic<float> cpuLoad { 0.0f };
    bool isRoot = false;
    juce::Array<int> gestureIndices;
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

public:
    MidiParam liveParam;
    juce::String notificationText;
    float notificationProgress = 0.0f;

private:
    void guardOutput (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void postToMessageThread (void (InternalPlugin::*job)());
    juce::String assetAddress();

    // Per-block MIDI storage, reserved in prepareToPlay so blocks never allocate.
    juce::MidiBuffer workingMidi, learnMidi, scratchMidi;
    AudioPlayer* previewPlayer = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
