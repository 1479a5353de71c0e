/*
 * Pins down the records that carry requests and replies: what an empty one holds, what the arrays
 * return for an index outside their range, and what a copy shares with its source. Code that reads
 * a reply relies on getting a usable empty record where there is none.
 */
#include "web/ApiRecords.h"

#include <gtest/gtest.h>

namespace
{
// An empty reply still has a valid "response" tree, so reading a property from it needs no check.
void expectEmptyReply (const ApiReply& reply, const char* what)
{
    SCOPED_TRACE (what);
    EXPECT_TRUE (reply.tree.isValid());
    EXPECT_TRUE (reply.tree.hasType ("response"));
    EXPECT_EQ (reply.tree.getNumProperties(), 0);
    EXPECT_EQ (reply.tree.getNumChildren(), 0);
    EXPECT_EQ (reply.receivedAt, 0u);
    EXPECT_TRUE (reply.replyText.isEmpty());
    EXPECT_TRUE (reply.url.isEmpty());
}
} // namespace

TEST (ApiRecords, EmptyRepliesAndRequestsOutOfRange)
{
    ApiReplyArray replies;
    expectEmptyReply (ApiReply(), "default");
    expectEmptyReply (replies.getLast(), "last of an empty list");

    ApiReply stored;
    stored.replyText = "x";
    stored.receivedAt = 12;
    replies.add (stored);

    expectEmptyReply (replies[-1], "index -1");
    expectEmptyReply (replies[replies.size()], "index size");
    EXPECT_EQ (replies[0].replyText, "x");

    ApiRequestArray requests;
    // Kind 3 differs from the default kind 1, so the loop below can tell a default request from
    // this one.
    requests.add ({ juce::URL ("http://127.0.0.1/a"), 3, "/tmp/x" });

    for (int i : { -1, 1, 100 })
    {
        const auto outside = requests[i];
        EXPECT_EQ (outside.kind, 1) << i;
        EXPECT_TRUE (outside.url.isEmpty()) << i;
        EXPECT_TRUE (outside.target.isEmpty()) << i;
    }
}

TEST (ApiRecords, CopiesShareTheTreeAndSnapshotsStandAlone)
{
    ApiReplyArray replies;
    replies.add (ApiReply());

    // The tree in a copied reply refers to the same data, so a property set through the copy shows
    // up in the list.
    auto copy = replies[0];
    copy.tree.setProperty ("handled", true, nullptr);
    EXPECT_TRUE (replies.getLast().tree.hasProperty ("handled"));

    // A whole-array copy is a snapshot: later changes to the source do not reach it.
    ApiReplyArray snapshot (replies);
    replies.clear();
    EXPECT_EQ (snapshot.size(), 1);
    EXPECT_TRUE (snapshot[0].tree.hasProperty ("handled"));

    ApiReply moved (std::move (copy));
    // Moving takes the tree away, so a moved-from reply, unlike a default one, has no valid tree.
    EXPECT_FALSE (copy.tree.isValid());
    EXPECT_TRUE (moved.tree.hasProperty ("handled"));
}

TEST (ApiRecords, DefaultSearchQuery)
{
    const SearchQuery q;
    EXPECT_EQ (q.kind, 0);
    EXPECT_EQ (q.page, 1);
    EXPECT_EQ (q.pages, 1);
    EXPECT_EQ (q.packId, -1);
    EXPECT_EQ (q.artistId, -1);
    EXPECT_EQ (q.bpmLow, 0.0f);
    EXPECT_EQ (q.bpmHigh, 0.0f);
    EXPECT_EQ (q.auxNumber, 100.0f);
    EXPECT_TRUE (q.auxFlag1);
    EXPECT_TRUE (q.auxFlag2);
    EXPECT_FALSE (q.ownedOnly);
    EXPECT_TRUE (q.searchText.isEmpty() && q.productName.isEmpty() && q.type.isEmpty());
}
