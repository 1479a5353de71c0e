/*
 * Checks the auto-filter's editor and the chart inside it: where the parts are placed, how mouse
 * gestures become parameter values, when the chart repaints, and how the selector's items relate
 * to filter types. Components are made, changed and destroyed on the message thread, while waiting
 * is done outside it so that timers and messages can run in between. The style sheet is ensured
 * before the first component of each test. A view shown over a component is released before the
 * component itself.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/AutoFilterUI.h"
#include "effects/dynamics/BrickWallChart.h"
#include "effects/modulation/WaveGeneratorGraph.h"
#include "plugin/MySharedData.h"
#include "support/AudioBuffers.h"
#include "support/RepaintRequests.h"
#include "support/ShownView.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The effect must be an auto-filter, since the cast's result is dereferenced at once. The harness
// object stays the owner.
AutoFilterProcessor& afUiFilter (FactoryEffect& e)
{
    return *dynamic_cast<AutoFilterProcessor*> (e.get());
}

// A chart that counts its own paints.
struct CountedChart : BrickWallChart
{
    using BrickWallChart::BrickWallChart;

    // The count goes up before the drawing is passed on, so a paint that draws nothing is counted
    // too. It is read on the message thread, where painting also takes place.
    void paint (juce::Graphics& g) override
    {
        ++paints;
        BrickWallChart::paint (g);
    }

    int paints = 0;
};

//==============================================================================
TEST (AutoFilterUI, LayoutAtItsEditorSize)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);

    // A fatal assertion inside the lambda leaves only the lambda, not the test. The outer check
    // covers the call to the message thread itself.
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        {
            // Made directly, the editor is 250 high; made through createUI it is 312. The inner
            // scope removes this one before the second is built.
            AutoFilterUI made (&f);
            EXPECT_EQ (made.getName(), "tt filter control");
            EXPECT_EQ (made.getBounds(), juce::Rectangle<int> (0, 0, 500, 250));
        }

        // createUI hands back a plain pointer, and the test takes ownership of it here.
        std::unique_ptr<AutoFilterUI> ui (dynamic_cast<AutoFilterUI*> (f.createUI()));
        ASSERT_NE (ui, nullptr);
        EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 500, 312));
        ShownView shown (*ui, { 60, 60, 500, 312 });

        using R = juce::Rectangle<int>;
        // The slider strips are 15 thick, which leaves 312 - 15 = 297 for the chart's height. The
        // left column ends at 15 + 313 = 328 and the right one starts at 332, a gap of 4.
        EXPECT_EQ (ui->getChart().getBounds(), R (15, 0, 313, 297));
        EXPECT_EQ (ui->getWaveGraph().getBounds(), R (347, 0, 153, 104));

        // Warp and phase share the 153 under the graph as 76 each by whole-number division. They
        // start at 347 and 423, and one pixel is left over at the right.
        const struct
        {
            int index;
            R bounds;
        } strips[] = {
            { AutoFilterProcessor::resIndex, R (0, 0, 15, 297) },       { AutoFilterProcessor::freqIndex, R (15, 297, 313, 15) },
            { AutoFilterProcessor::mixIndex, R (332, 297, 168, 15) },   { AutoFilterProcessor::lfoAmpIndex, R (332, 0, 15, 104) },
            { AutoFilterProcessor::lfoFreqIndex, R (347, 104, 153, 15) }, { AutoFilterProcessor::lfoWarpIndex, R (347, 119, 76, 15) },
            { AutoFilterProcessor::lfoPhaseIndex, R (423, 119, 76, 15) },
        };

        for (const auto& s : strips)
        {
            EXPECT_EQ (ui->getSlider (s.index)->getBounds(), s.bounds) << s.index;
            // Each slider must be tied to the very parameter of its index. Right bounds alone
            // would not show two sliders exchanged.
            EXPECT_EQ (ui->getSlider (s.index)->getMidiParam(), f.getParameterById (s.index)) << s.index;
            EXPECT_NE (ui->getSlider (s.index)->getNameLabel(), nullptr) << s.index;
        }

        // The LFO's graph: its pad on the oscillator's rate and depth, its selector on the sine.
        auto& graph = ui->getWaveGraph();
        EXPECT_EQ (graph.getGenerator(), &f.lfo.generator);
        // The indices here are the oscillator's own, which count from its first parameter, not the
        // filter's.
        EXPECT_EQ (graph.xParam, f.lfo.getParameterById (WaveGenProcessor::freqIndex));
        EXPECT_EQ (graph.yParam, f.lfo.getParameterById (WaveGenProcessor::ampIndex));
        EXPECT_EQ (graph.waveCombo.selectedIndex, (int) WaveGenerator::sine);
        EXPECT_TRUE (graph.waveCombo.isVisible());

        auto& chart = ui->getChart();
        EXPECT_TRUE (chart.selectorEnabled);
        EXPECT_TRUE (chart.typeSelector.isVisible());
        // A new filter has type 1, which is item 0 of the selector.
        EXPECT_EQ (chart.typeSelector.selectedIndex, 0);
    }));
}

// A change message of the effect (a parameter notice) arriving before a
// chosen wave has reached the listeners keeps the choice.
TEST (AutoFilterUI, AChosenWaveSurvivesAChangeMessageOnItsWay)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);
    std::unique_ptr<AutoFilterUI> ui;

    runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        ui.reset (dynamic_cast<AutoFilterUI*> (f.createUI()));
        // Choosing the wave and sending the message happen in one call on the message thread, so
        // nothing queued by the choice can be delivered between them. An editor that refreshed its
        // selector from the old wave at this point would undo the choice.
        ui->getWaveGraph().waveCombo.setSelectedIndex (3);
        f.sendSynchronousChangeMessage();
    });

    // The queue is emptied while the editor is still alive, so that the choice can reach its
    // listeners before the result is read.
    drainMessageQueue();

    runOnMessageThread ([&]
    {
        // Both sides are checked: the oscillator must have taken the wave, and the selector must
        // still show it.
        EXPECT_EQ (f.lfo.generator.getWaveType(), 3);
        EXPECT_EQ (ui->getWaveGraph().waveCombo.selectedIndex, 3);
        ui.reset();
    });
}

TEST (AutoFilterUI, StackedLayoutPutsTheChartAboveTheLfoView)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        AutoFilterUI ui (&f);
        EXPECT_FALSE (ui.stackedLayout);

        // The flag is set before the size, so the resize that follows lays the editor out in the
        // chosen arrangement.
        ui.stackedLayout = true;
        ui.setSize (168, 200);
        ShownView shown (ui, { 60, 60, 168, 200 });

        using R = juce::Rectangle<int>;
        // From the top the heights are 85 for the chart, 15 for its strip, a gap of 4, 51 for the
        // graph and three strips of 15, which adds up to 200.
        EXPECT_EQ (ui.getChart().getBounds(), R (15, 0, 153, 85));
        EXPECT_EQ (ui.getWaveGraph().getBounds(), R (15, 104, 153, 51));

        // The mix strip takes the full width at the bottom, while the other horizontal strips
        // start at 15, to the right of the upright sliders.
        const struct
        {
            int index;
            R bounds;
        } strips[] = {
            { AutoFilterProcessor::resIndex, R (0, 0, 15, 85) },          { AutoFilterProcessor::freqIndex, R (15, 85, 153, 15) },
            { AutoFilterProcessor::lfoAmpIndex, R (0, 104, 15, 51) },     { AutoFilterProcessor::lfoFreqIndex, R (15, 155, 153, 15) },
            { AutoFilterProcessor::lfoWarpIndex, R (15, 170, 76, 15) },   { AutoFilterProcessor::lfoPhaseIndex, R (91, 170, 76, 15) },
            { AutoFilterProcessor::mixIndex, R (0, 185, 168, 15) },
        };

        for (const auto& s : strips)
            EXPECT_EQ (ui.getSlider (s.index)->getBounds(), s.bounds) << s.index;

        // Cleared again, the same editor goes back to the side-by-side layout.
        ui.stackedLayout = false;
        // The size really changes here, from 168 x 200 to 500 x 312, so the editor is laid out
        // again with the flag cleared.
        ui.setSize (500, 312);
        EXPECT_EQ (ui.getChart().getBounds(), R (15, 0, 313, 297));
    }));
}

TEST (BrickWallChart, ChildrenPlacesAndTheHandleSetsFreqAndRes)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        BrickWallChart chart (&f);
        EXPECT_EQ (chart.getTimerInterval(), 50);
        // The chart on its own keeps its selector hidden; a hover brings it in.
        EXPECT_FALSE (chart.typeSelector.isVisible());
        EXPECT_EQ (chart.typeSelector.icons.size(), 7);
        EXPECT_EQ (chart.freqParam, f.freqParam);
        EXPECT_EQ (chart.resParam, f.resParam);

        ShownView shown (chart, { 80, 80, 313, 297 });
        // The spectrum keeps 4 clear on each side: 313 - 8 = 305 and 297 - 8 = 289. The selector
        // sits 2 from the top and from the right edge, as 271 + 40 = 311.
        EXPECT_EQ (chart.spectrumView.getBounds(), juce::Rectangle<int> (4, 4, 305, 289));
        EXPECT_EQ (chart.typeSelector.getBounds(), juce::Rectangle<int> (271, 2, 40, 20));

        // A press: both gestures begin; "Freq" on the mel map across, "Res" up.
        shown.mouseDown ({ 100, 60 });
        EXPECT_TRUE (f.freqParam->isGesturing());
        EXPECT_TRUE (f.resParam->isGesturing());
        // Across, 100 / 313 is a proportion of about 0.319 on the mel map, so the frequency is
        // turned back into a proportion before comparing. Upwards, y grows downwards on screen, so
        // 1 - 60 / 297 gives about 0.798.
        EXPECT_NEAR (AutoFilterProcessor::frequencyToProportion (f.freqParam->getPlainValue()), 100.0f / 313.0f, 1e-3f);
        EXPECT_NEAR (f.resParam->getValue(), 1.0f - 60.0f / 297.0f, 1e-4f);

        // Beyond the chart both stay at its edges.
        shown.mouseDrag ({ -50, 400 });
        // Left of the chart and below it are the low ends of both ranges, and the second drag
        // reaches the high ends. The values stop at 20 Hz and 20000 Hz however far the mouse goes.
        EXPECT_NEAR (f.freqParam->getPlainValue(), 20.0f, 0.01f);
        EXPECT_FLOAT_EQ (f.resParam->getValue(), 0.0f);
        shown.mouseDrag ({ 500, -30 });
        EXPECT_NEAR (f.freqParam->getPlainValue(), 20000.0f, 0.01f);
        EXPECT_FLOAT_EQ (f.resParam->getValue(), 1.0f);

        // The release lies outside the chart and must still end both gestures, or the parameters
        // would stay held.
        shown.mouseUp ({ 500, -30 });
        EXPECT_FALSE (f.freqParam->isGesturing());
        EXPECT_FALSE (f.resParam->isGesturing());
    }));
}

TEST (BrickWallChart, HoverFadesTheSelectorIn)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            chart = std::make_unique<BrickWallChart> (&f);
                            shown = std::make_unique<ShownView> (*chart, juce::Rectangle<int> (80, 80, 313, 297));
                            // A move within the chart is enough to make the selector visible at
                            // once; its opacity follows over time.
                            shown->mouseMove ({ 150, 150 });
                            EXPECT_TRUE (chart->typeSelector.isVisible());
                        });

    // The wait runs outside the message thread, which must be free for the fade to go on. Each
    // poll enters it only briefly to read the opacity, and the test gives up after 5 s.
    EXPECT_TRUE (waitFor ([&]
                          {
                              float alpha = 0.0f;
                              runOnMessageThread ([&] { alpha = chart->typeSelector.getAlpha(); });
                              return alpha == 1.0f;
                          }, 5000));

    runOnMessageThread ([&]
                        {
                            // The view was built over the chart, so it goes first.
                            shown.reset();
                            chart.reset();
                        });
}

// With "Enabled" at 0 the chart's own timer stops repainting it; below
// 20 x 20 it draws nothing of its own. Ticks are given by hand and the chart's
// requests counted, so the display repainting the window (a late expose of
// the new window, another window uncovering it) cannot count as the chart's.
TEST (BrickWallChart, RepaintsOnlyWhileEnabledAndDrawsNothingWhenTiny)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);
    std::unique_ptr<CountedChart> chart;
    std::unique_ptr<ShownView> shown;
    int paintsBefore = 0;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            chart = std::make_unique<CountedChart> (&f);
                            shown = std::make_unique<ShownView> (*chart, juce::Rectangle<int> (80, 80, 313, 297));
                            // The spectrum view's own timer would repaint the chart under it.
                            chart->stopTimer();
                            chart->spectrumView.stopTimer();
                            auto& requests = RepaintRequests::countFor (*chart);
                            const auto tick = [&] { chart->timerCallback(); };

                            // An enabled chart asks for one repaint a tick. This also shows that
                            // the counter works, without which the zeros below would mean little.
                            EXPECT_EQ (requests.during (tick), 1);
                            f.enabledParam.setPlainValue (0.0f);
                            EXPECT_EQ (requests.during (tick), 0);
                            EXPECT_EQ (requests.during ([&]
                                                        {
                                                            tick();
                                                            // A repaint is forced through the window's peer, as
                                                            // the display would do it, to show that the counter
                                                            // leaves such repaints out.
                                                            shown->getPeer().repaint (chart->getLocalBounds());
                                                        }),
                                       0)
                                << "the display's repaint counted as the chart's";
                            f.enabledParam.setPlainValue (1.0f);
                            // The paint count is taken before the tick, so the paint that the tick
                            // asks for must raise it above this number.
                            paintsBefore = chart->paints;
                            EXPECT_EQ (requests.during (tick), 1);
                        });

    // What it asks for is painted.
    EXPECT_TRUE (waitFor ([&]
    {
        int paints = 0;
        runOnMessageThread ([&] { paints = chart->paints; });
        return paints > paintsBefore;
    }));

    runOnMessageThread ([&]
                        {
                            // 19 is the largest size below the limit of 20.
                            chart->setSize (19, 19);
                            juce::Image image (juce::Image::ARGB, 19, 19, true);
                            {
                                juce::Graphics g (image);
                                // The qualified call draws with the chart's own paint and leaves
                                // the count alone. The braces end the drawing context before the
                                // pixels are read.
                                chart->BrickWallChart::paint (g);
                            }

                            for (int y = 0; y < 19; ++y)
                                for (int x = 0; x < 19; ++x)
                                    EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0u);

                            shown.reset();
                            chart.reset();
                        });
}

// The curve is the published design's response on the mel map: a low-pass
// at 1 kHz leaves the left of the chart high and its right low.
TEST (BrickWallChart, CurveFollowsThePublishedDesign)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);
    // Depth 0 holds the cut-off at 1 kHz. The four blocks that follow let the processor publish a
    // design with that frequency before the chart reads it.
    f.getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue (0.0f);
    f.freqParam->setPlainValue (1000.0f);
    runInBlocks (f, silence (2048), { 512 });

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        BrickWallChart chart (&f);
        // The chart is never shown here; it needs only a size, and the direct call to paint fills
        // its response path.
        chart.setSize (313, 297);
        juce::Image image (juce::Image::ARGB, 313, 297, true);
        juce::Graphics g (image);
        chart.paint (g);

        const auto bounds = chart.responsePath.getBounds();
        // The path must span nearly the whole width of 313, so that its ends stand for the ends of
        // the frequency range.
        EXPECT_GT (bounds.getWidth(), 290.0f);

        // Left (20 Hz, unity) is above right (20 kHz, far down).
        juce::Path::Iterator it (chart.responsePath);
        // The path's first element is its starting point, at the left. The loop then keeps the
        // height of the last line, which is the right end.
        ASSERT_TRUE (it.next());
        const float leftY = it.y1;
        float rightY = leftY;

        while (it.next())
            if (it.elementType == juce::Path::Iterator::lineTo)
                rightY = it.y1;

        // y grows downwards, so the smaller value is the louder end.
        EXPECT_LT (leftY, rightY);
    }));
}

//==============================================================================
TEST (BrickWallChart, SelectorItemsSetTheirTypes)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);
    // Starting from a type without an item leaves the selector at -1, so choosing item 0 in the
    // loop is a real change. From type 1 that item would be selected already.
    runOnMessageThread ([&] { f.setFilterType (9); }); // shows no item
    std::unique_ptr<BrickWallChart> chart;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            chart = std::make_unique<BrickWallChart> (&f);
                            chart->showFilterTypeSelector();
                            EXPECT_EQ (chart->typeSelector.selectedIndex, -1);
                        });

    // The seven items leave out types 3 and 9, so from item 2 on an item's type is its index plus
    // 2: item 2 is type 4 and item 6 is type 8.
    const int types[] = { 1, 2, 4, 5, 6, 7, 8 };

    for (int item = 0; item < 7; ++item)
    {
        EXPECT_EQ (BrickWallChart::typeForItem (item), types[item]);
        runOnMessageThread ([&] { chart->typeSelector.setSelectedIndex (item); });
        // The choice is made on the message thread and its effect is waited for outside it, as the
        // type need not change within the call.
        EXPECT_TRUE (waitFor ([&] { return f.getFilterType() == types[item]; })) << item;
    }

    const struct
    {
        int type, item;
    } shown[] = { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 8, 6 }, { 9, -1 }, { 0, -1 }, { 12, -1 } };

    for (const auto& s : shown)
        EXPECT_EQ (BrickWallChart::itemForType (s.type), s.item) << s.type;

    runOnMessageThread ([&] { chart.reset(); });
}

// Type 3 shows as item 1 (the high-pass's): opening the editor, hovering and
// closing it must leave the band-pass, and its sound, as they were.
TEST (BrickWallChart, OpeningTheEditorOnTypeThreeLeavesIt)
{
    FactoryEffect e (AutoFilterProcessor::autoFilterTypeCode), twin (AutoFilterProcessor::autoFilterTypeCode);
    auto& f = afUiFilter (e);

    // The twin gets the same type but never an editor, and serves as the reference for the sound.
    for (auto* filter : { &f, &afUiFilter (twin) })
        runOnMessageThread ([&] { filter->setFilterType (3); });

    std::unique_ptr<juce::Component> ui;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            ui.reset (f.createUI());
                            shown = std::make_unique<ShownView> (*ui, juce::Rectangle<int> (60, 60, 500, 312));
                            auto& chart = dynamic_cast<AutoFilterUI&> (*ui).getChart();
                            EXPECT_EQ (chart.typeSelector.selectedIndex, 1);
                            shown->mouseMove ({ 100, 100 }, &chart);
                            // The second position lies inside the selector's place, which spans
                            // 271 to 311 across and 2 to 22 down. The mouse so passes over the
                            // chart and then over the selector, without a click.
                            shown->mouseMove ({ 290, 10 }, &chart);
                        });

    // 300 ms gives the chart's 50 ms timer time for several ticks while the mouse rests on the
    // selector, and the queue is then emptied so that a late change of type would have arrived.
    juce::Thread::sleep (300);
    drainMessageQueue();

    runOnMessageThread ([&]
                        {
                            shown.reset();
                            ui.reset();
                        });
    // Closing the editor may queue messages of its own, so the queue is emptied once more before
    // the type is read.
    drainMessageQueue();

    EXPECT_EQ (f.getFilterType(), 3);
    EXPECT_EQ (f.getPublishedDesign().kind, 3);

    juce::Random random (17);
    const auto input = makeBuffer (2, 4096, [&] (int, int) { return random.nextFloat() - 0.5f; });
    // Neither filter has rendered anything before this, so their oscillators and filter states
    // start alike and the outputs can be compared bit for bit over eight blocks.
    const auto a = runInBlocks (f, input, { 512 });
    const auto b = runInBlocks (*twin, input, { 512 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << ", " << i;
}
} // namespace
