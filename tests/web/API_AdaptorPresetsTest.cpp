/*
 * Drives API_Adaptor against a test server and checks the preset requests it sends, the replies it
 * gives back and the files it writes. Requests may still be under way when a call returns, so a
 * test waits for a number of requests on a path, or for the target file, before it reads what the
 * server recorded. Login state sits in the shared apiUserData, and it decides whether user_email
 * goes along. The download tests delete their target before and after, since a preset that has
 * already landed is not fetched again.
 */
#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

namespace
{
class PresetRequests  : public StoreRequestsTest
{
protected:
    // The upload's fields once the stand-in has it.
    juce::StringArray uploadedFields (API_Adaptor& client, const juce::ValueTree& preset, int count)
    {
        client.uploadPreset (preset, {});

        // The count is the running total of uploads in the test, not the number of new ones, so
        // successive calls pass 1, 2 and 3, and index count - 1 is the latest. On a time-out the
        // empty array fails the caller's comparison instead of indexing past the end.
        if (! server.waitForRequests (count, 5000, storePaths::uploadPreset))
            return {};

        return server.getRequests (storePaths::uploadPreset)[(size_t) count - 1].fieldNames;
    }
};

// A download ran to its end: the target holds all its bytes and no task remains.
bool presetDownloaded (API_Adaptor& client, const juce::File& target)
{
    // Both conditions are needed: the full size can be reached while the task still exists, and
    // "not downloading" is also true before a download has begun.
    return waitFor ([&] { return target.getSize() == (juce::int64) storeReplies::presetFileBytes().getSize()
                                 && ! client.isDownloading(); },
                    10000);
}

juce::File loudKitFile()
{
    // The folder carries the product name without its "TH " prefix, although callers may ask for
    // "TH Kettlerun".
    return userPresetsDir.getChildFile ("Kettlerun").getChildFile ("Loud Kit.fx");
}
} // namespace

TEST_F (PresetRequests, ARecordByIdNamesOnlyALoggedInUser)
{
    API_Adaptor client;

    // This address stands for nobody, so the request must go out with preset_id alone.
    apiUserData.setProperty ("email", loggedOutUserEmail, nullptr);
    const auto reply = client.getPreset (5);
    // The call returns without the answer, which is picked up from the client's stored replies
    // further down.
    EXPECT_TRUE (reply.url.isEmpty());
    EXPECT_TRUE (reply.replyText.isEmpty());
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::getPreset));
    EXPECT_EQ (server.getRequests()[0].fieldNames, juce::StringArray ({ "preset_id" }));
    EXPECT_EQ (server.getRequests()[0].field ("preset_id"), "5");
    // Rules out a late extra request, so that index 1 below is surely the one made after logging
    // in.
    ASSERT_TRUE (sendsNothing (client));

    logIn();
    client.getPreset (5);
    ASSERT_TRUE (server.waitForRequests (2, 5000, storePaths::getPreset));
    const auto second = server.getRequests()[1];
    EXPECT_EQ (second.method, "POST");
    EXPECT_EQ (second.fieldNames, juce::StringArray ({ "preset_id", "user_email" }));
    EXPECT_EQ (second.field ("user_email"), userEmail);

    // The server records a request before the client has stored its reply, so having seen the
    // request is not enough and the store is polled.
    ASSERT_TRUE (waitFor ([&] { return ! client.getReply (addressOf (storePaths::getPreset)).url.isEmpty(); }));
    EXPECT_EQ ((int) client.getReply (addressOf (storePaths::getPreset)).tree.getChildWithName ("preset")["id"], 5);
}

TEST_F (PresetRequests, ARecordByNameReturnsItsOwnReplyWhileOthersAreStored)
{
    API_Adaptor client;
    std::atomic<bool> stop { false };
    // Keeps storing a reply with id 9 for another address while the main thread asks by name. A
    // client that returned whatever was stored last would give 9 instead of 5.
    std::thread other ([&]
                       {
                           const juce::URL otherUrl (server.getRoot() + "/presets/get_presets/");

                           while (! stop)
                               client.handleReply (otherUrl, "{\"id\":9}");
                       });

    for (int i = 0; i < 10; ++i)
    {
        // The checks in this loop are EXPECT, not ASSERT: an early return would skip the join
        // below, and destroying a joinable std::thread terminates the process.
        const auto reply = client.getPresetByName ("TH Kettlerun", "Loud Kit", true);
        EXPECT_EQ (requestAddressOf (reply.url), server.getRoot() + storePaths::getPreset) << i;
        EXPECT_EQ ((int) reply.tree.getChildWithName ("preset")["id"], 5) << i;
    }

    stop = true;
    other.join();

    const auto first = server.getRequests (storePaths::getPreset)[0];
    EXPECT_EQ (first.fieldNames, juce::StringArray ({ "preset_name", "product_name" }));
    EXPECT_EQ (first.field ("preset_name"), "Loud Kit");
    EXPECT_EQ (first.field ("product_name"), "TH Kettlerun");
}

TEST_F (PresetRequests, ARecordByNameGivesUpAfterItsTimeOut)
{
    // Keeps the answer back, so that only the client's own time-out can end the call.
    HeldReply held (server, storePaths::getPreset);
    API_Adaptor client;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reply = client.getPresetByName ("Kettlerun", "Loud Kit", true);
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    std::cout << "getPresetByName gave up after " << elapsedMs << " ms\n";

    // Given up while the answer was held, and not before the time-out (a wait
    // only ever runs longer, so the lower bound holds on a busy machine).
    ASSERT_EQ (server.getRequests (storePaths::getPreset).size(), 1u);
    EXPECT_FALSE (held.answered());
    EXPECT_GE (elapsedMs, API_Adaptor::waitingPostTimeoutMs - 500);
    EXPECT_TRUE (reply.replyText.isEmpty());
    EXPECT_EQ (reply.tree.getNumChildren(), 0);
    EXPECT_EQ (reply.tree.getNumProperties(), 0);
}

TEST_F (PresetRequests, UploadSendsTheClipOnlyForAStoreIdAndGainsItsVersionLast)
{
    API_Adaptor client;
    logIn();

    juce::ValueTree bare ("Preset");
    bare.setProperty ("name", "A", nullptr);
    EXPECT_EQ (uploadedFields (client, bare, 1), juce::StringArray ({ "name", "product_version", "user_email" }));
    // uploadPreset adds the version to the caller's own tree: copies of a ValueTree share their
    // data, so the change shows here. Being last, it leaves the order of the existing properties
    // alone.
    EXPECT_EQ (bare.getPropertyName (bare.getNumProperties() - 1).toString(), "product_version");
    EXPECT_EQ (server.getRequests (storePaths::uploadPreset)[0].field ("user_email"), userEmail);

    juce::ValueTree noId ("Preset");
    noId.setProperty ("name", "B", nullptr);
    // An asset without an id adds nothing to the upload, not even its title.
    noId.getOrCreateChildWithName ("asset", nullptr).setProperty ("title", "x", nullptr);
    EXPECT_EQ (uploadedFields (client, noId, 2), juce::StringArray ({ "name", "product_version", "user_email" }));

    juce::ValueTree minusOne ("Preset");
    minusOne.setProperty ("name", "C", nullptr);
    // An id of -1 counts as no store id, so the fields are the same as without an asset.
    minusOne.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", -1, nullptr);
    EXPECT_EQ (uploadedFields (client, minusOne, 3), juce::StringArray ({ "name", "product_version", "user_email" }));
}

TEST_F (PresetRequests, APresetFileLandsInItsProductFolderOnce)
{
    API_Adaptor client;
    const auto presetTarget = loudKitFile();
    // A file left from an earlier run would satisfy presetDownloaded at once and keep the request
    // from being sent.
    presetTarget.deleteFile();

    client.downloadPresetFile ("Loud Kit", "TH Kettlerun");
    ASSERT_TRUE (presetDownloaded (client, presetTarget));

    const auto gets = server.getRequests (storePaths::downloadPreset);
    ASSERT_EQ (gets.size(), 1u);
    EXPECT_EQ (gets[0].method, "GET");
    // "TH Kettlerun" is asked for as "Kettlerun", and the space in the preset name travels as %20.
    EXPECT_EQ (gets[0].query, "preset_name=Loud%20Kit&product_name=Kettlerun");
    EXPECT_EQ (gets[0].body.getSize(), 0u);

    juce::MemoryBlock landed;
    ASSERT_TRUE (presetTarget.loadFileAsData (landed));
    EXPECT_EQ (landed, storeReplies::presetFileBytes());

    client.downloadPresetFile ("Loud Kit", "TH Kettlerun");
    // The file is now in place, so the same call sends nothing and the count stays at 1.
    EXPECT_TRUE (sendsNothing (client));
    EXPECT_EQ (server.getRequests (storePaths::downloadPreset).size(), 1u);
    presetTarget.deleteFile();
}

TEST_F (PresetRequests, APresetOfAProcessorLandsInTheProcessorsFolder)
{
    MessageThreadOwned<KettlerunProc> proc;
    API_Adaptor client;
    const auto presetTarget = loudKitFile();
    presetTarget.deleteFile();

    client.downloadPreset ("Loud Kit", *proc);
    ASSERT_TRUE (presetDownloaded (client, presetTarget));

    const auto gets = server.getRequests (storePaths::downloadPreset);
    ASSERT_EQ (gets.size(), 1u);
    // The processor leads to the same product name as the text "TH Kettlerun" does, so both ways
    // of asking share one query and one folder.
    EXPECT_EQ (gets[0].query, "preset_name=Loud%20Kit&product_name=Kettlerun");

    juce::MemoryBlock landed;
    ASSERT_TRUE (presetTarget.loadFileAsData (landed));
    EXPECT_EQ (landed, storeReplies::presetFileBytes());
    presetTarget.deleteFile();
}

TEST_F (PresetRequests, NamesThatWouldLeaveTheirFolderFetchNothing)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Taken before the client exists and compared at the end, so a file or folder left behind in
    // the home folder would show.
    const auto before = listTree (home);
    API_Adaptor client;

    // The first four pairs have a bad preset name, the last three a bad product. "TH ../../x"
    // matters because dropping the prefix leaves "../../x", so a check on the start of the full
    // name would miss it.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "../x", "TH Kettlerun" }, { "a/b", "Kettlerun" }, { "..", "Kettlerun" }, { "a\\b", "Kettlerun" },
        { "Loud Kit", "../../x" }, { "Loud Kit", "TH ../../x" }, { "x", "SFZ/../.." },
    };

    for (const auto& [name, product] : cases)
    {
        client.downloadPresetFile (name, product);
        // Looks right after each call, so a failure names its pair; the checks after the loop
        // catch anything sent later.
        EXPECT_EQ (client.requests.size(), 0) << name << " of " << product;
    }

    EXPECT_TRUE (sendsNothing (client));
    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_EQ (listTree (home), before);
}
