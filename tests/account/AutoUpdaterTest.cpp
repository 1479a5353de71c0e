#include "account/AutoUpdater.h"

#include "account/AutoUpdaterUI.h"
#include "plugin/Defaults.h"
#include "support/TestHelpers.h"
#include "support/ThreadNames.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/RecordedDesktop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{
// The installer path of updateReply() as it arrives in a request, with its spaces as %20.
constexpr const char* updaterInstallerPath = "/Installers/TH%20Kettlerun%20Setup.exe";

juce::MemoryBlock updaterInstallerBytes()
{
    // Sized once: a block grown four bytes at a time reallocates 300000 times, which
    // took minutes under the race detector.
    constexpr int copies = 300000;
    juce::MemoryBlock bytes ((size_t) copies * 4);

    for (int i = 0; i < copies; ++i)
        bytes.copyFrom ("MZ\x90\x03", i * 4, 4);

    return bytes;
}

// The text is joined without escaping, so path must hold no quote or backslash. date counts
// seconds.
juce::String updateReply (juce::int64 date, const juce::String& path = "Installers/TH Kettlerun Setup.exe")
{
    return "{\"update\":{\"date\":" + juce::String (date) + ",\"path\":\"" + path + "\"}}";
}

// Members are built in order of declaration: the server before the two scoped roots that ask for
// its address, the folder before the module inside it, and the updater last. The constructor body
// then hands the module to the updater, so no check compares against the test program's own file.
class UpdateCheck  : public ::testing::Test
{
protected:
    UpdateCheck()
    {
        updatesDir.deleteRecursively();
        moduleFolder.createDirectory();
        module.replaceWithText ("module");
        module.setLastModificationTime (juce::Time (moduleSeconds * 1000));
        updater->setModuleFile (module);
        server.setReply (updaterInstallerPath, StandInReply::bytes (installer));
    }

    ~UpdateCheck() override
    {
        // Ends the updater's threads while the server and both redirected roots still exist.
        updater.reset();
        moduleFolder.deleteRecursively();
    }

    // One check, to its end; a download it starts may still run.
    void check()
    {
        // An ASSERT in a helper returns from the helper alone, so a check that hangs is recorded
        // as a failure and the test body goes on.
        updater->startThread();
        ASSERT_TRUE (updater->waitForThreadToExit (20000));
    }

    // True for any state but running, so it also holds when no download was started; the tests
    // compare the state afterwards.
    bool downloadEnded() const
    {
        return waitFor ([this] { return updater->getDownloadState() != AutoUpdater::DownloadState::running; }, 20000);
    }

    // Destroys the updater on a thread of its own; false when that outlasts two thirds
    // of the opener's time-out, which a destructor that merely waited would reach.
    bool destroysBeforeTheTimeOut()
    {
        std::atomic<bool> done { false };
        std::thread destroyer ([this, &done] { updater.reset(); done = true; });
        const auto ended = waitFor ([&done] { return done.load(); }, AutoUpdater::checkTimeoutMs * 2 / 3);
        // Joins even after a time-out, because the thread's lambda refers to the local flag and to
        // the fixture. From here on updater is null, and the reset in the fixture's destructor
        // does nothing.
        destroyer.join();
        return ended;
    }

    const juce::int64 moduleSeconds = 1700000000;
    const juce::MemoryBlock installer = updaterInstallerBytes();
    StandInServer server;
    ScopedServiceRoot serviceRoot { server.getRoot() };
    ScopedSiteRoot siteRoot { server.getRoot() };
    juce::File moduleFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("updater-module");
    juce::File module = moduleFolder.getChildFile ("TH Kettlerun.so");
    std::unique_ptr<AutoUpdater> updater = std::make_unique<AutoUpdater>();
};
} // namespace

TEST_F (UpdateCheck, PostsTheThreeFieldsWithTheFixedHeaders)
{
    server.setReply ("/", StandInReply::json ("{}"));
    check();

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& post = requests[0];
    EXPECT_EQ (post.method, "POST");
    EXPECT_EQ (post.path, "/");
    EXPECT_EQ (post.fieldNames, juce::StringArray ({ "action", "product", "os" }));
    EXPECT_EQ (post.fieldValues, juce::StringArray ({ "checkUpdate", "TH Kettlerun", "winPlug" }));

    EXPECT_EQ (post.headers["User-Agent"],
               "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_5) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/45.0.2454.101 Safari/537.36");
    EXPECT_EQ (post.headers["Cache-Control"], "no-cache, no-store, must-revalidate");
    EXPECT_EQ (post.headers["Pragma"], "no-cache");
    EXPECT_TRUE (post.headers["Authorization"].isEmpty());
}

TEST_F (UpdateCheck, DownloadsOnlyAnUpdateNewerThanTheModule)
{
    struct Case
    {
        const char* name;
        juce::String reply;
        bool moduleExists;
        juce::int64 moduleExtraMs;
        bool createsFolder, downloads;
    };

    // An update object in the reply is enough to create the folder; the date decides the download.
    // A module time of 1700000000500 ms is not older than an update of second 1700000000. The
    // far-future date, about 9.2e17 seconds, would overflow juce::int64 if turned into
    // milliseconds, yet has to count as newer. A missing module has time 0, so date 1 is enough.
    const Case cases[] = {
        { "empty object", "{}", true, 0, false, false },
        { "no JSON", "<html>moved</html>", true, 0, false, false },
        { "update without date", "{\"update\":{}}", true, 0, true, false },
        { "same second", updateReply (moduleSeconds), true, 0, true, false },
        { "same second, module later within it", updateReply (moduleSeconds), true, 500, true, false },
        { "older", updateReply (moduleSeconds - 1), true, 0, true, false },
        { "one second newer", updateReply (moduleSeconds + 1), true, 0, true, true },
        { "far future", updateReply (std::numeric_limits<juce::int64>::max() / 10), true, 0, true, true },
        { "module missing, date 1", updateReply (1), false, 0, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removed for each case, so that a folder found below was made by this case's check.
        updatesDir.deleteRecursively();

        if (c.moduleExists)
        {
            module.replaceWithText ("module");
            module.setLastModificationTime (juce::Time (moduleSeconds * 1000 + c.moduleExtraMs));
        }
        else
        {
            module.deleteFile();
        }

        // The server keeps its requests across cases, so the test compares the growth and not the
        // total.
        const auto before = server.getRequests (updaterInstallerPath).size();
        server.setReply ("/", StandInReply::json (c.reply));
        check();

        if (c.downloads)
            ASSERT_TRUE (downloadEnded());

        EXPECT_EQ (updatesDir.isDirectory(), c.createsFolder);
        const auto gets = server.getRequests (updaterInstallerPath);
        ASSERT_EQ (gets.size(), before + (c.downloads ? 1u : 0u));

        if (c.downloads)
        {
            EXPECT_EQ (gets.back().method, "GET");
            EXPECT_EQ (updater->getDownloadState(), AutoUpdater::DownloadState::succeeded);
            juce::MemoryBlock stored;
            // The stored name differs from the TH Kettlerun Setup.exe at the end of the reply's
            // path.
            ASSERT_TRUE (updatesDir.getChildFile ("TH_Kettlerun.exe").loadFileAsData (stored));
            EXPECT_TRUE (stored == installer);
            EXPECT_EQ (updater->getInstallerFile(), updatesDir.getChildFile ("TH_Kettlerun.exe"));
        }
        else if (c.createsFolder)
        {
            EXPECT_TRUE (listTree (updatesDir).isEmpty());
        }
    }
}

TEST_F (UpdateCheck, AFailedTransferLeavesNoInstaller)
{
    auto cut = StandInReply::bytes (installer);
    // 1201000 bytes are announced and 1200000 sent; the missing 1000 are what reveals the failure.
    cut.contentLength = (juce::int64) installer.getSize() + 1000;  // closes in mid-body
    server.setReply (updaterInstallerPath, cut);
    server.setReply ("/", StandInReply::json (updateReply (moduleSeconds + 1)));

    check();
    ASSERT_TRUE (downloadEnded());

    EXPECT_EQ (updater->getDownloadState(), AutoUpdater::DownloadState::failed);
    EXPECT_EQ (server.getRequests (updaterInstallerPath).size(), 1u);
    EXPECT_TRUE (listTree (updatesDir).isEmpty());  // neither the installer nor a temporary file
}

TEST_F (UpdateCheck, ASecondCheckReplacesAStalledDownload)
{
    auto stalled = StandInReply::bytes (installer);
    stalled.stallAfterBytes = 1000;
    server.setReply (updaterInstallerPath, stalled);
    server.setReply ("/", StandInReply::json (updateReply (moduleSeconds + 1)));

    check();
    ASSERT_TRUE (server.waitForRequests (1, 10000, updaterInstallerPath));
    // The stalled transfer writes its hidden temporary file beside the installer.
    ASSERT_TRUE (waitFor ([] { return listTree (updatesDir).size() == 1; }, 10000));
    const auto temporary = listTree (updatesDir)[0];
    EXPECT_TRUE (temporary.startsWithChar ('.'));

    // Applies to the next request; the first transfer still hangs on the reply it was given. The
    // second check has to end that transfer and remove its temporary file, or the folder would
    // list more than the installer below.
    server.setReply (updaterInstallerPath, StandInReply::bytes (installer));
    check();
    ASSERT_TRUE (downloadEnded());

    EXPECT_EQ (updater->getDownloadState(), AutoUpdater::DownloadState::succeeded);
    EXPECT_EQ (server.getRequests (updaterInstallerPath).size(), 2u);
    EXPECT_EQ (listTree (updatesDir), juce::StringArray ("TH_Kettlerun.exe"));
    juce::MemoryBlock stored;
    ASSERT_TRUE (updatesDir.getChildFile ("TH_Kettlerun.exe").loadFileAsData (stored));
    EXPECT_TRUE (stored == installer);
}

// The destructor cancels what is in flight instead of waiting for the opener's own
// time-out: it ends well before that, while the stand-in still holds its answer, and
// leaves no thread of the updater behind.
TEST_F (UpdateCheck, DestroyingEndsAStalledCheck)
{
    // Keeps the answer back, so the check thread is caught waiting for a reply. answered() being
    // false afterwards shows that the destructor ended by cancelling and not because the answer
    // came.
    HeldReply held (server, "/");
    updater->startThread();
    ASSERT_TRUE (server.waitForRequests (1, 10000, "/"));

    EXPECT_TRUE (destroysBeforeTheTimeOut());
    EXPECT_FALSE (held.answered());
}

TEST_F (UpdateCheck, DestroyingEndsAStalledDownload)
{
    auto stalled = StandInReply::bytes (installer);
    stalled.stallAfterBytes = 1000;
    // The stall is set to the server's longest wait so that it outlives the destructor; the open
    // connection counted below shows that it did.
    stalled.stallMs = StandInServer::maxWaitMs;
    server.setReply (updaterInstallerPath, stalled);
    server.setReply ("/", StandInReply::json (updateReply (moduleSeconds + 1)));

    check();
    // The temporary file shows that the transfer has begun writing, so the destructor meets a
    // running download with something to clean up.
    ASSERT_TRUE (waitFor ([] { return listTree (updatesDir).size() == 1; }, 10000));
    ASSERT_EQ (updater->getDownloadState(), AutoUpdater::DownloadState::running);

    EXPECT_TRUE (destroysBeforeTheTimeOut());
    EXPECT_GE (server.getOpenCount(), 1);  // the stall is still held
    EXPECT_TRUE (noThreadNamed ({ "Web download" }, 5000));
    EXPECT_TRUE (listTree (updatesDir).isEmpty());
    server.releaseStalled();
}

TEST (AutoUpdater, IsIdleUntilStartedAndNamesItsThread)
{
    StandInServer server;
    ScopedSiteRoot siteRoot { server.getRoot() };

    {
        AutoUpdater updater;
        EXPECT_EQ (updater.getThreadName(), "AutoUpdater Thread");
        EXPECT_FALSE (updater.isThreadRunning());
        EXPECT_EQ (updater.getDownloadState(), AutoUpdater::DownloadState::none);
        EXPECT_EQ (updater.productName, "TH Kettlerun");
    }

    EXPECT_TRUE (server.getRequests().empty());
}

TEST (AutoUpdater, ItsModuleIsTheFileThatHoldsItsCode)
{
    const auto module = AutoUpdater::findModuleFile();
    // The updater is linked into the test program here, so its module is the running executable.
    EXPECT_EQ (module, juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    AutoUpdater updater;
    EXPECT_EQ (updater.getModuleFile(), module);
    EXPECT_GT (AutoUpdater::getModuleTimeMs (module), 0);
    // Zero stands for a missing file, which makes an update with a date of 1 or more count as
    // newer.
    EXPECT_EQ (AutoUpdater::getModuleTimeMs (module.getSiblingFile ("no such module")), 0);
    EXPECT_EQ (AutoUpdater::getModuleTimeMs ({}), 0);
}

TEST (AutoUpdater, OpensProductPagesBelowTheSiteRoot)
{
    ScopedSiteRoot siteRoot { "https://site.example" };
    RecordedDesktop desktop;

    // A leading TH with its space is cut and the remaining spaces go; THKettlerun has no space
    // after TH and stays whole. The rest is escaped as one path segment: a slash becomes %2F and a
    // question mark %3F, so a name cannot add folders or a query to the address.
    const std::pair<const char*, const char*> cases[] = {
        { "TH Kettlerun", "https://site.example/products/Kettlerun" },
        { "Kettle Run", "https://site.example/products/KettleRun" },
        { "TH A&B (x)", "https://site.example/products/A%26B(x)" },
        { "TH ../../admin?x=1#y", "https://site.example/products/..%2F..%2Fadmin%3Fx%3D1%23y" },
        { "THKettlerun", "https://site.example/products/THKettlerun" },
    };

    juce::StringArray expected;

    for (const auto& [name, page] : cases)
    {
        AutoUpdater::openProductPage (name);
        expected.add (page);
    }

    EXPECT_EQ (desktop.openedPages(), expected);
}

TEST (AutoUpdater, ShowsItsPanelInAWindowOnANewScreen)
{
    AutoUpdater updater;
    juce::ValueTree user ("userData");

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto* screen = updater.showUpdatesWindow (user);
        ASSERT_EQ (Screen::getOpenScreens(), juce::Array<Screen*> (screen));
        auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), "Tarnhollow Software Plugins");
        auto* panel = dynamic_cast<AutoUpdaterUI*> (window->getContent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getUpdater(), &updater);

        // A second call opens a second screen of its own.
        auto* second = updater.showUpdatesWindow (user);
        EXPECT_NE (second, screen);
        EXPECT_EQ (Screen::getOpenScreens().size(), 2);

        // The panel points to the local updater, so the screens have to go before this function
        // ends. The safe pointer turning null shows that deleting a screen deletes the panel in
        // its window too.
        juce::Component::SafePointer<juce::Component> panelAlive (panel);
        Screen::deleteAllScreens();
        EXPECT_EQ (panelAlive.getComponent(), nullptr);
    }));
}
