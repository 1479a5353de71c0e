// What a file from outside (a state, a pack, a download, a user's choice) must be
// before anything opens it, and the bounds its audio is held to. Any thread.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>

// Longest audio read from a file, in samples per channel, before and after conversion
// to the host rate: 2^25 (12.7 minutes at 44.1 kHz; 256 MiB as two channels of float).
constexpr juce::int64 maxOutsideAudioSamples = (juce::int64) 1 << 25;

// Bounds of any header of outside audio, whatever it is read for: channels (a 7th-order
// ambisonic recording has 64), the rate, in hertz, and the bits of a sample (8, 16, 24 or
// 32 for WAV and AIFF, where float data is 32-bit).
constexpr int maxOutsideAudioChannels = 64;
constexpr double minOutsideAudioRate = 1000.0;
constexpr double maxOutsideAudioRate = 768000.0;
constexpr int maxOutsideAudioBits = 32;

// Whether the file is a regular file, symbolic links followed. A FIFO, a device, a
// socket or a folder is not: opening or reading one can block for good or never end,
// and a thread stuck there keeps its owner from being destroyed.
bool isRegularFile (const juce::File& file);

// An absolute path that names a regular file.
bool namesRegularFile (const juce::String& path);

// What a name leads to, links followed, without opening it.
enum class FileKind
{
    missing,
    regular,
    folder,
    other // a FIFO, a device or a socket
};

FileKind kindOfFile (const juce::File& file);

// What a name that is no regular file leads to, for a log line: "a FIFO", "a socket",
// "a device", "a folder", "a link to a socket" (and so on), "a link that leads nowhere",
// "a link loop". Empty for a regular file (links followed) and for a name that is gone.
// Looks at the name only (lstat, stat): nothing is opened.
juce::String describeNotRegularFile (const juce::File& file);

// The entries directly in folder whose name ends in suffix (in this letter case),
// whatever each is, in name order: read from the folder's own listing and neither
// followed nor opened, so a socket, a FIFO, a link that leads nowhere or a link loop
// is listed as a file is (the framework's walk takes a socket for a folder and passes
// a broken link over as if it were missing).
juce::Array<juce::File> listEntriesEndingWith (const juce::File& folder, const juce::String& suffix);

// Opens a regular file for reading without ever waiting on what the name leads to:
// the name is looked at first (lstat, and stat for a link's target), so a FIFO, a
// device or a socket is never opened at all, and what the open (which does not block)
// gave is looked at again (fstat), so one put in the file's place meanwhile is refused
// too. Links are followed. The descriptor (close-on-exec), or -1; notRegular, when
// given, then says whether the name leads to something other than a regular file.
int openRegularFileForReading (const juce::File& file, bool* notRegular = nullptr);

// The frames worth reading: a WAV or AIFF file cut short (a download or a recording
// that ended early) keeps the header's longer length, and is read up to what it holds.
juce::int64 outsideAudioFramesToRead (const juce::AudioFormatReader& reader, juce::int64 fileSize);

// The header is within the bounds above (channels, rate, bits) and declares no more
// samples than a file of this size can hold. The failure says why.
juce::Result checkOutsideAudioHeader (const juce::AudioFormatReader& reader, juce::int64 fileSize);

// frames at fileRate stay within maxOutsideAudioSamples as read and once converted to
// targetRate (the file's own rate when 0). The failure says why.
juce::Result checkOutsideAudioLength (juce::int64 frames, double fileRate, double targetRate);

// Names from outside (a server's link, a preset, an archive entry) that become file
// names. Control characters (C0, DEL and C1) have no place in one: a newline splits a
// listing, an escape drives the terminal that shows it.
bool holdsControlCharacters (const juce::String& text);
juce::String withoutControlCharacters (const juce::String& text);

// A link's path decoded once, as a name from outside: empty when it holds a control
// character, an escaped NUL included (the decoded text would silently end there).
juce::String decodedOutsidePath (const juce::URL& url);

// A regular file behind a descriptor, size bytes long, read with pread from where the
// stream stands: streams of one descriptor keep positions of their own and never
// disturb each other. A read goes on after a signal cut it short, and gives fewer
// bytes than asked only at the end of size or where the file fails or ends first; a
// position is held to [0, size]. The descriptor stays the caller's, kept open for as
// long as the stream lives by keepOpen when given one. Counts what it reads. One
// thread at a time.
class DescriptorStream : public juce::InputStream
{
public:
    DescriptorStream (int fd, juce::int64 size, std::shared_ptr<const void> keepOpen = {});

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destBuffer, int maxBytesToRead) override;

    // The bytes read from the file, and in how many reads.
    juce::int64 getBytesRead() const noexcept { return bytesRead; }
    juce::int64 getReads() const noexcept { return reads; }

private:
    const std::shared_ptr<const void> keepOpen;
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
    juce::int64 bytesRead = 0, reads = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorStream)
};

// All of size bytes to or from an open descriptor, going on after a signal cut a
// call short; false when the descriptor ends or fails first. Only plain system
// calls: safe in a child before exec and in a signal handler.
bool writeWholeToDescriptor (int fd, const void* data, size_t size) noexcept;
bool readWholeFromDescriptor (int fd, void* data, size_t size) noexcept;
