/*
 * Opens a ColorShifter panel in a shown window and checks its layout, how its sliders reseed the
 * installed StyleSheet, and that it deletes itself once keyboard focus leaves it. SetUp builds the
 * window, gives the panel focus and waits until it has it. Each test then works on the message
 * thread, while waits and sleeps stay on the test thread so that the panel's timer can run. The
 * style sheet is the process-wide default look, so colours are read from there and not from the
 * panel.
 */
#include "ui/look/ColorShifter.h"
#include "ui/look/StyleSheet.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using juce::Colour;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
// The window's top: counts the look-and-feel changes it is sent.
struct TopLevel : juce::Component
{
    // A reseed has to reach the top of the window, not just the panel, for everything in it to be
    // redrawn. This count shows whether it did.
    void lookAndFeelChanged() override { ++changes; }
    int changes = 0;
};

// A live processor installs the style sheet; the panel sits in a 600 px wide
// header inside a shown window, placed as its opener places it.
class ColorShifterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing_support::drainMessageQueue();
        // An ASSERT inside the lambda leaves only the lambda. If the style sheet is missing, the
        // panel stays null and the focus wait at the end makes the set-up fail.
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
            ASSERT_NE (styleSheet, nullptr);

            header.setBounds (0, 0, 600, 200);
            top.addAndMakeVisible (header);
            top.addAndMakeVisible (other);
            other.setBounds (0, 250, 100, 30);
            top.setSize (600, 300);
            shown = std::make_unique<testing_support::ShownView> (top, juce::Rectangle<int> (50, 50, 600, 300));

            // The header does not own its children, and the panel may delete itself at any time
            // after this. The SafePointer then turns null, which is how the tests notice.
            panel = new ColorShifter (styleSheet->findColour (StyleSheet::seedColorId));
            header.addAndMakeVisible (panel.getComponent());
            // 600 / 2 - 75 = 225 centres the 150 pixel panel in the header.
            panel->setBounds (header.getWidth() / 2 - 75, 0, ColorShifter::panelSize, ColorShifter::panelSize);
            panel->grabKeyboardFocus();
            // Building the window may itself send look-and-feel changes, so counting starts here.
            top.changes = 0;
        }));
        ASSERT_TRUE (waitFor ([this] { return hasFocus(); }));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // Does nothing if the panel has already deleted itself, as the pointer is null by
            // then.
            delete panel.getComponent();
            shown.reset();
        });
    }

    bool hasFocus()
    {
        bool focused = false;
        // Passing true also accepts focus on a child, such as one of the sliders. The null check
        // covers a panel that has gone.
        runOnMessageThread ([&] { focused = panel != nullptr && panel->hasKeyboardFocus (true); });
        return focused;
    }

    // Takes only the ids that are set, so a colour that is added or removed changes the map just
    // as an altered one does.
    std::map<int, juce::uint32> palette()
    {
        std::map<int, juce::uint32> colours;

        for (int id = 10000; id <= 10034; ++id)
            if (styleSheet->isColourSpecified (id))
                colours[id] = styleSheet->findColour (id).getARGB();

        return colours;
    }

    // Declared first, so the processor and its style sheet exist before the components and outlast
    // them.
    testing_support::MessageThreadOwned<KettlerunProc> proc;
    StyleSheet* styleSheet = nullptr;
    TopLevel top;
    juce::Component header;
    juce::Component other;
    std::unique_ptr<testing_support::ShownView> shown;
    juce::Component::SafePointer<ColorShifter> panel;
};

TEST_F (ColorShifterTest, LayoutAndUntouchedScheme)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (225, 0, 150, 150));
        // Inside a margin of 4, three rows share 150 - 8 = 142 pixels: 142 / 3 gives 47 each, at y
        // = 4, 51 and 98.
        EXPECT_EQ (panel->hueSlider.getBounds(), juce::Rectangle<int> (4, 4, 142, 47));
        EXPECT_EQ (panel->saturationSlider.getBounds(), juce::Rectangle<int> (4, 51, 142, 47));
        EXPECT_EQ (panel->brightnessSlider.getBounds(), juce::Rectangle<int> (4, 98, 142, 47));
        EXPECT_FALSE (panel->contrastSlider.isVisible());
        EXPECT_TRUE (panel->hueSlider.isVisible());

        // The seed as it was: nothing is applied on opening.
        EXPECT_NEAR (panel->brightnessSlider.getValue(),
                     styleSheet->findColour (StyleSheet::seedColorId).getBrightness(), 1.0e-6);
        EXPECT_DOUBLE_EQ (panel->brightnessSlider.getMinimum(), 0.05);
        EXPECT_DOUBLE_EQ (panel->saturationSlider.getMaximum(), 0.66);
    }));

    std::map<int, juce::uint32> before;
    runOnMessageThread ([&] { before = palette(); });
    // Opening and closing without a change keeps the scheme.
    runOnMessageThread ([this] { other.setWantsKeyboardFocus (true); other.grabKeyboardFocus(); });
    EXPECT_TRUE (waitFor ([this] { bool gone = false; runOnMessageThread ([&] { gone = panel == nullptr; }); return gone; }));
    runOnMessageThread ([&] { EXPECT_EQ (palette(), before); EXPECT_EQ (top.changes, 0); });
}

TEST_F (ColorShifterTest, BrightnessDragReseedsAndRedrawsTheWindow)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& slider = panel->brightnessSlider;
        const auto y = slider.getHeight() / 2;
        // Ends 200 pixels left of the slider, which pins the value at its minimum of 0.05.
        shown->drag ({ slider.getWidth() / 2, y }, { -200, y }, &slider);

        const auto seed = styleSheet->findColour (StyleSheet::seedColorId);
        // Colours hold 8 bits per channel, so a brightness can be off by one step of 1/255.
        EXPECT_NEAR (seed.getBrightness(), 0.05f, 1.0f / 255.0f);
        EXPECT_EQ (seed.getAlpha(), 255);
        // For this dark seed the background has half its brightness: 0.05 / 2 = 0.025.
        EXPECT_NEAR (styleSheet->findColour (StyleSheet::backgroundColorId).getBrightness(), 0.025f, 1.0f / 255.0f);
        EXPECT_GT (top.changes, 0);

        // The synchronous notification applies the new seed before setValue returns, so the checks
        // need no wait.
        slider.setValue (0.8, juce::sendNotificationSync);
        EXPECT_NEAR (styleSheet->findColour (StyleSheet::seedColorId).getBrightness(), 0.8f, 1.0f / 255.0f);
        // A light seed moves the background halfway to white instead: (0.8 + 1) / 2 = 0.9.
        EXPECT_NEAR (styleSheet->findColour (StyleSheet::backgroundColorId).getBrightness(), 0.9f, 1.0f / 255.0f);
        EXPECT_LT (styleSheet->findColour (StyleSheet::textColorId).getBrightness(), 0.5f); // light scheme
        EXPECT_FLOAT_EQ (styleSheet->saturation, (float) panel->saturationSlider.getValue());
    }));
}

TEST_F (ColorShifterTest, StaysWhileFocusedInsideAndGoesOnceFocusLeaves)
{
    runOnMessageThread ([this]
    {
        // Focus moves from the panel to a slider inside it, which must still count as focus in the
        // panel.
        panel->saturationSlider.setWantsKeyboardFocus (true);
        panel->saturationSlider.grabKeyboardFocus();
        EXPECT_TRUE (panel->saturationSlider.hasKeyboardFocus (false));
    });
    juce::Thread::sleep (400); // several timer ticks
    runOnMessageThread ([this] { EXPECT_NE (panel, nullptr); });

    runOnMessageThread ([this] { other.setWantsKeyboardFocus (true); other.grabKeyboardFocus(); });
    EXPECT_TRUE (waitFor ([this] { bool gone = false; runOnMessageThread ([&] { gone = panel == nullptr; }); return gone; }));
    // The panel must also have left its parent, so that no empty child stays behind in the header.
    runOnMessageThread ([this] { EXPECT_EQ (header.getNumChildComponents(), 0); });
}
} // namespace
