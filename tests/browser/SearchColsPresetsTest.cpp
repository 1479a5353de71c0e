/*
 * Puts a column of preset rows through its paces: the tests fill it with records, read back
 * layout, names and marks, compare painted pixels with images drawn here, and send mouse events
 * for hovering, playing and dragging. The fixture holds the parts together: a local server answers
 * the links, a real window shows the column, and one items tree owns the records behind the rows.
 * Files a record refers to must be written before the record is shown, since where an item is
 * found decides its tint and icons. Changes to components run on the message thread. The display's
 * pointer outlasts a single test, so it is parked away from the windows when a test is done.
 */
#include "browser/SearchColsPresets.h"

#include "browser/AudioPlayer.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/HostileFiles.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
using RowsProps = std::initializer_list<std::pair<const char*, juce::var>>;
using PresetItem = SearchCols::PresetColumn::PresetItem;

constexpr int rowsColumnWidth = 207; // a column of the 442 px result view
// Margin left and right of the column, so the backdrop is 207 + 2 * 4 = 215 px wide.
constexpr int rowsColumnX = 4;
// Apart from the other views' windows: the hover tests move the display's pointer.
constexpr int rowsWindowX = 420;

// The properties in asset go into a child tree, not into the record itself, so a test can give the
// same key, such as download_link, to both and see which one wins. With no asset properties and
// withAsset false the record has no child at all.
juce::ValueTree rowsRecord (RowsProps props, RowsProps asset = {}, bool withAsset = false)
{
    juce::ValueTree record ("preset");

    for (const auto& p : props)
        record.setProperty (p.first, p.second, nullptr);

    if (withAsset || asset.size() > 0)
    {
        juce::ValueTree child ("asset");

        for (const auto& p : asset)
            child.setProperty (p.first, p.second, nullptr);

        record.appendChild (child, nullptr);
    }

    return record;
}

// One second of 16-bit mono at 44.1 kHz.
juce::MemoryBlock rowsOneSecondWav()
{
    // 44100 samples of 2 bytes each make the 88200 bytes of sound data.
    return hostile_files::wavBytes (1, 16, 44100, 88200, 88200);
}

// Writes bytes, or a few when none are given (an empty write deletes the file).
juce::File rowsWriteFile (const juce::File& file, const juce::MemoryBlock& bytes = {})
{
    // The write needs its folder, and the tests use nested ones that may not exist yet.
    file.getParentDirectory().createDirectory();

    if (bytes.isEmpty())
        file.replaceWithText ("x");
    else
        file.replaceWithData (bytes.getData(), bytes.getSize());

    return file;
}

// Compares channel by channel, alpha included, so two tints that differ just in transparency count
// as different. The 8-bit channels become int before the subtraction, so a negative difference
// reaches std::abs intact.
bool rowsNear (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The row's size filled with background and, when icon is not negative, the style
// sheet's icon drawn into square as a row draws it.
juce::Image rowsExpected (juce::Rectangle<int> size, juce::Colour background, int icon, juce::Rectangle<float> square,
                          float opacity = 0.5f)
{
    // Starts cleared and with an alpha channel, so a translucent background such as 0x40ff0000
    // keeps its alpha and can be compared with a snapshot of the row alone.
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);

    // A negative icon leaves the plain background, which is how the tests state that no icon may
    // be there. Without a StyleSheet as default look and feel the icon is left out too, so that
    // has to be set up first.
    if (icon >= 0)
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->getIcon (icon).drawWithin (g, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                                              opacity);

    return image;
}

// Pixels of area that differ between the two images by more than a few steps.
int rowsDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Bottom and right are exclusive: an area at x 187 with width 20 covers the pixels 187 to 206,
    // the last of a 207 px row.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! rowsNear (a.getPixelAt (x, y), b.getPixelAt (x, y)))
                ++count;

    return count;
}

// A preset column shown in a real window over a live shared data, the stand-in as
// the service and the preview player prepared.
class PresetRowsShown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The replies are in place before the shared data is fetched, so a request made from then
        // on finds its answer.
        storeReplies::installDefaults (server);
        // The preview that the play test fetches and counts requests for.
        server.setReply ("/media/a_p.wav", StandInReply::bytes (rowsOneSecondWav(), "audio/wav"));

        ASSERT_TRUE (runOnMessageThread ([this]
        {
            // The style sheet comes first because the rows' colours and the expected icons are
            // both looked up through it.
            MySharedData::ensureStyleSheet();
            shared = MySharedData::getInstance();
            shared->getAudioPlayer()->prepareToPlay (512, 44100.0);
            backdrop.setSize (rowsColumnWidth + 2 * rowsColumnX, 400);
            backdrop.addAndMakeVisible (column);
            // 44 is the height of a column without rows, 24 * 0 + 44; setItems changes it later.
            column.setBounds (rowsColumnX, 0, rowsColumnWidth, 44);
            shown = std::make_unique<ShownView> (backdrop, juce::Rectangle<int> (rowsWindowX, 40, rowsColumnWidth + 2 * rowsColumnX, 400));
        }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // Off every test's window again, so no other view finds it hovered.
            juce::Desktop::setMousePosition ({ 1270, 1010 });
            // Sound stops first, then the window goes, then the rows, and the shared data is
            // released last, after the rows that were shown over it.
            shared->getAudioPlayer()->stop();
            shown.reset();
            column.setItems ({});
            shared.reset();
        });
        // Messages still queued run now, while the fixture's members exist; they are destroyed
        // after TearDown returns.
        drainMessageQueue();
    }

    // Shows records as the column's rows.
    void show (const std::vector<juce::ValueTree>& records)
    {
        // Capturing by reference is fine because the call returns after the lambda has run; the
        // other helpers rely on that too when they hand back a result.
        runOnMessageThread ([&]
        {
            // The same items tree is emptied and refilled rather than replaced. Records are
            // handles to shared tree objects, so one passed again in a later call is still the
            // same object to the column, which the reuse and selection tests depend on.
            items.removeAllChildren (nullptr);

            for (const auto& r : records)
                items.appendChild (r, nullptr);

            column.setItems (items);
        });
    }

    // The index must be below getNumRows(), as the pointer is dereferenced unchecked. Tests with a
    // changing row count assert it first.
    PresetItem& row (int index) { return *column.getRow (index); }

    juce::Image snapshotOf (PresetItem& item)
    {
        juce::Image image;
        // At scale 1 a pixel of the image is a pixel of the row, so the expected squares can be
        // given in row coordinates.
        runOnMessageThread ([&] { image = item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f); });
        return image;
    }

    // Colour of an unselected row at rest whose item is on this machine: the panel colour at three
    // quarters brightness. It is looked up through row 0, so show() has to come first. Hover and
    // selection are measured as multiples of it.
    juce::Colour presentColour()
    {
        juce::Colour c;
        runOnMessageThread ([&] { c = row (0).findColour (StyleSheet::panelColorId).withMultipliedBrightness (0.75f); });
        return c;
    }

    void press (PresetItem& item, juce::Point<int> at)
    {
        // Move, press and release happen at one spot in a single turn of the message loop, so this
        // is a click and not a drag.
        runOnMessageThread ([&]
        {
            shown->mouseMove (at, &item);
            shown->mouseDown (at, &item);
            shown->mouseUp (at, &item);
        });

        // A web preview the press asked for comes on a thread of its own.
        ASSERT_TRUE (waitFor ([this] { return ! shared->getAudioPlayer()->isFetching(); }, 20000));
    }

    // The rows read the display's own pointer: move it there and tell the window.
    void hover (juce::Component& over, juce::Point<int> at)
    {
        runOnMessageThread ([&]
        {
            // The position is in the row's own coordinates, while the desktop wants screen
            // coordinates.
            juce::Desktop::setMousePosition (over.localPointToGlobal (at));
            shown->mouseMove (at, &over);
        });
    }

    // Full address of a path on the local server. A file of the same path under downloadsDir
    // counts as its download: /media/got.wav belongs to media/got.wav there.
    juce::String link (const juce::String& path) const { return server.getRoot() + path; }

    // Declared first and so destroyed last: root reads its address while being built and must not
    // outlive it.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    std::shared_ptr<MySharedData> shared;
    juce::ValueTree items { "presets" };
    juce::Component backdrop;
    SearchCols::PresetColumn column;
    // Declared last and so destroyed first, before the backdrop and the column it shows.
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST_F (PresetRowsShown, RowsOnTheirPitchWithTheButtonBelowAndReusedByPosition)
{
    std::vector<juce::ValueTree> five;

    for (int i = 0; i < 5; ++i)
        five.push_back (rowsRecord ({ { "name", "P" + juce::String (i) } }));

    // Checks the whole geometry for n rows. For five rows they start at 0, 24, 48, 72 and 96, the
    // button lies at 128 and the column is 164 high. A wrong row count leaves the lambda at once,
    // before row (i) could reach for a row that isn't there.
    const auto checkLayout = [this] (int n)
    {
        SCOPED_TRACE (n);
        ASSERT_EQ (column.getNumRows(), n);

        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (row (i).getBounds(), juce::Rectangle<int> (0, 24 * i, rowsColumnWidth, 20)) << i;
            EXPECT_EQ (row (i).getParentComponent(), &column);
            EXPECT_TRUE (row (i).isVisible());
            // Comparing value trees with == asks for the same underlying object, not for equal
            // contents.
            EXPECT_EQ (row (i).getRecord(), items.getChild (i));
        }

        EXPECT_EQ (column.moreButton.getParentComponent(), &column);
        EXPECT_EQ (column.moreButton.getBounds(), juce::Rectangle<int> (0, 24 * n + 8, rowsColumnWidth, 20));
        EXPECT_EQ (column.getBounds(), juce::Rectangle<int> (rowsColumnX, 0, rowsColumnWidth, 24 * n + 44));
        // The rows and the button are the whole set of children, so a row left behind after
        // shrinking would show here.
        EXPECT_EQ (column.getNumChildComponents(), n + 1);
        EXPECT_EQ (column.getIndexOfChildComponent (&column.moreButton), n); // in front of the rows
    };

    // Made visible by hand, since setItems leaves the button's visibility alone; the last lines of
    // this test check the same for a hidden one.
    runOnMessageThread ([&] { column.moreButton.setVisible (true); });
    show (five);
    checkLayout (5);

    std::vector<PresetItem*> before;
    // A SafePointer turns null when its component is deleted, which proves that the surplus rows
    // are gone. The raw pointers in before are merely compared, and just for the three rows that
    // survive.
    std::vector<juce::Component::SafePointer<juce::Component>> watched;

    for (int i = 0; i < 5; ++i)
    {
        before.push_back (&row (i));
        watched.emplace_back (&row (i));
    }

    // Three children: the first the same tree object, the others new.
    show ({ five[0], rowsRecord ({ { "name", "Q1" } }), rowsRecord ({ { "name", "Q2" } }) });
    checkLayout (3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (&row (i), before[(size_t) i]) << i;

    // A kept row component has to take over the new record's name, not just stay in place.
    EXPECT_EQ (row (1).getShownName(), "Q1");
    EXPECT_EQ (watched[3].getComponent(), nullptr);
    EXPECT_EQ (watched[4].getComponent(), nullptr);

    // Empty or invalid: no rows, and the button (still visible) lies where the rows began.
    for (const auto& emptied : { juce::ValueTree ("presets"), juce::ValueTree() })
    {
        // Two rows first, so there is something to remove in each round.
        show ({ five[0], five[1] });
        runOnMessageThread ([&] { column.setItems (emptied); });
        // With n = 0 the button lies at y 8 and the column is 44 high.
        checkLayout (0);
        EXPECT_TRUE (column.moreButton.isVisible());
        EXPECT_EQ (column.getItems(), emptied);
    }

    // The button's visibility is the view's: a hidden one stays hidden.
    runOnMessageThread ([&] { column.moreButton.setVisible (false); });
    show (five);
    EXPECT_FALSE (column.moreButton.isVisible());
}

TEST_F (PresetRowsShown, AnAddedChildBecomesTheRowAtItsIndex)
{
    show ({ rowsRecord ({ { "name", "A" } }), rowsRecord ({ { "name", "B" } }), rowsRecord ({ { "name", "C" } }) });

    runOnMessageThread ([&]
    {
        auto inserted = rowsRecord ({ { "name", "New" } });
        // Insertion into the tree comes first, because addItem takes the row's place from the
        // child's index in its parent. Here that is 1, so B and C move down by one row.
        items.addChild (inserted, 1, nullptr);
        column.addItem (inserted);

        // Without a parent there is no place for it.
        column.addItem (rowsRecord ({ { "name", "Loose" } }));
    });

    // Three rows plus the inserted one; the parentless record added nothing.
    ASSERT_EQ (column.getNumRows(), 4);
    const char* order[] = { "A", "New", "B", "C" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (row (i).getShownName(), order[i]) << i;
        EXPECT_EQ (row (i).getRecord(), items.getChild (i)) << i;
        EXPECT_EQ (row (i).getY(), 24 * i);
    }

    EXPECT_EQ (column.getHeight(), 24 * 4 + 44);

    // A child of another tree lands at its index there, or last when that is beyond the rows.
    runOnMessageThread ([&]
    {
        // The child has index 8 in its own tree, but the column has four rows, so it is appended
        // as row 4. The column's items tree is not changed by this.
        juce::ValueTree other ("presets");

        for (int i = 0; i < 9; ++i)
            other.appendChild (rowsRecord ({ { "name", "O" + juce::String (i) } }), nullptr);

        column.addItem (other.getChild (8));
    });
    ASSERT_EQ (column.getNumRows(), 5);
    EXPECT_EQ (row (4).getShownName(), "O8");
}

TEST_F (PresetRowsShown, SelectionMarksTheSameTreeObjectOnly)
{
    show ({ rowsRecord ({ { "name", "A" } }), rowsRecord ({ { "name", "B" } }), rowsRecord ({ { "name", "C" } }) });

    // One character per row, x for selected, so a single comparison also catches a mark that was
    // left on another row.
    const auto marks = [this]
    {
        juce::String m;

        for (int i = 0; i < column.getNumRows(); ++i)
            m << (row (i).isSelected() ? "x" : "-");

        return m;
    };

    runOnMessageThread ([&] { column.setSelected (items.getChild (1)); });
    EXPECT_EQ (marks(), "-x-");
    EXPECT_EQ (column.getSelected(), items.getChild (1));

    // An equal copy is another object.
    runOnMessageThread ([&] { column.setSelected (items.getChild (2).createCopy()); });
    // Nothing matches the copy, so the earlier mark goes away as well.
    EXPECT_EQ (marks(), "---");

    runOnMessageThread ([&] { column.setSelected (items.getChild (0)); });
    EXPECT_EQ (marks(), "x--");
    runOnMessageThread ([&] { column.setSelected ({}); });
    EXPECT_EQ (marks(), "---");

    // A reused row takes the mark of the record it now shows.
    const auto kept = items.getChild (2);
    // Row 0 is marked through A, and show() then gives that same component the record D, so the
    // mark has to go. Afterwards kept is selected in row 1 and moves to row 0, and the mark must
    // follow the record, not the position.
    runOnMessageThread ([&] { column.setSelected (items.getChild (0)); });
    show ({ rowsRecord ({ { "name", "D" } }), kept });
    EXPECT_EQ (marks(), "--");
    runOnMessageThread ([&] { column.setSelected (kept); });
    show ({ kept, rowsRecord ({ { "name", "E" } }) });
    EXPECT_EQ (marks(), "x-");
}

TEST_F (PresetRowsShown, TintAndIconsTellWhereTheItemIs)
{
    // Marks link ("/media/got.wav") as downloaded. No file is written for /media/missing.wav.
    rowsWriteFile (downloadsDir.getChildFile ("media/got.wav"));
    // A preset file is looked for as product_name/pack/name.fx in the preset folder; title can
    // stand in for the name, as a case below shows.
    rowsWriteFile (userPresetsDir.getChildFile ("Kettlerun/Drums/A.fx"));
    const auto localWav = rowsWriteFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rows/local.wav"));
    // Where names taken as path parts would reach out of the preset folder.
    const auto outside = rowsWriteFile (userPresetsDir.getParentDirectory().getParentDirectory().getChildFile ("Escape.fx"));
    // The two escape cases mean nothing unless the file really lies outside. Taken as path parts,
    // ".." and ".." lead two levels up to Escape.fx, and Kettlerun/../../../Escape ends at the
    // same place; both rows must still count as not found.
    ASSERT_FALSE (outside.isAChildOf (userPresetsDir));

    constexpr int noIcon = -1, storeIcon = 64, ownedIcon = 60, buyIcon = 58, playIcon = 8;
    // The real colour can be read only once a row exists, so the table holds this placeholder and
    // the loop swaps it. It differs from the dark tint 0x40000000 in alpha.
    const auto present = juce::Colour();

    struct Case
    {
        const char* label;
        juce::ValueTree record;
        juce::Colour tint; // transparent black stands for the present colour
        int statusIcon;
        bool play;
    };

    // Three tints: present when a file is found, dark when there is just a link, red when there is
    // neither. In the asset case the record's own link is missing and the asset's is downloaded,
    // and the row counts as present, so the asset's link decides. The relative path and the folder
    // both exist on disk, yet neither counts as a file. The play icon appears for an asset's
    // preview_link, but not for the record's own on a preset with a name.
    const Case cases[] = {
        { "no link, no file", rowsRecord ({ { "name", "N" } }), juce::Colour (0x40ff0000), noIcon, false },
        { "link not downloaded", rowsRecord ({ { "name", "S" }, { "download_link", link ("/media/missing.wav") } }),
          juce::Colour (0x40000000), storeIcon, false },
        { "downloaded", rowsRecord ({ { "name", "D" }, { "download_link", link ("/media/got.wav") } }), present, noIcon, false },
        { "asset's link first", rowsRecord ({ { "name", "D" }, { "download_link", link ("/media/missing.wav") } },
                                            { { "download_link", link ("/media/got.wav") } }),
          present, noIcon, false },
        { "preset file of its pack",
          rowsRecord ({ { "name", "A" }, { "product_name", "Kettlerun" }, { "pack", "Drums" }, { "download_link", link ("/media/missing.wav") } }),
          present, noIcon, false },
        { "preset file by title", rowsRecord ({ { "name", "X" }, { "title", "A" }, { "product_name", "Kettlerun" }, { "pack", "Drums" } }),
          present, buyIcon, false },
        { "path present", rowsRecord ({ { "name", "L" }, { "path", localWav.getFullPathName() } }), present, noIcon, false },
        { "source present", rowsRecord ({ { "name", "L" }, { "path", "/nowhere/x.wav" }, { "source", localWav.getFullPathName() } }),
          present, noIcon, false },
        { "relative path", rowsRecord ({ { "name", "R" }, { "path", "rows/local.wav" } }), juce::Colour (0x40ff0000), noIcon, false },
        { "folder as path", rowsRecord ({ { "name", "F" }, { "path", localWav.getParentDirectory().getFullPathName() } }),
          juce::Colour (0x40ff0000), noIcon, false },
        { "names leaving the folder", rowsRecord ({ { "name", "Escape" }, { "product_name", ".." }, { "pack", ".." } }),
          juce::Colour (0x40ff0000), noIcon, false },
        { "separators in names", rowsRecord ({ { "name", "../Escape" }, { "product_name", "Kettlerun" }, { "pack", "../.." } }),
          juce::Colour (0x40ff0000), noIcon, false },
        { "owned clip", rowsRecord ({ { "title", "C" } }, { { "download_link", link ("/media/got.wav") }, { "preview_link", link ("/media/a_p.wav") } }),
          present, ownedIcon, true },
        { "clip for sale", rowsRecord ({ { "title", "C" }, { "preview_link", link ("/media/a_p.wav") } }), juce::Colour (0x40000000),
          storeIcon, true },
        { "clip with a path", rowsRecord ({ { "title", "C" }, { "path", localWav.getFullPathName() } }), present, buyIcon, true },
        { "preset with a preview", rowsRecord ({ { "name", "P" } }, { { "preview_link", link ("/media/p_p.wav") } }), juce::Colour (0x40000000),
          storeIcon, true },
        { "preset with its own preview", rowsRecord ({ { "name", "P" }, { "path", "" }, { "preview_link", link ("/media/q_p.wav") } }),
          juce::Colour (0x40000000), storeIcon, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case reuses the one row component, so icons or tint left over from the case before
        // would be caught too.
        show ({ c.record });
        auto& item = row (0);
        const auto image = snapshotOf (item);
        const auto background = c.tint == present ? presentColour() : c.tint;
        const auto bounds = item.getLocalBounds();
        const int w = bounds.getWidth();

        // The top middle pixel is used as a sample of plain background, clear of the name and both
        // icons.
        EXPECT_TRUE (rowsNear (image.getPixelAt (w / 2, 0), background))
            << image.getPixelAt (w / 2, 0).toDisplayString (true) << " " << background.toDisplayString (true);

        // The status icon at half opacity in (w - 20, 2, 16, 16), the play icon in (4, 4, 12, 12).
        const auto statusSquare = juce::Rectangle<float> ((float) (w - 20), 2.0f, 16.0f, 16.0f);
        const auto statusArea = juce::Rectangle<int> (w - 20, 0, 20, 20);
        // For noIcon the expected image is bare background, so this also proves that nothing is
        // painted there. The next check repeats it at full opacity and wants a difference: an icon
        // that draws nothing would match at both opacities.
        EXPECT_EQ (rowsDiffering (image, rowsExpected (bounds, background, c.statusIcon, statusSquare), statusArea), 0);

        // Each icon must show.
        if (c.statusIcon != noIcon)
            EXPECT_GT (rowsDiffering (image, rowsExpected (bounds, background, c.statusIcon, statusSquare, 1.0f), statusArea), 0);

        // Without the play icon the name starts at x 2, over where the icon would be.
        EXPECT_EQ (item.hasPlayIcon(), c.play);

        // The whole 20 x 20 square is compared, so the name must not reach into it either.
        if (c.play)
            EXPECT_EQ (rowsDiffering (image, rowsExpected (bounds, background, playIcon, { 4.0f, 4.0f, 12.0f, 12.0f }),
                                      juce::Rectangle<int> (0, 0, 20, 20)),
                       0);
    }
}

TEST_F (PresetRowsShown, TheBuyIconLightsWhileThePointerIsAtTheRightEnd)
{
    // A title with no link and no file gives a red row with the buy icon.
    show ({ rowsRecord ({ { "title", "Clap" } }), rowsRecord ({ { "name", "Below" } }) });
    auto& item = row (0);
    const int w = rowsColumnWidth;
    const auto square = juce::Rectangle<float> ((float) (w - 20), 2.0f, 16.0f, 16.0f);
    const auto area = juce::Rectangle<int> (w - 20, 0, 20, 20);
    const auto red = juce::Colour (0x40ff0000); // full brightness: the hover leaves it as it is

    // With w = 207, x 187 still shows icon 58 and x 188 the lit 59, so the pointer must be past w
    // - 20, not on it. At x 205 it is still lit.
    const std::pair<int, int> cases[] = { { w - 30, 58 }, { w - 20, 58 }, { w - 19, 59 }, { w - 2, 59 } };

    for (const auto& [x, icon] : cases)
    {
        SCOPED_TRACE (x);
        hover (item, { x, 10 });
        const auto image = snapshotOf (item);
        EXPECT_EQ (rowsDiffering (image, rowsExpected (item.getLocalBounds(), red, icon, square), area), 0);
    }

    // The same x on the row below must not light this one. The last case left it lit, so this also
    // checks that it goes back.
    hover (row (1), { w - 2, 10 });
    EXPECT_EQ (rowsDiffering (snapshotOf (item), rowsExpected (item.getLocalBounds(), red, 58, square), area), 0);
}

TEST_F (PresetRowsShown, TheHoverHighlightFadesInFiftyTicksThenTheTimerStops)
{
    rowsWriteFile (downloadsDir.getChildFile ("media/got.wav"));
    // The first row is a downloaded item because its colour has room to get brighter; the red tint
    // is at full brightness already.
    show ({ rowsRecord ({ { "name", "Fade" }, { "download_link", link ("/media/got.wav") } }), rowsRecord ({ { "name", "Other" } }) });
    auto& item = row (0);
    const auto base = presentColour();
    const auto at = [] (const juce::Image& image) { return image.getPixelAt (image.getWidth() / 2, 0); };

    // The counter starts beyond the end of the fade at 50, so a new row is neither highlighted nor
    // running its timer.
    EXPECT_EQ (item.getFadeCounter(), 100);
    EXPECT_FALSE (item.isTimerRunning());
    EXPECT_TRUE (rowsNear (at (snapshotOf (item)), base));

    // Over the row: full highlight, and the fade restarts at every paint.
    hover (item, { 40, 10 });
    runOnMessageThread ([&]
    {
        // Read in the paint's own turn of the loop: the fade's timer ticks between turns.
        const auto image = item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (rowsNear (at (image), base.withMultipliedBrightness (1.5f)));
        EXPECT_EQ (item.getFadeCounter(), 0);
        EXPECT_TRUE (item.isTimerRunning());
    });

    // Once it has left, every tick lowers the highlight.
    hover (row (1), { 40, 10 });
    const auto counter = [&]
    {
        int c = 0;
        runOnMessageThread ([&] { c = item.getFadeCounter(); });
        return c;
    };
    // Waits until the fade is well under way before measuring.
    ASSERT_TRUE (waitFor ([&] { return counter() >= 20; }));

    runOnMessageThread ([&]
    {
        // Counter and picture are taken in the same turn, so no tick can fall between them. The
        // highlight factor is 1.5 - counter * 0.01: 1.3 at 20, and 1.0, the resting colour, at 50.
        const int counter = item.getFadeCounter();
        const auto image = item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f);

        // The fade may have finished by the time this runs; then there is nothing left to measure
        // here.
        if (counter < 50)
            EXPECT_TRUE (rowsNear (at (image), base.withMultipliedBrightness (1.5f - (float) counter * 0.01f)))
                << counter << " " << at (image).toDisplayString (true);
    });

    ASSERT_TRUE (waitFor ([&]
    {
        bool running = true;
        runOnMessageThread ([&] { running = item.isTimerRunning(); });
        return ! running;
    }));
    // The fade stops at 50, not at the 100 a new row starts with.
    EXPECT_EQ (counter(), 50);
    EXPECT_TRUE (rowsNear (at (snapshotOf (item)), base));

    // Selection outshines both.
    runOnMessageThread ([&] { column.setSelected (item.getRecord()); });
    EXPECT_TRUE (rowsNear (at (snapshotOf (item)), base.withMultipliedBrightness (2.0f)));
}

TEST_F (PresetRowsShown, ThePlayIconPlaysTheFileElseTheLink)
{
    const auto wav = rowsOneSecondWav();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rows-press");
    // Both files hold the same sound and differ in name and the case of the extension, so a
    // different result comes from the name alone.
    const auto lower = rowsWriteFile (folder.getChildFile ("a.wav"), wav);
    const auto upper = rowsWriteFile (folder.getChildFile ("b.WAV"), wav);
    const auto preview = link ("/media/a_p.wav");
    auto* player = shared->getAudioPlayer();

    struct Case
    {
        const char* label;
        juce::ValueTree record;
        int x;
        juce::String source; // empty: nothing plays
    };

    // The pair at x 19 and x 20 fixes the clickable area at the first 20 px. A .WAV file is passed
    // over even though it is present, and a missing path falls through to a link, the asset's
    // included.
    const Case cases[] = {
        { "a present .wav at x 19", rowsRecord ({ { "name", "A" }, { "path", lower.getFullPathName() } }), 19, lower.getFullPathName() },
        { "at x 20", rowsRecord ({ { "name", "A" }, { "path", lower.getFullPathName() } }), 20, {} },
        { ".WAV falls back to the link", rowsRecord ({ { "name", "B" }, { "path", upper.getFullPathName() }, { "preview_link", preview } }), 19, preview },
        { ".WAV without a link", rowsRecord ({ { "name", "B" }, { "path", upper.getFullPathName() } }), 19, {} },
        { "a clip with only a preview", rowsRecord ({ { "title", "C" }, { "preview_link", preview } }), 0, preview },
        { "missing path, asset preview", rowsRecord ({ { "name", "M" }, { "path", "/nowhere/m.wav" } }, { { "preview_link", preview } }), 10, preview },
        { "nothing to play", rowsRecord ({ { "name", "N" } }), 5, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears what the last case played; otherwise the cases that expect an empty source would
        // see the previous one.
        runOnMessageThread ([&] { player->stop(); });
        // The count grows over the cases, so just the increase is checked: one request when the
        // preview is played, none when a file or nothing is. A preview played before is fetched
        // again.
        const auto fetched = server.getRequests ("/media/a_p.wav").size();
        show ({ c.record });
        // Returns once a fetch has ended, so the source and the request count are settled when
        // they are read.
        press (row (0), { c.x, 10 });

        juce::String source;
        runOnMessageThread ([&] { source = player->getCurrentSource(); });
        EXPECT_EQ (source, c.source);
        EXPECT_EQ (server.getRequests ("/media/a_p.wav").size(), fetched + (c.source == preview ? 1u : 0u));
    }

    runOnMessageThread ([&] { player->stop(); });
}

TEST_F (PresetRowsShown, ADragPastNinePixelsCarriesTheRowsOwnPathOrLink)
{
    show ({ rowsRecord ({ { "name", "Kick" }, { "path", "/kit/kick.wav" }, { "download_link", link ("/media/k.wav") } }) });
    auto& item = row (0);

    runOnMessageThread ([&]
    {
        // The press is at x 40, so 49 is a move of 9 px and starts nothing, while 50 below is 10
        // px and starts the drag.
        shown->mouseDown ({ 40, 10 }, &item);
        shown->mouseDrag ({ 49, 10 }, &item);
    });
    EXPECT_FALSE (item.isDragAndDropActive());

    juce::String description;
    runOnMessageThread ([&]
    {
        shown->mouseDrag ({ 50, 10 }, &item);
        // Read in the same turn as the drag event, while the drag is surely still going on.
        description = item.getCurrentDragDescription().toString();
    });
    EXPECT_TRUE (item.isDragAndDropActive());
    // The path wins over the download link and is passed on as written.
    EXPECT_EQ (description, "/kit/kick.wav");

    runOnMessageThread ([&] { shown->mouseUp ({ 50, 10 }, &item); });
    EXPECT_TRUE (waitFor ([&]
    {
        bool active = true;
        runOnMessageThread ([&] { active = item.isDragAndDropActive(); });
        return ! active;
    }));
    // JUCE animates the drag image away after a drop on no target. Cancelling ends that here;
    // false means the components are not moved to their final places.
    runOnMessageThread ([] { juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false); });

    // The record's own properties in order; the asset's never.
    const auto d = link ("/media/d.wav"), p = link ("/media/p.wav"), a = link ("/media/asset.wav");
    // The order is path, download_link, preview_link. In the third case the asset has a download
    // link, yet the record's own preview is taken, and in the last one, with links on the asset
    // alone, the description is empty.
    const std::pair<juce::ValueTree, juce::String> cases[] = {
        { rowsRecord ({ { "path", "/x.wav" }, { "download_link", d }, { "preview_link", p } }), "/x.wav" },
        { rowsRecord ({ { "download_link", d }, { "preview_link", p } }), d },
        { rowsRecord ({ { "preview_link", p } }, { { "download_link", a } }), p },
        { rowsRecord ({ { "name", "n" } }, { { "download_link", a }, { "preview_link", a } }), "" },
    };

    juce::Image image;
    runOnMessageThread ([&]
    {
        // These rows are built on their own, with no column or window around them.
        for (const auto& [record, expected] : cases)
            EXPECT_EQ (PresetItem (record).getDragDescription(), expected) << record.toXmlString();

        image = item.createDragImage();
    });

    // The drag image has a size of its own, 200 x 20, and not the row's 207 px.
    EXPECT_EQ (image.getWidth(), 200);
    EXPECT_EQ (image.getHeight(), 20);
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_TRUE (hasDetail (image));
}

// Eight rows, 207 px wide: red without a link, dark with the store icon, a download,
// a preset file of its pack, an owned clip, a clip for sale, the same under the
// pointer at its buy icon, and a selected row.
TEST (Snapshot, PresetRows)
{
    StandInServer server;
    storeReplies::installDefaults (server);
    ScopedServiceRoot root { server.getRoot() };
    const auto r = server.getRoot();
    rowsWriteFile (downloadsDir.getChildFile ("media/got.wav"));
    rowsWriteFile (userPresetsDir.getChildFile ("Kettlerun/Drums/Groove.fx"));

    // Everything from building the view to destroying it happens in one call on the message
    // thread.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // Held for the whole lambda and declared before the column, so it is released after it.
        auto shared = MySharedData::getInstance();

        // The rows' tints are translucent, so the picture needs a real background behind them.
        struct Backdrop : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColorId)); }
        } view;
        // 207 px plus two margins of 4 across; eight rows and the button need 24 * 8 + 44 = 236 px
        // down.
        view.setSize (215, 240);
        SearchCols::PresetColumn column;
        view.addAndMakeVisible (column);
        column.setBounds (4, 0, rowsColumnWidth, 44);
        column.moreButton.setVisible (true);

        juce::ValueTree items ("presets");

        for (const auto& record : {
                 rowsRecord ({ { "name", "no link anywhere" } }),
                 rowsRecord ({ { "name", "in the store" }, { "download_link", r + "/media/missing.wav" } }),
                 rowsRecord ({ { "name", "downloaded" }, { "download_link", r + "/media/got.wav" } }),
                 rowsRecord ({ { "name", "Groove" }, { "product_name", "Kettlerun" }, { "pack", "Drums" } }),
                 rowsRecord ({ { "title", "owned clip with a very long title that ends in dots" } },
                             { { "download_link", r + "/media/got.wav" }, { "preview_link", r + "/media/a_p.wav" } }),
                 rowsRecord ({ { "title", "clip for sale" }, { "path", "/nowhere/c.wav" } }),
                 rowsRecord ({ { "title", "pointer on buy" }, { "path", "/nowhere/d.wav" } }),
                 rowsRecord ({ { "name", "selected" }, { "download_link", r + "/media/got.wav" } }),
             })
            items.appendChild (record, nullptr);

        column.setItems (items);
        column.setSelected (items.getChild (7));

        ShownView shown (view, { rowsWindowX, 40, 215, 240 });
        // x is 207 - 8 = 199, past the 187 where the buy icon lights. The pointer has to stay
        // there until the snapshot is written, and is parked after that.
        juce::Desktop::setMousePosition (column.getRow (6)->localPointToGlobal (juce::Point<int> (rowsColumnWidth - 8, 10)));
        shown.mouseMove ({ rowsColumnWidth - 8, 10 }, column.getRow (6));
        const auto file = writeSnapshot (view, "PresetRows");
        juce::Desktop::setMousePosition ({ 1270, 1010 });
        EXPECT_TRUE (file.existsAsFile());

        juce::ImageComponent drag;
        // Row 4 has the overlong title, so the picture shows how the drag image deals with it. The
        // component has the image's own size, so nothing is scaled.
        drag.setImage (column.getRow (4)->createDragImage());
        drag.setSize (200, 20);
        EXPECT_TRUE (writeSnapshot (drag, "PresetRowDragImage").existsAsFile());
    }));
}
