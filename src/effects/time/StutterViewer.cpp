/*
 * Draws a glitch processor's input level over one bar as a mirrored envelope, with the stretch
 * outside the grain dimmed and lines at the grain's ends and the play position. Each paint first
 * gathers the processor's positions and the shared tempo state into a Frame, and paintFrame then
 * draws from that. Positions are folded into one bar by barX and levels are put on a logarithmic
 * scale by levelFor, whose NaN result tells paintEnvelope to stop. The order of drawing matters:
 * envelope, dimming, lines, then the panel shading and the label on top.
 */
#include "effects/time/StutterViewer.h"

#include "effects/time/GlitchProcessor.h"
#include "effects/time/LevelOverview.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>
#include <vector>

namespace
{
constexpr float stutterViewerQuietestLog2 = -9.0f; // -54 dB draws as nothing
constexpr float stutterViewerLog2Range = 15.0f;    // up to +36 dB fills the half view
constexpr juce::uint8 stutterViewerDimAlpha = 0xbf;
constexpr juce::uint8 stutterViewerTextAlpha = 0x99;
constexpr float stutterViewerOutlineWidth = 1.5f;
} // namespace

StutterViewer::StutterViewer (GlitchProcessor* processorToShow)
    : processor (processorToShow),
      sharedData (MySharedData::getInstance())
{
    setOpaque (true);
    startTimer (repaintMs);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

// Maps log2 of the level from -9..6 to 0..1: an RMS of 1 gives 9 / 15 = 0.6 and 0.125 gives 6 / 15
// = 0.4. NaN is handed on for the caller to notice, and negative input returns early because its
// logarithm would be NaN too.
float StutterViewer::levelFor (float rms) noexcept
{
    if (std::isnan (rms))
        return rms;

    if (rms <= 0.0f)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (std::log2 (rms) - stutterViewerQuietestLog2) / stutterViewerLog2Range);
}

float StutterViewer::barX (double position, double samplesPerBar, int width) noexcept
{
    // Written as a negated comparison so that a NaN bar length is caught as well.
    if (! (samplesPerBar > 0.0) || ! std::isfinite (position))
        return 0.0f;

    auto inBar = std::fmod (position, samplesPerBar);

    // fmod keeps the sign of the position. In a bar of 48000 samples and a view of 400 px, -12000
    // becomes 36000 and lands on x = 300.
    if (inBar < 0.0)
        inBar += samplesPerBar;

    return (float) (inBar / samplesPerBar * width);
}

StutterViewer::Frame StutterViewer::readFrame() const
{
    Frame frame;

    if (processor != nullptr)
    {
        frame.overview = &processor->getOverview();
        frame.grainStart = processor->getGrainStart();
        frame.grainEnd = processor->getGrainEnd();
        frame.playPosition = processor->getPlayPosition();
    }

    // The glitch's own bar: it keeps extreme tempos within a minute.
    frame.samplesPerBar = processor != nullptr ? (double) processor->samplesPerBar() : (double) sharedData->getSamplesPerBar();
    const auto bpm = sharedData->playHead.getStoredPosition().getBpm().orFallback (0.0);
    frame.showReadLine = bpm > 0.0 && sharedData->sampleRate.load (std::memory_order_relaxed) != 0.0;
    return frame;
}

void StutterViewer::paint (juce::Graphics& g)
{
    shiftColors();
    paintFrame (g, readFrame());
}

void StutterViewer::paintFrame (juce::Graphics& g, const Frame& frame)
{
    const int W = getWidth(), H = getHeight();
    const auto background = findColour (StyleSheet::deepBackgroundColorId);
    // The component is opaque and must cover its whole area, so this comes before the return for
    // small sizes.
    g.fillAll (background);

    if (W < smallestWidth || H < smallestHeight)
        return;

    if (frame.overview != nullptr)
        paintEnvelope (g, *frame.overview);

    const float top = 2.0f, bottom = (float) H - 2.0f;

    if (frame.samplesPerBar > 0.0)
    {
        const float a = barX (frame.grainStart, frame.samplesPerBar, W);
        const float e = barX (frame.grainEnd, frame.samplesPerBar, W);

        // Outside the span dimmed first, so that its end lines stay bright.
        g.setColour (background.withAlpha (stutterViewerDimAlpha));

        // A grain that crosses the bar line has its end left of its start. From 36000 to 60000 in
        // a bar of 48000 at 400 px, a is 300 and e is 100, so only the part from 100 to 300 lies
        // outside and is dimmed.
        if (a <= e)
        {
            g.fillRect (0.0f, 0.0f, a, (float) H);
            g.fillRect (e, 0.0f, (float) W - e, (float) H);
        }
        else
        {
            g.fillRect (e, 0.0f, a - e, (float) H);
        }

        g.setColour (findColour (StyleSheet::controlColorId));
        g.drawVerticalLine ((int) a, top, bottom);
        g.drawVerticalLine ((int) e, top, bottom);

        if (frame.showReadLine)
        {
            g.setColour (findColour (StyleSheet::accentColorId));
            g.drawVerticalLine ((int) barX (frame.playPosition, frame.samplesPerBar, W), top, bottom);
        }
    }

    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);

    g.setColour (findColour (StyleSheet::textColorId).withAlpha (stutterViewerTextAlpha));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Italic", 12.0f));
    g.drawText ("Input", juce::Rectangle<int> (4, 2, 50, 12), juce::Justification::centredLeft);
}

void StutterViewer::paintEnvelope (juce::Graphics& g, const LevelOverview& overview)
{
    const int W = getWidth();
    const float w = (float) W, mid = (float) getHeight() * 0.5f;

    const auto tint = findColour (StyleSheet::deepBackgroundColorId)
                          .withRotatedHue (0.1f)
                          .withBrightness (0.7f)
                          .withSaturation (0.7f);

    auto columnColour = [&] (int t, float level)
    {
        // 1 in the middle and 0 at both edges, so the colours fade to black sideways; at a quarter
        // of the width it is 0.5.
        const float towardsEnds = 1.0f - std::abs ((float) t - w * 0.5f) * 2.0f / w;
        const auto c = tint.withBrightness (0.2f + 0.8f * level).withRotatedHue (0.3f * (1.0f - level));
        return c.withBrightness (c.getBrightness() * towardsEnds);
    };

    // The columns run from right to left, and so does the fill: its stop at
    // 1 - t / W lies on column t.
    juce::ColourGradient fill (columnColour (W - 1, 0.0f), w, 0.0f, columnColour (1, 0.0f), 0.0f, 0.0f, false);

    // The path and the column levels are members, so their storage is reused from paint to paint.
    outline.clear();
    outline.preallocateSpace (4 * W + 8);
    outline.startNewSubPath (w, mid);

    // The upper half right to left, then its mirror back.
    columnLevels.resize ((size_t) W);
    // The leftmost column with a valid level; W means none was found.
    int last = W;

    for (int t = W - 1; t >= 1; --t)
    {
        const float level = levelFor (overview.getLevel ((double) t / W, (double) (t + 1) / W));

        if (std::isnan (level))
            break;

        // Kept for the way back, so that both halves show the same reading of the overview.
        columnLevels[(size_t) t] = level;
        outline.lineTo ((float) t, mid - level * mid);
        fill.addColour (1.0 - (double) t / W, columnColour (t, level));
        last = t;
    }

    // Column 0 is not read; when the levels reach column 1 the outline is taken on to the left
    // edge. After an early stop it closes at the last valid column instead.
    const float end = last == 1 ? 0.0f : (float) last;
    outline.lineTo (end, mid);

    // Starts at last because entries below it may be left from an earlier paint.
    for (int t = last; t < W; ++t)
        outline.lineTo ((float) t, mid + columnLevels[(size_t) t] * mid);

    outline.lineTo (w, mid);
    outline.closeSubPath();

    g.setGradientFill (fill);
    g.fillPath (outline);
    // A thin middle line in the same fill, which remains where the level is 0 and the envelope has
    // no height.
    g.fillRect (0.0f, mid - 0.5f, w, 1.0f);

    const auto glow = findColour (StyleSheet::textColorId);
    // Radial: the outline is brightest at the centre and fades to a faint tint at half the width.
    g.setGradientFill (juce::ColourGradient (glow, w * 0.5f, mid, tint.withAlpha (0.2f), 0.0f, mid, true));
    g.strokePath (outline, juce::PathStrokeType (stutterViewerOutlineWidth));
}
