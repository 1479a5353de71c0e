// The main editor in its frame, in a real window, on the processor a host
// makes (createPluginFilter), which the analysis rig drives at 44.1 kHz, 512 samples, 120 BPM 4/4. The editor's web requests
// go to a loopback stand-in. Message-thread work goes through the helpers.
#pragma once

#include "engine/AnalysisRig.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/Kettlefold_Editor.h"
#include "ui/editor/RingFrames.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace testing_support
{
// Gives the rig the processor a host makes (the root, with its four effect slots).
inline void useRootProcessor (AnalysisRig& rig)
{
    runOnMessageThread ([&rig]
    {
        rig.proc.object.reset();
        rig.proc.object.reset (dynamic_cast<KettlerunProc*> (createPluginFilter()));
    });
}

class KettlefoldRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! testing_support::hasPrivateHome())
            GTEST_SKIP() << "run through ctest, which gives each test a private home";

        useRootProcessor (rig);
        rig.prepare();
        ASSERT_TRUE (waitFor ([this] { return ! rig.proc->isLoadingState(); }, 10000));
        drainMessageQueue();
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            shown.reset();
            editor = nullptr;
            frame.reset();
        });
        drainMessageQueue();
    }

    KettlerunProc& proc() { return *rig.proc; }

    void openEditor()
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            frame.reset (dynamic_cast<AP_Editor*> (rig.proc->createEditor()));
            ASSERT_NE (frame, nullptr);
            editor = dynamic_cast<Kettlefold_Editor*> (frame->layout.getView());
            ASSERT_NE (editor, nullptr);
            shown = std::make_unique<ShownView> (*frame, juce::Rectangle<int> (30, 30, frame->getWidth(), frame->getHeight()));
        }));
        drainMessageQueue();
    }

    void clickOn (juce::Component& c, juce::Point<int> at)
    {
        runOnMessageThread ([&] { shown->click (at, &c); });
        drainMessageQueue();
    }

    void clickOn (juce::Component& c) { clickOn (c, c.getLocalBounds().getCentre()); }

    // The host stops without another block: the ring keeps the bar it analysed.
    void stopHost()
    {
        rig.proc->sharedData->playHead.setPosition (rig.positionAt (rig.position, false));
    }

    // The bins graph's x that picks ring frame index: the editor's rule
    // int (x / width * n - 1 + n) mod n, at 640 pixels and 128 frames.
    static int binsGraphXFor (int index, int width, int n)
    {
        return (int) std::ceil ((double) ((index + 1) % n) * width / n) + 1;
    }

    // The first ring frame from the one holding sampleStart that is an onset; -1 when none.
    int firstOnsetFrom (double sampleStart)
    {
        const juce::ScopedLock fl (rig.proc->frames.getLock());
        const int first = juce::jmax (0, (int) ((sampleStart - rig.proc->analysisEngine.getFFTSize()) / rig.proc->analysisEngine.getHop()) + 1);

        for (int i = first; i < rig.proc->getNumFrames(); ++i)
            if (auto* f = rig.proc->frames[i]; f != nullptr && f->isOnset.load())
                return i;

        return -1;
    }

    std::vector<float> ringMel (int index)
    {
        std::vector<float> mel;
        RingFrames::readAt (*rig.proc, index, [&mel] (const AnalysisFrame& f) { mel = f.mel; });
        return mel;
    }

    StandInServer server;
    ScopedServiceRoot serviceRoot { server.getRoot() };
    AnalysisRig rig;
    std::unique_ptr<AP_Editor> frame;
    Kettlefold_Editor* editor = nullptr;
    std::unique_ptr<ShownView> shown;
};
} // namespace testing_support
