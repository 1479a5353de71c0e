// The store's audio clips: records by id or file name, downloads of a clip's file,
// uploads of the user's audio and of clip thumbnails; and the store's preset record.
#include "web/API_Adaptor.h"

#include "core/OutsideFiles.h"
#include "core/WebLinks.h"
#include "plugin/Globals.h"
#include "plugin/ProductIdentity.h"
#include "web/JsonToJuceReader.h"
#include "web/RequestParts.h"
#include "web/ServiceAddress.h"
#include "web/WebConnection.h"

using namespace request_parts;

namespace
{
const char* const audioInfoPath = "/audioclip/get_audio_info/";

// The full file when the store has one, else the preview; a present but empty
// "download_link" still wins and means there is nothing to fetch.
juce::String chooseDownloadLink (const juce::String& replyText)
{
    juce::ValueTree resp ("resp");
    JsonToJuceReader::parse (replyText, resp);

    if (resp.hasProperty ("download_link"))
        return resp["download_link"].toString();

    if (resp.hasProperty ("preview_link"))
        return resp["preview_link"].toString();

    return {};
}

// The link's path after its host, without the query, still escaped: the local
// file is chosen from it by one decoding, so a name that holds an escape of its
// own ("%25") keeps it.
juce::String linkPath (const juce::String& link)
{
    const auto schemeEnd = link.indexOf ("://");
    const auto hostStart = schemeEnd >= 0 ? schemeEnd + 3 : 0;
    const auto slash = link.indexOfChar (hostStart, '/');

    if (slash < 0)
        return {};

    auto path = link.substring (slash + 1);
    const auto query = path.indexOfChar ('?');

    return query >= 0 ? path.substring (0, query) : path;
}

} // namespace

juce::ValueTree API_Adaptor::getAudioInfoByName (const juce::String& fileName, bool waitForReply, const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};

    auto url = serviceUrl (audioInfoPath);

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    if (apiUserData.hasProperty ("email"))
        url = url.withParameter ("email", userEmail());

    url = url.withParameter ("filename", fileName);

    if (! waitForReply)
    {
        addRequest (url, 1, {});
        return {};
    }

    // This request's own reply: the newest stored one may be another that the
    // client's thread stored meanwhile.
    const auto stored = storeReply (url, WebConnection::fetchText (url, true, audioInfoTimeoutMs));
    sendChangeMessage();
    return stored.tree;
}

juce::URL API_Adaptor::getAudioInfo (int clipId, bool waitForReply, bool owned)
{
    if (clipId < 0)
        return {};

    auto url = serviceUrl (audioInfoPath).withParameter ("id", juce::String (clipId));

    if (owned)
        url = url.withParameter ("owned", "1");

    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());

    if (! waitForReply)
    {
        addRequest (url, 1, {});
        return url;
    }

    handleReply (url, WebConnection::fetchText (url, true, audioInfoTimeoutMs));
    return url;
}

void API_Adaptor::downloadClip (int clipId, const juce::String& pack, bool owned)
{
    auto url = serviceUrl (audioInfoPath).withParameter ("id", juce::String (clipId));

    if (apiUserData.hasProperty ("email"))
        url = url.withParameter ("email", userEmail());

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    if (owned)
        url = url.withParameter ("owned", "1");

    const auto link = chooseDownloadLink (WebConnection::fetchText (url, true, clipDownloadTimeoutMs));

    if (link.isNotEmpty())
        downloadUrl (juce::URL (link));
}

void API_Adaptor::downloadAudioByName (const juce::String& fileName, const juce::String& pack)
{
    if (fileName.isEmpty())
        return;

    auto url = serviceUrl (audioInfoPath);

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    url = url.withParameter ("file", fileName);

    if (userEmail().isNotEmpty())
        url = url.withParameter ("email", userEmail());

    const auto link = chooseDownloadLink (WebConnection::fetchText (url, true, audioUploadTimeoutMs));

    if (link.isEmpty())
        return;

    // The path stands as a whole address, so its first element takes the host's
    // place; localFileForUrl decodes it once and keeps the target inside the
    // downloads folder.
    const auto path = linkPath (link);

    if (path.isEmpty())
        return;

    downloadToFile (juce::URL (link), localFileForUrl (juce::URL (path)));
}

juce::URL API_Adaptor::audioUploadRequest (const juce::File& audioFile, const juce::String& pack)
{
    if (! isRegularFile (audioFile) || audioFile.getSize() > maxAudioUploadBytes || userId() == -1)
        return {};

    auto url = serviceUrl (audioUploadPath)
                   .withParameter ("user_id", juce::String (userId()))
                   .withParameter ("title", audioFile.getFileNameWithoutExtension());

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    return url.withFileToUpload ("audio_file", audioFile, "audio/wav");
}

juce::ValueTree API_Adaptor::uploadAudio (const juce::File& audioFile, const juce::String& pack)
{
    const auto url = audioUploadRequest (audioFile, pack);

    if (url.isEmpty())
        return {};

    // This upload's own reply: the newest stored one may be another that the
    // client's thread stored meanwhile.
    return storeReply (url, WebConnection::fetchText (url, true, audioUploadTimeoutMs)).tree;
}

bool API_Adaptor::queueAudioUpload (const juce::File& audioFile, const juce::String& pack)
{
    const auto url = audioUploadRequest (audioFile, pack);

    if (url.isEmpty())
        return false;

    addRequest (url, 4, {});
    return true;
}

void API_Adaptor::setAudioThumbnail (int clipId, const juce::File& picture, bool waitForReply)
{
    if (! isRegularFile (picture) || picture.getSize() > maxThumbnailBytes)
        return;

    const auto url = serviceUrl ("/audioclip/set_audio_thumbnail/")
                         .withParameter ("id", juce::String (clipId))
                         .withFileToUpload ("thumb_file", picture, "image/png");

    if (waitForReply)
        WebConnection::fetchText (url, true, audioUploadTimeoutMs);
    else
        addRequest (url, 4, {});
}

ApiReply API_Adaptor::getPresetByName (const juce::String& productName, const juce::String& presetName, bool waitForReply)
{
    auto url = serviceUrl ("/presets/get_preset/")
                   .withParameter ("preset_name", presetName)
                   .withParameter ("product_name", productName);

    if (const auto email = loggedInEmail(); email.isNotEmpty())
        url = url.withParameter ("user_email", email);

    return performRequest (url, waitForReply);
}

void API_Adaptor::uploadPreset (juce::ValueTree preset, const juce::String& presetFilePath)
{
    preset.setProperty ("product_version", productVersionText(), nullptr);

    auto url = serviceUrl ("/presets/upload_preset/");

    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto key = preset.getPropertyName (i);
        const auto name = key.toString();
        const auto value = preset[key].toString();

        if (name.isEmpty() || value.isEmpty() || name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned"))
            continue;

        url = url.withParameter (name, value);
    }

    if (const auto asset = preset.getChildWithName ("asset"); asset.isValid())
        if (const int clipId = asset.getProperty ("id", -1); clipId != -1)
            url = url.withParameter ("audio_clip", juce::String (clipId));

    if (juce::File::isAbsolutePath (presetFilePath))
        url = url.withFileToUpload ("preset_file", juce::File (presetFilePath), "txt");

    url = url.withParameter ("user_email", userEmail());
    performRequest (url, false);
}

juce::URL API_Adaptor::addPresetToPackRequest (int presetId, int packId)
{
    return serviceUrl ("/presets/add_preset_to_pack/")
        .withParameter ("preset_id", juce::String (presetId))
        .withParameter ("pack_id", juce::String (packId));
}

void API_Adaptor::addPresetToPack (int presetId, int packId)
{
    // The answer says nothing the caller acts on.
    WebConnection::fetchText (addPresetToPackRequest (presetId, packId), true, addPresetToPackTimeoutMs);
}
