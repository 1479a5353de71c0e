// The save panel as its openers show it: in a "Save Preset" settings window on an
// overlay (a real top-level window on the test display), clicked through the
// window's peer, in front of a main processor and a stand-in store.
#include "library/PresetSavePanel.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "support/PeerMouse.h"
#include "support/TestHelpers.h"
#include "ui/Snapshot.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The tests tell the two accounts apart by this address alone, since logIn gives both the same
// ids. This one is expected to save into "User"; the other may choose the pack.
constexpr const char* ordinaryEmail = "a@example.invalid";
constexpr const char* maintainerEmail = "admin@tarnhollowsoftware.com";

// A main processor that notes what the panel asks of its content reload.
struct ReloadNotingProc : KettlerunProc
{
    void reloadContent (bool asMaintainer) override
    {
        // Noted before the call is passed on, so the entry is there whatever the real reload then
        // does.
        reloads.add (asMaintainer);
        KettlerunProc::reloadContent (asMaintainer);
    }

    // One entry for each call, in order, holding its flag. Comparing the whole array with { false
    // } therefore checks the number of reloads as well as the kind; an empty array means none was
    // asked for.
    juce::Array<bool> reloads;
};

// Most tests follow one order: log in if needed, set the record, open the panel, type into its
// fields, click save, then check the disk, the record and the server's requests. Login and record
// come before open() because the panel's first state is what several tests check.
class PresetSavePanelTest : public ::testing::Test
{
protected:
    // Gives the server its standard answers before the test body runs. A test that needs another
    // answer on one path replaces that handler afterwards.
    void SetUp() override { storeReplies::installDefaults (server); }

    void TearDown() override
    {
        // The screens go first because their panel was built on a pointer to proc, and proc is
        // destroyed only after TearDown has returned.
        runOnMessageThread ([] { Screen::deleteAllScreens(); });
        // The user record lives outside the fixture, so a login left in it would reach the next
        // test and break those that start logged out.
        runOnMessageThread ([] { apiUserData.removeAllProperties (nullptr); });
        // Lets messages posted by the closing run while the processor and the server still exist.
        drainMessageQueue();
    }

    // Writes the user record directly, so no login request appears among the server's requests.
    static void logIn (const char* email)
    {
        runOnMessageThread ([email]
                            {
                                apiUserData.setProperty ("email", email, nullptr);
                                apiUserData.setProperty ("id", 42, nullptr);
                                apiUserData.setProperty ("userId", 42, nullptr); // no account refresh
                            });
    }

    // The current preset's record, replaced by these properties.
    void setRecord (const juce::NamedValueSet& properties)
    {
        runOnMessageThread ([&]
                            {
                                // A ValueTree is a handle on shared data, so edits made through
                                // this local variable reach the processor's record.
                                auto record = proc->getStateTree();
                                // Clearing first keeps one case from leaking into the next: a
                                // record without preset_name must not inherit the one set by the
                                // case before it.
                                record.removeAllProperties (nullptr);

                                for (const auto& p : properties)
                                    record.setProperty (p.name, p.value, nullptr);
                            });
    }

    // As the header bar opens it.
    void open()
    {
        runOnMessageThread ([this]
                            {
                                // The panel is handed over to the settings window and that to the
                                // screen, so nothing here deletes it. The fixture keeps just a
                                // safe pointer, which turns null when the panel goes.
                                panel = new PresetSavePanel (proc.object.get());
                                new Screen (new SettingsWindow ("Save Preset", panel));
                            });
    }

    // Sends a real mouse click at the centre of the button through the window's peer, so a
    // disabled button gets its chance to ignore it. The ASSERTs return from the lambda only; the
    // calling test carries on after a failure.
    void clickSave()
    {
        runOnMessageThread ([this]
                            {
                                ASSERT_NE (panel.getComponent(), nullptr);
                                // Asks for a showing button, not an enabled one, because the
                                // logged-out test clicks it while it is disabled.
                                ASSERT_TRUE (panel->saveButton.isShowing());
                                mouse.click (panel->saveButton, panel->saveButton.getLocalBounds().getCentre());
                            });
    }

    // Also the way to ask whether the panel has closed: a deleted panel makes the safe pointer
    // null, which counts as not showing.
    bool panelShowing()
    {
        bool showing = false;
        runOnMessageThread ([&] { showing = panel != nullptr && panel->isShowing(); });
        return showing;
    }

    juce::File presetFolder() const { return userPresetsDir.getChildFile ("Kettlerun"); }

    // Each folder made here becomes an entry of the pack chooser, so this runs before open().
    static void makePackFolders (const juce::StringArray& packs)
    {
        for (const auto& pack : packs)
            userPresetsDir.getChildFile ("Kettlerun").getChildFile (pack).createDirectory();
    }

    // The order of these members matters. The service root is built from the server's address, so
    // the server comes first; destruction runs in reverse, so the processor goes while the server
    // and the root are still there.
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    MessageThreadOwned<ReloadNotingProc> proc;
    // Null before the first open() and again once the panel has been deleted, so check it before
    // use after a save that may have closed the window.
    juce::Component::SafePointer<PresetSavePanel> panel;
    PeerMouse mouse;
};

//==============================================================================
// Opening.

TEST_F (PresetSavePanelTest, TheNameFieldShowsThePresetNameElseTheNameElseAPlaceholder)
{
    // An empty preset_name counts as none: with preset_name "" and name "Other" the field shows
    // "Other". With neither property it shows the placeholder "name".
    const struct
    {
        juce::NamedValueSet record;
        juce::String shown;
    } cases[] = {
        { { { "preset_name", "Beat 1" }, { "name", "Other" } }, "Beat 1" },
        { { { "preset_name", "" }, { "name", "Other" } }, "Other" },
        { { { "name", "Other" } }, "Other" },
        { {}, "name" },
    };

    for (const auto& c : cases)
    {
        auto record = c.record;
        // With a userId the record counts as described by the store, so opening the panel does not
        // stop to ask for it.
        record.set ("userId", 3);
        setRecord (record);
        open();

        runOnMessageThread ([&]
                            {
                                EXPECT_EQ (panel->nameField.getText(), c.shown);
                                // This is the component's own name, the same in every case, unlike
                                // the text above it.
                                EXPECT_EQ (panel->nameField.getName(), "name");
                                EXPECT_EQ (panel->tagsField.getText(), "tags");
                                EXPECT_EQ (panel->commentsField.getText(), "comments");
                                EXPECT_TRUE (panel->commentsField.isMultiLine());
                                // Closed inside the loop so that each case opens its panel with no
                                // earlier one left on the desktop.
                                Screen::deleteAllScreens();
                            });
    }

    // The second half covers tags and comments that the record does hold: they replace the
    // placeholders, and the line break survives.
    setRecord ({ { "userId", 3 }, { "tags", "dark, dry" }, { "comments", "line 1\nline 2" } });
    open();
    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (panel->tagsField.getText(), "dark, dry");
                            EXPECT_EQ (panel->commentsField.getText(), "line 1\nline 2");
                        });
}

// The store has not described the preset yet: the opening asks for its record and
// waits for the answer before it shows.
TEST_F (PresetSavePanelTest, ARecordWithoutUserIdIsAskedForAndWaitedForOnce)
{
    // Only the host's own instance asks the store about its preset.
    runOnMessageThread ([this] { proc->isRoot = true; });
    // There is no userId here, which is what makes the opening ask the store.
    setRecord ({ { "name", "Beat 1" } });
    struct Opening
    {
        // Written on the message thread and polled from the test thread, hence atomic.
        std::atomic<bool> done { false };
        // Stays at -1 when the reply holds no preset or the preset has no id, so a failed request
        // cannot pass for the expected 5.
        std::atomic<int> recordId { -1 };
    };
    // Shared with the callback because a failed ASSERT can leave the test body while the callback
    // is still to run; locals captured by reference would be gone by then.
    auto opening = std::make_shared<Opening>();

    // The store's answer, held back until the test lets it go.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    // Replaces the default answer for this path. The event is a manual-reset one, so once
    // signalled it stays open and a further request would be answered at once.
    server.setHandler (storePaths::getPreset, [release] (const RecordedRequest&)
                       {
                           // The wait has a limit, so a test that fails before the signal does not
                           // hold the server's thread for good.
                           release->wait (StandInServer::maxWaitMs);
                           return StandInReply::json (storeReplies::presetJson);
                       });

    {
        // Posted without waiting, because the opening blocks the message thread until the answer
        // comes. The test thread has to stay free to release that answer; a blocking call here
        // would leave both waiting for each other.
        juce::MessageManager::callAsync ([this, opening]
                                         {
                                             open();
                                             // Before any change message: the answer came within the opening.
                                             const auto reply = proc->apiClient.getReply (juce::URL (server.getRoot() + storePaths::getPreset));
                                             opening->recordId = (int) reply.tree.getChildWithName ("preset").getProperty ("id", -1);
                                             opening->done = true;
                                         });

        // The request's arrival shows that the opening has begun, so the check below that it is
        // not done cannot pass merely because the callback has yet to start.
        ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::getPreset));
        EXPECT_FALSE (opening->done.load()); // still inside the opening while the answer is held
        release->signal();
    }

    ASSERT_TRUE (waitFor ([&] { return opening->done.load(); }, 10000));
    EXPECT_EQ (opening->recordId.load(), 5);

    const auto asked = server.getRequests (storePaths::getPreset);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].field ("preset_name"), "Beat 1");
    EXPECT_EQ (asked[0].field ("product_name"), "Kettlerun");

    // A record the store has described is not asked for again.
    runOnMessageThread ([this] { Screen::deleteAllScreens(); });
    setRecord ({ { "name", "Beat 1" }, { "userId", 7 } });
    open();
    // Checked before the count below, so that a request still on its way could not be overlooked.
    EXPECT_TRUE (clientSendsNothing (proc->apiClient));
    EXPECT_EQ (server.getRequests (storePaths::getPreset).size(), 1u);
}

TEST_F (PresetSavePanelTest, ThePackChooserListsThePackFoldersThenUserAndIsOnlyAMaintainersToChange)
{
    // Created out of alphabetical order on purpose of the check: the list must read Bass, Drums,
    // User with ids 1, 2, 3. No "User" folder is made, yet the entry is expected.
    makePackFolders ({ "Drums", "Bass" });

    const struct
    {
        const char* email;
        const char* pack; // of the record; null for none
        bool maintainer;
        // Zero is the combo box's value for no selection. It is expected for a maintainer whose
        // record names a pack that is not listed, while a record with no pack selects "User". For
        // an ordinary account the record's "Drums" is passed over in favour of "User", id 3.
        int selectedId;
        juce::String shown;
    } cases[] = {
        { ordinaryEmail, "Drums", false, 3, "User" },
        { maintainerEmail, "Drums", true, 2, "Drums" },
        { maintainerEmail, nullptr, true, 3, "User" },
        { maintainerEmail, "Elsewhere", true, 0, "" },
    };

    for (const auto& c : cases)
    {
        logIn (c.email);
        juce::NamedValueSet record;
        record.set ("userId", 3);

        // With no pack the property is left out altogether, which is a different case from an
        // empty one.
        if (c.pack != nullptr)
            record.set ("pack", c.pack);

        setRecord (record);
        open();

        runOnMessageThread ([&]
                            {
                                auto& chooser = panel->packChooser;
                                // An ASSERT, since the lines below read items 0 to 2 and mean
                                // little if the count is wrong.
                                ASSERT_EQ (chooser.getNumItems(), 3);
                                EXPECT_EQ (chooser.getItemText (0), "Bass");
                                EXPECT_EQ (chooser.getItemId (0), 1);
                                EXPECT_EQ (chooser.getItemText (1), "Drums");
                                EXPECT_EQ (chooser.getItemId (1), 2);
                                EXPECT_EQ (chooser.getItemText (2), "User");
                                EXPECT_EQ (chooser.getItemId (2), 3);

                                EXPECT_EQ (chooser.isEnabled(), c.maintainer) << c.email;
                                EXPECT_EQ (chooser.isTextEditable(), c.maintainer) << c.email;
                                EXPECT_EQ (chooser.getSelectedId(), c.selectedId) << (c.pack != nullptr ? c.pack : "none");
                                EXPECT_EQ (chooser.getText(), c.shown);
                                EXPECT_EQ (chooser.nameLabel.getText(), "pack");
                                Screen::deleteAllScreens();
                            });
    }
}

TEST_F (PresetSavePanelTest, LaysOutItsFieldsAndEnablesSavingOnlyForALoggedInUserAndSaysWhyToOthers)
{
    setRecord ({ { "userId", 3 } });

    // Logged out has to come first: the login is not undone between the rounds, only in TearDown.
    for (const bool loggedIn : { false, true })
    {
        if (loggedIn)
            logIn (ordinaryEmail);

        open();

        runOnMessageThread ([&]
                            {
                                ASSERT_NE (panel.getComponent(), nullptr);
                                // Shown in a top-level window of its own overlay.
                                auto* screen = dynamic_cast<Screen*> (panel->getTopLevelComponent());
                                // The cast gives null if the panel sits in some other kind of
                                // window, and the next line would then dereference it.
                                ASSERT_NE (screen, nullptr);
                                EXPECT_TRUE (screen->isOnDesktop());
                                EXPECT_TRUE (panel->isShowing());

                                EXPECT_EQ (panel->getLocalBounds(), juce::Rectangle<int> (0, 0, 300, 420));
                                EXPECT_EQ (panel->nameField.getBounds(), juce::Rectangle<int> (0, 30, 300, 20));
                                EXPECT_EQ (panel->packChooser.getBounds(), juce::Rectangle<int> (0, 75, 300, 20));
                                EXPECT_EQ (panel->tagsField.getBounds(), juce::Rectangle<int> (0, 120, 300, 20));
                                EXPECT_EQ (panel->commentsField.getBounds(), juce::Rectangle<int> (0, 165, 300, 60));
                                EXPECT_EQ (panel->saveButton.getBounds(), juce::Rectangle<int> (0, 229, 300, 30));
                                // The box keeps a margin of 4 on three sides of the 300 by 420
                                // panel: 4 + 292 = 296 across and 316 + 100 = 416 down.
                                EXPECT_EQ (panel->authorBox->getBounds(), juce::Rectangle<int> (4, 316, 292, 100));
                                EXPECT_EQ (panel->saveButton.getButtonText(), "save");
                                EXPECT_EQ (panel->saveButton.isEnabled(), loggedIn);

                                // The author box shows the logged-in user's own record.
                                EXPECT_EQ (panel->authorBox->getUserInfo(), proc->sharedData->userData);

                                // Disabled, it looks it, and a line under it says why.
                                EXPECT_EQ (panel->saveButton.getAlpha() < 1.0f, ! loggedIn);
                                EXPECT_EQ (panel->loginHint.isShowing(), ! loggedIn);
                                EXPECT_EQ (panel->loginHint.getText(), "Log in to save presets");
                                // The hint has to fit between the button and the author box. The
                                // button ends at 229 + 30 = 259 and the box starts at 316, so with
                                // the gap of 16 the hint must lie between 259 and 300.
                                EXPECT_GE (panel->loginHint.getY(), panel->saveButton.getBottom());
                                EXPECT_LE (panel->loginHint.getBottom(), panel->authorBox->getY() - 16);

                                if (! loggedIn)
                                    EXPECT_TRUE (writeSnapshot (*panel, "preset-save-panel-logged-out").existsAsFile());
                            });

        if (! loggedIn)
        {
            // A click on it still does nothing: no file, no upload, the panel stays.
            clickSave();
            // Runs whatever the click may have posted before the checks look for its effects.
            drainMessageQueue();
            EXPECT_TRUE (panelShowing());
            EXPECT_TRUE (server.getRequests (storePaths::uploadPreset).empty());
        }

        runOnMessageThread ([] { Screen::deleteAllScreens(); });
    }
}

//==============================================================================
// Saving.

TEST_F (PresetSavePanelTest, AnUnnamedPresetIsRefusedWithAMessageAndNothingIsWrittenOrSent)
{
    logIn (ordinaryEmail);
    setRecord ({ { "userId", 3 } });
    open();

    // Taken after the panel has opened, so that any difference later comes from the clicks.
    const auto filesBefore = listTree (userPresetsDir);
    PopUpWatch popUps;

    // "::" leaves no file name once the characters a file name cannot hold are gone.
    for (const auto* typed : { "name", "", "::" })
    {
        // The untouched placeholder "name" is refused just as an empty field is, so a user who
        // types nothing gets the message.
        runOnMessageThread ([&] { panel->nameField.setText (typed); });
        clickSave();
        // Comparing with a one-entry array also checks that each click brings up a single message.
        EXPECT_EQ (popUps.takeNew(), juce::StringArray ("You must name the preset")) << typed;
        EXPECT_TRUE (panelShowing()) << typed;
    }

    ASSERT_TRUE (clientSettles (proc->apiClient)); // a queued upload has gone out by then
    EXPECT_TRUE (server.getRequests (storePaths::uploadPreset).empty());
    EXPECT_EQ (listTree (userPresetsDir), filesBefore);
    EXPECT_TRUE (proc->reloads.isEmpty());
    // A refused save leaves the record alone. It started without a name, so this reads as empty
    // unless the placeholder was stored.
    runOnMessageThread ([this] { EXPECT_NE (proc->getStateTree()["name"].toString(), "name"); });
}

TEST_F (PresetSavePanelTest, AClickWhileTheProcessorLoadsDoesNothing)
{
    logIn (ordinaryEmail);
    setRecord ({ { "userId", 3 } });
    open();
    runOnMessageThread ([this] { panel->nameField.setText ("Beat 1"); });

    juce::MemoryBlock state;
    // The processor's own state is fed back to it below, which gives the load valid data.
    runOnMessageThread ([&] { proc->getStateInformation (state); });
    const auto filesBefore = listTree (userPresetsDir);
    PopUpWatch popUps;

    {
        // The load waits for the lock, so the processor stays busy meanwhile.
        const juce::ScopedLock held (proc->pluginLock);
        proc->setStateInformation (state.getData(), (int) state.getSize());
        // Waiting for the busy state makes sure the click falls inside the load and not before it.
        ASSERT_TRUE (waitFor ([&] { return proc->isBusy(); }, 3000));

        clickSave();
        EXPECT_TRUE (panelShowing());
        // Unlike an unnamed preset, a click during a load is dropped without a message.
        EXPECT_TRUE (popUps.takeNew().isEmpty());
    }

    // Reached only after the scope above has released the lock; waiting while still holding it
    // would time out.
    ASSERT_TRUE (waitFor ([&] { return ! proc->isBusy(); }, 5000));
    ASSERT_TRUE (clientSettles (proc->apiClient));
    EXPECT_TRUE (server.getRequests (storePaths::uploadPreset).empty());
    EXPECT_EQ (listTree (userPresetsDir), filesBefore);
    EXPECT_TRUE (proc->reloads.isEmpty());

    // Once the load is done, the same click saves.
    clickSave();
    // Shows that the load alone held back the first click, since neither the name nor the login
    // has changed.
    EXPECT_TRUE (waitFor ([&] { return ! panelShowing(); }));
    EXPECT_TRUE (presetFolder().getChildFile ("User/Beat 1.fx").existsAsFile());
}

// An ordinary account saves into "User" under the cleaned name, and the upload
// carries the file just written, not an older one of that name in another pack.
TEST_F (PresetSavePanelTest, SavingWritesTheCleanedNameIntoUserAndUploadsThatVeryFile)
{
    logIn (ordinaryEmail);
    makePackFolders ({ "Drums" });
    // Has the very file name that "Kick: Snare/1" is cleaned to, but in another pack, so an upload
    // that looked the preset up by name could pick this one.
    const auto older = presetFolder().getChildFile ("Drums/Kick Snare1.fx");
    const juce::String olderText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "<Preset name=\"Kick Snare1\" preset_name=\"Kick Snare1\" pack=\"Drums\"><asset/></Preset>\r\n");
    older.replaceWithText (olderText);
    // Sets the two files a day apart.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (1));

    // The record's pack and group are there to be overwritten: an ordinary account's save is
    // expected to turn "Drums" into "User" and "g" into an empty string.
    setRecord ({ { "userId", 3 }, { "name", "Old" }, { "pack", "Drums" }, { "group", "g" } });
    open();
    runOnMessageThread ([this]
                        {
                            // The colon and the slash cannot stand in a file name and are dropped
                            // with nothing put in their place, which gives "Kick Snare1".
                            panel->nameField.setText ("Kick: Snare/1");
                            panel->commentsField.setText ("punchy");
                        });
    clickSave();

    const auto saved = presetFolder().getChildFile ("User/Kick Snare1.fx");
    ASSERT_TRUE (waitFor ([&] { return saved.existsAsFile(); }));
    EXPECT_TRUE (waitFor ([&] { return ! panelShowing(); })); // and its window went with it
    runOnMessageThread ([] { EXPECT_TRUE (Screen::getOpenScreens().isEmpty()); });

    runOnMessageThread ([this]
                        {
                            const auto record = proc->getStateTree();
                            EXPECT_EQ (record["name"].toString(), "Kick Snare1");
                            EXPECT_EQ (record["preset_name"].toString(), "Kick Snare1");
                            // The tags field was not touched, so its placeholder text is what gets
                            // saved and uploaded.
                            EXPECT_EQ (record["tags"].toString(), "tags");
                            EXPECT_EQ (record["comments"].toString(), "punchy");
                            EXPECT_EQ (record["pack"].toString(), "User");
                            // Checked separately because a property that is absent also reads as
                            // an empty string on the next line.
                            EXPECT_TRUE (record.hasProperty ("group"));
                            EXPECT_EQ (record["group"].toString(), "");
                            EXPECT_EQ (record["product_name"].toString(), "Kettlerun");
                            EXPECT_EQ (record["product_version"].toString(), "8.30");

                            EXPECT_EQ (proc->reloads, juce::Array<bool> ({ false }));
                            EXPECT_TRUE (proc->presetFileNames.contains ("Kick Snare1"));
                        });

    const auto file = InternalPlugin::readPresetFile (saved);
    EXPECT_EQ (file["preset_name"].toString(), "Kick Snare1");
    EXPECT_EQ (file["product_version"].toString(), "8.30");

    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::uploadPreset));
    // The first upload has arrived by now; letting the client settle gives a second one time to
    // show up, so the count of one below means something.
    ASSERT_TRUE (clientSettles (proc->apiClient));
    const auto uploads = server.getRequests (storePaths::uploadPreset);
    ASSERT_EQ (uploads.size(), 1u);
    const auto& post = uploads[0];
    EXPECT_TRUE (post.contentType.startsWith ("multipart/form-data"));
    EXPECT_EQ (post.field ("name"), "Kick Snare1");
    EXPECT_EQ (post.field ("tags"), "tags");
    EXPECT_EQ (post.field ("pack"), "User");
    EXPECT_EQ (post.field ("product_version"), "8.30");

    // Points into post.parts, which stays alive because uploads is a local copy for the rest of
    // the test.
    juce::Array<const RecordedPart*> files;

    for (const auto& part : post.parts)
        if (part.name == "preset_file")
            files.add (&part);

    ASSERT_EQ (files.size(), 1);
    juce::MemoryBlock written;
    ASSERT_TRUE (saved.loadFileAsData (written));
    // The comparison is byte for byte with the file on disk, so neither the older preset nor a
    // freshly built text that differs would pass.
    EXPECT_EQ (files[0]->bytes, written);
    EXPECT_EQ (older.loadFileAsString(), olderText);
}

TEST_F (PresetSavePanelTest, AMaintainerSavesIntoTheChosenPack)
{
    logIn (maintainerEmail);
    makePackFolders ({ "Bass", "Drums" });
    // The record says "Bass" while the chooser is set to "Drums" below, so the test shows that the
    // chooser decides.
    setRecord ({ { "userId", 3 }, { "pack", "Bass" } });
    open();
    runOnMessageThread ([this]
                        {
                            panel->nameField.setText ("Groove 2");
                            panel->packChooser.setSelectedId (2); // "Drums"
                        });
    clickSave();

    const auto saved = presetFolder().getChildFile ("Drums/Groove 2.fx");
    ASSERT_TRUE (waitFor ([&] { return saved.existsAsFile(); }));
    // An ordinary account's save would have landed here.
    EXPECT_FALSE (presetFolder().getChildFile ("User/Groove 2.fx").exists());
    runOnMessageThread ([this]
                        {
                            EXPECT_EQ (proc->getStateTree()["pack"].toString(), "Drums");
                            // True for a maintainer, where the same save by an ordinary account
                            // notes false.
                            EXPECT_EQ (proc->reloads, juce::Array<bool> ({ true }));
                        });

    ASSERT_TRUE (server.waitForRequests (1, 5000, storePaths::uploadPreset));
    EXPECT_EQ (server.getRequests (storePaths::uploadPreset)[0].field ("pack"), "Drums");
}

// A save that writes no file is not reported as done: nothing is uploaded and the
// form stays for another try.
TEST_F (PresetSavePanelTest, ASaveThatWritesNothingSaysSoAndSendsNothing)
{
    logIn (ordinaryEmail);
    // A plain file where the "User" pack's folder should be.
    presetFolder().createDirectory();
    // With a plain file of that name in the way, the folder cannot be created and the preset has
    // nowhere to go.
    presetFolder().getChildFile ("User").replaceWithText ("not a folder");

    setRecord ({ { "userId", 3 } });
    open();
    runOnMessageThread ([this] { panel->nameField.setText ("Beat 1"); });
    PopUpWatch popUps;
    clickSave();

    // Read straight after the click without waiting, so the message has to come up while the click
    // is being handled.
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("The preset could not be saved"));
    EXPECT_TRUE (panelShowing());
    // Without this wait an upload still in the queue would escape the check below.
    ASSERT_TRUE (clientSettles (proc->apiClient));
    EXPECT_TRUE (server.getRequests (storePaths::uploadPreset).empty());
    EXPECT_TRUE (proc->reloads.isEmpty());
}
} // namespace
