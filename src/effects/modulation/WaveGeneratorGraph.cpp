/*
 * Shows the recent output of one WaveGenerator as a trace that scrolls left, and lets the mouse
 * edit it. The timer asks for repaints; paint moves the waiting display values through the ring
 * and appends them to a kept image. That image holds the history, so a pass draws only the new
 * strip at the right edge. Mouse positions go to the two pad parameters, and the chooser's
 * selection goes to the generator as its wave type.
 */
#include "effects/modulation/WaveGeneratorGraph.h"

#include "core/MidiParam.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
// The display FIFO gives a value per 20 samples; fewer than this waiting are left for the next paint.
constexpr int waveGraphMinimumNewValues = 10;
constexpr int waveGraphFadeInMs = 250;
constexpr int waveGraphFadeOutMs = 1000;
constexpr int waveGraphDragFadeMs = 500;

juce::Image waveGraphClearedImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

WaveGeneratorGraph::WaveGeneratorGraph (WaveGenerator* generatorToShow)
    : generator (generatorToShow),
      sharedData (MySharedData::getInstance())
{
    // The theme factors are ColorShiftingComponent's defaults.
    addChildComponent (waveCombo);
    waveCombo.addChangeListener (this);

    if (generator != nullptr)
        waveCombo.setSelectedIndex (generator->getWaveType());

    // First shown when the mouse comes over the graph.
    waveCombo.setVisible (true);
    autoHideCombo = true;
    waveCombo.setVisible (false);

    // drawNewTrace reads the ring unchecked, so all ringSize elements have to exist before the
    // first paint.
    ring.insertMultiple (0, 0.0f, ringSize);
    traceImage = juce::Image (juce::Image::ARGB, 400, 20, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (true);
    startTimer (timerPeriodMs);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    stopTimer();
    waveCombo.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

void WaveGeneratorGraph::setGenerator (WaveGenerator* newGenerator)
{
    generator = newGenerator;
    // The pad is unbound along with the old generator, so an owner sets both parameters after this
    // call, not before it.
    xParam = nullptr;
    yParam = nullptr;

    if (generator != nullptr)
        waveCombo.setSelectedIndex (generator->getWaveType());

    repaint();
}

//==============================================================================
void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    waveCombo.toFront (false);
    animator.fadeIn (&waveCombo, waveGraphFadeInMs);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);

    // The exit also comes when the mouse moves onto the chooser, a child of this component;
    // without this test it would fade out under the pointer.
    if (isMouseOver (true))
        return;

    if (waveCombo.isVisible())
        animator.fadeOut (&waveCombo, waveGraphFadeOutMs);
}

void WaveGeneratorGraph::setPadFromMouse (juce::Point<int> position)
{
    // Clamping holds the pad at its edge when a drag leaves the component, and y is flipped so
    // that up is more: in 200 by 100 pixels, (50, 25) gives 0.25 and 0.75. Callers check both
    // parameters for null.
    const auto x = juce::jlimit (0.0f, 1.0f, (float) position.x / (float) juce::jmax (1, getWidth()));
    const auto y = juce::jlimit (0.0f, 1.0f, 1.0f - (float) position.y / (float) juce::jmax (1, getHeight()));
    xParam->setNormalisedValue (x, true, 0.0);
    yParam->setNormalisedValue (y, true, 0.0);
    repaint();
}

void WaveGeneratorGraph::mouseDown (const juce::MouseEvent& e)
{
    if (xParam != nullptr && yParam != nullptr)
    {
        // Both gestures open before the first value is set and close in mouseUp, so the whole drag
        // lies inside them.
        xParam->beginGesture();
        yParam->beginGesture();
        setPadFromMouse (e.getPosition());
    }

    if (autoHideCombo && waveCombo.isVisible())
        animator.fadeOut (&waveCombo, waveGraphDragFadeMs);
}

void WaveGeneratorGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (xParam != nullptr && yParam != nullptr)
        setPadFromMouse (e.getPosition());
}

void WaveGeneratorGraph::mouseUp (const juce::MouseEvent&)
{
    if (autoHideCombo)
        animator.fadeIn (&waveCombo, waveGraphDragFadeMs);

    if (xParam != nullptr && yParam != nullptr)
    {
        xParam->endGesture();
        yParam->endGesture();
    }
}

//==============================================================================
void WaveGeneratorGraph::resized()
{
    // Below 11 pixels the old image stays and paint scales it. Otherwise the new image starts
    // empty and the history drawn so far is gone.
    if (getWidth() >= 11 && getHeight() >= 11)
        traceImage = waveGraphClearedImage (getWidth(), getHeight(), findColour (StyleSheet::deepBackgroundColorId));

    waveCombo.setBounds (getWidth() - 42, 2, 40, 20);
}

void WaveGeneratorGraph::timerCallback()
{
    if (isShowing())
        repaint();
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &waveCombo && generator != nullptr && waveCombo.selectedIndex >= 0)
        generator->setWaveType (waveCombo.selectedIndex);
}

void WaveGeneratorGraph::drawNewTrace()
{
    const int d = generator->getDisplayFifo().readIntoRing (ring, ringWriteIndex);

    if (d <= 0)
        return;

    const auto background = findColour (StyleSheet::deepBackgroundColorId);
    const int W = traceImage.getWidth();
    const float H = (float) traceImage.getHeight();
    // The full width stands for ringSize values. At 44100 Hz a 50 ms tick brings about 110, which
    // take 110 * 400 / 512, cut to 85 pixels, in an image 400 wide.
    const int l = juce::jmin (W, (int) ((float) d * (float) W / (float) ringSize));
    // One pixel left of the new strip, where the previous trace ended; starting there at
    // lastTraceY joins the two pieces without a gap.
    const float x0 = (float) (int) ((float) (W - l) - 1.0f);

    traceImage.moveImageSection (0, 0, l, 0, W - l, (int) H);

    juce::Graphics ig (traceImage);
    ig.setColour (background);
    ig.fillRect (W - l, 0, l, (int) H);

    const auto h = background.getHue(), s = background.getSaturation(), b = background.getBrightness();
    const auto alpha = background.getFloatAlpha();
    const auto traceColour = juce::Colour::fromHSV (h, s, std::fmod (b + 0.5f, 1.0f), alpha);
    const auto fillColour = juce::Colour::fromHSV (h, s, juce::jmin (b + 0.2f, 1.0f), alpha);
    const float amount = yParam != nullptr ? yParam->getValue() : 1.0f;

    juce::Path trace, fill;
    trace.startNewSubPath (x0, lastTraceY);
    fill.startNewSubPath (x0, H * 0.5f);
    fill.lineTo (x0, lastTraceY);

    float x = x0, y = lastTraceY;

    for (int k = 0; k < d; ++k)
    {
        // With amount 1, a value of +1 becomes v = 0.5 and y = 0.25 H, and -1 lands at 0.75 H, so
        // a full-scale wave fills the middle half.
        const auto v = ring.getUnchecked ((k + ringWriteIndex) % ringSize) * 0.5f * amount;
        x = (float) (int) ((float) k / (float) d * (float) l + x0);
        y = (1.0f - (v + 1.0f) * 0.5f) * H;
        trace.lineTo (x, y);
        fill.lineTo (x, y);
    }

    fill.lineTo (x + 1.0f, y);
    fill.lineTo (x + 1.0f, H * 0.5f);
    lastTraceY = y;

    juce::ColourGradient gradient (fillColour, 0.0f, 0.1f * H, fillColour, 0.0f, 0.9f * H, false);
    // The stops are fractions of the span from 0.1 H to 0.9 H, so the fill fades into the
    // background between 0.46 H and 0.54 H, around the centre line.
    gradient.addColour (0.45, background);
    gradient.addColour (0.55, background);
    ig.setGradientFill (gradient);
    ig.fillPath (fill);

    ig.setColour (traceColour);
    ig.strokePath (trace, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::square));

    // Moved only now, because the loop above finds the new values from the old index onwards.
    ringWriteIndex = (ringWriteIndex + d) % ringSize;
}

void WaveGeneratorGraph::paint (juce::Graphics& g)
{
    if (generator == nullptr)
    {
        g.fillAll (findColour (StyleSheet::deepBackgroundColorId));
    }
    else
    {
        if (generator->getDisplayFifo().getNumReady() > waveGraphMinimumNewValues)
            drawNewTrace();

        g.drawImage (traceImage, getLocalBounds().toFloat());
    }

    if (xParam != nullptr && yParam != nullptr)
        drawControlPoint (g, *this, xParam->getValue(), yParam->getValue());

    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);
}
