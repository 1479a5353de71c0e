// Snapshots of the parameter buttons, the combo boxes and an icon menu entry,
// for a person to look at (build/snapshots).
#include "ui/look/CustomMenuItem.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Button.h"
#include "ui/look/TH_ComboBox.h"
#include "ui/look/WaveformComboBox.h"

#include "core/TestProcessor.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;

namespace
{
// Loads the picture back from disk, so it checks what was really written. A missing file ends the
// function at the ASSERT, before anything tries to load it.
void controlSnapshotHasDetail (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// Builds a board on the message thread, writes its snapshot and checks it shows something.
void writeControlSnapshot (const juce::String& name, const std::function<std::unique_ptr<juce::Component>()>& makeBoard)
{
    // Filled in on the message thread and read after that call has returned, so the two threads
    // never use it at the same time.
    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The board lives only inside this lambda, so its components are created, painted and
        // deleted on the message thread.
        auto board = makeBoard();
        file = testing_support::writeSnapshot (*board, name);
    }));
    controlSnapshotHasDetail (file);
}

// Fills the whole area with the sheet's background, so the controls are seen against the colour
// they have in use and no part of the picture stays transparent.
struct ControlSnapshotBoard : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColorId)); }
};

// Toggle off and on, momentary off and held, with and without icon, square.
struct ButtonSnapshotBoard : ControlSnapshotBoard
{
    // The buttons work on parameters of this processor, so it must outlive the board.
    explicit ButtonSnapshotBoard (testing_support::TestProcessor& proc)
    {
        // The cast to a reference throws if no style sheet is installed, so a processor has to
        // exist before any of these boards is built.
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());

        // Every call makes a parameter of its own, even for a repeated name, so the off and on
        // states can stand side by side. Mode, colour and value are set before the button is
        // created.
        auto add = [&] (const juce::String& name, int mode, float value, Colour colour)
        {
            auto* p = proc.addTestParameter (name);
            p->buttonMode = mode;
            p->getValueObject()->setColour (colour);
            p->getValueObject()->setValue (value);
            return buttons.add (new TH_Button (p));
        };

        add ("Toggle", 1, 0.0f, Colour (0x80ffd700));
        add ("Toggle", 1, 1.0f, Colour (0x80ffd700));
        add ("Hold", 2, 0.0f, Colour (0xffadd8e6));
        add ("Hold", 2, 1.0f, Colour (0xffadd8e6));

        for (float value : { 0.0f, 1.0f })
        {
            auto* b = add ("Play", 1, value, Colour (0x00000000));
            // The icons go on the parameter's value object after the button exists, with a
            // separate one for the on state.
            b->getMidiParam()->getValueObject()->setIcon (sheet.playIcon);
            b->getMidiParam()->getValueObject()->setOnIcon (sheet.playOnIcon);
        }

        for (float value : { 0.0f, 1.0f })
        {
            auto* b = add ("Square", 1, value, Colour (0xff9acd32));
            b->setSquare (1);
        }

        auto* tinted = add ("Tinted", 1, 0.0f, Colour (0xffff4500));
        tinted->getMidiParam()->shiftOffColour = true;

        int x = 10;

        // Buttons are 48 wide and start every 54 pixels, which leaves gaps of 6. Nine of them
        // bring x to 10 + 9 * 54 = 496; the last ends at 490, and the board's width of 500 leaves
        // a margin of 10 on the right.
        for (auto* b : buttons)
        {
            addAndMakeVisible (b);
            b->setBounds (x, 10, 48, 40);
            x += 54;
        }

        setSize (x + 4, 60);
    }

    // Owns the buttons; adding them to the board as children does not.
    juce::OwnedArray<TH_Button> buttons;
};

TEST (Snapshot, ParameterButtons)
{
    // Created before the board and destroyed after it, as the buttons refer to its parameters.
    testing_support::MessageThreadOwned<> proc;
    writeControlSnapshot ("parameter-buttons", [&] { return std::make_unique<ButtonSnapshotBoard> (*proc); });
}

struct ComboSnapshotBoard : ControlSnapshotBoard
{
    ComboSnapshotBoard()
    {
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        // Ids count from 1, so selecting id 2 below shows "1/8". Id 0 would mean no selection.
        text.addItemList ({ "1/4", "1/8", "1/16" }, 1);
        text.setSelectedId (2, juce::dontSendNotification);

        // Adds seven icons, 76 to 82. Selection goes by position, so index 0 shows icon 76.
        for (int i = 76; i <= 82; ++i)
            filters.addIcon (sheet.getIcon (i));

        filters.setSelectedIndex (0);

        for (auto* c : std::initializer_list<juce::Component*> { &text, &filters, &sine, &square, &random })
            addAndMakeVisible (c);

        // The five boxes stand in one row with gaps of 10. The last ends at 510 + 120 = 630, which
        // leaves the same margin within 640.
        text.setBounds (10, 10, 120, 24);
        filters.setBounds (140, 10, 100, 50);
        sine.setBounds (250, 10, 120, 60);
        square.setBounds (380, 10, 120, 60);
        random.setBounds (510, 10, 120, 60);
        // These are positions in the waveform list, counted from 0, unlike the ids used for the
        // text box.
        sine.setSelectedIndex (0);
        square.setSelectedIndex (4);
        random.setSelectedIndex (5);
        setSize (640, 80);
    }

    TH_ComboBox text { "division" };
    TH_IconComboBox filters { "filter" };
    WaveformComboBox sine { "sine" }, square { "square" }, random { "random" };
};

TEST (Snapshot, ComboBoxes)
{
    testing_support::MessageThreadOwned<> proc; // the style sheet
    writeControlSnapshot ("combo-boxes", [] { return std::make_unique<ComboSnapshotBoard>(); });
}

// Does not derive from ControlSnapshotBoard, because menu entries belong on the popup menu's
// background, which the look draws itself.
struct MenuItemSnapshotBoard : juce::Component
{
    MenuItemSnapshotBoard()
    {
        auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
        // The last argument is the tick: off for the first entry and on for the second, so both
        // states show in one picture.
        plain = std::make_unique<CustomMenuItem> (sheet.fileIcon, "Open File", false);
        ticked = std::make_unique<CustomMenuItem> (sheet.cloudIcon, "Browse Online", true);
        addAndMakeVisible (*plain);
        addAndMakeVisible (*ticked);
        // Two rows of 25 pixels fill the board's height of 50 exactly.
        plain->setBounds (0, 0, 200, 25);
        ticked->setBounds (0, 25, 200, 25);
        setSize (200, 50);
    }

    void paint (juce::Graphics& g) override
    {
        getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());
    }

    // Held by pointer, as the entries need icons from the style sheet, which is looked up only in
    // the constructor's body.
    std::unique_ptr<CustomMenuItem> plain, ticked;
};

TEST (Snapshot, MenuItemWithText)
{
    testing_support::MessageThreadOwned<> proc; // the style sheet
    writeControlSnapshot ("menu-item-with-text", [] { return std::make_unique<MenuItemSnapshotBoard>(); });
}
} // namespace
