/*
 * Finds a zip archive's end record, walks the directory it points to and opens single entries as
 * streams of unpacked bytes. The Reader's constructor opens the file and locates the directory;
 * next() then hands out one record at a time, and openEntry() turns such a record into a stream.
 * Two buffered streams share one descriptor but keep separate places, so entries can be read
 * between calls of next(). A broken archive yields no exception: next() returns false and leaves a
 * problem text, while openEntry() returns null with a reason.
 */
#include "library/ZipReading.h"

#include "core/OutsideFiles.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>

namespace zip_reading
{
namespace
{
// Values as le32 reads them, so the bytes lie in the file in reverse: 0x06054b50 is stored as 50
// 4b 05 06, "PK\5\6".
constexpr juce::uint32 endSignature = 0x06054b50, directorySignature = 0x02014b50, localSignature = 0x04034b50;
// Only the fixed part of each record; names, extra fields and comments of varying length follow
// it.
constexpr int endBytes = 22, directoryBytes = 46, localBytes = 30;
constexpr int longestComment = 0xffff;
// Sizes and offsets of this value mean the real ones are in a 64-bit record, which
// packs of presets and samples never need.
constexpr juce::uint32 wide32 = 0xffffffff;
constexpr juce::uint16 encryptedFlag = 1, storedMethod = 0, deflatedMethod = 8;

juce::uint16 le16 (const juce::uint8* p) noexcept
{
    return (juce::uint16) (p[0] | (p[1] << 8));
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
juce::uint32 le32 (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// Inflates one entry's raw deflate stream with the reader's inflater, reset for each
// entry: a fresh one per entry would take and give back some 70 KiB of heap each
// time, which in a pack of tiny presets cost more than writing them.
class InflatedEntry  : public juce::InputStream
{
public:
    // Borrows the inflater and the buffer, so the stream must not outlive the reader. Input that
    // an earlier entry left unread is dropped here, which makes the first read() fetch this
    // entry's own data.
    InflatedEntry (z_stream& z, std::unique_ptr<juce::InputStream> packedData, juce::HeapBlock<Bytef>& buffer, int bufferBytes)
        : inflater (z), packed (std::move (packedData)), input (buffer), inputBytes (bufferBytes)
    {
        inflater.next_in = nullptr;
        inflater.avail_in = 0;
        ::inflateReset (&inflater);
    }

    // Refills the input buffer only when inflate has used it up; packed bytes left over when the
    // destination is full wait in the inflater for the next call.
    int read (void* destination, int maxBytes) override
    {
        if (ended || maxBytes <= 0)
            return 0;

        inflater.next_out = static_cast<Bytef*> (destination);
        inflater.avail_out = (uInt) maxBytes;

        while (inflater.avail_out > 0)
        {
            if (inflater.avail_in == 0)
            {
                const auto got = packed->read (input.get(), inputBytes);

                // Data that ends before its stream does is cut short: what came out
                // so far is all there is, and the caller's size check says so.
                if (got <= 0)
                {
                    ended = true;
                    break;
                }

                inflater.next_in = input.get();
                inflater.avail_in = (uInt) got;
            }

            const auto result = ::inflate (&inflater, Z_NO_FLUSH);

            if (result != Z_OK)
            {
                ended = true; // the stream's end, or data that is not deflate
                break;
            }
        }

        // Counted from the room left, so bytes that came out together with the end of the stream
        // are included: 4096 asked for and 96 left makes 4000.
        const auto produced = maxBytes - (int) inflater.avail_out;
        position += produced;
        return produced;
    }

    // Unknown: the directory's size is only a claim until the data has been unpacked.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return ended; }
    juce::int64 getPosition() override { return position; }
    // Cannot seek; only the place where the stream already stands is accepted.
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }

private:
    z_stream& inflater;
    std::unique_ptr<juce::InputStream> packed;
    juce::HeapBlock<Bytef>& input;
    int inputBytes;
    juce::int64 position = 0;
    bool ended = false;
};
} // namespace

juce::uint32 updateCrc (juce::uint32 crc, const void* data, size_t numBytes) noexcept
{
    while (numBytes > 0)
    {
        // zlib takes the length as a uInt, which a size_t may exceed, so the data goes in pieces
        // of at most 1 GiB: 2.5 GiB takes three rounds.
        const auto part = (uInt) std::min (numBytes, (size_t) 1 << 30);
        crc = (juce::uint32) ::crc32 (crc, static_cast<const Bytef*> (data), part);
        data = static_cast<const Bytef*> (data) + part;
        numBytes -= part;
    }

    return crc;
}

juce::Time Entry::time() const
{
    // The date packs years since 1980, month and day into 7, 4 and 5 bits; the time counts seconds
    // in steps of two. juce::Time numbers months from 0, hence the - 1. Date 0x5a21 gives 45, 1
    // and 1: 1 January 2025.
    return { 1980 + (dosDate >> 9), ((dosDate >> 5) & 15) - 1, dosDate & 31, dosTime >> 11, (dosTime >> 5) & 63,
             (dosTime & 31) << 1 };
}

//==============================================================================
Reader::Reader (const juce::File& archive)
{
    descriptor = openRegularFileForReading (archive, &notAFile);

    if (descriptor < 0)
        return;

    // Measured on the open descriptor, not by name, so it belongs to the very file that will be
    // read.
    const auto size = ::lseek (descriptor, 0, SEEK_END);

    if (size < 0)
        return;

    dataFile = std::make_unique<DescriptorStream> (descriptor, (juce::int64) size);
    dataIn = std::make_unique<juce::BufferedInputStream> (*dataFile, 1 << 16);
    findEnd();
}

Reader::~Reader()
{
    // Set only after inflateInit2 succeeded, since openEntry drops it on failure.
    if (inflater != nullptr)
        ::inflateEnd (inflater.get());

    // The streams go before the descriptor they read.
    directoryIn.reset();
    directoryFile.reset();
    dataIn.reset();
    dataFile.reset();

    if (descriptor >= 0)
        ::close (descriptor);
}

// The end record is the last "PK\5\6" within the longest comment's reach of the end
// whose directory lies before it.
void Reader::findEnd()
{
    length = dataFile->getTotalLength();
    // A file of 100000 bytes has its last 65557 read, and the search starts at byte 99978, where a
    // record without a comment would stand.
    const auto tailBytes = juce::jmin (length, (juce::int64) (endBytes + longestComment));

    if (tailBytes < endBytes || ! dataIn->setPosition (length - tailBytes))
        return;

    juce::HeapBlock<juce::uint8> tail ((size_t) tailBytes);

    if (dataIn->read (tail.get(), (int) tailBytes) != (int) tailBytes)
        return;

    const auto tailStart = length - tailBytes;
    juce::int64 endAt = -1;

    for (auto p = tailBytes - endBytes; p >= 0; --p)
    {
        if (le32 (tail + p) != endSignature)
            continue;

        if (endAt < 0)
            endAt = p; // taken when no later one fits

        // The signature's bytes can also occur inside the comment, so a match counts only if its
        // directory starts no later than the record itself. When none passes, the last match is
        // kept, and the checks below can name the problem.
        if ((juce::int64) le32 (tail + p + 16) <= tailStart + p)
        {
            endAt = p;
            break;
        }
    }

    if (endAt < 0)
        return;

    // Set before the checks that follow: an archive refused by them still counts as an archive,
    // but one with no entries to list.
    found = true;
    const auto* record = tail.get() + endAt;
    const auto count = le16 (record + 10);
    juce::int64 start = le32 (record + 16);
    directoryEnd = tailStart + endAt;

    if (count == 0xffff || start == wide32)
    {
        problem = "64-bit archives are not supported";
        return;
    }

    if (start > directoryEnd)
    {
        problem = "The archive's directory lies outside it";
        return;
    }

    // Some writers point just past the first record's signature.
    {
        juce::uint8 sig[4] {};

        // Moves back only when the signature is missing at the stated place and present four bytes
        // earlier: a stated 1004 becomes 1000. If it is at neither, the offset stays and next()
        // reports entry 1 as broken.
        if (start >= 4 && dataIn->setPosition (start) && dataIn->read (sig, 4) == 4 && le32 (sig) != directorySignature
            && dataIn->setPosition (start - 4) && dataIn->read (sig, 4) == 4 && le32 (sig) == directorySignature)
            start -= 4;
    }

    directoryStart = start;
    numEntries = count;
    directoryFile = std::make_unique<DescriptorStream> (descriptor, length);

    if (! directoryFile->setPosition (directoryStart))
    {
        problem = "The archive cannot be read";
        numEntries = 0;
        return;
    }

    directoryIn = std::make_unique<juce::BufferedInputStream> (*directoryFile, 1 << 16);
}

bool Reader::next (Entry& entry)
{
    if (read >= numEntries || directoryIn == nullptr)
        return false;

    juce::uint8 record[directoryBytes];
    const auto at = directoryIn->getPosition();

    // The bound is tested before the read, so a record can never run into the end record.
    if (at + directoryBytes > directoryEnd || directoryIn->read (record, directoryBytes) != directoryBytes
        || le32 (record) != directorySignature)
    {
        problem = "The archive's directory is broken at entry " + juce::String (read + 1);
        // Lowering the count makes every later call return false at once: if the fourth of ten
        // records is broken, three remain and the problem names entry 4.
        numEntries = read;
        return false;
    }

    const auto nameBytes = le16 (record + 28), extraBytes = le16 (record + 30), commentBytes = le16 (record + 32);

    if (at + directoryBytes + nameBytes + extraBytes + commentBytes > directoryEnd)
    {
        problem = "The archive's directory is cut short at entry " + juce::String (read + 1);
        numEntries = read;
        return false;
    }

    entry.flags = le16 (record + 8);
    entry.method = le16 (record + 10);
    entry.dosTime = le16 (record + 12);
    entry.dosDate = le16 (record + 14);
    entry.crc = le32 (record + 16);
    entry.packedSize = le32 (record + 20);
    entry.size = le32 (record + 24);
    entry.externalAttributes = le32 (record + 38);
    entry.localHeaderOffset = le32 (record + 42);
    entry.name.resize (nameBytes);

    if (directoryIn->read (entry.name.data(), nameBytes) != nameBytes)
    {
        problem = "The archive's directory is cut short at entry " + juce::String (read + 1);
        numEntries = read;
        return false;
    }

    // Leaves the stream at the next record's signature, where the next call expects it.
    directoryIn->skipNextBytes (extraBytes + commentBytes);
    ++read;
    return true;
}

std::unique_ptr<juce::InputStream> Reader::openEntry (const Entry& entry, juce::String& reason)
{
    if ((entry.flags & encryptedFlag) != 0)
    {
        reason = "encrypted entries are not supported";
        return {};
    }

    if (entry.packedSize == wide32 || entry.size == wide32 || entry.localHeaderOffset == wide32)
    {
        reason = "64-bit entries are not supported";
        return {};
    }

    if (entry.method != storedMethod && entry.method != deflatedMethod)
    {
        reason = "compression method " + juce::String (entry.method) + " is not supported";
        return {};
    }

    juce::uint8 header[localBytes];

    if (dataIn == nullptr || ! dataIn->setPosition (entry.localHeaderOffset) || dataIn->read (header, localBytes) != localBytes
        || le32 (header) != localSignature)
    {
        reason = "its local header is missing";
        return {};
    }

    // The lengths come from the local header because its extra field may differ from the
    // directory's. Offset 100 with a name of 8 and an extra field of 20 bytes gives 100 + 30 + 8 +
    // 20 = 158. The 64-bit sum cannot wrap.
    const auto start = (juce::int64) entry.localHeaderOffset + localBytes + le16 (header + 26) + le16 (header + 28);

    if (start + (juce::int64) entry.packedSize > length)
    {
        reason = "its data lies outside the archive";
        return {};
    }

    // Ends at the packed size, so inflating cannot run on into the next entry. The false leaves
    // dataIn owned by the reader.
    auto packed = std::make_unique<juce::SubregionStream> (dataIn.get(), start, (juce::int64) entry.packedSize, false);

    if (entry.method == storedMethod)
        return packed;

    // Made at the first deflated entry and kept for the rest; an archive with only stored entries
    // never allocates it.
    if (inflater == nullptr)
    {
        inflater = std::make_unique<z_stream>();

        // Raw deflate, as zip stores it: no zlib header.
        if (::inflateInit2 (inflater.get(), -MAX_WBITS) != Z_OK)
        {
            // Dropped so that the destructor does not end a stream that never began, and a later
            // entry can try again.
            inflater.reset();
            reason = "no memory to inflate it";
            return {};
        }

        inflaterInput.malloc (inflaterInputBytes);
    }

    return std::make_unique<InflatedEntry> (*inflater, std::move (packed), inflaterInput, inflaterInputBytes);
}
} // namespace zip_reading
