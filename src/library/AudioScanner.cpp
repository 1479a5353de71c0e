#include "library/AudioScanner.h"

#include "library/LibraryEntries.h"
#include "library/LibraryManager.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// A wildcard list as the framework's folder walk splits it ("*.wav;*.aiff").
juce::StringArray patternsOf (const juce::String& wildcard)
{
    juce::StringArray patterns;
    patterns.addTokens (wildcard, ";,", "\"'");
    patterns.trim();
    patterns.removeEmptyStrings();
    return patterns;
}

bool matchesAny (const juce::String& fileName, const juce::StringArray& patterns)
{
    for (const auto& pattern : patterns)
        if (fileName.matchesWildcard (pattern, ! juce::File::areFileNamesCaseSensitive()))
            return true;

    return false;
}

// Every link resolved; empty when the path leads nowhere.
juce::String realPathOf (const juce::File& file)
{
    const std::unique_ptr<char, decltype (&std::free)> resolved (realpath (file.getFullPathName().toRawUTF8(), nullptr),
                                                                  &std::free);
    return resolved != nullptr ? juce::String::fromUTF8 (resolved.get()) : juce::String();
}

bool isWithin (const juce::String& realPath, const juce::String& realFolder)
{
    return realPath.isNotEmpty() && realPath.startsWith (realFolder.trimCharactersAtEnd ("/") + "/");
}
} // namespace

AudioScanner::AudioScanner (LibraryManager& m, const juce::StringArray& list)
    : juce::Thread ("Audio Scanner"), manager (m), folders (list)
{
}

AudioScanner::~AudioScanner()
{
    signalThreadShouldExit();
    stopThread (stopTimeoutMs);
}

void AudioScanner::run()
{
    const juce::ScopedLock walking (manager.libraryLock);
    const auto patterns = patternsOf (manager.formatManager.getWildcardForAllFormats());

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

    for (int index = 0; index < folders.size(); ++index)
    {
        if (threadShouldExit())
            break;

        const auto& folderPath = folders.getReference (index);
        folderIndex = index;

        // A missing folder, or one that is no full path, gives nothing.
        if (! juce::File::isAbsolutePath (folderPath) || ! juce::File (folderPath).isDirectory())
            continue;

        const juce::File root (folderPath);
        const auto realRoot = realPathOf (root);

        if (realRoot.isEmpty())
            continue;

        // Depth first, a folder's contents where the folder is met. Every entry is
        // looked at here, not only audio files, so a stop is seen however large the
        // folders are.
        std::vector<juce::RangedDirectoryIterator> walk;
        walk.emplace_back (root, false, "*", juce::File::findFilesAndDirectories);

        while (! walk.empty() && ! threadShouldExit())
        {
            auto& position = walk.back();

            if (position == juce::RangedDirectoryIterator())
            {
                walk.pop_back();
                continue;
            }

            const auto entry = *position;
            ++position;
            const auto& file = entry.getFile();

            if (manager.beforeScannedEntry != nullptr)
                manager.beforeScannedEntry();

            // A linked folder is not entered: it may lead anywhere, up to the root of
            // the machine or back up this tree.
            if (entry.isDirectory())
            {
                if (! file.isSymbolicLink())
                    walk.emplace_back (file, false, "*", juce::File::findFilesAndDirectories);

                continue;
            }

            if (! matchesAny (file.getFileName(), patterns))
                continue;

            // A linked file counts only when it stays inside the chosen folder.
            if (file.isSymbolicLink() && ! isWithin (realPathOf (file), realRoot))
                continue;

            const auto path = file.getFullPathName();

            if (LibraryEntries::folderNameOf (path) == skippedFolderName)
                continue;

            if (auto made = manager.addAudioFile (path); made.isValid())
            {
                ++(made.hasType ("Track") ? tracksFound : samplesFound);
                batch.add (std::move (made));
            }

            if (batch.size() >= batchSize || juce::Time::getMillisecondCounter() - batchStarted >= batchMs)
                handOver();
        }
    }

    if (! threadShouldExit())
        handOver();

    walkEnded = true;
}

AudioScanner::Progress AudioScanner::getProgress() const noexcept
{
    Progress progress;
    progress.ended = walkEnded.load();
    progress.folder = folderIndex.load();
    progress.samples = samplesFound.load();
    progress.tracks = tracksFound.load();
    return progress;
}
