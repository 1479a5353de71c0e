/*
 * Tests the reverb by rendering known signals through it and measuring what comes out: impulses
 * for the direct path, pre-delay and decay, noise for the bad-sample and freeze cases. Most tests
 * build an effect, set its knobs on the message thread through reverbSet, then call reverbRender,
 * which runs a silent block before the input. Room settings are read after audio has been
 * processed. Random generators have fixed seeds, so the input is the same on each run, and several
 * checks demand exact equality.
 */
#include "effects/EffectHarness.h"
#include "effects/time/ReverbProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace testing_support;

constexpr int reverbCode = ReverbProcessor::reverbTypeCode;

ReverbProcessor& reverbOf (FactoryEffect& e)
{
    return *dynamic_cast<ReverbProcessor*> (e.get());
}

// Takes the value in the knob's own units, such as 50 for 50 %. The arguments are captured by
// reference, so this relies on runOnMessageThread returning after the lambda is done.
void reverbSet (FactoryEffect& e, int index, float plain)
{
    runOnMessageThread ([&] { e->getParameterById (index)->setPlainValue (plain); });
}

// An impulse of 0.5 on both channels at sample 0, after a silent warm-up block.
juce::AudioBuffer<float> reverbImpulse (int length)
{
    auto b = silence (length);
    b.setSample (0, 0, 0.5f);
    b.setSample (1, 0, 0.5f);
    return b;
}

// Both runs use the same processor, so whatever the warm-up leaves in it carries into the input.
// The warm-up's output is dropped, and sample 0 of the result lines up with sample 0 of the input.
juce::AudioBuffer<float> reverbRender (FactoryEffect& e, const juce::AudioBuffer<float>& input, int blockSize = 512)
{
    runInBlocks (*e, silence (blockSize), { blockSize }); // warm-up
    return runInBlocks (*e, input, { blockSize });
}

// Seconds for the left wet signal's energy to fall 60 dB, from its -5 to -25 dB span.
double reverbT60 (const juce::AudioBuffer<float>& wet, double rate)
{
    const int n = wet.getNumSamples();
    // edc[i] is the energy from sample i to the end, summed backwards; the extra zero element lets
    // the last sample read i + 1.
    std::vector<double> edc ((size_t) n + 1, 0.0);

    for (int i = n - 1; i >= 0; --i)
        edc[(size_t) i] = edc[(size_t) i + 1] + (double) wet.getSample (0, i) * wet.getSample (0, i);

    int t5 = -1, t25 = -1;

    for (int i = 0; i < n; ++i)
    {
        // Level relative to the whole energy, so it starts at 0 dB and never rises. The tiny term
        // turns a spent tail into -300 dB where log10 of zero would give minus infinity.
        const double db = 10.0 * std::log10 (edc[(size_t) i] / edc[0] + 1.0e-30);

        if (t5 < 0 && db <= -5.0)
            t5 = i;

        if (t25 < 0 && db <= -25.0)
        {
            t25 = i;
            break;
        }
    }

    // The span covers 20 dB, hence the factor 3 for 60 dB: t5 = 4800 and t25 = 20800 at 48 kHz
    // give 3 x 16000 / 48000 = 1 s. A signal that never reaches -25 dB returns -1, and so does a
    // silent one, whose 0 / 0 fails both comparisons.
    return t5 >= 0 && t25 > t5 ? 3.0 * (t25 - t5) / rate : -1.0;
}

//==============================================================================
TEST (ReverbProcessor, IdentityAndParameters)
{
    FactoryEffect e (reverbCode, 48000.0);
    ASSERT_NE (e.get(), nullptr);
    EXPECT_EQ (e->getName(), "Reverb");
    EXPECT_EQ (e->typeCode, 10);
    EXPECT_EQ (e->enabledParam.getPlainValue(), 0.0f);
    ASSERT_EQ (e->getParameterCount(), 6);

    const struct
    {
        const char* name;
        const char* units;
        float start, end, value;
    } rows[] = {
        { "Mix", "%", 0.0f, 100.0f, 100.0f }, { "PreDelay", "ms", 0.0f, 200.0f, 0.0f },
        { "Size", "%", 0.0f, 100.0f, 0.0f },  { "Damping", "%", 0.0f, 100.0f, 0.0f },
        { "Width", "%", 0.0f, 100.0f, 0.0f }, { "Freeze", "", 0.0f, 1.0f, 0.0f },
    };

    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        auto* p = e->getParameterById (i);
        EXPECT_EQ (p->getName (100), rows[i].name);
        EXPECT_EQ (p->getUnits(), rows[i].units);
        EXPECT_NEAR (p->getCurrentRangeStart(), rows[i].start, 1.0e-6f);
        EXPECT_NEAR (p->getCurrentRangeEnd(), rows[i].end, 1.0e-6f);
        EXPECT_NEAR (p->getPlainValue(), rows[i].value, 1.0e-4f);
        EXPECT_NE (p->getParameterID(), "intPlugEnabled");
    }

    EXPECT_EQ (e->getParameterById (ReverbProcessor::mixIndex)->getValueObject(), e->mixParam.getValueObject());
    // 15 ms sits in the middle of "PreDelay".
    EXPECT_NEAR (e->getParameterById (ReverbProcessor::preDelayIndex)->copyRange().convertFrom0to1 (0.5f), 15.0f, 0.01f);
    // 24000 samples are 0.5 s at 48 kHz, more than the 9600 that the longest pre-delay of 200 ms
    // needs.
    EXPECT_EQ (reverbOf (e).getPreDelayRingLength(), 24000);
}

// The direct path is 0.66 × input; "PreDelay" holds the room back by its length,
// also in a block longer than the pre-delay ring and in a mono block.
TEST (ReverbProcessor, DirectPathAndPreDelay)
{
    const struct
    {
        int blockSize, channels;
    } cases[] = { { 512, 2 }, { 60000, 2 }, { 512, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockSize);
        SCOPED_TRACE (c.channels);
        FactoryEffect e (reverbCode, 48000.0);
        reverbSet (e, ReverbProcessor::sizeIndex, 50.0f);
        reverbSet (e, ReverbProcessor::preDelayIndex, 200.0f);

        auto in = reverbImpulse (60000);
        // The last argument keeps the existing samples, so the impulse survives when the mono case
        // drops a channel.
        in.setSize (c.channels, 60000, true);
        const auto out = reverbRender (e, in, c.blockSize);
        ASSERT_EQ (out.getNumChannels(), c.channels);

        EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.66f * 0.5f);

        double early = 0.0, late = 0.0;

        // 200 ms at 48 kHz is 9600 samples, so samples 1 to 9599 must be exactly zero; sample 0 is
        // left out because it holds the direct path. Absolute values are summed so that opposite
        // signs cannot cancel.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 1; i < 60000; ++i)
                (i < 9600 ? early : late) += std::abs (out.getSample (ch, i));

        EXPECT_EQ (early, 0.0);
        EXPECT_GT (late, 1.0e-3);
    }
}

TEST (ReverbProcessor, NonFiniteBlockComesOutSilentAndLeavesCleanLines)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        FactoryEffect e (reverbCode, 48000.0);
        reverbSet (e, ReverbProcessor::sizeIndex, 90.0f);

        juce::Random random (7);
        auto noise = silence (4096);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, random.nextFloat() - 0.5f);

        // Fills the room with a tail first, so that the silence demanded later shows that the
        // stored signal was cleared and not just the output.
        reverbRender (e, noise);

        auto broken = silence (512);
        // One bad sample on the left is enough to silence both channels for the whole block,
        // including the 100 samples before it.
        broken.setSample (0, 100, bad);
        juce::MidiBuffer midi;
        e->processBlock (broken, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (broken.getSample (ch, i), 0.0f) << ch << " " << i;

        // Clean room, pre-delay and filter: silence in, silence out.
        const auto after = runInBlocks (*e, silence (4096), { 512 });
        EXPECT_EQ (after.getMagnitude (0, 4096), 0.0f);
    }
}

TEST (ReverbProcessor, FreezeHoldsTheTail)
{
    FactoryEffect e (reverbCode, 48000.0);
    reverbSet (e, ReverbProcessor::sizeIndex, 70.0f);

    juce::Random random (3);
    auto noise = silence (48000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));

    reverbRender (e, noise);
    reverbSet (e, ReverbProcessor::freezeIndex, 1.0f);

    const auto tail = runInBlocks (*e, silence (2 * 48000 + 4800), { 512 });
    // The first 4800 samples, 0.1 s, are left out so the change to Freeze can settle, and the next
    // 0.1 s is the reference. The assertion keeps the division below away from a silent reference.
    const float first = tail.getRMSLevel (0, 4800, 4800);
    ASSERT_GT (first, 1.0e-3f);

    for (int start = 4800; start + 4800 <= tail.getNumSamples(); start += 4800)
    {
        const float db = juce::Decibels::gainToDecibels (tail.getRMSLevel (0, start, 4800) / first);
        EXPECT_NEAR (db, 0.0f, 1.0f) << start;
    }
}

// The room is sized in seconds, not samples.
TEST (ReverbProcessor, RoomDecayDoesNotDependOnTheRate)
{
    double t60[2] {};
    const double rates[2] { 48000.0, 96000.0 };

    for (int r = 0; r < 2; ++r)
    {
        FactoryEffect e (reverbCode, rates[r]);
        reverbSet (e, ReverbProcessor::sizeIndex, 50.0f);
        const int length = (int) (4.0 * rates[r]);
        auto in = reverbImpulse (length);
        auto wet = reverbRender (e, in);
        // Subtracts the direct path so that only the room's sound is measured; otherwise the spike
        // at sample 0 would count towards edc[0] and shift the -5 and -25 dB points. Only the left
        // channel is corrected because reverbT60 reads no other.
        wet.addFrom (0, 0, in, 0, 0, length, -ReverbProcessor::dryGain);
        t60[r] = reverbT60 (wet, rates[r]);
        ASSERT_GT (t60[r], 0.0) << rates[r];
    }

    EXPECT_NEAR (t60[1] / t60[0], 1.0, 0.1) << t60[0] << " s at 48 kHz, " << t60[1] << " s at 96 kHz";
}

// The room runs what the knobs show: fresh, set by hand, or restored.
TEST (ReverbProcessor, RoomRunsWhatItsKnobsShow)
{
    const auto in = reverbImpulse (24000);

    FactoryEffect fresh (reverbCode, 48000.0), explicitZero (reverbCode, 48000.0);

    for (int i = ReverbProcessor::sizeIndex; i <= ReverbProcessor::freezeIndex; ++i)
        reverbSet (explicitZero, i, 0.0f);

    const auto a = reverbRender (fresh, in);
    const auto b = reverbRender (explicitZero, in);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;

    // The room gives wet sound only; the 0.66 direct path is added outside it.
    EXPECT_EQ (reverbOf (fresh).getRoomSettings().wetLevel, 1.0f);
    EXPECT_EQ (reverbOf (fresh).getRoomSettings().dryLevel, 0.0f);

    FactoryEffect source (reverbCode, 48000.0), restored (reverbCode, 48000.0), byHand (reverbCode, 48000.0);

    for (auto* e : { &source, &byHand })
    {
        reverbSet (*e, ReverbProcessor::sizeIndex, 80.0f);
        reverbSet (*e, ReverbProcessor::dampingIndex, 20.0f);
        reverbSet (*e, ReverbProcessor::widthIndex, 100.0f);
    }

    // source supplies only the state, and byHand gets the same knob values directly, so a restored
    // room that lagged behind its knobs would differ in the samples.
    restoreEffectState (*restored, saveEffectState (*source));
    EXPECT_NEAR (restored->getParameterById (ReverbProcessor::sizeIndex)->getPlainValue(), 80.0f, 1.0e-3f);

    const auto c = reverbRender (restored, in);
    const auto d = reverbRender (byHand, in);
    EXPECT_NEAR (reverbOf (restored).getRoomSettings().roomSize, 0.8f, 1.0e-5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (c.getSample (ch, i), d.getSample (ch, i)) << ch << " " << i;
}

TEST (ReverbProcessor, FilterSettingsSurviveAStateRoundTrip)
{
    FactoryEffect source (reverbCode, 48000.0), restored (reverbCode, 48000.0), older (reverbCode, 48000.0);

    runOnMessageThread ([&]
                        {
                            reverbOf (source).filter.freqParam->setPlainValue (500.0f);
                            // Type 2 differs from the 1 of a new filter, checked at the end, so
                            // finding 2 after the restore proves that it came from the state.
                            reverbOf (source).filter.setFilterType (2);
                        });

    auto state = saveEffectState (*source);
    restoreEffectState (*restored, state);
    EXPECT_NEAR (reverbOf (restored).filter.freqParam->getPlainValue(), 500.0f, 0.5f);
    EXPECT_EQ (reverbOf (restored).filter.getFilterType(), 2);

    // A state saved before the filter was kept leaves the filter as made.
    const float madeFreq = reverbOf (older).filter.freqParam->getPlainValue();
    bool removed = false;

    // std::function lets the lambda call itself. A ValueTree is a handle to shared data, so
    // removing from the copy t changes state itself. The child is removed before the loop, not
    // during it.
    std::function<void (juce::ValueTree)> strip = [&] (juce::ValueTree t)
    {
        if (auto f = t.getChildWithName ("filter"); f.isValid())
        {
            t.removeChild (f, nullptr);
            removed = true;
        }

        for (auto child : t)
            strip (child);
    };

    strip (state);
    ASSERT_TRUE (removed);
    restoreEffectState (*older, state);
    EXPECT_EQ (reverbOf (older).filter.freqParam->getPlainValue(), madeFreq);
    EXPECT_EQ (reverbOf (older).filter.getFilterType(), 1);
}

// Run under ThreadSanitizer: the knobs move from the message thread while the
// audio thread renders; only the audio thread hands them to the room.
TEST (ReverbProcessor, KnobsMoveWhileAudioRuns)
{
    FactoryEffect e (reverbCode, 48000.0);
    std::atomic<bool> stop { false };

    std::thread audio ([&]
                       {
                           auto block = silence (512);
                           juce::MidiBuffer midi;
                           juce::Random random (5);

                           while (! stop)
                           {
                               for (int i = 0; i < 512; ++i)
                                   block.setSample (0, i, random.nextFloat() - 0.5f);

                               e->processBlock (block, midi);
                           }
                       });

    for (int step = 0; step < 300; ++step)
    {
        runOnMessageThread ([&]
                            {
                                // Each knob takes tenths between 0 and 0.9 at its own pace: with i
                                // = 2, step 4 gives 12 % 10 = 2, so 0.2.
                                for (int i = ReverbProcessor::sizeIndex; i <= ReverbProcessor::freezeIndex; ++i)
                                    e->getParameterById (i)->setNormalisedValue ((float) ((step * (i + 1)) % 10) / 10.0f, true, 0.0);
                            });
        juce::Thread::sleep (1);
    }

    stop = true;
    // join comes before the settings are read and before e goes out of scope, so the audio thread
    // is done with the effect by then.
    audio.join();
    EXPECT_EQ (reverbOf (e).getRoomSettings().wetLevel, 1.0f);
}
} // namespace
