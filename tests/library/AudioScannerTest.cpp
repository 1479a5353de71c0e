// The audio scanner's walk against folders that would hold or mislead it: a FIFO
// named like audio, links out of the chosen folder, and a walk cut short by the
// library's destruction.
#include "library/LibraryTestSupport.h"

#include "library/AudioScanner.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace library_test_support;
using namespace testing_support;

namespace
{
struct AudioScannerCase : LibraryCase
{
    // Every sample and track path in the library.
    juce::StringArray libraryPaths()
    {
        juce::StringArray paths;
        onMessageThread ([&]
        {
            for (const auto* tree : { &library->samplesTree, &library->tracksTree })
                for (const auto& entry : *tree)
                    paths.add (entry["path"].toString());
        });
        return paths;
    }
};
} // namespace

// Opening a FIFO waits for a writer; the scan passes it over and ends on its own.
// The writer is only sent once the deadline has passed, so a failing scan still ends.
// A scan that opens the FIFO never ends unaided; this one ends within 50 ms, idle or
// with every processor busy: the deadline lies far from both.
TEST_F (AudioScannerCase, AFifoNamedLikeAudioIsPassedOverAndTheScanEndsUnaided)
{
    makeLibrary();
    const auto kick = writeWav (audio.getChildFile ("kick.wav"), 1.0);
    const hostile_files::SpecialFiles special (audio.getChildFile ("Kit"), "wav");

    onMessageThread ([&] { library->setScanFolders ({ audio.getFullPathName() }); });

    constexpr int deadlineMs = 20000;
    const auto ended = waitFor ([&] { return ! scannerRuns (*library); }, deadlineMs);

    while (scannerRuns (*library))
    {
        special.releaseReaders();
        juce::Thread::sleep (10);
    }

    EXPECT_TRUE (ended) << "the scan was still running after " << deadlineMs << " ms";
    ASSERT_TRUE (waitForScan (*library));
    EXPECT_TRUE (entryFor (kick).isValid());
    EXPECT_FALSE (entryFor (special.fifo).isValid());
    EXPECT_FALSE (entryFor (special.zero).isValid());

    // A second scan over the same folder starts without waiting for the first.
    scan ({ audio.getFullPathName() });
    EXPECT_EQ (libraryPaths(), juce::StringArray (kick.getFullPathName()));
}

// Linked folders are never entered; a linked file counts only when it leads to a
// file inside the chosen folder.
TEST_F (AudioScannerCase, LinksOutOfTheChosenFolderAddNothing)
{
    makeLibrary();
    const auto outside = audio.getChildFile ("outside");
    const auto chosen = audio.getChildFile ("chosen");
    const auto away = writeWav (outside.getChildFile ("away.wav"), 1.0);
    const auto kick = writeWav (chosen.getChildFile ("Kit/kick.wav"), 1.0);

    ASSERT_TRUE (juce::File ("/").createSymbolicLink (chosen.getChildFile ("root"), true));
    ASSERT_TRUE (outside.createSymbolicLink (chosen.getChildFile ("Elsewhere"), true));
    ASSERT_TRUE (chosen.getChildFile ("Kit").createSymbolicLink (chosen.getChildFile ("Again"), true));
    const auto linkOut = chosen.getChildFile ("away.wav");
    const auto linkIn = chosen.getChildFile ("kick-again.wav");
    const auto dangling = chosen.getChildFile ("gone.wav");
    ASSERT_TRUE (away.createSymbolicLink (linkOut, true));
    ASSERT_TRUE (kick.createSymbolicLink (linkIn, true));
    ASSERT_TRUE (audio.getChildFile ("nothing.wav").createSymbolicLink (dangling, true));

    scan ({ chosen.getFullPathName() });

    auto paths = libraryPaths();
    paths.sort (false);
    EXPECT_EQ (paths, juce::StringArray (kick.getFullPathName(), linkIn.getFullPathName()));
}

// A chosen folder that is itself a link is walked: the user picked it.
TEST_F (AudioScannerCase, AChosenFolderThatIsALinkIsWalked)
{
    makeLibrary();
    const auto kick = writeWav (audio.getChildFile ("real/kick.wav"), 1.0);
    const auto chosen = audio.getChildFile ("picked");
    ASSERT_TRUE (audio.getChildFile ("real").createSymbolicLink (chosen, true));

    scan ({ chosen.getFullPathName() });

    EXPECT_EQ (libraryPaths(), juce::StringArray (chosen.getChildFile ("kick.wav").getFullPathName()));
}

// The stop is looked at before every folder entry, not only at audio files: a deep
// walk through folders without any audio ends as soon as the library goes.
TEST_F (AudioScannerCase, DestroyedDuringADeepWalkWithoutAudioItReturnsAtOnce)
{
    makeLibrary();
    auto folder = audio.getChildFile ("deep");

    for (int level = 0; level < 40; ++level)
    {
        for (int i = 0; i < 10; ++i)
            folder.getChildFile ("notes" + juce::String (i) + ".txt").create();

        folder = folder.getChildFile ("level" + juce::String (level));
    }

    std::atomic<int> entriesSeen { 0 };
    std::atomic<bool> held { false }, destroyed { false };

    onMessageThread ([&]
    {
        library->beforeScannedEntry = [&]
        {
            if (++entriesSeen == 100)
            {
                held = true;
                waitFor ([] { return juce::Thread::currentThreadShouldExit(); }, 60000);
            }
        };
        library->setScanFolders ({ audio.getChildFile ("deep").getFullPathName() });
    });

    ASSERT_TRUE (waitFor ([&] { return held.load(); }));

    juce::MessageManager::callAsync ([&]
    {
        library.reset();
        destroyed = true;
    });

    EXPECT_TRUE (waitFor ([&] { return destroyed.load(); }, 1000));
    ASSERT_TRUE (waitFor ([&] { return destroyed.load(); }, 60000));
    EXPECT_EQ (entriesSeen.load(), 100);
}
