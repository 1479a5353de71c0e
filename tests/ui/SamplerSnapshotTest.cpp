// Snapshots of the sampler views on the pads of a live main processor.
#include "ui/Snapshot.h"

#include "sampler/ADSR_Generator.h"
#include "sampler/SamplePlayerFixture.h"
#include "ui/sampler/ADSR_ControlUI.h"
#include "ui/sampler/AudioNodeUI.h"
#include "ui/sampler/PlayModeToggle.h"
#include "ui/sampler/SamplePlayerUI.h"
#include "ui/sampler/SamplerViewRig.h"
#include "ui/sampler/WaveformViewer.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
// Draws on the message thread and checks the file on the test's thread. The view is left alive, so
// one view can be snapped several times under different names, as PlayModeToggleModes does.
template <typename View>
void samplerSnapshot (ShownSamplerView<View>& v, const juce::String& name)
{
    juce::File file;
    runOnMessageThread ([&] { file = testing_support::writeSnapshot (*v.view, name); });
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (testing_support::hasDetail (juce::ImageFileFormat::loadFrom (file))) << name;
}

// The channel is ignored, so all channels carry the same signal. A fast sine is scaled by a slow
// swell between 0.3 and 1, which keeps the peaks between 0.18 and 0.6 and gives the drawn waveform
// a visible shape. The swell repeats every pi / 0.00005, about 62832 samples.
float samplerSnapshotTone (int, int i)
{
    return 0.6f * std::sin ((float) i * 0.03f) * (0.3f + 0.7f * std::abs (std::sin ((float) i * 0.00005f)));
}

// Feeds the player one block of a sine whose peak is input, the same in both channels. The sine
// restarts at phase 0 with each block. processBlock() works in place, so what is returned is the
// block as the player left it.
juce::AudioBuffer<float> samplerSnapshotBlock (SamplePlayer& p, float input)
{
    juce::AudioBuffer<float> block (2, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, input * std::sin ((float) i * 0.2f));

    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    return block;
}
} // namespace

TEST (Snapshot, SamplerPanelPlayingLoop)
{
    SamplerViewRig rig;
    auto& player = rig.pad (0);
    SamplerViewRig::fillClip (player, 2 * 88200, samplerSnapshotTone);
    runOnMessageThread ([&] { player.setLooping (true); player.playMode = SamplePlayer::loopMode; });
    SamplerViewRig::settle();
    player.startNote (0, 1.0f);

    // Playback has to move on before the view is made, or the picture would show the very start of
    // the loop.
    for (int i = 0; i < 120; ++i)
        SamplerViewRig::runBlock (player);

    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);
    // Called by hand so that the picture does not depend on when a timer of the view fires.
    runOnMessageThread ([&] { v.view->waveform.updateFromPlayer(); });
    samplerSnapshot (v, "SamplerPanelPlayingLoop");
}

TEST (Snapshot, SamplerPanelRecording)
{
    SamplerViewRig rig;
    auto& player = rig.pad (1);
    // Unlike in the playing test, the view comes before the audio, because its own button starts
    // the recording.
    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);

    // getBounds() is relative to the button's parent, not to the button, and no target component
    // is passed to the click.
    runOnMessageThread ([&] { v.shown->click (v.view->recButton->getBounds().getCentre()); });
    SamplerViewRig::settle();

    // 60 blocks of 512 samples feed 30720 samples with a peak of 0.5.
    for (int i = 0; i < 60; ++i)
        samplerSnapshotBlock (player, 0.5f);

    // EXPECT, not ASSERT: if the recording is not running, the picture is still written and can be
    // looked at.
    EXPECT_TRUE (player.recording.load());
    runOnMessageThread ([&] { v.view->waveform.buildWaveformPath(); });
    samplerSnapshot (v, "SamplerPanelRecording");
}

TEST (Snapshot, PlayModeToggleModes)
{
    SamplerViewRig rig;
    auto& player = rig.pad (0);
    ShownSamplerView<PlayModeToggle> v ({ 100, 100, 75, 36 }, &player);

    // One view serves modes 0 to 3. A snapshot paints the component afresh, so setting the field
    // is enough and no repaint has to be awaited.
    for (int mode = 0; mode < 4; ++mode)
    {
        runOnMessageThread ([&] { player.playMode = mode; });
        samplerSnapshot (v, "PlayModeToggleMode" + juce::String (mode));
    }
}

TEST (Snapshot, WaveformViewerTrackWithOverview)
{
    SamplerViewRig rig;
    auto& player = rig.pad (0);
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("track.wav");
    {
        // These braces end the writer's life before the file is loaded, since JUCE's WAV writer
        // completes the header when it is destroyed.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        // The writer now owns the stream, so the unique_ptr lets go of it to avoid a double
        // delete.
        stream.release();
        // 61 * 44100 = 2690100 frames, 61 seconds of audio. The assert below checks that the
        // player takes it for a track.
        writer->writeFromAudioSampleBuffer (testing_support::makeBuffer (2, 61 * 44100, samplerSnapshotTone), 0, 61 * 44100);
    }

    SamplerViewRig::loadAndWait (player, file);
    ASSERT_TRUE (player.isTrack());
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 385, 120 }, &player);

    runOnMessageThread ([&] { v.view->updateFromPlayer(); });
    // The overview's thumbnail opens and reads the file in the background.
    EXPECT_TRUE (testing_support::waitFor ([&]
    {
        bool drawn = false;
        runOnMessageThread ([&]
        {
            auto& thumbnail = *v.view->overview->thumbnail;
            drawn = v.view->overview->isVisible() && thumbnail.getTotalLength() > 0.0 && thumbnail.isFullyLoaded();
        });
        return drawn;
    }, 20000));
    samplerSnapshot (v, "WaveformViewerTrackWithOverview");
}

TEST (Snapshot, EnvelopeEditorInDecay)
{
    SamplerViewRig rig;
    auto& player = rig.pad (0);
    auto& envelope = player.shifter.envelope;
    SamplerViewRig::fillClip (player, 5 * 44100, samplerSnapshotTone);

    runOnMessageThread ([&]
    {
        // Decay at the top of its range gives the test time to stop inside it, and a sustain of
        // 0.4 gives the level somewhere to fall to.
        envelope.getParameter (ADSR_Generator::decayIndex).setNormalisedValue (1.0f, false, -1.0);
        envelope.getParameter (ADSR_Generator::sustainIndex).setNormalisedValue (0.4f, false, -1.0);
        envelope.setUseDecay (true);
    });
    SamplerViewRig::settle();
    player.startNote (0, 1.0f);

    // Stops at the first block that leaves the envelope in decay. The limit of 400 blocks keeps
    // the loop finite if decay is never reached, and the EXPECT_EQ below then reports it.
    for (int i = 0; i < 400 && envelope.getState() != ADSR_Generator::decayState; ++i)
        SamplerViewRig::runBlock (player);

    // Ten more blocks move the envelope on from the start of the decay.
    for (int i = 0; i < 10; ++i)
        SamplerViewRig::runBlock (player);

    EXPECT_EQ (envelope.getState(), ADSR_Generator::decayState);
    ShownSamplerView<ADSR_ControlUI> v ({ 100, 100, 150, 200 }, envelope);
    samplerSnapshot (v, "EnvelopeEditorInDecay");
}

TEST (Snapshot, MixerStripAtMinus6dB)
{
    SamplerViewRig rig;
    auto& player = rig.pad (0);

    // The meter values are written directly, with no audio run. -6 dB is a gain of about 0.501,
    // set as both rms and peak on both channels.
    for (int ch = 0; ch < 2; ++ch)
        player.node.outputMeters.rms[(size_t) ch] = player.node.outputMeters.peak[(size_t) ch] = juce::Decibels::decibelsToGain (-6.0f);

    ShownSamplerView<AudioNodeUI> v ({ 100, 100, 100, 200 }, &player.node, "Sampler 1");
    runOnMessageThread ([&] { v.view->setSize (100, 200); });
    // Time for the strip's timers to run after the levels were set.
    testing_support::letTimersRun (200);
    samplerSnapshot (v, "MixerStripAtMinus6dB");
}

// An empty pad says "drop audio here"; a pad whose clip loads says "... loading ...".
TEST (Snapshot, WaveformViewerEmptyAndLoading)
{
    SamplerViewRig rig;
    auto& player = rig.pad (0);
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);
    samplerSnapshot (v, "WaveformViewerEmpty");

    juce::Image empty, loading;
    runOnMessageThread ([&]
    {
        // Both renders and the flag's changes happen in one message-thread call, so no timer can
        // alter the view in between. The flag is put back before the call ends.
        empty = v.renderOwnPaint();
        player.clip->loading = true;
        loading = v.renderOwnPaint();
        testing_support::writeSnapshot (*v.view, "WaveformViewerLoading");
        player.clip->loading = false;
    });

    // Two different texts in the lower half, nothing else changed.
    int differing = 0;

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            if (empty.getPixelAt (x, y) != loading.getPixelAt (x, y))
            {
                ++differing;
                // Half of the height of 100: a difference above this row would mean that something
                // besides the text changed.
                EXPECT_GE (y, 50);
            }

    // Without this, two equal images would pass, since the check inside the loops would never run.
    EXPECT_GT (differing, 0);
}

TEST (Snapshot, SamplerPanelWithAMissingFile)
{
    SamplerViewRig rig;
    auto& player = rig.pad (2);
    // The test creates neither the folders nor the file, so loading has to fail.
    const auto gone = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Drive/Kits/Deep Kick 04.wav");
    juce::ValueTree state ("SamplePlayer");
    // The path belongs on the child samplePlayer, whose name differs from the root SamplePlayer in
    // its first letter's case.
    state.getOrCreateChildWithName ("samplePlayer", nullptr).setProperty ("fileToLoad", gone.getFullPathName(), nullptr);
    player.loadExtraState (state);
    // Lets the load attempt finish before its reason is read.
    SamplerViewRig::settle();
    ASSERT_EQ (player.clip->getUnloadedReason(), AudioClip::Unloaded::missing);

    ShownSamplerView<SamplePlayerUI> v ({ 100, 100, 300, 180 }, &player);
    runOnMessageThread ([&] { v.view->waveform.updateFromPlayer(); });
    // The text names the file alone, without its folders.
    runOnMessageThread ([&] { EXPECT_EQ (v.view->waveform.unloadedText, "missing: Deep Kick 04.wav"); });
    samplerSnapshot (v, "SamplerPanelWithAMissingFile");
}
