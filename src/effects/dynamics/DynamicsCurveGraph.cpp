/*
 * Draws a compressor's curve and live levels, and turns drags into parameter changes. Each timer
 * tick has the processor rebuild its curve and then asks for a repaint, in which paint reads that
 * curve and the current levels. Earlier operating points survive between paints only in an
 * off-screen image, whose drawing context is replaced together with it. The mouse handlers wrap
 * their changes in one gesture per parameter.
 */
#include "effects/dynamics/DynamicsCurveGraph.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
// Converts a linear level to dB with a floor of -100, so 0.5 gives about -6; zero, negative and
// NaN inputs give the floor.
float curveGraphDb (float x) noexcept
{
    return x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
}
} // namespace

DynamicsCurveGraph::DynamicsCurveGraph (CompressorProcessor* processorToShow)
    : processor (processorToShow)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    trailImage = juce::Image (juce::Image::ARGB, 400, 400, true);
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    trailGraphics->fillAll (findColour (StyleSheet::deepBackgroundColorId));

    setOpaque (true);
    startTimer (timerPeriodMs);
}

DynamicsCurveGraph::~DynamicsCurveGraph()
{
    stopTimer();
    trailGraphics.reset();
}

void DynamicsCurveGraph::timerCallback()
{
    // Rebuilt before the repaint is requested, so the next paint shows the new curve.
    if (processor != nullptr)
        processor->updateCurve();

    repaint();
}

void DynamicsCurveGraph::resized()
{
    if (getWidth() < 30 || getHeight() < 30)
        return;

    // The context draws into the old image, so it goes first; rescaling keeps the trail drawn so
    // far.
    trailGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
}

void DynamicsCurveGraph::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight();

    if (processor == nullptr)
    {
        g.fillAll (findColour (StyleSheet::deepBackgroundColorId));
        return;
    }

    auto curve = processor->transferCurve;
    drawFittedPath (g, *this, curve, lightedPanel);

    // The tint on the side of the curve the mode acts on.
    if (! curve.isEmpty() && w > 0 && h > 0)
    {
        auto p = curve;
        const auto bounds = p.getBounds();
        p.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                              .scaled ((float) w / juce::jmax (1.0e-6f, bounds.getWidth()),
                                       (float) h / juce::jmax (1.0e-6f, bounds.getHeight())));

        const auto c = findColour (StyleSheet::controlColorId);
        const float u = (float) (w / 2), t = (float) (h / 2);
        // The gradient crosses the centre from upper left to lower right, at 300 x 200 from (125,
        // 62.5) to (175, 137.5). That is at right angles to the rising diagonal, where the tint
        // peaks.
        const float a = juce::jmin (u, t) * 0.25f, b = juce::jmax (u, t) * 0.25f;
        juce::ColourGradient gradient (c.withAlpha (0.0f), u - a, t - b, c.withAlpha (0.0f), u + a, t + b, false);
        gradient.addColour (0.5, c.withAlpha ((juce::uint8) 64));

        const int mode = processor->compressorMode.load();

        if (mode == CompressorProcessor::upwardCompression || mode == CompressorProcessor::upwardExpansion)
        {
            p.lineTo ((float) w, 0.0f);
            p.lineTo ((float) w, (float) h);
            p.lineTo (0.0f, (float) h);
            // Clear again just past the peak, so of the area below the curve only the part above
            // the diagonal is tinted.
            gradient.addColour (0.505, c.withAlpha (0.0f));
        }
        else
        {
            p.lineTo ((float) w, 0.0f);
            p.lineTo (0.0f, 0.0f);
            p.lineTo (0.0f, (float) h);
            gradient.addColour (0.495, c.withAlpha (0.0f));
        }

        p.closeSubPath();
        g.setGradientFill (gradient);
        g.fillPath (p);
    }

    // The trail of the operating point fades on every paint.
    const auto accent = findColour (StyleSheet::accentColorId);
    const float j = -processor->param (CompressorProcessor::thresholdIndex).getCurrentRangeStart();
    // A range starting at -60 gives a 60 dB scale; a start of 0 would divide by zero below, so 48
    // is used.
    const float floorDb = j != 0.0f ? j : 48.0f;

    if (trailImage.isValid() && trailGraphics != nullptr)
    {
        // Fading before the new dot is drawn leaves that dot at full strength; ten paints later
        // about a fifth of its alpha remains.
        trailImage.multiplyAllAlphas (trailFade);

        const float wi = (float) trailImage.getWidth(), hi = (float) trailImage.getHeight();
        // On a 60 dB scale, -15 dB lands three quarters across; levels below the scale fall off
        // the left edge.
        const float x = wi * (curveGraphDb (processor->inputLevel.load()) + floorDb) / floorDb;
        const float y = (1.0f - (curveGraphDb (processor->outputLevel.load()) + floorDb) / floorDb) * hi;
        const float s = y / 300.0f + x / 300.0f;
        const juce::Rectangle<float> dot (x - 3.5f, y - 3.5f, 7.0f, 7.0f);

        trailGraphics->setColour (accent.withAlpha ((juce::uint8) 128).withRotatedHue (s));
        trailGraphics->fillEllipse (dot);
        trailGraphics->setColour (accent.withRotatedHue (s));
        trailGraphics->drawEllipse (dot, 1.0f);

        g.drawImage (trailImage, 0, 0, w, h, 0, 0, trailImage.getWidth(), trailImage.getHeight());
    }

    // The envelope bar hangs from the top, shortest at 0 dB.
    {
        // f is 1 at 0 dB and 0 at the scale's floor: on a 60 dB scale and a height of 200, -30 dB
        // gives a bar 100 high.
        const float f = (curveGraphDb (processor->envelope[0].load()) + floorDb) / floorDb;
        const auto m = accent.withRotatedHue (f * 0.15f);
        const auto faint = m.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (m.getAlpha() * 0.1f)));
        g.setGradientFill (juce::ColourGradient (faint, 0.0f, 0.0f, m, 0.0f, (float) h, false));
        g.fillRoundedRectangle (12.0f, 5.0f, 12.0f, ((float) h - 10.0f) * (1.0f - f) + 5.0f, 10.0f);
    }

    g.setFont (9.0f);
    g.setColour (findColour (StyleSheet::textColorId).withAlpha ((juce::uint8) 128));
    g.drawText ("0", 5, 5, 10, 10, juce::Justification::centredLeft, false);
    g.drawText ("-60 dB", 5, h - 15, 30, 10, juce::Justification::centredLeft, false);
    g.drawText ("0", w - 12, h - 15, 10, 10, juce::Justification::centredLeft, false);

    drawEdgeShade (g, *this);
}

// Height sets the threshold and width the ratio: at 300 x 200 the point (75, 50) gives 0.75 and
// 0.25. Clamping holds the end values while a drag leaves the component.
void DynamicsCurveGraph::setFromMouse (juce::Point<float> position)
{
    if (processor == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    auto& threshold = processor->param (CompressorProcessor::thresholdIndex);
    auto& ratio = processor->param (CompressorProcessor::ratioIndex);
    threshold.setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / (float) getHeight()), true, 0.0);
    ratio.setNormalisedValue (juce::jlimit (0.0f, 1.0f, position.x / (float) getWidth()), true, 0.0);
}

void DynamicsCurveGraph::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    // Both gestures open before the first change, so a plain click is already a complete edit once
    // mouseUp closes them.
    processor->param (CompressorProcessor::thresholdIndex).beginGesture();
    processor->param (CompressorProcessor::ratioIndex).beginGesture();
    setFromMouse (e.position);
}

void DynamicsCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.position);
}

void DynamicsCurveGraph::mouseUp (const juce::MouseEvent&)
{
    if (processor == nullptr)
        return;

    processor->param (CompressorProcessor::thresholdIndex).endGesture();
    processor->param (CompressorProcessor::ratioIndex).endGesture();
}
