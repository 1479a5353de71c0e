/*
 * Draws two scrolling histories, block levels below and envelope values above, and lets the
 * pointer set the threshold. The timer only asks for repaints; paint itself drains the processor's
 * two FIFOs into the ring arrays, so the histories move on only when the component is really
 * painted. The floor derived from the threshold sets the vertical scale of the level path, and the
 * threshold mark is placed through the same mapping.
 */
#include "effects/modulation/EnvGraph.h"

#include "core/MidiParam.h"
#include "effects/modulation/EnvFollowerProcessor.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
constexpr float envGraphLowestDb = -100.0f;
constexpr float envGraphFloorBelowThreshold = 15.0f;

float envGraphThresholdDb (const MidiParam& p)
{
    // A parameter without a value object counts as 0 dB, which puts the floor at -15 dB.
    return p.getValueObject() != nullptr ? p.getPlainValue() : 0.0f;
}
} // namespace

EnvGraph::EnvGraph (EnvFollowerProcessor& processorToShow, MidiParam* threshold)
    : processor (processorToShow),
      thresholdParam (threshold)
{
    // Both rings get all 300 entries before the first paint, which indexes them without checking
    // their size.
    levelHistory.insertMultiple (0, 0.0f, historySize);
    envelopeHistory.insertMultiple (0, 0.0f, historySize);
    startTimer (repaintMs);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

float EnvGraph::getFloorDb() const
{
    if (thresholdParam == nullptr)
        return envGraphLowestDb;

    // A threshold of -20 dB gives a floor of -35; -90 would give -105 and is held at -100.
    return juce::jlimit (envGraphLowestDb, 0.0f, envGraphThresholdDb (*thresholdParam) - envGraphFloorBelowThreshold);
}

float EnvGraph::yForLevel (float db, float floorDb, int h)
{
    // Maps 0 dB to h / 3 and the floor to 8 pixels above the bottom. With h = 300, a floor of -40
    // and a level of -10, the result is 100 + 10 / 40 * 192 = 148. A floor of 0 has no range to
    // divide by, so it returns the 0 dB line. Keep this in step with the transform in paint.
    const float v = -floorDb;

    if (v <= 0.0f)
        return (float) (h / 3);

    return (float) (h / 3) + juce::jlimit (0.0f, v, -db) / v * (float) (2 * h / 3 - 8);
}

float EnvGraph::getThresholdMarkY() const
{
    if (thresholdParam == nullptr)
        return -1.0f;

    return yForLevel (envGraphThresholdDb (*thresholdParam), getFloorDb(), getHeight());
}

void EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    setThresholdFromMouse (e);
}

void EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    setThresholdFromMouse (e);
}

void EnvGraph::setThresholdFromMouse (const juce::MouseEvent& e)
{
    if (thresholdParam == nullptr || getHeight() <= 0)
        return;

    // The top edge gives 1 and the bottom 0; the limit matters because a drag can go on outside
    // the component.
    const float v = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight());
    thresholdParam->setNormalisedValue (v, true, juce::Time::getMillisecondCounterHiRes());
}

void EnvGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::deepBackgroundColorId));

    levelWritePosition = (levelWritePosition + processor.levelFifo.readIntoRing (levelHistory, levelWritePosition)) % historySize;
    envelopeWritePosition = (envelopeWritePosition + processor.envelopeFifo.readIntoRing (envelopeHistory, envelopeWritePosition))
                            % historySize;

    const float floorDb = getFloorDb();
    const float v = -floorDb;

    juce::Path level, envelope;
    // These lone points stretch the paths' bounds over 0 to v and 0 to 1. Without them the scaling
    // below would follow the data, and a nearly flat history would be blown up to full height.
    level.startNewSubPath (0.0f, 0.0f);
    level.startNewSubPath (0.0f, v);
    envelope.startNewSubPath (0.0f, 0.0f);
    envelope.startNewSubPath (0.0f, 1.0f);

    for (int i = 0; i < historySize; ++i)
    {
        const int k = (levelWritePosition + i + 1) % historySize;
        level.lineTo ((float) i, juce::jmin (-levelHistory[k], v));
        envelope.lineTo ((float) i, envelopeHistory[k]);
    }

    level.lineTo ((float) (historySize - 1), v);
    level.closeSubPath();
    envelope.lineTo ((float) (historySize - 1), 1.0f);

    const auto lb = level.getBounds(), eb = envelope.getBounds();

    // The scales below divide by these sizes. A floor of 0 dB can leave the level path without
    // height, and then only the background is drawn.
    if (lb.getHeight() < 0.01f || eb.getHeight() < 0.01f || lb.getWidth() <= 0.0f)
        return;

    const float xScale = (float) (w - 8) / lb.getWidth();
    // Moves the path to the origin, scales it, then sets it below the top third, 4 pixels in. The
    // order counts, since a shift made before the scaling would be scaled too.
    level.applyTransform (juce::AffineTransform::translation (-lb.getX(), -lb.getY())
                              .scaled (xScale, (float) (2 * h / 3 - 8) / lb.getHeight())
                              .translated (4.0f, (float) (h / 3)));
    envelope.applyTransform (juce::AffineTransform::translation (-eb.getX(), -eb.getY())
                                 .scaled (xScale, (float) (h / 3) / eb.getHeight())
                                 .translated (4.0f, 8.0f));

    const juce::PathStrokeType stroke (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (findColour (StyleSheet::textColorId).withBrightness (0.4f));
    g.strokePath (level, stroke);
    g.setColour (findColour (StyleSheet::accentColorId).withBrightness (0.4f));
    g.strokePath (envelope, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    if (const float markY = getThresholdMarkY(); markY >= 0.0f)
    {
        g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 196));
        g.drawHorizontalLine ((int) markY, 0.0f, (float) w);
    }

    drawEdgeShade (g, *this);
    drawLightedPanel (g, *this, lightedPanel);
}
