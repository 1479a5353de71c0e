// The parameter type that the host, the processors and the views share.  Its
// value lives in a ParameterValueObject that proxies share, so every
// MidiParam on one value object moves together.
//
// Three views of one value: the plain value (the value object's, in the units
// of its active mode), the normalised value (the plain value mapped to 0..1
// by the active full range) and the control value (the normalised value, or
// 1 minus it when inverted) that the host, the views and MIDI see.
//
// Threads: the value operations run on whichever thread calls them (audio
// thread included) and take no lock; the host is told from the message
// thread only, through ParameterNotifier, so a change on the audio thread
// neither allocates nor waits.  Gesture jobs and the gesture timer run on the
// message thread.
#pragma once

#include "core/LinearRamp.h"
#include "core/MidiLearner.h"
#include "core/ParameterValueObject.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

class ParameterAutomator;

// When false, change gestures reach the host only from the message thread,
// each ending at least 100 ms after the last value change.  True at load.
extern std::atomic<bool> sendGesturesDirectly;

class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    using Range = juce::NormalisableRange<float>;

    static constexpr int versionHint = 830;

    // A parameter with a value object of its own.
    MidiParam (const juce::String& parameterName, const Range& range);
    // A proxy on the source's value object; the framework id is the name given.
    MidiParam (const juce::String& parameterName, MidiParam* source);
    // A second parameter on the source's value object, named after it.
    explicit MidiParam (MidiParam* source);
    ~MidiParam() override;

    //==============================================================================
    // Identity.
    void setIdentifier (const juce::String& text);
    void setName (const juce::String& text);
    juce::String getName (int maximumLength) const override;
    using MidiLearner::getName;
    static juce::String sanitiseIdentifier (const juce::String& text);

    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    void setValueObject (ParameterValueObject* newValueObject);
    void copySettingsFrom (MidiParam* other, bool takeName);

    // True once a processor has registered the parameter with the framework.
    bool isHosted() const noexcept { return getParameterIndex() >= 0; }
    // A root's host-visible parameters tell the host of values only while this
    // flag (the root's "host released") is false; set by the root once. What a
    // parameter owed before it faced the host is dropped then: the host reads
    // every value as it builds its side of the parameters.
    void setHostReleasedFlag (const std::atomic<bool>* flag) noexcept;
    // Tells the host (and the listeners) the value now, as a loaded one: after a
    // restore the host's copy may still be a raw value it set itself, or an
    // older notice. Only from inside the host's restore call, when its side
    // stands whether or not it has prepared the plug-in. Message thread.
    void tellHostLoadedValueNow()
    {
        if (isHosted())
            markPending (pendingLoadedValue);

        deliverPendingNotifications (true);
    }
    // A restore is being taken up: the value this parameter last told the host
    // belongs to what came before it. A host may still hand that notice back
    // afterwards (one that keeps a notice from another thread for its next
    // timer tick, or queues it for the processor); setValue then keeps the
    // restored value. Message thread.
    void restoreSupersedesToldValue() noexcept;
    // The window in which such a notice can come back has passed, or something
    // other than the restore set the value: a host write of that value is the
    // user's again. Any thread.
    void endOlderNoticeWatch() noexcept { toldBeforeRestore.store (noValue); }
    bool isWatchingForOlderNotice() const noexcept { return ! std::isnan (toldBeforeRestore.load()); }
    // A restore hands its tree to the load-save thread after the host already
    // reads the restored values; a host write in between is newer than the tree.
    // handOverState marks the hand-over (message thread); hostWroteSinceHandOver
    // then tells the load to leave the value (any thread).
    void handOverState() noexcept { hostWritesAtHandOver.store (hostWrites.load()); }
    bool hostWroteSinceHandOver() const noexcept { return hostWrites.load() != hostWritesAtHandOver.load(); }
    // True, once, for the value of a host write that setValue turned down: the
    // framework tells the listeners of that write all the same, and it changed
    // nothing. The thread of that write.
    bool takeTurnedDownWrite (float controlValue) noexcept;

    //==============================================================================
    // Values. Any thread.
    void setNormalisedValue (float controlValue, bool shouldNotifyHost, double time);
    float getValue() const override;
    void setValue (float controlValue) override;
    float getNormalisedValue() const;
    float getPlainValue() const noexcept;
    void setPlainValue (float plainValue);

    void setValueFromMidi (float newValue, double time) override;
    int getMidiValue() const override;

    ParameterAutomator* getAutomator();
    ParameterAutomator* getExistingAutomator() const noexcept { return automator.load (std::memory_order_acquire); }
    bool isAutomated() const noexcept;
    float getAutomatedValue() const;
    void setAutomatedValue (float proportion);

    // Queues a host notification; the message thread sends the control value
    // current when it runs. Never calls the host on the calling thread.
    void notifyHost() noexcept;
    // True while the message thread tells this parameter's listeners of a value
    // that a loaded state or settings file set, unchanged since. Such a value is
    // not a user's change: listeners that act on one (presses, "dirty") skip it.
    bool isDeliveringLoadedValue() const noexcept;
    void parameterValueObjectChanged (ParameterValueObject* changed) override;
    void valueChanged (juce::Value& changedValue) override;
    void timerCallback() override;

    void beginGesture();
    void endGesture();
    bool isGesturing() const;
    void setHeld (bool shouldBeHeld);
    // The parameter's change message from any thread: sent at once on the
    // message thread, elsewhere by the notifier's next tick (a post from the
    // audio thread would allocate).
    void postChangeMessage() noexcept;
    bool isHeldOrGesturing() const;

    std::uint32_t getLastChangeTime() const noexcept { return lastChangeTime.load (std::memory_order_relaxed); }

    // The clock value changes and the gesture's rest are timed with; tests replace it.
    std::uint32_t (*millisecondCounter)() = &juce::Time::getMillisecondCounter;

    //==============================================================================
    // Ranges, units and text.
    // The references are for the thread that sets the ranges and for the
    // framework; any other thread reads a copy, which is always one whole set.
    const Range& getNormalisableRange() const override;
    const Range& getRange() const { return getNormalisableRange(); }
    const Range& getCurrentRange() const;
    Range copyRange() const noexcept;
    Range copyCurrentRange() const noexcept;
    // The full range's copy with its mapping functions, for texts.
    Range copyMappedRange() const;
    float getRangeStart() const { return copyRange().start; }
    float getRangeEnd() const { return copyRange().end; }
    float getCurrentRangeStart() const { return copyCurrentRange().start; }
    float getCurrentRangeEnd() const { return copyCurrentRange().end; }

    void setRange (float min, float max);
    void setCurrentRange (float min, float max);
    void setDefaultValue (float newDefault, bool isNormalised);
    // The default as processors set it: a linear position in the full range, without skew.
    float getDefaultProportion() const;
    // The default as a control value: what the host resets the parameter to
    // and what a state without a stored value restores, so the two agree.
    float getDefaultValue() const override;
    void setModeRange (int mode, const Range& range, bool withBaseKey);
    void setSkewForCentre (float centre);
    void setSkew (double skew);
    float applySkew (float proportion) const;
    float removeSkew (float normalised) const;
    void setBeatQuantisation (int type);
    void setPitchQuantisation (int mask);
    void setBaseKey (int pitchClass);
    void setUnits (const juce::String& newUnits);
    juce::String getUnits() const;
    void setValueTextPrefix (const juce::String& prefix) { valueTextPrefix = prefix; }
    const juce::String& getValueTextPrefix() const noexcept { return valueTextPrefix; }
    float quantise (float plainValue) const;

    juce::String getLabel() const override { return getUnits(); }
    juce::String getText (float controlValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::String getCurrentValueAsText() const override;
    bool isBoolean() const override;
    bool isDiscrete() const override { return false; }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }
    bool isOrientationInverted() const override { return isInverted(); }

    //==============================================================================
    // The parameter's child in saved states and in the settings file.
    void saveState (juce::ValueTree& parent);
    void loadState (juce::ValueTree& parent);
    void saveSettings (juce::ValueTree& parent);
    void loadSettings (juce::ValueTree& parent);

    //==============================================================================
    // Modulation around a fixed base value.
    bool isModulated() const noexcept { return modulationBase.load() != notModulated; }
    float getModulationBase() const noexcept { return modulationBase.load(); }
    void setModulationBase (float newBase) noexcept;
    // The modulator's input for this block (depth applied here); audio thread.
    void setModulatedValue (float x);
    // Moves the offset ramp on by one block; audio thread, once per block.
    void advanceModulation (int numSamples);
    // Any thread (the state code's saves and loads): the value and the base
    // change at once; the ramp follows at the audio thread's next block.
    void stopModulation (bool fadeOut);
    void clearModulation();

    //==============================================================================
    // Message thread only: a tree allocates and calls its listeners, so changes
    // made on other threads (values, loaded states) reach it at the notifier's
    // next tick.
    juce::ValueTree paramState { "paramState" };

private:
    ParameterValueObject::Ptr valueObject;

    static constexpr float notModulated = -1.0f;
    std::atomic<float> modulationBase { notModulated };

public:
    bool isMeta = false;
    std::atomic<float> modulationDepth { 0.5f };

    // An action parameter keeps its stored value in the state but a load never applies it:
    // applying it would notify its listeners, who would repeat the action.
    bool restoresStoredValue = true;

private:
    // The ramp and the releasing flag belong to the audio thread; a stop asked
    // for elsewhere reaches them through the request.
    LinearRamp modulationRamp;
    bool modulationReleasing = false;

    enum ModulationStop
    {
        noModulationStop = 0,
        modulationStopAtOnce = 1,
        modulationStopWithFade = 2
    };

    std::atomic<int> modulationStopRequest { noModulationStop };

    int getModulationRampLength() const noexcept;
    void applyModulation();
    void takeModulationStopRequest() noexcept;

public:
    // 0: in every state; 1: only with the "session" child; 2: only in the settings file.
    int saveMode = 0;

private:
    std::atomic<ParameterAutomator*> automator { nullptr };
    juce::String valueTextPrefix;
    std::atomic<std::uint32_t> lastChangeTime { 0xffffffffu };

public:
    bool shiftOffColour = false;
    // 0 none, 1 toggle, 2 momentary. Set on the message thread, read by MIDI on the audio thread.
    std::atomic<int> buttonMode { 0 };

private:
    friend class ParameterNotifier;

    enum PendingNotification : std::uint32_t
    {
        pendingHostValue = 1u,
        pendingChangeMessage = 2u,
        pendingLearntMappings = 4u,
        pendingStateValue = 8u,
        pendingStateTree = 16u,
        pendingLoadedValue = 32u,
        pendingGestureValue = 64u
    };

    // The thread inside loadState, so that the change it makes is told as a loaded value.
    std::atomic<void*> loadingThread { nullptr };
    // The threads inside this parameter's setValue: the change each makes is
    // the host's own. One slot a thread, as hosts write one parameter from two
    // threads. Not thread-local storage: its first use on a host's new audio
    // thread allocates in a module the host loaded.
    static constexpr int maxHostWriters = 4;
    std::array<std::atomic<void*>, maxHostWriters> hostWriters {};
    int enterHostWrite() noexcept;                  // the slot taken, or -1 when all are taken
    bool isHostWriteInProgress() const noexcept;    // on the calling thread
    // The parameter whose loaded value the message thread is telling.
    static std::atomic<const MidiParam*> loadedValueDelivery;

    void requestLearntDelivery() override;

    std::atomic<std::uint32_t> pendingNotifications { 0 };
    // True while the value of a host-visible parameter is the one last written
    // through the framework's setValue (the host's own write, or a caller that
    // tells the listeners itself): a queued notice then owes the host nothing.
    // Sent anyway, from the plug-in's own message thread, it reaches a host as
    // an edit after the host's write and can land after the host's next restore.
    std::atomic<bool> hostKnowsValue { false };
    // The control value last told to a host, the one told before the latest
    // restore that a host write may still bring back, and the last write
    // turned down for that (NaN: none).
    static constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
    std::atomic<float> toldHostValue { noValue };
    std::atomic<float> toldBeforeRestore { noValue };
    std::atomic<float> turnedDownWrite { noValue };
    // Host writes that moved the value, and their count at the last hand-over.
    std::atomic<unsigned int> hostWrites { 0 }, hostWritesAtHandOver { 0 };
    bool isOlderNoticeComingBack (float controlValue) noexcept;
    std::atomic<const std::atomic<bool>*> hostReleasedFlag { nullptr };
    bool hostGestureOpen = false; // queued gestures only; message thread

    // A loaded state tree on its way to paramState; the lock is held only to swap.
    juce::ValueTree incomingParamState;
    juce::SpinLock incomingParamStateLock;

    void finishConstruction();
    void listenTo (ParameterValueObject* v);
    void stopListeningTo (ParameterValueObject* v);
    void setIdentifierText (const juce::String& sanitised);
    void markPending (std::uint32_t what) noexcept;
    void deliverPendingNotifications (bool evenIfHostReleased = false); // message thread, called by ParameterNotifier
    void followGestureFlag();           // message thread
    void storePlainFromNormalised (float normalised, double time);
    void recordValueInState();
    void replaceParamState (juce::ValueTree newState);
    void takeIncomingParamState(); // message thread
    void restoreDefaultValue();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
