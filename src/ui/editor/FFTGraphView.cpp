/*
 * Draws an analyser's spectrum into a persistent image and shows that image. The timer moves the
 * brightness level and requests a repaint; paint() then builds the curve, fades the old image,
 * draws the curve on it and shifts the result. Because the image changes inside paint(), each
 * extra repaint also advances the fade and the drift.
 */
#include "ui/editor/FFTGraphView.h"

#include "ui/look/StyleSheet.h"

#include <cmath>

juce::Component* FFTProcessor::createUI()
{
    return new FFTGraphView (*this);
}

FFTGraphView::FFTGraphView (FFTProcessor& processorToUse)
    : processor (processorToUse)
{
    trail.clear (trail.getBounds());
    curve.setUsingNonZeroWinding (true);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setSize (300, 300);
    buildGradient();
    startTimer (timerMs);
}

FFTGraphView::~FFTGraphView()
{
    stopTimer();
}

void FFTGraphView::resized()
{
    // Tiny sizes keep the old image. Otherwise the existing trail is stretched to the new size
    // rather than lost.
    if (getWidth() > 20 && getHeight() > 20)
        trail = trail.rescaled (getWidth(), getHeight());

    buildGradient();
}

void FFTGraphView::lookAndFeelChanged()
{
    resized();
}

void FFTGraphView::buildGradient()
{
    const auto base = juce::Colour (0xff800080).withSaturation (0.7f);
    const float b = findColour (StyleSheet::deepBackgroundColorId).getBrightness();
    // Bright on a dark background, dark on a bright one.
    const auto c = base.withBrightness (std::fmod (b + 0.6f, 1.0f) * 0.8f + 0.2f);

    // The stops lie in trail pixels, so the gradient must be rebuilt after the trail changes size.
    // It starts transparent at the left edge.
    gradient = juce::ColourGradient (c.withAlpha (0.0f), 0.0f, 0.0f, c.withRotatedHue (0.95f), (float) trail.getWidth(), 0.0f, false);

    for (int k = 1; k <= 4; ++k)
        gradient.addColour (0.2 * k, c.withRotatedHue (0.2f * (float) k));
}

void FFTGraphView::timerCallback()
{
    if (! isShowing())
        return;

    if (processor.isLive())
    {
        active = true;

        // Full brightness takes 10 ticks, half a second; fading out at 5 per tick takes a full
        // second.
        if (level < levelMaximum)
            level = juce::jmin (level + 10.0f, levelMaximum);
    }
    else
    {
        active = false;
        level = juce::jmax (level - 5.0f, 0.0f);
    }

    repaint();
}

void FFTGraphView::buildCurve()
{
    const int Wi = trail.getWidth(), Hi = trail.getHeight();

    if (Wi < 20 || Hi < 20)
        return;

    const int n = pointsForWidth (getWidth());
    const auto& mel = processor.getMelSpectrum (n);
    const auto fHi = (float) Hi;

    curve.clear();
    // This lone point draws nothing but keeps y = 0 inside the path's bounds. Values up to 4 thus
    // keep their height when the curve is fitted below, while a peak of 8 halves the whole curve.
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (0.0f, fHi);

    if (! processor.hasSignal())
        return;

    float largest = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float g = i < (int) mel.size() && std::isfinite (mel[(size_t) i]) ? mel[(size_t) i] : 0.0f;
        largest = juce::jmax (largest, g);
        curve.lineTo ((float) i, (1.0f - g * 0.25f) * fHi);
    }

    curve.lineTo ((float) n, fHi);

    const auto bounds = curve.getBounds();

    if (largest > 0.0f && bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        curve.applyTransform (curve.getTransformToScaleToFit (0.0f, 0.0f, (float) Wi, fHi, false));
}

void FFTGraphView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    if (W <= 49 || H <= 49)
        return;

    buildCurve();
    trail.multiplyAllAlphas (trailFade);

    if (level > 0.0f)
    {
        // The inner Graphics must be gone before the trail is changed or drawn further down, hence
        // the block.
        juce::Graphics ig (trail);
        ig.setGradientFill (gradient);
        ig.setOpacity (level / 100.0f * 0.125f);
        ig.fillPath (curve);
        ig.setOpacity (level / 100.0f);
        ig.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    if (! active)
        trail.desaturate();

    // The trail drifts right and up.
    const int dx = juce::jmax (2, W / 200);
    const int dy = (int) (1.5f + (float) juce::jmax (2, H / 100));
    const int Wi = trail.getWidth(), Hi = trail.getHeight();

    // Copies from (0, dy) to (dx, 0). A 1000 × 300 view moves by 5 and 4 pixels per paint.
    if (dx < Wi && dy < Hi)
        trail.moveImageSection (dx, 0, 0, dy, Wi - dx, Hi - dy);

    g.drawImage (trail, getLocalBounds().toFloat());
}
