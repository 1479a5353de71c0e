/*
 * Builds the equaliser's editor on a processor it does not own: band knobs bound to parameters, a
 * spectrum view fed by the processor's analyser, and a response curve. The knobs and the view
 * handle their own values, while the curve is pulled afresh whenever paint runs, through
 * getCurvePath and the processor's atomic curve points. The layout works in fractions of the
 * editor's size, so it follows any resize.
 */
#include "effects/dynamics/MultiBandEQ_UI.h"

#include "effects/dynamics/MultiBandEQProcessor.h"
#include "ui/editor/FFTGraphView.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
// A slider bound to parameter index of the processor's list, or to a private
// "none" parameter when the list is shorter.
MidiParam* multiBandEQ_UIParameter (MultiBandEQProcessor* processor, int index)
{
    return index < processor->getParameterCount() ? processor->getParameterById (index) : nullptr;
}

const juce::Colour multiBandEQ_UICurveColour (0xff808080);
} // namespace

// The editor keeps a bare pointer to this processor, which must outlive it.
juce::Component* MultiBandEQProcessor::createUI()
{
    return new MultiBandEQ_UI (this);
}

// The knobs are initialised from the argument because the processor member is declared after them
// and is not yet set at that point.
MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* processorToShow)
    : hiSlider (multiBandEQ_UIParameter (processorToShow, MultiBandEQProcessor::firstBandIndex + 3)),
      midSlider (multiBandEQ_UIParameter (processorToShow, MultiBandEQProcessor::firstBandIndex + 1)),
      midHiSlider (multiBandEQ_UIParameter (processorToShow, MultiBandEQProcessor::firstBandIndex + 2)),
      lowSlider (multiBandEQ_UIParameter (processorToShow, MultiBandEQProcessor::firstBandIndex)),
      processor (processorToShow)
{
    setName ("Three Band EQ");

    // Entering or leaving any child repaints the editor, and with it the curve.
    removeMouseListener (this);
    addMouseListener (this, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    spectrumView = std::make_unique<FFTGraphView> (processor->getAnalyser());
    addAndMakeVisible (*spectrumView);

    for (auto* s : { &lowSlider, &midSlider, &midHiSlider, &hiSlider })
    {
        s->setVisible (true);
        addAndMakeVisible (*s);
    }

    // Comes last because setting the size calls resized, which dereferences spectrumView.
    setSize (450, 150);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    removeMouseListener (this);
}

void MultiBandEQ_UI::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto place = [&] (juce::Component& c, float x, float y, float width, float height)
    { c.setBounds (juce::Rectangle<float> (x * w, y * h, width * w, height * h).toNearestInt()); };

    place (*spectrumView, 0.0f, 0.0f, 1.0f, 0.6f);
    place (lowSlider, 0.0f, 0.6f, 0.25f, 0.4f);
    place (midSlider, 0.25f, 0.6f, 0.25f, 0.4f);
    place (midHiSlider, 0.5f, 0.6f, 0.25f, 0.4f);
    place (hiSlider, 0.75f, 0.6f, 0.25f, 0.4f);
}

// Starts with x as the point index and y as 1 minus the linear magnitude, since y grows downward,
// then stretches the bounds to fit. The scale therefore follows the peak: at 450 by 150 a flat
// curve at gain 1 lies at y 10, but with a peak of 2 the gain 1 level moves down to 42.5.
juce::Path MultiBandEQ_UI::getCurvePath() const
{
    juce::Path path;
    path.startNewSubPath (0.0f, 1.0f - processor->getResponseAt (0));

    for (int j = 1; j < MultiBandEQProcessor::numCurvePoints; ++j)
        path.lineTo ((float) j, 1.0f - processor->getResponseAt (j));

    // Two empty sub-paths make the vertical extent at least 0..1, so a flat
    // curve still draws.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    const auto b = path.getBounds();

    // The negated form also turns away a NaN extent, and it keeps the divisions below from meeting
    // zero.
    if (! (b.getHeight() > 0.01f && b.getWidth() > 1.0f))
        return {};

    const float width = (float) getWidth(), halfHeight = (float) (getHeight() / 2);
    path.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                             .scaled ((width - 20.0f) / b.getWidth(), (halfHeight - 10.0f) / b.getHeight())
                             .translated (10.0f, 10.0f));
    return path;
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::deepBackgroundColorId));
    g.fillRect (spectrumView->getBounds());

    // Drawn after the background fill, which would cover it, and before the spectrum view, since
    // child components paint after their parent.
    const auto curve = getCurvePath();

    if (! curve.isEmpty())
    {
        g.setColour (multiBandEQ_UICurveColour);
        g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    drawLightedPanel (g, *spectrumView);
    drawLitEdges (g, *spectrumView);
}
