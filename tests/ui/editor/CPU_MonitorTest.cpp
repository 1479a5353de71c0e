/*
 * Checks the load meter by setting the processor's load, painting the meter into an image and
 * comparing the smoothed value and single pixels. Each paint also advances the smoothing, so the
 * order and number of paints decide the expected values.
 */
#include "ui/editor/CPU_Monitor.h"

#include "core/TestProcessor.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::runOnMessageThread;

namespace
{
juce::Image cpuMonitorPaint (CPU_Monitor& meter)
{
    // Starts cleared, in a software image, so that pixels can be read back directly after the
    // paint.
    juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    meter.paint (g);
    return image;
}

TEST (CPU_MonitorTest, SmoothingColourAndFill)
{
    testing_support::MessageThreadOwned<> proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        CPU_Monitor meter (proc.object.get());
        meter.setSize (50, 18);
        const auto deep = meter.findColour (StyleSheet::deepBackgroundColorId);

        // A peak shows at once; a lower load pulls the shown one down by 5 % of the gap per paint.
        const struct
        {
            // Each row starts from the value the row before left: 0.95 × 1.0 + 0.05 × 0.3 = 0.965.
            // A load of 2 shows as 1, while -1 enters the smoothing unclamped: 0.95 - 0.05 = 0.9.
            float load, shown;
        } steps[] = { { 1.0f, 1.0f }, { 0.3f, 0.965f }, { 0.3f, 0.93175f }, { 0.95f, 0.95f }, { 2.0f, 1.0f },
                      { -1.0f, 0.9f } };

        for (const auto& s : steps)
        {
            proc->cpuLoad = s.load;
            // The picture is dropped; the paint is needed because it updates shownLoad.
            cpuMonitorPaint (meter);
            EXPECT_NEAR (meter.shownLoad, s.shown, 1.0e-5f) << s.load;
        }

        // Shown 0.6 over a raw 0.4 stays green; the bar is w × shown wide, alpha round (shown × 255).
        meter.shownLoad = 0.6f / 0.95f - 0.4f * 0.05f / 0.95f; // so that this paint shows 0.6
        proc->cpuLoad = 0.4f;
        auto image = cpuMonitorPaint (meter);
        EXPECT_NEAR (meter.shownLoad, 0.6f, 1.0e-5f);
        const auto expectedBar = deep.overlaidWith (juce::Colour (0xff008000).withAlpha ((juce::uint8) 153));
        const auto inBar = image.getPixelAt (2, 1);
        EXPECT_NEAR (inBar.getRed(), expectedBar.getRed(), 1);
        EXPECT_NEAR (inBar.getGreen(), expectedBar.getGreen(), 1);
        EXPECT_NEAR (inBar.getBlue(), expectedBar.getBlue(), 1);
        EXPECT_EQ (image.getPixelAt (29, 1), inBar);  // 50 × 0.6 = 30 px
        // Columns 29 and 31 lie on either side of the bar's end at 30, so rounding there does not
        // decide the result.
        EXPECT_EQ (image.getPixelAt (31, 1), deep);

        // A NaN load draws the background only.
        proc->cpuLoad = std::numeric_limits<float>::quiet_NaN();
        const auto before = meter.shownLoad;
        image = cpuMonitorPaint (meter);

        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), deep) << x << "," << y;

        // The next paint smooths from this value, so a NaN stored here would carry over into later
        // loads.
        EXPECT_EQ (meter.shownLoad, before);
    }));
}

TEST (CPU_MonitorTest, HighLoadTurnsTheBarTowardsRed)
{
    testing_support::MessageThreadOwned<> proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        CPU_Monitor meter (proc.object.get());
        meter.setSize (50, 18);
        proc->cpuLoad = 1.0f;
        // One paint is enough, since a rising load is shown at once.
        const auto image = cpuMonitorPaint (meter);
        const auto bar = image.getPixelAt (1, 1);
        EXPECT_GT (bar.getRed(), 200);
        EXPECT_LT (bar.getGreen(), 40);
    }));
}
} // namespace
