/*
 * Edits a filter's design through a family list, a type list and parameter sliders, beside a
 * display that draws the response curve over a spectrum. A pick in either list goes through
 * comboBoxChanged and createDesign into the filter, and refreshControls then reads back what the
 * filter really holds, so the filter and not the lists decides what is shown. The display works
 * apart from that path: its timer copies the design, rebuilds the curve and repaints, while a
 * mouse drag writes the two parameters given to it as axes. The filter must outlive both
 * components, which keep a plain pointer to it.
 */
#include "effects/dynamics/DynAutoFilterUI.h"

#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr juce::uint32 dynFilterUnityColour = 0xff006400;
constexpr juce::uint32 dynFilterCurveColour = 0xffdaa520;

// Item ids serve directly as family and type ids, so 0 cannot be one: a ComboBox reports 0 for no
// selection. The clear tells listeners of a lost selection later, by message, when the caller has
// already refilled the list and chosen an item.
void dynFilterFillList (juce::ComboBox& list, Dsp::Catalogue::ListItems items)
{
    list.clear (juce::sendNotificationAsync);

    for (const auto& item : items)
        list.addItem (item.text, item.id);
}
} // namespace

void fillFamilyList (juce::ComboBox& list)
{
    dynFilterFillList (list, Dsp::Catalogue::familyItems());
}

juce::Component* DynFilterProcessor::createUI()
{
    return new DynAutoFilterUI (this);
}

//==============================================================================
DynFilterDisplay::DynFilterDisplay (DynFilterProcessor* filterToShow)
    : filter (filterToShow)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    spectrumView = std::make_unique<FFTGraphView> (filter->analyser);
    addAndMakeVisible (spectrumView.get());
    startTimer (timerMs);
}

DynFilterDisplay::~DynFilterDisplay()
{
    stopTimer();
}

void DynFilterDisplay::timerCallback()
{
    rebuildCurve();
    repaint();
}

// Works on a design of the display's own, set from a copy of the filter's parameters. The curve is
// kept in unit terms, x from 0 to 1 and y as plain magnitude, and getCurvePlacement turns it into
// pixels. Without a valid design the path stays empty.
void DynFilterDisplay::rebuildCurve()
{
    curve.clear();

    const auto copy = filter->copyDesign();

    if (copy.valid)
    {
        // A parameter move reuses the design at hand; a new family or type needs a new one. A
        // failed creation leaves null, so the next tick tries again.
        if (shownDesign == nullptr || copy.familyId != shownFamilyId || copy.typeId != shownTypeId)
        {
            shownDesign = Dsp::Catalogue::createDesign (copy.familyId, copy.typeId, 1, 0);
            shownFamilyId = copy.familyId;
            shownTypeId = copy.typeId;
        }
    }

    if (copy.valid && shownDesign != nullptr)
    {
        shownDesign->setParams (copy.params);

        // The response at f over the design's own sample rate (slot 0).
        const double rate = copy.params[0] > 0.0 ? copy.params[0] : 44100.0;
        const int n = juce::jmax (getWidth() - 2 * inset, 0);
        bool whole = true;

        // One point per pixel column, evenly spaced in log frequency over three decades: i = 0 is
        // 10 Hz, t = 0.5 about 316 Hz, and the right edge approaches 10 kHz. With a width of 0 the
        // loop does not run, so i / n cannot divide by zero.
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) i / n;
            const double hz = std::pow (10.0, 3.0 * t + 1.0);
            const auto m = (float) std::abs (shownDesign->response (hz / rate));

            // One NaN drops the whole curve, as the scale below is taken from the path's bounds.
            if (std::isnan (m))
            {
                curve.clear();
                whole = false;
                break;
            }

            if (i == 0)
                curve.startNewSubPath ((float) t, m);
            else
                curve.lineTo ((float) t, m);
        }

        // Keeps magnitude 0 inside the curve's bounds.
        if (whole && n > 0)
            curve.startNewSubPath (0.0f, 0.0f);
    }

    // Fits the tallest magnitude to the height: a peak of 4 gives a scale of 0.25, which puts
    // unity a quarter of the way up. Heights of 0.02 or less, an empty path included, get 50,
    // which avoids dividing by zero and limits how far a tiny response is enlarged.
    const float d = curve.getBounds().getHeight();
    scale = d > 0.02f ? 1.0f / d : 50.0f;
}

// Flips y, because screen y grows downwards: magnitude 0 lands on the bottom inset and 1 / scale
// on the top one.
juce::AffineTransform DynFilterDisplay::getCurvePlacement() const
{
    const float cw = (float) juce::jmax (getWidth() - 2 * inset, 0);
    const float ch = (float) juce::jmax (getHeight() - 2 * inset, 0);
    return juce::AffineTransform (cw, 0.0f, (float) inset, 0.0f, -ch * scale, (float) inset + ch);
}

// Drawn after the children because the spectrum view fills the whole component and would lie on
// top of anything drawn in paint.
void DynFilterDisplay::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto placement = getCurvePlacement();

    float x1 = 0.0f, unityY = 1.0f;
    placement.transformPoint (x1, unityY);
    g.setColour (juce::Colour (dynFilterUnityColour));
    g.fillRect (1, (int) unityY, w - 2, 1);

    g.setColour (juce::Colour (dynFilterCurveColour));
    // The placement is applied before stroking, so the line stays one pixel wide although x and y
    // are scaled differently.
    g.strokePath (curve, juce::PathStrokeType (1.0f), placement);

    g.setColour (findColour (StyleSheet::textColorId));
    g.drawRect (getLocalBounds(), 1);

    if (xParameter != nullptr && yParameter != nullptr)
    {
        // Uses the full size without the inset, as the inverse of setFromMouse: at height 200 a
        // click at y = 50 sets 0.75, and 0.75 is drawn at (1 - 0.75) * 200 = 50.
        const float nx = xParameter->getNormalisedValue(), ny = yParameter->getNormalisedValue();
        g.setColour (juce::Colour (markerColour));
        g.fillEllipse (nx * (float) w - markerSize / 2.0f, (1.0f - ny) * (float) h - markerSize / 2.0f,
                       (float) markerSize, (float) markerSize);
    }
}

void DynFilterDisplay::resized()
{
    spectrumView->setBounds (getLocalBounds());
}

void DynFilterDisplay::setFromMouse (juce::Point<float> position)
{
    if (xParameter == nullptr || yParameter == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    // setNormalisedValue limits both to 0..1.
    xParameter->setNormalisedValue (position.x / (float) getWidth(), true, 0.0);
    yParameter->setNormalisedValue (((float) getHeight() - position.y) / (float) getHeight(), true, 0.0);
}

void DynFilterDisplay::mouseDown (const juce::MouseEvent& e)
{
    // The gestures open before the first value is set and mouseUp ends them, so the click and the
    // drag after it fall inside one gesture.
    for (auto* p : { xParameter, yParameter })
        if (p != nullptr)
            p->beginGesture();

    setFromMouse (e.position);
}

void DynFilterDisplay::mouseDrag (const juce::MouseEvent& e)
{
    setFromMouse (e.position);
    repaint();
}

void DynFilterDisplay::mouseUp (const juce::MouseEvent&)
{
    for (auto* p : { xParameter, yParameter })
        if (p != nullptr)
            p->endGesture();
}

//==============================================================================
DynAutoFilterUI::DynAutoFilterUI (DynFilterProcessor* filterToEdit)
    : filter (filterToEdit)
{
    setName ("tt filter control");
    filter->addChangeListener (this);

    // The lists open on the filter's design and install nothing until a pick.
    fillFamilyList (familyList);
    familyList.setSelectedId (filter->getFamilyId(), juce::dontSendNotification);
    fillTypeList (typeList);
    typeList.setSelectedId (filter->getTypeId(), juce::dontSendNotification);
    lastTypeId = typeList.getSelectedId();
    familyList.addListener (this);
    typeList.addListener (this);

    for (int i = 0; i < filter->getParameterCount(); ++i)
        addSlider (filter->getParameterById (i));

    display = std::make_unique<DynFilterDisplay> (filter);
    // Starting axes, replaced when refreshControls finds parameters with fitting names. That call
    // uses display unchecked, so display must be made before it.
    display->xParameter = filter->getParameterById (0);
    display->yParameter = filter->getParameterById (1);
    addAndMakeVisible (display.get());

    addAndMakeVisible (familyList);
    addAndMakeVisible (typeList);

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    setSize (400, 200);
    refreshControls();
}

DynAutoFilterUI::~DynAutoFilterUI()
{
    filter->removeChangeListener (this);
    familyList.removeListener (this);
    typeList.removeListener (this);
    display.reset();
    sliders.clear();
}

// Must be called in parameter order: refreshControls takes slider i to be the one for parameter i.
void DynAutoFilterUI::addSlider (MidiParam* param)
{
    auto* slider = sliders.add (new TH_Slider (param));
    slider->sliderStyle = 7;
    addAndMakeVisible (slider);
}

void DynAutoFilterUI::fillTypeList (juce::ComboBox& list)
{
    dynFilterFillList (list, Dsp::Catalogue::typeItems (familyList.getSelectedId()));
}

void DynAutoFilterUI::comboBoxChanged (juce::ComboBox* list)
{
    if (list == &familyList)
    {
        fillTypeList (typeList);
        // Keeps the type number across families where it exists: with type 3 chosen, a family
        // listing only 1 and 2 falls back to 1.
        const bool listed = lastTypeId != 0 && typeList.indexOfItemId (lastTypeId) >= 0;
        typeList.setSelectedId (listed ? lastTypeId : 1, juce::sendNotificationAsync);
    }
    else if (list == &typeList)
    {
        lastTypeId = typeList.getSelectedId();
    }
    else
    {
        return;
    }

    createDesign();
    refreshControls();
}

void DynAutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == filter)
        refreshControls();
}

void DynAutoFilterUI::refreshControls()
{
    const int count = filter->getParameterCount();

    for (int i = 0; i < count; ++i)
    {
        // Adds a slider for each parameter beyond those at hand: with 3 sliders and 5 parameters,
        // i = 3 and i = 4 each add one.
        if (i == sliders.size())
            addSlider (filter->getParameterById (i));

        const auto name = filter->getParameterById (i)->getName (100);
        sliders[i]->setSliderName (name.isNotEmpty() ? name : juce::String ("none"));
    }

    for (int i = count; i < sliders.size(); ++i)
        sliders[i]->setVisible (false);

    MidiParam* x = nullptr;
    MidiParam* y = nullptr;

    // The last match wins for y, so Fc, Gain, Q in that order gives Q. If either axis finds no
    // match, the display keeps its previous pair.
    for (int i = 0; i < count; ++i)
    {
        auto* p = filter->getParameterById (i);
        const auto name = p->getName (100);

        if (name == "Fc")
            x = p;

        if (name == "BW" || name == "Gain" || name == "Q")
            y = p;
    }

    if (x != nullptr && y != nullptr)
    {
        display->xParameter = x;
        display->yParameter = y;
    }

    // A restore or a refused pick leaves another design than the lists show.
    if (familyList.getSelectedId() != filter->getFamilyId() || typeList.getSelectedId() != filter->getTypeId())
    {
        familyList.setSelectedId (filter->getFamilyId(), juce::dontSendNotification);
        // Refilled here without notification instead of through fillTypeList, whose clear would
        // call comboBoxChanged later and install a design again.
        typeList.clear (juce::dontSendNotification);

        for (const auto& item : Dsp::Catalogue::typeItems (familyList.getSelectedId()))
            typeList.addItem (item.text, item.id);

        typeList.setSelectedId (filter->getTypeId(), juce::dontSendNotification);
    }

    lastTypeId = typeList.getSelectedId();
    // Called directly because the editor's size has not changed, and sliders just added have no
    // bounds yet.
    resized();
}

void DynAutoFilterUI::createDesign()
{
    filter->installDesign (familyList.getSelectedId(), typeList.getSelectedId());
    refreshControls();
}

void DynAutoFilterUI::resized()
{
    familyList.setBounds (5, 0, 100, 20);
    typeList.setBounds (5, 35, 100, 20);

    // Columns 25 pixels wide: slider 3 spans x = 80 to 105, where the display begins.
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (5 + 25 * i, 60, 25, getHeight() - 60);

    if (display != nullptr)
        display->setBounds (105, 0, getWidth() - 110, getHeight());
}

void DynAutoFilterUI::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (StyleSheet::backgroundColorId));
}
