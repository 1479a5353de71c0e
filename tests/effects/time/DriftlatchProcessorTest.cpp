/*
 * Runs a convolution effect the way a host would and checks its parameters, audio, saved state and
 * web uploads. A test builds the effect, sets parameters on the message thread, pushes blocks
 * through processBlock, and then reads the output or the effect's own members. Response files load
 * in the background, so a test that needs one in the sound must keep running blocks until the
 * engine reports its size. The upload tests point the service address at a local server and read
 * back what it received. They share one process-wide user record, which has to be emptied after
 * each of them.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/SoftClip.h"
#include "effects/time/DriftlatchProcessor.h"

#include "core/WebLinks.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"
#include "support/HostileFiles.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
using namespace testing_support;

// Sample counts in the tests follow from this rate: 200 ms of pre-delay is 0.2 * 48000 = 9600
// samples.
constexpr double driftlatchTestRate = 48000.0;
const juce::String driftlatchUploadPath = "/audioclip/upload_audio/";

// The cast is to a reference, so an effect of another type throws std::bad_cast here instead of
// being used as the wrong class.
DriftlatchProcessor& driftlatchOf (FactoryEffect& e)
{
    return dynamic_cast<DriftlatchProcessor&> (*e);
}

// The lambda holds references to this call's arguments, so it relies on runOnMessageThread
// returning only once the lambda has run.
void driftlatchSetPlain (DriftlatchProcessor& d, int index, float value)
{
    runOnMessageThread ([&] { d.param (index).setPlainValue (value); });
}

// One folder under the system's temp directory serves all the tests, so each test has to pick file
// names of its own.
juce::File driftlatchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DriftlatchProcessorTest");
}

// A stereo WAV: 1 at sample 0 and a faint tail at tailAt (so the engine's
// size tells when it has taken this response).
juce::File driftlatchWriteDelta (const juce::File& file, int tailAt = 31, int length = 64)
{
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream opened on an existing file starts at its end, so a file left by an
    // earlier run would be appended to, not replaced.
    file.deleteFile();
    juce::AudioBuffer<float> data (2, length);
    data.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        data.setSample (ch, 0, 1.0f);
        // The tail is the last sample that is not zero, 60 dB below the impulse. With tailAt 31 in
        // a length of 64, the tests expect the engine to report 32 samples, that is tailAt + 1.
        // tailAt must stay below length.
        data.setSample (ch, tailAt, 1.0e-3f);
    }

    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV when it is destroyed at the end of this
    // function, so the file is whole by the time the caller gets it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), driftlatchTestRate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (data, 0, length);
    return file;
}

// Runs silent blocks until the engine uses a response of that size.
bool driftlatchWaitForResponse (DriftlatchProcessor& d, int size)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    return waitFor ([&]
                    {
                        // processBlock writes its output into the same buffer, so without this the
                        // next pass would feed the previous output back in.
                        block.clear();
                        d.processBlock (block, midi);
                        return d.convolver.getCurrentImpulseSize() == size;
                    },
                    10000);
}

juce::AudioBuffer<float> driftlatchImpulse (int length, float height = 0.5f)
{
    // The height goes into the first sample of both channels, so an output peak's index is itself
    // the delay in samples.
    auto b = silence (length);
    b.setSample (0, 0, height);
    b.setSample (1, 0, height);
    return b;
}

// The strict comparison keeps the first of equal peaks: 0, -0.5, 0.5 gives index 1. A silent or
// empty channel gives 0, so a caller has to check separately that there was any sound.
int driftlatchPeakIndex (const juce::AudioBuffer<float>& b, int channel)
{
    int best = 0;

    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;

    return best;
}

// Gives the value the tests expect from the effect's output stage. x is a copy, so clipping it in
// place as a one-sample buffer leaves the caller's value alone.
float driftlatchSoftClipped (float x)
{
    softClip (&x, 1);
    return x;
}

// Logging in means filling the shared user record. The id is the one an upload sends as "user_id",
// and the record stays filled until driftlatchLogOut empties it.
void driftlatchLogIn (int id)
{
    runOnMessageThread ([id]
                        {
                            apiUserData.setProperty ("email", "ir@example.com", nullptr);
                            apiUserData.setProperty ("id", id, nullptr);
                        });
}

void driftlatchLogOut()
{
    runOnMessageThread ([] { apiUserData.removeAllProperties (nullptr); });
}

// Restores the effect from its own state, so whatever a load changes or forgets shows up in the
// same instance.
juce::ValueTree driftlatchRoundTrip (DriftlatchProcessor& d)
{
    const auto saved = saveEffectState (d);
    restoreEffectState (d, saved);
    return saved;
}

// Counts the notices that tell a host the program has changed, and ignores other kinds of change
// and parameter moves.
struct DriftlatchHostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programChanges;
    }

    // Atomic because the notice may come on the message thread while the test reads the count on
    // its own.
    std::atomic<int> programChanges { 0 };
};

//==============================================================================
TEST (DriftlatchProcessor, HasItsEightParametersAndSetsUpItsMembers)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    ASSERT_NE (effect.get(), nullptr);
    auto& d = driftlatchOf (effect);

    EXPECT_EQ (d.getName(), "Driftlatch");
    EXPECT_EQ (d.typeCode, 36);
    ASSERT_EQ (d.getParameterCount(), 8);

    // The shown name and the identifier are separate strings and differ in four rows: "Push" is
    // "PreGain", "Mid Hi" is "MidHi", "Lo" is "Low" and "Out" is "Volume".
    struct Row
    {
        const char *shown, *id, *units;
        float start, end;
    };

    // A row's position is the parameter index, so the order of the rows is checked as well as
    // their content.
    const Row rows[] = {
        { "Mix", "Mix", "%", 0.0f, 100.0f },         { "Push", "PreGain", "dB", 0.0f, 20.0f },
        { "PreDelay", "PreDelay", "ms", 0.0f, 200.0f }, { "Hi", "Hi", "dB", -80.0f, 6.0f },
        { "Mid Hi", "MidHi", "dB", -80.0f, 6.0f },   { "Mid", "Mid", "dB", -80.0f, 6.0f },
        { "Lo", "Low", "dB", -80.0f, 6.0f },         { "Out", "Volume", "dB", -80.0f, 6.0f },
    };

    for (int i = 0; i < 8; ++i)
    {
        auto& p = d.param (i);
        EXPECT_EQ (p.getName (100), rows[i].shown) << i;
        EXPECT_EQ (p.getIdentifier().toString(), rows[i].id) << i;
        EXPECT_EQ (p.getUnits(), rows[i].units) << i;
        EXPECT_FLOAT_EQ (p.getCurrentRangeStart(), rows[i].start) << i;
        EXPECT_FLOAT_EQ (p.getCurrentRangeEnd(), rows[i].end) << i;
    }

    // Mirrors share their source's value.
    EXPECT_EQ (d.param (DriftlatchProcessor::mixIndex).getValueObject(), d.mixParam.getValueObject());
    EXPECT_EQ (d.param (DriftlatchProcessor::pushIndex).getValueObject(),
               d.compressor.param (CompressorProcessor::preGainIndex).getValueObject());
    // The equaliser counts its bands from low to high, the reverse of the rows above: Lo is
    // firstBandIndex and Hi is firstBandIndex + 3.
    EXPECT_EQ (d.param (DriftlatchProcessor::lowIndex).getValueObject(),
               d.equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex)->getValueObject());
    EXPECT_EQ (d.param (DriftlatchProcessor::hiIndex).getValueObject(),
               d.equaliser.getParameterById (MultiBandEQProcessor::firstBandIndex + 3)->getValueObject());
    EXPECT_EQ (d.param (DriftlatchProcessor::outIndex).getValueObject(), d.node.volume.getValueObject());

    EXPECT_NEAR (d.param (DriftlatchProcessor::mixIndex).getDefaultProportion(), 0.85f, 1.0e-6f);
    EXPECT_NEAR (d.mixParam.getDefaultProportion(), 0.85f, 1.0e-6f);
    // The range from -80 to 6 dB spans 86 dB, so 0 dB lies at 80 / 86, about 0.93 of the way.
    EXPECT_NEAR (d.param (DriftlatchProcessor::outIndex).getDefaultProportion(), 80.0f / 86.0f, 1.0e-6f);

    auto& preDelay = d.param (DriftlatchProcessor::preDelayIndex);
    // This skew puts half of the control's travel at 15 ms: 0.5 to the power 1 / 0.2676 is 0.075,
    // and 0.075 of 200 ms is 15 ms.
    EXPECT_NEAR (preDelay.copyRange().skew, 0.2676f, 1.0e-4f);
    EXPECT_FLOAT_EQ (preDelay.getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (preDelay.getDefaultProportion(), 0.0f);

    // Of the compressor's settings the eight parameters reach just the pre-gain, as Push. The
    // values below are the ones the effect itself gives the others.
    auto& c = d.compressor;
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::thresholdIndex).getPlainValue(), -16.0f);
    EXPECT_NEAR (c.param (CompressorProcessor::ratioIndex).getNormalisedValue(), 0.75f, 1.0e-6f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::autoReleaseIndex).getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::feedbackModeIndex).getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::softClipIndex).getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (c.param (CompressorProcessor::postGainIndex).getPlainValue(), 0.0f);

    EXPECT_FALSE (d.autoLoadDefaultPreset);
    EXPECT_FALSE (d.equaliser.autoLoadDefaultPreset);
    EXPECT_FALSE (d.compressor.autoLoadDefaultPreset);
    EXPECT_EQ (d.getLatencySamples(), 0);
    EXPECT_EQ (d.getOutputLevel (0), 0.0f);
    EXPECT_FALSE (d.feedbackDetected.load());
}

// Measures the pre-delay as the distance between two wet peaks, one at 0 ms and one at 200 ms, so
// that any fixed shift the wet path adds cancels out.
TEST (DriftlatchProcessor, PreDelayOf200msPutsTheWetImpulse9600SamplesLater)
{
    const auto ir = driftlatchWriteDelta (driftlatchFolder().getChildFile ("delta.wav"));
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate, 64);
    auto& d = driftlatchOf (effect);

    // The call returns before the engine has the response, so the wait below must succeed before
    // anything is measured.
    d.convolver.loadImpulseResponse (ir.getFullPathName());
    // 32 is the default tail position 31 plus one.
    ASSERT_TRUE (driftlatchWaitForResponse (d, 32));

    // Wet only, so the peak is the wet impulse.
    runOnMessageThread ([&] { d.param (DriftlatchProcessor::mixIndex).setNormalisedValue (1.0f, false, 0.0); });

    // The input has to run past the delayed peak: 9600 samples plus the wet path's own shift must
    // fit into 16000.
    const auto input = driftlatchImpulse (16000);
    // A second of silence, five times the longest pre-delay, lets the mix change settle and
    // empties the delay before the impulse goes in.
    runInBlocks (d, silence (48000), { 64 });
    const auto atZero = runInBlocks (d, input, { 64 });

    runOnMessageThread ([&] { d.param (DriftlatchProcessor::preDelayIndex).setNormalisedValue (1.0f, false, 0.0); });
    EXPECT_FLOAT_EQ (d.param (DriftlatchProcessor::preDelayIndex).getPlainValue(), 200.0f);
    // The same second of silence again, so that neither the earlier impulse nor the move from 0 to
    // 200 ms reaches the measured run.
    runInBlocks (d, silence (48000), { 64 });
    const auto at200 = runInBlocks (d, input, { 64 });

    for (int ch = 0; ch < 2; ++ch)
    {
        // A silent output would give peak index 0 in both runs, so the sound itself is checked
        // before the distance is.
        EXPECT_GT (std::abs (atZero.getSample (ch, driftlatchPeakIndex (atZero, ch))), 0.01f);
        EXPECT_EQ (driftlatchPeakIndex (at200, ch) - driftlatchPeakIndex (atZero, ch), 9600) << ch;
    }

    // One block longer than the whole ring keeps the same delay.
    const auto longInput = driftlatchImpulse (30000);
    // The ring holds half a second, 24000 samples at this rate, so the block of 30000 cannot fit
    // into it at once and has to be worked through in pieces.
    runInBlocks (d, silence (48000), { 64 });
    const auto inOneBlock = runInBlocks (d, longInput, { 30000 });

    // The settings are those of the 200 ms run, so the peak must fall on the very same index and
    // no difference is needed.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (driftlatchPeakIndex (inOneBlock, ch), driftlatchPeakIndex (at200, ch)) << ch;
}

// The ring follows the rate: after a prepare at a lower rate, from a write
// position past the shorter ring's end, the pre-delay counts at the new rate.
TEST (DriftlatchProcessor, APrepareAtALowerRateKeepsThePreDelayInsideTheShorterRing)
{
    // Starting at 96 kHz gives a ring of 48000 samples, long enough for the write position to pass
    // the end of the later, shorter one.
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, 96000.0, 512);
    auto& d = driftlatchOf (effect);
    runOnMessageThread ([&] { d.param (DriftlatchProcessor::mixIndex).setNormalisedValue (1.0f, false, 0.0); });
    driftlatchSetPlain (d, DriftlatchProcessor::preDelayIndex, 100.0f);

    // 48 blocks leave the write position at 24576 of 48000, past a 44.1 kHz ring's 22050.
    runInBlocks (d, makeBuffer (2, 48 * 512, [] (int, int i) { return 0.2f * std::sin (0.01f * (float) i); }), { 512 });

    // Prepares again without resetting by hand, so prepareToPlay alone has to bring the write
    // position back inside the new ring.
    runOnMessageThread ([&] { d.prepareToPlay (44100.0, 512); });
    // A second at the new rate clears out what is left of the sine, which would otherwise hide the
    // impulse's peak.
    runInBlocks (d, silence (44100), { 512 });
    const auto out = runInBlocks (d, driftlatchImpulse (8192), { 512 });

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (driftlatchPeakIndex (out, ch), driftlatchPeakIndex (out, 0)) << ch;

    // 100 ms at 44.1 kHz, less what the equaliser's all-pass moves the peak.
    EXPECT_NEAR (driftlatchPeakIndex (out, 0), 4410, 64);
}

// With no wet signal and a gain of one, the clipper is all that may change the samples, so the
// output can be compared exactly and not within a tolerance.
TEST (DriftlatchProcessor, DryOnlyAtZeroDecibelsIsTheSoftClippedInput)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    // The comparison below starts at the very first sample, so the new mix must hold at once: a
    // ramp down from the default of 85 % would fail it.
    driftlatchSetPlain (d, DriftlatchProcessor::mixIndex, 0.0f);
    driftlatchSetPlain (d, DriftlatchProcessor::outIndex, 0.0f);

    for (const float x : { 0.5f, -0.3f, 2.0f, -2.0f, 1.0f })
    {
        SCOPED_TRACE (x);
        const auto out = runInBlocks (d, makeBuffer (2, 2048, [x] (int, int) { return x; }), { 512 });

        // The meters read the level before the clipper.
        if (x == 0.5f)
            EXPECT_FLOAT_EQ (d.getOutputLevel (0), 0.5f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), driftlatchSoftClipped (x)) << ch << " " << i;
    }

    // Pins the clipper on its own: 2.0 comes out as 1.0. If it passed its input through unchanged,
    // the loop above could succeed without showing any clipping.
    EXPECT_EQ (driftlatchSoftClipped (2.0f), 1.0f);
}

// A bad sample in either channel silences the whole block, and the block
// after it sounds again: nothing of it stays in the ring or the members.
TEST (DriftlatchProcessor, ANonFiniteSampleSilencesItsBlockAndLeavesNothingBehind)
{
    // One case for NaN in each channel, so that a check of channel 0 alone would not pass, and one
    // for infinity.
    struct Case
    {
        int channel;
        float value;
    };

    for (const auto c : { Case { 0, std::numeric_limits<float>::quiet_NaN() },
                          Case { 1, std::numeric_limits<float>::quiet_NaN() },
                          Case { 0, std::numeric_limits<float>::infinity() } })
    {
        SCOPED_TRACE (c.channel);
        // Each case gets a new effect, so nothing left by one case can decide the next.
        FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
        auto& d = driftlatchOf (effect);
        // 50 ms is 2400 samples. The loudness check at the end starts at 2560, the first multiple
        // of the 512-sample block after that.
        driftlatchSetPlain (d, DriftlatchProcessor::preDelayIndex, 50.0f);

        auto poisoned = makeBuffer (2, 512, [] (int, int i) { return 0.25f * std::sin (0.05f * (float) i); });
        // The first 100 samples of the block are good, yet they are to be silenced along with the
        // rest.
        poisoned.setSample (c.channel, 100, c.value);
        const auto out = runInBlocks (d, poisoned, { 512 });

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (out.getMagnitude (ch, 0, 512), 0.0f) << ch;

        // The levels outlive the block, so a non-finite value must not get into them either.
        EXPECT_TRUE (std::isfinite (d.getOutputLevel (0)));
        EXPECT_TRUE (std::isfinite (d.getOutputLevel (1)));

        // One second goes twice round the ring of 24000 samples, so a bad sample left anywhere in
        // it would be read out during this run.
        const auto after = runInBlocks (d, makeBuffer (2, 48000, [] (int, int i) { return 0.25f * std::sin (0.05f * (float) i); }), { 512 });

        // Each sample is tested by itself, because comparisons with NaN are false and a magnitude
        // could therefore hide one.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (after.getSample (ch, i))) << ch << " " << i;

        // From the end of the pre-delay on every block sounds: the bad sample
        // did not wait in the ring to poison a later block.
        for (int start = 2560; start + 512 <= after.getNumSamples(); start += 512)
            ASSERT_GT (after.getMagnitude (0, start, 512), 0.001f) << start;
    }
}

// A reset forgets what waits in the pre-delay ring and the meters.
TEST (DriftlatchProcessor, ResetClearsTheRingAndTheLevels)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    runOnMessageThread ([&] { d.param (DriftlatchProcessor::mixIndex).setNormalisedValue (1.0f, false, 0.0); });
    driftlatchSetPlain (d, DriftlatchProcessor::preDelayIndex, 200.0f);

    // Shows first that the impulse does come out, at about sample 9600 and so inside the window
    // from 9000 to 10999. Without this the silence after the reset would prove nothing.
    const auto withoutReset = runInBlocks (d, driftlatchImpulse (16384), { 512 });
    ASSERT_GT (withoutReset.getMagnitude (0, 9000, 2000), 0.01f);

    // Drains the first impulse, so that what the reset has to remove is the second one alone.
    runInBlocks (d, silence (48000), { 512 });
    // Only 512 samples run, so the impulse still waits in the ring, 9600 - 512 = 9088 samples from
    // its output. That falls well inside the 16384 samples read after the reset.
    runInBlocks (d, driftlatchImpulse (512), { 512 });
    d.reset();
    const auto afterReset = runInBlocks (d, silence (16384), { 512 });

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (afterReset.getMagnitude (ch, 0, 16384), 1.0e-6f) << ch;

    EXPECT_EQ (d.getOutputLevel (0), 0.0f);
    EXPECT_EQ (d.getOutputLevel (1), 0.0f);
}

// The flag is a latch from the effect's side: it holds over all four blocks of the run, and sound
// returns only when the test clears it.
TEST (DriftlatchProcessor, FeedbackDetectedSilencesTheEffectUntilItIsCleared)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    const auto input = makeBuffer (2, 2048, [] (int ch, int i) { return 0.3f * std::sin (0.03f * (float) i + (float) ch); });

    // The same input is heard before the flag is set, so the silence that follows can only come
    // from the flag.
    EXPECT_GT (runInBlocks (d, input, { 512 }).getMagnitude (0, 0, 2048), 0.01f);

    d.feedbackDetected = true;
    const auto silenced = runInBlocks (d, input, { 512 });

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (silenced.getMagnitude (ch, 0, 2048), 0.0f);

    d.feedbackDetected = false;
    EXPECT_GT (runInBlocks (d, input, { 512 }).getMagnitude (0, 0, 2048), 0.01f);
}

// The effect is normally fed two channels, so a buffer with one checks that processBlock goes by
// the buffer's channel count and reads or writes no second channel.
TEST (DriftlatchProcessor, AOneChannelBlockTouchesChannelZeroOnly)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;

    for (int b = 0; b < 20; ++b)
    {
        // The phase runs on from block to block through b * 512 + i, so the input has no jump at
        // the block edges. The buffer is refilled each time because processBlock overwrites it.
        for (int i = 0; i < 512; ++i)
            mono.setSample (0, i, 0.3f * std::sin (0.02f * (float) (b * 512 + i)));

        d.processBlock (mono, midi);

        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (mono.getSample (0, i)));
    }

    EXPECT_GT (mono.getMagnitude (0, 0, 512), 0.01f);
    EXPECT_GT (d.getOutputLevel (0), 0.0f);
    // The second meter stays at zero, since no second channel was there to measure.
    EXPECT_EQ (d.getOutputLevel (1), 0.0f);
}

// With a response loaded, blocks up to the prepared size allocate nothing,
// the C library's heap included.
TEST (DriftlatchProcessor, SteadyBlocksWithAResponseAllocateNothing)
{
    // The tail sits on the last sample, 47999, so the engine keeps the full second and the blocks
    // below do the work of a long response.
    const auto ir = driftlatchWriteDelta (driftlatchFolder().getChildFile ("long.wav"), 47999, 48000);
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    d.convolver.loadImpulseResponse (ir.getFullPathName());
    ASSERT_TRUE (driftlatchWaitForResponse (d, 48000));
    driftlatchSetPlain (d, DriftlatchProcessor::preDelayIndex, 120.0f);

    auto block = makeBuffer (2, 512, [] (int ch, int i) { return 0.2f * std::sin (0.01f * (float) i + (float) ch); });
    juce::MidiBuffer midi;

    // Eight blocks run before counting starts, so that work done once after the load or the
    // pre-delay change is not taken for a cost of steady running.
    for (int i = 0; i < 8; ++i)
        d.processBlock (block, midi);

    // Goes down to a single sample and back up to 512, so a buffer resized to fit each block would
    // show up as an allocation.
    for (const int n : { 512, 100, 512, 1, 333, 512 })
    {
        // The last argument keeps the memory the buffer already has, and the call comes before the
        // counter exists, so the test's own resizing is not counted.
        block.setSize (2, n, false, false, true);
        ScopedAllocationCounter counter (true);
        d.processBlock (block, midi);
        EXPECT_EQ (counter.allocations(), 0u) << n;
    }
}

//==============================================================================
// The state: "convFile", the equaliser's child, whole percents after a load.
TEST (DriftlatchProcessor, SavesConvFileOnlyWhileTheFileExistsBesideTheEqualiser)
{
    const auto ir = driftlatchWriteDelta (driftlatchFolder().getChildFile ("saved.wav"));
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    auto saved = saveEffectState (d);
    EXPECT_FALSE (saved.hasProperty ("convFile"));
    EXPECT_TRUE (saved.getChildWithName (d.equaliser.getStateIdentifier()).isValid());

    // The path is known as soon as this returns: the state saved next has to contain it, without
    // any wait for the engine to take the response.
    d.convolver.loadImpulseResponse (ir.getFullPathName());
    saved = saveEffectState (d);
    EXPECT_EQ (saved["convFile"].toString(), ir.getFullPathName());
    EXPECT_TRUE (saved.getChildWithName (d.equaliser.getStateIdentifier()).isValid());

    // The effect still holds the path when the file goes. The save looks at the disk, so it leaves
    // the property out, and the response is reported as missing.
    ir.deleteFile();
    EXPECT_FALSE (saveEffectState (d).hasProperty ("convFile"));
    EXPECT_TRUE (d.isImpulseResponseMissing());
}

TEST (DriftlatchProcessor, AfterALoadMixKeepsWholePercents)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    // The whole-percent step comes with a load, so a state has to be restored before the parameter
    // is set.
    driftlatchRoundTrip (d);
    // 0.505 of the range from 0 to 100 is 50.5 %, which must come back as a whole 50.
    runOnMessageThread ([&] { d.param (DriftlatchProcessor::mixIndex).setNormalisedValue (0.505f, true, 0.0); });
    EXPECT_EQ (d.param (DriftlatchProcessor::mixIndex).getPlainValue(), 50.0f);
}

// "convFile" brings a response back when the preset has no asset; anything
// but an existing audio file loads nothing, and the rest of the state loads.
TEST (DriftlatchProcessor, ConvFileRestoresTheResponseOnlyWhenItIsAnExistingAudioFile)
{
    const auto folder = driftlatchFolder().getChildFile ("conv");
    // The capitals in the extension are deliberate: a check for lower-case "wav" alone would turn
    // this existing file away.
    const auto good = driftlatchWriteDelta (folder.getChildFile ("Room.WAV"));
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    // A directory with an audio file's name passes any test of the extension, so only a check that
    // it is a file can refuse it.
    const auto folderNamedWav = folder.getChildFile ("dir.wav");
    folderNamedWav.createDirectory();

    // An empty expected path means that the stored one must load nothing.
    struct Case
    {
        juce::String stored, expected;
    };

    const Case cases[] = {
        { good.getFullPathName(), good.getFullPathName() },
        { folder.getChildFile ("missing.wav").getFullPathName(), {} },
        { text.getFullPathName(), {} },
        { folderNamedWav.getFullPathName(), {} },
        { "Room.WAV", {} }, // relative: names nothing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        FactoryEffect source (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
        auto state = saveEffectState (*source);
        state.setProperty ("convFile", c.stored, nullptr);

        // The rest of the state must load too.
        auto eqState = state.getChildWithName (driftlatchOf (source).equaliser.getStateIdentifier());
        ASSERT_TRUE (eqState.isValid());

        FactoryEffect restored (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
        auto& d = driftlatchOf (restored);
        // With a response already in place, an empty path afterwards shows that the load dropped
        // the old one, not merely that none was ever there.
        d.convolver.loadImpulseResponse (good.getFullPathName()); // forgotten by the load
        // Moves an equaliser band to a value that is not its default, as the sign that the rest of
        // the state was read even when "convFile" was refused.
        runOnMessageThread ([&] { driftlatchOf (source).param (DriftlatchProcessor::lowIndex).setPlainValue (-12.0f); });
        // The tree saved earlier does not follow the change of the band, so the state is saved
        // anew, and "convFile" has to be set on it again.
        state = saveEffectState (*source);
        state.setProperty ("convFile", c.stored, nullptr);
        restoreEffectState (d, state);

        EXPECT_EQ (d.getImpulseResponsePath(), c.expected);
        EXPECT_NEAR (d.param (DriftlatchProcessor::lowIndex).getPlainValue(), -12.0f, 1.0e-3f);
    }
}

TEST (DriftlatchProcessor, TheAssetsFileComesBeforeConvFile)
{
    StandInServer server;
    // Declared after the server, so it is destroyed first and the service address is put back
    // while the server still exists.
    ScopedServiceRoot root { server.getRoot() };
    const auto stored = driftlatchWriteDelta (driftlatchFolder().getChildFile ("stored.wav"));
    const auto link = server.getRoot() + "/media/clips/asset.wav";
    // Finds the place on disk that belongs to the link. An empty juce::File would mean the link
    // has none, and the test could not put a file there.
    const auto assetFile = localFileForUrl (juce::URL (link));
    ASSERT_NE (assetFile, juce::File());
    // With the asset's file already on disk, the load can use it directly and the result does not
    // depend on a download.
    driftlatchWriteDelta (assetFile);

    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    d.convolver.loadImpulseResponse (stored.getFullPathName());

    runOnMessageThread ([&]
                        {
                            // A juce::ValueTree is a handle to shared data, so setting properties
                            // on this copy changes the effect's own asset record.
                            auto asset = d.getAssetTree();
                            asset.setProperty ("id", 9, nullptr);
                            asset.setProperty ("download_link", link, nullptr);
                        });

    // The saved state now names both files, "stored.wav" as "convFile" and "asset.wav" through the
    // asset's link. The path afterwards tells which one the load preferred.
    driftlatchRoundTrip (d);
    EXPECT_EQ (d.getImpulseResponsePath(), assetFile.getFullPathName());
    assetFile.deleteFile();
}

//==============================================================================
// Choosing a response file renames the preset after it and drops what
// described the previous one.
TEST (DriftlatchProcessor, ChoosingAResponseFileRenamesThePresetAndLoadsIt)
{
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    DriftlatchHostNotices notices;
    d.addListener (&notices);

    bool chosen = false;

    runOnMessageThread ([&]
                        {
                            // Fills in what described the old response, so that the checks below
                            // can tell removed properties from ones that were never set.
                            d.meta.setProperty ("pack", "Old Pack", nullptr);
                            d.meta.setProperty ("id", 12, nullptr);
                            d.meta.setProperty ("comments", "old", nullptr);
                            d.getAssetTree().setProperty ("id", 5, nullptr);
                            d.getAssetTree().setProperty ("download_link", "http://127.0.0.1:1/media/a.wav", nullptr);
                            // Starts from a clean state, so only the choice itself can make the
                            // preset dirty again.
                            d.setDirty (false);
                            // No such file exists. The choice is accepted by its name alone, and
                            // the preset is renamed even though there is nothing to load.
                            chosen = d.chooseImpulseResponseFile ("/srv/ir/Hall A.wav");
                        });

    EXPECT_TRUE (chosen);
    runOnMessageThread ([&]
                        {
                            const auto preset = d.getStateTree();
                            EXPECT_EQ (preset["name"].toString(), "Hall A");
                            EXPECT_EQ (preset["preset_name"].toString(), "Hall A");
                            EXPECT_EQ (preset["product_name"].toString(), "Driftlatch");
                            EXPECT_TRUE (preset["product_version"].isDouble());
                            // The stored double is a widened float, about 8.30000019, so the
                            // expected value takes the same route. A plain 8.3 would not compare
                            // equal.
                            EXPECT_EQ ((double) preset["product_version"], (double) 8.3f);
                            EXPECT_FALSE (preset.hasProperty ("id"));
                            EXPECT_FALSE (preset.hasProperty ("pack"));
                            EXPECT_FALSE (preset.hasProperty ("comments"));
                            EXPECT_EQ (d.getAssetTree().getNumProperties(), 0);
                            // -1 is what getAssetId gives when the record has no id.
                            EXPECT_EQ (d.getAssetId(), -1);
                            EXPECT_TRUE (d.isDirty());
                        });
    EXPECT_GE (notices.programChanges.load(), 1);
    EXPECT_TRUE (d.getImpulseResponsePath().isEmpty()); // no such file here

    // An upper-case extension is an impulse response too; a folder's dot is no extension.
    const auto upper = driftlatchWriteDelta (driftlatchFolder().getChildFile ("hall.WAV"));
    // This time the file exists, so the path changes along with the name.
    runOnMessageThread ([&] { chosen = d.chooseImpulseResponseFile (upper.getFullPathName()); });
    EXPECT_TRUE (chosen);
    EXPECT_EQ (d.getImpulseResponsePath(), upper.getFullPathName());
    runOnMessageThread ([&] { EXPECT_EQ (d.getStateTree()["name"].toString(), "hall"); });

    // The last part has no dot, so the choice is refused. A refusal must leave both the loaded
    // response and the preset's name as they were.
    runOnMessageThread ([&] { chosen = d.chooseImpulseResponseFile ("/srv/my.folder/impulse"); });
    EXPECT_FALSE (chosen);
    EXPECT_EQ (d.getImpulseResponsePath(), upper.getFullPathName());
    runOnMessageThread ([&] { EXPECT_EQ (d.getStateTree()["name"].toString(), "hall"); });

    // The listener is declared after the effect and so is destroyed before it. It has to be
    // removed here, or the effect would keep a pointer to a dead object.
    d.removeListener (&notices);
}

// The functions are static and work on the text alone, so Windows paths can be tested on any
// platform and no file needs to exist.
TEST (DriftlatchProcessor, FileNamesAreReadOnAnySeparatorAndInAnyCase)
{
    struct Case
    {
        const char* path;
        const char *extension, *fileName, *baseName;
        bool isResponse, isPicture;
    };

    // The file name begins after the last separator of either kind, so "a\b/x.jpg" gives "x.jpg".
    // The extension is taken from that name, without its dot and in its own case: "hall.WAV" gives
    // "WAV" and still counts as a response. It has to match in full, so "wavx" does not pass as
    // "wav".
    const Case cases[] = {
        { "/srv/ir/Hall A.wav", "wav", "Hall A.wav", "Hall A", true, false },
        { "C:\\IR\\hall.WAV", "WAV", "hall.WAV", "hall", true, false },
        { "/srv/my.folder/impulse", "", "impulse", "impulse", false, false },
        { "C:\\my.folder\\impulse", "", "impulse", "impulse", false, false },
        { "room.Aiff", "Aiff", "room.Aiff", "room", true, false },
        { "/a/b.aif", "aif", "b.aif", "b", true, false },
        { "/a/b.mp3", "mp3", "b.mp3", "b", true, false },
        { "/a/b.flac", "flac", "b.flac", "b", false, false },
        { "/a/b.wavx", "wavx", "b.wavx", "b", false, false },
        { "/m/t/x.PNG", "PNG", "x.PNG", "x", false, true },
        { "x.jpeg", "jpeg", "x.jpeg", "x", false, true },
        { "a\\b/x.jpg", "jpg", "x.jpg", "x", false, true },
        { "", "", "", "", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (DriftlatchProcessor::extensionOf (c.path), c.extension);
        EXPECT_EQ (DriftlatchProcessor::fileNameOf (c.path), c.fileName);
        EXPECT_EQ (DriftlatchProcessor::baseNameOf (c.path), c.baseName);
        EXPECT_EQ (DriftlatchProcessor::isImpulseResponseName (c.path), c.isResponse);
        EXPECT_EQ (DriftlatchProcessor::isPictureName (c.path), c.isPicture);
    }
}

//==============================================================================
// Responses from a state that would hold the convolution's loader (a FIFO nobody
// writes to, a device) are not opened, so neither the restore nor the effect's
// destruction waits on them; a header that lies about its length costs nothing.
TEST (DriftlatchProcessor, AResponseThatIsNoRegularFileIsNeitherOpenedNorWaitedFor)
{
    // The special files carry a "wav" extension, so their names look right and only their kind can
    // keep them from being opened.
    const hostile_files::SpecialFiles special (driftlatchFolder().getChildFile ("special"), "wav");

    for (const auto& s : special.all())
    {
        SCOPED_TRACE (s.what);
        // Held by a plain pointer, not by FactoryEffect, so that the test can destroy the effect
        // itself and watch whether that call returns.
        std::unique_ptr<DriftlatchProcessor> d;
        runOnMessageThread ([&]
                            {
                                d = std::make_unique<DriftlatchProcessor>();
                                d->prepareToPlay (driftlatchTestRate, 512);
                            });

        auto state = saveEffectState (*d);
        state.setProperty ("convFile", s.file.getFullPathName(), nullptr);
        // A way out for a reader stuck on one of the files, so that a failure ends as a failed
        // check and not as a test that hangs.
        const auto release = [&special] { special.releaseReaders(); };

        // The expected answer is that the restore comes back by itself, without the release being
        // needed.
        EXPECT_TRUE (hostile_files::returnsUnaided ([&] { restoreEffectState (*d, state); }, release));
        EXPECT_TRUE (d->getImpulseResponsePath().isEmpty());
        EXPECT_TRUE (hostile_files::returnsUnaided ([&] { runOnMessageThread ([&] { d.reset(); }); }, release));
    }
}

TEST (DriftlatchProcessor, AnUnpreparedEffectReadsNoMoreOfAResponseThanItsFileHolds)
{
    // 108 bytes whose header declares 300 M stereo 16-bit samples.
    const auto bytes = hostile_files::wavBytes (2, 16, 44100, 300000000u * 4u, 64);
    // The 64 bytes after the 44-byte header are 16 frames of two 16-bit samples, while the header
    // announces 1.2 billion bytes.
    const auto file = driftlatchFolder().getChildFile ("liar.wav");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    ASSERT_EQ (file.getSize(), 108);

    // The peak belongs to the whole process, so it is reset first. Otherwise memory used by an
    // earlier test would count against this one.
    hostile_files::resetPeakResident();
    const auto rssBefore = hostile_files::statusKb ("VmRSS");

    // Hosts create and restore effects before they prepare them.
    std::unique_ptr<DriftlatchProcessor> d;
    runOnMessageThread ([&] { d = std::make_unique<DriftlatchProcessor>(); });
    auto state = saveEffectState (*d);
    state.setProperty ("convFile", file.getFullPathName(), nullptr);
    // The file is a regular one with an audio name, so its path is accepted. The length in its
    // header must be dealt with when it is read.
    restoreEffectState (*d, state);
    EXPECT_EQ (d->getImpulseResponsePath(), file.getFullPathName());

    // The engine's loader takes the loads in order: once a response is in use, the
    // one asked for before the prepare has been read too.
    runOnMessageThread ([&] { d->prepareToPlay (driftlatchTestRate, 512); });
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    EXPECT_TRUE (waitFor ([&]
                          {
                              block.clear();
                              d->processBlock (block, midi);
                              // A size above 1 tells that a response longer than a single sample
                              // is in use.
                              return d->convolver.getCurrentImpulseSize() > 1;
                          },
                          10000));

    // The 16 samples the file holds, resampled; nothing near the declared length.
    EXPECT_LE (d->convolver.getCurrentImpulseSize(), 64);
    // Destroys the effect before the peak is read, so the measurement covers its whole life.
    runOnMessageThread ([&] { d.reset(); });

    const auto peak = hostile_files::statusKb ("VmHWM");
    std::cout << "resident before: " << rssBefore << " kB, peak: " << peak << " kB\n";
    // Both figures are in kB, so the limit is 100 MB. Memory for the declared length would alone
    // take 1,171,875 kB.
    EXPECT_LT (peak - rssBefore, 100 * 1024);
    file.deleteFile();
}

//==============================================================================
// Publishing the response when the user saves a preset.
class DriftlatchUpload : public ::testing::Test
{
protected:
    // Runs even when an assertion ends a test early, so no later test in the process finds itself
    // logged in.
    void TearDown() override { driftlatchLogOut(); }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};

// reloadContent does its upload before it returns, which is why the request and the new asset id
// can be read straight afterwards without waiting.
TEST_F (DriftlatchUpload, ReloadContentUploadsTheResponseAndFilesTheRecordAsTheAsset)
{
    const auto ir = driftlatchWriteDelta (driftlatchFolder().getChildFile ("Big Room.wav"));
    // The reply has to be in place before the upload asks for it. Its id, 77, is what must end up
    // in the asset record.
    server.setReply (driftlatchUploadPath, StandInReply::json ("{\"id\":77}"));

    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    d.convolver.loadImpulseResponse (ir.getFullPathName());
    driftlatchLogIn (42);

    runOnMessageThread ([&] { d.reloadContent (true); });

    const auto posts = server.getRequests (driftlatchUploadPath);
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].method, "POST");
    EXPECT_TRUE (posts[0].contentType.startsWith ("multipart/form-data"));
    EXPECT_EQ (posts[0].field ("user_id"), "42");
    // The title is the file's name without its extension, while the file part below keeps the full
    // name.
    EXPECT_EQ (posts[0].field ("title"), "Big Room");
    EXPECT_EQ (posts[0].field ("pack"), "Driftlatch");

    // Counted by hand, because the checks inside the loop would also pass if no "audio_file" part
    // had been sent at all.
    int files = 0;

    for (const auto& part : posts[0].parts)
        if (part.name == "audio_file")
        {
            ++files;
            EXPECT_EQ (part.fileName, "Big Room.wav");
            EXPECT_EQ (part.contentType, "audio/wav");
            EXPECT_EQ ((juce::int64) part.bytes.getSize(), ir.getSize());
        }

    EXPECT_EQ (files, 1);
    runOnMessageThread ([&] { EXPECT_EQ (d.getAssetId(), 77); });
}

TEST_F (DriftlatchUpload, AFailedUploadOrNobodyLoggedInChangesNothing)
{
    const auto ir = driftlatchWriteDelta (driftlatchFolder().getChildFile ("Failing.wav"));
    // The server takes the request and then closes the connection, so the upload fails only after
    // it has been sent.
    StandInReply closed;
    closed.closeWithoutReply = true;
    server.setReply (driftlatchUploadPath, closed);

    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    d.convolver.loadImpulseResponse (ir.getFullPathName());
    // A property that no upload would bring, to show that a failed one does not empty the record.
    runOnMessageThread ([&] { d.getAssetTree().setProperty ("title", "kept", nullptr); });

    // Logged out: nothing is sent.
    runOnMessageThread ([&] { d.reloadContent (true); });
    EXPECT_TRUE (server.getRequests (driftlatchUploadPath).empty());

    driftlatchLogIn (42);
    runOnMessageThread ([&] { d.reloadContent (true); });
    // The request did reach the server, so the unchanged record below is due to the missing reply
    // and not to an upload that never started.
    EXPECT_EQ (server.getRequests (driftlatchUploadPath).size(), 1u);

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (d.getAssetId(), -1);
                            EXPECT_EQ (d.getAssetTree()["title"].toString(), "kept");
                            // The title is still the only property, so nothing of a half-finished
                            // record was filed.
                            EXPECT_EQ (d.getAssetTree().getNumProperties(), 1);
                        });

    // No response file: nothing to publish.
    runOnMessageThread ([&] { d.convolver.forgetImpulseResponse(); d.reloadContent (true); });
    // The count stays at the one request from the failed attempt.
    EXPECT_EQ (server.getRequests (driftlatchUploadPath).size(), 1u);
}

// A response chosen while the preset's asset was another clip comes back
// after a state round trip, and the next upload's record becomes the asset.
TEST_F (DriftlatchUpload, AResponseChosenOverAnotherClipComesBackAndItsUploadBecomesTheAsset)
{
    const auto ir = driftlatchWriteDelta (driftlatchFolder().getChildFile ("Chosen.wav"));
    server.setReply (driftlatchUploadPath, StandInReply::json ("{\"id\":77}"));

    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    runOnMessageThread ([&]
                        {
                            // Makes the preset refer to another clip. Choosing the file empties
                            // this record, so the saved state has only "convFile" to bring the
                            // response back.
                            d.getAssetTree().setProperty ("id", 5, nullptr);
                            d.chooseImpulseResponseFile (ir.getFullPathName());
                        });
    ASSERT_EQ (d.getImpulseResponsePath(), ir.getFullPathName());

    driftlatchRoundTrip (d);
    EXPECT_EQ (d.getImpulseResponsePath(), ir.getFullPathName());

    // A second effect has no response of its own, so the path it shows can only have come from the
    // state.
    FactoryEffect other (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    restoreEffectState (*other, saveEffectState (d));
    EXPECT_EQ (driftlatchOf (other).getImpulseResponsePath(), ir.getFullPathName());

    driftlatchLogIn (42);
    runOnMessageThread ([&] { d.reloadContent (true); });
    runOnMessageThread ([&] { EXPECT_EQ (d.getAssetId(), 77); });
}

// A maintainer's choice publishes the renamed preset with the file its save just
// wrote, never an older file of that name in another pack; anyone else's
// publishes nothing.
TEST_F (DriftlatchUpload, AMaintainersChoiceUploadsThePresetFileItJustWrote)
{
    const auto folder = userPresetsDir.getChildFile ("Driftlatch");
    const juce::String older ("<preset/>");
    juce::Array<juce::File> olderFiles;

    // Several packs, so that a search for the first file of the name meets an older one first.
    for (const auto* pack : { "Halls", "Plates", "Rooms", "Springs" })
    {
        // The same file name in each of the four packs, so a search by name alone has several
        // wrong files to find.
        const auto file = folder.getChildFile (pack).getChildFile ("Hall A.fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (older);
        // A day's age sets these files clearly apart in time from the one the choice will write.
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (1));
        olderFiles.add (file);
    }

    const juce::String uploadPath ("/presets/upload_preset/");

    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);

    // The first choice is made as an ordinary user, with the same file and the same preset name as
    // the second one.
    driftlatchLogIn (42);
    runOnMessageThread ([&] { d.chooseImpulseResponseFile ("/srv/ir/Hall A.wav"); });
    // A preset upload runs in the background, so the list of requests says nothing until the
    // client has finished.
    ASSERT_TRUE (clientsSettle ({ &d.apiClient }));
    EXPECT_TRUE (server.getRequests (uploadPath).empty());

    runOnMessageThread ([&]
                        {
                            // The id stays 42 and only the email changes, so it is the email that
                            // decides whether a choice is published.
                            apiUserData.setProperty ("email", "dev@tarnhollowsoftware.com", nullptr);
                            // Gives the preset a clip again, since the first choice emptied the
                            // record. Without it the missing "audio_clip" field would prove
                            // nothing.
                            d.getAssetTree().setProperty ("id", 5, nullptr);
                            d.chooseImpulseResponseFile ("/srv/ir/Hall A.wav");
                        });

    ASSERT_TRUE (server.waitForRequests (1, 5000, uploadPath));
    const auto post = server.getRequests (uploadPath)[0];
    EXPECT_EQ (post.field ("name"), "Hall A");
    EXPECT_EQ (post.field ("preset_name"), "Hall A");
    EXPECT_EQ (post.field ("product_name"), "Driftlatch");
    // The version travels as text with two decimals, whereas the preset itself holds it as a
    // number.
    EXPECT_EQ (post.field ("product_version"), "8.30");
    EXPECT_EQ (post.field ("user_email"), "dev@tarnhollowsoftware.com");
    EXPECT_EQ (post.fieldNames.indexOf ("audio_clip"), -1); // the old clip's record was emptied

    // These pointers lead into the parts of the local post, which lives until the end of the test.
    juce::Array<const RecordedPart*> files;

    for (const auto& part : post.parts)
        if (part.name == "preset_file")
            files.add (&part);

    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0]->fileName, "Hall A.fx");
    const auto sent = files[0]->bytes.toString();
    // The older files share one text, so any other content rules out all four at once.
    EXPECT_NE (sent, older);

    // The bytes sent are those of the one new file of that name.
    juce::StringArray written;

    // The test does not assume which pack the new file went to. It looks through all the folders
    // and takes whatever is not one of the older files.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles))
        if (! olderFiles.contains (entry.getFile()))
            written.add (entry.getFile().getRelativePathFrom (folder));

    // The same name was chosen twice, yet only one new file may exist, so a repeated save must not
    // leave a second copy.
    ASSERT_EQ (written.size(), 1) << written.joinIntoString (", ");
    EXPECT_EQ (folder.getChildFile (written[0]).loadFileAsString(), sent);

    // The save must not have written over a file of the same name in another pack.
    for (const auto& file : olderFiles)
        EXPECT_EQ (file.loadFileAsString(), older) << file.getFullPathName();

    // The older files would otherwise stay in the user's preset folder for the tests that run
    // later.
    folder.deleteRecursively();
}

// A host may create many effects while scanning or loading a project, so building one must neither
// upload nor fetch anything, whether or not a user is logged in.
TEST_F (DriftlatchUpload, ConstructionSendsNothingAndStartsNoDownload)
{
    // Logged in as well: the shared user record outlives the first effect's construction.
    FactoryEffect first (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    driftlatchLogIn (42);
    FactoryEffect effect (DriftlatchProcessor::driftlatchTypeCode, driftlatchTestRate);
    auto& d = driftlatchOf (effect);
    // Building the second effect must not wipe or replace the user record that the first one
    // shares with it.
    runOnMessageThread ([] { EXPECT_EQ ((int) apiUserData["id"], 42); });

    // Both clients have to be idle first, or a request still on its way would be missed by the
    // checks below.
    ASSERT_TRUE (clientsSettle ({ &driftlatchOf (first).apiClient, &d.apiClient }));

    // The base's account refresh, once per process, is the only request.
    for (const auto& r : server.getRequests())
        EXPECT_EQ (r.path, "/registration/get_user_info/");

    EXPECT_FALSE (d.apiClient.isDownloading());
    EXPECT_EQ (d.apiClient.requests.size(), 0);
    EXPECT_TRUE (d.getImpulseResponsePath().isEmpty());
}
} // namespace
