// The web client's reads of user accounts.
#include "web/API_Adaptor.h"

#include "web/JsonToJuceReader.h"
#include "web/ServiceAddress.h"
#include "web/WebConnection.h"

juce::ValueTree API_Adaptor::fetchUserData (const juce::String& email, bool waitForReply)
{
    const auto url = juce::URL (getServiceRoot() + "/registration/get_user_info/")
                         .withParameter ("user_email", email);

    if (! waitForReply)
    {
        addRequest (url, 1, {});
        return {};
    }

    juce::ValueTree result ("userData");
    JsonToJuceReader::parse (WebConnection::fetchText (url, true, userDataTimeoutMs), result);
    return result;
}
