// The updates panel: one row per product of the maker, with the version installed here,
// the version the web service offers and a button that downloads the installer, shows
// it, or says the product is up to date. Rows, links and buttons are made by the paint,
// one per product of the version list, and never removed.
//
// No installer is ever run: "Install" shows the installer's folder and the panel hides.
// Installers live in updatesDir; those older than three days go when a panel opens.
// Message thread only.
#pragma once

#include "ui/look/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <juce_data_structures/juce_data_structures.h>

class AutoUpdater;

class AutoUpdaterUI : public ColorShiftingComponent,
                      public juce::Button::Listener,
                      public juce::DeletedAtShutdown,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    // Removes old installers, asks for the version list once and starts the timer.
    AutoUpdaterUI (AutoUpdater* updater, juce::ValueTree userTree);
    ~AutoUpdaterUI() override;

    AutoUpdater* getUpdater() const noexcept { return updater; }

    // Whether the user tree files the product (by makeIdentifier of its name), and its
    // "version" there (0 when absent).
    bool isInstalled (const juce::String& product) const;
    float getInstalledVersion (const juce::String& product) const;

    // The full path of the installer for a download address: updatesDir / the last
    // segment of the address's decoded path. Empty when that segment is no plain file
    // name, or when a folder of that name exists there (it is left alone).
    static juce::String getInstallerFile (const juce::URL& download);

    // Deletes "*.pkg" and "*.exe" files in folder and its subfolders (links not followed)
    // last written more than maxInstallerAge before now.
    static void removeOldInstallers (const juce::File& folder, juce::Time now);

    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // The panel's own web client, its version list and its rows (for the window and tests).
    API_Adaptor& getClient() noexcept { return client; }
    juce::ValueTree getVersionList() const { return versions; }
    int getNumRowsMade() const noexcept { return buttons.size(); }
    juce::TextButton* getRowButton (int row) const noexcept { return buttons[row]; }
    juce::HyperlinkButton* getRowLink (int row) const noexcept { return links[row]; }

    // What row draws: the product, its installed and its available version with two decimals.
    juce::StringArray getRowTexts (int row) const;

    // A cell of the grid: row -1 is the header; column 3 holds the button.
    juce::Rectangle<int> getCellBounds (int row, int column) const;

    // The web client's store key of the version list (its address without fields).
    static juce::URL versionsAddress();

    // The clock the back-off reads; tests replace it before opening a panel.
    static juce::uint32 (*millisecondCounter)();

    static constexpr int windowWidth = 500, windowHeight = 550;
    static constexpr int timerMs = 66;
    // The version list is asked for again at most this often: a stored reply lives as long.
    static constexpr juce::uint32 retryMs = API_Adaptor::maxReplyAgeMs;
    static constexpr juce::int64 maxInstallerAgeMs = 3 * 86400 * (juce::int64) 1000;

    static constexpr int headerY = 10, firstRowY = 34, rowStep = 22, rowHeight = 20, left = 20;
    static constexpr int bottomMargin = 45;

    static constexpr juce::uint32 downloadColour = 0xffffa500, updateColour = 0xff008000,
                                  updateControlColour = 0xff9acd32, installColour = 0xff0000ff,
                                  upToDateControlColour = 0xffd3d3d3;

private:
    struct ProductLink;

    float columnWidth() const noexcept { return (float) (getWidth() - 2 * left) * 0.25f; }
    juce::Rectangle<float> cellArea (int row, int column) const;
    void paintRow (juce::Graphics&, int row, juce::Colour shade);
    void setButtonState (juce::TextButton&, const juce::String& product, float available, const juce::File& installer);
    void askForVersions();

    juce::OwnedArray<juce::HyperlinkButton> links;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::ValueTree versions;
    juce::ValueTree userTree;
    AutoUpdater* updater = nullptr;
    juce::uint32 lastAskedMs = 0;
    // Declared last, so destroyed first: its thread stops before what it reports to goes.
    API_Adaptor client;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};
