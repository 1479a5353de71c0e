#include "browser/Pictures.h"

#include "plugin/Defaults.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace
{
// Enough for every card of a news page and a result page with room to spare;
// the bytes bound the decoded and rescaled pixels together.
constexpr size_t picturesMaxKept = 64;
constexpr juce::int64 picturesMaxBytes = 64 * 1024 * 1024;
// Sizes kept per picture: a box being dragged larger passes through many.
constexpr size_t picturesMaxSizesEach = 4;

// What tells one version of a file from the next: a file replaced by a move gets
// a new node even when its size and time match the old one's.
struct PicturesStamp
{
    bool regular = false;
    juce::int64 size = 0;
    juce::int64 modifiedNs = 0;
    juce::int64 node = 0;
    juce::int64 device = 0;

    bool operator== (const PicturesStamp& other) const noexcept
    {
        return regular == other.regular && size == other.size && modifiedNs == other.modifiedNs
               && node == other.node && device == other.device;
    }
};

PicturesStamp picturesStampOf (const juce::File& file)
{
    PicturesStamp stamp;
    const auto& path = file.getFullPathName();

    if (path.isEmpty())
        return stamp;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info;

    if (stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return stamp;

   #if JUCE_MAC
    const auto& modified = info.st_mtimespec;
   #else
    const auto& modified = info.st_mtim;
   #endif

    stamp.regular = true;
    stamp.size = (juce::int64) info.st_size;
    stamp.modifiedNs = (juce::int64) modified.tv_sec * 1000000000 + (juce::int64) modified.tv_nsec;
    stamp.node = (juce::int64) info.st_ino;
    stamp.device = (juce::int64) info.st_dev;
#else
    if (! file.existsAsFile())
        return stamp;

    stamp.regular = true;
    stamp.size = file.getSize();
    stamp.modifiedNs = file.getLastModificationTime().toMilliseconds() * 1000000;
#endif

    return stamp;
}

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

// Pictures read (not refused by their header) on the message thread; the views never
// should, so that a slow file cannot hold the window.
std::atomic<int> picturesMessageThreadReads { 0 };

// The picture in in when its header declares a size the views show; refused is
// set when the header alone turned it away, before any decoding.
juce::Image picturesDecode (juce::InputStream& in, bool& refused)
{
    const auto start = in.getPosition();
    const auto header = picturesHeaderOf (in);

    refused = header.kind == PicturesKind::none || header.size.getWidth() > pictures::maxSide
              || header.size.getHeight() > pictures::maxSide;

    if (refused || ! in.setPosition (start))
        return {};

    if (juce::MessageManager::existsAndIsCurrentThread())
        ++picturesMessageThreadReads;

    switch (header.kind)
    {
        case PicturesKind::png:  return juce::PNGImageFormat().decodeImage (in);
        case PicturesKind::jpeg: return juce::JPEGImageFormat().decodeImage (in);
        case PicturesKind::gif:  return juce::GIFImageFormat().decodeImage (in);
        case PicturesKind::none: break;
    }

    return {};
}

juce::int64 picturesBytesOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;

    const auto format = image.getFormat();
    const int perPixel = format == juce::Image::ARGB ? 4 : (format == juce::Image::RGB ? 3 : 1);
    return (juce::int64) image.getWidth() * image.getHeight() * perPixel;
}

class PictureStore : private juce::DeletedAtShutdown,
                     private juce::Thread
{
public:
    PictureStore() : juce::Thread ("Picture Decoder") { startThread(); }

    ~PictureStore() override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            jobs.clear();
        }

        // The readers end a decode at their next row or read once its thread is
        // asked to exit, through their own error path: the store goes only once its
        // thread has left the library and can no longer touch it.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
        clearSingletonInstance();
    }

    juce::Image load (const juce::File& file)
    {
        const auto stamp = picturesStampOf (file);

        if (! stamp.regular)
            return {};

        const auto path = file.getFullPathName();

        if (juce::Image kept; findKept (path, stamp, kept))
            return kept;

        // Read without the lock: a large file takes a while.
        juce::Image picture;
        bool refused = true;

        if (juce::FileInputStream in (file); in.openedOk())
            picture = picturesDecode (in, refused);

        // A decode cut short because its thread is to stop says nothing of the file.
        if (juce::Thread::currentThreadShouldExit())
            return picture;

        const std::lock_guard<std::mutex> hold (lock);
        ++(refused ? counts.refusals : counts.decodes);

        // An older version of the file is of no more use.
        entries.erase (std::remove_if (entries.begin(), entries.end(), [&path] (const Entry& e) { return e.path == path; }),
                       entries.end());

        // One picture that would crowd out all the others is not kept.
        if (picturesBytesOf (picture) <= picturesMaxBytes / 4)
        {
            entries.push_back ({ path, stamp, picture, {}, picturesBytesOf (picture), ++uses });
            trim();
        }

        return picture;
    }

    juce::Image rescaled (const juce::Image& picture, int width, int height)
    {
        if (! picture.isValid() || width < 1 || height < 1)
            return {};

        {
            const std::lock_guard<std::mutex> hold (lock);

            if (auto* entry = find (picture))
            {
                entry->lastUse = ++uses;

                for (const auto& size : entry->sizes)
                    if (size.width == width && size.height == height)
                        return size.image;
            }
        }

        auto copy = picture.rescaled (width, height, juce::Graphics::mediumResamplingQuality);

        const std::lock_guard<std::mutex> hold (lock);
        ++counts.rescales;

        if (auto* entry = find (picture))
        {
            entry->sizes.insert (entry->sizes.begin(), { width, height, copy });

            if (entry->sizes.size() > picturesMaxSizesEach)
                entry->sizes.pop_back();

            entry->bytes = picturesBytesOf (entry->picture);

            for (const auto& size : entry->sizes)
                entry->bytes += picturesBytesOf (size.image);

            trim();
        }

        return copy;
    }

    pictures::Counts getCounts()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return counts;
    }

    void loadAsync (const juce::File& file, std::function<juce::Image (const juce::Image&)> prepare,
                    std::function<void (const juce::Image&)> done)
    {
        if (const auto stamp = picturesStampOf (file); ! stamp.regular)
        {
            done ({});
            return;
        }
        else if (juce::Image kept; prepare == nullptr && findKept (file.getFullPathName(), stamp, kept))
        {
            done (kept);
            return;
        }

        {
            const std::lock_guard<std::mutex> hold (lock);
            jobs.push_back ({ file, std::move (prepare), std::move (done) });
        }

        notify();
    }

    JUCE_DECLARE_SINGLETON (PictureStore, false)

private:
    struct Job
    {
        juce::File file;
        std::function<juce::Image (const juce::Image&)> prepare;
        std::function<void (const juce::Image&)> done;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            Job job;

            {
                const std::lock_guard<std::mutex> hold (lock);

                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                }
            }

            if (job.done == nullptr)
            {
                wait (-1);
                continue;
            }

            auto picture = load (job.file);

            if (job.prepare != nullptr)
                picture = job.prepare (picture);

            juce::MessageManager::callAsync ([done = std::move (job.done), picture] { done (picture); });
        }
    }

    // Takes the lock: the picture kept for this version of the file, when there is one.
    bool findKept (const juce::String& path, const PicturesStamp& stamp, juce::Image& kept)
    {
        const std::lock_guard<std::mutex> hold (lock);

        for (auto& entry : entries)
            if (entry.path == path && entry.stamp == stamp)
            {
                entry.lastUse = ++uses;
                kept = entry.picture;
                return true;
            }

        return false;
    }

    struct Scaled
    {
        int width = 0;
        int height = 0;
        juce::Image image;
    };

    struct Entry
    {
        juce::String path;
        PicturesStamp stamp;
        juce::Image picture; // none when the file did not decode
        std::vector<Scaled> sizes; // the newest first
        juce::int64 bytes = 0;
        juce::uint64 lastUse = 0;
    };

    // Under the lock. The same pixels, not an equal picture: only what load gave.
    Entry* find (const juce::Image& picture)
    {
        for (auto& entry : entries)
            if (entry.picture.isValid() && entry.picture == picture)
                return &entry;

        return nullptr;
    }

    // Under the lock: drops the least recently used until the bounds hold.
    void trim()
    {
        auto total = [this]
        {
            juce::int64 sum = 0;

            for (const auto& entry : entries)
                sum += entry.bytes;

            return sum;
        };

        while (! entries.empty() && (entries.size() > picturesMaxKept || total() > picturesMaxBytes))
            entries.erase (std::min_element (entries.begin(), entries.end(),
                                             [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }));
    }

    std::mutex lock;
    std::deque<Job> jobs;
    std::vector<Entry> entries;
    juce::uint64 uses = 0;
    pictures::Counts counts;

    JUCE_DECLARE_NON_COPYABLE (PictureStore)
};

JUCE_IMPLEMENT_SINGLETON (PictureStore)
} // namespace

namespace pictures
{
bool hasPictureExtension (const juce::String& path)
{
    const auto name = path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    const auto dot = name.lastIndexOfChar ('.');

    if (dot < 0)
        return false;

    const auto extension = name.substring (dot);

    for (const auto& known : imageFileExtensions)
        if (extension.equalsIgnoreCase (known))
            return true;

    return false;
}

juce::Rectangle<int> declaredSize (juce::InputStream& in)
{
    return picturesHeaderOf (in).size;
}

juce::Image decode (juce::InputStream& in)
{
    bool refused = false;
    return picturesDecode (in, refused);
}

juce::Image load (const juce::File& file)
{
    return PictureStore::getInstance()->load (file);
}

void loadAsync (const juce::File& file, std::function<void (const juce::Image&)> done)
{
    PictureStore::getInstance()->loadAsync (file, {}, std::move (done));
}

void loadAsync (const juce::File& file, std::function<juce::Image (const juce::Image&)> prepare,
                std::function<void (const juce::Image&)> done)
{
    PictureStore::getInstance()->loadAsync (file, std::move (prepare), std::move (done));
}

juce::Image rescaled (const juce::Image& picture, int width, int height)
{
    return PictureStore::getInstance()->rescaled (picture, width, height);
}

Counts getCounts()
{
    auto counts = PictureStore::getInstance()->getCounts();
    counts.messageThreadReads = picturesMessageThreadReads.load();
    return counts;
}
} // namespace pictures
