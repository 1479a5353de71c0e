// The threads of this process as the OS names them.
#pragma once

#include "support/TestHelpers.h"

namespace testing_support
{
// The OS keeps at most 15 characters of a thread's name.
inline juce::StringArray osThreadNames()
{
    juce::StringArray names;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());

    return names;
}

// True once no thread of the process carries any of the names (each cut to
// the OS's 15 characters), within the time-out.
inline bool noThreadNamed (const juce::StringArray& names, int timeoutMs = 500)
{
    return waitFor ([&]
                    {
                        const auto running = osThreadNames();

                        for (const auto& name : names)
                            if (running.contains (name.substring (0, 15)))
                                return false;

                        return true;
                    },
                    timeoutMs);
}
} // namespace testing_support
