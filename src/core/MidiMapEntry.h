// One learnt MIDI mapping of a parameter.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

struct MidiMapEntry
{
    MidiMapEntry() = default;
    // An editor's entry: a controller value of 3 or less counts as 0.
    explicit MidiMapEntry (const juce::MidiMessage& source);
    // A learnt or loaded entry: the value as the message carries it.
    MidiMapEntry (const juce::MidiMessage& source, const juce::String& device);

    MidiMapEntry (const MidiMapEntry& other);
    MidiMapEntry& operator= (const MidiMapEntry& other);

    // The value of a message: controllers and notes as 0..1, program numbers
    // unscaled, the pitch wheel by its 14 bits; 0 for anything else.
    static float getValueFromMessage (const juce::MidiMessage& m) noexcept;

    // Notes answer note-on and note-off of their note and channel; everything
    // else answers its status byte (with channel) and first data byte.
    bool matchesMessage (const juce::MidiMessage& other) const noexcept;
    // The same on raw bytes, so that the audio thread copies nothing.
    bool matchesBytes (const juce::uint8* data, int size) const noexcept;
    static float getValueFromBytes (const juce::uint8* data, int size) noexcept;

    // A number that two messages share exactly when matchesBytes holds between
    // them (note-on and note-off fold into one status), so matching compares
    // one integer. 0 for an empty message, which matches nothing.
    static std::uint64_t getMatchKey (const juce::uint8* data, int size) noexcept;
    std::uint64_t getMatchKey() const noexcept { return getMatchKey (message.getRawData(), message.getRawDataSize()); }
    bool matches (const MidiMapEntry& other) const noexcept;

    // "NoteOn", "Control", "Program", "PitchWheel" or "".
    juce::String getTypeName() const;

    static bool isNoteStatus (int status) noexcept { return status >= 0x80 && status <= 0x9f; }
    static bool isControllerStatus (int status) noexcept { return status >= 0xb0 && status <= 0xbf; }

    juce::String deviceName;
    juce::MidiMessage message;
    int deviceMode = 0;
    float value = 0.0f;
    // Written by matching on the audio thread, read by the parameter's button modes.
    std::atomic<float> lastValue { -1.0f };
    // The editors switch it on the message thread while matching reads it.
    std::atomic<bool> fine { false };

    JUCE_LEAK_DETECTOR (MidiMapEntry)
};
