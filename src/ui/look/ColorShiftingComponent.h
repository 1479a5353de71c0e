// The base of the system's views: each view takes its parent's palette colours
// and gives them its own shade, turned in hue by its distance from the centre
// of its monitor and a little darker at every level. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    void setColorShift (float newBaseHueShift, float newSaturationFactor);

    // Called first in a derived view's paint: recomputes hueShift from the
    // view's place on its monitor and sets the view's own shaded colours from
    // its parent's. Does nothing without a parent.
    void shiftColors();

    // Hue turned by (amount + hueShift) × scale, saturation × scale × saturationFactor,
    // brightness × brightnessFactor.
    juce::Colour shiftColor (juce::Colour colour, float amount, float scale) const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void childrenChanged() override;

    float hueShift = 0.01f;
    float saturationFactor = 1.01f;
    float brightnessFactor = 0.95f;
    float baseHueShift = 0.02f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
