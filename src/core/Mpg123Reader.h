// MPEG audio (MPEG-1, 2 and 2.5, Layers I, II and III: "MP3") as the decoder
// program reads it (core/OutsideAudioDecoder.h), through the system's libmpg123,
// set up as its own player decodes a file: gapless, so that the encoder delay and
// padding a LAME or Xing tag states come off wherever the tag sits behind tags or
// junk, ID3 tags and junk between frames skipped, a change of layer followed, and
// two encodes joined into one file read one after the other.
//
// The length is what a decode from the start gives, known when the reader opens:
// every frame is read as the decode reads it, without decoding any, and counted
// as the gapless decode cuts it, also where the layer or the channels change, up
// to maxCountedMp3Samples. A file whose frames change the sample rate (as every
// change of MPEG version does) is not read: the library resamples such frames,
// and how many samples that gives turns on their decode; nor is one whose tag's
// delay ends in a frame of another length (another layer) than its first, where
// the library's cut cannot be told. A read that does not follow the last one
// decodes the file again from its first frame and drops what comes before the
// read's start: the decoder's state (bit reservoir, overlap, the synthesis
// ring's turn) is then the one a read from the start has, so every read gives
// the samples of one read from the start. A read the decoder cannot give whole
// (a damaged frame may decode to fewer samples than its header counts) says so:
// what is missing is silence and the read fails, as every read after it does.
//
// Any thread, one at a time per reader.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace OutsideAudioDecoder
{
// The name the reader gives as its format's.
inline constexpr const char* mp3FormatName = "MP3 file";

// The most samples counted: 1.7 hours at 44.1 kHz, past every limit of a clip.
inline constexpr juce::int64 maxCountedMp3Samples = (juce::int64) 1 << 28;

// The samples libmpg123 decoded in this process so far, over every reader: an
// opening decodes none. For tests. Any thread.
juce::int64 mp3SamplesDecoded() noexcept;

// The samples a decode of stream from its start gives, decoded, up to the end or
// the first frame the library gives up on (where a reader's count ends too); -1
// when the library finds no audio. For tests. Any thread.
juce::int64 mp3SamplesOfADecode (juce::InputStream& stream);

class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // A reader for an MPEG audio stream, which it then owns; none for a stream in
    // which the library finds no audio, or that is not read (refusal says why).
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Why the last stream given to createReaderFor is not read; empty when it was
    // opened, or held no audio the library found.
    juce::String refusal;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace OutsideAudioDecoder
