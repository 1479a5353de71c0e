// What the sample drop targets (a pad's box, the waveform views, the step grid)
// accept from a drag, and what a drop loads into the processor behind them.
//
// An internal drag is accepted when its description, as text, is exactly
// "File Tree", "Sample" or "drum", an absolute path of this system, or a web
// address that the web client may request at all (https, or the service root's
// own origin while that is the tests' loopback stand-in). "Sample" and "drum"
// load nothing. A link whose local file would leave the downloads folder loads
// and downloads nothing.
#pragma once

#include "core/InternalPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace SampleDrop
{
enum class Kind
{
    refused,
    fileTree,
    sample,
    drum,
    absolutePath,
    webAddress
};

enum class Outcome
{
    nothing,    // refused, or accepted without anything to load
    loaded,     // the target's loadFile had the file
    downloading // the target's web client fetches it; the target loads it when done
};

// Any thread.
Kind classify (const juce::String& description);
bool isAccepted (const juce::var& description);
bool isInterested (const juce::DragAndDropTarget::SourceDetails& details);

// Message thread. Loads what the drag names into target: the tree's first
// selected file, the path, or a link's local file (starting its download
// through target's web client when the file is not there yet).
Outcome drop (InternalPlugin& target, const juce::DragAndDropTarget::SourceDetails& details);

// Message thread. The first absolute name of an external file drag; the others are ignored.
Outcome dropFiles (InternalPlugin& target, const juce::StringArray& files);
} // namespace SampleDrop
