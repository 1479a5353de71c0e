// Snapshots of the panels, the message pop-up and the keyboard, each with a
// live processor behind it.
#include "ui/Snapshot.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "library/PresetSavePanel.h"
#include "support/TestHelpers.h"
#include "ui/editor/Screen.h"
#include "ui/look/DisplayWindow.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_MidiKeyboardComponent.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// Returns void because ASSERT_TRUE needs it. A missing file ends the helper before the image is
// loaded.
void expectPanelSnapshotWithDetail (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// A content with some text and a control, as a panel's view has.
struct PanelSnapshotContent : juce::Component
{
    PanelSnapshotContent()
    {
        addAndMakeVisible (label);
        addAndMakeVisible (button);
        // Comes last because setSize() calls resized() at once, which lays out the two children.
        // The content thus has its size before a window takes it in.
        setSize (300, 180);
    }

    void resized() override
    {
        label.setBounds (10, 10, 280, 24);
        button.setBounds (10, 50, 120, 28);
    }

    juce::Label label { "label", "Panel content" };
    juce::TextButton button { "Button" };
};
} // namespace

TEST (Snapshot, Keyboard)
{
    // Declared before the keyboard, which is built on proc->keyboardState, so the state outlives
    // the view.
    testing_support::MessageThreadOwned<KettlerunProc> proc;
    juce::Component parent;
    std::unique_ptr<TH_MidiKeyboardComponent> keyboard;

    runOnMessageThread ([&]
    {
        keyboard = std::make_unique<TH_MidiKeyboardComponent> (proc->keyboardState);
        parent.setSize (100, 600);
        parent.addAndMakeVisible (*keyboard);
        keyboard->setBounds (0, 0, 100, 600);
        keyboard->setKeyWidth (24.0f);
        // Integer division finds the next C strictly above the lowest visible key: 40 gives 12 *
        // (40 / 12 + 1) = 48, and 36, a C itself, also gives 48. The notes below are then E (52)
        // and F sharp (54), near the visible start of the keyboard.
        const auto c = 12 * (keyboard->getLowestVisibleKey() / 12 + 1);
        proc->keyboardState.noteOn (1, c + 4, 1.0f); // a white key
        proc->keyboardState.noteOn (1, c + 6, 1.0f); // a black key
    });
    // Called off the message thread, so the view can react to the two notes before it is drawn.
    testing_support::letTimersRun (150);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        file = testing_support::writeSnapshot (parent, "keyboard");
        // The view goes while the state it was built on still lives. The notes are released after
        // that, so the release cannot show in the picture.
        keyboard.reset();
        proc->keyboardState.allNotesOff (1);
    }));
    expectPanelSnapshotWithDetail (file);
}

TEST (Snapshot, SettingsWindowOnScreen)
{
    testing_support::MessageThreadOwned<KettlerunProc> proc;
    // A SafePointer turns null if the screen is deleted during the wait, so the assert below fails
    // instead of a dangling pointer being drawn.
    juce::Component::SafePointer<Screen> screen;

    runOnMessageThread ([&] { screen = new Screen (new SettingsWindow ("Settings", new PanelSnapshotContent())); });
    testing_support::letTimersRun (150);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        ASSERT_NE (screen, nullptr);
        file = testing_support::writeSnapshot (*screen, "settings-window-on-screen");
        // The test holds no owning pointer, so it deletes the screen by hand once the picture is
        // written.
        delete screen.getComponent();
    }));
    expectPanelSnapshotWithDetail (file);
}

TEST (Snapshot, DisplayWindow)
{
    testing_support::MessageThreadOwned<KettlerunProc> proc;
    juce::File file;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The window is built, drawn and destroyed within one message-thread call. No timer
        // callback gets in between, so the picture shows its first state.
        std::unique_ptr<DisplayWindow> window (new DisplayWindow ("Saved"));
        file = testing_support::writeSnapshot (*window, "display-window");
    }));
    expectPanelSnapshotWithDetail (file);
}

TEST (Snapshot, PresetSavePanel)
{
    testing_support::MessageThreadOwned<KettlerunProc> proc;
    juce::Component::SafePointer<SettingsWindow> window;

    runOnMessageThread ([&]
    {
        // A ValueTree is a handle. Copying it into record does not copy the properties, so the
        // writes below go to the tree that getStateTree() returned.
        auto record = proc->getStateTree();
        record.setProperty ("userId", 1, nullptr); // described by the store: no request
        record.setProperty ("preset_name", "Beat 1", nullptr);
        record.setProperty ("tags", "dry, tight", nullptr);
        window = new SettingsWindow ("Save Preset", new PresetSavePanel (proc.object.get()));
        // No pointer to this screen is kept, which is why the test ends with
        // Screen::deleteAllScreens().
        new Screen (window.getComponent());
    });
    testing_support::letTimersRun (150);

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // The window may have been closed during the wait, and the SafePointer would then be null.
        ASSERT_NE (window, nullptr);
        file = testing_support::writeSnapshot (*window, "preset-save-panel");
        Screen::deleteAllScreens();
    }));
    expectPanelSnapshotWithDetail (file);
}
