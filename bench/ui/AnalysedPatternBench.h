// A main processor that has analysed a bar and a half of a drum pattern, for
// the view benchmarks: kick, snare and hat stand-ins over a noise floor, three
// pads taught from the first onsets and every pad coloured. Build it on the
// message thread.
#pragma once

#include "engine/AnalysisBenchSupport.h"
#include "plugin/MySharedData.h"

#include <memory>

namespace bench_support
{
inline juce::AudioPlayHead::PositionInfo analysisBenchPosition (juce::int64 samples, bool playing)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (120.0);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    p.setTimeInSamples (samples);
    p.setPpqPosition ((double) samples / 44100.0 * 2.0);
    p.setIsPlaying (playing);
    return p;
}

// Kick, snare and hat stand-ins (decaying sine, noise, bright noise) four times a bar over a noise floor.
inline float analysisBenchPattern (juce::int64 t, juce::Random& random)
{
    const juce::int64 bar = 88200, beat = bar / 4, eighth = bar / 8;
    const auto inBeat = (double) (t % beat) / 44100.0;
    const auto inEighth = (double) (t % eighth) / 44100.0;
    const bool kick = (t % bar) < beat || ((t % bar) >= 2 * beat && (t % bar) < 3 * beat);
    float x = 0.005f * (random.nextFloat() * 2.0f - 1.0f);

    if (kick)
        x += 0.8f * (float) (std::exp (-inBeat / 0.04) * std::sin (juce::MathConstants<double>::twoPi * 80.0 * inBeat));
    else
        x += 0.5f * (float) std::exp (-inBeat / 0.03) * (random.nextFloat() * 2.0f - 1.0f);

    if ((t % beat) >= eighth)
        x += 0.2f * (float) std::exp (-inEighth / 0.01) * (random.nextFloat() * 2.0f - 1.0f);

    return x;
}

// A main processor that has analysed a bar and a half of the pattern, with
// three pads taught from its first onsets and every pad coloured.
struct AnalysedPattern
{
    AnalysedPattern()
    {
        proc = std::make_unique<KettlerunProc>();
        proc->sharedData->playHead.setPosition (analysisBenchPosition (0, false));
        proc->prepareToPlay (44100.0, 512);
        waitForRebuild (*proc);

        juce::Random random (5);
        juce::AudioBuffer<float> block (2, 512);

        for (juce::int64 t = 0; t < 132300; t += 512)
        {
            for (int i = 0; i < 512; ++i)
                block.setSample (0, i, analysisBenchPattern (t + i, random));

            block.copyFrom (1, 0, block, 0, 0, 512);
            const auto p = analysisBenchPosition (t, true);
            proc->sharedData->playHead.setPosition (p);

            {
                const juce::ScopedLock sl (proc->getCallbackLock());
                proc->processAnalysisInput (block, p);
            }

            juce::Thread::sleep (2);
        }

        juce::Thread::sleep (300);
        int taught = 0;
        const int pads[] = { 0, 2, 5 };

        for (int i = 0; i < proc->getNumFrames() && taught < 3; ++i)
        {
            const juce::ScopedLock fl (proc->frames.getLock());

            if (auto* f = proc->frames[i]; f != nullptr && f->isOnset.load())
                proc->correlator.learnPad (pads[taught++], f);
        }

        for (int pad = 0; pad < KettlerunProc::numPads; ++pad)
            proc->correlator.getPad (pad)->colour = juce::Colour::fromHSL (0.07f * (float) pad + 0.3f, 0.66f, 0.75f, 1.0f).getARGB();

        proc->sharedData->playHead.setPosition (analysisBenchPosition (66150, false));
    }

    ~AnalysedPattern() { proc.reset(); }

    std::unique_ptr<KettlerunProc> proc;
};
} // namespace bench_support
