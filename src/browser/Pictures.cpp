#include "browser/Pictures.h"

#include "plugin/Defaults.h"

#include <juce_events/juce_events.h>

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

juce::int64 picturesBytesOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;

    const auto format = image.getFormat();
    const int perPixel = format == juce::Image::ARGB ? 4 : (format == juce::Image::RGB ? 3 : 1);
    return (juce::int64) image.getWidth() * image.getHeight() * perPixel;
}

class PictureStore : private juce::DeletedAtShutdown
{
public:
    PictureStore() = default;
    ~PictureStore() override { clearSingletonInstance(); }

    juce::Image load (const juce::File& file)
    {
        const auto stamp = picturesStampOf (file);

        if (! stamp.regular)
            return {};

        const auto path = file.getFullPathName();

        {
            const std::lock_guard<std::mutex> hold (lock);

            for (auto& entry : entries)
                if (entry.path == path && entry.stamp == stamp)
                {
                    entry.lastUse = ++uses;
                    return entry.picture;
                }
        }

        // Read without the lock: a large file takes a while.
        auto picture = juce::ImageFileFormat::loadFrom (file);

        const std::lock_guard<std::mutex> hold (lock);
        ++counts.decodes;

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

    JUCE_DECLARE_SINGLETON (PictureStore, false)

private:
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

juce::Image load (const juce::File& file)
{
    return PictureStore::getInstance()->load (file);
}

juce::Image rescaled (const juce::Image& picture, int width, int height)
{
    return PictureStore::getInstance()->rescaled (picture, width, height);
}

Counts getCounts()
{
    return PictureStore::getInstance()->getCounts();
}
} // namespace pictures
