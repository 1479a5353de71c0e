#include "web/support/PopUps.h"

#include "support/ShownMessages.h"
#include "support/TestHelpers.h"
#include "ui/look/DisplayWindow.h"

namespace testing_support
{
namespace
{
// A timer of the pop-up's own period started after it: the timers fire in the
// order they are due, so once this one has fired, every pop-up made before it has
// had its first tick and stands on the desktop.
struct AfterFirstTicks  : juce::Timer
{
    AfterFirstTicks() { startTimer (DisplayWindowTickMs); }
    void timerCallback() override
    {
        stopTimer();
        fired = true;
    }

    static constexpr int DisplayWindowTickMs = 50;
    std::atomic<bool> fired { false };
};

} // namespace

PopUpWatch::PopUpWatch()
{
    takeNew();
}

juce::StringArray PopUpWatch::takeNew()
{
    // Jobs that make pop-ups, posted before this one, run first.
    drainMessageQueue();

    std::unique_ptr<AfterFirstTicks> marker;
    runOnMessageThread ([&marker] { marker = std::make_unique<AfterFirstTicks>(); });
    waitFor ([&marker] { return marker->fired.load(); }, 30000);

    runOnMessageThread ([&marker] { marker.reset(); });

    // Read from the log of texts that went onto the desktop, not from the desktop:
    // a pop-up may have come and gone by now on a busy machine.
    auto texts = shownPopUpsFrom (next);
    next += texts.size();
    return texts;
}
} // namespace testing_support
