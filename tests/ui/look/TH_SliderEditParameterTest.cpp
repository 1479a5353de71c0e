/*
 * Takes the last entry of a slider's parameter menu from its place in the list to the overlay it
 * opens. The menu is built and read without being shown, its result id is given straight to the
 * slider, and the overlay that appears is opened up layer by layer to the parameter being edited.
 * All of it runs in one message-thread call, and the overlay is deleted before that call ends.
 */
#include "core/ParameterEditor.h"
#include "engine/KettlerunProc.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "ui/look/TH_Slider.h"

#include "core/TestProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

TEST (TH_SliderEditParameter, LastItemOpensTheParameterEditorOnAnOverlay)
{
    MessageThreadOwned<KettlerunProc> proc;

    runOnMessageThread ([&]
                        {
                            MidiParam* crossfade = nullptr;

                            // The lookup goes by name and allows for ids that give no parameter.
                            // It does not stop at a match, so a later parameter of the same name
                            // would win.
                            for (int i = 0; i < proc->getParameterCount(); ++i)
                                if (auto* p = proc->getParameterById (i); p != nullptr && p->getName() == "Crossfade")
                                    crossfade = p;

                            ASSERT_NE (crossfade, nullptr);
                            TH_Slider slider (crossfade);
                            slider.setSliderName ("Crossfade");
                            slider.setSize (60, 60);

                            const auto menu = slider.createParameterMenu();
                            juce::PopupMenu::Item last;

                            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                                last = it.getItem();

                            EXPECT_EQ (last.text, "Edit Parameter");
                            EXPECT_EQ (last.itemID, 12);
                            EXPECT_EQ (last.subMenu, nullptr);
                            EXPECT_EQ (last.customComponent, nullptr);

                            // With no overlay open beforehand, the single one found below must
                            // come from the menu result.
                            ASSERT_TRUE (Screen::getOpenScreens().isEmpty());
                            slider.handleParameterMenuResult (12);

                            const auto screens = Screen::getOpenScreens();
                            ASSERT_EQ (screens.size(), 1);
                            auto* panel = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
                            ASSERT_NE (panel, nullptr);
                            EXPECT_EQ (panel->getTitle(), "Parameter");
                            EXPECT_EQ (panel->getWidth(), 440);
                            EXPECT_EQ (panel->getHeight(), 440);

                            auto* editor = dynamic_cast<ParameterEditor*> (panel->getContent());
                            ASSERT_NE (editor, nullptr);
                            EXPECT_EQ (editor->param.get(), crossfade);
                            EXPECT_TRUE (editor->isShowing());

                            // Deletes the overlay while the slider and the parameter still exist.
                            // From here on panel and editor point to deleted objects.
                            Screen::deleteAllScreens();
                            EXPECT_TRUE (Screen::getOpenScreens().isEmpty());
                        });
}
} // namespace
