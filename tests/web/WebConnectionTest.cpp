#include "web/API_Adaptor.h"
#include "web/WebConnection.h"

#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class Redirects  : public ::testing::Test
{
protected:
    Redirects()
    {
        // "/r/<n>/" sends n more same-origin hops before the answer.
        server.setHandler ("/r/", [] (const RecordedRequest& request)
                           {
                               // The number ends at the slash: "/r/5/" gives 5 and leads to
                               // "/r/4/", and "/r/0/" ends the chain with the answer.
                               const auto hops = request.path.fromFirstOccurrenceOf ("/r/", false, false).getIntValue();
                               return hops > 0 ? StandInReply::redirect (302, "/r/" + juce::String (hops - 1) + "/")
                                               : StandInReply::json (StandInServer::defaultJson);
                           });
    }

    juce::URL at (const juce::String& path) const { return juce::URL (server.getRoot() + path); }

    StandInServer server, elsewhere;
    ScopedServiceRoot root { server.getRoot() };
    // Declared last so that it is destroyed first, while the servers and the service root still
    // stand.
    API_Adaptor client;
};
} // namespace

TEST_F (Redirects, FollowsAtMostFiveHops)
{
    // n hops take n + 1 requests: "/r/5/" down to "/r/0/" makes six, and the last one brings k.
    EXPECT_EQ ((int) client.performRequest (at ("/r/5/"), true).tree["k"], 1);
    EXPECT_EQ (server.getRequests().size(), 6u);

    // "/r/6/" to "/r/1/" are sent, six requests on top of the earlier six, and the redirect to
    // "/r/0/" is dropped. The caller gets an empty reply, not the text of the last redirect.
    const auto tooMany = client.performRequest (at ("/r/6/"), true);
    EXPECT_TRUE (tooMany.replyText.isEmpty());
    EXPECT_EQ (server.getRequests().size(), 12u);  // the sixth hop is not taken
}

TEST_F (Redirects, MethodAndBodyByStatus)
{
    struct Case { int status; const char* method; bool keepsFields; };

    // 307 and 308 repeat the request as it was, with its method and body. After the other three a
    // POST goes on as a GET and its fields are left behind.
    for (auto c : { Case { 307, "POST", true }, Case { 308, "POST", true }, Case { 301, "GET", false },
                    Case { 302, "GET", false }, Case { 303, "GET", false } })
    {
        const auto from = "/from/" + juce::String (c.status) + "/";
        const auto to = "/to/" + juce::String (c.status) + "/";
        server.setReply (from, StandInReply::redirect (c.status, to));

        const auto reply = client.performRequest (at (from).withParameter ("user", "u").withParameter ("pw", "p"), true);
        EXPECT_EQ ((int) reply.tree["k"], 1) << c.status;

        const auto followed = server.getRequests (to);
        ASSERT_EQ (followed.size(), 1u) << c.status;
        EXPECT_EQ (followed[0].method, c.method) << c.status;
        EXPECT_EQ (followed[0].fieldNames.joinIntoString (","), c.keepsFields ? "user,pw" : "") << c.status;
        // field finds query parameters too, as the download test below relies on, so an empty
        // value also rules out that the password moved into the address of the GET.
        EXPECT_EQ (followed[0].field ("pw"), c.keepsFields ? "p" : "") << c.status;
    }
}

TEST_F (Redirects, OnlyHttpsOrTheSameOriginIsFollowed)
{
    // Absolute and relative forms of the same origin are followed.
    server.setReply ("/abs/", StandInReply::redirect (307, server.getRoot() + "/t/abs/"));
    // A relative target is resolved against the path that sent it, so "b/" from "/rel/a/" means
    // "/rel/a/b/" and not "/b/".
    server.setReply ("/rel/a/", StandInReply::redirect (307, "b/"));
    EXPECT_EQ ((int) client.performRequest (at ("/abs/"), true).tree["k"], 1);
    EXPECT_EQ ((int) client.performRequest (at ("/rel/a/"), true).tree["k"], 1);
    EXPECT_EQ (server.getRequests ("/rel/a/b/").size(), 1u);

    // Plain http on another port is another origin: a posted password must not go there.
    for (int status : { 307, 302 })
    {
        const auto from = "/away/" + juce::String (status) + "/";
        // After a 302 the request would go on without the password, but it is refused all the
        // same, because the target itself is plain http on a foreign origin.
        server.setReply (from, StandInReply::redirect (status, elsewhere.getRoot() + "/t/stolen/"));

        const auto reply = client.performRequest (at (from).withParameter ("pw", "secret"), true);
        EXPECT_TRUE (reply.replyText.isEmpty()) << status;
        EXPECT_EQ (reply.tree.getNumProperties(), 0) << status;
    }

    // Leaves time for a request sent by mistake to arrive, or the empty record below would prove
    // little.
    juce::Thread::sleep (200);
    EXPECT_TRUE (elsewhere.getRequests().empty());
}

TEST_F (Redirects, DownloadsFollowTheSameRules)
{
    const auto folder = downloadsDir.getChildFile ("redirected");
    server.setReply ("/media/moved.wav", StandInReply::redirect (302, "/media/here.wav?v=2"));
    server.setReply ("/media/here.wav", StandInReply::bytes (juce::MemoryBlock ("abc", 3)));
    server.setReply ("/media/away.wav", StandInReply::redirect (302, elsewhere.getRoot() + "/media/here.wav"));

    client.downloadToFile (at ("/media/moved.wav"), folder.getChildFile ("moved.wav"));
    client.downloadToFile (at ("/media/away.wav"), folder.getChildFile ("away.wav"));
    // The three are moved.wav, the here.wav it leads to, and away.wav, whose redirect is not
    // followed. The downloads may still be running when downloadToFile returns, so the test waits
    // for the requests and then for the file.
    ASSERT_TRUE (server.waitForRequests (3, StandInServer::maxWaitMs));
    ASSERT_TRUE (waitFor ([&] { return folder.getChildFile ("moved.wav").existsAsFile(); }));
    EXPECT_EQ (folder.getChildFile ("moved.wav").loadFileAsString(), "abc");
    // The query in the redirect's target has to reach the server with the path.
    EXPECT_EQ (server.getRequests ("/media/here.wav").at (0).field ("v"), "2");
    EXPECT_FALSE (folder.getChildFile ("away.wav").exists());
    EXPECT_TRUE (elsewhere.getRequests().empty());
}

TEST (WebConnectionHeaders, OnlyPlainHeaderLinesAreAccepted)
{
    // Credentials, cookies, Host and Content-Length are refused by name, in lower case too. A line
    // break inside an entry is refused because it would smuggle in a second header line. A name
    // must be there and hold no space, while the space after the colon is optional.
    const std::pair<const char*, bool> cases[] = {
        { "Pragma: no-cache", true },
        { "Cache-Control: no-cache, no-store, must-revalidate", true },
        { "X-Client-Version:8.30", true },
        { "Authorization: Basic dTpw", false },
        { "proxy-authorization: Basic dTpw", false },
        { "Cookie: session=1", false },
        { "Host: elsewhere.example", false },
        { "Content-Length: 0", false },
        { "Pragma: no-cache\r\nAuthorization: Basic dTpw", false },
        { "Pragma: no-cache\nCookie: a", false },
        { "Bad Name: x", false },
        { "no colon", false },
        { ": empty name", false },
        { "", false },
    };

    for (const auto& [line, allowed] : cases)
        EXPECT_EQ (WebConnection::isAllowedHeaderLine (line), allowed) << line;
}

TEST (WebConnectionHeaders, EveryHopCarriesTheLinesAndARefusedSetKeepsNone)
{
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    server.setReply ("/from/", StandInReply::redirect (302, "/to/"));

    {
        WebConnection connection (juce::URL (server.getRoot() + "/from/"), false, 6000);
        // Has to come before open, which sends the request and follows the redirect itself.
        ASSERT_TRUE (connection.setExtraHeaders ({ "Pragma: no-cache", "X-Check: 1" }));
        ASSERT_TRUE (connection.open());
    }

    const auto requests = server.getRequests();
    // One request for "/from/" and one for "/to/"; the second is a new request, so the lines must
    // be sent again with it.
    ASSERT_EQ (requests.size(), 2u);

    for (const auto& request : requests)
    {
        EXPECT_EQ (request.headers["Pragma"], "no-cache") << request.path;
        EXPECT_EQ (request.headers["X-Check"], "1") << request.path;
    }

    WebConnection refused (juce::URL (server.getRoot() + "/plain/"), false, 6000);
    ASSERT_TRUE (refused.setExtraHeaders ({ "X-Check: 2" }));
    // A set is taken or refused as a whole: the Cookie line fails the call, and X-Other, though
    // formed like X-Check, is not sent either.
    EXPECT_FALSE (refused.setExtraHeaders ({ "X-Other: 3", "Cookie: a=b" }));
    ASSERT_TRUE (refused.open());
    const auto plain = server.getRequests ("/plain/");
    ASSERT_EQ (plain.size(), 1u);
    EXPECT_EQ (plain[0].headers["X-Check"], "2");  // the earlier lines stay
    EXPECT_TRUE (plain[0].headers["X-Other"].isEmpty());
    EXPECT_TRUE (plain[0].headers["Cookie"].isEmpty());
}
