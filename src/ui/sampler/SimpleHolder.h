// A plain frame around one panel: the panel sits 4 pixels inside the holder's edges.
// Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SimpleHolder : public juce::Component
{
public:
    explicit SimpleHolder (std::unique_ptr<juce::Component> childToHold);

    void resized() override;

    juce::Component* getChild() const noexcept { return child.get(); }

    static constexpr int margin = 4;

private:
    std::unique_ptr<juce::Component> child;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};
