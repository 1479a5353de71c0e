// Painters that give the system's views their common look: a softly lit panel,
// lit edges, a framed panel and shaded inner edges. They read only palette
// colours and the component's place on its screen, and keep no state.
// Message thread (they are called from paint).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The views' button background: the on colour while toggled, lit when forced on
// or when c has an "alwaysOn" property. The same painter as the style sheet's
// buttons; nothing below 10 × 10.
void drawViewButtonBackground (juce::Graphics& g, juce::Component& c, bool highlighted, bool toggled, bool forceOn);

// A radial highlight over c in the text colour half-way to white, lit from the
// centre of the screen that holds c.
void drawLightedPanel (juce::Graphics& g, juce::Component& c);

// The same panel through an image its view keeps: the radial fill (a square
// root a pixel) is drawn again only when the panel's size, colour or light
// changes, and copied pixel for pixel otherwise. A scaled context gets the
// fill itself.
struct LightedPanelImage
{
    juce::Image image;
    juce::Colour base;
    juce::Point<float> light, far;
    float opacity = -1.0f;
};

void drawLightedPanel (juce::Graphics& g, juce::Component& c, LightedPanelImage& kept);

// Four bevel strips along c's outline in the panel colour: the side turned away
// from the screen centre brightest, the side facing it darkest.
void drawLitEdges (juce::Graphics& g, juce::Component& c);

// A rounded panel filled with colour and framed by two gradient outlines.
void drawFramedPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour);

// Each inner edge of c (right, left, top, bottom) shaded from its panel colour
// at the edge to transparent black 6 pixels inward.
void drawEdgeShade (juce::Graphics& g, juce::Component& c);

// A draggable handle at (x, y) of c, both 0..1 with y upwards: a 10 pixel
// circle in the accent colour, clipped to c inset by 1; nothing on a view
// smaller than 10 x 10.
void drawControlPoint (juce::Graphics& g, juce::Component& c, float x, float y);

// The graph panels' painter: fills c with the graph background, fits path's
// bounds into c inset 8 pixels and strokes it 1.3 pixels wide in a radial
// gradient from the background's opposite brightness, then lights the panel.
// Nothing on a view narrower than 20 pixels.
void drawFittedPath (juce::Graphics& g, juce::Component& c, juce::Path path);

// The same with its light drawn through an image the view keeps.
void drawFittedPath (juce::Graphics& g, juce::Component& c, juce::Path path, LightedPanelImage& kept);
