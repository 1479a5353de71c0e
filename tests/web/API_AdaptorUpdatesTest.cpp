#include "web/API_Adaptor.h"

#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "support/HostileFiles.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreClientTest.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class VersionAndPictureRequests  : public StoreClientTest<>
{
protected:
    // Writes a small PNG into the temp folder; the caller deletes it. A file left by an earlier
    // run is removed first because FileOutputStream appends to an existing one. The stream closes
    // on return, so the caller gets a fully written file.
    juce::File picture (const juce::String& name)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        juce::Image image (juce::Image::RGB, 4, 4, true);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }
};
} // namespace

TEST_F (VersionAndPictureRequests, ProfilePictureShowsHowItWentAndReportsFailures)
{
    struct Case
    {
        const char* name;
        StandInReply reply;
        juce::String shown;
        juce::String report;  // empty: no report
    };

    // An error entry makes the upload a failure even when its text is empty, while other keys
    // count as success. The report is "connection error " followed by the server's text, so "x"
    // gives "connection error x" and an empty text leaves the trailing space. An answer that is no
    // JSON and a closed connection are treated alike, with a fixed text.
    const Case cases[] = {
        { "no error", storeReplies::json (storeReplies::emptyJson), "Profile Updated", {} },
        { "other keys", storeReplies::json ("{\"ok\":1}"), "Profile Updated", {} },
        { "error", storeReplies::json (storeReplies::profileErrorJson), "x", "connection error x" },
        { "empty error", storeReplies::json (storeReplies::profileEmptyErrorJson), "", "connection error " },
        { "no JSON", storeReplies::html(), "connection error", "connection error trying to upload preset" },
        { "closed", storeReplies::closed(), "connection error", "connection error trying to upload preset" },
    };

    const auto file = picture ("face.png");
    API_Adaptor client;
    PopUpWatch popUps;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setReply (storePaths::profileImage, c.reply);
        // Server and client serve all the cases, so each case compares with the count it started
        // from.
        const auto reportsBefore = server.getRequests (storePaths::errorEmail).size();

        client.uploadProfileImage (file);
        ASSERT_TRUE (clientSettles (client));

        // Exactly one pop-up per upload. For the empty error that is one pop-up with an empty
        // text, not none.
        EXPECT_EQ (popUps.takeNew(), juce::StringArray (c.shown));
        const auto reports = server.getRequests (storePaths::errorEmail);

        if (c.report.isEmpty())
        {
            EXPECT_EQ (reports.size(), reportsBefore);
            continue;
        }

        ASSERT_EQ (reports.size(), reportsBefore + 1);
        EXPECT_EQ (reports.back().fieldNames, juce::StringArray ({ "subject", "message" }));
        EXPECT_EQ (reports.back().field ("subject"), "ERROR");
        EXPECT_EQ (reports.back().field ("message"), c.report);
        // The report follows from the failed upload, so it cannot start before it.
        EXPECT_GE (reports.back().startMs, server.getRequests (storePaths::profileImage).back().startMs);
    }

    EXPECT_EQ (client.replies.size(), 0);
    file.deleteFile();
}

TEST_F (VersionAndPictureRequests, ProfilePictureGoesAsJpegWithTheUsersEmail)
{
    const auto file = picture ("face.png");
    API_Adaptor client;

    client.uploadProfileImage (file);  // logged out: "none"
    // Nothing waits between the two uploads. The first must still say "none", even if the log-in
    // happens before its post is sent.
    logIn();
    client.uploadProfileImage (file);
    ASSERT_TRUE (clientSettles (client));

    const auto posts = server.getRequests (storePaths::profileImage);
    ASSERT_EQ (posts.size(), 2u);
    EXPECT_EQ (posts[0].field ("user_email"), "none");
    EXPECT_EQ (posts[1].field ("user_email"), "a@example.invalid");

    for (const auto& post : posts)
    {
        EXPECT_EQ (post.method, "POST");
        EXPECT_TRUE (post.contentType.startsWith ("multipart/form-data"));

        // The form has other parts beside the picture, so the part is looked up by name, and the
        // null check must stop the test before the pointer is used.
        const RecordedPart* image = nullptr;

        for (const auto& part : post.parts)
            if (part.name == "profile_image")
                image = &part;

        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->fileName, "face.png");
        // The part is labelled as JPEG whatever the file is. Here it is a PNG, and the part has
        // the same size as the file.
        EXPECT_EQ (image->contentType, "image/jpeg");
        EXPECT_EQ (image->bytes.getSize(), (size_t) file.getSize());
    }

    file.deleteFile();
}

// What is no regular file is not read: a FIFO would hold the caller for good and
// /dev/zero would never end. It goes as an empty picture, as a missing file does.
TEST_F (VersionAndPictureRequests, ProfilePictureThatIsNoRegularFileIsNotRead)
{
    const hostile_files::SpecialFiles special (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("profile"),
                                               "png");
    API_Adaptor client;

    for (const auto& s : special.all())
    {
        SCOPED_TRACE (s.what);
        const auto before = server.getRequests (storePaths::profileImage).size();
        client.uploadProfileImage (s.file);
        ASSERT_TRUE (clientSettles (client));

        const auto posts = server.getRequests (storePaths::profileImage);
        // Leaving the file unread does not cancel the upload: each special file still leads to one
        // post, whose picture part has 0 bytes.
        ASSERT_EQ (posts.size(), before + 1);

        for (const auto& part : posts.back().parts)
            if (part.name == "profile_image")
                EXPECT_EQ (part.bytes.getSize(), 0u);
    }
}

TEST_F (VersionAndPictureRequests, AbortAndDownloadDropsThePostInFlightForTheDownload)
{
    const juce::String installer ("/media/updates/TH_Kettlerun.exe");
    server.setReply (installer, StandInReply::bytes (juce::MemoryBlock (32, true)));
    // Holding this answer keeps the post in flight for the whole test, so the download can start
    // only if the client drops the post.
    HeldReply held (server, storePaths::currentVersions);
    API_Adaptor client;

    client.getAllCurrentVersions();
    // Aborting before the post has reached the server would test an idle client.
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::currentVersions));

    client.abortAndDownload (server.getRoot() + installer);
    EXPECT_FALSE (held.answered());  // it did not wait for the answer

    // The link's path below the server root becomes the path below the downloads folder.
    const auto target = downloadsDir.getChildFile ("media/updates/TH_Kettlerun.exe");
    // The full size alone is not enough, as the bytes can be there before the client has finished
    // with the download.
    EXPECT_TRUE (waitFor ([&] { return target.getSize() == 32 && ! client.isDownloading(); }, 5000));
    // A dropped post leaves no reply behind, not even an empty one as a time-out does.
    EXPECT_TRUE (client.getReply (juce::URL (server.getRoot() + storePaths::currentVersions)).url.isEmpty());

    const auto posts = server.getRequests (storePaths::currentVersions);
    // The dropped post is not sent again after the download.
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "OS" }));
    EXPECT_EQ (posts[0].field ("OS"), "Windows");
}
