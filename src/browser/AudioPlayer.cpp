#include "browser/AudioPlayer.h"

#include "core/OutsideFiles.h"
#include "plugin/Globals.h"
#include "web/WebConnection.h"

namespace
{
// The size the preview buffer starts with, before the first render.
constexpr int audioPlayerInitialChannels = 2;
constexpr int audioPlayerInitialSamples = 6000;
constexpr size_t audioPlayerInitialDownloadBytes = 100000;

// A source slower than this would turn a few samples into an enormous preview;
// nothing real is recorded that slowly.
constexpr double audioPlayerLowestSourceRate = 1000.0;

// A reader only for sources that make a preview of sane size.
juce::AudioFormatReader* audioPlayerUsable (juce::AudioFormatReader* made)
{
    std::unique_ptr<juce::AudioFormatReader> reader (made);

    if (reader == nullptr || reader->numChannels == 0 || ! std::isfinite (reader->sampleRate)
        || reader->sampleRate < audioPlayerLowestSourceRate)
        return nullptr;

    return reader.release();
}
// Ends a web read that went webTimeoutMs without progress. The back end's own
// low-speed rule averages over a window, so a body that stalls after its first
// bytes would otherwise hold the message thread about twice as long.
class AudioPlayerReadWatch : private juce::Thread
{
public:
    AudioPlayerReadWatch (WebConnection& c, int timeoutMs)
        : juce::Thread ("Preview Read Watch"), connection (c), limitMs (timeoutMs)
    {
        noteProgress();
        startThread();
    }

    ~AudioPlayerReadWatch() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (-1);
    }

    void noteProgress() noexcept { last = juce::Time::getMillisecondCounterHiRes(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (juce::Time::getMillisecondCounterHiRes() - last.load() > limitMs)
            {
                connection.cancel();
                return;
            }

            wait (20);
        }
    }

    WebConnection& connection;
    const double limitMs;
    std::atomic<double> last { 0.0 };
};
} // namespace

AudioPlayer::AudioPlayer()
    : downloadBuffer (audioPlayerInitialDownloadBytes, true)
{
    formatManager.registerBasicFormats();
    previewBuffer.setSize (audioPlayerInitialChannels, audioPlayerInitialSamples);
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    // The download buffer follows downloadBytes in playUrl, under the preview lock;
    // a prepare only publishes the new sizes.
    deviceSampleRate = (int) sampleRate;
    maxPreviewSamples = (int) (sampleRate * 3.0);
    downloadBytes = 10 * maxPreviewSamples.load();
}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! playing.load())
        return;

    const juce::ScopedTryLock tryLock (previewPlayerLock);

    if (! tryLock.isLocked())
        return;

    auto* out = info.buffer;
    const int n = info.numSamples;
    const int length = previewBuffer.getNumSamples();
    const int previewChannels = previewBuffer.getNumChannels();
    const bool ends = position + n >= length;
    const int count = ends ? length - position : n;

    if (count > 0 && previewChannels > 0 && out != nullptr)
    {
        for (int c = 0; c < out->getNumChannels(); ++c)
        {
            const auto* src = previewBuffer.getReadPointer (c % previewChannels, position);

            // The last samples fade out on their own: the processor's signal is left alone.
            if (ends)
                out->addFromWithRamp (c, info.startSample, src, count, 1.0f, 0.0f);
            else
                out->addFrom (c, info.startSample, src, count);
        }
    }

    if (ends)
    {
        position = 0;
        playing = false;
    }
    else
    {
        position += n;
    }
}

void AudioPlayer::renderPreview()
{
    if (reader == nullptr)
        return;

    const int rate = deviceSampleRate.load();
    const auto sourceRate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const int num = (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxPreviewSamples.load(), reader->lengthInSamples);

    previewBuffer.setSize (channels, num, true, true, true);

    if (num > 0)
        reader->read (&previewBuffer, 0, num, 0, true, true);

    const auto ratio = rate > 0 ? (float) (sourceRate / (double) rate) : 0.0f;

    if (ratio != 1.0f)
    {
        const juce::AudioBuffer<float> source (previewBuffer);
        const int outLength = ratio > 0.0f ? (int) (1.0f / ratio * (float) source.getNumSamples()) : 0;

        previewBuffer.setSize (2, outLength, false, true, true);

        for (int c = 0; c < 2 && outLength > 0; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, source.getReadPointer (c % source.getNumChannels()),
                                  previewBuffer.getWritePointer (c), outLength, source.getNumSamples(), 0);
        }
    }

    position = 0;
    playing = true;
}

void AudioPlayer::loadFile (const juce::File& file)
{
    // The loaded file counts only while its preview is the loaded one: after a web
    // preview the same file is read again rather than rewinding the web preview.
    if (deviceSampleRate.load() == 0 || (file == currentFile && currentUrl.isEmpty()))
        return;

    {
        const juce::ScopedLock sl (previewPlayerLock);
        currentUrl = juce::URL();
        playing = false;
        previewBuffer.clear();
        position = 0;
    }

    // Only a regular file: opening a pipe named like an audio file would hold the
    // message thread and the preview lock.
    if (file.getFullPathName().isEmpty() || ! isRegularFile (file))
        return;

    currentFile = file;
    bool made = false;

    {
        const juce::ScopedLock sl (previewPlayerLock);
        reader.reset (audioPlayerUsable (formatManager.createReaderFor (file)));

        if (reader != nullptr)
        {
            renderPreview();
            made = true;
        }
    }

    if (made)
        sendChangeMessage();
    else
        currentSourceText.clear();
}

void AudioPlayer::playFile (const juce::String& path)
{
    currentSourceText = path;

    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    if (isRegularFile (file))
    {
        loadFile (file);
        restart();
    }
    else
    {
        stopOrForget();
    }
}

void AudioPlayer::restart()
{
    if (currentSourceText.isEmpty() || ! juce::File::isAbsolutePath (currentSourceText))
        return;

    const juce::File file (currentSourceText);

    if (! isRegularFile (file))
        return;

    loadFile (file);

    const juce::ScopedLock sl (previewPlayerLock);
    position = 0;
}

void AudioPlayer::playUrl (const juce::URL& url)
{
    const juce::ScopedLock sl (previewPlayerLock);

    currentUrl = url;
    playing = false;
    reader.reset();

    const auto wanted = (size_t) juce::jmax (0, downloadBytes.load());

    if (downloadBuffer.getSize() != wanted)
        downloadBuffer.setSize (wanted);

    // A bounded wait: the back end would otherwise wait for a silent server for good,
    // holding the message thread and the preview lock.
    webStream = std::make_unique<WebConnection> (url, false, webTimeoutMs);
    size_t got = 0;

    if (webStream->open() && webStream->getStatusCode() / 100 == 2)
    {
        auto* stream = webStream->getStream();
        AudioPlayerReadWatch watch (*webStream, webTimeoutMs);

        while (got < wanted && ! webStream->hasFailed())
        {
            const auto chunk = (int) juce::jmin ((size_t) 16384, wanted - got);
            const auto read = stream->read (static_cast<char*> (downloadBuffer.getData()) + got, chunk);

            if (read <= 0)
                break;

            got += (size_t) read;
            watch.noteProgress();
        }

        // A transfer that stalled or broke off is not played from its first bytes.
        if (webStream->hasFailed())
            got = 0;
    }

    if (got > 0)
        reader.reset (audioPlayerUsable (formatManager.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (downloadBuffer.getData(), got, true))));

    renderPreview();
}

void AudioPlayer::stop() noexcept
{
    playing = false;
}

bool AudioPlayer::isPlaying() const noexcept
{
    return playing.load();
}

void AudioPlayer::stopOrForget()
{
    if (playing.load())
    {
        playing = false;
        return;
    }

    currentFile = juce::File();
    currentSourceText.clear();
}

juce::String AudioPlayer::getCurrentSource() const
{
    if (! playing.load())
        return {};

    if (! currentUrl.isEmpty())
        return currentUrl.toString (true);

    if (currentFile.existsAsFile())
        return currentFile.getFullPathName();

    return {};
}

int AudioPlayer::getPosition() const
{
    const juce::ScopedLock sl (previewPlayerLock);
    return position;
}

int AudioPlayer::getPreviewLength() const
{
    const juce::ScopedLock sl (previewPlayerLock);
    return previewBuffer.getNumSamples();
}

int AudioPlayer::getPreviewChannels() const
{
    const juce::ScopedLock sl (previewPlayerLock);
    return previewBuffer.getNumChannels();
}
