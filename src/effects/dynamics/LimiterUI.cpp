/*
 * Draws the limiter's level histories in one of two views, with twelve knobs over their right-hand
 * side. A timer repaints the graph while the transport plays, and each paint moves new values from
 * the stages' histories into rings and builds paths from them. The scrolling view adds the new
 * values to a picture kept between paints; the rows view redraws the whole rings, one row per
 * stage. The editor keeps the knobs as an image until their place or colours change. Stage numbers
 * are 0 for the compressor, 1 for the expander and 2 for the gate.
 */
#include "effects/dynamics/LimiterUI.h"

#include "effects/dynamics/LimiterProcessor.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"
#include "ui/look/ViewPainters.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr juce::uint32 limiterGraphGold = 0xffffd700;

// Four bars rising from the bottom: the level history icon, gold, dimmed when off.
std::unique_ptr<juce::Drawable> limiterGraphIcon (bool on)
{
    juce::Path p;

    for (const auto& line : { juce::Line<float> (5, 20, 5, 10), juce::Line<float> (10, 20, 10, 4),
                              juce::Line<float> (15, 20, 15, 6), juce::Line<float> (20, 20, 20, 12) })
        p.addLineSegment (line, 2.0f);

    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (p);
    const auto gold = juce::Colour (limiterGraphGold);
    icon->setFill (on ? gold : gold.withMultipliedBrightness (0.5f));
    return icon;
}

// The rows view's gradient along the graph for one trace colour.
juce::ColourGradient limiterRowGradient (juce::Colour c, float width, bool filled)
{
    // Index 3 belongs to no stage and gives a transparent colour, so a trace fades out at both
    // ends. A fill keeps a fifth of the alpha, 255 becoming 51; a line falls from its full colour
    // at a tenth of the width to alpha 84 at six tenths.
    const auto clear = limiterStageColour (3);
    const auto inner = filled ? c.withAlpha ((juce::uint8) juce::jmin (255, (int) (c.getAlpha() * 0.2f))) : c;
    const auto outer = filled ? inner : c.withAlpha ((juce::uint8) 84);

    juce::ColourGradient gradient (clear, 0.0f, 0.0f, clear, width, 0.0f, false);
    gradient.addColour (0.1, inner);
    gradient.addColour (0.6, outer);
    return gradient;
}
} // namespace

juce::Colour limiterStageColour (int index) noexcept
{
    switch (index)
    {
        case 0: return limiterCompressColour;
        case 1: return limiterExpandColour;
        case 2: return limiterGateColour;
        default: return juce::Colour (0x00000000);
    }
}

juce::Component* LimiterProcessor::createUI()
{
    return new LimiterUI (this);
}

//==============================================================================
LimiterGraph::LimiterGraph (LimiterProcessor* limiterToShow)
    : limiter (limiterToShow),
      sharedData (MySharedData::getInstance())
{
    for (auto& ring : traceRings)
    {
        // Zero means 0 dB, so a trace lies along the top until values arrive.
        ring.resize (ringLength);
        ring.fill (0.0f);
    }

    previousFrame = juce::Image (juce::Image::ARGB, 400, 400, true);
    currentFrame = juce::Image (juce::Image::ARGB, 400, 400, true);

    const auto off = limiterGraphIcon (false), on = limiterGraphIcon (true);
    timeGraphButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    timeGraphButton.setClickingTogglesState (true);
    timeGraphButton.setToggleState (false, juce::dontSendNotification);
    timeGraphButton.setTooltip ("Waveform View");
    timeGraphButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::backgroundColorId));
    // Needed because the timer asks for no repaint while playback is stopped.
    timeGraphButton.onClick = [this] { repaint(); };
    addAndMakeVisible (timeGraphButton);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (timerMs);
}

LimiterGraph::~LimiterGraph()
{
    stopTimer();
}

void LimiterGraph::timerCallback()
{
    if (sharedData != nullptr && sharedData->playHead.getStoredPosition().getIsPlaying())
    {
        ++timerRepaints;
        repaint();
    }
}

void LimiterGraph::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w < 30 || h < 30)
        return;

    timeGraphButton.setBounds (5, 5, 20, 20);
    timeGraphButton.setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::backgroundColorId));
    // The picture so far is stretched to the new size instead of being cleared.
    previousFrame = previousFrame.rescaled (w, h);
    currentFrame = currentFrame.rescaled (w, h);
}

void LimiterGraph::paint (juce::Graphics& g)
{
    shiftColors();

    if (timeGraphButton.getToggleState())
        paintRows (g);
    else
        paintScrolling (g);
}

void LimiterGraph::readTrace (int ring, SampleFifo& fifo)
{
    auto& index = ringWriteIndices[(size_t) ring];
    index = (index + fifo.readIntoRing (traceRings[(size_t) ring], index)) % ringLength;
}

float LimiterGraph::newestValue (int ring, int k) const noexcept
{
    // More values may have been waiting than the ring keeps; the lost ones count as 0 dB.
    if (k >= ringLength)
        return 0.0f;

    // The write index is one past the newest value, which is k = 0. The double remainder wraps
    // negative positions: w = 2 and k = 4 give -3, which becomes ringLength - 3.
    const int w = ringWriteIndices[(size_t) ring];
    return traceRings[(size_t) ring][((w - 1 - k) % ringLength + ringLength) % ringLength];
}

float LimiterGraph::stageThreshold (int stage) const
{
    CompressorProcessor* const stages[] = { &limiter->compressorStage, &limiter->expanderStage, &limiter->gateStage };
    auto& p = stages[stage]->param (CompressorProcessor::thresholdIndex);
    return p.getValueObject() != nullptr ? p.getNormalisedValue() : 0.0f;
}

int LimiterGraph::rowsMarkY (float u, int stage, int height) noexcept
{
    // u = 1 is the top of the stage's third and u = 0 its bottom. In a height of 300, stage 1 at u
    // = 0.25 gives 0.75 * 100 + 100 = 175.
    return (int) ((1.0f - u) * (float) height / 3.0f + (float) ((stage * height) / 3));
}

int LimiterGraph::scrollingMarkY (float u, int height) noexcept
{
    // The stages share the full height here: u = 0.25 in 300 gives 225.
    return (int) ((1.0f - u) * (float) height);
}

void LimiterGraph::updateTracePaths()
{
    // An even trace is a stage's level and the odd one after it the reduced level, so 2 and 3 are
    // the expander's. This and readTraces advance the same rings; a paint calls one of them.
    CompressorProcessor* const stages[] = { &limiter->compressorStage, &limiter->expanderStage, &limiter->gateStage };
    const auto inset = getLocalBounds().toFloat().reduced (4.0f);

    for (int t = 0; t < numTraces; ++t)
    {
        auto& stage = *stages[t / 2];
        readTrace (t, t % 2 == 0 ? stage.levelHistory[0] : stage.reducedLevelHistory[0]);

        // Two empty sub-paths hold the bounds to at least 0..1: 0 dB at the top, -100 dB at the bottom.
        auto& path = tracePaths[(size_t) t];
        path.clear();
        path.startNewSubPath (0.0f, 0.0f);
        path.startNewSubPath (0.0f, 1.0f);

        for (int i = 0; i < ringLength; ++i)
        {
            // The newest value sits at x = 0 with older ones to its right; -50 dB lies at 0.5.
            const juce::Point<float> point ((float) i, -newestValue (t, i) / 100.0f);

            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        // The same trace without the empty sub-paths. It takes the transform computed from path,
        // so both keep one scale.
        auto& shape = traceShapes[(size_t) t];
        shape.clear();

        for (int i = 0; i < ringLength; ++i)
            if (i == 0)
                shape.startNewSubPath (0.0f, -newestValue (t, 0) / 100.0f);
            else
                shape.lineTo ((float) i, -newestValue (t, i) / 100.0f);

        if (! inset.isEmpty())
        {
            const auto fit = path.getTransformToScaleToFit (inset, false);
            path.applyTransform (fit);
            shape.applyTransform (fit);
        }
    }
}

void LimiterGraph::readTraces()
{
    auto& l = *limiter;
    // In processing order, so slots 2 and 3 hold the gate and 4 and 5 the expander, unlike in
    // updateTracePaths. The trace numbers in paintScrolling follow this order.
    SampleFifo* const order[] = { &l.compressorStage.levelHistory[0], &l.compressorStage.reducedLevelHistory[0],
                                  &l.gateStage.levelHistory[0],       &l.gateStage.reducedLevelHistory[0],
                                  &l.expanderStage.levelHistory[0],   &l.expanderStage.reducedLevelHistory[0] };

    for (int t = 0; t < numTraces; ++t)
        readTrace (t, *order[t]);
}

void LimiterGraph::paintRows (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight(), row = h / 3;
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    updateTracePaths();

    juce::Colour c;

    for (int t = 0; t < numTraces; ++t)
    {
        const int r = t / 2;
        // An odd trace turns the hue of the colour set for the even one before it, so c lives
        // outside the loop and is set ahead of the continue.
        c = t % 2 == 0 ? limiterStageColour (r) : c.withRotatedHue (0.05f);

        const juce::Rectangle<float> area (4.0f, (float) (r * row + 4), (float) (w - 8), (float) (row - 8));

        if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || tracePaths[(size_t) t].getBounds().isEmpty())
            continue;

        // The fill takes the trace alone, without the empty sub-paths that hold the bounds.
        const auto fit = tracePaths[(size_t) t].getTransformToScaleToFit (area, false);
        auto path = t % 2 == 1 ? tracePaths[(size_t) t] : traceShapes[(size_t) t];
        path.applyTransform (fit);

        if (t % 2 == 1)
        {
            g.setGradientFill (limiterRowGradient (c, (float) w, false));
            g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            // The lower edge of area: with rows of 100 pixels, row 1 ends at 2 * 100 - 4 = 196.
            const float bottom = (float) ((r + 1) * row - 4);
            path.lineTo ((float) w, bottom);
            path.lineTo (0.0f, bottom);
            g.setGradientFill (limiterRowGradient (c, (float) w, true));
            path.closeSubPath(); // an open outline fills nothing
            g.fillPath (path);
        }
    }

    if (w - 3 > 3)
        for (int stage = 0; stage < 3; ++stage)
        {
            g.setColour (limiterStageColour (stage));
            g.fillRect (3, rowsMarkY (stageThreshold (stage), stage, h), w - 6, 1);
        }

    paintVignette (g);
}

void LimiterGraph::paintScrolling (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Has to be read before readTraces takes the values out. This one count is used for all six
    // traces.
    const int waiting = limiter->compressorStage.reducedLevelHistory[0].getNumReady();

    readTraces();
    g.fillAll (juce::Colours::black);

    const float wi = (float) currentFrame.getWidth(), hi = (float) currentFrame.getHeight();
    // One step moves a point 0.5 % of the way to the right edge and 0.05 % of the way to the
    // bottom. At a width of 400, x goes from 0 to 2 to 3.99, so the motion slows towards the right
    // and stops at the edge.
    const auto shift = juce::AffineTransform (0.995f, 0.0f, 0.005f * wi, 0.0f, 0.9995f, 0.0005f * hi);

    // New values enter at the left edge; each older one has moved right and down once per newer one.
    for (int t = 0; t < numTraces; ++t)
    {
        auto& path = tracePaths[(size_t) t];
        path.clear();
        // Starting from the newest point of the last paint joins the new piece to the old picture.
        // That point is moved waiting - 1 times, just as the picture is below.
        path.startNewSubPath (lastPoints[(size_t) t]);

        for (int k = waiting - 1; k >= 0; --k)
        {
            const juce::Point<float> point (0.0f, -newestValue (t, k) * (float) h / 100.0f);
            path.lineTo (point);
            lastPoints[(size_t) t] = point;

            if (k != 0)
                path.applyTransform (shift);
        }
    }

    {
        juce::Graphics frame (currentFrame);
        // Does waiting - 1 steps at once. Three values at a width of 400 give m = 0.990025 and
        // uncover a strip of 3.99 pixels, which is painted black. With one value or none, the
        // picture stays in place.
        const float m = waiting >= 1 ? std::pow (0.995f, (float) (waiting - 1)) : 1.0f;
        const float o = waiting >= 1 ? std::pow (0.9995f, (float) (waiting - 1)) : 1.0f;

        frame.drawImageTransformed (previousFrame, juce::AffineTransform (m, 0.0f, (1.0f - m) * wi, 0.0f, o, (1.0f - o) * hi));
        frame.setColour (juce::Colours::black);
        frame.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (1.0f - m) * wi, hi));

        // Takes a copy, since trace 5 is filled twice and has to stay open for its stroke. A trace
        // ends with the newest value at x = 0, so the outline goes down the left edge and back
        // along the bottom.
        auto closed = [h] (juce::Path p)
        {
            const float right = p.getBounds().getRight();
            p.lineTo (0.0f, (float) h);
            p.lineTo (right, (float) h);
            p.closeSubPath();
            return p;
        };

        frame.setColour (limiterStageColour (0).withAlpha ((juce::uint8) 128));
        frame.fillPath (closed (tracePaths[0]));
        frame.setColour (limiterStageColour (2).withAlpha ((juce::uint8) 128));
        frame.fillPath (closed (tracePaths[1]));
        frame.setColour (limiterStageColour (1).withAlpha ((juce::uint8) 128));
        frame.fillPath (closed (tracePaths[5]));
        // The order of the fills matters: opaque black hides what lies below the expander's input
        // level, so the earlier fills remain visible above it. The expander's output then goes on
        // top.
        frame.setColour (juce::Colours::black);
        frame.fillPath (closed (tracePaths[4]));
        frame.setColour (juce::Colour (0xff008000));
        frame.strokePath (tracePaths[5], juce::PathStrokeType (2.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        frame.setColour (juce::Colour (0xff008000).withAlpha ((juce::uint8) 128));
        frame.fillPath (closed (tracePaths[5]));
    }

    g.drawImageAt (currentFrame, 0, 0);

    // The finished frame is the source for the next paint. Two images are needed because the moved
    // picture cannot be drawn onto itself.
    copyFrame (currentFrame, previousFrame);

    if (w - 3 > 3)
        for (int stage = 0; stage < 3; ++stage)
        {
            g.setGradientFill (juce::ColourGradient (limiterStageColour (stage), 0.0f, 0.0f, juce::Colours::black, (float) w, 0.0f, false));
            g.fillRect (3, scrollingMarkY (stageThreshold (stage), h), w - 6, 1);
        }

    paintVignette (g);
}

void LimiterGraph::copyFrame (const juce::Image& from, juce::Image& to)
{
    // New memory is allocated just when size or format differ; otherwise the pixels are copied
    // into the memory already there.
    if (from.getBounds() != to.getBounds() || from.getFormat() != to.getFormat())
    {
        to = from.createCopy();
        return;
    }

    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dest (to, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < source.height; ++y)
        std::memcpy (dest.getLinePointer (y), source.getLinePointer (y), (size_t) (source.width * source.pixelStride));
}

void LimiterGraph::paintVignette (juce::Graphics& g)
{
    // A radial gradient costs a square root a pixel: it is drawn once per size and kept.
    if (vignette.getWidth() != getWidth() || vignette.getHeight() != getHeight())
    {
        if (getWidth() <= 0 || getHeight() <= 0)
            return;

        vignette = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics v (vignette);
        // The centre is the top left corner and the radius reaches the bottom right one, 500
        // pixels for 400 by 300, so full black is reached at that corner.
        v.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f,
                                                 juce::Colour (0xff000000), (float) getWidth(), (float) getHeight(), true));
        v.fillAll();
    }

    g.drawImageAt (vignette, 0, 0);
}

//==============================================================================
LimiterUI::LimiterControls::LimiterControls (LimiterProcessor* limiterToShow)
{
    // A knob takes its shaded colours from its parent at every paint, so each
    // stage's knobs sit on a see-through layer that carries the stage colour.
    for (int stage = 0; stage < 3; ++stage)
    {
        auto* layer = stageLayers.add (new juce::Component());
        // The three layers cover the same area, so each has to let clicks through to the knobs of
        // the layers beneath, while its own knobs still receive theirs.
        layer->setInterceptsMouseClicks (false, true);
        layer->setColour (StyleSheet::controlColorId, limiterStageColour (stage));
        addAndMakeVisible (layer);
    }

    for (int i = 0; i < limiterToShow->getParameterCount(); ++i)
    {
        auto* s = sliders.add (new TH_Slider (limiterToShow->getParameterById (i)));

        // Follows the order in which LimiterProcessor adds its parameters: number 7 gives (7 - 1)
        // / 4 = 1, the expander's layer.
        if (i >= 1 && i <= 12)
        {
            stageLayers[(i - 1) / 4]->addAndMakeVisible (s);
        }
        else
        {
            addChildComponent (s); // a slider never shrinks below 10 x 10, so it is hidden instead
        }
    }
}

LimiterUI::LimiterControls::~LimiterControls() = default;

void LimiterUI::LimiterControls::paint (juce::Graphics& g)
{
    shiftColors();

    const int w = getWidth(), h = getHeight(), r = h / 3;
    const char* const titles[] = { "Compress", "Expand", "Gate" };

    for (int s = 0; s < 3; ++s)
    {
        g.setColour (juce::Colours::white);
        g.drawText (titles[s], juce::Rectangle<int> (6, s * r + 6, juce::jmax (w - 12, 0), juce::jmax (r - 12, 0)),
                    juce::Justification::topLeft, true);
        drawFramedPanel (g, juce::Rectangle<int> (0, s * r, w, r).toFloat(), limiterStageColour (s).withAlpha ((juce::uint8) 76));
    }
}

void LimiterUI::LimiterControls::resized()
{
    const int w = getWidth(), h = getHeight();

    // As each layer fills the controls, a knob's place in its layer is also its place in the
    // controls.
    for (auto* layer : stageLayers)
        layer->setBounds (getLocalBounds());

    // Four knobs a section: threshold, ratio, attack, release. "Pregain" and
    // "Post Gain" get no place.
    for (int i = 0; i < 12 && i + 1 < sliders.size(); ++i)
    {
        // At 240 by 300, i = 6, the expander's attack, lands at x = 2 * 240 / 4 + 10 = 130 and y =
        // 100 + 25 = 125.
        auto* s = sliders[i + 1];
        s->forceKnob = true;
        s->setBounds (((i % 4) * w) / 4 + 10, ((i / 4) * h) / 3 + 25, 40, 50);
    }
}

//==============================================================================
LimiterUI::LimiterUI (LimiterProcessor* limiterToShow)
    : limiter (limiterToShow),
      graph (limiterToShow),
      controls (limiterToShow)
{
    addAndMakeVisible (graph);
    addAndMakeVisible (controls);

    // The graph repaints 25 times a second under the knobs; the knobs change
    // only when touched or moved, so they are kept as an image.
    controls.setBufferedToImage (true);
    // Leads to resized, so it comes after the children have been added.
    setSize (editorWidth, editorHeight);
}

LimiterUI::~LimiterUI() = default;

void LimiterUI::paint (juce::Graphics&)
{
    // The knobs' shades follow their place on the monitor and the palette
    // above them, which change without asking them to repaint.
    controls.shiftColors();
    const auto place = controls.getScreenPosition();

    // A parent paints before its children, so an outdated image is dropped before the controls are
    // drawn from it in the same pass.
    if (place != controlsPlace || controls.getProperties() != controlsColours)
    {
        controlsPlace = place;
        controlsColours = controls.getProperties();

        if (auto* kept = controls.getCachedComponentImage())
            kept->invalidateAll();
    }
}

void LimiterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The controls lie over the graph's right-hand part: at a width of 600 they span x 400 to 590
    // and the graph 20 to 590.
    controls.setBounds ((2 * w) / 3, 10, w / 3 - 10, h - 10);
    graph.toBack();
    graph.setBounds (20, 10, w - 30, h - 20);
}
