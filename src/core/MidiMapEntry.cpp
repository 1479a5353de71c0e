/*
 * Turns a MIDI message into a stored mapping with a starting value, and decides whether later
 * messages answer to it. Message overloads unpack to the raw-byte versions, so both forms share
 * one set of rules. Matching looks at length, status and first data byte, with the device name
 * checked only between entries.
 */
#include "core/MidiMapEntry.h"

namespace
{
constexpr int controllerDeadZone = 3;
constexpr float pitchWheelScale = 1.0f / 16129.0f;

// An empty message gives 0, which lies in neither the note nor the controller range.
int statusOf (const juce::MidiMessage& m) noexcept
{
    return m.getRawDataSize() > 0 ? (int) m.getRawData()[0] : 0;
}

int dataByte (const juce::MidiMessage& m, int index) noexcept
{
    return m.getRawDataSize() > index ? (int) m.getRawData()[index] : 0;
}
} // namespace

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& source)
    : message (source)
{
    const auto status = statusOf (source);

    if (isControllerStatus (status))
    {
        const auto v = dataByte (source, 2);
        // Controllers keep their raw number here: 3 becomes 0, while 64 stays 64 rather than about
        // 0.5.
        value = v <= controllerDeadZone ? 0.0f : (float) v;
    }
    else
    {
        value = getValueFromMessage (source);
    }
}

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& source, const juce::String& device)
    : deviceName (device), message (source)
{
    value = isControllerStatus (statusOf (source)) ? (float) dataByte (source, 2) : getValueFromMessage (source);
}

// Atomics can't be copied, so copying is written out by hand; a new field must be added here and
// in the assignment below.
MidiMapEntry::MidiMapEntry (const MidiMapEntry& other)
    : deviceName (other.deviceName),
      message (other.message),
      deviceMode (other.deviceMode),
      value (other.value),
      lastValue (other.lastValue.load()),
      fine (other.fine.load())
{
}

MidiMapEntry& MidiMapEntry::operator= (const MidiMapEntry& other)
{
    deviceName = other.deviceName;
    message = other.message;
    deviceMode = other.deviceMode;
    value = other.value;
    lastValue.store (other.lastValue.load());
    fine.store (other.fine.load());
    return *this;
}

float MidiMapEntry::getValueFromMessage (const juce::MidiMessage& m) noexcept
{
    return getValueFromBytes (m.getRawData(), m.getRawDataSize());
}

float MidiMapEntry::getValueFromBytes (const juce::uint8* data, int size) noexcept
{
    // Bytes beyond the end read as 0, so a truncated message is never overrun.
    const auto byte = [data, size] (int i) { return size > i ? (int) data[i] : 0; };
    const auto type = byte (0) & 0xf0;

    if (type == 0xb0)
        return (float) byte (2) / 127.0f;

    // A note-on with velocity 0 falls through to 0, the same result as a note-off.
    if (type == 0x90 && byte (2) > 0)
        return (float) byte (2) * (1.0f / 127.0f);

    if (type == 0xc0)
        return (float) byte (1);

    if (type == 0xe0)
        return (float) (byte (2) * 128 + byte (1)) * pitchWheelScale;

    return 0.0f;
}

bool MidiMapEntry::matchesMessage (const juce::MidiMessage& other) const noexcept
{
    return matchesBytes (other.getRawData(), other.getRawDataSize());
}

bool MidiMapEntry::matchesBytes (const juce::uint8* data, int size) const noexcept
{
    // Equal, non-zero sizes make the indexing below valid for both messages.
    if (message.getRawDataSize() != size || size < 1)
        return false;

    const auto* own = message.getRawData();
    const int a = own[0], b = data[0];
    const int ownFirst = size > 1 ? own[1] : 0, otherFirst = size > 1 ? data[1] : 0;

    // Only the channel nibble and note number count: 0x90 and 0x80 match, 0x90 and 0x81 don't, and
    // velocity is ignored.
    if (isNoteStatus (a) && isNoteStatus (b))
        return (a & 0x0f) == (b & 0x0f) && ownFirst == otherFirst;

    return a == b && ownFirst == otherFirst;
}

std::uint64_t MidiMapEntry::getMatchKey (const juce::uint8* data, int size) noexcept
{
    if (size < 1)
        return 0;

    // Must fold notes just as matchesBytes does. For example, 0x81 0x3c with a third byte becomes
    // status 0x91 and key 0x3913c.
    const int status = isNoteStatus (data[0]) ? (0x90 | (data[0] & 0x0f)) : data[0];
    const int first = size > 1 ? data[1] : 0;
    return ((std::uint64_t) (unsigned int) size << 16) | ((std::uint64_t) status << 8) | (std::uint64_t) first;
}

bool MidiMapEntry::matches (const MidiMapEntry& other) const noexcept
{
    // An empty name on this side accepts every device, so the test isn't symmetric: a named entry
    // rejects an unnamed one.
    return (deviceName.isEmpty() || deviceName == other.deviceName) && matchesMessage (other.message);
}

juce::String MidiMapEntry::getTypeName() const
{
    const auto status = statusOf (message);

    if (isNoteStatus (status))
        return "NoteOn";

    if (isControllerStatus (status))
        return "Control";

    if ((status & 0xf0) == 0xc0)
        return "Program";

    if ((status & 0xf0) == 0xe0)
        return "PitchWheel";

    return {};
}
