#include "core/TestProcessor.h"

#include "plugin/Defaults.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// GoogleTest builds a new fixture for each test, so the server's request log starts empty every
// time.
class AssetRecord  : public ::testing::Test
{
protected:
    template <typename Fn>
    void onProcessor (Fn&& fn)
    {
        // The processor is created, used and destroyed inside this one call. Later checks can
        // therefore look only at the server or the disk, and a body that waits holds up the
        // message thread meanwhile.
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            TestProcessor p ("Sample Player");
            fn (p);
        }));
    }

    juce::ValueTree record (int id)
    {
        juce::ValueTree r ("response");
        r.setProperty ("id", id, nullptr);
        return r;
    }

    // Declared before root, whose initialiser asks the server for its address. Destruction runs in
    // reverse, so the service root is given up while the server still exists.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace

TEST_F (AssetRecord, FilesOnlyThisClipsRecordAndMarksItOwned)
{
    onProcessor ([&] (TestProcessor& p)
    {
        EXPECT_EQ (p.getAssetId(), -1);
        EXPECT_TRUE (p.meta.getChildWithName ("asset").isValid());  // made on first ask

        p.applyAssetReply (juce::ValueTree ("response"));  // no id
        // The processor's own id is -1 too, so equal ids alone are not enough for a record to be
        // filed.
        p.applyAssetReply (record (-1));
        EXPECT_EQ (p.getAssetTree().getNumProperties(), 0);

        auto first = record (12);
        first.setProperty ("title", "Kick", nullptr);
        // Property names are case sensitive: the reply says "Owned", while the check below reads
        // "owned".
        first.setProperty ("Owned", "yes", nullptr);
        p.applyAssetReply (first);
        EXPECT_EQ (p.getAssetId(), 12);
        EXPECT_EQ (p.getAssetTree()["title"].toString(), "Kick");
        EXPECT_TRUE ((bool) p.getAssetTree()["owned"]);

        // With the id now 7, a reply for 12 no longer matches, and the title stays "Kick".
        p.getAssetTree().setProperty ("id", 7, nullptr);
        auto other = record (12);
        other.setProperty ("title", "Snare", nullptr);
        p.applyAssetReply (other);  // another clip's record
        EXPECT_EQ (p.getAssetId(), 7);
        EXPECT_EQ (p.getAssetTree()["title"].toString(), "Kick");
    });
}

TEST_F (AssetRecord, AddressPrefersAPresentDownloadLinkAndNamesItsLocalFile)
{
    onProcessor ([&] (TestProcessor& p)
    {
        // A handle to the processor's own tree, so the edits below are seen by p at once.
        auto asset = p.getAssetTree();
        EXPECT_TRUE (p.getAssetUrl().isEmpty());
        EXPECT_EQ (p.getAssetFile(), juce::File());

        asset.setProperty ("preview_link", server.getRoot() + "/media/a/Kick_p.mp3", nullptr);
        // The part of the address after the server root becomes the path below downloadsDir.
        EXPECT_EQ (p.getAssetFile(), downloadsDir.getChildFile ("media/a/Kick_p.mp3"));

        // The links rank download, audio, preview. Each one added here takes over from the one
        // before, although the lower ones stay in the record.
        asset.setProperty ("audio_link", server.getRoot() + "/media/a/Kick.wav", nullptr);
        EXPECT_EQ (p.getAssetUrl().toString (false), server.getRoot() + "/media/a/Kick.wav");

        asset.setProperty ("download_link", "", nullptr);  // present but empty still wins
        EXPECT_TRUE (p.getAssetUrl().isEmpty());
        EXPECT_EQ (p.getAssetFile(), juce::File());
    });
}

TEST_F (AssetRecord, AStorePageAddressAsksForTheRecordByIdEachTime)
{
    onProcessor ([&] (TestProcessor& p)
    {
        auto asset = p.getAssetTree();
        asset.setProperty ("id", 7, nullptr);
        asset.setProperty ("preview_link", "https://vivov-arazad.example/clip/7", nullptr);

        // Asking for the address has side effects here: this call still returns the page, but the
        // link is removed from the record and a request goes out.
        EXPECT_EQ (p.getAssetUrl().toString (false), "https://vivov-arazad.example/clip/7");
        EXPECT_FALSE (asset.hasProperty ("preview_link"));  // emptied before asking again
        // Waited for inside the body, because the processor and its client are gone once the body
        // returns.
        EXPECT_TRUE (server.waitForRequests (1, 5000, "/audioclip/get_audio_info/"));
    });

    const auto posts = server.getRequests ("/audioclip/get_audio_info/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].field ("id"), "7");
    EXPECT_EQ (posts[0].field ("owned"), "1");
}

TEST_F (AssetRecord, AFiledRecordWhoseFileIsMissingIsDownloaded)
{
    // Clears what an earlier run may have left, or the size check below could pass without a
    // download.
    downloadsDir.getChildFile ("media").deleteRecursively();
    server.setReply ("/media/b/Loop.wav", StandInReply::bytes (juce::MemoryBlock (64, true)));

    onProcessor ([&] (TestProcessor& p)
    {
        auto r = record (3);
        r.setProperty ("download_link", server.getRoot() + "/media/b/Loop.wav", nullptr);
        // The processor has no id yet, so record 3 is accepted, and filing it is what starts the
        // download.
        p.applyAssetReply (r);

        EXPECT_TRUE (waitFor ([] { return downloadsDir.getChildFile ("media/b/Loop.wav").getSize() == 64; }, 5000));
    });

    EXPECT_TRUE (server.getRequests ("/audioclip/get_audio_info/").empty());  // the record is not asked for again
}

TEST_F (AssetRecord, WaitingRequestByIdFilesTheMatchingReply)
{
    server.setReply ("/audioclip/get_audio_info/", StandInReply::json ("{\"id\":7,\"title\":\"Hat\"}"));

    onProcessor ([&] (TestProcessor& p)
    {
        p.getAssetTree().setProperty ("id", 7, nullptr);
        p.getAssetTree().setProperty ("title", "old", nullptr);
        // With true the call returns only after the reply is filed, so the title can be checked on
        // the very next line.
        p.requestAssetInfo (true);
        EXPECT_EQ (p.getAssetTree()["title"].toString(), "Hat");
        EXPECT_EQ (p.getAssetId(), 7);
    });
}

TEST_F (AssetRecord, PresetRecordIsAskedForOnlyByTheRootWithAName)
{
    onProcessor ([&] (TestProcessor& p)
    {
        // The name is present and only the root flag is missing; the second call turns that round.
        // Each condition is thus shown to stop the request by itself, and only the third call
        // posts.
        p.meta.setProperty ("preset_name", "Funk", nullptr);
        p.requestPresetInfo (true);  // not the root
        EXPECT_TRUE (server.getRequests().empty());

        p.isRoot = true;
        p.meta.removeProperty ("preset_name", nullptr);
        p.requestPresetInfo (true);  // no name
        EXPECT_TRUE (server.getRequests().empty());

        p.meta.setProperty ("preset_name", "Funk", nullptr);
        p.requestPresetInfo (true);
    });

    const auto posts = server.getRequests ("/presets/get_preset/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].field ("preset_name"), "Funk");
    EXPECT_EQ (posts[0].field ("product_name"), "Sample Player");
    EXPECT_EQ (posts[0].fieldNames.indexOf ("user_email"), -1);  // nobody logged in
}

TEST_F (AssetRecord, WithoutAnIdTheSampleBankIsAskedForByFileNameAndWaitedFor)
{
    server.setReply ("/audioclip/get_audio_info/", StandInReply::json ("{\"id\":5,\"title\":\"Kit1\"}"));

    onProcessor ([&] (TestProcessor& p)
    {
        p.requestAssetInfo (false);  // neither an id nor a bank: nothing
        EXPECT_TRUE (server.getRequests().empty());

        // Waits whatever it is told, and files the answer before it returns.
        p.meta.setProperty ("SampleBankName", "Kit1", nullptr);
        p.requestAssetInfo (false);
        EXPECT_EQ (p.getAssetId(), 5);
        EXPECT_EQ (p.getAssetTree()["title"].toString(), "Kit1");
    });

    const auto posts = server.getRequests ("/audioclip/get_audio_info/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "filename" }));
    // The file name is the bank name with "_sample.flac" added, so "Kit1" gives
    // "Kit1_sample.flac".
    EXPECT_EQ (posts[0].field ("filename"), "Kit1_sample.flac");
}

TEST_F (AssetRecord, AQueuedRequestByIdIsFiledByTheReplyDispatcher)
{
    server.setReply ("/audioclip/get_audio_info/", StandInReply::json ("{\"id\":7,\"title\":\"Hat\"}"));
    std::unique_ptr<TestProcessor> p;

    runOnMessageThread ([&]
    {
        p = std::make_unique<TestProcessor> ("Sample Player");
        p->getAssetTree().setProperty ("id", 7, nullptr);
        p->getAssetTree().setProperty ("title", "old", nullptr);
        p->requestAssetInfo (false);
        // The old title is dropped as soon as the request is queued, so "Hat" can only come from
        // the reply.
        EXPECT_FALSE (p->getAssetTree().hasProperty ("title"));
    });

    // The client's change message runs the dispatcher on the message thread.
    const auto filed = [&]
    {
        bool hat = false;
        // The dispatcher writes the tree on the message thread, so it is read there too. Between
        // polls that thread is free to run the dispatcher.
        runOnMessageThread ([&] { hat = p->getAssetTree()["title"].toString() == "Hat"; });
        return hat;
    };

    EXPECT_TRUE (waitFor (filed, 5000));
    runOnMessageThread ([&]
    {
        EXPECT_EQ (p->getAssetId(), 7);
        // The dispatcher takes a reply off the list once it has handled it.
        EXPECT_EQ (p->apiClient.replies.size(), 0);
    });

    // Destroyed on the message thread, where it was made, rather than on the test thread at the
    // end of the scope.
    runOnMessageThread ([&] { p.reset(); });
}
