#include "ui/editor/MetronomeWidget.h"

#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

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
            shared = MySharedData::getInstance();
            MySharedData::ensureStyleSheet();
            saved = shared->playHead.getStoredPosition();
        });
    }

    void TearDown() override
    {
        runOnMessageThread ([this]
        {
            shared->playHead.setPosition (saved);
            shared.reset();
        });
        testing_support::drainMessageQueue();
    }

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

    double playHeadTempo() const { return shared->playHead.getStoredPosition().getBpm().orFallback (-1.0); }

    std::shared_ptr<MySharedData> shared;
    juce::AudioPlayHead::PositionInfo saved;
};

TEST_F (MetronomeTest, LayoutAndTimers)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MetronomeWidget widget;
        widget.setSize (130, 18);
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
        widget.stopTimer();
        double now = 10000.0;
        widget.nowMs = [&now] { return now; };

        const struct
        {
            double gapMs, tempo;
        } cases[] = { { 500.0, 120.0 }, { 100.0, 300.0 }, { 1500.0, 40.0 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.gapMs);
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
        now += 2000.0;
        widget.timerCallback();
        EXPECT_NE (widget.tapStartMs, 0.0);
        now += 1.0;
        widget.timerCallback();
        EXPECT_EQ (widget.tapStartMs, 0.0);
        EXPECT_NE (widget.tapButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffd700));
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
    juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    display.paint (g);

    int lit = 0;
    const float cell = (float) display.getWidth() / (float) juce::jmax (1, n);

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
            EXPECT_EQ (metronomeLitCells (display, c.numerator), c.lit);
        }
    }));
}
} // namespace
