// The decoder process's side of opening compressed audio from outside (FLAC, Ogg
// Vorbis, MP3). These decoders are the system's libraries (libFLAC, libvorbis,
// libmpg123); a fault in them (a division by zero, a stray write, a loop without
// end) must end only the process that met it, so the plug-in runs them in
// "KettlerunDecoder", a small program beside its module, and reads the decoded
// audio from it (core/OutsideAudio.h has the plug-in's side).
//
// The decoder process gets the file as its descriptor 0 and a socket to the
// plug-in as descriptor 3. It answers with a header (Reply below) and waits for one
// request: a start frame, from which it sends every frame up to the header's
// length as interleaved 32-bit floats, then ends. A closed socket ends it too.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace OutsideAudioDecoder
{
// The header's first bytes, which also tell the protocol's version, and what
// follows them: the file's header (accepted) or a reason (refused).
inline constexpr std::uint32_t replyMagic = 0x3143444b; // "KDC1"
inline constexpr std::uint8_t replyUnreadable = 0, replyAccepted = 1, replyBeyondBounds = 2;

// Bounds of what a reply holds; the plug-in refuses a reply beyond them.
inline constexpr int maxReasonBytes = 512;
inline constexpr int maxFormatNameBytes = 64;
inline constexpr int maxMetadataPairs = 512;
inline constexpr int maxMetadataKeyBytes = 256;
inline constexpr int maxMetadataBytes = 256 * 1024; // keys and values together

// The request that starts the frames: this byte, then the start frame as 8 bytes.
inline constexpr std::uint8_t readRequest = 'R';

// What the file's name suggests: its format's reader is tried first, as a format
// manager would. MP3, whose frames have no header of their own and which a reader
// finds in any noise, is tried only for a file named as MP3 or as no audio
// format at all: a WAV that its reader refused is not read as MP3.
enum class Hint
{
    none,      // no audio format's name: FLAC, Ogg Vorbis, MP3
    flac,      // FLAC, Ogg Vorbis
    ogg,       // Ogg Vorbis, FLAC
    mp3,       // MP3, FLAC, Ogg Vorbis
    otherAudio // named as WAV or AIFF: FLAC, Ogg Vorbis
};

juce::String hintArgument (Hint hint);
Hint hintFromArgument (const juce::String& argument);
Hint hintForName (const juce::String& fileName);

// A file descriptor that the streams reading it share; closed with the last.
struct SharedDescriptor
{
    explicit SharedDescriptor (int descriptor) noexcept : fd (descriptor) {}
    ~SharedDescriptor();
    const int fd;

    JUCE_DECLARE_NON_COPYABLE (SharedDescriptor)
};

// A stream over the file behind a descriptor of size bytes, read with pread so
// that streams of one descriptor do not disturb each other.
std::unique_ptr<juce::InputStream> openDescriptorStream (std::shared_ptr<SharedDescriptor> descriptor, juce::int64 size);

// The compressed formats to try, in order.
juce::OwnedArray<juce::AudioFormat> formatsToTry (Hint hint);

// A reader for a stream of compressed audio, its header held to the bounds of
// outside audio (checkOutsideAudioHeader); none with why set otherwise, and
// beyondBounds telling whether a reader accepted it. Any thread.
std::unique_ptr<juce::AudioFormatReader> openCompressed (const std::function<std::unique_ptr<juce::InputStream>()>& openStream,
                                                         juce::int64 streamSize, Hint hint, juce::String& why, bool& beyondBounds);

// Reads every frame from start to the reader's length in blocks, as floats, and
// hands each block to take, which may stop the read by returning false; a block
// the reader says it could not read ends it before take. Any thread.
void readFrames (juce::AudioFormatReader& reader, juce::int64 start,
                 const std::function<bool (const juce::AudioBuffer<float>& block, int frames)>& take);

// The decoder process's work: serves the file on fileFd through socketFd. The
// process's exit code.
int serve (int fileFd, int socketFd, Hint hint);

// The frames a reader of the decoder process received last, interleaved as they
// came: a read that goes back into them (a waveform drawn pixel by pixel, one
// channel after the other) is served from here rather than by starting the decoder
// again. At most maxFloats floats: the whole of a short file. One thread at a time.
class DecodedFrames
{
public:
    static constexpr juce::int64 maxFloats = (juce::int64) 4 << 20; // 16 MiB

    // For a file of channels and length frames.
    DecodedFrames (int channels, juce::int64 length);
    ~DecodedFrames();

    // The floats that every reader's frames hold in this process, for the checks.
    static juce::int64 floatsHeld() noexcept;

    // The frames held: [start, end).
    juce::int64 start() const noexcept { return first; }
    juce::int64 end() const noexcept { return next; }

    // Forgets every frame; the next one to arrive is frame.
    void restartAt (juce::int64 frame) noexcept;

    // Forgets every frame and frees their room, until frames arrive again.
    void release() noexcept;

    // Where the frames arriving next go, contiguously (up to the ring's end): at
    // most wanted of them, as frames says. received() takes them once written.
    float* space (int wanted, int& frames);
    void received (int frames) noexcept;

    // Copies count frames held from frame on into the channels of a reader's
    // destination (floats) at offset; channels beyond the file's are left alone.
    void copyTo (juce::int64 frame, int count, int* const* destSamples, int numDestChannels, int offset) const noexcept;

private:
    void freeRing() noexcept;

    const int channels;
    const juce::int64 capacity; // frames
    std::vector<float> ring;
    juce::int64 first = 0, next = 0;

    JUCE_DECLARE_NON_COPYABLE (DecodedFrames)
};
} // namespace OutsideAudioDecoder
