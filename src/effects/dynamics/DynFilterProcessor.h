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
// designLock guards the design pointer and its values: process holds it for
// its block, every other thread only for O(1) work. Designs are built before
// and deleted after it is held.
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
    // Builds the pair's carrier and working design outside the lock; under it the
    // carrier takes the current design's values by kind, the working design the
    // carrier's, parameters 1-3 are applied to it, and it replaces the current
    // one. The old design and the carrier are deleted after. A pair without a
    // design changes nothing (false), and so does a pick while a load of the
    // effect's state runs (false): the load decides the design. Message thread.
    bool installDesign (int familyId, int typeId);

    // Makes newDesign current as it is, tagged with its pair, and deletes the
    // previous one outside the lock. With a sample rate known it also sets the
    // design's rate, rebuilds the parameters and sends a change message. The
    // parameters reach it the next time they change. Message thread.
    void setDesign (std::unique_ptr<Dsp::Filter> newDesign, int familyId, int typeId, int transitionSamples);

    // Gives parameters 2 and 3 the shown name, range and unit of the current
    // design's kinds; a renamed parameter gets skew 1 and keeps its normalised
    // value. The host is not told. Message thread.
    void rebuildParameters();

    // Parameter index's (1..3) current value to the design, by the kind it
    // drives there; the path of parameterValueChanged. Any thread.
    void applyParameter (int index);

    // Sets one value of the current design by kind (nothing when it lacks the kind). Any thread.
    void setDesignValue (Dsp::ParamID kind, double nativeValue);

    // What a view needs of the design, copied under the lock.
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

    // Per-design counters, for checks that no design is built or deleted under the lock.
    static std::atomic<int> designsMadeUnderLock;
    static std::atomic<int> designsDeletedUnderLock;

    std::atomic<bool> analyse { true };
    mutable juce::CriticalSection designLock;

    // Kept by whoever enters and leaves designLock, while it holds it.
    void noteDesignLockEntered() const noexcept;
    void noteDesignLockLeaving() const noexcept;
    // Whether the calling thread holds designLock. Any thread.
    bool holdsDesignLock() const noexcept;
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
    // Parameter index's current value applied to the design (under designLock).
    void applyParameterLocked (int index) noexcept;
    // Deletes a design counting whether designLock is held by this thread.
    void retire (std::unique_ptr<Dsp::Filter> old);

    mutable std::atomic<juce::Thread::ThreadID> designLockHolder { nullptr };
    mutable int designLockDepth = 0; // only its holder changes it

    std::unique_ptr<Dsp::Filter> design;
    int designFamilyId = 0, designTypeId = 0, designTransition = 0;

    MidiParam* ownParams[numOwnParameters] {};
    // The normalised values last given to the design, per parameter; under designLock.
    float appliedValues[numOwnParameters] {};
    // Set while rebuildParameters moves ranges: values pass through others then.
    std::atomic<bool> rebuilding { false };

    PendingChangeMessage changeNotice { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterProcessor)
};
