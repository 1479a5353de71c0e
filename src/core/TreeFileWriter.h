// Writes a stored tree as a binary stream beside its file and moves it into place,
// so a crash or a failed write keeps the old file.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// False when the temporary file could not be written; the old file is then untouched.
bool writeTreeReplacingFile (const juce::ValueTree& tree, const juce::File& file, size_t bufferSize = 16384);

// The same for any content: write gets the temporary file's stream and returns
// false when it could not write everything.
bool writeFileReplacing (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write,
                         size_t bufferSize = 16384);
