// The shared plain value behind one or more MidiParams: its ranges in three
// value modes (plain, tempo in measures, pitch in semitones), quantisation,
// accent colour, gesture and held switches, listeners and value history.
//
// Threads: value, ranges, modes and flags take no lock; the audio, message
// and load-save threads write them with plain stores, except the skew and the
// units, which the audio thread reads while a state load may change them: the
// skew is stored and read atomically (copyRange), and every units text stays
// alive until the object goes, published through an atomic pointer.  setValue
// and the mode switches call the listeners synchronously on the calling
// thread.  Only the history has a lock, held around single short accesses.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ParameterValueObject : public juce::ReferenceCountedObject,
                             private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;
    using Range = juce::NormalisableRange<float>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterValueObjectChanged (ParameterValueObject* changed) = 0;
    };

    enum ValueMode
    {
        plainMode = 0,
        tempoMode = 1, // values in measures, units "meas"
        pitchMode = 2  // values in semitones, units "semis"
    };

    struct ModeSettings
    {
        bool available = false;
        Range range;
        Range currentRange;
        int baseKey = 0;
        bool showBaseKey = false;
        juce::String units;
        float defaultValue = 0.0f; // proportion of the full range, linear

        // Sets the range and the current range. Other threads read them unlocked,
        // so an unchanged range is not written again (a state load often repeats it).
        void setRange (float start, float end) noexcept
        {
            if (range.start == start && currentRange.start == start && range.end == end && currentRange.end == end)
                return;

            range.start = currentRange.start = start;
            range.end = currentRange.end = end;
        }
    };

    struct HistoryPoint
    {
        float value = 0.0f;
        double time = 0.0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    // Value and notification. Any thread.
    void setValue (float newValue);
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyListeners();
    int getNumListeners() const noexcept;

    juce::Colour getColour() const noexcept { return colour; }
    void setColour (juce::Colour newColour) noexcept { colour = newColour; }

    //==============================================================================
    // Ranges of the active mode.
    Range& getRange() noexcept { return getActiveSettings().range; }
    const Range& getRange() const noexcept { return getActiveSettings().range; }
    Range& getCurrentRange() noexcept { return getActiveSettings().currentRange; }
    const Range& getCurrentRange() const noexcept { return getActiveSettings().currentRange; }

    void setRange (float start, float end) noexcept;
    void setCurrentRange (float start, float end) noexcept;
    void resetCurrentRange();
    void setSkew (double skew) noexcept;
    float getSkew() const noexcept;

    // A copy of the active range with its skew read atomically. Audio thread safe.
    Range copyRange() const noexcept;
    void setModeRange (int modeToSet, const Range& newRange, bool withBaseKey);

    bool isTempoMode() const noexcept { return mode == tempoMode; }
    bool isPitchMode() const noexcept { return mode == pitchMode; }
    int getMode() const noexcept { return mode; }

    ModeSettings& getSettingsForMode (int modeToGet) noexcept;
    const ModeSettings& getSettingsForMode (int modeToGet) const noexcept;
    ModeSettings& getActiveSettings() noexcept { return getSettingsForMode (mode); }
    const ModeSettings& getActiveSettings() const noexcept { return getSettingsForMode (mode); }

    //==============================================================================
    // Units, modes and quantisation.
    void setUnits (const juce::String& newUnits);
    const juce::String& getUnits() const noexcept { return *currentUnits.load (std::memory_order_acquire); }

    void setBeatQuantisation (int type);
    void setPitchQuantisation (int mask);
    int getBeatQuantisation() const noexcept { return beatQuantisation; }
    int getPitchQuantisation() const noexcept { return pitchQuantisation; }
    void setBaseKey (int key) noexcept { pitchSettings.baseKey = key; }
    int getBaseKey() const noexcept { return pitchSettings.baseKey; }

    float quantise (float v) const noexcept;

    void setDefaultValue (float v, bool isNormalised) noexcept;
    float getDefaultValue() const noexcept;

    bool usesWholeNumbers() const noexcept { return wholeNumbers; }
    void setWholeNumbers (bool shouldUseWholeNumbers) noexcept { wholeNumbers = shouldUseWholeNumbers; }

    //==============================================================================
    // History of (value, sample time) points, for owners that need the exact
    // position of every change inside a block.
    bool keepsHistory() const noexcept { return recordHistory; }
    void setRecordHistory (bool shouldRecord) noexcept { recordHistory = shouldRecord; }

    void addHistoryPoint (float pointValue, double time);
    juce::Array<HistoryPoint> getHistory() const;

    // Copies the points into destination (cleared first) and empties the
    // history, keeping both storages: with room reserved in destination this
    // allocates nothing, so the audio thread may call it once per block.
    void takeHistory (juce::Array<HistoryPoint>& destination);

    std::uint32_t getLastChangeTime() const noexcept { return lastChangeTime.load (std::memory_order_relaxed); }

    //==============================================================================
    // The gesture and held switches. Listeners follow the Values on the message
    // thread; readers on any thread use the atomic copies, because a Value's
    // content may be read only where nobody writes it meanwhile.
    void setGesture (bool on);
    bool isGesture() const noexcept { return gestureOn.load(); }
    void setHeld (bool on);
    bool isHeld() const noexcept { return heldOn.load(); }

    //==============================================================================
    juce::Colour colour { 0xffffffff };
    int beatQuantisation = 0;
    int pitchQuantisation = 1;
    bool wholeNumbers = false;
    ModeSettings pitchSettings, plainSettings, tempoSettings;
    int mode = plainMode;

private:
    void handleAsyncUpdate() override;
    void clampValueIntoCurrentRange();
    ModeSettings& getDefaultSettings() noexcept;
    const ModeSettings& getDefaultSettings() const noexcept;

    // A removal during a notification pass leaves a null in place, so the
    // pass neither skips nor repeats anyone; the nulls go once no pass runs.
    std::vector<Listener*> listeners;
    std::atomic<int> notificationDepth { 0 };
    bool listenersHaveGaps = false;

    std::atomic<float> value { 0.0f };

    // Every units text this object has had; a reader may still hold one.
    std::vector<std::unique_ptr<const juce::String>> unitsTexts;
    std::atomic<const juce::String*> currentUnits;
    std::mutex unitsWriteLock;

public:
    bool recordHistory = false;
    juce::Value gesture { juce::var (false) };
    juce::Value held { juce::var (true) };

private:
    std::atomic<bool> gestureOn { false }, heldOn { true };

private:
    std::atomic<std::uint32_t> lastChangeTime { 0 };

    juce::Array<HistoryPoint> history;
    juce::SpinLock historyLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
