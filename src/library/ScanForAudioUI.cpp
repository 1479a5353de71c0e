#include "library/ScanForAudioUI.h"

#include "library/LibraryManager.h"
#include "ui/look/StyleSheet.h"

namespace ScanForAudioLayout
{
constexpr int panelWidth = 350;
constexpr int panelHeight = 420;
constexpr juce::uint8 headingAlpha = 178;
constexpr juce::uint8 shadeAlpha = 168;

juce::FileSearchPath searchPathOf (const juce::StringArray& folders)
{
    juce::FileSearchPath path;

    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            path.add (juce::File (folder));

    return path;
}

// The library's newest scan still walks its folders. Message thread: only it replaces the scanner.
bool scanRuns (const LibraryManager& manager)
{
    return manager.scanner != nullptr && manager.scanner->isThreadRunning();
}
} // namespace ScanForAudioLayout

using namespace ScanForAudioLayout;

ScanForAudioUI::ScanForAudioUI (LibraryManager& m)
    : manager (m)
{
    folderList.setPath (searchPathOf (manager.getScanFolders()));
    folderList.setColour (juce::TextEditor::highlightColourId, findColour (StyleSheet::panelColorId));
    addAndMakeVisible (folderList);

    scanButton.addListener (this);
    addAndMakeVisible (scanButton);

    setSize (panelWidth, panelHeight);

    // A scan already under way (the one at start-up) shades the panel too.
    if (scanRuns (manager))
        startTimer (pollMs);
}

ScanForAudioUI::~ScanForAudioUI()
{
    stopTimer();
    scanButton.removeListener (this);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::textColorId).withAlpha (headingAlpha));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (! scanRuns (manager))
        return;

    g.fillAll (juce::Colours::black.withAlpha (shadeAlpha));
    g.setColour (juce::Colours::white);
    g.setFont (15.0f);
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, false);
}

void ScanForAudioUI::resized()
{
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button*)
{
    const auto& path = folderList.getPath();
    juce::StringArray folders;

    for (int i = 0; i < path.getNumPaths(); ++i)
        folders.add (path[i].getFullPathName());

    manager.setScanFolders (folders);
    repaint();
    startTimer (pollMs);
}

void ScanForAudioUI::timerCallback()
{
    repaint();

    if (! scanRuns (manager))
        stopTimer();
}

ScanForAudioWindow::ScanForAudioWindow (LibraryManager& manager)
    : juce::DocumentWindow ("Scan for Audio",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::backgroundColorId),
                            juce::DocumentWindow::closeButton, true)
{
    auto* panel = new ScanForAudioUI (manager);
    const auto size = panel->getBounds().getBottomRight() + juce::Point<int> (margin, margin);

    setTitleBarHeight (titleBarHeight);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    setColour (juce::DocumentWindow::textColourId, findColour (StyleSheet::accentColorId));
    setContentOwned (panel, false);
    centreWithSize (size.x, size.y);
    setVisible (true);
}

ScanForAudioWindow::~ScanForAudioWindow()
{
    clearContentComponent();
}

ScanForAudioUI* ScanForAudioWindow::getPanel() const
{
    return dynamic_cast<ScanForAudioUI*> (getContentComponent());
}

void ScanForAudioWindow::closeButtonPressed()
{
    delete this;
}
