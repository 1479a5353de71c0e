// The sample library of the process, made on first use by the shared data.
#pragma once

#include <juce_core/juce_core.h>

class LibraryManager
{
public:
    LibraryManager() = default;
    ~LibraryManager() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
