#include "effects/EffectHarness.h"
#include "effects/time/Vocoder.h"
#include "effects/time/VocoderUI.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// 400 x 200 with "Pitch Shift" at (10, 10, 80, 80) and "Mix" never placed;
// a parameter change lays the editor out again, and the editor goes before
// its effect without leaving a listener behind.
TEST (VocoderUI, LayoutAndRelayoutOnEachChange)
{
    FactoryEffect e (Vocoder::vocoderTypeCode, 48000.0);
    auto& vocoder = *dynamic_cast<Vocoder*> (e.get());
    std::unique_ptr<juce::Component> made;
    std::unique_ptr<ShownView> shown;
    VocoderUI* ui = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        made.reset (vocoder.createUI());
        ui = dynamic_cast<VocoderUI*> (made.get());
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
        shown = std::make_unique<ShownView> (*ui, juce::Rectangle<int> (60, 60, 400, 200));

        auto* shift = ui->getSlider (Vocoder::pitchShiftIndex);
        auto* mix = ui->getSlider (Vocoder::mixIndex);
        ASSERT_NE (shift, nullptr);
        ASSERT_NE (mix, nullptr);
        EXPECT_EQ (ui->getSlider (2), nullptr);

        EXPECT_EQ (shift->getMidiParam(), vocoder.getParameterById (Vocoder::pitchShiftIndex));
        EXPECT_EQ (mix->getMidiParam(), vocoder.getParameterById (Vocoder::mixIndex));
        EXPECT_EQ (shift->getBounds(), juce::Rectangle<int> (10, 10, 80, 80));
        EXPECT_TRUE (shift->isShowing());
        EXPECT_TRUE (mix->getBounds().isEmpty());
        EXPECT_FALSE (mix->isVisible());

        // Moved away, then brought back by the change message a value change sends.
        shift->setBounds (200, 100, 20, 20);
        vocoder.getParameterById (Vocoder::pitchShiftIndex)->setPlainValue (7.0f);
    }));

    ASSERT_TRUE (waitFor ([&]
    {
        bool placed = false;
        runOnMessageThread ([&] { placed = ui->getSlider (Vocoder::pitchShiftIndex)->getBounds() == juce::Rectangle<int> (10, 10, 80, 80); });
        return placed;
    }));

    runOnMessageThread ([&]
    {
        shown.reset();
        made.reset();
        // No editor listens any more: a change reaches nobody.
        vocoder.getParameterById (Vocoder::pitchShiftIndex)->setPlainValue (-3.0f);
    });

    drainMessageQueue();
}
} // namespace
