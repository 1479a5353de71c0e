// Single presets of the store: records by id and preset files downloaded into the
// user's preset folders.
#include "web/API_Adaptor.h"

#include "core/InternalPlugin.h"
#include "core/WebLinks.h"
#include "web/RequestParts.h"

using namespace request_parts;

ApiReply API_Adaptor::getPreset (int presetId)
{
    auto url = serviceUrl ("/presets/get_preset/").withParameter ("preset_id", juce::String (presetId));

    if (const auto email = loggedInEmail(); email.isNotEmpty())
        url = url.withParameter ("user_email", email);

    return performRequest (url, false);
}

juce::URL API_Adaptor::presetDownloadUrl (const juce::String& presetName, const juce::String& productName)
{
    return serviceUrl ("/presets/download_preset/")
        .withParameter ("preset_name", presetName)
        .withParameter ("product_name", withoutMakerPrefix (productName));
}

void API_Adaptor::downloadPresetFile (const juce::String& presetName, const juce::String& productName)
{
    const auto url = presetDownloadUrl (presetName, productName);

    // Both names come from store records and preset files: the target is only ever
    // the one localFileForUrl allows, and none (nothing queued) for a name that
    // would leave its folder.
    downloadToFile (url, localFileForUrl (url));
}

void API_Adaptor::downloadPreset (const juce::String& presetName, InternalPlugin& processor)
{
    downloadPresetFile (presetName, processor.getName());
}
