/*
 * Gives a view its own shade of its parent's palette. shiftColors() first derives hueShift from
 * the view's place on screen, then passes the parent's colours through shiftColor() and stores the
 * results on the view. A child view that does the same starts from those results, so the shading
 * builds up with depth and parents have to be shaded before their children. setColorShift() only
 * stores its values; they show after the next shiftColors().
 */
#include "ui/look/ColorShiftingComponent.h"

#include "ui/look/StyleSheet.h"

namespace
{
// The hue turn a full monitor width away from its centre adds.
constexpr double hueShiftPerMonitorWidth = 0.15;

// The ids a view shades, in order: palette first, then the framework's chooser and list colours.
constexpr int shiftedColourIds[] = {
    StyleSheet::textColorId,
    StyleSheet::panelColorId,
    StyleSheet::controlColorId,
    StyleSheet::backgroundColorId,
    StyleSheet::outlineColorId,
    StyleSheet::accentColorId,
    StyleSheet::accentShadeColorId,
    StyleSheet::accentContrastColorId,
    juce::ComboBox::outlineColourId,
    juce::ComboBox::textColourId,
    juce::ListBox::backgroundColourId,
    juce::ListBox::outlineColourId,
    juce::ListBox::textColourId,
};
} // namespace

ColorShiftingComponent::ColorShiftingComponent() = default;

ColorShiftingComponent::~ColorShiftingComponent() = default;

void ColorShiftingComponent::setColorShift (float newBaseHueShift, float newSaturationFactor)
{
    baseHueShift = newBaseHueShift;
    saturationFactor = newSaturationFactor;
}

juce::Colour ColorShiftingComponent::shiftColor (juce::Colour colour, float amount, float scale) const
{
    const auto turned = colour.withRotatedHue ((amount + hueShift) * scale);
    // Capped at 1 because the default factor is above 1 and would push a fully saturated colour
    // past the range.
    const auto saturated = turned.withSaturation (juce::jmin (1.0f, scale * saturationFactor * turned.getSaturation()));
    return saturated.withMultipliedBrightness (brightnessFactor);
}

void ColorShiftingComponent::shiftColors()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    const auto centre = getScreenPosition() + juce::Point<int> (getWidth() / 2, getHeight() / 2);

    // When no display is found, hueShift keeps its last value and the colours are still set.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
    {
        const auto area = display->userArea;
        const juce::Point<int> areaCentre (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
        const auto distance = (double) centre.toFloat().getDistanceFrom (areaCentre.toFloat());

        if (area.getWidth() > 0)
            hueShift = (float) (distance * hueShiftPerMonitorWidth / (double) area.getWidth() + (double) baseHueShift);
    }

    for (auto id : shiftedColourIds)
        setColour (id, shiftColor (parent->findColour (id), 0.0f, 1.0f));
}

void ColorShiftingComponent::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ColorShiftingComponent::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ColorShiftingComponent::childrenChanged()
{
}
