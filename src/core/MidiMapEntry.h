// One learnt MIDI mapping of a parameter.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

struct MidiMapEntry
{
    juce::String deviceName;
    juce::MidiMessage message;
    int deviceMode = 0;
    float value = 0.0f;
    float lastValue = -1.0f; // value of the last incoming message that matched
    bool fine = false;       // refines the value instead of setting it

    JUCE_LEAK_DETECTOR (MidiMapEntry)
};
