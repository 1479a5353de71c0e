// Snapshots of the step grid and the sample player's panels, each over a live processor.
#include "ui/Snapshot.h"

#include "engine/AnalysisRig.h"
#include "plugin/Globals.h"
#include "sampler/SamplePlayer.h"
#include "ui/sampler/CueControl.h"
#include "ui/sampler/LoopRoller.h"
#include "ui/sampler/SamplerViewRig.h"
#include "ui/sampler/StepSeqViewer.h"
#include "ui/sampler/SyncControl.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
// Reads the written picture back from disk. The file is checked first, so a snapshot that was
// never written is reported by its path and not as an empty image.
void expectSamplerSnapshot (const juce::File& file)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}

// Replaces the whole stored position, so a grid's picture does not depend on what was played
// before. The beat is in quarter notes: 2.0 is the middle of a 4/4 bar.
void setPlayHeadAt (KettlerunProc& proc, double ppq)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setPpqPosition (ppq);
    position.setIsPlaying (true);
    proc.sharedData->playHead.setPosition (position);
}
} // namespace

// The grid as the BUILD page shows it, after the synthetic beat was recorded.
TEST (Snapshot, StepGridAfterARecordedBeat)
{
    testing_support::AnalysisRig rig;
    rig.prepare();
    rig.setUpPattern();
    // Three bars and a sixteenth of one, so playing runs just past the third bar line.
    rig.play (rig.pattern(), 3 * rig.barLength() + rig.barLength() / 16);
    auto& proc = *rig.proc;
    // Without recorded notes the picture would show an empty grid, so the test ends here in that
    // case.
    ASSERT_GT (proc.beatClip.getRow (69)->getNumNotes(), 0);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        testing_support::installStyleSheet();
        juce::Component parent;
        StepSeqViewer grid (proc.keyboardState, proc.beatClip);
        parent.setSize (640, 223);
        parent.addAndMakeVisible (grid);
        // The grid is drawn without its keyboard at a height of 223; the next test keeps the
        // keyboard and uses 273.
        grid.showKeyboard = false;
        grid.setBounds (0, 0, 640, 223);
        grid.resized();
        proc.beatClip.recording = false;
        setPlayHeadAt (proc, 2.0);
        grid.selectNote (proc.beatClip.getRow (66)->getNotes()[0], {});
        // The timer cannot fire while this code holds the message thread, so one tick is made by
        // hand to bring the grid up to the new position.
        grid.timerCallback();

        expectSamplerSnapshot (testing_support::writeSnapshot (grid, "StepGrid"));
        // The selection is static and would outlive this grid, still referring to a note of this
        // processor.
        StepSeqViewer::clearSelection();
    }));
}

TEST (Snapshot, StepGridWithKeyboardAndLane)
{
    testing_support::RunningKettlerun kettle;
    auto& proc = *kettle.proc;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        testing_support::installStyleSheet();

        // Sixteen quarter-beat steps fill one 4/4 bar over six rows, each note a little shorter
        // than its step. Step 7 goes to row 64 + 1 = 65 at beat 1.75 with a last value of 8/16 =
        // 0.5.
        for (int step = 0; step < 16; ++step)
            proc.beatClip.getRow (64 + step % 6)->addNote ((float) step * 0.25f, 0.2f, (float) (step + 1) / 16.0f);

        juce::Component parent;
        StepSeqViewer grid (proc.keyboardState, proc.beatClip);
        parent.setSize (640, 273);
        parent.addAndMakeVisible (grid);
        grid.setBounds (0, 0, 640, 273);
        grid.resized();
        proc.beatClip.recording = true;
        setPlayHeadAt (proc, 3.0);
        grid.timerCallback();

        expectSamplerSnapshot (testing_support::writeSnapshot (grid, "StepGridWithKeyboard"));
    }));
}

TEST (Snapshot, LoopRollerRollingOnCellThree)
{
    // The stage owns the processor as well as the view, and takes the view down first.
    testing_support::SamplerViewStage<LoopRoller> stage;
    auto& player = *stage.kettle.proc->players[0];

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        stage.show ([&] { return std::make_unique<LoopRoller> (&player); });
        auto& strip = *stage.view->loopStrip;
        // The cells begin 10 pixels in, so 3.5 cell widths further is the middle of cell 3,
        // counted from zero.
        stage.shown->mouseDown ({ (int) (10.0f + 3.5f * strip.getCellWidth()), 70 }, &strip);
        EXPECT_EQ (player.getPlayerParameter (SamplePlayer::sliceTriggerIndex).getPlainValue(), 1.0f);

        // Taken between mouse down and mouse up, while the roll is still held.
        expectSamplerSnapshot (testing_support::writeSnapshot (*stage.view, "LoopRoller"));
        stage.shown->mouseUp ({ 10, 70 }, &strip);
    }));
}

TEST (Snapshot, SyncPanel)
{
    testing_support::SamplerViewStage<SyncControl> stage;
    auto& player = *stage.kettle.proc->players[0];

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        stage.show ([&] { return std::make_unique<SyncControl> (&player); });
        expectSamplerSnapshot (testing_support::writeSnapshot (*stage.view, "SyncPanel"));
    }));
}

TEST (Snapshot, CuePanelWithAPendingCue)
{
    testing_support::SamplerViewStage<CueControl> stage;
    auto& player = *stage.kettle.proc->players[0];

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        // Two seconds of a decaying tone every half second.
        testing_support::SamplerViewRig::fillClip (player, 88200, [] (int, int i)
        {
            // The time restarts every 22050 samples. By the end of each half second the tone has
            // decayed by exp(-4), to about 0.015 of full scale, so each new hit stands out in the
            // waveform.
            const double t = (double) (i % 22050) / 44100.0;
            return (float) (0.8 * std::exp (-8.0 * t) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
        });

        stage.show ([&] { return std::make_unique<CueControl> (&player); });
        // Set directly instead of by a click: 88200 * 0.6 = 52920 samples, or 1.2 seconds into the
        // clip.
        stage.view->waveform->pendingCuePosition = 88200.0f * 0.6f;
        expectSamplerSnapshot (testing_support::writeSnapshot (*stage.view, "CuePanel"));
    }));
}
