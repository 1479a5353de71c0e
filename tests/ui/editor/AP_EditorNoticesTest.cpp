// The shared data is made by the first processor, when no editor (and maybe no
// display) exists: a pack dropped into userRoot that failed to install then is named
// to the user in the pop-up once an editor is on screen, and only once.
#include "ui/editor/AP_Editor.h"

#include "library/ZipTestArchives.h"
#include "ui/Snapshot.h"
#include "ui/editor/EditorStage.h"
#include "ui/look/DisplayWindow.h"

#include "support/ShownMessages.h"
#include "support/ShownView.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
class AP_EditorNotices : public EditorStageTest
{
protected:
    void SetUp() override
    {
        if (! hasPrivateHome())
            GTEST_SKIP() << "run through ctest, which gives each test a private home";

        // Dropped before the first processor makes the shared data. Its second entry
        // is refused: a pack writes no file loose in userRoot.
        zip_test_archives::writeZip (userRoot.getChildFile ("Drum Pack.zip"),
                                     { "Presets/Kettlerun/Drums/Beat.fx", "readme.txt" });
        popUpsBefore = shownPopUpCount();
        EditorStageTest::SetUp();
    }

    int popUpsBefore = 0;
    const juce::String notice { "Install Failed: Drum Pack.zip (kept in Failed Packs)" };
};

TEST_F (AP_EditorNotices, ADroppedPackThatFailedIsNamedOnceTheFirstEditorShows)
{
    EXPECT_TRUE (userRoot.getChildFile ("Failed Packs/Drum Pack.zip").existsAsFile());
    EXPECT_TRUE (userRoot.getChildFile ("Presets/Kettlerun/Drums/Beat.fx").existsAsFile());

    // Nothing reaches the desktop while no editor exists.
    letTimersRun (500);
    EXPECT_EQ (shownPopUpsFrom (popUpsBefore), juce::StringArray());

    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<ShownView> shown;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor = std::make_unique<AP_Editor> (new WhiteView (viewWidth, viewHeight), proc.get());
        editor->setOpenGL (false);
        shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (40, 40, editor->getWidth(), editor->getHeight()));
    }));

    EXPECT_TRUE (popUpShows (notice, 5000));

    // A second editor shows nothing more.
    std::unique_ptr<AP_Editor> second;
    std::unique_ptr<ShownView> secondShown;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        second = std::make_unique<AP_Editor> (new WhiteView (viewWidth, viewHeight), proc.get());
        second->setOpenGL (false);
        secondShown = std::make_unique<ShownView> (*second, juce::Rectangle<int> (60, 60, second->getWidth(), second->getHeight()));
    }));
    letTimersRun (5 * AP_Editor::timerPeriodMs);
    EXPECT_EQ (shownPopUpsFrom (popUpsBefore), juce::StringArray ({ notice }));

    juce::File file;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        secondShown.reset();
        second.reset();
        shown.reset();
        editor.reset();

        std::unique_ptr<DisplayWindow> window (new DisplayWindow (notice));
        file = writeSnapshot (*window, "failed-pack-notice");
    }));
    EXPECT_TRUE (file.existsAsFile());
}
} // namespace
