/*
 * Draws a control for one MidiParam as a knob, bar or fader and turns mouse gestures and typed
 * text into parameter changes. Being enabled here means being active: a press enables the slider,
 * and it goes idle once the parameter is no longer held or gesturing. Change messages lead to
 * refresh, which settles the name, glow and enablement and repaints, while a timer keeps automated
 * values moving. The parameter pointer can be null during the slider's life, so it is tested
 * before use. Painting first derives three shared colours, then hands over to the method for the
 * shape.
 */
#include "ui/look/TH_Slider.h"

#include "core/MidiParam.h"
#include "core/ParameterAutomator.h"
#include "ui/look/NameAndValueLabel.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float sliderPi = juce::MathConstants<float>::pi;
// About 30 ticks a second, which sets the frame rate of automated movement.
constexpr int sliderTimerMs = 33;
constexpr float sliderGlowRadius = 3.0f;
const juce::Colour sliderLearnMappedColour (0xffffa500);
const juce::Colour sliderLearnUnmappedColour (0xff008000);

// 300 pixels right or up cover the whole range of a square slider.
constexpr float sliderDragPixels = 300.0f;

// Knob angles: 0 at twelve o'clock, clockwise, a 270-degree sweep.
float sliderAngle (float x)
{
    // With x = 0 this gives 225 degrees, lower left; 0.5 gives a full turn, straight up; 1 gives
    // 495 degrees, which is 135, lower right.
    return 1.25f * sliderPi + 1.5f * sliderPi * x;
}

// Uses the fill already set on g. The hole is a proportion of the outer radius: 0.6 leaves a ring
// over the outer 40 percent, and 0.1 nearly a full wedge.
void sliderFillPie (juce::Graphics& g, juce::Rectangle<float> area, float from, float to, float hole)
{
    juce::Path p;
    p.addPieSegment (area, from, to, hole);
    g.fillPath (p);
}

juce::Colour sliderLearnColour (const MidiParam& p)
{
    return p.getNumMappings() > 0 ? sliderLearnMappedColour : sliderLearnUnmappedColour;
}
} // namespace

TH_Slider::TH_Slider (MidiParam* paramToUse)
    : ParamLinkableComponent ("noname")
{
    // Without a parameter the slider owns a private one from 0 to 1, so the rest of the setup can
    // dereference param.
    if (paramToUse == nullptr)
    {
        placeholder = std::make_unique<MidiParam> ("none", MidiParam::Range (0.0f, 1.0f));
        paramToUse = placeholder.get();
    }

    param = paramToUse;
    juce::Component::setName (param->getName());
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (false);
    bindAttachment();
    dragStartValue = 0.0f;
    param->addChangeListener (this);
    startTimer (sliderTimerMs);
    refresh();
}

TH_Slider::~TH_Slider()
{
    stopTimer();

    // The listener entry holds a raw pointer to this slider, so it has to go before the slider
    // does.
    if (param != nullptr)
        param->removeChangeListener (this);

    // The effect pointer refers to the glow member, so it is cleared while that member still
    // exists.
    setComponentEffect (nullptr);
    nameLabel.reset();
    attachment.reset();
}

// Needs a non-null param. The old follower is destroyed before the new one is built, so the two
// never overlap, and the initial update makes the first repaint come through the same callback as
// later ones.
void TH_Slider::bindAttachment()
{
    attachment.reset();
    attachment = std::make_unique<ParameterFollower> (*param, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();
}

// Moves the slider to another parameter. Null asserts in debug builds and is otherwise ignored,
// and the current parameter is ignored too, so the listener is not registered again for nothing.
void TH_Slider::setMidiParam (MidiParam* newParam)
{
    jassert (newParam != nullptr);

    if (newParam == nullptr || newParam == param)
        return;

    if (param != nullptr)
        param->removeChangeListener (this);

    param = newParam;
    // Rearms the one-time switch to the empty drawing in timerCallback for the new parameter.
    paramGoneShown = false;
    param->addChangeListener (this);
    bindAttachment();

    if (nameLabel != nullptr)
        nameLabel->bindToParameter();

    refresh();

    // refresh returns early without a value object, so the name and label are set here instead.
    if (param->getValueObject() == nullptr)
    {
        juce::Component::setName ("none");
        showNameLabel();
    }
}

float TH_Slider::getRangeStart() const
{
    return param != nullptr ? param->getRangeStart() : 0.0f;
}

float TH_Slider::getRangeEnd() const
{
    return param != nullptr ? param->getRangeEnd() : 1.0f;
}

// Turns a plain value into a fraction of the range: with a range of -12 to 12, a default of 0
// becomes (0 + 12) / 24 = 0.5. An empty range is skipped, since it would divide by zero.
void TH_Slider::setDefaultValue (double plainDefault)
{
    const auto start = (double) getRangeStart();
    const auto end = (double) getRangeEnd();

    if (end != start && param != nullptr)
        param->setDefaultValue ((float) ((plainDefault - start) / (end - start)), true);
}

//==============================================================================
void TH_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Brings glow, name and enablement in line with the parameter. Enablement is left alone while the
// mouse button is down or the editor is open; mouseUp and editorHidden settle it afterwards.
void TH_Slider::refresh()
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    // The glow costs an offscreen pass at every paint, so it is installed only while it shows.
    if (param->isLearning())
    {
        glow.setGlowProperties (sliderGlowRadius, sliderLearnColour (*param));
        setComponentEffect (&glow);
        glowShown = true;
    }
    else if (glowShown)
    {
        setComponentEffect (nullptr);
        glowShown = false;
    }

    // Only a linked slider takes its name from the parameter here; others keep the name they were
    // given.
    if (linkedObject != nullptr)
        setSliderName (param->getName());

    // Going idle would close an open typed-value editor; editorHidden settles the state.
    const bool editing = nameLabel != nullptr && nameLabel->isBeingEdited();

    if (! isMouseButtonDown() && ! editing)
        setEnabled (param->isHeldOrGesturing());

    repaint();
}

bool TH_Slider::isAutomationRunning() const
{
    if (param == nullptr)
        return false;

    auto* automator = param->getExistingAutomator();
    return automator != nullptr && param->isAutomated();
}

void TH_Slider::timerCallback()
{
    // Its owner went while the slider still shows: drawn empty from now on.
    if (param == nullptr && ! paramGoneShown)
    {
        // The flag makes this a single repaint instead of one per tick; later ticks fall through
        // and find no automation to show.
        paramGoneShown = true;
        setEnabled (false);
        repaint();
        return;
    }

    if (isAutomationRunning())
        repaint();
}

//==============================================================================
void TH_Slider::mouseDown (const juce::MouseEvent& e)
{
    // A press on a slider whose parameter went leaves it idle.
    if (param == nullptr)
        return;

    if (! isEnabled())
        setEnabled (true);

    // isEnabled also depends on the parents, so it can still be false after setEnabled (true) when
    // a parent is disabled.
    if (param == nullptr || param->getValueObject() == nullptr || ! isEnabled())
        return;

    // Tested before the popup menu because on macOS a Ctrl click also counts as a popup click;
    // with the label visible, typing a value wins. The opening text is kept so that editorHidden
    // can tell whether it was edited.
    if (e.mods.isCtrlDown() && nameLabel != nullptr && nameLabel->isVisible())
    {
        typedValueOpeningText = juce::String (param->getPlainValue());
        nameLabel->setText (typedValueOpeningText, juce::dontSendNotification);
        nameLabel->showEditor();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        showParameterMenu();
        return;
    }

    // In learn mode a press only asks for learning again. mouseDrag returns in that mode too, so
    // the value stays put.
    if (param->isLearning())
    {
        param->startLearning();
        return;
    }

    param->beginGesture();
    // The control value, so that an inverted or automated parameter does not jump at the press.
    dragStartValue = param->getValue();
    dragStep (e);
}

void TH_Slider::mouseDrag (const juce::MouseEvent& e)
{
    if (param == nullptr || param->getValueObject() == nullptr || ! isEnabled())
        return;

    if (e.mods.isPopupMenu() || param->isLearning())
        return;

    dragStep (e);
}

// Knob or bar, from the proportions alone: 60 by 40 is a bar because 60 >= 1.5 * 40, while 50 by
// 40 is a knob. forceKnob overrides the shape.
bool TH_Slider::isBarShape() const noexcept
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    return ! forceKnob && (w >= 1.5f * h || h >= 1.5f * w);
}

// Turns a pointer position into a value. Faders and bars are absolute, so a press jumps to the
// pointer; knobs are relative to the press and to dragStartValue, which mouseDown must have set
// first.
void TH_Slider::dragStep (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto x = (float) e.position.x;
    const auto y = (float) e.position.y;
    float position;

    if (sliderStyle == 1)
    {
        position = (h - y) / h;
    }
    else if (w >= 1.5f * h && ! forceKnob)
    {
        position = x / w;
    }
    else if (h >= 1.5f * w && ! forceKnob)
    {
        position = (h - y) / h;
    }
    else
    {
        // Screen y grows downwards, so dx - dy rises to the right and upwards. From 0.2, a move of
        // 30 right and 60 up gives 90 / 300 + 0.2 = 0.5.
        const auto dx = (float) juce::roundToInt (e.position.x - e.mouseDownPosition.x);
        const auto dy = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
        position = (dx - dy) / sliderDragPixels + dragStartValue;
    }

    // Limited before the fine step, so fine mode covers at most a tenth of the way to either end:
    // starting at 0.5, a position of 0.8 becomes 0.53, and the furthest reach upwards is 0.55.
    position = juce::jlimit (0.0f, 1.0f, position);

    // Fine mode while a modifier is held; the event carries the keys held at that moment.
    if (e.mods.isAltDown() || e.mods.isShiftDown() || e.mods.isCtrlDown())
        position = dragStartValue + (position - dragStartValue) / 10.0f;

    param->setNormalisedValue (position, true, 0.0);
    repaint();
}

void TH_Slider::mouseUp (const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    // The gesture ends first: the press's own gesture must not keep the slider active.
    param->endGesture();

    // The typed-value editor lives inside the slider: disabling it now would close it.
    const bool editing = nameLabel != nullptr && nameLabel->isBeingEdited();

    // The double click follows this release and acts only on an active slider; it goes idle after it.
    if (! param->isHeldOrGesturing() && ! editing && e.getNumberOfClicks() < 2)
        setEnabled (false);
}

// Resets to the default. The press's gesture has already ended in mouseUp, so the change gets a
// gesture of its own.
void TH_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (param == nullptr || param->getValueObject() == nullptr || ! isEnabled())
        return;

    param->beginGesture();
    // setDefaultValue hands over a linear fraction of the range, so the default goes through
    // applySkew before it is set as a control position.
    param->setNormalisedValue (param->applySkew (param->getDefaultValue()), true, 0.0);
    param->endGesture();

    if (! param->isHeldOrGesturing() && ! isMouseButtonDown())
        setEnabled (false);

    repaint();
}

// Ends the gesture when focus goes away, without waiting for the release.
void TH_Slider::focusLost (FocusChangeType)
{
    if (param != nullptr)
        param->endGesture();
}

// A plain decimal number: an optional leading minus, digits, at most one point.
bool TH_Slider::isTypedNumber (const juce::String& text)
{
    // Accepts "-.5" and "5."; rejects "+3", "1e3", "1,5" and "1.2.3". The digit test is what turns
    // down an empty text, a lone minus and a lone point.
    auto body = text.startsWithChar ('-') ? text.substring (1) : text;
    return body.containsOnly ("0123456789.") && body.containsAnyOf ("0123456789")
           && body.indexOfChar ('.') == body.lastIndexOfChar ('.');
}

// Takes over the typed value when the editor closes. Unchanged text is ignored, so opening and
// closing the editor does not replace the value with its own printed form; text that is not a
// plain number is dropped as well.
void TH_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    const auto text = editor.getText().trim();

    if (param != nullptr && text != typedValueOpeningText && isTypedNumber (text))
    {
        const auto x = text.getDoubleValue();
        const bool ratio = param->getValueTextPrefix() == ":1"; // shown n:1, stored 1 - 1/n

        // A typed ratio of 4 is stored as 1 - 1/4 = 0.75, and 1 as 0. Zero has no reciprocal and
        // is ignored.
        if (! ratio || x != 0.0)
        {
            param->beginGesture();
            param->setPlainValue ((float) (ratio ? 1.0 - 1.0 / x : x));
            param->endGesture();
        }
    }

    typedValueOpeningText = {};

    // While this timer runs, showNameLabel leaves the label's text alone.
    if (nameLabel != nullptr)
        nameLabel->startTimer (NameAndValueLabel::valueDisplayMs);

    if (param != nullptr && ! isMouseButtonDown())
        setEnabled (param->isHeldOrGesturing());
}

//==============================================================================
void TH_Slider::showNameLabel()
{
    // The label is created on first use and reused afterwards, so this can be called on every name
    // change or show.
    const auto text = getName();

    if (nameLabel == nullptr)
    {
        nameLabel = std::make_unique<NameAndValueLabel> (this, "SliderName-nameLabel", text);
        nameLabel->addListener (this);
        addAndMakeVisible (nameLabel.get());
    }

    nameLabel->setJustificationType (juce::Justification::centred);
    nameLabel->setVisible (true);
    nameLabel->setWantsKeyboardFocus (false);
    nameLabel->setName (text);

    // A value on display or being typed must not be overwritten by the name.
    if (! nameLabel->isTimerRunning() && ! nameLabel->isBeingEdited())
        nameLabel->setText (text, juce::dontSendNotification);

    copyColoursToLabel();
    // Setting the label up does not change the slider's own size, so the layout is run by hand to
    // give the label its bounds.
    resized();
}

void TH_Slider::setSliderName (const juce::String& newName)
{
    juce::Component::setName (newName);
    showNameLabel();
}

void TH_Slider::copyColoursToLabel()
{
    if (nameLabel == nullptr)
        return;

    // Only the colours set on the slider itself; the label finds the rest as the slider does.
    for (const auto id : { (int) StyleSheet::backgroundColorId, (int) StyleSheet::panelColorId, (int) StyleSheet::textColorId,
                           (int) StyleSheet::controlColorId, (int) StyleSheet::deepBackgroundColorId,
                           (int) juce::Label::textColourId })
        if (isColourSpecified (id))
            nameLabel->setColour (id, findColour (id));
}

// Showing the slider creates the label if there is none yet; hiding it keeps the label for the
// next time.
void TH_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);

    if (shouldBeVisible)
        showNameLabel();
    else if (nameLabel != nullptr)
        nameLabel->setVisible (false);
}

void TH_Slider::lookAndFeelChanged()
{
    copyColoursToLabel();
    repaint();
}

void TH_Slider::enablementChanged()
{
    repaint();
}

void TH_Slider::resized()
{
    auto w = getWidth();
    auto h = getHeight();

    // Raising both sides to at least 10 makes this test fail on the second entry, which ends the
    // recursion: 8 by 30 becomes 10 by 30 and is then laid out.
    if (sliderStyle == 7 && (w < 10 || h < 10))
    {
        // Re-enters with the raised size.
        setSize (juce::jmax (10, w), juce::jmax (10, h));
        return;
    }

    if (nameLabel == nullptr)
        return;

    if (sliderStyle == 7)
    {
        if (isBarShape())
        {
            nameLabel->setBounds (0, 0, w, h);
        }
        else
        {
            // Puts the label's bottom edge at the top of a circle centred 7.5 pixels below the
            // middle. At 50 by 60 the radius is min (22, 25) - 2 = 20, and 30 + 7.5 - 20 - 12 =
            // 5.5 truncates to 5.
            const auto top = (int) (0.5 * h + 7.5 - (juce::jmin ((int) ((h - 15) / 2), (int) (w / 2)) - 2) - 12);
            nameLabel->setBounds (0, top, w, 12);
        }
    }
    else
    {
        nameLabel->setBounds (0, 0, w, 12);
    }
}

//==============================================================================
void TH_Slider::paint (juce::Graphics& g)
{
    ++paintCount;
    shiftColors();

    const auto w = getWidth();
    const auto h = getHeight();

    if (w < 5 || h < 5)
        return;

    // Recomputed at every paint, because the hover and learn steps below change these members in
    // place and would otherwise add up from one paint to the next.
    bodyColour = findColour (StyleSheet::panelColorId, false);
    fillColour = findColour (StyleSheet::controlColorId, false);
    markColour = findColour (StyleSheet::backgroundColorId, false);

    if (isEnabled() && isMouseOverOrDragging (true))
    {
        bodyColour = bodyColour.withMultipliedBrightness (1.3f);
        fillColour = fillColour.withMultipliedBrightness (1.3f);
        markColour = markColour.withMultipliedBrightness (1.3f);
    }

    // Without a parameter or value object only a half-transparent plate is drawn; the shape
    // methods below dereference param unchecked.
    if (param == nullptr || param->getValueObject() == nullptr)
    {
        g.setColour (findColour (StyleSheet::deepBackgroundColorId).withAlpha ((juce::uint8) 128));
        g.fillRect (2, 2, w - 4, h - 4);
        return;
    }

    if (param->isLearning())
    {
        const auto tint = sliderLearnColour (*param);
        bodyColour = bodyColour.interpolatedWith (tint, 0.3f);
        fillColour = fillColour.interpolatedWith (tint, 0.3f);
        markColour = markColour.interpolatedWith (tint, 0.3f);
    }

    if (sliderStyle != 7)
    {
        paintFader (g);
        return;
    }

    if ((float) w >= 1.5f * (float) h && ! forceKnob)
    {
        paintBar (g, (float) w, (float) h);
    }
    else if ((float) h > 1.5f * (float) w && ! forceKnob)
    {
        // The same bar, filling from the bottom.
        juce::Graphics::ScopedSaveState state (g);
        // Maps a bar point (x, y) to (y, h - x): on a 20 by 100 slider the bar's start lands at y
        // = 100 and its end at y = 0. The saved state undoes the transform afterwards.
        g.addTransform (juce::AffineTransform::rotation (-sliderPi / 2.0f).translated (0.0f, (float) h));
        paintBar (g, (float) h, (float) w);
    }
    else
    {
        paintKnob (g);
    }
}

// Draws along the x axis only, so length and side are the bar's own dimensions, swapped by the
// caller for an upright bar.
void TH_Slider::paintBar (juce::Graphics& g, float length, float side)
{
    g.setColour (findColour (StyleSheet::deepBackgroundColorId));
    g.fillRect (0.5f, 0.5f, length - 1.0f, side - 1.0f);

    const auto value = param->getValue();
    const auto v = juce::jlimit (0.01f, 1.0f, value);

    g.setGradientFill (juce::ColourGradient (fillColour.withMultipliedBrightness (0.9f), length / 2.0f,
                                             (float) (int) ((1.0f - v) * (side - 4.0f)),
                                             fillColour, length / 2.0f, side, true));
    // The fill stops a pixel short and never goes negative: a length of 101 at 0.5 gives 50 - 1 =
    // 49, and at zero, raised to 0.01, gives 1 - 1 = 0.
    g.fillRect (0.5f, 0.5f, juce::jmax (juce::jmax ((length - 1.0f) * v, 0.0f) - 1.0f, 0.0f), side - 1.0f);

    const auto stored = param->getNormalisedValue();

    // The band marks the gap between the two readings of the parameter. Ordering them keeps its
    // width positive whichever is larger, and a wider gap turns the hue further: 0.25 against 0.75
    // rotates it by 0.125.
    if (value != stored)
    {
        const auto lo = juce::jmin (value, stored);
        const auto hi = juce::jmax (value, stored);
        const auto band = markColour.withSaturation (0.75f).withMultipliedBrightness (0.75f)
                              .withAlpha ((juce::uint8) 115).withRotatedHue ((hi - lo) * 0.25f);
        const juce::Rectangle<float> area (0.5f + (length - 6.0f) * lo, 0.5f, (length - 1.0f) * (hi - lo), side - 1.0f);
        g.setColour (band);
        g.fillRect (area);
        g.setColour (band.withAlpha ((juce::uint8) 230));
        g.drawRect (area, 1.0f);
    }
}

void TH_Slider::paintFader (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    auto v = param->getNormalisedValue();
    const auto deep = findColour (StyleSheet::deepBackgroundColorId);
    const auto background = findColour (StyleSheet::backgroundColorId);
    const auto panel = findColour (StyleSheet::panelColorId);
    const auto control = findColour (StyleSheet::controlColorId);
    const bool inverted = param->isOrientationInverted();

    if (h < w)
    {
        const juce::Rectangle<float> track (2.0f, (float) ((int) (h / 2.0f) - 5), w - 4.0f, 10.0f);
        const juce::Point<float> top (0.0f, track.getY()), below (0.0f, track.getY() + 10.0f);
        g.setColour (deep.withAlpha ((juce::uint8) 191));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient (background, top, panel, below, false));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // Left is the minimum, so only an inverted parameter is flipped here; the upright fader
        // below flips in the opposite case because y grows downwards.
        if (inverted)
            v = 1.0f - v;

        // Keeps the 12-pixel thumb inside: at a width of 100 its left edge runs from 0 to 88. The
        // inner jmax keeps the limits in order when the width is under 12.
        const auto x = juce::jlimit (6.0f, juce::jmax (6.0f, w - 6.0f), w * v) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, h - 2.0f);
        g.setColour (background);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient (control, top, deep, below, false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (deep, top, control, below, false));
        g.drawRoundedRectangle (juce::Rectangle<float> (x + 1.0f, 2.0f, 10.0f, h - 4.0f), 4.0f, 1.0f);
        return;
    }

    auto top = 2.0f;
    auto length = h - 4.0f;

    // The track gives up the label's height at the top; the thumb below still uses the full
    // height, the same scale that dragStep reads.
    if (nameLabel != nullptr)
    {
        const auto labelHeight = (float) nameLabel->getHeight();
        top = labelHeight + 2.0f;
        length -= labelHeight;
    }

    if (length < 6.0f)
        return;

    const juce::Rectangle<float> track ((float) ((int) (w / 2.0f) - 3), top, 6.0f, length);
    g.setColour (deep.withAlpha ((juce::uint8) 168));
    g.fillRoundedRectangle (track, 5.0f);
    const auto b = deep.getBrightness();
    // The brightness wraps past 1 instead of saturating, so a light ground gets a dark edge: 0.9 +
    // 0.2 becomes 0.1.
    g.setGradientFill (juce::ColourGradient (deep.withBrightness (std::fmod (b + 0.2f, 1.0f)), track.getTopLeft(),
                                             deep.withBrightness (std::fmod (b + 0.5f, 1.0f)), track.getBottomRight(), false));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    // The top is the maximum.
    if (! inverted)
        v = 1.0f - v;

    const auto thumbHeight = (float) juce::jmax (10, (int) (h / 20.0f));
    // At a height of 200 the thumb is 10 high and its centre stays between 6 and 194, a pixel
    // clear of both ends. The inner jmax again keeps the limits in order on short faders.
    const auto centre = juce::jlimit (thumbHeight / 2.0f + 1.0f, juce::jmax (thumbHeight / 2.0f + 1.0f, h - thumbHeight / 2.0f - 1.0f), h * v);
    const juce::Rectangle<float> thumb (1.0f, centre - thumbHeight / 2.0f, w - 2.0f, thumbHeight);
    g.setGradientFill (juce::ColourGradient (bodyColour.withAlpha ((juce::uint8) 178), 0.0f, centre,
                                             background.withAlpha ((juce::uint8) 178), 0.0f, centre + thumbHeight, false));
    g.fillRoundedRectangle (thumb, length / 3.0f);
    g.setColour (panel);
    g.drawRoundedRectangle (thumb, length / 3.0f, 0.5f);
}

// Shifts a knob's cap by where the slider sits on its display: zero at the centre of the user
// area, the full factor at its edges. A slider centred on the left edge with xFactor -3 gets -3,
// away from the centre. Hidden sliders, or those with no display, get no shift.
juce::Point<float> TH_Slider::lightOffset (float xFactor, float yFactor) const
{
    if (! isShowing())
        return {};

    const auto screen = getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen);

    if (display == nullptr)
        return {};

    const auto area = display->userArea;
    // At least 1, so that a tiny user area cannot cause a division by zero.
    const auto halfW = juce::jmax (1, area.getWidth() / 2);
    const auto halfH = juce::jmax (1, area.getHeight() / 2);
    return { xFactor * (float) (area.getCentreX() - screen.getCentreX()) / (float) halfW,
             yFactor * (float) (area.getCentreY() - screen.getCentreY()) / (float) halfH };
}

// Paints from back to front, so the order of the steps matters. The control value u sets the
// angles, and the normalised value s sets colours and brightness.
void TH_Slider::paintKnob (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (h < 20.0f || w < 12.0f)
        return;

    const auto l = nameLabel != nullptr ? (float) nameLabel->getHeight() : 0.0f;
    const auto cx = w / 2.0f;
    // Centres the knob in the space under the label. At 50 by 60 with a 12-pixel label, cy = 6 +
    // 30 + 1 = 37 and r = min (24, 25) - 2 = 22.
    const auto cy = (float) (int) (l / 2.0f) + h / 2.0f + 1.0f;
    const auto r = juce::jmin ((h - l) / 2.0f, w / 2.0f) - 2.0f;

    if (r <= 0.0f)
        return;

    const juce::Rectangle<float> square (cx - r, cy - r, 2.0f * r, 2.0f * r);
    const auto u = param->getValue();

    // A NaN value would carry over into the angles of the pie paths, so nothing is drawn.
    if (std::isnan (u))
        return;

    const auto s = param->getNormalisedValue();

    if (r >= 12.0f)
    {
        // Track ring.
        const auto c0 = findColour (StyleSheet::deepBackgroundColorId).withAlpha ((juce::uint8) 128);
        const auto c1 = c0.interpolatedWith (markColour, 0.6f * s + 0.1f);
        juce::ColourGradient ring (c1, cx, cy, c0, cx + 0.75f * r, cy + 0.75f * r, true);
        ring.addColour (0.5, c1);
        g.setGradientFill (ring);
        sliderFillPie (g, square, 1.25f * sliderPi, 2.75f * sliderPi, 0.6f);

        // Value arc.
        const auto arcColour = markColour.withBrightness (0.5f * s + 0.5f);
        juce::ColourGradient arc (arcColour, cx, cy, arcColour, cx + 0.75f * r, cy + 0.75f * r, true);
        arc.addColour (0.5, arcColour);
        g.setGradientFill (arc);
        const auto inset = square.reduced (r / 10.0f);
        sliderFillPie (g, inset, 1.25f * sliderPi, sliderAngle (u), 0.8f);

        // Current sub-range.
        if (auto* vo = param->getValueObject())
        {
            const auto full = vo->copyRange();
            const auto current = vo->copyCurrentRange();

            // Drawn only when the current range is narrower or shifted, and only for a non-empty
            // full range, which the fractions divide by. A current range of 2 to 5 within 0 to 10
            // spans 0.2 to 0.5 of the sweep.
            if ((current.start != full.start || current.end != full.end) && full.end > full.start)
            {
                const auto from = (current.start - full.start) / (full.end - full.start);
                const auto to = (current.end - full.start) / (full.end - full.start);
                g.setColour (juce::Colour (0xffffff00).withAlpha ((juce::uint8) 76));
                sliderFillPie (g, inset, sliderAngle (from), sliderAngle (to), 0.8f);
            }
        }

        // Automation swing.
        if (isAutomationRunning())
        {
            g.setColour (markColour.withAlpha ((juce::uint8) 191));
            // Either value may be the larger, so the angles are ordered before the segment is
            // filled.
            sliderFillPie (g, square, juce::jmin (sliderAngle (u), sliderAngle (s)), juce::jmax (sliderAngle (u), sliderAngle (s)), 0.6f);
        }

        // Shadow.
        const auto dark = bodyColour.withRotatedHue (0.1f).withAlpha ((juce::uint8) 255).withSaturation (1.0f).withMultipliedBrightness (0.5f);
        const auto m = juce::jmin (h - 7.5f - cy - r / 5.0f, w - cx - r / 5.0f);
        g.setGradientFill (juce::ColourGradient (dark.withBrightness (0.0f), cx + r / 5.0f, cy + r / 5.0f,
                                                 dark.withAlpha ((juce::uint8) 0), cx + m, cy + m, true));
        // This fills the whole component, not just the knob, so it has to come after the rings and
        // before the cap, which would otherwise be darkened.
        g.fillAll();

        const auto light = lightOffset (-3.0f, -2.0f);
        const auto d = 2.0f * r;
        // Takes a sixth of the diameter off each side, leaving two thirds of the radius: 24
        // becomes 16.
        const auto cap = square.reduced (d / 6.0f);

        // Cap.
        juce::ColourGradient capFill (fillColour, 0.0f, 0.0f, bodyColour, juce::jmax (0.001f, s * w), 0.0f, false);
        // At s = 0 the gradient's end is held at 0.001 instead of 0, so its two points never
        // coincide.
        capFill.addColour (juce::jlimit (0.0, 1.0, (double) (0.79f * s + 0.2f)), bodyColour);
        g.setGradientFill (capFill);
        g.fillEllipse (cap);

        // Value fan.
        g.setGradientFill (juce::ColourGradient (fillColour.withMultipliedBrightness (juce::jmin (1.0f, 0.4f * s + 0.7f)), 0.0f, 0.0f,
                                                 fillColour.withMultipliedBrightness (juce::jmin (1.0f, 0.7f * s + 0.7f)), w, 0.0f, false));
        sliderFillPie (g, cap, 1.25f * sliderPi, sliderAngle (u), 0.1f);

        // Highlight, rim and pointer on the moved cap.
        const auto moved = cap.translated (1.5f * light.x, 1.5f * light.y);
        g.setColour (fillColour);
        g.fillEllipse (moved);
        g.setGradientFill (juce::ColourGradient (markColour, moved.getX(), moved.getY(),
                                                 bodyColour.withAlpha ((juce::uint8) 128), 0.6f * w + light.x, 0.6f * h + light.y, true));
        sliderFillPie (g, moved, 0.0f, 2.0f * sliderPi, 0.85f);
        g.setColour (markColour.withMultipliedSaturation (0.5f));
        // The pointer is a wedge of 0.09 radians either side of the value angle, about 10 degrees
        // in all, cut off at half the cap's radius.
        sliderFillPie (g, moved, sliderAngle (u) - 0.09f, sliderAngle (u) + 0.09f, 0.5f);
        return;
    }

    // Small knobs.
    g.setGradientFill (juce::ColourGradient (bodyColour.withBrightness (0.05f).withAlpha ((juce::uint8) 255), 0.7f * w, 0.7f * h,
                                             bodyColour.withBrightness (0.05f).withAlpha ((juce::uint8) 0), w, h, true));
    sliderFillPie (g, square, 0.0f, 2.0f * sliderPi, 0.7f);

    // Below a radius of 12 the rings, sub-range and automation swing are left out. The light
    // factors are larger than above, but the shift is not multiplied by 1.5 afterwards.
    const auto light = lightOffset (-4.0f, -3.0f);
    const auto cap = square.reduced (2.0f * r / 4.0f);
    g.setGradientFill (juce::ColourGradient (bodyColour.withBrightness (0.35f), 0.0f, 0.0f,
                                             bodyColour.withBrightness (0.01f), w, h, true));
    g.fillEllipse (cap);

    const auto moved = cap.translated (light.x, light.y);
    g.setColour (bodyColour);
    g.fillEllipse (moved);
    g.setGradientFill (juce::ColourGradient (fillColour.withMultipliedBrightness (1.33f), moved.getX(), moved.getY(),
                                             fillColour.withAlpha ((juce::uint8) 0), 0.6f * w + light.x, 0.6f * h + light.y, true));
    sliderFillPie (g, moved, 0.0f, 2.0f * sliderPi, 0.85f);
    g.setColour (markColour);
    // The same angle as on the large knob, with a narrower wedge of about 6 degrees.
    sliderFillPie (g, moved, sliderAngle (u) - 0.05f, sliderAngle (u) + 0.05f, 0.5f);
}
