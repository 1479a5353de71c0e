/*
 * Checks a stereo chorus through tests that build a fresh effect, feed it known signals and
 * compare the samples that come back. The sweep tests send a slow ramp, strip the dry part from
 * the output and turn the rest into a delay in samples, so the modulation is measured rather than
 * read from settings. The stereo flag lives in the LFO's generator and follows its parameter by
 * way of the message thread, so tests that switch it drain that queue or wait before they look.
 */
#include "effects/modulation/ChorusProcessor.h"
#include "effects/modulation/ModulatedDelayEffects.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace testing_support;
using Chorus = ModulatedDelayEffect<ChorusProcessor>;

constexpr int chorusCode = ChorusProcessor::chorusTypeCode;

// Undoes the mix to get the delayed signal: at the default "Mix" of 100 % the output is 0.7 * dry
// + 0.7 * delayed. With dry 0.5 and output 0.49, (0.49 - 0.35) / 0.7 gives 0.2. It holds only for
// that mix, and "in" needs at least the channels and samples of "out".
juce::AudioBuffer<float> chorusWetOf (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in)
{
    juce::AudioBuffer<float> wet (out.getNumChannels(), out.getNumSamples());

    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            wet.setSample (c, i, (out.getSample (c, i) - 0.7f * in.getSample (c, i)) / 0.7f);

    return wet;
}

TEST (ChorusProcessor, IdentityAndParameters)
{
    Chorus f (chorusCode);
    ASSERT_NE (f.effect, nullptr);
    EXPECT_EQ (f.effect->getName(), "Chorus");
    EXPECT_EQ (f.effect->typeCode, 15);
    ASSERT_EQ (f.effect->getParameterCount(), 5);

    struct Row
    {
        int index;
        const char* name;
        const char* id;
        const char* units;
        float start, end, value;
    };

    // IDs are checked apart from names because they can differ: "Depth" goes by "Amp".
    const Row rows[] = {
        { ChorusProcessor::mixIndex, "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { ChorusProcessor::freqIndex, "Freq", "Freq", "meas", 1.0f / 8.0f, 2.0f, 0.25f },
        { ChorusProcessor::delayIndex, "Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f },
        { ChorusProcessor::depthIndex, "Depth", "Amp", "%", 0.0f, 100.0f, 50.0f },
        { ChorusProcessor::stereoIndex, "Stereo", "Stereo", "", 0.0f, 1.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& p = f.param (row.index);
        EXPECT_EQ (p.getName (100), row.name);
        EXPECT_EQ (p.getParameterID(), row.id);
        EXPECT_EQ (p.getUnits(), row.units);
        EXPECT_NEAR (p.getCurrentRangeStart(), row.start, 1.0e-6f);
        EXPECT_NEAR (p.getCurrentRangeEnd(), row.end, 1.0e-6f);
        EXPECT_NEAR (p.getPlainValue(), row.value, 1.0e-4f);
    }

    auto& stereo = f.param (ChorusProcessor::stereoIndex);
    EXPECT_TRUE (stereo.isBoolean());
    EXPECT_EQ (stereo.buttonMode.load(), 1) << "a MIDI message toggles it";
    EXPECT_TRUE (f.effect->getLfo().generator.isStereo()) << "a new chorus sweeps in stereo while \"Stereo\" reads 0";
}

TEST (ChorusProcessor, DisabledBlocksPassUntouchedAndNothingMovesOn)
{
    const auto input = makeBuffer (2, 4 * 512, [] (int c, int i) { return 0.5f * (float) std::sin (0.03 * i + c); });
    // Both effects get the same first run, so their delay lines and LFO positions agree; twin then
    // shows what a would do had the disabled blocks never come.
    Chorus a (chorusCode), twin (chorusCode);

    a.run (input);
    twin.run (input);

    a.effect->enabledParam.setPlainValue (0.0f);
    // A signal unlike the first: had it entered the delay line while disabled, it would come out
    // in the next enabled run.
    const auto other = makeBuffer (2, 3 * 512, [] (int, int i) { return (float) ((i * 7919) % 13) / 13.0f - 0.5f; });
    const auto passed = a.run (other);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < other.getNumSamples(); ++i)
            ASSERT_EQ (passed.getSample (c, i), other.getSample (c, i));

    a.effect->enabledParam.setPlainValue (1.0f);
    const auto next = a.run (input);
    const auto reference = twin.run (input);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (next.getSample (c, i), reference.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST (ChorusProcessor, NoDepthIsTheInputPlusACopyAtTheDelay)
{
    Chorus f (chorusCode);
    f.set (ChorusProcessor::depthIndex, 0.0f);
    // With no depth the delay stands still. The silence goes first so the changed depth has
    // settled when the impulse enters at 100; its copy is then due at 100 + 0.025 * 48000 = 1300.
    f.run (silence (4096));

    const auto out = f.run (impulseAt (4096, 100));

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (out.getSample (c, 100), 0.7f);
        EXPECT_EQ (out.getSample (c, 1300), 0.7f) << "25 ms is 1200 samples, exactly";
        EXPECT_EQ (out.getSample (c, 1299), 0.0f);
        EXPECT_EQ (out.getSample (c, 1301), 0.0f);
    }
}

TEST (ChorusProcessor, FullDepthAtTheShortestDelayStopsOneSampleShortOfTheWrite)
{
    Chorus f (chorusCode);
    f.set (ChorusProcessor::delayIndex, 10.0f);
    f.set (ChorusProcessor::depthIndex, 100.0f);

    // "Freq" 0.25 measure: 2 Hz, a cycle every 24000 samples.
    constexpr int length = 60000;
    const auto input = slowRamp (length);
    const auto wet = chorusWetOf (f.run (input), input);

    // Skips the start and still leaves 51808 samples, more than two cycles of 24000, so both ends
    // of the sweep are met.
    constexpr int from = 8192;
    const auto left = delaysOf (wet.getReadPointer (0) + from, from, length - from);
    const auto [lo, hi] = std::minmax_element (left.begin(), left.end());
    // 10 ms is 480 samples and the swing about 339.1, so the delay runs from about 140.9 to 819.1.
    const double swing = 0.708 * 479.0;

    EXPECT_GE (*lo, 480.0 - swing - 1.0);
    EXPECT_LE (*hi, 480.0 + swing + 1.0);
    EXPECT_NEAR (*lo, 480.0 - swing, 0.02 * swing);
    EXPECT_NEAR (*hi, 480.0 + swing, 0.02 * swing);
    EXPECT_GT (*lo, 1.0) << "the read never reaches the write";
}

TEST (ChorusProcessor, StereoOffSweepsBothChannelsAlikeFromTheNextBlock)
{
    Chorus f (chorusCode);
    // "Stereo" already reads 0 on a new chorus, so it goes to 1 first; the 0 set later is then a
    // real change of value.
    f.set (ChorusProcessor::stereoIndex, 1.0f);
    drainMessageQueue();

    constexpr int length = 16 * 1024;
    const auto input = slowRamp (length);
    auto wet = chorusWetOf (f.run (input), input);
    float apart = 0.0f;

    // Takes the largest difference over the second half, since channels that sweep against each
    // other still meet at moments.
    for (int i = length / 2; i < length; ++i)
        apart = juce::jmax (apart, std::abs (wet.getSample (0, i) - wet.getSample (1, i)));

    EXPECT_GT (apart, 1.0e-3f) << "in stereo the channels sweep against each other";

    f.set (ChorusProcessor::stereoIndex, 0.0f);
    drainMessageQueue();
    // The generator is switched from the message thread, so the next run must not start until the
    // flag is seen to drop.
    EXPECT_TRUE (waitFor ([&] { return ! f.effect->getLfo().generator.isStereo(); }));

    const auto later = slowRamp (length, length);
    wet = chorusWetOf (f.run (later), later);

    // The LFO's own gain glides over the first block; from the second on the channels agree.
    for (int i = 512; i < length; ++i)
        ASSERT_NEAR (wet.getSample (0, i), wet.getSample (1, i), 1.0e-6f) << "sample " << i;
}

// The LFO's saved state carries the stereo flag; the notice of the loaded
// "Stereo", which the message thread delivers later, must not undo it.
TEST (ChorusProcessor, ARestoredChorusSweepsAsTheSavedOneDid)
{
    juce::ValueTree state;

    {
        Chorus f (chorusCode);
        ASSERT_TRUE (f.effect->getLfo().generator.isStereo());
        state = saveEffectState (*f.effect);
    }

    Chorus g (chorusCode);
    // A new chorus is already stereo; without this the check after the restore would pass even if
    // the state carried no flag.
    g.effect->getLfo().generator.setStereo (false);
    restoreEffectState (*g.effect, state);
    EXPECT_TRUE (g.effect->getLfo().generator.isStereo());

    drainMessageQueue();
    juce::Thread::sleep (200); // the parameters' notices go out on the message thread's next ticks
    drainMessageQueue();
    EXPECT_TRUE (g.effect->getLfo().generator.isStereo()) << "still the saved sweep once the loaded values are told";

    // A user's change still switches it.
    g.set (ChorusProcessor::stereoIndex, 1.0f);
    // The loaded value is 0, so only the step down from 1 counts as a change.
    g.set (ChorusProcessor::stereoIndex, 0.0f);
    EXPECT_TRUE (waitFor ([&] { return ! g.effect->getLfo().generator.isStereo(); }));
}

TEST (ChorusProcessor, TheLfoStateRoundTripsAsAChild)
{
    juce::ValueTree state;

    {
        Chorus f (chorusCode);
        // The wave type is set on the generator itself, not through one of the chorus parameters,
        // so g can get it only from the LFO's part of the saved state.
        f.effect->getLfo().generator.setWaveType (WaveGenerator::square);
        state = saveEffectState (*f.effect);
    }

    Chorus g (chorusCode);
    restoreEffectState (*g.effect, state);
    EXPECT_EQ (g.effect->getLfo().generator.getWaveType(), WaveGenerator::square);
}
} // namespace
