// Paint costs of the sampler views on a playing pad, on the message thread (the
// benchmarks' main thread), against a 60 fps frame. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "plugin/MySharedData.h"
#include "support/HeadlessDisplay.h"
#include "sampler/ADSR_Generator.h"
#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"
#include "ui/sampler/ADSR_ControlUI.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/WaveformViewer.h"

#include <memory>

namespace
{
// A playing pad at 44.1 kHz with a clip of the given length (a loop when looping),
// under the style sheet as a live processor installs it.
struct SamplerViewsBenchPad
{
    // The order matters: the look and the transport are in place before the player is made, the
    // clip is filled and its levels computed before the shifter gets it, and the note starts last,
    // so that the blocks below play a complete clip.
    SamplerViewsBenchPad (int seconds, bool looping)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        shared->sampleRate = 44100.0;
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (true);
        shared->playHead.setPosition (position);

        player = std::make_unique<SamplePlayer>();
        player->setPlayHead (&shared->playHead);
        player->prepareToPlay (44100.0, 512);
        // 600 seconds gives 26,460,000 samples per channel, which fits an int and takes about 212
        // MB for the two float channels.
        const int length = 44100 * seconds;

        {
            // Held while the buffer is resized and written and until the new length is published,
            // then released before the levels are computed.
            const juce::ScopedLock sl (player->clip->lock);
            player->clip->buffer.setSize (2, length);

            for (int c = 0; c < 2; ++c)
            {
                auto* data = player->clip->buffer.getWritePointer (c);

                // The sine's level climbs in steps of 0.1 s (4410 samples) and starts over every
                // 0.7 s: silent for the first step, then up to 0.5 * 6 / 7, about 0.43. The
                // envelope therefore has a varying outline.
                for (int i = 0; i < length; ++i)
                    data[i] = 0.5f * std::sin ((float) i * 0.01f) * (float) ((i / 4410) % 7) / 7.0f;
            }

            player->clip->publishLength();
        }

        player->clip->computeLevels();
        player->shifter.setClip (&player->clip->buffer, player->clip.get());
        player->setLooping (looping);
        player->startNote (0, 1.0f);

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        // 40 blocks of 512 are 20480 samples, about 0.46 s of playing, so the views see a note
        // under way and not one that has just started.
        for (int i = 0; i < 40; ++i)
        {
            block.clear();
            player->processBlock (block, midi);
        }
    }

    ~SamplerViewsBenchPad()
    {
        // The player goes while the sheet is still the default look; the old default is then
        // restored before the sheet member itself is destroyed.
        player.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (previous);
    }

    // Read before the constructor's body installs the sheet, so this is the look to put back.
    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
    // Declared before the player, so the shared data whose playHead the player points to is
    // released after it.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<SamplePlayer> player;
};

// A view on the desktop, so it counts as showing and builds its envelope.
template <typename View>
struct SamplerViewsBenchShown
{
    template <typename... Args>
    SamplerViewsBenchShown (int w, int h, Args&&... args) : view (std::forward<Args> (args)...)
    {
        // Called before addToDesktop, which creates the native window.
        testing_support::tolerateBareXServer();
        view.setSize (w, h);
        view.addToDesktop (0);
        view.setVisible (true);
    }

    // The window is taken down while the view is still whole, since members are destroyed only
    // after this body.
    ~SamplerViewsBenchShown() { view.removeFromDesktop(); }

    View view;
};

// The third argument picks the clip: 0 is a 10 s loop, 1 a 600 s track that does not loop.
void BM_WaveformViewerPaint (benchmark::State& state)
{
    const int w = (int) state.range (0), h = (int) state.range (1);
    const bool track = state.range (2) != 0;
    SamplerViewsBenchPad pad (track ? 600 : 10, ! track);
    // Declared after the pad, so the view is destroyed first, while the player it points to still
    // exists.
    SamplerViewsBenchShown<WaveformViewer> shown (w, h, pad.player.get());
    shown.view.updateFromPlayer();

    bench_support::paintComponent (state, shown.view);
}
BENCHMARK (BM_WaveformViewerPaint)
    ->ArgNames ({ "w", "h", "track" })
    ->Args ({ 300, 100, 0 })
    ->Args ({ 385, 71, 0 })
    ->Args ({ 300, 100, 1 })
    ->Args ({ 385, 71, 1 })
    ->Unit (benchmark::kMillisecond);

// One rebuild of the envelope at 385 columns (two level queries per column).
void BM_WaveformViewerBuildPath (benchmark::State& state)
{
    SamplerViewsBenchPad pad (600, false);
    SamplerViewsBenchShown<WaveformViewer> shown (385, 71, pad.player.get());
    shown.view.updateFromPlayer();

    for (auto _ : state)
    {
        shown.view.buildWaveformPath();
        // Measuring the path's length walks the whole path, so a little of each iteration's time
        // is this call and not the rebuild.
        benchmark::DoNotOptimize (shown.view.waveformPath.getLength());
    }

    bench_support::reportFrameFraction (state);
}
BENCHMARK (BM_WaveformViewerBuildPath)->Unit (benchmark::kMillisecond);

void BM_EnvelopeGraphPaint (benchmark::State& state)
{
    SamplerViewsBenchPad pad (10, false);
    // The graph points into the player's own shifter, so the pad must outlive it.
    SamplerViewsBenchShown<ADSR_GenGraph> shown (150, 120, &pad.player->shifter.envelope);

    bench_support::paintComponent (state, shown.view);
}
BENCHMARK (BM_EnvelopeGraphPaint)->Unit (benchmark::kMillisecond);

void BM_SamplePlayerPanelPaint (benchmark::State& state)
{
    SamplerViewsBenchPad pad (10, true);
    SamplerViewsBenchShown<SamplePlayerUI> shown (300, 180, pad.player.get());
    shown.view.waveform.updateFromPlayer();

    bench_support::paintComponent (state, shown.view);
}
BENCHMARK (BM_SamplePlayerPanelPaint)->Unit (benchmark::kMillisecond);
} // namespace
