#include "browser/PropertiesBox.h"

juce::URL getStoreLink (const juce::ValueTree& record)
{
    static const juce::Identifier assetKey ("asset"), downloadKey ("download_link"), previewKey ("preview_link");

    auto asset = record.getChildWithName (assetKey);
    const auto& source = asset.isValid() ? asset : record;

    if (source.hasProperty (downloadKey))
        return juce::URL (source[downloadKey].toString());

    if (source.hasProperty (previewKey))
        return juce::URL (source[previewKey].toString());

    return {};
}
