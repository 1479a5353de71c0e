#include "plugin/SharedDataFixture.h"

#include "sampler/BPMShifter.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int rate = 44100;
constexpr int blockSize = 512;
constexpr int clipLength = 20000;
constexpr int fadeInSamples = 882; // 20 ms at 44.1 kHz

class StretcherTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();

        if (IsSkipped())
            return;

        shared = makeShared();
        clip.setSize (2, clipLength);

        for (int i = 0; i < clipLength; ++i)
        {
            clip.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
            clip.setSample (1, i, 0.25f * std::cos ((float) i * 0.023f));
        }

        voice = std::make_unique<BPMShifter>();
        voice->prepare (rate, blockSize);
        voice->setClip (&clip);
    }

    void TearDown() override
    {
        voice.reset();
        testing_support::drainMessageQueue();
    }

    juce::AudioBuffer<float> block (float speed, int numSamples = blockSize)
    {
        std::vector<float> speeds ((size_t) numSamples, speed);
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        voice->process (speeds.data(), out);
        return out;
    }

    void setTempo (float value) { voice->getParameter (BPMShifter::tempoIndex).getValueObject()->setValue (value); }

    // A clip that rises by 1e-4 per sample, so interpolated reads are exact.
    void useRampClip()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clipLength; ++i)
                clip.setSample (ch, i, (float) i * 1.0e-4f);
    }

    std::shared_ptr<MySharedData> shared;
    juce::AudioBuffer<float> clip;
    std::unique_ptr<BPMShifter> voice;
};
} // namespace

TEST_F (StretcherTest, PlaysTheClipAfterTheFadeIn)
{
    voice->triggerAt (0.0, 0.0, 1.0f);

    juce::AudioBuffer<float> played (2, 8 * blockSize);

    for (int b = 0; b < 8; ++b)
    {
        const auto out = block (1.0f);
        EXPECT_FLOAT_EQ (voice->position, (float) ((b + 1) * blockSize));

        for (int ch = 0; ch < 2; ++ch)
            played.copyFrom (ch, b * blockSize, out, ch, 0, blockSize);
    }

    // A start from the clip's beginning is the sound's own onset: no fade-in.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < played.getNumSamples(); ++i)
            ASSERT_NEAR (played.getSample (ch, i), clip.getSample (ch, i), 1.0e-6f) << ch << " " << i;
}

TEST_F (StretcherTest, TempoMovesThePositionNotTheReadSpeed)
{
    voice->triggerAt (0.0, 0.0, 1.0f);
    setTempo (2.0f);
    ASSERT_DOUBLE_EQ (voice->getEffectiveTempo() * voice->getEffectiveRate(), 2.0);

    for (int b = 0; b < 4; ++b)
    {
        const auto out = block (1.0f);
        EXPECT_FLOAT_EQ (voice->position, (float) ((b + 1) * 2 * blockSize));

        // Each block reads a block-length stretch from where it starts: every
        // other stretch of the clip is skipped.
        if (b >= 2)
            EXPECT_NEAR (out.getSample (0, 100), clip.getSample (0, b * 2 * blockSize + 100), 1.0e-6f);
    }
}

TEST_F (StretcherTest, SyncTargetStepsByBlockTimesTempoAndWraps)
{
    struct Case
    {
        float tempo;
        float speed;
        int blocks;
    };

    // The step uses the block length, not the speeds, and wraps even without looping.
    const Case cases[] = { { 1.0f, 1.0f, 3 }, { 1.5f, 0.0f, 10 }, { 2.0f, 2.0f, 30 }, { 0.5f, -1.0f, 5 } };

    for (const auto& c : cases)
    {
        voice->syncTargetPosition = 0.0f;
        setTempo (c.tempo);

        for (int b = 0; b < c.blocks; ++b)
            block (c.speed);

        const auto expected = std::fmod ((double) c.blocks * blockSize * c.tempo, (double) clipLength);
        EXPECT_NEAR (voice->syncTargetPosition, expected, 1.0e-3) << c.tempo;
    }
}

TEST_F (StretcherTest, TriggersInsideABlockRenderThreeSegments)
{
    // Start past the clip's end: the first segment is silent and leaves no tail,
    // and the second reads up to the clip's end and leaves none either, so each
    // segment shows alone.
    voice->triggerAt (clipLength + 5000.0, 0.0, 1.0f);
    voice->addTrigger ((float) (clipLength - 200), 100.0f, 1.0f);
    voice->addTrigger (12000.0f, 300.0f, 1.0f);
    voice->addTrigger (3.0f, -1.0f, 1.0f); // negative offsets are dropped

    const auto out = block (1.0f);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    // Each restart away from the clip's beginning fades in from 0 over the read samples.
    for (int k = 0; k < 200; ++k)
        ASSERT_NEAR (out.getSample (0, 100 + k), clip.getSample (0, clipLength - 200 + k) * (float) k / fadeInSamples, 1.0e-6f) << k;

    for (int k = 0; k < blockSize - 300; ++k)
        ASSERT_NEAR (out.getSample (1, 300 + k), clip.getSample (1, 12000 + k) * (float) k / fadeInSamples, 1.0e-6f)
            << k;

    EXPECT_FLOAT_EQ (voice->startPosition, 12000.0f);
    // The next block follows on from the last restart's offset.
    EXPECT_FLOAT_EQ (voice->position, 12000.0f + (blockSize - 300));
    EXPECT_TRUE (voice->triggers.isEmpty());
}

TEST_F (StretcherTest, TriggerAtTheCurrentPositionChangesNothing)
{
    voice->triggerAt (1000.0, 0.0, 1.0f);
    block (1.0f);
    block (1.0f);
    ASSERT_FLOAT_EQ (voice->position, 1000.0f + 2 * blockSize);

    // No restart: the next block carries on at full gain.
    voice->triggerAt (voice->position, 0.0, 1.0f);
    const auto out = block (1.0f);
    EXPECT_NEAR (out.getSample (0, 0), clip.getSample (0, 1000 + 2 * blockSize), 1.0e-6f);

    // Nor does the envelope restart; at 0 a trigger always restarts it.
    voice->envelope.release (true);
    voice->triggerAt (voice->position, 0.0, 1.0f);
    EXPECT_TRUE (voice->envelope.isReleasing());

    voice->triggerAt (0.0, 0.0, 1.0f);
    voice->envelope.release (true);
    voice->triggerAt (0.0, 0.0, 1.0f);
    EXPECT_EQ (voice->envelope.getState(), ADSR_Generator::attackState);
}

TEST_F (StretcherTest, RetriggerLeavesAFadingTailOfTheOldSound)
{
    // Sound in the first 10000 samples, silence after: a restart into the silent
    // part leaves only the tail to hear.
    juce::AudioBuffer<float> longClip (2, 60000);
    longClip.clear();

    for (int ch = 0; ch < 2; ++ch)
        longClip.copyFrom (ch, 0, clip, ch, 0, 10000);

    voice->setClip (&longClip);
    voice->triggerAt (4000.0, 0.0, 1.0f);

    for (int b = 0; b < 3; ++b)
        block (1.0f);

    const auto oldPosition = (int) voice->position;
    voice->triggerAt (20000.0, 0.0, 1.0f);

    // The tail starts with the next block, from where the old sound was, at the
    // envelope's level.
    const auto first = block (1.0f);
    EXPECT_NEAR (first.getSample (0, 0), longClip.getSample (0, oldPosition + 1), 1.0e-4f);
    EXPECT_GT (std::abs (first.getSample (0, 0)), 0.05f);

    // Nothing of the old sound turns up later, when the ring comes round again.
    float peak = 0.0f;

    for (int b = 1; b < 60; ++b)
    {
        const auto out = block (1.0f);

        if (b * blockSize >= 2205) // past the grain
            peak = juce::jmax (peak, out.getMagnitude (0, blockSize));
    }

    EXPECT_EQ (peak, 0.0f);
}

TEST_F (StretcherTest, BackwardSpeedsReadBelowThePosition)
{
    useRampClip();
    voice->triggerAt (5000.5, 0.0, 1.0f);
    block (-1.0f);
    block (-1.0f); // past the fade-in
    ASSERT_FLOAT_EQ (voice->position, 5000.5f - 2 * blockSize);

    const auto out = block (-1.0f);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (out.getSample (0, i), (voice->position + blockSize - (float) i) * 1.0e-4f, 1.0e-5f) << i;
}

TEST_F (StretcherTest, LoopingWrapsAndTheEndIsSilentWithout)
{
    voice->triggerAt (clipLength - 100.0, 0.0, 1.0f);
    block (1.0f);
    EXPECT_FLOAT_EQ (voice->position, clipLength - 100.0f + blockSize);

    const auto past = block (1.0f);
    EXPECT_EQ (past.getMagnitude (0, blockSize), 0.0f);

    voice->getParameter (BPMShifter::loopingIndex).setPlainValue (1.0f);
    voice->triggerAt (clipLength - 100.0, 0.0, 1.0f);
    block (1.0f);
    EXPECT_FLOAT_EQ (voice->position, blockSize - 100.0f);
}

TEST_F (StretcherTest, StillSpeedsAddNothingAndHoldTheEnvelope)
{
    voice->triggerAt (3000.0, 0.0, 1.0f);
    block (1.0f);
    const auto stageTime = voice->envelope.getStageTime();

    const auto out = block (0.0f);
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (voice->envelope.getStageTime(), stageTime);
    EXPECT_FLOAT_EQ (voice->position, 3000.0f + blockSize);
}

TEST_F (StretcherTest, TempoAndPitchArithmetic)
{
    struct Case
    {
        float set;
        double effective;
    };

    // Near-unity snaps to exactly 1; values outside 0.0125 .. 8 are ignored.
    const Case cases[] = { { 1.5f, 1.5 }, { 1.000005f, 1.0 }, { 0.25f, 0.25 }, { 10.0f, 0.25 }, { 0.01f, 0.25 } };

    for (const auto& c : cases)
    {
        setTempo (c.set);
        EXPECT_EQ (voice->getEffectiveTempo(), c.effective) << c.set;
    }

    // Past the fade-in and the old sound's tail, the same stretch is rendered.
    const auto settledBlock = [this]
    {
        voice->triggerAt (2000.0, 0.0, 1.0f);

        for (int b = 0; b < 5; ++b)
            block (1.0f);

        return block (1.0f);
    };

    setTempo (1.0f);
    const auto before = settledBlock();

    // "Pitch" moves the effective tempo, not the tempo times rate, and so not the audio.
    voice->getParameter (BPMShifter::pitchIndex).setPlainValue (12.0f);
    EXPECT_DOUBLE_EQ (voice->getEffectiveTempo(), 0.5);
    EXPECT_DOUBLE_EQ (voice->getEffectiveTempo() * voice->getEffectiveRate(), 1.0);

    const auto after = settledBlock();

    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (after.getSample (0, i), before.getSample (0, i)) << i;

    // A host that reports no tempo leaves the value where it was.
    auto position = shared->playHead.getStoredPosition();
    position.setBpm (0.0);
    shared->playHead.setPosition (position);
    setTempo (3.0f);
    EXPECT_DOUBLE_EQ (voice->getEffectiveTempo(), 0.5);
}

TEST_F (StretcherTest, LibrarySettingsAndRates)
{
    EXPECT_EQ (voice->getSetting (SETTING_SEQUENCE_MS), 2);
    EXPECT_EQ (voice->getSetting (SETTING_USE_AA_FILTER), 1);

    EXPECT_NO_THROW (voice->prepare (384000.0, blockSize));
    voice->triggerAt (0.0, 0.0, 1.0f);
    block (1.0f);
    EXPECT_FLOAT_EQ (voice->position, (float) blockSize);

    EXPECT_NO_THROW (voice->prepare (0.0, blockSize));
}

TEST_F (StretcherTest, ParametersAndClipChanges)
{
    struct Case
    {
        int index;
        const char* identifier;
        const char* shown;
        float start, end, value;
    };

    const Case cases[] = {
        { BPMShifter::loopingIndex, "looping", "looping", 0.0f, 1.0f, 0.0f },
        { BPMShifter::freqIndex, "Freq", "Freq", -64.0f, 64.0f, 1.0f },
        { BPMShifter::syncedLengthIndex, "syncedLength_Measures", "syncedLength_Measures", 0.125f, 32.0f, 1.0f },
        { BPMShifter::tempoIndex, "Tempo", "Tempo", 0.125f, 8.0f, 1.0f },
        { BPMShifter::pitchIndex, "PitchSemis", "Pitch", -12.0f, 12.0f, 0.0f },
        { BPMShifter::keyIndex, "Key", "Key", -24.0f, 24.0f, 0.0f },
        { BPMShifter::speedIndex, "Speed", "Speed", -24.0f, 24.0f, 0.0f },
        { BPMShifter::syncLockIndex, "synclock", "sync lock", 0.0f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = voice->getParameter (c.index);
        EXPECT_EQ (p.getIdentifier().toString(), c.identifier);
        EXPECT_EQ (p.getName(), c.shown);
        EXPECT_EQ (p.getRangeStart(), c.start) << c.identifier;
        EXPECT_EQ (p.getRangeEnd(), c.end) << c.identifier;
        EXPECT_EQ (p.getPlainValue(), c.value) << c.identifier;
    }

    EXPECT_NEAR (voice->getParameter (BPMShifter::freqIndex).getDefaultProportion(), 0.5078125f, 1.0e-7f);
    EXPECT_EQ (voice->getParameter (BPMShifter::pitchIndex).getUnits(), "semis");

    // The same clip again keeps the parameters; another one resets them.
    setTempo (2.0f);
    voice->setClip (&clip);
    EXPECT_FLOAT_EQ (voice->getParameter (BPMShifter::tempoIndex).getPlainValue(), 2.0f);

    juce::AudioBuffer<float> other (2, 100);
    voice->setClip (&other);
    EXPECT_FLOAT_EQ (voice->getParameter (BPMShifter::tempoIndex).getPlainValue(), 1.0f);
    EXPECT_EQ (voice->position, -1.0f);
    EXPECT_DOUBLE_EQ (voice->getEffectiveTempo(), 1.0);
}

TEST_F (StretcherTest, BlocksAllocateNothing)
{
    std::vector<float> speeds (blockSize);
    juce::AudioBuffer<float> out (2, blockSize);
    setTempo (1.5f);

    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // A ramp 1 -> 1.5 retunes the anti-alias filter as it goes.
            for (int i = 0; i < blockSize; ++i)
                speeds[(size_t) i] = 1.0f + 0.5f * (float) i / blockSize;

            out.clear();
            voice->addTrigger ((float) ((b * 997) % 15000), 200.0f, 1.0f);
            voice->process (speeds.data(), out);
        }
    };

    run (4);

    testing_support::ScopedAllocationCounter counter;
    run (32);
    voice->triggerAt (100.0, 0.0, 1.0f);
    run (4);
    EXPECT_EQ (counter.allocations(), 0u);
}
