/*
 * Opens the gain effect's editor in a window, checks its size, its single knob and the parameter
 * behind it, and then looks for drawn detail in a saved snapshot.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/dynamics/GainUI.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (GainUI, OneKnobInTheMiddleOfItsWindow)
{
    FactoryEffect gain (GainProcessor::gainTypeCode);
    // Declared after the effect it shows, so it is destroyed first.
    EffectEditorWindow<GainUI> window (*gain);

    runOnMessageThread ([&]
                        {
                            // A failed assertion leaves only this lambda, but that is enough to
                            // keep the null view from being dereferenced.
                            ASSERT_NE (window.view, nullptr);
                            auto& ui = *window.view;
                            EXPECT_TRUE (ui.isShowing());
                            EXPECT_EQ (ui.getWidth(), 150);
                            EXPECT_EQ (ui.getHeight(), 150);
                            ASSERT_EQ (ui.sliders.size(), 1);
                            // Centred: (150 - 60) / 2 = 45 on both axes.
                            EXPECT_EQ (ui.sliders[0]->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));
                            EXPECT_EQ (ui.sliders[0]->getMidiParam(), gain->getParameterById (0));
                            EXPECT_TRUE (ui.sliders[0]->isVisible());
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (writeSnapshot (ui, "GainUI"))));
                        });
}
} // namespace
