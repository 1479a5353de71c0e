// The busy overlay over the whole header: while the processor downloads,
// uploads or loads a state it dims the window and shows an animated notice,
// with a progress bar for downloads. It never takes a click. It watches the
// processor through a weak reference, so it may outlive it. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

class NotificationScreen : public ColorShiftingComponent,
                           public juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    // Shows or hides the overlay from the processor's state and steps the dots.
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The notice's animation phase, 0 to 3.
    int dotCount = 0;

    static constexpr int timerPeriodMs = 100;

private:
    void fitToParent();
    bool isDownloading() const;

    juce::WeakReference<InternalPlugin> processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
