/*
 * Checks how a table built over a juce::ValueTree picks its columns, sorts, pages, drags out, buys
 * and takes rows appended by another thread. The fixture puts the table in a real window and
 * answers its web requests from a local server, so input goes through real clicks, drags and wheel
 * events and the outcome is read from the tree, the header or the recorded requests. The test body
 * runs outside the message thread: each touch of a component is wrapped in runOnMessageThread, and
 * posted work is drained or polled for before it is checked. The row tree is shared by fixture,
 * table and appender thread, so a change made by one is seen by the others. Rows added before
 * show() are already there when the table is constructed, while later ones reach it as tree
 * changes, and the two cases give different columns.
 */
#include "browser/ValueTreeTable.h"

#include "browser/CellComponent.h"

#include "library/LibraryManager.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "support/LoopWatchdog.h"
#include "support/SanitizerBuild.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "web/API_Adaptor.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// A table that notes the files it would drag out instead of handing them to the desktop.
class VttRecordingTable : public ValueTreeTable
{
public:
    using ValueTreeTable::ValueTreeTable;

    // Replaces the hand-over to the desktop, which would start a drag session outside the test's
    // control. One entry per call lets a test tell no drag, one drag and a repeated drag apart.
    void startExternalFileDrag (const juce::File& file) override { draggedFiles.add (file.getFullPathName()); }

    juce::StringArray draggedFiles;
};

// Properties are set in the order of the list, and a ValueTree keeps that order. The tests of
// automatic columns depend on it, so reordering a row's pairs changes the ids and positions they
// expect.
juce::ValueTree vttRow (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree row ("item");

    for (const auto& [name, value] : properties)
        row.setProperty (name, value, nullptr);

    return row;
}

// Reads one property down the tree in its present order, which is how the sort tests see the
// result: sorting moves the rows of the tree itself. A row without the property gives an empty
// string, so the result has one entry per row.
juce::StringArray vttNames (const juce::ValueTree& rows, const char* property = "name")
{
    juce::StringArray names;

    for (const auto& row : rows)
        names.add (row[property].toString());

    return names;
}

// A copy of a header column's state, so a test can go on comparing the original values after it
// has resized the columns.
struct VttColumn
{
    juce::String name;
    int id = 0;
    int width = 0;
};

// Lists the columns from left to right. Passing false counts hidden columns as well, so an index
// here is a position among all columns and not just the visible ones.
std::vector<VttColumn> vttColumns (juce::TableHeaderComponent& header)
{
    std::vector<VttColumn> columns;

    for (int i = 0; i < header.getNumColumns (false); ++i)
    {
        const auto id = header.getColumnIdOfIndex (i, false);
        columns.push_back ({ header.getColumnName (id), id, header.getColumnWidth (id) });
    }

    return columns;
}

// A table in a real window, over rows, with the stand-in as the service.
class ValueTreeTableTest : public ::testing::Test
{
protected:
    void SetUp() override { storeReplies::installDefaults (server); }

    void TearDown() override
    {
        // The window was built over the table, so it has to go first. Both are components and are
        // destroyed on the message thread.
        runOnMessageThread ([&]
                            {
                                shown.reset();
                                table.reset();
                            });
        // The user data is global and outlives the fixture; an id or email left in it would leak
        // into the next test.
        apiUserData.removeAllProperties (nullptr);
    }

    // Builds the table over whatever rows already hold and puts it on screen. With an empty column
    // list setColumns is not called, which leaves the choice of columns to the table; the tests of
    // automatic columns pass {} for this.
    void show (juce::Rectangle<int> bounds = { 40, 40, 640, 300 }, const juce::StringArray& columns = { "name", "user_name" })
    {
        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                table = std::make_unique<VttRecordingTable> (rows);

                                if (! columns.isEmpty())
                                    table->setColumns (columns);

                                table->setSize (bounds.getWidth(), bounds.getHeight());
                                shown = std::make_unique<ShownView> (*table, bounds);
                            });
    }

    // Names start again from "row 0" at each call, whatever the tree already holds, so a name
    // equals the row's index just when the tree was empty before.
    void addRows (int count)
    {
        for (int i = 0; i < count; ++i)
            rows.appendChild (vttRow ({ { "name", "row " + juce::String (i) }, { "user_name", "ann" } }), nullptr);
    }

    juce::TableListBox& list() { return table->getList(); }

    // The middle of a cell, in the list's coordinates.
    juce::Point<int> cellCentre (int columnId, int row)
    {
        // The last argument makes the position relative to the list as it is scrolled now. A row
        // scrolled out of view therefore gives a point outside the visible part, so scroll first
        // and ask afterwards.
        return list().getCellPosition (columnId, row, true).getCentre();
    }

    juce::Point<int> headerCentre (int columnId)
    {
        auto& header = list().getHeader();
        // getColumnPosition takes an index among the visible columns, hence the true in the
        // lookup. The point is then moved from the header's coordinates to the list's, the space
        // the click helpers are given.
        return list().getLocalPoint (&header, header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getCentre());
    }

    // Sends one wheel notch through the window's peer, so it takes the same route as a real event.
    // A negative deltaY scrolls towards the end of the list, and the peer expects a position in
    // window coordinates.
    void wheelDown (juce::Point<int> inList)
    {
        juce::MouseWheelDetails wheel;
        wheel.deltaX = 0.0f;
        wheel.deltaY = -0.5f;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        const auto inWindow = shown->getWindow().getLocalPoint (&list(), inList.toFloat());
        shown->getPeer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inWindow,
                                           juce::Time::currentTimeMillis(), wheel);
    }

    juce::Viewport& view() { return *list().getViewport(); }

    // The largest vertical view position: content height less visible height. It is zero or
    // negative when all rows fit, so tests that need the end of the list must first add enough
    // rows to overflow the view.
    int scrollRange() { return view().getViewedComponent()->getHeight() - view().getViewHeight(); }

    void scrollToEnd() { view().setViewPosition (0, scrollRange()); }

    // Waits until the list has taken count rows: its content is as tall as they are.
    // Rows a worker appends show a pace after it, not at once.
    bool listTakes (int count)
    {
        // Each poll hops to the message thread and back, so the test thread stays free to wait
        // while the list catches up. The heights are compared for equality: a list with too many
        // rows fails just as one with too few does.
        return waitFor ([&]
                        {
                            bool taken = false;
                            runOnMessageThread ([&] { taken = view().getViewedComponent()->getHeight() == count * list().getRowHeight(); });
                            return taken;
                        });
    }

    // Declared before root, which is built from its address. Members are destroyed in reverse
    // order, so the service root is given up while the server still exists.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    // A ValueTree is a handle to a shared node. The table and the appender get copies of the
    // handle, yet all of them work on this one tree.
    juce::ValueTree rows { "results" };
    std::unique_ptr<VttRecordingTable> table;
    std::unique_ptr<ShownView> shown;
};

// Appends from a thread of its own under the message manager's lock, as the
// library's threads add theirs, rowsPerLock rows each time it holds the lock.
// Between two locks the message thread may paint the shown table.
class VttAppender : public juce::Thread
{
public:
    // With stopFirst set, count and perLock play no part: a single row is appended after the
    // thread has been told to exit.
    VttAppender (juce::ValueTree target, int count, bool stopFirst, int perLock)
        : juce::Thread ("Row appender"), rows (target), numRows (count), stopBeforeAppending (stopFirst),
          rowsPerLock (perLock)
    {
    }

    void run() override
    {
        // The loop stands in the lock's hand-over while this holds it, and with every
        // processor busy this may wait a while for one meanwhile: no wait of the table's.
        const LoopPeer peer;

        if (stopBeforeAppending)
        {
            // Asked to stop: the table's callback must give up its wait and change nothing.
            signalThreadShouldExit();
            // Tree listeners are called synchronously on the appending thread, so the table's
            // callback runs here, inside a thread whose exit flag is already set.
            rows.appendChild (vttRow ({ { "name", "late" }, { "user_name", "ann" }, { "price", 5 } }), nullptr);
            return;
        }

        // The outer loop has no step of its own: the inner loop advances i. rowsPerLock must
        // therefore be at least 1, or the loop would take the lock again and again without getting
        // further.
        for (int i = 0; i < numRows;)
        {
            // Held for one batch and released at the end of each outer pass, which is the gap
            // where the message thread can run.
            const juce::MessageManagerLock lock;

            // The cap keeps the last batch from running past the count: 10 rows at 4 per lock go
            // in as 4, 4 and 2.
            for (const int end = juce::jmin (numRows, i + rowsPerLock); i < end; ++i)
                rows.appendChild (vttRow ({ { "name", "n" + juce::String (i) }, { "user_name", "ann" }, { "price", i } }), nullptr);
        }
    }

private:
    juce::ValueTree rows;
    int numRows;
    bool stopBeforeAppending;
    int rowsPerLock;
};

// Appends count rows and returns once the thread has ended. Call it from outside the message
// thread: waiting there would block the loop that has to grant the appender its lock. A failed
// ASSERT_TRUE leaves just this helper, so the calling test carries on with the failure recorded.
void vttAppendOnThread (juce::ValueTree rows, int count, bool stopFirst = false, int rowsPerLock = 1)
{
    // Each hold of the lock wakes the message thread and then this one: ten thousand
    // holds took a minute in a thread-sanitized build on a busy machine, waiting only
    // for processors.
    const int appendBoundMs = sanitizedBuild ? 240000 : 60000;

    VttAppender appender (rows, count, stopFirst, rowsPerLock);
    appender.startThread();
    ASSERT_TRUE (appender.waitForThreadToExit (appendBoundMs));
}
} // namespace

TEST_F (ValueTreeTableTest, TheFirstRowFromAWorkerGivesTheColumnsLastPropertyLeftmost)
{
    show ({ 40, 40, 640, 300 }, {});
    runOnMessageThread ([&] { EXPECT_EQ (table->getHeader().getNumColumns (false), 0); });

    // A worker told to stop gets no lock: its row is in the tree, but no column came of it.
    vttAppendOnThread (rows, 1, true);
    runOnMessageThread ([&] { EXPECT_EQ (table->getHeader().getNumColumns (false), 0); });
    // Empties the tree again so that the next appended row is once more a first row, the event
    // that creates the columns.
    rows.removeAllChildren (nullptr);

    vttAppendOnThread (rows, 1);
    runOnMessageThread ([&]
                        {
                            const auto columns = vttColumns (table->getHeader());
                            // Ids follow the row's property order (name 1, user_name 2, price 3),
                            // while positions run the other way, so price with id 3 stands at
                            // index 0. The header shows user_name shortened to "user".
                            ASSERT_EQ (columns.size(), 3u);
                            EXPECT_EQ (columns[0].name, "price");
                            EXPECT_EQ (columns[0].id, 3);
                            EXPECT_EQ (columns[1].name, "user");
                            EXPECT_EQ (columns[1].id, 2);
                            EXPECT_EQ (columns[2].name, "name");
                            EXPECT_EQ (columns[2].id, 1);
                            // Names of people and titles get room for a typical value.
                            EXPECT_EQ (columns[2].width, 108);

                            // Never wider than 250.
                            for (const auto& c : columns)
                            {
                                // The header clamps a requested width to the column's limits, so
                                // asking for far too much reveals the maximum.
                                table->getHeader().setColumnWidth (c.id, 1000);
                                EXPECT_EQ (table->getHeader().getColumnWidth (c.id), 250) << c.name;
                            }

                            EXPECT_EQ (list().getNumRows(), 1);
                        });
}

TEST_F (ValueTreeTableTest, ATreeWithAFirstRowGivesWholeNamesBetween150And300Wide)
{
    // The row is in the tree before the table is constructed. That takes a different path from a
    // first row appended later: columns stand in property order, names are not shortened and the
    // width limits differ.
    rows.appendChild (vttRow ({ { "name", "a" }, { "user_name", "b" } }), nullptr);
    show ({ 40, 40, 640, 300 }, {});

    runOnMessageThread ([&]
                        {
                            auto& header = table->getHeader();
                            const auto columns = vttColumns (header);
                            ASSERT_EQ (columns.size(), 2u);
                            EXPECT_EQ (columns[0].name, "name");
                            EXPECT_EQ (columns[1].name, "user_name");
                            // getColumns gives the property names, which here match the header
                            // texts.
                            EXPECT_EQ (table->getColumns(), juce::StringArray ({ "name", "user_name" }));

                            for (const auto& c : columns)
                            {
                                // The starting width equals the minimum. Asking for 10 and then
                                // 1000 shows both limits, as the header clamps them to 150 and
                                // 300.
                                EXPECT_EQ (c.width, 150) << c.name;
                                header.setColumnWidth (c.id, 10);
                                EXPECT_EQ (header.getColumnWidth (c.id), 150) << c.name;
                                header.setColumnWidth (c.id, 1000);
                                EXPECT_EQ (header.getColumnWidth (c.id), 300) << c.name;
                            }
                        });

    // No sort came by itself: the first click on column 1 is the user's.
    drainMessageQueue();
    // Draining first gives a sort posted during construction the chance to run and show itself.
    // The state checked here is why a first click on column 1 counts as a click on the same column
    // and turns the direction round.
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (table->lastSortColumnId, 1);
                            EXPECT_TRUE (table->sortForwards);
                        });
}

TEST_F (ValueTreeTableTest, SetColumnsSetsTheWidthsAndUnhidesItsNames)
{
    show ({ 40, 40, 640, 300 }, {});

    runOnMessageThread ([&]
                        {
                            // Two of the three hidden names are about to be shown. setColumns must
                            // take those two out of the list and leave "pack", which it was not
                            // given.
                            table->hiddenColumns = { "name", "pack", "user_name" };
                            table->setColumns ({ "name", "user_name" });

                            const auto columns = vttColumns (table->getHeader());
                            ASSERT_EQ (columns.size(), 2u);
                            EXPECT_EQ (columns[0].name, "name");
                            EXPECT_EQ (columns[0].id, 1);
                            EXPECT_EQ (columns[0].width, 120);
                            // The header text is shortened while getColumns below still returns
                            // "user_name": what is displayed and the property that is read are
                            // kept apart.
                            EXPECT_EQ (columns[1].name, "user");
                            EXPECT_EQ (columns[1].id, 2);
                            EXPECT_GE (columns[1].width, 65);
                            EXPECT_EQ (table->getHeader().getHeight(), ValueTreeTable::headerHeight);
                            EXPECT_EQ (table->hiddenColumns, juce::StringArray ({ "pack" }));
                            EXPECT_EQ (table->getColumns(), juce::StringArray ({ "name", "user_name" }));

                            // The automatic width of a column the user double-clicks the edge of.
                            table->setColumns ({ "Artist", "title", "name" });
                            // Ids are numbered from 1 in the order given, so Artist is 1, title is
                            // 2 and name is 3. The tree has no rows here, so no cell text adds to
                            // these widths.
                            EXPECT_EQ (table->getColumnAutoSizeWidth (1), 100);
                            EXPECT_EQ (table->getColumnAutoSizeWidth (2), 130);
                            EXPECT_EQ (table->getColumnAutoSizeWidth (3), 28);
                        });
}

TEST_F (ValueTreeTableTest, ReusedCellsFollowARenamedColumn)
{
    rows.appendChild (vttRow ({ { "name", "n1" }, { "title", "t1" }, { "price", 1 } }), nullptr);
    rows.appendChild (vttRow ({ { "name", "n2" }, { "title", "t2" }, { "price", 2 } }), nullptr);
    show ({ 40, 40, 640, 300 }, { "name", "price" });

    runOnMessageThread ([&]
                        {
                            // Column id 1 changes from "name" to "title" while the number of
                            // columns stays at two. The list can thus hand back the cells it made
                            // for the old column, which must take on the new name.
                            table->setColumns ({ "title", "price" });
                            // Refreshes the cells at once, within this same job, so that the
                            // lookups below don't see them as they were before the change.
                            list().updateContent();

                            for (int row = 0; row < 2; ++row)
                            {
                                auto* cell = dynamic_cast<ValueTreeTable::Cell*> (list().getCellComponent (1, row));
                                ASSERT_NE (cell, nullptr);
                                EXPECT_EQ (cell->getCellColumnName(), "title") << row;
                            }
                        });
}

TEST_F (ValueTreeTableTest, APressFocusesACopyAndADoubleClickTellsTheListeners)
{
    addRows (4);
    show();
    ChangeRecorder recorder;
    ScopedChangeListening listening (*table, recorder);

    runOnMessageThread ([&]
                        {
                            // With no child in focusedItem, the focused entry is focusedItem
                            // itself rather than an invalid tree.
                            EXPECT_EQ (table->getFocusedEntry(), table->focusedItem) << "nothing focused yet";
                            shown->click (cellCentre (1, 2), &list());
                        });
    // Lets anything the click posted run before the selection and the focus are read.
    drainMessageQueue();

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (list().getNumSelectedRows(), 1);
                            EXPECT_EQ (list().getSelectedRow (0), 2);
                            ASSERT_EQ (table->focusedItem.getNumChildren(), 1);
                            const auto copy = table->focusedItem.getChild (0);
                            // isEquivalentTo compares contents, while the != below compares
                            // identity, so the two together prove a copy. It has to be one: a
                            // ValueTree node has a single parent, and putting the row itself under
                            // focusedItem would take it out of the table's rows.
                            EXPECT_TRUE (copy.isEquivalentTo (rows.getChild (2)));
                            EXPECT_NE (copy, rows.getChild (2));
                            EXPECT_EQ (table->getFocusedEntry(), copy);
                        });
    // A single press changes the focus without a change message; listeners hear of the double
    // click alone.
    EXPECT_EQ (recorder.count(), 0);

    runOnMessageThread ([&]
                        {
                            // Two presses within the double-click time.
                            shown->click (cellCentre (2, 1), &list());
                            // Both clicks run in one job so that no other work can stretch the
                            // time between them. The two presses together must give one message,
                            // not two.
                            shown->click (cellCentre (2, 1), &list());
                        });
    drainMessageQueue();

    EXPECT_EQ (recorder.count(), 1);
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (list().getSelectedRow (0), 1);
                            // Still one child: the new focus replaces the earlier copy instead of
                            // being added to it.
                            ASSERT_EQ (table->focusedItem.getNumChildren(), 1);
                            EXPECT_TRUE (table->getFocusedEntry().isEquivalentTo (rows.getChild (1)));

                            // An invalid focus tree gives an invalid entry.
                            table->focusedItem = juce::ValueTree();
                            EXPECT_FALSE (table->getFocusedEntry().isValid());
                        });
}

TEST_F (ValueTreeTableTest, HeaderClicksSortByTheColumnsPropertyAndFlipOnlyOnTheSameColumn)
{
    // The values tell the possible orders apart. Plain text order would put a10 before a2, and a
    // case-sensitive one would put B1 before both. Sorted by pack_name the packs would read 1, 3,
    // 2, so 1, 2, 3 can come from pack alone.
    for (const auto& [name, pack, packName] : { std::tuple ("a10", "2", "z"), std::tuple ("a2", "3", "y"), std::tuple ("B1", "1", "x") })
        rows.appendChild (vttRow ({ { "name", name }, { "pack", pack }, { "pack_name", packName } }), nullptr);

    show ({ 40, 40, 640, 300 }, { "name", "pack_name" });

    const auto clickHeader = [&] (int columnId)
    {
        runOnMessageThread ([&] { shown->click (headerCentre (columnId), &list()); });
        drainMessageQueue();
    };

    clickHeader (1);
    // Column 1 counts as the last sorted one from the start, with the direction forwards, so this
    // first click flips it to backwards. Numbers compare by value and case is ignored: a2, a10, B1
    // reversed is B1, a10, a2.
    EXPECT_EQ (vttNames (rows), juce::StringArray ({ "B1", "a10", "a2" }));
    clickHeader (1);
    EXPECT_EQ (vttNames (rows), juce::StringArray ({ "a2", "a10", "B1" }));

    // Another column keeps the direction, and reads "pack", not "pack_name".
    clickHeader (2);
    // The second click on column 1 left the direction forwards, and changing column does not flip
    // it, so the packs come out ascending. The next click is on the same column again and flips
    // it.
    EXPECT_EQ (vttNames (rows, "pack"), juce::StringArray ({ "1", "2", "3" }));
    clickHeader (2);
    EXPECT_EQ (vttNames (rows, "pack"), juce::StringArray ({ "3", "2", "1" }));
}

TEST_F (ValueTreeTableTest, AWheelAtTheEndAsksForTheNextPageOnceTheLibrarysClientIsIdle)
{
    // Forty rows are taller than the 300 pixel window, which gives the list an end to scroll to.
    addRows (40);
    show();
    // The library asks for its pack list once made; the client is idle after that.
    LibraryManager* library = nullptr;
    runOnMessageThread ([&] { library = MySharedData::getInstance()->getLibraryManager(); });
    ASSERT_NE (library, nullptr);
    auto& client = library->webClient;
    // Waiting for the pack list request first matters: the client could look idle just because
    // that request had not started, and then be busy when the wheel turns.
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::listPacks));
    ASSERT_TRUE (clientSettles (client));

    const juce::String path = storePaths::getPresets;
    // The delay keeps the client's thread busy long enough to try a second wheel while the page is
    // still on its way.
    server.setReply (path, storeReplies::delayed (2000));

    runOnMessageThread ([&]
                        {
                            // The test sets the paging state by hand: on page 1 of 3, the next
                            // request has to ask for page 2.
                            client.currentQuery.kind = 2;
                            client.currentQuery.page = 1;
                            client.currentQuery.pages = 3;
                            ASSERT_GT (scrollRange(), 0);
                            scrollToEnd();
                            wheelDown (cellCentre (1, 38));
                            // The view is moved back to 95% of the range, so the user has to
                            // scroll down again before another page is asked for. With a range of
                            // 600 it would stand at 570.
                            EXPECT_EQ (view().getViewPositionY(), juce::roundToInt (scrollRange() * 0.95));
                        });

    ASSERT_TRUE (server.waitForRequests (1, 5000, path));
    ASSERT_TRUE (waitFor ([&] { return client.isThreadRunning(); }, 5000));

    // While the page is on its way: nothing more, and the view stays at the end.
    runOnMessageThread ([&]
                        {
                            // The first wheel moved the view back, so it has to be put at the end
                            // again for the second one to meet the same condition.
                            scrollToEnd();
                            wheelDown (cellCentre (1, 38));
                            EXPECT_EQ (view().getViewPositionY(), scrollRange());
                        });

    ASSERT_TRUE (clientSettles (client));
    const auto sent = server.getRequests (path);
    // Exactly one request shows that the second wheel was ignored rather than queued for later.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].field ("page"), "2");

    // On the last page only the view moves back.
    runOnMessageThread ([&]
                        {
                            client.currentQuery.page = 3;
                            scrollToEnd();
                            wheelDown (cellCentre (1, 38));
                            EXPECT_EQ (view().getViewPositionY(), juce::roundToInt (scrollRange() * 0.95));
                        });
    // Settling before the count gives a wrongly sent request time to reach the server; without it
    // the check could pass too early.
    ASSERT_TRUE (clientSettles (client));
    EXPECT_EQ (server.getRequests (path).size(), 1u);

    // A drag at the end pages as a wheel does.
    runOnMessageThread ([&]
                        {
                            // Page 2 of 3 leaves one more page, so the drag must ask for page 3.
                            client.currentQuery.page = 2;
                            scrollToEnd();
                            const auto at = cellCentre (1, 38);
                            shown->mouseDown (at, &list());
                            shown->mouseDrag (at + juce::Point<int> (0, 3), &list());
                            shown->mouseUp (at + juce::Point<int> (0, 3), &list());
                            EXPECT_EQ (view().getViewPositionY(), juce::roundToInt (scrollRange() * 0.95));
                        });
    ASSERT_TRUE (server.waitForRequests (2, 5000, path));
    ASSERT_TRUE (clientSettles (client));
    EXPECT_EQ (server.getRequests (path).back().field ("page"), "3");
}

TEST_F (ValueTreeTableTest, RowsDragOutAsAWebAddressOrOneLocalFile)
{
    const auto file = juce::File::createTempFile (".wav");
    // createTempFile merely picks a name; writing to it makes the file exist.
    ASSERT_TRUE (file.replaceWithText ("x"));

    // Row 0 has a link and an empty path, row 1 a link and a local file, row 2 neither, and row 3
    // a path that is not absolute. Just row 0 gets a drag description: in row 1 the local file
    // takes precedence over the link and goes out as an external file drag instead.
    rows.appendChild (vttRow ({ { "name", "web" }, { "path", "" }, { "download_link", "https://example.com/a.wav" } }), nullptr);
    rows.appendChild (vttRow ({ { "name", "file" }, { "path", file.getFullPathName() }, { "download_link", "https://example.com/b.wav" } }), nullptr);
    rows.appendChild (vttRow ({ { "name", "none" } }), nullptr);
    rows.appendChild (vttRow ({ { "name", "relative" }, { "path", "media/a.wav" } }), nullptr);
    // The extra rows make the list overflow, so there is a scroll bar for the last case to drag
    // from.
    addRows (30);
    show();

    runOnMessageThread ([&]
                        {
                            const auto describe = [&] (int row)
                            {
                                juce::SparseSet<int> selected;
                                // The range is half open, so this selects the single row.
                                selected.addRange ({ row, row + 1 });
                                return table->getDragSourceDescription (selected);
                            };
                            EXPECT_EQ (describe (0).toString(), "https://example.com/a.wav");
                            EXPECT_TRUE (describe (1).isVoid());
                            EXPECT_TRUE (describe (2).isVoid());
                            EXPECT_TRUE (describe (3).isVoid());
                            EXPECT_TRUE (table->getDragSourceDescription ({}).isVoid());
                        });

    // The start is a function rather than a point because positions must be read on the message
    // thread, after the row has been selected.
    struct Case
    {
        const char* name;
        std::function<juce::Point<int>()> from;
        juce::Point<int> by;
        int row;
        bool drags;
    };

    // The first two cases stand on either side of the drag distance: 10 pixels start a drag and 9
    // do not. The last two have the local file's row selected, yet a drag that begins outside the
    // rows must not take it out.
    const Case cases[] = {
        { "10 px on the file's row", [&] { return cellCentre (1, 1); }, { 0, 10 }, 1, true },
        { "9 px", [&] { return cellCentre (1, 1); }, { 9, 0 }, 1, false },
        { "a web link", [&] { return cellCentre (1, 0); }, { 0, 10 }, 0, false },
        { "a relative path", [&] { return cellCentre (1, 3); }, { 0, 10 }, 3, false },
        { "from the header", [&] { return headerCentre (1); }, { 0, 20 }, 1, false },
        { "from the scroll bar",
          [&]
          {
              auto& bar = list().getVerticalScrollBar();
              return list().getLocalPoint (&bar, bar.getLocalBounds().getCentre());
          },
          { 0, 20 }, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        runOnMessageThread ([&]
                            {
                                // Cleared for each case, so a file dragged in the first one cannot
                                // count in those that follow.
                                table->draggedFiles.clear();
                                list().selectRow (c.row);
                                const auto from = c.from();
                                shown->drag (from, from + c.by, &list(), 4);
                                EXPECT_EQ (table->draggedFiles, c.drags ? juce::StringArray (file.getFullPathName()) : juce::StringArray());
                            });
        // A web row starts the list's own drag, whose image flies back when dropped
        // nowhere: let it land before the next case (or the process's exit).
        ASSERT_TRUE (waitFor ([&]
                              {
                                  bool busy = true;
                                  runOnMessageThread ([&] { busy = table->isDragAndDropActive() || juce::Desktop::getInstance().getAnimator().isAnimating(); });
                                  return ! busy;
                              }));
    }

    // The file has to exist until the last case is done, since three of the cases without a drag
    // also have its row selected and must fail to drag for their own reasons.
    file.deleteFile();
}

TEST_F (ValueTreeTableTest, PurchasesGoThroughTheTablesOwnClient)
{
    // The purchases are made for the user held in this global data: id 42 must turn up as user_id
    // in the requests below.
    apiUserData.setProperty ("email", "a@example.invalid", nullptr);
    apiUserData.setProperty ("id", 42, nullptr);
    show();
    PopUpWatch popUps;

    const juce::String clipPath = storePaths::purchaseClip;
    const juce::String marketPath = storePaths::marketplacePurchase;
    const juce::String infoPath = "/audioclip/get_audio_info/";
    const juce::String presetPath = storePaths::purchasePreset;

    for (const auto& [answer, bought] : { std::pair ("{\"balance\":250}", true), std::pair ("{\"error_message\":\"Nope\"}", false) })
    {
        SCOPED_TRACE (answer);
        // The server keeps its requests from one pass to the next, so each pass notes where its
        // own begin. The pack list is left out because the library asks for it at a moment of its
        // own.
        const auto before = server.getRequestsExcept (storePaths::listPacks).size();
        const auto infoBefore = server.getRequests (infoPath).size();
        storeReplies::setPurchaseReplies (server, storeReplies::json (answer));
        server.setReply (presetPath, storeReplies::json (answer));
        server.setReply (infoPath, storeReplies::json ("{}"));

        // The outcome comes back to the message thread once the answer is in.
        std::atomic<int> result { -1 };
        runOnMessageThread ([&] { table->purchaseClip (9, [&result] (bool b) { result = b ? 1 : 0; }); });
        ASSERT_TRUE (waitFor ([&] { return result.load() >= 0; }));
        EXPECT_EQ (result.load() == 1, bought);
        // The info request follows a refused purchase as well as a successful one, and may arrive
        // after the callback. Without this wait the count of three below would depend on timing.
        ASSERT_TRUE (waitFor ([&] { return server.getRequests (infoPath).size() > infoBefore; }));

        std::vector<RecordedRequest> sent;
        const auto all = server.getRequestsExcept (storePaths::listPacks);

        for (auto i = before; i < all.size(); ++i)
            sent.push_back (all[i]);

        // The order is part of the check: the clip purchase, the marketplace purchase, then the
        // clip's info. The same clip number travels as clip_id in the first and as id in the
        // second.
        ASSERT_EQ (sent.size(), 3u);
        EXPECT_EQ (sent[0].path, clipPath);
        EXPECT_EQ (sent[0].field ("user_id"), "42");
        EXPECT_EQ (sent[0].field ("clip_id"), "9");
        EXPECT_EQ (sent[1].path, marketPath);
        EXPECT_EQ (sent[1].field ("user_id"), "42");
        EXPECT_EQ (sent[1].field ("id"), "9");
        EXPECT_EQ (sent[2].path, infoPath);

        // Back to no answer; otherwise the next wait would return at once with the clip's result.
        result = -1;
        runOnMessageThread ([&] { table->purchasePreset (5, [&result] (bool b) { result = b ? 1 : 0; }); });
        ASSERT_TRUE (waitFor ([&] { return result.load() >= 0; }));
        EXPECT_EQ (result.load() == 1, bought);
        const auto presets = server.getRequests (presetPath);
        ASSERT_FALSE (presets.empty());
        // The earlier pass has left its request in the list, so the newest one is read.
        EXPECT_EQ (presets.back().field ("user_id"), "42");
        EXPECT_EQ (presets.back().field ("preset_id"), "5");

        popUps.takeNew();
    }
}

TEST_F (ValueTreeTableTest, AThousandRowsFromAWorkerAllAppearWhileShown)
{
    show ({ 40, 40, 640, 300 }, {});
    // Twenty hand-overs, each of which the table may paint after: a lock per
    // row waited out one paint per row, which the race detector makes slow.
    vttAppendOnThread (rows, 1000, false, 50);
    ASSERT_TRUE (listTakes (1000));

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (list().getNumRows(), 1000);
                            EXPECT_EQ (table->getHeader().getNumColumns (false), 3);
                            // The list has components just for the rows around the visible part,
                            // so row 999 must be scrolled into view before its cell can be
                            // fetched.
                            list().scrollToEnsureRowIsOnscreen (999);
                            list().updateContent();
                            auto* cell = dynamic_cast<ValueTreeTable::Cell*> (list().getCellComponent (1, 999));
                            EXPECT_NE (cell, nullptr);
                        });
}

// The longest message-thread job while a worker appends ten thousand rows to the
// shown table, a row or a hundred at each hold of the message manager's lock. The
// loop drains its queue before it turns, so the hand-overs and whatever the table
// does between them add up to one job: no such job may work a frame. The list takes
// every row soon after, in the tree's order.
TEST_F (ValueTreeTableTest, TenThousandRowsFromAWorkerHoldTheLoopBriefly)
{
    show ({ 40, 40, 640, 300 }, {});
    // Made after show(), so building the window and the table is not measured.
    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());
    // The tree is not emptied between the passes, so the list must hold 10,000 rows after the
    // first and 20,000 after the second.
    int appended = 0;

    for (const int perLock : { 1, 100 })
    {
        // Starts the measurement afresh, so the second batch size is not judged by the first one's
        // longest job.
        watchdog.restart();
        appended += 10000;
        measureLoopFlow (watchdog, "10,000 rows from a worker, " + juce::String (perLock) + " per lock", [&]
                         {
                             vttAppendOnThread (rows, 10000, false, perLock);
                             EXPECT_TRUE (listTakes (appended));
                         });

        runOnMessageThread ([&]
                            {
                                EXPECT_EQ (list().getNumRows(), appended);

                                // First, just past the middle, and last: rows 0, 5001 and 9999 in
                                // the first pass, then 0, 10001 and 19999 in the second, where the
                                // middle one lies in the newly added half.
                                for (const int row : { 0, appended / 2 + 1, appended - 1 })
                                {
                                    list().scrollToEnsureRowIsOnscreen (row);
                                    auto* cell = dynamic_cast<CellComponent*> (list().getCellComponent (1, row));
                                    ASSERT_NE (cell, nullptr) << row;
                                    // Each pass names its rows from n0 again, hence the remainder:
                                    // row 10001 holds "n1" and row 19999 holds "n9999". The cell
                                    // shows the name with its first letter in upper case.
                                    EXPECT_EQ (cell->getCellText(), "N" + juce::String (row % 10000)) << row;
                                }
                            });
    }
}

TEST_F (ValueTreeTableTest, NewColumnsAreRefittedToTheWidthOnlyWhileStretchToFitIsOn)
{
    addRows (3);
    show();

    for (const bool stretch : { false, true })
    {
        SCOPED_TRACE (stretch ? "stretch to fit" : "fixed widths");

        runOnMessageThread ([&]
                            {
                                auto& header = list().getHeader();
                                // Set before the columns are replaced, since the check is whether
                                // setColumns itself respects the mode.
                                header.setStretchToFitActive (stretch);
                                table->setColumns ({ "name", "user_name", "price", "length" });

                                int total = 0;
                                for (const auto& column : vttColumns (header))
                                    total += column.width;

                                // Rounding to whole pixels may put each column off by up to one,
                                // so the total may miss the width by as many pixels as there are
                                // columns, four here. With fixed widths the columns must stay more
                                // than 100 pixels short, which rules out a refit.
                                if (stretch)
                                    EXPECT_NEAR (total, header.getWidth(), header.getNumColumns (true));
                                else
                                    EXPECT_LT (total, header.getWidth() - 100);
                            });
    }
}
