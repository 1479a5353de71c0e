#include "library/AudioScanner.h"

#include "library/LibraryEntries.h"
#include "library/LibraryManager.h"

AudioScanner::AudioScanner (LibraryManager& m, const juce::StringArray& list)
    : juce::Thread ("Audio Scanner"), manager (m), folders (list)
{
}

AudioScanner::~AudioScanner()
{
    signalThreadShouldExit();
    stopThread (-1);
}

void AudioScanner::run()
{
    const juce::ScopedLock walking (manager.libraryLock);
    const auto wildcard = manager.formatManager.getWildcardForAllFormats();

    // Entries go to the message thread in batches: few enough messages, each
    // short enough to keep the views turning.
    juce::Array<juce::ValueTree> batch;
    auto batchStarted = juce::Time::getMillisecondCounter();

    auto handOver = [&]
    {
        if (! batch.isEmpty())
            manager.postScannedEntries (std::exchange (batch, {}));

        batchStarted = juce::Time::getMillisecondCounter();
    };

    for (const auto& folderPath : folders)
    {
        if (threadShouldExit())
            break;

        // A missing folder, or one that is no full path, gives nothing.
        if (! juce::File::isAbsolutePath (folderPath) || ! juce::File (folderPath).isDirectory())
            continue;

        // A link back up the tree would make the walk endless.
        for (const auto& found : juce::RangedDirectoryIterator (juce::File (folderPath), true, wildcard, juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (threadShouldExit())
                break;

            if (manager.beforeScannedFile != nullptr)
                manager.beforeScannedFile();

            const auto path = found.getFile().getFullPathName();

            if (LibraryEntries::folderNameOf (path) == skippedFolderName)
                continue;

            if (auto entry = manager.addAudioFile (path); entry.isValid())
                batch.add (std::move (entry));

            if (batch.size() >= batchSize || juce::Time::getMillisecondCounter() - batchStarted >= batchMs)
                handOver();
        }
    }

    if (! threadShouldExit())
        handOver();
}
