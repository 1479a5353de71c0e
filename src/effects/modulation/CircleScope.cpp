#include "effects/modulation/CircleScope.h"

#include "core/MidiParam.h"
#include "effects/modulation/RingModProcessor.h"
#include "plugin/MySharedData.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

#include <cmath>

namespace
{
// Message thread: the generator is the view's own, since the framework's shared one
// is drawn on by web posts on their threads.
float circleScopeRandom()
{
    static juce::Random random;
    return juce::jmin (0.9999999f, random.nextFloat());
}
} // namespace

CircleScope::CircleScope (RingModProcessor& processorToShow)
    : sharedData (MySharedData::getInstance()), processor (processorToShow)
{
    setOpaque (true);
    startTimer (40);
}

CircleScope::~CircleScope()
{
    stopTimer();
}

void CircleScope::paint (juce::Graphics& g)
{
    if (! isShowing())
        return;

    if (getWidth() < 20 || getHeight() < 20)
    {
        drawShadedBackground (g, *this);
        return;
    }

    const float W = (float) image.getWidth(), H = (float) image.getHeight();
    const float f = freqParam != nullptr ? freqParam->getNormalisedValue() : 0.0f;
    const float m = mixParam != nullptr ? mixParam->getNormalisedValue() : 0.0f;

    // The drift moves while stopped, and once a bar while playing.
    const auto position = sharedData->playHead.getStoredPosition();
    const auto numerator = juce::jmax (1, position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature()).numerator);
    const double ppq = position.getPpqPosition().orFallback (0.0);
    const bool firstBeat = std::isfinite (ppq) && (int) std::floor (ppq - numerator * std::floor (ppq / numerator)) == 0;

    if (! position.getIsPlaying() || firstBeat)
    {
        fade = juce::jlimit (0.6f, 0.9f, fade + (0.5f - circleScopeRandom()) * 0.01f);
        hueDrift = juce::jlimit (-0.025f, 0.025f, hueDrift + (0.5f - circleScopeRandom()) * 0.015f);
        saturation = juce::jlimit (0.0f, 1.0f, saturation + ((m - 0.5f) * 0.25f + 0.5f - circleScopeRandom()) * 0.1f);
        zoom = juce::jlimit (-0.02f, 0.1f, zoom + 0.005f - circleScopeRandom() * 0.01f);
        rotation = juce::jlimit (-0.04f, 0.04f, rotation + 0.005f - circleScopeRandom() * 0.01f);
    }

    colour = colour.withRotatedHue (f * hueDrift).withSaturation (saturation).withAlpha ((juce::uint8) 255);

    angleStep = juce::jlimit (-0.005f, 0.005f, angleStep + 0.0005f - circleScopeRandom() * 0.001f);

    if (std::abs (angleStep) <= 0.0001f)
    {
        angleStep *= -10.0f;

        // A step under 0.00001 would still be inside after the factor: the trace would stand still.
        if (std::abs (angleStep) <= 0.0001f)
            angleStep = std::copysign (0.00011f, angleStep);
    }

    const int n = processor.scopeFifo.read (samples.data(), processor.scopeFifo.getNumReady());

    juce::Path path;
    const auto previousLast = lastPoint;
    lastTracePoints = 0;

    if (n > 9)
    {
        const int step = juce::jmax (n / 150, 1);
        const float radius = juce::jmin (W, H) / 4.0f;

        for (int s = 0; s < n; s += step)
        {
            angle += angleStep;
            const float v = samples[(size_t) s] * radius;
            juce::Point<float> p (W / 2.0f + v * std::cos (angle), H / 2.0f + v * std::sin (angle));
            const auto moved = p.transformedBy (trailTransform);
            p = p + (moved - p) * (1.0f - (float) s / (float) n);

            if (s == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);

            lastPoint = p;
            ++lastTracePoints;
        }
    }

    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    const auto trailColour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (255.0f * fade)));
    image.multiplyAllAlphas (fade);
    const auto faded = image.createCopy();

    trailTransform = juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, W / 2.0f, H / 2.0f)
                         .scaled (1.0f + zoom, 1.0f + zoom, W / 2.0f, H / 2.0f);

    {
        juce::Graphics ig (image);
        ig.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        if (faded.isValid() && ! ig.getClipBounds().isEmpty())
        {
            ig.drawImageTransformed (faded, trailTransform);
        }

        const auto bounds = path.getBounds();

        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            ig.setGradientFill (juce::ColourGradient (trailColour, previousLast, colour, lastPoint, true));
            ig.strokePath (path, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, W / 2.0f, H / 2.0f,
                                                      colour.withRotatedHue (0.2f), W / 4.0f, H / 4.0f, true));
            ig.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    g.drawImage (image, juce::Rectangle<float> (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f));

    if (freqParam != nullptr)
        drawControlPoint (g, *this, f, m);

    drawLightedPanel (g, *this);
    drawShadedBackground (g, *this);
}

void CircleScope::setFromMouse (juce::Point<float> p)
{
    freqParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, p.x / (float) juce::jmax (1, getWidth())), true, 0.0);

    if (mixParam != nullptr)
        mixParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - p.y / (float) juce::jmax (1, getHeight())), true, 0.0);
}

void CircleScope::mouseDown (const juce::MouseEvent& e)
{
    if (freqParam == nullptr)
        return;

    freqParam->beginGesture();

    if (mixParam != nullptr)
        mixParam->beginGesture();

    setFromMouse (e.position);
}

void CircleScope::mouseDrag (const juce::MouseEvent& e)
{
    if (freqParam != nullptr)
        setFromMouse (e.position);
}

void CircleScope::mouseUp (const juce::MouseEvent&)
{
    if (freqParam == nullptr)
        return;

    freqParam->endGesture();

    if (mixParam != nullptr)
        mixParam->endGesture();
}
