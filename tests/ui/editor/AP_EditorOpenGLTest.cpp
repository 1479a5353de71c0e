#include "ui/editor/AP_Editor.h"

#include "ui/editor/EditorStage.h"

#include "support/ShownView.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownView;
using testing_support::waitFor;
using testing_support::WhiteView;

namespace
{
using AP_EditorOpenGL = testing_support::EditorStageTest;

// The ids of this process's threads named "OpenGL Renderer", lowest first.
juce::Array<int> apEditorRendererThreads()
{
    juce::Array<int> ids;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "OpenGL Renderer")
            ids.addUsingDefaultSort (task.getFileName().getIntValue());

    return ids;
}

bool apEditorThreadAlive (int id)
{
    return juce::File ("/proc/self/task/" + juce::String (id)).isDirectory();
}

struct AP_EditorOpenGLRound
{
    // A native context when the round looked, after its renderer was known.
    bool native = false;
    // GL_RENDERER of the editor's context, empty when none was made.
    juce::String rendererName;
    // Still drawing through OpenGL once the editor knew its renderer.
    bool attachedAfterwards = false;
    // The framework's renderer thread of this editor, 0 when none came.
    int renderer = 0;
};

// Opens a root editor in a window, waits up to 5 s for its context to know its
// renderer, lets the editor's timer act on it once, closes the editor.
// chooseOpenGL switches OpenGL off and on as the debug toggle does first.
// The GL driver's worker threads, started from the renderer thread, inherit its
// name and stay for the process; the renderer is the first new thread of that
// name, as it starts the driver's.
bool apEditorOpenGLRound (KettlerunProc& proc, AP_EditorOpenGLRound& round, bool chooseOpenGL = false)
{
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<ShownView> shown;
    const auto before = apEditorRendererThreads();

    if (! runOnMessageThread ([&]
    {
        editor = std::make_unique<AP_Editor> (new WhiteView (700, 550), &proc);
        shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (30, 30, editor->getWidth(), editor->getHeight()));

        if (chooseOpenGL)
        {
            editor->setOpenGL (false);
            editor->setOpenGL (true);
        }
    }))
        return false;

    // Chosen by hand, the context made anew must be there too (the name may
    // come from the one the editor attached first).
    waitFor ([&]
    {
        bool native = ! chooseOpenGL;

        if (chooseOpenGL)
            runOnMessageThread ([&] { native = editor->hasNativeOpenGLContext(); });

        return native && editor->renderer.getRendererName().isNotEmpty();
    }, 5000);
    round.rendererName = editor->renderer.getRendererName();

    for (auto id : apEditorRendererThreads())
    {
        if (! before.contains (id))
        {
            round.renderer = id;
            break;
        }
    }

    // As a host closes it: the editor goes while its window still shows it.
    return runOnMessageThread ([&]
    {
        round.native = editor->hasNativeOpenGLContext();
        editor->timerCallback();
        round.attachedAfterwards = editor->isOpenGLAttached() && editor->hasNativeOpenGLContext();
        editor.reset();
        shown.reset();
    });
}

TEST (AP_EditorOpenGLRenderer, SoftwareRasterisersAreToldFromHardware)
{
    const struct
    {
        const char* name;
        bool software;
    } cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Mesa X11 swrast", true },
        { "Software Rasterizer", true },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false },
        { "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AP_Editor::isSoftwareRenderer (c.name), c.software) << c.name;
}

// A root editor draws through OpenGL where the display's renderer is hardware,
// and stays on software drawing where it is a software rasteriser (which takes
// far more processor time than the software renderer), whatever "useGL" held;
// what it writes back says how it drew.
TEST_F (AP_EditorOpenGL, RootEditorDrawsThroughOpenGLOnlyOnAHardwareRenderer)
{
    if (! AP_Editor::displayOffersOpenGL())
        GTEST_SKIP() << "the display has no GLX";

    const auto displayRenderer = AP_Editor::displayRendererName();
    ASSERT_TRUE (displayRenderer.isNotEmpty()) << "a display with GLX names its renderer";
    const bool software = AP_Editor::isSoftwareRenderer (displayRenderer);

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
        EXPECT_EQ (round.native, ! software) << displayRenderer;
        EXPECT_EQ (round.attachedAfterwards, ! software) << displayRenderer;

        bool written = software;
        runOnMessageThread ([&] { written = (bool) proc->sharedData->getProductUserTree()["useGL"]; });
        EXPECT_EQ (written, ! software);

        if (software)
        {
            // No context, no renderer thread.
            EXPECT_TRUE (round.rendererName.isEmpty());
            EXPECT_EQ (round.renderer, 0);
        }
        else
        {
            // The renderer thread ends with the last editor.
            EXPECT_EQ (round.rendererName, displayRenderer);
            ASSERT_NE (round.renderer, 0);
            EXPECT_TRUE (waitFor ([&] { return ! apEditorThreadAlive (round.renderer); }));
        }
    }
}

// OpenGL switched on by hand (the debug toggle) stays on whatever the renderer.
TEST_F (AP_EditorOpenGL, OpenGLChosenByHandStaysOnASoftwareRenderer)
{
    if (! AP_Editor::displayOffersOpenGL())
        GTEST_SKIP() << "the display has no GLX";

    AP_EditorOpenGLRound round;
    ASSERT_TRUE (apEditorOpenGLRound (*proc, round, true));
    ASSERT_TRUE (round.rendererName.isNotEmpty());
    EXPECT_TRUE (round.native);
    EXPECT_TRUE (round.attachedAfterwards) << round.rendererName;

    bool written = false;
    runOnMessageThread ([&] { written = (bool) proc->sharedData->getProductUserTree()["useGL"]; });
    EXPECT_TRUE (written);

    // The renderer thread ends with the editor.
    ASSERT_NE (round.renderer, 0);
    EXPECT_TRUE (waitFor ([&] { return ! apEditorThreadAlive (round.renderer); }));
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
        const bool software = AP_Editor::isSoftwareRenderer (AP_Editor::displayRendererName());
        EXPECT_EQ (editor.isOpenGLAttached(), offered && ! software);
        EXPECT_EQ (editor.openGLToggle.getToggleState(), editor.isOpenGLAttached());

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
    EXPECT_EQ (round.renderer, 0);

    bool written = true;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        const auto tree = proc->sharedData->getProductUserTree();
        ASSERT_TRUE (tree.hasProperty ("useGL"));
        written = (bool) tree["useGL"];
    }));
    EXPECT_FALSE (written);
    EXPECT_TRUE (apEditorRendererThreads().isEmpty());
}
} // namespace
