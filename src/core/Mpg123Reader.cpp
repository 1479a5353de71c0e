#include "core/Mpg123Reader.h"

#include <mpg123.h>

#include <climits>
#include <limits>
#include <vector>

namespace OutsideAudioDecoder
{
namespace
{
// The rates of MPEG audio: MPEG-1, MPEG-2 and MPEG-2.5.
constexpr long mpegRates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };

// Frames decoded at a time, and the bytes read ahead of the library's small reads
// of headers and frames.
constexpr int scratchFrames = 4096;
constexpr int readAheadBytes = 64 * 1024;

// Calls of the library in a row that give no sample before a read gives up: a
// change of format is told once, then the frames follow.
constexpr int maxIdleCalls = 64;

// The library reads the stream through these: the stream's own position is the
// library's.
ssize_t readStream (void* handle, void* buffer, size_t bytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    return (ssize_t) stream->read (buffer, (int) juce::jmin (bytes, (size_t) INT_MAX));
}

off_t seekStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    const auto base = whence == SEEK_SET   ? (juce::int64) 0
                      : whence == SEEK_CUR ? stream->getPosition()
                      : whence == SEEK_END ? stream->getTotalLength()
                                           : (juce::int64) -1;

    if (base < 0 || (offset > 0 && (juce::int64) offset > std::numeric_limits<juce::int64>::max() - base))
        return -1;

    const auto target = base + (juce::int64) offset;

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    return (off_t) stream->getPosition();
}

// One run of the library over the stream, from its first frame.
class Decoder
{
public:
    // The stream opened to decode from its start, as the library's player opens a
    // file; none when the library finds no audio in it.
    static std::unique_ptr<Decoder> open (juce::InputStream& stream)
    {
        static const int initialised = mpg123_init(); // a no-op in today's library, needed by older ones
        juce::ignoreUnused (initialised);

        int error = MPG123_OK;
        std::unique_ptr<Decoder> decoder (new Decoder (mpg123_new (nullptr, &error)));
        auto* h = decoder->handle;

        if (h == nullptr)
            return {};

        // Gapless, and going on past a stream's announced end into what follows it.
        mpg123_param (h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
        mpg123_format_none (h);

        for (const auto rate : mpegRates)
            mpg123_format (h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        long rate = 0;
        int channels = 0, encoding = 0;
        stream.setPosition (0);

        if (mpg123_replace_reader_handle (h, readStream, seekStream, nullptr) != MPG123_OK || mpg123_open_handle (h, &stream) != MPG123_OK
            || mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || (channels != 1 && channels != 2))
            return {};

        // The first frame's layout throughout: the library gives frames of another
        // one after it in this one (mono frames in both channels).
        mpg123_format_none (h);

        if (mpg123_format (h, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return {};

        decoder->rate = (double) rate;
        decoder->channels = channels;
        return decoder;
    }

    ~Decoder()
    {
        if (handle != nullptr)
            mpg123_delete (handle);
    }

    // The samples a decode from the start gives, up to limit: every frame read as
    // the decode reads it, without decoding any, and the library's place after the
    // last one, which takes the gapless delays off as the decode does (where the
    // library's scan drops them for a file whose tag counts more frames than it
    // holds, a download cut short say). That place counts every frame as long as
    // the last one: 0 when frames differ in version, layer, rate or channels, for
    // a decode to count them; -1 when the library has no place to tell. The count
    // is this decoder's last use.
    juce::int64 countedSamples (juce::int64 limit)
    {
        mpg123_frameinfo2 first {}, frame {};

        for (bool any = false;; any = true)
        {
            const auto result = mpg123_framebyframe_next (handle);

            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break; // the end, or a frame the library gives up on: where a decode ends

            if (mpg123_info2 (handle, any ? &frame : &first) != MPG123_OK)
                return -1;

            if (any && (frame.version != first.version || frame.layer != first.layer || frame.rate != first.rate
                        || (frame.mode == MPG123_M_MONO) != (first.mode == MPG123_M_MONO)))
                return 0;

            if ((juce::int64) mpg123_tell (handle) >= limit)
                return limit;
        }

        const auto told = (juce::int64) mpg123_tell (handle);
        return told < 0 ? -1 : juce::jmin (told, limit);
    }

    // The samples a decode from here gives, decoded and dropped: up to limit of
    // them; -1 when the library failed.
    juce::int64 decodedSamples (juce::int64 limit)
    {
        std::vector<float> scratch ((size_t) scratchFrames * (size_t) channels);
        juce::int64 samples = 0;

        while (samples < limit)
        {
            const auto given = decode (scratch.data(), (int) juce::jmin ((juce::int64) scratchFrames, limit - samples));

            if (given <= 0)
                return given < 0 ? -1 : samples;

            samples += given;
        }

        return samples;
    }

    // Decodes up to frames frames into interleaved; the frames given, 0 at the end
    // of the stream, -1 when the library failed.
    int decode (float* interleaved, int frames)
    {
        const auto frameBytes = (size_t) channels * sizeof (float);

        for (int idle = 0; idle < maxIdleCalls; ++idle)
        {
            size_t done = 0;
            const auto result = mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved), (size_t) frames * frameBytes, &done);
            const auto given = (int) (done / frameBytes);

            if (given > 0)
                return given;

            if (result == MPG123_DONE)
                return 0;

            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                return -1;
        }

        return -1;
    }

    double rate = 0.0;
    int channels = 0;

private:
    explicit Decoder (mpg123_handle* h) : handle (h) {}

    mpg123_handle* const handle;

    JUCE_DECLARE_NON_COPYABLE (Decoder)
};

class Mpg123Reader : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* in)
        : juce::AudioFormatReader (in, mp3FormatName), stream (in, readAheadBytes, false)
    {
        auto counting = Decoder::open (stream);
        auto samples = counting != nullptr ? counting->countedSamples (maxCountedMp3Samples) : (juce::int64) -1;

        if (samples == 0)
        {
            counting = Decoder::open (stream);
            samples = counting != nullptr ? counting->decodedSamples (maxCountedMp3Samples) : (juce::int64) -1;
        }

        if (samples <= 0)
            return;

        sampleRate = counting->rate;
        numChannels = (unsigned int) counting->channels;
        lengthInSamples = samples;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        scratch.resize ((size_t) scratchFrames * numChannels);

        counting.reset();
        decoder = Decoder::open (stream);
    }

    bool opened() const noexcept { return lengthInSamples > 0; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (broken || ((decoder == nullptr || startSampleInFile != next) && ! decodeAgainFrom (startSampleInFile)))
            return failed (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);

        while (numSamples > 0)
        {
            const auto given = decoder->decode (scratch.data(), juce::jmin (numSamples, scratchFrames));

            if (given <= 0)
                return failed (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);

            for (int c = 0; c < juce::jmin (numDestChannels, (int) numChannels); ++c)
            {
                auto* dest = reinterpret_cast<float*> (destSamples[c]);

                if (dest == nullptr)
                    continue;

                for (int i = 0; i < given; ++i)
                    dest[startOffsetInDestBuffer + i] = scratch[(size_t) (i * (int) numChannels + c)];
            }

            startOffsetInDestBuffer += given;
            numSamples -= given;
            next += given;
        }

        return true;
    }

private:
    // A fresh run of the library from the first frame, its samples before start
    // decoded and dropped: the decoder's state at start is then a read's from the
    // start. The library's own seek starts a few frames before the frame it needs
    // and gives samples that differ from those in their last bits (and, in frames
    // whose bit reservoir reaches further back, by far more).
    bool decodeAgainFrom (juce::int64 start)
    {
        decoder.reset();
        next = -1;
        auto fresh = Decoder::open (stream);

        if (fresh == nullptr || fresh->channels != (int) numChannels || fresh->rate != sampleRate)
            return false;

        for (juce::int64 at = 0; at < start;)
        {
            const auto given = fresh->decode (scratch.data(), (int) juce::jmin ((juce::int64) scratchFrames, start - at));

            if (given <= 0)
                return false;

            at += given;
        }

        decoder = std::move (fresh);
        next = start;
        return true;
    }

    // What the library did not give is silence, and the read says it failed, as
    // every read after it does: a file the library gave up on once is not
    // decoded again from its start for each later read.
    bool failed (int* const* destSamples, int numDestChannels, int offset, int numSamples)
    {
        broken = true;
        decoder.reset();
        next = -1;

        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                juce::zeromem (destSamples[c] + offset, sizeof (int) * (size_t) numSamples);

        return false;
    }

    juce::BufferedInputStream stream; // over the reader's input, which the reader owns
    std::unique_ptr<Decoder> decoder;
    juce::int64 next = 0; // the sample the decoder gives next; -1 when it must start again
    bool broken = false;  // a read failed
    std::vector<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123Reader)
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3 .mp2 .mp1") {}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    juce::Array<int> rates;

    for (const auto rate : mpegRates)
        rates.add ((int) rate);

    return rates;
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123Reader> (sourceStream);

    if (reader->opened())
        return reader.release();

    // The stream stays the caller's when it says so.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
} // namespace OutsideAudioDecoder
