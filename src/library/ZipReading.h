// Reads a zip archive's directory record by record, with each entry's name as the raw
// bytes the archive stores, and opens an entry's data as a stream of its unpacked
// bytes. The extraction checks the very names and sizes this reader hands it, so no
// second parser can see the archive differently. Any thread; one reader per thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

struct z_stream_s;

namespace zip_reading
{
struct Entry
{
    std::string name; // as stored: any bytes, NUL included
    juce::uint16 flags = 0, method = 0, dosTime = 0, dosDate = 0;
    juce::uint32 crc = 0, packedSize = 0, size = 0, externalAttributes = 0, localHeaderOffset = 0;

    // File type 0xA (a Unix symbolic link) in the high bits of the external attributes.
    bool isLink() const noexcept { return ((externalAttributes >> 28) & 0xf) == 0xa; }
    // The DOS time stamp, read as local time.
    juce::Time time() const;
};

// The CRC-32 that zip stores for each entry, continued over more bytes.
juce::uint32 updateCrc (juce::uint32 crc, const void* data, size_t numBytes) noexcept;

class Reader
{
public:
    // Opens only a regular file (links followed), without waiting on what the name
    // leads to: a FIFO, a device or a socket is never read (see isNotAFile).
    explicit Reader (const juce::File& archive);
    ~Reader();

    // An end record was found. Garbage has none; an empty archive has one that lists
    // no entries.
    bool isArchive() const noexcept { return found; }
    // The name leads to something other than a regular file: nothing was read.
    bool isNotAFile() const noexcept { return notAFile; }
    int getNumEntries() const noexcept { return numEntries; }

    // The next directory record; false after the last one, or when the directory is
    // broken (a record without its signature, cut short, or beyond the directory).
    bool next (Entry& entry);
    // Why the last next() that returned false did so before the listed count.
    const juce::String& getProblem() const noexcept { return problem; }

    // The entry's unpacked bytes (stored or deflated; read no further than the packed
    // size says); null with a reason when its local header is missing or its data
    // lies outside the archive, or when the method, encryption or 64-bit sizes are not
    // supported. Its sizes and CRC are the caller's to check against what it reads.
    // One entry's stream at a time: they share the reader's file and inflater.
    std::unique_ptr<juce::InputStream> openEntry (const Entry& entry, juce::String& reason);

private:
    void findEnd();

    // The file as opened and checked; the streams read it with positions of their own.
    int descriptor = -1;
    std::unique_ptr<juce::InputStream> dataFile;
    std::unique_ptr<juce::BufferedInputStream> dataIn; // entries mostly follow one another: headers and data come from one read
    std::unique_ptr<z_stream_s> inflater;
    juce::HeapBlock<unsigned char> inflaterInput;
    static constexpr int inflaterInputBytes = 1 << 16;
    std::unique_ptr<juce::InputStream> directoryFile;
    std::unique_ptr<juce::BufferedInputStream> directoryIn;
    juce::int64 length = 0, directoryStart = 0, directoryEnd = 0;
    int numEntries = 0, read = 0;
    bool found = false, notAFile = false;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};
} // namespace zip_reading
