// The web client's account requests: log-in, sign-up and the user's record. The
// blocking ones touch no state of the client and store nothing; their fields (the
// password among them) are never logged or written anywhere.
#include "web/API_Adaptor.h"

#include "plugin/Globals.h"
#include "web/JsonToJuceReader.h"
#include "web/RequestParts.h"
#include "web/WebConnection.h"

namespace
{
const char* const userInfoPath = "/registration/get_user_info/";

// A blocking post read into a new tree of that name; valid and empty when nothing
// (or no JSON) came back.
juce::ValueTree postForTree (const juce::URL& url, int timeoutMs, const juce::Identifier& treeName)
{
    juce::ValueTree result (treeName);
    JsonToJuceReader::parse (WebConnection::fetchText (url, true, timeoutMs), result);
    return result;
}
} // namespace

juce::URL API_Adaptor::userDataRequest (const juce::String& email)
{
    return request_parts::serviceUrl (userInfoPath).withParameter ("user_email", email);
}

juce::URL API_Adaptor::loginRequest (const juce::String& email, const juce::String& password)
{
    // The opener refuses to carry this body to another origin on a redirect.
    return request_parts::serviceUrl ("/customer/login/")
        .withParameter ("email", email)
        .withParameter ("password", password);
}

juce::URL API_Adaptor::signUpRequest (const juce::String& email, const juce::String& userName, const juce::String& password)
{
    return request_parts::serviceUrl ("/customer/register/")
        .withParameter ("email", email)
        .withParameter ("password", password)
        .withParameter ("user_name", userName);
}

juce::URL API_Adaptor::setUserInfoRequest (const juce::ValueTree& info)
{
    // Empty, not the logged-out placeholder, when nobody is logged in.
    auto url = request_parts::serviceUrl ("/registration/set_user_info/")
                   .withParameter ("user_email", apiUserData["email"].toString());

    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i);

        if (const auto value = info[name].toString(); value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }

    return url;
}

juce::ValueTree API_Adaptor::fetchUserData (const juce::String& email, bool waitForReply)
{
    const auto url = userDataRequest (email);

    if (! waitForReply)
    {
        addRequest (url, 1, {});
        return {};
    }

    return postForTree (url, userDataTimeoutMs, "userData");
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    return postForTree (loginRequest (email, password), loginTimeoutMs, "response");
}

juce::ValueTree API_Adaptor::signUp (const juce::String& email, const juce::String& userName, const juce::String& password)
{
    return postForTree (signUpRequest (email, userName, password), signUpTimeoutMs, "response");
}

void API_Adaptor::setUserInfo (const juce::ValueTree& info)
{
    // Nobody reads the answer, so nobody waits for it.
    postThenHandleOnWorker (setUserInfoRequest (info), setUserInfoTimeoutMs, nullptr);
}

juce::ValueTree API_Adaptor::getUserInfo (int userId)
{
    if (userId > 0)
        addRequest (request_parts::serviceUrl (userInfoPath).withParameter ("user_id", juce::String (userId)), 1, {});

    return {};
}
