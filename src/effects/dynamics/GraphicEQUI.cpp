/*
 * Builds the equaliser's editor and turns pointer strokes into band gains. Mouse events on the
 * bars and the spectrum reach the editor through its listener; drawBands turns x into a column and
 * y into a height, and setBand writes the band's parameter rather than its slider. Each bar reads
 * that parameter when it paints, so the parameters are what strokes and bars share. A slider's
 * place in the list is its parameter's index, which the layout and the column count rely on.
 */
#include "effects/dynamics/GraphicEQUI.h"

#include "core/MidiParam.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "ui/editor/FFTGraphView.h"
#include "ui/look/NameAndValueLabel.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/ViewPainters.h"

namespace
{
constexpr int graphicEQUIInset = 4;
constexpr int graphicEQUIFirstBandSlider = 2; // after "Mix" and "Q"
} // namespace

// The editor keeps this pointer without owning it, so the processor has to outlive the editor.
juce::Component* GraphicEQProcessor::createUI()
{
    return new GraphicEQUI (this);
}

//==============================================================================
void GraphicEQUI::EQSlider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 10 || h < 10)
        return;

    if (auto* label = getNameLabel())
        label->setVisible (false);

    auto* p = getMidiParam();
    const float c = juce::jlimit (0.0f, 1.0f, p != nullptr ? p->getNormalisedValue() : 0.0f);
    // The limit of h - 2 keeps a strip one pixel high at the lowest value. With h = 142, a value
    // of 0.25 puts the top at 106.5 and the bar is 34.5 high.
    const float top = juce::jlimit (0.0f, (float) h - 2.0f, (1.0f - c) * (float) h);

    const auto* parent = getParentComponent();
    const float hueOffset = (float) getX() * 0.15f / (float) (parent != nullptr ? parent->getWidth() : w);

    const auto base = findColour (StyleSheet::outlineColorId);
    // The uint8 cast picks the 0 to 255 overload of withAlpha; the other takes a float from 0 to
    // 1. 38 is about 15% opaque.
    const auto fill = base.withBrightness (c * 0.5f + 0.5f).withRotatedHue (c * 0.1f + hueOffset).withAlpha ((juce::uint8) 38);
    const auto outline = fill.withSaturation (0.5f).withAlpha ((juce::uint8) 178);

    const juce::Rectangle<float> bar (1.0f, top, (float) w - 2.0f, (float) h - top - 1.0f);
    g.setColour (fill);
    g.fillRect (bar);
    g.setColour (outline);
    g.drawRect (bar, 1.0f);
}

//==============================================================================
GraphicEQUI::GraphicEQUI (GraphicEQProcessor* processorToShow)
    : processor (processorToShow)
{
    for (int i = 0; i < processor->getParameterCount(); ++i)
    {
        auto* slider = sliders.add (new EQSlider (processor->getParameterById (i)));

        if (auto* label = slider->getNameLabel())
            label->setVisible (false);

        slider->sliderStyle = 7;
        slider->setVisible (true);
        addAndMakeVisible (slider);
    }

    // Above the bars; it lets presses through to them.
    spectrumView = std::make_unique<FFTGraphView> (processor->getAnalyser());
    addAndMakeVisible (*spectrumView);
    spectrumView->setTrailFade (0.0f);

    // Every press and drag on a bar or the spectrum reaches the handler here.
    removeMouseListener (this);
    addMouseListener (this, true);

    // This has to come last: setSize calls resized() at once, and that uses the sliders and
    // spectrumView.
    setSize (450, 150);
}

GraphicEQUI::~GraphicEQUI()
{
    removeMouseListener (this);
}

void GraphicEQUI::resized()
{
    spectrumView->setBounds (graphicEQUIInset, graphicEQUIInset, getWidth() - 2 * graphicEQUIInset,
                             getHeight() - 2 * graphicEQUIInset);

    // "Mix" and "Q" are bound but shown nowhere (a knob keeps at least 10 x 10).
    for (int i = 0; i < juce::jmin (graphicEQUIFirstBandSlider, sliders.size()); ++i)
    {
        sliders[i]->setBounds ({});
        sliders[i]->setVisible (false);
    }

    const int bands = sliders.size() - graphicEQUIFirstBandSlider;

    if (bands <= 0)
        return;

    const float column = (float) (getWidth() - 2 * graphicEQUIInset) / (float) bands;

    // Each x is cut to a whole pixel from the full product, so rounding does not add up. At width
    // 450 a column is 442 / 31 = 14.26: the bars are 14 wide and the last starts at 431, where
    // steps of 14 would put it at 424.
    for (int c = 0; c < bands; ++c)
        sliders[c + graphicEQUIFirstBandSlider]->setBounds ((int) ((float) c * column + (float) graphicEQUIInset), graphicEQUIInset,
                                                            (int) column, (int) (getHeight() - 2 * graphicEQUIInset));
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    shiftColors();
    drawFramedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::deepBackgroundColorId));
}

//==============================================================================
int GraphicEQUI::columnAt (float x) const noexcept
{
    const int bands = sliders.size() - graphicEQUIFirstBandSlider;
    const float span = (float) (getWidth() - 2 * graphicEQUIInset);
    // At width 450, x = 200 gives 196 / 442 * 31 = 13.7, so column 13. A point beyond either side
    // goes to the end column there, so a stroke may leave the editor.
    const int column = span > 0.0f ? (int) ((x - (float) graphicEQUIInset) / span * (float) bands) : 0;
    return juce::jlimit (0, juce::jmax (0, bands - 1), column);
}

void GraphicEQUI::setBand (int column, float y)
{
    const float value = juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) getHeight());

    // The column is the band number itself, without the offset for "Mix" and "Q" that the slider
    // list needs.
    if (auto* param = processor->getBandParameter (column))
        param->setNormalisedValue (value, true, 0.0);
}

void GraphicEQUI::drawBands (const juce::MouseEvent& e, bool pressed)
{
    if (sliders.size() <= graphicEQUIFirstBandSlider || getHeight() <= 0)
        return;

    // x in the editor's coordinates; y as delivered, in those of the bar or
    // view under the pointer.
    const juce::Point<float> point ((float) e.getEventRelativeTo (this).x, (float) e.y);
    const int column = columnAt (point.x);
    // A press starts from its own column, so no line is drawn from the end of the previous stroke.
    const int from = pressed ? column : columnAt (lastPoint.x);

    // A quick drag skips columns between two events: each takes the height at
    // which the pointer's straight path crossed it.
    if (from != column)
    {
        const int direction = column > from ? 1 : -1;
        const float span = (float) (getWidth() - 2 * graphicEQUIInset) / (float) (sliders.size() - graphicEQUIFirstBandSlider);

        for (int c = from + direction; c != column; c += direction)
        {
            const float centre = (float) graphicEQUIInset + ((float) c + 0.5f) * span;
            // The columns differ, so the two x values do too and the divisor is not zero. A drag
            // from column 5 to 8 fills 6 and 7 here; 8 is set below.
            const float t = (centre - lastPoint.x) / (point.x - lastPoint.x);
            setBand (c, lastPoint.y + juce::jlimit (0.0f, 1.0f, t) * (point.y - lastPoint.y));
        }
    }

    setBand (column, point.y);
    lastPoint = point;
}

void GraphicEQUI::mouseDown (const juce::MouseEvent& e)
{
    // A right press is the bar's parameter menu, not a stroke.
    if (! e.mods.isPopupMenu())
        drawBands (e, true);
}

void GraphicEQUI::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        drawBands (e, false);
}
