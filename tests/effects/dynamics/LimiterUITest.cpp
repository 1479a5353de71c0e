/*
 * Checks the limiter's editor against the processor behind it: layout, stage colours, both graph
 * views, threshold marks and the knobs' kept image. Each test builds a LimiterUIFixture, which
 * makes the processor through the effect harness and puts its editor in a window; the test then
 * changes parameters, histories or the play head and reads back component state or snapshot
 * pixels. Work on components is wrapped in runOnMessageThread, while waits for timers and messages
 * stand between those calls, on the test's own thread. The playing flag lives in the MySharedData
 * singleton and not in the fixture, so a test that needs a given transport state sets it first.
 */
#include "effects/dynamics/LimiterUI.h"

#include "effects/EffectHarness.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "plugin/MySharedData.h"
#include "ui/Snapshot.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/TH_Slider.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace testing_support;
using Comp = CompressorProcessor;

// Reads the stored position, changes only its playing flag and writes it back, so whatever else
// the position holds is kept.
void setSharedPlaying (bool playing)
{
    auto& shared = MySharedData::getInstance()->playHead;
    auto position = shared.getStoredPosition();
    position.setIsPlaying (playing);
    shared.setPosition (position);
}

// The editor from createUI on a limiter of the factory, in a real window.
struct LimiterUIFixture
{
    // The effect is built in the initialiser list, before the body runs. The style sheet is
    // ensured before createUI, and the editor must exist before the window, whose size is taken
    // from it.
    LimiterUIFixture()
        : effect (LimiterProcessor::limiterTypeCode)
    {
        runOnMessageThread ([&]
                            {
                                MySharedData::ensureStyleSheet();
                                editor.reset (dynamic_cast<LimiterUI*> (effect->createUI()));
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, editor->getWidth(), editor->getHeight()));
                            });
    }

    // The window goes first because it shows the editor by reference. Both are gone before the
    // effect member is destroyed, so the editor never outlives its processor.
    ~LimiterUIFixture()
    {
        runOnMessageThread ([&]
                            {
                                shown.reset();
                                editor.reset();
                            });
    }

    LimiterProcessor& limiter() { return *dynamic_cast<LimiterProcessor*> (effect.get()); }

    // The scale of 1.0 makes one image pixel one component unit, so tests can use graph
    // coordinates as pixel positions. The local image is filled by reference and returned once the
    // message-thread call has finished.
    juce::Image graphImage()
    {
        juce::Image image;
        runOnMessageThread ([&] { image = editor->graph.createComponentSnapshot (editor->graph.getLocalBounds(), true, 1.0f); });
        return image;
    }

    // Every stage's histories hold values at this level in dB.
    void fillHistories (float db, int count = 300)
    {
        // One block of equal values is written to each history, so the graph has a flat level to
        // draw whichever part of it is shown.
        std::vector<float> values ((size_t) count, db);

        for (auto* stage : { &limiter().compressorStage, &limiter().expanderStage, &limiter().gateStage })
            for (auto* fifo : { &stage->levelHistory[0], &stage->reducedLevelHistory[0] })
            {
                // What is waiting is read out before the write, so the graph gets the new values
                // and not a mix with older ones. The scratch vector has the fifo's total size,
                // which covers whatever getNumReady returns. Only index 0 of each history array is
                // filled.
                std::vector<float> drained ((size_t) fifo->getTotalSize());
                fifo->read (drained.data(), fifo->getNumReady());
                fifo->write (values.data(), count);
            }
    }

    // Declared first, so it is destroyed last: members go in reverse order, and the window and
    // editor both depend on the processor.
    FactoryEffect effect;
    std::unique_ptr<LimiterUI> editor;
    std::unique_ptr<ShownView> shown;
};

// Slider indices and parameter ids run together: slider i + 1 must control parameter i + 1.
// Sliders 0 and 13 exist in the array but are not on show, which is why the loops cover the twelve
// between them.
TEST (LimiterUI, LayoutKnobsAndTheirStageColours)
{
    LimiterUIFixture f;

    runOnMessageThread ([&]
                        {
                            auto& e = *f.editor;
                            EXPECT_EQ (e.getWidth(), 650);
                            EXPECT_EQ (e.getHeight(), 350);
                            EXPECT_EQ (e.controls.getBounds(), juce::Rectangle<int> (433, 10, 206, 340));
                            EXPECT_EQ (e.graph.getBounds(), juce::Rectangle<int> (20, 10, 620, 330));
                            EXPECT_EQ (e.getIndexOfChildComponent (&e.graph), 0) << "behind the controls";

                            auto& sliders = e.controls.sliders;
                            // The indices used below reach 13. A failed ASSERT returns from this
                            // lambda only, which still keeps the later lines from indexing a
                            // shorter array.
                            ASSERT_EQ (sliders.size(), 14);
                            // Four columns and three rows, one row for each stage. For i = 6, i %
                            // 4 = 2 and i / 4 = 1, so slider 7 is expected at x 113, y 138 with
                            // the second colour.
                            const int xs[] = { 10, 61, 113, 164 }, ys[] = { 25, 138, 251 };
                            const juce::uint32 colours[] = { 0xff5f9ea0, 0xffdaa520, 0xff8b008b };

                            for (int i = 0; i < 12; ++i)
                            {
                                auto* s = sliders[i + 1];
                                EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (xs[i % 4], ys[i / 4], 40, 50)) << i + 1;
                                EXPECT_TRUE (s->forceKnob) << i + 1;
                                EXPECT_TRUE (s->isVisible()) << i + 1;
                                EXPECT_EQ (s->getMidiParam(), f.limiter().getParameterById (i + 1));
                            }

                            // A slider shades its palette from its parent's when it paints:
                            // each section's knobs sit on a layer carrying the stage colour.
                            for (int i = 0; i < 12; ++i)
                                EXPECT_EQ (sliders[i + 1]->getParentComponent()->findColour (StyleSheet::controlColorId),
                                           juce::Colour (colours[i / 4])) << i + 1;

                            // Painted, a knob shades the stage colour its section carries:
                            // near its hue and still saturated, never the panel's grey.
                            (void) e.createComponentSnapshot (e.getLocalBounds());

                            for (int i = 0; i < 12; ++i)
                            {
                                const auto shown = sliders[i + 1]->findColour (StyleSheet::controlColorId);
                                const auto stage = juce::Colour (colours[i / 4]);
                                // Hue is a circle from 0 to 1, so a plain difference overstates
                                // the distance across the wrap. Hues 0.98 and 0.03 give a turn of
                                // 0.95, and the smaller of 0.95 and 0.05 is the true distance.
                                const float turn = std::abs (shown.getHue() - stage.getHue());
                                EXPECT_LT (juce::jmin (turn, 1.0f - turn), 0.1f) << i + 1;
                                EXPECT_GT (shown.getSaturation(), 0.3f) << i + 1;
                            }

                            EXPECT_FALSE (sliders[0]->isShowing()) << "Pregain";
                            EXPECT_FALSE (sliders[13]->isShowing()) << "Post Gain";
                            // Stages are numbered 0 to 2; the index one past the last gives
                            // transparent black.
                            EXPECT_EQ (limiterStageColour (3), juce::Colour (0x00000000));
                        });
}

// A tick must repaint only while the transport plays. The test counts repaints around two ticks
// made by hand, one with the transport stopped and one with it playing.
TEST (LimiterUI, GraphButtonAndTheStoppedTransport)
{
    LimiterUIFixture f;
    int before = 0;

    // Its own timer would tick meanwhile: the ticks are made here.
    runOnMessageThread ([&]
                        {
                            f.editor->graph.stopTimer();
                            // Read in the same message-thread call that stops the timer, so no
                            // tick can fall between the two and make the count stale.
                            before = f.editor->graph.timerRepaints;
                        });
    setSharedPlaying (false);

    runOnMessageThread ([&]
                        {
                            auto& g = f.editor->graph;
                            EXPECT_EQ (g.timeGraphButton.getName(), "timeGraph");
                            EXPECT_EQ (g.timeGraphButton.getBounds(), juce::Rectangle<int> (5, 5, 20, 20));
                            EXPECT_EQ (g.timeGraphButton.getTooltip(), "Waveform View");
                            EXPECT_FALSE (g.timeGraphButton.getToggleState());

                            g.timerCallback();
                            // The tick with the transport stopped leaves the counter where it was.
                            EXPECT_EQ (g.timerRepaints, before);
                        });

    // The scrolling view of the construction histories: black away from the marks and the button.
    const auto image = f.graphImage();

    // The points lie in different parts of the graph, so a stray fill or curve in one area is
    // noticed. The limit of 0.02 allows for nearly black pixels without asking for exact black.
    for (const auto& p : { juce::Point<int> (100, 100), juce::Point<int> (300, 200), juce::Point<int> (600, 50) })
    {
        const auto c = image.getPixelAt (p.x, p.y);
        EXPECT_LT (c.getBrightness(), 0.02f) << p.toString();
    }

    setSharedPlaying (true);
    runOnMessageThread ([&]
                        {
                            f.editor->graph.timerCallback();
                            // Exactly one more than before: the stopped tick added nothing and
                            // this one added a single repaint.
                            EXPECT_EQ (f.editor->graph.timerRepaints, before + 1);
                        });
}

// At -50 dB each row's level fills its lower half in its stage's colour:
// cadet blue, then goldenrod, then dark magenta from the top.
TEST (LimiterUI, RowsViewShowsCompressorExpanderAndGateFromTheTop)
{
    LimiterUIFixture f;
    f.fillHistories (-50.0f);

    runOnMessageThread ([&] { f.shown->click ({ 15, 15 }, &f.editor->graph.timeGraphButton); });
    // The toggle state is awaited before the snapshot, and a failure ends the test, since the
    // colours below mean nothing while the scrolling view is still showing.
    ASSERT_TRUE (waitFor ([&] { return f.editor->graph.timeGraphButton.getToggleState(); }));

    const auto image = f.graphImage();
    // Each row is 110 pixels high, so the samples are taken at y 90, 200 and 310. That is 20
    // pixels above each row's bottom, well inside the 55 pixels of its lower half.
    const int row = 330 / 3;

    const auto top = image.getPixelAt (70, row - 20);
    const auto middle = image.getPixelAt (70, 2 * row - 20);
    const auto bottom = image.getPixelAt (70, 3 * row - 20);

    // Channels are compared with each other, not with exact colours, so shading does not matter.
    // Cadet blue (5f9ea0) has more blue than red, goldenrod (daa520) more red than blue, and dark
    // magenta (8b008b) more of both red and blue than green.
    EXPECT_GT (top.getBlue(), top.getRed()) << top.toDisplayString (true);
    EXPECT_GT (middle.getRed(), middle.getBlue()) << middle.toDisplayString (true);
    EXPECT_GT (bottom.getRed(), bottom.getGreen()) << bottom.toDisplayString (true);
    EXPECT_GT (bottom.getBlue(), bottom.getGreen()) << bottom.toDisplayString (true);
}

TEST (LimiterUI, ThresholdMarksAndSmallSizes)
{
    // The height of the graph in the 650 by 350 editor, so the static functions are tried with the
    // size that is really drawn.
    const int h = 330;

    for (int stage = 0; stage < 3; ++stage)
    {
        // Takes a normalised threshold and grows upwards within the stage's own third. For stage 1
        // the value 0 gives y 220 and the value 1 gives y 110, so the top of one row is the bottom
        // of the row above.
        EXPECT_EQ (LimiterGraph::rowsMarkY (0.0f, stage, h), (stage + 1) * h / 3) << "-48 dB: the bottom of its row";
        EXPECT_EQ (LimiterGraph::rowsMarkY (1.0f, stage, h), stage * h / 3) << "0 dB: the top of its row";
    }

    // In the scrolling view the stages share the full height, so the same two ends map to 330 and
    // 0.
    EXPECT_EQ (LimiterGraph::scrollingMarkY (0.0f, h), h);
    EXPECT_EQ (LimiterGraph::scrollingMarkY (1.0f, h), 0);

    LimiterUIFixture f;

    // The compressor's mark at 0 dB lies on the top row of pixels: its own colour at the left.
    runOnMessageThread ([&] { f.limiter().compressorStage.param (Comp::thresholdIndex).setPlainValue (-24.0f); });
    const auto image = f.graphImage();
    // -24 dB is halfway between the -48 dB and 0 dB ends, hence the position 0.5. The move takes
    // the mark off the graph's top edge, so there is background to compare it with.
    const int y = LimiterGraph::scrollingMarkY (0.5f, 330);
    // The pixel on the mark must be clearly brighter than the one three pixels below it. Comparing
    // the two avoids fixing the mark's exact colour.
    EXPECT_GT (image.getPixelAt (40, y).getBrightness(), image.getPixelAt (40, y + 3).getBrightness() + 0.05f);

    runOnMessageThread ([&]
                        {
                            auto& g = f.editor->graph;
                            const auto size = g.currentFrame.getBounds();
                            // A graph of 20 by 20 is too small even for the button, which reaches
                            // to 25. The button must keep its place, and both frame images must
                            // keep the size they had before.
                            g.setSize (20, 20);
                            EXPECT_EQ (g.timeGraphButton.getBounds(), juce::Rectangle<int> (5, 5, 20, 20));
                            EXPECT_EQ (g.currentFrame.getBounds(), size);
                            EXPECT_EQ (g.previousFrame.getBounds(), size);
                        });
}

// The knobs are kept as an image between the graph's repaints: after a new
// palette above the editor, a move of its window or a parameter change they
// still show what a fresh paint of them shows (the kept image's blend may
// round a few steps apart).
TEST (LimiterUI, KeptKnobsFollowPaletteMovesAndParameters)
{
    LimiterUIFixture f;

    // Must be called on the message thread, as settle and expectFresh do.
    auto snapshot = [&] { return f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f); };
    // Paints once before a change so that a kept image of the old state exists. Without it the
    // first snapshot after the change might build the image anew, and a stale one would go
    // unnoticed.
    auto settle = [&] { runOnMessageThread ([&] { (void) snapshot(); }); };

    auto expectFresh = [&] (const char* change)
    {
        SCOPED_TRACE (change);
        runOnMessageThread ([&]
                            {
                                // The order matters: the kept image is captured first, then
                                // buffering is switched off so that the second snapshot paints the
                                // knobs directly. Buffering is switched on again for the next
                                // change to be tested.
                                const auto kept = snapshot();
                                f.editor->controls.setBufferedToImage (false);
                                const auto fresh = snapshot();
                                f.editor->controls.setBufferedToImage (true);

                                int furthest = 0;
                                const auto area = f.editor->controls.getBounds();

                                for (int y = area.getY(); y < area.getBottom(); ++y)
                                    for (int x = area.getX(); x < area.getRight(); ++x)
                                    {
                                        const auto a = kept.getPixelAt (x, y), b = fresh.getPixelAt (x, y);
                                        // Keeps the largest difference in any one colour channel
                                        // over the whole controls area. A stale knob can be small,
                                        // and an average over the area would hide it.
                                        furthest = std::max ({ furthest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                               std::abs (a.getBlue() - b.getBlue()) });
                                    }

                                EXPECT_LE (furthest, 4);
                            });
    };

    settle();
    expectFresh ("first paint");

    settle();
    runOnMessageThread ([&]
                        {
                            // The colours are set on the window, above the editor, so the knobs
                            // can only see them by looking up through their parents.
                            auto& window = f.shown->getWindow();
                            window.setColour (StyleSheet::textColorId, juce::Colour (0xffe04020));
                            window.setColour (StyleSheet::outlineColorId, juce::Colour (0xff20e040));
                            window.setColour (StyleSheet::accentColorId, juce::Colour (0xff2040e0));
                        });
    expectFresh ("new palette");

    settle();
    runOnMessageThread ([&]
                        {
                            const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
                            // Subtracting the editor's own centre, (325, 175) at 650 by 350, puts
                            // its middle on the middle of the display's user area, leaving aside
                            // what the window adds around it.
                            f.shown->getWindow().setTopLeftPosition (area.getCentre() - f.editor->getLocalBounds().getCentre());
                        });
    expectFresh ("moved to the monitor's centre");

    settle();
    runOnMessageThread ([&] { f.limiter().compressorStage.param (Comp::thresholdIndex).setPlainValue (-40.0f); });
    // Called from the test thread, so that timers on the message thread can run and carry the new
    // threshold to the knobs before the comparison.
    letTimersRun (200);
    expectFresh ("new threshold");
}

TEST (Snapshot, LimiterEditorInBothViews)
{
    LimiterUIFixture f;
    setSharedPlaying (true);
    juce::Array<juce::File> files;

    {
        // Audio runs only inside this scope, so the graph has live levels while both images are
        // taken. Rendering has ended by the time the files are checked.
        RenderingThread rendering (*f.effect);
        letTimersRun (500);
        runOnMessageThread ([&] { files.add (writeSnapshot (*f.editor, "limiter-editor-scrolling")); });
        // The synchronous notification runs the button's listeners before the call returns, so the
        // following wait is spent entirely in the rows view.
        runOnMessageThread ([&] { f.editor->graph.timeGraphButton.setToggleState (true, juce::sendNotificationSync); });
        letTimersRun (300);
        runOnMessageThread ([&] { files.add (writeSnapshot (*f.editor, "limiter-editor-rows")); });
    }

    for (auto& file : files)
    {
        // A missing file ends the test here, with its path in the message, before anything tries
        // to load it.
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
    }
}
} // namespace
