/*
 * Maps a web link to the local file it stands for. The preset download address is resolved from
 * its product and preset parameters, any other link from its decoded path below the downloads
 * folder. Both routes test the built path against its base folder, and an invalid File means the
 * link has no local counterpart.
 */
#include "core/WebLinks.h"

#include "core/InternalPlugin.h"
#include "core/OutsideFiles.h"
#include "core/StoredPath.h"
#include "plugin/Defaults.h"
#include "web/ServiceAddress.h"

namespace
{
// A name from a link that must stay one plain file name.
bool isPlainName (const juce::String& name)
{
    return ! name.containsAnyOf ("/\\") && name != "." && name != ".." && ! holdsControlCharacters (name);
}

juce::String parameterValue (const juce::URL& url, const juce::String& name)
{
    // A missing parameter reads as empty, just like one given without a value.
    const int index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

juce::File insideOrInvalid (const juce::File& file, const juce::File& base)
{
    return file.isAChildOf (base) ? file : juce::File();
}

juce::File presetFile (const juce::URL& url)
{
    const auto product = parameterValue (url, "product_name");
    const auto preset = parameterValue (url, "preset_name");

    if (! isPlainName (product) || ! isPlainName (preset))
        return {};

    // An empty preset yields the folder itself, which is not its own child, so the result is
    // invalid.
    if (product.equalsIgnoreCase ("SFZ"))
        return insideOrInvalid (sampleBanksDir.getChildFile (preset), sampleBanksDir);

    // Named as every preset file is, so a lookup by the preset's name finds it.
    const auto fileName = InternalPlugin::presetFileNameFor (preset);

    if (fileName.isEmpty())
        return {};

    auto folder = product.isEmpty() ? userPresetsDir : userPresetsDir.getChildFile (product);
    return insideOrInvalid (folder.getChildFile (fileName + ".fx"), userPresetsDir);
}

juce::File mediaFile (const juce::URL& url, const juce::String& text)
{
    // Decoded before splitting, so an escaped separator or ".." is seen as one.
    const auto path = fixStoredPath (decodedOutsidePath (url));

    juce::StringArray segments;
    segments.addTokens (path, "/", {});
    // Leading, doubled and "." segments drop out: "/a//./b" leaves a and b.
    segments.removeEmptyStrings (false);
    segments.removeString (".");

    if (segments.isEmpty() || segments.contains (".."))
        return {};

    if (text.contains ("vivov-arazad"))
        segments.insert (0, "API");

    auto file = downloadsDir;

    for (const auto& segment : segments)
        file = file.getChildFile (segment);

    // On POSIX, getChildFile takes a segment starting with "~" as an absolute path, which would
    // leave the downloads folder.
    if (! file.isAChildOf (downloadsDir))
        return {};

    // A preview gives way to a full-quality file downloaded beside it.
    if (file.getFullPathName().endsWith ("_p.mp3"))
    {
        // "song_p.mp3" gives "song"; the first extension in list order whose file exists wins,
        // otherwise the preview's own path is returned, whether or not it exists.
        const auto base = file.getFileNameWithoutExtension().dropLastCharacters (2);

        for (const auto& extension : audioFileExtensions)
        {
            const auto full = file.getSiblingFile (base + extension);

            if (full.existsAsFile())
                return full;
        }
    }

    return file;
}
} // namespace

juce::File localFileForUrl (const juce::URL& url)
{
    const auto text = url.toString (false);

    if (text == getServiceRoot() + "/presets/download_preset/")
        return presetFile (url);

    return mediaFile (url, text);
}
