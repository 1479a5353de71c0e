#include "account/AutoUpdaterUI.h"

#include "plugin/Defaults.h"
#include "support/SanitizerBuild.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"
#include "web/ServiceAddress.h"
#include "web/support/RecordedDesktop.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace
{
// 3000 copies of four bytes, 12000 in all, so a reply stalled after 100 bytes is clearly
// incomplete.
juce::MemoryBlock updatesPanelInstallerBytes()
{
    juce::MemoryBlock bytes;

    for (int i = 0; i < 3000; ++i)
        bytes.append ("MZ\x90\x01", 4);

    return bytes;
}

// A file that cannot be read gives an empty block, which then differs from the expected installer
// bytes.
juce::MemoryBlock updatesPanelBytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Makes missing parent folders first, since tests start by deleting the updates folder. A failed
// write ends this helper alone; the calling test goes on.
void updatesPanelWrite (const juce::File& file, const juce::MemoryBlock& bytes = updatesPanelInstallerBytes())
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
}

// Call it after writing, because a write sets the modification time anew.
void updatesPanelAge (const juce::File& file, juce::int64 ageMs)
{
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (juce::Time::currentTimeMillis() - ageMs)));
}

constexpr juce::int64 updatesPanelDayMs = 86400 * (juce::int64) 1000;

// A version list entry as the service sends it.
juce::String updatesPanelProduct (const juce::String& product, const juce::String& version, const juce::String& download)
{
    return "{\"product\":\"" + product + "\",\"version\":\"" + version + "\",\"download\":\"" + download + "\"}";
}

juce::String updatesPanelList (const juce::StringArray& products)
{
    return "[" + products.joinIntoString (",") + "]";
}

// The stand-in as both the service and the web site, a user tree, a clean Updates
// folder, and the desktop hook recording instead of opening anything.
class AutoUpdaterUITest  : public StoreRequestsTest
{
protected:
    // The list and the installer reply are defaults. A test that wants its panel's first answer to
    // be another one has to replace them before open(), because the panel asks for the list by
    // itself.
    void SetUp() override
    {
        StoreRequestsTest::SetUp();
        updatesDir.deleteRecursively();
        setList ({ kettlerun(), otherSynth() });
        server.setReply ("/dl/Other.exe", StandInReply::bytes (updatesPanelInstallerBytes()));
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // The view goes before the panel it shows. The safe pointer is null when a test has
            // already deleted its panel, and deleting null does nothing.
            shown.reset();
            delete panel.getComponent();
        });
        // Put back only once the panel is gone, since the panel reads its time through this hook.
        AutoUpdaterUI::millisecondCounter = &juce::Time::getMillisecondCounter;
        StoreRequestsTest::TearDown();
    }

    juce::String kettlerun() const
    {
        return updatesPanelProduct ("Kettlerun", "8.3", server.getRoot() + "/dl/TH%20Kettlerun%20Setup.exe");
    }

    juce::String otherSynth() const { return updatesPanelProduct ("Other Synth", "1.2", server.getRoot() + "/dl/Other.exe"); }

    void setList (const juce::StringArray& products)
    {
        server.setReply (storePaths::currentVersions, StandInReply::json (updatesPanelList (products)));
    }

    // identifier is the product's name without spaces, as OtherSynth for Other Synth; the version
    // is stored as a number, not as text.
    void install (const juce::String& identifier, double version)
    {
        juce::ValueTree child (identifier);
        child.setProperty ("version", version, nullptr);
        userTree.appendChild (child, nullptr);
    }

    // Opens the panel, in a real window when shownInWindow.
    void open (bool shownInWindow = true)
    {
        runOnMessageThread ([&]
        {
            // Building the panel already clears old installers and leads to the first request, so
            // files and replies must be in place. The raw pointer is freed by the test or by
            // TearDown(). Without a window, the panel is painted by paintNow() alone.
            panel = new AutoUpdaterUI (nullptr, userTree);

            if (shownInWindow)
                shown = std::make_unique<ShownView> (*panel, juce::Rectangle<int> (30, 30, AutoUpdaterUI::windowWidth,
                                                                                   AutoUpdaterUI::windowHeight));
        });
    }

    // Paints the panel as its window would, on the message thread.
    void paintNow()
    {
        // Painting is what makes rows and updates the buttons, so a snapshot whose image is
        // dropped is enough to bring both up to date.
        runOnMessageThread ([this]
        {
            if (panel != nullptr)
                panel->createComponentSnapshot (panel->getLocalBounds());
        });
    }

    // Waits until the panel, asked on the message thread, meets condition.
    bool panelTurns (const std::function<bool (AutoUpdaterUI&)>& condition, int timeoutMs = 10000)
    {
        // The condition runs on the message thread, where the panel changes, and waitFor repeats
        // it until it holds or the time is up; a deleted panel counts as not met.
        return waitFor ([&]
        {
            bool met = false;
            runOnMessageThread ([&] { met = panel != nullptr && condition (*panel); });
            return met;
        }, timeoutMs);
    }

    // Waits until the window's own paints have made count rows.
    bool rowsMade (int count)
    {
        return panelTurns ([count] (AutoUpdaterUI& p) { return p.getNumRowsMade() >= count; });
    }

    // "Synth 0" to "Synth count - 1", each with an installer of its own.
    juce::StringArray numberedSynths (int count) const
    {
        juce::StringArray products;

        for (int i = 0; i < count; ++i)
            products.add (updatesPanelProduct ("Synth " + juce::String (i), "1.0", server.getRoot() + "/dl/S" + juce::String (i) + ".exe"));

        return products;
    }

    // The row must exist by now, so callers wait with rowsMade() first.
    juce::String buttonText (int row)
    {
        juce::String text;
        runOnMessageThread ([&] { text = panel->getRowButton (row)->getButtonText(); });
        return text;
    }

    // Needs a panel opened in a window, because the click goes through shown. The centre is in the
    // panel's own coordinates.
    void clickButton (int row)
    {
        runOnMessageThread ([&] { shown->click (panel->getRowButton (row)->getBounds().getCentre()); });
    }

    ScopedSiteRoot site { server.getRoot() };
    RecordedDesktop desktop;
    juce::ValueTree userTree { "userData" };
    // Turns null when the panel is deleted, so that panelTurns(), paintNow() and TearDown() can
    // tell.
    juce::Component::SafePointer<AutoUpdaterUI> panel;
    std::unique_ptr<ShownView> shown;
};
} // namespace

TEST (AutoUpdaterUIFiles, InstallerFileIsOnePlainNameInsideTheUpdatesFolder)
{
    updatesDir.deleteRecursively();
    // A folder that bears an installer's name, with a file in it to show that the folder survives.
    updatesDir.getChildFile ("Box.exe").createDirectory();
    updatesPanelWrite (updatesDir.getChildFile ("Box.exe").getChildFile ("keep.txt"));

    struct Case
    {
        const char* address;
        const char* name;  // empty: no installer file
    };

    // The query is dropped, the path is decoded (%20 and + become spaces), and what follows the
    // last slash or backslash is the name: sub%2Fc.pkg gives c.pkg. An empty result, one or two
    // dots, a name starting with ~ and the name of an existing folder give no file.
    const Case cases[] = {
        { "https://example.invalid/dl/TH%20Kettlerun%20Setup.exe", "TH Kettlerun Setup.exe" },
        { "https://example.invalid/dl/a+b.exe", "a b.exe" },
        { "https://example.invalid/dl/Other.exe?name=../../x.exe", "Other.exe" },
        { "https://example.invalid/dl/sub%2Fc.pkg", "c.pkg" },
        { "https://example.invalid/dl/sub%5Cd.pkg", "d.pkg" },
        { "https://example.invalid/dl/sub%5C%5Ce.pkg", "e.pkg" },
        { "https://example.invalid/dl/%2E%2E", "" },
        { "https://example.invalid/dl/..", "" },
        { "https://example.invalid/dl/%2E", "" },
        { "https://example.invalid/dl/", "" },
        { "https://example.invalid", "" },
        { "", "" },
        { "https://example.invalid/dl/%5C", "" },
        { "https://example.invalid/dl/~", "" },
        { "https://example.invalid/dl/~x.exe", "" },
        { "https://example.invalid/dl/Box.exe", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto path = AutoUpdaterUI::getInstallerFile (juce::URL (c.address));

        if (juce::String (c.name).isEmpty())
            EXPECT_EQ (path, juce::String());
        else
            EXPECT_EQ (path, updatesDir.getChildFile (c.name).getFullPathName());
    }

    // The folder of an installer's name is never taken for it, nor removed.
    EXPECT_TRUE (updatesDir.getChildFile ("Box.exe").getChildFile ("keep.txt").existsAsFile());
}

TEST (AutoUpdaterUIFiles, OpeningRemovesInstallersOlderThanThreeDaysAndFollowsNoLinks)
{
    updatesDir.deleteRecursively();
    const auto outside = userRoot.getChildFile ("Elsewhere");
    outside.deleteRecursively();

    // The limit is 3 days. c.exe is 5 seconds short of it, a margin for the time that passes until
    // the panel looks. d.txt shows that age alone does not count, b.pkg that subfolders are
    // searched, and e.exe lies outside, behind the link made below.
    const struct
    {
        juce::File file;
        juce::int64 ageMs;
        bool kept;
    } files[] = {
        { updatesDir.getChildFile ("a.exe"), 4 * updatesPanelDayMs, false },
        { updatesDir.getChildFile ("sub").getChildFile ("b.pkg"), 4 * updatesPanelDayMs, false },
        { updatesDir.getChildFile ("c.exe"), 3 * updatesPanelDayMs - 5000, true },
        { updatesDir.getChildFile ("d.txt"), 10 * updatesPanelDayMs, true },
        { outside.getChildFile ("e.exe"), 10 * updatesPanelDayMs, true },
    };

    for (const auto& f : files)
    {
        updatesPanelWrite (f.file);
        updatesPanelAge (f.file, f.ageMs);
    }

    // A link in the folder does not lead the clean-up out of it.
    ASSERT_TRUE (outside.createSymbolicLink (updatesDir.getChildFile ("link"), true));

    juce::Component::SafePointer<AutoUpdaterUI> panel;
    // The clean-up runs within the constructor, so the files can be examined as soon as this call
    // returns.
    runOnMessageThread ([&] { panel = new AutoUpdaterUI (nullptr, juce::ValueTree ("userData")); });

    for (const auto& f : files)
        EXPECT_EQ (f.file.existsAsFile(), f.kept) << f.file.getFullPathName();

    runOnMessageThread ([&] { delete panel.getComponent(); });
}

TEST_F (AutoUpdaterUITest, OpensAtItsSizeAsksOnceAndChecksOnlineUntilTheListArrives)
{
    juce::WaitableEvent released;
    // The server's answer is kept back until released is signalled, which holds the panel in its
    // waiting state for as long as the first checks need.
    server.setHandler (storePaths::currentVersions, [&released, list = updatesPanelList ({ kettlerun(), otherSynth() })] (const RecordedRequest&)
    {
        released.wait (StandInServer::maxWaitMs);
        return StandInReply::json (list);
    });

    open();
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::currentVersions));

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getWidth(), 500);
        EXPECT_EQ (panel->getHeight(), 550);
        EXPECT_EQ (panel->getVersionList().getNumChildren(), 0);

        // " Checking Online " is drawn across the middle, where rows would go otherwise.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        // The strip is centred on the panel: 150 + 100 = 250 of 500 across and 265 + 10 = 275 of
        // 550 down.
        EXPECT_TRUE (hasDetail (image.getClippedImage ({ 150, 265, 200, 20 })));
        EXPECT_EQ (panel->getNumRowsMade(), 0);
    });

    released.signal();
    ASSERT_TRUE (rowsMade (2));

    const auto asked = server.getRequests (storePaths::currentVersions);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].method, "POST");
    EXPECT_EQ (asked[0].fieldNames, juce::StringArray ("OS"));
    EXPECT_EQ (asked[0].field ("OS"), "Windows");
}

TEST_F (AutoUpdaterUITest, RowsSitOnTheirGridWithTheirVersionsLinksAndButtons)
{
    install ("Kettlerun", 8.3);
    // The file bears the name that Kettlerun's link decodes to, and the installed 8.3 equals the
    // listed version, so the panel takes it for a left-over installer.
    const auto oldInstaller = updatesDir.getChildFile ("TH Kettlerun Setup.exe");
    updatesPanelWrite (oldInstaller);

    open();
    ASSERT_TRUE (rowsMade (2));
    paintNow();

    runOnMessageThread ([&]
    {
        // W = (500 - 40) / 4 = 115
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ (panel->getCellBounds (-1, column).getPosition(), juce::Point<int> (20 + 115 * column, 10));

        const char* products[] = { "Kettlerun", "Other Synth" };

        for (int row = 0; row < 2; ++row)
        {
            SCOPED_TRACE (row);
            // Rows start at 34 and are 22 apart, so row 1 sits at 56; the header at 10 is outside
            // that step. The button takes the fourth column: 20 + 3 * 115 = 365, and 115 - 2 = 113
            // wide.
            const auto y = 34 + 22 * row;
            EXPECT_EQ (panel->getRowButton (row)->getBounds(), juce::Rectangle<int> (365, y, 113, 20));
            EXPECT_EQ (panel->getRowLink (row)->getPosition(), juce::Point<int> (20, y));
            EXPECT_EQ (panel->getRowLink (row)->getButtonText(), products[row]);
            EXPECT_EQ (panel->getRowLink (row)->getTooltip(),
                       server.getRoot() + "/products/" + juce::String (products[row]).removeCharacters (" "));
            EXPECT_EQ (panel->getRowLink (row)->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        }

        // Name, installed version and available version, with two decimals: 8.3 reads 8.30.
        EXPECT_EQ (panel->getRowTexts (0), juce::StringArray ({ "Kettlerun", "8.30", "8.30" }));
        auto* upToDate = panel->getRowButton (0);
        EXPECT_EQ (upToDate->getButtonText(), "Up To Date");
        EXPECT_FALSE (upToDate->isEnabled());
        EXPECT_EQ (upToDate->findColour (StyleSheet::controlColorId), juce::Colour (0xffd3d3d3));
        // An installer of the version already installed goes at the next paint.
        EXPECT_FALSE (oldInstaller.exists());

        // A product missing from the user tree counts as version 0.00.
        EXPECT_EQ (panel->getRowTexts (1), juce::StringArray ({ "Other Synth", "0.00", "1.20" }));
        auto* download = panel->getRowButton (1);
        EXPECT_EQ (download->getButtonText(), "Download");
        EXPECT_TRUE (download->isEnabled());
        EXPECT_TRUE (download->getToggleState());
        EXPECT_EQ (download->findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffa500));
        // Two rows need 34 + 44 + 45 = 123, less than the opening height, and the panel does not
        // shrink to that.
        EXPECT_EQ (panel->getHeight(), 550);
    });
}

// Each case opens a panel on the version list of Kettlerun and Other Synth (1.2).
TEST_F (AutoUpdaterUITest, ButtonFollowsTheInstalledVersionAndTheInstaller)
{
    // The default look makes the desktop on its first call: the message thread's.
    juce::Colour accent;
    runOnMessageThread ([&accent] { accent = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::accentColorId); });

    struct Case
    {
        const char* name;
        double installed;  // below 0: not installed
        const char* available;
        bool installer;
        const char* text;
        juce::uint32 colour, control;  // 0: not checked
        bool enabled;
    };

    // The installed and the listed number decide: lower here offers the update, equal greys the
    // button out, and higher leaves the button as it was created, which is the orange Download. An
    // installer file turns Download and Get Update into Install.
    const Case cases[] = {
        { "not installed", -1, "1.2", false, "Download", 0xffffa500, 0, true },
        { "not installed, installer here", -1, "1.2", true, "Install", 0xffffa500, 0, true },
        { "older", 1.1, "1.2", false, "Get Update", 0xff008000, 0xff9acd32, true },
        { "older, installer here", 1.1, "1.2", true, "Install", 0xff0000ff, 0xff008000, true },
        { "same", 1.2, "1.2", false, "Up To Date", 0, 0xffd3d3d3, false },
        // Compared as numbers: "1.20" is 1.2, "1.10" older than 1.2.
        { "same, written longer", 1.2, "1.20", false, "Up To Date", 0, 0xffd3d3d3, false },
        { "older, written longer", 1.1, "1.10", false, "Up To Date", 0, 0xffd3d3d3, false },
        { "newer here: the button keeps its state", 1.3, "1.2", false, "Download", 0xffffa500, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one tree and one folder, so both are emptied before the next panel
        // opens.
        userTree.removeAllChildren (nullptr);

        if (c.installed >= 0)
            install ("OtherSynth", c.installed);

        updatesDir.deleteRecursively();
        const auto installer = updatesDir.getChildFile ("Other.exe");

        if (c.installer)
            updatesPanelWrite (installer);

        setList ({ updatesPanelProduct ("Other Synth", c.available, server.getRoot() + "/dl/Other.exe") });
        open (false);

        // Waits for the list and not for rows: with no window, rows come only with the paintNow()
        // that follows.
        ASSERT_TRUE (panelTurns ([] (AutoUpdaterUI& p) { return p.getVersionList().getNumChildren() == 1; }));

        paintNow();

        runOnMessageThread ([&]
        {
            auto* button = panel->getRowButton (0);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getButtonText(), c.text);
            EXPECT_EQ (button->isEnabled(), c.enabled);

            if (c.colour != 0)
                EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (c.colour));

            if (c.control != 0)
                EXPECT_EQ (button->findColour (StyleSheet::controlColorId), juce::Colour (c.control));

            if (juce::String (c.text) == "Install")
                EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), accent);

            // Deleted here, because the next case's open() overwrites the pointer to this panel.
            delete panel.getComponent();
        });

        // Only an installer of the version installed is removed.
        EXPECT_EQ (installer.existsAsFile(), c.installer);
    }
}

TEST_F (AutoUpdaterUITest, GrowsToHoldEveryRow)
{
    setList (numberedSynths (25));
    open();
    ASSERT_TRUE (rowsMade (25));
    paintNow();

    runOnMessageThread ([&]
    {
        // 34 + 550 + 45 = 629, more than the opening 550, so the panel grows; its last row starts
        // at 562.
        EXPECT_EQ (panel->getHeight(), 34 + 22 * 25 + 45);
        EXPECT_EQ (panel->getWidth(), 500);
        EXPECT_EQ (panel->getRowButton (24)->getY(), 34 + 22 * 24);
    });
}

// The finished download is announced by the web client like a reply; the rows stay.
TEST_F (AutoUpdaterUITest, DownloadReadsInstallOnlyOnceTheInstallerIsCompleteAndKeepsTheRows)
{
    auto stalled = StandInReply::bytes (updatesPanelInstallerBytes());
    stalled.delayMs = 1000; // the second click lands while the client still waits for the headers
    // After the delay 100 of 12000 bytes arrive and the rest waits for releaseStalled(), so the
    // second click and the paint below meet an unfinished download.
    stalled.stallAfterBytes = 100;
    server.setReply ("/dl/Other.exe", stalled);
    install ("Kettlerun", 8.3);

    open();
    ASSERT_TRUE (rowsMade (2));
    clickButton (1);
    ASSERT_TRUE (server.waitForRequests (1, 5000, "/dl/Other.exe"));

    // A second click while the client connects or the transfer runs starts no other.
    clickButton (1);
    const auto installer = updatesDir.getChildFile ("Other.exe");
    paintNow();
    EXPECT_EQ (buttonText (1), "Download");
    // The final name stays free until the transfer is complete, which is why the button cannot
    // read Install too early.
    EXPECT_FALSE (installer.exists());

    server.releaseStalled();
    ASSERT_TRUE (waitFor ([&] { return installer.existsAsFile(); }));
    // Compared as soon as the name appears: the bytes must all be there at that moment.
    EXPECT_EQ (updatesPanelBytesOf (installer), updatesPanelInstallerBytes());

    // The client's announcement of the download has come and gone: the download's
    // own thread stores it once the file is in place.
    ASSERT_TRUE (downloadReplyArrives (panel->getClient(), installer));
    drainMessageQueue();
    paintNow();

    EXPECT_EQ (buttonText (1), "Install");
    EXPECT_EQ (buttonText (0), "Up To Date");
    // The download's reply must not be taken for a version list; both products are still listed.
    runOnMessageThread ([&] { EXPECT_EQ (panel->getVersionList().getNumChildren(), 2); });
    EXPECT_EQ (server.getRequests ("/dl/Other.exe").size(), 1u);

    const auto get = server.getRequests ("/dl/Other.exe").front();
    EXPECT_EQ (get.method, "GET");
    // Hidden files count here too, so a temporary file left beside the installer would make it 2.
    EXPECT_EQ (updatesDir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);
}

TEST_F (AutoUpdaterUITest, InstallShowsTheInstallerRunsNothingAndHidesThePanel)
{
    const auto installer = updatesDir.getChildFile ("Other.exe");
    updatesPanelWrite (installer);
    // The file is made executable and its mode noted, so that a click which altered the
    // permissions or the content would show.
    ASSERT_TRUE (installer.setExecutePermission (true));
    struct stat before {};
    ASSERT_EQ (::stat (installer.getFullPathName().toRawUTF8(), &before), 0);

    open();
    ASSERT_TRUE (rowsMade (2));
    paintNow();
    ASSERT_EQ (buttonText (1), "Install");
    clickButton (1);

    runOnMessageThread ([&] { EXPECT_FALSE (panel->isVisible()); });
    EXPECT_EQ (desktop.revealedFiles(), juce::StringArray (installer.getFullPathName()));
    EXPECT_TRUE (desktop.openedPages().isEmpty());

    struct stat after {};
    ASSERT_EQ (::stat (installer.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ (after.st_mode, before.st_mode);
    EXPECT_EQ (updatesPanelBytesOf (installer), updatesPanelInstallerBytes());

    // Waits until the client is idle; otherwise a request still on its way would be missed by the
    // two checks for none.
    ASSERT_TRUE (clientSettles (panel->getClient()));
    EXPECT_TRUE (server.getRequests ("/dl/Other.exe").empty());
    EXPECT_TRUE (server.getRequests (storePaths::errorEmail).empty());
}

TEST_F (AutoUpdaterUITest, ProductLinkOpensItsPageThroughTheDesktopHook)
{
    open();
    ASSERT_TRUE (rowsMade (2));
    runOnMessageThread ([&] { shown->click (panel->getRowLink (1)->getBounds().getCentre()); });

    EXPECT_EQ (desktop.openedPages(), juce::StringArray (server.getRoot() + "/products/OtherSynth"));
    EXPECT_TRUE (desktop.revealedFiles().isEmpty());
}

// Links from the reply that would name no plain file in Updates, or another origin
// than the service, fetch nothing and delete nothing.
TEST_F (AutoUpdaterUITest, LinksThatLeaveTheFolderOrTheServiceFetchAndDeleteNothing)
{
    // A second server with an address of its own, hence another origin than the service, with a
    // reply ready in case the panel did ask.
    StandInServer elsewhere;
    elsewhere.setReply ("/dl/Other.exe", StandInReply::bytes (updatesPanelInstallerBytes()));

    updatesDir.getChildFile ("Box.exe").createDirectory();
    // Freshly written, so the clean-up on opening leaves it; the listing taken before open() can
    // therefore be compared with the one at the end.
    updatesPanelWrite (updatesDir.getChildFile ("Box.exe").getChildFile ("inside.exe"));
    updatesPanelWrite (userRoot.getChildFile ("Settings").getChildFile ("keep"));

    setList ({ updatesPanelProduct ("Dots", "1.0", server.getRoot() + "/dl/%2E%2E"),
               updatesPanelProduct ("Slash", "1.0", server.getRoot() + "/dl/"),
               updatesPanelProduct ("Box", "1.0", server.getRoot() + "/dl/Box.exe"),
               updatesPanelProduct ("Home", "1.0", server.getRoot() + "/dl/~"),
               updatesPanelProduct ("Elsewhere", "1.0", elsewhere.getRoot() + "/dl/Other.exe") });

    const auto before = listTree (userRoot);
    open();
    ASSERT_TRUE (rowsMade (5));

    for (int row = 0; row < 5; ++row)
        clickButton (row);

    ASSERT_TRUE (clientSettles (panel->getClient()));
    drainMessageQueue();
    paintNow();

    for (const auto& request : server.getRequests())
        EXPECT_FALSE (request.path.startsWith ("/dl")) << request.path;

    EXPECT_TRUE (elsewhere.getRequests().empty());
    EXPECT_EQ (listTree (userRoot), before);
}

// Against a failing service the list is asked for again only once a stored answer
// would have aged out, while the panel keeps repainting.
TEST_F (AutoUpdaterUITest, AFailingServiceIsAskedAgainOnlyEveryReplyLifetime)
{
    // Static, so that the clock's lambda reaches it without a capture; atomic, because the test's
    // thread writes it while the message thread reads it.
    static std::atomic<juce::uint32> updatesPanelNow { 1000000 };
    AutoUpdaterUI::millisecondCounter = [] { return updatesPanelNow.load(); };
    server.setReply (storePaths::currentVersions, StandInReply::json ("{\"error\":1}", 500));

    open();
    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::currentVersions));

    const auto askedAfter = [&] (juce::uint32 elapsed)
    {
        // Moves the clock, then ticks three times: a panel that asked at each tick would send more
        // than one request. Settling before the count makes sure that a request under way is
        // included.
        updatesPanelNow = 1000000 + elapsed;
        runOnMessageThread ([&] { for (int i = 0; i < 3; ++i) panel->timerCallback(); });
        clientSettles (panel->getClient());
        return server.getRequests (storePaths::currentVersions).size();
    };

    // The period is 5000 ms from the last request: 4999 is too soon, 5000 asks. The second period
    // starts there, so 9999 is again 1 ms short and 10000 asks for the third time.
    EXPECT_EQ (askedAfter (66), 1u);
    EXPECT_EQ (askedAfter (4999), 1u);
    EXPECT_EQ (askedAfter (5000), 2u);
    EXPECT_EQ (askedAfter (9999), 2u);
    EXPECT_EQ (askedAfter (10000), 3u);

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getVersionList().getNumChildren(), 0);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        EXPECT_TRUE (hasDetail (image.getClippedImage ({ 150, 265, 200, 20 })));
    });
}

// With the service out of reach the panel says so as soon as its request fails, shows
// the version of this plug-in installed here, and a click on "Try Again" asks at once.
TEST_F (AutoUpdaterUITest, OfflineSaysTheServiceCannotBeReachedAndTryAgainBringsTheList)
{
    // The clock stands still, so the panel's own retries never come between.
    static std::atomic<juce::uint32> updatesPanelNow { 1000000 };
    AutoUpdaterUI::millisecondCounter = [] { return updatesPanelNow.load(); };
    install ("Kettlerun", 8.3);

    {
        ScopedServiceRoot gone { "http://127.0.0.1:" + juce::String (closedPort()) };
        open();
        ASSERT_TRUE (panelTurns ([] (AutoUpdaterUI& p)
        {
            return p.getStatus() == AutoUpdaterUI::Status::unreachable && p.getRetryButton().isShowing();
        }));
    }

    paintNow();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getStatusLines(),
                   juce::StringArray ({ "The update service cannot be reached.", "Check the connection, then try again." }));
        // The dash takes the place of the available version, which no list has supplied. This row
        // is drawn apart from the listed ones, hence no rows made below.
        EXPECT_EQ (panel->getOwnRowTexts(), juce::StringArray ({ "Kettlerun", "8.30", "-" }));
        EXPECT_EQ (panel->getNumRowsMade(), 0);

        // The row of this plug-in and the two lines are drawn, the button below them.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        EXPECT_TRUE (hasDetail (image.getClippedImage (panel->getCellBounds (0, 0))));
        EXPECT_TRUE (hasDetail (image.getClippedImage (panel->getCellBounds (0, 1))));
        EXPECT_TRUE (hasDetail (image.getClippedImage ({ 100, 250, 300, 40 })));
        // The two lines lie in the strip from y 250 to 290, and the button has to stay clear of
        // it.
        EXPECT_GT (panel->getRetryButton().getY(), 290);
        EXPECT_EQ (panel->getRetryButton().getButtonText(), "Try Again");
    });

    // Back online: the user's click asks at once and the list replaces the message.
    runOnMessageThread ([&] { shown->click (panel->getRetryButton().getBounds().getCentre()); });
    ASSERT_TRUE (rowsMade (2));

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getStatus(), AutoUpdaterUI::Status::listed);
        EXPECT_FALSE (panel->getRetryButton().isVisible());
        EXPECT_TRUE (panel->getStatusLines().isEmpty());
    });

    // The failed attempt went to the closed port and the clock did not move, so the one request
    // seen here is the click's.
    EXPECT_EQ (server.getRequests (storePaths::currentVersions).size(), 1u);
}

// An answer without a list is told apart from no answer at all, and offers the same retry.
TEST_F (AutoUpdaterUITest, AnAnswerWithoutAListSaysSoAndOffersToTryAgain)
{
    server.setReply (storePaths::currentVersions, StandInReply::json ("{\"error\":1}", 500));
    open();

    ASSERT_TRUE (panelTurns ([] (AutoUpdaterUI& p) { return p.getRetryButton().isShowing(); }));

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getStatus(), AutoUpdaterUI::Status::noList);
        EXPECT_EQ (panel->getStatusLines()[0], "The update service sent no version list.");
    });
}

// Each later list, as the client announces it: a button that read "Up To Date" is
// enabled again by a newer version, rows the list no longer has go, and a row that
// names another product links to that product.
TEST_F (AutoUpdaterUITest, ALaterListReenablesItsButtonsAndDropsTheRowsItNoLongerHas)
{
    const auto thirdKit = updatesPanelProduct ("Third Kit", "2.0", server.getRoot() + "/dl/Third.exe");
    install ("OtherSynth", 1.2);
    setList ({ kettlerun(), otherSynth(), thirdKit });

    open();
    ASSERT_TRUE (rowsMade (3));
    paintNow();
    ASSERT_EQ (buttonText (1), "Up To Date");

    const auto answer = [&] (const juce::StringArray& products)
    {
        runOnMessageThread ([&]
        {
            auto& client = panel->getClient();
            // Files the list under the address and OS parameter of the panel's own request, then
            // calls the listener directly, so a later list arrives without the server or the reply
            // lifetime.
            client.handleReply (AutoUpdaterUI::versionsAddress().withParameter ("OS", "Windows"), updatesPanelList (products));
            panel->changeListenerCallback (&client);
        });
        paintNow();
    };

    const auto rowButtonsShown = [&]
    {
        int count = 0;
        runOnMessageThread ([&]
        {
            // Counts the child components themselves, so a button left behind by a dropped row
            // would show even when the panel's row count is right. The retry button is a child too
            // and is left out.
            for (auto* child : panel->getChildren())
                if (dynamic_cast<juce::TextButton*> (child) != nullptr && child != &panel->getRetryButton())
                    ++count;
        });
        return count;
    };

    answer ({ kettlerun(), updatesPanelProduct ("Other Synth", "1.3", server.getRoot() + "/dl/Other.exe") });

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getNumRowsMade(), 2);
        EXPECT_EQ (panel->getRowLink (2), nullptr);
        EXPECT_EQ (panel->getRowTexts (1), juce::StringArray ({ "Other Synth", "1.20", "1.30" }));
        EXPECT_EQ (panel->getRowButton (1)->getButtonText(), "Get Update");
        EXPECT_TRUE (panel->getRowButton (1)->isEnabled());
    });
    EXPECT_EQ (rowButtonsShown(), 2);

    // The button works for the user again.
    clickButton (1);
    EXPECT_TRUE (server.waitForRequests (1, 5000, "/dl/Other.exe"));

    answer ({ thirdKit });

    runOnMessageThread ([&]
    {
        EXPECT_EQ (panel->getNumRowsMade(), 1);
        // Row 0 belonged to Kettlerun before; its text, tooltip and button must follow the new
        // product, which is not installed here.
        EXPECT_EQ (panel->getRowLink (0)->getButtonText(), "Third Kit");
        EXPECT_EQ (panel->getRowLink (0)->getTooltip(), server.getRoot() + "/products/ThirdKit");
        EXPECT_EQ (panel->getRowButton (0)->getButtonText(), "Download");
        EXPECT_TRUE (panel->getRowButton (0)->isEnabled());
    });
    EXPECT_EQ (rowButtonsShown(), 1);
}

// A reply listing thousands of products makes no more rows than the panel keeps.
TEST_F (AutoUpdaterUITest, AListOfThousandsIsCutToTheRowsThePanelKeeps)
{
    setList (numberedSynths (20000));
    open();
    // Receiving the reply of some megabytes moves it in memory once per chunk (the framework's
    // reply buffer grows and shrinks by exact sizes): cheap where the allocator
    // resizes in place, some 20 s under AddressSanitizer, whose allocator never does.
    ASSERT_TRUE (panelTurns ([] (AutoUpdaterUI& p) { return p.getVersionList().getNumChildren() > 0; },
                             sanitizerScaled (20000)));

    paintNow();

    runOnMessageThread ([&]
    {
        constexpr auto kept = AutoUpdaterUI::maxRows;
        // The stored list itself is cut to maxRows, not just the rows drawn from it.
        EXPECT_EQ (panel->getVersionList().getNumChildren(), kept);
        EXPECT_EQ (panel->getNumRowsMade(), kept);
        EXPECT_EQ (panel->getRowLink (kept - 1)->getButtonText(), "Synth " + juce::String (kept - 1));
        // A link and a button for each row, plus the retry button.
        EXPECT_EQ (panel->getNumChildComponents(), 2 * kept + 1);
        EXPECT_EQ (panel->getHeight(), 34 + 22 * kept + 45);
    });
}
