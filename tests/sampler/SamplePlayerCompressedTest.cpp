// A pad loaded from an MP3 sounds where the pad loaded from the WAV it was encoded
// from sounds: to the sample, the encoder's delay and padding taken off.
#include "sampler/SamplePlayerFixture.h"

#include "support/HostileAudio.h"
#include "support/NoiseBurst.h"

#include <thread>

class PadFromMp3 : public SamplePlayerTest
{
protected:
    // The pad's output from a start at the first sample of a block, frames long.
    juce::AudioBuffer<float> playFromStart (int frames)
    {
        runBlock (*player, blockSize);
        std::thread ([this] { player->startNoteAt (0, 1.0f); }).join();

        juce::AudioBuffer<float> out (2, (frames + blockSize - 1) / blockSize * blockSize);

        for (int done = 0; done < out.getNumSamples(); done += blockSize)
        {
            const auto block = runBlock (*player, blockSize);

            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, block, ch, 0, blockSize);
        }

        return out;
    }
};

TEST_F (PadFromMp3, SoundsAtTheSameSampleAsTheWavItWasEncodedFrom)
{
    // The burst that lame encoded at 192 kbit/s (scripts/make-compressed-seeds.py).
    constexpr int frames = 13230;
    const auto burst = noise_burst::make (frames, 2);
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pads");
    folder.createDirectory();

    const auto wav = folder.getChildFile ("burst.wav");
    {
        auto stream = std::make_unique<juce::FileOutputStream> (wav);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (burst, 0, frames);
    }

    const auto mp3 = folder.getChildFile ("burst.mp3");
    ASSERT_TRUE (hostile_audio::fuzzInputs().getChildFile ("corpus/mp3/burst-mpeg1-44k-192-stereo.mp3").copyFileTo (mp3));

    loadAndWait (*player, wav);
    ASSERT_EQ (player->clip->getNumSamples(), frames);
    const auto fromWav = playFromStart (frames + 2048);

    loadAndWait (*player, mp3);
    EXPECT_EQ (player->clip->getNumSamples(), frames);
    const auto fromMp3 = playFromStart (frames + 2048);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + juce::String (ch));
        ASSERT_GT (fromWav.getMagnitude (ch, 0, fromWav.getNumSamples()), 0.1f);
        EXPECT_EQ (noise_burst::lagOf (fromWav.getReadPointer (ch), fromWav.getNumSamples(), fromMp3.getReadPointer (ch),
                                       fromMp3.getNumSamples(), 2000),
                   0);

        // And where the WAV's pad falls silent, the MP3's does too.
        const auto tail = frames * 7 / 10 + 1200;
        EXPECT_LT (fromMp3.getMagnitude (ch, tail, fromMp3.getNumSamples() - tail), 0.02f);
    }
}

// A pad plays a file's first two channels: of a 5.1 Ogg Vorbis file (Vorbis
// order: front left, centre, front right, ...), the front left and right, as of
// the WAV it was encoded from.
TEST_F (SamplePlayerTest, APadOfA51OggFilePlaysItsFrontLeftAndRight)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("pads");
    folder.createDirectory();
    const auto ogg = folder.getChildFile ("surround.ogg");
    // Channel c of the WAV it was encoded from: a tone of 200 (c + 1) Hz.
    ASSERT_TRUE (hostile_audio::fuzzInputs().getChildFile ("corpus/ogg/tones-6ch.ogg").copyFileTo (ogg));

    loadAndWait (*player, ogg);
    ASSERT_GT (player->clip->getNumSamples(), 0);

    const juce::ScopedLock sl (player->clip->lock);
    const auto& audio = player->clip->buffer;
    const std::vector<double> tones { 200.0, 400.0, 600.0, 800.0, 1000.0, 1200.0 };
    EXPECT_EQ (testing_support::strongestTone (audio, 0, 44100.0, tones), 200.0);
    EXPECT_EQ (testing_support::strongestTone (audio, 1, 44100.0, tones), 400.0);
}
