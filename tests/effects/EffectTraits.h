// What the generic effect suite needs to know about an effect beyond what it
// can read from it, keyed by type code. An effect without an entry gets the
// defaults: quiet from silence, a tail under 3 s, every continuous parameter
// swept, no settings beyond its parameters, no editor.
//
// One entry per effect, ordered by code; add yours on its own line or block.
#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/ConvolutionProcessor.h"
#include "effects/dynamics/ParametricEQProcessor.h"
#include "effects/dynamics/filterdesign/FilterCatalogue.h"
#include "effects/modulation/ChorusProcessor.h"
#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/GaterProcessor.h"
#include "effects/modulation/RingModProcessor.h"
#include "effects/modulation/TremoloProcessor.h"
#include "effects/modulation/VibratoProcessor.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "effects/modulation/WobblecrankProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/ReverbProcessor.h"

#include <functional>
#include <map>
#include <vector>

namespace testing_support
{
struct EffectTraits
{
    // A parameter (by shown name) the sweep check leaves alone, and why.
    struct SweepExemption
    {
        juce::String parameter, reason;
    };

    // Sets what is not a parameter (modes, filter type) from the seeded
    // generator. Message thread.
    using SettingsSetter = std::function<void (InternalPlugin&, juce::Random&)>;

    static constexpr int sameAsFactoryCode = -1000;

    bool makesSoundFromSilence = false; // skips the silence checks
    double tailSeconds = 3.0;
    std::vector<SweepExemption> sweepExemptions;
    SettingsSetter setSettings;
    juce::Rectangle<int> editorBounds; // empty: createUI makes nothing yet
    bool editorHasNoOwnSize = false; // the suite gives it editorBounds
    int ownCode = sameAsFactoryCode;
    int inputChannels = 2; // its description's: a sidechain bus adds its own
    // Applied to both effects before the round trip compares their sound. Message thread.
    std::function<void (InternalPlugin&)> beforeSoundComparison;
    bool switchOnForChecks = false; // starts switched off; every check runs it switched on
    // Parameters (by identifier) the effect itself writes while blocks run, so
    // a state restored under running audio need not keep them as stored.
    juce::StringArray writtenWhileRunning;

    EffectTraits soundFromSilence() const { auto t = *this; t.makesSoundFromSilence = true; return t; }
    EffectTraits tail (double seconds) const { auto t = *this; t.tailSeconds = seconds; return t; }
    EffectTraits noSweep (const juce::String& parameter, const juce::String& reason) const
    {
        auto t = *this;
        t.sweepExemptions.push_back ({ parameter, reason });
        return t;
    }
    EffectTraits writes (const juce::String& parameterId) const { auto t = *this; t.writtenWhileRunning.add (parameterId); return t; }
    EffectTraits settings (SettingsSetter setter) const { auto t = *this; t.setSettings = std::move (setter); return t; }
    EffectTraits editor (int width, int height) const { auto t = *this; t.editorBounds = { width, height }; return t; }
    // An editor that leaves its size to whoever shows it: it must come out
    // zero-sized, and keep the size it is then given.
    EffectTraits editorGivenSize (int width, int height) const
    {
        auto t = editor (width, height);
        t.editorHasNoOwnSize = true;
        return t;
    }
    EffectTraits reportsOwnCode (int code) const { auto t = *this; t.ownCode = code; return t; }
    EffectTraits inputs (int channels) const { auto t = *this; t.inputChannels = channels; return t; }
    EffectTraits comparingSoundAfter (std::function<void (InternalPlugin&)> f) const { auto t = *this; t.beforeSoundComparison = std::move (f); return t; }
    EffectTraits switchedOn() const { auto t = *this; t.switchOnForChecks = true; return t; }

    const SweepExemption* sweepExemption (const juce::String& parameter) const
    {
        for (const auto& e : sweepExemptions)
            if (e.parameter == parameter)
                return &e;

        return nullptr;
    }
};

// The dynamic filter's design: a listed pair, drawn from the generator.
inline void setDynFilterDesign (InternalPlugin& effect, juce::Random& random)
{
    if (auto* filter = dynamic_cast<DynFilterProcessor*> (&effect))
    {
        const int family = 1 + random.nextInt (8);
        const auto types = Dsp::Catalogue::typeItems (family);
        filter->installDesign (family, types.begin()[random.nextInt (types.size())].id);
    }
}

// The parametric equaliser's bands: each one's four parameters and "Enabled".
inline void setParametricBands (InternalPlugin& effect, juce::Random& random)
{
    if (auto* eq = dynamic_cast<ParametricEQProcessor*> (&effect))
    {
        for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
        {
            auto& band = eq->getBand (b);

            for (int i = 0; i < DynFilterProcessor::numOwnParameters; ++i)
                band.getOwnParameter (i)->setNormalisedValue (random.nextFloat(), true, 0.0);

            band.enabledParam.setPlainValue (random.nextBool() ? 1.0f : 0.0f);
        }
    }
}

inline const std::map<int, EffectTraits>& effectTraitsTable()
{
    static const std::map<int, EffectTraits> table {
        { 1, EffectTraits().editorGivenSize (400, 200).reportsOwnCode (-1) }, // EnvFollowerUI sets no size of its own
        { 2, EffectTraits().editor (500, 312).settings ([] (InternalPlugin& e, juce::Random& r)
                                                        {
                                                            auto& f = dynamic_cast<AutoFilterProcessor&> (e);
                                                            f.setFilterType (1 + r.nextInt (AutoFilterProcessor::numFilterTypes));
                                                            f.lfo.generator.setWaveType (r.nextInt (6));
                                                        }) }, // AutoFilterUI
        { 3, EffectTraits().editor (400, 200) // MBandCompressorUI
                 .noSweep ("Lo Lookahead", "a delay length, changed at once")
                 .noSweep ("Mid Lookahead", "a delay length, changed at once")
                 .noSweep ("Hi Lookahead", "a delay length, changed at once")
                 .noSweep ("Lo Window", "changing it restarts the RMS window")
                 .noSweep ("Mid Window", "changing it restarts the RMS window")
                 .noSweep ("Hi Window", "changing it restarts the RMS window") },
        { 4, EffectTraits().editor (550, 250) // DelayUI
                 .settings ([] (InternalPlugin& e, juce::Random& r)
                            {
                                auto& d = dynamic_cast<DelayProcessor&> (e);

                                for (int t = 0; t < DelayProcessor::numTaps; ++t)
                                {
                                    d.getTap (t).setFilterType (1 + r.nextInt (AutoFilterProcessor::numFilterTypes));
                                    d.getTap (t).lfo.generator.setWaveType (r.nextInt (6));
                                }
                            }) },
        { 5, EffectTraits().editor (450, 150) },  // MultiBandEQ_UI
        // ParaEQControls; made by code 6, it reports -1 as its own
        { 6, EffectTraits().editor (300, 200).reportsOwnCode (-1).settings (setParametricBands) },
        { 8, EffectTraits().editor (400, 250).settings ([] (InternalPlugin& e, juce::Random& r)
                                                        {
                                                            dynamic_cast<FlangerProcessor&> (e).lfo.generator.setWaveType (r.nextInt (6));
                                                        }) }, // FlangerUI
        { 9, EffectTraits().soundFromSilence().editor (300, 200)
                 .noSweep ("Skew", "the warp bends the phase itself: a new skew moves the wave at once, as the generator defines it")
                 .settings ([] (InternalPlugin& e, juce::Random& r)
                                                                          {
                                                                              dynamic_cast<WaveGenProcessor&> (e).generator.setWaveType (r.nextInt (6));
                                                                          }) }, // LFOUI
        { 10, EffectTraits().editor (400, 200) // Reverb_Editor
                  .settings ([] (InternalPlugin& e, juce::Random& r)
                             {
                                 dynamic_cast<ReverbProcessor&> (e).filter.setFilterType (1 + r.nextInt (AutoFilterProcessor::numFilterTypes));
                             }) },
        { 11, EffectTraits().editor (720, 300) // ShardmillUI
                  .settings ([] (InternalPlugin& e, juce::Random& r)
                             {
                                 // Steps at even odds or sure to fire: the dice are seeded, so a
                                 // restored glitch rolls the same ones.
                                 auto& g = dynamic_cast<GlitchProcessor&> (e);

                                 for (int i = 0; i < ChanceSequence::numSteps; ++i)
                                     g.chance.setProbability (i, r.nextBool() ? 1.0f : 0.5f);

                                 g.filter.setFilterType (1 + r.nextInt (AutoFilterProcessor::numFilterTypes));
                                 g.filter.lfo.generator.setWaveType (r.nextInt (6));
                             })
 },
        { 12, EffectTraits().editor (300, 300) }, // FFTGraphView
        { 14, EffectTraits().editor (400, 200).settings (setDynFilterDesign) }, // DynAutoFilterUI
        { 15, EffectTraits().editor (250, 150).settings ([] (InternalPlugin& e, juce::Random& r)
                                                         {
                                                             dynamic_cast<ChorusProcessor&> (e).getLfo().generator.setWaveType (r.nextInt (6));
                                                         }) }, // ChorusUI
        { 16, EffectTraits().editor (650, 350) }, // LimiterUI
        { 17, EffectTraits().editor (450, 250) // BitCrusherUI
                  .comparingSoundAfter ([] (InternalPlugin& e)
                                        {
                                            // Its noise runs through its own filter, whose restored design
                                            // glides in from the one before: compare the crushed sound alone.
                                            // The noise repeating is the crusher's own test.
                                            e.getParameterById (BitCrusherProcessor::noiseIndex)->setPlainValue (-100.0f);
                                        }) },
        { 18, EffectTraits().editor (700, 220).switchedOn() // OverdriveUI; a new one passes its input untouched
                  .noSweep ("Gain", "its output gain is constant per block, as its pre gain is") },
        { 20, EffectTraits().editor (400, 250).settings ([] (InternalPlugin& e, juce::Random& r)
                                       {
                                           auto& w = dynamic_cast<WobblecrankProcessor&> (e);
                                           w.filter.setFilterType (1 + r.nextInt (AutoFilterProcessor::numFilterTypes));
                                           w.filter.lfo.generator.setWaveType (r.nextInt (6));
                                       }) }, // WobblecrankUI
        { 28, EffectTraits().editor (400, 200) }, // VocoderUI
        { 29, EffectTraits().editor (250, 200).settings ([] (InternalPlugin& e, juce::Random&)
                                                         {
                                                             // Even odds: a restored gate draws the same steps.
                                                             auto& chance = dynamic_cast<GaterProcessor&> (e).chance;

                                                             for (int i = 0; i < ChanceSequence::numSteps; ++i)
                                                                 chance.setProbability (i, 0.5f);
                                                         }) }, // ChopmillUI
        { 32, EffectTraits().editor (620, 400) // RingModUI
                  .noSweep ("Skew", "the warp bends the carrier's phase itself, as the generator defines it")
                  .noSweep ("Freq", "the carrier's rate is taken up per block: the product's slope turns at once")
                  .noSweep ("Filter Enable", "a switch: the filter starts from where it stopped")
                  .settings ([] (InternalPlugin& e, juce::Random& r)
                                       {
                                           auto& m = dynamic_cast<RingModProcessor&> (e);
                                           m.carrier.generator.setWaveType (r.nextInt (6));
                                           m.flanger.lfo.generator.setWaveType (r.nextInt (6));
                                           m.filter.setFilterType (1 + r.nextInt (AutoFilterProcessor::numFilterTypes));
                                       }) }, // RingModProcessor
        { 33, EffectTraits().editor (300, 120) }, // FIRImpulseFilterUI, with no response loaded
        { 34, EffectTraits().editor (250, 150).settings ([] (InternalPlugin& e, juce::Random& r)
                                                         {
                                                             auto& t = dynamic_cast<TremoloProcessor&> (e);
                                                             t.lfo.generator.setWaveType (r.nextInt (6));
                                                         }) }, // TremoloUI
        { 35, EffectTraits().editor (250, 150).settings ([] (InternalPlugin& e, juce::Random& r)
                                                         {
                                                             dynamic_cast<VibratoProcessor&> (e).lfo.generator.setWaveType (r.nextInt (6));
                                                         }) }, // VibratoUI
        { 36, EffectTraits().editor (920, 460) // DriftlatchUI
                  .noSweep ("Out", "its output gain is constant per block") },
        { 37, EffectTraits().editor (600, 500).inputs (4) // CompressorUI, with its "Sidechain" bus
                  .settings ([] (InternalPlugin& effect, juce::Random& random)
                             {
                                 auto& c = dynamic_cast<CompressorProcessor&> (effect);
                                 c.setCompressorMode (random.nextInt (4));
                                 c.useMidSideMode = random.nextBool();
                                 c.midCompBy = random.nextInt (3);
                                 c.sideCompBy = random.nextInt (3);
                             })
                  .noSweep ("Lookahead", "a delay length, changed at once")
                  .noSweep ("Window", "changing it restarts the RMS window") },
        { 38, EffectTraits().editor (670, 280) }, // ZestvaneProcessorUI
        { 39, EffectTraits().editor (450, 150) }, // GraphicEQUI
        { 40, EffectTraits().editor (150, 150) }, // GainUI
        { 49, EffectTraits().editor (700, 250) // StutterUI
                  .noSweep ("Freq", "a new speed gives the grain a new length: it is captured again at once")
                  .noSweep ("Move", "the grain steps to a new start at its end and is captured again there")
                  .noSweep ("Position", "a new start captures the grain again at once, whenever the change is taken up")
                  .noSweep ("Fade", "the grain is faded again at once, whenever the change is taken up")
                  .writes ("GrainPosition") }, // each capture stores the start it took
    };

    return table;
}

inline EffectTraits effectTraits (int code)
{
    const auto& table = effectTraitsTable();
    const auto found = table.find (code);
    return found != table.end() ? found->second : EffectTraits();
}

//==============================================================================
// Effects the factory does not make, only owners embed (the LFO): each runs
// every check of the suite through its maker. One line each, ordered by code;
// the code is its own type code and keys its traits.
struct MemberOnlyEffect
{
    int code;
    const char* name; // letters and digits: names the suite's cases
    std::function<InternalPlugin*()> make;
};

template <typename Effect>
InternalPlugin* makeMemberOnly()
{
    auto* effect = new Effect();
    effect->registerParameters(); // as an owner's constructor leaves it: registering twice is harmless
    return effect;
}

inline const std::vector<MemberOnlyEffect>& memberOnlyEffects()
{
    static const std::vector<MemberOnlyEffect> makers {
        { 9, "LFO", makeMemberOnly<WaveGenProcessor> },
        { 33, "ImpulseTester", makeMemberOnly<ConvolutionProcessor> },
    };

    return makers;
}
} // namespace testing_support
