#include "browser/SearchLayout.h"

#include "browser/SearchColsPacks.h"
#include "browser/SearchColsPresets.h"
#include "core/TestProcessor.h"
#include "engine/KettlerunProcFixture.h"
#include "library/LibraryManager.h"
#include "library/LibraryTestSupport.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"
#include "web/JsonToJuceReader.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <optional>

using testing_support::runOnMessageThread;

// The columns are set twice on one table: if the second call appended, the header would hold five
// columns instead of three. The full property names stay in getColumns() while the header shows a
// shortened title, so "user_name" is stored whole but headed "user".
TEST (ValueTreeTable, SetColumnsReplacesTheColumnsAndKeepsTheirPropertyNames)
{
    runOnMessageThread ([]
                        {
                            ValueTreeTable table;
                            table.setColumns ({ "name", "user_name" });
                            table.setColumns ({ "name", "user_name", "pack_name" });

                            EXPECT_EQ (table.getColumns(), juce::StringArray ({ "name", "user_name", "pack_name" }));
                            auto& header = table.getHeader();
                            // A failed ASSERT leaves just the enclosing lambda. Here that keeps
                            // the loop and the name checks from asking for columns that do not
                            // exist.
                            ASSERT_EQ (header.getNumColumns (false), 3);

                            // Identifiers 1, 2, 3, headed by the part before "_".
                            for (int i = 0; i < 3; ++i)
                                EXPECT_EQ (header.getColumnIdOfIndex (i, false), i + 1);

                            // getColumnName takes a column's identifier, not its index.
                            // Identifiers start at 1 because JUCE does not accept 0 as a column
                            // id, so the first column is asked for as 1.
                            EXPECT_EQ (header.getColumnName (1), "name");
                            EXPECT_EQ (header.getColumnName (2), "user");
                            EXPECT_EQ (header.getColumnName (3), "pack");
                        });
}

// Builds a page on a plain test processor, without the store fixture, and checks the state it
// starts in: the owner, two columns, and the layout with the table hidden.
TEST (SearchLayout, WorksForItsProcessorWithTheDefaultColumns)
{
    runOnMessageThread ([]
                        {
                            testing_support::TestProcessor processor;
                            SearchLayout page (&processor);
                            EXPECT_EQ (page.getOwner(), &processor);
                            EXPECT_EQ (page.table.getColumns(), juce::StringArray ({ "name", "user_name" }));

                            // Narrower than twice its height: the result view under the box.
                            page.setSize (276, 428);
                            // The search box row takes 20 pixels and a gap of 4 follows, so the
                            // view begins at 24 and gets the rest of the height: 428 - 24 = 404.
                            EXPECT_EQ (page.searchCols.getBounds(), juce::Rectangle<int> (0, 24, 276, 404));
                            EXPECT_FALSE (page.table.isVisible());
                            EXPECT_EQ (page.getName(), "search layout");
                        });
}

namespace
{
using namespace testing_support;

// A processor that keeps what the page hands it.
struct SearchPageOwner : TestProcessor
{
    using TestProcessor::TestProcessor;

    void handleApiReply (ApiReply reply) override { repliesHandedOver.add (requestTextOf (reply.url)); }
    // A ValueTree is a handle to shared data. Without the copy, a later change to the page's
    // record would also change what was kept here, and the test would no longer see the values as
    // they were handed over.
    void mergePresetInfo (juce::ValueTree record) override { mergedRecords.add (record.createCopy()); }

    juce::StringArray repliesHandedOver;
    juce::Array<juce::ValueTree> mergedRecords;
};

// The root processor running at 48 kHz behind pages that talk to a stand-in store.
class SearchPageTest : public StoreRequestsTest
{
protected:
    // The base goes first, since the store has to be in place before the processor and its client
    // use it. Waiting for the client at the end keeps start-up requests out of the counts the
    // tests take. A failed ASSERT here makes gtest skip the test's body.
    void SetUp() override
    {
        StoreRequestsTest::SetUp();
        kettlerun.emplace (48000.0, 512);
        ASSERT_TRUE (clientSettles (client()));
    }

    // Undoes SetUp in reverse. The pages go first, on the message thread, because they are
    // components that point at their owners; then the processor goes, and the store last.
    void TearDown() override
    {
        runOnMessageThread ([this] { pages.clear(); });
        kettlerun.reset();
        StoreRequestsTest::TearDown();
    }

    // The one client that the pages share. A query set through it before a page is built is what
    // that page searches for, and what one page changes in it is seen by the next.
    static API_Adaptor& client() { return MySharedData::getInstance()->getLibraryManager()->webClient; }

    // Builds the page on the message thread, which also starts its first search. The array owns
    // the page and holds it by pointer, so the returned reference stays valid when further pages
    // are added, until TearDown clears them.
    SearchLayout& makePage (InternalPlugin& owner)
    {
        SearchLayout* page = nullptr;
        runOnMessageThread ([&] { page = pages.add (new SearchLayout (&owner)); });
        return *page;
    }

    // What the stand-in saw at path once the client has nothing left to send.
    std::vector<RecordedRequest> sentTo (const char* path)
    {
        // Settling first matters: a request still queued in the client would be missing from the
        // list. EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE (clientSettles (client()));
        return server.getRequests (path);
    }

    // Stores a reply as the client would, newest last.
    static void store (const juce::URL& url, const juce::String& json)
    {
        // Static, so the stamps keep rising over the whole run: the first stored reply gets 1001,
        // the next 1002. No two replies stored here share a time, which keeps "newest"
        // unambiguous.
        static juce::uint32 stamp = 1000;
        ApiReply reply;
        reply.url = url;
        reply.replyText = json;
        JsonToJuceReader::parse (json, reply.tree);
        reply.receivedAt = ++stamp;
        client().replies.add (reply);
    }

    // Stores it and tells the page, on the message thread.
    static void announce (SearchLayout& page, const juce::URL& url, const juce::String& json)
    {
        store (url, json);
        // Calling the callback directly, instead of sending a change message, means the page has
        // dealt with the reply when this returns. The caller can check the outcome on its next
        // line.
        page.changeListenerCallback (&client());
    }

    // Lets the initial search be answered and handled, then forgets every stored reply.
    void settleAndForget()
    {
        // The pages' own local passes file their results on the message thread
        // later; a test that edits the results waits for them first.
        ASSERT_TRUE (waitFor ([this]
                              {
                                  bool pending = false;
                                  runOnMessageThread ([&]
                                                      {
                                                          // One page with a pass under way is enough to keep
                                                          // waiting. With no pages the flag stays false and
                                                          // the wait ends at once.
                                                          for (auto* p : pages)
                                                              pending = pending || p->isLocalPassPending();
                                                      });
                                  return ! pending;
                              },
                              20000));
        // Comes after the local passes because filing their results may itself ask the store for
        // more. As this helper returns void, a failed ASSERT ends the helper but not the test that
        // called it.
        ASSERT_TRUE (clientSettles (client()));
        // The queue is drained before the replies are cleared, so change messages already posted
        // find the replies they were sent for. In the other order they would arrive later, in the
        // middle of the test's own replies.
        runOnMessageThread ([] { drainMessageQueue(); client().replies.clear(); });
    }

    // The default search answer's paging has reached the query; read where it is written.
    static bool answerHandled()
    {
        bool handled = false;
        runOnMessageThread ([&] { handled = client().currentQuery.pages == 3; });
        return handled;
    }

    // Optional so that SetUp can build it after the base's SetUp and TearDown can destroy it
    // before the base's TearDown. A plain member would exist for longer than the store does.
    std::optional<RunningKettlerun> kettlerun;
    // Stands in for the real processor in tests that look at what the page passes on: replies,
    // merged records and loaded presets.
    MessageThreadOwned<SearchPageOwner> owner { juce::String ("Owner") };
    MessageThreadOwned<SearchPageOwner> flagged { juce::String ("Flagged") };
    juce::OwnedArray<SearchLayout> pages; // gone before the owners
};
} // namespace

// Goes through three owners: the root processor searches presets and hides the mode button, a
// player searches audio and shows it, and a processor with its audio flag set searches presets and
// still shows it.
TEST_F (SearchPageTest, StartsTheSearchOfItsOwnersModeWithTheSharedText)
{
    flagged->audioFlag = true;

    struct Case
    {
        InternalPlugin* owner;
        const char* path;
        // The query's number for what is searched. In these cases 2 goes with the presets path and
        // 0 with the audio path.
        int kind;
        bool buttonShown;
        const char* buttonText;
        juce::uint32 onColour;
    } cases[] = {
        { &*kettlerun->proc, storePaths::getPresets, 2, false, "Presets", 0xffff4500 },
        { kettlerun->proc->players[0], storePaths::searchAudio, 0, true, "Audio", 0xff008080 },
        { &*flagged, storePaths::getPresets, 2, true, "Presets", 0xffff4500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.owner->getName());
        // Compared as a difference because the requests add up over the loop: the first and third
        // case use the same path, so the third starts with the first one's search already
        // recorded.
        const auto before = sentTo (c.path).size();
        // The text belongs to the shared client and not to the page, so it has to be set before
        // the page is built for the page's first search to carry it.
        runOnMessageThread ([] { client().currentQuery.searchText = "kick"; });

        auto& page = makePage (*c.owner);
        const auto sent = sentTo (c.path);
        // Fatal on purpose: with no request recorded, sent.back() below would read from an empty
        // vector.
        ASSERT_EQ (sent.size(), before + 1);
        EXPECT_EQ (sent.back().method, "POST");
        EXPECT_EQ (sent.back().field ("search"), "kick");

        runOnMessageThread ([&]
                            {
                                EXPECT_EQ (client().currentQuery.searchText, "kick");
                                EXPECT_EQ (client().currentQuery.kind, c.kind);
                                EXPECT_EQ (client().currentQuery.productName, c.owner->getName());
                                EXPECT_EQ (page.modeButton.isVisible(), c.buttonShown);
                                EXPECT_EQ (page.modeButton.getButtonText(), c.buttonText);
                                EXPECT_EQ (page.modeButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (c.onColour));
                                EXPECT_FALSE (page.libraryButton.isVisible());
                            });
    }
}

// Typing must start a fresh search, whatever page and pack the previous one had reached. The test
// moves the query away from its start first, so that the reset can be seen.
TEST_F (SearchPageTest, TypingSearchesFromTheFirstPageOverEveryPack)
{
    auto& page = makePage (*kettlerun->proc);
    const auto before = sentTo (storePaths::getPresets).size();

    runOnMessageThread ([&]
                        {
                            client().currentQuery.page = 4;
                            client().currentQuery.packId = 9;
                            // The synchronous notification calls the label's listeners inside
                            // setText, so the query and results checked on the next lines already
                            // reflect the new text.
                            page.searchBox.setText ("drum", juce::sendNotificationSync);
                            EXPECT_EQ (client().currentQuery.packId, -1);
                            EXPECT_EQ (page.getResults().getType().toString(), "Results");
                        });

    const auto sent = sentTo (storePaths::getPresets);
    ASSERT_EQ (sent.size(), before + 1);
    EXPECT_EQ (sent.back().field ("search"), "drum");
    EXPECT_EQ (sent.back().field ("page"), "1");
    // Two different meanings of -1 meet in this test. In the query it stands for no pack; here it
    // is what indexOf returns when the field is absent, so the request leaves pack_id out instead
    // of sending -1.
    EXPECT_EQ (sent.back().fieldNames.indexOf ("pack_id"), -1);
}

// The box's placeholder word counts as no search text, whatever its case. Each round first types
// "drum", so there is a text to be emptied and exactly one request to expect for it.
TEST_F (SearchPageTest, ThePlaceholderWordInAnyCaseEmptiesTheQueryOnce)
{
    auto& page = makePage (*kettlerun->proc);

    for (const auto* word : { "Search", "SEARCH", "sEaRcH" })
    {
        SCOPED_TRACE (word);
        runOnMessageThread ([&] { page.searchBox.setText ("drum", juce::sendNotificationSync); });
        // sentTo waits for the client, so the search for "drum" is already part of this count and
        // cannot be mistaken for the one that the placeholder word causes.
        const auto before = sentTo (storePaths::getPresets).size();

        runOnMessageThread ([&] { page.searchBox.setText (word, juce::sendNotificationSync); });
        auto sent = sentTo (storePaths::getPresets);
        ASSERT_EQ (sent.size(), before + 1);
        EXPECT_EQ (sent.back().fieldNames.indexOf ("search"), -1);
        EXPECT_TRUE (client().currentQuery.searchText.isEmpty());

        // Already empty: nothing more goes out.
        runOnMessageThread ([&]
                            {
                                // JUCE's label notifies nobody when it is given the text it
                                // already has. Setting the word silently and calling the listener
                                // by hand makes sure the page does meet the same entry a second
                                // time.
                                page.searchBox.setText (word, juce::dontSendNotification);
                                page.labelTextChanged (&page.searchBox);
                            });
        EXPECT_EQ (sentTo (storePaths::getPresets).size(), before + 1);
    }
}

// A press on the mode button repeats the search without switching to another kind: on a player's
// page the kind is 0 before and after, and one more audio request goes out.
TEST_F (SearchPageTest, TheModeButtonSendsTheSameKindAgain)
{
    auto& page = makePage (*kettlerun->proc->players[0]);
    ShownView* shown = nullptr;
    runOnMessageThread ([&] { shown = new ShownView (page, { 50, 50, 380, 382 }); });
    const auto before = sentTo (storePaths::searchAudio).size();

    runOnMessageThread ([&]
                        {
                            ASSERT_TRUE (page.modeButton.isShowing());
                            // The click position is in the page's coordinates, which is what
                            // getBounds() of a direct child gives.
                            shown->click (page.modeButton.getBounds().getCentre());
                        });

    EXPECT_EQ (sentTo (storePaths::searchAudio).size(), before + 1);
    EXPECT_EQ (client().currentQuery.kind, 0);

    runOnMessageThread ([&]
                        {
                            // Changing the kind by hand shows what the button follows: the query's
                            // current kind, not the type of the page's owner. This is a player's
                            // page, and yet it now reads "Presets".
                            client().currentQuery.kind = 2;
                            page.updateModeButton();
                            EXPECT_EQ (page.modeButton.getButtonText(), "Presets");
                            EXPECT_EQ (page.modeButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffff4500));
                            // The view shows the page, so it has to go before TearDown deletes the
                            // page, and on the message thread as it was made there.
                            delete shown;
                        });
}

TEST_F (SearchPageTest, TheStoresSearchAnswerSetsThePagingAndTheBoxText)
{
    runOnMessageThread ([] { client().currentQuery.searchText = "kick"; });
    auto& page = makePage (*kettlerun->proc);

    // The answer arrives on its own time, so the test polls for its page count before it looks at
    // the rest of the paging.
    ASSERT_TRUE (waitFor (answerHandled));
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (client().currentQuery.page, 1);
                            // The test never types into the box. Its text comes from the query
                            // that was set before the page was built.
                            EXPECT_EQ (page.searchBox.getText(), "kick");
                        });
}

TEST_F (SearchPageTest, TheDefaultAnswerAfterTheFirstLocalPassJoinsAllAndItsPackOnTheFilledResults)
{
    // The store answers the page's search only once the page's own local pass has
    // filed the processor's presets.
    juce::WaitableEvent localPassFiled;
    server.setHandler (storePaths::getPresets, [&localPassFiled] (const RecordedRequest&)
    {
        localPassFiled.wait (20000);
        return StandInReply::json (storeReplies::presetSearchJson);
    });
    // Lets the stand-in's thread go however the test ends.
    const std::unique_ptr<juce::WaitableEvent, void (*) (juce::WaitableEvent*)> release (&localPassFiled, [] (juce::WaitableEvent* e) { e->signal(); });

    runOnMessageThread ([this]
                        {
                            client().currentQuery.searchText = "a";
                            // Copying a ValueTree copies the handle, so these children land in the
                            // processor's own presets. They are added before the page exists, so
                            // that its first local pass already meets them. Both names contain the
                            // "a" that is searched for.
                            auto presets = kettlerun->proc->presets;
                            presets.appendChild (juce::ValueTree ("Preset", { { "name", "Beat 1" }, { "pack", "Drums" }, { "id", 3 } }), nullptr);
                            presets.appendChild (juce::ValueTree ("Preset", { { "name", "Pad" }, { "pack", "Keys" }, { "id", 4 } }), nullptr);
                        });
    auto& page = makePage (*kettlerun->proc);

    ASSERT_TRUE (waitFor ([&]
                          {
                              bool pending = true;
                              runOnMessageThread ([&] { pending = page.isLocalPassPending(); });
                              return ! pending;
                          },
                          20000));
    // The default answer would have raised the count to 3. Finding 1 proves the order this test
    // depends on: the local pass is done and the store has not been heard yet.
    runOnMessageThread ([&] { EXPECT_EQ (client().currentQuery.pages, 1) << "answered before the local pass"; });

    localPassFiled.signal();
    ASSERT_TRUE (waitFor (answerHandled, 20000));

    runOnMessageThread ([&]
                        {
                            const auto packs = page.getResults().getChildWithName ("packs");
                            juce::StringArray described;

                            // Writes each pack as name(id)[preset#id,...], so that one comparison
                            // covers order, ids and duplicates. A missing id turns into an empty
                            // string, which is why a local pack reads "Drums()". The store's item,
                            // A with id 7, is then expected under "All" and "Drums", while "Keys"
                            // keeps just its own preset.
                            for (const auto& pack : packs)
                            {
                                juce::StringArray names;

                                for (const auto& entry : pack.getChildWithName ("presets"))
                                    names.add (entry["name"].toString() + "#" + entry["id"].toString());

                                described.add (pack["name"].toString() + "(" + pack["id"].toString() + ")[" + names.joinIntoString (",") + "]");
                            }

                            // "All" first, as the local pass made it; the web item joins it and its own pack once.
                            EXPECT_EQ (described.joinIntoString (" "), "All(-1)[A#7] Drums()[Beat 1#3,A#7] Keys()[Pad#4]");
                            EXPECT_EQ (client().currentQuery.page, 1);
                            EXPECT_EQ (client().currentQuery.pages, 3);
                            EXPECT_EQ (page.searchBox.getText(), "a");
                        });
}

// Looks at how the page picks a reply from the client's list. Forgetting the earlier replies first
// leaves just the three stored here, each with other numbers, so the paging tells which one was
// used.
TEST_F (SearchPageTest, OnlyTheNewestKnownReplyIsHandledAndOnlyOnce)
{
    auto& page = makePage (*kettlerun->proc);
    settleAndForget();
    const auto root = server.getRoot();

    runOnMessageThread ([&]
                        {
                            auto& query = client().currentQuery;
                            query.pages = 1;

                            // Newest first: the unknown address is passed over, the older search is not reached.
                            store (juce::URL (root + storePaths::getPresets), "{\"pagination\":{\"page\":2,\"pages\":5}}");
                            // At this point the list holds a presets search never announced (page
                            // 2 of 5) and this newer audio search (page 3 of 7). Ending at 3 and 7
                            // shows the newer was taken; the unknown address that follows would
                            // have left 9 and 9.
                            announce (page, juce::URL (root + storePaths::searchAudio), "{\"pagination\":{\"page\":3,\"pages\":7}}");
                            announce (page, juce::URL (root + "/something/else/"), "{\"pagination\":{\"page\":9,\"pages\":9}}");
                            EXPECT_EQ (query.page, 3);
                            EXPECT_EQ (query.pages, 7);

                            // A later change message finds the same newest reply: it stays handled.
                            query.page = 1;
                            query.pages = 1;
                            // Handling the stored reply again would bring back 3 and 7. The values
                            // set by hand stay at 1, so the page remembers what it has dealt with
                            // although the reply is still in the list.
                            page.changeListenerCallback (&client());
                            EXPECT_EQ (query.page, 1);
                            EXPECT_EQ (query.pages, 1);
                        });
}

// Two kinds of pack reply are applied to packs already listed in the results, and both records
// must also be found in the library afterwards.
TEST_F (SearchPageTest, PackRecordsUpdateTheListedPackAndReachTheLibrary)
{
    auto& page = makePage (*kettlerun->proc);
    settleAndForget();
    const auto root = server.getRoot();

    runOnMessageThread ([&]
                        {
                            auto results = page.getResults();
                            auto packs = results.getOrCreateChildWithName ("packs", nullptr);
                            // The page's own local pass may already list packs ("All" first, the
                            // processor's own ones): a listed pack is the one updated.
                            const auto listed = [&packs] (const char* name)
                            {
                                // Gives an invalid tree when no pack has the name, in which case
                                // one is added. Adding without looking first could leave two packs
                                // called "Drums", and the reply might then update the one the test
                                // does not hold.
                                auto pack = packs.getChildWithProperty ("name", name);

                                if (! pack.isValid())
                                {
                                    pack = juce::ValueTree ("pack", { { "name", name } });
                                    packs.appendChild (pack, nullptr);
                                }

                                return pack;
                            };
                            auto drums = listed ("Drums");
                            auto kit = listed ("Kit");
                            const auto drumsIndex = packs.indexOf (drums);

                            announce (page, juce::URL (root + storePaths::presetPack), "{\"id\":4,\"name\":\"Drums\",\"image\":\"d.png\"}");
                            // Comparing two ValueTrees asks whether they are the same node, not
                            // whether their contents match. A pack that had been removed and added
                            // again with equal properties would fail here.
                            EXPECT_EQ (packs.getChild (drumsIndex), drums); // in place
                            EXPECT_EQ ((int) drums["id"], 4);
                            EXPECT_EQ (drums["image"].toString(), "d.png");

                            // This reply names its pack in "pack_name" instead of "name". It must
                            // still find the listed "Kit", add its id and producer, and leave the
                            // pack's own name as it was.
                            announce (page, juce::URL (root + storePaths::packInfo), "{\"id\":7,\"pack_name\":\"Kit\",\"producer\":\"P\"}");
                            EXPECT_EQ ((int) kit["id"], 7);
                            EXPECT_EQ (kit["producer"].toString(), "P");
                            EXPECT_EQ (kit["name"].toString(), "Kit");

                            auto* library = MySharedData::getInstance()->getLibraryManager();
                            EXPECT_EQ ((int) library->getPack ("Kettlerun", "Drums")["id"], 4);
                            // Although the page belongs to the root processor, this pack is filed
                            // under "Sample Player". The product a pack is kept under therefore
                            // does not simply follow the page's owner.
                            EXPECT_EQ ((int) library->getPack ("Sample Player", "Kit")["id"], 7);
                        });
}

// A purchase reply carries just an id, and entries with that id can sit at different depths and be
// of different types. A preset inside a pack and a clip directly among the results share 42; a
// neighbour with 41 must stay untouched.
TEST_F (SearchPageTest, APurchaseMarksEveryEntryOfItsIdAndAsksForTheirRecordsOnce)
{
    auto& page = makePage (*kettlerun->proc);
    settleAndForget();
    const auto presetsBefore = sentTo (storePaths::getPreset).size();
    const auto clipsBefore = sentTo ("/audioclip/get_audio_info/").size();
    const auto root = server.getRoot();
    // Declared outside the lambdas so that later steps can look at the same nodes. They are
    // invalid trees until the lambda below assigns them.
    juce::ValueTree deep, clip, other;

    runOnMessageThread ([&]
                        {
                            auto results = page.getResults();
                            deep = juce::ValueTree ("preset", { { "id", 42 }, { "name", "A" } });
                            clip = juce::ValueTree ("clip", { { "id", 42 }, { "title", "T" } });
                            other = juce::ValueTree ("preset", { { "id", 41 } });
                            juce::ValueTree pack ("pack");
                            results.getOrCreateChildWithName ("packs", nullptr).appendChild (pack, nullptr);
                            auto inPack = pack.getOrCreateChildWithName ("presets", nullptr);
                            inPack.appendChild (deep, nullptr);
                            inPack.appendChild (other, nullptr);
                            results.getOrCreateChildWithName ("presets", nullptr).appendChild (clip, nullptr);

                            announce (page, juce::URL (root + storePaths::purchasePreset), "{\"preset_id\":42}");
                            EXPECT_TRUE ((bool) deep["owned"]);
                            EXPECT_TRUE ((bool) clip["owned"]);
                            // Tests for the property's absence and not for a false value, so that
                            // even writing "owned" as false to an unrelated entry would be
                            // noticed.
                            EXPECT_FALSE (other.hasProperty ("owned"));
                        });

    const auto presets = sentTo (storePaths::getPreset);
    // Two entries were marked, and each type asks at its own address: one request for the preset's
    // record and one for the clip's. The counts are taken relative to those from before, since the
    // page's own start may have asked as well.
    ASSERT_EQ (presets.size(), presetsBefore + 1);
    EXPECT_EQ (presets.back().field ("preset_id"), "42");
    EXPECT_EQ (sentTo ("/audioclip/get_audio_info/").size(), clipsBefore + 1);

    // Their answers come as further change messages: the purchase is not handled again.
    runOnMessageThread ([&]
                        {
                            page.changeListenerCallback (&client());
                            page.changeListenerCallback (&client());
                        });
    EXPECT_EQ (sentTo (storePaths::getPreset).size(), presetsBefore + 1);
    EXPECT_EQ (sentTo ("/audioclip/get_audio_info/").size(), clipsBefore + 1);

    // Ids below 1 change nothing.
    runOnMessageThread ([&]
                        {
                            // A missing id also converts to 0, as it would for the nameless pack
                            // added above, so 0 cannot tell one entry from another.
                            announce (page, juce::URL (root + storePaths::purchaseClip), "{\"clip_id\":0}");
                            EXPECT_FALSE (other.hasProperty ("owned"));
                        });
}

// Covers two ways from the page to its owner: a reply whose address is a file is handed over
// whole, and a row chosen in the table is loaded by its name.
TEST_F (SearchPageTest, DownloadsGoToTheOwnerAndChosenRowsLoadByName)
{
    auto& page = makePage (*owner);
    settleAndForget();

    // Just the address matters here. The file is never written, since the page is told of a
    // finished download through a stored reply.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.fx");

    runOnMessageThread ([&]
                        {
                            announce (page, juce::URL (file), "{}");
                            ASSERT_EQ (owner->repliesHandedOver.size(), 1);
                            EXPECT_TRUE (owner->repliesHandedOver[0].startsWith ("file"));

                            // A chosen row without a name loads nothing.
                            page.table.focusedItem.appendChild (juce::ValueTree ("preset", { { "id", 3 } }), nullptr);
                            // One callback serves both the client and the table, and the sender
                            // passed in decides which is meant. Passing the table makes this a
                            // chosen row and not a new reply.
                            page.changeListenerCallback (&page.table);
                            // Removes the nameless entry so that the named one is the sole child.
                            // The list expected at the end holds one name, which also proves that
                            // the first call loaded nothing.
                            page.table.focusedItem.removeAllChildren (nullptr);
                            page.table.focusedItem.appendChild (juce::ValueTree ("preset", { { "name", "Beat 1" } }), nullptr);
                            page.changeListenerCallback (&page.table);
                            EXPECT_EQ (owner->loadedPresets, juce::StringArray ({ "Beat 1" }));
                        });
}

// Changes properties on the focused entry directly and lets the page react through the tree's
// listeners. These are called inside setProperty, so each outcome can be checked on the next line.
TEST_F (SearchPageTest, ABalanceChangeOwnsTheFocusedEntryAndUpdatesItsRow)
{
    auto& page = makePage (*owner);

    runOnMessageThread ([&]
                        {
                            auto focused = page.getFocused();
                            EXPECT_EQ (focused, page.table.focusedItem); // the very object

                            // No selected row: the focused copy alone becomes owned.
                            auto copy = juce::ValueTree ("preset", { { "id", 5 }, { "name", "B" } });
                            focused.appendChild (copy, nullptr);
                            copy.setProperty ("balance", 3, nullptr);
                            EXPECT_TRUE ((bool) copy["owned"]);
                            // The owner's state is given the id 5 further down. Until then the
                            // focused entry is not its current preset, so there is nothing to
                            // merge.
                            EXPECT_TRUE (owner->mergedRecords.isEmpty());

                            // A selected row of the same id takes the copy's properties.
                            auto row = juce::ValueTree ("preset", { { "id", 5 }, { "name", "B" } });
                            page.table.tree.appendChild (row, nullptr);
                            // The row was added to the tree behind the table's back. It has to be
                            // refreshed before row 0 exists for the list to select.
                            page.table.refresh();
                            page.table.getList().selectRow (0);
                            // The value must differ from the 3 set before: a ValueTree tells its
                            // listeners nothing when a property is set to the value it already
                            // has.
                            copy.setProperty ("balance", 4, nullptr);
                            EXPECT_EQ ((int) row["balance"], 4);
                            EXPECT_TRUE ((bool) row["owned"]);

                            // The owner's current preset takes the record when it turns owned.
                            owner->getStateTree().setProperty ("id", 5, nullptr);
                            copy.setProperty ("owned", false, nullptr);
                            ASSERT_EQ (owner->mergedRecords.size(), 1);
                            EXPECT_EQ ((int) owner->mergedRecords[0]["id"], 5);
                        });
}

// One page is resized through the cases in order, and the order counts: a wide page does not move
// the result view, so the third case expects the bounds the second left behind, 442 by 642 at y
// 24.
TEST_F (SearchPageTest, LaysOutNarrowAndWidePages)
{
    auto& page = makePage (*kettlerun->proc);
    using R = juce::Rectangle<int>;

    // A page 380 wide gives the box half the width, 190, starting at a quarter, 95; the mode
    // button follows 4 pixels on, at 95 + 190 + 4 = 289; the view gets 382 - 24 = 358 in height.
    // At 800 by 300 the controls share the left side, and the table ends 4 pixels short of the
    // edges: 206 + 590 = 796 and 4 + 292 = 296.
    struct Case
    {
        int w, h;
        R box, mode, view;
        bool tableShown;
        R table;
    } cases[] = {
        { 380, 382, { 95, 0, 190, 20 }, { 289, 0, 40, 20 }, { 0, 24, 380, 358 }, false, { 0, 24, 380, 358 } },
        { 442, 666, { 110, 0, 221, 20 }, { 335, 0, 40, 20 }, { 0, 24, 442, 642 }, false, { 0, 24, 442, 642 } },
        { 800, 300, { 79, 4, 115, 20 }, { 34, 4, 45, 20 }, { 0, 24, 442, 642 }, true, { 206, 4, 590, 292 } },
    };

    runOnMessageThread ([&]
                        {
                            for (const auto& c : cases)
                            {
                                SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
                                page.setSize (c.w, c.h);
                                EXPECT_EQ (page.searchBox.getBounds(), c.box);
                                EXPECT_EQ (page.modeButton.getBounds(), c.mode);
                                EXPECT_EQ (page.searchCols.getBounds(), c.view); // a wide page leaves it
                                EXPECT_EQ (page.table.isVisible(), c.tableShown);
                                EXPECT_EQ (page.table.getBounds(), c.table);
                            }

                            // The page still has the wide size from the last case. The library
                            // button is given its place there, ending at 34 where the mode button
                            // starts, but remains hidden.
                            EXPECT_EQ (page.libraryButton.getBounds(), R (4, 4, 30, 20));
                            EXPECT_FALSE (page.libraryButton.isVisible());
                        });
}

// The cases fit one dot plus one for each full 300 ms within the current second: 999 gives 3 + 1 =
// 4, and 12345 leaves 345, which gives 1 + 1 = 2. The fourth step is the short one, from 900 to
// 999.
TEST (SearchLayout, TheOfflineBadgeCountsOneToFourDotsASecond)
{
    const struct
    {
        juce::int64 ms;
        const char* text;
    } cases[] = { { 0, ". Offline ." }, { 299, ". Offline ." }, { 300, ".. Offline .." },
                  { 600, "... Offline ..." }, { 999, ".... Offline ...." }, { 12345, ".. Offline .." } };

    for (const auto& c : cases)
        EXPECT_EQ (SearchLayout::getOfflineBadgeText (c.ms), c.text) << c.ms;
}

TEST_F (SearchPageTest, TheOfflineBadgeShowsOnlyWhileOfflineAndIdleAndKeepsMoving)
{
    auto& page = makePage (*kettlerun->proc);
    // The pass's filing and the handled search answer may ask the store about packs,
    // whose answers come back as change messages: the client is idle only after them.
    settleAndForget();
    // Handling change messages can send new requests, whose answers bring further messages. Hence
    // settling, draining and settling again: the badge needs an idle client, and a late request
    // would hide it.
    ASSERT_TRUE (clientSettles (client()));
    drainMessageQueue();
    ASSERT_TRUE (clientSettles (client()));
    auto shared = MySharedData::getInstance();
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            shown = std::make_unique<ShownView> (page, juce::Rectangle<int> (50, 50, 380, 382));
                            // Taken while online as the picture to compare with. Later the pixel
                            // at the badge's centre must differ from the one in this image.
                            const auto online = page.createComponentSnapshot (page.getLocalBounds());
                            EXPECT_FALSE (page.isOfflineBadgeShown());
                            EXPECT_FALSE (page.isTimerRunning());

                            shared->onlineFlag = false;
                            EXPECT_TRUE (page.isOfflineBadgeShown());
                            // The image itself is not needed. Rendering it paints the page, and
                            // painting the badge is what starts the timer.
                            page.createComponentSnapshot (page.getLocalBounds());
                            EXPECT_TRUE (page.isTimerRunning());

                            // The flag went down under the page: its tick shows the notice, and the
                            // badge in the notice's row.
                            EXPECT_TRUE (page.getOfflineBadgeBounds().isEmpty());
                            // The lambda occupies the message thread, so the timer cannot fire by
                            // itself in between. Calling the tick by hand makes each step happen
                            // exactly once and in a known place.
                            page.timerCallback();
                            const auto badge = page.getOfflineBadgeBounds();
                            ASSERT_FALSE (badge.isEmpty());
                            const auto offline = page.createComponentSnapshot (page.getLocalBounds());
                            EXPECT_TRUE (page.isTimerRunning());
                            EXPECT_NE (online.getPixelAt (badge.getCentreX(), badge.getCentreY()),
                                       offline.getPixelAt (badge.getCentreX(), badge.getCentreY()));

                            // Each tick repaints and stops with the client idle; the badge's paint starts it anew.
                            page.timerCallback();
                            EXPECT_FALSE (page.isTimerRunning());
                            page.createComponentSnapshot (page.getLocalBounds());
                            EXPECT_TRUE (page.isTimerRunning());

                            shared->onlineFlag = true;
                            EXPECT_FALSE (page.isOfflineBadgeShown());
                            shared->onlineFlag = false;
                            const auto file = writeSnapshot (page, "search-page-offline");
                            EXPECT_TRUE (file.existsAsFile());
                            // The flag is shared and outlives this test, so it is put back for
                            // whatever runs next.
                            shared->onlineFlag = true;
                            shown.reset();
                        });
}

namespace
{
// The page of the root processor in a real window, against a store that hangs up on
// every request until the test lets it answer again.
class OfflineSearchPageTest : public SearchPageTest
{
protected:
    // The handler is set before the base's SetUp because that one starts the processor and its
    // client, whose first requests must already meet a store that hangs up.
    void SetUp() override
    {
        server.setHandler ("/", [this] (const RecordedRequest& request)
                           {
                               // Asked anew for each request, so a test can bring the store back
                               // in the middle of its run without replacing the handler.
                               if (! reachable)
                               {
                                   StandInReply hangUp;
                                   hangUp.closeWithoutReply = true;
                                   hangUp.delayMs = hangUpDelayMs;
                                   return hangUp;
                               }

                               if (request.path == storePaths::getPresets)
                                   return storeReplies::json (storeReplies::presetSearchJson);

                               if (request.path == storePaths::searchAudio)
                                   return storeReplies::json (storeReplies::clipSearchJson);

                               return storeReplies::json (storeReplies::emptyJson);
                           });
        SearchPageTest::SetUp();
    }

    // The view goes before the base deletes the page it shows. The flag is raised last, so that
    // whatever happens to it during the teardown is overwritten.
    void TearDown() override
    {
        runOnMessageThread ([this] { shown.reset(); });
        SearchPageTest::TearDown();
        // Later tests start online, as a new process does.
        runOnMessageThread ([] { MySharedData::getInstance()->onlineFlag = true; });
    }

    // The page's first search starts when it is built, before the window is up, so the notice may
    // appear at any time from then on. Callers wait with pageShows. At 450 by 700 the page has the
    // narrow layout.
    SearchLayout& showPage()
    {
        auto& page = makePage (*kettlerun->proc);
        runOnMessageThread ([&] { shown.emplace (page, juce::Rectangle<int> (50, 50, 450, 700)); });
        return page;
    }

    // Polls on the test's thread while the message loop runs the page's timers.
    static bool pageShows (SearchLayout& page, bool offline, bool waiting = false)
    {
        return waitFor ([&]
                        {
                            bool seen = false;
                            runOnMessageThread ([&]
                                                {
                                                    // The three conditions are read in one go on the
                                                    // message thread, so no timer tick can fall between
                                                    // them. The notice and the shared flag must agree:
                                                    // visible with the flag down, or hidden with it up.
                                                    seen = page.offlineNotice.isVisible() == offline
                                                           && MySharedData::getInstance()->onlineFlag == ! offline
                                                           && page.offlineNotice.isWaiting() == waiting;
                                                });
                            return seen;
                        },
                        10000);
    }

    // Types text into the page's search box as a user does: a click, the text, return.
    void typeSearch (SearchLayout& page, const juce::String& text)
    {
        runOnMessageThread ([&]
                            {
                                // Here the position is relative to the box, which is passed along
                                // as the component it belongs to. The click opens the label's
                                // editor; without it getCurrentTextEditor() returns null.
                                shown->click (page.searchBox.getLocalBounds().getCentre(), &page.searchBox);
                                auto* editor = page.searchBox.getCurrentTextEditor();
                                ASSERT_NE (editor, nullptr);
                                editor->setText (text, true);
                                // Return commits the text and closes the editor, and the label
                                // deletes it then, so the pointer must not be used after this
                                // call.
                                editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                            });
    }

    // The notice's whole text fits the lines its label has room for.
    static void expectTheNoticeTextFits (const SearchLayout& page)
    {
        const auto& label = page.offlineNotice.getMessageLabel();
        const auto border = label.getBorderSize();
        const auto font = label.getFont();
        juce::GlyphArrangement glyphs;
        // Wraps the text at the width the label has inside its border, so the number of lines is
        // that of the space available and not of the text on one line.
        glyphs.addJustifiedText (font, label.getText(), 0.0f, 0.0f, (float) (label.getWidth() - border.getLeftAndRight()),
                                 juce::Justification::left);
        const auto lines = juce::roundToInt (glyphs.getBoundingBox (0, -1, false).getHeight() / font.getHeight());
        // The cast drops a started line, because a line shown in part does not count as room. With
        // a font 14 high, for instance, a space of 45 holds 3 lines, and text 42 high needs
        // exactly 3.
        EXPECT_LE (lines, (int) ((float) (label.getHeight() - border.getTopAndBottom()) / font.getHeight()))
            << page.getWidth() << " wide: " << label.getText();
        EXPECT_TRUE (page.getLocalBounds().contains (page.offlineNotice.getBounds()));
    }

    std::atomic<bool> reachable { false };
    std::atomic<int> hangUpDelayMs { 0 };
    std::optional<ShownView> shown;
};
} // namespace

// Follows one outage from start to end: the failed first search raises the notice, and pressing
// its button once the store answers removes it with a single new search.
TEST_F (OfflineSearchPageTest, AnUnansweredSearchSaysSoAndTryAgainReachesTheStore)
{
    auto& page = showPage();
    ASSERT_TRUE (pageShows (page, true));

    runOnMessageThread ([&]
                        {
                            // What is wrong, what still works and the way out, below the search box
                            // and above the results, which move down for it.
                            const auto text = page.offlineNotice.getText();
                            EXPECT_TRUE (text.contains ("reach the store")) << text;
                            EXPECT_TRUE (text.contains ("Presets on this computer")) << text;
                            EXPECT_TRUE (page.offlineNotice.getRetryButton().isShowing());
                            EXPECT_TRUE (page.offlineNotice.getRetryButton().isEnabled());
                            // The notice takes the place the results normally have, 4 pixels below
                            // the box, and pushes them down. The last check of this test expects
                            // the results back at that same distance.
                            EXPECT_EQ (page.offlineNotice.getY(), page.searchBox.getBottom() + 4);
                            EXPECT_GE (page.searchCols.getY(), page.offlineNotice.getBottom());
                            EXPECT_TRUE (page.isOfflineBadgeShown());
                            expectTheNoticeTextFits (page);
                            EXPECT_TRUE (writeSnapshot (page, "search-page-store-unreachable").existsAsFile());

                            // As narrow as an effect editor's page, and as wide as a wide one.
                            for (const auto& size : { juce::Point<int> (276, 428), juce::Point<int> (900, 300) })
                            {
                                page.setSize (size.x, size.y);
                                expectTheNoticeTextFits (page);
                            }

                            // Back to the window's size, so that the click on the button below is
                            // made in the layout the view was opened with.
                            page.setSize (450, 700);
                        });

    // The store answers again; the user presses "Try Again".
    ASSERT_TRUE (clientSettles (client()));
    // Switched on when the client has nothing left to send. Otherwise an earlier request could
    // still be answered and clear the notice without the button having been pressed.
    reachable = true;
    // Requests the store hung up on are recorded too, so the failed searches are already counted
    // and the press must add exactly one.
    const auto searchesBefore = server.getRequests (storePaths::getPresets).size();
    runOnMessageThread ([&]
                        {
                            auto& button = page.offlineNotice.getRetryButton();
                            shown->click (button.getLocalBounds().getCentre(), &button);
                        });

    ASSERT_TRUE (pageShows (page, false));
    EXPECT_EQ (server.getRequests (storePaths::getPresets).size(), searchesBefore + 1);

    runOnMessageThread ([&]
                        {
                            EXPECT_FALSE (page.isOfflineBadgeShown());
                            EXPECT_EQ (page.searchCols.getY(), page.searchBox.getBottom() + 4);
                        });
}

// A search made during an outage passes through a waiting state, with the button disabled, and
// then falls back to the first message when it fails as well.
TEST_F (OfflineSearchPageTest, SearchingWhileOfflineWaitsThenSaysItAgain)
{
    auto& page = showPage();
    ASSERT_TRUE (pageShows (page, true));
    ASSERT_TRUE (clientSettles (client()));

    // The store now hangs up late, so the wait can be seen.
    hangUpDelayMs = 1500;

    typeSearch (page, "kick");

    // Throughout the wait the notice stays visible and the flag stays down; just isWaiting()
    // changes. The store holds the request for 1.5 seconds, which gives the polling time to see
    // this state.
    ASSERT_TRUE (pageShows (page, true, true));
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (page.offlineNotice.getText(), StoreOfflineNotice::waitingText);
                            EXPECT_FALSE (page.offlineNotice.getRetryButton().isEnabled());
                        });

    ASSERT_TRUE (pageShows (page, true, false));
    const auto sent = server.getRequests (storePaths::getPresets);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back().field ("search"), "kick");

    runOnMessageThread ([&]
                        {
                            EXPECT_TRUE (page.offlineNotice.getText().contains ("reach the store"));
                            EXPECT_TRUE (page.offlineNotice.getRetryButton().isEnabled());
                        });
}

// The online flag belongs to all pages together: one opened during the outage starts with the
// notice, and an answer to one page clears the notice on the other.
TEST_F (OfflineSearchPageTest, EveryPageFollowsTheSharedFlagAndAnAudioPageNamesTheLibrary)
{
    auto& page = showPage();
    ASSERT_TRUE (pageShows (page, true));
    ASSERT_TRUE (clientSettles (client()));

    // A page opened meanwhile says so at once, for what it lists, while it asks.
    SearchLayout* audioPage = nullptr;
    runOnMessageThread ([&]
                        {
                            // Built here and not through makePage, so that the checks run in the
                            // same message-thread call. Nothing else can happen in between, which
                            // is what proves that the notice is there from the start.
                            audioPage = pages.add (new SearchLayout (kettlerun->proc->players[0]));
                            EXPECT_TRUE (audioPage->offlineNotice.isVisible());
                            EXPECT_TRUE (audioPage->isAwaitingStore());
                        });
    ASSERT_TRUE (pageShows (*audioPage, true));
    runOnMessageThread ([&] { EXPECT_TRUE (audioPage->offlineNotice.getText().contains ("the pad's load menu")); });

    // The audio page's answer brings the store back for both.
    ASSERT_TRUE (clientSettles (client()));
    reachable = true;
    runOnMessageThread ([&] { audioPage->newSearch(); });
    ASSERT_TRUE (pageShows (*audioPage, false));
    // The test starts no search on this page. Its notice goes because the flag raised by the other
    // page's answer is shared.
    ASSERT_TRUE (pageShows (page, false));
}

// The badge has a row of its own in the notice: a page full of results (a pack card
// and more rows than the page shows) keeps every row and card, and the notice's text
// and button, clear of it.
TEST_F (OfflineSearchPageTest, TheOfflineBadgeCoversNoRowOrCard)
{
    runOnMessageThread ([this]
                        {
                            auto presets = kettlerun->proc->presets;

                            // Added before the page is built, so that its local pass lists them.
                            // Forty entries, with ids 101 to 140, are more than the window can
                            // show at once.
                            for (int i = 1; i <= 40; ++i)
                                presets.appendChild (juce::ValueTree ("Preset", { { "name", "Beat " + juce::String (i) }, { "pack", "Drums" }, { "id", 100 + i } }),
                                                     nullptr);
                        });

    auto& page = showPage();
    ASSERT_TRUE (pageShows (page, true));
    ASSERT_TRUE (clientSettles (client()));
    // The "Drums" card, chosen as the user does, lists its presets.
    const auto drumsCard = [&page]() -> juce::Component*
    {
        // Looks the card up afresh on each call, since it exists only after the local pass has
        // been filed; until then the result is null. To be called on the message thread, like
        // other access to components.
        for (auto* card : page.searchCols.getPackColumn().getCards())
            if (card->getRecord()["name"] == juce::var ("Drums"))
                return card;

        return nullptr;
    };

    ASSERT_TRUE (waitFor ([&]
                          {
                              bool filed = false;
                              runOnMessageThread ([&] { filed = ! page.isLocalPassPending() && drumsCard() != nullptr; });
                              return filed;
                          },
                          20000));

    runOnMessageThread ([&]
                        {
                            auto* card = drumsCard();

                            // A place on the card itself, not on one of its buttons.
                            for (int y = 2; y < card->getHeight(); y += 2)
                                if (const juce::Point<int> p (card->getWidth() / 2, y); card->getComponentAt (p) == card)
                                {
                                    // getComponentAt gives the innermost component at a point, so
                                    // a result equal to the card means no button lies there. The
                                    // scan goes down the card's middle in steps of 2 and stops at
                                    // the first such place.
                                    shown->click (p, card);
                                    break;
                                }
                        });

    ASSERT_TRUE (waitFor ([&]
                          {
                              bool listed = false;
                              runOnMessageThread ([&] { listed = page.searchCols.getPresetColumn().getNumRows() >= 40; });
                              return listed;
                          },
                          20000));

    runOnMessageThread ([&]
                        {
                            const auto badge = page.getOfflineBadgeBounds();
                            ASSERT_FALSE (badge.isEmpty());
                            EXPECT_TRUE (page.getLocalBounds().contains (badge));

                            // What shows of a component: its bounds on the page, within its viewport.
                            const auto shownArea = [&page] (juce::Component& c, juce::Component& viewport)
                            {
                                // Both areas are converted to the page's coordinates before they
                                // are intersected. A row scrolled out of its viewport gives an
                                // empty area and is skipped, as it cannot be covered.
                                return page.getLocalArea (&c, c.getLocalBounds())
                                    .getIntersection (page.getLocalArea (&viewport, viewport.getLocalBounds()));
                            };

                            int rowsShown = 0;

                            for (auto* row : page.searchCols.getPresetColumn().getRows())
                                if (const auto area = shownArea (*row, page.searchCols.getPresetViewport()); ! area.isEmpty())
                                {
                                    ++rowsShown;
                                    EXPECT_FALSE (area.intersects (badge)) << row->getShownName() << " at " << area.toString();
                                }

                            // Guards against an empty success: if no row were visible, the loop
                            // above would have checked nothing and the test would still pass.
                            EXPECT_GT (rowsShown, 11);

                            for (auto* card : page.searchCols.getPackColumn().getCards())
                                if (const auto area = shownArea (*card, page.searchCols.getPackViewport()); ! area.isEmpty())
                                    EXPECT_FALSE (area.intersects (badge)) << "a card at " << area.toString();

                            auto& notice = page.offlineNotice;
                            // The label's bounds are relative to the notice, while the badge's are
                            // relative to the page, so they are converted before the two are
                            // compared.
                            EXPECT_FALSE (page.getLocalArea (&notice, notice.getMessageLabel().getBounds()).intersects (badge));
                            EXPECT_FALSE (page.getLocalArea (&notice, notice.getRetryButton().getBounds()).intersects (badge));

                            const auto file = writeSnapshot (page, "search-page-offline-badge");
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
                        });
}

namespace
{
// Entries anywhere below tree whose "path" lies in folder.
int searchPageEntriesIn (const juce::ValueTree& tree, const juce::File& folder)
{
    // isAChildOf holds at any depth but not for the folder itself: an entry for "Kit" counts 0,
    // one for "Kit/kick 1.wav" counts 1. The node passed in is counted along with its descendants.
    int found = tree.hasProperty ("path") && juce::File (tree["path"].toString()).isAChildOf (folder) ? 1 : 0;

    for (const auto& child : tree)
        found += searchPageEntriesIn (child, folder);

    return found;
}
} // namespace

// As a new user meets it: a folder of drum files scanned into the library, then the
// pad's "Browse Online" page with the store out of reach, and a search for "kick".
TEST_F (OfflineSearchPageTest, AnAudioPageSaysWhereTheScannedAudioIsAndItLoadsFromThere)
{
    auto* library = MySharedData::getInstance()->getLibraryManager();
    ASSERT_NE (library, nullptr);
    // The library's own loading and first scan are over before the folders change, so the next
    // wait for a scan concerns the new folder.
    ASSERT_TRUE (waitFor ([&] { return library->isLoaded(); }, 20000));
    ASSERT_TRUE (library_test_support::waitForScan (*library));

    const auto kit = userRoot.getSiblingFile ("drums").getChildFile ("Kit");
    juce::Array<juce::File> kicks;

    // Five names with ten files each make the 50 that later counts expect. Numbering starts at 1,
    // so the first file kept in kicks is "kick 1".
    for (const auto* drum : { "kick", "snare", "hat", "tom", "clap" })
        for (int i = 1; i <= 10; ++i)
        {
            const auto file = library_test_support::writeWav (kit.getChildFile (juce::String (drum) + " " + juce::String (i) + ".wav"), 0.1);

            if (juce::String (drum) == "kick")
                kicks.add (file);
        }

    // The parent folder is what gets scanned, so the files are found one level down and "Kit"
    // becomes a subfolder in the library.
    runOnMessageThread ([&] { library->setScanFolders ({ kit.getParentDirectory().getFullPathName() }); });
    ASSERT_TRUE (library_test_support::waitForScan (*library));
    runOnMessageThread ([&] { EXPECT_EQ (searchPageEntriesIn (library->samplesTree, kit), 50); });

    auto* player = kettlerun->proc->players[0];
    auto& page = makePage (*player);
    runOnMessageThread ([&] { shown.emplace (page, juce::Rectangle<int> (50, 50, 450, 700)); });
    ASSERT_TRUE (pageShows (page, true));

    const auto noticeTellsWhere = [&]
    {
        const auto text = page.offlineNotice.getText();
        EXPECT_TRUE (text.contains ("reach the store")) << text;
        EXPECT_TRUE (text.contains ("not listed here")) << text;
        EXPECT_TRUE (text.contains ("the pad's load menu, under Samples")) << text;
        expectTheNoticeTextFits (page);
    };

    const auto listsNoneOfThem = [&]
    {
        // Before the local pass is done, the results would hold none of the files in any case, and
        // a count of 0 would prove nothing. The wait needs the message loop to run, so this is
        // called from the test's thread.
        EXPECT_TRUE (waitFor ([&]
                              {
                                  bool pending = true;
                                  runOnMessageThread ([&] { pending = page.isLocalPassPending(); });
                                  return ! pending;
                              },
                              20000));
        runOnMessageThread ([&] { EXPECT_EQ (searchPageEntriesIn (page.getResults(), kit), 0); });
    };

    runOnMessageThread ([&]
                        {
                            EXPECT_TRUE (page.isAudioMode());
                            noticeTellsWhere();
                            EXPECT_TRUE (writeSnapshot (page, "search-page-audio-store-unreachable").existsAsFile());
                        });
    listsNoneOfThem();

    // Searching "kick" asks the store, which does not answer, and says the same.
    ASSERT_TRUE (clientSettles (client()));
    typeSearch (page, "kick");
    // The notice from the first search is still up, so waiting for it alone could succeed before
    // the new search has begun. Seeing the request for "kick" first rules that out.
    ASSERT_TRUE (waitFor ([&] { return ! server.getRequests (storePaths::searchAudio).empty()
                                       && server.getRequests (storePaths::searchAudio).back().field ("search") == "kick"; },
                          10000));
    ASSERT_TRUE (pageShows (page, true));
    runOnMessageThread ([&] { noticeTellsWhere(); });
    listsNoneOfThem();

    // Where the notice points: every scanned file is in the load menu's "Samples", in
    // its folder's submenu, and a kick chosen there loads into the pad.
    int chosen = 0;
    runOnMessageThread ([&]
                        {
                            const auto menu = player->buildLoadMenu();
                            juce::StringArray samples;

                            for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
                            {
                                if (top.getItem().text != "Samples" || top.getItem().subMenu == nullptr)
                                    continue;

                                // The second argument makes the iterator descend into submenus,
                                // which is how files inside the folder's own submenu are reached.
                                for (juce::PopupMenu::MenuItemIterator it (*top.getItem().subMenu, true); it.next();)
                                {
                                    // An entry that opens a submenu is a folder and not a sample.
                                    // Counting it would push the total above 50.
                                    if (it.getItem().subMenu != nullptr)
                                        continue;

                                    samples.add (it.getItem().text);

                                    if (it.getItem().text == "kick 1")
                                        chosen = it.getItem().itemID;
                                }
                            }

                            EXPECT_EQ (samples.size(), 50) << samples.joinIntoString (", ");
                            for (const auto& kick : kicks)
                                EXPECT_TRUE (samples.contains (kick.getFileNameWithoutExtension())) << kick.getFileName();
                            // The value is still 0 if "kick 1" was not found. In a JUCE menu 0
                            // means that nothing was chosen, so passing it on would test nothing.
                            ASSERT_GT (chosen, 0);
                            // Passes the item's id on as if it had been picked, without a menu
                            // having to be opened on screen.
                            player->handleLoadMenuResult (chosen);
                        });

    // The clip may be loaded after the call has returned, so its path is polled. The first of
    // kicks is "kick 1", the file chosen above.
    EXPECT_TRUE (waitFor ([&] { return player->clip->getPath() == kicks.getFirst().getFullPathName(); }, 10000));
    runOnMessageThread ([&] { shown.reset(); });
    // The "drums" folder lies beside userRoot and not inside it, so this test removes it itself.
    kit.getParentDirectory().deleteRecursively();
}
