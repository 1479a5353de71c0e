// Ten seconds of a playing track and a recording pad while every sampler view
// repaints as fast as the display lets it: drawing must never silence a block
// of the track nor drop a block of the recording.
#include "ui/sampler/ADSR_ControlUI.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/WaveformViewer.h"

#include "SamplerViewRig.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;

namespace
{
// Every pad's panel and 385 × 71 viewer, and the recording pad's envelope editor.
struct SamplerStressWall : juce::Component,
                           juce::Timer
{
    SamplerStressWall (SamplerViewRig& rig, int recordingPad)
    {
        for (int i = 0; i < 6; ++i)
        {
            auto* panel = panels.add (new SamplePlayerUI (&rig.pad (i)));
            addAndMakeVisible (panel);
            panel->setBounds ((i % 3) * 300, (i / 3) * 180, 300, 180);

            auto* viewer = viewers.add (new WaveformViewer (&rig.pad (i)));
            addAndMakeVisible (viewer);
            viewer->setBounds ((i % 3) * 385, 360 + (i / 3) * 71, 385, 71);
        }

        envelope = std::make_unique<ADSR_ControlUI> (rig.pad (recordingPad).shifter.envelope);
        addAndMakeVisible (*envelope);
        envelope->setBounds (900, 0, 150, 200);
        setSize (1160, 520);
    }

    void timerCallback() override
    {
        for (auto* panel : panels)
            panel->repaint();

        for (auto* viewer : viewers)
        {
            viewer->buildWaveformPath();
            viewer->repaint();
        }

        envelope->repaint();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::OwnedArray<SamplePlayerUI> panels;
    juce::OwnedArray<WaveformViewer> viewers;
    std::unique_ptr<ADSR_ControlUI> envelope;
};

TEST (SamplerViewsStress, DrawingNeverSilencesATrackOrDropsRecordedInput)
{
    SamplerViewRig rig;
    auto& track = rig.pad (0);
    auto& recorder = rig.pad (1);
    juce::Random random (11);
    SamplerViewRig::fillClip (track, 61 * 44100, [&random] (int, int) { return 0.5f * (random.nextFloat() - 0.5f); });

    std::unique_ptr<SamplerStressWall> wall;
    std::unique_ptr<testing_support::ShownView> shown;

    runOnMessageThread ([&]
    {
        recorder.playMode = SamplePlayer::drumMode;
        wall = std::make_unique<SamplerStressWall> (rig, 1);
        shown = std::make_unique<testing_support::ShownView> (*wall, juce::Rectangle<int> (0, 0, 1160, 520));
        wall->startTimer (5);
        // The record button of the one-shot pad: the clip is prepared on this thread, the
        // recording starts in the next block.
        recorder.getPlayerParameter (SamplePlayer::recordIndex).setPlainValue (1.0f);
    });

    track.startNote (0, 1.0f);

    // One count per input sample, exact in a float up to 2^24.
    constexpr float step = 1.0f / (float) (1 << 20);
    int count = 1;
    int silentBlocks = 0;
    const int numBlocks = (int) (10.0 * 44100.0 / 512.0);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto out = SamplerViewRig::runBlock (track);

        if (b >= 2 && out.getMagnitude (0, 512) == 0.0f)
            ++silentBlocks;

        juce::AudioBuffer<float> input (2, 512);

        for (int i = 0; i < 512; ++i)
        {
            const auto v = recorder.recording.load() ? (float) count++ * step : 0.0f;
            input.setSample (0, i, v);
            input.setSample (1, i, v);
        }

        // A recording starts within the block after the press; counting starts with it.
        juce::MidiBuffer midi;
        recorder.processBlock (input, midi);

        // Paced as a host would: one block per block period.
        const auto due = start + (b + 1) * 512.0 * 1000.0 / 44100.0;
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (due > now)
            juce::Thread::sleep ((int) (due - now));
    }

    runOnMessageThread ([&]
    {
        wall->stopTimer();
        shown.reset();
        wall.reset();
    });

    EXPECT_EQ (silentBlocks, 0);
    ASSERT_TRUE (recorder.recording.load());

    // Every counted sample in order, none lost, none repeated.
    const auto& buffer = recorder.clip->buffer;
    int first = -1;

    for (int i = 0; i < buffer.getNumSamples() && first < 0; ++i)
        if (buffer.getSample (0, i) != 0.0f)
            first = i;

    ASSERT_GE (first, 0);
    int expected = (int) std::lround (buffer.getSample (0, first) / step);
    int checked = 0;

    for (int i = first; i < buffer.getNumSamples() && expected < count; ++i, ++expected, ++checked)
        ASSERT_EQ (buffer.getSample (0, i), (float) expected * step) << "sample " << i;

    EXPECT_GT (checked, (int) (8.0 * 44100.0));

    // The overview grew with the recording and covers what was recorded.
    const int length = recorder.getClipLength();
    EXPECT_EQ (recorder.clip->getNumLevels(), (length + AudioClip::levelResolution - 1) / AudioClip::levelResolution);
    runOnMessageThread ([&] { EXPECT_GT (recorder.getLevelAt (first + 44100 * 5, 64, 0), 0.0f); });
}
} // namespace
