// The account refresh happens once per process, so each test relies on running in a
// process of its own (as ctest runs them).
#include "core/TestProcessor.h"
#include "plugin/MySharedData.h"
#include "plugin/ProductIdentity.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

const char* const userInfoPath = "/registration/get_user_info/";

class AccountRefresh : public ::testing::Test
{
protected:
    // Declared before root, which takes its address from it. Members are destroyed in reverse
    // order, so the server outlives root.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();

    void TearDown() override
    {
        // The processors were made on the message thread and are destroyed there too, while the
        // server still exists.
        runOnMessageThread ([this] { processors.clear(); });
        drainMessageQueue();
    }

    // Builds processors that register a parameter each, as every effect's constructor does.
    void makeProcessors (int count)
    {
        runOnMessageThread ([this, count]
                            {
                                for (int i = 0; i < count; ++i)
                                {
                                    auto p = std::make_unique<TestProcessor>();
                                    p->addTestParameter ("A");
                                    p->registerParameters();
                                    processors.push_back (std::move (p));
                                }
                            });
    }

    // Waits until every processor's client, which the refresh goes through, has
    // sent all it queued.
    void settleProcessors()
    {
        std::vector<API_Adaptor*> clients;
        runOnMessageThread ([&] { for (auto& p : processors) clients.push_back (&p->apiClient); });

        // A fatal assertion in a helper leaves the helper alone: the calling test goes on to its
        // next line.
        ASSERT_TRUE (clientsSettle (clients));
    }

    // Settles the clients before looking, as a request still queued would be missing from the
    // server's list and the check would pass too early.
    void expectNoUserRequest()
    {
        settleProcessors();
        EXPECT_TRUE (server.getRequests (userInfoPath).empty());
    }

    std::vector<std::unique_ptr<TestProcessor>> processors;
};

TEST_F (AccountRefresh, LoggedInUserWithoutIdIsReadOncePerProcess)
{
    runOnMessageThread ([this] { shared->userData.setProperty ("email", "ada@example.com", nullptr); });
    // Three processors are made together, and a fourth follows once the first request has arrived
    // and the clients have settled. Four processors must still add up to one request.
    makeProcessors (3);

    ASSERT_TRUE (server.waitForRequests (1, 5000, userInfoPath));
    // The wait above ends at the first request, so settling gives a surplus one from the other
    // processors time to arrive and be counted.
    settleProcessors();
    makeProcessors (1);
    settleProcessors();

    const auto requests = server.getRequests (userInfoPath);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    // Compares the whole list of field names, so an extra field in the request fails the test as
    // well.
    EXPECT_EQ (requests[0].fieldNames, juce::StringArray ({ "user_email" }));
    EXPECT_EQ (requests[0].field ("user_email"), "ada@example.com");
    EXPECT_TRUE (InternalPlugin::accountRefreshRequested);
}

TEST_F (AccountRefresh, PlaceholderAddressSendsNothing)
{
    runOnMessageThread ([this] { shared->userData.setProperty ("email", loggedOutUserEmail, nullptr); });
    makeProcessors (2);
    expectNoUserRequest();

    // Nobody was logged in, so a later log-in still gets its refresh.
    EXPECT_FALSE (InternalPlugin::accountRefreshRequested);
}

// Two cases in one process: an address whose user id is already known, then an empty address with
// no id.
TEST_F (AccountRefresh, KnownUserIdOrEmptyAddressSendsNothing)
{
    runOnMessageThread ([this]
                        {
                            shared->userData.setProperty ("email", "ada@example.com", nullptr);
                            shared->userData.setProperty ("userId", 42, nullptr);
                        });
    makeProcessors (1);
    // The flag is set although nothing needs to be sent: a logged-in user whose id is known counts
    // as refreshed.
    EXPECT_TRUE (InternalPlugin::accountRefreshRequested);

    runOnMessageThread ([this]
                        {
                            shared->userData.removeProperty ("userId", nullptr);
                            shared->userData.setProperty ("email", "", nullptr);
                            // Called directly on the existing processor, so the second case needs
                            // no new one.
                            processors.front()->refreshAccount();
                        });
    // One check covers both cases, since the server lists what it has received since the test
    // began.
    expectNoUserRequest();
}

TEST_F (AccountRefresh, UserRecordReplyFillsTheUserDataOnlyForThatUser)
{
    // Set before a processor exists, because making one may send the request at once.
    server.setReply (userInfoPath, StandInReply::json ("{\"email\":\"ada@example.com\",\"userId\":7,\"name\":\"Ada\"}"));
    runOnMessageThread ([this] { shared->userData.setProperty ("email", "ada@example.com", nullptr); });
    makeProcessors (1);
    ASSERT_TRUE (server.waitForRequests (1, 5000, userInfoPath));

    auto& p = *processors.front();
    const juce::URL userInfoUrl (getServiceRoot() + userInfoPath);
    // The record may still wait in the client's store or may already have been moved into the user
    // data, so either place ends the wait.
    ASSERT_TRUE (waitFor ([&] { return p.apiClient.getReply (userInfoUrl).tree.hasProperty ("userId")
                                       || shared->userData.hasProperty ("userId"); }));

    // Applies the reply on the message thread here and now, so the checks below need not wait for
    // it to be handled elsewhere.
    runOnMessageThread ([&p] { p.handleApiReplies(); });
    EXPECT_EQ ((int) shared->userData["userId"], 7);
    EXPECT_EQ (shared->getUserName(), "Ada");

    // Another user's record, read by id, leaves the logged-in user's data alone.
    runOnMessageThread ([&]
                        {
                            // Hands the client a reply body directly, with no request. Its address
                            // is not the logged-in one, so the id must stay 7 and not become 9.
                            p.apiClient.handleReply (userInfoUrl, "{\"email\":\"bob@example.com\",\"userId\":9}");
                            p.handleApiReplies();
                        });
    EXPECT_EQ ((int) shared->userData["userId"], 7);
    EXPECT_EQ (shared->getUserEmail(), "ada@example.com");
}
} // namespace

TEST (FetchUserData, WaitingReturnsTheFilledRecordAndQueuedReturnsNothing)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    server.setReply (userInfoPath, StandInReply::json ("{\"userId\":5,\"name\":\"Ada\"}"));

    API_Adaptor client;
    // The capitals and the plus sign test the encoding: an unescaped plus in a form field would be
    // read as a space. The field is compared with the same text below.
    const auto waited = client.fetchUserData ("Ada+1@Example.com", true);
    EXPECT_TRUE (waited.hasType ("userData"));
    EXPECT_EQ ((int) waited["userId"], 5);
    // An empty address in the returned entry shows that no reply is stored for this URL.
    EXPECT_EQ (client.getReply (juce::URL (server.getRoot() + userInfoPath)).url.toString (false), "")
        << "a waiting read stores nothing";

    auto requests = server.getRequests (userInfoPath);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].field ("user_email"), "Ada+1@Example.com");

    // Without waiting, the caller gets an invalid tree at once, and the record turns up later in
    // the client's store under the request's URL.
    EXPECT_FALSE (client.fetchUserData ("ada@example.com", false).isValid());
    ASSERT_TRUE (waitFor ([&] { return client.getReply (juce::URL (server.getRoot() + userInfoPath)).tree.hasProperty ("userId"); }));
}

// With nothing listening on the port, a waiting read still returns a valid tree of the usual type,
// only empty. Callers have to look for properties, as validity does not tell failure from success.
TEST (FetchUserData, NoServiceGivesAnEmptyRecord)
{
    ScopedServiceRoot root ("http://127.0.0.1:" + juce::String (closedPort()));
    API_Adaptor client;
    const auto waited = client.fetchUserData ("ada@example.com", true);
    EXPECT_TRUE (waited.hasType ("userData"));
    EXPECT_EQ (waited.getNumProperties(), 0);
    EXPECT_EQ (waited.getNumChildren(), 0);
}
