#include "browser/AudioPlayer.h"

#include "plugin/Globals.h"
#include "web/WebConnection.h"

AudioPlayer::AudioPlayer()
    : downloadBuffer (100000, true)
{
    formatManager.registerBasicFormats();
    previewBuffer.setSize (2, 6000);
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::prepareToPlay (int, double) {}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo&) {} // nothing plays yet

void AudioPlayer::playFile (const juce::String& path) { currentSourceText = path; }

void AudioPlayer::playUrl (const juce::URL&) {}

void AudioPlayer::stop() noexcept { playing = false; }

bool AudioPlayer::isPlaying() const noexcept { return playing.load(); }

void AudioPlayer::stopOrForget() {}

void AudioPlayer::restart() {}

juce::String AudioPlayer::getCurrentSource() const { return {}; }

void AudioPlayer::loadFile (const juce::File&) {}

void AudioPlayer::renderPreview() {}

int AudioPlayer::getPosition() const { return position; }

int AudioPlayer::getPreviewLength() const { return previewBuffer.getNumSamples(); }

int AudioPlayer::getPreviewChannels() const { return previewBuffer.getNumChannels(); }
