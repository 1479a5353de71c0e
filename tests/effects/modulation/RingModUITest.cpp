/*
 * Builds the ring modulator's editor on the message thread, shows it in a test view and checks its
 * layout, its switches and its circular scope. Clicks go through the view to the editor and are
 * checked on the processor's parameters; changes made on the processor are checked on the editor.
 * Scope values travel the other way, from the processor's fifo into an image that paint fades and
 * draws on. Tests that span several message-thread calls keep the editor and view outside them,
 * and take down the view first, then the editor, before the effect goes.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/CircleScope.h"
#include "effects/modulation/RingModProcessor.h"
#include "effects/modulation/RingModUI.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/Snapshot.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;
using RingRect = juce::Rectangle<int>;
using RingParams = RingModProcessor;

// Allows one pixel of rounding on each side; what names the part, as many rectangles are checked
// in one test.
void ringModUIExpectNear (const RingRect& actual, const RingRect& expected, const char* what)
{
    EXPECT_LE (std::abs (actual.getX() - expected.getX()), 1) << what << " " << actual.toString();
    EXPECT_LE (std::abs (actual.getY() - expected.getY()), 1) << what << " " << actual.toString();
    EXPECT_LE (std::abs (actual.getWidth() - expected.getWidth()), 1) << what << " " << actual.toString();
    EXPECT_LE (std::abs (actual.getHeight() - expected.getHeight()), 1) << what << " " << actual.toString();
}

TEST (RingModUI, LayoutAtItsEditorSize)
{
    FactoryEffect e (RingParams::ringModTypeCode);
    auto& r = *dynamic_cast<RingParams*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<RingModUI> ui (dynamic_cast<RingModUI*> (r.createUI()));
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), RingRect (0, 0, 620, 400));
        // The view is declared after the editor it shows, so it is destroyed first when the lambda
        // ends.
        ShownView shown (*ui, { 60, 60, 620, 400 });

        // Across, 13 + 413 + 193 comes to 619 of 620; down, 387 + 13 fills the 400.
        ringModUIExpectNear (ui->getSlider (RingParams::mixIndex)->getBounds(), { 0, 0, 13, 387 }, "Mix");
        ringModUIExpectNear (ui->getScope().getBounds(), { 13, 0, 413, 387 }, "scope");
        ringModUIExpectNear (ui->getSlider (RingParams::freqIndex)->getBounds(), { 13, 387, 413, 13 }, "Freq");
        ringModUIExpectNear (ui->getWaveGraph().getBounds(), { 426, 0, 193, 100 }, "wave graph");

        const int buttonX[] = { 430, 493, 556 };
        // Row k belongs to button k: 0 is the flanger, 1 the chorus and 2 the filter. The next
        // test uses the same button numbers.
        const int columns[3][3] = { { RingParams::flangerMixIndex, RingParams::flangerFreqIndex, RingParams::flangerFeedbackIndex },
                                    { RingParams::chorusMixIndex, RingParams::chorusFreqIndex, RingParams::chorusDepthIndex },
                                    { RingParams::filterMixIndex, RingParams::filterFreqIndex, RingParams::filterResIndex } };

        for (int k = 0; k < 3; ++k)
        {
            ringModUIExpectNear (ui->getButton (k).getBounds(), { buttonX[k], 152, 63, 20 }, "button");

            for (int j = 0; j < 3; ++j)
            {
                // The knobs start at 172, 248 and 324, and the last ends at 400, the bottom edge
                // of the editor.
                ringModUIExpectNear (ui->getSlider (columns[k][j])->getBounds(), { buttonX[k], 172 + 76 * j, 63, 76 }, "knob");
                EXPECT_FALSE (ui->getSlider (columns[k][j])->isEnabled()) << "its effect starts off";
            }
        }

        // The scope must hold the processor's own parameter objects, because pressing in it sets
        // them directly.
        EXPECT_EQ (ui->getScope().freqParam, r.getParameterById (RingParams::freqIndex));
        EXPECT_EQ (ui->getScope().mixParam, r.getParameterById (RingParams::mixIndex));
    }));
}

TEST (RingModUI, ButtonsAndAutomationSwitchTheEffectsAndTheirColumns)
{
    FactoryEffect e (RingParams::ringModTypeCode);
    auto& r = *dynamic_cast<RingParams*> (e.get());
    // Both live across several calls to the message thread, so they are declared out here and
    // reset by hand in the last call; otherwise they would be destroyed on the test's thread.
    std::unique_ptr<RingModUI> ui;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        ui.reset (dynamic_cast<RingModUI*> (r.createUI()));
        shown = std::make_unique<ShownView> (*ui, RingRect (60, 60, 620, 400));
        // The centre is in the editor's coordinates, so the editor is passed as the component the
        // point refers to.
        shown->click (ui->getButton (1).getBounds().getCentre(), ui.get());
        EXPECT_EQ (r.getParameterById (RingParams::chorusEnableIndex)->getPlainValue(), 1.0f);
        EXPECT_TRUE (ui->getSlider (RingParams::chorusDepthIndex)->isEnabled());
        // The flanger's column has to stay off, which shows that a button switches its own column
        // and not all three.
        EXPECT_FALSE (ui->getSlider (RingParams::flangerMixIndex)->isEnabled());

        // From outside the editor: the processor's change message updates it,
        // once the parameter's notice has been delivered (a notifier tick).
        r.getParameterById (RingParams::filterEnableIndex)->setPlainValue (1.0f);
    });

    // The wait runs on the test's thread and visits the message thread briefly for each look at
    // the button. Waiting on the message thread itself would hold up the very notice it waits for.
    EXPECT_TRUE (waitFor ([&]
                          {
                              bool on = false;
                              runOnMessageThread ([&] { on = ui->getButton (2).getToggleState(); });
                              return on;
                          }));

    runOnMessageThread ([&]
    {
        // The column must follow a change made from outside just as it follows a click.
        EXPECT_TRUE (ui->getSlider (RingParams::filterResIndex)->isEnabled());

        ui->getWaveGraph().waveCombo.setSelectedIndex (3);

        // A change message of the effect (a parameter notice) arriving before
        // the choice has reached the listeners keeps the choice.
        r.sendSynchronousChangeMessage();
    });

    // Lets the combo box's pending notice be delivered, so the wave type below is read after the
    // choice has reached the generator.
    drainMessageQueue();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (r.carrier.generator.getWaveType(), 3);
        // The view was built around the editor, so it goes first.
        shown.reset();
        ui.reset();
    });
}

TEST (CircleScope, PressesSetTheRateAndTheMixAndTheAngleStepNeverRestsNearZero)
{
    FactoryEffect e (RingParams::ringModTypeCode);
    auto& r = *dynamic_cast<RingParams*> (e.get());
    std::unique_ptr<RingModUI> ui;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        ui.reset (dynamic_cast<RingModUI*> (r.createUI()));
        shown = std::make_unique<ShownView> (*ui, RingRect (60, 60, 620, 400));
        auto& scope = ui->getScope();

        // A press at the left edge gives the lowest rate; the height of 200 is there just to stay
        // away from the top and bottom.
        shown->mouseDown ({ 0, 200 }, &scope);
        shown->mouseUp ({ 0, 200 }, &scope);
        EXPECT_FLOAT_EQ (r.getParameterById (RingParams::freqIndex)->getNormalisedValue(), 0.0f);

        // A press at the top edge gives the full mix, so the vertical axis runs upwards, against
        // the direction of screen coordinates.
        shown->mouseDown ({ 200, 0 }, &scope);
        shown->mouseUp ({ 200, 0 }, &scope);
        EXPECT_FLOAT_EQ (r.getParameterById (RingParams::mixIndex)->getNormalisedValue(), 1.0f);
    });

    // Each paint moves the step by a random amount of up to 0.0005 either way.
    // Started from a table of steps around zero, about one paint in six lands
    // within 0.0001 of it and must be pushed out; after every paint the step
    // stays clear of zero. (A free walk from 0.2 reaches zero only now and
    // then, which took 10,000 paints of the whole 600 x 600 image.)
    float smallest = 1.0f;

    runOnMessageThread ([&]
    {
        auto& scope = ui->getScope();
        // The canvas has the scope's own size, and paint is called on it directly, so the test
        // need not wait for repaints.
        juce::Image canvas (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true);
        juce::Graphics g (canvas);

        for (int i = 0; i < 200; ++i)
        {
            // 25 starting steps run from -0.0006 to 0.0006, 0.00005 apart, with the thirteenth at
            // about zero; 200 paints go through them eight times. The step is set afresh before
            // each paint, so one result does not influence the next.
            scope.angleStep = -0.0006f + 0.0012f * (float) (i % 25) / 24.0f;
            scope.paint (g);
            // Read after paint, so this records the step that paint left behind and not the one
            // set above.
            smallest = juce::jmin (smallest, std::abs (scope.angleStep));
        }
    });

    EXPECT_GT (smallest, 0.0001f);

    runOnMessageThread ([&]
    {
        shown.reset();
        ui.reset();
    });
}

TEST (CircleScope, FewerThanTenValuesDrawNoTraceButTheImageStillFades)
{
    FactoryEffect e (RingParams::ringModTypeCode);
    auto& r = *dynamic_cast<RingParams*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        std::unique_ptr<RingModUI> ui (dynamic_cast<RingModUI*> (r.createUI()));
        ShownView shown (*ui, { 60, 60, 620, 400 });
        auto& scope = ui->getScope();
        // The image starts fully opaque, so any fading shows as an alpha below 255.
        scope.image.clear (scope.image.getBounds(), juce::Colours::white);

        // Nine values are one short of the ten needed for a trace.
        float values[9] = { 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f };
        r.scopeFifo.write (values, 9);
        juce::Image canvas (juce::Image::ARGB, scope.getWidth(), scope.getHeight(), true);
        juce::Graphics g (canvas);
        scope.paint (g);

        EXPECT_EQ (scope.lastTracePoints, 0);
        EXPECT_LT (scope.image.getPixelAt (5, 5).getAlpha(), 255) << "the image fades";
        // The nine values are taken from the fifo although nothing is drawn, so they do not add up
        // with later ones to make a trace.
        EXPECT_EQ (r.scopeFifo.getNumReady(), 0);
    }));
}

TEST (CircleScope, SnapshotAfterTwoSecondsOfTrace)
{
    FactoryEffect e (RingParams::ringModTypeCode);
    auto& r = *dynamic_cast<RingParams*> (e.get());
    std::unique_ptr<RingModUI> ui;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        // Set before the editor is made. At 1/64 of a measure the carrier is half as fast as at
        // the 1/128 used in the processor's tests.
        r.getParameterById (RingParams::freqIndex)->setPlainValue (1.0f / 64.0f);
        ui.reset (dynamic_cast<RingModUI*> (r.createUI()));
        shown = std::make_unique<ShownView> (*ui, RingRect (60, 60, 620, 400));
    });

    {
        // The inner block limits the life of the rendering object, so it is gone before the
        // snapshot is taken.
        RenderingThread rendering (r);
        // Called from the test's thread, which leaves the message thread free to run the scope's
        // timers meanwhile.
        letTimersRun (2000);
    }

    runOnMessageThread ([&]
    {
        const auto file = writeSnapshot (*ui, "ringmod-scope");
        // The test asks that a file was written; the picture itself is not compared with anything.
        EXPECT_TRUE (file.existsAsFile());
        shown.reset();
        ui.reset();
    });
}
} // namespace
