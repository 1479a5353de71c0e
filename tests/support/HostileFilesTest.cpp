#include "support/HostileFiles.h"

#include <gtest/gtest.h>

namespace
{
// Reads up to limit bytes of file, as a reader with a size cap of its own would.
void readUpTo (const juce::File& file, size_t limit)
{
    juce::FileInputStream in (file);
    juce::HeapBlock<char> chunk (65536);
    size_t total = 0;

    while (in.openedOk() && total < limit)
    {
        const auto n = in.read (chunk, 65536);

        if (n <= 0)
            break;

        total += (size_t) n;
    }
}
} // namespace

TEST (HostileFiles, ReturnsUnaidedPassesOnlyAReaderThatNeitherWaitsNorReadsASpecialFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("hostile-files-check");
    hostile_files::SpecialFiles special (folder, "wav");
    const auto release = [&] { special.releaseReaders(); };

    // A sound reader: looks at the file and refuses it.
    EXPECT_TRUE (hostile_files::returnsUnaided ([&] { (void) special.zero.existsAsFile(); }, release));

    // Stuck on the FIFO until a writer comes.
    EXPECT_FALSE (hostile_files::returnsUnaided ([&] { readUpTo (special.fifo, 1); }, release, 500));

    // Returns on its own, but only after a bounded read of /dev/zero.
    EXPECT_FALSE (hostile_files::returnsUnaided ([&] { readUpTo (special.zero, 64 << 20); }, release));

    folder.deleteRecursively();
}
