/*
 * Builds the overdrive's editor and animates its scope. A timer nudges the drift values and asks
 * for a repaint; painting takes new samples from the processor's FIFO into a ring, turns the ring
 * into a path and strokes it over a faded, shifted copy of the earlier picture. That picture is an
 * image with a long-lived graphics context on it, so the two have to be replaced together. The
 * editor makes its sliders in parameter order, and the layout finds them by parameter index. The
 * processor is borrowed and must outlive the editor.
 */
#include "effects/time/OverdriveUI.h"

#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/ShardmillUI.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
constexpr int overdriveScopeImageWidth = 500, overdriveScopeImageHeight = 100;
constexpr int overdriveScopeMinSide = 50; // smaller sizes keep the image as it is
constexpr int overdriveScopeTimerMs = 50;
constexpr int overdriveTitleHeight = 10;
} // namespace

juce::Component* OverdriveProcessor::createUI()
{
    return new OverdriveUI (this);
}

//==============================================================================
AmpOscScope::AmpOscScope (OverdriveProcessor* processorToShow)
    : processor (processorToShow),
      trailImage (juce::Image::ARGB, overdriveScopeImageWidth, overdriveScopeImageHeight, true),
      random (juce::Time::currentTimeMillis())
{
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
    // The ring has its full length from the start, so ring[0] exists at the first paint and an
    // idle scope draws a flat line.
    ring.insertMultiple (0, 0.0f, ringSize);

    // Start values differ per scope: dx lies within 1.5 and dy within 5 pixels per paint either
    // way, and speed, 0 to 10, scales the later random steps.
    dx = (random.nextFloat() - 0.5f) * 3.0f;
    dy = (random.nextFloat() - 0.5f) * 10.0f;
    speed = random.nextFloat() * 10.0f;
    startTimer (overdriveScopeTimerMs);
}

AmpOscScope::~AmpOscScope()
{
    // The timer stops first, so no callback can reach members that are being destroyed.
    stopTimer();
    trailGraphics.reset();
}

// A random walk: at speed 10 one step changes dx by at most about 0.17, and dy and fade by at most
// 0.25. Only fade is clamped, because it feeds the alpha factor in paint.
void AmpOscScope::drift()
{
    dx += (random.nextFloat() - 0.5f) * speed / 30.0f;
    dy += (random.nextFloat() - 0.5f) * speed / 20.0f;
    fade = juce::jlimit (0.0f, 1.0f, fade + (random.nextFloat() - 0.5f) * speed / 20.0f);
}

void AmpOscScope::timerCallback()
{
    drift();
    repaint();
}

void AmpOscScope::resized()
{
    // Keeping the old image is fine for paint, which scales the trace to the image's size and not
    // to the component's.
    if (getWidth() < overdriveScopeMinSide || getHeight() < overdriveScopeMinSide)
        return;

    // The context is bound to the old image's pixels, so it goes before the image is replaced and
    // a new one is made on the result. Rescaling carries the existing trails over.
    trailGraphics.reset();
    trailImage = trailImage.rescaled (getWidth(), getHeight());
    trailGraphics = std::make_unique<juce::Graphics> (trailImage);
}

// Painting changes state: it consumes samples and moves the trails on, so a repaint from any
// cause, not only the timer, advances the picture by one step.
void AmpOscScope::paint (juce::Graphics& g)
{
    shiftColors();
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    if (processor != nullptr && processor->scopeFifo.getNumReady() > 0)
    {
        // Reading resumes where the last paint stopped: index 290 plus 20 samples gives 310, which
        // wraps to 10.
        const int read = processor->scopeFifo.readIntoRing (ring, writeIndex);
        writeIndex = (writeIndex + read) % ringSize;
    }

    // The two far points give the trace at least -1.1..1.1 of height.
    juce::Path path;
    path.startNewSubPath (0.0f, 1.1f);
    path.startNewSubPath (0.0f, -1.1f);
    path.startNewSubPath (0.0f, ring[0]);

    // Points follow storage order, not age, so the trace is overwritten in place instead of
    // scrolling.
    for (int i = 1; i < ring.size(); ++i)
        path.lineTo ((float) i, ring[i]);

    float peak = 0.0f;

    for (auto v : ring)
        peak = juce::jmax (peak, v);

    peak = juce::jlimit (0.0f, 2.0f, peak);

    const auto box = path.getBounds();

    // The width is a divisor below. The height needs no check, since the two far points keep it at
    // 2.2 or more.
    if (ring.size() < 2 || box.getWidth() < 0.01f || trailGraphics == nullptr)
        return;

    const float w = (float) trailImage.getWidth(), h = (float) trailImage.getHeight();
    // The path's box moves to the origin, is stretched to the full width and 90 % of the height,
    // then drops by 5 % to leave equal margins. In an image 100 px high, -1.1 lands at 5 and 1.1
    // at 95; larger samples widen the box and so flatten the rest.
    path.applyTransform (juce::AffineTransform::translation (-box.getX(), -box.getY())
                             .scaled (w / box.getWidth(), 0.9f * h / box.getHeight())
                             .translated (0.0f, 0.05f * h));

    // The old trails fade and drift.
    lastPeak = peak;
    // A higher peak shortens the trails: with fade at 0.8 the factor is 0.86 at peak 0 and 0.66 at
    // peak 1. Over all values of fade and peak it stays between 0.3 and 0.9.
    lastFadeFactor = fade * 0.2f + 0.7f - peak * 0.2f;
    trailImage.multiplyAllAlphas (juce::jmax (0.0f, lastFadeFactor));
    // The casts drop fractions, so a drift below one pixel does not move the picture. Fading and
    // moving come before the stroke, which leaves the new trace at full strength.
    trailImage.moveImageSection ((int) dx, (int) dy, 0, 0, trailImage.getWidth(), trailImage.getHeight());

    const auto text = findColour (StyleSheet::textColorId);
    // At peak 0 the colour keeps its hue with brightness 0.5 and saturation 0.1; at peak 1 the hue
    // has turned by 0.35 and both others are full. Peaks up to 2 turn the hue further, while the
    // caps hold the rest.
    const auto inner = text.withRotatedHue (0.35f * peak)
                           .withBrightness (juce::jmin (1.0f, 0.5f + 0.5f * peak))
                           .withSaturation (juce::jmin (1.0f, 0.1f + 0.9f * peak));
    const auto back = findColour (StyleSheet::backgroundColorId);
    const auto outer = back.withBrightness (juce::jmin (back.getBrightness() * (0.5f + 0.5f * peak), 1.0f))
                           .withSaturation (juce::jmin (1.0f, 0.1f + 0.9f * peak));

    // The last argument makes the gradient radial, from the centre out to the left edge.
    trailGraphics->setGradientFill (juce::ColourGradient (inner, w * 0.5f, h * 0.5f, outer, 0.0f, h * 0.5f, true));
    trailGraphics->strokePath (path, juce::PathStrokeType (1.5f));

    g.drawImageAt (trailImage, 0, 0);
    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);
}

//==============================================================================
OverdriveUI::OverdriveUI (OverdriveProcessor* processorToShow)
    : scope (processorToShow), processor (processorToShow)
{
    // The processor must not be null here, although the scope accepts that.
    for (int i = 0; i < processor->getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new TH_Slider (processor->getParameterById (i)));
        addAndMakeVisible (slider);
    }

    // "Enabled" and the band mirrors are not placed: the slot and the equaliser's
    // editor show them. A button-style slider never shrinks below 10 px, so
    // they are hidden rather than left at zero size.
    for (int i : { (int) OverdriveProcessor::enabledIndex, (int) OverdriveProcessor::lowIndex, (int) OverdriveProcessor::midIndex,
                   (int) OverdriveProcessor::midHiIndex, (int) OverdriveProcessor::hiIndex })
        sliders[i]->setVisible (false);

    // "Fatten" and the four "Dist" knobs stay knobs in their tall bounds.
    for (int i = OverdriveProcessor::fattenIndex; i < OverdriveProcessor::lowIndex; ++i)
        sliders[i]->forceKnob = true;

    addAndMakeVisible (scope);
    curveGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
    addAndMakeVisible (*curveGraph);
    equaliserEditor.reset (processor->equaliser.createUI());

    if (equaliserEditor != nullptr)
        addAndMakeVisible (*equaliserEditor);

    // This comes last because setSize calls resized, which places the children made above.
    setSize (700, 220);
}

// Defined here because the header only forward-declares DynamicsCurveGraph, and unique_ptr needs
// the complete type to delete it.
OverdriveUI::~OverdriveUI() = default;

juce::Rectangle<int> OverdriveUI::titleStripFor (juce::Rectangle<int> section)
{
    return { section.getX(), section.getY() - overdriveTitleHeight, section.getWidth(), overdriveTitleHeight };
}

void OverdriveUI::paint (juce::Graphics& g)
{
    shiftColors();
    drawLabelBox (g, *this, titleStripFor (scope.getBounds()).toFloat(), "Distortion");

    if (equaliserEditor != nullptr)
        drawLabelBox (g, *this, titleStripFor (equaliserEditor->getBounds()).toFloat(), "Equalizer");

    drawLabelBox (g, *this, titleStripFor (curveGraph->getBounds()).toFloat(), "Compressor");
}

void OverdriveUI::resized()
{
    const int w = getWidth(), h = getHeight();

    sliders[OverdriveProcessor::preGainIndex]->setBounds (0, 0, 20, h);
    const int a = sliders[OverdriveProcessor::preGainIndex]->getRight() + 4;

    scope.setBounds (a, 12, (int) (w * 0.4), (int) (h * 0.6 - 12));

    const int knobY = (int) (h * 0.6 + 4);
    const int knobH = h - knobY;
    // The row is 5.2 knob widths: "Fatten", a gap of 0.2 and the four "Dist" knobs. At width 700,
    // k is 53, so "Fatten" covers 24 to 77 and the next knob starts at 87.
    const int k = (int) (w * 0.4 / 5.2);
    sliders[OverdriveProcessor::fattenIndex]->setBounds (a, knobY, k, knobH);

    for (int i = 0; i < OverdriveProcessor::numStages; ++i)
        sliders[OverdriveProcessor::distBIndex + i]->setBounds (a + (int) ((1.2 + i) * k), knobY, k, knobH);

    const juce::Rectangle<int> eq (scope.getRight() + 4, 12, (int) (w * 0.2), h - 17);

    if (equaliserEditor != nullptr)
        equaliserEditor->setBounds (eq);

    const int u = eq.getRight() + 24;
    // The 24 px to the left hold "Threshold"; the 40 px to the right hold "Gain" and "Mix", which
    // need 37. At width 700 the graph runs from 472 to 660 and "Mix" ends at 697.
    curveGraph->setBounds (u, 12, w - u - 40, h - 32);
    const auto graph = curveGraph->getBounds();

    sliders[OverdriveProcessor::thresholdIndex]->setBounds (graph.getX() - 17, graph.getY(), 15, graph.getHeight());
    sliders[OverdriveProcessor::ratioIndex]->setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), 15);
    const int gainX = sliders[OverdriveProcessor::ratioIndex]->getRight() + 5;
    sliders[OverdriveProcessor::gainIndex]->setBounds (gainX, graph.getY(), 15, graph.getHeight());
    sliders[OverdriveProcessor::mixIndex]->setBounds (gainX + 17, graph.getY(), 15, graph.getHeight());
}
