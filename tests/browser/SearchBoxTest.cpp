/*
 * Checks the search box as a label that swaps between a placeholder, a blank while it is being
 * edited and a typed text. Mouse and editor tests use ShownSearchBox, which puts the box in a
 * window and collects its change notices. Painting tests need no window: they take snapshots of a
 * 200 x 20 box and compare pixels. In both, a SearchBoxLook has to exist before the box and
 * outlive it, and the work is done on the message thread, with the queue drained where a result
 * may arrive in a later message.
 */
#include "browser/SearchBox.h"

#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The system's look as the default while a box is built and painted.
struct SearchBoxLook
{
    // Member initialisers run before this body, so previous already holds the earlier default. The
    // destructor's body likewise runs before the members go, so the sheet is no longer the default
    // when it is destroyed.
    SearchBoxLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~SearchBoxLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

struct SearchBoxNotices : juce::Label::Listener
{
    // Keeps one entry per notice, so the list tells how many were sent as well as what the box
    // read each time.
    void labelTextChanged (juce::Label* label) override { texts.add (label->getText()); }
    juce::StringArray texts;
};

// A 200 x 20 box in a window of its own, as the search page shows it.
struct ShownSearchBox
{
    ShownSearchBox()
    {
        box.setBounds (0, 0, 200, 20);
        shown = std::make_unique<ShownView> (box, juce::Rectangle<int> (100, 100, 200, 20));
        box.addListener (&notices);
    }

    ~ShownSearchBox()
    {
        // The listener is declared after the box and so is destroyed before it; without this call
        // the box would be left with a dangling pointer. The window is closed while the box is
        // still whole.
        box.removeListener (&notices);
        shown.reset();
    }

    // First, so that it is in place when the box is built and is the last to go.
    SearchBoxLook look;
    SearchBox box { "search", "search" };
    SearchBoxNotices notices;
    std::unique_ptr<ShownView> shown;
};

TEST (SearchBox, StartsAtItsPlaceholderAndEditsOnASingleClick)
{
    runOnMessageThread ([]
                        {
                            SearchBoxLook look;
                            SearchBox box ("search", "search");
                            EXPECT_EQ (box.getName(), "search");
                            EXPECT_EQ (box.getText(), "search");
                            EXPECT_EQ (box.placeholder, "search");
                            EXPECT_EQ (box.getJustificationType(), juce::Justification (juce::Justification::centred));
                            EXPECT_TRUE (box.isEditableOnSingleClick());
                            EXPECT_FALSE (box.isEditableOnDoubleClick());
                            // Losing the focus keeps what was typed, so leaving the editor counts
                            // as a change just as the return key does.
                            EXPECT_FALSE (box.doesLossOfFocusDiscardChanges());
                            EXPECT_EQ (box.findColour (juce::Label::textColourId), look.sheet.findColour (StyleSheet::textColorId));
                        });
}

TEST (SearchBox, AClickIntoThePlaceholderLeavesABlankWithoutNotice)
{
    runOnMessageThread ([]
                        {
                            ShownSearchBox s;
                            s.shown->mouseDown ({ 50, 10 });
                            // Checked between press and release: the placeholder has to be gone by
                            // the press, before the editor is looked for, so that the editor opens
                            // on the blank.
                            EXPECT_EQ (s.box.getText(), " ");
                            s.shown->mouseUp ({ 50, 10 });

                            ASSERT_TRUE (s.box.isBeingEdited());
                            auto* editor = s.box.getCurrentTextEditor();
                            ASSERT_NE (editor, nullptr);
                            EXPECT_EQ (editor->getText(), " ");
                            EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId),
                                       s.look.sheet.findColour (StyleSheet::backgroundColorId));
                            EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId),
                                       s.box.findColour (juce::TextEditor::textColourId));
                        });
    drainMessageQueue();
}

TEST (SearchBox, EmptyingATypedTextBringsBackThePlaceholderWithOneNotice)
{
    struct Case
    {
        const char* name;
        std::function<void (ShownSearchBox&)> act;
        bool empties;
    };

    // In the 200 x 20 box the mark's square begins past 200 - 20 = 180, so x 190 hits it and x 180
    // is the last column that misses.
    const Case cases[] = {
        { "click on the clear mark", [] (ShownSearchBox& s) { s.shown->click ({ 190, 10 }); }, true },
        // The square starts past width - height.
        { "click beside the clear mark", [] (ShownSearchBox& s) { s.shown->click ({ 180, 10 }); }, false },
        { "editor emptied, then left",
          [] (ShownSearchBox& s)
          {
              s.box.showEditor();
              s.box.getCurrentTextEditor()->setText ({}, true);
              // False means the edit is kept, not discarded, so the emptied text really reaches
              // the box.
              s.box.hideEditor (false);
          },
          true },
        { "editor emptied, then return",
          [] (ShownSearchBox& s)
          {
              s.box.showEditor();
              s.box.getCurrentTextEditor()->setText ({}, true);
              s.box.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Held outside the jobs so that the box lives on while the queue is drained between them.
        // It is still created and destroyed on the message thread.
        std::unique_ptr<ShownSearchBox> s;

        runOnMessageThread ([&]
                            {
                                s = std::make_unique<ShownSearchBox>();
                                s->box.setText ("drum", juce::dontSendNotification);
                                c.act (*s);
                            });
        drainMessageQueue();

        runOnMessageThread ([&]
                            {
                                // Closes an editor the click may have opened and throws away its
                                // contents. In the emptying cases the placeholder must therefore
                                // have been set before this point.
                                s->box.hideEditor (true);

                                if (c.empties)
                                {
                                    EXPECT_EQ (s->box.getText(), "search");
                                    // Exactly one notice, carrying the placeholder. Setting "drum"
                                    // was silent, so it adds none.
                                    EXPECT_EQ (s->notices.texts, juce::StringArray ("search"));
                                }
                                else
                                {
                                    EXPECT_EQ (s->box.getText(), "drum");
                                    EXPECT_TRUE (s->notices.texts.isEmpty());
                                }

                                s.reset();
                            });
    }
}

//==============================================================================
juce::Image searchBoxImage (const juce::String& text)
{
    juce::Image image;
    runOnMessageThread ([&]
                        {
                            SearchBoxLook look;
                            SearchBox box ("search", "search");
                            box.setSize (200, 20);
                            box.setText (text, juce::dontSendNotification);
                            // At scale 1 a pixel of the image is a pixel of the box, which the
                            // fixed coordinates in the checks rely on.
                            image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
                        });
    return image;
}

// Where a box's right part, inside its frame, differs from its plain fill.
juce::Rectangle<int> searchBoxInkOnTheRight (const juce::Image& image)
{
    // This point has to lie on the plain fill, clear of text, icon and mark, as the other pixels
    // are measured against it.
    const auto fill = image.getPixelAt (140, 10);
    juce::Rectangle<int> ink;

    // Starting at 1 and stopping one short leaves out the frame, which would otherwise count as
    // ink.
    for (int y = 1; y < image.getHeight() - 1; ++y)
    {
        for (int x = 140; x < image.getWidth() - 1; ++x)
        {
            const auto p = image.getPixelAt (x, y);

            // The differences of the four channels are added up. Four channels off by 6 each make
            // 24 and still pass as fill; a sum of 25 is ink.
            if (std::abs (p.getRed() - fill.getRed()) + std::abs (p.getGreen() - fill.getGreen())
                    + std::abs (p.getBlue() - fill.getBlue()) + std::abs (p.getAlpha() - fill.getAlpha())
                > 24)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
        }
    }

    return ink;
}

bool searchBoxSameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Exact, unlike the ink search above: the images compared here come from the same drawing
    // code, so the slightest difference counts.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

TEST (SearchBox, PaintsTheMagnifierWhileEmptyAndTheClearMarkWhileATextIsShown)
{
    const auto placeholder = searchBoxImage ("search");
    const auto blank = searchBoxImage (" ");
    const auto research = searchBoxImage ("research");
    const auto typed = searchBoxImage ("drum");

    // Stroked and smoothed: one pixel of edge around the icon's square.
    const auto icon = searchBoxInkOnTheRight (placeholder);
    EXPECT_FALSE (icon.isEmpty());
    // The allowed area spans 184 to 195 across and 4 to 15 down. Less one pixel of edge all round,
    // that is a 10 x 10 square at (185, 5), in the middle of the box's rightmost 20 px.
    EXPECT_TRUE (juce::Rectangle<int> (184, 4, 12, 12).contains (icon)) << icon.toString();

    const auto mark = searchBoxInkOnTheRight (typed);
    EXPECT_FALSE (mark.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (180, 0, 20, 20).contains (mark)) << mark.toString();

    // Any text holding the word, and the blank, look like the placeholder where
    // "Search" and the icon are drawn.
    for (const auto* other : { &blank, &research })
    {
        EXPECT_TRUE (searchBoxSameIn (placeholder, *other, { 1, 1, 60, 18 }));
        EXPECT_TRUE (searchBoxSameIn (placeholder, *other, { 140, 1, 59, 18 }));
    }

    // Guards the comparisons above: if the text were not drawn in this area at all, they would
    // pass without showing anything.
    EXPECT_FALSE (searchBoxSameIn (placeholder, typed, { 1, 1, 60, 18 }));
}
} // namespace
