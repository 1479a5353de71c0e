// The update checker. Its thread is started only when a check is asked for.
#pragma once

#include <juce_core/juce_core.h>

class AutoUpdater : public juce::Thread
{
public:
    AutoUpdater();
    ~AutoUpdater() override; // stops the thread

    void run() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdater)
};
