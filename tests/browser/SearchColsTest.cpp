#include "browser/SearchCols.h"

#include "browser/SearchColsPacks.h"
#include "browser/SearchColsPresets.h"
#include "core/TestProcessor.h"
#include "core/WebLinks.h"
#include "engine/KettlerunProcFixture.h"
#include "library/LibraryManager.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace testing_support;

namespace
{
// Logging in under this email is what makes a right press open the record menu; the fixture's
// ordinary login gets none.
constexpr const char* colsMaintainer = "admin@tarnhollowsoftware.com";
constexpr const char* colsLibraryPacksJson = "{\"packs\":[{\"id\":7,\"name\":\"Drums\"}]}";

// Builds a silent mono 16-bit file of 44100 samples in memory, so the canned media replies carry
// audio that can really be decoded.
juce::MemoryBlock colsOneSecondWav()
{
    juce::MemoryBlock bytes;
    {
        // The writer takes ownership of this raw stream. The inner scope ends before the return
        // because destroying the writer completes the WAV header and destroying the stream trims
        // the block to the bytes written.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone (1, 44100);
        tone.clear();
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    return bytes;
}

using ColsProps = std::initializer_list<std::pair<const char*, juce::var>>;

// The returned tree is a handle to a shared node, so a test that keeps it sees later changes the
// view makes to the same record, such as "owned" or "pack_id".
juce::ValueTree colsRecord (const char* type, ColsProps props)
{
    juce::ValueTree tree (type);

    for (const auto& p : props)
        tree.setProperty (p.first, p.second, nullptr);

    return tree;
}

// A pack record with `entries` preset records named "<name> <i>".
juce::ValueTree colsPack (ColsProps props, int entries = 0)
{
    // Tests can leave out "id" to get a pack that belongs to no store pack, as they do for "All"
    // and "User".
    auto pack = colsRecord ("pack", props);
    juce::ValueTree presets ("presets");

    // With the name "All" and 40 entries this gives "All 0" to "All 39".
    for (int i = 0; i < entries; ++i)
        presets.appendChild (colsRecord ("preset", { { "name", pack["name"].toString() + " " + juce::String (i) } }), nullptr);

    // The "presets" child is added even when it is empty, because tests fetch it by name and
    // append their own entries to it.
    pack.appendChild (presets, nullptr);
    return pack;
}

// An owner that keeps what the view asks it to load.
struct ColsOwner : TestProcessor
{
    using TestProcessor::TestProcessor;

    // Both overrides only record the argument and load nothing, so a test can compare the exact
    // names and paths, and their order, with what it double-clicked.
    void loadFile (const juce::String& path) override { loadedFiles.add (path); }
    void loadPresetByName (const juce::String& name) override { loadedPresets.add (name); }

    juce::StringArray loadedFiles, loadedPresets;
};

// The result view in a real window, over the root processor at 44.1 kHz, with the
// stand-in as the store and user 42 logged in. The view follows `holder` as the
// search page's results object.
class SearchColsTest : public StoreRequestsTest
{
public:
    // The replies are in place before the processor exists, so requests sent while it starts
    // already get their answers. A failed ASSERT here leaves SetUp early, before the login.
    void SetUp() override
    {
        StoreRequestsTest::SetUp();
        server.setReply (storePaths::listPacks, StandInReply::json (colsLibraryPacksJson));
        server.setReply (storePaths::purchasePack, StandInReply::json ("{\"balance\":250}"));
        server.setReply (storePaths::purchasePreset, StandInReply::json ("{\"balance\":250}"));
        server.setReply (storePaths::purchaseClip, StandInReply::json ("{\"balance\":250,\"clip_id\":9}"));
        server.setReply (storePaths::getUserInfo, StandInReply::json ("{\"userId\":7,\"name\":\"Ann\"}"));

        // These endpoints answer with an empty object: the request is recorded and completes, but
        // it brings no records that would alter a test's tree.
        for (auto* path : { storePaths::getPresets, storePaths::searchAudio, storePaths::presetPack, storePaths::packInfo,
                            storePaths::marketplacePurchase })
            server.setReply (path, StandInReply::json ("{}"));

        server.setReply ("/media/a_p.wav", StandInReply::bytes (colsOneSecondWav(), "audio/wav"));
        server.setReply ("/media/b.wav", StandInReply::bytes (colsOneSecondWav(), "audio/wav"));

        kettlerun.emplace (44100.0, 512);
        ASSERT_TRUE (clientSettles (client()));

        // The library has filed its pack list: "Drums" is pack 7 of this product.
        ASSERT_TRUE (waitFor ([]
                              {
                                  // The id is copied out on the message thread and compared
                                  // afterwards. Until the library has filed the pack, the value is
                                  // void and converts to 0, so the wait goes on.
                                  juce::var id;
                                  runOnMessageThread ([&]
                                                      {
                                                          auto* library = MySharedData::getInstance()->getLibraryManager();
                                                          id = library->getOrCreateTree ("Kettlerun").getChildWithProperty ("name", "Drums")["id"];
                                                      });
                                  return (int) id == 7;
                              }));

        logIn();
        // Start-up traffic may have left its mark on the shared client's query, so each test
        // begins from a default one.
        runOnMessageThread ([] { client().currentQuery = SearchQuery(); });
    }

    // The order matters: menus close first, then the window wrapper goes before the view it refers
    // to, both on the message thread. Draining lets jobs already posted run out before the
    // processor is destroyed, and the base fixture's server goes last.
    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                juce::PopupMenu::dismissAllActiveMenus();
                                shown.reset();
                                view.reset();
                            });
        drainMessageQueue();
        kettlerun.reset();
        StoreRequestsTest::TearDown();
    }

    static API_Adaptor& client() { return MySharedData::getInstance()->getLibraryManager()->webClient; }

    // Changes the email but keeps the fixture's user id, so a test can switch to a maintainer
    // without becoming a different buyer.
    static void logInAs (const char* email)
    {
        apiUserData.setProperty ("email", email, nullptr);
        apiUserData.setProperty ("id", userId, nullptr);
    }

    // Without an owner the view uses the fixture's processor. A test that passes its own must
    // reset shown and view itself before that owner goes out of scope, since TearDown runs later
    // than that.
    void show (InternalPlugin* owner = nullptr)
    {
        runOnMessageThread ([&]
                            {
                                view = std::make_unique<SearchCols> (owner != nullptr ? owner : &*kettlerun->proc);
                                // The view listens to this very member, not to a copy, so
                                // assigning a new tree to holder redirects the view. For that
                                // reason holder is declared before view and outlives it.
                                view->setTree (holder);
                                view->setSize (442, 642);
                                shown = std::make_unique<ShownView> (*view, juce::Rectangle<int> (40, 40, 442, 642));
                            });
    }

    SearchCols::PackColumn& packs() { return view->getPackColumn(); }
    SearchCols::PresetColumn& rows() { return view->getPresetColumn(); }

    int cardCount()
    {
        // Read on the message thread and handed back as a plain number, which lets waitFor poll it
        // from the test thread. The row count below works the same way.
        int n = 0;
        runOnMessageThread ([&] { n = packs().getCards().size(); });
        return n;
    }

    int rowCount()
    {
        int n = 0;
        runOnMessageThread ([&] { n = rows().getNumRows(); });
        return n;
    }

    // Appends the packs one by one, as the page files them, and waits for their cards.
    void addPacks (std::initializer_list<juce::ValueTree> records)
    {
        // The wait is relative to the cards already there, so packs can be added in several calls:
        // with 2 cards present and 3 records, it waits for 5.
        const auto before = cardCount();
        runOnMessageThread ([&]
                            {
                                // After a test has assigned a fresh results tree there is no
                                // "packs" child, so the first call creates it again.
                                auto list = holder.getOrCreateChildWithName ("packs", nullptr);

                                for (const auto& r : records)
                                    list.appendChild (r, nullptr);
                            });
        ASSERT_TRUE (waitFor ([&] { return cardCount() == before + (int) records.size(); }));
        drainMessageQueue();
    }

    juce::ValueTree packAt (int index)
    {
        // What comes back is a handle to the live node, so edits made through it reach the view.
        // An index out of range gives an invalid tree.
        juce::ValueTree pack;
        runOnMessageThread ([&] { pack = holder.getChildWithName ("packs").getChild (index); });
        return pack;
    }

    // A press (and release) on card i or row i, as the user makes it.
    void pressCard (int index, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        runOnMessageThread ([&]
                            {
                                // An ASSERT inside this lambda ends only the lambda. The test
                                // itself runs on after a failed lookup, with the failure recorded.
                                auto* card = packs().getCards()[index];
                                ASSERT_NE (card, nullptr);
                                const juce::Point<int> at { card->getWidth() / 2, nextY() };
                                shown->mouseDown (at, card, mods);
                                shown->mouseUp (at, card);
                            });
    }

    // Whether the purchase a press sent has answered.
    bool purchaseSettles()
    {
        // Pending starts as true, and the answer is read on the message thread at each poll. This
        // also passes when no purchase was sent at all, so callers count the recorded requests
        // afterwards.
        return waitFor ([this]
        {
            bool pending = true;
            runOnMessageThread ([&] { pending = view->hasPurchasePending(); });
            return ! pending;
        });
    }

    // Takes x relative to the row, because where a press lands across the row decides between
    // selecting it and using its status icon.
    void pressRow (int index, int x)
    {
        runOnMessageThread ([&]
                            {
                                auto* row = rows().getRow (index);
                                ASSERT_NE (row, nullptr);
                                // Scrolls the row into view first, since the click goes through
                                // the real window and would not reach a row outside the viewport.
                                view->getPresetViewport().setViewPosition (0, row->getY());
                                shown->click ({ x, nextY() }, row);
                            });
    }

    // Presses far enough apart that no two read as a double click: the peer's events
    // are only 20 ms apart.
    int nextY() { return (presses++ % 2) == 0 ? 4 : 15; }
    int presses = 0;

    // Joins the two parts as they are, so callers pass the path with its leading slash.
    juce::String link (const char* path) const { return server.getRoot() + path; }

    // Optional so that SetUp can build the processor after the replies are set, and TearDown can
    // destroy it before the base fixture shuts down.
    std::optional<RunningKettlerun> kettlerun;
    juce::ValueTree holder { "Results" };
    std::unique_ptr<SearchCols> view;
    std::unique_ptr<ShownView> shown;
};
} // namespace

// Nine cards and forty rows are enough to overflow a height of 642, so both scroll bars appear.
// The widths follow from 442 / 2 = 221 per half, less the 10 px bar = 211, less 4 = 207 per
// column.
TEST_F (SearchColsTest, TheViewHalvesWithTheCardsBarOnTheLeft)
{
    show();
    addPacks ({ colsPack ({ { "name", "All" } }, 40), colsPack ({ { "name", "B" }, { "id", 2 } }), colsPack ({ { "name", "C" }, { "id", 3 } }),
                colsPack ({ { "name", "D" }, { "id", 4 } }), colsPack ({ { "name", "E" }, { "id", 5 } }), colsPack ({ { "name", "F" }, { "id", 6 } }),
                colsPack ({ { "name", "G" }, { "id", 8 } }), colsPack ({ { "name", "H" }, { "id", 9 } }), colsPack ({ { "name", "I" }, { "id", 10 } }) });

    runOnMessageThread ([&]
                        {
                            auto& cardsPort = view->getPackViewport();
                            auto& rowsPort = view->getPresetViewport();
                            EXPECT_EQ (cardsPort.getBounds(), juce::Rectangle<int> (0, 0, 221, 642));
                            EXPECT_EQ (rowsPort.getBounds(), juce::Rectangle<int> (221, 0, 221, 642));
                            EXPECT_EQ (cardsPort.getScrollBarThickness(), 10);

                            // Columns 207 wide, 4 px short of their viewports' client areas. A
                            // viewport holds its content's left edge at its own, so the cards
                            // start beside the left bar and the rows at the right half's edge.
                            const auto cardsArea = view->getLocalArea (&packs(), packs().getLocalBounds());
                            const auto rowsArea = view->getLocalArea (&rows(), rows().getLocalBounds());
                            EXPECT_EQ (cardsArea.getX(), 10);
                            EXPECT_EQ (cardsArea.getWidth(), 207);
                            EXPECT_EQ (rowsArea.getX(), 221);
                            EXPECT_EQ (rowsArea.getWidth(), 207);
                            // Nothing was pressed: the first pack filed into an empty view fills
                            // the rows by itself, here the 40 entries of "All".
                            EXPECT_EQ (rows().getNumRows(), 40);

                            // Both columns overflow: vertical bars only, the cards' on the left.
                            EXPECT_TRUE (cardsPort.getVerticalScrollBar().isVisible());
                            EXPECT_EQ (cardsPort.getVerticalScrollBar().getBounds(), juce::Rectangle<int> (0, 0, 10, 642));
                            EXPECT_TRUE (rowsPort.getVerticalScrollBar().isVisible());
                            EXPECT_EQ (rowsPort.getVerticalScrollBar().getBounds(), juce::Rectangle<int> (211, 0, 10, 642));
                            EXPECT_FALSE (cardsPort.getHorizontalScrollBar().isVisible());
                            EXPECT_FALSE (rowsPort.getHorizontalScrollBar().isVisible());

                            EXPECT_FALSE (rows().moreButton.isVisible()) << "hidden until a card is pressed";
                        });
}

// Covers the three ways the results object can change under the view: emptied by assignment,
// refilled, and replaced by a tree that sits inside another one.
TEST_F (SearchColsTest, ANewResultsTreeEmptiesBothColumnsAndTheirSelections)
{
    show();
    addPacks ({ colsPack ({ { "name", "All" } }, 3), colsPack ({ { "name", "Drums" }, { "id", 7 } }, 2) });
    // Selects a row and with it its pack, so there are two selections that the new tree has to
    // clear.
    pressRow (1, 100);

    runOnMessageThread ([&]
                        {
                            ASSERT_EQ (rows().getNumRows(), 3);
                            EXPECT_TRUE (rows().getSelected().isValid());
                            EXPECT_TRUE (packs().getSelectedPack().isValid());

                            // The page's clearResults: the same object, a new tree.
                            holder = juce::ValueTree ("Results");
                            // These checks run in the same message-thread call as the assignment,
                            // so the view must clear itself during the assignment and not in a
                            // posted job. Comparing trees tests for the same node, not for equal
                            // contents.
                            EXPECT_EQ (view->getTree(), holder);
                            EXPECT_EQ (packs().getCards().size(), 0);
                            // Counts the child components as well as the card list, so that no
                            // card is left on screen after its entry is gone.
                            EXPECT_EQ (packs().getNumChildComponents(), 0);
                            EXPECT_EQ (rows().getNumRows(), 0);
                            EXPECT_FALSE (rows().getSelected().isValid());
                            EXPECT_FALSE (packs().getSelectedPack().isValid());
                        });

    // The view follows the new tree.
    addPacks ({ colsPack ({ { "name", "Keys" }, { "id", 4 } }, 2) });
    EXPECT_EQ (rowCount(), 2);

    // A tree with a parent: the view keeps its root.
    runOnMessageThread ([&]
                        {
                            // The handle points at the inner "Results" node, yet the view is
                            // expected to report "Outer", the topmost ancestor.
                            juce::ValueTree outer ("Outer");
                            outer.appendChild (juce::ValueTree ("Results"), nullptr);
                            holder = outer.getChild (0);
                            EXPECT_EQ (view->getTree(), outer);
                        });
}

// Edits made on a worker must neither touch components there nor wait for the message thread, so
// the view has to post its updates. Each case makes one edit and then waits for the posted result.
TEST_F (SearchColsTest, TreeNotificationsFromAWorkerThreadReachTheMessageThread)
{
    show();
    addPacks ({ colsPack ({ { "name", "All" } }, 2), colsPack ({ { "name", "Drums" }, { "id", 3 } }, 0) });

    // Each edit runs on a worker while the message thread waits for it, so nothing
    // else reads the trees meanwhile; the view must hand everything over.
    const auto onWorker = [] (std::function<void()> edit)
    {
        runOnMessageThread ([&]
                            {
                                // The message thread is blocked in join until the edit returns. A
                                // listener that waited for the message thread would therefore hang
                                // here.
                                std::thread worker (edit);
                                worker.join();
                            });
    };

    auto all = packAt (0);
    auto drums = packAt (1);

    // A pack added to "packs" becomes a card.
    onWorker ([&] { holder.getChildWithName ("packs").appendChild (colsPack ({ { "name", "Keys" }, { "id", 4 } }), nullptr); });
    EXPECT_TRUE (waitFor ([&] { return cardCount() == 3; }));

    // A record inserted under the selected pack's entries becomes the row at its index.
    const auto inserted = colsRecord ("preset", { { "name", "Inserted" } });
    onWorker ([&] { all.getChildWithName ("presets").addChild (inserted, 1, nullptr); });
    ASSERT_TRUE (waitFor ([&] { return rowCount() == 3; }));
    runOnMessageThread ([&]
                        {
                            // "All" started with two entries, so inserting at index 1 moves the
                            // old second entry to index 2. Checking both rows shows that the new
                            // row was placed by its index and not appended.
                            EXPECT_EQ (rows().getRow (1)->getRecord(), inserted);
                            EXPECT_EQ (rows().getRow (2)->getRecord(), all.getChildWithName ("presets").getChild (2));
                        });

    // An entry naming its unselected pack gets the library's id for that name, set
    // on the message thread.
    struct ThreadOfChange : juce::ValueTree::Listener
    {
        // Notes which thread wrote "pack_id". This callback runs synchronously on the thread that
        // sets the property, so asking here tells where the view did its write.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property.toString() == "pack_id")
                onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        }

        // Starts as false, so a write that never came would fail the check too. It is atomic
        // because the message thread writes it and the test thread reads it.
        std::atomic<bool> onMessageThread { false };
    } changes;

    // The pack record in the results has id 3 while the library files "Drums" under 7. Ending up
    // with 7 proves that the id was looked up by name in the library and not copied from the
    // parent record.
    auto entry = colsRecord ("preset", { { "name", "Loose" }, { "pack", "Drums" } });
    runOnMessageThread ([&] { entry.addListener (&changes); });
    onWorker ([&] { drums.getChildWithName ("presets").appendChild (entry, nullptr); });

    EXPECT_TRUE (waitFor ([&]
                          {
                              juce::var id;
                              runOnMessageThread ([&] { id = entry["pack_id"]; });
                              return (int) id == 7;
                          }));
    EXPECT_TRUE (changes.onMessageThread);
    // The listener is a local object, so it is detached, again on the message thread, before it
    // goes out of scope.
    runOnMessageThread ([&] { entry.removeListener (&changes); });

    // Nothing for an entry of another pack's name, or one that already has the id.
    auto other = colsRecord ("preset", { { "name", "Other" }, { "pack", "Keys" } });
    // This entry keeps 3, its pack's own id, although a lookup by name would give 7.
    auto known = colsRecord ("preset", { { "name", "Known" }, { "pack", "Drums" }, { "pack_id", 3 } });
    onWorker ([&]
              {
                  drums.getChildWithName ("presets").appendChild (other, nullptr);
                  drums.getChildWithName ("presets").appendChild (known, nullptr);
              });
    // The checks that follow expect nothing to have happened, so any posted job must first have
    // had its chance to run.
    drainMessageQueue();
    runOnMessageThread ([&]
                        {
                            EXPECT_FALSE (other.hasProperty ("pack_id"));
                            EXPECT_EQ ((int) known["pack_id"], 3);
                            EXPECT_EQ (rows().getNumRows(), 3) << "the unselected pack's entries show no rows";
                        });
}

// An added child is shown through a posted job, and the column can change between the post and the
// run. The job has to look at the column as it is when it runs.
TEST_F (SearchColsTest, AChildAddedOnTheMessageThreadIsShownOnce)
{
    show();
    addPacks ({ colsPack ({ { "name", "All" } }, 2) });
    auto all = packAt (0);

    // A refill of the column before the posted row arrives must not show the child twice.
    runOnMessageThread ([&]
                        {
                            all.getChildWithName ("presets").appendChild (colsRecord ("preset", { { "name", "New" } }), nullptr);
                            // The refill already reads the new child and shows three rows. If the
                            // posted job then added its row without looking, the count would be 4.
                            view->refreshPacks();
                        });
    drainMessageQueue();
    EXPECT_EQ (rowCount(), 3);

    // A child of a pack that lost its selection before the job ran adds no row.
    runOnMessageThread ([&]
                        {
                            all.getChildWithName ("presets").appendChild (colsRecord ("preset", { { "name", "Late" } }), nullptr);
                            // Emptying the column in the same call means the job for "Late" finds
                            // its pack no longer shown; a stale job would leave one row.
                            rows().setItems ({});
                        });
    drainMessageQueue();
    EXPECT_EQ (rowCount(), 0);
}

// Paging by scrolling needs three things together: fewer than 16 px left below the view, a query
// with pages to come, and no request in flight. Each part of the test removes one of them.
TEST_F (SearchColsTest, ScrollingNearTheEndOfTheRowsAsksForTheNextPageOfTheSelectedPack)
{
    show();
    addPacks ({ colsPack ({ { "name", "Drums" }, { "id", 7 } }, 40) });

    const auto scrollTo = [&] (int pixelsLeft)
    {
        runOnMessageThread ([&]
                            {
                                auto& bar = view->getPresetViewport().getVerticalScrollBar();
                                ASSERT_TRUE (bar.isVisible());
                                const auto end = bar.getMaximumRangeLimit();
                                // With content 1000 high and 642 of it visible, 16 px left gives a
                                // start of 1000 - 642 - 16 = 342. The bar tells its listeners
                                // asynchronously by default, hence the drain after the move.
                                bar.setCurrentRangeStart (end - bar.getCurrentRangeSize() - pixelsLeft);
                            });
        drainMessageQueue();
    };

    const auto queryPage = [] (int page, int pages)
    {
        runOnMessageThread ([&]
                            {
                                auto& q = client().currentQuery;
                                q.kind = 2;
                                // No pack is named in the query, so the 7 found there later can
                                // only have come from the selected pack when the request was made.
                                q.packId = -1;
                                q.page = page;
                                q.pages = pages;
                            });
    };

    queryPage (1, 3);
    scrollTo (16);
    ASSERT_TRUE (clientSettles (client()));
    EXPECT_TRUE (server.getRequests (storePaths::getPresets).empty()) << "16 px from the end";
    EXPECT_EQ (client().currentQuery.packId, -1);

    // One pixel further crosses the limit. The query stood on page 1 of 3, so the request asks for
    // page 2.
    scrollTo (15);
    ASSERT_TRUE (clientSettles (client()));
    auto sent = server.getRequests (storePaths::getPresets);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("pack_id"), "7");
    EXPECT_EQ (sent[0].field ("page"), "2");
    EXPECT_EQ (client().currentQuery.packId, 7);

    // Moving on to the very end while a request is in flight asks for nothing more.
    server.setReply ("/slow/", StandInReply::delayed (1500));
    // Puts the query back to page 1 of 3, so that pages remain and the request in flight is the
    // only thing holding the next one back.
    queryPage (1, 3);
    runOnMessageThread ([&]
                        {
                            client().addRequest (juce::URL (link ("/slow/")));
                            auto& bar = view->getPresetViewport().getVerticalScrollBar();
                            bar.setCurrentRangeStart (0.0);
                            // The start given is past the end on purpose; the bar limits it to the
                            // last full view, which leaves 0 px below.
                            bar.setCurrentRangeStart (bar.getMaximumRangeLimit());
                        });
    drainMessageQueue();
    ASSERT_TRUE (clientSettles (client()));
    EXPECT_EQ (server.getRequests (storePaths::getPresets).size(), 1u);

    // The last page asks for nothing.
    queryPage (3, 3);
    // Moves away from the end first. The bar already stands there, and setting the same position
    // again would notify nobody, so the step to 0 would test nothing.
    scrollTo (16);
    scrollTo (0);
    ASSERT_TRUE (clientSettles (client()));
    EXPECT_EQ (server.getRequests (storePaths::getPresets).size(), 1u);
}

// Walks through the three outcomes of asking for more, decided by whether a pack is selected and
// whether the current query already lists it. The cases share one view and one growing request
// list, so each new request is read at the next index.
TEST_F (SearchColsTest, MoreContinuesTheTextSearchOrReloadsTheSelectedPack)
{
    show();

    // No pack selected: the next page of the text search.
    runOnMessageThread ([&]
                        {
                            auto& q = client().currentQuery;
                            q.kind = 2;
                            q.searchText = "kick";
                            q.page = 1;
                            q.pages = 3;
                            view->loadMore();
                        });
    ASSERT_TRUE (clientSettles (client()));
    auto sent = server.getRequests (storePaths::getPresets);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("search"), "kick");
    EXPECT_EQ (sent[0].field ("page"), "2");

    // A pack whose contents are not the query's: that pack from its first page, by
    // the button the card press shows.
    addPacks ({ colsPack ({ { "name", "Drums" }, { "id", 7 } }, 2) });
    // Clears the search left from the first case, so the selected pack and not the text decides
    // what is requested.
    runOnMessageThread ([&] { client().currentQuery.searchText = {}; });
    pressCard (0);
    runOnMessageThread ([&]
                        {
                            auto& more = rows().moreButton;
                            ASSERT_TRUE (more.isShowing());
                            EXPECT_EQ (more.getButtonText(), "more");
                            EXPECT_EQ (more.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff008000));
                            // The button's bounds are in its parent's coordinates, so the click is
                            // given relative to the row column and not to the button.
                            shown->click (more.getBounds().getCentre(), &rows());
                        });
    ASSERT_TRUE (clientSettles (client()));
    sent = server.getRequests (storePaths::getPresets);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[1].field ("pack_id"), "7");
    EXPECT_EQ (sent[1].field ("page"), "1");
    EXPECT_EQ (client().currentQuery.packId, 7);

    // The query lists that pack: its next page.
    runOnMessageThread ([&]
                        {
                            // The query already names pack 7 from the request before. Setting page
                            // 1 of 3 by hand gives it a next page, so the same call now continues
                            // with page 2 and does not start over.
                            client().currentQuery.page = 1;
                            client().currentQuery.pages = 3;
                            view->loadMore();
                        });
    ASSERT_TRUE (clientSettles (client()));
    sent = server.getRequests (storePaths::getPresets);
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[2].field ("pack_id"), "7");
    EXPECT_EQ (sent[2].field ("page"), "2");
}

TEST_F (SearchColsTest, ACardPressShowsMoreWhenAnotherListingCanBeAskedFor)
{
    show();
    addPacks ({ colsPack ({ { "name", "All" } }, 2), colsPack ({ { "name", "Short" }, { "id", 7 } }, 2),
                colsPack ({ { "name", "Long" }, { "id", 8 } }, 40) });

    // The query fields to set before the press and the button state expected after it. A queryPack
    // of -1 stands for a query that lists no pack.
    struct Case
    {
        int card;
        int queryPack;
        const char* text;
        int page, pages;
        bool shown;
    };

    // Two rows fit into the view and leave no bar to scroll, while the forty of "Long" overflow
    // it. All cases use one view, so a row expecting false after one expecting true also checks
    // that the button is hidden again.
    const Case cases[] = {
        { 1, -1, "", 1, 1, true },      // the pack is not what the query lists
        { 1, 7, "", 1, 3, true },       // its listing has more pages and no bar to scroll
        { 1, 7, "", 3, 3, false },      // on its last page
        { 2, 8, "", 1, 3, false },      // more pages, but scrolling asks for them
        { 0, -1, "kick", 1, 3, true },  // a text search with more pages
        { 0, -1, "kick", 3, 3, false },
        { 0, -1, "", 1, 3, true },      // the store's own listing, with no pack and no text
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.card) + " " + juce::String (c.queryPack) + " " + c.text + " " + juce::String (c.page));
        runOnMessageThread ([&]
                            {
                                auto& q = client().currentQuery;
                                q.packId = c.queryPack;
                                q.searchText = c.text;
                                q.page = c.page;
                                q.pages = c.pages;
                            });
        // The query is filled in first because the press is the moment at which the button's
        // visibility is decided.
        pressCard (c.card);
        runOnMessageThread ([&]
                            {
                                EXPECT_EQ (rows().moreButton.isVisible(), c.shown);
                                EXPECT_EQ (packs().getSelectedPack(), holder.getChildWithName ("packs").getChild (c.card));
                                EXPECT_EQ (view->getPresetViewport().getViewPositionY(), 0);
                            });
    }
}

// The same icon does two things, depending on whether the clip's file is on disk. The test presses
// it in both states and once just beside it, and counts the requests to tell which action ran.
TEST_F (SearchColsTest, TheStatusIconDownloadsAMissingFileAndBuysAPresentOne)
{
    show();
    const auto preview = link ("/media/a_p.wav");
    auto pack = colsPack ({ { "name", "Drums" }, { "id", 7 } });
    auto clip = colsRecord ("clip", { { "title", "Kick" }, { "id", 9 }, { "preview_link", preview } });
    pack.getChildWithName ("presets").appendChild (clip, nullptr);
    addPacks ({ pack });

    const auto file = localFileForUrl (juce::URL (preview));
    // The first press downloads only because nothing is there yet; a leftover file would turn it
    // into a purchase.
    ASSERT_FALSE (file.exists());
    int width = 0;
    // The icon is found from the row's right edge: x = width - 19 is the first column that hits it
    // and width - 20 misses. For a row 200 wide that means 181 and 180.
    runOnMessageThread ([&] { width = rows().getRow (0)->getWidth(); });

    // Missing: fetched, nothing bought.
    pressRow (0, width - 19);
    // Waits for the file and also for the client to be done, since the next press depends on the
    // finished download.
    ASSERT_TRUE (waitFor ([&] { return file.existsAsFile() && ! client().isDownloading(); }));
    EXPECT_EQ (server.getRequests ("/media/a_p.wav").size(), 1u);
    EXPECT_TRUE (server.getRequests (storePaths::purchaseClip).empty());

    // The press selected the row and its pack.
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (rows().getSelected(), clip);
                            EXPECT_EQ (packs().getSelectedPack(), pack);
                        });

    // Left of the icon nothing is bought.
    pressRow (0, width - 20);
    EXPECT_TRUE (server.getRequests (storePaths::purchaseClip).empty());

    // Present as a downloaded preview: bought, the preview goes and the clip is owned.
    pressRow (0, width - 19);
    ASSERT_TRUE (purchaseSettles());
    const auto bought = server.getRequests (storePaths::purchaseClip);
    ASSERT_EQ (bought.size(), 1u);
    EXPECT_EQ (bought[0].field ("clip_id"), "9");
    EXPECT_EQ (bought[0].field ("user_id"), "42");
    // Buying removes the downloaded preview, while the preview URL has still been fetched just
    // once.
    EXPECT_FALSE (file.exists());
    runOnMessageThread ([&] { EXPECT_TRUE ((bool) clip["owned"]); });
    EXPECT_EQ (server.getRequests ("/media/a_p.wav").size(), 1u);
}

// The counterpart to the clip case: a preset goes to its own endpoint with "preset_id", its full
// file stays on disk, and the record is not marked as owned.
TEST_F (SearchColsTest, APresetsStatusIconBuysThePresetAndKeepsAFullFile)
{
    show();
    const auto full = link ("/media/b.wav");
    auto pack = colsPack ({ { "name", "Drums" }, { "id", 7 } });
    auto preset = colsRecord ("preset", { { "name", "A" }, { "id", 5 }, { "download_link", full } });
    pack.getChildWithName ("presets").appendChild (preset, nullptr);
    addPacks ({ pack });

    const auto file = localFileForUrl (juce::URL (full));
    // The file is put where the download would have stored it, so the press finds it present and
    // buys. Only its existence counts here, so one byte will do.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData ("x", 1));
    int width = 0;
    runOnMessageThread ([&] { width = rows().getRow (0)->getWidth(); });

    // The last pixel column of the row still belongs to the icon.
    pressRow (0, width - 1);
    ASSERT_TRUE (purchaseSettles());
    const auto bought = server.getRequests (storePaths::purchasePreset);
    ASSERT_EQ (bought.size(), 1u);
    EXPECT_EQ (bought[0].field ("preset_id"), "5");
    EXPECT_TRUE (server.getRequests (storePaths::purchaseClip).empty());
    EXPECT_TRUE (file.existsAsFile());
    runOnMessageThread ([&] { EXPECT_FALSE (preset.hasProperty ("owned")); });
}

// The kind of the current query decides how an entry is loaded: by name for a preset search,
// otherwise by file, with a download first if the file is not there. The recording owner shows
// which path was taken.
TEST_F (SearchColsTest, ADoubleClickLoadsByNameForPresetsElseTheFileOrItsDownload)
{
    MessageThreadOwned<ColsOwner> owner { juce::String ("Kettlerun") };
    show (&*owner);

    const auto downloaded = link ("/media/b.wav");
    const auto local = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cols-local.wav");
    ASSERT_TRUE (local.replaceWithData ("x", 1));
    const auto downloadedFile = localFileForUrl (juce::URL (downloaded));

    auto pack = colsPack ({ { "name", "Drums" }, { "id", 7 } });
    auto entries = pack.getChildWithName ("presets");
    entries.appendChild (colsRecord ("preset", { { "name", "A" } }), nullptr);
    entries.appendChild (colsRecord ("clip", { { "title", "Local" }, { "path", local.getFullPathName() } }), nullptr);
    entries.appendChild (colsRecord ("clip", { { "title", "Web" }, { "download_link", downloaded } }), nullptr);
    entries.appendChild (colsRecord ("clip", { { "title", "Relative" }, { "path", "cols-local.wav" } }), nullptr);
    addPacks ({ pack });

    const auto doubleClick = [&] (int row)
    {
        runOnMessageThread ([&]
                            {
                                auto* r = rows().getRow (row);
                                // Both clicks use one point so that they count as a double click,
                                // while the next call gets the other height and does not run on
                                // into a third click. An x of 100 is clear of the status icon.
                                const juce::Point<int> at { 100, nextY() };
                                shown->click (at, r);
                                shown->click (at, r);
                            });
    };

    runOnMessageThread ([] { client().currentQuery.kind = 2; });
    doubleClick (0);
    doubleClick (1); // a preset search loads by name only: no "name", nothing
    EXPECT_EQ (owner->loadedPresets, juce::StringArray ({ "A" }));
    EXPECT_TRUE (owner->loadedFiles.isEmpty());

    // From here on the query is no longer a preset search, so the same row that did nothing before
    // now loads its file.
    runOnMessageThread ([] { client().currentQuery.kind = 0; });
    doubleClick (1);
    EXPECT_EQ (owner->loadedFiles, juce::StringArray ({ local.getFullPathName() }));

    // Not there yet: downloaded, then loaded on the next double click.
    doubleClick (2);
    ASSERT_TRUE (waitFor ([&] { return downloadedFile.existsAsFile() && ! client().isDownloading(); }));
    // The first double click only started the download; the owner has still been given just the
    // one local file.
    EXPECT_EQ (owner->loadedFiles.size(), 1);
    doubleClick (2);
    // An index past the end of a StringArray gives an empty string, so a missing load shows up as
    // a failed comparison and not as a crash.
    EXPECT_EQ (owner->loadedFiles[1], downloadedFile.getFullPathName());
    EXPECT_EQ (server.getRequests ("/media/b.wav").size(), 1u);

    // A relative "path" names no file of ours.
    doubleClick (3);
    EXPECT_EQ (owner->loadedFiles.size(), 2);
    EXPECT_EQ (owner->loadedPresets.size(), 1);
    local.deleteFile();

    // The owner is local to this test and is destroyed before TearDown runs, so the view that
    // points to it has to go first, on the message thread.
    runOnMessageThread ([&]
                        {
                            shown.reset();
                            view.reset();
                        });
}

// Checks who gets the record menu, by counting modal components while it is open, and then reads
// its contents from createRecordMenu without showing it.
TEST_F (SearchColsTest, AMaintainersRightPressShowsTheRecordOthersGetNoMenu)
{
    auto pack = colsPack ({ { "name", "Drums" }, { "id", 7 } }, 1);
    pack.appendChild (colsRecord ("asset", { { "id", 3 }, { "preview_link", "p" } }), nullptr);
    show();
    addPacks ({ pack });

    const auto openMenus = []
    {
        int n = 0;
        runOnMessageThread ([&] { n = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
        return n;
    };

    // Another user's right press only selects.
    pressCard (0, juce::ModifierKeys::rightButtonModifier);
    pressRow (0, 100);
    drainMessageQueue();
    EXPECT_EQ (openMenus(), 0);

    logInAs (colsMaintainer);
    bool opened = false;
    runOnMessageThread ([&]
                        {
                            shown->takeFocus();
                            auto* card = packs().getCards()[0];
                            shown->mouseDown ({ 60, 4 }, card, juce::ModifierKeys::rightButtonModifier);
                            // Counted between press and release, because the menu opens on mouse
                            // down. It is dismissed in the same call so that it does not stay open
                            // into the next step.
                            opened = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
                            shown->mouseUp ({ 60, 4 }, card);
                            juce::PopupMenu::dismissAllActiveMenus();
                        });
    EXPECT_TRUE (opened);

    // A left press by a maintainer shows nothing.
    drainMessageQueue();
    pressCard (0);
    EXPECT_EQ (openMenus(), 0);

    // The menu flattened into a list, with a flag for items that came from a submenu, so the order
    // and the nesting can be compared in one pass.
    struct Item
    {
        juce::String text;
        bool inSubMenu;
    };
    std::vector<Item> items;

    runOnMessageThread ([&]
                        {
                            const auto menu = SearchCols::createRecordMenu (pack);

                            // The iterator is told not to descend, so submenus are walked by hand
                            // here; that is how an item from inside one gets its flag.
                            for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
                            {
                                const auto& item = it.getItem();
                                items.push_back ({ item.text, false });

                                if (item.subMenu != nullptr)
                                    for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu, false); sub.next();)
                                        items.push_back ({ sub.getItem().text, true });
                            }
                        });

    // Child nodes come first and the pack's own properties after them. "presets" has no submenu
    // items although it holds an entry, whereas "asset" lists its two properties as "name :
    // value".
    const std::vector<Item> expected = {
        { "presets", false }, { "asset", false }, { "id : 3", true }, { "preview_link : p", true },
        { "name : Drums", false }, { "id : 7", false },
    };

    // Stops here if the sizes differ, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ (items.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (items[i].text, expected[i].text) << i;
        EXPECT_EQ (items[i].inSubMenu, expected[i].inSubMenu) << i;
    }
}

namespace
{
// The fixture's set-up, for a case of the Snapshot suite.
struct ColsSnapshotCase : SearchColsTest
{
    // The framework's base class declares this as pure virtual, so it needs a body before the
    // fixture can be created by hand.
    void TestBody() override {}
    void start() { SetUp(); }
    void finish() { TearDown(); }
};
} // namespace

// Belongs to the Snapshot suite and so cannot be a TEST_F of this fixture. It creates the fixture
// itself, which means that start and finish must be called explicitly around the work.
TEST (Snapshot, SearchColsPacksAndRowsInEveryState)
{
    ColsSnapshotCase c;
    c.start();
    c.show();

    const auto wav = [&] (const char* path) { return c.link (path); };
    const auto present = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cols-snap.wav");
    ASSERT_TRUE (present.replaceWithData ("x", 1));
    // This record has no link. Its file is found from the product, pack and preset names, so the
    // folders here must match the "product_name", "pack" and "name" given below.
    const auto presetFile = userPresetsDir.getChildFile ("Kettlerun").getChildFile ("Drums").getChildFile ("Present.fx");
    ASSERT_TRUE (presetFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (presetFile.replaceWithText ("<Preset/>"));

    auto drums = colsPack ({ { "name", "Drums" }, { "id", 7 }, { "price", 15 }, { "preset_count", 12 } });
    auto entries = drums.getChildWithName ("presets");
    // The optional callback adds children to a record before it is filed. An empty std::function
    // is skipped by the check.
    const auto add = [&] (juce::ValueTree record, std::function<void (juce::ValueTree&)> more = {})
    {
        if (more)
            more (record);

        entries.appendChild (record, nullptr);
    };

    add (colsRecord ("preset", { { "name", "No link, no file" } }));
    add (colsRecord ("preset", { { "name", "In the store" }, { "download_link", wav ("/media/snap-store.fxz") } }));
    add (colsRecord ("preset", { { "name", "Present" }, { "product_name", "Kettlerun" }, { "pack", "Drums" } }));
    const auto ownedLink = wav ("/media/snap-owned.wav");
    // For this clip the link sits on an "asset" child and not on the record itself, and the file
    // is placed where that link would be downloaded to.
    const auto ownedFile = localFileForUrl (juce::URL (ownedLink));
    ASSERT_TRUE (ownedFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (ownedFile.replaceWithData ("x", 1));
    add (colsRecord ("clip", { { "title", "Owned clip" } }),
         [&] (juce::ValueTree& r) { r.appendChild (colsRecord ("asset", { { "download_link", ownedLink } }), nullptr); });
    add (colsRecord ("clip", { { "title", "Clip for sale" }, { "path", present.getFullPathName() } }));
    add (colsRecord ("clip", { { "title", "Preview only" }, { "preview_link", wav ("/media/snap_p.wav") } }));
    add (colsRecord ("clip", { { "title", "Selected clip" }, { "path", present.getFullPathName() } }));
    add (colsRecord ("clip", { { "title", "Pointer on buy" }, { "path", present.getFullPathName() } }));

    c.addPacks ({ colsPack ({ { "name", "All" } }), drums, colsPack ({ { "name", "User" } }) });
    c.pressCard (1);
    // The rows are numbered in the order of the add calls, from 0, so 6 is "Selected clip" and 7
    // below is "Pointer on buy". Inserting a record earlier shifts both.
    c.pressRow (6, 100);

    juce::File written;
    runOnMessageThread ([&]
                        {
                            auto* row = c.rows().getRow (7);
                            // Five pixels from the right edge lies within the 19 px of the status
                            // icon, so the row is drawn with the pointer on it.
                            c.shown->mouseMove ({ row->getWidth() - 5, 10 }, row);
                        });
    // Gives timers started by the pointer move time to run before the picture is taken.
    letTimersRun (100);
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (c.packs().getSelectedPack(), drums);
                            written = writeSnapshot (*c.view, "SearchColsPacksAndRows");
                        });

    EXPECT_TRUE (written.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (written)));
    present.deleteFile();
    // The framework does not call TearDown for an object made by hand, so the view, the processor
    // and the server are released here.
    c.finish();
}
