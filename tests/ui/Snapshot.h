// The snapshot tool: each case of the Snapshot suite renders one view to
// <name>.png in the build tree's snapshot folder for a person to look at.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
juce::File snapshotFolder();

// Lets the message loop (and the view's timers) run for ms; call it off the message thread.
void letTimersRun (int ms);

// Writes the view's snapshot; message thread. Returns the file written.
juce::File writeSnapshot (juce::Component& view, const juce::String& name);

// More than one colour in the image.
bool hasDetail (const juce::Image& image);
} // namespace testing_support
