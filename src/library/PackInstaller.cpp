#include "library/PackInstaller.h"

#include "core/OutsideFiles.h"
#include "core/ThreadStops.h"
#include "library/ZipExtraction.h"
#include "plugin/Defaults.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct UnfinishedName
{
    juce::int64 number = -1; // -1: not a name the installer gave
    int starts = 0;
    juce::String original; // the name it was handed over as; empty in names of older versions
};

// "<number>.<starts>.zip", or "<number>.<starts>.<original name>" (which ends in ".zip").
UnfinishedName parseName (const juce::File& file)
{
    const auto name = file.getFileName();

    if (! name.endsWith (".zip"))
        return {};

    const auto number = name.upToFirstOccurrenceOf (".", false, false);
    const auto rest = name.fromFirstOccurrenceOf (".", false, false);
    const auto withOriginal = rest.indexOfChar ('.') < rest.length() - 4;
    const auto starts = withOriginal ? rest.upToFirstOccurrenceOf (".", false, false) : rest.dropLastCharacters (4);
    const juce::String digits ("0123456789");

    if (number.isEmpty() || number.length() > 12 || ! number.containsOnly (digits) || starts.isEmpty()
        || starts.length() > 6 || ! starts.containsOnly (digits))
        return {};

    return { number.getLargeIntValue(), starts.getIntValue(),
             withOriginal ? rest.fromFirstOccurrenceOf (".", false, false) : juce::String() };
}

// The name an archive was handed over as, cut to leave room for the installer's
// numbers within the longest file name (255 bytes).
juce::String originalNameOf (const juce::File& archive)
{
    constexpr int longestOriginal = 200;
    auto stem = archive.getFileNameWithoutExtension();

    while (stem.getNumBytesAsUTF8() > (size_t) longestOriginal)
        stem = stem.dropLastCharacters (1);

    return stem + ".zip";
}

juce::File unfinishedFile (juce::int64 number, int starts, const juce::String& original)
{
    return PackInstaller::unfinishedFolder().getChildFile (juce::String (number).paddedLeft ('0', 8) + "."
                                                           + juce::String (starts) + "."
                                                           + (original.isEmpty() ? "zip" : original));
}

void sortByNumber (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return parseName (a).number < parseName (b).number; });
}

// The installer's archives in the order they were handed over. Every entry of such a
// name is listed, whatever it is, so the install passes over an odd one with a word.
juce::Array<juce::File> listUnfinished()
{
    auto files = listEntriesEndingWith (PackInstaller::unfinishedFolder(), ".zip");
    files.removeIf ([] (const juce::File& f) { return parseName (f).number < 0; });
    sortByNumber (files);
    return files;
}

struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// Whether the open file is still the one at path: another process may have finished
// its install and removed it between our open and our lock.
bool stillNamed (int fd, const juce::File& path)
{
    struct stat held {}, named {};
    return ::fstat (fd, &held) == 0 && ::stat (path.getFullPathName().toRawUTF8(), &named) == 0
           && held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

bool renameFile (const juce::File& from, const juce::File& to)
{
    return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

// Writes what was unpacked through to the disk before the archive goes: after a power
// loss the pack is then either on disk or still waiting to be installed. One flush of
// the user's file system costs far less than one per file.
void flushToDisk (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::syncfs (fd);
        ::close (fd);
    }
}

// The folder goes once empty, so a start with nothing unfinished finds none.
void removeEmptyFolder()
{
    ::rmdir (PackInstaller::unfinishedFolder().getFullPathName().toRawUTF8());
}
} // namespace

PackInstaller::PackInstaller (Done done, std::function<void()> step)
    : juce::Thread ("Pack Installer"), onDone (std::move (done)), beforeStep (std::move (step))
{
}

PackInstaller::~PackInstaller()
{
    // The extraction looks at the stop between entries and between 64 KiB chunks, so
    // this wait is short; a thread killed while writing would leave a torn file.
    ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs);
}

juce::File PackInstaller::unfinishedFolder()
{
    return libraryDir.getChildFile ("Pack Installs");
}

bool PackInstaller::install (const juce::File& archive)
{
    if (takeOver (archive))
        return true;

    const auto kept = keepFailedPack (archive, archive.getFileName());
    juce::Logger::writeToLog ("Pack install failed (" + archive.getFileName() + "): it could not be moved into "
                              + unfinishedFolder().getFullPathName() + "; "
                              + (kept != juce::File() ? "kept as " + kept.getFullPathName() : "it stays where it is"));
    return false;
}

bool PackInstaller::takeOver (const juce::File& archive)
{
    juce::int64 number = 0;

    for (const auto& f : listUnfinished())
        number = juce::jmax (number, parseName (f).number);

    // A hard link never replaces a file, so an archive another process numbered at the
    // same moment stays its own.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (! unfinishedFolder().createDirectory())
            return false;

        const auto taken = unfinishedFile (++number, 0, originalNameOf (archive));

        if (::link (archive.getFullPathName().toRawUTF8(), taken.getFullPathName().toRawUTF8()) == 0)
        {
            archive.deleteFile();
            queueAndStart ({ taken });
            return true;
        }

        // Numbered by another process, or the folder went as it was emptied.
        if (errno == EEXIST || errno == ENOENT)
            continue;

        // A file system without hard links.
        if (! taken.exists() && archive.moveFileTo (taken))
        {
            queueAndStart ({ taken });
            return true;
        }

        return false;
    }

    return false;
}

void PackInstaller::resumeUnfinished()
{
    {
        const juce::ScopedLock sl (queueLock);
        listUnfinishedFirst = true;
    }

    queueAndStart ({});
}

void PackInstaller::queueAndStart (const juce::Array<juce::File>& archives)
{
    {
        const juce::ScopedLock sl (queueLock);

        for (const auto& archive : archives)
            queue.addIfNotAlreadyThere (archive);
    }

    if (! isThreadRunning())
        startThread();

    notify();
}

void PackInstaller::run()
{
    while (! threadShouldExit())
    {
        juce::File archive;
        takeNext (archive);

        if (archive == juce::File())
        {
            wait (-1);
            continue;
        }

        installOne (archive);
    }
}

void PackInstaller::takeNext (juce::File& archive)
{
    bool listFirst = false;

    {
        const juce::ScopedLock sl (queueLock);
        std::swap (listFirst, listUnfinishedFirst);
    }

    const auto unfinished = listFirst ? listUnfinished() : juce::Array<juce::File>();
    const juce::ScopedLock sl (queueLock);

    if (listFirst)
    {
        for (const auto& f : unfinished)
            queue.addIfNotAlreadyThere (f);

        sortByNumber (queue);
    }

    if (! queue.isEmpty())
        archive = queue.removeAndReturn (0);
}

void PackInstaller::installOne (const juce::File& archive)
{
    // Opening a FIFO would wait for a writer for good, and the destruction for this thread.
    bool notAFile = false;
    FileDescriptor held { openRegularFileForReading (archive, &notAFile) };

    if (held.fd < 0)
    {
        // Gone: installed by another process meanwhile. A link that leads nowhere or
        // loops fails the open as a missing file does, but is there to be told of.
        if (const auto what = describeNotRegularFile (archive); notAFile || what.isNotEmpty())
            juce::Logger::writeToLog ("Pack install passed over (" + archive.getFileName() + "): it is "
                                      + (what.isNotEmpty() ? what : juce::String ("no regular file"))
                                      + ", so it was not opened; it stays where it is");

        return;
    }

    // Locked: another process installs it now; no longer so named: one finished it. The
    // lock goes with the process, however it ends.
    if (::flock (held.fd, LOCK_EX | LOCK_NB) != 0 || ! stillNamed (held.fd, archive))
        return;

    const auto name = parseName (archive);

    if (name.starts >= maxStarts)
    {
        keepFailed (archive, name.original, name.number,
                    "it was begun " + juce::String (name.starts) + " times and never ended");
        removeEmptyFolder();
        onDone (false);
        return;
    }

    // Counted before it begins, so a start that kills the process stays counted.
    auto started = unfinishedFile (name.number, name.starts + 1, name.original);

    if (! renameFile (archive, started))
        started = archive;

    auto rules = userRootArchiveRules();
    rules.shouldStop = [this]
    {
        if (beforeStep != nullptr)
            beforeStep();

        return threadShouldExit();
    };

    const auto outcome = extractZipArchive (started, rules);

    if (outcome.stopped)
    {
        // A stop asked for is no failed start: the next run begins it again as it was.
        renameFile (started, archive);
        return;
    }

    flushToDisk (rules.destination);

    // A refused entry counts as a failure, though the entries after it are written.
    if (outcome.isWhole())
        started.deleteFile();
    else
        keepFailed (started, name.original, name.number, outcome.describeFailure());

    removeEmptyFolder();
    onDone (outcome.isWhole());
}

void PackInstaller::keepFailed (const juce::File& archive, const juce::String& original, juce::int64 number,
                                const juce::String& cause)
{
    const auto shownName = original.isNotEmpty() ? original : juce::String (number).paddedLeft ('0', 8) + ".zip";
    const auto kept = keepFailedPack (archive, shownName);
    juce::Logger::writeToLog ("Pack install failed (" + shownName + "): " + cause + "; "
                              + (kept != juce::File() ? "kept as " + kept.getFullPathName() : "it could not be kept"));

    // Never left to be tried at every start.
    if (kept == juce::File())
        archive.deleteFile();
}
