// The maker's version list, the user's profile picture, and stopping the request in
// flight for a download.
#include "web/API_Adaptor.h"

#include "core/DisplayMessage.h"
#include "core/OutsideFiles.h"
#include "plugin/Globals.h"
#include "web/JsonToJuceReader.h"
#include "web/RequestParts.h"
#include "web/WebConnection.h"

void API_Adaptor::getAllCurrentVersions()
{
    addRequest (request_parts::serviceUrl ("/updates/get_all_current_versions/").withParameter ("OS", "Windows"), 1, {});
}

void API_Adaptor::uploadProfileImage (const juce::File& picture)
{
    // Always sent as JPEG, whatever the picture box wrote. Only a regular file is read:
    // a FIFO or device in its place would hold this thread for good, so anything else
    // goes as an empty picture, as a missing file does.
    auto url = request_parts::serviceUrl ("/registration/upload_profile_image/");
    url = isRegularFile (picture) ? url.withFileToUpload ("profile_image", picture, "image/jpeg")
                                  : url.withDataToUpload ("profile_image", picture.getFileName(), {}, "image/jpeg");
    url = url.withParameter ("user_email", apiUserData.hasProperty ("email") ? apiUserData["email"].toString()
                                                                             : juce::String ("none"));

    // On the worker, so a slow service holds no view; the outcome is shown from there,
    // and a failure's report goes out on the same thread, cancelled with the client.
    postThenHandleOnWorker (url, profileImageTimeoutMs, [this] (const juce::String& text)
    {
        if (threadShouldExit())
            return;  // the client is going away

        juce::ValueTree response ("response");

        // The reader takes an empty text for valid JSON, but here it means no answer came.
        if (text.trim().isEmpty() || ! JsonToJuceReader::parse (text, response))
        {
            showDisplayMessage ("connection error");
            postOnWorker (errorEmailRequest ("ERROR", "connection error trying to upload preset"), errorEmailTimeoutMs);
            return;
        }

        if (response.hasProperty ("errorMessage"))
        {
            const auto message = response["errorMessage"].toString();
            showDisplayMessage (message);
            postOnWorker (errorEmailRequest ("ERROR", "connection error " + message), errorEmailTimeoutMs);
            return;
        }

        showDisplayMessage ("Profile Updated");
    });
}

void API_Adaptor::abortAndDownload (const juce::String& address)
{
    // The next start of the worker clears its stop and takes up the download.
    stopWorker();
    downloadUrl (juce::URL (address));
}
