// The quantisation submenus of a parameter control's menu: scale masks
// (item id 40000 + mask) or beat quantisation types (50000 + type).
// The caller turns the chosen id back into a mask or a type. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

constexpr int scaleMenuBaseId = 40000;
constexpr int beatMenuBaseId = 50000;

// pitch: the scale items, the one whose mask equals current ticked.
// Otherwise the beat items: "none" ticked for a current type of 0 or less,
// any other item when current equals its type.
juce::PopupMenu createScaleMenu (int current, bool pitch);
