/*
 * Checks the icon and waveform combo boxes and the rows of their popup menu in two ways:
 * components are painted into an image whose coloured pixels are measured, and real menus are
 * opened in a shown window. Component work is handed to the message thread, while the test thread
 * waits in between so that queued menu results and change messages can arrive. The icon box
 * fixture keeps one box with three icons and a change counter; its tests open the menu through
 * withOpenMenu, act on the rows inside that call and read the box afterwards. Tests outside the
 * fixture keep a processor alive because it brings the default style sheet.
 */
#include "ui/look/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_ComboBox.h"
#include "ui/look/WaveformComboBox.h"

#include "core/TestProcessor.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// Paints the component with its children into an image that starts fully transparent, so alpha 0
// in the result means that nothing was painted there.
juce::Image comboImage (juce::Component& c)
{
    // An image needs at least one pixel each way, so a component with no width or height still
    // gets a valid one.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// The bounds of the pixels that pass the test.
template <typename Test>
juce::Rectangle<int> comboPixelBounds (const juce::Image& image, Test&& test)
{
    // Stays empty when no pixel passes, which lets callers use isEmpty() to show that a colour was
    // not drawn.
    juce::Rectangle<int> found;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // Each hit counts as a 1 by 1 rectangle, so right and bottom lie one past the last
                // hit: hits at (2, 3) and (5, 4) give x 2, y 3, width 4, height 2.
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }

    return found;
}

// Counts deliveries rather than calls to sendChangeMessage: JUCE posts those messages and merges
// the ones still pending into a single callback.
struct ComboChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

TEST (TH_ComboBox, TakesAFixedNameAndPreparesAHiddenLabel)
{
    testing_support::MessageThreadOwned<> proc; // the style sheet
    ASSERT_TRUE (runOnMessageThread ([]
    {
        TH_ComboBox box ("key");
        EXPECT_EQ (box.getName(), "LT combobox");
        EXPECT_EQ (box.nameLabel.getText(), "key");
        EXPECT_EQ (box.nameLabel.getName(), "namelabel");
        EXPECT_FALSE (box.nameLabel.isVisible());
        // The label has no parent, so besides being hidden it is not among the children checked
        // below; whoever wants it seen must add it to a component and show it.
        EXPECT_EQ (box.nameLabel.getParentComponent(), nullptr);
        EXPECT_FALSE (box.nameLabel.getWantsKeyboardFocus());
        EXPECT_TRUE (box.nameLabel.getFont().isItalic());
        EXPECT_FLOAT_EQ (box.nameLabel.getFont().getHeight(), 11.0f);
        EXPECT_EQ (box.nameLabel.getHeight(), 10);
        EXPECT_EQ (box.nameLabel.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (box.nameLabel.findColour (juce::Label::textColourId),
                   juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::textColorId));

        // Colours set on the box reach its children.
        box.setColour (juce::Label::textColourId, juce::Colour (0xff123456));
        // With no children the loop below would pass without checking anything.
        ASSERT_GT (box.getNumChildComponents(), 0);

        for (auto* child : box.getChildren())
            EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colour (0xff123456));
    }));
}

juce::DrawablePath comboSquareIcon (float side)
{
    juce::DrawablePath d;
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, side, side);
    d.setPath (p);
    return d;
}

// A shown icon box with three items, the second selected.
class TH_IconComboBoxTest : public ::testing::Test
{
protected:
    // The listener is added only after the queue is drained, so a message posted by the selection
    // made here cannot reach the counter. Tests therefore start from a count of 0 with index 1
    // selected.
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            top.setSize (300, 200);
            shown = std::make_unique<testing_support::ShownView> (top, juce::Rectangle<int> (80, 80, 300, 200));
            box = std::make_unique<TH_IconComboBox> ("chooser");

            for (float side : { 5.0f, 10.0f, 20.0f })
                box->addIcon (comboSquareIcon (side));

            box->setSelectedIndex (1);
            top.addAndMakeVisible (*box);
            box->setBounds (10, 10, 100, 40);
        }));
        testing_support::drainMessageQueue();
        runOnMessageThread ([this] { box->addChangeListener (&changes); });
    }

    // Menus are dismissed while the box still exists, and the listener comes off before the box
    // goes. The final drain lets the closing menus finish before the next test opens its own.
    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            juce::PopupMenu::dismissAllActiveMenus();

            // A test may already have deleted the box, as the one about a deleted box does.
            if (box != nullptr)
                box->removeChangeListener (&changes);

            box.reset();
            shown.reset();
        });
        testing_support::drainMessageQueue();
    }

    // Opens the menu with a press and hands its entries, top to bottom, to act,
    // all in one call that begins with the window taking the focus: a menu of
    // a process that is not in the foreground closes at its first look at
    // the pointer.
    void withOpenMenu (const std::function<void (std::vector<CustomMenuItem*>&)>& act)
    {
        // A menu closed before goes away on a later message; wait for it, so
        // the press opens a new one.
        ASSERT_TRUE (waitFor ([this]
        {
            // Starts at a value that cannot pass for "no menus", so only a real count ends the
            // wait.
            int menus = -1;
            runOnMessageThread ([&] { menus = countMenus(); });
            return menus == 0;
        }, 3000));

        // Tells a real attempt from one that failed to get the focus. Without focus the inner call
        // returns early and waitFor tries again. It is set before the assertions, because a
        // failing ASSERT only leaves the lambda and must not lead to a second press.
        bool opened = false;
        ASSERT_TRUE (waitFor ([&]
        {
            runOnMessageThread ([&]
            {
                if (! shown->takeFocus())
                    return;

                opened = true;
                shown->mouseDown ({ 20, 10 }, box.get());
                shown->mouseUp ({ 20, 10 }, box.get());
                // The menu has to be up by the time the press returns, since the rows are used in
                // this same message thread call.
                ASSERT_EQ (visibleMenus(), 1);

                std::vector<CustomMenuItem*> items;
                auto& desktop = juce::Desktop::getInstance();

                // A dismissed menu can stay on the desktop for a while as a hidden window, so only
                // visible windows are searched for rows.
                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (desktop.getComponent (i)->isVisible())
                        collect (desktop.getComponent (i), items);

                // Sorting by screen position makes items[0] the topmost row, whatever order the
                // component tree gives.
                std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getScreenY() < b->getScreenY(); });
                ASSERT_EQ (items.size(), 3u);
                // The pointers belong to the open menu and are good only during this call; act
                // must not keep them.
                act (items);
            });
            return opened;
        }, 3000));
        // The menu reports its result after the call that closed it. Waiting here lets callers
        // read selectedIndex and the change count as soon as this returns.
        testing_support::letTimersRun (100);
    }

    // Counts hidden menu windows too, since a new press has to wait until the old window is gone
    // and not just invisible. JUCE names its popup windows "menu".
    static int countMenus()
    {
        auto& desktop = juce::Desktop::getInstance();
        int menus = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == "menu")
                ++menus;

        return menus;
    }

    // Leaves out menus that are closed but not yet deleted, unlike countMenus.
    static int visibleMenus()
    {
        auto& desktop = juce::Desktop::getInstance();
        int menus = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == "menu" && desktop.getComponent (i)->isVisible())
                ++menus;

        return menus;
    }

    // Walks the tree depth first, because the rows sit somewhere below the menu window rather than
    // directly in it.
    static void collect (juce::Component* c, std::vector<CustomMenuItem*>& items)
    {
        if (auto* item = dynamic_cast<CustomMenuItem*> (c))
            items.push_back (item);

        for (auto* child : c->getChildren())
            collect (child, items);
    }

    // Picks a row by its place from the top, counted from 0, as if the user had clicked it; choose
    // (2) takes the third icon.
    void choose (size_t index)
    {
        withOpenMenu ([index] (auto& items) { items[index]->triggerMenuItem(); });
    }

    // Declared before the window and the box, so it is destroyed after both of them.
    juce::Component top;
    std::unique_ptr<testing_support::ShownView> shown;
    std::unique_ptr<TH_IconComboBox> box;
    ComboChangeCounter changes;
};

TEST_F (TH_IconComboBoxTest, MenuSelectsAnotherItemAndIgnoresTheSameOrADismissal)
{
    withOpenMenu ([] (auto& items)
    {
        // Rows of an icon box carry no text, and the tick is missing here because the set-up
        // selected index 1, not 0.
        EXPECT_TRUE (items[0]->text.isEmpty());
        EXPECT_FALSE (items[0]->ticked);
        juce::PopupMenu::dismissAllActiveMenus();
    });

    // Choosing the row that is already selected must not notify listeners.
    choose (1);
    EXPECT_EQ (box->selectedIndex, 1);
    EXPECT_EQ (changes.count, 0);

    choose (2);
    EXPECT_EQ (box->selectedIndex, 2);
    EXPECT_EQ (changes.count, 1);

    // JUCE reports a dismissal as result 0, while item IDs start at 1. Treated as an ID, 0 would
    // turn into index -1, so the selection has to stay at 2.
    withOpenMenu ([] (auto&) { juce::PopupMenu::dismissAllActiveMenus(); });
    EXPECT_EQ (box->selectedIndex, 2);
    EXPECT_EQ (changes.count, 1);
}

TEST_F (TH_IconComboBoxTest, AResultForADeletedBoxIsDropped)
{
    withOpenMenu ([this] (auto& items)
    {
        // The listener is detached while the box still exists. Then the box goes with its menu
        // open, and the chosen result is delivered during the wait in withOpenMenu, when there is
        // no box to take it.
        box->removeChangeListener (&changes);
        box.reset();
        items[2]->triggerMenuItem();
    });
    EXPECT_EQ (changes.count, 0);
}

TEST_F (TH_IconComboBoxTest, LayoutAndWhatItDraws)
{
    runOnMessageThread ([this]
    {
        // A height of 60 at width 100 is cut to 50, half the width; the waveform box below is cut
        // in the same proportion, from 200 by 150 to a height of 100.
        box->setSize (100, 60);
        EXPECT_EQ (box->getBounds().getHeight(), 50);
        box->setSize (100, 50);

        auto* sheet = &juce::LookAndFeel::getDefaultLookAndFeel();
        const auto deep = sheet->findColour (StyleSheet::deepBackgroundColorId);
        // Set after the icons were added, so red strokes in the image show that icons already in
        // the box follow a later colour change.
        box->setColour (StyleSheet::paleColorId, juce::Colour (0xffff0000));

        const auto image = comboImage (*box);
        // The background leaves the outermost corner clear: (2, 2) has its colour while (1, 1) is
        // untouched.
        EXPECT_EQ (image.getPixelAt (2, 2), deep);
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
        // The selected square is stretched into (10, 6, w - 20, h - 12), stroked in the new pale colour.
        const auto red = comboPixelBounds (image, [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60; });
        // At 100 by 50 the area is (10, 6, 80, 38), reaching from 10 to 90 and from 6 to 44. The
        // stroke is 2 wide and centred on that edge, adding 1 on each side: 9 to 91 and 5 to 45.
        EXPECT_NEAR (red.getX(), 9, 1);
        EXPECT_NEAR (red.getY(), 5, 1);
        EXPECT_NEAR (red.getRight(), 91, 1);
        EXPECT_NEAR (red.getBottom(), 45, 1);

        // Below 10 pixels nothing is painted, not even the background. The 40 by 9 case shows that
        // a small height is enough by itself.
        for (auto size : { juce::Point<int> (9, 9), juce::Point<int> (40, 9), juce::Point<int> (9, 4) })
        {
            box->setSize (size.x, size.y);
            const auto small = comboImage (*box);
            EXPECT_TRUE (comboPixelBounds (small, [] (juce::Colour c) { return c.getAlpha() != 0; }).isEmpty())
                << size.toString();
        }

        // Outside the item range only the background shows.
        box->setSize (100, 50);
        // The box accepts an index beyond its three icons, and painting must cope with it.
        box->setSelectedIndex (7);
        EXPECT_TRUE (comboPixelBounds (comboImage (*box), [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60; }).isEmpty());
    });
}

TEST (TH_IconComboBox, StartsWithNothingSelected)
{
    testing_support::MessageThreadOwned<> proc;
    ASSERT_TRUE (runOnMessageThread ([]
    {
        TH_IconComboBox box ("chooser");
        EXPECT_EQ (box.selectedIndex, -1);
        EXPECT_EQ (box.getName(), "chooser");
        box.addIcon (comboSquareIcon (10.0f));
        // addIcon restyles what it is given: a stroke of 2 in the pale colour and a transparent
        // fill, so icons appear as outlines.
        EXPECT_FLOAT_EQ (box.icons[0]->getStrokeType().getStrokeThickness(), 2.0f);
        EXPECT_EQ (box.icons[0]->getFill().colour, juce::Colour (0x00000000));
        EXPECT_EQ (box.icons[0]->getStrokeFill().colour,
                   juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::paleColorId));

        // The menu is built without being shown, so its entries can be read with no window. It
        // must outlive the iterator, which refers to it.
        const auto menu = box.createItemMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        // IDs start at 1 because 0 is JUCE's result for a menu closed without a choice.
        EXPECT_EQ (it.getItem().itemID, 1);
        EXPECT_EQ (it.getItem().text, "title");
        EXPECT_NE (dynamic_cast<CustomMenuItem*> (it.getItem().customComponent.get()), nullptr);
    }));
}

//==============================================================================
std::vector<juce::Point<float>> waveformComboPoints (const juce::Path& path)
{
    // Takes the end point of each move and line and skips other elements, so for a wave drawn as
    // one polyline the size of the result is its number of samples.
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

TEST (WaveformComboBox, DrawsItsWavesOnceAtTheFirstSize)
{
    testing_support::MessageThreadOwned<> proc;
    ASSERT_TRUE (runOnMessageThread ([]
    {
        // The cast to a reference throws if the default look and feel is not a StyleSheet, so the
        // processor above has to exist first.
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        WaveformComboBox box ("wave");
        EXPECT_TRUE (box.icons.isEmpty());

        // The waves need a width to be sampled over, one point per pixel, so the list is empty
        // until this first size: five drawn waves plus one icon from the style sheet.
        box.setSize (120, 60);
        ASSERT_EQ (box.icons.size(), 6);

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (waveformComboPoints (box.icons[i]->getPath()).size(), 120u) << i;

        EXPECT_EQ (box.icons[5]->getPath().getBounds(), sheet.waveIcon.getPath().getBounds());

        // Two and a half cycles of 48 pixels: the square is up for the first 24 of each.
        const auto square = waveformComboPoints (box.icons[4]->getPath());

        // Multiples of 24 are the edges of the square, where rounding decides the side, so they
        // are skipped. For x = 30 the remainder 30 is past 24 and y is 60; for x = 50 it is 2 and
        // y is -60, which is up on screen.
        for (int x = 0; x < 120; ++x)
            if (x % 24 != 0)
                EXPECT_FLOAT_EQ (square[(size_t) x].y, (x % 48) < 24 ? -60.0f : 60.0f) << x;

        // Saw down starts at 0 and falls to -1 (drawn at +h) before mid-cycle, then jumps to +1.
        const auto sawDown = waveformComboPoints (box.icons[1]->getPath());
        // A half cycle is 24 pixels, so sample 23 has fallen to -23/24, drawn at 57.5, and sample
        // 25 has come down from the jump to 23/24, drawn at -57.5. Sample 24 is the jump itself
        // and is left out.
        EXPECT_NEAR (sawDown[0].y, 0.0f, 1.0e-3f);
        EXPECT_GT (sawDown[23].y, 55.0f);
        EXPECT_LT (sawDown[25].y, -55.0f);
        // The sine peaks a quarter cycle in.
        EXPECT_NEAR (waveformComboPoints (box.icons[0]->getPath())[12].y, -60.0f, 0.5f);

        // A second size must neither add icons nor redraw the waves: the list keeps its 6 entries
        // and the sine its 120 points, although the box is now 200 wide.
        const auto before = box.icons[0]->getPath().getBounds();
        box.setSize (200, 150);
        EXPECT_EQ (box.getWidth(), 200);
        EXPECT_EQ (box.getHeight(), 100);
        ASSERT_EQ (box.icons.size(), 6);
        EXPECT_EQ (box.icons[0]->getPath().getBounds(), before);
        EXPECT_EQ (waveformComboPoints (box.icons[0]->getPath()).size(), 120u);
    }));
}

//==============================================================================
TEST (CustomMenuItem, WithTextDrawsTheIconInASquareAtTheLeftAndTheTextFromXEqualH)
{
    testing_support::MessageThreadOwned<> proc;
    ASSERT_TRUE (runOnMessageThread ([]
    {
        auto icon = comboSquareIcon (10.0f);
        icon.setFill (juce::Colour (0xffff0000));
        icon.setStrokeFill (juce::Colour (0xffff0000));
        icon.setStrokeThickness (5.0f);

        CustomMenuItem item (icon, "Open File", false);
        // The item draws its icon with a thin stroke of 1, whatever thickness the icon came with.
        EXPECT_FLOAT_EQ (item.icon.getStrokeType().getStrokeThickness(), 1.0f);
        int w = 0, h = 0;
        item.getIdealSize (w, h);
        EXPECT_EQ (w, 100);
        EXPECT_EQ (h, 25);

        // Red icon and green text can be told apart by colour alone in one image.
        item.setColour (StyleSheet::textColorId, juce::Colour (0xff00ff00));
        item.setSize (200, 40);
        const auto image = comboImage (item);
        const auto red = comboPixelBounds (image, [] (juce::Colour c) { return c.getRed() > 128 && c.getGreen() < 100; });
        // At height 40 the icon fills a square of 40 - 2 × 6 = 28 pixels, from 6 to 34.
        EXPECT_EQ (red.getX(), 6);
        EXPECT_EQ (red.getY(), 6);
        EXPECT_NEAR (red.getRight(), 34, 1);
        EXPECT_NEAR (red.getBottom(), 34, 1);

        const auto green = comboPixelBounds (image, [] (juce::Colour c) { return c.getGreen() > 100 && c.getRed() < 100; });
        EXPECT_FALSE (green.isEmpty());
        EXPECT_GE (green.getX(), 40);
        EXPECT_LT (green.getBottom(), 40);

        // Ticked: a band in the outline colour turned in hue.
        item.setColour (StyleSheet::outlineColorId, juce::Colour (0xff0000ff));
        item.ticked = true;
        // The point (150, 30) lies clear of icon and text, as the unticked check below confirms,
        // so paint found here comes from the band.
        EXPECT_NE (comboImage (item).getPixelAt (150, 30).getAlpha(), 0);
        item.ticked = false;
        EXPECT_EQ (comboImage (item).getPixelAt (150, 30).getAlpha(), 0);

        // Without text the icon is stretched into (10, 3, w - 20, h - 6).
        CustomMenuItem bare (icon, {}, false);
        // For 200 by 40 the area is (10, 3, 180, 34), ending at 190 and 37; the square icon is not
        // kept in proportion.
        bare.setSize (200, 40);
        const auto stretched = comboPixelBounds (comboImage (bare), [] (juce::Colour c) { return c.getRed() > 128 && c.getGreen() < 100; });
        EXPECT_NEAR (stretched.getX(), 10, 1);
        EXPECT_NEAR (stretched.getY(), 3, 1);
        EXPECT_NEAR (stretched.getRight(), 190, 1);
        EXPECT_NEAR (stretched.getBottom(), 37, 1);
    }));
}

// At its ideal size an item's text keeps clear of the menu's right edge,
// however long: a longer text widens the item.
TEST (CustomMenuItem, AtItsIdealSizeTheTextKeepsClearOfTheRightEdge)
{
    testing_support::MessageThreadOwned<> proc;
    ASSERT_TRUE (runOnMessageThread ([]
    {
        const auto icon = comboSquareIcon (10.0f);

        for (const auto* text : { "Open File", "Change Colors", "Scan for Audio", "Browse Online", "My Account" })
        {
            CustomMenuItem item (icon, text, false);
            int w = 0, h = 0;
            item.getIdealSize (w, h);
            // 100 is the least width, and only the width grows with the text; the height stays at
            // 25.
            EXPECT_GE (w, 100) << text;
            EXPECT_EQ (h, 25) << text;

            item.setColour (StyleSheet::textColorId, juce::Colour (0xff00ff00));
            item.setSize (w, h);
            const auto green = comboPixelBounds (comboImage (item), [] (juce::Colour c) { return c.getGreen() > 100 && c.getRed() < 100; });
            // An empty rectangle has a right edge of 0 and would pass the next check, so text must
            // be found first.
            EXPECT_FALSE (green.isEmpty()) << text;
            // The right edge is one past the last text pixel, so at w = 100 the text may reach
            // column 93 and leaves 6 columns free.
            EXPECT_LE (green.getRight(), w - 6) << text;
        }
    }));
}
} // namespace
