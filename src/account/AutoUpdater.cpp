/*
 * Asks the site on a background thread for the latest update and, if its date is later than the
 * file time of the module holding this code, downloads the installer. The check hands over to a
 * download task, which reports back through finished. One lock guards the connection in flight,
 * the task, its state and the module file. The connection is published as a raw pointer so that
 * the destructor can cancel a blocked wait, and it must be cleared before its owner lets it go.
 */
#include "account/AutoUpdater.h"

#include "account/AutoUpdaterUI.h"
#include "core/BrokenPipes.h"
#include "plugin/Defaults.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/JsonToJuceReader.h"
#include "web/DesktopHook.h"
#include "web/ServiceAddress.h"
#include "web/WebConnection.h"
#include "web/WebDownloadTask.h"

#include <dlfcn.h>

namespace
{
// Escapes text as one path segment: letters, digits and ",$_-.*!'()" stay.
juce::String escapeProductPageSegment (const juce::String& text)
{
    const juce::String kept (",$_-.*!'()");
    juce::String escaped;

    for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        // Works on UTF-8 bytes, not characters: a space becomes %20 and é, the bytes C3 A9,
        // becomes %C3%A9. The padding keeps two digits for bytes under 16.
        const auto byte = (unsigned char) *c;

        if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 0x80)
            escaped << (char) byte;
        else if (kept.containsChar ((juce::juce_wchar) byte))
            escaped << (char) byte;
        else
            escaped << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    }

    return escaped;
}

// Any function of ours will do: its address lies in the module that holds this code.
void updaterModuleAnchor() {}
} // namespace

AutoUpdater::AutoUpdater() : juce::Thread ("AutoUpdater Thread") {}

AutoUpdater::~AutoUpdater()
{
    // The flag is set before the lock is taken. The thread tests it under the same lock before
    // publishing a connection or starting a task, so it either sees the flag and stops, or has
    // published something that is cancelled here.
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (lock);

        if (connectionInFlight != nullptr)
            connectionInFlight->cancel();

        if (downloadTask != nullptr)
            downloadTask->cancel();
    }

    // Every wait of the check is its connection or its download, cancelled above.
    waitForThreadToExit (stopTimeoutMs);

    std::unique_ptr<WebDownloadTask> last;

    {
        const juce::ScopedLock sl (lock);
        // Only the move is done under the lock. finished takes the same lock, so waiting for the
        // transfer with it held could block for good.
        last = std::move (downloadTask);
    }

    last.reset();  // waits for its transfer thread, which was told to stop
}

juce::StringArray AutoUpdater::getCheckHeaders()
{
    // Three headers, not four: the first two literals have no comma between them and join into
    // one.
    return { "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_5) AppleWebKit/537.36 "
             "(KHTML, like Gecko) Chrome/45.0.2454.101 Safari/537.36",
             "Cache-Control: no-cache, no-store, must-revalidate",
             "Pragma: no-cache" };
}

void AutoUpdater::run()
{
    ignoreBrokenPipesOnThisThread();

    const auto url = juce::URL (getSiteRoot() + "/")
                         .withParameter ("action", "checkUpdate")
                         .withParameter ("product", productName)
                         .withParameter ("os", "winPlug");

    WebConnection connection (url, true, checkTimeoutMs);
    connection.setExtraHeaders (getCheckHeaders());

    {
        const juce::ScopedLock sl (lock);

        if (threadShouldExit())
            return;

        connectionInFlight = &connection;
    }

    // Runs without the lock, so the destructor can take it and cancel. A failed open gives an
    // empty text and ends the check just as an empty reply does.
    const auto text = connection.open() ? connection.readEntireText() : juce::String();

    {
        const juce::ScopedLock sl (lock);
        connectionInFlight = nullptr;
    }

    if (text.isEmpty() || threadShouldExit())
        return;

    juce::ValueTree response ("response");

    if (! JsonToJuceReader::parse (text, response))
        return;

    const auto update = response.getChildWithName ("update");

    if (! update.isValid())
        return;

    // In seconds. A missing date reads as 0, which is never later than the module time. With a
    // module time of 1999 ms, 1999 / 1000 is 1, so date 1 is not newer and date 2 is.
    const auto date = (juce::int64) update.getProperty ("date", 0);

    if (updatesDir.getFullPathName().isEmpty() || ! updatesDir.exists())
        updatesDir.createDirectory();

    const auto path = update.getProperty ("path").toString();

    // date x 1000 > module time, without overflowing on a huge date; module time >= 0.
    if (date > getModuleTimeMs (getModuleFile()) / 1000)
        startDownload (path);
}

void AutoUpdater::startDownload (const juce::String& path)
{
    std::unique_ptr<WebDownloadTask> previous;

    {
        const juce::ScopedLock sl (lock);
        // Once moved out, the previous task no longer matches downloadTask, so a late finished
        // from it cannot overwrite the running state set here.
        previous = std::move (downloadTask);
        downloadState = DownloadState::running;
    }

    // The previous transfer writes the same installer: it ends, and its temporary file
    // goes, before the new one starts.
    previous.reset();

    const juce::URL address (getSiteRoot() + "/" + path.replace (" ", "%20"));
    auto connection = std::make_unique<WebConnection> (address, false, checkTimeoutMs);

    {
        const juce::ScopedLock sl (lock);

        if (threadShouldExit())
        {
            downloadState = DownloadState::failed;
            return;
        }

        connectionInFlight = connection.get();
    }

    const auto opened = connection->open();

    // Held to the end of the method, so that clearing the pointer, testing the flag and starting
    // the task form one step for the destructor.
    const juce::ScopedLock sl (lock);
    connectionInFlight = nullptr;

    if (! opened || threadShouldExit())
    {
        downloadState = DownloadState::failed;
        return;
    }

    juce::URL::DownloadTaskListener* listener = this;
    downloadTask = std::make_unique<WebDownloadTask> (std::move (connection), getInstallerFile(), listener);
    downloadTask->start();
}

void AutoUpdater::finished (juce::URL::DownloadTask* task, bool success)
{
    const juce::ScopedLock sl (lock);

    // A task that has been replaced or moved out is ignored; only the current one may set the
    // state.
    if (task == downloadTask.get())
        downloadState = success ? DownloadState::succeeded : DownloadState::failed;
}

juce::File AutoUpdater::getInstallerFile() const
{
    return updatesDir.getChildFile (productName.replace (" ", "_") + ".exe");
}

juce::String AutoUpdater::getProductPageAddress (const juce::String& name)
{
    // "TH Beat Box" gives "BeatBox": the prefix goes first, then the spaces, so none is left to be
    // escaped.
    auto page = name.startsWith ("TH ") ? name.substring (3) : name;
    page = page.removeCharacters (" ");
    return getSiteRoot() + "/products/" + escapeProductPageSegment (page);
}

void AutoUpdater::openProductPage (const juce::String& name)
{
    openWebPage (juce::URL (getProductPageAddress (name)));
}

Screen* AutoUpdater::showUpdatesWindow (juce::ValueTree userTree)
{
    return new Screen (new SettingsWindow ("Tarnhollow Software Plugins", new AutoUpdaterUI (this, userTree)));
}

juce::File AutoUpdater::findModuleFile()
{
    // dladdr names the binary that contains the anchor's address, so inside a host this is the
    // plug-in's file and not the host's. An absolute name passes through getChildFile unchanged.
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&updaterModuleAnchor), &info) == 0 || info.dli_fname == nullptr)
        return {};

    // The executable's own name comes as it was started, maybe relative.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname));
}

juce::File AutoUpdater::getModuleFile() const
{
    {
        const juce::ScopedLock sl (lock);

        if (moduleFileSet)
            return moduleFile;
    }

    return findModuleFile();
}

void AutoUpdater::setModuleFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    moduleFile = file;
    // A flag of its own lets even an empty file count as set. Its time is then 0, so any positive
    // date is newer.
    moduleFileSet = true;
}

juce::int64 AutoUpdater::getModuleTimeMs (const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return 0;

    return juce::jmax ((juce::int64) 0, file.getLastModificationTime().toMilliseconds());
}
