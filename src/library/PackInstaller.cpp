#include "library/PackInstaller.h"

#include "core/ThreadStops.h"
#include "library/ZipExtraction.h"

PackInstaller::PackInstaller (Done done) : juce::Thread ("Pack Installer"), onDone (std::move (done))
{
}

PackInstaller::~PackInstaller()
{
    // The extraction looks at the stop between entries and between 64 KiB chunks, so
    // this wait is short; a thread killed while writing would leave a torn file.
    ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs);
}

bool PackInstaller::install (const juce::File& archive)
{
    const auto taken = archive.getNonexistentSibling (false);

    if (! archive.moveFileTo (taken))
        return false;

    {
        const juce::ScopedLock sl (queueLock);
        queue.add (taken);
    }

    if (! isThreadRunning())
        startThread();

    notify();
    return true;
}

void PackInstaller::run()
{
    auto rules = userRootArchiveRules();
    rules.shouldStop = [this] { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        juce::File archive;

        {
            const juce::ScopedLock sl (queueLock);

            if (! queue.isEmpty())
                archive = queue.removeAndReturn (0);
        }

        if (archive == juce::File())
        {
            wait (-1);
            continue;
        }

        // A refused entry counts as a failure, though the entries after it are written.
        const auto outcome = extractZipArchive (archive, rules);

        if (outcome.stopped)
            return;

        archive.deleteFile();
        onDone (! outcome.notAnArchive && outcome.result.wasOk() && outcome.skipped == 0);
    }
}
