/*
 * Opens the real editor on a processor and checks its frame, the placing and visibility of
 * components on each page, the graph mode behind each sub-tab, and that opening has no unwanted
 * effect on the host or the usage server. Tests change pages or click controls first and then read
 * the components, mostly inside a call on the message thread. Layout depends on history as well as
 * size, because the pad row keeps the place it got on LEARN, so the order of page changes in a
 * test matters.
 */
#include "ui/editor/Kettlefold_Editor.h"

#include "ui/editor/KettlefoldStage.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

using testing_support::drainMessageQueue;
using testing_support::runOnMessageThread;
using testing_support::waitFor;

namespace
{
using KettlefoldEditor = testing_support::KettlefoldStageTest;

TEST_F (KettlefoldEditor, OpensInItsFrameAt700By550)
{
    openEditor();

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_EQ (editor->getName(), "Kettlerun");
        // The frame adds 4 pixels on each side, 26 above and 8 below: 4 + 700 + 4 is 708, and 26 +
        // 550 + 8 is 584.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (4, 26, 700, 550));
        EXPECT_EQ (frame->getWidth(), 708);
        EXPECT_EQ (frame->getHeight(), 584);
        EXPECT_TRUE (proc->hasEditor());
    }));
}

TEST_F (KettlefoldEditor, OpeningSeedsADarkSteelBlueAndStartsOneSession)
{
    openEditor();

    ASSERT_TRUE (runOnMessageThread ([]
    {
        // An empty home holds no scheme of the user's own.
        const juce::Colour steelBlue (0xff4682b4);
        // The seed keeps steel blue's hue and saturation, and only its brightness is brought down
        // to a tenth.
        const auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColorId);
        EXPECT_NEAR (seed.getHue(), steelBlue.getHue(), 0.01f);
        EXPECT_NEAR (seed.getSaturation(), steelBlue.getSaturation(), 0.01f);
        EXPECT_NEAR (seed.getBrightness(), 0.1f, 0.01f);
    }));

    // The second opening is the case under test: it must not post another session start.
    closeEditor();
    openEditor();

    ASSERT_TRUE (server.waitForRequests (1, 5000, "/usage/start_session/"));
    // Long enough for a second request to have arrived.
    juce::Thread::sleep (500);
    drainMessageQueue();
    const auto posts = server.getRequests ("/usage/start_session/");
    // The wait above is satisfied by one request or more, so the exact count is checked only after
    // the pause.
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].method, "POST");
}
} // namespace

namespace
{
using R = juce::Rectangle<int>;
// The steps are 107 or 108 pixels because the even spacing is rounded. Boxes 103 wide leave gaps
// of 4 or 5.
constexpr int kettlefoldPadX[] = { 10, 117, 224, 332, 439, 546 };

// Called again after each page change, so a page's layout that moves a shared component fails on
// that page.
void kettlefoldCheckAlwaysPlaced (Kettlefold_Editor& e)
{
    EXPECT_EQ (e.learnTab.getBounds(), R (199, 5, 100, 20));
    EXPECT_EQ (e.buildTab.getBounds(), R (300, 5, 100, 20));
    EXPECT_EQ (e.mixTab.getBounds(), R (400, 5, 100, 20));

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (e.padBoxes[i]->getBounds(), R (kettlefoldPadX[i], 284, 103, 51)) << i;

    EXPECT_EQ (e.refreshButton.getBounds(), R (653, 288, 43, 43));
    EXPECT_EQ (e.thruMeter.getBounds(), R (655, 46, 40, 95));
    EXPECT_EQ (e.beatsMeter.getBounds(), R (655, 168, 40, 95));
}

TEST_F (KettlefoldEditor, LayoutOfEachPageAt700By550)
{
    openEditor();

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& e = *editor;
        kettlefoldCheckAlwaysPlaced (e);
        // The graph takes 45 % of the height, rounded down: 247 of 550. The pad row follows 8
        // pixels below it, at 29 + 247 + 8 = 284.
        EXPECT_EQ (e.binsGraph.getBounds(), R (10, 29, 640, 247));
        EXPECT_EQ (e.onsetGraph.getBounds(), R (13, 363, 634, 183));
        EXPECT_EQ (e.spectrumTab.getBounds(), R (407, 343, 80, 17));
        EXPECT_EQ (e.thresholdsTab.getBounds(), R (487, 343, 80, 17));
        EXPECT_EQ (e.infoTab.getBounds(), R (567, 343, 80, 17));
        EXPECT_EQ (e.thresholdSlider.getBounds(), R (13, 550, 317, 25));
        EXPECT_EQ (e.varianceSlider.getBounds(), R (330, 550, 317, 25));
        EXPECT_EQ (e.matchingSlider.getBounds(), R (662, 383, 26, 138));
    }));

    showPage (buildPage);

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& e = *editor;
        kettlefoldCheckAlwaysPlaced (e);
        EXPECT_EQ (e.stepGrid.getBounds(), R (10, 53, 640, 223));
        EXPECT_EQ (e.recordButton.getBounds(), R (10, 31, 60, 20));
        EXPECT_EQ (e.snapButton.getBounds(), R (82, 31, 20, 20));
        EXPECT_EQ (e.exportButton.getBounds(), R (610, 31, 40, 20));
        EXPECT_EQ (e.samplerStrip.getBounds(), R (13, 367, 644, 179));
    }));

    showPage (mixPage);

    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& e = *editor;
        kettlefoldCheckAlwaysPlaced (e);

        for (int i = 0; i < 6; ++i)
        {
            // The strips stand in the same columns as the pad boxes. Their width is left
            // unchecked.
            EXPECT_EQ (e.mixerStrips[i]->getPosition(), juce::Point<int> (kettlefoldPadX[i], 50)) << i;
            EXPECT_EQ (e.mixerStrips[i]->getHeight(), 230) << i;
        }

        EXPECT_EQ (e.crossfadeSlider.getBounds(), R (40, 455, 200, 45));
        // Two groups of four sliders: within a group they touch, 22 pixels apart, and a gap of 23
        // pixels parts 128 from 151.
        const int bandX[] = { 40, 62, 84, 106, 151, 173, 195, 217 };

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (e.parameterSliders[KettlerunProc::thruLoIndex + i]->getBounds(), R (bandX[i], 377, 22, 66)) << i;

        EXPECT_EQ (e.thruEffectPanel.getBounds(), R (281, 367, 150, 150));
        EXPECT_EQ (e.beatsEffectPanel.getBounds(), R (441, 367, 150, 150));
        EXPECT_EQ (e.thruPanelThruButton.getBounds(), R (281, 521, 75, 20));
        EXPECT_EQ (e.thruPanelBeatsButton.getBounds(), R (356, 521, 75, 20));
        EXPECT_EQ (e.beatsPanelThruButton.getBounds(), R (441, 521, 75, 20));
        EXPECT_EQ (e.beatsPanelBeatsButton.getBounds(), R (516, 521, 75, 20));
        EXPECT_EQ (e.midiMeter.getBounds(), R (670, 365, 10, 105));

        // The pad row keeps its last LEARN place until the next LEARN layout.
        e.setSize (800, 600);
        // At 600 high a LEARN layout would give 307, so 284 shows that the resize on MIX left the
        // row alone. BUILD below must leave it too, and only the return to LEARN moves it.
        EXPECT_EQ (e.padBoxes[0]->getY(), 284);
    }));

    showPage (buildPage);
    EXPECT_EQ (editor->padBoxes[0]->getY(), 284);
    showPage (learnSpectrum);
    EXPECT_EQ (editor->padBoxes[0]->getY(), 29 + 270 + 8); // under the bins graph, 45 % of 600 high
}

TEST_F (KettlefoldEditor, EachPageShowsItsComponents)
{
    openEditor();
    auto& e = *editor;

    struct Row
    {
        const char* name;
        std::vector<juce::Component*> components;
        // The page value is used directly as the index, so these columns must stay in the order of
        // the page constants.
        bool visible[5]; // LEARN/Spectrum, LEARN/Thresholds, LEARN/Info, BUILD, MIX
    };

    std::vector<juce::Component*> mixers, bands, pads;

    for (auto* s : e.mixerStrips)
        mixers.push_back (s);

    // Only this range of host parameters has sliders on MIX. The loop at the end of the test holds
    // all other parameter sliders to being hidden.
    for (int i = KettlerunProc::thruLoIndex; i < KettlerunProc::numHostParameters; ++i)
        bands.push_back (e.parameterSliders[i]);

    for (auto* p : e.padBoxes)
        pads.push_back (p);

    const Row rows[] = {
        { "bins graph", { &e.binsGraph }, { true, true, true, false, false } },
        { "onset graph", { &e.onsetGraph }, { true, true, false, false, false } },
        { "feature rows", { &e.featureRows }, { false, false, true, false, false } },
        { "sub-tabs", { &e.spectrumTab, &e.thresholdsTab, &e.infoTab }, { true, true, true, false, false } },
        { "Matching", { &e.matchingSlider }, { true, true, true, true, false } },
        { "thresholds", { &e.varianceSlider, &e.thresholdSlider }, { false, true, false, false, false } },
        { "BUILD", { &e.stepGrid, &e.recordButton, &e.snapButton, &e.exportButton, &e.samplerStrip }, { false, false, false, true, false } },
        { "meters", { &e.thruMeter, &e.beatsMeter }, { true, true, true, true, true } },
        { "MIX", { &e.crossfadeSlider, &e.midiMeter, &e.thruPanelThruButton, &e.thruPanelBeatsButton, &e.beatsPanelThruButton,
                   &e.beatsPanelBeatsButton, &e.thruEffectPanel, &e.beatsEffectPanel }, { false, false, false, false, true } },
        { "mixer strips", mixers, { false, false, false, false, true } },
        { "band sliders", bands, { false, false, false, false, true } },
        { "always", { &e.refreshButton, &e.learnTab, &e.buildTab, &e.mixTab }, { true, true, true, true, true } },
        { "pad boxes", pads, { true, true, true, true, true } },
    };

    // A new editor opens on LEARN with "Spectrum".
    EXPECT_TRUE (e.learnTab.getToggleState());
    EXPECT_TRUE (e.spectrumTab.getToggleState());

    // The first page comes again at the end, to show that going back from MIX hides and restores
    // what it should.
    for (auto page : { learnSpectrum, learnThresholds, learnInfo, buildPage, mixPage, learnSpectrum })
    {
        showPage (page);

        ASSERT_TRUE (runOnMessageThread ([&]
        {
            for (const auto& row : rows)
                for (auto* c : row.components)
                    EXPECT_EQ (c->isVisible(), row.visible[page]) << row.name << " on page " << (int) page;

            // No other host parameter's slider is ever shown.
            for (int i = 0; i < e.parameterSliders.size(); ++i)
                if (i < KettlerunProc::thruLoIndex || i >= KettlerunProc::numHostParameters)
                    EXPECT_FALSE (e.parameterSliders[i]->isVisible()) << i;
        }));
    }
}

TEST_F (KettlefoldEditor, SubTabsSetTheOnsetGraphsMode)
{
    openEditor();
    auto& e = *editor;
    EXPECT_EQ (e.onsetGraph.getDisplayMode(), SmokeGraph::lineMode);

    // The cases run in order on one editor, so each starts from the mode the one before it left.
    // "Spectrum" is entered from both other sub-tabs and must give lines each time, as smoke has
    // not been chosen yet.
    const struct
    {
        juce::Button* tab;
        int mode;
    } lineCases[] = { { &e.thresholdsTab, SmokeGraph::thresholdMode }, { &e.spectrumTab, SmokeGraph::lineMode },
                      { &e.infoTab, SmokeGraph::lineMode }, { &e.spectrumTab, SmokeGraph::lineMode } };

    for (const auto& c : lineCases)
    {
        clickOn (*c.tab);
        EXPECT_EQ (e.onsetGraph.getDisplayMode(), c.mode) << c.tab->getName();
    }

    // Smoke chosen with the graph's own style button comes back with "Spectrum".
    // The graph shows that button again at its next tick after "Thresholds".
    ASSERT_TRUE (waitFor ([&e]
    {
        bool visible = false;
        runOnMessageThread ([&] { visible = e.onsetGraph.getStyleButton().isShowing(); });
        return visible;
    }, 5000));
    // The style must outlast a visit to "Thresholds", which has a mode of its own: smoke is
    // chosen, the threshold mode replaces it, and "Spectrum" brings smoke back instead of lines.
    clickOn (e.onsetGraph.getStyleButton());
    ASSERT_TRUE (e.onsetGraph.isSmokeStyle());
    clickOn (e.thresholdsTab);
    EXPECT_EQ (e.onsetGraph.getDisplayMode(), SmokeGraph::thresholdMode);
    clickOn (e.spectrumTab);
    EXPECT_EQ (e.onsetGraph.getDisplayMode(), SmokeGraph::smokeMode);
}
} // namespace

namespace
{
// Opening the editor must not move the saved, host-visible "Crossfade".
TEST_F (KettlefoldEditor, OpeningAndClosingLeavesCrossfadeAsTheHostSetIt)
{
    auto* crossfade = proc->parameters[KettlerunProc::crossfadeIndex];
    // The parameter is found by index, so its name is checked first. A shifted index would
    // otherwise test some other parameter.
    ASSERT_EQ (crossfade->getName (100), "Crossfade");
    // The host interface takes values from 0 to 1, so the plain -60 is converted through the
    // parameter's own range.
    crossfade->setValueNotifyingHost (crossfade->getNormalisableRange().convertTo0to1 (-60.0f));
    drainMessageQueue();
    ASSERT_NEAR (crossfade->getPlainValue(), -60.0f, 1.0e-3f);

    // Added only after the queue is drained, so the change made above is not counted as a notice.
    testing_support::KettlefoldHostNotices listener (crossfade->getParameterIndex());
    proc->addListener (&listener);

    // The second round covers reopening on the same processor. In each, the slider is attached to
    // the parameter, which is how opening could write a value back.
    for (int i = 0; i < 2; ++i)
    {
        openEditor();
        EXPECT_EQ (editor->crossfadeSlider.getMidiParam(), crossfade);
        closeEditor();
    }

    // Gives late timers time to act, so that a change made after closing is caught as well.
    testing_support::letTimersRun (300);
    EXPECT_NEAR (crossfade->getPlainValue(), -60.0f, 1.0e-3f);
    EXPECT_EQ (listener.notices.load(), 0);
    // The listener lives on this test's stack, so it must be removed before the function ends, or
    // the processor would keep a dangling pointer.
    proc->removeListener (&listener);
}
} // namespace
