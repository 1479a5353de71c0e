// The glitch effect's editor and the painters it shares with other editors.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A caption over a group of knobs: r filled with rounded corners (radius 4) in
// the accent shade, text centred in the accent contrast colour, italic, 10 high.
// The colours are c's (or its parents', then its look-and-feel's).
void drawLabelBox (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> r, const juce::String& text);
