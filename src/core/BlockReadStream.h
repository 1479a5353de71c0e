// The stream the WAV and AIFF readers of outside audio read a file through.
//
// Those readers read each field of a chunk's header on its own (four bytes, then
// four more, then a jump to the next chunk), so a stream that asks the system for
// every read makes two calls per chunk, and a file of a million empty chunks costs
// seconds before a sample is read. This one reads the file a block at a time and
// serves the fields from memory: a walk costs what parsing its bytes costs.
//
// It also ends, as a file that ends there would, once the thread reading it is
// asked to stop (juce::Thread::currentThreadShouldExit): the readers' walks and
// copies end at their next read, so an owner that stops a loader, a preview or an
// overview never waits for an open or a read to run its course. It looks before
// each block it reads from the file. One thread at a time.
#pragma once

#include "core/OutsideAudioDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class BlockReadStream : public juce::InputStream
{
public:
    // Bytes read from the file at a time; a read at least this long goes straight
    // into the caller's memory.
    static constexpr int blockBytes = 64 * 1024;

    // The file behind descriptor, size bytes long, read with pread from its start.
    BlockReadStream (std::shared_ptr<OutsideAudioDecoder::SharedDescriptor> descriptor, juce::int64 size);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return stopped || position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destBuffer, int maxBytesToRead) override;

    // Moves on without reading what it passes.
    void skipNextBytes (juce::int64 numBytesToSkip) override;

    // Whether the reading thread was asked to stop while this stream read, and it
    // gave nothing from then on.
    bool wasStopped() const noexcept { return stopped; }

    // How many times the file itself was read (system calls), for the checks.
    juce::int64 getFileReads() const noexcept { return fileReads; }

private:
    // Reads up to size bytes at offset from the file; fewer at its end, none once
    // stopped.
    size_t readFile (char* into, size_t size, juce::int64 offset);
    bool shouldStop();

    const std::shared_ptr<OutsideAudioDecoder::SharedDescriptor> descriptor;
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;

    std::vector<char> block;
    juce::int64 blockStart = 0; // the file offset of block[0]
    size_t blockSize = 0;       // the bytes block holds

    bool stopped = false;
    juce::int64 fileReads = 0;
};
