// Paint costs of the glitch editor on the message thread (the benchmarks' main
// thread) against a 60 fps frame: the "Input" strip alone at 421 x 62 (at most
// 2 ms) and the whole editor at 720 x 300 (at most 6 ms), after a few bars of
// glitching so the strip has levels, a span and a read line. Run under xvfb-run.
#include "ui/PaintBench.h"

#include "core/BenchProcessor.h"
#include "effects/time/ChanceSequence.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/StutterViewer.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
constexpr double shardmillBenchRate = 44100.0;
constexpr int shardmillBenchBlock = 512;

struct ShardmillBenchLook
{
    ShardmillBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (&sheet); }
    ~ShardmillBenchLook() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
};

// A glitch that has recorded two bars of noise and glitches on every step.
struct ShardmillBenchEffect
{
    ShardmillBenchEffect()
    {
        shared->sampleRate = shardmillBenchRate;
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (0.0);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);

        glitch.setPlayHead (&head);
        glitch.prepareToPlay (shardmillBenchRate, shardmillBenchBlock);

        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            glitch.chance.setProbability (i, 1.0f);

        juce::AudioBuffer<float> block (2, shardmillBenchBlock);
        juce::Random random (3);
        juce::MidiBuffer midi;

        for (int n = 0; n < 400; ++n)
        {
            const float gain = n % 40 < 20 ? 0.5f : 0.05f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < shardmillBenchBlock; ++i)
                    block.setSample (ch, i, gain * (random.nextFloat() - 0.5f));

            glitch.processBlock (block, midi);
        }
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    bench_support::HostPlayHead head;
    GlitchProcessor glitch;
};

void BM_StutterViewerPaint (benchmark::State& state)
{
    ShardmillBenchLook look;
    ShardmillBenchEffect effect;
    juce::Component parent;
    parent.setBounds (0, 0, 421, 62);
    StutterViewer viewer (&effect.glitch);
    parent.addAndMakeVisible (viewer);
    viewer.setBounds (parent.getLocalBounds());

    bench_support::paintComponent (state, parent);
}
BENCHMARK (BM_StutterViewerPaint)->Unit (benchmark::kMillisecond);

void BM_ShardmillUIPaint (benchmark::State& state)
{
    ShardmillBenchLook look;
    ShardmillBenchEffect effect;
    std::unique_ptr<juce::Component> editor (effect.glitch.createUI());
    juce::Component parent;
    parent.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    parent.addAndMakeVisible (*editor);

    bench_support::paintComponent (state, parent);
    editor.reset();
}
BENCHMARK (BM_ShardmillUIPaint)->Unit (benchmark::kMillisecond);
} // namespace
