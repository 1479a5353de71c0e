/*
 * Tests the filter effect without an editor: which design values its parameters drive, what
 * installing a design keeps, and how both survive saving, loading and rendering. Many tests
 * compare sound: two filters get the same seeded noise and their outputs must agree, exactly or
 * within a small tolerance. Installs go through the message thread while the test's own thread
 * plays the audio thread, and the concurrent tests count allocations and frees around processBlock
 * alone. A design is named by a family and a type id, and its values are found by kind, because a
 * kind's slot depends on the design.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "effects/dynamics/filterdesign/FilterMeasure.h"
#include "effects/host/EffectsHost.h"
#include "plugin/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <thread>

namespace
{
using namespace testing_support;

constexpr int dynFilterCode = DynFilterProcessor::dynFilterTypeCode;

// The cast to a reference throws std::bad_cast for any other effect, so a wrong factory result
// ends the test at once instead of passing on a null pointer.
DynFilterProcessor& dynFilterOf (InternalPlugin& effect)
{
    return dynamic_cast<DynFilterProcessor&> (effect);
}

// White noise in -0.5 to 0.5. The same length, seed and channel count give the same samples again,
// which lets two filters be fed alike from separate calls.
juce::AudioBuffer<float> dynFilterNoise (int length, int seed, int channels = 2)
{
    juce::Random random (seed);
    return makeBuffer (channels, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

// The same noise on both channels.
juce::AudioBuffer<float> dynFilterTwinNoise (int length, int seed)
{
    // With equal channels going in, a channel that misses the filter shows as a difference between
    // the two outputs.
    auto b = dynFilterNoise (length, seed, 1);
    juce::AudioBuffer<float> out (2, length);
    out.copyFrom (0, 0, b, 0, 0, length);
    out.copyFrom (1, 0, b, 0, 0, length);
    return out;
}

// The largest absolute difference over the channels both buffers have, so a mono output can be
// held against the left of a stereo one. The length is taken from a, and b must be at least as
// long.
float dynFilterMaxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float m = 0.0f;

    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            m = juce::jmax (m, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return m;
}

// The normalised value whose design frequency is hz (the library's log mapping).
float dynFilterNormalisedForHz (double hz)
{
    // For 3000 Hz this is ln 300 / ln 2204 = 0.741, since the design's frequency is 10 x 2204^n
    // Hz. The parameter's shown range follows another curve.
    return (float) Dsp::ParamInfo (Dsp::idFrequency).toControlValue (hz);
}

// Drops installDesign's result, so a refused install shows only in what the test checks
// afterwards. Tests of a refusal call installDesign themselves.
void dynFilterInstall (DynFilterProcessor& f, int family, int type)
{
    runOnMessageThread ([&] { f.installDesign (family, type); });
}

// Sets a parameter as the editor does and waits until its value reached the design.
void dynFilterSetAndApply (DynFilterProcessor& f, int index, float normalised)
{
    runOnMessageThread ([&] { f.getOwnParameter (index)->setNormalisedValue (normalised, true, 0.0); });
    drainMessageQueue();
    // Called directly, so a test can read the design on its next line without waiting for another
    // thread to apply the move.
    f.applyParameter (index);
}

// Reads one value of the current design by its kind. The copy holds values by slot only, so a
// probe design of the same pair tells which slot the kind has. A design without the kind gives
// NaN, which fails any equality or tolerance check made on it.
double dynFilterDesignValue (DynFilterProcessor& f, Dsp::ParamID kind)
{
    const auto copy = f.copyDesign();
    auto probe = Dsp::Catalogue::createDesign (copy.familyId, copy.typeId, 1, 0);
    const int slot = probe->findParamId (kind);
    return slot >= 0 ? copy.params[slot] : std::nan ("");
}

juce::String dynFilterShownName (DynFilterProcessor& f, int index)
{
    return f.getOwnParameter (index)->getName (100);
}

//==============================================================================
TEST (DynFilterProcessor, FactoryCodeGivesTheFilterWithItsParametersAndDefaultDesign)
{
    FactoryEffect effect (dynFilterCode);
    ASSERT_NE (effect.get(), nullptr);
    auto& f = dynFilterOf (*effect);

    EXPECT_EQ (f.getName(), "Dynamic Filter");
    EXPECT_EQ (f.typeCode, dynFilterCode);
    EXPECT_EQ (f.getPluginDescription().uniqueId, dynFilterCode);
    // Family 1, type 4 is "Band Pass 2", the pair a filter has until something installs another;
    // the state tests fall back on it too.
    EXPECT_EQ (f.getFamilyId(), 1);
    EXPECT_EQ (f.getTypeId(), 4);
    EXPECT_TRUE (f.analyse.load());

    ASSERT_EQ (f.getParameterCount(), 4);
    // The id and the shown name are separate: "Freq" is shown as "Fc" and "Res" as "BW" on this
    // design. The shown name changes with the design.
    const char* ids[] = { "Mix", "Freq", "Gain", "Res" };
    const char* shown[] = { "Mix", "Fc", "Gain", "BW" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (f.getParameterById (i)->getParameterID(), ids[i]);
        EXPECT_EQ (dynFilterShownName (f, i), shown[i]);
    }

    auto& freq = *f.getOwnParameter (1);
    EXPECT_FLOAT_EQ (freq.getCurrentRangeStart(), 10.0f);
    EXPECT_FLOAT_EQ (freq.getCurrentRangeEnd(), 22000.0f);
    EXPECT_NEAR (freq.copyRange().skew, 0.2f, 1.0e-6f);
    // With a skew of 0.2 the shown 200 Hz sits at n = ((200 - 10) / 21990)^0.2 = 0.3866. The
    // design maps the same n to 10 x 2204^0.3866 = 196.16 Hz, so the shown and the driven
    // frequency differ slightly.
    EXPECT_NEAR (freq.getPlainValue(), 200.0f, 1.0e-3f);
    EXPECT_EQ (freq.getUnits(), "Hz");

    auto& gain = *f.getOwnParameter (2);
    EXPECT_FLOAT_EQ (gain.getCurrentRangeStart(), -24.0f);
    EXPECT_FLOAT_EQ (gain.getCurrentRangeEnd(), 24.0f);
    EXPECT_FLOAT_EQ (gain.getPlainValue(), 0.0f);

    auto& res = *f.getOwnParameter (3);
    EXPECT_FLOAT_EQ (res.getCurrentRangeStart(), -4.0f);
    EXPECT_FLOAT_EQ (res.getCurrentRangeEnd(), 4.0f);
    // The middle of -4 to 4 is an exponent of 0, which makes the default bandwidth 2^0 = 1 octave.
    EXPECT_FLOAT_EQ (res.getNormalisedValue(), 0.5f);

    EXPECT_FLOAT_EQ (f.getOwnParameter (0)->getDefaultProportion(), 1.0f);
}

// What each parameter drives, design by design.
TEST (DynFilterProcessor, ParametersDriveTheKindsOfTheDesign)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);

    // A shown 200 Hz is 10 x 2204^n Hz in the design.
    EXPECT_NEAR (f.getDrivenDesignValue (1), 196.16, 0.01);

    dynFilterSetAndApply (f, 3, 0.75f);
    EXPECT_NEAR (dynFilterDesignValue (f, Dsp::idBandwidth), 4.0, 1.0e-9); // 2^(8 x 0.75 - 4) octaves
    // A result of -1 means the parameter has no kind to drive on this design. The checks below use
    // its sign to skip such cases.
    EXPECT_EQ (f.getDrivenDesignValue (2), -1.0) << "\"Gain\" drives nothing on \"Band Pass 2\"";

    // One design with what parameters 2 and 3 must show there, and the kinds they are expected to
    // drive.
    struct Case
    {
        int family, type;
        const char* gainName; float gainStart, gainEnd; const char* gainUnits;
        const char* resName; float resStart, resEnd; const char* resUnits;
        Dsp::ParamID gainKind, resKind;
    };

    // The order of the rows matters, because a parameter without a kind on the new design keeps
    // the form an earlier design gave it. The last row shows this: 1/1 still expects "Ripple" with
    // 0.001 to 12 dB, left by 3/1 above it.
    const Case cases[] = {
        { 1, 6, "Gain", -24.0f, 24.0f, "dB", "Slope", -2.0f, 2.0f, "", Dsp::idGain, Dsp::idSlope },
        { 4, 5, "Stop", 3.0f, 60.0f, "dB", "BW", 10.0f, 22040.0f, "Hz", Dsp::idStopDb, Dsp::idBandwidthHz },
        { 3, 1, "Ripple", 0.001f, 12.0f, "dB", "none", 10.0f, 22040.0f, "Hz", Dsp::idRippleDb, Dsp::idFrequency },
        { 1, 1, "Ripple", 0.001f, 12.0f, "dB", "Q", -4.0f, 4.0f, "", Dsp::idRippleDb, Dsp::idQ },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.family) + "/" + std::to_string (c.type));
        // Taken before the install, since a new name and range must not move the normalised
        // position. From the second row on they are the 0.75 and 0.25 set at the end of the loop
        // body.
        const float gainBefore = f.getOwnParameter (2)->getNormalisedValue();
        const float resBefore = f.getOwnParameter (3)->getNormalisedValue();

        dynFilterInstall (f, c.family, c.type);

        auto& gain = *f.getOwnParameter (2);
        auto& res = *f.getOwnParameter (3);
        EXPECT_EQ (dynFilterShownName (f, 2), c.gainName);
        EXPECT_EQ (dynFilterShownName (f, 3), c.resName);
        EXPECT_FLOAT_EQ (gain.getCurrentRangeStart(), c.gainStart);
        EXPECT_FLOAT_EQ (gain.getCurrentRangeEnd(), c.gainEnd);
        EXPECT_EQ (gain.getUnits(), c.gainUnits);

        // "none" marks a parameter with nothing to drive, so the range and kind in that row's res
        // columns are not checked.
        if (juce::String (c.resName) != "none")
        {
            EXPECT_FLOAT_EQ (res.getCurrentRangeStart(), c.resStart);
            EXPECT_FLOAT_EQ (res.getCurrentRangeEnd(), c.resEnd);
            EXPECT_EQ (res.getUnits(), c.resUnits);
            EXPECT_FLOAT_EQ (res.copyRange().skew, 1.0f);
        }

        // Renamed, the parameters keep their normalised values, and the design has them.
        EXPECT_NEAR (gain.getNormalisedValue(), gainBefore, 1.0e-5f);
        EXPECT_NEAR (res.getNormalisedValue(), resBefore, 1.0e-5f);

        // Compares the driven value with the mapping of the design's own slot. The check is
        // skipped when the design lacks the kind or the parameter drives nothing. The tolerance is
        // relative with a small floor, as values run from fractions of a dB to thousands of Hz.
        for (int index = 1; index <= 3; ++index)
        {
            const double driven = f.getDrivenDesignValue (index);
            const auto copy = f.copyDesign();
            auto probe = Dsp::Catalogue::createDesign (copy.familyId, copy.typeId, 1, 0);
            const Dsp::ParamID kinds[] = { Dsp::idFrequency, c.gainKind, c.resKind };
            const int slot = probe->findParamId (kinds[index - 1]);

            if (slot >= 0 && driven >= 0.0)
                EXPECT_NEAR (driven, probe->getParamInfo (slot).toNativeValue (f.getOwnParameter (index)->getNormalisedValue()),
                             1.0e-6 * std::abs (driven) + 1.0e-9)
                    << "parameter " << index;
        }

        // Moving them now drives the new kinds.
        dynFilterSetAndApply (f, 2, 0.75f);
        dynFilterSetAndApply (f, 3, 0.25f);
        // On 1/1 "Gain" may still carry a name but drive nothing; then no design value exists to
        // compare.
        if (f.getDrivenDesignValue (2) >= 0.0)
            EXPECT_NEAR (dynFilterDesignValue (f, c.gainKind), Dsp::ParamInfo (c.gainKind).toNativeValue (0.75), 1.0e-6);

        if (juce::String (c.resName) != "none")
            EXPECT_NEAR (dynFilterDesignValue (f, c.resKind), Dsp::ParamInfo (c.resKind).toNativeValue (0.25), 1.0e-6);
    }
}

// One table of installs through the filter.
TEST (DynFilterProcessor, InstallCarriesValuesByKindAndAppliesTheParameters)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);

    // A frequency away from the default, so that a value carried over can be told from one set
    // afresh.
    dynFilterSetAndApply (f, 1, dynFilterNormalisedForHz (3000.0));
    ASSERT_NEAR (dynFilterDesignValue (f, Dsp::idFrequency), 3000.0, 1.0e-3);

    // Band pass to Butterworth low pass: the frequency stays, the order is the default.
    dynFilterInstall (f, 2, 1);
    EXPECT_EQ (f.getFamilyId(), 2);
    EXPECT_EQ (f.getTypeId(), 1);
    EXPECT_NEAR (dynFilterDesignValue (f, Dsp::idFrequency), 3000.0, 1.0e-3);
    EXPECT_EQ (dynFilterDesignValue (f, Dsp::idOrder), 2.0);
    EXPECT_NEAR (dynFilterDesignValue (f, Dsp::idSampleRate), 44100.0, 1.0e-9);
    EXPECT_EQ (dynFilterShownName (f, 3), "none");

    // Custom: no frequency kind, so "Fc" drives nothing.
    dynFilterInstall (f, 8, 1);
    EXPECT_EQ (f.getDrivenDesignValue (1), -1.0);
    // The parameter itself still moves on a design without a frequency, so the whole set of design
    // values is compared to prove that nothing leaked into it.
    const auto beforeCustomMove = f.copyDesign().params;
    dynFilterSetAndApply (f, 1, 0.9f);
    EXPECT_TRUE (f.copyDesign().params == beforeCustomMove);

    // A pair without a design changes nothing: f sounds as a twin that never tried.
    dynFilterInstall (f, 3, 5);
    const auto before = f.copyDesign();
    const auto input = dynFilterNoise (4096, 3);
    FactoryEffect twin (dynFilterCode);
    auto& g = dynFilterOf (*twin);
    // The twin takes over f's parameter positions first and the design second, because an install
    // applies the parameters as they stand at that moment.
    runOnMessageThread ([&]
                        {
                            for (int i = 1; i <= 3; ++i)
                                g.getOwnParameter (i)->setNormalisedValue (f.getOwnParameter (i)->getNormalisedValue(), false, 0.0);
                        });
    dynFilterInstall (g, 3, 5);

    // Starts as true, so the expectation below holds only if the call really returned false.
    // Elliptic, family 5, has no type 6.
    bool installed = true;
    runOnMessageThread ([&] { installed = f.installDesign (5, 6); });
    EXPECT_FALSE (installed);

    const auto after = f.copyDesign();
    EXPECT_EQ (after.familyId, before.familyId);
    EXPECT_EQ (after.typeId, before.typeId);
    EXPECT_TRUE (after.params == before.params);
    EXPECT_EQ (dynFilterShownName (f, 2), "Ripple");

    EXPECT_LT (dynFilterMaxDifference (runInBlocks (f, input, { 512 }), runInBlocks (g, input, { 512 })), 1.0e-4f);
}

// The one-channel carrier never filters a block: blocks with equal channels
// come out with equal channels while another thread installs designs, and
// the audio thread neither allocates nor frees a design meanwhile.
TEST (DynFilterProcessor, InstallsNeverLeaveAChannelUnfiltered)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);

    std::atomic<bool> done { false };
    std::atomic<int> installs { 0 };

    // Runs 1000 installs from its own thread, so that they fall at arbitrary points of the blocks
    // rendered below. The ten pairs reach all eight families, and neighbouring pairs always differ
    // in family.
    std::thread installer ([&]
                           {
                               const std::pair<int, int> pairs[] = { { 1, 1 }, { 2, 4 }, { 3, 5 }, { 4, 2 }, { 5, 1 }, { 6, 4 },
                                                                     { 7, 2 }, { 8, 1 }, { 1, 6 }, { 2, 8 } };

                               for (int i = 0; i < 1000; ++i)
                               {
                                   const auto p = pairs[i % 10];
                                   runOnMessageThread ([&] { f.installDesign (p.first, p.second); });
                                   ++installs;
                               }

                               // Set after the last install; the render loop runs until it sees
                               // this, so blocks overlap the whole run of installs.
                               done = true;
                           });

    const auto input = dynFilterTwinNoise (256, 9);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    int unequal = 0, blocks = 0;
    std::size_t allocations = 0, frees = 0;

    while (! done.load())
    {
        // The block is refilled outside the counted scope and reuses its memory, so only what
        // processBlock does is counted.
        block.makeCopyOf (input, true);

        {
            const ScopedAllocationCounter counter;
            f.processBlock (block, midi);
            allocations += counter.allocations();
            frees += counter.deallocations();
        }

        ++blocks;

        for (int i = 0; i < 256; ++i)
            if (block.getSample (0, i) != block.getSample (1, i))
            {
                // Counts the block once, however many samples differ.
                ++unequal;
                break;
            }
    }

    installer.join();
    EXPECT_EQ (installs.load(), 1000);
    // Without a rendered block the three zero counts below would prove nothing.
    EXPECT_GT (blocks, 0);
    EXPECT_EQ (unequal, 0);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

// A load of the state reads the parameters' names on its thread under
// pluginLock: a pick meanwhile renames nothing and installs nothing.
TEST (DynFilterProcessor, APickWhileALoadRunsChangesNothing)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);
    bool installed = true;

    {
        // This thread holds the lock while it waits for the message thread, so installDesign has
        // to give up at once: if it waited for the lock, neither thread could go on. The install
        // must come from another thread, because the lock is re-entrant and its holder would get
        // it.
        const juce::ScopedLock loadRunning (f.pluginLock);
        runOnMessageThread ([&] { installed = f.installDesign (3, 5); });
    }

    EXPECT_FALSE (installed);
    EXPECT_EQ (f.getFamilyId(), 1);
    EXPECT_EQ (f.getTypeId(), 4);
    EXPECT_EQ (dynFilterShownName (f, 2), "Gain");

    // The same pick succeeds once the lock is free, which shows that the lock alone caused the
    // refusal.
    runOnMessageThread ([&] { installed = f.installDesign (3, 5); });
    EXPECT_TRUE (installed);
    EXPECT_EQ (dynFilterShownName (f, 2), "Ripple");
}

//==============================================================================
TEST (DynFilterProcessor, NaNBlockIsClearedAndTheNextBlocksAreFiltered)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);

    // Fills the filter's state with signal first, so that the comparison with a fresh filter also
    // shows that this old state is gone.
    runInBlocks (f, dynFilterNoise (2048, 1), { 512 });

    auto poisoned = dynFilterNoise (512, 2);
    // One bad sample in the left channel is enough to silence the whole block on both channels.
    poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    const auto out = runInBlocks (f, poisoned, { 512 });
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);

    // A clean state filters the next block as a fresh filter does.
    FactoryEffect fresh (dynFilterCode);
    const auto input = dynFilterNoise (2048, 4);
    const auto next = runInBlocks (f, input, { 512 });
    const auto reference = runInBlocks (*fresh, input, { 512 });
    // Rules out a filter that simply stays silent after the NaN.
    EXPECT_GT (next.getMagnitude (0, 0, 2048), 0.0f);
    EXPECT_LT (dynFilterMaxDifference (next, reference), 1.0e-6f);
}

TEST (DynFilterProcessor, DisabledPassesTheInputAndFeedsNoAnalyser)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);
    // Disabled means bit-exact pass-through, hence the comparison with 0. Enabled again, the same
    // filter must change the signal and bring the analyser to life, which shows that both results
    // come from the switch.
    runOnMessageThread ([&] { f.enabledParam.setPlainValue (0.0f); });

    const auto input = dynFilterNoise (4096, 5);
    EXPECT_EQ (dynFilterMaxDifference (runInBlocks (f, input, { 512 }), input), 0.0f);
    EXPECT_FALSE (f.analyser.isLive());

    runOnMessageThread ([&] { f.enabledParam.setPlainValue (1.0f); });
    EXPECT_GT (dynFilterMaxDifference (runInBlocks (f, input, { 512 }), input), 0.01f);
    EXPECT_TRUE (f.analyser.isLive());
}

// A mono block is filtered on its one channel, as the left of a stereo one.
TEST (DynFilterProcessor, OneChannelBlockIsFilteredOnItsChannel)
{
    FactoryEffect mono (dynFilterCode), stereo (dynFilterCode);
    // Only the left channel goes to the mono effect; the comparison then covers the one channel
    // that both outputs have.
    const auto input = dynFilterNoise (4096, 6);
    juce::AudioBuffer<float> left (1, 4096);
    left.copyFrom (0, 0, input, 0, 0, 4096);

    const auto monoOut = runInBlocks (*mono, left, { 512 });
    const auto stereoOut = runInBlocks (*stereo, input, { 512 });

    EXPECT_GT (dynFilterMaxDifference (monoOut, left), 0.01f) << "not filtered";
    EXPECT_LT (dynFilterMaxDifference (monoOut, stereoOut), 1.0e-6f);
}

//==============================================================================
// A Chebyshev I band stop at 1 kHz, with its parameters moved.
void dynFilterSetUpBandStop (DynFilterProcessor& f)
{
    // The design goes in first, so the moves below act on this design's kinds; parameter 2, for
    // one, is its "Ripple".
    dynFilterInstall (f, 3, 5);
    dynFilterSetAndApply (f, 1, dynFilterNormalisedForHz (1000.0));
    dynFilterSetAndApply (f, 2, 0.3f);
    dynFilterSetAndApply (f, 3, 0.4f);
}

// Compares two filters that reached the same design by different routes, such as parameter moves
// and a restore. A second of equal noise lets what their histories left behind die away; only the
// 8192 samples after it are compared.
void dynFilterExpectSameSound (InternalPlugin& a, InternalPlugin& b)
{
    const int second = 44100;
    runInBlocks (a, dynFilterNoise (second, 7), { 512 });
    runInBlocks (b, dynFilterNoise (second, 7), { 512 });
    const auto input = dynFilterNoise (8192, 8);
    EXPECT_LT (dynFilterMaxDifference (runInBlocks (a, input, { 512 }), runInBlocks (b, input, { 512 })), 1.0e-5f);
}

TEST (DynFilterProcessor, DesignSurvivesSaveAndRestore)
{
    FactoryEffect original (dynFilterCode), restored (dynFilterCode);
    auto& f = dynFilterOf (*original);
    dynFilterSetUpBandStop (f);

    const auto state = saveEffectState (f);
    // The pair is saved as two plain numbers beside the parameters; the cases further down remove
    // or replace exactly these.
    EXPECT_EQ ((int) state.getProperty ("filterFamily"), 3);
    EXPECT_EQ ((int) state.getProperty ("filterType"), 5);

    restoreEffectState (*restored, state);
    auto& g = dynFilterOf (*restored);
    EXPECT_EQ (g.getFamilyId(), 3);
    EXPECT_EQ (g.getTypeId(), 5);
    EXPECT_EQ (dynFilterShownName (g, 2), "Ripple");
    // The design's values must match exactly, not just within the tolerance the sound is given.
    EXPECT_TRUE (g.copyDesign().params == f.copyDesign().params);
    dynFilterExpectSameSound (f, g);

    // A state saved before the design was kept stands for the default pair.
    auto old = state.createCopy();
    // At this point g holds 3/5, so the default pair has to be installed actively; leaving the
    // design alone would fail.
    old.removeProperty ("filterFamily", nullptr);
    old.removeProperty ("filterType", nullptr);
    restoreEffectState (g, old);
    EXPECT_EQ (g.getFamilyId(), 1);
    EXPECT_EQ (g.getTypeId(), 4);
    EXPECT_EQ (dynFilterShownName (g, 3), "BW");

    // A design without a gain kind leaves "Gain" as the designs before it made
    // it: a restore brings back the range it was saved in, whatever came since.
    FactoryEffect fresh (dynFilterCode);
    runOnMessageThread ([&] { fresh->getParameterById (2)->setPlainValue (-6.0f); });
    const auto freshState = saveEffectState (*fresh);
    // Changes the range between saving and restoring. The saved -6 dB is (-6 + 24) / 48 = 0.375 of
    // -24 to 24; read in the "Ripple" range, the same position would be a different value.
    dynFilterInstall (g, 3, 1); // "Ripple", 0.001 .. 12 dB
    restoreEffectState (g, freshState);
    EXPECT_EQ (g.getTypeId(), 4);
    EXPECT_FLOAT_EQ (g.getOwnParameter (2)->getCurrentRangeStart(), -24.0f);
    EXPECT_FLOAT_EQ (g.getOwnParameter (2)->getCurrentRangeEnd(), 24.0f);
    EXPECT_NEAR (g.getOwnParameter (2)->getPlainValue(), -6.0f, 1.0e-4f);
    EXPECT_NEAR (g.getOwnParameter (2)->getNormalisedValue(), 0.375f, 1.0e-5f);

    // A pair that names no design, or no numbers at all, keeps the design.
    for (const auto& [family, type] : { std::pair<juce::var, juce::var> { 99, 1 }, { 3, 17 }, { "Chebyshev", "x" }, { -1e12, 5 } })
    {
        // The pairs cover an unknown family, an unknown type, text in place of numbers, and a
        // number far outside the range of an int. In each case g keeps the 1/4 it had, although
        // the rest of the state comes from a 3/5 filter.
        auto hostile = state.createCopy();
        hostile.setProperty ("filterFamily", family, nullptr);
        hostile.setProperty ("filterType", type, nullptr);
        restoreEffectState (g, hostile);
        EXPECT_EQ (g.getFamilyId(), 1) << family.toString();
        EXPECT_EQ (g.getTypeId(), 4) << type.toString();
    }
}

TEST (DynFilterProcessor, DesignSurvivesAChainThroughAListEntry)
{
    // A whole effects host with the filter in its plug-in list. The host is made and destroyed on
    // the message thread. Each chain adds its own list entry, so the loading host knows the filter
    // as well as the saving one.
    struct DynFilterChain
    {
        DynFilterChain()
        {
            runOnMessageThread ([this]
                                {
                                    host = std::make_unique<EffectsHost>();
                                    host->sharedData->sampleRate = 44100.0;
                                    host->sharedData->blockSize = 512;
                                    host->sharedData->resetPluginList();

                                    // The filter is in no menu: a test-only entry for its code.
                                    juce::PluginDescription d;
                                    d.pluginFormatName = "custom";
                                    d.category = "Native";
                                    d.name = d.descriptiveName = d.fileOrIdentifier = "Dynamic Filter";
                                    // The factory code is the entry's id, matching the uniqueId
                                    // the filter reports in its own description.
                                    d.uniqueId = dynFilterCode;
                                    d.numInputChannels = d.numOutputChannels = 2;
                                    host->sharedData->knownPluginList.addType (d);
                                });
        }

        ~DynFilterChain() { runOnMessageThread ([this] { host.reset(); }); }

        // Gives null for an empty slot as well as for a slot that holds another effect.
        DynFilterProcessor* filterIn (int slot) const
        {
            auto* node = host->getEffect (slot);
            return node != nullptr ? dynamic_cast<DynFilterProcessor*> (node->getInternalPlugin()) : nullptr;
        }

        std::unique_ptr<EffectsHost> host;
    };

    DynFilterChain saved;
    runOnMessageThread ([&]
                        {
                            // Picks the filter by name from the list, as a user's choice would. If
                            // the entry were not there, slot 0 would stay empty and the fatal
                            // check below would stop the test.
                            for (const auto& type : saved.host->sharedData->getEffectPluginList())
                                if (type.name == "Dynamic Filter")
                                    saved.host->getSlot (0)->selectPlugin (type, true);
                        });
    drainMessageQueue();
    auto* f = saved.filterIn (0);
    ASSERT_NE (f, nullptr);
    dynFilterSetUpBandStop (*f);

    juce::ValueTree parent ("Sampler0");
    runOnMessageThread ([&] { saved.host->saveState (parent); });

    DynFilterChain loaded;
    runOnMessageThread ([&] { loaded.host->loadState (parent); });
    drainMessageQueue();
    auto* g = loaded.filterIn (0);
    ASSERT_NE (g, nullptr);
    // The load may finish after loadState has returned. Waiting for the flag alone could succeed
    // before the load had begun; type 5 differs from the default 4, so it appears only once the
    // saved design is in.
    EXPECT_TRUE (waitFor ([&] { return ! g->isLoadingState() && g->getTypeId() == 5; }, 5000));
    EXPECT_EQ (g->getFamilyId(), 3);
    EXPECT_EQ (g->getTypeId(), 5);
    EXPECT_TRUE (g->copyDesign().params == f->copyDesign().params);
    dynFilterExpectSameSound (*f, *g);
}

//==============================================================================
// The message thread switches designs at 20 Hz, another thread moves "Fc" as
// a host does, and the load-save thread restores a saved design every half
// second, while the audio thread renders. The audio thread neither allocates
// nor frees meanwhile.
TEST (DynFilterProcessor, SwitchesMovesAndRestoresWhileRendering)
{
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);

    juce::MemoryBlock saved;
    // The state is saved before the threads start, and from then on the block is only read.
    dynFilterInstall (f, 4, 5);
    runOnMessageThread ([&] { f.getStateInformation (saved); });

    const auto end = juce::Time::getMillisecondCounter() + 10000;
    std::atomic<bool> stop { false };

    std::thread switcher ([&]
                          {
                              int k = 0;

                              while (! stop.load())
                              {
                                  // Walks through the families by k modulo 8 and through each
                                  // one's types by k modulo their number, so only listed types are
                                  // asked for. The result is ignored, since an install during a
                                  // restore may be refused.
                                  const auto items = Dsp::Catalogue::typeItems (1 + k % 8);
                                  const auto type = items.begin()[k % items.size()].id;
                                  runOnMessageThread ([&] { f.installDesign (1 + k % 8, type); });
                                  ++k;
                                  juce::Thread::sleep (50);
                              }
                          });

    std::thread mover ([&]
                       {
                           juce::Random random (3);

                           while (! stop.load())
                           {
                               const float v = random.nextFloat();
                               // Sets and applies the value from this thread, so moves meet the
                               // installs and restores at any point.
                               f.getOwnParameter (1)->setNormalisedValue (v, true, 0.0);
                               f.applyParameter (1);
                               juce::Thread::sleep (2);
                           }
                       });

    std::thread restorer ([&]
                          {
                              while (! stop.load())
                              {
                                  // The load can go on after this returns, which is why the end of
                                  // the test waits for isLoadingState.
                                  f.setStateInformation (saved.getData(), (int) saved.getSize());
                                  juce::Thread::sleep (500);
                              }
                          });

    const auto input = dynFilterNoise (512, 10);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    bool finite = true;
    std::size_t allocations = 0, frees = 0;

    // This thread acts as the audio thread for ten seconds. Only processBlock is inside the
    // counter's scope; the copy before it and the check for finite samples after it are left out.
    while (juce::Time::getMillisecondCounter() < end)
    {
        block.makeCopyOf (input, true);

        {
            const ScopedAllocationCounter counter;
            f.processBlock (block, midi);
            allocations += counter.allocations();
            frees += counter.deallocations();
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (block.getSample (ch, i));

        juce::Thread::sleep (1);
    }

    // The three threads use f, so they are joined before anything else, and a load still running
    // is waited for before the effect is destroyed at the end of the test.
    stop = true;
    switcher.join();
    mover.join();
    restorer.join();
    EXPECT_TRUE (waitFor ([&] { return ! f.isLoadingState(); }, 5000));

    EXPECT_TRUE (finite);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

//==============================================================================
// 4 s of a 110 Hz sine in 128-sample blocks, "Fc" moved before every block as
// a host's automation does, and the design switched every 50 ms of audio.
struct DynFilterSwitchRender
{
    // Kept whole, so that two renders can be compared sample by sample.
    juce::AudioBuffer<float> output;
    float stepAtSwitches = 0.0f; // the largest step between neighbouring samples in a block after a switch
    float stepElsewhere = 0.0f;  // and in the other blocks
};

DynFilterSwitchRender dynFilterRenderSwitching()
{
    // 1378 blocks of 128 make 176384 samples, 4.0 s at 44.1 kHz, and 2205 samples are 50 ms.
    constexpr int block = 128, length = 1378 * 128, switchEvery = 2205;
    FactoryEffect effect (dynFilterCode);
    auto& f = dynFilterOf (*effect);

    const auto input = makeBuffer (2, length, [] (int, int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / 44100.0); });
    DynFilterSwitchRender r;
    r.output.setSize (2, length);
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    float last[2] = {};
    int k = 0;

    // nextSwitch advances by a fixed 2205 rather than from the block that switched, so rounding to
    // blocks does not add up. The first switch falls on sample 2304, the first block start at or
    // past 2205, and the second on 4480, past 4410.
    for (int start = 0, nextSwitch = switchEvery; start < length; start += block)
    {
        const bool switched = start >= nextSwitch;

        if (switched)
        {
            const int family = 1 + k % 8;
            const auto items = Dsp::Catalogue::typeItems (family);
            const int type = items.begin()[(size_t) k % items.size()].id;
            dynFilterInstall (f, family, type);
            nextSwitch += switchEvery;
            ++k;
        }

        // Sweeps between 0.30 and 0.60, about 101 Hz to 1014 Hz on designs with a frequency, in
        // steps that follow from the sample position. Nothing depends on the clock, as the repeat
        // test requires.
        f.getOwnParameter (1)->setNormalisedValue (0.45f + 0.15f * (float) std::sin (start * 1.0e-4), false, 0.0);

        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, input, ch, start, block);

        f.processBlock (b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float y = b.getSample (ch, i);
                // Only the block right after a switch counts towards stepAtSwitches. last carries
                // over from the block before, so the jump from the old design's final sample to
                // the first one after the switch is included.
                auto& step = switched ? r.stepAtSwitches : r.stepElsewhere;
                step = juce::jmax (step, std::abs (y - last[ch]));
                last[ch] = y;
                r.output.setSample (ch, start + i, y);
            }
    }

    return r;
}

// A design switch fades from the old design to the new one: the blocks after
// a switch step between neighbouring samples no more than the others do (a
// new design that took over at once stepped by 2.1 here), and the render
// repeats to the bit.
TEST (DynFilterProcessor, DesignSwitchesFadeAndRepeat)
{
    // Each call builds its own effect, so the second render starts from scratch and shares no
    // filter state with the first.
    const auto first = dynFilterRenderSwitching();
    const auto second = dynFilterRenderSwitching();
    std::cout << "largest step after a switch " << first.stepAtSwitches << ", elsewhere " << first.stepElsewhere << std::endl;

    // A silent render has no steps and would meet the other two checks, so this one rules it out.
    EXPECT_GT (first.stepElsewhere, 0.0f);
    EXPECT_LE (first.stepAtSwitches, first.stepElsewhere);
    EXPECT_EQ (dynFilterMaxDifference (first.output, second.output), 0.0f);
}
} // namespace
