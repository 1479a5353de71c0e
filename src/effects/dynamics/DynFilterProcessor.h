// "Dynamic Filter": a stereo filter that runs one design of the filter
// catalogue and shows the design's main parameter kinds as its own
// parameters: "Freq" drives the frequency, "Gain" the gain, stop-band
// attenuation or ripple, "Res" the bandwidth, Q or slope. Switching the design
// renames and re-ranges those parameters; their normalised values stay, and
// the design always gets the normalised value through its own control
// mapping. The chosen family and type are saved with the state.
//
// Threads: constructed, installed and edited on the message thread (a restore
// hands its install to it); prepare under the callback lock; process on the
// audio thread; parameterValueChanged on whatever thread changes a parameter.
// The audio thread never waits: the design it runs is its own. Every other
// thread works on the model (the pair and its values, under modelLock, which
// the audio thread never takes), builds each new design from it and hands it
// over through a single slot; the audio thread fades from its design to the
// new one over a block and leaves the old one on a list that the next hand-over
// (or the destructor) frees. Parameter values reach both sides by themselves:
// each compares them with the values it last applied.
#pragma once

#include "core/InternalPlugin.h"
#include "core/ParameterNotifier.h"
#include "effects/dynamics/filterdesign/Filter.h"
#include "engine/FFTProcessor.h"

#include <atomic>
#include <memory>

class DynFilterProcessor : public InternalPlugin
{
public:
    static constexpr int dynFilterTypeCode = 14;
    static constexpr int defaultFamilyId = 1; // "RBJ Biquad"
    static constexpr int defaultTypeId = 4;   // "Band Pass 2"

    enum ParameterIndex
    {
        mixIndex = 0,
        freqIndex,
        gainIndex,
        resIndex,
        numOwnParameters
    };

    DynFilterProcessor();
    ~DynFilterProcessor() override;

    const juce::String getName() const override { return "Dynamic Filter"; }
    void releaseResources() override {}
    // The filter's state clears at the audio thread's next block. Any thread.
    void reset() override;
    // Hands the play head to the analyser too, whose block loop needs it.
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new DynAutoFilterUI on this filter; defined beside the editor.
    juce::Component* createUI() override;

    // "filterFamily" and "filterType". A state without them stands for the
    // default pair, as states saved before the design was kept.
    void saveExtraState (juce::ValueTree& tree) override;
    // Load-save thread (or message thread): the install runs on the message thread.
    void loadExtraState (juce::ValueTree tree) override;

    void parameterValueChanged (int index, float value) override;

    //==============================================================================
    // Builds the pair's carrier and working design; the carrier takes the model's
    // values by kind, the working design the carrier's, parameters 1-3 are
    // applied to it, and it becomes the model and goes to the audio thread. A
    // pair without a design changes nothing (false), and so does a pick while a
    // load of the effect's state runs (false): the load decides the design.
    // Message thread.
    bool installDesign (int familyId, int typeId);

    // Makes newDesign current as it is, tagged with its pair (one the catalogue
    // has), and hands it to the audio thread. With a sample rate known it also
    // sets the design's rate, rebuilds the parameters and sends a change message.
    // The parameters reach it the next time they change. Message thread.
    void setDesign (std::unique_ptr<Dsp::Filter> newDesign, int familyId, int typeId, int transitionSamples);

    // Gives parameters 2 and 3 the shown name, range and unit of the current
    // design's kinds; a renamed parameter gets skew 1 and keeps its normalised
    // value. The host is not told. Message thread.
    void rebuildParameters();

    // Parameter index's (1..3) current value to the design, by the kind it
    // drives there; the path of parameterValueChanged. Any thread.
    void applyParameter (int index);

    // Sets one value of the current design by kind (nothing when it lacks the
    // kind); the audio thread fades to a design with it. Any thread but the audio one.
    void setDesignValue (Dsp::ParamID kind, double nativeValue);

    // What a view needs of the design, copied from the model.
    struct DesignCopy
    {
        int familyId = 0, typeId = 0;
        int transitionSamples = 0; // the glide of a parameter change
        Dsp::Params params;
        bool valid = false;
    };

    DesignCopy copyDesign() const;
    int getFamilyId() const;
    int getTypeId() const;

    // The normalised value of parameter index (1..3) as the design receives it:
    // the native value of the kind it drives, or -1 when it drives none. Any thread.
    double getDrivenDesignValue (int index) const;

    MidiParam* getOwnParameter (int index) { return juce::isPositiveAndBelow (index, (int) numOwnParameters) ? ownParams[index] : nullptr; }

    std::atomic<bool> analyse { true };
    std::atomic<double> sampleRate { 0.0 };
    FFTProcessor analyser;

private:
    // installDesign without the check for a running load: the restore's own install.
    bool installDesignNow (int familyId, int typeId);
    // The restore's part on the message thread: the saved pair, and "Gain" and
    // "Res" read again in their saved ranges.
    void restoreDesign (juce::ValueTree& tree, int familyId, int typeId);
    // rebuildParameters for the kinds of probe's design.
    void renameParametersFor (const Dsp::Filter& probe);
    // The design slot that parameter index drives, or -1.
    static int drivenSlot (const Dsp::Filter& filter, int index) noexcept;

    // A design on its way to or in the audio thread, with the parameter values
    // it was given; the audio thread applies what moved since.
    struct Handover
    {
        std::unique_ptr<Dsp::Filter> filter;
        float applied[numOwnParameters] {};
        bool cut = false;          // replaces the running design without a fade: the stream restarts
        Handover* next = nullptr;  // in the retired list
    };

    // Under modelLock: values moved since the model last took them reach it.
    void catchUpModel() const noexcept;
    // Under modelLock: parameter index's current value to the model.
    void applyToModel (int index) const noexcept;
    // Under modelLock: the model becomes newModel of the pair, and drives what it drives.
    void setModel (std::unique_ptr<Dsp::Filter> newModel, int familyId, int typeId, int transitionSamples);
    // Under modelLock: hands filter to the audio thread, given the parameter values
    // in applied; one handed over before and not yet taken is freed here.
    void handOver (std::unique_ptr<Dsp::Filter> filter, const float* applied, bool cut);
    // Under modelLock: a two-channel working design of the model, for the audio thread.
    std::unique_ptr<Dsp::Filter> workingDesignOfModel() const;
    // Frees the designs the audio thread retired. Any thread but the audio one.
    void freeRetired() noexcept;
    // Audio thread: the design leaves for the retired list.
    void retire (Handover* h) noexcept;

    // The model: one channel, redesigned at once, what parameters and views read.
    mutable juce::CriticalSection modelLock;
    std::unique_ptr<Dsp::Filter> model;
    int designFamilyId = 0, designTypeId = 0, designTransition = 0;
    mutable float modelApplied[numOwnParameters] {};
    // The model's driven slot per parameter, for parameterValueChanged on any thread.
    std::atomic<int> drivenSlots[numOwnParameters] {};

    std::atomic<Handover*> pending { nullptr };
    std::atomic<Handover*> retired { nullptr };
    std::atomic<bool> resetWanted { false };

    // The audio thread's own.
    Handover* running = nullptr;
    static constexpr int fadeChunk = 512; // samples of the old design filtered at once in a fade
    juce::AudioBuffer<float> fadeBuffer { 2, fadeChunk };

    MidiParam* ownParams[numOwnParameters] {};
    // Set while rebuildParameters moves ranges: values pass through others then.
    std::atomic<bool> rebuilding { false };

    PendingChangeMessage changeNotice { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterProcessor)
};
