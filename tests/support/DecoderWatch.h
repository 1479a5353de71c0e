// The decoder program as tests watch it: how many times it was started, the
// processor time of the ended ones, and a stand-in that answers a file's header
// and then sends nothing, so that a read of it provably lasts (until its thread is
// asked to stop, or the stall bound, set long here, ends it).
#pragma once

#include "core/OutsideAudio.h"
#include "core/OutsideAudioDecoder.h"

#include <juce_core/juce_core.h>

#include <atomic>

#include <sys/resource.h>

namespace decoder_watch
{
// Counts the decoder programs started for outside audio while it lives.
struct CountedStarts
{
    CountedStarts() { watchOutsideAudioDecoderStarts ([this] { ++starts; }); }
    ~CountedStarts() { watchOutsideAudioDecoderStarts ({}); }

    int count() const noexcept { return starts.load(); }

    std::atomic<int> starts { 0 };
};

// User and system time of this process's ended and reaped children, in ms.
inline double reapedChildrenCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A wait on a decoder this long before it counts as stalled, while it lives.
struct StallBound
{
    explicit StallBound (int ms) { setDecoderStallMs (ms); }
    ~StallBound() { setDecoderStallMs (0); }
};

// Stands in for the decoder program while it lives. With a header (the reader's
// of the real decoder), it answers with that header, takes the read request,
// notes it and then sends nothing; without one it sends nothing at all. Each start
// and each request taken is a line in a file of its folder.
class StallingDecoder
{
public:
    StallingDecoder (const juce::File& folder, const juce::AudioFormatReader* headerOf)
        : script (folder.getChildFile ("stalling-decoder")), starts (folder.getChildFile ("stalling-starts.txt")),
          requests (folder.getChildFile ("stalling-requests.txt"))
    {
        folder.createDirectory();
        starts.deleteFile();
        requests.deleteFile();
        juce::String body = "#!/bin/bash\necho started >> '" + starts.getFullPathName() + "'\n";

        if (headerOf != nullptr)
        {
            const auto header = folder.getChildFile ("stalling-header.bin");
            const auto bytes = headerBytes (*headerOf);
            header.replaceWithData (bytes.getData(), bytes.getSize());
            body << "cat '" << header.getFullPathName() << "' >&3\n"
                 << "/usr/bin/head -c 9 <&3 > /dev/null\n"
                 << "echo requested >> '" << requests.getFullPathName() << "'\n";
        }

        body << "exec /bin/sleep 600\n";
        script.replaceWithText (body, false, false, "\n");
        script.setExecutePermission (true);
        useOutsideAudioDecoderProgram (script);
    }

    ~StallingDecoder() { useOutsideAudioDecoderProgram ({}); }

    int startCount() const { return lines (starts); }
    int requestCount() const { return lines (requests); }

    // What the decoder program answers before the frames (core/OutsideAudioDecoder.h).
    static juce::MemoryBlock headerBytes (const juce::AudioFormatReader& reader)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) OutsideAudioDecoder::replyMagic);
        out.writeByte ((char) OutsideAudioDecoder::replyAccepted);
        out.writeDouble (reader.sampleRate);
        out.writeInt ((int) reader.numChannels);
        out.writeInt ((int) reader.bitsPerSample);
        out.writeInt64 (reader.lengthInSamples);
        const auto name = reader.getFormatName().toStdString();
        out.writeByte ((char) name.size());
        out.write (name.data(), name.size());
        out.writeInt (0); // no metadata
        return out.getMemoryBlock();
    }

private:
    static int lines (const juce::File& file)
    {
        juce::StringArray all;
        file.readLines (all);
        all.removeEmptyStrings();
        return all.size();
    }

    const juce::File script, starts, requests;
};
} // namespace decoder_watch
