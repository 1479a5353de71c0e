/*
 * Checks the compressor's editor against its processor in both directions: exact bounds in the
 * full and compact layouts, clicks that must change the processor's state, and processor changes
 * that must show in the controls. Each test builds a fixture that owns the effect, its editor and
 * the window showing it, then does its checks inside one lambda on the message thread. A value set
 * straight on the processor reaches the controls through refreshControls(), so the tests call that
 * before looking at them. A failed ASSERT in a lambda leaves only that lambda, and the fixture is
 * still torn down.
 */
#include "effects/dynamics/CompressorUI.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "plugin/MySharedData.h"
#include "ui/look/NameAndValueLabel.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

// An editor on a compressor of the factory, shown in a real window.
struct CompressorUIFixture
{
    explicit CompressorUIFixture (int width = 600, int height = 500)
        : effect (Comp::compressorTypeCode)
    {
        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                editor.reset (dynamic_cast<CompressorUI*> (effect->createUI()));
                                editor->setSize (width, height);
                                // The window takes its size from the editor, not from the
                                // arguments, because the editor may shrink itself in setSize():
                                // asked for 280 it ends up 250 wide.
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, editor->getWidth(), editor->getHeight()));
                            });
    }

    // The window refers to the editor, so it goes first. Both go here, on the message thread,
    // before the members are destroyed and the effect with them.
    ~CompressorUIFixture()
    {
        runOnMessageThread ([&]
                            {
                                shown.reset();
                                editor.reset();
                            });
    }

    Comp& comp() { return *dynamic_cast<Comp*> (effect.get()); }

    // Declared first and so destroyed last: the editor works on this effect's processor.
    FactoryEffect effect;
    std::unique_ptr<CompressorUI> editor;
    std::unique_ptr<ShownView> shown;
};

TEST (CompressorUI, FullLayoutAt600By500)
{
    CompressorUIFixture f;

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        ASSERT_EQ (e.getBounds().getWidth(), 600);
        // Centred across the editor: 60 + 480 leaves 60 of the 600 pixels on the right.
        EXPECT_EQ (e.historyGraph.getBounds(), juce::Rectangle<int> (60, 0, 480, 331));
        EXPECT_EQ (e.getIndexOfChildComponent (&e.historyGraph), 0) << "behind every other child";
        // Half of 255 is not a whole number: 127 / 255 = 0.498 and 128 / 255 = 0.502 both lie
        // within the tolerance.
        EXPECT_NEAR (e.historyGraph.getAlpha(), 0.5f, 0.005f); // kept as a byte

        EXPECT_EQ (e.sliders[Comp::thresholdIndex]->getBounds(), juce::Rectangle<int> (121, 221, 85, 90));
        EXPECT_EQ (e.filterChart->getBounds(), juce::Rectangle<int> (119, 350, 177, 135));
        // Sits over the chart's top left corner, 5 pixels in each way: 119 + 5 = 124 and 350 + 5 =
        // 355.
        EXPECT_EQ (e.detectorFilterButton.getBounds(), juce::Rectangle<int> (124, 355, 15, 15));
        EXPECT_EQ (e.curveGraph->getBounds(), juce::Rectangle<int> (317, 350, 177, 135));

        // The three shaper buttons fill the column to the editor's right edge: 498 + 3 * 34 = 600.
        // The labels below span the same 102 pixels.
        EXPECT_EQ (e.softButton.getBounds(), juce::Rectangle<int> (498, 350, 34, 20));
        EXPECT_EQ (e.tradButton.getBounds(), juce::Rectangle<int> (532, 350, 34, 20));
        EXPECT_EQ (e.tapeButton.getBounds(), juce::Rectangle<int> (566, 350, 34, 20));
        EXPECT_EQ (e.inLabel.getBounds(), juce::Rectangle<int> (498, 420, 102, 15));
        EXPECT_EQ (e.outLabel.getBounds(), juce::Rectangle<int> (498, 440, 102, 15));
        EXPECT_EQ (e.grLabel.getBounds(), juce::Rectangle<int> (498, 460, 102, 15));
        EXPECT_EQ (e.inLabel.getName(), "in");
        EXPECT_EQ (e.grLabel.getName(), "GR");

        auto& ratio = f.comp().param (Comp::ratioIndex);
        EXPECT_EQ (NameAndValueLabel::formatValue (0.5f, ratio.getValueTextPrefix(), ratio.getUnits(), 0, 0.0f, 1.0f), "2.0:1 ");
    });
}

TEST (CompressorUI, CompactLayoutShrinksAWideEditor)
{
    CompressorUIFixture f (280, 100);

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        EXPECT_EQ (e.getWidth(), 250);
        EXPECT_EQ (e.getHeight(), 100);
        // Starting 4 pixels down with a height of 100, the graph runs to 104, past the editor's
        // bottom edge.
        EXPECT_EQ (e.historyGraph.getBounds(), juce::Rectangle<int> (118, 4, 108, 100));
        EXPECT_EQ (e.outputMeter.getBounds(), juce::Rectangle<int> (230, 0, 20, 100));
        EXPECT_EQ (e.inputMeter.getBounds(), juce::Rectangle<int> (0, 0, 20, 100));

        // No section titles: the editor paints nothing of its own.
        juce::Image image (juce::Image::ARGB, 250, 100, true);
        juce::Graphics g (image);
        // paint() draws the editor alone, without its children, so a pixel that is no longer
        // transparent could come only from the editor itself.
        e.paint (g);
        EXPECT_EQ (image.getPixelAt (30, 5).getAlpha(), 0);
    });
}

TEST (CompressorUI, ModeButtonsActAsTwoPairsOfRadioButtons)
{
    CompressorUIFixture f;

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        // Mode 3 is expand (2) plus up (1). Clicking compress takes away the 2 and leaves 1, then
        // clicking down takes away the 1 and leaves 0, so each pair changes its own part and keeps
        // the other's.
        f.comp().setCompressorMode (3);
        e.refreshControls();
        EXPECT_TRUE (e.expandButton.getToggleState());
        EXPECT_TRUE (e.upButton.getToggleState());
        EXPECT_FALSE (e.compressButton.getToggleState());
        EXPECT_FALSE (e.downButton.getToggleState());

        f.shown->click (e.compressButton.getBounds().getCentre());
        EXPECT_EQ (f.comp().compressorMode.load(), 1);
        f.shown->click (e.downButton.getBounds().getCentre());
        EXPECT_EQ (f.comp().compressorMode.load(), 0);
        EXPECT_TRUE (f.comp().curveDirty.load());
    });
}

TEST (CompressorUI, MidSideRoutingAndStereoLink)
{
    CompressorUIFixture f;

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        EXPECT_TRUE (e.midFromMidButton.getToggleState()) << "construction values light only the top-left button";
        EXPECT_FALSE (e.midFromSideButton.getToggleState());
        EXPECT_FALSE (e.sideFromMidButton.getToggleState());
        EXPECT_FALSE (e.sideFromSideButton.getToggleState());
        EXPECT_FALSE (e.midFromMidButton.isVisible());
        EXPECT_TRUE (e.sliders[Comp::stereoLinkIndex]->isVisible());
        // The bullet is given as its three UTF-8 bytes and wrapped in CharPointer_UTF8, because a
        // juce::String made from a plain char literal expects ASCII.
        EXPECT_EQ (e.midSideButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Left \xe2\x80\xa2 Right")));

        f.shown->click (e.midSideButton.getBounds().getCentre());
        EXPECT_TRUE (f.comp().useMidSideMode.load());
        EXPECT_TRUE (e.midFromMidButton.isVisible());
        EXPECT_TRUE (e.sideFromSideButton.isVisible());
        EXPECT_FALSE (e.sliders[Comp::stereoLinkIndex]->isVisible());
        EXPECT_EQ (e.midSideButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Mid \xe2\x80\xa2 Side")));

        // Each row stores its choice as a number: 1 when its side button is lit, 2 when neither
        // button is.
        f.shown->click (e.sideFromSideButton.getBounds().getCentre());
        EXPECT_EQ (f.comp().sideCompBy.load(), 1);
        f.shown->click (e.midFromMidButton.getBounds().getCentre()); // the lit one: the row goes off
        EXPECT_EQ (f.comp().midCompBy.load(), 2);
        f.shown->click (e.midFromSideButton.getBounds().getCentre());
        EXPECT_EQ (f.comp().midCompBy.load(), 1);
        EXPECT_FALSE (e.midFromMidButton.getToggleState());

        // The routing labels are painted beside the rows.
        juce::Image image (juce::Image::ARGB, 600, 500, true);
        juce::Graphics g (image);
        e.paint (g);
        bool found = false;

        // Scans the strip left of the button, over the button's height, and stops at the first
        // pixel that is not transparent. The image starts out clear, so such a pixel must come
        // from the editor's own painting.
        for (int y = e.midFromMidButton.getY(); y < e.midFromMidButton.getBottom() && ! found; ++y)
            for (int x = 0; x < e.midFromMidButton.getX() && ! found; ++x)
                found = image.getPixelAt (x, y).getAlpha() > 0;

        EXPECT_TRUE (found);

        f.shown->click (e.midSideButton.getBounds().getCentre());
        EXPECT_FALSE (f.comp().useMidSideMode.load());
        EXPECT_EQ (e.midSideButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Left \xe2\x80\xa2 Right")));
    });
}

TEST (CompressorUI, SwitchesDisableTheControlsTheyMakeUseless)
{
    CompressorUIFixture f;

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        auto* release = e.sliders[Comp::releaseIndex];
        bool clicks = false, children = false;
        // Fills in both flags; only the first, whether the slider itself takes clicks, is checked
        // here.
        release->getInterceptsMouseClicks (clicks, children);
        EXPECT_TRUE (clicks);

        f.comp().param (Comp::autoReleaseIndex).setPlainValue (1.0f);
        e.refreshControls();
        release->getInterceptsMouseClicks (clicks, children);
        EXPECT_FALSE (clicks);
        EXPECT_FALSE (release->isEnabled());

        // Switching back must give the slider its clicks again, so disabling is not a one-way
        // step.
        f.comp().param (Comp::autoReleaseIndex).setPlainValue (0.0f);
        e.refreshControls();
        release->getInterceptsMouseClicks (clicks, children);
        EXPECT_TRUE (clicks);

        f.comp().param (Comp::filterEnabledIndex).setPlainValue (0.0f);
        e.refreshControls();

        for (int i : { Comp::filterFreqIndex, Comp::filterResIndex })
        {
            e.sliders[i]->getInterceptsMouseClicks (clicks, children);
            EXPECT_FALSE (clicks);
            EXPECT_FALSE (e.sliders[i]->isEnabled());
        }
    });
}

TEST (CompressorUI, ShaperButtonsToggleTheirSwitchAndSetTheAmount)
{
    CompressorUIFixture f;

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        // Pairs each button with the parameter it drives, so that one loop puts all three through
        // the same steps.
        const struct
        {
            juce::TextButton* button;
            int index;
        } shapers[] = { { &e.softButton, Comp::softClipIndex }, { &e.tradButton, Comp::saturationIndex }, { &e.tapeButton, Comp::tanhSaturationIndex } };

        for (const auto& s : shapers)
        {
            auto& p = f.comp().param (s.index);
            EXPECT_FALSE (s.button->getToggleState());

            f.shown->click (s.button->getBounds().getCentre());
            // The held state serves as the shaper's on/off switch, apart from the amount: the
            // first click turns it on and the second turns it off.
            EXPECT_TRUE (p.isHeldOrGesturing());
            EXPECT_FLOAT_EQ (p.getPlainValue(), 100.0f);

            // Moves the amount away from 100, or the check after the second click would pass even
            // if that click left the amount alone.
            p.setPlainValue (40.0f);
            f.shown->click (s.button->getBounds().getCentre());
            EXPECT_FALSE (p.isHeldOrGesturing());
            EXPECT_FLOAT_EQ (p.getPlainValue(), 100.0f) << "off or on, each click sets the amount to 100 %";
        }
    });
}

TEST (CompressorUI, SidechainBoxSetsTheParameterAndAuditionStartsOff)
{
    CompressorUIFixture f;

    runOnMessageThread ([&]
    {
        auto& e = *f.editor;
        EXPECT_EQ (e.sidechainBox.getSelectedId(), 1);
        EXPECT_FALSE (e.auditionButton.getToggleState());

        // Item ids start at 1, since JUCE keeps 0 for no selection, so the parameter is the id
        // minus one: id 2 gives 1.0. The synchronous notification runs the box's handler before
        // the call returns, so the next line can check the result.
        e.sidechainBox.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (f.comp().param (Comp::sidechainIndex).getPlainValue(), 1.0f);
        e.sidechainBox.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (f.comp().param (Comp::sidechainIndex).getPlainValue(), 0.0f);

        f.shown->click (e.auditionButton.getBounds().getCentre());
        EXPECT_TRUE (f.comp().audition.load());
        f.shown->click (e.auditionButton.getBounds().getCentre());
        EXPECT_FALSE (f.comp().audition.load());
    });
}
} // namespace
