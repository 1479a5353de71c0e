/*
 * Draws the last bar's level as a picture that follows the recording and lets the mouse place,
 * size and switch on the grain, with two switches and six knobs below. A timer runs tick, which
 * renders the stretch recorded since its last step from the processor's level overviews into a
 * cached image and asks for a repaint. paint lays that image out twice, mirrored about the middle,
 * and adds the grain, the positions and the grid from the processor's current values. The mouse
 * works through parameters, while the switches call the processor directly. The processor must
 * outlive the editor, whose viewer unregisters from it on destruction.
 */
#include "effects/time/StutterUI.h"

#include "effects/time/StutterProcessor.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// The size before the first layout; resized then scales the image to the view.
constexpr int stutterUIImageWidth = 300, stutterUIImageHeight = 50;
constexpr float stutterUIImageScale = 1.5f; // the cached image is finer than the view
constexpr int stutterUIButtonWidth = 100, stutterUIButtonHeight = 25, stutterUIButtonGap = 30;
constexpr int stutterUIKnobSize = 80, stutterUIFirstKnobX = 150;
constexpr float stutterUITickMinimum = 4.0f; // ticks closer than this are not drawn
// Out of 255: about 0.7 while the stutter is on and 0.3 while it is off.
constexpr juce::uint8 stutterUIGrainAlphaOn = 178, stutterUIGrainAlphaOff = 76;

// The mean of both channels' RMS over the history fraction [from, to).
float stutterUIViewLevel (const StutterProcessor& p, double from, double to)
{
    return 0.5f * p.getLevelOverview (0).getLevel (from, to) + 0.5f * p.getLevelOverview (1).getLevel (from, to);
}
} // namespace

juce::Component* StutterProcessor::createUI()
{
    return new StutterUI (this);
}

//==============================================================================
StutterUI::MeasureViewer::MeasureViewer (StutterProcessor* processorToShow)
    : processor (processorToShow),
      image (juce::Image::ARGB, stutterUIImageWidth, stutterUIImageHeight, true),
      grainPosition (*processorToShow->getParameterById (StutterProcessor::grainPositionIndex)),
      grainLength (*processorToShow->getParameterById (StutterProcessor::grainLengthIndex)),
      enabled (*processorToShow->getParameterById (StutterProcessor::enabledIndex))
{
    image.clear (image.getBounds(), findColour (StyleSheet::deepBackgroundColorId));
    processor->addChangeListener (this);
    startTimer (timerMs);
}

// The processor is not owned and keeps a pointer to this listener, so the viewer has to be taken
// off its list before it goes.
StutterUI::MeasureViewer::~MeasureViewer()
{
    stopTimer();
    processor->removeChangeListener (this);
    image = {};
}

void StutterUI::MeasureViewer::tick()
{
    const auto& overview = processor->getLevelOverview (0);
    const int h = overview.getHistoryLength();
    // Position and length are read separately and may come from either side of a bar change, so
    // the position is held within the length drawn here.
    int a = juce::jmin (processor->getWritePosition(), h);
    const int b = lastDrawnPosition;

    lastDrawnColumns = {};

    if (a == b || h <= 0 || image.getWidth() <= 0)
        return;

    // Samples per image column; at least 1, so that a history shorter than the image is wide does
    // not lead to a division by zero below.
    const int s = juce::jmax (1, h / image.getWidth());

    if (a < b) // the bar wrapped: finish it first
        a = h;

    // With 96000 samples and 300 columns s is 320, so a step from sample 9600 to 14400 covers
    // columns 30 to 45.
    const int x0 = b / s, x1 = a / s;

    if (x1 > x0)
    {
        juce::Graphics g (image);
        const float ih = (float) image.getHeight();
        const auto colour = findColour (StyleSheet::textColorId);
        // Wipes what the previous bar left here. Column x1 is left out because the next step
        // starts on it and wipes it then.
        g.setColour (juce::Colours::black);
        g.fillRect (x0, 0, x1 - x0, image.getHeight());

        juce::Path path;
        // Continues from the point where the last step ended, so that the outline has no gap
        // between steps.
        path.startNewSubPath (lastPoint);
        juce::ColourGradient gradient;
        gradient.isRadial = false;
        gradient.point1 = { (float) x0, 0.0f };
        gradient.point2 = { (float) x1, 0.0f };

        // x1 is included though it may be only partly recorded; the next step has it as its x0 and
        // reads it again.
        for (int c = x0; c <= x1; ++c)
        {
            const int from = c * s, to = juce::jmin (c * s + s, h);
            const float level = from < h ? stutterUIViewLevel (*processor, (double) from / h, (double) to / h) : 0.0f;
            const float shown = std::isfinite (level) ? level : 0.0f;
            // Level 0 lies on the image's top row and louder levels reach further down; paint puts
            // that row on the view's middle line.
            lastPoint = { (float) c, shown * ih };
            path.lineTo (lastPoint);

            // Every even column gives a colour stop, and both ends do whatever their parity, since
            // the gradient needs stops at 0 and 1. Columns 10 to 15 give stops at 0, 0.4, 0.8 and
            // 1.
            if (c == x0 || c == x1 || c % 2 == 0)
            {
                const auto shade = colour.withMultipliedBrightness (juce::jmin (1.0f, shown));
                gradient.addColour (x1 > x0 ? (double) (c - x0) / (double) (x1 - x0) : 0.0, shade);
            }
        }

        // Back along the zero line, to make the curve an area that can be filled.
        path.lineTo ((float) x1, 0.0f);
        path.lineTo ((float) x0, 0.0f);
        path.closeSubPath();
        g.setGradientFill (gradient);
        g.fillPath (path);
        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (1.2f));

        lastDrawnPosition = a;
        lastDrawnColumns = { x0, x1 };
    }

    // After the bar's end the next step starts at column 0, with its outline beginning at the
    // origin.
    if (a == h || x1 == x0)
    {
        lastDrawnPosition = 0;
        lastPoint = {};
    }

    repaint();
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    shiftColors();

    const float w = (float) getWidth(), hh = (float) getHeight();
    const int h = processor->getHistoryLength();

    if (image.isValid() && w > 0.0f && hh > 0.0f)
    {
        const float half = hh * 0.5f;
        const float sx = w / (float) image.getWidth(), sy = half / (float) image.getHeight();
        // The lower half is the image as it is; the negative scale in the next call flips it
        // upwards about the same middle line.
        g.drawImageTransformed (image, juce::AffineTransform::scale (sx, sy).translated (0.0f, half));
        g.drawImageTransformed (image, juce::AffineTransform::scale (sx, -sy).translated (0.0f, half));
    }

    // Reset first, so that a paint without history or with ticks too close together reports 0.
    lastWindowTicks = lastGrainTicks = 0;

    if (h > 0 && hh > 0.0f)
    {
        const float perSample = w / (float) h;

        g.setColour (juce::Colour (0xffffd700)); // the recording position
        g.fillRect ((float) (int) ((float) lastDrawnPosition * perSample), 0.0f, 1.0f, hh);

        const auto start = (float) processor->getGrainStart();
        // The stretch of history the grain covers: at speed 2 a grain of 12000 samples spans
        // 24000, so the box doubles in width.
        const float span = processor->getGrainLengthSamples() * processor->getSpeedTarget();
        const bool on = enabled.getPlainValue() != 0.0f;
        g.setColour (juce::Colour (0xffe0ffff).withAlpha (on ? stutterUIGrainAlphaOn : stutterUIGrainAlphaOff));
        g.fillRect (start * perSample, 0.0f, span * perSample, hh);
        // The read position counts from the grain's start, hence the sum.
        g.fillRect ((float) (int) ((start + std::trunc (processor->getReadPosition())) * perSample), 0.0f, 1.0f, hh);

        const float window = w * processor->getWindowLengthSamples() / (float) h;

        // The minimum also keeps the loop finite: a window of zero width would never reach the
        // right edge. A window of a sixteenth of the bar is 43.25 px in a view of 692 px and gives
        // 16 ticks.
        if (window > stutterUITickMinimum && w > 0.0f)
        {
            g.setColour (juce::Colour (0xff808080));

            for (int k = 0; (float) k * window < w; ++k, ++lastWindowTicks)
                g.fillRect ((float) k * window + 1.0f, 2.0f, window - 2.0f, 10.0f);
        }

        const float grain = w * processor->getGrainLengthSamples() / (float) h;

        if (grain > stutterUITickMinimum && w > 0.0f)
        {
            g.setColour (juce::Colour (0xff87ceeb));

            for (int k = 0; (float) k * grain < w; ++k, ++lastGrainTicks)
                g.fillRect ((float) k * grain + 1.0f, 14.0f, grain - 2.0f, 5.0f);
        }
    }

    drawLightedPanel (g, *this);
    drawEdgeShade (g, *this);
}

void StutterUI::MeasureViewer::resized()
{
    const int iw = (int) (stutterUIImageScale * (float) getWidth());
    const int ih = (int) (stutterUIImageScale * (float) getHeight() * 0.5f);

    // Rescaling keeps the levels already drawn. A view without area leaves the image alone, so it
    // never becomes empty and can be scaled up again later.
    if (iw > 0 && ih > 0 && image.isValid())
        image = image.rescaled (iw, ih);
}

void StutterUI::MeasureViewer::setFromMouse (juce::Point<float> position)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Left to right is the grain's position and bottom to top its length. A drag may leave the
    // view, hence the limits; a quarter of the way down gives a length of 0.75.
    grainPosition.setNormalisedValue (juce::jlimit (0.0f, 1.0f, position.x / (float) getWidth()), true, 0.0);
    grainLength.setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - position.y / (float) getHeight()), true, 0.0);
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    // The gestures opened here stay open through the whole drag and are closed in mouseUp, so the
    // two calls must stay paired.
    enabled.setNormalisedValue (1.0f, true, 0.0);
    grainPosition.beginGesture();
    grainLength.beginGesture();
    setFromMouse (e.position);
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.position);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // With "Live" on the stutter sounds only while the button is held.
    if (processor->liveParam.getPlainValue() != 0.0f)
        enabled.setNormalisedValue (0.0f, true, 0.0);

    grainPosition.endGesture();
    grainLength.endGesture();
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor* processorToShow)
    : viewer (processorToShow), processor (processorToShow)
{
    // Added in list order, so that a ParameterIndex is also the index of its slider; the code
    // below and resized rely on that.
    for (int i = 0; i < processor->getParameterCount(); ++i)
        addAndMakeVisible (sliders.add (new TH_Slider (processor->getParameterById (i))));

    // "Enabled" and "Mix" belong to the slot: left without bounds, and hidden
    // because a button-style slider never shrinks below 10 px.
    for (int i : { (int) StutterProcessor::enabledIndex, (int) StutterProcessor::mixIndex })
        sliders[i]->setVisible (false);

    addAndMakeVisible (viewer);

    for (auto* b : { &gateButton, &dynamicsButton })
    {
        // The button flips its state before it calls onClick, so the handlers below read the new
        // state.
        b->setClickingTogglesState (true);
        addAndMakeVisible (*b);
    }

    gateButton.onClick = [this]
    {
        const bool on = gateButton.getToggleState();
        processor->setGate (on);

        if (on) // off leaves the dry level where it is
            processor->setDryTarget (1.0f);
    };

    dynamicsButton.onClick = [this] { processor->setDynamics (dynamicsButton.getToggleState()); };

    // Has to come last: it calls resized, which indexes the sliders and places the other children.
    setSize (700, 250);
}

StutterUI::~StutterUI() = default;

void StutterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int row = h / 2 + 4;

    viewer.setBounds (4, 4, w - 8, h / 2 - 8);
    gateButton.setBounds (4, row, stutterUIButtonWidth, stutterUIButtonHeight);
    dynamicsButton.setBounds (4, row + stutterUIButtonGap, stutterUIButtonWidth, stutterUIButtonHeight);

    for (int i : { (int) StutterProcessor::enabledIndex, (int) StutterProcessor::mixIndex })
        sliders[i]->setBounds ({});

    // Six knobs from x = 150 in steps of 80, so the last one ends at 630 of the 700 px.
    for (int i = StutterProcessor::grainLengthIndex; i < StutterProcessor::numParameters; ++i)
        sliders[i]->setBounds (stutterUIFirstKnobX + (i - StutterProcessor::grainLengthIndex) * stutterUIKnobSize, row,
                               stutterUIKnobSize, stutterUIKnobSize);
}
