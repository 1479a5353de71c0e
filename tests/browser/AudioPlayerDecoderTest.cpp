// The preview of a compressed file keeps no decoder process once it holds the
// file's every frame, though the player keeps the file's reader until the next
// preview.
#include "browser/AudioPlayer.h"

#include "support/ProcessResources.h"
#include "support/SanitizerBuild.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// Named: the test files of a folder compile as one unit.
namespace audio_player_decoder
{
juce::File writeFlac (const juce::String& name, int channels, int frames)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("previews");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::FileOutputStream (file), 48000.0, (unsigned int) channels, 16, {}, 0));
    juce::AudioBuffer<float> audio (channels, frames);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.3f * std::sin ((float) i * 0.02f * (float) (c + 1)));

    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}
} // namespace audio_player_decoder

TEST (AudioPlayerDecoder, APreviewOfAShortFileKeepsNoDecoder)
{
    using namespace audio_player_decoder;
    const auto file = writeFlac ("kick.flac", 2, 24000); // half a second: all of it is previewed
    const auto children = process_resources::childProcesses();

    std::unique_ptr<AudioPlayer> player;
    testing_support::runOnMessageThread ([&]
                                         {
                                             player = std::make_unique<AudioPlayer>();
                                             player->prepareToPlay (512, 48000.0);
                                             player->playFile (file.getFullPathName());
                                         });

    // The preview may be made off the message thread; it plays once made.
    ASSERT_TRUE (testing_support::waitFor ([&] { return player->isPlaying(); }, testing_support::sanitizerScaled (10000)));
    EXPECT_EQ (process_resources::childProcesses(), children);
    EXPECT_EQ (process_resources::descriptorsOn (file), 0);

    testing_support::runOnMessageThread ([&] { player.reset(); });
}
