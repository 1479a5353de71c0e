// The known-effects list of the shared data and its file userRoot / "plugins.xml".
#include "plugin/MySharedData.h"

#include "core/OutsideFiles.h"
#include "core/StoredTreeReader.h"
#include "plugin/Defaults.h"

namespace
{
struct InternalEffect
{
    const char* name;
    int typeCode;
};

// Added in this order, so the list shows them in reverse. Stored effect slots
// rely on these names and codes.
constexpr InternalEffect internalEffects[] = {
    { "AutoFilter", 2 },         { "Multi Band EQ", 5 },      { "Compressor", 37 },        { "Reverb", 10 },
    { "Flanger", 8 },            { "Tremolo", 34 },           { "Vibrato", 35 },           { "Driftlatch", 36 },
    { "BitCrusher", 17 },        { "Chorus", 15 },            { "Limiter", 16 },           { "Delay", 4 },
    { "Wobblecrank", 20 },       { "Shardmill", 11 },         { "RingMod", 32 },           { "Overdrive 5", 18 },
    { "Gain", 40 },              { "Graphic Equalizer", 39 }, { "Zestvane", 38 },          { "Stutter", 49 },
};

juce::File pluginListFile()
{
    return userRoot.getChildFile ("plugins.xml");
}
} // namespace

void addInternalEffects (juce::KnownPluginList& list)
{
    juce::PluginDescription description;
    description.pluginFormatName = "custom";
    description.category = "Native";
    description.manufacturerName = "Tarnhollow Software";
    description.isInstrument = false;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;

    for (const auto& effect : internalEffects)
    {
        description.name = effect.name;
        description.descriptiveName = effect.name;
        description.fileOrIdentifier = effect.name;
        description.uniqueId = effect.typeCode;
        list.addType (description);
    }
}

void MySharedData::loadPluginList()
{
    const auto file = pluginListFile();

    if (! file.existsAsFile())
        file.create();

    // Only a regular file is read: a FIFO would hold this thread for good, a device
    // could be read until memory ends. The next write puts a regular file in its place.
    if (isRegularFile (file))
        if (const auto xml = StoredTreeReader::parseXml (file.loadFileAsString()))
            knownPluginList.recreateFromXml (*xml);

    addInternalEffects (knownPluginList);
}

void MySharedData::resetPluginList()
{
    knownPluginList.clear();
    addInternalEffects (knownPluginList);
}

juce::Array<juce::PluginDescription> MySharedData::getEffectPluginList() const
{
    juce::Array<juce::PluginDescription> effects;

    // Same rule as adding to a known-plug-in list: new entries go to the front,
    // a duplicate replaces its match in place.
    for (const auto& description : knownPluginList.getTypes())
    {
        if (description.isInstrument)
            continue;

        auto* match = std::find_if (effects.begin(), effects.end(),
                                    [&] (const juce::PluginDescription& d) { return d.isDuplicateOf (description); });

        if (match != effects.end())
            *match = description;
        else
            effects.insert (0, description);
    }

    return effects;
}

void MySharedData::writePluginList()
{
    const auto xml = knownPluginList.createXml();

    if (xml == nullptr || ! userRoot.createDirectory())
        return;

    // The framework's default format: declaration, 60-column wrap, CR LF. Written
    // through a temporary file beside the target.
    xml->writeTo (pluginListFile());
}
