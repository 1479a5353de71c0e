// "Audio Scanner": one walk of a list of folders that hands every audio file
// it finds to the library. The library owns it, starts it and keeps the newest.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class LibraryManager;

class AudioScanner : public juce::Thread
{
public:
    // Names the thread; the library starts it.
    AudioScanner (LibraryManager& manager, const juce::StringArray& folders);
    // Asks the walk to stop before its next directory entry and waits for it. The
    // walk opens only regular files and looks at the stop between entries, so it
    // ends within milliseconds; only a file system that stalls a read outlasts the
    // time-out.
    ~AudioScanner() override;

    // Scanner thread: holds the library's lock for the whole walk, so the
    // library reader never interleaves with it. Stays inside each chosen folder:
    // linked folders are not entered, and a linked file counts only when it
    // leads to a file inside that folder.
    void run() override;

    const juce::StringArray& getFolders() const noexcept { return folders; }

    // How far the walk has come, for views. Any thread.
    struct Progress
    {
        int folder = -1;  // index in getFolders() of the folder being walked; -1 before the first
        int samples = 0;  // entries made so far
        int tracks = 0;
        bool ended = false; // the walk is over (done, or told to stop)
    };

    Progress getProgress() const noexcept;

    // A batch of entries goes to the library at this size, or after this long.
    static constexpr int batchSize = 32;
    static constexpr juce::uint32 batchMs = 50;

    // How long destruction waits for the walk to end.
    static constexpr int stopTimeoutMs = 1000;

    // Files directly in a folder of this name (exact case) are not entered.
    static constexpr const char* skippedFolderName = "Lumenreed";

private:
    LibraryManager& manager;
    const juce::StringArray folders;

    std::atomic<int> folderIndex { -1 }, samplesFound { 0 }, tracksFound { 0 };
    std::atomic<bool> walkEnded { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioScanner)
};
