/*
 * Builds the delay's editor around a factory-made effect and checks where its controls sit and
 * what its two tap charts draw. Each test does its editor work in one message-thread callback:
 * make the editor, show it in a window, then inspect or drag it. The effect is created outside
 * that callback, so it outlives the editor that refers to its parameters and taps. Curves are
 * judged from the path a chart holds after painting, not from pixels.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/DelayUI.h"
#include "plugin/MySharedData.h"
#include "support/ShownView.h"
#include "ui/Snapshot.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using P = DelayProcessor;
using R = juce::Rectangle<int>;

// At 550 x 250: columns of 125, rows of 20, the charts 250 x 170; at 150
// high the rows shrink to 18 and the charts keep h - 4r.
// The editor as the delay's createUI makes it; message thread.
std::unique_ptr<DelayUI> delayUiMade (P& delay)
{
    MySharedData::ensureStyleSheet();
    std::unique_ptr<juce::Component> made (delay.createUI());
    // A component of another type comes back as null here, so both tests assert on the pointer
    // before using it.
    return std::unique_ptr<DelayUI> (dynamic_cast<DelayUI*> (made.release()));
}

TEST (DelayUI, LayoutAtTwoHeights)
{
    FactoryEffect e (P::delayTypeCode, 48000.0);
    auto& delay = *dynamic_cast<P*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto made = delayUiMade (delay);
        auto* ui = made.get();
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), R (0, 0, 550, 250));
        // Declared after the editor's owner, so it is destroyed first and never refers to a
        // deleted editor.
        ShownView shown (*ui, { 60, 60, 550, 250 });

        // Four columns of 125 take 500 of the 550 pixels; Dry and Wet share the rest. Down the
        // height, two rows of 20, the 170 chart and two more rows add up to 250.
        const struct
        {
            int index;
            R bounds;
        } places[] = {
            { P::tapIndex (0, P::tapGain), R (0, 0, 125, 20) },        { P::tapIndex (0, P::tapPan), R (0, 20, 125, 20) },
            { P::tapIndex (0, P::tapFeedback), R (125, 0, 125, 20) },  { P::tapIndex (0, P::tapTime), R (125, 20, 125, 20) },
            { P::tapIndex (0, P::tapFreq), R (0, 210, 125, 20) },      { P::tapIndex (0, P::tapRes), R (125, 210, 125, 20) },
            { P::tapIndex (0, P::tapLfoFreq), R (0, 230, 125, 20) },   { P::tapIndex (0, P::tapLfoAmount), R (125, 230, 125, 20) },
            { P::tapIndex (1, P::tapGain), R (250, 0, 125, 20) },      { P::tapIndex (1, P::tapPan), R (250, 20, 125, 20) },
            { P::tapIndex (1, P::tapFeedback), R (375, 0, 125, 20) },  { P::tapIndex (1, P::tapTime), R (375, 20, 125, 20) },
            { P::tapIndex (1, P::tapFreq), R (250, 210, 125, 20) },    { P::tapIndex (1, P::tapRes), R (375, 210, 125, 20) },
            { P::tapIndex (1, P::tapLfoFreq), R (250, 230, 125, 20) }, { P::tapIndex (1, P::tapLfoAmount), R (375, 230, 125, 20) },
            { P::dryIndex, R (505, 31, 20, 187) },                     { P::wetIndex, R (525, 31, 20, 187) },
        };

        for (const auto& p : places)
        {
            EXPECT_EQ (ui->getSlider (p.index)->getBounds(), p.bounds) << p.index;
            EXPECT_TRUE (ui->getSlider (p.index)->isVisible()) << p.index;
        }

        // Covers the unplaced sliders too: slider i must be bound to parameter i even when it is
        // never shown.
        for (int i = 0; i < delay.getParameterCount(); ++i)
            EXPECT_EQ (ui->getSlider (i)->getMidiParam(), delay.getParameterById (i)) << i;

        // The cast gives the braced list a single element type, without which its type could not
        // be deduced.
        for (const int unplaced : { (int) P::enabledIndex, P::tapIndex (0, P::tapOffset), P::tapIndex (1, P::tapOffset) })
        {
            // Never placed: what remains is the 10 x 10 a slider gives itself.
            EXPECT_LE (ui->getSlider (unplaced)->getRight(), 10) << unplaced;
            EXPECT_LE (ui->getSlider (unplaced)->getBottom(), 10) << unplaced;
            EXPECT_FALSE (ui->getSlider (unplaced)->isVisible()) << unplaced;
        }

        for (int t = 0; t < P::numTaps; ++t)
        {
            EXPECT_EQ (ui->getChart (t)->getBounds(), R (250 * t, 40, 250, 170)) << t;
            // Compares addresses: the chart must work on the tap's own filter, not on a copy.
            EXPECT_EQ (ui->getChart (t)->filter, &delay.getTap (t));
            EXPECT_TRUE (ui->getChart (t)->typeSelector.isVisible()) << t;
        }

        // setSize lays the children out before it returns, so the new bounds can be read at once.
        // Four rows of 18 leave 150 - 72 = 78 for the chart, which puts the last row at 36 + 78 +
        // 18 = 132.
        ui->setSize (550, 150);
        EXPECT_EQ (ui->getSlider (P::tapIndex (0, P::tapTime))->getBounds(), R (125, 18, 125, 18));
        EXPECT_EQ (ui->getSlider (P::tapIndex (1, P::tapLfoAmount))->getBounds(), R (375, 132, 125, 18));
        EXPECT_EQ (ui->getChart (1)->getBounds(), R (250, 36, 250, 78));
        // An eighth and three quarters of the height, rounded down, fit both sizes: 18.75 and
        // 112.5 here, 31.25 and 187.5 at 250.
        EXPECT_EQ (ui->getSlider (P::wetIndex)->getBounds(), R (525, 18, 20, 112));
    }));
}

// Where the drawn curve peaks, as a proportion of the chart's width: the taps
// are band-passes, whose peak stands at the cut-off the curve is drawn for.
float delayUiPeak (const BrickWallChart& chart)
{
    // The stored path is already in drawn coordinates; the inverse brings its points back to where
    // x is a proportion of the width and a larger y is a higher level.
    const auto toCurve = chart.pathTransform.inverted();
    juce::Path::Iterator it (chart.responsePath);
    bool first = true;
    // An empty path returns -1, which no handle position comes near, so the caller's check fails.
    float peakX = -1.0f, peak = -1.0f;

    while (it.next())
    {
        // The curve is the first sub-path; empty ones after it only widen the extent.
        if (it.elementType == juce::Path::Iterator::startNewSubPath && ! first)
            break;

        first = false;
        float x = it.x1, m = it.y1;
        toCurve.transformPoint (x, m);

        // Strictly greater, so the first of several equal points wins.
        if (m > peak)
        {
            peak = m;
            peakX = x;
        }
    }

    return peakX;
}

// With no audio running, each tap's curve follows its own "Freq" and "Res",
// and dragging a tap's handle takes the curve along: the handle sits at the
// curve's peak.
TEST (DelayUI, EachTapsCurveFollowsItsHandleWithoutAudio)
{
    FactoryEffect e (P::delayTypeCode, 48000.0);
    auto& delay = *dynamic_cast<P*> (e.get());

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto made = delayUiMade (delay);
        auto* ui = made.get();
        ASSERT_NE (ui, nullptr);
        ShownView shown (*ui, { 60, 60, 550, 250 });

        auto handleOf = [&] (int tap)
        {
            return AutoFilterProcessor::frequencyToProportion (delay.getTap (tap).freqParam->getPlainValue());
        };

        // Paints into a throwaway image, because the path has to be read after a draw with the
        // current parameter values.
        auto paintChart = [&] (int tap)
        {
            auto* chart = ui->getChart (tap);
            juce::Image image (juce::Image::ARGB, chart->getWidth(), chart->getHeight(), true);
            juce::Graphics g (image);
            chart->paint (g);
            return delayUiPeak (*chart);
        };

        // The tolerance of 0.02 is 5 pixels on a chart 250 wide. The peak is returned so that
        // later checks can compare positions.
        auto expectPeakAtHandle = [&] (int tap, const char* when)
        {
            const float peak = paintChart (tap);
            EXPECT_NEAR (peak, handleOf (tap), 0.02f) << when << ", tap " << tap;
            return peak;
        };

        // Each tap's band-pass at its own frequency (3 kHz and 18 kHz).
        const float peak1 = expectPeakAtHandle (0, "at the start");
        const float peak2 = expectPeakAtHandle (1, "at the start");
        // Fails if both charts draw the same tap's curve.
        EXPECT_GT (peak2 - peak1, 0.2f);

        auto& chart = *ui->getChart (0);
        // Position inside the chart: x follows the frequency, and y is flipped because pixels
        // count downwards, so a higher resonance value sits nearer the top.
        const juce::Point<int> handle ((int) (handleOf (0) * (float) chart.getWidth()),
                                       (int) ((1.0f - delay.getTap (0).resParam->getValue()) * (float) chart.getHeight()));
        // The target is (62, 56) in a 250 x 170 chart, a quarter of the way across and so well
        // left of the 3 kHz start.
        shown.drag (handle, { chart.getWidth() / 4, chart.getHeight() / 3 }, &chart);

        EXPECT_LT (delay.getTap (0).freqParam->getPlainValue(), 1500.0f);
        const float dragged = expectPeakAtHandle (0, "after the drag");
        // Needed besides the handle check, which would also pass if neither handle nor curve had
        // moved.
        EXPECT_LT (dragged, peak1 - 0.1f);
        expectPeakAtHandle (1, "after the other tap's drag");

        EXPECT_TRUE (writeSnapshot (*ui, "delay-editor-tap-curves").existsAsFile());
    }));
}
} // namespace
