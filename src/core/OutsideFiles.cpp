/*
 * Decides whether an outside path may be opened and whether an audio header fits its file, and
 * does the descriptor reading and writing beneath. A path is first judged by name in kindOfFile,
 * then openRegularFileForReading judges the opened descriptor again. A reader's header goes
 * through checkOutsideAudioHeader, whose length rule rests on maxFramesIn, while
 * checkOutsideAudioLength holds a frame count to the limit before and after rate conversion. The
 * free functions share no state; a DescriptorStream keeps its own position and counts.
 */
#include "core/OutsideFiles.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
#endif

namespace
{
bool isControlCharacter (juce::juce_wchar c)
{
    // 0xa0, the no-break space, is the first character past the second range and passes.
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// What the smallest frame of each compressed format can hold: FLAC packs up to 65535
// samples of a constant signal into about 12 bytes, Vorbis up to 4096 into a one-byte
// packet, MP3 1152 into some 30 bytes. A header that declares more than this per byte
// of file lies about its length.
constexpr juce::int64 maxSamplesPerCompressedByte = 8192;

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    // Told by how the reader's format name starts; a reader with another name is held to the bound
    // for compressed audio.
    const auto format = reader.getFormatName();
    return format.startsWith ("WAV") || format.startsWith ("AIFF");
}

// The most sample frames a file of this size can hold in the reader's format.
juce::int64 maxFramesIn (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    if (isUncompressed (reader))
    {
        // Bits round up to whole bytes: 2 channels of 24 bits take 2 * ((24 + 7) / 8) = 6 bytes,
        // so 6000 bytes hold at most 1000 frames. The header's own bytes are not subtracted, which
        // leaves the bound a little generous.
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);

        // No channels or no bits would divide by zero here; such a header gets the bound below.
        if (bytesPerFrame > 0)
            return fileSize / bytesPerFrame;
    }

    return fileSize * maxSamplesPerCompressedByte;
}
} // namespace

bool isRegularFile (const juce::File& file)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info;
    return file.getFullPathName().isNotEmpty() && stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
#else
    return file.existsAsFile();
#endif
}

bool namesRegularFile (const juce::String& path)
{
    // juce::File is meant for absolute paths, so a relative one is turned away before a File is
    // built from it.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && isRegularFile (juce::File (path));
}

FileKind kindOfFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return FileKind::missing;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info;

    // lstat describes the name itself; only for a link does stat then overwrite info with the
    // target. A link that is broken or loops therefore counts as missing.
    if (::lstat (path.toRawUTF8(), &info) != 0 || (S_ISLNK (info.st_mode) && ::stat (path.toRawUTF8(), &info) != 0))
        return FileKind::missing;

    return S_ISREG (info.st_mode) ? FileKind::regular : S_ISDIR (info.st_mode) ? FileKind::folder : FileKind::other;
#else
    return file.isDirectory() ? FileKind::folder : file.existsAsFile() ? FileKind::regular : FileKind::missing;
#endif
}

juce::String describeNotRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return {};

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info;

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return {};

    // Kept now, because the stat below overwrites info with the target's details.
    const auto isLink = S_ISLNK (info.st_mode);

    // errno is read straight after the failed stat, before another call can change it. ENOTDIR
    // means that a part of the target's path is no folder, so it leads nowhere just as ENOENT
    // does.
    if (isLink && ::stat (path.toRawUTF8(), &info) != 0)
        return errno == ELOOP ? "a link loop" : errno == ENOENT || errno == ENOTDIR ? "a link that leads nowhere"
                                                                                    : "a link that cannot be followed";

    if (S_ISREG (info.st_mode))
        return {};

    // The "a" put in front below has to fit each of these words, so a new kind needs one that
    // takes "a", not "an".
    const juce::String kind = S_ISDIR (info.st_mode)                              ? "folder"
                              : S_ISFIFO (info.st_mode)                           ? "FIFO"
                              : S_ISSOCK (info.st_mode)                           ? "socket"
                              : S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode) ? "device"
                                                                                  : "special file";
    return (isLink ? "a link to a " : "a ") + kind;
#else
    return file.existsAsFile() || ! file.exists() ? juce::String() : juce::String ("a folder");
#endif
}

juce::Array<juce::File> listEntriesEndingWith (const juce::File& folder, const juce::String& suffix)
{
    juce::Array<juce::File> found;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());

    // A folder that is gone or cannot be read gives an empty list, the same as one without
    // matches.
    if (dir == nullptr)
        return found;

    while (const auto* entry = ::readdir (dir))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);

        // The folder's entries for itself and its parent must be dropped by name: an empty suffix,
        // or ".", would match both.
        if (name != "." && name != ".." && name.endsWith (suffix))
            found.add (folder.getChildFile (name));
    }

    ::closedir (dir);
#else
    found = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*" + suffix);
    // The wildcard search may ignore letter case, so each name is tested again exactly.
    found.removeIf ([&suffix] (const juce::File& f) { return ! f.getFileName().endsWith (suffix); });
#endif

    // readdir promises no order, so the sort is what makes the result repeatable.
    found.sort();
    return found;
}

int openRegularFileForReading (const juce::File& file, bool* notRegular)
{
    const auto kind = kindOfFile (file);

    // Set before the early return, so a caller that gets -1 can tell a folder or a FIFO from a
    // name that is gone.
    if (notRegular != nullptr)
        *notRegular = kind != FileKind::regular && kind != FileKind::missing;

    if (kind != FileKind::regular)
        return -1;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // The name may lead elsewhere by now: O_NONBLOCK keeps the open from waiting for a FIFO's
    // writer, and O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    // notRegular stays false here, since the name was seen to lead to a regular file.
    if (fd < 0)
        return -1;

    // fstat asks about the open descriptor, which a change of the name can no longer affect. The
    // descriptor is closed on refusal, as the caller gets only -1.
    if (struct stat info; ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        if (notRegular != nullptr)
            *notRegular = true;

        ::close (fd);
        return -1;
    }

    // Reads of a regular file never wait anyway; the flag goes so nothing reads it as a pipe's.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
#else
    return -1;
#endif
}

juce::int64 outsideAudioFramesToRead (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    const auto declared = reader.lengthInSamples;
    // A 16-bit stereo WAV that declares 44100 frames in 88200 bytes is read up to 88200 / 4 =
    // 22050. A compressed file's length is not trimmed, so checkOutsideAudioHeader can refuse it.
    return isUncompressed (reader) ? juce::jmin (declared, maxFramesIn (reader, fileSize)) : declared;
}

juce::Result checkOutsideAudioHeader (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    const auto fileRate = reader.sampleRate;
    // Already trimmed for WAV and AIFF, so the last check below can refuse only compressed files.
    const auto length = outsideAudioFramesToRead (reader, fileSize);

    // Written as a negated comparison so that a NaN rate fails too.
    if (! (fileRate > 0.0 && std::isfinite (fileRate)) || reader.numChannels < 1 || length < 0)
        return juce::Result::fail ("the file's header is invalid");

    if (reader.numChannels > (unsigned int) maxOutsideAudioChannels)
        return juce::Result::fail ("the header declares " + juce::String (reader.numChannels) + " channels, more than the limit of "
                                   + juce::String (maxOutsideAudioChannels));

    if (fileRate < minOutsideAudioRate || fileRate > maxOutsideAudioRate)
        return juce::Result::fail ("the header declares a rate of " + juce::String (fileRate) + " Hz, outside "
                                   + juce::String (minOutsideAudioRate) + " to " + juce::String (maxOutsideAudioRate) + " Hz");

    const auto bits = (int) reader.bitsPerSample;
    // Only WAV and AIFF are held to these sizes: 20 bits pass in a FLAC file but not in a WAV.
    const bool pcmBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;

    if (bits < 1 || bits > maxOutsideAudioBits || (isUncompressed (reader) && ! pcmBits))
        return juce::Result::fail ("the header declares " + juce::String (bits) + " bits per sample");

    if (length > maxFramesIn (reader, fileSize))
        return juce::Result::fail ("the header declares " + juce::String (length) + " samples, more than the file's "
                                   + juce::String (fileSize) + " bytes can hold");

    return juce::Result::ok();
}

juce::Result checkOutsideAudioLength (juce::int64 frames, double fileRate, double targetRate)
{
    const auto rate = targetRate > 0.0 ? targetRate : fileRate;
    // Both lengths count: 32,000,000 frames at 44100 Hz fit as read, but at 48000 Hz they become
    // 34,829,932, over the limit of 33,554,432. fileRate is a divisor and is taken to be positive.
    const auto converted = rate != fileRate ? std::ceil (rate * (double) frames / fileRate) : (double) frames;

    if ((double) frames > (double) maxOutsideAudioSamples || converted > (double) maxOutsideAudioSamples)
        return juce::Result::fail ("the clip would be " + juce::String ((juce::int64) juce::jmax ((double) frames, converted))
                                   + " samples long, more than the limit of " + juce::String (maxOutsideAudioSamples));

    return juce::Result::ok();
}

bool holdsControlCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isControlCharacter (*p))
            return true;

    return false;
}

juce::String withoutControlCharacters (const juce::String& text)
{
    if (! holdsControlCharacters (text))
        return text;

    juce::String kept;
    // The result can only be shorter than text, so this room is enough and appending need not grow
    // it.
    kept.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControlCharacter (*p))
            kept += *p;

    return kept;
}

juce::String decodedOutsidePath (const juce::URL& url)
{
    const auto escaped = url.getSubPath (false);

    // Has to come before decoding, since holdsControlCharacters would never see past the NUL.
    // "%2500" passes: decoded once, it is the plain text "%00".
    if (escaped.containsIgnoreCase ("%00"))
        return {};

    const auto decoded = juce::URL::removeEscapeChars (escaped);
    return holdsControlCharacters (decoded) ? juce::String() : decoded;
}

DescriptorStream::DescriptorStream (int descriptor, juce::int64 size, std::shared_ptr<const void> keep)
    : keepOpen (std::move (keep)), fd (descriptor), length (size)
{
}

bool DescriptorStream::setPosition (juce::int64 newPosition)
{
    // A position out of range is moved, not refused: 500 in a stream of 100 bytes becomes 100, and
    // the result is still true.
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}

int DescriptorStream::read (void* destBuffer, int maxBytesToRead)
{
    // With length 100 and position 90, a request for 64 bytes wants 10. A negative request is
    // raised to 0 before the cast to size_t, which would make it huge.
    const auto wanted = (size_t) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) maxBytesToRead, length - position));
    size_t got = 0;

    while (got < wanted)
    {
        // position moves only after the loop, so each further call adds got to both the buffer and
        // the file offset.
        const auto n = ::pread (fd, static_cast<char*> (destBuffer) + got, wanted - got, (off_t) (position + (juce::int64) got));

        if (n < 0 && errno == EINTR)
            continue;

        // Zero means the file ends before length, a negative value that it failed; what was read
        // until then is still returned.
        if (n <= 0)
            break;

        got += (size_t) n;
    }

    position += (juce::int64) got;
    bytesRead += (juce::int64) got;
    ++reads;
    return (int) got;
}

bool writeWholeToDescriptor (int fd, const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*> (data);

    // A call may take fewer bytes than asked, as sockets and pipes do, so the loop goes on with
    // the rest. A size of 0 succeeds without a call.
    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        bytes += n;
        size -= (size_t) n;
    }

    return true;
}

bool readWholeFromDescriptor (int fd, void* data, size_t size) noexcept
{
    auto* bytes = static_cast<char*> (data);

    while (size > 0)
    {
        const auto n = ::read (fd, bytes, size);

        if (n < 0 && errno == EINTR)
            continue;

        // Zero is the end, such as a socket closed by the other side. Bytes that came earlier are
        // already in data, so after false its content is incomplete.
        if (n <= 0)
            return false;

        bytes += n;
        size -= (size_t) n;
    }

    return true;
}
