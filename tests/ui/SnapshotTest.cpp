/*
 * Draws the style sheet's palette, icons and framework controls and the theme panel, and writes
 * each to a PNG that must hold more than one colour. The tests share one StyleSheet, installed as
 * JUCE's default look and feel, so a change to it stays for later tests in the same process. Views
 * are built, drawn and deleted on the message thread, while the files are checked on the test's
 * thread. The controls and the theme panel also get a wait between building and drawing, so that
 * their timers can run.
 */
#include "ui/Snapshot.h"

#include "ui/look/ColorShifter.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;

namespace
{
// Installs a sheet on the first call. Later calls find it through the cast and return the same
// object, including a seed colour set earlier. Views that rely on the default look and feel need
// this to have run before they are drawn.
StyleSheet& defaultStyleSheet()
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());

    if (sheet == nullptr)
    {
        sheet = new StyleSheet(); // deleted at shutdown
        juce::LookAndFeel::setDefaultLookAndFeel (sheet);
    }

    return *sheet;
}

void expectWrittenWithDetail (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_TRUE (testing_support::hasDetail (image)) << file.getFullPathName();
}

// Swatches of every colour the palette sets, named by id.
struct PaletteSwatches : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        // A mid grey, so that both dark and light swatches stand out from the background.
        g.fillAll (Colour (0xff7f7f7f));
        constexpr int columns = 5, cellW = 120, cellH = 60;
        int cell = 0;

        for (int id = 10000; id <= 10034; ++id)
        {
            // Asking JUCE for a colour that is not set hits an assertion, so such ids are skipped.
            // They leave no gap, because cell advances only after a swatch is drawn.
            if (! lf.isColourSpecified (id))
                continue;

            // Cells fill row by row: cell 7 lies in column 2, row 1, at (240, 60). The 600 x 300
            // view used below has room for five rows, 25 swatches.
            const juce::Rectangle<int> area ((cell % columns) * cellW, (cell / columns) * cellH, cellW, cellH);
            const auto colour = lf.findColour (id);
            g.setColour (colour);
            g.fillRect (area.reduced (4));
            // The text colour is derived from the swatch itself, so the id stays readable on it.
            g.setColour (colour.contrasting());
            g.setFont (12.0f);
            g.drawText (juce::String (id) + " " + colour.toDisplayString (true), area.reduced (8),
                        juce::Justification::bottomLeft);
            ++cell;
        }
    }
};

// The 83 icons on a grid, numbered.
struct IconGrid : juce::Component
{
    // Ten cells of 56 pixels make 560 in width. The test gives the view nine rows, 504 pixels,
    // which is room for 90 icons.
    static constexpr int columns = 10, cell = 56;

    void paint (juce::Graphics& g) override
    {
        auto& sheet = defaultStyleSheet();
        g.fillAll (sheet.findColour (StyleSheet::panelColorId));

        for (int i = 0; i < StyleSheet::numIcons; ++i)
        {
            // The row comes from integer division and is turned into a float afterwards: icon 47
            // lies in column 7, row 4, at (392, 224).
            const juce::Rectangle<float> area ((float) ((i % columns) * cell), (float) ((i / columns) * cell),
                                               (float) cell, (float) cell);
            g.setColour (sheet.findColour (StyleSheet::textColorId).withAlpha (0.6f));
            g.setFont (10.0f);
            g.drawText (juce::String (i), area.reduced (2.0f), juce::Justification::topLeft);

            // A copy is drawn, so the sheet's own drawable is left alone. An icon with empty
            // bounds shows its number alone. The inset of 12 leaves 32 x 32 pixels of the cell,
            // moved down by 4 to make room for the number.
            if (auto copy = sheet.getIcon (i).createCopy(); ! copy->getDrawableBounds().isEmpty())
                copy->drawWithin (g, area.reduced (12.0f, 12.0f).translated (0.0f, 4.0f),
                                  juce::RectanglePlacement::centred, 1.0f);
        }
    }
};

// One of each framework control the style sheet draws.
struct Controls : juce::Component
{
    Controls()
    {
        for (auto* b : { &normal, &toggled, &alwaysOn, &square })
            addAndMakeVisible (b);

        toggled.setToggleState (true, juce::dontSendNotification);
        // JUCE's buttons give these two properties no meaning of their own. They are there for the
        // look and feel to read when it draws the button.
        alwaysOn.getProperties().set ("alwaysOn", true);
        square.getProperties().set ("square", true);

        toggle.setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (toggle);

        combo.addItemList ({ "First", "Second" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (combo);
        addAndMakeVisible (label);
        editor.setText ("Text editor");
        addAndMakeVisible (editor);

        range.setRange (0.0, 1.0);
        // The range is set first because the slider limits its two values to it.
        range.setMinAndMaxValues (0.25, 0.7, juce::dontSendNotification);
        addAndMakeVisible (range);

        scrollBar.setRangeLimits (0.0, 100.0);
        // The arguments are start and size, not start and end: the thumb covers 20 to 50 of the
        // 100.
        scrollBar.setCurrentRange (20.0, 30.0);
        addAndMakeVisible (scrollBar);

        header.addColumn ("name", 1, 140);
        header.addColumn ("user_Name", 2, 120);
        header.addColumn ("size", 3, 100);
        // Sorting by column 2, forwards, makes the header draw its sort mark as well.
        header.setSortColumnId (2, true);
        addAndMakeVisible (header);

        // Comes last: it calls resized(), which places the children and sets menuArea.
        setSize (400, 380);
    }

    void resized() override
    {
        int x = 10;

        // The buttons start at 10, 106, 202 and 298. The last one ends at 388, inside the width of
        // 400.
        for (auto* b : { &normal, &toggled, &alwaysOn, &square })
        {
            b->setBounds (x, 10, 90, 28);
            x += 96;
        }

        toggle.setBounds (10, 50, 120, 24);
        combo.setBounds (140, 50, 150, 24);
        label.setBounds (10, 84, 180, 24);
        editor.setBounds (200, 84, 190, 24);
        range.setBounds (10, 118, 380, 24);
        scrollBar.setBounds (10, 152, 380, 12);
        header.setBounds (10, 176, 380, 26);
        // No child sits here. It is a free area, ending at y = 362 of 380, where
        // paintOverChildren() draws the menu background.
        menuArea = { 10, 212, 200, 150 };
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColorId));
    }

    // Draws a pop-up menu's background without opening a menu. The origin moves first, because the
    // look and feel draws from (0, 0) and the clip is given relative to the new origin. The clip
    // keeps a fill of the whole context from covering the controls, and the saved state undoes
    // both on return.
    void paintOverChildren (juce::Graphics& g) override
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (menuArea.getPosition());
        g.reduceClipRegion (0, 0, menuArea.getWidth(), menuArea.getHeight());
        getLookAndFeel().drawPopupMenuBackground (g, menuArea.getWidth(), menuArea.getHeight());
    }

    juce::TextButton normal { "Normal" }, toggled { "Toggled" }, alwaysOn { "Always on" }, square { "Square" };
    juce::ToggleButton toggle { "Toggle" };
    juce::ComboBox combo;
    juce::Label label { "label", "A label" };
    juce::TextEditor editor;
    juce::Slider range { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::ScrollBar scrollBar { false };
    juce::TableHeaderComponent header;
    juce::Rectangle<int> menuArea;
};

TEST (Snapshot, Palettes)
{
    // A seed of 0 means that the sheet is drawn as it stands. That case must come first, since the
    // other one changes the shared sheet and nothing sets it back.
    const std::pair<juce::uint32, const char*> schemes[] = { { 0, "palette-dark" }, { 0xffc8d4e0, "palette-light" } };

    for (auto [seed, name] : schemes)
    {
        juce::File file;
        ASSERT_TRUE (runOnMessageThread ([&, seed = seed, name = name]
        {
            auto& sheet = defaultStyleSheet();

            if (seed != 0)
                sheet.setSeedColor (Colour (seed), 0.2f, 0.0f);

            // The view needs no window: a component snapshot is painted straight into an image.
            PaletteSwatches view;
            view.setSize (600, 300);
            file = testing_support::writeSnapshot (view, name);
        }));
        expectWrittenWithDetail (file);
    }
}

TEST (Snapshot, Icons)
{
    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        IconGrid view;
        view.setSize (IconGrid::columns * IconGrid::cell, 9 * IconGrid::cell);
        file = testing_support::writeSnapshot (view, "icons");
    }));
    expectWrittenWithDetail (file);
}

TEST (Snapshot, Controls)
{
    std::unique_ptr<Controls> view;
    // The sheet is installed before the controls are built, so they find it as the default from
    // the start.
    runOnMessageThread ([&] { defaultStyleSheet(); view = std::make_unique<Controls>(); });
    testing_support::letTimersRun (200);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        file = testing_support::writeSnapshot (*view, "controls");
        view.reset();
    }));
    expectWrittenWithDetail (file);
}

TEST (Snapshot, ThemePanel)
{
    juce::Component parent;
    std::unique_ptr<testing_support::ShownView> shown;
    // The panel may delete itself during the wait. The SafePointer then turns null, and the assert
    // below says so.
    juce::Component::SafePointer<ColorShifter> panel;

    runOnMessageThread ([&]
    {
        auto& sheet = defaultStyleSheet();
        parent.setSize (150, 150);
        // The parent is shown in a window before the panel asks for the focus, because JUCE gives
        // keyboard focus only to components that are showing.
        shown = std::make_unique<testing_support::ShownView> (parent, juce::Rectangle<int> (100, 100, 150, 150));
        panel = new ColorShifter (sheet.findColour (StyleSheet::seedColorId));
        parent.addAndMakeVisible (panel.getComponent());
        panel->setBounds (0, 0, ColorShifter::panelSize, ColorShifter::panelSize);
        panel->grabKeyboardFocus();
    });
    testing_support::letTimersRun (300);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        ASSERT_NE (panel, nullptr) << "the panel closed: it never had the focus";
        file = testing_support::writeSnapshot (*panel, "theme-panel");
        // A JUCE parent does not own its children, so the panel is deleted by hand. shown goes
        // next, while the parent it was built on still exists.
        delete panel.getComponent();
        shown.reset();
    }));
    expectWrittenWithDetail (file);
}
} // namespace
