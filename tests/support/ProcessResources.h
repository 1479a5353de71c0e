// What this process holds of the system's: the child processes it has started
// and not yet reaped (running or ended), and its open descriptors.
#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace process_resources
{
// The processes this one has started and not yet reaped, whichever thread
// started them: an ended child that nobody waited for still counts.
inline int childProcesses()
{
    int count = 0;

    for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        juce::StringArray children;
        children.addTokens (task.getFile().getChildFile ("children").loadFileAsString(), " \n", {});
        children.removeEmptyStrings();
        count += children.size();
    }

    return count;
}

// The descriptors open in this process (the listing's own among them).
inline int openDescriptors()
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        juce::ignoreUnused (entry);
        ++count;
    }

    return count;
}

// The descriptors open in this process on file.
inline int descriptorsOn (const juce::File& file)
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        char target[4096] = {};
        const auto size = ::readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

        if (size > 0 && juce::String::fromUTF8 (target, (int) size) == file.getFullPathName())
            ++count;
    }

    return count;
}
} // namespace process_resources
