#include "browser/Pictures.h"

#include "browser/PictureDecoder.h"
#include "core/DecoderProcess.h"
#include "core/OutsideFiles.h"
#include "plugin/Defaults.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Enough for every card of a news page and a result page with room to spare;
// the bytes bound the decoded and rescaled pixels together.
constexpr size_t picturesMaxKept = 64;
constexpr juce::int64 picturesMaxBytes = 64 * 1024 * 1024;
// Sizes kept per picture: a box being dragged larger passes through many.
constexpr size_t picturesMaxSizesEach = 4;

// How long a decode may take on the wall clock: far beyond its bound of processor
// time, so it is reached only by a decoder that a starved machine did not run (the
// largest picture allowed took 5 s with 50 tasks busy on 8 cores).
constexpr int picturesDeadlineMs = 30000;

// Bytes of a stream that is no file, copied for the decoder to read: more than any
// picture within the limits takes.
constexpr juce::int64 picturesMaxStreamBytes = (juce::int64) 256 * 1024 * 1024;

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

PicturesStamp picturesStampOf (const struct stat& info)
{
    PicturesStamp stamp;

    if (! S_ISREG (info.st_mode))
        return stamp;

    stamp.regular = true;
    stamp.size = (juce::int64) info.st_size;
    stamp.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
    stamp.node = (juce::int64) info.st_ino;
    stamp.device = (juce::int64) info.st_dev;
    return stamp;
}

PicturesStamp picturesStampOf (const juce::File& file)
{
    const auto& path = file.getFullPathName();
    struct stat info;

    if (path.isEmpty() || stat (path.toRawUTF8(), &info) != 0)
        return {};

    return picturesStampOf (info);
}

// The file opened for reading without waiting (a FIFO named like a picture would hold
// a blocking open until someone writes to it), when it is a regular file; -1 for
// anything else. stamp tells the version opened.
int picturesOpen (const juce::File& file, PicturesStamp& stamp)
{
    stamp = {};

    if (file.getFullPathName().isEmpty())
        return -1;

    const auto fd = privateDescriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info;

    if (fd >= 0 && fstat (fd, &info) == 0)
        stamp = picturesStampOf (info);

    if (fd >= 0 && ! stamp.regular)
    {
        close (fd);
        return -1;
    }

    return fd;
}

// The rest of a stream as a file in memory, for a stream that is none; -1 when it
// holds more than picturesMaxStreamBytes or there is no room.
int picturesCopyToMemoryFile (juce::InputStream& in)
{
    const auto fd = privateDescriptor (memfd_create ("kettlerun-picture", MFD_CLOEXEC));

    if (fd < 0)
        return -1;

    juce::int64 copied = 0;
    bool whole = true;

    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&in))
    {
        const auto start = memory->getPosition();
        const auto size = (juce::int64) memory->getDataSize() - start;
        whole = size <= picturesMaxStreamBytes
                && writeWholeToDescriptor (fd, static_cast<const char*> (memory->getData()) + start, (size_t) size);
    }
    else
    {
        std::vector<char> block (65536);

        for (;;)
        {
            const auto got = in.read (block.data(), (int) block.size());

            if (got <= 0)
                break;

            copied += got;

            if (copied > picturesMaxStreamBytes || ! writeWholeToDescriptor (fd, block.data(), (size_t) got))
            {
                whole = false;
                break;
            }
        }
    }

    if (! whole)
    {
        close (fd);
        return -1;
    }

    return fd;
}

juce::CriticalSection picturesWatcherLock;
std::function<void (const pictures::DecodeReport&)> picturesWatcher; // guarded by picturesWatcherLock

template <typename Value>
bool picturesReceiveValue (DecoderProcess& process, const DecoderProcess::Wait& wait, Value& value)
{
    if (! process.receive (&value, sizeof (value), wait))
        return false;

    if constexpr (sizeof (Value) == 4)
        value = (Value) juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
    else if constexpr (sizeof (Value) == 8)
        value = (Value) juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);

    return true;
}

// The decoder's answer, read as carefully as the file it came from: a picture within
// the limits, its rows exactly as many bytes as its size and format take, and the
// answer's end where it must be. None for anything else.
juce::Image picturesReceive (DecoderProcess& process, const DecoderProcess::Wait& wait, pictures::DecodeReport& report)
{
    using namespace picture_decoder;

    std::uint32_t magic = 0;
    std::uint8_t status = 0;

    if (! picturesReceiveValue (process, wait, magic) || magic != replyMagic || ! picturesReceiveValue (process, wait, status))
        return {};

    juce::Image picture;

    if (status == replyPicture)
    {
        std::uint32_t width = 0, height = 0;
        std::uint8_t pixelBytes = 0;

        if (! picturesReceiveValue (process, wait, width) || ! picturesReceiveValue (process, wait, height)
            || ! picturesReceiveValue (process, wait, pixelBytes))
            return {};

        if (width < 1 || height < 1 || width > (std::uint32_t) pictures::maxSide || height > (std::uint32_t) pictures::maxSide)
            return {};

        const auto format = pixelBytes == 4 ? juce::Image::ARGB
                            : pixelBytes == 3 ? juce::Image::RGB
                            : pixelBytes == 1 ? juce::Image::SingleChannel
                                              : juce::Image::UnknownFormat;

        if (format == juce::Image::UnknownFormat)
            return {};

        picture = juce::Image (format, (int) width, (int) height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        const auto rowBytes = (size_t) width * pixelBytes;

        if (pixels.pixelStride != (int) pixelBytes)
            return {};

        if ((size_t) pixels.lineStride == rowBytes)
        {
            if (! process.receive (pixels.getLinePointer (0), rowBytes * height, wait))
                return {};
        }
        else
        {
            for (int y = 0; y < (int) height; ++y)
                if (! process.receive (pixels.getLinePointer (y), rowBytes, wait))
                    return {};
        }
    }
    else if (status != replyNone && status != replyRefused)
    {
        return {};
    }

    std::int64_t bytesRead = 0, reads = 0, peakKb = 0;
    std::uint32_t end = 0;

    if (! picturesReceiveValue (process, wait, bytesRead) || ! picturesReceiveValue (process, wait, reads)
        || ! picturesReceiveValue (process, wait, peakKb) || ! picturesReceiveValue (process, wait, end) || end != endMagic)
        return {};

    report.answered = true;
    report.refused = status == replyRefused;
    report.bytesRead = bytesRead;
    report.reads = reads;
    report.peakKb = peakKb;
    report.size = picture.getBounds();
    return picture;
}

// Whoever watches decodes hears of this one.
void picturesTell (const pictures::DecodeReport& report)
{
    const juce::ScopedLock sl (picturesWatcherLock);

    if (picturesWatcher)
        picturesWatcher (report);
}

// The decoder program a thread waits for, which another may end.
struct PicturesRunning
{
    std::mutex lock;
    DecoderProcess* process = nullptr; // guarded by lock; none once it is being reaped
    bool ending = false;               // guarded by lock: none may start
};

// The picture in the file behind fd, decoded by the decoder program; the report says
// how that went. A thread asked to exit (or, given wakeFd, one whose wakeFd becomes
// readable) ends the program at once and gets none. running, when given, holds the
// program while it runs.
juce::Image picturesDecodeInProgram (int fd, int wakeFd, PicturesRunning* running, const juce::String& name,
                                     pictures::DecodeReport& report)
{
    if (juce::Thread::currentThreadShouldExit())
    {
        report.stopped = true;
        return {};
    }

    juce::String why;
    auto process = DecoderProcess::start (fd, { picture_decoder::programArgument }, why);

    if (process == nullptr)
    {
        juce::Logger::writeToLog ("Picture not read (" + name + "): " + why);
        return {};
    }

    report.started = true;

    if (running != nullptr)
    {
        const std::lock_guard<std::mutex> hold (running->lock);
        running->process = process.get();

        if (running->ending)
            process->kill();
    }

    DecoderProcess::Wait wait;
    wait.deadline = DecoderProcess::Clock::now() + std::chrono::milliseconds (picturesDeadlineMs);
    wait.wakeFd = wakeFd;

    auto picture = picturesReceive (*process, wait, report);
    const auto failure = process->lastFailure();
    bool endedHere = false;

    if (running != nullptr)
    {
        const std::lock_guard<std::mutex> hold (running->lock);
        running->process = nullptr;
        endedHere = running->ending;
    }

    const auto& ending = process->end();
    report.processorMs = ending.processorMs;

    if (report.answered)
        return picture;

    report.stopped = endedHere || failure == DecoderProcess::Failure::stopped || juce::Thread::currentThreadShouldExit();
    report.pastDeadline = ! report.stopped && failure == DecoderProcess::Failure::stalled;

    // Ended by the kernel at its bound of processor time: SIGXCPU from its timer or
    // its limit, or SIGKILL at the limit's hard end, before this side ended it.
    if (! report.stopped && failure == DecoderProcess::Failure::ended && ending.signalled)
    {
        report.signal = ending.signal;
        report.endedByBound = ending.signal == SIGXCPU || ending.signal == SIGKILL;
    }

    if (report.endedByBound)
        juce::Logger::writeToLog ("Picture not read (" + name + "): its decoding went past "
                                  + juce::String (picture_decoder::maxProcessorMs) + " ms of processor time");
    else if (report.signal != 0)
        juce::Logger::writeToLog ("Picture not read (" + name + "): its decoder ended on signal " + juce::String (report.signal));
    else if (report.pastDeadline)
        juce::Logger::writeToLog ("Picture not read (" + name + "): its decoder did not answer within "
                                  + juce::String (picturesDeadlineMs) + " ms");
    else if (! report.stopped)
        juce::Logger::writeToLog ("Picture not read (" + name + "): its decoder's answer broke off");

    return {};
}

// Pictures decoded (not refused by their header) on the message thread; the views
// never should, so that a slow file cannot hold the window.
std::atomic<int> picturesMessageThreadReads { 0 };

// The picture in the file behind fd (the caller's, left open), through the decoder
// program, told to any watcher and counted.
juce::Image picturesDecodeDescriptor (int fd, int wakeFd, PicturesRunning* running, const juce::String& name,
                                      pictures::DecodeReport& report)
{
    auto picture = picturesDecodeInProgram (fd, wakeFd, running, name, report);

    if (! report.refused && juce::MessageManager::existsAndIsCurrentThread())
        ++picturesMessageThreadReads;

    picturesTell (report);
    return picture;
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

        // A decode under way is the decoder program's: it is ended here, and the store's
        // thread, woken, reaps it rather than wait for it. The thread has never been
        // inside a decoder itself.
        signalThreadShouldExit();

        {
            const std::lock_guard<std::mutex> hold (running.lock);
            running.ending = true;

            if (running.process != nullptr)
                running.process->kill();
        }

        wakeForTheEnd();
        notify();
        waitForThreadToExit (-1);

        if (wake >= 0)
            close (wake);

        clearSingletonInstance();
    }

    juce::Image load (const juce::File& file)
    {
        if (! picturesStampOf (file).regular)
            return {};

        const auto path = file.getFullPathName();
        PicturesStamp stamp;
        const auto fd = picturesOpen (file, stamp);

        if (juce::Image kept; stamp.regular && findKept (path, stamp, kept))
        {
            close (fd);
            return kept;
        }

        // Read without the lock: a large file takes a while.
        juce::Image picture;
        pictures::DecodeReport report;
        report.refused = true;

        if (fd >= 0)
        {
            report.refused = false;
            const auto onThisThread = isThisThread();
            picture = picturesDecodeDescriptor (fd, onThisThread ? wake : -1, onThisThread ? &running : nullptr, file.getFileName(), report);
            close (fd);
        }

        // A decode cut short because its thread is to stop, or because the machine did
        // not run it in time, says nothing of the file.
        if (report.stopped || report.pastDeadline || juce::Thread::currentThreadShouldExit())
            return picture;

        const std::lock_guard<std::mutex> hold (lock);
        ++(report.refused ? counts.refusals : counts.decodes);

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
    bool isThisThread() const { return juce::Thread::getCurrentThread() == static_cast<const juce::Thread*> (this); }

    void wakeForTheEnd()
    {
        const std::uint64_t one = 1;

        if (wake >= 0)
            [[maybe_unused]] const auto written = ::write (wake, &one, sizeof (one));
    }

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

    // Readable once the store goes: a decode on its thread ends then.
    const int wake = privateDescriptor (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));
    PicturesRunning running; // the decoder program of the store's thread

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
    return picture_decoder::declaredSize (in);
}

juce::Image decode (juce::InputStream& in)
{
    // A file from its start is read by the decoder itself; any other stream's bytes
    // are handed over in a file in memory.
    int fd = -1;
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (&in);

    if (fileStream != nullptr && in.getPosition() == 0)
    {
        PicturesStamp stamp;
        fd = picturesOpen (fileStream->getFile(), stamp);
    }
    else
    {
        fd = picturesCopyToMemoryFile (in);
    }

    DecodeReport report;

    if (fd < 0)
    {
        report.refused = true;
        picturesTell (report);
        return {};
    }

    auto picture = picturesDecodeDescriptor (fd, -1, nullptr, fileStream != nullptr ? fileStream->getFile().getFileName() : juce::String ("a stream"), report);
    close (fd);
    return picture;
}

void watchDecodes (std::function<void (const DecodeReport&)> watcher)
{
    const juce::ScopedLock sl (picturesWatcherLock);
    picturesWatcher = std::move (watcher);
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
