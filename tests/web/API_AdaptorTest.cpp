#include "web/API_Adaptor.h"

#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// GoogleTest builds a new fixture for each test, so recorded requests and set replies do not carry
// over from one test to the next.
class ApiClient  : public ::testing::Test
{
protected:
    // The path is joined to the root as it stands, so callers give the leading slash. Parameters
    // are added afterwards with withParameter, which leaves their escaping to the URL class.
    juce::URL at (const juce::String& path) const { return juce::URL (server.getRoot() + path); }

    // Keeps the worker busy for ms so that what is queued next waits in the queue.
    // Keeps the worker on a post whose answer the stand-in holds until the test
    // releases it, so what is queued meanwhile waits, however busy the machine.
    std::unique_ptr<HeldReply> occupyWorker (API_Adaptor& client)
    {
        // The server keeps earlier busy posts on record, so a second call in the same test must
        // wait for one more than there were. Waiting for 1 each time would return at once on the
        // old post.
        const auto busySoFar = (int) server.getRequests ("/t/busy/").size();
        // The hold has to be in place before the request goes out, or the post could be answered
        // straight away.
        auto held = std::make_unique<HeldReply> (server, "/t/busy/");
        client.addRequest (at ("/t/busy/"));
        // Once the post has reached the server the worker has taken it off the queue, so
        // client.requests then counts only what the test adds afterwards.
        EXPECT_TRUE (server.waitForRequests (busySoFar + 1, StandInServer::maxWaitMs, "/t/busy/"));
        return held;
    }

    StandInServer server;
    // Takes its address from server, so it must be declared after it; it is also destroyed first,
    // while the server is still there.
    ScopedServiceRoot root { server.getRoot() };
};

// The clock hook is given a plain function, which cannot capture anything, so the time it returns
// lives in this variable and a test sets it before each step.
juce::uint32 fakeNow = 0;
juce::uint32 fakeCounter() { return fakeNow; }
} // namespace

TEST_F (ApiClient, QueueDropsATwinAndKeepsOneReplyPerAddress)
{
    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    auto busy = occupyWorker (client);
    client.addRequest (at ("/t/").withParameter ("a", "1"));
    client.addRequest (at ("/t/").withParameter ("a", "1"));
    // The second request matches one still waiting in address and parameters, so it is dropped and
    // one entry remains.
    EXPECT_EQ (client.requests.size(), 1);
    busy->release();

    // A twin is dropped only while the first is still queued. Once the first a=1 has been posted,
    // the same request is accepted again below, which makes three posts in all: 1, then 1 and 2.
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs, "/t/"));
    busy = occupyWorker (client);
    client.addRequest (at ("/t/").withParameter ("a", "1"));
    client.addRequest (at ("/t/").withParameter ("a", "2"));
    busy->release();
    ASSERT_TRUE (server.waitForRequests (3, StandInServer::maxWaitMs, "/t/"));
    ASSERT_TRUE (waitFor ([&] { return client.requests.size() == 0 && ! client.isThreadRunning(); }));
    // A post too many would come late, so the test allows it some time to show up before counting.
    juce::Thread::sleep (300);

    const auto posts = server.getRequests ("/t/");
    ASSERT_EQ (posts.size(), 3u);  // the first pair went out once

    for (size_t i = 0; i < posts.size(); ++i)
        EXPECT_EQ (posts[i].method, "POST");

    EXPECT_EQ (posts[1].field ("a"), "1");
    EXPECT_EQ (posts[2].field ("a"), "2");

    // The requests differ only in their parameters, and toString (false) leaves those out. All
    // three replies therefore belong to one address, where each new one replaces the last, and the
    // reply left is the one for a=2.
    int forAddress = 0;

    for (const auto& r : client.replies.copyAll())
        if (requestAddressOf (r.url) == at ("/t/").toString (false))
            ++forAddress;

    EXPECT_EQ (forAddress, 1);
    const auto reply = client.getReply (at ("/t/"));
    EXPECT_EQ (reply.url.getParameterValues()[0], "2");
    EXPECT_EQ ((int) reply.tree["k"], 1);
}

TEST_F (ApiClient, PostsFormFieldsInOrder)
{
    API_Adaptor client;
    // z comes before a so that sorting the fields would show. "x y&z=" holds characters that
    // separate fields in a form body, and the last value is one character of two UTF-8 bytes.
    client.addRequest (at ("/t/form/").withParameter ("z", "1").withParameter ("empty", "")
                                      .withParameter ("a", "x y&z=").withParameter ("m", juce::String::fromUTF8 ("\xc3\xa9")));
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs));

    const auto post = server.getRequests ("/t/form/").at (0);
    EXPECT_EQ (post.method, "POST");
    // The parameters travel in the body, so nothing may be left in the address.
    EXPECT_TRUE (post.query.isEmpty());
    EXPECT_TRUE (post.contentType.startsWith ("application/x-www-form-urlencoded"));
    EXPECT_EQ (post.fieldNames.joinIntoString (","), "z,empty,a,m");
    EXPECT_EQ (post.rawFields[1], "empty");  // an empty value travels as a bare name
    EXPECT_EQ (post.field ("a"), "x y&z=");
    EXPECT_EQ (post.field ("m"), juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST_F (ApiClient, WorkerPostsOneAtATimeAndAnnouncesEachReply)
{
    // Each answer takes 300 ms, long enough for two posts sent side by side to overlap in the
    // server's records.
    server.setReply ("/t/slow/", StandInReply::delayed (300, "{\"ok\":1}"));

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    for (auto i : { "1", "2", "3" })
        client.addRequest (at ("/t/slow/").withParameter ("i", i));

    // The thread's name can be looked up only while the worker runs, and a request at the server
    // shows that it does.
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs));
    EXPECT_TRUE (threadNames().contains ("API connection"));

    // The three requests differ in i, so none is dropped as a twin and each brings its own
    // announcement.
    ASSERT_TRUE (waitFor ([&] { return recorder.count() >= 3; }));
    EXPECT_EQ (server.getMaxOpenAtOnce(), 1);
    EXPECT_TRUE (recorder.allOnMessageThread());

    const auto posts = server.getRequests ("/t/slow/");
    ASSERT_EQ (posts.size(), 3u);

    // No post may start before the answer to the one before it has ended.
    for (size_t i = 1; i < posts.size(); ++i)
        EXPECT_GE (posts[i].startMs, posts[i - 1].endMs);
}

TEST_F (ApiClient, StoresWhatTheServerAnswers)
{
    server.setReply ("/t/html/", StandInReply::json ("<html>x</html>"));
    server.setReply ("/t/file/", StandInReply::json ("file:xyz"));
    server.setReply ("/t/missing/", StandInReply::json ("gone", 404));
    server.setReply ("/t/empty/", StandInReply::json (""));
    // The server takes this request and then closes the connection, whereas nobody listens at the
    // closed port below and the connection itself fails. Both must end in the same stored, empty
    // reply.
    StandInReply hangUp;
    hangUp.closeWithoutReply = true;
    server.setReply ("/t/hangup/", hangUp);

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    const juce::URL closed ("http://127.0.0.1:" + juce::String (closedPort()) + "/t/closed/");

    // When stored is false, getReply has to come back with an empty address. That is so only for
    // the "file:" answer; a 404 keeps its body, and a failed connection is kept as an empty text.
    struct Case { juce::URL url; bool stored; const char* text; };

    for (const auto& c : { Case { at ("/t/html/"), true, "<html>x</html>" },
                           Case { at ("/t/file/"), false, "" },
                           Case { at ("/t/missing/"), true, "gone" },
                           Case { at ("/t/empty/"), true, "" },
                           Case { at ("/t/hangup/"), true, "" },
                           Case { closed, true, "" } })
    {
        // Every case is announced, even the one that stores nothing, so a rise in the count is the
        // sign that the client is done with it.
        const auto before = recorder.count();
        client.addRequest (c.url);
        ASSERT_TRUE (waitFor ([&] { return recorder.count() > before; }, 8000)) << c.url.toString (false);

        const auto reply = client.getReply (c.url);
        EXPECT_EQ (reply.url.isEmpty(), ! c.stored) << c.url.toString (false);
        EXPECT_EQ (reply.replyText, c.text) << c.url.toString (false);
        // None of these answers is JSON with content, so the tree has neither properties nor
        // children, while replyText still has the raw text.
        EXPECT_EQ (reply.tree.getNumProperties() + reply.tree.getNumChildren(), 0) << c.url.toString (false);
    }
}

TEST_F (ApiClient, LongPostsAndUnknownKinds)
{
    // Answered only once the test has seen the upload under way.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    // The handler holds its own share of the event because the server belongs to the fixture and
    // outlives the test body's locals.
    server.setHandler ("/t/upload/", [release] (const RecordedRequest&)
                       {
                           release->wait (StandInServer::maxWaitMs);
                           return StandInReply::json ("{\"up\":1}");
                       });

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    client.addRequest (at ("/t/upload/").withParameter ("a", "1"), 4);
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs));
    // The flag is up while a kind 4 post is in flight. It is read again right after the
    // announcement, so the client has to clear it before telling its listeners.
    EXPECT_TRUE (client.uploading.load());
    release->signal();
    ASSERT_TRUE (waitFor ([&] { return recorder.count() == 1; }));
    EXPECT_FALSE (client.uploading.load());
    EXPECT_EQ ((int) client.getReply (at ("/t/upload/")).tree["up"], 1);
    EXPECT_EQ (server.getRequests().at (0).method, "POST");

    // Any other kind sends nothing, but is still announced.
    client.addRequest (at ("/t/nothing/"), 7);
    ASSERT_TRUE (waitFor ([&] { return recorder.count() == 2; }));
    // Still the one upload from before: kind 7 added no request.
    EXPECT_EQ (server.getRequests().size(), 1u);
    EXPECT_TRUE (client.getReply (at ("/t/nothing/")).url.isEmpty());
}

// The stand-in holds its answer back until the client has given up: the give-up
// is the client's own time-out, with the whole request sent. How long it took
// depends on the machine's load: recorded, not asserted.
TEST_F (ApiClient, QueuedPostTimesOut)
{
    HeldReply held (server, "/t/silent/");

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    client.addRequest (at ("/t/silent/"));
    ASSERT_TRUE (waitFor ([&] { return recorder.count() > 0; }, StandInServer::maxWaitMs));
    RecordProperty ("elapsedMs", (int) (recorder.lastMs() - start));

    EXPECT_FALSE (held.answered());
    EXPECT_EQ (server.getRequests ("/t/silent/").size(), 1u);
    const auto reply = client.getReply (at ("/t/silent/"));
    // A post that timed out is stored too, under its address and with no text, so a listener that
    // looks it up finds an entry.
    EXPECT_FALSE (reply.url.isEmpty());
    EXPECT_TRUE (reply.replyText.isEmpty());
}

TEST_F (ApiClient, WaitingRequestTimesOut)
{
    HeldReply held (server, "/t/silent/");

    API_Adaptor client;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The waiting call blocks this thread until the client gives up, so there is no listener here
    // and no announcement to wait for.
    const auto reply = client.performRequest (at ("/t/silent/"), true);
    RecordProperty ("elapsedMs", (int) (juce::Time::getMillisecondCounterHiRes() - start));

    EXPECT_FALSE (held.answered());
    EXPECT_EQ (server.getRequests ("/t/silent/").size(), 1u);
    EXPECT_TRUE (reply.replyText.isEmpty());
    // The tree stays valid after a time-out, so a caller can read properties from it without
    // checking first.
    EXPECT_TRUE (reply.tree.isValid());
}

TEST_F (ApiClient, WaitingRequestReturnsItsOwnReply)
{
    API_Adaptor client;

    // The worker keeps storing replies for other addresses while the waiting calls run.
    for (int i = 0; i < 20; ++i)
        client.addRequest (at ("/t/other/" + juce::String (i) + "/"));

    for (int i = 0; i < 20; ++i)
    {
        // j changes with every call. Since requestTextOf is compared, a reply left from the
        // previous round, or one the worker stored meanwhile, would not match.
        const auto url = at ("/t/mine/").withParameter ("j", juce::String (i));
        const auto reply = client.performRequest (url, true);
        EXPECT_EQ (requestTextOf (reply.url), requestTextOf (url));
        EXPECT_EQ ((int) reply.tree["k"], 1);
    }

    server.setReply ("/t/file/", StandInReply::json ("file:xyz"));
    // As on the queue, a "file:" answer gives the caller an empty reply.
    EXPECT_TRUE (client.performRequest (at ("/t/file/"), true).url.isEmpty());

    // Not waiting: queued, and an empty reply at once.
    const auto queued = client.performRequest (at ("/t/later/"), false);
    EXPECT_TRUE (queued.url.isEmpty());
    EXPECT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs, "/t/later/"));
}

// Replies are put in through handleReply, so nothing is sent and the addresses need no listener.
TEST (ApiClientReplies, PurgeRemoveAndFind)
{
    API_Adaptor client;
    client.millisecondCounter = &fakeCounter;

    const juce::URL base ("http://127.0.0.1:1/p/");

    fakeNow = 1000;
    client.handleReply (base.withParameter ("x", "old"), "{}");
    fakeNow = 1001;
    client.handleReply (juce::URL ("http://127.0.0.1:1/q/"), "{}");

    fakeNow = 6001;  // the first is 5001 ms old, the second 5000 ms
    // The limit is 5000 ms and belongs to the kept side: at 5001 ms a reply goes, at exactly 5000
    // ms it stays.
    client.purgeOldReplies();
    ASSERT_EQ (client.replies.size(), 1);
    EXPECT_EQ (requestAddressOf (client.replies[0].url), "http://127.0.0.1:1/q/");

    // The counter wraps: age is an unsigned difference.
    fakeNow = 0xfffffff0u;
    client.handleReply (juce::URL ("http://127.0.0.1:1/w/"), "{}");
    // In 32 bits, 100 - 0xfffffff0 is 116, so the reply counts as 116 ms old and stays. A signed
    // or wider difference would get the age wrong.
    fakeNow = 100;
    client.purgeOldReplies();
    EXPECT_FALSE (client.getReply (juce::URL ("http://127.0.0.1:1/w/")).url.isEmpty());

    client.replies.clear();
    client.handleReply (base.withParameter ("Name", "A"), "{\"v\":1}");
    client.handleReply (juce::URL ("http://127.0.0.1:1/r/").withParameter ("name", "a"), "{}");

    // getReply ignores parameters; removeReply needs them, but not their case.
    EXPECT_EQ ((int) client.getReply (base).tree["v"], 1);

    // Same address and parameter name but value B instead of A: no match, so both replies stay.
    ApiReply other;
    other.url = base.withParameter ("Name", "B");
    client.removeReply (other);
    EXPECT_EQ (client.replies.size(), 2);

    // Scheme, path, parameter name and value all differ in case from the stored ones and still
    // match. The /r/ reply has the same parameter but another address, so it is the one left.
    ApiReply sameIgnoringCase;
    sameIgnoringCase.url = juce::URL ("HTTP://127.0.0.1:1/P/").withParameter ("name", "a");
    client.removeReply (sameIgnoringCase);
    ASSERT_EQ (client.replies.size(), 1);
    EXPECT_EQ (requestAddressOf (client.replies[0].url), "http://127.0.0.1:1/r/");
}

TEST_F (ApiClient, DestructionAbandonsAStalledPost)
{
    HeldReply held (server, "/t/silent/");

    auto client = std::make_unique<API_Adaptor>();
    client->addRequest (at ("/t/silent/"));
    // The post must be in flight before the client goes; otherwise the test would only delete a
    // client with a waiting queue.
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs));
    juce::Thread::sleep (200);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The thread list is read right after this without polling, so the destructor may return only
    // when the worker has ended.
    client.reset();
    RecordProperty ("elapsedMs", (int) (juce::Time::getMillisecondCounterHiRes() - start));

    // Gone without waiting for the answer the stand-in still holds back.
    EXPECT_FALSE (held.answered());
    EXPECT_FALSE (threadNames().contains ("API connection"));
}
