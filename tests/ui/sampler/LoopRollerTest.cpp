/*
 * Checks the loop roll view: its layout, the strip of length cells, and the rolls that presses on
 * the strip start in the player. Pressing a cell sets the player's slice length and switches its
 * slice trigger on, dragging changes the length, and releasing switches the trigger off. The last
 * test follows that path to the sound by running audio blocks on the test thread while the mouse
 * button is held down. There the play head has to be moved on by hand after each block.
 */
#include "ui/sampler/LoopRoller.h"

#include "core/ParameterNotifier.h"
#include "sampler/SamplePlayer.h"
#include "support/AudioBuffers.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;

namespace
{
struct LoopRollerTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (runOnMessageThread ([this]
        {
            stage.show ([this] { return std::make_unique<LoopRoller> (&player()); });
        }));
    }

    SamplePlayer& player() { return *stage.kettle.proc->players[0]; }
    MidiParam& param (int index) { return player().getPlayerParameter (index); }
    LoopRoller& roller() { return *stage.view; }
    TrackLoopControl& strip() { return *roller().loopStrip; }

    // The centre of cell i of the strip.
    juce::Point<int> cellCentre (int i)
    {
        // Cells start after the 10-pixel zone of the left arrow. In a strip 305 wide, cell 3 has
        // its centre at 10 + 3.5 * 31.67 = 120.8, cut to 120.
        return { (int) (10.0f + ((float) i + 0.5f) * strip().getCellWidth()), strip().getHeight() / 2 };
    }

    juce::StringArray labels()
    {
        juce::StringArray shown;

        // Each cell doubles the length of the one before it, so the base length alone decides the
        // whole row.
        for (int i = 0; i < strip().getNumCells(); ++i)
            shown.add (TrackLoopControl::labelFor (strip().baseLength * std::pow (2.0f, (float) i)));

        return shown;
    }

    testing_support::SamplerViewStage<LoopRoller> stage;
};

} // namespace

TEST_F (LoopRollerTest, LaysOutTheStripSlidersAndTriggerAndHidesTheSyncButtons)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        EXPECT_EQ (roller().getWidth(), 350);
        EXPECT_EQ (roller().getHeight(), 200);
        EXPECT_EQ (strip().getBounds(), juce::Rectangle<int> (0, 0, 305, 155));
        EXPECT_EQ (roller().lengthSlider.getBounds(), juce::Rectangle<int> (0, 173, 87, 25));
        EXPECT_EQ (roller().triggerButton.getBounds(), juce::Rectangle<int> (89, 173, 25, 25));
        EXPECT_EQ (roller().speedSlider->getBounds(), juce::Rectangle<int> (310, 0, 40, 200));
        EXPECT_EQ (roller().speedSliderSmall.getBounds(), juce::Rectangle<int> (245, 175, 60, 20));
        EXPECT_FALSE (roller().syncButton.isVisible());
        EXPECT_FALSE (roller().syncLockButton.isVisible());
        EXPECT_TRUE (roller().cueButton.getBounds().isEmpty());

        EXPECT_EQ (roller().getName(), "Loop Roll");
        EXPECT_EQ (roller().getComponentID(), "LoopRoll" + juce::String (player().instanceNumber));
        EXPECT_EQ (roller().getTooltip(), "Loop Controls \nControl loops rolls, and play speed");
        EXPECT_EQ (roller().speedSlider->getName(), "Speed");
        EXPECT_EQ (roller().speedSlider->sliderStyle, 1);
        EXPECT_EQ (roller().lengthSlider.getName(), "length");
        EXPECT_EQ (roller().syncButton.getName(), "sync");
        EXPECT_EQ (param (SamplePlayer::firstCueIndex).buttonMode.load(), 1);
        EXPECT_EQ (roller().header, nullptr);
    }));
}

TEST_F (LoopRollerTest, CellsRunFromTheBaseLengthAndTheArrowsShiftItWithinLimits)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& shown = *stage.shown;
        EXPECT_EQ (strip().getNumCells(), 9);
        // The 285 is the strip's width of 305 less 10 pixels for the arrow zone at either end.
        EXPECT_NEAR (strip().getCellWidth(), 285.0f / 9.0f, 1.0e-4f);
        EXPECT_EQ (labels().joinIntoString (" "), "1/64 1/32 1/16 1/8 1/4 1/2 1 2 4");

        // Both points lie 4 pixels from an edge, inside the arrow zones, so a click there shifts
        // the row instead of starting a roll.
        const juce::Point<int> left (4, 70), right (strip().getWidth() - 4, 70);
        shown.click (left, &strip());
        // The base already has its smallest value, so the left arrow must leave it alone.
        EXPECT_EQ (strip().baseLength, 1.0f / 64);

        shown.click (right, &strip());
        EXPECT_EQ (strip().baseLength, 1.0f / 32);
        shown.click (right, &strip());
        EXPECT_EQ (strip().baseLength, 1.0f / 16);
        // With a base of 1/16 the ninth cell is 1/16 * 256 = 16. This is the upper limit, and the
        // next click to the right changes nothing.
        EXPECT_EQ (labels()[8], "16");
        shown.click (right, &strip());
        EXPECT_EQ (strip().baseLength, 1.0f / 16);

        shown.click (left, &strip());
        EXPECT_EQ (strip().baseLength, 1.0f / 32);

        // Only lengths from the table have a label.
        EXPECT_EQ (TrackLoopControl::labelFor (0.3f), "");
        EXPECT_EQ (TrackLoopControl::labelFor (16.0f), "16");
    }));
}

TEST_F (LoopRollerTest, PressRollsTheCellsLengthDragChangesItAndReleaseEndsIt)
{
    auto& trigger = param (SamplePlayer::sliceTriggerIndex);
    auto& length = param (SamplePlayer::sliceLengthIndex);

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        auto& shown = *stage.shown;

        shown.mouseDown (cellCentre (3), &strip());
        EXPECT_EQ (trigger.getPlainValue(), 1.0f);
        // Cell 3 is three doublings above the base: 1/64 * 8 = 1/8.
        EXPECT_FLOAT_EQ (length.getPlainValue(), 1.0f / 8);

        // The rolling cell is filled, its neighbours are not.
        const auto image = strip().createComponentSnapshot (strip().getLocalBounds());
        // Eight pixels left of the centre is still inside the cell, whose half width is almost 16.
        // Using the same offset in all three cells makes their colours comparable.
        auto insideCell = [&] (int i) { return image.getPixelAt (cellCentre (i).x - 8, 20); };
        EXPECT_NE (insideCell (3), insideCell (2));
        EXPECT_EQ (insideCell (2), insideCell (4));

        shown.mouseDrag (cellCentre (4), &strip());
        shown.mouseDrag (cellCentre (5), &strip());
        // The length follows the cell under the mouse, 1/64 * 32 = 1/2 for cell 5, while the
        // trigger stays on, so the roll goes on without a new press.
        EXPECT_FLOAT_EQ (length.getPlainValue(), 1.0f / 2);
        EXPECT_EQ (trigger.getPlainValue(), 1.0f);

        shown.mouseUp (cellCentre (5), &strip());
        EXPECT_EQ (trigger.getPlainValue(), 0.0f);
        // Release ends the roll but keeps the last length chosen.
        EXPECT_FLOAT_EQ (length.getPlainValue(), 1.0f / 2);
    }));
}

TEST_F (LoopRollerTest, AStripWithoutCellsIgnoresPressesBetweenItsArrowZones)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        auto& length = param (SamplePlayer::sliceLengthIndex);
        auto& trigger = param (SamplePlayer::sliceTriggerIndex);
        const float before = length.getPlainValue();
        strip().setSize (40, 155);
        // The two arrow zones leave 20 pixels, in which no cell is laid out.
        EXPECT_EQ (strip().getNumCells(), 0);

        auto& shown = *stage.shown;
        // x = 20 lies between the arrow zones, which end at 10 and begin again at 30. With no cell
        // to hit, neither the press nor the drag may touch the parameters.
        shown.mouseDown ({ 20, 70 }, &strip());
        shown.mouseDrag ({ 25, 70 }, &strip());
        EXPECT_EQ (trigger.getPlainValue(), 0.0f);
        EXPECT_EQ (length.getPlainValue(), before);
        shown.mouseUp ({ 25, 70 }, &strip());

        shown.click ({ 36, 70 }, &strip()); // the right arrow has nothing to shift
        EXPECT_EQ (strip().baseLength, 1.0f / 64);

        // Too small to draw: not even its background.
        strip().setSize (29, 155);
        // A snapshot of an opaque component has no alpha channel, so its pixels could not show
        // that nothing was drawn.
        strip().setOpaque (false);
        const auto image = strip().createComponentSnapshot (strip().getLocalBounds());
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    }));
}

TEST_F (LoopRollerTest, ARollOfCellThreeRepeatsTheOutputEveryEighthOfABar)
{
    auto& p = player();
    const int n = stage.kettle.blockSize;
    const int slice = 11025; // 1/8 bar at 120 bpm and 44.1 kHz

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        {
            // The clip's lock is held while its buffer is replaced, and the inner braces release
            // it before the clip is handed to the shifter.
            const juce::ScopedLock sl (p.clip->lock);
            // A slow sweep: no period of its own near a slice.
            p.clip->buffer = testing_support::makeBuffer (2, 88200, [] (int, int i)
            {
                // The frequency is the derivative of the phase, 110 + 80t Hz, so it climbs from
                // 110 to 270 Hz over the two seconds. Unlooped, two stretches a slice apart
                // therefore differ.
                const double t = i / 44100.0;
                return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * (110.0 * t + 40.0 * t * t)));
            });
        }

        p.shifter.setClip (&p.clip->buffer, p.clip.get());
        p.shifter.getParameter (BPMShifter::loopingIndex).setPlainValue (1.0f);
    }));
    // Pending parameter notifications get up to 5000 ms to finish before the first block runs.
    testing_support::waitFor ([] { return ! ParameterNotifier::isPending(); }, 5000);

    // Runs the player for a number of blocks and returns the left channel joined together. The
    // sound is taken from the node's buffer, not from the block passed to processBlock().
    auto runPlayer = [&] (int blocks)
    {
        std::vector<float> out;

        for (int b = 0; b < blocks; ++b)
        {
            stage.kettle.proc->sharedData->playHead.copyFrom (&stage.kettle.head);
            juce::AudioBuffer<float> block (2, n);
            block.clear();
            juce::MidiBuffer midi;
            p.processBlock (block, midi);
            const auto& played = p.node.getBuffer();
            out.insert (out.end(), played.getReadPointer (0), played.getReadPointer (0) + n);
            // Advances the play head by the block's length in quarter notes, so the next block
            // continues in time. At 120 bpm, 441 samples at 44.1 kHz are 0.01 s * 2 = 0.02
            // quarters.
            stage.kettle.head.ppq += n / stage.kettle.sampleRate * stage.kettle.head.bpm / 60.0;
        }

        return out;
    };

    runPlayer (2);
    p.startNote (0, 1.0f);
    // Lets the note play for a while, so that the press catches a running sound and not its start.
    runPlayer (20);

    // The press and the release are separate jobs, so the blocks between them run with the roll
    // still held.
    ASSERT_TRUE (runOnMessageThread ([&] { stage.shown->mouseDown (cellCentre (3), &strip()); }));
    // Four slices and a few blocks to spare: the comparison skips more than one slice at the start
    // and needs another one beyond its last sample.
    const auto out = runPlayer (4 * slice / n + 4);
    ASSERT_TRUE (runOnMessageThread ([&] { stage.shown->mouseUp (cellCentre (3), &strip()); }));

    // One slice after the press, compare each sample with the one a slice later.
    double xy = 0, xx = 0, yy = 0;

    for (size_t i = (size_t) slice + 2 * (size_t) n; i + (size_t) slice < out.size(); ++i)
    {
        xy += out[i] * out[i + (size_t) slice];
        xx += out[i] * out[i];
        yy += out[i + (size_t) slice] * out[i + (size_t) slice];
    }

    // Silence would turn the quotient below into 0 / 0.
    ASSERT_GT (xx, 0.0);
    // This is the normalised correlation, which is 1 when both stretches have the same shape,
    // whatever their level. The sweep reaches 0.99 only if the slice really repeats.
    EXPECT_GT (xy / std::sqrt (xx * yy), 0.99);
}
