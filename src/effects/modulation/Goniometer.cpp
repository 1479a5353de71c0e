/*
 * Plots left against right samples as a fading, slowly turning trail, and doubles as a
 * two-parameter pad. The timer does the drawing: it drains both FIFOs, dims the stored picture,
 * adds the new points and lays a turned and zoomed copy over it. Painting only shows that picture
 * with the pad's circle and the panel decoration on top. The trail image and the Graphics drawing
 * into it belong together, so whoever replaces the image must also replace the Graphics. The pad
 * works only when both parameters are set.
 */
#include "effects/modulation/Goniometer.h"

#include "core/MidiParam.h"
#include "engine/SampleFifo.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int goniometerInitialSamples = 200;
constexpr float goniometerFloorDb = -100.0f;

// A uniform number in 0 .. 0.9999999. Message thread: the generator is the views'
// own, since the framework's shared one is drawn on by web posts on their threads.
float goniometerRandom()
{
    static juce::Random random;
    return juce::jmin (random.nextFloat(), 0.9999999f);
}

// Copies raw bytes line by line without converting, so both images must share a pixel format.
// Taking the smaller height and stride keeps it inside both.
void goniometerCopyPixels (const juce::Image& source, juce::Image& destination)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (destination, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < juce::jmin (from.height, to.height); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y),
                     (size_t) juce::jmin (from.lineStride, to.lineStride));
}
} // namespace

Goniometer::Goniometer (SampleFifo* left, SampleFifo* right)
    : sharedData (MySharedData::getInstance()),
      leftFifo (left),
      rightFifo (right)
{
    saturationFactor = 1.4f;
    baseHueShift = 0.5f;

    leftSamples.insertMultiple (0, 0.0f, goniometerInitialSamples);
    rightSamples.insertMultiple (0, 0.0f, goniometerInitialSamples);

    trailImage = juce::Image (juce::Image::ARGB, initialImageSize, initialImageSize, true);
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    driftCopy = juce::Image (juce::Image::ARGB, initialImageSize, initialImageSize, true);

    // An opaque component must cover its whole area itself, which the fill at the start of paint
    // does.
    setOpaque (true);
    startTimer (timerPeriodMs);
}

Goniometer::~Goniometer()
{
    stopTimer();
    trailGraphics.reset(); // before the image it draws into
}

void Goniometer::setPadParams (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
    repaint();
}

//==============================================================================
void Goniometer::timerCallback()
{
    // Only marks the view as dirty; painting happens after this callback, so it shows the points
    // drawn below. Asking before the early returns keeps the pad's circle current even without
    // samples.
    repaint();

    if (leftFifo == nullptr || rightFifo == nullptr)
        return;

    const int n = leftFifo->getNumReady();

    if (n < minimumNewSamples)
        return; // left queued: nothing fades or drifts while the owner is not processing

    // The arrays only grow: with 200 entries and 441 samples ready, both go to 441, and a later
    // smaller batch uses just their beginning.
    if (leftSamples.size() < n)
    {
        leftSamples.resize (n);
        rightSamples.resize (n);
    }

    leftFifo->readIntoRing (leftSamples, 0);
    rightFifo->readIntoRing (rightSamples, 0);

    // Tested at each tick that has enough samples, so the drift takes many small steps during this
    // beat and then holds its values until the beat returns.
    if (sharedData->playHead.getBeatInBar() == 1)
        walkDrift();

    drawNewPoints (n);
}

void Goniometer::walkDrift()
{
    // A bounded random walk: a draw of 0 adds 0.01, 0.5 adds nothing, and a draw near 1 takes away
    // almost 0.01. Zoom and fade work the same way, with fade moving by up to 0.05.
    rotation = juce::jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * goniometerRandom());
    zoom = juce::jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * goniometerRandom());
    fade = juce::jlimit (0.5f, 0.99f, fade + 0.05f - 0.1f * goniometerRandom());
}

void Goniometer::drawNewPoints (int count)
{
    // The old picture is dimmed before anything new is drawn, so the new points go in at full
    // strength. Fade stays at or below 0.99, so this step always takes something away.
    trailImage.multiplyAllAlphas (fade);

    const int W = trailImage.getWidth();
    const int H = trailImage.getHeight();
    const auto base = findColour (StyleSheet::textColorId);
    const int pointCount = juce::jmin (count, leftSamples.size(), rightSamples.size());

    juce::Path trail;
    // A path stores three floats for each point, a marker and two coordinates, so reserving them
    // here avoids regrowth in the loop.
    trail.preallocateSpace (3 * pointCount + 3);

    for (int i = 0; i < pointCount; ++i)
    {
        // A damaged sample shows as silence rather than a point nowhere.
        const float L = std::isfinite (leftSamples.getUnchecked (i)) ? leftSamples.getUnchecked (i) : 0.0f;
        const float R = std::isfinite (rightSamples.getUnchecked (i)) ? rightSamples.getUnchecked (i) : 0.0f;
        // A full-scale sample reaches a quarter of the image from the centre.
        const int x = W / 2 + (int) ((float) (W / 4) * L);
        const int y = H / 2 + (int) ((float) (H / 4) * R);

        if (i == 0)
            trail.startNewSubPath ((float) x, (float) y);
        else
            trail.lineTo ((float) x, (float) y);

        const float sum = std::abs (0.5f * L) + std::abs (0.5f * R);
        // Maps -100..0 dB to 0..1: with L and R both 0.1 the sum is 0.1, or -20 dB, and k is 0.8.
        // Silence takes the floor directly, since log10 of 0 is not finite.
        const float level = sum > 0.0f ? juce::jmax (goniometerFloorDb, 20.0f * std::log10 (sum)) : goniometerFloorDb;
        const float k = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, (level + 100.0f) / 100.0f) : 0.0f;

        const auto colour = base.withRotatedHue (0.5f * k).withSaturation (0.6f * std::sqrt (k) + 0.4f).withAlpha (1.0f);
        trailImage.setPixelAt (x, y, colour);

        // A running mean taken per point and kept between ticks. It needs about 250 points to
        // cover most of a change, so the trail's colour follows loudness more slowly than the
        // single pixels do.
        averageLevel = 0.996f * averageLevel + 0.004f * k;
    }

    const float a = averageLevel;
    const auto c = base.withRotatedHue (0.6f * a + 0.05f).withBrightness (0.75f * a + 0.25f).withSaturation (a);
    const auto outer = c.withRotatedHue (0.1f);
    // A radial gradient from the centre to the corner, fading from alpha 128 to 26. The extra stop
    // below lies between 0.4 and 0.6 of the way and moves outwards as the average level rises.
    juce::ColourGradient gradient (c.withAlpha ((juce::uint8) 128), (float) W / 2.0f, (float) H / 2.0f,
                                   outer.withAlpha ((juce::uint8) 26), 0.0f, 0.0f, true);
    gradient.addColour (0.2 * a + 0.4, outer.withAlpha ((juce::uint8) 76));

    trailGraphics->setGradientFill (gradient);
    trailGraphics->strokePath (trail, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The spiral: the picture, turned and zoomed about its centre, over itself.
    const float cx = (float) W / 2.0f, cy = (float) H / 2.0f;
    // Rotation is a share of a quarter turn, so its limit of 0.05 means at most 4.5 degrees per
    // update. Small steps add up because each result is the source of the next.
    const auto drift = juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, cx, cy)
                           .scaled (zoom, zoom, cx, cy);

    // After resized has changed the trail's size, the copy is made anew to match it.
    if (driftCopy.getBounds() != trailImage.getBounds())
        driftCopy = juce::Image (juce::Image::ARGB, W, H, true);

    // The picture is drawn from a copy because an image drawn onto itself would read pixels it had
    // already changed.
    goniometerCopyPixels (trailImage, driftCopy);
    trailGraphics->drawImageTransformed (driftCopy, drift);
}

//==============================================================================
void Goniometer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));
    g.drawImageAt (trailImage, 0, 0);

    if (xParam != nullptr && yParam != nullptr)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        const float x = w * xParam->getNormalisedValue();
        // Screen y grows downwards, so the value is flipped: 0.25 in a height of 200 lands at 150.
        const float y = h - h * yParam->getNormalisedValue();
        g.setColour (findColour (StyleSheet::accentColorId));
        g.drawEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f, 1.2f);
    }

    g.setColour (findColour (StyleSheet::controlColorId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("stereo", juce::Rectangle<int> (7, 7, getWidth(), 12), juce::Justification::centredLeft, true);

    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);
}

void Goniometer::resized()
{
    // Small scopes keep the picture they have: a tiny image would lose the trail.
    if (getWidth() < 100 || getHeight() < 100)
        return;

    // The old Graphics goes before its image is replaced, and a new one is bound to the scaled
    // picture. Without that, strokes would still go to the old image and never show.
    trailGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
}

//==============================================================================
void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (xParam == nullptr || yParam == nullptr)
        return;

    // Opens a gesture on both parameters that mouseUp closes, so the pair set by setPadParams
    // should not change while the button is held.
    xParam->beginGesture();
    yParam->beginGesture();
    xParam->setNormalisedValue ((float) e.x / (float) juce::jmax (1, getWidth()), true, 0.0);
    yParam->setNormalisedValue (1.0f - (float) e.y / (float) juce::jmax (1, getHeight()), true, 0.0);
    repaint();
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (xParam == nullptr || yParam == nullptr)
        return;

    // A drag keeps reporting after the pointer leaves the component: x = 250 in a width of 200
    // gives 1.25, held at 1. The minimum size of 1 avoids dividing by zero.
    xParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) juce::jmax (1, getWidth())), true, 0.0);
    yParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) juce::jmax (1, getHeight())), true, 0.0);
    repaint();
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    // An owner that never set the pad has no gestures to end.
    if (xParam == nullptr || yParam == nullptr)
        return;

    xParam->endGesture();
    yParam->endGesture();
}
