/*
 * Times two kinds of per-block parameter work without a processor around them: advancing
 * automators and modulation ramps, and offering MIDI controller events to mapped parameters. Each
 * benchmark builds its parameters first, repeats one block's work in the timed loop, and reports
 * the time against a 64-sample block at 44.1 kHz, about 1.45 ms.
 */
#include "support/Budget.h"

#include "core/MidiParam.h"
#include "core/ParameterAutomator.h"
#include "plugin/MySharedData.h"

#include <memory>
#include <vector>

namespace
{
using Range = juce::NormalisableRange<float>;

struct NoPlayHead : juce::AudioPlayHead
{
    // An empty result means that no position is known, so the automators get no tempo or time from
    // the host.
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};

// One 64-sample block of the block loop's parameter work: the automator of
// 100 parameters, then the modulation ramp of 100 modulated parameters.
void BM_AutomateAndModulate100Parameters (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    // Matches the rate used for the budget below.
    shared->sampleRate = 44100.0;
    std::vector<std::unique_ptr<MidiParam>> automated, modulated;
    NoPlayHead playHead;

    for (int i = 0; i < 100; ++i)
    {
        automated.push_back (std::make_unique<MidiParam> ("Auto " + juce::String (i), Range (20.0f, 20000.0f)));
        automated.back()->setSkewForCentre (1000.0f);
        // The automators are fetched and enabled here, before the loop, which uses
        // getExistingAutomator without a null test.
        automated.back()->getAutomator()->setEnabled (true);

        modulated.push_back (std::make_unique<MidiParam> ("Mod " + juce::String (i), Range (0.0f, 1.0f)));
        modulated.back()->setModulatedValue (0.3f);
        modulated.back()->setModulatedValue (0.6f); // a ramp is running
    }

    for (auto _ : state)
    {
        for (auto& p : automated)
            p->getExistingAutomator()->advance (64, &playHead);

        for (auto& p : modulated)
            p->advanceModulation (64);
    }

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (64, 44100.0));
}

// 64 controller events offered to 200 parameters with two mappings each.
void BM_MatchMidiOver200Parameters (benchmark::State& state)
{
    std::vector<std::unique_ptr<MidiParam>> params;

    for (int i = 0; i < 200; ++i)
    {
        params.push_back (std::make_unique<MidiParam> ("Param " + juce::String (i), Range (0.0f, 1.0f)));
        // Channels run from 1 to 16. The first mapping uses controllers 0 to 119 and the second
        // 120 to 127, so a parameter's two mappings never coincide.
        params.back()->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1 + i % 16, i % 120, 64), {}));
        params.back()->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1 + i % 16, 120 + i % 8, 64), {}));
    }

    juce::MidiBuffer midi, out;

    // Event 8, for example, is controller 56 with value 16 on channel 9, the same channel and
    // controller as the first mapping of parameter 56. The events sit one per sample, and values
    // stop at 126.
    for (int e = 0; e < 64; ++e)
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + e % 16, (e * 7) % 128, e * 2), e);

    // Every parameter is handed the whole buffer, so one turn covers 200 * 64 pairs of parameter
    // and event.
    for (auto _ : state)
        for (auto& p : params)
            p->processMidiMessage (midi, out, {}, p->getValue());

    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (64, 44100.0));
}
} // namespace

BENCHMARK (BM_AutomateAndModulate100Parameters);
BENCHMARK (BM_MatchMidiOver200Parameters);
