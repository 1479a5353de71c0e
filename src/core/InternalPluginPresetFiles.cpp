#include "core/InternalPlugin.h"

// Preset files: the mapping from names to files, and the files' reading and writing.

juce::String InternalPlugin::presetFileNameFor (const juce::String& presetName)
{
    const auto legal = juce::File::createLegalFileName (presetName);

    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};

    return legal;
}

bool InternalPlugin::isInsidePresetFolder (const juce::File& file) const
{
    return file.isAChildOf (getPresetFolder());
}

// Filled in with the preset files.
juce::File InternalPlugin::getPresetFile (const juce::String&) const { return {}; }
juce::ValueTree InternalPlugin::readPresetFile (const juce::File&) { return {}; }
void InternalPlugin::importPresetFile (const juce::File&) {}
void InternalPlugin::importDownloadedPreset (const juce::String&) {}
void InternalPlugin::downloadPresetOnce (const juce::String&) {}
juce::ValueTree InternalPlugin::getPacksTree() { return packs; }
