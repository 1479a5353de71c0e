// Reads the texts of the message pop-ups that went onto the desktop, for tests whose
// body runs off the message thread.
#pragma once

#include <juce_core/juce_core.h>

#pragma GCC visibility push(hidden)

namespace testing_support
{
class PopUpWatch
{
public:
    // Pop-ups already on the desktop, or on their way, are not counted.
    PopUpWatch();

    // The texts of the pop-ups asked for since the last call (or construction), in
    // the order they went onto the desktop. Lets the message loop run until every
    // pop-up asked for so far has had the tick that puts it there.
    juce::StringArray takeNew();

private:
    int next = 0;
};
} // namespace testing_support

#pragma GCC visibility pop
