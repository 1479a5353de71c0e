// The shared plain value behind one or more MidiParams: its ranges in three
// value modes (plain, tempo in measures, pitch in semitones), quantisation,
// accent colour, icons, gesture and held switches, listeners and value history.
//
// Threads: the audio, message and load-save threads all read and write the
// value, the ranges, the mode and the quantisation, without waiting on each
// other.  The value, the mode, the quantisation, the base key and the flags
// they read are atomics, as are each mode's default, units and base-key
// flag, and the accent colour.  Each mode's ranges are one set, written
// only through its setters and read whole through copyRange/copyCurrentRange
// (a sequence count lets a reader retry past a write, so it never sees half
// of one); writers exclude each other with a spin lock held only around the
// stores.  The icons are for views: set and read on the message thread.  Every units text stays alive until the object goes, published
// through an atomic pointer.  setValue and the mode switches call the
// listeners on the calling thread, unless another thread is calling them or
// changing their list at that moment: then that thread calls them again as it
// finishes, so the pass is late but never lost.  Adding and removing wait
// for a pass on another thread to end; a notifier never waits.  The history has a lock,
// held around single short accesses.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
        ModeSettings() noexcept;

        std::atomic<bool> available { false };
        // Written only through the setters below, and read in place only by the
        // writer's thread and the framework. Other threads take the copies, which
        // read the atomic numbers kept beside these and are always one whole set.
        Range range;
        Range currentRange;
        std::atomic<int> baseKey { 0 };
        std::atomic<bool> showBaseKey { false };
        std::atomic<float> defaultValue { 0.0f }; // proportion of the full range, linear

        // The units this mode shows; the text stays alive as long as the value object.
        const juce::String& getUnits() const noexcept { return *units.load (std::memory_order_acquire); }

        // Set start and end of the range and the current range, or of the current
        // range only. An unchanged range is not written again (a state load often
        // repeats it), so readers need not retry.
        void setRange (float start, float end) noexcept;
        void setCurrentRange (float start, float end) noexcept;
        void resetCurrentRange() noexcept;
        // Both ranges whole, mapping functions included. For building only: the
        // functions cannot be stored atomically.
        void setRanges (const Range& newRange) noexcept;
        void setSkew (float skew) noexcept;
        void setSymmetricSkew (bool symmetric) noexcept;

        // Start, end, interval, skew and symmetry, as one set. Any thread, lock-free.
        Range copyRange() const noexcept;
        Range copyCurrentRange() const noexcept;
        void copyRanges (Range& full, Range& current) const noexcept;
        float getSkew() const noexcept;
        // A copy with the mapping functions the ranges were built with (a snap, a
        // custom scale), which the copies above leave out.
        Range withMapping (const Range& copy) const;

    private:
        template <typename Fn>
        void write (Fn&& storeFields) noexcept;
        template <typename Check, typename Fn>
        void write (Check&& needsWrite, Fn&& storeFields) noexcept;
        template <typename Fn>
        void read (Fn&& loadFields) const noexcept;

        // Written only by setRanges, so other threads may copy its functions.
        Range mapping;

        // The numbers of a range as the lock-free copies read them: each one an
        // atomic, written and read inside the sequence count, so a copy racing a
        // write is retried rather than undefined. The Range members above hold the
        // same numbers for the references.
        struct Numbers
        {
            std::atomic<float> start { 0.0f }, end { 1.0f }, interval { 0.0f }, skew { 1.0f };
            std::atomic<bool> symmetricSkew { false };

            void store (const Range& r) noexcept;
            Range load() const noexcept;
        };

        Numbers rangeNumbers, currentRangeNumbers;

        friend class ParameterValueObject;
        std::atomic<const juce::String*> units;

        // Odd while a write is under way.
        std::atomic<std::uint32_t> sequence { 0 };
        juce::SpinLock writeLock;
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

    // Any thread; they wait for a pass running on another thread to end, so a
    // listener removed is not called afterwards and may be deleted.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    // Any thread, never waits: see the note at the top.
    void notifyListeners();
    int getNumListeners() const noexcept;

    // The accent colour views draw the parameter in. Any thread.
    juce::Colour getColour() const noexcept { return juce::Colour (colourARGB.load (std::memory_order_relaxed)); }
    void setColour (juce::Colour newColour) noexcept { colourARGB.store (newColour.getARGB(), std::memory_order_relaxed); }

    //==============================================================================
    // The pictures a bound button draws: the icon, and the "on" icon it shows
    // while the value is above 0. An empty path means none. Message thread.
    struct Icon
    {
        juce::Path path;
        juce::FillType fill { juce::Colours::transparentBlack };
        juce::FillType strokeFill { juce::Colours::transparentBlack };
    };

    // Copies the drawable's path, fill and stroke fill.
    void setIcon (const juce::DrawablePath& source);
    void setOnIcon (const juce::DrawablePath& source);
    const Icon& getIcon() const noexcept { return icon; }
    const Icon& getOnIcon() const noexcept { return onIcon; }

    // A new drawable of the icon with its fills, stroked 1 pixel wide with
    // curved joints and butt ends.
    std::unique_ptr<juce::DrawablePath> createIcon() const;
    std::unique_ptr<juce::DrawablePath> createOnIcon() const;

    //==============================================================================
    // Ranges of the active mode. The references are for the thread that sets the
    // ranges (and for the framework, which reads only what building set); any other
    // thread takes a copy.
    const Range& getRange() const noexcept { return getActiveSettings().range; }
    const Range& getCurrentRange() const noexcept { return getActiveSettings().currentRange; }

    void setRange (float start, float end) noexcept;
    void setCurrentRange (float start, float end) noexcept;
    void resetCurrentRange();
    void setSkew (double skew) noexcept;
    float getSkew() const noexcept;

    void setSymmetricSkew (bool symmetric) noexcept;

    // Copies of the active mode's ranges, each one whole set. Any thread, lock-free.
    Range copyRange() const noexcept;
    Range copyCurrentRange() const noexcept;
    void setModeRange (int modeToSet, const Range& newRange, bool withBaseKey);

    bool isTempoMode() const noexcept { return getMode() == tempoMode; }
    bool isPitchMode() const noexcept { return getMode() == pitchMode; }
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }

    ModeSettings& getSettingsForMode (int modeToGet) noexcept;
    const ModeSettings& getSettingsForMode (int modeToGet) const noexcept;
    ModeSettings& getActiveSettings() noexcept { return getSettingsForMode (getMode()); }
    const ModeSettings& getActiveSettings() const noexcept { return getSettingsForMode (getMode()); }

    //==============================================================================
    // Units, modes and quantisation.
    void setUnits (const juce::String& newUnits);
    const juce::String& getUnits() const noexcept { return *currentUnits.load (std::memory_order_acquire); }

    void setBeatQuantisation (int type);
    void setPitchQuantisation (int mask);
    int getBeatQuantisation() const noexcept { return beatQuantisation; }
    int getPitchQuantisation() const noexcept { return pitchQuantisation; }
    void setBaseKey (int key) noexcept { pitchSettings.baseKey.store (key, std::memory_order_relaxed); }
    int getBaseKey() const noexcept { return pitchSettings.baseKey; }

    float quantise (float v) const noexcept;

    void setDefaultValue (float v, bool isNormalised) noexcept;
    float getDefaultValue() const noexcept;

    bool usesWholeNumbers() const noexcept { return wholeNumbers; }
    void setWholeNumbers (bool shouldUseWholeNumbers) noexcept { wholeNumbers.store (shouldUseWholeNumbers, std::memory_order_relaxed); }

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
    // Message thread: brings the Value to a flag set on another thread.
    void followGestureInValue();
    void setHeld (bool on);
    bool isHeld() const noexcept { return heldOn.load(); }

    //==============================================================================
    std::atomic<int> beatQuantisation { 0 };
    std::atomic<int> pitchQuantisation { 1 };
    std::atomic<bool> wholeNumbers { false };
    ModeSettings pitchSettings, plainSettings, tempoSettings;
    std::atomic<int> mode { plainMode };

private:
    void handleAsyncUpdate() override;
    void clampValueIntoCurrentRange();
    ModeSettings& getDefaultSettings() noexcept;
    const ModeSettings& getDefaultSettings() const noexcept;

    void deliverOwedPasses();
    void callListeners();

    // Held (recursively) by a notification pass and by add/remove. A removal
    // during a pass on the same thread leaves a null in place, so the pass
    // neither skips nor repeats anyone; the nulls go once no pass runs.
    std::vector<Listener*> listeners;
    juce::CriticalSection listenerLock;
    std::atomic<bool> passOwed { false };
    int notificationDepth = 0;
    bool listenersHaveGaps = false;

    std::atomic<float> value { 0.0f };

    // Every units text this object has had; a reader may still hold one.
    std::vector<std::unique_ptr<const juce::String>> unitsTexts;
    std::atomic<const juce::String*> currentUnits;
    std::mutex unitsWriteLock;
    const juce::String* keepUnitsText (const juce::String& text);

    std::atomic<juce::uint32> colourARGB { 0xffffffff };
    Icon icon, onIcon;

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
