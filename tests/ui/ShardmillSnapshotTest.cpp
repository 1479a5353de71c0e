// The glitch editor after its effect has glitched for a few bars, for a person
// to look at: the input strip with its span and read lines, the fired step,
// the meters. The editor goes before its effect, as the rack does.
#include "ui/Snapshot.h"

#include "effects/time/ChanceSequence.h"
#include "effects/time/GlitchProcessor.h"
#include "plugin/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include "core/TestProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace testing_support;

// The editor on the palette's background, as a rack row shows it.
struct ShardmillSnapshotBackdrop : juce::Component
{
    explicit ShardmillSnapshotBackdrop (juce::Component& editor)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColorId)); }
};

TEST (Snapshot, ShardmillGlitching)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    std::shared_ptr<MySharedData> shared;
    StaticPlayHead playHead;
    std::unique_ptr<InternalPlugin> effect;
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<ShardmillSnapshotBackdrop> backdrop;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        shared = MySharedData::getInstance();
        shared->sampleRate = rate;

        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (120.0);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (0.0);
        p.setIsPlaying (true);
        shared->playHead.setPosition (p);

        effect = std::make_unique<GlitchProcessor>();
        effect->setPlayHead (&playHead);
        effect->prepareToPlay (rate, blockSize);

        auto& glitch = dynamic_cast<GlitchProcessor&> (*effect);
        const float chances[] = { 1.0f, 0.2f, 0.0f, 0.5f, 0.0f, 0.8f, 0.1f, 0.0f, 1.0f, 0.0f, 0.3f, 0.6f, 0.0f, 0.9f, 0.0f, 0.4f };

        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            glitch.chance.setProbability (i, chances[i]);

        editor.reset (effect->createUI());
        ASSERT_NE (editor, nullptr);
        backdrop = std::make_unique<ShardmillSnapshotBackdrop> (*editor);
    }));

    // Three bars of a beat-like signal: a decaying burst of noise on every beat.
    juce::Random random (5);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const int beat = 24000;

    for (int start = 0; start < 3 * 4 * beat; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float envelope = std::exp (-(float) ((start + i) % beat) / 3000.0f);
            const float v = (random.nextFloat() - 0.5f) * envelope;
            block.setSample (0, i, v);
            block.setSample (1, i, v * 0.8f);
        }

        effect->processBlock (block, midi);
    }

    juce::File file;

    ASSERT_TRUE (runOnMessageThread ([&]
    {
        file = writeSnapshot (*backdrop, "shardmill-glitching");
        editor.reset();
        backdrop.reset();
        effect.reset();
        shared.reset();
    }));

    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
}
} // namespace
