#include "web/API_Adaptor.h"

#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "support/HostileFiles.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace testing_support;

namespace
{
const juce::String infoPath = "/audioclip/get_audio_info/";

class AudioClipRequests  : public ::testing::Test
{
protected:
    // apiUserData outlives the fixture, so a login left in it would change the fields sent by the
    // next test.
    void TearDown() override { apiUserData.removeAllProperties (nullptr); }

    void logIn (const juce::String& email, int id)
    {
        apiUserData.setProperty ("email", email, nullptr);
        apiUserData.setProperty ("id", id, nullptr);
    }

    // A file of the given size that takes no disk space.
    juce::File sparseFile (const juce::String& name, juce::int64 size)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        // A FileOutputStream opens an existing file without emptying it, so a longer one left over
        // from before would keep its size.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // Seeking past the end and writing one byte sets the length: for 64, the byte goes to
        // offset 63. The size must be at least 1.
        out.setPosition (size - 1);
        out.writeByte (0);
        out.flush();
        return file;
    }

    // Runs requests while another thread keeps storing replies to another address.
    void whileOtherRepliesAreStored (API_Adaptor& client, const std::function<void()>& requests)
    {
        // The flag ends the storing thread once the requests are done, and join waits for it, so
        // the client is no longer used by that thread when this returns. The callback must not
        // throw, because destroying a thread that was not joined ends the program.
        std::atomic<bool> stop { false };
        std::thread other ([&]
                           {
                               // The address and the id of 5 differ from what the callers ask for
                               // and expect, so a mixed-up reply is seen by its id.
                               const juce::URL otherUrl (server.getRoot() + "/presets/get_preset/");

                               while (! stop)
                                   client.handleReply (otherUrl, "{\"id\":5}");
                           });

        requests();
        stop = true;
        other.join();
    }

    // Declared before the root, which needs its address, and so destroyed after it.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};
} // namespace

TEST_F (AudioClipRequests, InfoByNameSendsNothingForAnEmptyName)
{
    API_Adaptor client;

    EXPECT_FALSE (client.getAudioInfoByName ({}, true, {}).isValid());
    EXPECT_FALSE (client.getAudioInfoByName ({}, false, "pack").isValid());
    // The second call does not wait, so a request sent by mistake would go out later. The pause
    // gives it time to show up.
    juce::Thread::sleep (300);
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (AudioClipRequests, InfoByNameWaitingReturnsTheStoredReplyAndAnnouncesIt)
{
    logIn ("a@b.c", 3);
    server.setReply (infoPath, StandInReply::json ("{\"id\":12,\"title\":\"Kick\"}"));
    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    const auto tree = client.getAudioInfoByName ("Kick.wav", true, "Drums");
    EXPECT_EQ ((int) tree["id"], 12);

    const auto posts = server.getRequests (infoPath);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].method, "POST");
    // The list is compared in order. The e-mail is there because a user is logged in, and the pack
    // because one was named.
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "pack", "email", "filename" }));
    EXPECT_EQ (posts[0].field ("filename"), "Kick.wav");
    EXPECT_EQ (posts[0].field ("email"), "a@b.c");
    // The change message is delivered later, so it is waited for rather than read at once.
    EXPECT_TRUE (waitFor ([&] { return recorder.count() == 1; }));
}

TEST_F (AudioClipRequests, InfoByNameQueuedReturnsAtOnceAndTheReplyArrivesLater)
{
    // The delay keeps the reply back long enough for the next two checks to see that nothing is
    // stored yet.
    server.setReply (infoPath, StandInReply::delayed (200, "{\"id\":5}"));
    API_Adaptor client;

    EXPECT_FALSE (client.getAudioInfoByName ("Snare.wav", false, {}).isValid());
    // An empty url marks a reply that has not been stored.
    EXPECT_TRUE (client.getReply (juce::URL (server.getRoot() + infoPath)).url.isEmpty());
    ASSERT_TRUE (waitFor ([&] { return ! client.getReply (juce::URL (server.getRoot() + infoPath)).url.isEmpty(); }, 5000));
    EXPECT_EQ ((int) client.getReply (juce::URL (server.getRoot() + infoPath)).tree["id"], 5);

    const auto posts = server.getRequests (infoPath);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "filename" }));  // logged out: no "email"
}

TEST_F (AudioClipRequests, InfoByIdChecksTheIdAndStoresAWaitingReplySilently)
{
    server.setReply (infoPath, StandInReply::json ("{\"id\":0}"));
    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    // This call waits, so a request would already be on record when it returns. An id of 0, unlike
    // -1, is sent.
    client.getAudioInfo (-1, true, false);
    EXPECT_TRUE (server.getRequests().empty());

    client.getAudioInfo (0, true, true);
    const auto posts = server.getRequests (infoPath);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "id", "owned" }));
    EXPECT_EQ (posts[0].field ("id"), "0");
    EXPECT_EQ (posts[0].field ("owned"), "1");

    EXPECT_EQ ((int) client.getReply (juce::URL (server.getRoot() + infoPath)).tree["id"], 0);
    // A missing property also converts to 0, so the check above proves little unless the property
    // is known to exist.
    EXPECT_TRUE (client.getReply (juce::URL (server.getRoot() + infoPath)).tree.hasProperty ("id"));
    // Unlike the request by name, a waiting request by id stores its reply without a change
    // message. Draining the queue first would bring a late one to light.
    drainMessageQueue();
    EXPECT_EQ (recorder.count(), 0);
}

TEST_F (AudioClipRequests, DownloadsTakeTheFullFileFirstAndAnEmptyLinkFetchesNothing)
{
    const auto preview = server.getRoot() + "/media/clips/Hat_p.mp3";
    server.setReply ("/media/clips/Hat_p.mp3", StandInReply::bytes (juce::MemoryBlock (100, true)));

    struct Case
    {
        juce::String reply;
        bool fetchesPreview;
    };

    // A download_link that is present wins even when it is empty, and then nothing is fetched. The
    // preview is used only when the reply has no download_link at all.
    const Case cases[] = {
        { "{\"download_link\":\"\",\"preview_link\":\"" + preview + "\"}", false },
        { "{\"preview_link\":\"" + preview + "\"}", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        // Clears what an earlier pass may have fetched, so that a file found below comes from this
        // one.
        downloadsDir.getChildFile ("media").deleteRecursively();
        server.setReply (infoPath, StandInReply::json (c.reply));
        // The server keeps its record across the passes, so the count is compared with its value
        // before the call.
        const auto before = server.getRequests ("/media/clips/Hat_p.mp3").size();

        API_Adaptor client;
        client.downloadClip (9, {}, false);
        const auto target = downloadsDir.getChildFile ("media/clips/Hat_p.mp3");

        if (c.fetchesPreview)
        {
            // The size shows that all 100 bytes were written, and the second condition that the
            // client has finished with the download.
            EXPECT_TRUE (waitFor ([&] { return target.getSize() == 100 && ! client.isDownloading(); }, 5000));
        }
        else
        {
            juce::Thread::sleep (300);
            EXPECT_FALSE (target.exists());
            EXPECT_EQ (server.getRequests ("/media/clips/Hat_p.mp3").size(), before);
        }
    }

    const auto posts = server.getRequests (infoPath);
    ASSERT_FALSE (posts.empty());
    EXPECT_EQ (posts[0].field ("id"), "9");
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "id" }));  // no user tree "email", no pack
}

TEST_F (AudioClipRequests, DownloadByNameDecodesTheLinkPathOnce)
{
    struct Case
    {
        juce::String linkPath, localName;
    };

    // The first element takes the host's place and drops out; the rest is decoded
    // once, so an escape that is part of the name itself survives.
    const Case cases[] = {
        { "/x/media/a%2525b.wav", "media/a%25b.wav" },
        { "/x/media/100%25.wav", "media/100%.wav" },
        { "/x/media/a%2Bb.wav", "media/a+b.wav" },
        { "/x/media/a+b.wav", "media/a b.wav" },
        { "/x/media/take%231.wav", "media/take#1.wav" },
        { "/x/media/kit%2Fsnare.wav", "media/kit/snare.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.linkPath);
        downloadsDir.getChildFile ("media").deleteRecursively();
        server.setReply (c.linkPath, StandInReply::bytes (juce::MemoryBlock (10, true)));
        // The query after the link must not end up in the local file name.
        server.setReply (infoPath, StandInReply::json ("{\"download_link\":\"" + server.getRoot() + c.linkPath + "?t=1\"}"));
        API_Adaptor client;

        client.downloadAudioByName ("a.wav", "Pack");

        const auto target = downloadsDir.getChildFile (c.localName);
        EXPECT_TRUE (waitFor ([&] { return target.getSize() == 10 && ! client.isDownloading(); }, 5000));
        EXPECT_EQ (server.getRequests (c.linkPath).size(), 1u);
    }

    const auto posts = server.getRequests (infoPath);
    ASSERT_FALSE (posts.empty());
    // The download by name sends the name as "file", whereas getAudioInfoByName sends it as
    // "filename" to the same path.
    EXPECT_EQ (posts[0].fieldNames, juce::StringArray ({ "pack", "file" }));
}

TEST_F (AudioClipRequests, UploadNeedsALoggedInUserAndAFileWithinTheLimit)
{
    API_Adaptor client;
    // The dot inside the name matters: the title sent below is kick.01, so only the last extension
    // is cut off.
    const auto small = sparseFile ("kick.01.wav", 64);

    EXPECT_FALSE (client.uploadAudio (small, {}).isValid());  // nobody logged in

    logIn ("a@b.c", 42);
    // One byte over the limit, then a directory, then a file that does not exist. Each is refused
    // before anything is sent, which the empty request list confirms.
    EXPECT_FALSE (client.uploadAudio (sparseFile ("big.wav", API_Adaptor::maxAudioUploadBytes + 1), {}).isValid());
    EXPECT_FALSE (client.uploadAudio (small.getParentDirectory(), {}).isValid());
    EXPECT_FALSE (client.uploadAudio (small.getSiblingFile ("missing.wav"), {}).isValid());
    EXPECT_TRUE (server.getRequests().empty());

    server.setReply ("/audioclip/upload_audio/", StandInReply::json ("{\"id\":77}"));
    const auto tree = client.uploadAudio (small, "Mine");
    EXPECT_EQ ((int) tree["id"], 77);

    const auto posts = server.getRequests ("/audioclip/upload_audio/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].field ("user_id"), "42");
    EXPECT_EQ (posts[0].field ("title"), "kick.01");
    EXPECT_EQ (posts[0].field ("pack"), "Mine");
    ASSERT_FALSE (posts[0].parts.empty());

    // The loop would pass without checking anything if the part were missing, so the flag makes
    // sure that it was found.
    bool sawFile = false;

    for (const auto& part : posts[0].parts)
        if (part.name == "audio_file")
        {
            sawFile = true;
            EXPECT_EQ (part.fileName, "kick.01.wav");
            EXPECT_EQ (part.contentType, "audio/wav");
            EXPECT_EQ (part.bytes.getSize(), 64u);
        }

    EXPECT_TRUE (sawFile);
    small.getSiblingFile ("big.wav").deleteFile();
}

// The caller files the returned record as its preset's asset: it must be this
// upload's reply, not whatever the client stored last meanwhile.
TEST_F (AudioClipRequests, UploadReturnsItsOwnReplyWhileOtherRepliesAreStored)
{
    logIn ("a@b.c", 42);
    server.setReply ("/audioclip/upload_audio/", StandInReply::json ("{\"id\":77}"));
    API_Adaptor client;
    const auto small = sparseFile ("own.wav", 64);

    whileOtherRepliesAreStored (client, [&]
                                {
                                    // Repeated so that the other thread has many chances to store
                                    // its reply between an upload and its return. A mix-up would
                                    // give 5 instead of 77.
                                    for (int i = 0; i < 20; ++i)
                                        EXPECT_EQ ((int) client.uploadAudio (small, "Mine")["id"], 77) << "upload " << i;
                                });
    small.deleteFile();
}

TEST_F (AudioClipRequests, PresetUploadSendsItsPropertiesTheClipAndTheFile)
{
    const juce::String uploadPath ("/presets/upload_preset/");
    const auto file = sparseFile ("Up.fx", 16);
    API_Adaptor client;

    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Up", nullptr);
    // The empty comments, State and owned are all expected to stay out of the form; of the
    // properties set here, only name and product_version are sent.
    preset.setProperty ("comments", "", nullptr);
    preset.setProperty ("State", "0a0b", nullptr);
    preset.setProperty ("owned", 1, nullptr);
    preset.setProperty ("product_version", 8.1, nullptr);
    // The id of the asset child is what goes out as audio_clip.
    preset.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 42, nullptr);

    client.uploadPreset (preset, file.getFullPathName());
    // The call writes the version into the caller's own tree: 8.1 is replaced by 8.30, and the
    // same text is sent.
    EXPECT_EQ (preset["product_version"].toString(), "8.30");

    // The upload is sent later, so the request is waited for before it is read.
    ASSERT_TRUE (server.waitForRequests (1, 5000, uploadPath));
    const auto post = server.getRequests (uploadPath)[0];
    EXPECT_EQ (post.fieldNames, juce::StringArray ({ "name", "product_version", "audio_clip", "user_email" }));
    EXPECT_EQ (post.field ("product_version"), "8.30");
    EXPECT_EQ (post.field ("audio_clip"), "42");
    EXPECT_EQ (post.field ("user_email"), "");
    // The parts include the plain fields, so what is left after taking those away is the one file.
    ASSERT_EQ (post.parts.size() - (size_t) post.fieldNames.size(), 1u);

    bool sawFile = false;

    for (const auto& part : post.parts)
        if (part.name == "preset_file")
        {
            sawFile = true;
            EXPECT_EQ (part.fileName, "Up.fx");
            EXPECT_EQ (part.contentType, "txt");
        }

    EXPECT_TRUE (sawFile);
    file.deleteFile();
}

TEST_F (AudioClipRequests, ThumbnailIsSentAsPngWithinItsLimit)
{
    API_Adaptor client;
    const auto big = sparseFile ("big.jpg", API_Adaptor::maxThumbnailBytes + 1);

    // Both calls wait, so a request for the oversized or the missing file would be on record by
    // the next check.
    client.setAudioThumbnail (3, big, true);
    client.setAudioThumbnail (3, big.getSiblingFile ("missing.png"), true);
    EXPECT_TRUE (server.getRequests().empty());
    big.deleteFile();

    // What is no regular file is not read for the upload: a FIFO would hold it for good.
    {
        const hostile_files::SpecialFiles special (big.getSiblingFile ("special"), "png");

        // Each special file is tried both waiting and queued, since either way could end up
        // reading it.
        for (const auto& s : special.all())
        {
            client.setAudioThumbnail (3, s.file, true);
            client.setAudioThumbnail (3, s.file, false);
        }
    }

    // The source is named .jpg, yet the part is expected to be labelled image/png.
    client.setAudioThumbnail (3, sparseFile ("face.jpg", 32), true);
    const auto posts = server.getRequests ("/audioclip/set_audio_thumbnail/");
    // A single request shows that none of the refused files before it was sent by now.
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].field ("id"), "3");

    for (const auto& part : posts[0].parts)
        if (part.name == "thumb_file")
            EXPECT_EQ (part.contentType, "image/png");

    // Not waiting: the client's thread sends it.
    client.setAudioThumbnail (4, sparseFile ("face.jpg", 32), false);
    ASSERT_TRUE (server.waitForRequests (2, 10000, "/audioclip/set_audio_thumbnail/"));
    // Index 1 is the second request on this path. Finding id 4 there shows that none of the
    // special files queued earlier with id 3 went out ahead of it.
    EXPECT_EQ (server.getRequests ("/audioclip/set_audio_thumbnail/")[1].field ("id"), "4");
}

// The caller uses the returned record as the clip it asked for: it must be this
// request's reply, not whatever the client stored last meanwhile.
TEST_F (AudioClipRequests, InfoByNameWaitingReturnsItsOwnReplyWhileOtherRepliesAreStored)
{
    server.setReply (infoPath, StandInReply::json ("{\"id\":12}"));
    API_Adaptor client;

    whileOtherRepliesAreStored (client, [&]
                                {
                                    // The other thread keeps storing id 5 meanwhile, so a result
                                    // taken from the last stored reply would not be 12.
                                    for (int i = 0; i < 20; ++i)
                                        EXPECT_EQ ((int) client.getAudioInfoByName ("Kick.wav", true, {})["id"], 12) << "request " << i;
                                });
}

TEST_F (AudioClipRequests, DownloadByNameFetchesThePreviewIntoTheMediaFolder)
{
    const juce::String linkPath ("/vivov-arazad/Media/7/kit/hall.wav");
    server.setReply (linkPath, StandInReply::bytes (juce::MemoryBlock (24, true)));
    // The reply has no download_link, so the preview is the file to fetch.
    server.setReply (infoPath, StandInReply::json ("{\"preview_link\":\"" + server.getRoot() + linkPath + "\"}"));
    API_Adaptor client;

    client.downloadAudioByName ("hall.wav", {});

    // The first element of the link's path is dropped and the rest is kept as folders below
    // Downloads/API.
    const auto target = userRoot.getChildFile ("Downloads/API/Media/7/kit/hall.wav");
    EXPECT_TRUE (waitFor ([&] { return target.getSize() == 24 && ! client.isDownloading(); }, 5000));
    EXPECT_EQ (server.getRequests (linkPath).size(), 1u);
}

TEST_F (AudioClipRequests, FilesOfExactlyTheLimitAreSent)
{
    logIn ("a@b.c", 42);
    API_Adaptor client;
    // The refusals are tested at one byte over; these files are exactly at the limit and must go
    // through, so the limit itself is allowed.
    const auto audio = sparseFile ("limit.wav", API_Adaptor::maxAudioUploadBytes);
    const auto thumb = sparseFile ("limit.png", API_Adaptor::maxThumbnailBytes);

    EXPECT_TRUE (client.uploadAudio (audio, {}).isValid());
    const auto uploads = server.getRequests ("/audioclip/upload_audio/");
    ASSERT_EQ (uploads.size(), 1u);
    // The body holds the file together with the form fields around it, so it comes out longer than
    // the audio alone.
    EXPECT_GT (uploads[0].bodyLength, (juce::int64) 200000000);
    audio.deleteFile();

    client.setAudioThumbnail (3, thumb, true);
    const auto thumbs = server.getRequests ("/audioclip/set_audio_thumbnail/");
    ASSERT_EQ (thumbs.size(), 1u);

    bool sawFile = false;

    for (const auto& part : thumbs[0].parts)
        if (part.name == "thumb_file")
        {
            sawFile = true;
            // Here the part itself is measured: the thumbnail must arrive whole, with no byte cut
            // off at the limit.
            EXPECT_EQ (part.bytes.getSize(), (size_t) 20000000);
        }

    EXPECT_TRUE (sawFile);
    thumb.deleteFile();
}
