#include "browser/PictureDecoder.h"

#include "browser/Pictures.h"
#include "core/OutsideFiles.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

// A sanitizer maps far more memory than it uses: no bound on memory then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define PICTURES_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define PICTURES_SANITIZED 1
 #endif
#endif

#ifndef PICTURES_SANITIZED
 #define PICTURES_SANITIZED 0
#endif

namespace
{
enum class PicturesKind
{
    none,
    png,
    jpeg,
    gif
};

struct PicturesHeader
{
    PicturesKind kind = PicturesKind::none;
    juce::Rectangle<int> size;
};

int picturesBigEndian16 (const juce::uint8* b) { return (b[0] << 8) | b[1]; }
int picturesLittleEndian16 (const juce::uint8* b) { return b[0] | (b[1] << 8); }

bool picturesRead (juce::InputStream& in, juce::uint8* into, int count)
{
    return in.read (into, count) == count;
}

// The first chunk must be the header: width and height as 31-bit numbers.
PicturesHeader picturesPngHeader (juce::InputStream& in)
{
    static constexpr juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    juce::uint8 b[24];

    if (! picturesRead (in, b, 24) || std::memcmp (b, signature, sizeof (signature)) != 0)
        return {};

    const auto width = juce::ByteOrder::bigEndianInt (b + 16);
    const auto height = juce::ByteOrder::bigEndianInt (b + 20);

    // Beyond an int the size is refused anyway; keep it past the limit.
    const auto clamp = [] (juce::uint32 v) { return (int) juce::jmin (v, (juce::uint32) std::numeric_limits<int>::max()); };
    return { PicturesKind::png, { clamp (width), clamp (height) } };
}

// Walks the segments up to the first frame header. A scan that starts first
// declares no size: the decoder would read a frame it has no size for.
PicturesHeader picturesJpegHeader (juce::InputStream& in)
{
    juce::uint8 b[8];

    if (! picturesRead (in, b, 2) || b[0] != 0xff || b[1] != 0xd8)
        return {};

    for (;;)
    {
        if (! picturesRead (in, b, 1) || b[0] != 0xff)
            return {};

        // Fill bytes may stand before any marker.
        do
        {
            if (! picturesRead (in, b, 1))
                return {};
        } while (b[0] == 0xff);

        const auto marker = b[0];

        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // markers without a length

        if (marker == 0xd9 || marker == 0xda || marker == 0x00)
            return {};

        if (! picturesRead (in, b, 2))
            return {};

        const auto length = picturesBigEndian16 (b);

        if (length < 2)
            return {};

        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (frame)
        {
            // The stream is left after the segment, where the next marker starts.
            if (length < 8 || ! picturesRead (in, b, 5) || ! in.setPosition (in.getPosition() + length - 7))
                return {};

            return { PicturesKind::jpeg, { picturesBigEndian16 (b + 3), picturesBigEndian16 (b + 1) } };
        }

        if (! in.setPosition (in.getPosition() + length - 2))
            return {};
    }
}

// The screen and the first frame, as the decoder reads them: it makes its
// picture at the frame's size.
PicturesHeader picturesGifHeader (juce::InputStream& in)
{
    juce::uint8 b[16];

    if (! picturesRead (in, b, 13) || (std::memcmp (b, "GIF87a", 6) != 0 && std::memcmp (b, "GIF89a", 6) != 0))
        return {};

    const juce::Rectangle<int> screen (picturesLittleEndian16 (b + 6), picturesLittleEndian16 (b + 8));

    if ((b[10] & 0x80) != 0 && ! in.setPosition (in.getPosition() + 3 * (2 << (b[10] & 7))))
        return {};

    for (;;)
    {
        if (! picturesRead (in, b, 1) || b[0] == ';')
            return {};

        if (b[0] == '!')
        {
            // The label, then sub-blocks each led by its length, up to an empty one.
            if (! picturesRead (in, b, 1))
                return {};

            for (;;)
            {
                if (! picturesRead (in, b, 1))
                    return {};

                if (b[0] == 0)
                    break;

                if (! in.setPosition (in.getPosition() + b[0]))
                    return {};
            }

            continue;
        }

        if (b[0] != ',')
            continue; // the decoder skips stray bytes too

        if (! picturesRead (in, b, 9))
            return {};

        const juce::Rectangle<int> frame (picturesLittleEndian16 (b + 4), picturesLittleEndian16 (b + 6));

        if (frame.isEmpty())
            return {};

        return { PicturesKind::gif, { juce::jmax (screen.getWidth(), frame.getWidth()), juce::jmax (screen.getHeight(), frame.getHeight()) } };
    }
}

// Whether the end-of-image marker follows the frame header: the JPEG decoder makes
// up grey rows for a file cut short (a download that stopped) instead of failing.
// The segments up to the scan are skipped by their lengths (their tables may hold
// any bytes); inside the scan every 0xff is followed by 0 or a marker.
bool picturesJpegHasEnd (juce::InputStream& in)
{
    juce::BufferedInputStream buffered (in, 65536);
    juce::uint8 b[2];

    for (;;)
    {
        if (! picturesRead (buffered, b, 2) || b[0] != 0xff)
            return false;

        if (b[1] == 0xd9)
            return true;

        if (b[1] == 0xff || b[1] == 0x01 || (b[1] >= 0xd0 && b[1] <= 0xd7))
        {
            // Fill bytes and markers without a length: one byte on.
            if (b[1] == 0xff && ! buffered.setPosition (buffered.getPosition() - 1))
                return false;

            continue;
        }

        const auto scan = b[1] == 0xda;

        if (! picturesRead (buffered, b, 2) || picturesBigEndian16 (b) < 2
            || ! buffered.setPosition (buffered.getPosition() + picturesBigEndian16 (b) - 2))
            return false;

        if (scan)
            break;
    }

    // In blocks, from one 0xff to the next: a file of many MB is walked in a few ms,
    // and a walk on a thread asked to exit stops between blocks.
    std::vector<juce::uint8> block (65536);
    bool marker = false;

    while (! juce::Thread::currentThreadShouldExit())
    {
        const auto got = buffered.read (block.data(), (int) block.size());

        if (got <= 0)
            return false;

        const auto* at = block.data();
        const auto* end = at + got;

        if (marker && *at == 0xd9)
            return true;

        while ((at = static_cast<const juce::uint8*> (std::memchr (at, 0xff, (size_t) (end - at)))) != nullptr)
        {
            if (++at == end)
                break;

            if (*at == 0xd9)
                return true;
        }

        marker = end[-1] == 0xff;
    }

    return false;
}

// Reads from in's position and leaves the stream where the header ended.
PicturesHeader picturesHeaderOf (juce::InputStream& in)
{
    const auto start = in.getPosition();
    // The header is read in small pieces: read them from memory.
    juce::BufferedInputStream buffered (in, 8192);

    for (auto* read : { picturesPngHeader, picturesJpegHeader, picturesGifHeader })
    {
        if (! buffered.setPosition (start))
            return {};

        if (auto header = read (buffered); header.kind != PicturesKind::none && ! header.size.isEmpty())
        {
            if (header.kind == PicturesKind::jpeg && ! picturesJpegHasEnd (buffered))
                return {};

            return header;
        }
    }

    return {};
}


// The picture in in when its header declares a size the views show; refused is
// set when the header alone turned it away, before any decoding.
juce::Image picturesDecodeChecked (juce::InputStream& in, bool& refused)
{
    const auto start = in.getPosition();
    const auto header = picturesHeaderOf (in);

    refused = header.kind == PicturesKind::none || header.size.getWidth() > pictures::maxSide
              || header.size.getHeight() > pictures::maxSide;

    if (refused || ! in.setPosition (start))
        return {};

    switch (header.kind)
    {
        case PicturesKind::png:  return juce::PNGImageFormat().decodeImage (in);
        case PicturesKind::jpeg: return juce::JPEGImageFormat().decodeImage (in);
        case PicturesKind::gif:  return juce::GIFImageFormat().decodeImage (in);
        case PicturesKind::none: break;
    }

    return {};
}

// Reads from the file go through a buffer: the readers ask for a few bytes at a time
// (a PNG chunk's header, a GIF's sub-block), and a file of a million chunks would cost
// millions of system calls.
constexpr int picturesReadBufferBytes = 64 * 1024;

void picturesLimit (int resource, rlim_t value)
{
    const rlimit bound { value, value };
    setrlimit (resource, &bound);
}

void picturesWrite (juce::MemoryOutputStream& out, std::uint32_t value) { out.writeInt ((int) value); }

// This process's peak resident memory in KiB, as its own memory map counts it (the
// kernel's usage figures also hold what the program's starter held when it started).
std::int64_t picturesPeakKb()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false);
    return line.isEmpty() ? 0 : line.getLargeIntValue();
}

// What ends every answer: what was read of the file, and the memory it took.
void picturesWriteEnd (juce::MemoryOutputStream& out, std::int64_t bytesRead, std::int64_t reads)
{
    out.writeInt64 (bytesRead);
    out.writeInt64 (reads);
    out.writeInt64 (picturesPeakKb());
    picturesWrite (out, picture_decoder::endMagic);
}

bool picturesSend (int socketFd, const juce::MemoryOutputStream& out)
{
    return writeWholeToDescriptor (socketFd, out.getData(), out.getDataSize());
}

int picturesPixelBytes (const juce::Image& picture)
{
    switch (picture.getFormat())
    {
        case juce::Image::ARGB:          return 4;
        case juce::Image::RGB:           return 3;
        case juce::Image::SingleChannel: return 1;
        case juce::Image::UnknownFormat: break;
    }

    return 0;
}
} // namespace

namespace picture_decoder
{
juce::Rectangle<int> declaredSize (juce::InputStream& in)
{
    return picturesHeaderOf (in).size;
}

juce::Image decodeHere (juce::InputStream& in, bool& refused)
{
    return picturesDecodeChecked (in, refused);
}

void boundThisProcess()
{
    // Code built with a sanitizer runs several times slower.
    constexpr int processorMs = maxProcessorMs * (PICTURES_SANITIZED ? 5 : 1);

    // The timer is precise to the scheduler's tick; the limit stands behind it.
    timer_t timer {};
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGXCPU;

    if (timer_create (CLOCK_PROCESS_CPUTIME_ID, &event, &timer) == 0)
    {
        itimerspec when {};
        when.it_value.tv_sec = processorMs / 1000;
        when.it_value.tv_nsec = (long) (processorMs % 1000) * 1000000L;
        timer_settime (timer, 0, &when, nullptr);
    }

    picturesLimit (RLIMIT_CPU, (rlim_t) std::ceil (processorMs / 1000.0) + 1);

#if ! PICTURES_SANITIZED
    picturesLimit (RLIMIT_DATA, (rlim_t) maxMemoryBytes);
#endif
}

int serve (int fileFd, int socketFd)
{
    boundThisProcess();

    struct stat info;
    juce::MemoryOutputStream head;
    picturesWrite (head, replyMagic);

    if (fstat (fileFd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        head.writeByte ((char) replyNone);
        picturesWriteEnd (head, 0, 0);
        picturesSend (socketFd, head);
        return 0;
    }

    DescriptorStream file (fileFd, (juce::int64) info.st_size);
    juce::Image picture;
    bool refused = false;

    {
        juce::BufferedInputStream buffered (file, picturesReadBufferBytes);
        picture = decodeHere (buffered, refused);
    }

    const auto pixelBytes = picturesPixelBytes (picture);

    if (! picture.isValid() || pixelBytes == 0)
    {
        head.writeByte ((char) (refused ? replyRefused : replyNone));
    }
    else
    {
        head.writeByte ((char) replyPicture);
        picturesWrite (head, (std::uint32_t) picture.getWidth());
        picturesWrite (head, (std::uint32_t) picture.getHeight());
        head.writeByte ((char) pixelBytes);

        if (! picturesSend (socketFd, head))
            return 0;

        head.reset();
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        const auto rowBytes = (size_t) pixels.width * (size_t) pixelBytes;

        // Rows that follow each other in memory go in one call.
        if (pixels.pixelStride == pixelBytes && (size_t) pixels.lineStride == rowBytes)
        {
            if (! writeWholeToDescriptor (socketFd, pixels.getLinePointer (0), rowBytes * (size_t) pixels.height))
                return 0;
        }
        else
        {
            for (int y = 0; y < pixels.height; ++y)
                if (! writeWholeToDescriptor (socketFd, pixels.getLinePointer (y), rowBytes))
                    return 0;
        }
    }

    picturesWriteEnd (head, file.getBytesRead(), file.getReads());
    picturesSend (socketFd, head);
    return 0;
}
} // namespace picture_decoder
