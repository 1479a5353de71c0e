// The updates panel: one row per product of the maker, with the version installed here,
// the version the web service offers and a button that downloads the installer, shows
// it, or says the product is up to date. Rows, links and buttons follow the latest
// version list, of which the first maxRows products are kept; a paint draws only the
// rows in view.
//
// Without a list it says it is checking online; once the service fails to answer (or
// answers without a list) it says so, shows the version of this plug-in installed
// here and offers to try again, while it keeps asking in the background.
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
    void resized() override;

    enum class Status
    {
        checking,     // no answer yet, or asked again by the user
        listed,       // a version list is shown
        unreachable,  // the service did not answer
        noList        // the service answered without a version list
    };

    Status getStatus() const noexcept { return status; }

    // Shown while the service cannot be reached or sent no list.
    juce::TextButton& getRetryButton() noexcept { return retryButton; }

    // What the panel draws for this plug-in while it has no list: its name and the
    // version installed here.
    juce::StringArray getOwnRowTexts() const;

    // The lines said in place of the list: empty while it is shown.
    juce::StringArray getStatusLines() const;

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
    // More rows than any list of the maker's products holds, and about what a screen
    // shows of the panel, which grows to hold its rows without scrolling (40 rows: 959
    // pixels high). A longer reply is cut to these rather than making a button per entry.
    static constexpr int maxRows = 40;
    static constexpr int retryButtonWidth = 120, retryButtonHeight = 24;

    static constexpr juce::uint32 downloadColour = 0xffffa500, updateColour = 0xff008000,
                                  updateControlColour = 0xff9acd32, installColour = 0xff0000ff,
                                  upToDateControlColour = 0xffd3d3d3;

private:
    struct ProductLink;

    float columnWidth() const noexcept { return (float) (getWidth() - 2 * left) * 0.25f; }
    juce::Rectangle<float> cellArea (int row, int column) const;
    void paintRow (juce::Graphics&, int row, juce::Colour shade);
    void paintCells (juce::Graphics&, int row, const juce::StringArray& texts, juce::Colour shade);
    void paintStatus (juce::Graphics&);
    void updateRow (int row);
    void setButtonState (juce::TextButton&, const juce::String& product, float available, const juce::File& installer);
    void askForVersions();
    void takeReply (const ApiReply& reply);
    void showList (const juce::ValueTree& list);
    void showFailure (Status failure);
    juce::Rectangle<int> retryButtonBounds() const;

    juce::OwnedArray<juce::HyperlinkButton> links;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::TextButton retryButton { "Try Again" };
    juce::ValueTree versions;
    juce::ValueTree userTree;
    Status status = Status::checking;
    AutoUpdater* updater = nullptr;
    juce::uint32 lastAskedMs = 0;
    // Declared last, so destroyed first: its thread stops before what it reports to goes.
    API_Adaptor client;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};
