// The guarded opening of outside audio: what it reads of every format and where,
// the bounds it holds headers to, and the decoder process that a fault, a stall
// or a lie of the compressed decoders ends without harm to the host.
#include "core/OutsideAudio.h"

#include "core/OutsideFiles.h"
#include "fuzz/AudioChecksums.h"
#include "support/AllocationCounter.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/ProcessResources.h"
#include "support/SanitizerBuild.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
juce::File outsideAudioFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("outside-audio");
}

juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = outsideAudioFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A tone of `frames` in every channel, a different one per channel.
juce::AudioBuffer<float> tone (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.4f * std::sin ((float) i * 0.03f * (float) (c + 1)));

    return audio;
}

juce::File writeWith (juce::AudioFormat& format, const juce::String& name, const juce::AudioBuffer<float>& audio, int bits,
                      double rate = 44100.0)
{
    const auto file = outsideAudioFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));

    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    return file;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples());
    return audio;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

// The processes this one has started and not yet reaped, whichever thread started them.
int childProcesses()
{
    int count = 0;

    for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        juce::StringArray children;
        children.addTokens (task.getFile().getChildFile ("children").loadFileAsString(), " \n", {});
        children.removeEmptyStrings();
        count += children.size();
    }

    return count;
}

// A stand-in decoder program: a shell script that does what `body` says with
// the plug-in's socket as descriptor 3.
juce::File fakeDecoder (const juce::String& name, const juce::String& body)
{
    const auto script = outsideAudioFolder().getChildFile (name);
    script.getParentDirectory().createDirectory();
    script.replaceWithText ("#!/bin/bash\n" + body + "\n", false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

struct ScopedDecoderProgram
{
    explicit ScopedDecoderProgram (const juce::File& program) { useOutsideAudioDecoderProgram (program); }
    ~ScopedDecoderProgram() { useOutsideAudioDecoderProgram ({}); }
};
} // namespace

// What the framework's writers write reads back through the opening, sample for
// sample as far as each format keeps them: WAV and AIFF here, FLAC and Ogg
// Vorbis through the decoder process.
TEST (OutsideAudio, EachFormatReadsBackWhatTheFrameworkWrote)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        juce::AudioFormat& format;
        const char* name;
        int channels, bits;
        float tolerance;
        bool decoded; // read through the decoder process
    };

    const Case cases[] = {
        { wav, "pcm16.wav", 2, 16, 1.0e-4f, false },     { wav, "pcm24.wav", 1, 24, 1.0e-6f, false },
        { wav, "float32.wav", 2, 32, 0.0f, false },      { wav, "eight.wav", 8, 16, 1.0e-4f, false },
        { aiff, "pcm16.aiff", 2, 16, 1.0e-4f, false },   { aiff, "pcm24.aif", 1, 24, 1.0e-6f, false },
        { flac, "pcm16.flac", 2, 16, 1.0e-4f, true },    { flac, "pcm24.flac", 1, 24, 1.0e-6f, true },
        { ogg, "vorbis.ogg", 2, 16, 0.25f, true },
    };

    const auto childrenBefore = childProcesses();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto original = tone (c.channels, 5000);
        const auto file = writeWith (c.format, c.name, original, c.bits);

        OutsideAudioVerdict verdict;
        const auto reader = openOutsideAudio (file, &verdict);
        ASSERT_NE (reader, nullptr) << verdict.why;
        EXPECT_EQ (verdict.refusal, OutsideAudioVerdict::Refusal::none);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->getFormatName(), c.format.getFormatName());
        EXPECT_GE (reader->lengthInSamples, 5000);
        EXPECT_EQ (childProcesses() > childrenBefore, c.decoded);

        juce::AudioBuffer<float> read (c.channels, 5000);
        reader->read (&read, 0, 5000, 0, true, true);
        EXPECT_FALSE (reader->hasFailed());
        EXPECT_LE (largestDifference (original, read), c.tolerance);
    }

    // Every decoder process has ended, with its last frame or its reader.
    EXPECT_EQ (childProcesses(), childrenBefore);
}

// The decoder sends the samples the format's reader gives in this process, to the
// bit, also for reads that go back or skip ahead; and so do the fuzz seeds of
// every format, each of which opens.
TEST (OutsideAudio, TheDecoderProcessSendsExactlyWhatTheReaderGivesHere)
{
    const auto seeds = hostile_audio::fuzzInputs().getChildFile ("corpus");

    for (const auto* format : { "wav", "aiff", "flac", "ogg", "mp3" })
    {
        for (const auto& entry : juce::RangedDirectoryIterator (seeds.getChildFile (format), false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            SCOPED_TRACE (file.getFileName());
            OutsideAudioVerdict verdict;
            const auto reader = openOutsideAudio (file, &verdict);

            // A seed of a hostile shape, kept for the fuzzer to start from, is refused.
            if (file.getFileName().startsWith ("refused-"))
            {
                EXPECT_EQ (reader, nullptr);
                continue;
            }

            ASSERT_NE (reader, nullptr) << verdict.why;
            ASSERT_GT (reader->lengthInSamples, 0);

            const auto whole = readAll (*reader);
            EXPECT_FALSE (reader->hasFailed());
            EXPECT_GT (whole.getMagnitude (0, whole.getNumSamples()), 0.0f);

            if (juce::String (format) == "wav" || juce::String (format) == "aiff")
                continue;

            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            const auto openHere = [&]
            {
                juce::String why;
                bool beyondBounds = false;
                return OutsideAudioDecoder::openCompressed ([&] { return std::make_unique<juce::MemoryInputStream> (bytes, false); },
                                                            (juce::int64) bytes.getSize(),
                                                            OutsideAudioDecoder::hintForName (file.getFileName()), why, beyondBounds);
            };

            const auto here = openHere();
            ASSERT_NE (here, nullptr);
            EXPECT_EQ (here->lengthInSamples, reader->lengthInSamples);
            EXPECT_EQ (largestDifference (readAll (*here), whole), 0.0f);

            // A read that goes back starts the decoder again, which seeks as a reader
            // made for it here seeks; one that skips ahead drops what lies between,
            // and gives what the whole read gave there.
            const auto length = reader->lengthInSamples;
            const auto channels = (int) reader->numChannels;
            const int partLength = (int) length / 4;

            for (const auto start : { length / 2, (juce::int64) 0, length - partLength })
            {
                const bool back = start != length - partLength;
                juce::AudioBuffer<float> part (channels, partLength), expected (channels, partLength);
                reader->read (part.getArrayOfWritePointers(), channels, start, partLength);

                if (back)
                    openHere()->read (expected.getArrayOfWritePointers(), channels, start, partLength);
                else
                    for (int ch = 0; ch < channels; ++ch)
                        expected.copyFrom (ch, 0, whole, ch, (int) start, partLength);

                EXPECT_EQ (largestDifference (part, expected), 0.0f) << "from " << start;
            }

            EXPECT_FALSE (reader->hasFailed());
        }
    }
}

// A reader that has received all its frames lets its decoder go at once, while
// the reader is kept (as the overview and the preview keep theirs): the process
// is reaped and its socket closed, and where the frames kept are the whole file,
// the file is closed too. A read that goes back is still served: from the
// frames kept, or, for a file longer than they hold, by starting the decoder
// again, which ends with the reader.
TEST (OutsideAudio, AReaderWithAllItsFramesLetsItsDecoderGo)
{
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        const char* name;
        juce::AudioFormat& format;
        int channels, frames;
        bool wholeKept;
    };

    const Case cases[] = {
        { "whole.flac", flac, 2, 30000, true },
        { "whole.ogg", ogg, 2, 30000, true },
        // 4.8 million floats, beyond the 4 Mi kept.
        { "longer-than-kept.flac", flac, 8, 600000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeWith (c.format, c.name, tone (c.channels, c.frames), 16);
        const auto children = process_resources::childProcesses();
        const auto descriptors = process_resources::openDescriptors();

        auto reader = openOutsideAudio (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (process_resources::childProcesses(), children + 1);
        const auto length = (int) reader->lengthInSamples;

        // In the clip loader's chunks.
        juce::AudioBuffer<float> whole (c.channels, length);

        for (int start = 0; start < length; start += 8192)
            ASSERT_TRUE (reader->read (&whole, start, juce::jmin (8192, length - start), start, true, true));

        EXPECT_EQ (process_resources::childProcesses(), children);
        EXPECT_EQ (process_resources::openDescriptors(), descriptors + (c.wholeKept ? 0 : 1));
        EXPECT_EQ (process_resources::descriptorsOn (file), c.wholeKept ? 0 : 1);

        // Back to the start, as a waveform drawn again reads.
        juce::AudioBuffer<float> again (c.channels, 4096);
        ASSERT_TRUE (reader->read (&again, 0, 4096, 0, true, true));
        EXPECT_FALSE (reader->hasFailed());

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (again.getSample (ch, i), whole.getSample (ch, i)) << "channel " << ch << " at " << i;

        EXPECT_EQ (process_resources::childProcesses(), children + (c.wholeKept ? 0 : 1));

        reader.reset();
        EXPECT_EQ (process_resources::childProcesses(), children);
        EXPECT_EQ (process_resources::openDescriptors(), descriptors);
    }
}

// Headers are held to the bounds before anyone sizes a buffer from them; the
// failure says which bound, and tells a refused header from an unreadable file.
TEST (OutsideAudio, HeadersBeyondTheBoundsAreRefusedAndSaySo)
{
    using Refusal = OutsideAudioVerdict::Refusal;
    using hostile_files::wavBytes;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        Refusal refusal;
        const char* why; // a part of the reason
    };

    const Case cases[] = {
        { "64 channels", wavBytes (64, 16, 44100, 1280, 1280), Refusal::none, "" },
        { "65 channels", wavBytes (65, 16, 44100, 1300, 1300), Refusal::beyondBounds, "65 channels" },
        { "65,535 channels", hostile_audio::wavOfChannels (65535), Refusal::unreadable, "no reader" },
        { "999 Hz", wavBytes (1, 16, 999, 200, 200), Refusal::beyondBounds, "999 Hz" },
        { "1 kHz", wavBytes (1, 16, 1000, 200, 200), Refusal::none, "" },
        { "768 kHz", wavBytes (1, 16, 768000, 200, 200), Refusal::none, "" },
        { "768,001 Hz", wavBytes (1, 16, 768001, 200, 200), Refusal::beyondBounds, "768001 Hz" },
        { "12 bits", wavBytes (1, 12, 44100, 200, 200), Refusal::unreadable, "no reader" },
        { "0 bits", hostile_audio::aiffOfZeroBits(), Refusal::unreadable, "no reader" },
        { "not audio", juce::MemoryBlock ("plain text, not audio", 21), Refusal::unreadable, "no reader" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeBytes ("bounds.wav", c.bytes);
        OutsideAudioVerdict verdict;
        const auto reader = openOutsideAudio (file, &verdict);
        EXPECT_EQ (reader != nullptr, c.refusal == Refusal::none);
        EXPECT_EQ (verdict.refusal, c.refusal);
        EXPECT_TRUE (verdict.why.contains (c.why)) << verdict.why;
    }
}

// An AIFF is as long as its sound data holds, whichever of COMM and SSND comes
// first: a COMM chunk declaring 2^31 - 1 frames after 4 KB of sound data is 4 KB
// long to the framework's reader and to every user of the guarded one, which
// reads that much and then silence. Frames declared with no sound data at all
// are no file a reader reads.
TEST (OutsideAudio, AnAiffIsAsLongAsItsSoundDataWhereverItsChunksStand)
{
    using namespace hostile_audio;
    constexpr juce::uint32 claimed = 0x7fffffffu;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int frames; // -1: no reader
    };

    const Case cases[] = {
        { "COMM first, 2 channels", aiff ({ aiffComm (2, claimed, 16, 44100), aiffSsnd (pcm16 (2048)) }), 1024 },
        { "SSND first, 64 channels", aiffWithCommAfterSound (64), 32 },
        { "SSND first, 8 channels", aiffWithCommAfterSound (8), 256 },
        { "SSND first, 2 channels", aiffWithCommAfterSound (2), 1024 },
        { "SSND first, COMM declaring less", aiff ({ aiffSsnd (pcm16 (2048)), aiffComm (2, 100, 16, 44100) }), 100 },
        { "no SSND, 64 channels", aiffWithNoSound (64), -1 },
        { "no SSND, 2 channels", aiffWithNoSound (2), -1 },
        { "no SSND and no frames", aiff ({ aiffComm (2, 0, 16, 44100) }), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AiffAudioFormat aiffFormat;
        const std::unique_ptr<juce::AudioFormatReader> framework (
            aiffFormat.createReaderFor (new juce::MemoryInputStream (c.bytes, false), true));
        const auto file = writeBytes ("sound-data.aif", c.bytes);
        const auto reader = openOutsideAudio (file);

        if (c.frames < 0)
        {
            EXPECT_EQ (framework, nullptr);
            EXPECT_EQ (reader, nullptr);
            continue;
        }

        ASSERT_NE (framework, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (framework->lengthInSamples, c.frames);
        EXPECT_EQ (reader->lengthInSamples, c.frames);

        // Asked for more, the reader gives silence past its length.
        juce::AudioBuffer<float> audio ((int) reader->numChannels, c.frames + 64);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 1.0f, audio.getNumSamples());

        reader->read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples());
        EXPECT_EQ (audio.getMagnitude (c.frames, 64), 0.0f);
    }
}

// The framework's chunk readers stop making metadata values at the 512 the
// guarded opening keeps: a cue chunk of 7,000 points, a smpl chunk of 7,000
// loops, a LIST of 9,000 regions or a MARK chunk of 30,000 markers (each within
// the 256 KiB metadata budget) no longer builds tens of thousands of values only
// for all but the first to be dropped. What is kept starts at the first entry.
TEST (OutsideAudio, ChunkReadersStopAtTheValuesKept)
{
    using namespace hostile_audio;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* firstKey; // a value of the chunk's first entry
    };

    const Case cases[] = {
        { "cue.wav", wavWithCuePoints (7000), "Cue0Offset" },
        { "smpl.wav", wavWithSampleLoops (7000), "Loop0Start" },
        { "ltxt.wav", wavWithRegions (9000), "CueRegion0SampleLength" },
        { "mark.aif", aiffWithMarkers (30000), "Cue0Offset" },
    };

    // Beyond the entries' values, a reader adds a few of its own (the counts, the source).
    constexpr int summaryValues = 16;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::WavAudioFormat wavFormat;
        juce::AiffAudioFormat aiffFormat;
        auto& format = juce::String (c.name).endsWith (".wav") ? static_cast<juce::AudioFormat&> (wavFormat) : aiffFormat;
        const std::unique_ptr<juce::AudioFormatReader> framework (
            format.createReaderFor (new juce::MemoryInputStream (c.bytes, false), true));
        ASSERT_NE (framework, nullptr);
        EXPECT_LE (framework->metadataValues.size(), OutsideAudioDecoder::maxMetadataPairs + summaryValues);
        EXPECT_TRUE (framework->metadataValues.containsKey (c.firstKey));
        EXPECT_EQ (framework->lengthInSamples, 2000);

        const auto reader = openOutsideAudio (writeBytes (c.name, c.bytes));
        ASSERT_NE (reader, nullptr);
        EXPECT_LE (reader->metadataValues.size(), OutsideAudioDecoder::maxMetadataPairs);
    }
}

// A metadata chunk is read up to what the file holds, and a file's metadata up to
// 256 KiB in all: a few kilobytes that claim a gigabyte cost a few kilobytes, and
// a megabyte of labels costs no more than the budget.
TEST (OutsideAudio, MetadataIsReadUpToTheFileAndTheBudget)
{
    const auto bext = writeBytes ("bext.wav", hostile_audio::wavWithBextClaiming (0x40000000u));

    juce::MemoryOutputStream labels;
    const int numLabels = 100000; // 14 bytes each: 1.4 MB

    for (int i = 0; i < numLabels; ++i)
    {
        labels.write ("labl", 4);
        labels.writeInt (6);
        labels.writeInt (i);
        labels.write ("x", 2);
    }

    juce::MemoryOutputStream list;
    list.write ("LIST", 4);
    list.writeInt ((int) labels.getDataSize() + 4);
    list.write ("adtl", 4);
    list << labels.getMemoryBlock();
    const auto manyLabels = writeBytes ("labels.wav", hostile_audio::wav (1, 16, 44100, 800, hostile_audio::pcm16 (400), list.getMemoryBlock()));

    hostile_files::resetPeakResident();
    const auto residentKb = hostile_files::statusKb ("VmRSS");

    for (const auto& file : { bext, manyLabels })
    {
        SCOPED_TRACE (file.getFileName());
        const auto readBefore = hostile_files::bytesReadByProcess();
        const auto reader = openOutsideAudio (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_LT (hostile_files::bytesReadByProcess() - readBefore, 300 * 1024);
        EXPECT_LE (reader->metadataValues.size(), OutsideAudioDecoder::maxMetadataPairs);
        EXPECT_EQ (readAll (*reader).getNumSamples(), file == bext ? 2000 : 400);
    }

    EXPECT_LT (hostile_files::statusKb ("VmHWM") - residentKb, 20 * 1024);

    // What is within the budget is still read.
    EXPECT_EQ (openOutsideAudio (bext)->metadataValues[juce::WavAudioFormat::bwavDescription].trim(), "a description");
    const auto labelKeys = openOutsideAudio (manyLabels)->metadataValues.getAllKeys();
    EXPECT_EQ (labelKeys.size(), OutsideAudioDecoder::maxMetadataPairs);
    EXPECT_TRUE (std::any_of (labelKeys.begin(), labelKeys.end(), [] (const juce::String& key) { return key.startsWith ("CueLabel"); }));
}

// A file of a million empty metadata chunks (8 MB): each one parsed makes the
// values of its fixed fields, all but the first chunk's thrown away. Each costs
// the metadata budget at least 256 bytes, so a budget's worth are parsed (1024)
// and the rest passed over: tens of thousands of allocations, not the tens of
// millions a parse of every one makes (1.5 s of building values).
TEST (OutsideAudio, AMillionEmptyMetadataChunksAreParsedABudgetsWorthAtMost)
{
    using namespace hostile_audio;
    constexpr int chunks = 1000000;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    const Case cases[] = {
        { "basc.aif", aiffWithEmptyChunks (chunks, "basc") },
        { "inst.aif", aiffWithEmptyChunks (chunks, "INST") },
        { "mark.aif", aiffWithEmptyChunks (chunks, "MARK") },
        { "acid.wav", wavWithEmptyChunks (chunks, "acid") },
        { "inst.wav", wavWithEmptyChunks (chunks, "inst") },
        { "smpl.wav", wavWithEmptyChunks (chunks, "smpl") },
        { "cue.wav", wavWithEmptyChunks (chunks, "cue ") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeBytes (c.name, c.bytes);
        std::size_t allocations = 0;
        std::unique_ptr<OutsideAudioReader> reader;

        {
            testing_support::ScopedAllocationCounter counter;
            reader = openOutsideAudio (file);
            allocations = counter.allocations();
        }

        std::cout << c.name << ": " << allocations << " allocations\n";
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 2000);
        EXPECT_LT (allocations, (std::size_t) 200000);
    }
}

// Metadata text that is no valid UTF-8 (an iXML chunk of stray bytes, a label cut
// in the middle of a sequence) is neither parsed nor handed on as it is: the
// framework's XML parser and every later reader of such a string step past its end.
TEST (OutsideAudio, MetadataTextIsValidUtf8)
{
    juce::MemoryOutputStream chunks;
    const auto chunk = [&chunks] (const char* name, const juce::MemoryBlock& data)
    {
        chunks.write (name, 4);
        chunks.writeInt ((int) data.getSize());
        chunks << data;

        if ((data.getSize() & 1) != 0)
            chunks.writeByte (0);
    };

    const char ixml[] = "<?xml version=\"1.0\"?><BWFXML><NOTE>\xff\xff\xff\xff</NOTE></BWFXML>\xf0";
    chunk ("iXML", juce::MemoryBlock (ixml, sizeof (ixml) - 1));

    juce::MemoryOutputStream adtl;
    adtl.write ("adtl", 4);
    adtl.write ("labl", 4);
    adtl.writeInt (9);
    adtl.writeInt (1);
    adtl.write ("ok\xe2\x82\xf0", 5); // a euro sign cut short, then a lead byte at the end
    adtl.writeByte (0);
    chunk ("LIST", adtl.getMemoryBlock());

    const auto file = writeBytes ("strays.wav", hostile_audio::wav (1, 16, 44100, 800, hostile_audio::pcm16 (400), chunks.getMemoryBlock()));
    const auto reader = openOutsideAudio (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 400);

    for (const auto* strings : { &reader->metadataValues.getAllKeys(), &reader->metadataValues.getAllValues() })
        for (const auto& text : *strings)
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) std::strlen (text.toRawUTF8()))) << text;

    EXPECT_EQ (reader->metadataValues["CueLabel0Text"], "ok");

    // An AIFF "cate" chunk whose last tag is cut after its first letter, and one too
    // short to hold its own header, each before the sound data.
    for (const juce::MemoryBlock category : { juce::MemoryBlock ("\0\0\0\0Drums\0", 10), juce::MemoryBlock ("\0\0", 2) })
    {
        juce::MemoryOutputStream cate;
        cate.write ("cate", 4);
        cate.writeIntBigEndian ((int) category.getSize());
        cate << category;
        const auto bytes = hostile_audio::aiff ({ hostile_audio::aiffComm (1, 2000, 16, 44100), cate.getMemoryBlock(),
                                                  hostile_audio::aiffSsnd (hostile_audio::pcm16 (2000)) });
        const auto aiff = openOutsideAudio (writeBytes ("category.aif", bytes));
        ASSERT_NE (aiff, nullptr);
        EXPECT_EQ (aiff->lengthInSamples, 2000);
    }
}

// A decoder fault ends the decoder process only: the header read, the first
// audio packet divides by zero in the system's Vorbis decoder, and the read gives
// silence and says it failed. Bytes in memory (a web preview) go the same way.
TEST (OutsideAudio, ADecoderFaultEndsOnlyTheDecoderProcess)
{
    const auto bytes = hostile_audio::oggWhoseSetupDividesByZero();
    ASSERT_GT (bytes.getSize(), 4000u);
    const auto childrenBefore = childProcesses();

    for (const bool inMemory : { false, true })
    {
        SCOPED_TRACE (inMemory ? "in memory" : "a file");
        const auto reader = inMemory ? openOutsideAudio (bytes, "preview.ogg") : openOutsideAudio (writeBytes ("fault.ogg", bytes));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Ogg-Vorbis file");

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        audio.applyGain (0.0f);
        EXPECT_FALSE (reader->read (audio.getArrayOfWritePointers(), 2, 0, audio.getNumSamples()));
        EXPECT_TRUE (reader->hasFailed());
        EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);

        // Later reads fail at once, without a new decoder.
        EXPECT_FALSE (reader->read (audio.getArrayOfWritePointers(), 2, 0, 16));
        EXPECT_EQ (childProcesses(), childrenBefore);
    }
}

// Every Ogg file the fuzzer found faulting the system's Vorbis decoder (divisions
// by zero in its residue decoding, met while the clip loader reads), its pages'
// checksums mended as the fuzz target mends them: each opens, its read fails, and
// no decoder process is left behind.
TEST (OutsideAudio, EveryVorbisFaultTheFuzzerFoundEndsOnlyTheDecoderProcess)
{
    const auto inputs = hostile_audio::fuzzInputs().getChildFile ("findings/ogg").findChildFiles (juce::File::findFiles, false, "crash-*");
    ASSERT_FALSE (inputs.isEmpty());
    const auto childrenBefore = childProcesses();

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        juce::MemoryBlock found;
        ASSERT_TRUE (input.loadFileAsData (found));
        std::vector<std::uint8_t> bytes (static_cast<const std::uint8_t*> (found.getData()),
                                         static_cast<const std::uint8_t*> (found.getData()) + found.getSize());
        fuzz_audio::withOggChecksums (bytes);
        const auto file = writeBytes ("fault.ogg", juce::MemoryBlock (bytes.data(), bytes.size()));

        const auto reader = openOutsideAudio (file);
        ASSERT_NE (reader, nullptr);
        ASSERT_LE (reader->lengthInSamples, (juce::int64) 1 << 20);

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        audio.clear();
        EXPECT_FALSE (reader->read (audio.getArrayOfWritePointers(), 2, 0, audio.getNumSamples()));
        EXPECT_TRUE (reader->hasFailed());
        EXPECT_EQ (childProcesses(), childrenBefore);
    }
}

// A decoder that answers nothing is ended after decoderStallMs; one whose thread
// is asked to stop is ended at once; one that answers garbage, or is missing, is
// refused. None is left running.
TEST (OutsideAudio, ADecoderThatStallsLiesOrIsMissingIsRefused)
{
    const auto ogg = writeBytes ("any.ogg", hostile_audio::oggWhoseSetupDividesByZero());
    const auto childrenBefore = childProcesses();

    {
        ScopedDecoderProgram silent (fakeDecoder ("silent", "exec /bin/sleep 60"));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        OutsideAudioVerdict verdict;
        EXPECT_EQ (openOutsideAudio (ogg, &verdict), nullptr);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        std::cout << "a silent decoder refused after " << juce::String (elapsed, 1) << " ms\n";
        EXPECT_GE (elapsed, decoderStallMs - 50);
        EXPECT_LT (elapsed, decoderStallMs + testing_support::sanitizerScaled (3000));
        EXPECT_EQ (verdict.refusal, OutsideAudioVerdict::Refusal::unreadable);

        // On a thread asked to stop, the wait ends within a poll.
        struct Opener : juce::Thread
        {
            explicit Opener (const juce::File& f) : juce::Thread ("opener"), file (f) {}
            void run() override { reader = openOutsideAudio (file); }
            juce::File file;
            std::unique_ptr<OutsideAudioReader> reader;
        } opener (ogg);

        opener.startThread();
        juce::Thread::sleep (200);
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        opener.signalThreadShouldExit();
        ASSERT_TRUE (opener.waitForThreadToExit (testing_support::sanitizerScaled (2000)));
        const auto stoppedMs = juce::Time::getMillisecondCounterHiRes() - asked;
        std::cout << "an opening waiting on a silent decoder stopped after " << juce::String (stoppedMs, 1) << " ms\n";
        EXPECT_LT (stoppedMs, testing_support::sanitizerScaled (1000));
        EXPECT_EQ (opener.reader, nullptr);
    }

    struct Case
    {
        const char* name;
        juce::String script;
    };

    const Case liars[] = {
        { "garbage", "printf 'garbage' >&3" },
        { "a refusal of 60,000 bytes", "printf 'KDC1\\x00\\x60\\xea' >&3; /usr/bin/head -c 60000 /dev/zero >&3" },
        // An accepted header of 44.1 kHz, 2 channels, 16 bits, 100 frames, a
        // 200-byte format name (beyond its bound), then nothing.
        { "a format name beyond its bound",
          "printf 'KDC1\\x01\\x00\\x00\\x00\\x00\\x80\\x88\\xe5\\x40\\x02\\x00\\x00\\x00\\x10\\x00\\x00\\x00\\x64\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\xc8' >&3; /usr/bin/head -c 200 /dev/zero >&3" },
        // The same header with a short name and 100 frames, declaring 100,000 channels.
        { "100,000 channels",
          "printf 'KDC1\\x01\\x00\\x00\\x00\\x00\\x80\\x88\\xe5\\x40\\xa0\\x86\\x01\\x00\\x10\\x00\\x00\\x00\\x64\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01x\\x00\\x00\\x00\\x00' >&3; /bin/sleep 60" },
    };

    for (const auto& c : liars)
    {
        SCOPED_TRACE (c.name);
        ScopedDecoderProgram liar (fakeDecoder ("liar", c.script));
        OutsideAudioVerdict verdict;
        EXPECT_EQ (openOutsideAudio (ogg, &verdict), nullptr);
        EXPECT_NE (verdict.refusal, OutsideAudioVerdict::Refusal::none);
    }

    {
        ScopedDecoderProgram missing (outsideAudioFolder().getChildFile ("no-such-decoder"));
        OutsideAudioVerdict verdict;
        EXPECT_EQ (openOutsideAudio (ogg, &verdict), nullptr);
        EXPECT_EQ (verdict.refusal, OutsideAudioVerdict::Refusal::unreadable);
        EXPECT_TRUE (verdict.why.contains ("missing")) << verdict.why;
    }

    EXPECT_TRUE (testing_support::waitFor ([&] { return childProcesses() == childrenBefore; }, 2000));
}

// The framework's classes that take a format manager (the thumbnail, the library's
// file patterns) open through the same door.
TEST (OutsideAudio, TheFormatForTheFrameworkOpensThroughTheGuardedOpening)
{
    juce::AudioFormatManager formats;
    OutsideAudioFormat::registerWith (formats);
    EXPECT_EQ (formats.getWildcardForAllFormats(), "*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3");

    // It writes nothing.
    juce::MemoryOutputStream sink;
    EXPECT_EQ (std::unique_ptr<juce::AudioFormatWriter> (formats.getDefaultFormat()->createWriterFor (&sink, 44100.0, 1, 16, {}, 0)), nullptr);

    juce::WavAudioFormat wav;
    const auto file = writeWith (wav, "framework.wav", tone (1, 1000), 16);
    const std::unique_ptr<juce::AudioFormatReader> fromFile (formats.createReaderFor (file));
    ASSERT_NE (fromFile, nullptr);
    EXPECT_NE (dynamic_cast<OutsideAudioReader*> (fromFile.get()), nullptr);
    EXPECT_EQ (fromFile->lengthInSamples, 1000);

    // A stream that is no file is read as bytes.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const std::unique_ptr<juce::AudioFormatReader> fromBytes (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, true)));
    ASSERT_NE (fromBytes, nullptr);
    EXPECT_EQ (fromBytes->lengthInSamples, 1000);

    const auto hostile = writeBytes ("channels.wav", hostile_files::wavBytes (65, 16, 44100, 1300, 1300));
    EXPECT_EQ (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (hostile)), nullptr);
}
