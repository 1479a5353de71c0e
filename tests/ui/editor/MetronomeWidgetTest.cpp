/*
 * Drives the tempo widget and its beat display by hand against the play head that MySharedData
 * hands out. The fixture saves the head's position, tests write their own over it, and TearDown
 * puts the old one back. Taps and typed text go in through the widget, and the result is read from
 * the head's tempo or, after a timer tick, from the label. The display is judged by the pixels it
 * paints. The last test runs blocks on a second thread while the message thread types tempos, and
 * checks each step of the clock.
 */
#include "ui/editor/MetronomeWidget.h"

#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::runOnMessageThread;

namespace
{
// The shared play head, put back as it was after each test.
class MetronomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runOnMessageThread ([this]
        {
            // Held until TearDown, so the shared data, and with it the play head, outlives the
            // widgets of a test.
            shared = MySharedData::getInstance();
            MySharedData::ensureStyleSheet();
            saved = shared->playHead.getStoredPosition();
        });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            // The position goes back before the reference is dropped, since shared is the
            // fixture's way to the head.
            shared->playHead.setPosition (saved);
            shared.reset();
        });
        // Messages the test left queued run here instead of during the next test.
        testing_support::drainMessageQueue();
    }

    // Starts from the stored position, so fields not set here keep their values. An empty bpm
    // clears the tempo instead of leaving the old one. The beat unit is fixed at 4, so a beat is a
    // quarter note and ppq counts beats directly.
    void setPosition (juce::Optional<double> bpm, double ppq, int numerator)
    {
        auto p = shared->playHead.getStoredPosition();

        if (bpm.hasValue())
            p.setBpm (*bpm);
        else
            p.setBpm ({});

        p.setPpqPosition (ppq);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        shared->playHead.setPosition (p);
    }

    // The tempo asked for, taken by the next block.
    double playHeadTempo() const { return shared->playHead.getTempo(); }

    std::shared_ptr<MySharedData> shared;
    juce::AudioPlayHead::PositionInfo saved;
};

TEST_F (MetronomeTest, LayoutAndTimers)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MetronomeWidget widget;
        widget.setSize (130, 18);
        // The parts join edge to edge: 25 + 30 = 55, 55 + 40 = 95, and the display ends at 127, 3
        // px short of the right edge. Each is centred in the height of 18, as (18 - 14) / 2 = 2
        // for the button.
        EXPECT_EQ (widget.tapButton.getBounds(), juce::Rectangle<int> (25, 2, 30, 14));
        EXPECT_EQ (widget.tempoLabel.getBounds(), juce::Rectangle<int> (55, 3, 40, 12));
        EXPECT_EQ (widget.display.getBounds(), juce::Rectangle<int> (95, 4, 32, 10));
        EXPECT_EQ (widget.tapButton.getButtonText(), "Tap");
        EXPECT_EQ (widget.tempoLabel.getText(), "120");
        EXPECT_EQ (widget.getTimerInterval(), 50);
        EXPECT_EQ (widget.display.getTimerInterval(), 50);
        EXPECT_TRUE (widget.tempoLabel.isEditableOnSingleClick());
        EXPECT_FALSE (widget.tempoLabel.isEditableOnDoubleClick());
    }));
}

TEST_F (MetronomeTest, TwoTapsSetTheTempoAndALoneTapLapses)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        MetronomeWidget widget;
        // With the timer stopped, a tick happens only where the test calls timerCallback.
        widget.stopTimer();
        // The clock starts well away from 0, because a tapStartMs of 0 means that no tap is
        // pending.
        double now = 10000.0;
        widget.nowMs = [&now] { return now; };

        // The tempo is 60000 / gap: 500 ms gives 120 and 1500 ms gives 40. A gap of 100 ms would
        // give 600 and is held at 300.
        const struct
        {
            double gapMs, tempo;
        } cases[] = { { 500.0, 120.0 }, { 100.0, 300.0 }, { 1500.0, 40.0 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.gapMs);
            // 90 is none of the expected tempos, so a pair of taps that did nothing would show.
            setPosition (90.0, 0.0, 4);
            widget.buttonClicked (&widget.tapButton);
            EXPECT_EQ (widget.tapButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffd700));
            now += c.gapMs;
            widget.buttonClicked (&widget.tapButton);
            EXPECT_NEAR (playHeadTempo(), c.tempo, 1.0e-4);
            EXPECT_EQ (widget.tapStartMs, 0.0);
            EXPECT_NE (widget.tapButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffd700));
            now += 5000.0;
        }

        // A first tap lapses at the first tick past 2000 ms; the next tap starts afresh.
        setPosition (90.0, 0.0, 4);
        widget.buttonClicked (&widget.tapButton);
        // Exactly 2000 ms is still in time, so this tick must keep the tap; the tick at 2001 ms
        // drops it.
        now += 2000.0;
        widget.timerCallback();
        EXPECT_NE (widget.tapStartMs, 0.0);
        now += 1.0;
        widget.timerCallback();
        EXPECT_EQ (widget.tapStartMs, 0.0);
        EXPECT_NE (widget.tapButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffd700));
        // This tap comes 4000 ms after the lapsed one. Paired with it, it would ask for 60000 /
        // 4000 = 15; as a first tap it leaves the tempo at 90 and only notes its time.
        now += 1999.0;
        widget.buttonClicked (&widget.tapButton);
        EXPECT_EQ (playHeadTempo(), 90.0);
        EXPECT_EQ (widget.tapStartMs, now);
    }));
}

TEST_F (MetronomeTest, TypedTempoIsClampedAndThePlayHeadTempoIsShown)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        MetronomeWidget widget;
        widget.stopTimer();

        // Values outside 20 to 300 land on the nearer limit, text without a number lands on 20,
        // and 97.5 keeps its fraction.
        const struct
        {
            const char* typed;
            double tempo;
        } cases[] = { { "1000", 300.0 }, { "abc", 20.0 }, { "97.5", 97.5 }, { "-4", 20.0 } };

        for (const auto& c : cases)
        {
            widget.tempoLabel.setText (c.typed, juce::sendNotificationSync);
            EXPECT_NEAR (playHeadTempo(), c.tempo, 1.0e-4) << c.typed;
        }

        // The label cuts the fraction off, so 128.7 reads 128 and not 129, while shownTempo keeps
        // the full value. With no tempo in the position, the label falls back to 120.
        setPosition (128.7, 0.0, 4);
        widget.timerCallback();
        EXPECT_EQ (widget.tempoLabel.getText(), "128");
        EXPECT_NEAR (widget.shownTempo, 128.7, 1.0e-9);

        setPosition ({}, 0.0, 4);
        widget.timerCallback();
        EXPECT_EQ (widget.tempoLabel.getText(), "120");
    }));
}

// How many of the display's n cells are lit.
int metronomeLitCells (MetronomeDisplay& display, int n)
{
    // The image starts out transparent, so an alpha above 0 means that paint drew there.
    juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    display.paint (g);

    int lit = 0;
    // At least 1, so that n = 0 does not divide by zero.
    const float cell = (float) display.getWidth() / (float) juce::jmax (1, n);

    // Samples the middle of each cell: with 4 cells in 100 px these are x = 12, 37, 62 and 87,
    // clear of the cell borders.
    for (int t = 0; t < n; ++t)
        if (image.getPixelAt ((int) ((float) t * cell + cell / 2.0f), display.getHeight() / 2).getAlpha() > 0)
            ++lit;

    int any = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, display.getHeight() / 2).getAlpha() > 0)
            ++any;

    return any == 0 ? 0 : lit;
}

TEST_F (MetronomeTest, DisplayLightsTheBeatsOfTheBar)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        MetronomeDisplay display;
        display.setSize (100, 10);

        // The beats lit are the whole part of ppq modulo numerator, plus one: 6.5 in 4 leaves 2.5
        // and lights 3, 7.0 in 3 leaves 1 and lights 2. A tempo of 0 lights none, but a missing
        // tempo still lights the beat.
        const struct
        {
            juce::Optional<double> bpm;
            double ppq;
            int numerator, lit;
        } cases[] = { { 120.0, 6.5, 4, 3 }, { 120.0, 0.0, 4, 1 }, { 120.0, 3.9, 4, 4 }, { 120.0, 7.0, 3, 2 },
                      { 0.0, 6.5, 4, 0 }, { 120.0, 6.5, 0, 0 }, { {}, 1.0, 4, 2 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.ppq) + " in " + juce::String (c.numerator));
            setPosition (c.bpm, c.ppq, c.numerator);
            // No tick comes between setting the position and painting, so paint has to read the
            // play head itself.
            EXPECT_EQ (metronomeLitCells (display, c.numerator), c.lit);
        }
    }));
}
// A typed tempo leaves the position as the last block wrote it (the block's
// start, its end, its time) and the next block runs at it from its first sample.
TEST_F (MetronomeTest, ATypedTempoIsTakenByTheNextBlockAndMovesNoPosition)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        MetronomeWidget widget;
        widget.stopTimer();
        auto& head = shared->playHead;

        setPosition (120.0, 0.0, 4);
        head.advance (512, 44100.0f);
        // Taken after the first block, so that the typed tempo can be told apart from what the
        // block wrote.
        const auto written = head.getStoredPosition();
        const auto blockStart = head.getLastPpq();

        widget.tempoLabel.setText ("90", juce::sendNotificationSync);

        const auto held = head.getStoredPosition();
        EXPECT_EQ (head.getLastPpq(), blockStart);
        EXPECT_EQ (*held.getPpqPosition(), *written.getPpqPosition());
        EXPECT_EQ (*held.getTimeInSamples(), *written.getTimeInSamples());
        EXPECT_EQ (*held.getBpm(), 120.0) << "the block in progress keeps its tempo";

        // The label shows it at once.
        widget.timerCallback();
        EXPECT_EQ (widget.tempoLabel.getText(), "90");

        head.advance (512, 44100.0f);
        const auto next = head.getStoredPosition();
        EXPECT_EQ (*next.getBpm(), 90.0);
        // The new block starts where the old one ended. At 90 its 512 samples are about 0.0174
        // quarter notes, against 0.0232 at 120.
        EXPECT_EQ (head.getLastPpq(), *written.getPpqPosition());
        EXPECT_NEAR (*next.getPpqPosition() - *written.getPpqPosition(), 512.0 * 90.0 / 60.0 / 44100.0, 1.0e-6);
        EXPECT_EQ (*next.getTimeInSamples(), 1024);
    }));
}

// The standalone's block moves the shared clock on while the user types tempos:
// every block must move it by exactly its own length at the tempo it then
// holds, whatever the message thread does meanwhile.
TEST_F (MetronomeTest, TemposTypedWhileBlocksRunNeverMoveTheClockBackOrCostABlock)
{
    constexpr int blocks = 20000, minTyped = 2000, blockSize = 64;
    constexpr float rate = 44100.0f;
    std::atomic<bool> done { false };
    std::atomic<int> typed { 0 };
    // A plain int is enough: only the audio thread writes it, and it is read after the join.
    int wrongBlocks = 0;

    runOnMessageThread ([this] { setPosition (120.0, 0.0, 4); });

    std::thread audio ([&]
                       {
                           auto& head = shared->playHead;

                           // Waits for the first typed tempo, so the blocks do not run through
                           // before the typing has begun.
                           while (typed.load() == 0)
                               std::this_thread::yield();

                           // Goes on until both counts are reached, so a slow message thread still
                           // gets its 2000 tempos in among the blocks.
                           for (int b = 0; b < blocks || typed.load() < minTyped; ++b)
                           {
                               const auto before = head.getStoredPosition();
                               head.advance (blockSize, rate);
                               const auto after = head.getStoredPosition();

                               // The clock's own step for one block at the tempo it holds now.
                               const auto tempo = (float) after.getBpm().orFallback (0.0);
                               // Same float type and order of operations as the clock, since the
                               // result is compared for exact equality. At 90 a block of 64 is
                               // about 0.00218 quarter notes.
                               const float step = (float) blockSize * (tempo * (1.0f / 60.0f) * (1.0f / rate));
                               const auto ppq = *before.getPpqPosition() + (double) step;

                               if (*after.getTimeInSamples() != before.getTimeInSamples().orFallback (0) + blockSize
                                   || *after.getPpqPosition() != ppq)
                                   ++wrongBlocks;
                           }

                           done = true;
                       });

    runOnMessageThread ([&]
                        {
                            MetronomeWidget widget;
                            widget.stopTimer();

                            for (int i = 0; ! done.load(); ++i)
                            {
                                // The two texts alternate because a Label notifies only when its
                                // text changes.
                                widget.tempoLabel.setText (i % 2 == 0 ? "90" : "140", juce::sendNotificationSync);
                                ++typed;
                            }
                        },
                        120000);

    // The thread uses this test's locals by reference, so it must end before they go, and before
    // wrongBlocks is read.
    audio.join();
    EXPECT_GT (typed.load(), 0);
    EXPECT_EQ (wrongBlocks, 0) << "with " << typed.load() << " tempos typed";
}
} // namespace
