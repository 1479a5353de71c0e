/*
 * Checks a play head that keeps one stored position, which is replaced whole, copied from a host's
 * play head or moved on by a block's length. The single-threaded tests pin the arithmetic and the
 * fallback used for each field a host leaves out. They also cover a requested tempo, which is held
 * apart from the stored position until the next block's write. The last three tests run writers on
 * other threads against the same head, and tie the fields of a position together by a formula so
 * that a torn or lost write shows up as a wrong number.
 */
#include "effects/host/CustomPlayHead.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
using Position = juce::AudioPlayHead::PositionInfo;

struct FakeHost : juce::AudioPlayHead
{
    // Returns whatever the test put in given. Left unset it is an empty optional, which stands for
    // a host that has no position to offer.
    juce::Optional<PositionInfo> getPosition() const override { return given; }
    juce::Optional<PositionInfo> given;
};

// A position with values unlike both the constructor's and the earlier update's, so a check can
// tell which source a field came from. The two times agree at 44.1 kHz: 3.25 s * 44100 = 143325
// samples.
Position fullHostPosition()
{
    Position p;
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    p.setBpm (93.0);
    p.setPpqPosition (12.5);
    p.setPpqPositionOfLastBarStart (10.5);
    p.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (25));
    p.setTimeInSeconds (3.25);
    p.setTimeInSamples (143325);
    p.setIsPlaying (false);
    p.setIsRecording (true);
    p.setIsLooping (true);
    return p;
}

TEST (CustomPlayHead, StartsAt120BpmFourFourPlaying)
{
    CustomPlayHead head;
    const auto p = head.getStoredPosition();

    ASSERT_TRUE (p.getTimeSignature().hasValue());
    EXPECT_EQ (p.getTimeSignature()->numerator, 4);
    EXPECT_EQ (p.getTimeSignature()->denominator, 4);
    EXPECT_EQ (*p.getBpm(), 120.0);
    EXPECT_EQ (*p.getPpqPosition(), 0.0);
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_TRUE (p.getIsPlaying());
    EXPECT_FALSE (p.getIsRecording());
    ASSERT_TRUE (p.getFrameRate().hasValue());
    EXPECT_EQ (p.getFrameRate()->getBaseRate(), 30);
    // Both times stay empty until a block has been advanced or a host supplies them.
    EXPECT_FALSE (p.getTimeInSamples().hasValue());
    EXPECT_FALSE (p.getTimeInSeconds().hasValue());
    // Beats count from 1, so position 0 is beat 1.
    EXPECT_EQ (head.getBeatInBar(), 1);
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
    EXPECT_TRUE (head.getPosition().hasValue());
}

TEST (CustomPlayHead, NumeratorFallsBackToFour)
{
    CustomPlayHead head;
    Position p;
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    head.setPosition (p);
    EXPECT_EQ (head.getTimeSigNumerator(), 7);

    // setPosition stores the position as given, without keeping the old 7/8, so the getter itself
    // has to supply the 4.
    p.setTimeSignature (juce::nullopt);
    head.setPosition (p);
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
}

TEST (CustomPlayHead, AdvanceMovesByOneBlock)
{
    CustomPlayHead head;
    head.advance (512, 44100.0f);
    const auto p = head.getStoredPosition();

    // 512 / 44100 is 0.01161 s, and at 120 bpm, or 2 beats per second, that is 0.02322 beats. The
    // times start from 0 although they were empty before.
    EXPECT_NEAR (*p.getPpqPosition(), 0.02322, 1e-5);
    EXPECT_EQ (*p.getTimeInSamples(), 512);
    EXPECT_NEAR (*p.getTimeInSeconds(), 0.01161, 1e-5);
    // The last ppq is where the latest block began, so it trails the stored position by one block:
    // 0 after the first advance and 0.02322 after the second.
    EXPECT_EQ (head.getLastPpq(), 0.0);

    head.advance (512, 44100.0f);
    EXPECT_NEAR (head.getLastPpq(), 0.02322, 1e-5);
    EXPECT_NEAR (*head.getStoredPosition().getPpqPosition(), 0.04644, 1e-5);
}

TEST (CustomPlayHead, AdvanceWithoutRateKeepsTimeAndBeatPosition)
{
    CustomPlayHead head;
    head.advance (512, 44100.0f);
    const auto before = head.getStoredPosition();

    // With a rate of 0 a block has no length in seconds, so time and beat stand still. Samples
    // need no rate and go on counting: 512 + 256 = 768.
    head.advance (256, 0.0f);
    const auto after = head.getStoredPosition();

    EXPECT_EQ (*after.getTimeInSeconds(), *before.getTimeInSeconds());
    EXPECT_EQ (*after.getPpqPosition(), *before.getPpqPosition());
    EXPECT_EQ (*after.getTimeInSamples(), 768);
}

TEST (CustomPlayHead, CopyFromTakesWhatTheHostGivesAndFillsTheRest)
{
    struct Case
    {
        const char* name;
        // Removes one field, or the pair of times, from the full host position, so that a case
        // shows the fallback for just that field.
        std::function<void (Position&)> strip;
        std::function<void (const Position&)> check;
    };

    // Missing fields fall back in three ways. Beat position, tempo and time signature keep the
    // value of the previous update, the last bar start becomes 0, and frame rate and times become
    // empty, because an old value there would no longer match the new position.
    const std::vector<Case> cases {
        { "everything given", [] (Position&) {},
          [] (const Position& p)
          {
              EXPECT_EQ (p.getTimeSignature()->numerator, 7);
              EXPECT_EQ (*p.getBpm(), 93.0);
              EXPECT_EQ (*p.getPpqPosition(), 12.5);
              EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 10.5);
              EXPECT_EQ (p.getFrameRate()->getBaseRate(), 25);
              EXPECT_EQ (*p.getTimeInSeconds(), 3.25);
              EXPECT_EQ (*p.getTimeInSamples(), 143325);
              EXPECT_FALSE (p.getIsPlaying());
              EXPECT_TRUE (p.getIsRecording());
              EXPECT_TRUE (p.getIsLooping());
          } },
        { "no ppq keeps the last one", [] (Position& p) { p.setPpqPosition ({}); },
          [] (const Position& p) { EXPECT_EQ (*p.getPpqPosition(), 2.0); } },
        { "no tempo keeps the tempo", [] (Position& p) { p.setBpm ({}); },
          [] (const Position& p) { EXPECT_EQ (*p.getBpm(), 140.0); } },
        { "no time signature keeps it", [] (Position& p) { p.setTimeSignature ({}); },
          [] (const Position& p) { EXPECT_EQ (p.getTimeSignature()->numerator, 3); } },
        { "no last bar start gives 0", [] (Position& p) { p.setPpqPositionOfLastBarStart ({}); },
          [] (const Position& p) { EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0); } },
        { "no frame rate gives none", [] (Position& p) { p.setFrameRate ({}); },
          [] (const Position& p) { EXPECT_FALSE (p.getFrameRate().hasValue()); } },
        { "no times give none", [] (Position& p) { p.setTimeInSeconds ({}); p.setTimeInSamples ({}); },
          [] (const Position& p)
          {
              EXPECT_FALSE (p.getTimeInSeconds().hasValue());
              EXPECT_FALSE (p.getTimeInSamples().hasValue());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A previous update at 3/4, 140 bpm, ppq 2.
        CustomPlayHead head;
        FakeHost host;
        Position earlier;
        earlier.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
        earlier.setBpm (140.0);
        earlier.setPpqPosition (2.0);
        earlier.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (24));
        earlier.setTimeInSamples (1);
        earlier.setTimeInSeconds (1.0);
        host.given = earlier;
        // This first update gives the head something to keep. Without it, a kept tempo could not
        // be told from the constructor's 120, nor a kept numerator of 3 from its 4.
        head.copyFrom (&host);

        auto now = fullHostPosition();
        c.strip (now);
        host.given = now;
        head.copyFrom (&host);

        const auto stored = head.getStoredPosition();
        c.check (stored);

        // The fields that must always stay present.
        EXPECT_TRUE (stored.getTimeSignature().hasValue());
        EXPECT_TRUE (stored.getBpm().hasValue());
        EXPECT_TRUE (stored.getPpqPosition().hasValue());
        EXPECT_TRUE (stored.getPpqPositionOfLastBarStart().hasValue());
        // The host position sets neither of these, so they have to stay empty and not be filled
        // with made-up values.
        EXPECT_FALSE (stored.getLoopPoints().hasValue());
        EXPECT_FALSE (stored.getBarCount().hasValue());
    }
}

TEST (CustomPlayHead, CopyFromNothingChangesNothing)
{
    CustomPlayHead head;
    // Moves the head off its starting values first, so that a reset to the defaults would also be
    // noticed.
    head.advance (1000, 48000.0f);
    const auto before = head.getStoredPosition();

    head.copyFrom (nullptr);
    EXPECT_EQ (head.getStoredPosition(), before);

    // A null play head and one that answers with an empty optional are separate cases, and both
    // leave the stored position as it is.
    FakeHost silentHost;
    head.copyFrom (&silentHost);
    EXPECT_EQ (head.getStoredPosition(), before);
}

TEST (CustomPlayHead, BeatInBar)
{
    struct Case { double ppq; int numerator; int beat; };

    // The beat is the whole part of ppq modulo the numerator, plus 1: 5.7 in 4 gives 5 % 4 + 1 =
    // 2, and 5.0 in 3 gives 2 + 1 = 3. Before the start, -1.5 gives 0, as truncating to -1 and
    // adding 1 does. A numerator of 0 cannot be divided by and gives beat 1.
    for (const auto& c : { Case { 5.7, 4, 2 }, Case { 8.0, 4, 1 }, Case { -1.5, 4, 0 }, Case { 5.7, 0, 1 }, Case { 5.0, 3, 3 } })
    {
        CustomPlayHead head;
        Position p;
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
        p.setPpqPosition (c.ppq);
        head.setPosition (p);
        EXPECT_EQ (head.getBeatInBar(), c.beat) << "ppq " << c.ppq << " numerator " << c.numerator;
    }
}

// A tempo asked for waits for the next block's write; a host that gives its own
// tempo overrules it, one that gives none takes it; a whole position set later drops it.
TEST (CustomPlayHead, ATempoAskedForIsTakenByTheNextBlocksWrite)
{
    const struct
    {
        const char* name;
        juce::Optional<double> hostTempo;
        double expected;
    } cases[] = { { "advance", {}, 75.0 }, { "host without a tempo", {}, 75.0 }, { "host with its tempo", 93.0, 93.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CustomPlayHead head;

        // Zero, negative, NaN and infinite tempos are ignored. Any of them would spoil the beat
        // position, which is worked out from the tempo.
        for (const double bad : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
            head.requestTempo (bad);

        EXPECT_EQ (head.getTempo(), 120.0) << "no tempo at or below 0, and none that is not finite";

        head.requestTempo (75.0);
        EXPECT_EQ (head.getTempo(), 75.0);
        // getTempo reports the request at once, while the stored position still holds 120 until a
        // block writes it.
        EXPECT_EQ (*head.getStoredPosition().getBpm(), 120.0);

        if (juce::String (c.name) == "advance")
        {
            head.advance (441, 44100.0f);
            // The requested tempo already counts for the block that takes it: 441 samples are 0.01
            // s, and at 75 bpm that is 0.0125 beats. At the old 120 bpm it would be 0.02.
            EXPECT_NEAR (*head.getStoredPosition().getPpqPosition(), 441.0 * 75.0 / 60.0 / 44100.0, 1.0e-7);
        }
        else
        {
            FakeHost host;
            Position p;
            p.setBpm (c.hostTempo);
            p.setPpqPosition (4.0);
            host.given = p;
            head.copyFrom (&host);
        }

        EXPECT_EQ (*head.getStoredPosition().getBpm(), c.expected);
        // After the write, getTempo and the stored tempo agree again, also where the host's 93 won
        // over the request.
        EXPECT_EQ (head.getTempo(), c.expected) << "the request is taken";
    }

    CustomPlayHead head;
    head.requestTempo (75.0);
    Position p;
    p.setBpm (100.0);
    head.setPosition (p);
    // If the request for 75 had survived setPosition, this advance would write it over the 100.
    head.advance (64, 44100.0f);
    EXPECT_EQ (*head.getStoredPosition().getBpm(), 100.0);
}

// A writer stores positions whose fields are all tied to one counter; a reader
// copying concurrently must never see fields from two different writes.
TEST (CustomPlayHead, ReadersNeverSeeAMixedPosition)
{
    CustomPlayHead head;
    FakeHost host;
    std::atomic<bool> done { false };
    std::atomic<int> mixed { 0 };

    std::thread writer ([&]
                        {
                            // Counting starts at 1, so a beat position of 0 can only be the one
                            // from the constructor. The loop runs until the reader sets done.
                            for (int i = 1; ! done.load(); ++i)
                            {
                                Position p;
                                p.setPpqPosition ((double) i);
                                p.setBpm (60.0 + (double) i);
                                p.setPpqPositionOfLastBarStart ((double) i * 2.0);
                                p.setTimeInSamples ((int64_t) i * 3);
                                p.setTimeInSeconds ((double) i * 4.0);
                                // The remainder keeps the numerator within 1 to 16 however far the
                                // counter runs. For i = 20 the fields are ppq 20, 80 bpm, bar
                                // start 40, 60 samples, 80 s and numerator 5.
                                p.setTimeSignature (juce::AudioPlayHead::TimeSignature { i % 16 + 1, 4 });
                                host.given = p;
                                head.copyFrom (&host);
                            }
                        });

    for (int r = 0; r < 1000000; ++r)
    {
        // One call has to deliver all the fields. Reading them through separate calls could mix
        // two writes even with a correct head.
        const auto p = head.getStoredPosition();
        const double i = *p.getPpqPosition();

        if (i == 0.0)
            continue; // the constructor's position

        // The counter is recovered from ppq and the other fields are recomputed from it. Whole
        // numbers of this size are exact in a double, so plain comparison is enough.
        if (*p.getBpm() != 60.0 + i || *p.getPpqPositionOfLastBarStart() != i * 2.0
            || *p.getTimeInSamples() != (int64_t) i * 3 || *p.getTimeInSeconds() != i * 4.0
            || p.getTimeSignature()->numerator != (int) i % 16 + 1)
            ++mixed;
    }

    // The flag has to be set before the join, because the writer leaves its loop only when it sees
    // it.
    done = true;
    writer.join();
    EXPECT_EQ (mixed.load(), 0);
}

TEST (CustomPlayHead, TwoWritersNeverCorruptThePosition)
{
    CustomPlayHead head;
    std::atomic<bool> go { true };

    auto writerFor = [&] (double tempo)
    {
        // The tempo is captured by value because the thread outlives this call, while head and go
        // belong to the test and are shared by reference.
        return std::thread ([&head, &go, tempo]
                            {
                                // Each writer has its own host, so the head is the only position
                                // the two threads contend for.
                                FakeHost host;
                                Position p;
                                p.setBpm (tempo);
                                p.setPpqPosition (tempo * 10.0);
                                host.given = p;

                                while (go.load())
                                    head.copyFrom (&host);
                            });
    };

    auto a = writerFor (100.0);
    auto b = writerFor (150.0);

    for (int r = 0; r < 200000; ++r)
    {
        const auto p = head.getStoredPosition();
        const auto tempo = *p.getBpm();

        // 120 is the constructor's tempo, whose ppq of 0 does not follow the formula. The writers
        // store 100 with 1000 or 150 with 1500, so 150 with 1000 would be a mix of both.
        if (tempo != 120.0)
            ASSERT_EQ (*p.getPpqPosition(), tempo * 10.0);
    }

    go = false;
    a.join();
    b.join();
}

// A position set while blocks write (a test or set-up beside a running
// processor) is never skipped: the next read sees it. The blocks here leave
// the beat position alone (a host position without one, a rate of 0).
TEST (CustomPlayHead, ASetPositionIsNeverLostToABlocksWrite)
{
    CustomPlayHead head;
    std::atomic<bool> go { true };

    std::thread blocks ([&]
                        {
                            FakeHost host;
                            // This is a position with no fields set, unlike an empty optional,
                            // which copyFrom passes over without changing anything.
                            host.given = Position {};

                            for (int i = 0; go.load(); ++i)
                            {
                                // Alternates between the two ways a block writes, so that both
                                // compete with setPosition.
                                if (i % 2 == 0)
                                    head.copyFrom (&host);
                                else
                                    head.advance (512, 0.0f);
                            }
                        });

    int lost = 0;

    for (int k = 1; k <= 100000; ++k)
    {
        Position p;
        p.setPpqPosition ((double) k);
        head.setPosition (p);

        // Neither block write moves the beat, so k is the only right answer here. A smaller value
        // would mean that a block had put back a position it read before the set.
        if (head.getLastPpq() != (double) k)
            ++lost;
    }

    go = false;
    blocks.join();
    EXPECT_EQ (lost, 0);
}
} // namespace
