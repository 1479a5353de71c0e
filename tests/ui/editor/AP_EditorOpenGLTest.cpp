#include "ui/editor/AP_Editor.h"

#include "ui/editor/EditorStage.h"

#include "support/ShownView.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownView;
using testing_support::waitFor;
using testing_support::WhiteView;

namespace
{
using AP_EditorOpenGL = testing_support::EditorStageTest;

int apEditorRendererThreads()
{
    const auto names = testing_support::osThreadNames();
    return (int) std::count (names.begin(), names.end(), juce::String ("OpenGL Renderer"));
}

struct AP_EditorOpenGLRound
{
    bool native = false;
    int renderersWhileOpen = 0; // threads so named while the editor shows
};

// Opens a root editor in a window, waits up to 5 s for a native context, closes it.
bool apEditorOpenGLRound (KettlerunProc& proc, AP_EditorOpenGLRound& round)
{
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<ShownView> shown;

    if (! runOnMessageThread ([&]
    {
        editor = std::make_unique<AP_Editor> (new WhiteView (700, 550), &proc);
        shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (30, 30, editor->getWidth(), editor->getHeight()));
    }))
        return false;

    round.native = waitFor ([&]
    {
        bool has = false;
        runOnMessageThread ([&] { has = editor->hasNativeOpenGLContext(); });
        return has;
    }, 5000);

    round.renderersWhileOpen = apEditorRendererThreads();

    // As a host closes it: the editor goes while its window still shows it.
    return runOnMessageThread ([&]
    {
        editor.reset();
        shown.reset();
    });
}

TEST_F (AP_EditorOpenGL, RootEditorDrawsThroughOpenGLWhateverWasStored)
{
    if (! AP_Editor::displayOffersOpenGL())
        GTEST_SKIP() << "the display has no GLX";

    int driverThreads = -1;

    for (auto stored : { juce::var(), juce::var (false), juce::var (true) })
    {
        SCOPED_TRACE (stored.toString());
        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto tree = proc->sharedData->getProductUserTree();

            if (stored.isVoid())
                tree.removeProperty ("useGL", nullptr);
            else
                tree.setProperty ("useGL", stored, nullptr);
        }));

        AP_EditorOpenGLRound round;
        ASSERT_TRUE (apEditorOpenGLRound (*proc, round));
        EXPECT_TRUE (round.native);

        bool written = false;
        runOnMessageThread ([&] { written = (bool) proc->sharedData->getProductUserTree()["useGL"]; });
        EXPECT_TRUE (written);

        // The framework's renderer thread ends with the last editor. The GL driver's
        // own worker threads, started from it, inherit its name and stay for the
        // process; they are made once, so later editors add none.
        EXPECT_TRUE (waitFor ([&] { return apEditorRendererThreads() == round.renderersWhileOpen - 1; }, 2000))
            << testing_support::osThreadNames().joinIntoString (", ");

        if (driverThreads < 0)
            driverThreads = apEditorRendererThreads();
        else
            EXPECT_EQ (apEditorRendererThreads(), driverThreads);
    }
}

TEST_F (AP_EditorOpenGL, DebugToggleDetachesAndReattachesTheContext)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        proc->sharedData->debugMode = true;
        AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
        editor.resized();

        EXPECT_EQ (editor.openGLToggle.getParentComponent(), &editor);
        EXPECT_TRUE (editor.openGLToggle.isVisible());
        EXPECT_EQ (editor.openGLToggle.getButtonText(), "openGL");
        EXPECT_EQ (editor.openGLToggle.getBounds(), juce::Rectangle<int> (304, 30, 60, 20));
        EXPECT_EQ (editor.layout.debugButton.getParentComponent(), &editor.layout);

        const bool offered = AP_Editor::displayOffersOpenGL();
        EXPECT_EQ (editor.isOpenGLAttached(), offered);

        editor.openGLToggle.setToggleState (false, juce::dontSendNotification);
        editor.openGLToggle.onClick();
        EXPECT_FALSE (editor.isOpenGLAttached());

        editor.openGLToggle.setToggleState (true, juce::dontSendNotification);
        editor.openGLToggle.onClick();
        EXPECT_EQ (editor.isOpenGLAttached(), offered);

        editor.setOpenGL (false);
        EXPECT_FALSE (editor.isOpenGLAttached());
        proc->sharedData->debugMode = false;
    }));
}

// Own entry in tests/ui/Look.cmake, on a server started without GLX.
TEST_F (AP_EditorOpenGL, WithoutGlxTheEditorStaysOnSoftwareRendering)
{
    if (AP_Editor::displayOffersOpenGL())
        GTEST_SKIP() << "the display answers GLX";

    AP_EditorOpenGLRound round;
    ASSERT_TRUE (apEditorOpenGLRound (*proc, round));
    EXPECT_FALSE (round.native);
    EXPECT_EQ (round.renderersWhileOpen, 0);

    bool written = true;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto tree = proc->sharedData->getProductUserTree();
        ASSERT_TRUE (tree.hasProperty ("useGL"));
        written = (bool) tree["useGL"];
    }));
    EXPECT_FALSE (written);
    EXPECT_EQ (apEditorRendererThreads(), 0);
}
} // namespace
