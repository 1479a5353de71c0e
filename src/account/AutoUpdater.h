// The check for a newer installer of the plug-in on the maker's web site, and the
// ways to the maker's product pages and the updates panel.
//
// Created idle: the check runs once each time an owner starts the thread, which
// nothing in the system does. It posts to the web site root, compares the reply's
// update date with the time of the module file that holds this code and, when the
// update is newer, downloads the installer into updatesDir. Nothing downloaded is
// ever run.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class Screen;
class WebConnection;
class WebDownloadTask;

class AutoUpdater : public juce::Thread,
                    private juce::URL::DownloadTaskListener
{
public:
    AutoUpdater();

    // Signals the thread, cancels the check's connection and the download, and waits
    // for both without a limit: a killed thread may hold the network library's locks.
    ~AutoUpdater() override;

    // The check, once per start of the thread.
    void run() override;

    // updatesDir / the product name with blanks as "_" + ".exe".
    juce::File getInstallerFile() const;

    // Opens the web site's page of a product: a leading "TH " and every blank removed,
    // the rest escaped as a path, below the site root's "/products/".
    static void openProductPage (const juce::String& name);
    static juce::String getProductPageAddress (const juce::String& name);

    // Shows the updates panel for this updater in a window on a new overlay, which owns
    // both. Message thread.
    Screen* showUpdatesWindow (juce::ValueTree userTree);

    // The shared object (or executable) that holds this code, found through dladdr.
    static juce::File findModuleFile();

    // The file whose time an update's date is compared with: findModuleFile() unless a
    // test set another. Any thread.
    juce::File getModuleFile() const;
    void setModuleFile (const juce::File& file);

    // Last modification in milliseconds since 1970; 0 when the file cannot be read.
    static juce::int64 getModuleTimeMs (const juce::File& file);

    enum class DownloadState
    {
        none,        // no download was started
        running,
        succeeded,   // the installer is in place
        failed       // no installer was left
    };

    // The state of the latest download. Any thread.
    DownloadState getDownloadState() const noexcept { return downloadState.load(); }

    const juce::String productName { "TH Kettlerun" };

    // Like the web client's queued posts, in place of the network library's default;
    // also how long the installer transfer may stall.
    static constexpr int checkTimeoutMs = 6000;
    // How long destruction waits for the check, told to stop, to end.
    static constexpr int stopTimeoutMs = 10000;

    static juce::StringArray getCheckHeaders();

private:
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void startDownload (const juce::String& path);

    mutable juce::CriticalSection lock;  // guards the members below against the destructor
    juce::File moduleFile;
    bool moduleFileSet = false;
    WebConnection* connectionInFlight = nullptr;
    std::unique_ptr<WebDownloadTask> downloadTask;
    std::atomic<DownloadState> downloadState { DownloadState::none };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdater)
};
