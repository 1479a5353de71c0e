#include "web/FetchApiReply.h"

#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class FetchApiReply  : public ::testing::Test
{
protected:
    juce::URL at (const juce::String& path) const { return juce::URL (server.getRoot() + path); }

    StandInServer server, elsewhere;
    // Declared after the servers because it asks the first one for its address.
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace

TEST_F (FetchApiReply, PostsTheParametersAndParsesTheAnswer)
{
    server.setReply ("/presets/list_packs/", StandInReply::json ("{\"packs\":[{\"id\":3,\"name\":\"Drums\"},{\"id\":5,\"name\":\"Keys\"}]}"));
    const auto before = juce::Time::getMillisecondCounter();

    const auto url = at ("/presets/list_packs/").withParameter ("product", "Kettlerun");
    const auto reply = fetchApiReply (url);

    const auto seen = server.getRequests ("/presets/list_packs/");
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].method, "POST");
    // The url's parameter travels in the posted body, so no query reaches the server.
    EXPECT_EQ (seen[0].query, "");
    EXPECT_EQ (seen[0].field ("product"), "Kettlerun");
    EXPECT_FALSE (seen[0].headers.containsKey ("Authorization"));
    EXPECT_FALSE (seen[0].headers.containsKey ("Cookie"));

    EXPECT_EQ (reply.url, url);
    EXPECT_TRUE (reply.replyText.contains ("Drums"));
    EXPECT_TRUE (reply.tree.hasType ("response"));
    const auto packs = reply.tree.getChildWithName ("packs");
    ASSERT_EQ (packs.getNumChildren(), 2);
    // Each object of the array became one child, in the order of the JSON, so index 1 is the entry
    // with id 5.
    EXPECT_EQ ((int) packs.getChild (1)["id"], 5);
    EXPECT_EQ (packs.getChild (1)["name"].toString(), "Keys");
    // Both values come from the millisecond counter, and a loopback answer may arrive within the
    // same millisecond, hence no strict comparison.
    EXPECT_GE (reply.receivedAt, before);
}

TEST_F (FetchApiReply, AnswersWithoutJsonOrWithoutConnectionGiveAnEmptyTree)
{
    server.setReply ("/html/", StandInReply::json ("<html>x</html>"));
    const auto html = fetchApiReply (at ("/html/"));
    EXPECT_EQ (html.replyText, "<html>x</html>");
    EXPECT_TRUE (html.tree.hasType ("response"));
    // Text that is no JSON still comes back as replyText, while the tree keeps its type and gains
    // nothing.
    EXPECT_EQ (html.tree.getNumProperties() + html.tree.getNumChildren(), 0);

    const auto closedRoot = "http://127.0.0.1:" + juce::String (closedPort());
    // The closed port has to be the service root itself, or the address would be refused for its
    // origin and no connection tried.
    ScopedServiceRoot closed { closedRoot };
    const auto none = fetchApiReply (juce::URL (closedRoot + "/presets/list_packs/"));
    EXPECT_TRUE (none.replyText.isEmpty());
    EXPECT_EQ (none.tree.getNumProperties() + none.tree.getNumChildren(), 0);
}

TEST_F (FetchApiReply, KeepsTheConnectionRules)
{
    // Plain http goes only to the service root on loopback; a body never follows a
    // 307 to another origin.
    const auto other = fetchApiReply (juce::URL (elsewhere.getRoot() + "/x/").withParameter ("email", "a@b.c"));
    EXPECT_TRUE (other.replyText.isEmpty());

    server.setReply ("/away/", StandInReply::redirect (307, elsewhere.getRoot() + "/stolen/"));
    const auto redirected = fetchApiReply (at ("/away/").withParameter ("email", "a@b.c"));
    EXPECT_TRUE (redirected.replyText.isEmpty());
    // Covers both attempts above: an empty reply alone would not show that the posted field stayed
    // away from the other server.
    EXPECT_TRUE (elsewhere.getRequests().empty());
}
