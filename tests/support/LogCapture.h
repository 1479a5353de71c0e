// Collects the lines written to JUCE's log while alive (any thread).
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace testing_support
{
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        lines.add (message);
    }

    // Every line so far, one per line.
    juce::String all()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return lines.joinIntoString ("\n");
    }

    std::mutex mutex;
    juce::StringArray lines;
};
} // namespace testing_support
