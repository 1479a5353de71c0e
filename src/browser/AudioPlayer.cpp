#include "browser/AudioPlayer.h"

#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "core/ThreadStops.h"
#include "plugin/Globals.h"
#include "web/WebConnection.h"

#include <algorithm>
#include <utility>

namespace
{
// The size the preview buffer starts with, before the first render.
constexpr int audioPlayerInitialChannels = 2;
constexpr int audioPlayerInitialSamples = 6000;

// A preview plays the first channels of its source, at most this many.
constexpr int audioPlayerMaxChannels = 2;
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
        // The loop sees the flag within one wait, which the notify cuts short.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (stopTimeoutMs);
    }

    static constexpr int stopTimeoutMs = 2000;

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

// The player (null once it is gone), which fetch is the newest and its connection, and
// how many fetches have not ended. A fetch hands its bytes over under the lock, so the
// player's end waits at most for one render.
struct AudioPlayer::WebFetchLink
{
    juce::CriticalSection lock;
    AudioPlayer* player = nullptr;
    int generation = 0;
    std::shared_ptr<WebConnection> connection;
    int unfinished = 0;
};

namespace
{
// Reads up to wanted bytes of the connection's resource; 0 when it could not be opened,
// is no success, or stalled or broke off (a preview is not made of its first bytes).
size_t audioPlayerFetch (WebConnection& connection, juce::MemoryBlock& bytes, size_t wanted)
{
    if (! connection.open() || connection.getStatusCode() / 100 != 2)
        return 0;

    bytes.setSize (wanted);
    auto* stream = connection.getStream();
    AudioPlayerReadWatch watch (connection, AudioPlayer::webTimeoutMs);
    size_t got = 0;

    while (got < wanted && ! connection.hasFailed())
    {
        const auto chunk = (int) juce::jmin ((size_t) 16384, wanted - got);
        const auto read = stream->read (static_cast<char*> (bytes.getData()) + got, chunk);

        if (read <= 0)
            break;

        got += (size_t) read;
        watch.noteProgress();
    }

    return connection.hasFailed() ? 0 : got;
}

// The start of reader, at most maxSamples frames of its first two channels, read
// into preview (sized to them) and resampled to rate; false when the read failed
// (its decoder gave up, or its thread was asked to stop).
bool audioPlayerRender (OutsideAudioReader& reader, int rate, int maxSamples, juce::AudioBuffer<float>& preview)
{
    const auto sourceRate = reader.sampleRate;
    // Two channels at most are played: the buffer is never sized by the file's channel count.
    const int channels = juce::jmin ((int) reader.numChannels, audioPlayerMaxChannels);
    const int num = (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxSamples, reader.lengthInSamples);

    preview.setSize (channels, num, true, true, true);

    if (num > 0)
        reader.read (&preview, 0, num, 0, true, true);

    if (reader.hasFailed())
        return false;

    const auto ratio = rate > 0 ? (float) (sourceRate / (double) rate) : 0.0f;

    if (ratio != 1.0f)
    {
        const juce::AudioBuffer<float> source (preview);
        const int outLength = ratio > 0.0f ? (int) (1.0f / ratio * (float) source.getNumSamples()) : 0;

        preview.setSize (2, outLength, false, true, true);

        for (int c = 0; c < 2 && outLength > 0; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, source.getReadPointer (c % source.getNumChannels()), preview.getWritePointer (c),
                                  outLength, source.getNumSamples(), 0);
        }
    }

    return true;
}
} // namespace

//==============================================================================
// One web preview's fetch, on a thread of its own that the player owns: the player's
// end cancels its connection and joins it, so no fetch runs past the shared data.
class AudioPlayer::WebFetch : public juce::Thread
{
public:
    WebFetch (std::shared_ptr<WebFetchLink> l, std::shared_ptr<WebConnection> c, int g, int n, size_t w, const juce::String& fileName)
        : juce::Thread ("Preview fetch"), link (std::move (l)), connection (std::move (c)), generation (g), number (n), wanted (w),
          name (fileName)
    {
    }

    ~WebFetch() override { ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs); }

private:
    void run() override
    {
        {
            juce::MemoryBlock bytes;
            const auto got = audioPlayerFetch (*connection, bytes, wanted);
            std::shared_ptr<WebConnection> linked;

            {
                const juce::ScopedLock sl (link->lock);

                if (link->player != nullptr && link->generation == generation)
                    link->player->takeWebPreview (number, bytes, got, name);

                // Also when the player went first: nobody cancels a finished fetch.
                if (link->connection == connection)
                    linked = std::move (link->connection);
            }

            // The connection's clean-up takes the network library's global lock: it
            // ends here, before the fetch counts as finished, never after a process
            // that saw it finished has begun to end.
            linked.reset();
            connection.reset();
        }

        const juce::ScopedLock sl (link->lock);
        --link->unfinished;
    }

    const std::shared_ptr<WebFetchLink> link;
    std::shared_ptr<WebConnection> connection;
    const int generation, number;
    const size_t wanted;
    const juce::String name;
};

//==============================================================================
// Opens and renders the newest preview asked for, a file's or a fetched web
// resource's, one at a time, off the message thread. Ends with its player: an
// opening or a render under way ends at its next block of the file or frame of
// its decoder (core/OutsideAudio.h).
class AudioPlayer::PreviewLoader : public juce::Thread
{
public:
    explicit PreviewLoader (AudioPlayer& p) : juce::Thread ("Preview Loader"), player (p) {}

    ~PreviewLoader() override { ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs); }

    // What to preview: a file, or bytes fetched from the web whose name suggests the format.
    struct Request
    {
        int number = 0;
        juce::File file;
        juce::MemoryBlock bytes;
        juce::String name;
        bool fromWeb = false;
    };

    // Takes the request in place of any not taken up yet. Any thread.
    void ask (Request request)
    {
        {
            const juce::ScopedLock sl (lock);
            pending = std::move (request);
            busy = true;
        }

        const juce::ScopedLock sl (startLock);

        if (! isThreadRunning())
            startThread();
        else
            notify();
    }

    // Whether a request is waiting or being made. Any thread.
    bool isBusy() const
    {
        const juce::ScopedLock sl (lock);
        return busy;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            Request next;

            {
                const juce::ScopedLock sl (lock);
                next = std::exchange (pending, {});
                busy = next.number != 0;
            }

            // A request asked for since the last look has notified: the wait returns at once.
            if (next.number == 0)
            {
                wait (-1);
                continue;
            }

            auto made = make (next);

            // The player is ending: what was made is dropped with it.
            if (threadShouldExit())
                return;

            player.takePreview (next.number, next.fromWeb, std::move (made));
        }
    }

    // The preview, or none when the source gives none or a newer one was asked for.
    std::unique_ptr<juce::AudioBuffer<float>> make (const Request& request)
    {
        if (request.number != player.newestRequest.load())
            return {};

        // Held to the bounds of outside audio, bytes as a file is.
        std::unique_ptr<OutsideAudioReader> reader;

        if (! request.fromWeb)
            reader = openOutsideAudio (request.file);
        else if (! request.bytes.isEmpty())
            reader = openOutsideAudio (request.bytes, request.name);

        if (reader == nullptr)
            return {};

        auto made = std::make_unique<juce::AudioBuffer<float>>();

        if (! audioPlayerRender (*reader, player.deviceSampleRate.load(), player.maxPreviewSamples.load(), *made))
            return {};

        return made;
    }

    AudioPlayer& player;
    juce::CriticalSection lock, startLock;
    Request pending; // guarded by lock; number 0 when none
    bool busy = false; // guarded by lock
};

AudioPlayer::AudioPlayer()
    : webFetch (std::make_shared<WebFetchLink>())
{
    // The shared data may live until the process's static objects end.
    ThreadStops::makeThreadRecordFirst();
    webFetch->player = this;
    previewBuffer.setSize (audioPlayerInitialChannels, audioPlayerInitialSamples);
    previewLoader = std::make_unique<PreviewLoader> (*this);
}

AudioPlayer::~AudioPlayer()
{
    {
        // A fetch still running ends on the cancel and finds nobody to hand its bytes to.
        const juce::ScopedLock sl (webFetch->lock);
        webFetch->player = nullptr;

        if (webFetch->connection != nullptr)
            webFetch->connection->cancel();
    }

    // Nothing more reaches the loader: a preview being opened or rendered stops at
    // its next block or frame.
    previewLoader.reset();

    // Every fetch's connection is cancelled (an abandoned one when it was abandoned):
    // each ends at its next read and is joined.
    webFetches.clear();
}

bool AudioPlayer::isFetching() const
{
    // A fetch hands its bytes to the loader before it counts as finished.
    {
        const juce::ScopedLock sl (webFetch->lock);

        if (webFetch->unfinished > 0)
            return true;
    }

    return previewLoader != nullptr && previewLoader->isBusy();
}

void AudioPlayer::abandonWebFetch()
{
    const juce::ScopedLock sl (webFetch->lock);
    ++webFetch->generation;

    if (webFetch->connection != nullptr)
        webFetch->connection->cancel();

    webFetch->connection.reset();
}

void AudioPlayer::takeWebPreview (int number, const juce::MemoryBlock& bytes, size_t got, const juce::String& name)
{
    PreviewLoader::Request request;
    request.number = number;
    request.bytes = juce::MemoryBlock (bytes.getData(), got);
    request.name = name;
    request.fromWeb = true;
    previewLoader->ask (std::move (request));
}

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    // A web fetch reads downloadBytes as it was when asked for; a prepare only
    // publishes the new sizes.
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

void AudioPlayer::takePreview (int number, bool fromWeb, std::unique_ptr<juce::AudioBuffer<float>> made)
{
    {
        const juce::ScopedLock sl (previewPlayerLock);

        if (number != newestRequest.load())
            return;

        if (made != nullptr)
        {
            // The preview before goes with made, off the lock.
            std::swap (previewBuffer, *made);
            position = 0;
            playing = true;
        }
    }

    // A web preview sends no change message and keeps its source text.
    if (fromWeb)
        return;

    if (made != nullptr)
    {
        sendChangeMessage();
        return;
    }

    // No preview of the file: the source text is cleared, unless a newer preview was asked for since.
    juce::MessageManager::callAsync ([link = webFetch, number]
                                     {
                                         const juce::ScopedLock sl (link->lock);

                                         if (link->player != nullptr && link->player->newestRequest.load() == number)
                                             link->player->currentSourceText.clear();
                                     });
}

void AudioPlayer::loadFile (const juce::File& file)
{
    // The loaded file counts only while its preview is the loaded one: after a web
    // preview the same file is read again rather than rewinding the web preview.
    if (deviceSampleRate.load() == 0 || (file == currentFile && currentUrl.isEmpty()))
        return;

    abandonWebFetch();
    const auto number = ++newestRequest;

    {
        const juce::ScopedLock sl (previewPlayerLock);
        currentUrl = juce::URL();
        playing = false;
        previewBuffer.clear();
        position = 0;
    }

    // Only a regular file: opening a pipe named like an audio file would hold the
    // loader for good.
    if (file.getFullPathName().isEmpty() || ! isRegularFile (file))
        return;

    currentFile = file;
    PreviewLoader::Request request;
    request.number = number;
    request.file = file;
    previewLoader->ask (std::move (request));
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
    abandonWebFetch();
    const auto number = ++newestRequest;

    {
        const juce::ScopedLock sl (previewPlayerLock);
        currentUrl = url;
        playing = false;
    }

    const auto wanted = (size_t) juce::jmax (0, downloadBytes.load());
    // Bounded waits: the back end would otherwise wait for a silent server for good.
    auto connection = std::make_shared<WebConnection> (url, false, webTimeoutMs);
    auto link = webFetch;
    int generation = 0;

    {
        const juce::ScopedLock sl (link->lock);
        link->connection = connection;
        generation = link->generation;
        ++link->unfinished;
    }

    // Fetches abandoned before have ended or end on their cancel: they go here.
    webFetches.erase (std::remove_if (webFetches.begin(), webFetches.end(), [] (const auto& f) { return ! f->isThreadRunning(); }),
                      webFetches.end());

    auto fetch = std::make_unique<WebFetch> (link, connection, generation, number, wanted, url.getFileName());

    if (fetch->startThread())
    {
        webFetches.push_back (std::move (fetch));
    }
    else
    {
        const juce::ScopedLock sl (link->lock);
        --link->unfinished;
    }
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
