// Links of any scheme but https never leave the process, whether asked for directly,
// as a download or behind a redirect; a body goes to another origin never.
#include "web/API_Adaptor.h"
#include "web/WebConnection.h"

#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// A gopher link sends the bytes after "/_" to any port: here, a whole HTTP request
// that the stand-in would record.
juce::String gopherTo (const StandInServer& s, const juce::String& path)
{
    return "gopher://127.0.0.1:" + juce::String (s.getPort()) + "/_GET%20" + path + "%20HTTP/1.1%0D%0AHost:%20x%0D%0A%0D%0A";
}
} // namespace

TEST (WebSchemes, OnlyHttpsAndTheLoopbackServiceRootAreAllowed)
{
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    const auto port = juce::String (server.getPort());

    struct Case
    {
        juce::String address;
        bool allowed;
    };

    const Case cases[] = {
        { "https://api.example.com/x", true },
        { "HTTPS://api.example.com:8443/x?y=1", true },
        { server.getRoot() + "/media/a.wav", true },
        { "http://127.0.0.1:" + juce::String (server.getPort() + 1) + "/x", false },
        { "http://api.example.com/x", false },
        { "gopher://127.0.0.1:" + port + "/_x", false },
        { "dict://127.0.0.1:" + port + "/x", false },
        { "ftp://example.com/a.wav", false },
        { "file:///etc/passwd", false },
        { "smtp://127.0.0.1/", false },
        { "https:///nohost", false },
        { "https://evil.example\\@api.example.com/", false },
        { "api.example.com/x", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (WebConnection::isAllowedAddress (c.address), c.allowed) << c.address;

    // Outside the tests the service root is https, and no http address passes.
    ScopedServiceRoot real { "https://api.example.com" };
    EXPECT_FALSE (WebConnection::isAllowedAddress (server.getRoot() + "/media/a.wav"));
}

TEST (WebSchemes, ALoopbackSiteRootIsAllowedLikeTheServiceRoot)
{
    StandInServer service, site, other;
    ScopedServiceRoot serviceRoot { service.getRoot() };
    ScopedSiteRoot siteRoot { site.getRoot() + "/" };

    EXPECT_EQ (getSiteRoot(), site.getRoot());
    EXPECT_TRUE (WebConnection::isAllowedAddress (service.getRoot() + "/x"));
    EXPECT_TRUE (WebConnection::isAllowedAddress (site.getRoot() + "/Installers/a.exe"));
    EXPECT_FALSE (WebConnection::isAllowedAddress (other.getRoot() + "/x"));

    // Only the site root's own origin, and only while it is plain http on this machine.
    {
        ScopedSiteRoot remote { "http://site.example" };
        EXPECT_FALSE (WebConnection::isAllowedAddress ("http://site.example/x"));
        EXPECT_FALSE (WebConnection::isAllowedAddress (site.getRoot() + "/x"));
    }

    {
        ScopedSiteRoot secure { "https://127.0.0.1:" + juce::String (site.getPort()) };
        EXPECT_FALSE (WebConnection::isAllowedAddress (site.getRoot() + "/x"));
    }

    // An http redirect from the site to another local port is refused.
    site.setReply ("/hop/", StandInReply::redirect (302, other.getRoot() + "/x"));
    EXPECT_TRUE (WebConnection::fetchText (juce::URL (site.getRoot() + "/hop/"), false, 6000).isEmpty());
    EXPECT_TRUE (other.getRequests().empty());
}

TEST (WebSchemes, ABodyFollowsARedirectOnlyWithinItsOrigin)
{
    using Hop = WebConnection::Hop;
    const juce::String from ("https://api.example.com/login/");

    struct Case
    {
        const char* to;
        int status;
        bool hasBody;
        Hop expected;
    };

    const Case cases[] = {
        { "https://api.example.com/other/", 307, true, Hop::followWithBody },
        { "https://api.example.com:443/other/", 308, true, Hop::followWithBody },
        { "https://cdn.example.com/other/", 307, true, Hop::refuse },
        { "https://cdn.example.com/other/", 308, true, Hop::refuse },
        { "https://api.example.com:8443/other/", 307, true, Hop::refuse },
        { "https://api.example.com@cdn.example.com/", 307, true, Hop::refuse },
        { "https://cdn.example.com/other/", 307, false, Hop::followWithoutBody },
        { "https://cdn.example.com/other/", 302, true, Hop::followWithoutBody },
        { "https://cdn.example.com/other/", 303, true, Hop::followWithoutBody },
        { "http://api.example.com/login/", 307, true, Hop::refuse },
        { "http://api.example.com/login/", 302, false, Hop::refuse },
        { "gopher://127.0.0.1:70/_x", 302, false, Hop::refuse },
    };

    for (const auto& c : cases)
        EXPECT_EQ (WebConnection::decideHop (from, c.to, c.status, c.hasBody), c.expected) << c.to << " " << c.status;
}

TEST (WebSchemes, OtherSchemesNeverReachALocalPort)
{
    StandInServer server, listening;
    ScopedServiceRoot root { server.getRoot() };
    API_Adaptor client;

    // Asked for directly, as a download, and behind a redirect from the service.
    EXPECT_TRUE (client.performRequest (juce::URL (gopherTo (listening, "/direct/")), true).replyText.isEmpty());

    const auto folder = downloadsDir.getChildFile ("schemes");
    client.downloadToFile (juce::URL (gopherTo (listening, "/download/")), folder.getChildFile ("a.wav"));
    client.downloadUrl (juce::URL (gopherTo (listening, "/link/")));

    server.setReply ("/moved/", StandInReply::redirect (302, gopherTo (listening, "/redirected/")));
    EXPECT_TRUE (client.performRequest (juce::URL (server.getRoot() + "/moved/"), true).replyText.isEmpty());
    EXPECT_EQ (server.getRequests ("/moved/").size(), 1u);

    // Plain http to another local port is refused as well.
    EXPECT_TRUE (client.performRequest (juce::URL (listening.getRoot() + "/plain/"), true).replyText.isEmpty());

    juce::Thread::sleep (300);
    EXPECT_TRUE (listening.getRequests().empty());
    EXPECT_FALSE (folder.getChildFile ("a.wav").exists());

    // The stand-in itself still answers.
    EXPECT_EQ ((int) client.performRequest (juce::URL (server.getRoot() + "/any/"), true).tree["k"], 1);
}
