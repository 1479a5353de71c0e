#include "core/MidiLearner.h"

MidiLearner::MidiLearner() = default;

MidiLearner::~MidiLearner()
{
    mappings.clear (true);
}

void MidiLearner::setValueFromMidi (float, double) {}

int MidiLearner::getMidiValue() const
{
    return 0;
}

bool MidiLearner::hasMappingAtFull() const noexcept
{
    for (auto* mapping : mappings)
        if (mapping->lastValue == 1.0f)
            return true;

    return false;
}

juce::String MidiLearner::getName() const
{
    return shownName.isEmpty() ? juce::String ("none") : shownName;
}

void MidiLearner::loadMidiMap (juce::ValueTree tree)
{
    const auto text = identifier.toString();

    if (text.isEmpty() || ! juce::Identifier::isValidIdentifier (text))
        return;

    settingsTree = tree;
}
