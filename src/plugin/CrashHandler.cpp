/*
 * Writes a stack trace with symbol names to a log file when one of five fatal signals arrives,
 * then passes the signal on to whatever handled it before. Installing stores the log's path and
 * the previous actions in static arrays, from which the handler works. The handler first puts the
 * previous actions back, then lets one thread write the log, and finally calls the earlier handler
 * or raises the signal again with its default action.
 */
#include "plugin/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything the handler touches is static storage prepared at install time:
// while a process is failing, the heap and stdio may be broken.
namespace
{
// The position in this list is also the index into previousActions and replacedHandler.
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr int numHandledSignals = (int) std::size (handledSignals);
constexpr int maxFrames = 128;
constexpr size_t logCapacity = 64 * 1024;

struct sigaction previousActions[numHandledSignals];
bool replacedHandler[numHandledSignals] = {};

char logPath[PATH_MAX] = {};
char folderScratch[PATH_MAX] = {};
void* frames[maxFrames];
char logText[logCapacity];
std::atomic_flag logTaken = ATOMIC_FLAG_INIT; // only the first crashing thread writes

void handleCrashSignal (int, siginfo_t*, void*);

int indexOfSignal (int signal)
{
    for (int i = 0; i < numHandledSignals; ++i)
        if (handledSignals[i] == signal)
            return i;

    return -1;
}

bool isOurs (const struct sigaction& action)
{
    // The flag is tested first because sa_handler and sa_sigaction may share storage, and only the
    // flag tells which one is meant.
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handleCrashSignal;
}

// Appends to logText without allocating; text beyond the capacity is dropped.
struct LogWriter
{
    size_t length = 0;

    // Adds no terminating zero: length alone marks where the text ends.
    void append (const char* text)
    {
        while (*text != 0 && length < logCapacity)
            logText[length++] = *text++;
    }

    void appendNumber (uintptr_t value, unsigned base)
    {
        // Room for one digit per bit, enough even for base 2.
        char digits[2 * sizeof (value) * 4];
        int count = 0;

        // Digits come out lowest first and are copied backwards below: 26 in base 16 yields "a",
        // "1" and is written "1a". The body runs at least once, so zero becomes "0".
        do
        {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);

        while (count > 0 && length < logCapacity)
            logText[length++] = digits[--count];
    }
};

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Points into path itself, so nothing is allocated; a path that ends in a slash gives an empty
// name, which writeCrashLog leaves out.
const char* fileNameOf (const char* path)
{
    const char* name = path;

    for (const char* c = path; *c != 0; ++c)
        if (*c == '/')
            name = c + 1;

    return name;
}

void createParentFolders()
{
    std::memcpy (folderScratch, logPath, sizeof (logPath));

    // Cuts the path at each slash in turn: for /a/b/log.txt it makes /a, then /a/b. Starting at
    // the second character keeps the root from becoming an empty path.
    for (char* c = folderScratch + 1; *c != 0; ++c)
    {
        if (*c != '/')
            continue;

        *c = 0;
        ::mkdir (folderScratch, 0777); // an existing folder is fine
        *c = '/';
    }
}

void writeCrashLog()
{
    const int numFrames = ::backtrace (frames, maxFrames);
    LogWriter log;

    for (int i = 0; i < numFrames; ++i)
    {
        Dl_info info {};

        if (::dladdr (frames[i], &info) == 0 || info.dli_sname == nullptr || info.dli_saddr == nullptr)
            continue; // unresolved frames are left out

        if (log.length > 0)
            log.append ("\r\n");

        // The number is the frame's place in the whole trace, so frames left out show as gaps.
        log.appendNumber ((uintptr_t) i, 10);
        log.append (": ");

        if (info.dli_fname != nullptr && *fileNameOf (info.dli_fname) != 0)
        {
            log.append (fileNameOf (info.dli_fname));
            log.append (": ");
        }

        log.append (info.dli_sname);
        log.append (" + 0x");
        // The distance from the symbol's start stays the same wherever the module was loaded,
        // unlike the raw address.
        log.appendNumber ((uintptr_t) frames[i] - (uintptr_t) info.dli_saddr, 16);
    }

    size_t start = 0, end = log.length;

    while (start < end && isBlank (logText[start]))
        ++start;

    while (end > start && isBlank (logText[end - 1]))
        --end;

    if (start == end || logPath[0] == 0)
        return; // nothing to say: an older log stays

    createParentFolders();
    ::unlink (logPath); // replaces the file itself, never what a link points to

    const int fd = ::open (logPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    // write may take only part of the text or be interrupted by a signal; both carry on from where
    // it stopped. Any other failure leaves the log cut short.
    for (size_t written = start; written < end;)
    {
        const auto n = ::write (fd, logText + written, end - written);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        written += (size_t) n;
    }

    ::close (fd);
}

// From here on the signal goes where it went before we were installed.
void restorePreviousHandlers()
{
    for (int i = 0; i < numHandledSignals; ++i)
    {
        struct sigaction current {};

        // Only a handler that is still ours is replaced; one that somebody set after us stays in
        // force.
        if (replacedHandler[i] && ::sigaction (handledSignals[i], nullptr, &current) == 0 && isOurs (current))
            ::sigaction (handledSignals[i], &previousActions[i], nullptr);
    }
}

void passOn (int signal, siginfo_t* info, void* context)
{
    const int index = indexOfSignal (signal);

    if (index >= 0)
    {
        const auto& previous = previousActions[index];

        if ((previous.sa_flags & SA_SIGINFO) != 0)
        {
            // Never calls ourselves, which would recurse without end.
            if (previous.sa_sigaction != nullptr && previous.sa_sigaction != handleCrashSignal)
            {
                previous.sa_sigaction (signal, info, context);
                return;
            }
        }
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
        {
            previous.sa_handler (signal);
            return;
        }
    }

    // The default action: the signal stays blocked until this handler returns,
    // then ends the process the way it would have without us.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signal, &defaultAction, nullptr);
    ::raise (signal);
}

void handleCrashSignal (int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // Done before the log is written, so that another handled signal raised meanwhile goes to its
    // earlier action instead of coming back here.
    restorePreviousHandlers();

    if (! logTaken.test_and_set())
        writeCrashLog();

    // The log's system calls may have changed errno, which the earlier handler or the interrupted
    // code may still read.
    errno = savedErrno;
    passOn (signal, info, context);
}
} // namespace

void installCrashHandler (const juce::File& logFile)
{
    const auto path = logFile.getFullPathName().toStdString();

    // Equal length is refused too, since the terminating zero needs a place; no handler is
    // installed then.
    if (path.size() >= sizeof (logPath))
        return;

    std::memcpy (logPath, path.c_str(), path.size() + 1);

    // The first backtrace loads the unwinder, which allocates: do it now, not while crashing.
    ::backtrace (frames, maxFrames);

    for (int i = 0; i < numHandledSignals; ++i)
    {
        struct sigaction current {};

        // Skipping our own handler makes a repeated call harmless to previousActions: saving it
        // there would lose the real earlier action.
        if (::sigaction (handledSignals[i], nullptr, &current) != 0 || isOurs (current))
            continue;

        struct sigaction ours {};
        ours.sa_sigaction = handleCrashSignal;
        // Runs on the thread's alternate signal stack where one has been set up, which is what
        // lets a handler run after a stack overflow.
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset (&ours.sa_mask);

        if (::sigaction (handledSignals[i], &ours, &previousActions[i]) == 0)
            replacedHandler[i] = true;
    }
}

void removeCrashHandler()
{
    // Must come before the flags are cleared, because it restores only the signals they mark.
    restorePreviousHandlers();

    for (auto& replaced : replacedHandler)
        replaced = false;
}
