#include "core/OutsideAudio.h"

#include "core/BlockReadStream.h"
#include "core/DecoderProcess.h"
#include "core/OutsideFiles.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using OutsideAudioDecoder::Hint;
using OutsideAudioDecoder::SharedDescriptor;

// Frames taken from the decoder at a time.
constexpr int receiveFrames = 4096;

// The largest stream of bytes the format adapter copies for a reader.
constexpr juce::int64 maxStreamBytes = (juce::int64) 256 * 1024 * 1024;

using Refusal = OutsideAudioVerdict::Refusal;

void refuseOutsideAudio (OutsideAudioVerdict* verdict, Refusal refusal, const juce::String& why)
{
    if (verdict != nullptr)
        *verdict = { refusal, why };
}

// Text from a file or a decoder as the framework's strings may hold it: valid
// UTF-8 as it is, anything else with only its ASCII. The framework steps through
// a string's characters by their lead bytes, so a cut sequence at its end would
// have every later reader of it (a tree, a saved state) read past it.
juce::String outsideText (const char* bytes, size_t size)
{
    if (juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return juce::String::fromUTF8 (bytes, (int) size);

    juce::String ascii;
    ascii.preallocateBytes (size);

    for (size_t i = 0; i < size && bytes[i] != 0; ++i)
        if ((unsigned char) bytes[i] < 0x80)
            ascii += (juce::juce_wchar) bytes[i];

    return ascii;
}

juce::String outsideText (const juce::String& text)
{
    // The bytes as stored, counted without stepping through characters.
    const auto* bytes = text.toRawUTF8();
    return outsideText (bytes, std::strlen (bytes));
}

//==============================================================================
// The framework's WAV or AIFF reader, mended, behind the outside reader's face.
// Its length is what the file can hold, the one length every user of the reader
// sees: a header that claims more is read up to there, and no further. A read
// that its thread's stop cut short has failed.
class LocalReader : public OutsideAudioReader
{
public:
    LocalReader (std::unique_ptr<juce::AudioFormatReader> r, const BlockReadStream& s, juce::int64 fileSize)
        : OutsideAudioReader (nullptr, r->getFormatName()), reader (std::move (r)), stream (s)
    {
        sampleRate = reader->sampleRate;
        bitsPerSample = reader->bitsPerSample;
        lengthInSamples = outsideAudioFramesToRead (*reader, fileSize);
        numChannels = reader->numChannels;
        usesFloatingPointData = reader->usesFloatingPointData;

        const auto& keys = reader->metadataValues.getAllKeys();
        const auto& values = reader->metadataValues.getAllValues();

        // Added at once: a value set at a time looks through all set before it.
        std::map<juce::String, juce::String> kept;

        for (int i = 0; i < keys.size() && i < OutsideAudioDecoder::maxMetadataPairs; ++i)
            kept[outsideText (keys[i])] = outsideText (values[i]);

        metadataValues.addMap (kept);
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (reader->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples)
            && ! stream.wasStopped())
            return true;

        failed = true;
        return false;
    }

    juce::AudioChannelSet getChannelLayout() override { return reader->getChannelLayout(); }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    const BlockReadStream& stream; // owned by reader
};

//==============================================================================
juce::CriticalSection openWatcherLock;
std::function<void (const juce::File&)> openWatcher; // guarded by openWatcherLock
std::function<void()> startWatcher;                  // guarded by openWatcherLock

std::unique_ptr<DecoderProcess> startDecoder (int fileFd, Hint hint, juce::String& why)
{
    {
        const juce::ScopedLock sl (openWatcherLock);

        if (startWatcher)
            startWatcher();
    }

    return DecoderProcess::start (fileFd, { OutsideAudioDecoder::hintArgument (hint) }, why);
}

// What the decoder says of the file before its frames.
struct DecoderHeader
{
    double sampleRate = 0.0;
    unsigned int numChannels = 0, bitsPerSample = 0;
    juce::int64 lengthInSamples = 0;
    juce::String formatName;
    juce::StringPairArray metadata;
};

std::atomic<int> stallMsInForce { decoderStallMs };

// The decoder may send nothing for the stall bound; a thread asked to stop waits no more.
bool receiveFrom (DecoderProcess& process, void* data, size_t size)
{
    DecoderProcess::Wait wait;
    wait.stallMs = stallMsInForce.load();
    return process.receive (data, size, wait);
}

template <typename Value>
bool receiveValue (DecoderProcess& process, Value& value)
{
    return receiveFrom (process, &value, sizeof (value));
}

bool receiveText (DecoderProcess& process, juce::uint32 size, juce::uint32 maxSize, juce::String& text)
{
    if (size > maxSize)
        return false;

    std::vector<char> bytes (size);

    if (! receiveFrom (process, bytes.data(), size))
        return false;

    text = outsideText (bytes.data(), size);
    return true;
}

// Reads the decoder's answer, held to the protocol's bounds: a decoder that a
// file made misbehave is read as carefully as the file. False with the verdict set
// when it refused the file, broke off or said what no decoder says.
bool receiveHeader (DecoderProcess& process, DecoderHeader& header, OutsideAudioVerdict& verdict)
{
    using namespace OutsideAudioDecoder;

    juce::uint32 magic = 0;
    juce::uint8 status = 0;
    verdict = { Refusal::unreadable, "the decoder's answer broke off" };

    if (! receiveValue (process, magic) || magic != replyMagic || ! receiveValue (process, status))
    {
        verdict.why = "the decoder ended without an answer";
        return false;
    }

    if (status != replyAccepted)
    {
        juce::uint16 size = 0;
        juce::String why;

        if (receiveValue (process, size) && receiveText (process, size, maxReasonBytes, why))
            verdict.why = why;

        if (status == replyBeyondBounds)
            verdict.refusal = Refusal::beyondBounds;

        return false;
    }

    juce::uint32 channels = 0, bits = 0, numPairs = 0;
    juce::uint8 nameSize = 0;

    if (! receiveValue (process, header.sampleRate) || ! receiveValue (process, channels) || ! receiveValue (process, bits)
        || ! receiveValue (process, header.lengthInSamples) || ! receiveValue (process, nameSize)
        || ! receiveText (process, nameSize, maxFormatNameBytes, header.formatName) || ! receiveValue (process, numPairs)
        || numPairs > (juce::uint32) maxMetadataPairs)
        return false;

    header.numChannels = channels;
    header.bitsPerSample = bits;
    juce::uint32 metadataBytes = 0;

    for (juce::uint32 i = 0; i < numPairs; ++i)
    {
        juce::uint16 keySize = 0;
        juce::uint32 valueSize = 0;
        juce::String key, value;

        if (! receiveValue (process, keySize) || ! receiveText (process, keySize, maxMetadataKeyBytes, key)
            || ! receiveValue (process, valueSize) || valueSize > (juce::uint32) maxMetadataBytes - metadataBytes
            || ! receiveText (process, valueSize, (juce::uint32) maxMetadataBytes, value))
            return false;

        metadataBytes += keySize + valueSize;
        header.metadata.set (key, value);
    }

    verdict = {};
    return true;
}

// A compressed file read through the decoder program. Frames come in order from
// where the first read starts and are kept as they come (DecodedFrames): a read
// that goes back into them is served from there, one before them starts the
// decoder again. Once the last frame has come, the decoder has nothing more to
// give and is let go (ended, reaped, its socket closed) at once, not when the
// reader goes: a reader kept after its read (the overview's, the preview's)
// holds no process. Where the frames kept are the whole file, the file is let
// go too. Otherwise the frames of the file's end stay for the reads that follow,
// however small (a thumbnail reads 20 frames at a time), until a read has taken
// the file's last frame: a reader that reads in order has the decoder start once.
class DecoderReader : public OutsideAudioReader
{
public:
    DecoderReader (std::shared_ptr<SharedDescriptor> d, Hint h, std::unique_ptr<DecoderProcess> p, const DecoderHeader& header)
        : OutsideAudioReader (nullptr, header.formatName), descriptor (std::move (d)), hint (h), process (std::move (p)),
          frames ((int) header.numChannels, header.lengthInSamples)
    {
        sampleRate = header.sampleRate;
        numChannels = header.numChannels;
        bitsPerSample = header.bitsPerSample;
        lengthInSamples = header.lengthInSamples;
        usesFloatingPointData = true; // the decoder sends floats
        metadataValues = header.metadata;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (! failed.load() && read (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
        {
            if (startSampleInFile + numSamples >= lengthInSamples)
                releaseFinishedEnd();

            return true;
        }

        // Whatever the decoder did not send is silence, and the read says it failed.
        failed = true;
        process.reset();

        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                juce::zeromem (destSamples[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

        return false;
    }

private:
    bool read (int* const* destSamples, int numDestChannels, int offset, juce::int64 start, int numSamples)
    {
        while (numSamples > 0)
        {
            if (start >= frames.start() && start < frames.end())
            {
                const auto n = (int) juce::jmin ((juce::int64) numSamples, frames.end() - start);
                frames.copyTo (start, n, destSamples, numDestChannels, offset);
                start += n;
                offset += n;
                numSamples -= n;
                continue;
            }

            // Frames ahead of those held arrive in order; others need the decoder anew.
            if (! (streaming && start >= frames.end()) && ! startAt (start))
                return false;

            if (! receive())
                return false;
        }

        return true;
    }

    // The decoder sends frames from start on.
    bool startAt (juce::int64 start)
    {
        if (streaming || process == nullptr)
        {
            // Started again for a read that goes back, with the same file.
            OutsideAudioVerdict verdict;
            DecoderHeader header;
            if (descriptor == nullptr)
                return false;

            process = startDecoder (descriptor->fd, hint, verdict.why);

            if (process == nullptr || ! receiveHeader (*process, header, verdict) || header.numChannels != numChannels
                || header.lengthInSamples != lengthInSamples)
                return false;
        }

        std::uint8_t request[9] = { OutsideAudioDecoder::readRequest };
        const auto littleEndianStart = juce::ByteOrder::swapIfBigEndian ((juce::uint64) start);
        std::memcpy (request + 1, &littleEndianStart, sizeof (littleEndianStart));

        if (! process->send (request, sizeof (request)))
            return false;

        streaming = true;
        frames.restartAt (start);
        return true;
    }

    // Takes the next frames the decoder sends, as many as fit before the ring wraps.
    bool receive()
    {
        int n = 0;
        const auto wanted = (int) juce::jmin ((juce::int64) receiveFrames, lengthInSamples - frames.end());
        auto* into = frames.space (wanted, n);

        if (n <= 0 || ! receiveFrom (*process, into, (size_t) n * numChannels * sizeof (float)))
            return false;

        frames.received (n);

        if (frames.end() >= lengthInSamples)
            letDecoderGo();

        return true;
    }

    // The decoder has sent its last frame and ends: it is reaped now, with its socket.
    void letDecoderGo()
    {
        process.reset();
        streaming = false;

        // Every frame is held: nothing more is read of the file.
        if (frames.start() == 0)
            descriptor.reset();
    }

    // Once a read has taken the last of them, the frames of a file's end that the
    // decoder no longer runs for: a reader that read in order is done with them,
    // and one that goes back starts the decoder again all the same.
    void releaseFinishedEnd() noexcept
    {
        if (process == nullptr && frames.start() > 0 && frames.end() >= lengthInSamples)
            frames.release();
    }

    std::shared_ptr<SharedDescriptor> descriptor; // none once every frame is held
    const Hint hint;
    std::unique_ptr<DecoderProcess> process;
    bool streaming = false;
    OutsideAudioDecoder::DecodedFrames frames;
};

//==============================================================================
// A WAV or AIFF reader of the file; none when neither reads it, or when the
// thread was asked to stop meanwhile (the stream then ended early).
std::unique_ptr<OutsideAudioReader> openLocally (const std::shared_ptr<SharedDescriptor>& descriptor, juce::int64 size)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    for (auto* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
    {
        auto stream = std::make_unique<BlockReadStream> (descriptor, size);
        const auto& reading = *stream;
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

        if (juce::Thread::currentThreadShouldExit())
            return {};

        if (reader != nullptr)
            return std::make_unique<LocalReader> (std::move (reader), reading, size);
    }

    return {};
}

// Whether the file starts as a RIFF, RF64 or IFF container does.
bool isUncompressedContainer (const std::shared_ptr<SharedDescriptor>& descriptor, juce::int64 size)
{
    char start[4] = {};
    auto stream = OutsideAudioDecoder::openDescriptorStream (descriptor, size);

    if (stream->read (start, 4) != 4)
        return false;

    const juce::String magic (start, 4);
    return magic == "RIFF" || magic == "RF64" || magic == "FORM";
}

std::unique_ptr<OutsideAudioReader> openDescribedAudio (const std::shared_ptr<SharedDescriptor>& descriptor, const juce::String& name,
                                          OutsideAudioVerdict* verdict)
{
    struct stat info;

    if (fstat (descriptor->fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, "not a regular file");
        return {};
    }

    const auto size = (juce::int64) info.st_size;
    std::unique_ptr<OutsideAudioReader> reader = openLocally (descriptor, size);

    // Its owner is ending the thread: no decoder is started, and what was opened is dropped.
    if (juce::Thread::currentThreadShouldExit())
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, "the opening was stopped");
        return {};
    }

    // A WAV or AIFF container that its reader refused holds nothing the decoders read.
    if (reader == nullptr && isUncompressedContainer (descriptor, size))
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, "no reader accepts the file");
        return {};
    }

    if (reader == nullptr)
    {
        const auto hint = OutsideAudioDecoder::hintForName (name);
        OutsideAudioVerdict failure { Refusal::unreadable, {} };
        DecoderHeader header;
        auto process = startDecoder (descriptor->fd, hint, failure.why);

        if (process == nullptr || ! receiveHeader (*process, header, failure))
        {
            refuseOutsideAudio (verdict, failure.refusal, failure.why);
            return {};
        }

        reader = std::make_unique<DecoderReader> (descriptor, hint, std::move (process), header);
    }

    // The decoder checked its header too; a decoder a file made misbehave is not trusted.
    const auto checked = checkOutsideAudioHeader (*reader, size);

    if (checked.failed())
    {
        refuseOutsideAudio (verdict, Refusal::beyondBounds, checked.getErrorMessage());
        return {};
    }

    return reader;
}
} // namespace

void setDecoderStallMs (int ms)
{
    stallMsInForce = ms > 0 ? ms : decoderStallMs;
}

juce::File outsideAudioDecoderProgram()
{
    return decoderProgram();
}

std::unique_ptr<OutsideAudioReader> openOutsideAudio (const juce::File& file, OutsideAudioVerdict* verdict)
{
    {
        const juce::ScopedLock sl (openWatcherLock);

        if (openWatcher)
            openWatcher (file);
    }

    if (file.getFullPathName().isEmpty())
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, "no file");
        return {};
    }

    // Opened without waiting and checked as opened: a FIFO named like audio would
    // hold a blocking open until someone writes to it.
    const auto fd = privateDescriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));

    if (fd < 0)
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, file.exists() ? "the file cannot be opened" : "no such file");
        return {};
    }

    return openDescribedAudio (std::make_shared<SharedDescriptor> (fd), file.getFileName(), verdict);
}

std::unique_ptr<OutsideAudioReader> openOutsideAudio (const juce::MemoryBlock& bytes, const juce::String& name,
                                                      OutsideAudioVerdict* verdict)
{
    // A file in memory only, so the decoder reads the bytes as it reads a file.
    const auto fd = privateDescriptor (memfd_create ("kettlerun-outside-audio", MFD_CLOEXEC));

    if (fd < 0)
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, "no room for the bytes");
        return {};
    }

    const auto descriptor = std::make_shared<SharedDescriptor> (fd);

    if (! writeWholeToDescriptor (fd, bytes.getData(), bytes.getSize()))
    {
        refuseOutsideAudio (verdict, Refusal::unreadable, "no room for the bytes");
        return {};
    }

    return openDescribedAudio (descriptor, name, verdict);
}

//==============================================================================
void watchOutsideAudioOpens (std::function<void (const juce::File&)> watcher)
{
    const juce::ScopedLock sl (openWatcherLock);
    openWatcher = std::move (watcher);
}

void watchOutsideAudioDecoderStarts (std::function<void()> watcher)
{
    const juce::ScopedLock sl (openWatcherLock);
    startWatcher = std::move (watcher);
}

void useOutsideAudioDecoderProgram (const juce::File& program)
{
    useDecoderProgram (program);
}

OutsideAudioFormat::OutsideAudioFormat()
    : juce::AudioFormat ("Outside audio", juce::StringArray { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".mp3" })
{
}

juce::AudioFormatReader* OutsideAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> stream (sourceStream);
    std::unique_ptr<OutsideAudioReader> reader;

    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (sourceStream))
    {
        reader = openOutsideAudio (fileStream->getFile());
    }
    else if (sourceStream != nullptr)
    {
        juce::MemoryBlock bytes;
        const auto total = sourceStream->getTotalLength();

        if (total <= maxStreamBytes)
        {
            sourceStream->readIntoMemoryBlock (bytes, (ssize_t) maxStreamBytes + 1);

            if ((juce::int64) bytes.getSize() <= maxStreamBytes)
                reader = openOutsideAudio (bytes, {});
        }
    }

    // The reader reads the file or the bytes itself; the stream is done with.
    if (reader == nullptr && ! deleteStreamIfOpeningFails)
        stream.release();

    return reader.release();
}

void OutsideAudioFormat::registerWith (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new OutsideAudioFormat(), true);
}
