// The MIDI-learn side of a parameter: its identifier, shown name, direction,
// place in the per-plug-in settings tree and its MIDI mappings.  The change
// broadcaster is the parameter's own.
//
// Threads: processMidiMessage runs on the audio thread and never waits.  The
// mapping list is published whole: every change builds a new list and swaps
// it in, so matching never sees a half-changed list, and a replaced list is
// freed off the audio thread once no reader holds it.  A mapping learnt on
// the audio thread matches at once; its "mapEntry" and its pop-up follow on
// the message thread.  Menus, the editors' calls and clearMappings run on the
// message thread, loadMidiMap on the load-save thread; those writers take a
// mutex among themselves, which the audio thread never touches.
#pragma once

#include "core/MidiMapEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MySharedData;

// A soft glow a control may install to mark itself; transparent when made.
class MidiGlowEffect : public juce::GlowEffect
{
public:
    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

    float radius = 2.0f;
    juce::Colour colour { juce::Colours::transparentBlack };
};

class MidiLearner : public juce::ChangeBroadcaster
{
public:
    using Mappings = std::vector<std::shared_ptr<MidiMapEntry>>;

    MidiLearner();
    ~MidiLearner() override;

    // Applies a value that a matching MIDI message carries. Audio thread.
    virtual void setValueFromMidi (float newValue, double time);

    // The value as a 7-bit MIDI number.
    virtual int getMidiValue() const;

    // Called when learning starts or stops, and when the mappings change.
    virtual void learningChanged() {}
    virtual void mappingsChanged() {}

    // Offers one block's MIDI. Only note-on/off and controllers are learnt or
    // matched. currentValue is what fine mappings refine (-1 when unknown).
    // Audio thread; never waits. Always false; out is not written.
    bool processMidiMessage (juce::MidiBuffer& midi, juce::MidiBuffer& out,
                             const juce::String& deviceName, float currentValue);

    // Message thread.
    void startLearning();
    bool isLearning() const noexcept { return learning.load(); }
    bool isMapped() const noexcept;

    // True when some mapping last received exactly 1 (a held button).
    bool hasMappingAtFull() const noexcept;

    static float getValueFromMessage (const juce::MidiMessage& m) noexcept { return MidiMapEntry::getValueFromMessage (m); }

    // The first mapping that answers the message takes its value as lastValue.
    // Allocates nothing; any thread.
    bool matchesMapping (const juce::MidiMessage& message, const juce::String& deviceName, bool includeFine) noexcept;

    // Stores a copy of entry, newest "mapEntry" first, and ends learning. Message thread.
    void addMapping (const MidiMapEntry& entry);
    // Switches the fine flag of the mappings of this controller or note. Message thread.
    void updateMapping (const juce::MidiMessage& message, bool fine);
    void clearMappings();

    void setInverted (bool shouldBeInverted) noexcept { inverted.store (shouldBeInverted); }
    bool isInverted() const noexcept { return inverted.load(); }

    // The shown name, "none" when empty.
    juce::String getName() const;
    const juce::Identifier& getIdentifier() const noexcept { return identifier; }

    // Binds the learner to the parameter's child of the settings tree and
    // reads the mappings stored there. Nothing happens for an identifier that
    // the framework would not accept. A stored duplicate is skipped.
    void loadMidiMap (juce::ValueTree tree);
    juce::ValueTree getSettingsTree() const;

    // A copy of the current list; not for the audio thread.
    Mappings getMappings() const;
    int getNumMappings() const noexcept;

    juce::PopupMenu createMidiMenu() const;
    // True when the click was taken: while learning, or on a right click.
    bool showMidiMenu (juce::Component* target);
    // The same, judged by the buttons a mouse event held rather than by the
    // pointer's state when the event is handled, which a quick click may have
    // left already.
    bool showMidiMenu (juce::Component* target, juce::ModifierKeys buttons);
    void handleMenuResult (int id);

    // Writes the mappings learnt on the audio thread into the settings tree
    // and shows their pop-ups. Message thread.
    void deliverLearntMappings();

    float getCurrentValue() const noexcept { return currentValue; }

    static constexpr int addTriggerItem = 221;
    static constexpr int clearShortcutsItem = 222;
    static constexpr int firstMappedItem = 3;

    MidiGlowEffect glow;

protected:
    // Asks the message thread to call deliverLearntMappings. Called on the
    // audio thread: it must not wait. The base posts a call.
    virtual void requestLearntDelivery();

    std::atomic<bool> learning { false };
    // The processors make the shared data before their parameters; a bare
    // parameter does not build the whole shared object for itself.
    std::shared_ptr<MySharedData> sharedData;
    float currentValue = -1.0f;
    juce::Identifier identifier { "none" };
    juce::String shownName { "none" }; // "name" is taken by the framework parameter
    std::atomic<bool> inverted { false };

private:
    // The entries with their match keys, laid out for the audio thread: a
    // message whose key's bit is clear in keyMask matches none of them.
    struct MappingList
    {
        Mappings entries;
        std::vector<std::uint64_t> keys; // one per entry, same order
        std::uint64_t keyMask = 0;
        MappingList* nextRetired = nullptr;

        // Before the list is published; allocates.
        void prepareKeys();
        static std::uint64_t maskBitOf (std::uint64_t key) noexcept { return std::uint64_t (1) << ((key * 0x9e3779b97f4a7c15ull) >> 58); }
    };

    struct LearntMapping
    {
        std::shared_ptr<MidiMapEntry> entry;
        LearntMapping* next = nullptr;
    };

    // Readers register before loading the list, so a writer knows when the
    // list it replaced is no longer read. Every list loaded inside the scope
    // stays valid until the scope ends.
    class ReadScope
    {
    public:
        explicit ReadScope (const MidiLearner& l) noexcept : learner (l) { learner.readers.fetch_add (1); }
        ~ReadScope() { learner.readers.fetch_sub (1); }
        const MappingList& list() const noexcept { return *learner.published.load(); }
        const Mappings& entries() const noexcept { return list().entries; }

    private:
        const MidiLearner& learner;
    };

    // Under writerLock (the audio thread never takes it).
    void replaceList (const std::function<void (Mappings&)>& change);
    void freeRetiredLists();
    void waitForReaders() const;
    void writeEntryToTree (const MidiMapEntry& entry);
    juce::ValueTree getMidiMapTree();
    juce::PopupMenu buildMidiMenu (bool colourMappedItems) const;

    static MidiMapEntry* findMapping (const Mappings& list, const juce::uint8* data, int size,
                                      const juce::String& deviceName, bool includeFine) noexcept;

    // Audio thread: adds a learnt entry without waiting.
    void learnFromAudioThread (const juce::MidiMessage& message, const juce::String& deviceName);

    std::atomic<MappingList*> published;
    mutable std::atomic<int> readers { 0 };
    std::atomic<MappingList*> retired { nullptr };
    std::atomic<LearntMapping*> learnt { nullptr };
    mutable std::mutex writerLock;
    juce::ValueTree settingsTree { "settings" };
    std::shared_ptr<bool> alive { std::make_shared<bool> (true) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearner)
};
