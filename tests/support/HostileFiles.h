// Files built to hold a naive reader: paths named like audio that are no regular file
// (a FIFO, a link to /dev/zero, a folder), WAV headers that lie about their length, and
// the process's memory figures to show what a read cost.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace hostile_files
{
// A PCM WAV header whose data chunk declares `dataBytes`, followed by `actualBytes` of data.
inline juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 rate, juce::uint32 dataBytes, size_t actualBytes)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = (juce::uint16) (channels * bits / 8);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + actualBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.writeRepeatedByte (0x40, actualBytes);
    return out.getMemoryBlock();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline juce::int64 statusKb (const char* key)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

// The processor time the calling thread has used, in milliseconds: what a reader cost it,
// whatever else the machine runs meanwhile.
inline double threadCpuMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// The processor time of this process and of its children that have ended (the
// decoder processes), in milliseconds: what a read cost, whatever else the machine does.
inline double processCpuMs()
{
    double total = 0.0;

    for (const auto who : { RUSAGE_SELF, RUSAGE_CHILDREN })
    {
        rusage usage {};
        getrusage (who, &usage);
        total += (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                 + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    return total;
}

// The processor time used so far by this process's threads of that name (as the OS
// keeps it, at most 15 characters), in milliseconds; counted in the kernel's ticks.
inline double threadCpuMsNamed (const juce::String& name)
{
    const auto ticksPerMs = (double) sysconf (_SC_CLK_TCK) / 1000.0;
    double sum = 0.0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != name.substring (0, 15))
            continue;

        // The fields after the name, which may hold blanks, from the state on: utime
        // and stime are the 12th and 13th of them.
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() > 12)
            sum += (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticksPerMs;
    }

    return sum;
}

// Starts the process's peak resident size ("VmHWM") again from its current size, where
// the kernel allows; either way the peak is measured against VmRSS of this moment.
// Written in place: the framework's replaceWithText writes a temporary file and
// renames it over the target, which /proc refuses.
inline void resetPeakResident()
{
    const auto fd = open ("/proc/self/clear_refs", O_WRONLY);

    if (fd >= 0)
    {
        [[maybe_unused]] const auto written = write (fd, "5", 1);
        close (fd);
    }
}

struct SpecialFile
{
    const char* what;
    juce::File file;
};

// Paths named `<stem>.<extension>` in folder that are no regular file: a FIFO nobody
// writes to, a link to /dev/zero and a folder. Removed with the object.
class SpecialFiles
{
public:
    SpecialFiles (const juce::File& folderToUse, const juce::String& extension)
        : folder (folderToUse)
    {
        folder.createDirectory();
        fifo = folder.getChildFile ("pipe." + extension);
        zero = folder.getChildFile ("zero." + extension);
        directory = folder.getChildFile ("folder." + extension);
        fifo.deleteFile();
        zero.deleteFile();
        directory.deleteRecursively();

        mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
        juce::File ("/dev/zero").createSymbolicLink (zero, true);
        directory.createDirectory();
    }

    ~SpecialFiles()
    {
        fifo.deleteFile();
        zero.deleteFile();
        directory.deleteRecursively();
    }

    std::vector<SpecialFile> all() const
    {
        return { { "a FIFO", fifo }, { "a link to /dev/zero", zero }, { "/dev/zero itself", juce::File ("/dev/zero") },
                 { "a folder", directory } };
    }

    // Lets a reader stuck opening or reading the FIFO go on: a writer opens it (without
    // waiting) and closes it again, which ends the reader's open and then its read.
    void releaseReaders() const
    {
        const auto fd = open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);

        if (fd >= 0)
            close (fd);
    }

    juce::File fifo, zero, directory;

private:
    juce::File folder;
};

// A field of /proc/self/io; -1 when missing.
inline juce::int64 processIoField (const char* key)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/io").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

// The bytes this process has read so far through read calls, files and sockets alike
// ("rchar" of /proc/self/io); -1 when missing.
inline juce::int64 bytesReadByProcess()
{
    return processIoField ("rchar:");
}

// The read system calls (read, pread and their vector forms) this process has made
// so far ("syscr" of /proc/self/io): what a walk of a file costs in calls, counted
// rather than timed. -1 when missing.
inline juce::int64 readCallsByProcess()
{
    return processIoField ("syscr:");
}

// What the whole process may read while fn runs and still pass: far above the other
// threads' traffic of a test, far below what a reader that reads a special file up to
// some bound of its own takes from /dev/zero.
constexpr juce::int64 unaidedReadAllowance = 4 * 1024 * 1024;

// Runs fn on a thread of its own and tells whether it returned without release(), and
// without reading more than allowance bytes meanwhile (unaidedReadAllowance, and what
// a reader may read of a regular file of its own): a reader stuck on a FIFO waits
// until a writer comes, however long, so the writer is only sent after a cap no sound
// reader needs (none of them waits for anything), and a reader that stops after a
// bounded read of /dev/zero still read what no sound one does. A test that fails then
// still ends.
inline bool returnsUnaided (const std::function<void()>& fn, const std::function<void()>& release, int capMs = 30000,
                            juce::int64 allowance = unaidedReadAllowance)
{
    std::atomic<bool> done { false };
    const auto readBefore = bytesReadByProcess();
    std::thread runner ([&] { fn(); done = true; });

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) capMs;

    while (! done && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    const bool unaided = done.load();

    while (! done)
    {
        release();
        juce::Thread::sleep (10);
    }

    runner.join();

    const auto read = bytesReadByProcess() - readBefore;

    if (readBefore >= 0 && read > allowance)
    {
        std::cerr << "read " << read << " bytes meanwhile\n";
        return false;
    }

    return unaided;
}
} // namespace hostile_files
