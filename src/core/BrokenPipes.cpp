/*
 * Masks SIGPIPE for the calling thread alone.
 */
#include "core/BrokenPipes.h"

#include <csignal>
#include <pthread.h>

void ignoreBrokenPipesOnThisThread() noexcept
{
    sigset_t brokenPipe;
    sigemptyset (&brokenPipe);
    sigaddset (&brokenPipe, SIGPIPE);
    // SIG_BLOCK adds to the mask, so signals already blocked stay blocked.
    pthread_sigmask (SIG_BLOCK, &brokenPipe, nullptr);
}
