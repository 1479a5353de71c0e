// The stream the WAV and AIFF readers of outside audio read through: the bytes a
// plain stream gives, whatever the mix of reads, skips and jumps; a walk of small
// fields that costs a system call per block, not per field; and an end, as of
// the file, once its thread is asked to stop.
#include "core/BlockReadStream.h"

#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// A file in memory holding bytes, behind a shared descriptor.
std::shared_ptr<OutsideAudioDecoder::SharedDescriptor> fileOf (const juce::MemoryBlock& bytes)
{
    const auto fd = memfd_create ("block-read-stream-test", MFD_CLOEXEC);
    auto descriptor = std::make_shared<OutsideAudioDecoder::SharedDescriptor> (fd);
    EXPECT_EQ (write (fd, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
    return descriptor;
}

juce::MemoryBlock countingBytes (size_t size)
{
    juce::MemoryBlock bytes (size);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 7 + i / 251);

    return bytes;
}

// A chunk walk as the readers make it: a four-byte kind, a four-byte length, a
// jump past the chunk's body.
int walkEmptyChunks (juce::InputStream& stream)
{
    int chunks = 0;

    while (! stream.isExhausted())
    {
        stream.readInt();
        const auto length = stream.readIntBigEndian();
        stream.setPosition (stream.getPosition() + length);
        ++chunks;
    }

    return chunks;
}
} // namespace

TEST (BlockReadStream, GivesWhatAPlainStreamGivesWhateverTheReads)
{
    // Past several blocks, ending off a block's edge.
    const auto bytes = countingBytes ((size_t) BlockReadStream::blockBytes * 3 + 1234);
    const auto total = (juce::int64) bytes.getSize();
    BlockReadStream stream (fileOf (bytes), total);
    juce::MemoryInputStream plain (bytes, false);

    // Fields, reads across a block's edge, reads longer than a block, skips and
    // jumps back and past the end, as a fixed random walk.
    juce::Random random (17);
    std::vector<char> a ((size_t) BlockReadStream::blockBytes * 2 + 10), b (a.size());

    for (int step = 0; step < 4000; ++step)
    {
        SCOPED_TRACE (step);
        const auto kind = random.nextInt (10);

        if (kind < 6)
        {
            const int sizes[] = { 1, 4, 8, 100, BlockReadStream::blockBytes - 3, BlockReadStream::blockBytes, (int) a.size() };
            const auto size = sizes[random.nextInt (7)];
            const auto gotA = stream.read (a.data(), size);
            const auto gotB = plain.read (b.data(), size);
            ASSERT_EQ (gotA, gotB);
            ASSERT_EQ (std::memcmp (a.data(), b.data(), (size_t) gotA), 0);
        }
        else if (kind < 8)
        {
            const auto to = (juce::int64) random.nextInt ((int) total + 100) - 50;
            stream.setPosition (to);
            plain.setPosition (to);
        }
        else
        {
            const auto by = (juce::int64) random.nextInt (BlockReadStream::blockBytes * 2);
            stream.skipNextBytes (by);
            plain.skipNextBytes (by);
        }

        ASSERT_EQ (stream.getPosition(), plain.getPosition());
        ASSERT_EQ (stream.isExhausted(), plain.isExhausted());
    }

    EXPECT_EQ (stream.getTotalLength(), total);
    EXPECT_FALSE (stream.wasStopped());
}

TEST (BlockReadStream, AWalkOfSmallChunksReadsTheFileABlockAtATime)
{
    constexpr int chunks = 100000;
    juce::MemoryOutputStream out;

    for (int i = 0; i < chunks; ++i)
    {
        out.write ("basc", 4);
        out.writeIntBigEndian (0);
    }

    const auto bytes = out.getMemoryBlock();
    BlockReadStream stream (fileOf (bytes), (juce::int64) bytes.getSize());

    EXPECT_EQ (walkEmptyChunks (stream), chunks);
    // Two fields a chunk would be 200,000 calls; a block at a time, 13.
    EXPECT_LE (stream.getFileReads(), (juce::int64) bytes.getSize() / BlockReadStream::blockBytes + 1);

    // A long read goes straight through: one call, whatever the block held.
    stream.setPosition (10);
    std::vector<char> all (bytes.getSize() - 10);
    const auto before = stream.getFileReads();
    EXPECT_EQ (stream.read (all.data(), (int) all.size()), (int) all.size());
    EXPECT_EQ (stream.getFileReads() - before, 1);
    EXPECT_EQ (std::memcmp (all.data(), static_cast<const char*> (bytes.getData()) + 10, all.size()), 0);
}

TEST (BlockReadStream, EndsAtTheNextBlockOnceItsThreadIsAskedToStop)
{
    const auto bytes = countingBytes ((size_t) BlockReadStream::blockBytes * 8);

    struct Reader : juce::Thread
    {
        explicit Reader (const juce::MemoryBlock& b) : juce::Thread ("Stream Reader"), bytes (b) {}

        void run() override
        {
            BlockReadStream stream (fileOf (bytes), (juce::int64) bytes.getSize());
            char field[4];

            // The first block is read; then the owner asks the thread to stop.
            stream.read (field, 4);
            readBeforeStop = stream.getFileReads();
            askedToStop = true;

            while (! threadShouldExit())
                wait (1);

            // What the block holds is still served; the next block is not read.
            while (stream.read (field, 4) == 4)
                servedAfterStop += 4;

            readAfterStop = stream.getFileReads() - readBeforeStop;
            exhausted = stream.isExhausted();
            stopped = stream.wasStopped();
            stream.setPosition (0);
            readsFromStartAfterStop = stream.read (field, 4);
        }

        const juce::MemoryBlock& bytes;
        std::atomic<bool> askedToStop { false }, exhausted { false }, stopped { false };
        std::atomic<juce::int64> readBeforeStop { 0 }, readAfterStop { -1 };
        std::atomic<int> servedAfterStop { 0 }, readsFromStartAfterStop { -1 };
    } reader (bytes);

    reader.startThread();

    while (! reader.askedToStop)
        juce::Thread::sleep (1);

    reader.signalThreadShouldExit();
    reader.notify();
    ASSERT_TRUE (reader.waitForThreadToExit (10000));

    EXPECT_EQ (reader.readBeforeStop.load(), 1);
    EXPECT_EQ (reader.servedAfterStop.load(), BlockReadStream::blockBytes - 4);
    EXPECT_EQ (reader.readAfterStop.load(), 0);
    EXPECT_TRUE (reader.exhausted.load());
    EXPECT_TRUE (reader.stopped.load());
    // Stopped for good: the block it holds stays, nothing new is read.
    EXPECT_EQ (reader.readsFromStartAfterStop.load(), 0);
}
