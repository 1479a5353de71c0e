// Repairs a path that was stored in a preset, a host state or a web link.
// Pure text work: any thread.
#pragma once

#include <juce_core/juce_core.h>

// Doubled backslashes (one pass from the left) become one, then every backslash
// becomes "/", so paths stored with either separator name the same file here.
// A leading "/" stays: an absolute path remains absolute.
juce::String fixStoredPath (const juce::String& path);
