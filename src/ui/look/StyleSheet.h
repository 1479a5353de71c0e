// The system's look-and-feel. Making one the framework's default installs the
// system's look; nothing owns it: the framework deletes it at shutdown.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    StyleSheet() = default;
    ~StyleSheet() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
