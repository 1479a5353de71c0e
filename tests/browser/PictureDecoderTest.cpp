// The decoder program's own bounds, which hold whatever a reader does with the bytes:
// its processor time and its memory.
#include "browser/PictureDecoder.h"

#include "support/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct PictureDecoderEnding
{
    bool signalled = false;
    int signal = 0;
    int exitCode = -1;
    double processorMs = 0.0;
};

// Runs work in a process of its own that first bounds itself as the program does, and
// waits for it (up to a minute, then ends it).
PictureDecoderEnding pictureDecoderRunBounded (int (*work)())
{
    const auto pid = fork();

    if (pid == 0)
    {
        picture_decoder::boundThisProcess();
        _exit (work());
    }

    PictureDecoderEnding ending;

    if (pid < 0)
        return ending;

    int status = 0;
    rusage usage {};

    for (int waited = 0; wait4 (pid, &status, WNOHANG, &usage) != pid; ++waited)
    {
        if (waited == 60000)
            kill (pid, SIGKILL);

        usleep (1000);
    }

    ending.signalled = WIFSIGNALED (status);
    ending.signal = ending.signalled ? WTERMSIG (status) : 0;
    ending.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    ending.processorMs = (double) usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0
                         + (double) usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    return ending;
}

// Memory of `bytes`, every page written: 0 when it was given, 1 when it was not.
template <std::int64_t bytes>
int pictureDecoderTakeMemory()
{
    auto* block = static_cast<char*> (std::malloc ((size_t) bytes));

    if (block == nullptr)
        return 1;

    for (std::int64_t i = 0; i < bytes; i += 4096)
        block[i] = 1;

    std::free (block);
    return 0;
}
} // namespace

// Work that never ends (a loop nobody has listed) is ended by the kernel once it has
// taken the program's bound of processor time, as SIGXCPU: the sign by which the store
// tells it from a fault.
TEST (PictureDecoder, ItsBoundOfProcessorTimeEndsWorkThatNeverEnds)
{
    const auto ending = pictureDecoderRunBounded ([]
                                                  {
                                                      for (volatile std::uint64_t spins = 0;; spins = spins + 1)
                                                      {
                                                      }

                                                      return 0;
                                                  });

    std::cout << "ended after " << ending.processorMs << " ms of processor time (bound " << picture_decoder::maxProcessorMs << " ms)\n";
    EXPECT_TRUE (ending.signalled);
    EXPECT_EQ (ending.signal, SIGXCPU);
}

// Memory up to the program's bound is given; beyond it, none, whatever a reader asks.
TEST (PictureDecoder, ItsBoundOfMemoryRefusesWhatIsBeyondIt)
{
    if (testing_support::sanitizedBuild)
        GTEST_SKIP() << "a sanitizer maps far more than it uses: the program sets no bound of memory under one";

    constexpr auto bound = picture_decoder::maxMemoryBytes;
    EXPECT_EQ (pictureDecoderRunBounded (pictureDecoderTakeMemory<bound / 2>).exitCode, 0);
    EXPECT_EQ (pictureDecoderRunBounded (pictureDecoderTakeMemory<bound + (64 << 20)>).exitCode, 1);
}
