/*
 * Lets the user pick and shape the bands of a parametric equaliser through a numbered list, a
 * graph with draggable markers, and sliders. A click on the list or on a marker stores the choice
 * there and sends a change message; ParaEQControls receives it and copies the choice to the other
 * side, so list and graph agree. Dragging a marker writes straight to the band's parameters.
 * Separately, a timer rebuilds the response curve from copies of the bands' settings, and paint
 * strokes the stored result.
 */
#include "effects/dynamics/ParaEQControls.h"

#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float paraGraphTopDb = 20.0f;   // at the top edge; the bottom edge is -20 dB
constexpr float paraGraphFloorDb = -100.0f;

// Red, green and blue times 5/7, alpha kept.
juce::Colour paraDarkened (juce::Colour c)
{
    // The casts drop the fraction, so 255 becomes 182.
    constexpr float k = 5.0f / 7.0f;
    return juce::Colour ((juce::uint8) (c.getRed() * k), (juce::uint8) (c.getGreen() * k), (juce::uint8) (c.getBlue() * k),
                         c.getAlpha());
}

void paraSetTheme (ColorShiftingComponent& c)
{
    c.hueShift = 0.01f;
    c.saturationFactor = 1.01f;
    c.brightnessFactor = 0.95f;
    c.baseHueShift = 0.02f;
}
} // namespace

juce::Component* ParametricEQProcessor::createUI()
{
    return new ParaEQControls (this);
}

//==============================================================================
BasicSelector::BasicSelector()
{
    paraSetTheme (*this);
}

// The row is the click's height divided by rowHeight, without a check against the list. A click
// below the last row gives an index that paint matches to no row and that the listener turns into
// no band. The message is delivered later, so listeners read selectedIndex rather than receive it.
void BasicSelector::mouseDown (const juce::MouseEvent& e)
{
    selectedIndex = (juce::int32) (e.getPosition().y / rowHeight);
    sendChangeMessage();
}

void BasicSelector::paint (juce::Graphics& g)
{
    if (items.isEmpty())
        return;

    const auto c1 = findColour (StyleSheet::textColorId);
    const auto c2 = findColour (StyleSheet::controlColorId);
    const float w = (float) getWidth(), h = (float) getHeight();

    for (int i = 0; i < items.size(); ++i)
    {
        const float y0 = (float) (rowHeight * i), y1 = y0 + rowHeight;

        g.setColour (c1);
        g.drawLine (w, (float) (rowHeight * items.size()), w, h);

        juce::Colour text;

        // The selected row gets no right edge and so looks open toward the graph; every other row
        // is closed by a line at w.
        if (i == selectedIndex)
        {
            g.drawLine (0.0f, y0, 0.0f, y1);
            g.drawLine (0.0f, y0, w, y0);
            g.drawLine (0.0f, y1, w, y1);
            text = findColour (StyleSheet::accentColorId);
        }
        else
        {
            g.setColour (c2);
            g.drawLine (0.0f, y0, 0.0f, y1);
            g.drawLine (0.0f, y0, w - 2.0f, y0);
            g.drawLine (0.0f, y1 - 1.0f, w - 2.0f, y1 - 1.0f);
            g.setColour (c1);
            g.drawLine (w, y0, w, y1);
            text = paraDarkened (c1);
        }

        g.setColour (text);
        g.drawText (items[i], juce::Rectangle<float> (5.0f, y0 + 1.0f, 50.0f, 15.0f), juce::Justification::centredLeft);
    }
}

//==============================================================================
ParaFreqGraph::ParaFreqGraph (ParametricEQProcessor* equaliserToShow)
    : equaliser (equaliserToShow)
{
    paraSetTheme (*this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The graph takes ownership of the view the analyser creates. A null result is allowed, and
    // resized checks for it too.
    spectrumView.reset (equaliser->analyser.createUI());

    if (spectrumView != nullptr)
        addAndMakeVisible (spectrumView.get());

    startTimer (timerMs);
}

ParaFreqGraph::~ParaFreqGraph()
{
    stopTimer();
}

void ParaFreqGraph::timerCallback()
{
    rebuildCurve();
    repaint();
}

// The inverse of the mapping rebuildCurve uses to pick its frequencies, so grid lines and curve
// share one frequency axis.
float ParaFreqGraph::xForHz (double hz, int width)
{
    return (float) width * (float) Dsp::ParamInfo (Dsp::idFrequency).toControlValue (hz);
}

bool ParaFreqGraph::isActive() const
{
    return equaliser->enabledParam.getPlainValue() != 0.0f;
}

juce::Colour ParaFreqGraph::getDarkenedColour() const
{
    return paraDarkened (findColour (StyleSheet::textColorId));
}

void ParaFreqGraph::rebuildCurve()
{
    curve.clear();

    // Each enabled band's values, copied under its lock; no lock is held after.
    struct Copied
    {
        Dsp::Filter* design = nullptr;
        double rate = 44100.0;
    };

    std::array<Copied, ParametricEQProcessor::numBands> copied;

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = equaliser->getBand (b);

        if (band.enabledParam.getPlainValue() == 0.0f)
            continue;

        const auto copy = band.copyDesign();

        if (! copy.valid)
            continue;

        // The graph evaluates designs of its own, so the response loop below never touches a
        // band's live filter. They persist between ticks and are created again just when the
        // family or type changes; parameter changes are applied to the existing one.
        auto& shown = shownBands[(size_t) b];

        if (shown.design == nullptr || shown.familyId != copy.familyId || shown.typeId != copy.typeId)
        {
            shown.design = Dsp::Catalogue::createDesign (copy.familyId, copy.typeId, 1, 0);
            shown.familyId = copy.familyId;
            shown.typeId = copy.typeId;
        }

        // No design could be created for this family and type, so the band is left out of the
        // curve.
        if (shown.design == nullptr)
            continue;

        shown.design->setParams (copy.params);
        copied[(size_t) b].design = shown.design.get();
        // The first parameter is the sample rate and divides the frequency below, so a zero or
        // negative one is replaced.
        copied[(size_t) b].rate = copy.params[0] > 0.0 ? copy.params[0] : 44100.0;
    }

    const Dsp::ParamInfo frequency (Dsp::idFrequency);
    const int w = getWidth();
    const float h = (float) getHeight();
    // A graph 8 pixels wide or less gives n = 0: the loop is skipped and nothing divides by n.
    const int n = juce::jmax (w - 8, 0);

    for (int i = 0; i < n; ++i)
    {
        const double hz = frequency.toNativeValue ((double) i / n);
        // Multiplying magnitudes adds the bands' decibels: two bands at gain 2, about 6 dB each,
        // give 4, about 12 dB. With no band enabled it stays 1, a flat line at 0 dB.
        float m = 1.0f;

        for (const auto& c : copied)
            if (c.design != nullptr)
                m *= (float) std::abs (c.design->response (hz / c.rate));

        if (std::isnan (m))
            m = 0.0f;

        // Zero has no finite logarithm, so it takes the floor. In the y formula below, 0 dB falls
        // at h / 2 and -100 dB at 3 * h, well under the visible area.
        const float db = m > 0.0f ? juce::jmax (20.0f * std::log10 (m), paraGraphFloorDb) : paraGraphFloorDb;
        // Spreads the n points over the full width so that x / w equals the control value hz came
        // from. With w = 200, n is 192, and point 96 lands at x = 100 for control value 0.5.
        const float x = (float) w * (float) i / (float) n;
        const float y = (paraGraphTopDb - db) / (2.0f * paraGraphTopDb) * h;

        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }

    curve.startNewSubPath (0.0f, 0.0f);
}

void ParaFreqGraph::paint (juce::Graphics& g)
{
    // A disabled equaliser still shows its curve and markers; just the colours change.
    const bool active = isActive();
    const int w = getWidth(), h = getHeight();
    const auto textColour = findColour (StyleSheet::textColorId);

    g.fillAll (findColour (StyleSheet::backgroundColorId));

    const auto gridColour = textColour.withBrightness (juce::jmin (1.0f, textColour.getBrightness() * 0.3f));
    g.setFont (10.0f);

    // The step grows tenfold at each decade: 10, 20 and so on to 100, where k becomes 100, then
    // 200, 300 up to 1000, ending at 20000.
    for (int j = 10, k = 10; j <= 20000; j += k)
    {
        if (j >= 10 * k)
            k *= 10;

        const int x = (int) xForHz (j, w);

        if (h > 0)
        {
            g.setColour (gridColour);
            g.fillRect (x, 0, 1, h);
        }

        if (j == 100 || j == 1000 || j == 10000)
        {
            g.setColour (textColour);
            g.drawText (j == 100 ? "100" : (j == 1000 ? "1k" : "10k"), x + 2, h - 12, 20, 10, juce::Justification::centredLeft);
        }
    }

    const auto darkened = getDarkenedColour();
    g.setColour (active ? juce::Colour (curveColour) : darkened);
    g.strokePath (curve, juce::PathStrokeType (1.0f));

    g.setColour (active ? textColour : darkened);
    g.drawRect (getLocalBounds(), 1);

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = equaliser->getBand (b);
        // Markers sit at the raw normalised values, mixIndex across and freqIndex upward, and the
        // mouse handlers use the same mapping. In a 200 by 100 graph, 0.25 and 0.75 put the centre
        // at (50, 25).
        const float x = band.getOwnParameter (DynFilterProcessor::mixIndex)->getNormalisedValue() * (float) w;
        const float y = (float) h * (1.0f - band.getOwnParameter (DynFilterProcessor::freqIndex)->getNormalisedValue());

        if (&band == selectedBand)
            g.setColour (juce::Colour (selectedColour));
        else
            g.setColour (active ? juce::Colour (markerColour) : findColour (StyleSheet::controlColorId));

        g.fillEllipse (x - markerSize / 2.0f, y - markerSize / 2.0f, (float) markerSize, (float) markerSize);
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (x - 3.0f, y - 5.0f, 10.0f, 10.0f), juce::Justification::centredLeft);
    }
}

void ParaFreqGraph::resized()
{
    if (spectrumView != nullptr)
        spectrumView->setBounds (getLocalBounds());
}

// Flips y so that up is larger, as for the markers. Clamping holds a drag that leaves the graph at
// the edge value, and the minimum size of 1 avoids dividing by zero.
juce::Point<float> ParaFreqGraph::normalisedMouse (const juce::MouseEvent& e) const
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    return { juce::jlimit (0.0f, 1.0f, e.position.x / w), juce::jlimit (0.0f, 1.0f, (h - e.position.y) / h) };
}

// A marker is hit within 5 % of the width and 10 % of the height, or 10 and 18.5 pixels in a graph
// of 200 by 185. The loop runs on after a hit, so of overlapping markers the highest band wins,
// the one paint draws on top. A miss leaves no band selected, and a following drag does nothing.
void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    const auto p = normalisedMouse (e);
    selectedBand = nullptr;

    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = equaliser->getBand (b);

        if (std::abs (band.getOwnParameter (DynFilterProcessor::mixIndex)->getNormalisedValue() - p.x) < 0.05f
            && std::abs (band.getOwnParameter (DynFilterProcessor::freqIndex)->getNormalisedValue() - p.y) < 0.1f)
        {
            selectedBand = &band;
            sendChangeMessage();
        }
    }
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (selectedBand == nullptr)
        return;

    // The band takes the mouse position itself, with no offset kept from where the marker was
    // grabbed, so an off-centre grab makes it jump slightly.
    const auto p = normalisedMouse (e);
    selectedBand->getOwnParameter (DynFilterProcessor::mixIndex)->setNormalisedValue (p.x, true, 0.0);
    selectedBand->getOwnParameter (DynFilterProcessor::freqIndex)->setNormalisedValue (p.y, true, 0.0);
}

//==============================================================================
ParaEQControls::ParaEQControls (ParametricEQProcessor* equaliserToEdit)
    : equaliser (equaliserToEdit), graph (equaliserToEdit)
{
    paraSetTheme (*this);
    setName ("tt filter control");
    equaliser->addChangeListener (this);

    for (int i = 0; i < 3; ++i)
    {
        auto* slider = sliders.add (new TH_Slider (equaliser->getBand (1).getOwnParameter (i)));
        slider->sliderStyle = 7;
        addAndMakeVisible (slider);
    }

    for (auto* text : { "1", "2", "3", "4" })
        bandSelector.addItem (text);

    bandSelector.addChangeListener (this);
    graph.addChangeListener (this);

    addAndMakeVisible (bandSelector);
    addAndMakeVisible (graph);

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    setSize (300, 200);
    resized();
}

ParaEQControls::~ParaEQControls()
{
    // The equaliser can outlive this editor and would otherwise keep a listener pointer to a
    // destroyed object.
    equaliser->removeChangeListener (this);
    bandSelector.removeChangeListener (this);
    graph.removeChangeListener (this);
    sliders.clear();
}

// Copies the selection by writing the other side's field directly. Calling its sendChangeMessage
// here would send the two sides' notifications back and forth. A change from the equaliser itself
// skips both branches and just repaints.
void ParaEQControls::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &bandSelector)
    {
        const int index = bandSelector.selectedIndex;

        // -1 means no row is chosen, so the graph keeps its current band.
        if (index == -1)
            return;

        graph.selectedBand = juce::isPositiveAndBelow (index, ParametricEQProcessor::numBands) ? &equaliser->getBand (index)
                                                                                              : nullptr;
        repaint();
        return;
    }

    if (source == &graph)
    {
        // Cleared first so that the highlight goes out when the graph's band matches none in the
        // loop.
        bandSelector.selectedIndex = -1;

        for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
            if (graph.selectedBand == &equaliser->getBand (b))
                bandSelector.selectedIndex = b;

        bandSelector.repaint();
    }

    repaint();
}

void ParaEQControls::resized()
{
    // At 300 by 200 the slider tops are 58 apart, at 20, 78 and 136, each slider is 51 high, and
    // the graph gets 200 by 185.
    const int w = getWidth(), h = getHeight();
    bandSelector.setBounds (0, 10, 25, h - 20);

    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (35, 20 + i * ((h - 25) / 3), 35, h / 3 - 15);

    graph.setBounds (100, 10, w - 100, h - 15);
}

void ParaEQControls::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}
