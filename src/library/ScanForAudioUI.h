// The "Scan for Audio" panel and its window: the folders the library scans,
// a "Scan" button that starts a new scan over them, a "scanning" shade while
// any scan runs, and a status line: the folder being walked and what it has
// found so far, then what the scan found. Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"

class LibraryManager;

class ScanForAudioUI : public ColorShiftingComponent,
                       private juce::Button::Listener,
                       private juce::Timer
{
public:
    explicit ScanForAudioUI (LibraryManager& manager);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::FileSearchPathListComponent& getFolderList() noexcept { return folderList; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }
    // Whether the panel still looks for the end of a scan.
    bool isPolling() const noexcept { return isTimerRunning(); }
    // The status line as the panel shows it now.
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::Rectangle<int> getStatusBounds() const;

    // How often the shade looks whether the scan still runs.
    static constexpr int pollMs = 100;

private:
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;
    // Reads the library's newest scan into the status line; repaints on a change.
    void updateStatus();

    LibraryManager& manager;
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton { "Scan" };
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

// Shows itself on the desktop; nobody keeps it: its close button deletes it
// (a scan it started runs on).
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    explicit ScanForAudioWindow (LibraryManager& manager);
    ~ScanForAudioWindow() override;

    ScanForAudioUI* getPanel() const;
    void closeButtonPressed() override;

    static constexpr int titleBarHeight = 20;
    static constexpr int margin = 20; // added to the panel's size in both directions

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
