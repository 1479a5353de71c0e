/*
 * Drives auto-filter effects and checks their parameters, filter responses, cut-off sweep, channel
 * handling, saved state and behaviour while other threads change them. The tests look at the
 * filter from two sides: the audio it renders, and the design it publishes, whose kind is the
 * filter type and whose second and third parameters are the cut-off and the resonance. Gains come
 * from a settled sine and are held against a reference biquad's response; cut-offs are read after
 * a block has run, because the oscillator moves them as blocks are rendered. The filter type is
 * set on the message thread throughout, and parameter changes are followed by delivered notices
 * where a test depends on them.
 */
#include "core/DeliveredParamState.h"
#include "effects/EffectHarness.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/filterdesign/FilterMeasure.h"
#include "effects/dynamics/filterdesign/RBJ.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace testing_support;

constexpr int afCode = AutoFilterProcessor::autoFilterTypeCode;

// The effect must be an auto-filter, since the cast's result is dereferenced at once. The
// FactoryEffect keeps ownership, so the reference must not outlive it.
AutoFilterProcessor& afOf (FactoryEffect& e)
{
    return *dynamic_cast<AutoFilterProcessor*> (e.get());
}

// Gives "LFO %" its value: 0 holds the cut-off at "Freq".
void afSetDepth (AutoFilterProcessor& f, float percent)
{
    f.getParameterById (AutoFilterProcessor::lfoAmpIndex)->setPlainValue (percent);
}

// The gain of a settled sine through the filter's block loop, channel 0, in dB.
double afSettledGainDb (AutoFilterProcessor& f, double hz, double rate)
{
    // The first 0.2 s only lets the filter's start-up transient die away; the next 0.2 s is
    // measured. At 44100 Hz that is 8820 samples of each, 17640 in all.
    const int settle = (int) (0.2 * rate);
    const int total = settle + (int) (0.2 * rate);
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const auto out = runInBlocks (f, makeBuffer (2, total, [=] (int, int i) { return 0.25f * (float) std::sin (w * i); }),
                                  { 512 });
    // The fit starts at the settled part and needs the same w as the generated sine. Dividing by
    // the input amplitude 0.25 turns the fitted amplitude into a gain, so an unchanged sine reads
    // 0 dB.
    return filter_test::toDb (filter_test::fitSineAmplitude (out.getReadPointer (0), settle, total, w) / 0.25);
}

// The biquad takes its frequency as a fraction of the sample rate: 1000 Hz at 44100 Hz is about
// 0.0227. Only the magnitude is kept, so a phase difference from the reference does not show in
// these comparisons.
double afBiquadDb (const Dsp::Biquad& b, double hz, double rate)
{
    return filter_test::toDb (std::abs (b.response (hz / rate)));
}

// The cut-off the running design was given, after a block.
double afPublishedCutoff (AutoFilterProcessor& f)
{
    return f.getPublishedDesign().params[1];
}

// Silence is enough here, because the callers look at the published design and not at the audio.
// At 44100 Hz a default block moves the oscillator on by about 11.6 ms.
void afRunBlock (AutoFilterProcessor& f, int n = 512)
{
    auto block = silence (n);
    juce::MidiBuffer midi;
    f.processBlock (block, midi);
}

//==============================================================================
TEST (AutoFilterProcessor, IdentityAndParametersInOrder)
{
    // No block is rendered in this test, so every value below is the state of a newly made effect.
    FactoryEffect e (afCode);
    ASSERT_NE (e.get(), nullptr);
    auto& f = afOf (e);

    EXPECT_EQ (f.getName(), "AutoFilter");
    EXPECT_EQ (f.typeCode, 2);
    EXPECT_EQ (f.getFilterType(), 1);

    const juce::StringArray shown { "Enabled", "Mix", "Freq", "Res", "LFO Freq", "LFO %", "Warp", "Phase" };
    const juce::StringArray keys { "intPlugEnabled", "Mix", "Freq", "Res", "LFOFreq", "LFOAmp", "LFOWarp", "LFOPhase" };
    // Both counts are fatal checks, as the loop below indexes the parameters by the length of the
    // expected list.
    ASSERT_EQ (f.getParameterCount(), shown.size());
    ASSERT_EQ (f.getParameters().size(), shown.size());

    for (int i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (f.getParameterById (i)->getName (100), shown[i]);
        EXPECT_EQ (f.getParameterById (i)->getIdentifier().toString(), keys[i]);
    }

    // The list and the members must lead to the same value objects. If they did not, a value set
    // through one could go unseen by the other.
    EXPECT_EQ (f.getParameterById (0)->getValueObject(), f.enabledParam.getValueObject());
    EXPECT_EQ (f.getParameterById (1)->getValueObject(), f.mixParam.getValueObject());
    EXPECT_EQ (f.enabledParam.getPlainValue(), 1.0f);

    // The filter's four parameters from "LFO Freq" on are the oscillator's own parameters 0 to 3,
    // in the same order. Adding or reordering a parameter on either side breaks this offset.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (f.getParameterById (AutoFilterProcessor::lfoFreqIndex + i)->getValueObject(),
                   f.lfo.getParameterById (i)->getValueObject());

    auto& freq = *f.freqParam;
    EXPECT_FLOAT_EQ (freq.getRangeStart(), 20.0f);
    EXPECT_FLOAT_EQ (freq.getRangeEnd(), 20000.0f);
    EXPECT_EQ (freq.getUnits(), "Hz");
    EXPECT_NEAR (freq.getPlainValue(), 8000.1f, 0.01f);
    // The default proportion is 0.5 although the starting value is 8000.1 Hz. That is not the
    // middle of the mel map, which is 3160.6 Hz.
    EXPECT_FLOAT_EQ (freq.getDefaultProportion(), 0.5f);

    auto& res = *f.resParam;
    EXPECT_FLOAT_EQ (res.getRangeStart(), 0.1f);
    EXPECT_FLOAT_EQ (res.getRangeEnd(), 2.0f);
    EXPECT_FLOAT_EQ (res.getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (res.getDefaultProportion(), 0.5f);

    // The oscillator: a sine, on, at 1 Hz and full depth; its own warp and phase default to the middle.
    EXPECT_EQ (f.lfo.generator.getWaveType(), WaveGenerator::sine);
    // The oscillator has its own "Enabled" parameter, separate from the effect's, and both start
    // at 1.
    EXPECT_EQ (f.lfo.enabledParam.getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (f.lfo.getParameterById (0)->getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (f.lfo.getParameterById (1)->getPlainValue(), 100.0f);
    EXPECT_FLOAT_EQ (f.lfo.getParameterById (WaveGenProcessor::warpIndex)->getDefaultProportion(), 0.5f);
    EXPECT_FLOAT_EQ (f.lfo.getParameterById (WaveGenProcessor::phaseIndex)->getDefaultProportion(), 0.5f);
    EXPECT_EQ (f.freqModulation, 0.0f);

    // The mel map: the middle of the range is 3160.6 Hz.
    EXPECT_NEAR (AutoFilterProcessor::proportionToFrequency (0.5f), 3160.6f, 0.5f);
    EXPECT_NEAR (AutoFilterProcessor::frequencyToProportion (3160.6f), 0.5f, 1e-4f);
}

// "Res" reaches the design through its control mapping on every route, so a
// new filter runs its low-pass at Q 2^(8 x 0.47368 - 4) = 0.8642.
TEST (AutoFilterProcessor, NewFilterIsTheLowPassAtItsControlMappedQ)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        FactoryEffect e (afCode, rate);
        auto& f = afOf (e);
        // With the depth at 0 the cut-off stands still. Otherwise the sine would be measured
        // through a moving filter and no single gain would describe it.
        afSetDepth (f, 0.0f);

        const auto published = f.getPublishedDesign();
        EXPECT_EQ (published.kind, 1);
        // "Res" runs from 0.1 to 2, so its starting value 1.0 is the proportion 0.9 / 1.9 =
        // 0.47368, which is the number the mapping takes. The design is already right before a
        // block has been rendered.
        EXPECT_NEAR (published.params[2], 0.8642, 1e-4);

        const auto reference = Dsp::RBJ::lowPass (rate, 8000.1, 0.8642);

        for (double hz : { 2000.0, 8000.0, 16000.0 })
            EXPECT_NEAR (afSettledGainDb (f, hz, rate), afBiquadDb (reference, hz, rate), 0.05) << hz << " Hz";
    }
}

TEST (AutoFilterProcessor, EachTypeMatchesItsDesignWithResThroughTheControlMapping)
{
    constexpr double rate = 44100.0, fc = 1000.0;
    constexpr float resControl = 0.6f;
    // At 0.6 the exponent is 8 x 0.6 - 4 = 0.8, which gives about 1.741. The pass, stop and
    // all-pass designs below take this value.
    const double native8 = std::pow (2.0, 8.0 * resControl - 4.0); // Q or bandwidth
    // The three shelf designs take "Res" as a gain instead: -24 + 48 x 0.6 = 4.8 dB. Their last
    // argument stays at 1.0.
    const double gainDb = -24.0 + 48.0 * resControl;

    // The order is that of the filter types, so type n is found at n - 1. A new type needs its
    // reference at the matching place.
    const Dsp::Biquad references[] = {
        Dsp::RBJ::lowPass (rate, fc, native8),   Dsp::RBJ::highPass (rate, fc, native8),
        Dsp::RBJ::bandPass1 (rate, fc, native8), Dsp::RBJ::bandPass2 (rate, fc, native8),
        Dsp::RBJ::bandStop (rate, fc, native8),  Dsp::RBJ::lowShelf (rate, fc, gainDb, 1.0),
        Dsp::RBJ::highShelf (rate, fc, gainDb, 1.0), Dsp::RBJ::bandShelf (rate, fc, gainDb, 1.0),
        Dsp::RBJ::allPass (rate, fc, native8),
    };

    FactoryEffect e (afCode, rate);
    auto& f = afOf (e);
    afSetDepth (f, 0.0f);
    f.freqParam->setPlainValue ((float) fc);
    f.resParam->setNormalisedValue (resControl, true, 0.0);
    // The notices are delivered before the first type is set, so that the change to "Res" has
    // arrived by the time the designs are compared.
    deliverParameterNotices();

    for (int type = 1; type <= 9; ++type)
    {
        SCOPED_TRACE (type);
        runOnMessageThread ([&] { f.setFilterType (type); });
        EXPECT_EQ (f.getPublishedDesign().kind, type);

        // Half, 1.3 times and three times the cut-off lie below, just above and well above it, so
        // a wrong slope or width shows as well as a wrong cut-off.
        for (double hz : { fc * 0.5, fc * 1.3, fc * 3.0 })
            EXPECT_NEAR (afSettledGainDb (f, hz, rate), afBiquadDb (references[type - 1], hz, rate), 0.05) << hz << " Hz";
    }

    // The constant-peak band-pass at "Res" 0.5: one octave wide, half power at its edges.
    f.resParam->setNormalisedValue (0.5f, true, 0.0);
    deliverParameterNotices();
    runOnMessageThread ([&] { f.setFilterType (4); });
    // At 0.5 the mapping gives 2^0 = 1 octave, half of it on either side of 1000 Hz. The edges are
    // therefore near 707 Hz and 1414 Hz, where half power is -3.01 dB.
    EXPECT_NEAR (afSettledGainDb (f, fc, rate), 0.0, 0.05);
    EXPECT_NEAR (afSettledGainDb (f, fc * std::pow (2.0, -0.5), rate), -3.01, 0.05);
    EXPECT_NEAR (afSettledGainDb (f, fc * std::pow (2.0, 0.5), rate), -3.01, 0.05);
}

TEST (AutoFilterProcessor, ResAtTheTopGivesQSixteenOnBothRoutes)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    // The top of the range gives 2^(8 x 1 - 4) = 16. Here the value arrives as a parameter change,
    // followed by a block.
    f.resParam->setNormalisedValue (1.0f, true, 0.0);
    deliverParameterNotices();
    afRunBlock (f);
    EXPECT_NEAR (f.getPublishedDesign().params[2], 16.0, 1e-4);

    // The second route builds a new design for another type and must take "Res" through the same
    // mapping. No block runs in between, so the value comes from the type change itself.
    runOnMessageThread ([&] { f.setFilterType (2); });
    EXPECT_NEAR (f.getPublishedDesign().params[2], 16.0, 1e-4);
}

// A type outside 1..9 keeps the running design but is stored as given.
TEST (AutoFilterProcessor, TypeOutsideTheListKeepsTheDesignAndIsSavedUnchanged)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    // Type 5 is not the default, so a fall back to the low-pass would show as kind 1.
    runOnMessageThread ([&] { f.setFilterType (5); });
    afRunBlock (f);

    for (int type : { 0, 12, -3 })
    {
        runOnMessageThread ([&] { f.setFilterType (type); });
        afRunBlock (f);
        EXPECT_EQ (f.getPublishedDesign().kind, 5) << type;
        // The saved property holds the number as given, even though the design in use is still
        // that of type 5.
        EXPECT_EQ ((int) saveEffectState (f)["filterType"], type);
    }
}

//==============================================================================
// At full depth a 1 Hz sine sweeps 0.3 of the mel range either side of "Freq".
TEST (AutoFilterProcessor, SweepSwingsAroundFreqOncePerSecond)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    f.freqParam->setPlainValue (AutoFilterProcessor::proportionToFrequency (0.5f));

    std::vector<double> cutoffs;

    // 88200 / 512 is 172 in whole blocks, and two more make 174, slightly over two seconds and so
    // two full turns of the oscillator.
    for (int block = 0; block < 2 * 44100 / 512 + 2; ++block)
    {
        afRunBlock (f);
        cutoffs.push_back (afPublishedCutoff (f));
    }

    const auto perSecond = (size_t) (44100 / 512);
    const auto low = std::min_element (cutoffs.begin(), cutoffs.begin() + (long) perSecond);
    const auto high = std::max_element (cutoffs.begin(), cutoffs.begin() + (long) perSecond);
    // The middle of the mel range less 0.3 is the proportion 0.2, or 709.5 Hz, and plus 0.3 it is
    // 0.8, or 9874 Hz. The one per cent margin leaves room for a turning point that falls between
    // two blocks.
    EXPECT_NEAR (*low, 709.5, 7.1);
    EXPECT_NEAR (*high, 9874.0, 98.7);

    // The next maximum one second later.
    const auto again = std::max_element (cutoffs.begin() + (long) perSecond, cutoffs.end());
    EXPECT_NEAR (*again, 9874.0, 98.7);
    // The search for the second maximum starts at block 86, so the distance must come out near
    // 86.13 blocks. The margin covers the cut-off being read once a block.
    EXPECT_NEAR ((double) (again - high), 44100.0 / 512.0, 1.5);
}

TEST (AutoFilterProcessor, WithoutDepthTheCutoffHoldsFreqPlusTheModulationInput)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    afSetDepth (f, 0.0f);
    f.freqParam->setPlainValue (AutoFilterProcessor::proportionToFrequency (0.5f));

    for (int i = 0; i < 20; ++i)
    {
        afRunBlock (f);
        ASSERT_NEAR (afPublishedCutoff (f), 3160.6, 0.5) << i;
    }

    // The modulation input works even at depth 0 as long as the oscillator is on. An input of 0.4
    // moves the proportion by 0.2, from 0.5 to 0.7, which is 6857.5 Hz.
    f.freqModulation = 0.4f;

    for (int i = 0; i < 5; ++i)
        afRunBlock (f);

    EXPECT_NEAR (afPublishedCutoff (f), 6857.5, 1.0);
}

TEST (AutoFilterProcessor, FullDepthNearTheTopClampsAtTwentyKilohertz)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    f.freqParam->setPlainValue (18000.0f);
    double highest = 0.0;

    // 88 blocks cover a little more than one second, so the upper turning point is certain to be
    // met. 18000 Hz is about 0.97 on the mel map, and 0.3 more would pass the end of the range.
    for (int block = 0; block < 44100 / 512 + 2; ++block)
    {
        afRunBlock (f);
        highest = std::max (highest, afPublishedCutoff (f));
    }

    EXPECT_FLOAT_EQ ((float) highest, 20000.0f);
}

TEST (AutoFilterProcessor, OscillatorOffLeavesTheCutoffToFreq)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    // This switches off only the oscillator; the effect stays on and goes on filtering. The depth
    // is left at its full default, so a sweep would show if the switch were ignored.
    f.lfo.enabledParam.setPlainValue (0.0f);
    f.freqParam->setPlainValue (2000.0f);
    deliverParameterNotices();

    for (int i = 0; i < 50; ++i)
    {
        afRunBlock (f);
        ASSERT_NEAR (afPublishedCutoff (f), 2000.0, 0.01) << i;
    }

    f.freqModulation = 0.4f; // moves nothing while the oscillator is off
    f.freqParam->setPlainValue (500.0f);
    deliverParameterNotices();
    afRunBlock (f);
    EXPECT_NEAR (afPublishedCutoff (f), 500.0, 0.01);
}

//==============================================================================
TEST (AutoFilterProcessor, FiltersOnlyItsFirstTwoChannels)
{
    // Two separate effects are needed because a filter carries its state from block to block. Both
    // begin fresh, so equal input must give bit-equal output.
    FactoryEffect e (afCode), reference (afCode);
    auto& f = afOf (e);
    juce::Random random (3);
    // The fixed seed repeats the same noise on every run, and each channel gets different samples,
    // so swapped channels would be noticed.
    const auto input = makeBuffer (4, 512, [&] (int, int) { return random.nextFloat() - 0.5f; });
    juce::MidiBuffer midi;

    // Four channels: 2 and 3 pass bit-exact.
    auto four = input;
    f.process (four, midi);

    auto stereo = juce::AudioBuffer<float> (2, 512);
    stereo.copyFrom (0, 0, input, 0, 0, 512);
    stereo.copyFrom (1, 0, input, 1, 0, 512);
    afOf (reference).process (stereo, midi);

    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (four.getSample (0, i), stereo.getSample (0, i)) << i;
        ASSERT_EQ (four.getSample (1, i), stereo.getSample (1, i)) << i;
        ASSERT_EQ (four.getSample (2, i), input.getSample (2, i)) << i;
        ASSERT_EQ (four.getSample (3, i), input.getSample (3, i)) << i;
    }

    // One channel: filtered as the first of a pair.
    FactoryEffect m (afCode);
    juce::AudioBuffer<float> mono (1, 512);
    mono.copyFrom (0, 0, input, 0, 0, 512);
    afOf (m).process (mono, midi);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << i;
}

TEST (AutoFilterProcessor, WithoutASharedSampleRateTheBlockIsUntouched)
{
    FactoryEffect e (afCode);
    auto shared = MySharedData::getInstance();
    const double before = shared->sampleRate.load();
    // The shared data is one instance for the whole process, so the zero is seen by everything
    // that reads it. The effect is made first, while the rate still has its former value.
    shared->sampleRate = 0.0;

    juce::Random random (5);
    const auto input = makeBuffer (2, 512, [&] (int, int) { return random.nextFloat() - 0.5f; });
    auto block = input;
    juce::MidiBuffer midi;
    afOf (e).process (block, midi);
    // The rate is put back before the checks. A failing ASSERT leaves the test at once and would
    // otherwise hand a rate of 0 to the tests that follow.
    shared->sampleRate = before;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i));
}

// An owner that gives the filter its play head but does not forward it to
// the filter's own members hears silence.
TEST (AutoFilterProcessor, WithoutAForwardedPlayHeadTheOutputIsSilent)
{
    StaticPlayHead playHead;
    std::unique_ptr<AutoFilterProcessor> f;
    runOnMessageThread ([&]
                        {
                            f = std::make_unique<AutoFilterProcessor>();
                            // The qualified call runs the base class's version and skips virtual
                            // dispatch, so an override that passes the play head on is not
                            // reached.
                            f->InternalPlugin::setPlayHead (&playHead);
                            f->prepareToPlay (44100.0, 512);
                        });

    juce::Random random (7);
    const auto out = runInBlocks (*f, makeBuffer (2, 2048, [&] (int, int) { return random.nextFloat() - 0.5f; }), { 512 });

    // The input is noise, so exact zeros mean real silence and not input that has passed through.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, 2048), 0.0f);

    runOnMessageThread ([&] { f.reset(); });
}

//==============================================================================
TEST (AutoFilterProcessor, TypeAndOscillatorStateRoundTrip)
{
    FactoryEffect source (afCode);
    auto& s = afOf (source);
    runOnMessageThread ([&] { s.setFilterType (5); });
    // The type, the wave and the frequency all differ from their defaults, so a value that failed
    // to load could not look right by chance.
    s.lfo.generator.setWaveType (WaveGenerator::triangle);
    s.freqParam->setPlainValue (1234.0f);

    const auto state = saveEffectState (s);
    EXPECT_EQ ((int) state["filterType"], 5);
    const auto lfoState = state.getChildWithName (s.lfo.getStateIdentifier());
    ASSERT_TRUE (lfoState.isValid());
    EXPECT_TRUE (lfoState.getChildWithName ("WaveGenProcessor").isValid());

    FactoryEffect loaded (afCode);
    auto& l = afOf (loaded);
    restoreEffectState (l, state);
    EXPECT_EQ (l.getFilterType(), 5);
    EXPECT_EQ (l.getPublishedDesign().kind, 5);
    EXPECT_NEAR (l.freqParam->getPlainValue(), 1234.0f, 0.01f);
    // The wave is polled for, as it need not be in place the moment the state has been restored.
    EXPECT_TRUE (waitFor ([&] { return l.lfo.generator.getWaveType() == WaveGenerator::triangle; }));

    // A state without a type gives the low-pass.
    auto withoutType = state.createCopy();
    withoutType.removeProperty ("filterType", nullptr);
    // This effect stands at type 5 from the first load, so a 1 here comes from the missing
    // property and is not a leftover.
    restoreEffectState (l, withoutType);
    EXPECT_EQ (l.getFilterType(), 1);
    EXPECT_EQ (l.getPublishedDesign().kind, 1);
}

// The message thread switches types at 20 Hz and a third thread moves "Freq"
// and "Res" while the audio thread renders: the audio thread never allocates,
// and what it renders stays finite.
TEST (AutoFilterProcessor, TypeSwitchesAndParameterMovesWhileRendering)
{
    FactoryEffect e (afCode);
    auto& f = afOf (e);
    std::atomic<bool> stop { false };
    // The audio thread records its findings in atomics and the test checks them after the joins,
    // which keeps the assertions off that thread.
    std::atomic<size_t> audioAllocations { 0 };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
                       {
                           juce::Random random (11);
                           juce::AudioBuffer<float> block (2, 512);
                           juce::MidiBuffer midi;
                           // The MIDI buffer gets its room before the loop, so that its own growth
                           // is not counted against the processor.
                           midi.ensureSize (4096);

                           while (! stop)
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < 512; ++i)
                                       block.setSample (ch, i, random.nextFloat() - 0.5f);

                               {
                                   ScopedAllocationCounter counter (true); // the framework's heap blocks too
                                   f.processBlock (block, midi);
                                   // The count is read inside the braces, while the counter is
                                   // alive. The scope holds only the processing call, so filling
                                   // the block with noise and sleeping stay out of it.
                                   audioAllocations += counter.allocations();
                               }

                               if (! std::isfinite (block.getMagnitude (0, 512)))
                                   finite = false;

                               ++blocks;
                               juce::Thread::sleep (1);
                           }
                       });

    std::thread mover ([&]
                       {
                           juce::Random random (13);

                           while (! stop)
                           {
                               f.freqParam->setNormalisedValue (random.nextFloat(), true, 0.0);
                               f.resParam->setNormalisedValue (random.nextFloat(), true, 0.0);
                               juce::Thread::sleep (2);
                           }
                       });

    const auto start = juce::Time::getMillisecondCounter();
    // The counter is unsigned, so the difference stays right even if it wraps round during the
    // test.
    const auto elapsed = [start] { return juce::Time::getMillisecondCounter() - start; };
    int type = 1;

    // At least 10 s, and on until the audio thread has run its blocks however
    // slowly a busy machine lets it.
    while (elapsed() < 10000 || (blocks.load() <= 100 && elapsed() < 120000))
    {
        runOnMessageThread ([&] { f.setFilterType (type); });
        // Steps through 1 to 9 and back: 8 % 9 + 1 is 9, and 9 % 9 + 1 is 1.
        type = type % 9 + 1;
        juce::Thread::sleep (50);
    }

    // Both threads loop until this flag is set, so it must come before the joins. A fatal
    // assertion between the threads' start and their joins would destroy a joinable thread and end
    // the program.
    stop = true;
    audio.join();
    mover.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_TRUE (finite.load());
}
} // namespace
