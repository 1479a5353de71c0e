// Snapshots of the updates panel in its window: while it checks online, once the
// service cannot be reached, and with a row in each of the states "Up To Date",
// "Get Update" and "Install".
#include "ui/Snapshot.h"

#include "account/AutoUpdaterUI.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/ServiceAddress.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StandInServer.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Builds the panel on the message thread, polls until ready holds, then writes the picture and
// tears everything down. ready also runs on the message thread, so it may read the panel's
// components directly.
juce::File updatesSnapshot (juce::ValueTree userTree, const std::function<bool (AutoUpdaterUI&)>& ready,
                            const juce::String& name)
{
    // Doesn't own the window: the pointer turns null once the window is deleted, so use it only
    // before the screens go.
    juce::Component::SafePointer<SettingsWindow> window;
    AutoUpdaterUI* panel = nullptr;
    std::shared_ptr<MySharedData> shared;  // its look and feel, as in the plug-in

    runOnMessageThread ([&]
    {
        shared = MySharedData::getInstance();
        panel = new AutoUpdaterUI (nullptr, userTree);
        window = new SettingsWindow ("Tarnhollow Software Plugins", panel);
        new Screen (window.getComponent());  // the palette comes from the overlay, as for a user
    });

    // Each pass is a separate short call, which leaves the message thread free between passes to
    // handle replies and timers. EXPECT rather than ASSERT, because gtest's ASSERT needs a void
    // function; after a timeout the picture is still written and the cleanup still runs.
    EXPECT_TRUE (waitFor ([&]
    {
        bool done = false;
        runOnMessageThread ([&] { done = ready (*panel); });
        return done;
    }));

    juce::File file;
    runOnMessageThread ([&]
    {
        // The first paint makes the rows; the second shows them.
        panel->createComponentSnapshot (panel->getLocalBounds());
        file = writeSnapshot (*window, name);
        // The screens go while the shared data is still held, since the components draw with its
        // look and feel.
        Screen::deleteAllScreens();
        shared.reset();
    });
    return file;
}
} // namespace

TEST (Snapshot, UpdatesPanelRows)
{
    // Declared before the scoped roots, so it is destroyed after them and the addresses never
    // outlive the server they point to.
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    ScopedSiteRoot site (server.getRoot());
    // An installer left by an earlier run could change the state of a row.
    updatesDir.deleteRecursively();

    const auto link = [&] (const char* name) { return server.getRoot() + "/dl/" + name; };
    server.setReply (storePaths::currentVersions,
                     StandInReply::json ("[{\"product\":\"Kettlerun\",\"version\":\"8.3\",\"download\":\"" + link ("TH%20Kettlerun%20Setup.exe")
                                         + "\"},{\"product\":\"Other Synth\",\"version\":\"1.2\",\"download\":\"" + link ("Other.exe")
                                         + "\"},{\"product\":\"Third Kit\",\"version\":\"2.0\",\"download\":\"" + link ("Third.exe") + "\"}]"));

    updatesDir.createDirectory();
    // Named like the last part of Third Kit's download link, so that row finds its installer
    // already there and offers "Install".
    updatesDir.getChildFile ("Third.exe").replaceWithText ("installer");

    juce::ValueTree user ("userData");
    // Kettlerun has 8.3 and the service offers 8.3, so it is up to date; Other Synth has 1.1
    // against 1.2, so it gets an update. The tree type is written without the space.
    juce::ValueTree kettlerun ("Kettlerun"), other ("OtherSynth");
    kettlerun.setProperty ("version", 8.3, nullptr);
    other.setProperty ("version", 1.1, nullptr);
    user.appendChild (kettlerun, nullptr);
    user.appendChild (other, nullptr);

    // Three children, one for each product in the reply, mean that the answer has been parsed.
    const auto file = updatesSnapshot (user, [] (AutoUpdaterUI& panel) { return panel.getVersionList().getNumChildren() == 3; },
                                       "updates-panel-rows");

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST (Snapshot, UpdatesPanelCheckingOnline)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    // Keeps the version request unanswered while the picture is taken.
    HeldReply held (server, storePaths::currentVersions);

    // Ready as soon as the server has seen the request; the panel itself is not asked.
    const auto file = updatesSnapshot (juce::ValueTree ("userData"),
                                       [&] (AutoUpdaterUI&) { return server.getRequests (storePaths::currentVersions).size() == 1; },
                                       "updates-panel-checking-online");

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST (Snapshot, UpdatesPanelOffline)
{
    // Nothing listens on this loopback port, so the connection fails without leaving the machine.
    ScopedServiceRoot gone ("http://127.0.0.1:" + juce::String (closedPort()));

    juce::ValueTree user ("userData");
    juce::ValueTree kettlerun ("Kettlerun");
    kettlerun.setProperty ("version", 8.3, nullptr);
    user.appendChild (kettlerun, nullptr);

    // isShowing needs the button and all its parents visible in a window on the desktop, not just
    // a visible flag.
    const auto file = updatesSnapshot (user, [] (AutoUpdaterUI& panel) { return panel.getRetryButton().isShowing(); },
                                       "updates-panel-offline");

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}
