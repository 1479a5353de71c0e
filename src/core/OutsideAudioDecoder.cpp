/*
 * Decodes one compressed audio file and sends its samples over a socket, and keeps a ring of
 * decoded frames for copying out. serve has openCompressed find a format, answers with a header or
 * a refusal, waits for one read request, then streams interleaved floats until the end or a
 * failure. Hints, taken from a file name or an argument word, choose which formats are tried and
 * in what order. In DecodedFrames, space gives room, received counts what was filled and copyTo
 * reads it back.
 */
#include "core/OutsideAudioDecoder.h"

#include "core/Mpg123Reader.h"
#include "core/OutsideFiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
// Why the last Ogg Vorbis stream this thread opened was refused; empty when it was
// not (the mended reader of the framework's module).
String oggVorbisRefusal();
} // namespace juce

namespace OutsideAudioDecoder
{
namespace
{
// Frames per block the decoder process reads and sends.
constexpr int blockFrames = 4096;

void writeText (juce::MemoryOutputStream& out, const juce::String& text, int maxBytes, bool shortLength)
{
    // sizeInBytes counts the terminating zero, which is not sent: "abc" gives 4, so the length is
    // 3 and three bytes follow it.
    const auto utf8 = text.toUTF8();
    const auto size = (juce::uint32) juce::jmin ((int) utf8.sizeInBytes() - 1, maxBytes);

    if (shortLength)
        out.writeShort ((short) size);
    else
        out.writeInt ((int) size);

    out.write (utf8.getAddress(), size);
}

// Starts with the same magic number as an accepted header; the byte after it tells the two apart.
juce::MemoryBlock refusal (const juce::String& why, bool beyondBounds)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) replyMagic);
    out.writeByte ((char) (beyondBounds ? replyBeyondBounds : replyUnreadable));
    writeText (out, why, maxReasonBytes, true);
    return out.getMemoryBlock();
}

// The header a plug-in reads back: rate, channels, bits, length, format name and
// as much of the metadata as the bounds let through.
juce::MemoryBlock header (const juce::AudioFormatReader& reader)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) replyMagic);
    out.writeByte ((char) replyAccepted);
    out.writeDouble (reader.sampleRate);
    out.writeInt ((int) reader.numChannels);
    out.writeInt ((int) reader.bitsPerSample);
    out.writeInt64 (reader.lengthInSamples);

    const auto name = reader.getFormatName().toUTF8();
    const auto nameSize = juce::jmin ((int) name.sizeInBytes() - 1, maxFormatNameBytes);
    out.writeByte ((char) nameSize);
    out.write (name.getAddress(), (size_t) nameSize);

    const auto& keys = reader.metadataValues.getAllKeys();
    const auto& values = reader.metadataValues.getAllValues();
    // The pairs gather in a stream of their own because their count goes out before them and is
    // known only after the loop.
    juce::MemoryOutputStream pairs;
    int numPairs = 0, bytes = 0;

    for (int i = 0; i < keys.size() && numPairs < maxMetadataPairs; ++i)
    {
        const auto key = keys[i].toUTF8();
        const auto value = values[i].toUTF8();
        const auto keySize = (int) key.sizeInBytes() - 1;
        const auto valueSize = (int) value.sizeInBytes() - 1;

        // A pair that does not fit is skipped whole, and the loop goes on, so a smaller pair after
        // it can still be sent. The check also means writeText never cuts a key or value here.
        if (keySize > maxMetadataKeyBytes || bytes + keySize + valueSize > maxMetadataBytes)
            continue;

        writeText (pairs, keys[i], maxMetadataKeyBytes, true);
        writeText (pairs, values[i], maxMetadataBytes, false);
        bytes += keySize + valueSize;
        ++numPairs;
    }

    out.writeInt (numPairs);
    out << pairs.getMemoryBlock();
    return out.getMemoryBlock();
}
} // namespace

SharedDescriptor::~SharedDescriptor()
{
    if (fd >= 0)
        close (fd);
}

std::unique_ptr<juce::InputStream> openDescriptorStream (std::shared_ptr<SharedDescriptor> descriptor, juce::int64 size)
{
    // Copied out first, since the next statement gives the shared pointer away. The stream's share
    // keeps the descriptor open for as long as the stream holds it.
    const auto fd = descriptor->fd;
    return std::make_unique<DescriptorStream> (fd, size, std::move (descriptor));
}

juce::String hintArgument (Hint hint)
{
    switch (hint)
    {
        case Hint::flac: return "flac";
        case Hint::ogg: return "ogg";
        case Hint::mp3: return "mp3";
        case Hint::otherAudio: return "other";
        case Hint::none: break;
    }

    return "any";
}

// Undoes hintArgument by comparing with its words, so a new hint must be added to this list too.
// "any" and unknown words give Hint::none.
Hint hintFromArgument (const juce::String& argument)
{
    for (auto hint : { Hint::flac, Hint::ogg, Hint::mp3, Hint::otherAudio })
        if (argument == hintArgument (hint))
            return hint;

    return Hint::none;
}

Hint hintForName (const juce::String& fileName)
{
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();

    if (extension == "flac")
        return Hint::flac;

    if (extension == "ogg")
        return Hint::ogg;

    if (extension == "mp3")
        return Hint::mp3;

    if (extension == "wav" || extension == "bwf" || extension == "aif" || extension == "aiff" || extension == "aifc")
        return Hint::otherAudio;

    return Hint::none;
}

// The order for each hint: mp3 tries MP3, FLAC, Ogg; ogg tries Ogg, FLAC; flac and otherAudio try
// FLAC, Ogg; none tries FLAC, Ogg, MP3. MP3 is thus left out when the name points to another
// format.
juce::OwnedArray<juce::AudioFormat> formatsToTry (Hint hint)
{
    juce::OwnedArray<juce::AudioFormat> formats;

    if (hint == Hint::mp3)
        formats.add (new Mpg123AudioFormat());

    if (hint == Hint::ogg)
        formats.add (new juce::OggVorbisAudioFormat());

    formats.add (new juce::FlacAudioFormat());

    if (hint != Hint::ogg)
        formats.add (new juce::OggVorbisAudioFormat());

    if (hint == Hint::none)
        formats.add (new Mpg123AudioFormat());

    return formats;
}

std::unique_ptr<juce::AudioFormatReader> openCompressed (const std::function<std::unique_ptr<juce::InputStream>()>& openStream,
                                                         juce::int64 streamSize, Hint hint, juce::String& why, bool& beyondBounds)
{
    const auto formats = formatsToTry (hint);
    beyondBounds = false;
    juce::String refusal; // why a reader that knew the stream refused it

    for (auto* format : formats)
    {
        // Each format gets a fresh stream, as the one before may have read some of it.
        auto stream = openStream();

        if (stream == nullptr)
            break;

        // With false, a format that refuses leaves the stream to us, and the unique_ptr frees it.
        // On success the reader owns it, so it must be released below or it would be deleted
        // twice.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));

        if (reader == nullptr)
        {
            if (dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr && juce::oggVorbisRefusal().isNotEmpty())
                refusal = "the Ogg Vorbis file is not read: " + juce::oggVorbisRefusal();

            if (auto* mp3 = dynamic_cast<Mpg123AudioFormat*> (format); mp3 != nullptr && mp3->refusal.isNotEmpty())
                refusal = "the MP3 file is not read: " + mp3->refusal;

            continue;
        }

        stream.release(); // the reader's now

        const auto verdict = checkOutsideAudioHeader (*reader, streamSize);

        // A header beyond the bounds ends the search: the format was recognised, so no other one
        // is tried.
        if (verdict.failed())
        {
            why = verdict.getErrorMessage();
            beyondBounds = true;
            return {};
        }

        return reader;
    }

    why = refusal.isNotEmpty() ? refusal : juce::String ("no reader accepts the file");
    return {};
}

// Passes blocks to take until the length is reached, a read fails or take returns false. With
// 10000 frames from 0, the blocks are 4096, 4096 and 1808. A negative start counts as 0, and one
// at or past the end gives no block.
void readFrames (juce::AudioFormatReader& reader, juce::int64 start,
                 const std::function<bool (const juce::AudioBuffer<float>& block, int frames)>& take)
{
    juce::AudioBuffer<float> block ((int) reader.numChannels, blockFrames);

    for (auto position = juce::jmax ((juce::int64) 0, start); position < reader.lengthInSamples;)
    {
        const auto frames = (int) juce::jmin ((juce::int64) blockFrames, reader.lengthInSamples - position);

        // As a reader of floats is read into a buffer: the same samples the clip would get.
        // A read that says it failed ends the frames: the reader on the other side
        // then fails, rather than taking the silence it was given as audio.
        if (! reader.read (&block, 0, frames, position, true, true) || ! take (block, frames))
            return;

        position += frames;
    }
}

// Every path returns 0: a refusal is told through the reply on the socket, not through the result.
int serve (int fileFd, int socketFd, Hint hint)
{
    struct stat info;

    // Asks the open descriptor rather than a path, so the file checked is the one read.
    if (fstat (fileFd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const auto reply = refusal ("not a regular file", false);
        writeWholeToDescriptor (socketFd, reply.getData(), reply.getSize());
        return 0;
    }

    const auto size = (juce::int64) info.st_size;
    const auto descriptor = std::make_shared<SharedDescriptor> (fileFd);
    juce::String why;
    bool beyondBounds = false;
    const auto reader = openCompressed ([descriptor, size] { return openDescriptorStream (descriptor, size); }, size, hint, why,
                                        beyondBounds);

    if (reader == nullptr)
    {
        const auto reply = refusal (why, beyondBounds);
        writeWholeToDescriptor (socketFd, reply.getData(), reply.getSize());
        return 0;
    }

    const auto reply = header (*reader);

    if (! writeWholeToDescriptor (socketFd, reply.getData(), reply.getSize()))
        return 0;

    // One command byte, then the first frame wanted as eight little-endian bytes. If the other
    // side closes without asking, nothing is decoded.
    std::uint8_t request[9] = {};

    if (! readWholeFromDescriptor (socketFd, request, sizeof (request)) || request[0] != readRequest)
        return 0;

    const auto start = (juce::int64) juce::ByteOrder::littleEndianInt64 (request + 1);

    std::vector<float> interleaved ((size_t) blockFrames * reader->numChannels);
    const auto channels = (int) reader->numChannels;

    readFrames (*reader, start, [&] (const juce::AudioBuffer<float>& block, int frames)
                {
                    for (int c = 0; c < channels; ++c)
                    {
                        const auto* source = block.getReadPointer (c);

                        for (int i = 0; i < frames; ++i)
                            interleaved[(size_t) (i * channels + c)] = source[i];
                    }

                    // Frames go out raw, with no size or end mark. A failed write returns false,
                    // which stops the decoding.
                    return writeWholeToDescriptor (socketFd, interleaved.data(), (size_t) frames * (size_t) channels * sizeof (float));
                });

    return 0;
}
//==============================================================================
DecodedFrames::DecodedFrames (int numChannels, juce::int64 length)
    : channels (juce::jmax (1, numChannels)),
      capacity (juce::jlimit ((juce::int64) 1, juce::jmax ((juce::int64) 1, maxFloats / channels), length))
{
}

// Empties the window without touching the ring: with first equal to next, no old frame counts as
// held.
void DecodedFrames::restartAt (juce::int64 frame) noexcept
{
    first = next = frame;
}

namespace
{
std::atomic<juce::int64> decodedFloatsHeld { 0 };
} // namespace

DecodedFrames::~DecodedFrames()
{
    freeRing();
}

juce::int64 DecodedFrames::floatsHeld() noexcept
{
    return decodedFloatsHeld.load();
}

// Swapping with an empty vector gives the memory back, which clear would not. A second call, as
// when the destructor follows release, subtracts 0.
void DecodedFrames::freeRing() noexcept
{
    decodedFloatsHeld -= (juce::int64) ring.size();
    std::vector<float>().swap (ring);
}

void DecodedFrames::release() noexcept
{
    freeRing();
    first = next = 0;
}

float* DecodedFrames::space (int wanted, int& frames)
{
    // Sized when the first frames arrive: a reader that is never read costs nothing.
    if (ring.empty())
    {
        ring.resize ((size_t) (capacity * channels));
        // Added after the resize, so an allocation that throws leaves the total unchanged.
        decodedFloatsHeld += (juce::int64) ring.size();
    }

    // Only the run up to the ring's end is offered: with capacity 10, next 8 and 5 wanted, frames
    // becomes 2. The caller asks again for the rest. Once the ring is full, this room holds the
    // oldest frames.
    const auto slot = next % capacity;
    frames = (int) juce::jmin ((juce::int64) wanted, capacity - slot);
    return ring.data() + slot * channels;
}

void DecodedFrames::received (int frames) noexcept
{
    next += frames;
    // Frames that were overwritten leave the window: with capacity 10 and next 13, first is at
    // least 3.
    first = juce::jmax (first, next - capacity);
}

// The range must lie within the window, which only debug builds check. Channels beyond the decoded
// ones are left untouched.
void DecodedFrames::copyTo (juce::int64 frame, int count, int* const* destSamples, int numDestChannels, int offset) const noexcept
{
    jassert (frame >= first && frame + count <= next);

    for (int c = 0; c < juce::jmin (numDestChannels, channels); ++c)
    {
        // The framework passes float samples through int pointers, so the bits are written as
        // floats, not converted.
        auto* dest = reinterpret_cast<float*> (destSamples[c]);

        if (dest == nullptr)
            continue;

        for (int i = 0; i < count; ++i)
            dest[offset + i] = ring[(size_t) (((frame + i) % capacity) * channels + c)];
    }
}
} // namespace OutsideAudioDecoder
