/*
 * Serves reads from one kept block of the file, refilled at the current position when that lies
 * outside it. Seeks and skips only move the position, so a jump within the block costs no system
 * call. Once the stop flag is set, reads give nothing more.
 */
#include "core/BlockReadStream.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

BlockReadStream::BlockReadStream (std::shared_ptr<OutsideAudioDecoder::SharedDescriptor> d, juce::int64 size)
    : descriptor (std::move (d)), fd (descriptor->fd), length (juce::jmax ((juce::int64) 0, size))
{
}

bool BlockReadStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}

void BlockReadStream::skipNextBytes (juce::int64 numBytesToSkip)
{
    // Cut to what is left before adding, so a huge size cannot overflow: at 100 of 1000, skipping
    // 5000 lands on 1000.
    if (numBytesToSkip > 0)
        setPosition (position + juce::jmin (numBytesToSkip, length - position));
}

bool BlockReadStream::shouldStop()
{
    if (! stopped && juce::Thread::currentThreadShouldExit())
        stopped = true;

    return stopped;
}

size_t BlockReadStream::readFile (char* into, size_t size, juce::int64 offset)
{
    size_t got = 0;

    while (got < size)
    {
        if (shouldStop())
            break;

        ++fileReads;
        // pread takes its own offset and leaves the descriptor's untouched. It may give fewer
        // bytes than asked, hence the loop.
        const auto n = pread (fd, into + got, size - got, (off_t) (offset + (juce::int64) got));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        got += (size_t) n;
    }

    return got;
}

int BlockReadStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    auto wanted = (size_t) juce::jmax ((juce::int64) 0, juce::jmin ((juce::int64) maxBytesToRead, length - position));
    size_t copied = 0;

    while (wanted > 0 && ! stopped)
    {
        // From the block, where it holds the position.
        if (position >= blockStart && position < blockStart + (juce::int64) blockSize)
        {
            const auto at = (size_t) (position - blockStart);
            const auto n = juce::jmin (wanted, blockSize - at);
            std::memcpy (dest + copied, block.data() + at, n);
            copied += n;
            wanted -= n;
            position += (juce::int64) n;
            continue;
        }

        // A long read (sample data) goes straight to the caller.
        if (wanted >= (size_t) blockBytes)
        {
            const auto n = readFile (dest + copied, wanted, position);
            copied += n;
            position += (juce::int64) n;
            break;
        }

        block.resize ((size_t) blockBytes);
        blockStart = position;
        // The next turn copies from this block. An empty one has to end the loop, or it would ask
        // for the same bytes forever.
        blockSize = readFile (block.data(), (size_t) juce::jmin ((juce::int64) blockBytes, length - position), position);

        if (blockSize == 0)
            break;
    }

    return (int) copied;
}
