#include "core/Mpg123Reader.h"

#include <mpg123.h>

#include <atomic>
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

// The decoder's delay that the library's gapless decode cuts along with the
// encoder's (GAPLESS_DELAY in libmpg123), in samples.
constexpr juce::int64 libraryDelay = 529;

// The frames the gapless decode passes over before its first sample: the
// delays (at most 4095 + 529 samples) over frames of 384 samples, 12.
constexpr juce::int64 maxFramesBeforeStart = 16;

// The samples the library decoded in this process, for tests.
std::atomic<juce::int64> samplesDecoded { 0 };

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
    // With gapless false, every frame is given whole, the first one first.
    static std::unique_ptr<Decoder> open (juce::InputStream& stream, bool gapless = true)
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

        if (! gapless)
            mpg123_param (h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);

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

    // The next frame read, not decoded; false at the end, or at a frame the
    // library gives up on: where a decode ends.
    bool nextFrame()
    {
        const auto result = mpg123_framebyframe_next (handle);
        return result == MPG123_OK || result == MPG123_NEW_FORMAT;
    }

    mpg123_handle* library() const noexcept { return handle; }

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

            ended = result != MPG123_OK && result != MPG123_NEW_FORMAT;

            if (given > 0)
            {
                samplesDecoded += given;
                return given;
            }

            if (result == MPG123_DONE)
                return 0;

            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                return -1;
        }

        return -1;
    }

    double rate = 0.0;
    int channels = 0;
    bool ended = false; // the library said, in the last decode, that it reached the end or gave up

private:
    explicit Decoder (mpg123_handle* h) : handle (h) {}

    mpg123_handle* const handle;

    JUCE_DECLARE_NON_COPYABLE (Decoder)
};

// What the count sees of a frame the library read.
struct FrameFacts
{
    long rate = 0;
    int version = 0;
    juce::int64 samples = 0; // before the gapless decode cuts any
};

bool factsOf (mpg123_handle* h, FrameFacts& facts)
{
    mpg123_frameinfo2 info {};

    if (mpg123_info2 (h, &info) != MPG123_OK)
        return false;

    facts = { info.rate, (int) info.version, (juce::int64) mpg123_spf (h) };
    return facts.rate > 0 && facts.samples > 0;
}

juce::String rateChange (const FrameFacts& first, const FrameFacts& other, juce::int64 frame)
{
    const auto name = [] (const FrameFacts& f)
    {
        return juce::String (f.version == MPG123_1_0 ? "MPEG-1" : f.version == MPG123_2_0 ? "MPEG-2" : "MPEG-2.5") + " at "
               + juce::String (f.rate) + " Hz";
    };

    return "its frames change the sample rate (" + name (first) + ", then " + name (other) + " from frame " + juce::String (frame + 1)
           + ")";
}

// What the library's gapless decode cuts of each frame (frame_set_frameseek and
// frame_buffercheck in libmpg123): with a LAME or Xing tag that counts the
// frames, the delays off the frame holding the start it computed, in frames as
// long as the first one, and the padding off the one holding the end; nothing of
// a frame past the tag's count, nor of any frame without such a tag.
struct GaplessCut
{
    bool active = false;
    bool known = true;        // whether the start and the end are the library's
    juce::int64 frames = 0;   // the tag's count
    juce::int64 startFrame = 0, startCut = 0;
    juce::int64 endFrame = -1, endKept = 0; // -1: no end

    juce::int64 samplesOf (juce::int64 frame, juce::int64 samples) const noexcept
    {
        if (! active || frame >= frames)
            return samples;

        if (endFrame >= 0 && frame >= endFrame)
            samples = frame == endFrame ? juce::jmin (samples, endKept) : 0;

        return frame == startFrame ? juce::jmax ((juce::int64) 0, samples - startCut) : samples;
    }
};

// The cut of a decode opened with gapless on (its frame the first it gives),
// where frames of firstSamples begin the file and the one it stands at holds
// hereSamples. The library tells none of its numbers; they follow from what it
// tells: a length from a tag's count of frames alone once it knows no size of the
// stream (the position, 0, for a size of 0 without one), that length as the end
// less the start, and the start as its delay and the encoder's. It then has no
// size for the rest of its walk, which ends alike at the end or at an error.
GaplessCut gaplessCutOf (mpg123_handle* h, juce::int64 firstSamples, juce::int64 hereSamples)
{
    GaplessCut cut;
    mpg123_set_filesize (h, 0);
    const auto lengthOfNoBytes = (juce::int64) mpg123_length (h);
    mpg123_set_filesize (h, -1);
    const auto lengthOfNoSize = (juce::int64) mpg123_length (h);

    if (lengthOfNoBytes != lengthOfNoSize)
        return cut;

    long encoderDelay = -1;
    mpg123_getstate (h, MPG123_ENC_DELAY, &encoderDelay, nullptr);
    const auto start = libraryDelay + juce::jmax ((juce::int64) 0, (juce::int64) encoderDelay);
    const auto end = start + lengthOfNoSize; // the tag's last frame's end where that comes first

    cut.active = true;
    cut.frames = (juce::int64) mpg123_framelength (h);
    cut.startFrame = start / firstSamples;
    cut.startCut = start % firstSamples;

    if (end > 0)
    {
        cut.endFrame = end / firstSamples;
        cut.endKept = end % firstSamples;
    }

    // The length is told in frames as long as this one: the end is the library's
    // only where that is the first one's.
    cut.known = hereSamples == firstSamples && cut.startFrame == (juce::int64) mpg123_tellframe (h);
    return cut;
}

struct Count
{
    juce::int64 samples = -1; // -1: no audio the library can count
    juce::String refusal;     // why the file is not read, where it is not
    std::unique_ptr<Decoder> decoder; // the one that counted: its rate and channels
};

// The samples a decode from the start gives, up to limit, known without decoding
// a frame: every frame read as the decode reads it, and what the gapless decode
// keeps of each. Where every frame holds as many samples, the library's own place
// after the last one (which counts every frame as long as the last); where the
// layer changes that, the frames' samples as the gapless decode cuts them. A
// file whose frames change the sample rate (which also changes with the MPEG
// version) is refused: the library resamples those frames, and how many samples
// that gives depends on what decoding them gave.
Count countSamples (juce::InputStream& stream, juce::int64 limit)
{
    Count count;
    auto decoder = Decoder::open (stream);
    FrameFacts here {};

    if (decoder == nullptr || ! factsOf (decoder->library(), here))
        return count;

    // The decode's first frame; the frames before it, which a tag's delays pass
    // over, are seen with gapless off.
    const auto start = (juce::int64) mpg123_tellframe (decoder->library());
    auto first = here;
    auto even = true; // every frame as long as this one

    if (start > 0)
    {
        decoder.reset();
        auto whole = start <= maxFramesBeforeStart ? Decoder::open (stream, false) : nullptr;

        for (juce::int64 frame = 0; frame < start; ++frame)
        {
            FrameFacts before {};

            if (whole == nullptr || (frame > 0 && ! whole->nextFrame()) || (juce::int64) mpg123_tellframe (whole->library()) != frame
                || ! factsOf (whole->library(), before))
                return count;

            if (frame == 0)
                first = before;

            if (before.rate != first.rate)
            {
                count.refusal = rateChange (first, before, frame);
                return count;
            }

            even = even && before.samples == here.samples;
        }

        whole.reset();
        decoder = Decoder::open (stream);

        if (decoder == nullptr || (juce::int64) mpg123_tellframe (decoder->library()) != start)
            return count;
    }

    auto* h = decoder->library();

    if (here.rate != first.rate)
    {
        count.refusal = rateChange (first, here, start);
        return count;
    }

    const auto cut = gaplessCutOf (h, first.samples, here.samples);
    auto samples = cut.samplesOf (start, here.samples);

    while (samples < limit && decoder->nextFrame())
    {
        FrameFacts facts {};

        if (! factsOf (h, facts))
            return count;

        const auto frame = (juce::int64) mpg123_tellframe (h);

        if (facts.rate != first.rate)
        {
            count.refusal = rateChange (first, facts, frame);
            return count;
        }

        even = even && facts.samples == here.samples;
        samples += cut.samplesOf (frame, facts.samples);
    }

    if (even && samples < limit)
    {
        const auto told = (juce::int64) mpg123_tell (h);

        if (told < 0)
            return count;

        samples = told;
    }
    else if (! even && ! cut.known)
    {
        count.refusal = "its LAME or Xing tag's delay ends in a frame of another layer and length than its first";
        return count;
    }

    count.samples = juce::jmin (samples, limit);
    count.decoder = std::move (decoder);
    return count;
}

class Mpg123Reader : public juce::AudioFormatReader
{
public:
    explicit Mpg123Reader (juce::InputStream* in)
        : juce::AudioFormatReader (in, mp3FormatName), stream (in, readAheadBytes, false)
    {
        auto count = countSamples (stream, maxCountedMp3Samples);
        refusal = count.refusal;

        if (count.samples <= 0)
            return;

        sampleRate = count.decoder->rate;
        numChannels = (unsigned int) count.decoder->channels;
        lengthInSamples = count.samples;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        scratch.resize ((size_t) scratchFrames * numChannels);

        count.decoder.reset();
        decoder = Decoder::open (stream);
    }

    bool opened() const noexcept { return lengthInSamples > 0; }

    juce::String refusal; // why the stream is not read, where the count said so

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

juce::int64 mp3SamplesDecoded() noexcept
{
    return samplesDecoded.load();
}

juce::int64 mp3SamplesOfADecode (juce::InputStream& source)
{
    juce::BufferedInputStream stream (&source, readAheadBytes, false);
    auto decoder = Decoder::open (stream);

    if (decoder == nullptr)
        return -1;

    std::vector<float> scratch ((size_t) scratchFrames * (size_t) decoder->channels);
    juce::int64 samples = 0;

    while (! decoder->ended)
    {
        const auto given = decoder->decode (scratch.data(), scratchFrames);

        if (given <= 0)
            break;

        samples += given;
    }

    return samples;
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    juce::Array<int> rates;

    for (const auto rate : mpegRates)
        rates.add ((int) rate);

    return rates;
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    refusal = {};

    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123Reader> (sourceStream);
    refusal = reader->refusal;

    if (reader->opened())
        return reader.release();

    // The stream stays the caller's when it says so.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
} // namespace OutsideAudioDecoder
