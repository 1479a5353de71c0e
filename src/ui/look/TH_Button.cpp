/*
 * Drives one MidiParam from mouse presses and mirrors it on screen. Two routes feed the display:
 * the attached follower asks for a repaint when it reports a value, and the parameter's change
 * messages refresh glow, colours and name. A press writes a normalised value to the parameter and
 * paint reads the result back, so the button stores no on/off state of its own. The parameter is
 * held weakly and its value object can be missing, so both are tested for null.
 */
#include "ui/look/TH_Button.h"

#include "core/ParameterAutomator.h"
#include "ui/look/Painters.h"
#include "ui/look/StyleSheet.h"

using juce::Colour;

namespace
{
constexpr float buttonGlowRadius = 3.0f;
constexpr juce::uint32 buttonMappedGlow = 0xffffa500;   // learning, with mappings
constexpr juce::uint32 buttonUnmappedGlow = 0xff008000; // learning, none yet
constexpr int buttonMomentaryMode = 2;
constexpr int buttonToggleMode = 1;
} // namespace

TH_Button::TH_Button (MidiParam* paramToUse)
    : ParamLinkableComponent ("noname")
{
    if (paramToUse == nullptr)
    {
        // The placeholder needs an owner: param is a weak reference and would not keep it alive.
        placeholder = std::make_unique<MidiParam> ("none", MidiParam::Range (0.0f, 1.0f));
        paramToUse = placeholder.get();
    }

    param = paramToUse;
    setName (param->getName());

    const auto colour = getValueObjectColour();
    setColour (juce::TextButton::buttonOnColourId, colour.withMultipliedAlpha (0.5f));
    setColour (juce::TextButton::buttonColourId, colour.withMultipliedAlpha (0.15f));

    attachTo (*param);
    setRepaintsOnMouseActivity (true);
    param->addChangeListener (this);
    // The callback ignores its sender, so calling it by hand gives the first glow and colours
    // without waiting for a message.
    changeListenerCallback (param.get());
}

TH_Button::~TH_Button()
{
    // The parameter may have gone first. If it is still there, it must forget this listener before
    // the button dies.
    if (param != nullptr)
        param->removeChangeListener (this);
    attachment.reset();
    // The component keeps a plain pointer to glow, and that member is destroyed before the
    // Component base is.
    setComponentEffect (nullptr);
}

void TH_Button::attachTo (MidiParam& p)
{
    // Assigning drops the follower of the former parameter, so one parameter at a time triggers
    // repaints. The button owns the follower, which keeps the captured this valid.
    attachment = std::make_unique<ParameterFollower> (p, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();
}

Colour TH_Button::getValueObjectColour() const
{
    if (auto* v = param != nullptr ? param->getValueObject() : nullptr)
        return v->getColour();

    return juce::Colours::transparentBlack;
}

void TH_Button::setMidiParam (MidiParam* newParam)
{
    if (newParam == nullptr)
        return;

    // Leave the old parameter before param is overwritten, or its messages would go on reaching
    // this button.
    if (param != nullptr)
        param->removeChangeListener (this);

    param = newParam;
    setName (param->getName());
    param->addChangeListener (this);

    if (param->buttonMode.load() != buttonMomentaryMode)
        param->buttonMode = buttonToggleMode;

    setColour (StyleSheet::controlColorId, getValueObjectColour());
    attachTo (*param);
    repaint();
}

void TH_Button::setSquare (int v)
{
    if (v != squareSetting)
    {
        squareSetting = v;
        repaint();
    }

    // Written on each call, even for an unchanged value: squareSetting starts at 12 without the
    // property being set.
    getProperties().set ("square", v != 0);
}

void TH_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return;

    // Learning outranks automation: a parameter in both states shows the learning colour.
    if (param->isLearning())
    {
        glow.setGlowProperties (buttonGlowRadius, Colour (param->isMapped() ? buttonMappedGlow : buttonUnmappedGlow));
    }
    else if (param->isAutomated())
    {
        const auto outline = findColour (StyleSheet::outlineColorId, false);
        glow.setGlowProperties (buttonGlowRadius, outline.interpolatedWith (Colour (0xff0000ff), 0.5f));
    }
    else
    {
        glow.setGlowProperties (0.0f, Colour (0xff0000ff));
    }

    // An invisible glow would still render the button through an image each paint.
    setComponentEffect (param->isLearning() || param->isAutomated() ? &glow : nullptr);

    const auto colour = getValueObjectColour();
    setColour (juce::TextButton::buttonColourId, colour);
    setColour (StyleSheet::controlColorId, colour);

    if (linkedObject != nullptr)
        setName (param->getName());

    repaint();
}

void TH_Button::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || param == nullptr)
        return;

    if (param->showMidiMenu (this, e.mods))
        return;

    auto* v = param->getValueObject();

    if (param->buttonMode.load() == buttonMomentaryMode && (v == nullptr || v->getValue() == 0.0f))
    {
        param->beginGesture();
        param->setNormalisedValue (1.0f, false, 0.0);
        return; // the attachment repaints
    }

    const auto range = param->copyMappedRange();
    // Snapping first keeps the value inside the range that the conversion expects. In a linear
    // range of 20 to 40, a value of 20 gives 0 and the press sends 1; 30 gives 0.5 and the press
    // sends 0.
    const auto current = v != nullptr ? range.convertTo0to1 (range.snapToLegalValue (v->getValue())) : 0.0f;
    param->beginGesture();
    param->setNormalisedValue (current == 0.0f ? 1.0f : 0.0f, false, 0.0);
    repaint();
}

void TH_Button::mouseUp (const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    // Released buttons are no longer held: only learning takes the release.
    if (param->showMidiMenu (this, e.mods.withoutMouseButtons()))
        return;

    if (param->buttonMode.load() == buttonMomentaryMode)
    {
        auto* v = param->getValueObject();

        if (v != nullptr && v->getValue() != 0.0f)
        {
            param->setNormalisedValue (0.0f, true, 0.0);
            param->endGesture();
        }
    }
    else
    {
        param->endGesture();
    }

    repaint();
}

void TH_Button::useIconsWhenNone (const juce::DrawablePath& icon, const juce::DrawablePath* onIcon)
{
    auto* v = param != nullptr ? param->getValueObject() : nullptr;

    if (v == nullptr || ! v->getIcon().path.isEmpty())
        return;

    v->setIcon (icon);

    if (onIcon != nullptr)
        v->setOnIcon (*onIcon);

    repaint();
}

void TH_Button::paint (juce::Graphics& g)
{
    auto* v = param != nullptr ? param->getValueObject() : nullptr;

    if (v == nullptr)
        return;

    shiftColors();
    const bool on = v->getValue() > 0.0f;

    // Without an on picture the normal icon serves both states.
    auto icon = on && ! v->getOnIcon().path.isEmpty() ? v->createOnIcon() : v->createIcon();
    drawButtonBackgroundInButtonColour (g, *this, isMouseOverOrDragging (true), isMouseButtonDown(), on);

    const bool hasIcon = icon->getPath().getLength() > 0.0f;
    auto colour = v->getColour();

    // Alpha 0 counts as no colour set: the icon's own stroke colour steps in, or the text colour
    // when there is no icon.
    if (colour.getAlpha() == 0)
        colour = hasIcon ? icon->getStrokeFill().colour : findColour (StyleSheet::textColorId);

    const bool lightScheme = findColour (StyleSheet::seedColorId).getBrightness() >= 0.5f;
    // Keeps contrast with the scheme: a brightness of 0.6 becomes 0.25 on a light one and 0.75 on
    // a dark one.
    colour = colour.withBrightness (lightScheme ? juce::jmin (colour.getBrightness(), 0.25f)
                                                : juce::jmax (colour.getBrightness(), 0.75f));

    if (! hasIcon && colour.getSaturation() > 0.25f)
        colour = colour.withSaturation (0.25f);

    // Saturation tells on from off. An icon colour at 0.8 goes to 1.0 or 0.4; a name, capped at
    // 0.25 above, to 0.5 or 0.125.
    colour = colour.withSaturation (on ? juce::jmin (1.0f, colour.getSaturation() * 2.0f) : colour.getSaturation() * 0.5f);

    if (param->shiftOffColour && ! on)
        colour = colour.withRotatedHue (0.1f).withBrightness (0.8f);

    const auto w = getWidth();
    const auto h = getHeight();
    // A fifth of the shorter side: 40 x 20 gives 4, so the icon gets 32 x 12 and the name, with
    // half the margin, 36 x 16.
    const auto m = juce::jmin (h / 5, w / 5);

    if (hasIcon)
    {
        icon->setStrokeFill (colour.interpolatedWith (icon->getStrokeFill().colour, 0.5f));
        // The cast selects the 0..255 alpha overload, where 76 is about 30 percent; the float
        // overload takes 0..1.
        icon->setFill (colour.interpolatedWith (icon->getFill().colour, 0.5f).withAlpha ((juce::uint8) 76));
        icon->setStrokeThickness (1.0f);
        icon->drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(),
                          juce::RectanglePlacement::centred, 1.0f);
    }
    else if (w >= 10 && h >= 10)
    {
        g.setColour (colour.withBrightness (findColour (StyleSheet::textColorId).getBrightness()));
        g.setFont (juce::Font (10.0f));
        g.drawFittedText (param->getName(), m / 2, m / 2, w - m, h - m, juce::Justification::centred, 1);
    }
}
