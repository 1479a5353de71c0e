/*
 * Draws an envelope as four segments whose widths follow the stage lengths, and turns vertical
 * drags on it into slope and sustain changes. The graph's computeSegmentWidths feeds both the
 * hover test and the painting, so a highlighted stage matches the curve under the mouse. A press
 * stores the starting values, and a drag then writes to the generator for the stage hovered last.
 * A timer repaints the graph to follow the running envelope, while change messages repaint it and
 * switch the decay and sustain knobs. Both components register as listeners on the generator and
 * must leave it before they are destroyed or rebound.
 */
#include "ui/sampler/ADSR_ControlUI.h"

#include "sampler/ADSR_Generator.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// A drag of this many pixels spans a parameter's whole range.
constexpr float adsrGraphDragPixels = 100.0f;

// The order is relied on elsewhere: the knob at position i edits entry i, setGenerator rebinds by
// the same position, and changeListenerCallback takes positions 1 and 2 to be decay and sustain.
const int adsrKnobParameters[] = { ADSR_Generator::attackIndex, ADSR_Generator::decayIndex,
                                   ADSR_Generator::sustainIndex, ADSR_Generator::releaseIndex };
} // namespace

//==============================================================================
ADSR_GenGraph::ADSR_GenGraph (ADSR_Generator* g)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    generator = g;

    if (generator != nullptr)
        generator->addChangeListener (this);

    startTimer (timerMs);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    if (generator != nullptr)
        generator->removeChangeListener (this);

    stopTimer();
}

// Leaves the old generator before joining the new one, so one generator at a time sends messages
// here. Null is accepted: the graph then paints its background alone and ignores the mouse.
void ADSR_GenGraph::setGenerator (ADSR_Generator* newGenerator)
{
    if (generator != nullptr)
        generator->removeChangeListener (this);

    generator = newGenerator;

    if (generator != nullptr)
        generator->addChangeListener (this);
}

bool ADSR_GenGraph::computeSegmentWidths()
{
    segmentWidths = {};

    if (generator == nullptr)
        return false;

    // Tempo-synced lengths are used as their plain values, as they stand.
    const auto a = generator->getParameter (ADSR_Generator::attackIndex).getPlainValue();
    const auto d = generator->getParameter (ADSR_Generator::decayIndex).getPlainValue();
    const auto r = generator->getParameter (ADSR_Generator::releaseIndex).getPlainValue();

    if (generator->getUseDecay())
    {
        const auto t = a + d + r;

        if (t <= 0.0f)
            return false;

        // Sustain has no length of its own, so it gets a fixed fifth and the timed stages share
        // the other 0.8. With a = 1, d = 1 and r = 2 the widths are 0.2, 0.2, 0.2 and 0.4, which
        // add up to 1.
        segmentWidths = { 0.8f * a / t, 0.8f * d / t, 0.2f, 0.8f * r / t };
        return true;
    }

    const auto t = a + r;

    if (t <= 0.0f)
        return false;

    // Without decay the two remaining stages share the full width: a = 1 and r = 3 give 0.25 and
    // 0.75.
    segmentWidths = { a / t, 0.0f, 0.0f, r / t };
    return true;
}

// Finds the stage under the mouse by adding up widths until the running edge passes x. With widths
// 0.2, 0.2, 0.2 and 0.4 on 150 pixels the edges lie at 30, 60, 90 and 150, so x = 70 picks stage
// 3. If no edge reaches x, the previous stage stays.
void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    if (! computeSegmentWidths())
        return;

    const auto w = (float) getWidth();
    const auto x = e.position.x;
    float edge = 0.0f;

    for (int stage = 1; stage <= 4; ++stage)
    {
        edge += segmentWidths[(size_t) stage - 1];

        if (segmentWidths[(size_t) stage - 1] > 0.0f || stage == 1 || stage == 4)
            if (x <= w * edge)
            {
                hoverStage = stage;
                break;
            }
    }

    repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (generator == nullptr)
        return;

    // Kept in stage order, so hoverStage - 1 indexes it. Drags are measured from these values, not
    // from the last drag event, so repeated events don't add up.
    downValues = { generator->getParameter (ADSR_Generator::attackSlopeIndex).getNormalisedValue(),
                   generator->getParameter (ADSR_Generator::decaySlopeIndex).getNormalisedValue(),
                   generator->getParameter (ADSR_Generator::sustainIndex).getNormalisedValue(),
                   generator->getParameter (ADSR_Generator::releaseSlopeIndex).getNormalisedValue() };
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (generator == nullptr || hoverStage < 1 || hoverStage > 4)
        return;

    // Positive when the mouse has moved down: 25 pixels below the press gives 0.25.
    const auto delta = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y) / adsrGraphDragPixels;
    const int indices[] = { ADSR_Generator::attackSlopeIndex, ADSR_Generator::decaySlopeIndex,
                            ADSR_Generator::sustainIndex, ADSR_Generator::releaseSlopeIndex };
    const auto i = (size_t) hoverStage - 1;
    // Dragging up raises the sustain level; on a slope it moves the control point up.
    const auto value = hoverStage == 3 ? downValues[i] - delta : downValues[i] + delta;

    // The clamp lets a drag run past either end: 0.9 + 0.25 is written as 1.
    generator->getParameter (indices[i]).setNormalisedValue (juce::jlimit (0.0f, 1.0f, value), true, -1.0);
    repaint();
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    shiftColors();
    // Cleared before any early return, so it can't keep the radius of an older paint.
    lastGlowRadius = 0.0f;
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    if (! computeSegmentWidths())
        return;

    const auto W = (float) getWidth(), H = (float) getHeight();
    const bool withDecay = generator->getUseDecay();
    const auto sustain = generator->getParameter (ADSR_Generator::sustainIndex).getNormalisedValue();
    // The sustain level as a distance from the top: 0.75 on a height of 200 gives 50. Without
    // decay it is 0, so the release falls from the attack's peak.
    const auto depth = withDecay ? H * (1.0f - sustain) : 0.0f;
    const auto attackSlope = generator->getParameter (ADSR_Generator::attackSlopeIndex).getNormalisedValue();
    const auto decaySlope = generator->getParameter (ADSR_Generator::decaySlopeIndex).getNormalisedValue();
    const auto releaseSlope = generator->getParameter (ADSR_Generator::releaseSlopeIndex).getNormalisedValue();
    const auto [a, d, s, r] = segmentWidths;

    const juce::Point<float> start (0.0f, H), attackEnd (W * a, 0.0f), decayEnd (W * (a + d), depth),
        releaseStart (W * (a + d + s), depth), end (W, H);
    // Each control point sits midway between its segment's ends in x, and the slope sets its y
    // between their heights. A slope of 0.5 puts it on the straight line between them; smaller
    // values lift it and bulge the curve upwards.
    const juce::Point<float> attackControl (W * a / 2.0f, H * attackSlope),
        decayControl ((attackEnd.x + decayEnd.x) / 2.0f, depth * decaySlope),
        releaseControl ((releaseStart.x + W) / 2.0f, H - (1.0f - releaseSlope) * (H - depth));

    juce::Path outline;
    outline.startNewSubPath (start);
    outline.quadraticTo (attackControl, attackEnd);

    if (withDecay)
    {
        outline.quadraticTo (decayControl, decayEnd);
        outline.lineTo (releaseStart);
    }

    // Without decay, releaseStart equals attackEnd, so the curve carries on from the peak with no
    // gap.
    outline.quadraticTo (releaseControl, end);

    // The running stage's own segment, and how far through it the envelope is.
    juce::Path segment;
    const int state = generator->getState();
    float progress = 0.0f;
    const auto stageTime = generator->getStageTime();
    const auto lengthOf = [this] (int index) { return generator->getParameter (index).getPlainValue(); };

    switch (state)
    {
        case ADSR_Generator::attackState:
            segment.startNewSubPath (start);
            segment.quadraticTo (attackControl, attackEnd);
            // The floor keeps a zero-length stage from dividing by zero; the large result is
            // clamped before it is used as a place on the path.
            progress = stageTime / juce::jmax (1.0e-6f, lengthOf (ADSR_Generator::attackIndex));
            break;
        case ADSR_Generator::decayState:
            segment.startNewSubPath (attackEnd);
            segment.quadraticTo (decayControl, decayEnd);
            progress = stageTime / juce::jmax (1.0e-6f, lengthOf (ADSR_Generator::decayIndex));
            break;
        case ADSR_Generator::sustainState:
            segment.startNewSubPath (decayEnd);
            // Ends at releaseStart, as sustain is 0.2 wide. Progress stays 0 because this stage
            // has no length to measure against.
            segment.lineTo (decayEnd.x + 0.2f * W, depth);
            break;
        case ADSR_Generator::releaseState:
            segment.startNewSubPath (releaseStart);
            segment.quadraticTo (releaseControl, end);
            progress = stageTime / juce::jmax (1.0e-6f, lengthOf (ADSR_Generator::releaseIndex));
            break;
        default:
            break;
    }

    // Maps the top-left, top-right and bottom-left corners to points 4 pixels in from the sides
    // and bottom and 8 from the top, leaving room for the strokes. The outline and the segment
    // must share it, or the running stage would drift off the curve.
    const auto transform = juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, 4.0f, 8.0f,
                                                                    W, 0.0f, W - 4.0f, 8.0f,
                                                                    0.0f, H, 4.0f, H - 4.0f);
    outline.applyTransform (transform);
    segment.applyTransform (transform);

    const auto pale = findColour (StyleSheet::paleColorId);
    g.setGradientFill (juce::ColourGradient (pale, 0.0f, 0.0f, pale.withMultipliedBrightness (0.66f), 0.0f, H, false));
    g.strokePath (outline, juce::PathStrokeType (1.2f));
    g.setColour (findColour (StyleSheet::panelColorId).withAlpha ((juce::uint8) 0x54));
    // Filling closes the open path from its end back to its start, along the bottom.
    g.fillPath (outline);

    const auto level = juce::jlimit (0.0f, 1.0f, generator->getLevel());
    const auto stroke = findColour (StyleSheet::accentColorId).withBrightness (0.5f + 0.5f * level)
                                                             .withRotatedHue (0.1f * level);
    g.setColour (stroke);
    g.strokePath (segment, juce::PathStrokeType (2.2f));

    if (progress != 0.0f && state != ADSR_Generator::sustainState)
    {
        // Progress is time, but it is applied to the curve's length, so the glow moves evenly
        // along the line and not evenly in x. Clamping holds it at the segment's end when the
        // stage time runs over.
        const auto centre = segment.getPointAlongPath (juce::jlimit (0.0f, 1.0f, progress) * segment.getLength());
        const auto radius = 4.0f + 7.0f * level;
        auto glow = stroke.withRotatedHue (0.1f * level);
        glow = glow.withBrightness (juce::jmin (1.0f, glow.getBrightness() * (1.0f + 0.3f * level)));
        g.setGradientFill (juce::ColourGradient (glow, centre, glow.withAlpha (0.0f), centre.translated (radius, 0.0f), true));
        // The gradient is transparent from the radius outwards, so filling everything shows just
        // the disc.
        g.fillAll();
        lastGlowRadius = radius;
    }

    if ((isMouseOver() || isMouseButtonDown()) && hoverStage >= 1 && hoverStage <= 4)
    {
        float left = 0.0f;

        for (int i = 0; i < hoverStage - 1; ++i)
            left += segmentWidths[(size_t) i];

        const auto right = left + segmentWidths[(size_t) hoverStage - 1];
        // Uses the same 4 pixel side inset as the curve. For stage 3 of widths 0.2, 0.2, 0.2 and
        // 0.4 at W = 150, the band runs from 60.8 to 89.2.
        const auto x0 = 4.0f + left * (W - 8.0f), x1 = 4.0f + right * (W - 8.0f);
        g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.13f));
        g.fillRect (juce::Rectangle<float> (x0, 4.0f, x1 - x0, H - 8.0f));
    }

    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);
}

//==============================================================================
ADSR_ControlUI::ADSR_ControlUI (ADSR_Generator& g)
    : graph (&g)
{
    setName ("Envelope");
    generator = &g;
    addAndMakeVisible (graph);
    setRepaintsOnMouseActivity (true);
    generator->addChangeListener (this);

    for (auto index : adsrKnobParameters)
    {
        auto* knob = knobs.add (new TH_Slider (&generator->getParameter (index)));
        addAndMakeVisible (knob);
        knob->forceKnob = true;
    }

    // Comes after the knobs are made, because the size change calls resized, which lays them out.
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (generator != nullptr)
        generator->removeChangeListener (this);

    knobs.clear();
}

// Null is ignored, so the panel keeps its current generator, unlike the graph, which can be left
// without one.
void ADSR_ControlUI::setGenerator (ADSR_Generator* newGenerator)
{
    if (newGenerator == nullptr)
        return;

    if (generator != nullptr)
        generator->removeChangeListener (this);

    generator = newGenerator;
    generator->addChangeListener (this);
    graph.setGenerator (generator);

    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setMidiParam (&generator->getParameter (adsrKnobParameters[i]));
}

void ADSR_ControlUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (generator == nullptr)
        return;

    const bool withDecay = generator->getUseDecay();
    // The curve has no decay or sustain segment in this mode, so their knobs are disabled with it.
    knobs[1]->setEnabled (withDecay);
    knobs[2]->setEnabled (withDecay);
    repaint();
}

void ADSR_ControlUI::resized()
{
    // Above 110 pixels the sliders are forced to knobs and the graph takes 60 percent of the
    // height; otherwise it takes 80. At 200 the graph ends at 120 and the knobs run from 124 to
    // 196.
    const int w = getWidth(), h = getHeight();
    const bool tall = h > 110;

    for (auto* knob : knobs)
        knob->forceKnob = tall;

    graph.setBounds (0, 0, w, (int) ((float) h * (tall ? 0.6f : 0.8f)));

    const int y = graph.getBottom() + 4;
    const int knobWidth = (w - 12) / 4;

    // Equal gaps of 4: 0, 38, 76 and 114 at a width of 150.
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (i * (knobWidth + 4), y, knobWidth, h - y - 4);
}
