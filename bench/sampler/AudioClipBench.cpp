#include "sampler/AudioClip.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
// Loading a 60 s stereo 44.1 kHz WAV at a host rate of 48 kHz on the loader thread:
// wall time from the request until the clip is ready (read, conversion, level
// correction).  Off the audio thread, so there is no block budget to compare with.
// "cpu_ms" is the process's processor time per load, which shared machines disturb
// less than the wall time.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

void BM_AudioClipLoad60sAt48k (benchmark::State& state)
{
    constexpr double fileRate = 44100.0;
    const int length = (int) fileRate * 60;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("clip-load-bench", {}, false);
    folder.createDirectory();
    const auto file = folder.getChildFile ("sixty.wav");

    {
        juce::AudioBuffer<float> audio (2, length);
        juce::Random random (7);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), fileRate, 2, 24, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }

    AudioClip clip;
    clip.targetSampleRate = 48000.0f;
    const double cpuBefore = processCpuSeconds();

    for (auto _ : state)
    {
        clip.clear();
        clip.loadFile (file.getFullPathName());

        while (clip.loading.load() || clip.isThreadRunning())
            juce::Thread::sleep (1);

        benchmark::DoNotOptimize (clip.buffer.getNumSamples());
    }

    state.counters["cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1000.0 / (double) state.iterations();
    clip.clear();
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (BM_AudioClipLoad60sAt48k)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

namespace
{
// The loader's level overview of a 10-minute stereo clip at 44.1 kHz (64 samples
// per entry), computed at the end of a read. Off the audio thread; the clip's lock
// is held meanwhile, so its time is how long a playing pad of this clip stays
// silent after a load.
void BM_AudioClipOverview10Minutes (benchmark::State& state)
{
    AudioClip clip;
    const int length = 44100 * 600;

    {
        const juce::ScopedLock sl (clip.lock);
        clip.buffer.setSize (2, length);
        juce::Random random (5);

        for (int c = 0; c < 2; ++c)
        {
            auto* data = clip.buffer.getWritePointer (c);

            for (int i = 0; i < length; ++i)
                data[i] = random.nextFloat() - 0.5f;
        }

        clip.publishLength();
    }

    for (auto _ : state)
    {
        clip.computeLevels();
        benchmark::DoNotOptimize (clip.getNumLevels());
    }
}
} // namespace

BENCHMARK (BM_AudioClipOverview10Minutes)->Unit (benchmark::kMillisecond);
