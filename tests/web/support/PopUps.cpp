#include "web/support/PopUps.h"

#include "support/TestHelpers.h"
#include "ui/look/DisplayWindow.h"

namespace testing_support
{
namespace
{
const juce::Identifier seenProperty ("popUpWatchSeen");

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

// Message thread.
juce::StringArray markUnseen()
{
    juce::StringArray texts;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
            if (! window->getProperties().contains (seenProperty))
            {
                window->getProperties().set (seenProperty, true);
                texts.add (window->getText());
            }

    return texts;
}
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
    waitFor ([&marker] { return marker->fired.load(); }, 10000);

    juce::StringArray texts;
    runOnMessageThread ([&]
                        {
                            marker.reset();
                            texts = markUnseen();
                        });
    return texts;
}
} // namespace testing_support
