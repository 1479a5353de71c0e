// Snapshots of the parameter slider's looks, bound to a live main processor.
#include "ui/Snapshot.h"

#include "ui/look/SliderStage.h"
#include "ui/look/StyleSheet.h"

#include "core/ParameterAutomator.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// The slider on a panel, as an editor places it.
struct SliderBackdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColorId)); }
};

// One picture to take: the file name, the slider's size and style, and the parameter to bind.
// value is normalised, 0 to 1, whatever units the parameter uses.
struct SliderShot
{
    const char* name;
    int w, h, style;
    const char* param;
    float value;
};

// Takes one picture in three steps: build on the message thread, wait on the test's thread, then
// draw and tear down on the message thread. prepare may be empty. If given, it runs last in the
// build, so its changes have the whole wait to show.
void snapshotSlider (const SliderShot& shot, const std::function<void (TH_Slider&)>& prepare = {})
{
    std::unique_ptr<testing_support::SliderStage> stage;
    juce::File file;
    SliderBackdrop backdrop;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        stage = std::make_unique<testing_support::SliderStage>();
        auto* param = stage->procParam (shot.param);
        ASSERT_NE (param, nullptr);
        param->setNormalisedValue (shot.value, false, 0.0);
        auto& slider = stage->show (param, shot.w, shot.h, shot.style);
        // The slider moves from the stage's top to the backdrop, and the backdrop takes its place
        // there.
        stage->top.removeChildComponent (&slider);
        // Leaves a margin of 4 pixels on each side: a 60 x 60 slider gets a 68 x 68 backdrop and
        // sits at (4, 4).
        backdrop.setSize (shot.w + 8, shot.h + 8);
        backdrop.addAndMakeVisible (slider);
        stage->top.addAndMakeVisible (backdrop);
        slider.setTopLeftPosition (4, 4);

        if (prepare)
            prepare (slider);
    }));

    // Past the label's first value display.
    testing_support::letTimersRun (1200);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        file = testing_support::writeSnapshot (backdrop, shot.name);
        // The backdrop is a local and outlives the stage. JUCE components detach themselves from
        // their parent when deleted, so the slider may go first.
        stage.reset();
    }));

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST (Snapshot, SliderLooks)
{
    const SliderShot shots[] = {
        { "SliderKnob60", 60, 60, 7, "Crossfade", 0.7f },
        { "SliderKnob24", 24, 24, 7, "Crossfade", 0.3f },
        { "SliderBar100x40", 100, 40, 7, "Thruput", 0.6f },
        { "SliderBar40x100", 40, 100, 7, "Thruput", 0.4f },
        { "SliderFaderStyle0", 120, 24, 0, "Mag Threshold", 0.5f },
        { "SliderFaderStyle1", 30, 120, 1, "Mag Threshold", 0.8f },
    };

    for (const auto& shot : shots)
    {
        // The checks in snapshotSlider() print no path, so this trace tells which shot failed.
        SCOPED_TRACE (shot.name);
        snapshotSlider (shot);
    }
}

TEST (Snapshot, SliderLearningAndAutomated)
{
    snapshotSlider ({ "SliderLearning", 60, 60, 7, "Crossfade", 0.5f },
                    [] (TH_Slider& slider) { slider.getMidiParam()->startLearning(); });

    snapshotSlider ({ "SliderAutomated", 60, 60, 7, "Mag Threshold", 0.5f }, [] (TH_Slider& slider)
    {
        auto* param = slider.getMidiParam();
        param->getAutomator()->setEnabled (true);
        // The swing puts the value object away from the base value.
        param->getValueObject()->setValue (-16.0f);
        param->getValueObject()->setCurrentRange (-30.0f, -18.0f);
    });
}
} // namespace
