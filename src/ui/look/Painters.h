// Painters shared by the style sheet and the system's own views. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one button background: a radial gradient fill and outline in a shade of
// colour, brighter when highlighted, enabled or lit. Nothing below 10 × 10.
// A component property "square" (true) draws a rectangle instead of the rounded
// shape.
void paintButtonBackground (juce::Graphics& g, juce::Component& component, juce::Colour colour,
                            bool highlighted, bool lit);

// Lit when toggled or when the component has an "alwaysOn" property (whatever
// its value).
bool isButtonLit (const juce::Component& component, bool toggled);

// The style sheet's button background: the on colour while down.
void drawButtonBackground (juce::Graphics& g, juce::Component& component,
                           bool highlighted, bool down, bool toggled);

// The system's own buttons: always their TextButton::buttonColourId.
void drawButtonBackgroundInButtonColour (juce::Graphics& g, juce::Component& component,
                                         bool highlighted, bool down, bool toggled);

// The chooser's double arrow in the square of side min (width, height) at the
// right of area: an up and a down triangle in colour.
void drawChooserArrows (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

// A one-pixel frame around c in a radial gradient of its control colour,
// brighter under the mouse and with the keyboard focus. Nothing below 8 × 8.
void drawShadedBackground (juce::Graphics& g, juce::Component& c);

// Turns a colour's hue by a component's position (x + y) / 15000.
juce::Colour hueShiftedByPosition (juce::Colour colour, const juce::Component& c);
