// The preview player's two costs: the audio thread's share of a block while a
// preview sounds (against the 512-sample block at 44.1 kHz), and the wait from a
// press to a three-second preview at 48 kHz ready to sound, opened and rendered
// on the player's thread (against a 60 fps frame).
#include "support/Budget.h"

#include "browser/AudioPlayer.h"

#include "support/AllocationCounter.h"

namespace
{
juce::File audioPlayerBenchWav (double rate, int seconds)
{
    const auto file = juce::File::createTempFile (".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    juce::AudioBuffer<float> audio (2, (int) rate * seconds);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.5f * std::sin (0.0627f * (float) i * (float) (c + 1)));

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// 3.5 s of a 440 Hz tone, 44.1 kHz stereo at 128 kbit/s, beside this file in the tree.
juce::File audioPlayerBenchMp3()
{
    const juce::String here (__FILE__);
    return juce::File::isAbsolutePath (here) ? juce::File (here).getSiblingFile ("data").getChildFile ("preview-sine.mp3")
                                             : juce::File();
}

void BM_AudioPlayerBlock (benchmark::State& state)
{
    AudioPlayer player;
    player.prepareToPlay (512, 44100.0);
    const auto file = audioPlayerBenchWav (44100.0, 4);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    std::size_t allocations = 0;

    for (auto _ : state)
    {
        if (! player.isPlaying())
        {
            state.PauseTiming();
            player.stopOrForget();
            player.playFile (file.getFullPathName());

            while (player.isFetching())
                juce::Thread::yield();

            state.ResumeTiming();
        }

        testing_support::ScopedAllocationCounter counter;
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (&audio, 0, 512));
        allocations += counter.allocations();
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }

    state.counters["allocations"] = (double) allocations;
    bench_support::reportBudgetFraction (state, bench_support::blockBudgetSeconds (512, 44100.0));
    file.deleteFile();
}
BENCHMARK (BM_AudioPlayerBlock);

void renderPreviewOf (benchmark::State& state, const juce::File& file, bool removeAfter)
{
    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);

    for (auto _ : state)
    {
        // Forgotten, so each press opens the file anew.
        player.stop();
        player.stopOrForget();
        player.playFile (file.getFullPathName());

        while (player.isFetching())
            juce::Thread::yield();

        if (! player.isPlaying())
        {
            state.SkipWithError (("no preview made of " + file.getFullPathName()).toRawUTF8());
            return;
        }
    }

    state.counters["samples"] = player.getPreviewLength();
    bench_support::reportBudgetFraction (state, 1.0 / 60.0);

    if (removeAfter)
        file.deleteFile();
}

void BM_AudioPlayerRenderWav44kAt48k (benchmark::State& state)
{
    renderPreviewOf (state, audioPlayerBenchWav (44100.0, 4), true);
}
BENCHMARK (BM_AudioPlayerRenderWav44kAt48k)->Unit (benchmark::kMillisecond);

void BM_AudioPlayerRenderMp3At48k (benchmark::State& state)
{
    renderPreviewOf (state, audioPlayerBenchMp3(), false);
}
BENCHMARK (BM_AudioPlayerRenderMp3At48k)->Unit (benchmark::kMillisecond);
} // namespace
