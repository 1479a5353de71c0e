/*
 * Drives the wave display that doubles as an X/Y pad: mouse positions become parameter values, the
 * chooser sets the generator's wave type, and painting moves values from the generator's display
 * FIFO into the trace. Components are built, driven and destroyed on the message thread through
 * runOnMessageThread. Chooser changes can arrive after the call that made them, so the chooser
 * test returns to the test thread to wait between its steps. The picture checks render a snapshot
 * and read pixels at positions worked out from the view's size. The last test covers the painter
 * of the pad's handle on its own.
 */
#include "effects/modulation/WaveGeneratorGraph.h"

#include "core/MidiParam.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownView;
using testing_support::waitFor;

namespace
{
// The size divides into whole pixels, with the centre at (144, 96) and a quarter at (72, 48), and
// the drag and pixel checks depend on that. Mouse positions in the tests are relative to the
// graph, not to this origin.
juce::Rectangle<int> waveGraphTestPlace()
{
    return { 100, 100, 288, 192 };
}

// A generator that has run for a while at 44.1 kHz: its display FIFO holds values.
void waveGraphTestRun (WaveGenerator& generator, int samples)
{
    generator.prepare (44100.0f);
    // The frequency is a phase increment in radians per sample: 2 Hz at 44.1 kHz is about
    // 0.000285.
    generator.setFrequency ((float) (juce::MathConstants<double>::twoPi * 2.0 / 44100.0));

    // The last block takes the remainder: 44100 samples make 86 blocks of 512 and one of 68.
    for (int done = 0; done < samples; done += 512)
        generator.advance (juce::jmin (512, samples - done));
}

TEST (WaveGeneratorGraph, APressAtTheTopLeftSetsTheBottomOfXAndAllOfYInsideGestures)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        MidiParam rate ("Freq", MidiParam::Range (0.1f, 10.0f));
        MidiParam depth ("Range", MidiParam::Range (0.0f, 100.0f));
        // Both start away from their limits, so a press that set nothing would fail the checks
        // below.
        rate.setPlainValue (5.0f);
        depth.setPlainValue (20.0f);

        WaveGenerator generator;
        WaveGeneratorGraph graph (&generator);
        graph.xParam = &rate;
        graph.yParam = &depth;
        ShownView shown (graph, waveGraphTestPlace());

        shown.mouseMove ({ 100, 100 });
        EXPECT_TRUE (graph.waveCombo.isVisible()) << "shown while the mouse is over the graph";

        shown.mouseDown ({ 0, 0 });
        EXPECT_TRUE (rate.isGesturing());
        EXPECT_TRUE (depth.isGesturing());
        // X grows to the right and Y grows upwards, so the top left corner means the minimum of X
        // and the maximum of Y.
        EXPECT_FLOAT_EQ (rate.getPlainValue(), 0.1f);
        EXPECT_FLOAT_EQ (depth.getPlainValue(), 100.0f);
        EXPECT_FALSE (graph.waveCombo.isVisible()) << "the chooser fades out for the drag";

        // Outside the graph both stay at their limits.
        shown.mouseDrag ({ -40, -40 });
        EXPECT_FLOAT_EQ (rate.getPlainValue(), 0.1f);
        EXPECT_FLOAT_EQ (depth.getPlainValue(), 100.0f);

        // Past the right and bottom edges of the 288 by 192 view, so each parameter stops at its
        // opposite limit.
        shown.mouseDrag ({ 400, 300 });
        EXPECT_FLOAT_EQ (rate.getPlainValue(), 10.0f);
        EXPECT_FLOAT_EQ (depth.getPlainValue(), 0.0f);

        shown.mouseDrag ({ 144, 96 });
        // 144 / 288 and 1 - 96 / 192 both give 0.5. The comparison uses normalised values, so it
        // does not depend on how a range maps them to plain ones.
        EXPECT_NEAR (rate.getNormalisedValue(), 0.5f, 0.01f);
        EXPECT_NEAR (depth.getNormalisedValue(), 0.5f, 0.01f);

        shown.mouseUp ({ 144, 96 });
        EXPECT_FALSE (rate.isGesturing());
        EXPECT_FALSE (depth.isGesturing());
        EXPECT_TRUE (graph.waveCombo.isVisible()) << "and back in on release";
    }));
}

TEST (WaveGeneratorGraph, WithoutBothParametersAPressChangesNothing)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        MidiParam rate ("Freq", MidiParam::Range (0.1f, 10.0f));
        rate.setPlainValue (5.0f);

        WaveGeneratorGraph graph (nullptr);
        // Only X is bound. The pad needs both parameters before it starts a gesture or writes a
        // value, so a press must not move X alone.
        graph.xParam = &rate;
        ShownView shown (graph, waveGraphTestPlace());

        shown.mouseDown ({ 0, 0 });
        EXPECT_FALSE (rate.isGesturing());
        shown.mouseUp ({ 0, 0 });
        EXPECT_FLOAT_EQ (rate.getPlainValue(), 5.0f);
    }));
}

TEST (WaveGeneratorGraph, TheChooserSetsTheWaveTypeAndANewGeneratorUnbindsThePad)
{
    // Declared before the graph, so both generators outlive it even if the test returns early.
    WaveGenerator first, second;
    second.setWaveType (WaveGenerator::triangle);
    // Held outside the lambdas because the same graph has to survive several separate visits to
    // the message thread.
    std::unique_ptr<WaveGeneratorGraph> graph;
    MidiParam x ("x", MidiParam::Range()), y ("y", MidiParam::Range());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        graph = std::make_unique<WaveGeneratorGraph> (&first);
        EXPECT_EQ (graph->getTimerInterval(), 50);
        EXPECT_EQ (graph->waveCombo.getName(), "wave");
        // The constructor takes the chooser's selection from the generator it is given.
        EXPECT_EQ (graph->waveCombo.selectedIndex, first.getWaveType());
        EXPECT_FALSE (graph->waveCombo.isVisible()) << "first shown on hover";

        graph->waveCombo.setSelectedIndex (WaveGenerator::sawUp);
    }));

    // The new selection reaches the generator through the message queue, so the test thread polls
    // for it while the message thread is free to deliver it.
    EXPECT_TRUE (waitFor ([&] { return first.getWaveType() == WaveGenerator::sawUp; }));

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        graph->xParam = &x;
        graph->yParam = &y;
        // Switching generators drops both parameter bindings, so the caller has to bind the pad
        // again afterwards.
        graph->setGenerator (&second);
        EXPECT_EQ (graph->xParam, nullptr);
        EXPECT_EQ (graph->yParam, nullptr);
        EXPECT_EQ (graph->waveCombo.selectedIndex, (int) WaveGenerator::triangle);
    }));

    // setGenerator also changed the chooser's selection. Any notification from that must be
    // delivered before the checks, or they would pass merely because nothing had arrived yet.
    testing_support::drainMessageQueue();

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        EXPECT_EQ (first.getWaveType(), (int) WaveGenerator::sawUp) << "the old generator is left alone";
        EXPECT_EQ (second.getWaveType(), (int) WaveGenerator::triangle);

        // Without a generator the chooser changes nothing.
        graph->setGenerator (nullptr);
        graph->waveCombo.setSelectedIndex (WaveGenerator::square);
    }));

    // Drained for the same reason: a late change must have had its chance to reach the previous
    // generator.
    testing_support::drainMessageQueue();
    EXPECT_EQ (second.getWaveType(), (int) WaveGenerator::triangle);
    // The graph is a component with a timer, so it is destroyed on the message thread rather than
    // when the test function ends.
    runOnMessageThread ([&] { graph.reset(); });
}

TEST (WaveGeneratorGraph, APaintTakesTheWaitingValuesIntoTheTraceOnlyWhenMoreThanTenWait)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        WaveGenerator generator;
        generator.setWaveType (WaveGenerator::square);
        WaveGeneratorGraph graph (&generator);
        ShownView shown (graph, waveGraphTestPlace());
        const auto background = graph.findColour (StyleSheet::deepBackgroundColorId);

        // Ten values wait: the picture stays as it was and the values stay waiting.
        waveGraphTestRun (generator, 200);
        // One value is stored for every 20 samples, so 200 samples give exactly ten, the largest
        // count that a paint still leaves waiting.
        ASSERT_EQ (generator.getDisplayFifo().getNumReady(), 10);
        auto image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (generator.getDisplayFifo().getNumReady(), 10);

        // A second's worth: taken, and drawn as a trace at the right edge.
        generator.getDisplayFifo().setSize (4096);
        waveGraphTestRun (generator, 44100);
        ASSERT_GT (generator.getDisplayFifo().getNumReady(), 512);
        image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
        // A single paint empties the FIFO, even with more than 512 values waiting.
        EXPECT_EQ (generator.getDisplayFifo().getNumReady(), 0);

        // A full-scale square spans the middle half: columns across the right
        // part show pixels far from the background at a quarter or three quarters of the height.
        int traced = 0;

        // Looks at 130 columns and counts each at most once, because the inner loop stops at its
        // first contrasting pixel. Rows 40 to 151 include the square's levels at 192 / 4 = 48 and
        // 3 * 192 / 4 = 144.
        for (int x = 150; x < 280; ++x)
            for (int y = 40; y < 152; ++y)
                if (std::abs (image.getPixelAt (x, y).getBrightness() - background.getBrightness()) > 0.3f)
                {
                    ++traced;
                    break;
                }

        EXPECT_GT (traced, 100);
    }));
}

TEST (WaveGeneratorGraph, WithoutAGeneratorItIsAPlainPanelAndTheControlPointFollowsThePad)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        MidiParam x ("x", MidiParam::Range()), y ("y", MidiParam::Range());
        x.setPlainValue (0.25f);
        y.setPlainValue (0.75f);

        WaveGeneratorGraph graph (nullptr);
        // Black and pure red make the red channel alone enough to tell the handle from the panel.
        graph.setColour (StyleSheet::deepBackgroundColorId, juce::Colours::black);
        graph.setColour (StyleSheet::accentColorId, juce::Colours::red);
        ShownView shown (graph, waveGraphTestPlace());

        auto image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
        EXPECT_LT (image.getPixelAt (144, 96).getRed(), 0x60) << "dark panel, no handle";

        graph.xParam = &x;
        graph.yParam = &y;
        image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);

        // (0.25 w, h - 0.75 h) = (72, 48).
        const auto handle = image.getPixelAt (72, 48);
        EXPECT_GT (handle.getRed(), handle.getGreen() + 60) << handle.toDisplayString (true);
        // The centre stays dark, so the handle was drawn at the parameters' position and not at a
        // default one.
        EXPECT_LT (image.getPixelAt (144, 96).getRed(), 0x60);
    }));
}

TEST (ViewPainters, ControlPointIsAClippedCircleAndNothingOnATinyView)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        juce::Component view;
        view.setColour (StyleSheet::accentColorId, juce::Colours::red);

        auto render = [&] (int w, int h, float x, float y)
        {
            view.setSize (w, h);
            // The image starts fully transparent, so any alpha found in it was put there by
            // drawControlPoint.
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);
            drawControlPoint (g, view, x, y);
            return image;
        };

        auto image = render (100, 50, 0.5f, 0.5f);
        // Pixel colours are read back without premultiplied alpha, so the red stays near full
        // although the fill is only about 0.6 opaque.
        EXPECT_GE (image.getPixelAt (50, 25).getRed(), 0xf0);
        EXPECT_NEAR (image.getPixelAt (50, 25).getFloatAlpha(), 0.6f, 0.05f);
        // Eight pixels below the centre at y = 25, beyond the radius of five.
        EXPECT_EQ (image.getPixelAt (50, 33).getAlpha(), 0) << "10 pixels across";

        // The outline makes the rim more opaque than the fill.
        int rim = 0;

        // Takes the strongest alpha near the radius, since antialiasing spreads the outline over
        // neighbouring pixels. The fill alone would give about 0.6 * 255 = 153, below the 0xa0 =
        // 160 asked for.
        for (int x = 52; x <= 56; ++x)
            rim = juce::jmax (rim, (int) image.getPixelAt (x, 25).getAlpha());

        EXPECT_GT (rim, 0xa0) << "outlined at the edge";

        // At a corner the handle is cut at the inset clip.
        image = render (100, 50, 0.0f, 1.0f);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_GT (image.getPixelAt (2, 2).getAlpha(), 0);

        // One short side is enough: the width of 9 suppresses the handle although the height is
        // 40.
        image = render (9, 40, 0.5f, 0.5f);
        EXPECT_EQ (image.getPixelAt (4, 20).getAlpha(), 0) << "nothing below 10 pixels";
    }));
}
} // namespace
