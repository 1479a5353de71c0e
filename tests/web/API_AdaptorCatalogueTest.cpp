#include "web/support/StoreFixture.h"

using namespace testing_support;

namespace
{
// "name=value" per field, in the order sent.
juce::StringArray fieldsOf (const RecordedRequest& request)
{
    // Names and values are parallel arrays. The result is compared as a whole list, so a missing,
    // extra or reordered field fails the test.
    juce::StringArray fields;

    for (int i = 0; i < request.fieldNames.size(); ++i)
        fields.add (request.fieldNames[i] + "=" + request.fieldValues[i]);

    return fields;
}

class CatalogueRequests  : public StoreRequestsTest
{
protected:
    // The next request the stand-in receives.
    RecordedRequest nextRequest (size_t seenBefore)
    {
        // Waits for one request more than were there before, then reads it by that old count: with
        // 4 recorded it waits for the fifth and returns element 4. On a time-out the empty record
        // makes the caller's checks fail instead of indexing past the end.
        if (! server.waitForRequests ((int) seenBefore + 1, 5000))
            return {};

        return server.getRequests()[seenBefore];
    }
};

// The base query: page 2 of 3, with tempi of 79 and 84. The clip search leaves these two tempi out
// of its fields but sends 80 and 85, while the pack search sends 79 and 84 as well. Changing them
// therefore changes what the "clips" cases expect.
SearchQuery kickQuery()
{
    SearchQuery q;
    q.searchText = "kick";
    q.page = 2;
    q.pages = 3;
    q.bpmLow = 79.0f;
    q.bpmHigh = 84.0f;
    return q;
}

// Takes the query by value, so the caller's copy keeps its own tempi.
SearchQuery withTempi (SearchQuery q, float low, float high)
{
    q.bpmLow = low;
    q.bpmHigh = high;
    return q;
}

// An id of -1 means that no id is set. The cases expect "artist=12" for id 12 even though a name
// is given, "artist=Z" for -1 with a name, and no artist field when both are missing.
SearchQuery withArtist (int id, const juce::String& name)
{
    auto q = kickQuery();
    q.artistId = id;
    q.artistName = name;
    return q;
}
} // namespace

TEST_F (CatalogueRequests, EachRequestSendsItsFieldsInOrder)
{
    // One call and the complete field list it must post. The call receives the shared client, and
    // loggedIn decides whether user data is filled in beforehand.
    struct Case
    {
        const char* name;
        bool loggedIn;
        std::function<void (API_Adaptor&)> call;
        const char* path;
        juce::StringArray fields;
    };

    const juce::String platform ("searchPlatform=TH Kettlerun");
    // Keeps page 2 but has no pages, for which the clip search must leave the page field out.
    auto pagesZero = kickQuery();
    pagesZero.pages = 0;
    auto typed = kickQuery();
    typed.type = "loop";
    typed.genre = "funk";

    SearchQuery presets;
    presets.productName = "Kettlerun";
    presets.page = 2;
    // Each filter set here adds a field after the page: pack_id, search and owned_only. The plain
    // presets query expects none of them.
    auto presetsFiltered = presets;
    presetsFiltered.packId = 3;
    presetsFiltered.searchText = "s";
    presetsFiltered.ownedOnly = true;
    // Has zero pages like pagesZero, yet the preset pack search still sends "page=2": the two
    // searches treat this value differently.
    auto presetPacks = presets;
    presetPacks.searchText = "p";
    presetPacks.pages = 0;

    // The searches add the email at the end when logged in and omit it otherwise. getPresets
    // differs: logged out, it still sends an empty user_email, while getPresetsInPack drops the
    // field. listPacks shortens "TH Kettlerun" to "Kettlerun", whereas getPresetPackByName sends
    // the full name unchanged.
    const std::vector<Case> cases {
        { "clips", false, [] (auto& c) { c.searchAudio (kickQuery()); }, storePaths::searchAudio,
          { "search=kick", platform, "page=2" } },
        { "clip packs", false, [] (auto& c) { c.searchAudioPacks (kickQuery()); }, storePaths::searchAudioPacks,
          { "search=kick", platform, "page=2", "bpm_low=79", "bpm_high=84" } },
        { "tempo floors", false, [] (auto& c) { c.searchAudio (withTempi (kickQuery(), 80.0f, 85.0f)); },
          storePaths::searchAudio, { "search=kick", platform, "page=2", "bpm_low=80", "bpm_high=85" } },
        { "tempo texts", false, [] (auto& c) { c.searchAudioPacks (withTempi (kickQuery(), 92.5f, 120.0f)); },
          storePaths::searchAudioPacks, { "search=kick", platform, "page=2", "bpm_low=92.5", "bpm_high=120" } },
        { "artist id", false, [] (auto& c) { c.searchAudio (withArtist (12, "Z")); }, storePaths::searchAudio,
          { "search=kick", platform, "page=2", "artist=12" } },
        { "artist name", false, [] (auto& c) { c.searchAudio (withArtist (-1, "Z")); }, storePaths::searchAudio,
          { "search=kick", platform, "page=2", "artist=Z" } },
        { "no artist", false, [] (auto& c) { c.searchAudioPacks (withArtist (-1, {})); },
          storePaths::searchAudioPacks, { "search=kick", platform, "page=2", "bpm_low=79", "bpm_high=84" } },
        { "type and genre", true, [typed] (auto& c) { c.searchAudio (typed); }, storePaths::searchAudio,
          { "search=kick", platform, "page=2", "type=loop", "genre=funk", "email=" + juce::String (userEmail) } },
        { "no pages", false, [pagesZero] (auto& c) { c.searchAudio (pagesZero); }, storePaths::searchAudio,
          { "search=kick", platform } },
        { "clips logged in", true, [] (auto& c) { c.searchAudio (kickQuery()); }, storePaths::searchAudio,
          { "search=kick", platform, "page=2", "email=" + juce::String (userEmail) } },
        { "clips in a pack", true, [] (auto& c) { c.searchAudioInPack (7, 2); }, storePaths::searchAudio,
          { "pack=7", "search=", platform, "page=2", "email=" + juce::String (userEmail) } },
        { "preset packs", false, [presetPacks] (auto& c) { c.searchPresetPacks (presetPacks); },
          storePaths::searchPresetPacks, { "search=p", "product_name=Kettlerun", "page=2" } },
        { "preset packs logged in", true, [presets] (auto& c) { c.searchPresetPacks (presets); },
          storePaths::searchPresetPacks, { "search=", "product_name=Kettlerun", "page=2", "email=" + juce::String (userEmail) } },
        { "presets", false, [presets] (auto& c) { c.getPresets (presets); }, storePaths::getPresets,
          { "product_name=Kettlerun", "user_email=", "page=2" } },
        { "presets filtered", true, [presetsFiltered] (auto& c) { c.getPresets (presetsFiltered); },
          storePaths::getPresets,
          { "product_name=Kettlerun", "user_email=" + juce::String (userEmail), "page=2", "pack_id=3", "search=s", "owned_only=1" } },
        { "presets in a pack", false, [] (auto& c) { c.getPresetsInPack (4); }, storePaths::getPresets,
          { "pack_id=4", "search=", "page=1" } },
        { "presets in a pack logged in", true, [] (auto& c) { c.getPresetsInPack (4); }, storePaths::getPresets,
          { "pack_id=4", "search=", "page=1", "user_email=" + juce::String (userEmail) } },
        { "pack by name", false, [] (auto& c) { c.getPackInfoByName ("Kit"); }, storePaths::packInfo, { "name=Kit" } },
        { "pack by id", false, [] (auto& c) { c.getPackInfo (4); }, storePaths::packInfo, { "id=4" } },
        { "preset pack by name", false, [] (auto& c) { c.getPresetPackByName ("TH Kettlerun", "P"); },
          storePaths::presetPack, { "product_name=TH Kettlerun", "pack_name=P" } },
        { "preset pack by id", false, [] (auto& c) { c.getPresetPack (4); }, storePaths::presetPack, { "pack_id=4" } },
        { "packs of the full name", false, [] (auto& c) { EXPECT_TRUE (c.listPacks ("TH Kettlerun").url.isEmpty()); },
          storePaths::listPacks, { "product=Kettlerun" } },
        { "packs of the short name", true, [] (auto& c) { EXPECT_TRUE (c.listPacks ("Kettlerun").replyText.isEmpty()); },
          storePaths::listPacks, { "product=Kettlerun" } },
    };

    // One client runs through all the cases, so the exact lists also show that no field of an
    // earlier query slips into a later request.
    API_Adaptor client;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The user data outlives a single case. Without this, a logged-out case after a logged-in
        // one would still send the email.
        apiUserData.removeAllProperties (nullptr);

        if (c.loggedIn)
            logIn();

        const auto seen = server.getRequests().size();
        c.call (client);
        const auto sent = nextRequest (seen);

        EXPECT_EQ (sent.method, "POST");
        EXPECT_EQ (sent.path, juce::String (c.path));
        EXPECT_EQ (fieldsOf (sent), c.fields);
        // Stops the whole test on failure, because a stray request would be taken for the next
        // case's own.
        ASSERT_TRUE (sendsNothing (client));
        EXPECT_EQ (server.getRequests().size(), seen + 1);
    }
}

// The steps share one client and one request log, so the indices given to nextRequest depend on
// every step before them. A step added in between must shift the later ones.
TEST_F (CatalogueRequests, SearchKeepsTheQueryAndPagesOn)
{
    API_Adaptor client;

    // An unknown kind is kept, and nothing goes out.
    auto unknown = kickQuery();
    unknown.kind = 5;
    client.search (unknown);
    EXPECT_EQ (client.currentQuery.kind, 5);
    EXPECT_EQ (client.currentQuery.searchText, "kick");
    EXPECT_TRUE (sendsNothing (client));

    // The last page: nothing more to ask for.
    auto last = kickQuery();
    last.kind = 0;
    // Page 3 of 3, so searchNextPage must neither post nor raise the page.
    last.page = 3;
    client.currentQuery = last;
    client.searchNextPage();
    EXPECT_TRUE (sendsNothing (client));
    EXPECT_EQ (client.currentQuery.page, 3);
    EXPECT_TRUE (server.getRequests().empty());

    // From page 1 of 3 there is a next page: the stored page becomes 2, and the same number goes
    // out.
    client.currentQuery.page = 1;
    client.searchNextPage();
    auto sent = nextRequest (0);
    EXPECT_EQ (sent.path, juce::String (storePaths::searchAudio));
    EXPECT_EQ (sent.field ("page"), "2");
    EXPECT_EQ (client.currentQuery.page, 2);
    ASSERT_TRUE (sendsNothing (client));

    // A clip search of a pack goes through the pack search and resets the paging.
    auto inPack = kickQuery();
    // The request carries page 3 but an empty search, so "kick" is dropped. The stored query
    // afterwards stands at page 0 of 1, not at the page just sent.
    inPack.packId = 7;
    inPack.page = 3;
    client.searchAudio (inPack);
    sent = nextRequest (1);
    EXPECT_EQ (fieldsOf (sent), juce::StringArray ({ "pack=7", "search=", "searchPlatform=TH Kettlerun", "page=3" }));
    EXPECT_EQ (client.currentQuery.packId, 7);
    EXPECT_EQ (client.currentQuery.page, 0);
    EXPECT_EQ (client.currentQuery.pages, 1);
    EXPECT_EQ (client.currentQuery.kind, 0);
    EXPECT_TRUE (client.currentQuery.searchText.isEmpty());
    ASSERT_TRUE (sendsNothing (client));

    // The next page of a pack's presets keeps the product the query held.
    client.currentQuery.productName = "Kettlerun";
    client.getPresetsInPack (4);
    // The pack's presets are the third request. It has to be in before paging on, so that the next
    // page is found at index 3.
    ASSERT_TRUE (server.waitForRequests (3, 5000));
    ASSERT_TRUE (sendsNothing (client));
    client.searchNextPage();
    sent = nextRequest (3);
    EXPECT_EQ (sent.path, juce::String (storePaths::getPresets));
    // searchNextPage raises the stored page by one, so a page of 1 here means getPresetsInPack had
    // left it at 0. The empty search text adds no field.
    EXPECT_EQ (fieldsOf (sent), juce::StringArray ({ "product_name=Kettlerun", "user_email=", "page=1", "pack_id=4" }));
}

TEST_F (CatalogueRequests, APackSearchStopsTheWorkerWithoutLosingTheQueue)
{
    // Declared before the client and so destroyed after it: the reply stays held for as long as
    // the client exists.
    HeldReply held (server, storePaths::presetPack);
    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);

    client.getPresetPack (1);
    // The post must have reached the server first. Otherwise the search could stop the worker
    // before there is a connection to cancel.
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::presetPack));
    client.getPackInfo (7);  // waits in the queue behind the hung post

    client.searchAudioPacks (kickQuery());

    // The stop cancelled the post in flight instead of waiting out its reply (held
    // until the end) or the stop's own time-out.
    EXPECT_FALSE (held.answered());
    EXPECT_EQ (client.stopsCancellingAConnection.load(), 1);
    EXPECT_EQ (client.stopsTimedOut.load(), 0);

    // Both the request that was queued before the stop and the search that caused it must still go
    // out.
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::packInfo));
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::searchAudioPacks));
    EXPECT_EQ (server.getRequests (storePaths::packInfo)[0].field ("id"), "7");

    // Once the others are answered the thread ends by itself.
    ASSERT_TRUE (waitFor ([&] { return ! threadNames().contains ("API connection"); }, 10000));
    // Change notices are delivered through the message queue, so they have to be drained before
    // the recorder's count means anything.
    drainMessageQueue();

    // A reply with an empty URL means none is stored for that address. The cancelled post leaves
    // no reply.
    EXPECT_TRUE (client.getReply (addressOf (storePaths::presetPack)).url.isEmpty());
    EXPECT_FALSE (client.getReply (addressOf (storePaths::packInfo)).url.isEmpty());
    EXPECT_FALSE (client.getReply (addressOf (storePaths::searchAudioPacks)).url.isEmpty());
    EXPECT_EQ (recorder.count(), 2);  // the two answered posts only
    // Still one request: the cancelled post is not sent again.
    EXPECT_EQ (server.getRequests (storePaths::presetPack).size(), 1u);
}

TEST_F (CatalogueRequests, AQueuedRequestIsNotQueuedTwice)
{
    HeldReply held (server, storePaths::presetPack);
    API_Adaptor client;

    client.getPresetPack (1);
    // Once the hung post has arrived it has left the queue, so the sizes below count waiting
    // requests alone.
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::presetPack));

    client.getPackInfo (4);
    // Same call and same id as the entry already waiting, so the size stays 1. Id 5 differs in its
    // parameter alone and is added, making 2.
    client.getPackInfo (4);
    EXPECT_EQ (client.requests.size(), 1);
    client.getPackInfo (5);
    EXPECT_EQ (client.requests.size(), 2);
    client.getAllCurrentVersions();
    // The rule also holds for a call without arguments: two calls add one entry, making 3.
    client.getAllCurrentVersions();
    EXPECT_EQ (client.requests.size(), 3);

    // Frees the worker, which then sends the three waiting requests.
    held.release();
    ASSERT_TRUE (server.waitForRequests (2, 5000, storePaths::packInfo));
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::currentVersions));
    ASSERT_TRUE (sendsNothing (client));

    const auto posts = server.getRequests (storePaths::packInfo);
    ASSERT_EQ (posts.size(), 2u);
    // The waiting requests leave in the order they were added, id 4 before id 5.
    EXPECT_EQ (posts[0].field ("id"), "4");
    EXPECT_EQ (posts[1].field ("id"), "5");

    const auto versions = server.getRequests (storePaths::currentVersions);
    ASSERT_EQ (versions.size(), 1u);
    EXPECT_EQ (versions[0].method, "POST");
    EXPECT_EQ (versions[0].field ("OS"), "Windows");
}
