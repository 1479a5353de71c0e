// "Available Plugins": the known-effects list of the process, shown and
// edited (scans included) over the shared format manager. Each "Manage
// Plugins" command opens a new one that nobody keeps; its close button, or
// Escape, deletes it. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MySharedData;

class PluginListWindow : public juce::DocumentWindow
{
public:
    // Shows itself, centred.
    PluginListWindow();
    ~PluginListWindow() override;

    juce::PluginListComponent* getListComponent() const;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;

    static constexpr int titleBarHeight = 20;

private:
    // Keeps the list and the format manager the content works on alive.
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
