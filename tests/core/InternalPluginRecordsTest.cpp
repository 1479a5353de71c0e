#include "core/TestProcessor.h"

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{
const juce::String downloadPath = "/presets/download_preset/";
const juce::String presetPath = "/presets/get_preset/";
const juce::String packPath = "/presets/get_pack/";

// Sees what the dispatcher hands to the processor's own hooks.
class RecordingProcessor : public TestProcessor
{
public:
    // The cases depend on this name: a record is merged only if its product_name says the same,
    // and presetFolder() ends in it.
    RecordingProcessor() : TestProcessor ("Kettlerun") {}

    // Passing false leaves out the query parameters, so a test can compare with the service root
    // plus a path.
    void handleApiReply (ApiReply reply) override { apiReplies.add (reply.url.toString (false)); }
    // For a download the text is the full path of the finished file, as receiveDownload() passes
    // it.
    void handleDownload (ApiReply reply) override { downloads.add (reply.replyText); }

    // Filled in call order, which is what lets a test see that the newest reply came first.
    juce::StringArray apiReplies, downloads;
};

using Properties = std::vector<std::pair<const char*, juce::var>>;

// Sets the properties in the order given and without undo. Keys are case-sensitive, so "Owned" and
// "owned" are two different properties here.
juce::ValueTree treeOf (const char* type, const Properties& properties)
{
    juce::ValueTree tree (type);

    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);

    return tree;
}

class StoreRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor is created on the message thread, and TearDown() destroys it there too,
        // before the service root and the server go.
        runOnMessageThread ([this] { p = std::make_unique<RecordingProcessor>(); });
    }

    void TearDown() override
    {
        runOnMessageThread ([this] { p.reset(); });
    }

    // Stores a reply as if the client had received it for path.
    void receive (const juce::String& path, const juce::String& text)
    {
        // No network is involved: the URL alone decides how the dispatcher treats the text.
        p->apiClient.handleReply (juce::URL (getServiceRoot() + path), text);
    }

    // A finished download is told from a store reply by its file URL. The file need not exist,
    // which is how a failed download is imitated.
    void receiveDownload (const juce::File& file)
    {
        p->apiClient.handleReply (juce::URL (file), file.getFullPathName());
    }

    void dispatch()
    {
        // One call handles the whole queue. Tests look at the results right after it, so it has to
        // be over when this helper returns.
        runOnMessageThread ([this] { p->handleApiReplies(); });
    }

    juce::File presetFolder() const { return userPresetsDir.getChildFile ("Kettlerun"); }

    // Declared before the service root, whose initialiser asks the server for its address.
    // Destruction runs the other way round, so the root is restored while the server still exists.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::unique_ptr<RecordingProcessor> p;
};

//==============================================================================
struct MergeCase
{
    // Shown by SCOPED_TRACE when a check of this case fails.
    const char* what;
    Properties local;
    // The type picks the rule: "preset" merges property by property, while an asset record, in
    // either spelling, replaces the local record if the packs match without regard to case.
    const char* incomingType;
    Properties incoming;
    Properties expected;  // the local record's whole set of properties afterwards
    // A property merge leaves children alone; a replacement brings the incoming record's children,
    // of which there are none, so the "asset" child goes.
    bool keepsItsChild = true;
};

// Every case files one incoming record into the local record of its name, which
// starts with an "asset" child of its own.
const std::vector<MergeCase> mergeCases = {
    { "another product",
      { { "name", "A" }, { "tags", "old" } },
      "preset",
      { { "name", "A" }, { "product_name", "Sample Player" }, { "id", 12 }, { "tags", "new" } },
      { { "name", "A" }, { "tags", "old" } } },
    { "no id",
      { { "name", "B" }, { "tags", "old" } },
      "preset",
      { { "name", "B" }, { "product_name", "Kettlerun" }, { "tags", "new" } },
      { { "name", "B" }, { "tags", "old" } } },
    { "no name",
      { { "name", "C" }, { "tags", "old" } },
      "preset",
      { { "preset_name", "C" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "tags", "new" } },
      { { "name", "C" }, { "tags", "old" } } },
    { "another id",
      { { "name", "D" }, { "id", 7 }, { "tags", "old" } },
      "preset",
      { { "name", "D" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "tags", "new" } },
      { { "name", "D" }, { "id", 7 }, { "tags", "old" } } },
    { "local 8.3 over store 8.2",
      { { "name", "E" }, { "product_version", "8.30" }, { "tags", "old" } },
      "preset",
      { { "name", "E" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "product_version", "8.20" }, { "tags", "new" } },
      { { "name", "E" }, { "product_version", "8.30" }, { "tags", "old" } } },
    { "store 8.3 over local 8.2: merged and the file asked for",
      { { "name", "Newer" }, { "product_version", "8.20" }, { "tags", "old" } },
      "preset",
      { { "name", "Newer" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "product_version", "8.30" }, { "tags", "new" } },
      { { "name", "Newer" }, { "product_version", "8.30" }, { "tags", "new" }, { "product_name", "Kettlerun" }, { "id", 12 } } },
    { "local without version",
      { { "name", "G" }, { "tags", "old" } },
      "preset",
      { { "name", "G" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "product_version", 8.3 }, { "tags", "new" } },
      { { "name", "G" }, { "tags", "new" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "product_version", 8.3 } } },
    { "a link to a preset file is not taken",
      { { "name", "H" }, { "download_link", "https://a/H.wav" } },
      "preset",
      { { "name", "H" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "download_link", "https://store/H.fx" } },
      { { "name", "H" }, { "download_link", "https://a/H.wav" }, { "product_name", "Kettlerun" }, { "id", 12 } } },
    { "any other link replaces the local one",
      { { "name", "I" }, { "download_link", "https://a/I.fx" } },
      "preset",
      { { "name", "I" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "download_link", "https://store/I.zip" } },
      { { "name", "I" }, { "download_link", "https://store/I.zip" }, { "product_name", "Kettlerun" }, { "id", 12 } } },
    { "store bookkeeping dropped, tags and comments kept",
      { { "name", "J" }, { "group", "local" }, { "tags", "t0" } },
      "preset",
      { { "name", "J" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "presetGroup", 1 }, { "preset_group", 1 },
        { "group", "g" }, { "userEmail", "a@b.c" }, { "pluginVersion", "8" }, { "quarymart_asset_id", 3 },
        { "quarrymart_producer_name", "q" }, { "tags", "t" }, { "comments", "c" } },
      { { "name", "J" }, { "tags", "t" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "comments", "c" } } },
    { "owned is never taken back; state and dirty stay out",
      { { "name", "L" }, { "owned", true } },
      "preset",
      { { "name", "L" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "owned", false }, { "state", "00 01" },
        { "Dirty", true } },
      { { "name", "L" }, { "owned", true }, { "product_name", "Kettlerun" }, { "id", 12 } } },
    { "owned becomes true",
      { { "name", "M" } },
      "preset",
      { { "name", "M" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "Owned", "yes" } },
      { { "name", "M" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "owned", true } } },
    { "empty names are not taken",
      { { "name", "O" }, { "preset_name", "O" } },
      "preset",
      { { "name", "O" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "preset_name", "" } },
      { { "name", "O" }, { "preset_name", "O" }, { "product_name", "Kettlerun" }, { "id", 12 } } },
    { "an asset record of the same pack replaces the record",
      { { "name", "Q" }, { "pack", "Drums" }, { "tags", "old" } },
      "Asset",
      { { "name", "Q" }, { "pack", "drums" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "tags", "new" } },
      { { "name", "Q" }, { "pack", "drums" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "tags", "new" } },
      false },
    { "an asset record of another pack changes nothing",
      { { "name", "S" }, { "pack", "Drums" }, { "tags", "old" } },
      "asset",
      { { "name", "S" }, { "pack", "User" }, { "product_name", "Kettlerun" }, { "id", 12 }, { "tags", "new" } },
      { { "name", "S" }, { "pack", "Drums" }, { "tags", "old" } } },
};
} // namespace

TEST_F (StoreRecords, MergeTable)
{
    // The local file of the preset whose newer version the store has.
    const auto localFile = presetFolder().getChildFile ("User/Newer.fx");
    // The file has to be there beforehand, or the last check of this test could not show that
    // asking for a newer version leaves it in place.
    ASSERT_TRUE (localFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (localFile.replaceWithText ("<Preset name=\"Newer\"><asset/></Preset>"));

    // The records pile up in the same processor from case to case, so each case needs a name of
    // its own; a repeated one could match an earlier record.
    for (const auto& c : mergeCases)
    {
        SCOPED_TRACE (c.what);

        runOnMessageThread ([&]
        {
            // This is a handle to a shared node, not a copy. The checks below read the record
            // through it after the merge, so even the replacement case has to rewrite this node
            // instead of putting another in its place.
            auto local = treeOf ("Preset", c.local);
            local.appendChild (treeOf ("asset", { { "id", 99 } }), nullptr);
            p->presets.appendChild (local, nullptr);

            // Counted after the local record went in: neither a merge nor a refusal may add a
            // second record, even when the incoming one has no "name".
            const int records = p->presets.getNumChildren();
            // With local "8.30" and store "8.20" nothing changes. With local "8.20" and store
            // "8.30" the properties are merged and the file is requested. A local record without a
            // version is merged as well, but brings no request.
            p->mergePresetInfo (treeOf (c.incomingType, c.incoming));
            EXPECT_EQ (p->presets.getNumChildren(), records);

            // The loop below would miss a property that should have gone, so the count is checked
            // too. In the bookkeeping case twelve properties come in, the local "group" goes as
            // well, and five remain.
            EXPECT_EQ (local.getNumProperties(), (int) c.expected.size()) << local.toXmlString();

            // Compared as text, so the number 12 and the string "12" count as equal, and "Owned"
            // set to "yes" has to end as "owned" with the text of true.
            for (const auto& [key, value] : c.expected)
                EXPECT_EQ (local[key].toString(), value.toString()) << key;

            EXPECT_EQ (local.getChildWithName ("asset").isValid(), c.keepsItsChild);
        });
    }

    // Only the preset with a newer version in the store is fetched, and its local file
    // stays until the new one is there.
    ASSERT_TRUE (server.waitForRequests (1, 5000, downloadPath));
    // Waiting for one request returns at the first; letting the client finish gives an unwanted
    // second one time to reach the server before the count.
    ASSERT_TRUE (clientSettles (p->apiClient));
    const auto requests = server.getRequests (downloadPath);
    // Stops the test here if the count is wrong, since the lines below index the first element.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].field ("preset_name"), "Newer");
    EXPECT_EQ (requests[0].field ("product_name"), "Kettlerun");
    EXPECT_TRUE (localFile.existsAsFile());
}

TEST_F (StoreRecords, MergeIsSkippedWhileAnotherThreadHoldsThePluginLock)
{
    const auto incoming = treeOf ("preset", { { "name", "Beat" }, { "product_name", "Kettlerun" }, { "id", 5 } });
    // "held" says that the other thread has the lock, "release" tells it to let go. Without the
    // first, the merge could run before the lock was taken.
    juce::WaitableEvent held, release;

    std::thread holder ([&]
    {
        const juce::ScopedLock sl (p->pluginLock);
        held.signal();
        // The time limit keeps a failing test from hanging.
        release.wait (10000);
    });

    held.wait (10000);
    // The merge has to return while the lock is still held, as "release" is signalled only
    // afterwards. A merge that waited for the lock would get it when the holder's ten seconds ran
    // out, file the record and fail the count below.
    runOnMessageThread ([&] { p->mergePresetInfo (incoming); });
    release.signal();
    holder.join();

    EXPECT_EQ (p->presets.getNumChildren(), 0);

    // The lock is re-entrant: its own holder merges.
    runOnMessageThread ([&]
    {
        // Same thread, same lock, taken a second time inside the merge: this tells a lock held
        // elsewhere from one the caller holds itself.
        const juce::ScopedLock sl (p->pluginLock);
        p->mergePresetInfo (incoming);
    });
    EXPECT_EQ ((int) p->presets.getChildWithProperty ("name", "Beat")["id"], 5);
}

//==============================================================================
TEST_F (StoreRecords, RepliesAreHandledNewestFirstAndEachRemoved)
{
    // Received from oldest to newest, so the pack reply is the last to be handled.
    receive (packPath, "{\"name\":\"Drums\"}");
    receive ("/presets/purchase/", "{\"balance\":3}");
    receive ("/presets/purchase_pack/", "{\"balance\":4}");  // no row of its own
    receive ("/audioclip/get_audio_info/", "{\"id\":3}");
    receive ("/clips/purchase", "{\"error_message\":\"Already Owned\"}");

    dispatch();

    const auto root = getServiceRoot();
    // Three of the five reach the hook, in reverse order of arrival. The purchase with an error
    // message, though newest, is not passed on, nor is the path without a row; both still leave
    // the queue.
    EXPECT_EQ (p->apiReplies, juce::StringArray (root + "/audioclip/get_audio_info/", root + "/presets/purchase/",
                                                 root + packPath));
    EXPECT_EQ (p->apiClient.replies.size(), 0);

    // Nothing is left to hand over again.
    dispatch();
    EXPECT_EQ (p->apiReplies.size(), 3);
}

TEST_F (StoreRecords, MoreThanNineRepliesLoseTheOldOnesFirst)
{
    // Static because the lambda below captures nothing and can still read it.
    static std::atomic<juce::uint32> now { 100000 };
    // Replaced before the first reply arrives, so that the age of each reply is measured on this
    // clock and the test need not sleep.
    p->apiClient.millisecondCounter = [] { return now.load(); };

    // Both sides of the limit: nine replies are kept whatever their age, ten start the purge.
    for (const int count : { 9, 10 })
    {
        SCOPED_TRACE (count);
        // The processor is the same in both rounds, so what the first one recorded has to go.
        p->apiReplies.clear();

        now = 100000;
        // The only reply here that the hook would report. The "/other/" ones never show up there,
        // so the count of 1 or 0 tells whether this one survived.
        receive (packPath, "{\"name\":\"Old\"}");
        // Makes the pack reply six seconds older than the ones that follow.
        now += 6000;

        for (int i = 1; i < count; ++i)
            receive ("/other/" + juce::String (i) + "/", "{}");

        dispatch();

        // Nine replies are all handled, however old; a tenth has the old ones purged.
        EXPECT_EQ (p->apiReplies.size(), count == 9 ? 1 : 0);
        EXPECT_EQ (p->apiClient.replies.size(), 0);
    }
}

TEST_F (StoreRecords, AStorePresetRecordIsMerged)
{
    // The store wraps the record in a "preset" object, which the dispatcher has to unwrap before
    // merging. No local record exists yet, so the merge adds one.
    receive (presetPath, "{\"preset\":{\"name\":\"Beat\",\"product_name\":\"Kettlerun\",\"id\":5,\"tags\":\"funk\"}}");
    dispatch();

    const auto record = p->presets.getChildWithProperty ("name", "Beat");
    EXPECT_EQ ((int) record["id"], 5);
    EXPECT_EQ (record["tags"].toString(), "funk");
    EXPECT_EQ (p->apiReplies, juce::StringArray (getServiceRoot() + presetPath));
}

TEST_F (StoreRecords, AnUnknownPresetIsAskedForOnceByNameAndTheRoundGoesOn)
{
    // Set before anything can ask, as the dispatch below sends a request at once. An empty object
    // is how the store says it does not know a preset.
    server.setReply (presetPath, StandInReply::json ("{}"));

    runOnMessageThread ([this]
    {
        // The current preset is set up as one the store is supposed to know by id 5; the empty
        // reply then contradicts that.
        p->isRoot = true;
        p->meta.setProperty ("name", "Beat", nullptr);
        p->meta.setProperty ("id", 5, nullptr);
    });

    receive (packPath, "{\"name\":\"Drums\"}");  // older
    receive (presetPath, "{}");
    dispatch();

    // The id the store did not recognise is dropped, which leaves the name to ask by.
    EXPECT_FALSE (p->meta.hasProperty ("id"));
    EXPECT_TRUE (p->packs.getChildWithName ("Drums").isValid()) << "the older reply is handled in the same round";
    EXPECT_EQ (p->apiClient.replies.size(), 0);

    // The store's answer by name does not know it either: nothing more is asked.
    ASSERT_TRUE (server.waitForRequests (1, 5000, presetPath));
    ASSERT_TRUE (clientSettles (p->apiClient));
    // Lets anything the arriving answer posted run first, so that the next dispatch finds the
    // reply in the queue.
    drainMessageQueue();
    dispatch();
    EXPECT_EQ (p->apiClient.requests.size(), 0);
    ASSERT_TRUE (clientSettles (p->apiClient)); // a request queued meanwhile has gone out by then

    const auto requests = server.getRequests (presetPath);
    // The first empty reply causes this request; the second, which answers it, must not cause
    // another, or the two sides would go on for ever.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].field ("preset_name"), "Beat");
    EXPECT_EQ (requests[0].field ("product_name"), "Kettlerun");
}

TEST_F (StoreRecords, APackReplyFilesTheStoresRecordOrMarksThePackUnknown)
{
    runOnMessageThread ([this]
    {
        // Packs are filed by tree type, not by a "name" property, so these two are what replies
        // named "Core" and "Drums" will meet.
        p->packs.appendChild (treeOf ("Core", { { "id", 1 }, { "stale", "x" } }), nullptr);
        p->packs.appendChild (treeOf ("Drums", { { "id", 4 }, { "title", "Drums" } }), nullptr);
    });

    // A record with a valid id replaces the old one entirely: "stale" goes, and the one entry of
    // "presets" becomes the one child.
    receive (packPath, "{\"name\":\"Core\",\"id\":3,\"title\":\"Core Kit\",\"presets\":[{\"name\":\"Beat\"}]}");
    dispatch();
    // Dispatched separately from the others, since a joint dispatch would handle them newest
    // first. With no id in the reply, the pack is marked by id -1 and keeps its other properties,
    // here the title.
    receive (packPath, "{\"name\":\"Drums\"}");
    dispatch();
    // An unknown pack without a local record still gets one, which holds the -1.
    receive (packPath, "{\"name\":\"Keys\",\"id\":-1}");
    dispatch();
    receive (packPath, "{\"id\":8}");  // a record without a name files nothing
    dispatch();

    const auto core = p->packs.getChildWithName ("Core");
    EXPECT_EQ ((int) core["id"], 3);
    EXPECT_EQ (core["title"].toString(), "Core Kit");
    EXPECT_FALSE (core.hasProperty ("stale"));
    EXPECT_EQ (core.getNumChildren(), 1);

    const auto drums = p->packs.getChildWithName ("Drums");
    EXPECT_EQ ((int) drums["id"], -1);
    EXPECT_EQ (drums["title"].toString(), "Drums");

    EXPECT_EQ ((int) p->packs.getChildWithName ("Keys")["id"], -1);
    // Core, Drums and Keys: the nameless record added none, although its reply reached the hook as
    // the fourth.
    EXPECT_EQ (p->packs.getNumChildren(), 3);
    EXPECT_EQ (p->apiReplies.size(), 4);
}

TEST_F (StoreRecords, APurchaseSetsTheBalanceAsAWholeNumber)
{
    auto user = p->sharedData->userData;

    // The rows build on each other: the last two carry an error or no balance, and so must leave
    // the 12 from the second row standing.
    const struct
    {
        const char* path;
        const char* reply;
        int balance;
    } cases[] = {
        { "/presets/purchase/", "{\"balance\":250}", 250 },
        { "/clips/purchase", "{\"balance\":12.7}", 12 },
        { "/presets/purchase/", "{\"error_message\":\"x\",\"balance\":5}", 12 },
        { "/presets/purchase/", "{\"result\":\"ok\"}", 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        receive (c.path, c.reply);
        dispatch();
        // Checks the stored type, because the cast in the next check would turn a stored 12.7 into
        // 12 and hide it.
        EXPECT_TRUE (user["balance"].isInt());
        EXPECT_EQ ((int) user["balance"], c.balance);
    }
}

TEST_F (StoreRecords, AnUploadReplyIsMergedAndShowsPresetSaved)
{
    // Created before the first dispatch, so that no pop-up is missed.
    PopUpWatch popUps;

    receive ("/presets/upload_preset/", "{\"preset\":{\"name\":\"Beat\",\"product_name\":\"Kettlerun\",\"id\":9}}");
    dispatch();
    EXPECT_EQ ((int) p->presets.getChildWithProperty ("name", "Beat")["id"], 9);
    // takeNew() hands out only what came since the last call, so the check after the failed update
    // is not met by this message again.
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("Preset Saved"));

    // A request that failed reached no store: nothing claims it did.
    receive ("/presets/update/", "");
    dispatch();
    EXPECT_TRUE (popUps.takeNew().isEmpty());
    // Holds for the upload reply as well: neither of the two is passed on to the hook.
    EXPECT_TRUE (p->apiReplies.isEmpty());
}

//==============================================================================
TEST_F (StoreRecords, AFinishedPresetDownloadIsImportedAndLoadedWhenItWasAskedFor)
{
    // Puts a preset file directly into the preset folder, where a download lands, with its pack
    // only named inside. The import reads that pack and moves the file to, for example,
    // Drums/Beat.fx.
    const auto write = [this] (const juce::String& fileName, const juce::String& pack)
    {
        const auto file = presetFolder().getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<Preset name=\"" + file.getFileNameWithoutExtension() + "\" pack=\"" + pack
                              + "\" product_name=\"Kettlerun\"><asset/></Preset>");
        return file;
    };

    const auto wanted = write ("Beat.fx", "Drums");
    const auto other = write ("Other.fx", "Drums");
    const auto capitals = write ("Loud.FX", "Drums");
    // Neither this file nor Lost.fx is ever written: one is no preset, the other a download that
    // left nothing behind.
    const auto audio = downloadsDir.getChildFile ("media/Kick.wav");
    const auto failed = presetFolder().getChildFile ("Lost.fx");

    runOnMessageThread ([this] { p->lastRequestedPreset = "Beat"; });

    // The wanted preset comes last and is therefore handled first; the others that follow must not
    // be loaded after it. Five replies stay below the number at which old ones are purged.
    for (const auto& file : { other, capitals, audio, failed, wanted })
        receiveDownload (file);

    dispatch();

    EXPECT_EQ (p->loadedPresets, juce::StringArray ("Beat"));
    // Cleared once the preset is loaded, so that a later dispatch cannot load it a second time
    // over the user's work.
    EXPECT_TRUE (p->lastRequestedPreset.isEmpty());
    EXPECT_TRUE (presetFolder().getChildFile ("Drums/Beat.fx").existsAsFile());
    EXPECT_TRUE (presetFolder().getChildFile ("Drums/Other.fx").existsAsFile()) << "imported, though not asked for";
    EXPECT_TRUE (capitals.existsAsFile()) << "no preset in that spelling";

    // The hook sees every finished download, whatever it holds.
    EXPECT_EQ (p->downloads.size(), 5);
    EXPECT_TRUE (p->apiReplies.isEmpty());

    // A later message finds nothing to load again.
    dispatch();
    EXPECT_EQ (p->loadedPresets.size(), 1);

    // A name that is no file name arrives under the file name it maps to.
    const auto mapped = write ("Kick Snare.fx", "Drums");
    // The colon cannot be part of the file name, so the request has to be matched by the mapped
    // name "Kick Snare", while the load still uses the name as it was asked for.
    runOnMessageThread ([this] { p->lastRequestedPreset = "Kick: Snare"; });
    receiveDownload (mapped);
    dispatch();
    EXPECT_EQ (p->loadedPresets, juce::StringArray ({ "Beat", "Kick: Snare" }));
}

// The host restores a project while a preset asked for waits for its download:
// the preset arrives and is imported, and the project stays.
TEST_F (StoreRecords, APresetStillDownloadingWhenTheHostRestoresAProjectIsNotLoadedOverIt)
{
    const auto file = presetFolder().getChildFile ("Beat.fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<Preset name=\"Beat\" pack=\"Drums\" product_name=\"Kettlerun\"><asset/></Preset>");

    // Marks the preset as wanted before the restore; without the restore, the download below would
    // be loaded, as in the test above.
    runOnMessageThread ([this] { p->lastRequestedPreset = "Beat"; });

    juce::MemoryBlock project;
    p->getStateInformation (project);
    // Restoring has to withdraw the pending wish, even though the state is the processor's own and
    // changes nothing else.
    p->setStateInformation (project.getData(), (int) project.getSize());

    receiveDownload (file);
    dispatch();

    EXPECT_TRUE (p->loadedPresets.isEmpty());
    EXPECT_TRUE (presetFolder().getChildFile ("Drums/Beat.fx").existsAsFile()) << "imported all the same";
}
