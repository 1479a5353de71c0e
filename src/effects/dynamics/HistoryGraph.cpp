/*
 * Draws a compressor's level, reduced level and gain as a graph that scrolls to the left. A timer
 * asks for repaints; paint() takes new values from the processor into three rings, and
 * drawNewStrip() shifts a stored image and draws just the new columns at its right edge. The rings
 * share one write index and hold one value per pixel of width, so resized() has to change image,
 * drawing context, rings and index together. The same rings give the values under the mouse.
 * Dragging on the graph sets the threshold, and dragging on the zoom button sets the history rate.
 */
#include "effects/dynamics/HistoryGraph.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
juce::Colour historyGraphBrightness (juce::Colour c, float factor)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
}

juce::Colour historyGraphHueDown (juce::Colour c, float amount)
{
    // Hue is a circle, so 0.05 less 0.1 means the same as 0.95.
    return c.withHue (c.getHue() - amount);
}

// Sets the colour of stop `index` in position order; a stop the gradient lacks is skipped.
void historyGraphSetStop (juce::ColourGradient& g, int index, juce::Colour c)
{
    if (index < g.getNumColours())
        g.setColour (index, c);
}
} // namespace

//==============================================================================
HistoryGraph::ZoomButton::ZoomButton (CompressorProcessor* processorToZoom)
    : processor (processorToZoom)
{
}

void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag works from this stored rate and not the current one, since its offset is measured
    // from the press and would otherwise be added again at every event.
    if (processor != nullptr)
        startRate = processor->historyRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    const auto offset = e.getOffsetFromDragStart();
    // Each pixel to the right or upwards adds 10. From 600, a drag of 20 right and 10 up gives (60
    // + 20 + 10) * 10 = 900, before the limits.
    const float rate = (startRate / 10.0f + (float) offset.x - (float) offset.y) * 10.0f;
    processor->historyRate = juce::jlimit (minRate, maxRate, rate);
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    if (sheet == nullptr)
        return;

    const float w = (float) getWidth();
    const float a = (processor->historyRate.load() - 100.0f) / 2000.0f;
    // Half the icon's side, growing with the rate: a quarter of the width at 100 and 0.48 of it at
    // 2100. A button 22 wide shows 8.03 at a rate of 1100.
    const float d = 0.23f * a * w + 0.25f * w;
    sheet->addIcon.drawWithin (g, { w / 2.0f - d, w / 2.0f - d, 2.0f * d, 2.0f * d }, juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
HistoryGraph::HistoryGraph (CompressorProcessor* processorToShow)
    : zoomButton (processorToShow),
      processor (processorToShow)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    historyImage = juce::Image (juce::Image::ARGB, 400, 400, true);
    imageGraphics = std::make_unique<juce::Graphics> (historyImage);
    // The component is declared opaque below, so JUCE paints nothing behind it and the image has
    // to supply the background from the start.
    imageGraphics->fillAll (findColour (StyleSheet::backgroundColorId));

    for (auto* ring : { &levelRing, &reducedLevelRing, &gainRing })
        ring->insertMultiple (0, 0.0f, ringSize);

    addAndMakeVisible (zoomButton);
    setOpaque (true);
    startTimer (timerPeriodMs);
}

HistoryGraph::~HistoryGraph()
{
    stopTimer();
    // The context draws into historyImage, so it is let go while the image still exists.
    imageGraphics.reset();
}

void HistoryGraph::timerCallback()
{
    repaint();
}

void HistoryGraph::resized()
{
    // Below this size nothing changes: image, rings and write index all keep their previous size
    // and still fit one another.
    if (getWidth() < 30 || getHeight() < 30)
        return;

    // The context is tied to the old image, so it is dropped before the image is replaced and made
    // again for the new one. Rescaling keeps the history already drawn, stretched to the new size.
    imageGraphics.reset();
    historyImage = historyImage.rescaled (getWidth(), getHeight());
    imageGraphics = std::make_unique<juce::Graphics> (historyImage);

    ringSize = getWidth();

    for (auto* ring : { &levelRing, &reducedLevelRing, &gainRing })
    {
        if (ring->size() < ringSize)
            ring->insertMultiple (ring->size(), 0.0f, ringSize - ring->size());
        else
            ring->removeRange (ringSize, ring->size() - ringSize);
    }

    // The next values go where the ring now ends, not past it.
    writeIndex %= ringSize;

    zoomButton.setBounds (getWidth() - 25, 3, 22, 22);
}

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr || getHeight() <= 0)
        return;

    // The top edge gives 1 and the bottom 0: at height 200, y = 50 sets 0.75.
    processor->param (CompressorProcessor::thresholdIndex).setNormalisedValue (1.0f - (float) e.y / (float) getHeight(), true, 0.0);
}

// Needs a processor and a drawing context, both of which paint() checks before calling.
void HistoryGraph::drawNewStrip()
{
    const int r = ringSize;
    const int read0 = processor->levelHistory[0].readIntoRing (levelRing, writeIndex);
    const int read1 = processor->gainHistory[0].readIntoRing (gainRing, writeIndex);
    const int read2 = processor->reducedLevelHistory[0].readIntoRing (reducedLevelRing, writeIndex);
    // All three reads start at the same index, and the smallest count is the advance, so one write
    // index serves all the rings.
    const int n = juce::jmin (read0, read1, read2);

    if (n <= 0 || r <= 0)
        return;

    writeIndex = (writeIndex + n) % r;
    lastScroll = n;

    const int w = historyImage.getWidth(), h = historyImage.getHeight();
    const int wc = getWidth(), hc = getHeight();

    historyImage.moveImageSection (0, 0, n, 0, w - n, h);

    const float x0 = (float) (w - n - 1);
    juce::Path level, reduced, gain;
    // These empty sub-paths draw nothing but stretch the path's bounds to x = w and to 0..100 in
    // y. The fit below then has a fixed scale while levels stay between -100 and 0, instead of one
    // that changes with each strip.
    level.startNewSubPath ((float) w, 0.0f);
    level.startNewSubPath ((float) w, 100.0f);
    level.startNewSubPath (x0, lastLevel);
    reduced.startNewSubPath ((float) w, 0.0f);
    reduced.startNewSubPath ((float) w, 100.0f);
    reduced.startNewSubPath (x0, lastReducedLevel);
    gain.startNewSubPath ((float) w, 0.0f);

    const int mode = processor->compressorMode.load();
    const bool upward = mode == CompressorProcessor::upwardCompression || mode == CompressorProcessor::upwardExpansion;

    // With -40..40 reserved, a gain of 0 lies in the middle of the gain area; otherwise 0..60 puts
    // it at the top, with reductions going down.
    if (upward)
    {
        gain.startNewSubPath ((float) w, 40.0f);
        gain.startNewSubPath ((float) w, -40.0f);
    }
    else
    {
        gain.startNewSubPath ((float) w, 60.0f);
    }

    gain.startNewSubPath (x0, lastGain);

    for (int i = 0; i < n; ++i)
    {
        // writeIndex has already moved on, so the new values end just before it. With r = 400, n =
        // 10 and writeIndex = 3, i runs from slot 393 to slot 2.
        const int k = ((writeIndex + i + r - n) % r + r) % r;
        const float x = (float) (int) ((float) (w - n + i));
        level.lineTo (x, -levelRing[k]);
        gain.lineTo (x, -gainRing[k]);
        reduced.lineTo (x, -reducedLevelRing[k]);
        // Kept in the untransformed scale, because the next strip starts from these points and
        // applies a transform of its own.
        lastLevel = -levelRing[k];
        lastReducedLevel = -reducedLevelRing[k];
        lastGain = -gainRing[k];
    }

    // The bounds already run from x0 to w, n + 1 wide, so x stays put and only y is scaled: level
    // 0 goes to h / 3 and -100 to h / 2 below it. The reduced level takes the same transform so
    // that the two curves can be compared.
    const auto t1 = level.getTransformToScaleToFit (x0, (float) (h / 3), (float) (n + 1), (float) (h / 2), false);
    level.applyTransform (t1);
    reduced.applyTransform (t1);
    gain.applyTransform (gain.getTransformToScaleToFit (x0, 4.0f, (float) (n + 1), (float) (h / 2 - 4), false));

    auto closedArea = [h] (const juce::Path& p)
    {
        // Works on a copy: the open curve is stroked later, without lines down the sides and along
        // the bottom.
        auto area = p;
        const auto b = p.getBounds();
        area.lineTo (b.getRight(), (float) h);
        area.lineTo (b.getX(), (float) h);
        area.closeSubPath();
        return area;
    };

    const auto levelArea = closedArea (level);
    const auto reducedArea = closedArea (reduced);

    const float t = processor->readThreshold();
    const auto levelBounds = level.getBounds();
    const float top = levelBounds.getY(), bottom = levelBounds.getBottom();
    // Spreads -100..20 over the level curve's height. With bounds 100..250 and hc = 300, a
    // threshold of -20 gives (250 - 2 / 3 * 150) / 300 = 0.5.
    const float k = (bottom - (t + 100.0f) / 120.0f * (bottom - top)) / (float) juce::jmax (1, hc);

    const auto c1 = findColour (StyleSheet::deepBackgroundColorId).interpolatedWith (juce::Colours::black, 0.5f);
    const auto c2 = findColour (StyleSheet::controlColorId);
    const auto c3 = findColour (StyleSheet::textColorId).withRotatedHue (0.066f);

    juce::ColourGradient grad (c1, 0.0f, 0.0f, c2, 0.0f, (float) hc, false);
    auto addStop = [&grad] (double position, juce::Colour colour)
    {
        if (position <= 0.0)
            grad.setColour (0, colour);
        else
            grad.addColour (juce::jmin (1.0, position), colour);
    };
    // There are normally five stops, but one at or above the top edge recolours stop 0 instead of
    // being added. With k = 0.03 only four exist, and the later calls for index 4 do nothing.
    addStop (k - 0.05, c1.interpolatedWith (c2, k - 0.2f));
    addStop (k, juce::Colour (0xff0000ff));
    addStop (k + 0.05, c1.interpolatedWith (c2, k + 0.2f));

    auto& ig = *imageGraphics;
    const int m = juce::jmin (wc, n);

    historyGraphSetStop (grad, 2, historyGraphHueDown (historyGraphBrightness (c2, 0.2f), 0.1f));
    ig.setGradientFill (grad);
    ig.fillRect (wc - m, 0, m, hc);

    for (int i : { 0, 1 })
        historyGraphSetStop (grad, i, historyGraphHueDown (historyGraphBrightness (c2, 0.6f), 0.07f));
    historyGraphSetStop (grad, 2, historyGraphHueDown (historyGraphBrightness (c2, 0.66f), 0.07f));
    for (int i : { 3, 4 })
        historyGraphSetStop (grad, i, historyGraphHueDown (historyGraphBrightness (c2, 0.5f), 0.07f));
    // The fill takes a copy of the gradient, so it must be set again after every recolouring.
    ig.setGradientFill (grad);
    ig.fillPath (levelArea);

    const juce::PathStrokeType thin (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    ig.setColour (historyGraphHueDown (c3.withBrightness (0.4f), 0.07f));
    ig.strokePath (level, thin);

    if (upward)
    {
        // Every stop is more transparent here than in the other modes, so more of the level area
        // beneath shows through.
        historyGraphSetStop (grad, 0, c3.interpolatedWith (juce::Colours::white, 0.75f).withAlpha ((juce::uint8) 153));
        historyGraphSetStop (grad, 1, historyGraphBrightness (c3, 1.1f).withAlpha ((juce::uint8) 128));
        historyGraphSetStop (grad, 2, historyGraphBrightness (c3, 0.9f).withAlpha ((juce::uint8) 76));
        for (int i : { 3, 4 })
            historyGraphSetStop (grad, i, c2.withAlpha ((juce::uint8) 102));
    }
    else
    {
        historyGraphSetStop (grad, 0, c3.interpolatedWith (juce::Colours::white, 0.75f));
        historyGraphSetStop (grad, 1, historyGraphBrightness (c3, 1.1f).withAlpha ((juce::uint8) 178));
        historyGraphSetStop (grad, 2, historyGraphBrightness (c3, 0.9f).withAlpha ((juce::uint8) 128));
        for (int i : { 3, 4 })
            historyGraphSetStop (grad, i, c2.withAlpha ((juce::uint8) 178));
    }

    ig.setGradientFill (grad);
    ig.fillPath (reducedArea);
    ig.setColour (c3.withBrightness (0.8f));
    ig.strokePath (reduced, thin);
    ig.setColour (findColour (StyleSheet::accentColorId));
    ig.strokePath (gain, thin);
}

void HistoryGraph::paint (juce::Graphics& g)
{
    shiftColors();

    // With too few new values the stored image is shown again as it is, and the values wait for a
    // later repaint.
    if (processor != nullptr && imageGraphics != nullptr
        && processor->levelHistory[0].getNumReady() >= minimumNewPoints)
        drawNewStrip();

    if (historyImage.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (historyImage, 0, 0);

    // Passing false leaves out child components, so there is no read-out while the mouse is over
    // the zoom button.
    if (processor == nullptr || ! isMouseOver (false) || ringSize <= 0)
        return;

    // The values under the mouse.
    const auto mouse = getMouseXYRelative();
    const int r = ringSize;
    // The rightmost pixel is the newest value: with width and r at 400 and writeIndex = 3, x = 399
    // gives slot 2 and x = 0 gives slot 3, the oldest.
    const int j = (((mouse.x - getWidth() + writeIndex + r) % r) + r) % r;
    const int hc = getHeight();

    auto readOut = [&] (float v, int y)
    {
        g.fillEllipse ((float) mouse.x - 2.0f, (float) y - 2.0f, 4.0f, 4.0f);
        g.drawText (juce::String (v, 1), mouse.x + 3, y, 40, 20, juce::Justification::centredLeft, true);
    };

    g.setColour (findColour (StyleSheet::textColorId));

    for (float v : { levelRing[j], reducedLevelRing[j] })
    {
        const float c = juce::jlimit (0.0f, 1.0f, (v + 100.0f) / 100.0f);
        // Matches the strip's level scale: at height 300, -50 gives (0.8333 - 0.25) * 300, about
        // 175, just as h / 3 plus half of h / 2 does.
        readOut (v, (int) ((0.8333f - c * 0.5f) * (float) hc));
    }

    g.setColour (findColour (StyleSheet::accentColorId));
    const float v = gainRing[j];
    const float c = juce::jlimit (0.0f, 1.0f, (v + 60.0f) / 60.0f);
    // A gain of 0 is marked at y = 4, where the strip's gain area begins; at height 300, -30 is
    // marked at 79.
    readOut (v, (int) ((0.5f - c * 0.5f) * (float) hc + 4.0f));
}
