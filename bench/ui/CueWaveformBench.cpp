// The cue panel's waveform on the message thread (the benchmarks' main thread):
// a full paint at 350 x 100 over a 60 s clip, which builds the envelope again
// with one level query per pixel column. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "sampler/SamplePlayer.h"
#include "ui/look/StyleSheet.h"
#include "ui/sampler/CueControl.h"

namespace
{
struct CueWaveformBenchLook
{
    CueWaveformBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~CueWaveformBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

void BM_CueWaveformPaint60Seconds (benchmark::State& state)
{
    CueWaveformBenchLook look;
    SamplePlayer player;
    constexpr int length = 60 * 44100;

    {
        const juce::ScopedLock sl (player.clip->lock);
        player.clip->buffer.setSize (2, length);
        juce::Random random (1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                player.clip->buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * (float) (i % 22050) / 22050.0f);

        player.clip->publishLength();
    }

    player.clip->computeLevels();

    juce::Component parent;
    CueWaveform waveform (&player);
    parent.setSize (350, 100);
    parent.addAndMakeVisible (waveform);
    waveform.setBounds (0, 0, 350, 100);
    waveform.pendingCuePosition = (float) length * 0.3f;

    bench_support::paintRepeatedly (state, 350, 100, [&waveform] (juce::Graphics& g) { waveform.paint (g); });
}
BENCHMARK (BM_CueWaveformPaint60Seconds)->Unit (benchmark::kMillisecond);
} // namespace
