// The threads of this process as the OS names them.
#pragma once

#include "support/TestHelpers.h"

#include <functional>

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

// A thread the framework has joined may still be listed by the OS for a moment:
// the framework marks it ended before it returns from its entry point, and on a
// busy machine it can be seen running those last steps (seen: gone 1.5 ms later).
// A thread that was not joined lives far longer than this.
inline constexpr int joinedThreadExitMs = 2000;

// True once no thread of the process carries any of the names, for a check made
// right after their owners joined them.
inline bool noThreadNamedOnceJoined (const juce::StringArray& names)
{
    return noThreadNamed (names, joinedThreadExitMs);
}
} // namespace testing_support

namespace testing_support
{
// The plug-in's threads that load a state or a clip; each ends with its load.
inline bool aPluginLoadRuns()
{
    return ! noThreadNamed ({ "Plug Load-Save Thread", "Clip Loader" }, 0);
}

// Waits until read() gives the same value (by same) ten polls in a row with no
// load of the plug-in running and the message queue drained in each: a load still
// under way (a slow clip on a busy machine) is never taken for the end.
template <typename Read, typename Same = std::equal_to<>>
bool waitForSettled (Read read, int timeoutMs, Same same = {})
{
    auto last = read();
    int steady = 0;

    return waitFor ([&]
                    {
                        juce::Thread::sleep (50);
                        drainMessageQueue();
                        const bool loading = aPluginLoadRuns();
                        auto now = read();
                        steady = ! loading && same (now, last) ? steady + 1 : 0;
                        last = std::move (now);
                        return steady >= 10;
                    },
                    timeoutMs);
}
} // namespace testing_support
