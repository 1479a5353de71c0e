// Snapshots of the analysis views with the pattern analysed behind them (and
// the spectrum view on a fed analyser).
#include "ui/Snapshot.h"

#include "ui/editor/AnalysisStage.h"
#include "ui/editor/FedAnalyser.h"
#include "ui/editor/FFTGraphView.h"
#include "ui/editor/FFT_BinsGraph.h"
#include "ui/editor/FFT_Frame_Row.h"
#include "ui/editor/FingerprintBox.h"
#include "ui/editor/SmokeGraph.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// ASSERT_TRUE leaves only this helper, so a missing file fails the test without an attempt to
// decode it, while the caller carries on with its next picture and its own clean-up. The message
// names the full path, which tells the pictures of one test apart.
void expectAnalysisSnapshot (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// The pattern taught and played for a bar and a half, still playing.
template <typename View>
void analysisSnapshotPlay (AnalysisStage<View>& stage)
{
    // The pattern has to be set up before it is played. Nothing here stops the rig, so a test that
    // needs the processor at rest calls stage.rig.stop() itself, as FingerprintBoxes and
    // FeatureRows do.
    stage.rig.setUpPattern();
    stage.rig.play (stage.rig.pattern(), stage.rig.barLength() * 3 / 2);
}

// The onset frame of the kick at the bar's start.
template <typename View>
RingFrameId analysisSnapshotKick (AnalysisStage<View>& stage)
{
    // Walks the ring by index and returns at the first match, so later kicks are not looked at.
    for (int i = 0; i < RingFrames::count (stage.proc()); ++i)
    {
        // The frame is visible only inside the callback, so the two values needed are copied out.
        // Starting from false means a frame that sets nothing is passed over.
        bool onset = false;
        float position = 0.0f;
        RingFrames::readAt (stage.proc(), i, [&] (const AnalysisFrame& f) { onset = f.isOnset.load(); position = f.onset_pos; });

        // The correlator is asked only about onset frames; the pad looked for is number 0.
        if (onset && stage.proc().correlator.getPadsHitAt (position).contains (0))
            return RingFrames::idAt (stage.proc(), i);
    }

    // No match gives a default id, which FeatureRows tests with isValid() before it copies the
    // frame.
    return {};
}
} // namespace

TEST (Snapshot, BinsGraph)
{
    AnalysisStage<FFT_BinsGraph> stage;
    stage.show ([&] { return new FFT_BinsGraph (&stage.proc()); }, { 0, 0, 640, 247 });
    // With its timer stopped the view changes only when the test drives it, here through
    // stage.render().
    stage.onMessageThread ([&] { stage.view->stopTimer(); });
    analysisSnapshotPlay (stage);

    stage.onMessageThread ([&] { expectAnalysisSnapshot (writeSnapshot (*stage.view, "BinsGraphAudio")); });

    // The spectrogram fills as the bar plays; then the centroid over it.
    stage.onMessageThread ([&]
    {
        // With dontSendNotification the choosers take the new selection without running their
        // change callbacks.
        stage.view->getViewChooser().setSelectedId (FFT_BinsGraph::melView, juce::dontSendNotification);
        stage.view->getStatisticChooser().setSelectedId (FFT_BinsGraph::centroidStatistic, juce::dontSendNotification);
    });

    // Sixteen steps of a sixteenth of a bar make one whole bar, with a render after each step, so
    // the picture builds up in slices instead of from one late paint.
    for (int i = 0; i < 16; ++i)
    {
        stage.rig.play (stage.rig.pattern(), stage.rig.barLength() / 16);
        stage.render();
    }

    stage.onMessageThread ([&] { expectAnalysisSnapshot (writeSnapshot (*stage.view, "BinsGraphMelCentroid")); });
}

TEST (Snapshot, FingerprintBoxes)
{
    AnalysisStage<FingerprintBox> stage;
    analysisSnapshotPlay (stage);
    stage.rig.stop();

    // Stopping the timer, running before() and taking the picture share one call on the message
    // thread, so no other message can change the box between the state being set and the snapshot.
    const auto snap = [&] (int pad, const juce::String& name, std::function<void()> before)
    {
        // Each call shows a new box, but all of them share the stage's processor. What an earlier
        // call set there is not undone here, so the order of the calls below matters.
        stage.show ([&] { return new FingerprintBox (&stage.proc(), pad); }, { 0, 0, 103, 51 });
        stage.onMessageThread ([&]
        {
            stage.view->stopTimer();
            before();
            expectAnalysisSnapshot (writeSnapshot (*stage.view, name));
        });
    };

    snap (0, "BoxLearned", [] {});
    snap (2, "BoxSelected", [&] { stage.proc().selectPad (2); });
    // The rig is stopped by now, so the hit is marked by hand instead of coming from played audio.
    snap (5, "BoxFlashing", [&] { stage.proc().correlator.getPad (5)->newHit = true; });
    snap (1, "BoxDisabled", [] {});
    snap (3, "BoxUnlearned", [&] { stage.proc().correlator.getPad (3)->enabled = true; });
}

TEST (Snapshot, SmokeGraphModes)
{
    AnalysisStage<SmokeGraph> stage;
    stage.show ([&] { return new SmokeGraph (&stage.proc()); }, { 0, 0, 634, 183 });
    stage.onMessageThread ([&] { stage.view->stopTimer(); stage.proc().selectPad (2); });
    stage.rig.setUpPattern();
    // Selected again after setUpPattern, so that pad 2 is the one plotted whatever the set-up
    // leaves selected.
    stage.onMessageThread ([&] { stage.proc().selectPad (2); });

    // The bins graph publishes the display index the smoke plots up to.
    const auto playWithTicks = [&]
    {
        // 24 steps of a sixteenth of a bar play a bar and a half for each mode.
        for (int i = 0; i < 24; ++i)
        {
            stage.rig.play (stage.rig.pattern(), stage.rig.barLength() / 16);
            // Set before the tick, because the smoke plots only up to this index: without it the
            // frames just played would stay out of the picture.
            stage.proc().displayFrame = stage.proc().nextFrame.load();
            stage.onMessageThread ([&] { stage.view->timerCallback(); });
        }
    };

    // The three modes share one view and one running pattern, so each picture comes after a
    // further bar and a half. The lambdas rename mode and name in their captures because C++17
    // does not let a lambda capture a structured binding directly.
    for (const auto& [mode, name] : { std::pair<int, const char*> { 0, "SmokeGraphSmoke" }, { 1, "SmokeGraphLines" }, { 2, "SmokeGraphThresholds" } })
    {
        stage.onMessageThread ([&, mode = mode] { stage.view->setDisplayMode (mode); });
        playWithTicks();
        stage.onMessageThread ([&, name = name] { expectAnalysisSnapshot (writeSnapshot (*stage.view, name)); });
    }
}

TEST (Snapshot, FeatureRows)
{
    AnalysisStage<FFT_Frame_Row> stage;
    stage.show ([&] { return new FFT_Frame_Row (&stage.proc().correlator); }, { 0, 0, 640, 183 });
    analysisSnapshotPlay (stage);
    stage.rig.stop();

    // Looked up after the rig has stopped, so no further audio is played between finding the frame
    // and copying it.
    const auto kick = analysisSnapshotKick (stage);
    ASSERT_TRUE (kick.isValid());

    stage.onMessageThread ([&]
    {
        // The frame is copied into the view once and both pictures are drawn from it; only the
        // chooser changes in between, so they show the same kick as two kinds of row.
        RingFrames::copy (stage.proc(), kick, stage.view->getFrame());
        expectAnalysisSnapshot (writeSnapshot (*stage.view, "FeatureRowsMel"));
        stage.view->getChooser().setSelectedId (FFT_Frame_Row::mfccRow, juce::dontSendNotification);
        expectAnalysisSnapshot (writeSnapshot (*stage.view, "FeatureRowsMfcc"));
    });
}

TEST (Snapshot, SpectrumView)
{
    for (const auto& [kind, name] : { std::pair<int, const char*> { 1, "SpectrumSine1k" }, { 2, "SpectrumPinkNoise" } })
    {
        // Declared before the view and made anew for each signal: the analyser outlives the view
        // built from it, and the noise picture holds nothing of the sine.
        FedAnalyser feed;
        std::unique_ptr<FFTGraphView> view;
        std::unique_ptr<ShownView> shown;

        runOnMessageThread ([&]
        {
            view.reset (dynamic_cast<FFTGraphView*> (feed.analyser->createUI()));
            view->stopTimer();
            shown = std::make_unique<ShownView> (*view, juce::Rectangle<int> (50, 50, 300, 300));
        });

        // A timer period of audio before each tick, on the analyser's stepped clock.
        for (int i = 0; i < 20; ++i)
        {
            feed.feed (kind, 5);
            runOnMessageThread ([&] { view->timerCallback(); renderAnalysisView (*view); });
        }

        runOnMessageThread ([&, name = name]
        {
            expectAnalysisSnapshot (writeSnapshot (*view, name));
            // The holder was built on *view, so it goes first, and both go on the message thread
            // where they were made.
            shown.reset();
            view.reset();
        });
    }
}
