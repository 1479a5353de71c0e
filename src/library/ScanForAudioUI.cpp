#include "library/ScanForAudioUI.h"

#include "library/AudioScanner.h"
#include "library/LibraryManager.h"
#include "ui/look/StyleSheet.h"

namespace ScanForAudioLayout
{
constexpr int panelWidth = 350;
constexpr int panelHeight = 420;
constexpr juce::uint8 headingAlpha = 178;
constexpr juce::uint8 shadeAlpha = 168;
// The status line sits between the folder list and the button.
constexpr int statusHeight = 20;
constexpr int statusFromBottom = 60;
constexpr int listMarginBelow = statusFromBottom + 4;

juce::String countOf (int n, const char* one, const char* many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}

// "12 samples and 1 track", "1 sample", "no audio files".
juce::String foundText (int samples, int tracks)
{
    if (samples == 0 && tracks == 0)
        return "no audio files";

    if (tracks == 0)
        return countOf (samples, "sample", "samples");

    if (samples == 0)
        return countOf (tracks, "track", "tracks");

    return countOf (samples, "sample", "samples") + " and " + countOf (tracks, "track", "tracks");
}

// "2 folders", "2 folders and the downloads", "the downloads": the library's download
// folders, which every scan walks too, are named as one.
juce::String foldersText (const juce::StringArray& folders)
{
    int chosen = 0;
    bool downloads = false;

    for (const auto& folder : folders)
    {
        const auto isDownloads = juce::File::isAbsolutePath (folder) && LibraryManager::downloadFolders().contains (juce::File (folder));
        downloads = downloads || isDownloads;
        chosen += isDownloads ? 0 : 1;
    }

    if (chosen == 0)
        return "the downloads";

    return countOf (chosen, "folder", "folders") + (downloads ? " and the downloads" : "");
}

// While the walk runs: the folder it is in and what it found so far; at its end,
// what it found.
juce::String statusOf (const AudioScanner& scanner)
{
    const auto progress = scanner.getProgress();
    const auto& folders = scanner.getFolders();
    const auto found = foundText (progress.samples, progress.tracks);

    if (progress.ended)
        return folders.isEmpty() ? juce::String ("No folders to scan") : "Found " + found + " in " + foldersText (folders);

    // Not walking yet: the library's reader holds the library until it is in.
    if (! juce::isPositiveAndBelow (progress.folder, folders.size()))
        return "Scanning...";

    return "Scanning " + juce::File (folders[progress.folder]).getFileName() + ": " + found + " so far";
}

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

    // A scan already under way (the one at start-up) shades the panel too; an
    // ended one tells what it found.
    updateStatus();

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

    // While the shade is up, the progress shows on it instead.
    if (scanRuns (manager))
        return;

    g.setFont (juce::Font (14.0f));
    g.setColour (findColour (StyleSheet::textColorId));
    g.drawText (statusText, getStatusBounds(), juce::Justification::centred, true);
}

juce::Rectangle<int> ScanForAudioUI::getStatusBounds() const
{
    return { 10, getHeight() - statusFromBottom, getWidth() - 20, statusHeight };
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (! scanRuns (manager))
        return;

    g.fillAll (juce::Colours::black.withAlpha (shadeAlpha));
    g.setColour (juce::Colours::white);
    g.setFont (15.0f);
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, false);

    // Below the word, where the walk is and what it found so far.
    g.setFont (14.0f);
    g.drawText (statusText, getLocalBounds().reduced (10, 0).withTrimmedTop (getHeight() / 2 + 10).withHeight (statusHeight),
                juce::Justification::centred, true);
}

void ScanForAudioUI::resized()
{
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 30 - listMarginBelow);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button*)
{
    const auto& path = folderList.getPath();
    juce::StringArray folders;

    for (int i = 0; i < path.getNumPaths(); ++i)
        folders.add (path[i].getFullPathName());

    manager.setScanFolders (folders);
    updateStatus();
    repaint();
    startTimer (pollMs);
}

void ScanForAudioUI::timerCallback()
{
    // Looked at before the status is read: a walk that ends in between is then read
    // again at the next tick, never left showing its progress.
    const auto runs = scanRuns (manager);
    repaint();
    updateStatus();

    if (! runs)
        stopTimer();
}

void ScanForAudioUI::updateStatus()
{
    const auto* scanner = dynamic_cast<const AudioScanner*> (manager.scanner.get());
    const auto text = scanner != nullptr ? statusOf (*scanner) : juce::String();

    if (text != statusText)
    {
        statusText = text;
        repaint();
    }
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
