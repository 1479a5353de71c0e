// A main processor as a host makes it, prepared at 44.1 kHz, behind the views
// of the editor frame, with a plain white view of a given size. Built and torn
// down on the message thread.
#pragma once

#include "engine/KettlerunProc.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace testing_support
{
// A view that paints itself white.
struct WhiteView : juce::Component
{
    WhiteView (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

class EditorStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! testing_support::hasPrivateHome())
            GTEST_SKIP() << "run through ctest, which gives each test a private home";

        ASSERT_TRUE (runOnMessageThread ([this]
        {
            proc.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
            proc->setRateAndBufferSizeDetails (44100.0, 512);
            proc->prepareToPlay (44100.0, 512);
        }));
        ASSERT_NE (proc, nullptr);
        // The initial settings load runs on the load-save thread, and tells the
        // message thread when it is done.
        ASSERT_TRUE (waitFor ([this] { return ! proc->isLoadingState(); }, 10000));
        // The prepare has the analysis thread build the bar's frames; their swap
        // clears the selected pad, which must not undo a test's first pad click.
        ASSERT_TRUE (waitFor ([this] { return ! proc->analysisThread.rebuildRequested.load(); }, 30000));
        drainMessageQueue();
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            Screen::deleteAllScreens();
            SettingsWindow::removeAllFromDesktop();

            if (proc != nullptr)
                proc->releaseResources();

            proc.reset();
        });
        drainMessageQueue();
    }

    static constexpr int viewWidth = 700, viewHeight = 550;

    std::unique_ptr<KettlerunProc> proc;
};
} // namespace testing_support
