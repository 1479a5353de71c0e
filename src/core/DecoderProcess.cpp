#include "core/DecoderProcess.h"

#include "core/OutsideFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The program's file name, beside the module or program that runs it.
constexpr const char* decoderProgramName = "KettlerunDecoder";

// How often a wait for the program looks whether its thread is asked to stop.
constexpr int decoderProcessPollMs = 20;

// A descriptor the process's standard ones and the program's numbers cannot meet.
constexpr int firstPrivateDescriptor = 10;

// A killed process ends within moments: how long its reaping is tried, and how often
// where its end cannot be waited for.
constexpr int reapMaxMs = 2000;
constexpr int reapPauseUs = 1000;

juce::CriticalSection decoderProgramLock;
juce::File decoderProgramOverride; // guarded by decoderProgramLock

// The file of the module (shared library or program) this code was linked into.
juce::File decoderProcessThisModule()
{
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&decoderProcessThisModule), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto name = juce::String::fromUTF8 (info.dli_fname);

        if (juce::File::isAbsolutePath (name))
            return juce::File (name);
    }

    // The main program's name may be as it was typed: the kernel knows it whole.
    char path[4096] = {};
    const auto size = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return size > 0 ? juce::File (juce::String::fromUTF8 (path, (int) size)) : juce::File();
}

double decoderProcessMs (const timeval& t)
{
    return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0;
}
} // namespace

juce::File decoderProgram()
{
    {
        const juce::ScopedLock sl (decoderProgramLock);

        if (decoderProgramOverride != juce::File())
            return decoderProgramOverride;
    }

    return decoderProcessThisModule().getSiblingFile (decoderProgramName);
}

void useDecoderProgram (const juce::File& program)
{
    const juce::ScopedLock sl (decoderProgramLock);
    decoderProgramOverride = program;
}

int privateDescriptor (int fd)
{
    if (fd < 0 || fd >= firstPrivateDescriptor)
        return fd;

    const auto moved = fcntl (fd, F_DUPFD_CLOEXEC, firstPrivateDescriptor);
    close (fd);
    return moved;
}

std::unique_ptr<DecoderProcess> DecoderProcess::start (int fileFd, const juce::StringArray& arguments, juce::String& why)
{
    const auto program = decoderProgram();

    if (! isRegularFile (program))
    {
        why = "the decoder program is missing (" + program.getFullPathName() + ")";
        return {};
    }

    int pair[2] = { -1, -1 };

    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    {
        why = "no socket for the decoder";
        return {};
    }

    const auto ours = privateDescriptor (pair[0]);
    const auto theirs = privateDescriptor (pair[1]);
    const auto file = privateDescriptor (fcntl (fileFd, F_DUPFD_CLOEXEC, firstPrivateDescriptor));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, file, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, theirs, 3);
    // Nothing else of the host's: its files and sockets stay its own.
    posix_spawn_file_actions_addclosefrom_np (&actions, 4);

    // The decoder starts with no signal blocked or ignored, whatever the starting
    // thread had (ours block SIGPIPE): a broken socket ends it, and so do the
    // signals of the bounds it sets itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> texts { program.getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);
    char* environment[] = { nullptr };

    pid_t pid = -1;
    const auto failed = posix_spawn (&pid, texts.front().c_str(), &actions, &attributes, argv.data(), environment);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (theirs);
    close (file);

    if (failed != 0)
    {
        close (ours);
        why = "the decoder could not start (" + juce::String (strerror (failed)) + ")";
        return {};
    }

#ifdef SYS_pidfd_open
    const auto pidfd = privateDescriptor ((int) syscall (SYS_pidfd_open, pid, 0));
#else
    const auto pidfd = -1;
#endif

    return std::unique_ptr<DecoderProcess> (new DecoderProcess (pid, ours, pidfd));
}

DecoderProcess::DecoderProcess (pid_t p, int s, int f) : pid (p), socket (s), pidfd (f) {}

DecoderProcess::~DecoderProcess()
{
    close (socket);
    end();

    if (pidfd >= 0)
        close (pidfd);
}

void DecoderProcess::kill() const noexcept
{
    ::kill (pid, SIGKILL);
}

bool DecoderProcess::receive (void* data, size_t size, const Wait& wait)
{
    auto* bytes = static_cast<char*> (data);
    auto lastProgress = Clock::now();
    failure = Failure::none;

    while (size > 0)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            failure = Failure::stopped;
            return false;
        }

        const auto n = recv (socket, bytes, size, MSG_DONTWAIT);

        if (n > 0)
        {
            bytes += n;
            size -= (size_t) n;
            lastProgress = Clock::now();
            continue;
        }

        if (n == 0 || (errno != EAGAIN && errno != EINTR))
        {
            failure = Failure::ended;
            return false;
        }

        const auto now = Clock::now();
        auto until = wait.deadline;

        if (wait.stallMs > 0)
            until = std::min (until, lastProgress + std::chrono::milliseconds (wait.stallMs));

        if (now >= until)
        {
            failure = Failure::stalled;
            return false;
        }

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - now).count() + 1;
        pollfd waiting[2] = { { socket, POLLIN, 0 }, { wait.wakeFd, POLLIN, 0 } };
        poll (waiting, wait.wakeFd >= 0 ? 2 : 1, (int) std::min<decltype (left)> (left, decoderProcessPollMs));

        if (wait.wakeFd >= 0 && (waiting[1].revents & POLLIN) != 0)
        {
            failure = Failure::stopped;
            return false;
        }
    }

    return true;
}

bool DecoderProcess::send (const void* data, size_t size)
{
    // MSG_NOSIGNAL: a decoder that has gone fails the send, not the host.
    return ::send (socket, data, size, MSG_NOSIGNAL) == (ssize_t) size;
}

const DecoderProcess::Ending& DecoderProcess::end()
{
    if (ended)
        return ending;

    ended = true;
    kill();

    // Never a blocking wait: where the host ignores SIGCHLD, one would wait for every
    // child of the host to end. The process's descriptor tells when it has ended.
    const auto giveUp = Clock::now() + std::chrono::milliseconds (reapMaxMs);

    for (;;)
    {
        int status = 0;
        rusage usage {};
        const auto reaped = wait4 (pid, &status, WNOHANG, &usage);

        if (reaped == pid)
        {
            ending.reaped = true;
            ending.signalled = WIFSIGNALED (status);
            ending.signal = ending.signalled ? WTERMSIG (status) : 0;
            ending.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 0;
            ending.processorMs = decoderProcessMs (usage.ru_utime) + decoderProcessMs (usage.ru_stime);
            break;
        }

        if ((reaped < 0 && errno != EINTR) || Clock::now() > giveUp)
            break;

        if (pidfd >= 0)
        {
            pollfd exited { pidfd, POLLIN, 0 };
            poll (&exited, 1, decoderProcessPollMs);
        }
        else
        {
            usleep (reapPauseUs);
        }
    }

    return ending;
}
