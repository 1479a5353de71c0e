/*
 * Drives PresetBrowserLayout against a test store and checks its geometry, how a focused table
 * entry reaches the properties pane, what Load does for query kinds 0 to 3, and which controls
 * open the browser on an overlay. Components are built, changed and destroyed inside
 * runOnMessageThread, while waitFor, clientSettles and drainMessageQueue let timers, searches and
 * posted messages finish between those steps. The fixture logs in before it creates the root
 * processor, show() adds a browser on top, and TearDown removes the browser before the processor.
 * Two pieces of state are reached through static accessors and so are shared between tests: the
 * library's web client with its currentQuery, and the SampleLoadHooks::browseOnline hook, which
 * the tests that set it put back to null.
 */
#include "browser/PresetBrowserLayout.h"

#include "core/TestProcessor.h"
#include "core/WebLinks.h"
#include "effects/host/EffectPanel.h"
#include "effects/host/EffectRowUI.h"
#include "effects/host/EffectsHost.h"
#include "engine/KettlerunProcFixture.h"
#include "library/LibraryManager.h"
#include "plugin/MySharedData.h"
#include "sampler/SampleLoadHooks.h"
#include "sampler/SamplePlayer.h"
#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <optional>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace testing_support;

// A processor that keeps what the browser loads into it.
struct BrowserOwner : TestProcessor
{
    using TestProcessor::TestProcessor;

    // Records the path without opening the file, so a test can use a file that is not real audio.
    void loadFile (const juce::String& path) override { loadedFiles.add (path); }

    juce::StringArray loadedFiles;
};

// The browser on the one overlay open now, with its panel; null when there is not exactly one.
std::pair<SettingsWindow*, PresetBrowserLayout*> openedBrowser()
{
    const auto screens = Screen::getOpenScreens();
    auto* window = screens.size() == 1 ? dynamic_cast<SettingsWindow*> (screens[0]->getContent()) : nullptr;
    // A single overlay holding some other content gives a non-null window with a null layout. A
    // non-null layout implies a non-null window, so callers need to check only the layout before
    // using both.
    auto* layout = window != nullptr ? dynamic_cast<PresetBrowserLayout*> (window->getContent()) : nullptr;
    return { window, layout };
}

// The root processor running behind browsers that talk to a stand-in store,
// with user 42 logged in.
class PresetBrowserTest : public StoreRequestsTest
{
protected:
    // The login and the preview reply are in place before the processor starts, so whatever it
    // requests meets a logged-in store. The final wait finishes that start-up traffic before a
    // test body runs, and a fatal failure here makes GoogleTest skip the body.
    void SetUp() override
    {
        StoreRequestsTest::SetUp();
        logIn();
        server.setReply ("/media/a_p.wav", StandInReply::bytes (juce::MemoryBlock (64)));
        kettlerun.emplace (48000.0, 512);
        runOnMessageThread ([] { MySharedData::ensureStyleSheet(); });
        ASSERT_TRUE (clientSettles (client()));
    }

    // Users go before what they use: overlays, then the window around the browser, then the
    // browser, and the processor only after the queue is drained. Messages posted while the
    // components were being destroyed therefore still run with the processor alive.
    void TearDown() override
    {
        runOnMessageThread ([this]
                            {
                                Screen::deleteAllScreens();
                                // ShownView was built around *browser, so it has to go before the
                                // browser is deleted.
                                shown.reset();
                                browser.reset();
                            });
        drainMessageQueue();
        kettlerun.reset();
        StoreRequestsTest::TearDown();
    }

    // The client shared through MySharedData. Its currentQuery is what load() changes, so a kind
    // set by one call stays set until something overwrites it.
    static API_Adaptor& client() { return MySharedData::getInstance()->getLibraryManager()->webClient; }

    // A browser for owner in a real window, its page's first search answered.
    PresetBrowserLayout& show (InternalPlugin& owner)
    {
        runOnMessageThread ([&]
                            {
                                browser = std::make_unique<PresetBrowserLayout> (&owner);
                                shown.emplace (*browser, juce::Rectangle<int> (40, 40, 450, 700));
                            });
        // The flag is read on the message thread but polled from outside it, which leaves that
        // thread free to finish the local pass. The checks are EXPECT rather than ASSERT because
        // GoogleTest's fatal assertions need a void function and this one returns a reference.
        EXPECT_TRUE (waitFor ([this]
                              {
                                  bool pending = true;
                                  runOnMessageThread ([&] { pending = browser->searchPage.isLocalPassPending(); });
                                  return ! pending;
                              },
                              20000));
        EXPECT_TRUE (clientSettles (client()));
        return *browser;
    }

    // "Load" with the shared query of this kind on entry.
    void load (int kind, const juce::ValueTree& entry)
    {
        // All four steps share one message-thread call, so no timer or reply can change the focus
        // or the kind before the click. Visibility is restored first because loading a preset
        // hides the browser; a hidden browser afterwards is then the work of this click alone.
        // Calling buttonClicked directly also means the button need not be enabled or showing.
        runOnMessageThread ([&]
                            {
                                browser->setVisible (true);
                                client().currentQuery.kind = kind;
                                browser->searchPage.table.setFocusedItem (entry, false);
                                browser->buttonClicked (&browser->loadButton);
                            });
    }

    // Optional so that SetUp can create it after the login and TearDown can end it before the base
    // fixture goes.
    std::optional<RunningKettlerun> kettlerun;
    // A separate owner for the Load test, whose recorded lists show what the browser asked it to
    // load.
    MessageThreadOwned<BrowserOwner> owner { juce::String ("Owner") };
    std::unique_ptr<PresetBrowserLayout> browser;
    std::optional<ShownView> shown;
};
} // namespace

TEST_F (PresetBrowserTest, ShowsThePageAloneBelowAStripAndKeepsThePaneAndLoadHidden)
{
    auto& layout = show (*kettlerun->proc);

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (layout.getProcessor(), kettlerun->proc.object.get());
                            EXPECT_EQ (layout.getBounds().getWidth(), 450);
                            EXPECT_EQ (layout.getBounds().getHeight(), 700);
                            // The strip takes 30 at the top and the margins are 4 on the other
                            // three sides: 450 - 4 - 4 = 442 wide and 700 - 30 - 4 = 666 high.
                            EXPECT_EQ (layout.searchPage.getBounds(), juce::Rectangle<int> (4, 30, 442, 666));
                            EXPECT_EQ (layout.searchPage.getOwner(), kettlerun->proc.object.get());
                            EXPECT_TRUE (layout.searchPage.isVisible());
                            EXPECT_FALSE (layout.propertiesBox.isVisible());
                            EXPECT_FALSE (layout.loadButton.isVisible());
                            EXPECT_FALSE (layout.loadButton.isEnabled());
                            EXPECT_EQ (layout.loadButton.getButtonText(), "Load");
                            EXPECT_EQ (layout.getPreset().getType().toString(), "preset");
                            EXPECT_TRUE (layout.isTimerRunning());

                            // Another size keeps the strip and the margins.
                            layout.setSize (600, 500);
                            // The same insets at the new size: 600 - 8 = 592 and 500 - 34 = 466.
                            EXPECT_EQ (layout.searchPage.getBounds(), juce::Rectangle<int> (4, 30, 592, 466));
                            EXPECT_FALSE (layout.propertiesBox.isVisible());
                        });
}

TEST_F (PresetBrowserTest, TheFocusedEntryReachesThePaneAndEnablesLoad)
{
    auto& layout = show (*kettlerun->proc);

    runOnMessageThread ([&]
                        {
                            // Nothing focused: the pane and the button stay as they are.
                            const auto before = layout.getPreset();
                            // Called by hand so the no-focus case is certain to have run by the
                            // next check, whatever the real timer is doing.
                            layout.timerCallback();
                            // ValueTree equality compares the underlying node, not its contents,
                            // so this proves that the very same entry is still held and not an
                            // equal copy.
                            EXPECT_EQ (layout.getPreset(), before);
                            EXPECT_EQ (layout.propertiesBox.getItem(), before);
                            EXPECT_FALSE (layout.loadButton.isEnabled());

                            auto row = juce::ValueTree ("preset", { { "name", "Beat 1" }, { "tags", "kick snare" } });
                            layout.searchPage.table.setFocusedItem (row, false);
                        });

    // The window's own timer hands it over.
    ASSERT_TRUE (waitFor ([&]
                          {
                              // Polled from outside the message thread, because the timer can fire
                              // only while that thread is free.
                              bool enabled = false;
                              runOnMessageThread ([&] { enabled = layout.loadButton.isEnabled(); });
                              return enabled;
                          }));

    runOnMessageThread ([&]
                        {
                            // Read back from the table, since the comparisons below are by node
                            // identity and need the entry that the table itself holds.
                            const auto entry = layout.searchPage.table.getFocusedEntry();
                            EXPECT_EQ (entry["name"].toString(), "Beat 1");
                            EXPECT_EQ (layout.getPreset(), entry);
                            EXPECT_EQ (layout.propertiesBox.getItem(), entry);
                            EXPECT_TRUE (layout.propertiesBox.showsRecord());

                            // Another row replaces it.
                            layout.searchPage.table.setFocusedItem (juce::ValueTree ("preset", { { "name", "Beat 2" } }), false);
                            // The direct call makes the second handover immediate, so no further
                            // wait is needed.
                            layout.timerCallback();
                            EXPECT_EQ (layout.propertiesBox.getItem()["name"].toString(), "Beat 2");
                        });
}

// The recorded lists are never cleared, so each check compares the running total. A load that
// should do nothing is proved by a list that has not grown.
TEST_F (PresetBrowserTest, LoadActsByTheQueryKind)
{
    show (*owner);
    const auto root = server.getRoot();

    // A preset entry with only "presetName" loads that name and hides the content.
    load (2, juce::ValueTree ("preset", { { "presetName", "Beat 7" } }));
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (owner->loadedPresets, juce::StringArray ({ "Beat 7" }));
                            EXPECT_FALSE (browser->isVisible());
                        });

    // The preset name wins over the other names; without any name nothing loads.
    load (2, juce::ValueTree ("preset", { { "preset_name", "P" }, { "presetName", "Q" }, { "name", "R" } }));
    // With only an id there is no name to load, so the browser must still be visible and the list
    // must end at "P".
    load (2, juce::ValueTree ("preset", { { "id", 3 } }));
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (owner->loadedPresets, juce::StringArray ({ "Beat 7", "P" }));
                            EXPECT_TRUE (browser->isVisible());
                        });

    // An owned clip already downloaded loads at once; the window stays.
    const auto owned = localFileForUrl (juce::URL (root + "/dl/a.wav"));
    // Stops before any directory or file is created if the URL maps to no local path.
    ASSERT_NE (owned, juce::File());
    ASSERT_TRUE (owned.getParentDirectory().createDirectory());
    // Four bytes are enough, because the owner records the path and never decodes the file.
    ASSERT_TRUE (owned.replaceWithText ("RIFF"));
    load (0, juce::ValueTree ("clip", { { "owned", true }, { "download_link", root + "/dl/a.wav" }, { "preview_link", root + "/media/a_p.wav" } }));
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (owner->loadedFiles, juce::StringArray ({ owned.getFullPathName() }));
                            EXPECT_TRUE (browser->isVisible());
                        });

    // Clips without links, and the pack kinds, do nothing.
    load (0, juce::ValueTree ("clip", { { "name", "bare" }, { "owned", true } }));
    // Owned but without its download link: nothing to fetch, not even the preview.
    load (0, juce::ValueTree ("clip", { { "owned", true }, { "preview_link", root + "/media/a_p.wav" } }));
    // Kind 1 must ignore a preview link that kind 0 would fetch for the same unowned clip; the
    // request count further down checks this.
    load (1, juce::ValueTree ("clip", { { "preview_link", root + "/media/a_p.wav" } }));
    load (3, juce::ValueTree ("preset", { { "name", "Pack preset" } }));

    // An unowned clip fetches its preview through the owner's own client.
    load (0, juce::ValueTree ("clip", { { "download_link", root + "/dl/a.wav" }, { "preview_link", root + "/media/a_p.wav" } }));
    // The fetch runs on the owner's client, but both clients are waited for, so a request sent
    // through the wrong one would be counted too.
    ASSERT_TRUE (clientSettles (owner->apiClient));
    ASSERT_TRUE (clientSettles (client()));

    const auto previews = server.getRequests ("/media/a_p.wav");
    // Four of the loads above carry this preview link, and only the last, unowned clip of kind 0
    // may request it. The owned clip came from disk, the one without a download link fetched
    // nothing, and kind 1 did nothing. The fatal check also guards previews[0].
    ASSERT_EQ (previews.size(), 1u);
    EXPECT_EQ (previews[0].method, "GET");
    // The owned clip was found on disk and the unowned one may only be previewed, so the full file
    // is never requested.
    EXPECT_TRUE (server.getRequests ("/dl/a.wav").empty());
    runOnMessageThread ([&]
                        {
                            // "Pack preset" is absent although it had a name, because kind 3 loads
                            // nothing.
                            EXPECT_EQ (owner->loadedPresets, juce::StringArray ({ "Beat 7", "P" }));
                            EXPECT_EQ (owner->loadedFiles.size(), 1);
                        });
}

TEST (PresetBrowserHook, MakingThePluginInstallsBrowseOnline)
{
    // Cleared first, so a hook left by an earlier test cannot make this one pass.
    SampleLoadHooks::browseOnline() = nullptr;

    runOnMessageThread ([]
                        {
                            // The plugin is created and destroyed within this call, on the message
                            // thread. The hook is checked afterwards, so it has to outlast the
                            // plugin that installed it.
                            std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
                            ASSERT_NE (plugin, nullptr);
                        });

    EXPECT_TRUE ((bool) SampleLoadHooks::browseOnline());
    // The hook is static, so it is cleared for tests that run later in the same process.
    SampleLoadHooks::browseOnline() = nullptr;
}

TEST_F (PresetBrowserTest, BrowseOnlineInAPlayersLoadMenuOpensItsBrowserOnAnOverlay)
{
    PresetBrowserLayout::installBrowseOnline();
    auto* player = kettlerun->proc->players[0];

    runOnMessageThread ([&]
                        {
                            // Delivers the menu result directly, so no popup menu has to be shown
                            // or clicked.
                            player->handleLoadMenuResult (220);

                            const auto [window, layout] = openedBrowser();
                            ASSERT_NE (layout, nullptr);
                            EXPECT_EQ (window->getTitle(), "Sample Player Presets");
                            EXPECT_EQ (window->getWidth(), 470);
                            EXPECT_EQ (window->getHeight(), 740);
                            // The browser belongs to the player whose menu was used, not to the
                            // root processor, so what it loads is meant for that player.
                            EXPECT_EQ (layout->getProcessor(), player);
                            EXPECT_TRUE (layout->searchPage.isAudioMode());
                        });

    // Opening the browser starts a search; it is left to finish while the page still exists. The
    // next test covers closing it earlier.
    ASSERT_TRUE (clientSettles (client()));
    runOnMessageThread ([] { Screen::deleteAllScreens(); });
    SampleLoadHooks::browseOnline() = nullptr;
}

TEST_F (PresetBrowserTest, ClosingTheOverlayWhileThePageSearchesLeavesNothingBehind)
{
    PresetBrowserLayout::installBrowseOnline();
    auto* player = kettlerun->proc->players[1];

    // Closed at once, while its first search and local pass may still run.
    runOnMessageThread ([&]
                        {
                            // Opening and closing in one message-thread call leaves no chance for
                            // a queued message to run in between, so the page goes while its work
                            // is still outstanding.
                            player->handleLoadMenuResult (220);
                            Screen::deleteAllScreens();
                            EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
                        });

    // Replies may arrive after the page has gone, and draining the queue then runs whatever they
    // posted. Getting through both steps without a crash is the main check here.
    ASSERT_TRUE (clientSettles (client()));
    drainMessageQueue();
    SampleLoadHooks::browseOnline() = nullptr;
}

TEST_F (PresetBrowserTest, TheEffectPanelAndTheEffectRowOpenItForTheirEffect)
{
    std::unique_ptr<EffectsHost> host;
    InternalPlugin* effect = nullptr;

    runOnMessageThread ([&]
                        {
                            host = std::make_unique<EffectsHost>();
                            host->addSlot();
                            auto slot = host->getSlot (0);
                            // The test keeps this raw pointer only to compare it with the
                            // browser's processor and does not delete it.
                            effect = new BrowserOwner (juce::String ("Opened Effect"));
                            slot->effect->installInternalPlugin (effect, "custom-Opened Effect-1-4d");
                            // The effect and its description are both in place before updateEffect
                            // runs and before the panel and the row are built from the slot.
                            slot->description = effect->getPluginDescription();
                            slot->updateEffect();

                            EffectPanel panel (slot);
                            EffectRowUI row (slot.get());

                            // Both views are held as plain components so that one loop can serve
                            // them. buttonClicked belongs to the concrete types, which is why the
                            // loop casts back before calling it.
                            const std::pair<juce::Component*, juce::Button*> openers[] = { { &panel, &panel.presetsButton },
                                                                                           { &row, &row.browseButton } };

                            for (const auto& [view, button] : openers)
                            {
                                if (auto* p = dynamic_cast<EffectPanel*> (view))
                                    p->buttonClicked (button);
                                else
                                    dynamic_cast<EffectRowUI*> (view)->buttonClicked (button);

                                const auto [window, layout] = openedBrowser();
                                ASSERT_NE (layout, nullptr) << view->getName();
                                EXPECT_TRUE (window->getTitle().endsWith (" Presets")) << window->getTitle();
                                EXPECT_EQ (layout->getProcessor(), effect);
                                // openedBrowser() accepts exactly one open overlay, so the first
                                // has to close before the second view opens its own.
                                Screen::deleteAllScreens();
                            }
                        });

    ASSERT_TRUE (clientSettles (client()));
    // The host goes on the message thread, after the searches have settled. The panel and the row
    // were local to the earlier call, so they are already gone.
    runOnMessageThread ([&] { host.reset(); });
    drainMessageQueue();
}

// Without the fixture, this test builds its own surroundings. The service root is redirected and
// the default replies are installed before the processor starts, so its requests go to the test
// server.
TEST (Snapshot, PresetBrowserWindow)
{
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    storeReplies::installDefaults (server);
    std::optional<RunningKettlerun> kettlerun;
    kettlerun.emplace (48000.0, 512);

    std::unique_ptr<PresetBrowserLayout> layout;
    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            layout = std::make_unique<PresetBrowserLayout> (kettlerun->proc.object.get());
                        });

    // The first search's answers and the local pass filed, as a user would see it.
    ASSERT_TRUE (clientSettles (MySharedData::getInstance()->getLibraryManager()->webClient));
    // The local pass is waited for separately, because a settled client says nothing about it; a
    // picture taken earlier could miss its rows.
    ASSERT_TRUE (waitFor ([&]
                          {
                              bool pending = true;
                              runOnMessageThread ([&] { pending = layout->searchPage.isLocalPassPending(); });
                              return ! pending;
                          },
                          20000));

    juce::File file;
    runOnMessageThread ([&]
                        {
                            file = writeSnapshot (*layout, "PresetBrowserWindow");
                            // The layout was given a raw pointer to the processor, so it is
                            // destroyed here, on the message thread, before kettlerun is reset.
                            layout.reset();
                        });
    drainMessageQueue();
    kettlerun.reset();

    ASSERT_TRUE (file.existsAsFile());
    // The image is decoded from disk again, so this checks the file that was written and not just
    // the component in memory.
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}
