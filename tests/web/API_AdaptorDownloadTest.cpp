#include "web/API_Adaptor.h"

#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// The fixed seed gives the same bytes on each run, and random content makes a lost or misplaced
// piece show up in the comparison.
juce::MemoryBlock somePayload (size_t size)
{
    juce::MemoryBlock block (size);
    juce::Random random (42);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

class ApiDownloads  : public ::testing::Test
{
protected:
    juce::URL at (const juce::String& path) const { return juce::URL (server.getRoot() + path); }

    // Far longer than the stall points of 100 and 1000 bytes used below, so a stalled transfer is
    // certainly incomplete.
    const juce::MemoryBlock payload = somePayload (100000);
    const juce::File folder = downloadsDir.getChildFile ("test");
    // Must stay above root, which is initialised from the server's address. Members are destroyed
    // in reverse, so root also goes first.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace

TEST_F (ApiDownloads, ExistingFileIsNotFetchedAgain)
{
    // The file is empty, which shows that its existence alone prevents the fetch, whatever its
    // size.
    ASSERT_TRUE (folder.getChildFile ("empty.mp3").create());

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    client.downloadToFile (at ("/media/a/empty.mp3"), folder.getChildFile ("empty.mp3"));
    // There is no event to wait for when nothing should happen, so the client gets time in which a
    // wrong request would show.
    juce::Thread::sleep (400);
    drainMessageQueue();

    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_EQ (recorder.count(), 0);
    EXPECT_EQ (client.requests.size(), 0);
}

TEST_F (ApiDownloads, NewFileArrivesWhole)
{
    auto stalled = StandInReply::bytes (payload);
    stalled.stallAfterBytes = 1000;
    server.setReply ("/media/a/x_p.mp3", stalled);

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    // The test does not create the folder "deeper", so the client has to.
    const auto target = folder.getChildFile ("deeper/x_p.mp3");
    client.downloadToFile (at ("/media/a/x_p.mp3").withParameter ("id", "7").withParameter ("q", "a b"), target);
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs));

    // Parameters added to the URL must arrive as GET fields, in order and with the space in "a b"
    // intact.
    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.fieldNames.joinIntoString (","), "id,q");
    EXPECT_EQ (request.field ("q"), "a b");

    // The server may record the request before the client counts the transfer as running, hence
    // the polling.
    ASSERT_TRUE (waitFor ([&] { return client.isDownloading (target.getFullPathName()); }));
    // Paths are matched without regard to case. With no argument, isDownloading asks about any
    // transfer.
    EXPECT_TRUE (client.isDownloading (target.getFullPathName().toUpperCase()));
    EXPECT_TRUE (client.isDownloading());
    EXPECT_FALSE (client.isDownloading (folder.getChildFile ("other.mp3").getFullPathName()));
    EXPECT_FALSE (target.exists());  // nothing at the target until the transfer is complete

    server.releaseStalled();
    ASSERT_TRUE (downloadReplyArrives (client, target, StandInServer::maxWaitMs));

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written == payload);

    // The reply is filed under the target file's URL, not the address it was fetched from. Its
    // text is the full path, and its tree has no properties.
    const auto reply = client.getReply (juce::URL (target));
    EXPECT_TRUE (reply.url.toString (false).startsWith ("file://"));
    EXPECT_EQ (reply.url.getLocalFile(), target);
    EXPECT_EQ (reply.replyText, target.getFullPathName());
    EXPECT_EQ (reply.tree.getNumProperties(), 0);

    // The change notice may arrive later than the reply, so it is polled for as well.
    EXPECT_TRUE (waitFor ([&] { return recorder.count() > 0; }));
    EXPECT_EQ (client.downloadProgress.load(), 0);
    EXPECT_FALSE (client.isDownloading());
    // The target is the sole file in its folder, so no temporary file remains beside it.
    EXPECT_EQ (listTree (target.getParentDirectory()), juce::StringArray ("x_p.mp3"));
}

TEST_F (ApiDownloads, FailedTransfersLeaveNoFileAndAreRetried)
{
    auto truncated = StandInReply::bytes (payload);
    // Announces 105000 bytes for a body of 100000, so the transfer ends 5000 bytes short.
    truncated.contentLength = (juce::int64) payload.getSize() + 5000;
    truncated.stallAfterBytes = 1000;  // the connection opens before the body breaks off
    StandInReply hangUp;
    hangUp.closeWithoutReply = true;

    // The flag tells whether a reply is still stored after the failure: yes for the 404 and the
    // truncated body, no when the server hangs up without answering.
    struct Case { const char* name; StandInReply failure; bool reported; };

    for (const auto& c : { Case { "404", StandInReply::json ("<html>not here</html>", 404), true },
                           Case { "truncated", truncated, true },
                           Case { "closed", hangUp, false } })
    {
        SCOPED_TRACE (c.name);
        const auto path = juce::String ("/media/f/") + c.name + ".wav";
        const auto caseFolder = folder.getChildFile (c.name);
        const auto target = caseFolder.getChildFile ("x.wav");
        server.setReply (path, c.failure);

        API_Adaptor client;
        // progress() yields 0 to 100, so -1 shows that no report has come in yet.
        client.downloadProgress = -1;
        client.downloadToFile (at (path), target);
        ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs, path));

        if (c.failure.stallAfterBytes >= 0)
        {
            // Released once the transfer runs, which its first progress report shows: a
            // body cut short while the client still connects fails the connection itself,
            // which is the hang-up case below.
            ASSERT_TRUE (waitFor ([&] { return client.downloadProgress.load() >= 0; }));
            EXPECT_TRUE (client.isDownloading (target.getFullPathName()));
            server.releaseStalled();
        }

        if (c.reported)
            ASSERT_TRUE (downloadReplyArrives (client, target, StandInServer::maxWaitMs));  // reported all the same
        else
            ASSERT_TRUE (clientSettles (client));

        EXPECT_FALSE (client.isDownloading());
        EXPECT_FALSE (target.exists());
        // Neither a partial file nor the 404's HTML body may be left in the folder.
        EXPECT_TRUE (listTree (caseFolder).isEmpty()) << listTree (caseFolder).joinIntoString (", ");

        server.setReply (path, StandInReply::bytes (payload));
        // The failed attempt may have stored a reply under the same target. It is removed so that
        // the wait below can be met by the second attempt alone.
        client.removeReply (client.getReply (juce::URL (target)));
        client.downloadToFile (at (path), target);
        ASSERT_TRUE (downloadReplyArrives (client, target, StandInServer::maxWaitMs));

        juce::MemoryBlock written;
        ASSERT_TRUE (target.loadFileAsData (written));
        EXPECT_TRUE (written == payload);
    }
}

TEST_F (ApiDownloads, AtMostTenTasksAtOnce)
{
    // Each transfer stalls after 100 bytes and so keeps its place until it is released.
    server.setHandler ("/media/s/", [this] (const RecordedRequest&)
                       {
                           auto stalled = StandInReply::bytes (payload);
                           stalled.stallAfterBytes = 100;
                           return stalled;
                       });

    API_Adaptor client;
    auto targetFor = [this] (int i) { return folder.getChildFile ("s" + juce::String (i) + ".wav"); };
    auto download = [&] (int i) { client.downloadToFile (at ("/media/s/" + juce::String (i) + ".wav"), targetFor (i)); };

    for (int i = 0; i < 10; ++i)
        download (i);

    // The queue sends one request per tick of its timer, each from a newly started
    // worker: ten take a few seconds in a sanitizer build on a busy machine.
    ASSERT_TRUE (server.waitForRequests (10, StandInServer::maxWaitMs));
    // Index 9 is the tenth download. With it running, all the places are taken.
    ASSERT_TRUE (waitFor ([&] { return client.isDownloading (targetFor (9).getFullPathName()); }));

    download (10);
    // The ten stalled transfers are still open here, so settling concerns the queue and its
    // worker, not the transfers.
    ASSERT_TRUE (clientSettles (client));
    juce::Thread::sleep (200);
    EXPECT_EQ (server.getRequests().size(), 10u);  // the eleventh was dropped unsent
    EXPECT_FALSE (client.isDownloading (targetFor (10).getFullPathName()));

    // Lets one of the ten finish. The replies are counted over all the targets because it does not
    // matter which one it is.
    server.releaseStalled (1);
    ASSERT_TRUE (waitFor ([&]
                          {
                              int done = 0;

                              for (int i = 0; i < 10; ++i)
                                  done += client.getReply (juce::URL (targetFor (i))).url.isEmpty() ? 0 : 1;

                              return done == 1;
                          }));

    // A place is free again. This is the twelfth download asked for but the eleventh request to
    // arrive, since index 10 was dropped.
    download (11);
    EXPECT_TRUE (server.waitForRequests (11, StandInServer::maxWaitMs));
    EXPECT_TRUE (waitFor ([&] { return client.isDownloading (targetFor (11).getFullPathName()); }));

    // Nine of the first ten and the new one are still stalled.
    server.releaseStalled (10);
}

TEST_F (ApiDownloads, SilentServerGivesUpAndTheQueueGoesOn)
{
    // Held past the asserts: the download gives up on its own time-out, never on an answer.
    HeldReply silent (server, "/media/silent.wav");

    API_Adaptor client;
    const auto target = folder.getChildFile ("silent.wav");
    client.downloadToFile (at ("/media/silent.wav"), target);
    // Queued behind the download, so its arrival proves that the worker moved on.
    client.addRequest (at ("/t/after/"));

    // The download holds the worker only until its time-out; then the post goes out.
    ASSERT_TRUE (server.waitForRequests (1, StandInServer::maxWaitMs, "/t/after/"));
    EXPECT_FALSE (silent.answered());
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (client.isDownloading());
    EXPECT_TRUE (client.getReply (juce::URL (target)).url.isEmpty());  // dropped without a reply
}

TEST_F (ApiDownloads, DestroyingTheClientMidTransferCancelsItAndLeavesNoFile)
{
    // A plug-in closed while a sample is still coming in. Build with
    // ThreadSanitizer too: the cancel meets the transfer thread's reads.
    auto stalled = StandInReply::bytes (payload);
    stalled.stallAfterBytes = 1000;
    server.setReply ("/media/a/gone.mp3", stalled);

    const auto target = folder.getChildFile ("gone.mp3");
    // Held by pointer so that the client can be destroyed at a chosen moment while the server
    // lives on.
    auto client = std::make_unique<API_Adaptor>();
    client->downloadToFile (at ("/media/a/gone.mp3"), target);
    // The transfer must be running by now, or the destructor would have no transfer to cancel.
    ASSERT_TRUE (waitFor ([&] { return client->isDownloading (target.getFullPathName()); }));

    // Destroyed before the stall is released: the other way round, the file could be completed
    // first and the test would prove nothing.
    client.reset();
    server.releaseStalled();

    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (listTree (folder).isEmpty());
}

// Calls progress() directly, without a server or a task. 50 of 200 gives 25, a total of 0 or -1
// gives 100, and 300 of 200 is capped at 100. The pair 3000000000 and 6000000000 exceeds 32 bits
// and must still give 50.
TEST (ApiDownloadProgress, StaysWithinZeroToHundred)
{
    API_Adaptor client;

    struct Case { juce::int64 downloaded, total; int percent; };

    for (auto c : { Case { 50, 200, 25 }, Case { 0, 0, 100 }, Case { 10, -1, 100 }, Case { 0, 1000, 0 },
                    Case { 3000000000LL, 6000000000LL, 50 }, Case { 300, 200, 100 } })
    {
        // No case expects 7, so a call that left the value untouched would fail.
        client.downloadProgress = 7;
        client.progress (nullptr, c.downloaded, c.total);
        EXPECT_EQ (client.downloadProgress.load(), c.percent) << c.downloaded << "/" << c.total;
    }
}
