#include "web/API_Adaptor.h"

#include "plugin/Globals.h"
#include "support/LogCapture.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreClientTest.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class AccountRequests  : public StoreClientTest<>
{
};
} // namespace

TEST_F (AccountRequests, LoginAndSignUpSendTheirFieldsAndReturnTheReplyStoringNothing)
{
    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    const auto loggedIn = client.login ("a@example.invalid", "pw");
    EXPECT_EQ (loggedIn.getType().toString(), "response");
    EXPECT_EQ ((int) loggedIn["id"], 42);

    const auto signedUp = client.signUp ("b@example.invalid", "Bee", "secret");
    EXPECT_EQ (signedUp.getType().toString(), "response");
    EXPECT_EQ (signedUp["name"].toString(), "A");

    const auto logins = server.getRequests (storePaths::login);
    ASSERT_EQ (logins.size(), 1u);
    EXPECT_EQ (logins[0].method, "POST");
    EXPECT_EQ (logins[0].fieldNames, juce::StringArray ({ "email", "password" }));
    EXPECT_EQ (logins[0].fieldValues, juce::StringArray ({ "a@example.invalid", "pw" }));

    // The password goes before the user name, whatever order the call takes them in.
    const auto signUps = server.getRequests (storePaths::signUp);
    ASSERT_EQ (signUps.size(), 1u);
    EXPECT_EQ (signUps[0].fieldNames, juce::StringArray ({ "email", "password", "user_name" }));
    EXPECT_EQ (signUps[0].fieldValues, juce::StringArray ({ "b@example.invalid", "secret", "Bee" }));

    client.setUserInfo (juce::ValueTree ("info"));
    // A change message would arrive through the message queue, so the queue is drained before the
    // recorder is expected to be empty.
    drainMessageQueue();
    EXPECT_EQ (client.replies.size(), 0);
    EXPECT_EQ (recorder.count(), 0);
}

TEST_F (AccountRequests, ARefusedLoginComesBackAsItsTree)
{
    // The refusal is an ordinary reply with an error_message, and the caller gets it as it would
    // get a successful one.
    server.setReply (storePaths::login, storeReplies::json (storeReplies::wrongPasswordJson));
    API_Adaptor client;

    EXPECT_EQ (client.login ("a@example.invalid", "bad")["error_message"].toString(), "Wrong password");
}

// The password must not follow a redirect to another origin, and a plain http one
// least of all.
TEST_F (AccountRequests, LoginIsNotRedirectedToAnotherServer)
{
    StandInServer elsewhere;
    // The second server would answer a login normally, so a followed redirect would show up both
    // in the result and in its request list.
    storeReplies::installDefaults (elsewhere);
    server.setReply (storePaths::login, storeReplies::redirectTo (elsewhere, storePaths::login));
    LogCapture log;
    API_Adaptor client;

    const auto result = client.login ("a@example.invalid", "pa55-secret");
    // A redirect that is not followed gives a valid tree with nothing in it, not an invalid one.
    EXPECT_TRUE (result.isValid());
    EXPECT_EQ (result.getNumProperties(), 0);
    EXPECT_EQ (result.getNumChildren(), 0);
    EXPECT_EQ (server.getRequests (storePaths::login).size(), 1u);
    EXPECT_TRUE (elsewhere.getRequests().empty());
    EXPECT_FALSE (log.all().contains ("pa55-secret"));
}

TEST_F (AccountRequests, UserInfoIsQueuedOnlyForAPositiveId)
{
    API_Adaptor client;

    EXPECT_FALSE (client.getUserInfo (-1).isValid());
    EXPECT_FALSE (client.getUserInfo (0).isValid());
    // This one is invalid as well, because the call is only queued. The single request found
    // below, with user_id 5, shows that -1 and 0 sent nothing.
    EXPECT_FALSE (client.getUserInfo (5).isValid());

    ASSERT_TRUE (waitFor ([&] { return client.getReply (juce::URL (server.getRoot() + juce::String (storePaths::getUserInfo))).tree.hasProperty ("name"); }, 5000));
    const auto posts = server.getRequests (juce::String (storePaths::getUserInfo));
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "user_id" }));
    EXPECT_EQ (posts[0].field ("user_id"), "5");
}

TEST_F (AccountRequests, UserInfoSendsTheUsersEmailAndTheFilledFields)
{
    API_Adaptor client;

    juce::ValueTree info ("info");
    info.setProperty ("name", "N", nullptr);
    // An empty property is left out of the request: the fields below are user_email and name, with
    // no bio.
    info.setProperty ("bio", "", nullptr);

    client.setUserInfo (info);  // nobody logged in: an empty e-mail, not the placeholder
    logIn();
    client.setUserInfo (info);

    // Sent from the client's thread, in the order asked.
    ASSERT_TRUE (server.waitForRequests (2, StandInServer::maxWaitMs, storePaths::setUserInfo));
    const auto posts = server.getRequests (storePaths::setUserInfo);
    ASSERT_EQ (posts.size(), 2u);

    for (const auto& post : posts)
    {
        EXPECT_EQ (post.method, "POST");
        EXPECT_EQ (post.fieldNames, juce::StringArray ({ "user_email", "name" }));
        EXPECT_EQ (post.field ("name"), "N");
    }

    EXPECT_EQ (posts[0].field ("user_email"), "");
    EXPECT_EQ (posts[1].field ("user_email"), "a@example.invalid");
}
