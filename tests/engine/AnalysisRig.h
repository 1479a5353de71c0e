// Drives a main processor's beat analysis as a host would: a shared play head
// moved block by block, the analysis feed on this thread and "KF Allocator"
// behind it. After each block the rig waits until the analysis has taken every
// frame whose audio is complete, so runs are deterministic on a busy machine.
#pragma once

#include "core/TestProcessor.h"
#include "engine/BarPosition.h"
#include "engine/KettlerunProc.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace testing_support
{
// Drum sounds of at most 100 ms, each with a broadband attack, at 44.1 kHz.
struct DrumSounds
{
    static constexpr double rate = 44100.0;
    static constexpr int length = 4410;

    std::vector<float> kick, snare, hat;

    DrumSounds()
    {
        juce::Random random (11);
        kick.resize (length);
        snare.resize (length);
        hat.resize (length);

        // Partials of fixed random phase stand in for band-limited noise.
        auto partials = [&random] (double low, double high, int count)
        {
            std::vector<std::pair<double, double>> p;

            for (int i = 0; i < count; ++i)
                p.emplace_back (low + (high - low) * random.nextDouble(), juce::MathConstants<double>::twoPi * random.nextDouble());

            return p;
        };

        const auto snareNoise = partials (1000.0, 5000.0, 80);
        const auto hatNoise = partials (8000.0, 18000.0, 80);
        double sweepPhase = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double click = i < 44 ? (random.nextDouble() * 2.0 - 1.0) * (1.0 - i / 44.0) : 0.0;
            const double fade = i > length - 441 ? (length - i) / 441.0 : 1.0;

            // 150 -> 50 Hz over the sound.
            sweepPhase += juce::MathConstants<double>::twoPi * (150.0 - 100.0 * t / 0.1) / rate;
            kick[(size_t) i] = (float) (fade * (0.9 * std::exp (-t / 0.04) * std::sin (sweepPhase) + 0.6 * click));

            double s = 0.0;

            for (const auto& [hz, phase] : snareNoise)
                s += std::sin (juce::MathConstants<double>::twoPi * hz * t + phase);

            snare[(size_t) i] = (float) (fade * (std::exp (-t / 0.03) * (0.08 * s + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 200.0 * t)) + 0.5 * click));

            double h = 0.0;

            for (const auto& [hz, phase] : hatNoise)
                h += std::sin (juce::MathConstants<double>::twoPi * hz * t + phase);

            hat[(size_t) i] = (float) (fade * (0.04 * std::exp (-t / 0.02) * h + 0.9 * click));
        }
    }
};

struct Hit
{
    double clipTime; // 0..4 within the bar
    const std::vector<float>* sound;
};

// Where an analysis pass stops: at the play position's frame, or at the
// first frame whose audio has not all arrived.
inline int analysisStopFrame (KettlerunProc& proc, const juce::AudioPlayHead::PositionInfo& p)
{
    const int count = proc.getNumFrames();

    if (count == 0)
        return proc.nextFrame.load();

    const int target = (int) (count * barPositionFraction (p)) % count;
    const double hop = proc.analysisEngine.getHop();
    const int n = proc.analysisEngine.getFFTSize();
    int b = proc.nextFrame.load();

    while (b != target)
    {
        if (! proc.analysisEngine.isFrameComplete ((int) (b * hop), n))
            break;

        b = (b + 1) % count;
    }

    return b;
}

class AnalysisRig
{
public:
    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;
    static constexpr float noiseAmplitude = 0.00548f; // uniform noise of -50 dBFS RMS

    MessageThreadOwned<KettlerunProc> proc;
    DrumSounds sounds;
    juce::int64 position = 0; // samples since the song start
    juce::Random noise { 5 };
    std::vector<juce::MidiMessage> collected;
    std::vector<juce::int64> collectedAt; // the rig's position when each message was drained
    double bpm = 120.0;
    int numerator = 4;
    bool analysisStuck = false; // a block's analysis did not arrive in time

    AnalysisRig() = default;

    juce::AudioPlayHead::PositionInfo positionAt (juce::int64 samples, bool playing) const
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setTimeInSamples (samples);
        p.setTimeInSeconds ((double) samples / rate);
        p.setPpqPosition ((double) samples / rate * bpm / 60.0);
        p.setIsPlaying (playing);
        return p;
    }

    int barLength() const { return (int) (60.0 / bpm * numerator * rate); }

    void prepare()
    {
        proc->sharedData->playHead.setPosition (positionAt (0, false));
        runOnMessageThread ([this] { proc->prepareToPlay (rate, blockSize); });
        waitForRebuild();
    }

    void waitForRebuild()
    {
        ASSERT_TRUE (waitFor ([this] { return ! proc->analysisThread.rebuildRequested.load(); }, 30000));
        waitForRewind();
    }

    // The analysis thread takes a start over before its next frame.
    void waitForRewind()
    {
        if (proc->analysisThread.isThreadRunning())
            ASSERT_TRUE (waitFor ([this] { return ! proc->rewindRequested.load(); }, 10000));
    }

    void setThresholds (float magnitude, float variance)
    {
        proc->parameters[KettlerunProc::magThresholdIndex]->setPlainValue (magnitude);
        proc->parameters[KettlerunProc::varThresholdIndex]->setPlainValue (variance);
    }

    // A stopped block: the analysis positions and input start over.
    void stop()
    {
        position = 0;
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        feed (silence, positionAt (0, false));
        waitForRewind();
    }

    // Plays [position, position + numSamples) of the hits repeated every bar over the noise floor.
    void play (const std::vector<Hit>& hits, juce::int64 numSamples, bool repeatEveryBar = true)
    {
        const juce::int64 end = position + numSamples;
        const int bar = barLength();

        while (position < end)
        {
            juce::AudioBuffer<float> block (2, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                const juce::int64 t = position + i;
                float x = noiseAmplitude * (2.0f * noise.nextFloat() - 1.0f);
                const juce::int64 currentBar = repeatEveryBar ? t / bar : 0;

                // A sound started late in the previous bar may still ring.
                for (juce::int64 k = std::max<juce::int64> (0, currentBar - 1); k <= currentBar; ++k)
                {
                    for (const auto& hit : hits)
                    {
                        const auto offset = t - (k * bar + (juce::int64) std::llround (hit.clipTime / 4.0 * bar));

                        if (offset >= 0 && offset < (juce::int64) hit.sound->size())
                            x += (*hit.sound)[(size_t) offset];
                    }
                }

                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }

            feed (block, positionAt (position, true));
            position += blockSize;
        }
    }

    void feed (const juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& p)
    {
        proc->sharedData->playHead.setPosition (p);

        {
            const juce::ScopedLock sl (proc->getCallbackLock());
            proc->processAnalysisInput (block, p);
        }

        // Once stuck, later blocks do not wait again: hundreds of blocks waiting
        // their full time each would outlast the test's time-out and hide why.
        if (p.getIsPlaying() && ! analysisStuck)
        {
            const int expected = expectedNextFrame (p);
            // Drained while waiting: the collector drops what waits longer than a few hundred ms.
            analysisStuck = ! waitFor ([&]
                                       {
                                           drainCollector();
                                           return proc->nextFrame.load() == expected;
                                       },
                                       10000);

            if (analysisStuck)
                ADD_FAILURE() << "analysis stuck at " << proc->nextFrame.load() << ", expected " << expected
                              << " (block at " << position << ", rebuild requested "
                              << proc->analysisThread.rebuildRequested.load() << ", rewind requested "
                              << proc->rewindRequested.load() << ")";
        }

        drainCollector();
    }

    int expectedNextFrame (const juce::AudioPlayHead::PositionInfo& p) const
    {
        return analysisStopFrame (*proc, p);
    }

    void clearCollected()
    {
        collected.clear();
        collectedAt.clear();
    }

    void drainCollector()
    {
        juce::MidiBuffer buffer;
        proc->midiCollector.removeNextBlockOfMessages (buffer, blockSize);
        // The pads those notes start, as the block does after the drain.
        proc->startHitPads (blockSize, 0, barLength(), false);

        for (const auto metadata : buffer)
        {
            collected.push_back (metadata.getMessage());
            collectedAt.push_back (position);
        }
    }

    // Plays one sound alone and teaches the first frame that was an onset to a pad.
    void teach (const std::vector<float>& sound, int pad)
    {
        const bool wasRecording = proc->beatClip.recording.load();
        proc->beatClip.recording = false;
        stop();
        const double soundClipTime = 1.0;
        play ({ { soundClipTime, &sound } }, barLength() / 2, false);

        bool taught = false;

        {
            const juce::ScopedLock fl (proc->frames.getLock());

            // The first onset among the frames that hold the sound.
            const double soundStart = soundClipTime / 4.0 * barLength();
            const int first = juce::jmax (0, (int) ((soundStart - proc->analysisEngine.getFFTSize()) / proc->analysisEngine.getHop()) + 1);

            for (int i = first; i < proc->getNumFrames() && ! taught; ++i)
            {
                if (auto* frame = proc->frames[i]; frame != nullptr && frame->isOnset.load())
                {
                    proc->correlator.learnPad (pad, frame);
                    taught = true;
                }
            }
        }

        EXPECT_TRUE (taught) << "no onset heard for pad " << pad;
        stop();
        proc->beatClip.recording = wasRecording;
    }

    std::vector<Hit> pattern() const
    {
        return { { 0.0, &sounds.kick }, { 2.0, &sounds.kick }, { 1.0, &sounds.snare }, { 3.0, &sounds.snare },
                 { 0.5, &sounds.hat }, { 1.5, &sounds.hat }, { 2.5, &sounds.hat }, { 3.5, &sounds.hat } };
    }

    // Thresholds at -36/-48 dB, pads 1, 3 and 4 off, kick, snare and hat taught to pads 0, 2 and 5.
    // The kick's click scores 2.38..2.42 against the hat pad (and, at N = 4096,
    // up to 2.40 against the snare pad), right on the default threshold of 2.4,
    // so the noise floor decides in which bar it crosses; true hits score above
    // 2.89. The taught pads are set to 0.85 (2.55), as a user sets pads that
    // over-trigger.
    void setUpPattern()
    {
        setThresholds (-36.0f, -48.0f);
        proc->beatClip.grid = 0.0f;

        for (int pad : { 1, 3, 4 })
            proc->correlator.getPad (pad)->enabled = false;

        for (int pad : { 0, 2, 5 })
            proc->correlator.getPad (pad)->matchSensitivity = taughtPadSensitivity;

        teach (sounds.kick, 0);
        teach (sounds.snare, 2);
        teach (sounds.hat, 5);
    }

    static constexpr float taughtPadSensitivity = 0.85f;

    std::map<int, int> countNotes (bool on) const
    {
        std::map<int, int> counts;

        for (const auto& m : collected)
            if (on ? (m.isNoteOn() && m.getVelocity() > 0) : m.isNoteOff())
                ++counts[m.getNoteNumber()];

        return counts;
    }
};
} // namespace testing_support
