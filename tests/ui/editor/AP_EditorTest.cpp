#include "ui/editor/AP_Editor.h"

#include "core/TestProcessor.h"
#include "ui/editor/EditorStage.h"
#include "ui/look/StyleSheet.h"

#include "support/ShownView.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::ShownView;
using testing_support::waitFor;
using testing_support::WhiteView;

namespace
{
using AP_EditorTest = testing_support::EditorStageTest;

// A white view that counts its paints.
struct AP_EditorCountingView : WhiteView
{
    using WhiteView::WhiteView;
    void paint (juce::Graphics& g) override
    {
        WhiteView::paint (g);
        ++paints;
    }
    std::atomic<int> paints { 0 };
};

StyleSheet& apEditorTestSheet()
{
    MySharedData::ensureStyleSheet();
    return dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
}

int apEditorTallestUserArea()
{
    int tallest = 0;

    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, d.userArea.getHeight());

    return tallest;
}

TEST (AP_EditorScale, NarrowestDisplayBelow1280SetsTheGlobalScale)
{
    const struct
    {
        juce::Array<int> widths;
        float scale;
    } cases[] = { { { 1024 }, 0.8f }, { { 1920, 1280 }, 1.0f }, { { 800 }, 0.625f }, { { 1920, 1024 }, 0.8f },
                  { {}, 1.0f }, { { 0, 2560 }, 1.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (AP_Editor::globalScaleFor (c.widths), c.scale) << c.widths.size();
}

TEST_F (AP_EditorTest, SizeLimitsAspectAndStoredWidth)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto tallest = apEditorTallestUserArea();

        const struct
        {
            int storedWidth, width, height;
        } cases[] = { { 0, 708, 584 }, { 1000, 1000, 824 }, { 1300, 1179, 972 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.storedWidth);

            if (c.storedWidth == 1300 && tallest != 1024)
                continue; // the case needs the suite's 1024-high screen

            proc->sharedData->saveWindowSize (proc->getName(), { 0, 0, c.storedWidth, 0 });
            AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());

            EXPECT_EQ (editor.getWidth(), c.width);
            EXPECT_EQ (editor.getHeight(), c.height);
            EXPECT_EQ (editor.layout.getBounds(), juce::Rectangle<int> (0, 0, 708, 584));
            EXPECT_NEAR (editor.layout.getTransform().mat00, (float) c.width / 708.0f, 1.0e-5f);

            auto* constrainer = editor.getConstrainer();
            ASSERT_NE (constrainer, nullptr);
            EXPECT_EQ (constrainer->getMinimumWidth(), 472);
            EXPECT_EQ (constrainer->getMinimumHeight(), 389);
            EXPECT_EQ (constrainer->getMaximumWidth(), 1416);
            EXPECT_EQ (constrainer->getMaximumHeight(), 1168);
            EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 708.0 / 584.0);
            EXPECT_TRUE (editor.isResizable());
        }

        EXPECT_NEAR ((float) 1000 / 708.0f, 1.41243f, 1.0e-5f);
    }));
}

// Dragging the resize corner past the display's bottom grows the editor only
// as far as the display reaches, at its aspect, so the corner stays in reach;
// shrinking from there still works.
TEST_F (AP_EditorTest, ResizeCornerStopsAtTheEdgeOfTheDisplay)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
        editor.setOpenGL (false);
        const auto start = editor.getBounds();
        ShownView shown (editor, { area.getX() + 20, area.getBottom() - start.getHeight() - 100, start.getWidth(), start.getHeight() });

        juce::ResizableCornerComponent* corner = nullptr;

        for (auto* child : editor.getChildren())
            if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
                corner = c;

        ASSERT_NE (corner, nullptr);
        auto& window = shown.getWindow();
        const auto from = window.getLocalPoint (corner, corner->getLocalBounds().getCentre());

        shown.drag (from, from + juce::Point<int> (300, 400), &window);
        const auto grown = editor.getScreenBounds();
        EXPECT_LE (grown.getBottom(), area.getBottom());
        EXPECT_GE (grown.getBottom(), area.getBottom() - 3) << "grown as far as the display reaches";
        EXPECT_NEAR ((double) grown.getWidth() / grown.getHeight(), (double) start.getWidth() / start.getHeight(), 0.01);

        // Back up and left: smaller again (the window follows the editor, as
        // the standalone's does).
        window.setSize (editor.getWidth(), editor.getHeight());
        const auto cornerNow = window.getLocalPoint (corner, corner->getLocalBounds().getCentre());
        shown.drag (cornerNow, cornerNow - juce::Point<int> (100, 100), &window);
        EXPECT_LT (editor.getHeight(), grown.getHeight());
        EXPECT_GE (editor.getWidth(), editor.getConstrainer()->getMinimumWidth());
    }));
}

TEST_F (AP_EditorTest, ViewThatResizesItselfKeepsTheWidthAndTakesTheNewAspect)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto* view = new WhiteView (viewWidth, viewHeight);
        AP_Editor editor (view, proc.get());
        editor.setSize (1062, 876);

        view->setSize (600, 400); // header 608 x 434
        EXPECT_EQ (editor.getWidth(), 1062);
        EXPECT_EQ (editor.getHeight(), (int) (434.0f * (1062.0f / 608.0f)));
        EXPECT_DOUBLE_EQ (editor.getConstrainer()->getFixedAspectRatio(), 608.0 / 434.0);
    }));
}

TEST_F (AP_EditorTest, ClosingSavesTheSchemeAndWidthAndReopeningRestoresThem)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& sheet = apEditorTestSheet();
        const auto chosen = juce::Colour (0xff2a5c8d);

        {
            AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
            sheet.setSeedColor (chosen, 0.25f, 0.5f); // as the colour panel does
            editor.setSize (900, 742);
        }

        auto tree = proc->sharedData->getProductUserTree();
        EXPECT_EQ (tree.getType().toString(), "Kettlerun");
        EXPECT_EQ (tree["UISeedColor"].toString(), "ff2a5c8d");
        EXPECT_FLOAT_EQ ((float) tree["contrast"], 0.5f);
        EXPECT_FLOAT_EQ ((float) tree["sat"], 0.25f);
        EXPECT_TRUE (tree.hasProperty ("useGL"));
        EXPECT_EQ (proc->sharedData->getWindowSize ("Kettlerun"), juce::Rectangle<int> (0, 0, 900, 742));

        tree.setProperty ("UISeedColor", "ff2a5c8d", nullptr);
        sheet.setSeedColor (juce::Colour (0xff808080), 0.0f, 0.0f);

        {
            AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
            EXPECT_EQ (editor.getWidth(), 900);
            EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColorId), chosen);
            EXPECT_FLOAT_EQ (sheet.saturation, 0.25f);
            EXPECT_FLOAT_EQ (sheet.contrast, 0.5f);
        }

        // A seed with leading zero digits is written without them.
        {
            AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
            sheet.setSeedColor (juce::Colour (0x0000a0b0), 0.0f, 0.0f);
        }
        EXPECT_EQ (tree["UISeedColor"].toString(), "a0b0");

        // An empty seed leaves the scheme as it is.
        tree.setProperty ("UISeedColor", "", nullptr);
        sheet.setSeedColor (juce::Colour (0xff406020), 0.0f, 0.0f);
        {
            AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
            EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColorId), juce::Colour (0xff406020));
        }
    }));
}

TEST_F (AP_EditorTest, NonRootEditorRestoresOnlyItsWidth)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& sheet = apEditorTestSheet();
        testing_support::TestProcessor effect ("Test Effect");
        ASSERT_FALSE (effect.isRoot);

        auto tree = proc->sharedData->getProductUserTree();
        tree.setProperty ("UISeedColor", "ff10e0a0", nullptr);
        proc->sharedData->saveWindowSize ("Test Effect", { 0, 0, 500, 0 });
        const auto before = sheet.findColour (StyleSheet::seedColorId);

        AP_Editor editor (new WhiteView (viewWidth, viewHeight), &effect);
        EXPECT_EQ (sheet.findColour (StyleSheet::seedColorId), before);
        EXPECT_FALSE (editor.isOpenGLAttached());
        EXPECT_EQ (editor.openGLToggle.getParentComponent(), nullptr);
        EXPECT_EQ (editor.getWidth(), 500);
        EXPECT_EQ (editor.getHeight(), (int) (500.0f / (708.0f / 584.0f)));
    }));
}

TEST_F (AP_EditorTest, ProcessorWithoutAViewOpensAndClosesInAWindow)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        testing_support::TestProcessor effect ("Viewless Effect");
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        EXPECT_EQ (editor->getWidth(), 408);
        EXPECT_EQ (editor->getHeight(), 334);

        {
            ShownView shown (*editor, { 60, 60, 408, 334 });
            EXPECT_TRUE (editor->isShowing());
        }

        effect.editorBeingDeleted (editor.get());
        editor.reset();
    }));
}

// A host's view of the "Enabled" parameter.
struct AP_EditorHostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index == watched)
            (value > 0.5f ? ons : offs)++;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    int watched = -1;
    std::atomic<int> ons { 0 }, offs { 0 };
};

// The press and its release are sent in one message-thread call: the test's
// pointer presses no real button, and the framework reads the real button state
// again on some focus changes, which would release a press held across calls.
TEST_F (AP_EditorTest, LivePressesEnableWhileHeldAnywhereInTheWindow)
{
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<ShownView> shown;
    AP_EditorHostListener host;
    juce::AudioProcessorParameter* hostEnabled = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        editor = std::make_unique<AP_Editor> (new WhiteView (viewWidth, viewHeight), proc.get());
        shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (40, 40, editor->getWidth(), editor->getHeight()));

        // The host sees "Enabled" through the processor's own registered parameter of that name.
        for (auto* p : proc->getParameters())
            if (p->getName (100) == "Enabled")
                hostEnabled = p;

        ASSERT_NE (hostEnabled, nullptr);
        host.watched = hostEnabled->getParameterIndex();
        proc->addListener (&host);
        proc->enabledParam.setValueNotifyingHost (0.0f);
        proc->liveParam.setValueNotifyingHost (1.0f);
    }));
    ASSERT_NE (hostEnabled, nullptr);
    EXPECT_TRUE (waitFor ([&] { return host.offs.load() > 0; }, 5000));

    for (auto target : { 0, 1 })
    {
        SCOPED_TRACE (target);
        const int offsBefore = host.offs.load();

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            auto* c = target == 0 ? editor->layout.getView() : static_cast<juce::Component*> (&editor->layout.menuButton);
            EXPECT_EQ (proc->enabledParam.getValue(), 0.0f);
            shown->mouseDown ({ 5, 5 }, c);
            EXPECT_EQ (proc->enabledParam.getValue(), 1.0f);
            EXPECT_EQ (hostEnabled->getValue(), 1.0f); // what the host reads when it is told
            shown->mouseUp ({ 5, 5 }, c);
            EXPECT_EQ (proc->enabledParam.getValue(), 0.0f);
            EXPECT_EQ (hostEnabled->getValue(), 0.0f);
            juce::PopupMenu::dismissAllActiveMenus(); // the menu button's own click opens the menu
        }));

        // The host is told of the change.
        EXPECT_TRUE (waitFor ([&] { return host.offs.load() > offsBefore; }, 5000));
    }

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // Without "Live" the mouse leaves "Enabled" as it is, either way.
        proc->liveParam.setValueNotifyingHost (0.0f);

        for (auto value : { 0.0f, 1.0f })
        {
            proc->enabledParam.setValueNotifyingHost (value);
            shown->mouseDown ({ 5, 5 }, editor->layout.getView());
            EXPECT_EQ (proc->enabledParam.getValue(), value);
            shown->mouseUp ({ 5, 5 }, editor->layout.getView());
            EXPECT_EQ (proc->enabledParam.getValue(), value);
        }

        proc->removeListener (&host);
        shown.reset();
        editor.reset();
    }));
}

TEST_F (AP_EditorTest, MovedWindowRepaintsAndAStillOneDoesNot)
{
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<ShownView> shown;
    AP_EditorCountingView* view = nullptr;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        view = new AP_EditorCountingView (viewWidth, viewHeight);
        editor = std::make_unique<AP_Editor> (view, proc.get());
        shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (30, 30, editor->getWidth(), editor->getHeight()));

        EXPECT_EQ (editor->getTimerInterval(), 100);
        EXPECT_EQ (editor->layout.notification->getTimerInterval(), 100);
        EXPECT_EQ (editor->layout.cpuMeter->getTimerInterval(), 100);
        EXPECT_EQ (editor->layout.metronome.getTimerInterval(), 50);
        EXPECT_EQ (editor->layout.metronome.display.getTimerInterval(), 50);
    }));

    // Stillness is counted in ticks of a 100 ms timer of the test's own on the
    // message thread, beside the editor's timers and the window's repaints:
    // on a busy machine the loop turns late, and milliseconds would say
    // nothing about what it has run meanwhile.
    struct TickCounter : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        std::atomic<int> ticks { 0 };
    };

    TickCounter counter;
    runOnMessageThread ([&] { counter.startTimer (100); });

    // True when that many ticks pass without a paint.
    const auto quietFor = [&] (int ticks)
    {
        const int paints = view->paints.load();
        const int until = counter.ticks.load() + ticks;

        while (counter.ticks.load() < until)
        {
            if (view->paints.load() != paints)
                return false;

            juce::Thread::sleep (5);
        }

        return view->paints.load() == paints;
    };

    // Let the first paints (the window's, the OpenGL context's first frames) settle.
    EXPECT_TRUE (waitFor ([&] { return quietFor (3); }, 30000));

    // A still window does not keep painting. A paint loop on any of the editor's
    // timers would paint on about every tick; one stray paint (an expose from
    // the server, the OpenGL context's late frame) is not one.
    const auto paintsOver = [&] (int ticks)
    {
        const int paints = view->paints.load();
        const int until = counter.ticks.load() + ticks;

        while (counter.ticks.load() < until)
            juce::Thread::sleep (5);

        return view->paints.load() - paints;
    };

    EXPECT_LE (paintsOver (10), 1);

    ASSERT_TRUE (runOnMessageThread ([&] { shown->getWindow().setTopLeftPosition (90, 70); }));
    const int beforeMove = view->paints.load();
    EXPECT_TRUE (waitFor ([&] { return view->paints.load() > beforeMove; }, 10000));

    runOnMessageThread ([&] { counter.stopTimer(); });

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        shown.reset();
        editor.reset();
    }));
}
} // namespace
