// The internal-effect factory: one row per effect type code. A row whose class has not
// been written yet makes nothing, exactly like a code that names no effect.
#include "core/InternalPlugin.h"

#include "effects/dynamics/AutoFilterProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/dynamics/GainProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/ParametricEQProcessor.h"
#include "effects/modulation/ChorusProcessor.h"
#include "effects/modulation/EnvFollowerProcessor.h"
#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/GaterProcessor.h"
#include "effects/modulation/RingModProcessor.h"
#include "effects/modulation/TremoloProcessor.h"
#include "effects/modulation/VibratoProcessor.h"
#include "effects/modulation/WobblecrankProcessor.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "engine/FFTProcessor.h"

#include <iterator>

namespace
{
using EffectMaker = InternalPlugin* (*) ();

template <typename Effect>
InternalPlugin* makeEffect()
{
    return new Effect();
}

struct FactoryRow
{
    int code;
    EffectMaker make; // null until the class exists
};

// The codes are stored in presets, host states and the known-effects list: never reuse
// or renumber one. 31 is retired and names nothing.
constexpr FactoryRow factoryTable[] = {
    { 1, makeEffect<EnvFollowerProcessor> },  // EnvFollowerProcessor "Envelope Follower" (own code -1)
    { 2, makeEffect<AutoFilterProcessor> },  // AutoFilterProcessor "AutoFilter"
    { 3, makeEffect<MBandCompressorProcessor> }, // MBandCompressorProcessor "Multiband Compressor"
    { 4, nullptr },  // DelayProcessor "Delay"
    { 5, makeEffect<MultiBandEQProcessor> },  // MultiBandEQProcessor "MultiBand EQ"
    { 6, makeEffect<ParametricEQProcessor> },  // ParametricEQProcessor "Parametric EQ" (own code -1)
    { 8, makeEffect<FlangerProcessor> }, // FlangerProcessor "Flanger"
    { 10, makeEffect<ReverbProcessor> }, // ReverbProcessor "Reverb"
    { 11, makeEffect<GlitchProcessor> }, // GlitchProcessor "Shardmill"
    { 12, makeEffect<FFTProcessor> }, // FFTProcessor "FFT Processor"
    { 14, makeEffect<DynFilterProcessor> }, // DynFilterProcessor "Dynamic Filter"
    { 15, makeEffect<ChorusProcessor> }, // ChorusProcessor "Chorus"
    { 16, makeEffect<LimiterProcessor> }, // LimiterProcessor "Limiter"
    { 17, makeEffect<BitCrusherProcessor> }, // BitCrusherProcessor "BitCrusher"
    { 18, makeEffect<OverdriveProcessor> }, // OverdriveProcessor "Overdrive 5"
    { 20, makeEffect<WobblecrankProcessor> }, // WobblecrankProcessor "Wobblecrank"
    { 28, nullptr }, // Vocoder "Vocoder"
    { 29, makeEffect<GaterProcessor> }, // GaterProcessor "Chance Gate"
    { 32, makeEffect<RingModProcessor> }, // RingModProcessor "RingMod"
    { 34, makeEffect<TremoloProcessor> }, // TremoloProcessor "Tremolo"
    { 35, makeEffect<VibratoProcessor> }, // VibratoProcessor "Vibrato"
    // DriftlatchProcessor "Driftlatch" reports 36 as its own code too (33 belongs to the
    // convolution tester), so a slot that re-chooses it recognises and keeps its instance.
    { 36, nullptr },
    { 37, makeEffect<CompressorProcessor> }, // CompressorProcessor "Compressor"
    { 38, nullptr }, // ZestvaneProcessor "Zestvane"
    { 39, makeEffect<GraphicEQProcessor> }, // GraphicEQProcessor "Graphic Equalizer"
    { 40, makeEffect<GainProcessor> }, // GainProcessor "Gain" (registers its parameter only here)
    { 49, nullptr }, // StutterProcessor "Stutter"
};

static_assert (std::size (factoryTable) == 27);
} // namespace

InternalPlugin* InternalPlugin::createInternalEffect (int code)
{
    for (const auto& row : factoryTable)
    {
        if (row.code != code)
            continue;

        if (row.make == nullptr)
            return nullptr;

        std::unique_ptr<InternalPlugin> effect (row.make());
        effect->registerParameters(); // registers nothing more when the constructor did
        return effect.release();
    }

    return nullptr;
}
