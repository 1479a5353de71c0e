/*
 * Feeds constant input through the ring modulator block by block, so that the output shows the
 * carrier itself, and checks levels, frequency, channel handling, scope values and saved state. A
 * holder keeps the shared data alive and sets the play head that the blocks run against; the run
 * helper moves that position on after each block and returns the joined output. The caller keeps
 * the position between runs, so a second run continues where the first stopped. The holder is
 * declared before the effects in each test that uses it, and so outlives them.
 */
#include "effects/EffectHarness.h"
#include "effects/modulation/RingModProcessor.h"
#include "plugin/MySharedData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

// The rate and block size serve both the effects and the expected values, so the sums below hold
// only while the two agree.
constexpr double ringModTestRate = 48000.0;
constexpr int ringModTestBlock = 512;
// Two quarter notes a second spread over 48000 samples: a block of 512 moves the position by about
// 0.0213 quarter notes. It has to match the tempo given in setPosition.
constexpr double ringModTestPpqPerSample = 2.0 / ringModTestRate; // 120 BPM
// Equal to 10^(-3/20), a gain of -3 dB. 1 / sqrt (2) is 0.70711, a difference that the 1e-5
// tolerance of the flanger test would show.
constexpr float ringModCentrePan = 0.70794578f;

struct RingModSharedHold
{
    // The instance is fetched and its rate set on the message thread, before the test makes an
    // effect.
    RingModSharedHold()
    {
        runOnMessageThread ([this]
                            {
                                shared = MySharedData::getInstance();
                                shared->sampleRate = ringModTestRate;
                            });
    }

    // The reference is given up on the message thread too, the same thread that took it.
    ~RingModSharedHold() { runOnMessageThread ([this] { shared.reset(); }); }

    // Describes a playing transport in 4/4 at 120 BPM, where a measure lasts two seconds. The
    // carrier rates in measures used by these tests are worked out from that.
    void setPosition (double ppq)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);
    }

    std::shared_ptr<MySharedData> shared;
};

// Valid for an effect made with type code 32. The reference does not own the processor, so it must
// not be used after e is gone.
RingModProcessor& ringModOf (FactoryEffect& e)
{
    return *dynamic_cast<RingModProcessor*> (e.get());
}

// Runs numBlocks blocks of a constant input through the effect's own process
// (the slot's mix is not part of it); returns them one after another.
juce::AudioBuffer<float> ringModRun (RingModSharedHold& hold, RingModProcessor& r, double& ppq, int numBlocks,
                                     float inputValue, int channels = 2, int blockSize = ringModTestBlock)
{
    juce::AudioBuffer<float> out (channels, numBlocks * blockSize);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        // The position is set before process, so the block is rendered against its own start and
        // not that of the block before.
        hold.setPosition (ppq);

        // process writes its result into the same buffer, so the constant has to be filled in
        // again for every block.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), inputValue, blockSize);

        r.process (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);

        // ppq is the caller's variable. Two blocks of 512 move it by about 0.0427, and the next
        // call starts there, without a jump in the transport.
        ppq += blockSize * ringModTestPpqPerSample;
    }

    return out;
}

TEST (RingModProcessor, ParametersCodeAndSwitches)
{
    RingModSharedHold hold;
    FactoryEffect e (32, ringModTestRate, ringModTestBlock);
    auto& r = ringModOf (e);

    // names and ids are in parameter index order and must be kept in step with the enum. The two
    // differ in places: the parameter shown as "Skew" has the identifier "Warp".
    const char* names[] = { "Enabled",        "Mix",          "Freq",          "Skew",          "Phase",
                            "Tone",           "Tone Depth",   "Flanger Enable", "Flanger Mix",  "Flanger F",
                            "Flanger Feedback", "Chorus Enable", "Chorus Mix",  "Chorus F",      "Chorus Depth",
                            "Filter Enable",  "Filter Mix",   "Filter F",      "Filter Res" };
    // The identifiers of the enable and mix parameters are read from the processor itself, so for
    // these two the loop checks their position and not their spelling.
    const juce::String enabledId = r.enabledParam.getIdentifier().toString(), mixId = r.mixParam.getIdentifier().toString();
    const juce::String ids[] = { enabledId,       mixId,          "Freq",          "Warp",         "Phase",
                          "Tone",          "ToneDepth",    "FlangerEnable", "FlangerMix",   "FlangerF",
                          "FlangerFeedback", "ChorusEnable", "ChorusMix",   "ChorusF",      "ChorusDepth",
                          "FilterEnable",  "FilterMix",    "FilterF",       "FilterRes" };

    // The loop below indexes both tables up to numParameters, and the tables hold 19 entries, so a
    // new parameter needs a new entry in each.
    ASSERT_EQ (r.getNumParameters(), (int) RingModProcessor::numParameters);

    for (int i = 0; i < RingModProcessor::numParameters; ++i)
    {
        EXPECT_EQ (r.getParameterById (i)->getName (100), names[i]) << i;
        EXPECT_EQ (r.getParameterById (i)->getIdentifier().toString(), ids[i]) << i;
    }

    EXPECT_EQ (r.typeCode, 32);
    EXPECT_EQ (r.getName(), "RingMod");

    // The three inner effects start switched off, which the tests below rely on when they expect
    // the bare product.
    for (int i : { (int) RingModProcessor::flangerEnableIndex, (int) RingModProcessor::chorusEnableIndex,
                   (int) RingModProcessor::filterEnableIndex })
        EXPECT_EQ (r.getParameterById (i)->getPlainValue(), 0.0f) << i;

    EXPECT_EQ (r.getParameterById (RingModProcessor::freqIndex)->getUnits(), "meas");
    EXPECT_NEAR (r.getParameterById (RingModProcessor::freqIndex)->copyRange().convertFrom0to1 (0.5f), 0.25f, 1e-3f);
    EXPECT_NEAR (r.getParameterById (RingModProcessor::filterResIndex)->getPlainValue(), 1.2f, 1e-3f);
}

// Peak and zero-crossing frequency of one channel.
void ringModExpectSine (const float* x, int n, float sign)
{
    // sign selects which side is measured: 1 finds the highest positive sample, -1 the deepest
    // negative one. The expected peak is 0.70795 / 1.03078, about 0.6868.
    float peak = 0.0f;
    int crossings = 0;

    for (int i = 0; i < n; ++i)
    {
        peak = juce::jmax (peak, sign * x[i]);

        // Zero counts as positive, so a sample of exactly 0 on the way through gives one crossing
        // and not two. The first sample has no predecessor and is skipped.
        if (i > 0 && (x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++crossings;
    }

    // The generator's own high-pass (second order, at half the carrier's
    // frequency) takes 1 / sqrt (1 + 1/16) off it.
    EXPECT_NEAR (peak, ringModCentrePan / std::sqrt (1.0f + 1.0f / 16.0f), 1e-3f);
    // Two crossings per cycle; n samples last n / rate seconds.
    EXPECT_NEAR (crossings / 2.0 / (n / ringModTestRate), 64.0, 1.0);
}

// With an input of 1 the product is the carrier itself, so its level and frequency can be read
// straight from the output.
TEST (RingModProcessor, DirectCurrentGivesTheCarrierAndItsNegation)
{
    RingModSharedHold hold;
    FactoryEffect e (32, ringModTestRate, ringModTestBlock);
    auto& r = ringModOf (e);
    // A measure lasts 2 s here, so 1/128 of it is 1/64 s, which is the 64 Hz that
    // ringModExpectSine looks for.
    r.getParameterById (RingModProcessor::freqIndex)->setPlainValue (1.0f / 128.0f);
    double ppq = 0.0;
    // These two blocks are thrown away so that the start-up is not measured; ppq carries on into
    // the measured run.
    ringModRun (hold, r, ppq, 2, 1.0f);

    // 94 * 512 is 48128 samples, or 1.0027 s. That holds about 128 crossings, and one more or less
    // moves the result by about 0.5 Hz, within the tolerance of 1.
    const auto out = ringModRun (hold, r, ppq, 94, 1.0f); // about a second

    ringModExpectSine (out.getReadPointer (0), out.getNumSamples(), 1.0f);

    // ASSERT stops at the first sample that differs instead of reporting up to 48128 of them.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (1, i), -out.getSample (0, i), 1e-5f) << i;
}

TEST (RingModProcessor, AFlangerSwitchedOnAtMixZeroGivesTheProductAtTheCentrePanGain)
{
    RingModSharedHold hold;
    FactoryEffect e (32, ringModTestRate, ringModTestBlock), plain (32, ringModTestRate, ringModTestBlock);
    auto& r = ringModOf (e);
    auto& p = ringModOf (plain);

    // Both carriers need the same rate, since the outputs are compared sample by sample.
    for (auto* m : { &r, &p })
        m->getParameterById (RingModProcessor::freqIndex)->setPlainValue (1.0f / 128.0f);

    r.getParameterById (RingModProcessor::flangerEnableIndex)->setPlainValue (1.0f);
    r.getParameterById (RingModProcessor::flangerMixIndex)->setNormalisedValue (0.0f, false, 0.0);

    // Each processor has its own position, and both run the same number of blocks, so they see the
    // same transport and their carriers stay in phase.
    double ppqR = 0.0, ppqP = 0.0;
    ringModRun (hold, r, ppqR, 2, 0.5f); // the mix's one-block ramp
    ringModRun (hold, p, ppqP, 2, 0.5f);

    const auto withFlanger = ringModRun (hold, r, ppqR, 4, 0.5f);
    const auto product = ringModRun (hold, p, ppqP, 4, 0.5f);

    // Even with the flanger's mix at zero the signal comes out scaled: a product of 0.3 is
    // expected as about 0.2124.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < product.getNumSamples(); ++i)
            ASSERT_NEAR (withFlanger.getSample (ch, i), product.getSample (ch, i) * ringModCentrePan, 1e-5f) << ch << " " << i;
}

TEST (RingModProcessor, AMonoBlockUsesCarrierChannelZeroOnly)
{
    RingModSharedHold hold;
    FactoryEffect e (32, ringModTestRate, ringModTestBlock);
    auto& r = ringModOf (e);
    r.getParameterById (RingModProcessor::freqIndex)->setPlainValue (1.0f / 128.0f);
    double ppq = 0.0;
    // A stereo block goes first, so that wetBuffer has a second channel to clear and inspect
    // afterwards.
    ringModRun (hold, r, ppq, 1, 1.0f);
    // Clearing the right channel makes a later write to it visible: anything but silence after the
    // mono block means it was touched.
    r.wetBuffer.clear (1, 0, r.wetBuffer.getNumSamples());

    const auto out = ringModRun (hold, r, ppq, 1, 1.0f, 1);

    // Multiplying by an input of 1 changes nothing, so the samples can be compared for exact
    // equality.
    for (int i = 0; i < ringModTestBlock; ++i)
        ASSERT_EQ (out.getSample (0, i), r.carrierBuffer.getSample (0, i)) << i;

    EXPECT_EQ (r.wetBuffer.getMagnitude (1, 0, ringModTestBlock), 0.0f) << "the right channel is left as it was";
}

TEST (RingModProcessor, TheScopeTakesOneSampleInSixteen)
{
    RingModSharedHold hold;
    FactoryEffect e (32, ringModTestRate, ringModTestBlock);
    auto& r = ringModOf (e);
    double ppq = 0.0;

    struct Case
    {
        int blockSize, valuesWritten, phaseAfter;
    };

    // From phase 0 each time.
    for (const auto& c : { Case { 100, 6, 4 }, Case { 16, 1, 0 }, Case { 15, 0, 15 }, Case { 512, 32, 0 } })
    {
        // reset sets the phase back to 0, and the drain then empties the fifo, so the count after
        // the run belongs to this case alone.
        r.reset();
        float drain[RingModProcessor::scopeFifoSize];
        r.scopeFifo.read (drain, r.scopeFifo.getNumReady());
        ASSERT_EQ (r.getScopePhase(), 0);

        ringModRun (hold, r, ppq, 1, 0.5f, 2, c.blockSize);
        EXPECT_EQ (r.scopeFifo.getNumReady(), c.valuesWritten) << c.blockSize;
        EXPECT_EQ (r.getScopePhase(), c.phaseAfter) << c.blockSize;
    }

    // The value is the output plus the carrier, at every sixteenth sample.
    r.reset();
    float drain[RingModProcessor::scopeFifoSize];
    r.scopeFifo.read (drain, r.scopeFifo.getNumReady());
    const auto out = ringModRun (hold, r, ppq, 1, 0.5f, 2, 64);
    // A block of 64 holds four whole groups of 16, hence four values. Value j belongs to the first
    // sample of its group, at 16 * j.
    float values[4] = {};
    ASSERT_EQ (r.scopeFifo.read (values, 4), 4);

    // carrierBuffer still holds the carrier of this block because the run was one block long;
    // after a longer run it would no longer match the start of out.
    for (int j = 0; j < 4; ++j)
        EXPECT_FLOAT_EQ (values[j], out.getSample (0, 16 * j) + r.carrierBuffer.getSample (0, 16 * j)) << j;
}

TEST (RingModProcessor, MembersAreSavedAndANarrowedFlangerRangeReloadsFull)
{
    RingModSharedHold hold;
    FactoryEffect e (32, ringModTestRate, ringModTestBlock), f (32, ringModTestRate, ringModTestBlock);
    auto& r = ringModOf (e);

    juce::ValueTree extra ("Effect");
    runOnMessageThread ([&] { r.saveExtraState (extra); });

    // Each inner part saves its state in a child of its own, and these names are what a saved
    // state is searched for.
    for (const char* child : { "LFO", "Flanger", "Chorus", "AutoFilter" })
        EXPECT_TRUE (extra.getChildWithName (child).isValid()) << child << "\n" << extra.toXmlString();

    auto* flangerF = r.getParameterById (RingModProcessor::flangerFreqIndex);
    const float fullStart = flangerF->getCurrentRangeStart(), fullEnd = flangerF->getCurrentRangeEnd();
    // Narrows the range to the stretch between a quarter and a half of its full width, so neither
    // end matches the full range and a reload that kept it would show.
    flangerF->setCurrentRange (fullStart + 0.25f * (fullEnd - fullStart), fullStart + 0.5f * (fullEnd - fullStart));
    // A plain value changed alongside the range shows at the end that the state was really loaded
    // and that widening the range is not just a fresh effect's default.
    r.getParameterById (RingModProcessor::chorusEnableIndex)->setPlainValue (1.0f);

    const auto state = saveEffectState (r);
    // The state goes into a second effect, so nothing can survive merely by staying in the first.
    restoreEffectState (ringModOf (f), state);

    auto* reloaded = ringModOf (f).getParameterById (RingModProcessor::flangerFreqIndex);
    // Widened on the message thread once the members' own loads have ended.
    EXPECT_TRUE (waitFor ([&] { return reloaded->getCurrentRangeStart() == fullStart; }, 10000));
    EXPECT_FLOAT_EQ (reloaded->getCurrentRangeStart(), fullStart);
    // The wait watches the start of the range alone, so the end is checked separately here.
    EXPECT_FLOAT_EQ (reloaded->getCurrentRangeEnd(), fullEnd);
    EXPECT_EQ (ringModOf (f).getParameterById (RingModProcessor::chorusEnableIndex)->getPlainValue(), 1.0f);
}
} // namespace
