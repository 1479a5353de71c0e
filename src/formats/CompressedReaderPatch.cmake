# JUCE 7.0.5's MP3, Ogg Vorbis and FLAC readers, as the decoder program runs them
# (src/core/OutsideAudioDecoder.h).
#
# MP3: the reader counts 1152 samples for every frame, where a Layer III frame
# of MPEG-2 and MPEG-2.5 holds 576 and a Layer I frame 384: such a file declares
# twice its length (its end reads as silence) and a long one is refused as over
# the clip limit. Its length is a guess from the first frame's size when the file
# has no VBR header, its seek reckons in the same 1152 samples (and counts the
# VBR header as a frame), and the encoder's delay and padding that a LAME tag
# states stay in the audio, so a sample encoded by LAME sounds 1105 samples late.
# The mended reader counts the frames once, as it will decode them, each with the
# samples its own header gives; a read starts a few frames before the one it
# needs, so the bit reservoir and the filter banks are filled as a read from the
# start fills them; and the LAME tag's delay and padding are taken off the start
# and the end (with the decoder's own delay of 529 samples, as the tag's
# definition counts it). The VBR header is looked for in the stream's first frame
# only, read from zeros where the file is shorter than it.
#
# Ogg Vorbis: a chained stream's links may differ in channels: the reader copied
# the first link's count of channels out of every link's buffers (a read past
# them for 2 then 1), and read a link at another rate as if at the first one's.
# The mended reader holds every link to the first one's channels (a mono link in
# every channel, a channel a link lacks silent) and refuses, with its reason, a
# stream whose links change the rate; a length that vorbisfile cannot tell is
# refused rather than taken as 2^32 - 131 samples.
#
# FLAC: a read that does not follow the last one seeks to the 512-sample step
# below it and takes it that the frame the seek gives reaches the read; a frame
# may be shorter (the last one of a file, or a small block size), and the read
# then gives silence. The mended reader starts such a read from the frames its
# walk found (below, with the FLAC mends).
#
# Lengths: the FLAC reader took STREAMINFO's total (cut to 32 bits) and the Ogg
# reader the last page's granule position, both claims a file may make of any
# size: a file of 1,200 frames claiming 8,000,000 was read, drawn and sized for as
# 8,000,000 (silence past its frames, and an Ogg read sought again for every block
# of that silence), and one claiming 2^36 was refused. The mended readers are as
# long as what decodes: FLAC walks its frames once as the decoder reads them
# without making their samples (a total that is not known is the same walk, where
# the framework decoded the whole file), holding a given total to them; Ogg walks
# each link's packets, holding its granule position to the samples they give.
#
# This is JUCE 7.0.5's code: a JUCE without these lines stops the configure
# step, to be looked at again.

set(_mp3_tag_start [==[        flags = 0;

        const int layer = (data[1] >> 1) & 3;]==])
set(_mp3_tag_start_gapless [==[        flags = 0;
        hasEncoderDelays = false;
        encoderDelay = encoderPadding = 0;

        const int layer = (data[1] >> 1) & 3;]==])

set(_mp3_tag_scale [==[        if (flags & 8)
            vbrScale = (int) ByteOrder::bigEndianInt (data);
]==])
set(_mp3_tag_scale_gapless [==[        if (flags & 8)
        {
            vbrScale = (int) ByteOrder::bigEndianInt (data);
            data += 4;
        }

        // The LAME tag follows the fields the flags name: a 9-byte encoder name,
        // then at its byte 21 the samples the encoder put before the audio and
        // after it, 12 bits each. Encoders that write it name themselves LAME,
        // or Lavf / Lavc. At most 180 bytes into the frame: the caller reads 194.
        if (memcmp (data, "LAME", 4) == 0 || memcmp (data, "Lavf", 4) == 0 || memcmp (data, "Lavc", 4) == 0)
        {
            hasEncoderDelays = true;
            encoderDelay = (data[21] << 4) | (data[22] >> 4);
            encoderPadding = ((data[22] & 0x0f) << 8) | data[23];
        }
]==])

set(_mp3_tag_fields [==[    int sampleRate, vbrScale, headersize;]==])
set(_mp3_tag_fields_gapless [==[    int sampleRate, vbrScale, headersize;
    bool hasEncoderDelays = false;
    int encoderDelay = 0, encoderPadding = 0;]==])

set(_mp3_stream_state [==[    int numFrames = 0, currentFrameIndex = 0;
    bool vbrHeaderFound = false;
]==])
set(_mp3_stream_state_restart [==[    int numFrames = 0, currentFrameIndex = 0;
    bool vbrHeaderFound = false;

    // Whether the next frame may be the stream's VBR header: only its first.
    bool mayHoldVbrHeader = true;

    // Decodes from position on as from a stream's start: no frame before it.
    void restartAt (int64 position)
    {
        stream.setPosition (position);
        currentFrameIndex = 0;
        reset();
    }

    // Turns the synthesis filter's ring to where a decode from the start has it
    // for a frame from firstSample on (one step per 32 samples): frames decoded
    // after a restart then add up their sums in the same order. A frame that gave
    // nothing (it lacked the bytes it borrows from earlier ones) moved it no step.
    void turnSynthesisTo (int64 firstSample) noexcept
    {
        synthBo = (int) ((1 - firstSample / 32) & 15);
    }

    // Whether the next call begins a frame, at the stream's position.
    bool isBetweenFrames() const noexcept { return ! headerParsed; }
]==])

set(_mp3_vbr_lookup [==[            if (lastFrameSize == -1 || needToSyncBitStream)
            {
                needToSyncBitStream = false;
                readVBRHeader();

                if (vbrHeaderFound)
                    return 1;
            }]==])
set(_mp3_vbr_lookup_first [==[            if (lastFrameSize == -1 || needToSyncBitStream)
            {
                needToSyncBitStream = false;

                // A frame found again after a restart or a gap is audio: the frames
                // counted once are the frames decoded later.
                if (mayHoldVbrHeader)
                {
                    mayHoldVbrHeader = false;
                    readVBRHeader();

                    if (vbrHeaderFound)
                        return 1;
                }
            }]==])

set(_mp3_vbr_bytes [==[        uint8 xing[194];]==])
set(_mp3_vbr_bytes_zeroed [==[        uint8 xing[194] = {};]==])

set(_mp3_reader_start [==[class MP3Reader : public AudioFormatReader
{]==])
set(_mp3_reader_start_replaced [==[#if 0 // the shipped reader, replaced by the one below
class MP3Reader : public AudioFormatReader
{]==])

set(_mp3_reader_end [==[    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MP3Reader)
};]==])
set(_mp3_reader_end_replaced [==[    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MP3Reader)
};
#endif

// Reads an MP3 stream by its frames, counted once when it opens: their places
// in the stream and the first sample of each, every frame with the samples its
// own header gives (384, 576 or 1152). A frame the decoder gives less of is
// filled with silence, so every sample stays where the count put it.
class MP3Reader : public AudioFormatReader
{
public:
    MP3Reader (InputStream* const in)
        : AudioFormatReader (in, mp3FormatName), stream (*in)
    {
        skipID3();
        countFrames();

        if (! frames.empty())
        {
            bitsPerSample = 32;
            usesFloatingPointData = true;
            sampleRate = firstRate;
            numChannels = (unsigned int) firstChannels;
            takeEncoderDelays();
        }
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      int64 startSampleInFile, int numSamples) override
    {
        if (destSamples == nullptr)
            return false;

        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        bool allRead = true;

        while (numSamples > 0)
        {
            const auto before = startSampleInFile < 0;
            const auto sample = startSampleInFile + startSkip;

            if (before || (! holds (sample) && ! decodeFrameHolding (sample)))
            {
                // Before the start, or a frame the stream no longer gives: silence.
                const auto silent = before ? (int) jmin ((int64) numSamples, -startSampleInFile) : numSamples;

                for (int i = numDestChannels; --i >= 0;)
                    if (destSamples[i] != nullptr)
                        zeromem (destSamples[i] + startOffsetInDestBuffer, (size_t) silent * sizeof (float));

                allRead = allRead && before;
                startOffsetInDestBuffer += silent;
                startSampleInFile += silent;
                numSamples -= silent;
                continue;
            }

            const auto offset = (int) (sample - decodedStart);
            const auto numToCopy = jmin (decodedLength - offset, numSamples);
            float* const* const dst = reinterpret_cast<float* const*> (destSamples);

            for (int i = jmin (numDestChannels, 2); --i >= 0;)
                if (dst[i] != nullptr)
                    memcpy (dst[i] + startOffsetInDestBuffer, (i == 0 ? decoded0 : decoded1) + offset,
                            (size_t) numToCopy * sizeof (float));

            startOffsetInDestBuffer += numToCopy;
            startSampleInFile += numToCopy;
            numSamples -= numToCopy;
        }

        return allRead;
    }

private:
    struct FrameStart
    {
        int64 position; // where the search for its header begins
        int64 sample;   // its first sample, counted from the stream's first frame
    };

    // The decoder's own delay: its first output sample is 529 samples before the
    // first that an encoded sample reaches. A LAME tag's padding counts it.
    static constexpr int decoderDelay = 529;

    // The frames a read goes back before the one it needs: the previous frame
    // whole for the filter banks, and that one's bit reservoir (at most 511 bytes
    // of earlier frames, after their headers and side information).
    static constexpr int warmUpFrames = 2;
    static constexpr int64 warmUpBytes = 600;

    // The count stops here: 1.7 hours at 44.1 kHz, past every limit of a clip.
    static constexpr int64 maxCountedSamples = (int64) 1 << 28;

    // Steps of the decoder that give no frame before it gives up, as the shipped
    // reader allowed.
    static constexpr int maxStepsPerFrame = 10;

    MP3Stream stream;
    std::vector<FrameStart> frames;
    int64 totalSamples = 0, startSkip = 0;
    double firstRate = 0;
    int firstChannels = 0;

    int64 nextFrame = -1;   // the frame the stream decodes next; -1 when it must restart
    int64 decodedStart = 0; // the first sample of the frame in decoded0 and decoded1
    int decodedLength = 0;  // its samples; 0 when none is held
    enum { decodedDataSize = 1152 };
    float decoded0[decodedDataSize], decoded1[decodedDataSize];

    static int samplesPerFrame (const MP3Frame& frame) noexcept
    {
        return frame.layer == 1 ? 384 : (frame.layer == 3 && frame.lsf != 0 ? 576 : 1152);
    }

    int64 frameEnd (size_t index) const noexcept
    {
        return index + 1 < frames.size() ? frames[index + 1].sample : totalSamples;
    }

    bool holds (int64 sample) const noexcept
    {
        return decodedLength > 0 && sample >= decodedStart && sample < decodedStart + decodedLength;
    }

    // Walks the frames as a decode would, without decoding them.
    void countFrames()
    {
        auto position = stream.stream.getPosition();
        int idleSteps = 0;

        while (totalSamples < maxCountedSamples)
        {
            if (stream.isBetweenFrames())
                position = stream.stream.getPosition();

            int unused = 0;
            const auto result = stream.decodeNextBlock (nullptr, nullptr, unused);

            if (result < 0)
                break;

            if (result > 0)
            {
                if (stream.stream.isExhausted() || ++idleSteps > maxStepsPerFrame)
                    break;

                continue;
            }

            idleSteps = 0;

            if (frames.empty())
            {
                firstRate = stream.frame.getFrequency();
                firstChannels = stream.frame.numChannels;
            }

            frames.push_back ({ position, totalSamples });
            totalSamples += samplesPerFrame (stream.frame);
        }

        lengthInSamples = totalSamples;
    }

    // The LAME tag's delay and padding, with the decoder's delay, taken off the
    // start and the end; the end reckoned from the frames the VBR header counts.
    void takeEncoderDelays()
    {
        const auto& tag = stream.vbrTagData;

        if (! stream.vbrHeaderFound || ! tag.hasEncoderDelays)
            return;

        const auto taggedSamples = (tag.flags & 1) != 0 && tag.frames > 0
                                       ? (int64) tag.frames * (frameEnd (0) - frames[0].sample)
                                       : totalSamples;
        const auto start = (int64) tag.encoderDelay + decoderDelay;
        const auto end = jmin (totalSamples, taggedSamples - tag.encoderPadding + decoderDelay);

        if (start < end)
        {
            startSkip = start;
            lengthInSamples = end - start;
        }
    }

    // Decodes frames until one holds sample: on from the frame the stream is at,
    // or again from a few frames before it.
    bool decodeFrameHolding (int64 sample)
    {
        if (sample >= totalSamples)
            return false;

        const auto after = std::upper_bound (frames.begin(), frames.end(), sample,
                                             [] (int64 s, const FrameStart& f) { return s < f.sample; });
        const auto target = (int64) (after - frames.begin()) - 1;
        auto first = target;

        while (first > 0 && (target - first < warmUpFrames
                              || frames[(size_t) (target - 1)].position - frames[(size_t) first].position < warmUpBytes))
            --first;

        if (nextFrame < first || nextFrame > target)
        {
            stream.restartAt (frames[(size_t) first].position);
            nextFrame = first;
        }

        while (nextFrame <= target)
            if (! decodeNextFrame())
                return false;

        return true;
    }

    bool decodeNextFrame()
    {
        const auto index = (size_t) nextFrame;
        const auto length = (int) (frameEnd (index) - frames[index].sample);
        int samplesDone = 0;
        int result = 1;
        stream.turnSynthesisTo (frames[index].sample);

        for (int step = 0; step < maxStepsPerFrame && result > 0; ++step)
        {
            samplesDone = 0;
            result = stream.decodeNextBlock (decoded0, decoded1, samplesDone);
        }

        decodedLength = 0;

        if (result != 0)
        {
            nextFrame = -1;
            return false;
        }

        samplesDone = jlimit (0, length, samplesDone);
        zeromem (decoded0 + samplesDone, (size_t) (decodedDataSize - samplesDone) * sizeof (float));

        if (stream.frame.numChannels < 2)
            memcpy (decoded1, decoded0, sizeof (decoded1));
        else
            zeromem (decoded1 + samplesDone, (size_t) (decodedDataSize - samplesDone) * sizeof (float));

        decodedStart = frames[index].sample;
        decodedLength = length;
        ++nextFrame;
        return true;
    }

    void skipID3()
    {
        const int64 originalPosition = stream.stream.getPosition();
        const uint32 firstWord = (uint32) stream.stream.readInt();

        if ((firstWord & 0xffffff) == 0x334449)
        {
            uint8 buffer[6];

            if (stream.stream.read (buffer, 6) == 6
                 && buffer[0] != 0xff
                 && ((buffer[2] | buffer[3] | buffer[4] | buffer[5]) & 0x80) == 0)
            {
                const uint32 length = (((uint32) buffer[2]) << 21)
                                    | (((uint32) buffer[3]) << 14)
                                    | (((uint32) buffer[4]) << 7)
                                    |  ((uint32) buffer[5]);

                stream.stream.skipNextBytes (length);
                return;
            }
        }

        stream.stream.setPosition (originalPosition);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MP3Reader)
};]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_MP3AudioFormat.cpp
    "an MP3 reader counts each frame's own samples and takes off a LAME tag's delay and padding"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _mp3_tag_start _mp3_tag_start_gapless
          _mp3_tag_scale _mp3_tag_scale_gapless
          _mp3_tag_fields _mp3_tag_fields_gapless
          _mp3_stream_state _mp3_stream_state_restart
          _mp3_vbr_lookup _mp3_vbr_lookup_first
          _mp3_vbr_bytes _mp3_vbr_bytes_zeroed
          _mp3_reader_start _mp3_reader_start_replaced
          _mp3_reader_end _mp3_reader_end_replaced)

set(_ogg_length [==[            lengthInSamples = (uint32) ov_pcm_total (&ovFile, -1);
            numChannels = (unsigned int) info->channels;
            bitsPerSample = 16;
            sampleRate = (double) info->rate;
]==])
set(_ogg_length_links [==[            String refusal;
            const auto total = ov_pcm_total (&ovFile, -1);

            for (int link = 1; link < (int) ov_streams (&ovFile) && refusal.isEmpty(); ++link)
                if (const auto* linkInfo = ov_info (&ovFile, link))
                    if (linkInfo->rate != info->rate)
                        refusal = "its chained streams change the sample rate (" + String (info->rate)
                                  + " Hz, then " + String (linkInfo->rate) + " Hz)";

            if (total < 0 && refusal.isEmpty())
                refusal = "its length cannot be told";

            setOggRefusal (refusal);

            // A refused stream keeps a rate of 0, which the format takes as no reader.
            if (refusal.isNotEmpty())
                return;

            lengthInSamples = decodableLength();

            // vorbisfile's scan of a chained stream leaves it past the start, and its
            // count of a broken one anywhere: the first read then seeks to the start.
            decodePosition = ov_pcm_tell (&ovFile) == 0 ? 0 : -1;

            // Frames declared and no packet to give them: nothing a reader can read.
            if (total > 0 && lengthInSamples == 0)
            {
                setOggRefusal ("its pages hold no audio for the " + String (total) + " frames it declares");
                return;
            }

            numChannels = (unsigned int) info->channels;
            bitsPerSample = 16;
            sampleRate = (double) info->rate;
]==])

set(_ogg_reader_class [==[class OggReader : public AudioFormatReader
{]==])
set(_ogg_reader_class_refusal [==[// Why the last Ogg Vorbis stream this thread opened was refused (empty when none
// was). Plain bytes: a thread-local with a destructor would pin a module that
// holds it in its host until the thread ends.
static thread_local char oggRefusalText[160];

static void setOggRefusal (const String& why)
{
    why.copyToUTF8 (oggRefusalText, sizeof (oggRefusalText));
}

String oggVorbisRefusal() { return String::fromUTF8 (oggRefusalText); }

class OggReader : public AudioFormatReader
{
    // The frames the stream decodes to: each link as long as its last granule
    // position says, but no longer than its packets give. A packet gives a quarter
    // of its own block and of the one before it (vorbis_packet_blocksize reads the
    // block from the packet's mode, without decoding it), and a granule position
    // past them names frames the decoder never gives: a last page claiming 2^62
    // frames would have every reader size for them and read them as silence.
    // Reads the pages once, from where vorbisfile found each link's audio.
    //
    // On the way, it tells whether vorbisfile's seek, which places samples by
    // the granule positions of the pages, lands where a decode from the start
    // has them (granulesAgree): every page that ends a packet names the samples
    // the packets so far give, but a link's last (whose end may be trimmed, or
    // claimed beyond them), and no packet is lost, broken or mixed with another
    // stream's.
    int64 decodableLength()
    {
        using namespace OggVorbisNamespace;

        const auto claimed = (int64) ov_pcm_total (&ovFile, -1);

        if (! ovFile.seekable || ovFile.offsets == nullptr || ovFile.dataoffsets == nullptr)
            return claimed;

        const auto position = input->getPosition();
        ogg_sync_state sync;
        ogg_stream_state stream;
        ogg_sync_init (&sync);
        ogg_stream_init (&stream, 0);
        int64 frames = 0;

        bool agree = true;

        for (int link = 0; link < ovFile.links; ++link)
        {
            const auto linkClaim = (int64) ov_pcm_total (&ovFile, link);
            int64 linkFrames = 0;
            long previousBlock = 0;
            bool deviated = false, ended = false;

            ogg_sync_reset (&sync);
            ogg_stream_reset_serialno (&stream, (int) ovFile.serialnos[link]);
            input->setPosition ((int64) ovFile.dataoffsets[link]);

            // vorbisfile's end of the last link is where its last page starts.
            const auto linkEnd = link + 1 < ovFile.links ? (int64) ovFile.offsets[link + 1] : input->getTotalLength();

            auto remaining = linkEnd - (int64) ovFile.dataoffsets[link];

            for (; remaining > 0 && linkFrames < linkClaim;)
            {
                constexpr int chunk = 16384;
                auto* buffer = ogg_sync_buffer (&sync, chunk);
                const auto got = buffer != nullptr ? input->read (buffer, (int) jmin ((int64) chunk, remaining)) : 0;

                if (got <= 0)
                    break;

                ogg_sync_wrote (&sync, got);
                remaining -= got;
                ogg_page page;

                while (ogg_sync_pageout (&sync, &page) > 0)
                {
                    if (ogg_page_serialno (&page) != (int) ovFile.serialnos[link] || ogg_stream_pagein (&stream, &page) != 0)
                    {
                        agree = false;
                        continue;
                    }

                    ogg_packet packet;
                    bool endsAPacket = false;

                    for (int taken; (taken = ogg_stream_packetout (&stream, &packet)) != 0;)
                    {
                        const auto block = taken > 0 ? vorbis_packet_blocksize (ovFile.vi + link, &packet) : 0;

                        if (block <= 0)
                        {
                            agree = false;
                            continue; // a gap or a packet the decoder skips
                        }

                        if (previousBlock > 0)
                            linkFrames += previousBlock / 4 + block / 4;

                        previousBlock = block;
                        endsAPacket = true;
                    }

                    if (endsAPacket && ogg_page_granulepos (&page) >= 0)
                    {
                        // Only the link's last page may name other samples than its packets give.
                        agree = agree && ! deviated;
                        deviated = deviated || (int64) ogg_page_granulepos (&page) != linkFrames;
                    }

                    ended = ended || ogg_page_eos (&page) != 0;
                }
            }

            // The walk stopped at the claimed length before the link's last page.
            agree = agree && (remaining == 0 || ended);

            frames += jmax ((int64) 0, jmin (linkFrames, linkClaim));
        }

        ogg_stream_clear (&stream);
        ogg_sync_clear (&sync);
        input->setPosition (position); // vorbisfile reads on from where it left the stream
        granulesAgree = agree;
        return jmin (frames, claimed);
    }

    // Whether a read that does not follow the last one may seek (decodableLength).
    bool granulesAgree = false;

    // The sample the decoder gives next, counted as it gives them: vorbisfile's
    // own count follows the granule positions, which a file may set to anything.
    int64 decodePosition = 0;
]==])

set(_ogg_link_copy [==[                for (int i = jmin ((int) numChannels, reservoir.getNumChannels()); --i >= 0;)
                    memcpy (reservoir.getWritePointer (i, offset), dataIn[i], (size_t) samps * sizeof (float));]==])
set(_ogg_link_copy_held [==[                // Each link is held to the first one's channels, in the order of a
                // WAV of its layout: a mono link fills every channel, a channel the
                // link lacks is silent.
                const auto* linkInfo = ov_info (&ovFile, bitStream);
                const int linkChannels = linkInfo != nullptr ? linkInfo->channels : 0;

                for (int i = jmin ((int) numChannels, reservoir.getNumChannels()); --i >= 0;)
                {
                    const int source = i < linkChannels ? vorbisChannelInWavOrder (i, linkChannels) : (linkChannels == 1 ? 0 : -1);

                    if (source >= 0)
                        memcpy (reservoir.getWritePointer (i, offset), dataIn[source], (size_t) samps * sizeof (float));
                    else
                        zeromem (reservoir.getWritePointer (i, offset), (size_t) samps * sizeof (float));
                }]==])

# Ogg Vorbis, further: Vorbis orders a stream of 3 to 8 channels its own way
# (the centre second, the LFE last: L C R; FL C FR RL RR LFE; ...), where a WAV
# of the same layout, and FLAC, order them front left, front right, centre,
# LFE, back, side; the reader gave them in Vorbis's order, so a pad, which
# plays a file's first two channels, got front left and centre of a 5.1 file.
# The mended reader gives each link's channels in the order of a WAV of its
# layout. A seek that failed, or a decode that ended or broke before the length,
# gave silence as if read, and a hole in the pages (a page lost) was passed over,
# putting what follows it early; such a read now says it failed. A read that
# did not follow the last one sought by the granule positions, which a file may
# set apart from its packets (or lose packets between): it then read other
# samples than a read from the start, and a read from the start itself sought
# wherever vorbisfile's count, taken from them, left its own. The reader now
# counts the samples it decodes, seeks only for a read that does not follow
# the last one, and only where the opening's walk found the granule positions
# to agree with the packets; elsewhere such a read fails.
set(_ogg_channel_order [==[String oggVorbisRefusal() { return String::fromUTF8 (oggRefusalText); }
]==])
set(_ogg_channel_order_wav [==[String oggVorbisRefusal() { return String::fromUTF8 (oggRefusalText); }

// The channel of a Vorbis stream of `channels` that a WAV of the same layout
// holds at `channel`: WAV's order (the default mask's, which FLAC's is too)
// from Vorbis's, for the layouts Vorbis defines; any other count as it is.
static int vorbisChannelInWavOrder (int channel, int channels) noexcept
{
    static constexpr int fromVorbis[6][8] = {
        { 0, 2, 1 },                // L C R                      -> L R C
        { 0, 1, 2, 3 },             // FL FR RL RR                -> the same
        { 0, 2, 1, 3, 4 },          // FL C FR RL RR              -> FL FR C BL BR
        { 0, 2, 1, 5, 3, 4 },       // FL C FR RL RR LFE          -> FL FR C LFE BL BR
        { 0, 2, 1, 6, 5, 3, 4 },    // FL C FR SL SR RC LFE       -> FL FR C LFE BC SL SR
        { 0, 2, 1, 7, 5, 6, 3, 4 }, // FL C FR SL SR RL RR LFE    -> FL FR C LFE BL BR SL SR
    };

    return channels >= 3 && channels <= 8 && channel >= 0 && channel < channels ? fromVorbis[channels - 3][channel] : channel;
}
]==])

set(_ogg_seek [==[            if (bufferedRange.getStart() != ov_pcm_tell (&ovFile))
                ov_pcm_seek (&ovFile, bufferedRange.getStart());]==])
set(_ogg_seek_checked [==[            // Past the length there is nothing to decode (nor to seek to).
            if (newStart >= lengthInSamples)
            {
                bufferedRange = Range<int64>::emptyRange (newStart);
                return;
            }

            // A read that follows the last one decodes on. Another seeks: to the
            // start, or where the granule positions place samples where the decode
            // from the start does; elsewhere, or where the seek fails, it fails.
            if (bufferedRange.getStart() != decodePosition)
            {
                if ((bufferedRange.getStart() > 0 && ! granulesAgree) || ov_pcm_seek (&ovFile, bufferedRange.getStart()) != 0)
                {
                    decodePosition = -1;
                    bufferedRange = Range<int64>::emptyRange (newStart);
                    return;
                }

                decodePosition = bufferedRange.getStart();
            }]==])

set(_ogg_decode_break [==[                if (samps <= 0)
                    break;]==])
set(_ogg_decode_break_hole [==[                // A hole in the pages (a page lost) holds nothing: decoding on past it
                // would put what follows early, where a seek would not.
                if (samps < 0)
                {
                    decodePosition = -1;
                    bufferedRange = Range<int64>::emptyRange (newStart);
                    return;
                }

                if (samps == 0)
                    break;

                decodePosition += samps;]==])

set(_ogg_short_decode [==[            if (numToRead > 0)
                reservoir.clear (offset, numToRead);]==])
set(_ogg_short_decode_held [==[            // Only what decoded is held: the read tells a short decode from the end.
            if (numToRead > 0)
                bufferedRange.setEnd (bufferedRange.getStart() + offset);]==])

set(_ogg_read_result [==[                    zeromem (destSamples[i] + startOffsetInDestBuffer + (remainingSamples.getStart() - startSampleInFile),
                             (size_t) remainingSamples.getLength() * sizeof (int));

        return true;
    }]==])
set(_ogg_read_result_told [==[                    zeromem (destSamples[i] + startOffsetInDestBuffer + (remainingSamples.getStart() - startSampleInFile),
                             (size_t) remainingSamples.getLength() * sizeof (int));

        // Silence past the length is the stream's end; within it, audio that never decoded.
        return remainingSamples.isEmpty() || remainingSamples.getStart() >= lengthInSamples;
    }]==])

set(_ogg_open [==[        auto err = ov_open_callbacks (input, &ovFile, nullptr, 0, callbacks);]==])
set(_ogg_open_unrefused [==[        setOggRefusal ({});
        auto err = ov_open_callbacks (input, &ovFile, nullptr, 0, callbacks);]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_OggVorbisAudioFormat.cpp
    "an Ogg Vorbis reader holds chained streams to the first one's channels in a WAV's order, refuses a change of rate, is as long as its packets and says what it could not read"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _ogg_open _ogg_open_unrefused
          _ogg_length _ogg_length_links
          _ogg_reader_class _ogg_reader_class_refusal
          _ogg_channel_order _ogg_channel_order_wav
          _ogg_link_copy _ogg_link_copy_held
          _ogg_seek _ogg_seek_checked
          _ogg_decode_break _ogg_decode_break_hole
          _ogg_short_decode _ogg_short_decode_held
          _ogg_read_result _ogg_read_result_told)

# FLAC, further: a read that did not follow the last one was libFLAC's seek,
# which finds frames by the sample numbers their headers give, reckoned in
# STREAMINFO's block sizes. A valid file whose STREAMINFO states other block
# sizes than its frames have (rewritten by a tool) sends that seek to the wrong
# frame or makes it fail, and the read gave silence as if it had read. The walk
# made at the opening marks a frame every frameMarkSpacing samples (where the
# search for it starts, and its first sample as the walk counted it); a read
# that does not follow the last one starts at the mark at or before it and
# decodes on to the frame that holds it, each frame's samples counted as the
# walk counted them, whatever its header says. A read that finds no frame
# within the length, or a frame where the walk found none (a frame the decoder
# drops, its samples past its bits, shifts the ones after it), says it failed.
set(_flac_fill [==[        const auto fillReservoir = [this] (const int64 requestedStart)
        {
            if (requestedStart >= lengthInSamples)
            {
                bufferedRange = emptyRange (requestedStart);
                return;
            }

            if (requestedStart < bufferedRange.getStart()
                || jmax (bufferedRange.getEnd(), bufferedRange.getStart() + (int64) 511) < requestedStart)
            {
                // had some problems with flac crashing if the read pos is aligned more
                // accurately than this. Probably fixed in newer versions of the library, though.
                bufferedRange = emptyRange (requestedStart & ~511);
                FLAC__stream_decoder_seek_absolute (decoder, (FlacNamespace::FLAC__uint64) bufferedRange.getStart());
                return;
            }

            bufferedRange = emptyRange (bufferedRange.getEnd());
            FLAC__stream_decoder_process_single (decoder);
        };]==])
set(_flac_fill_marked [==[        const auto fillReservoir = [this] (const int64 requestedStart)
        {
            if (requestedStart >= lengthInSamples)
            {
                bufferedRange = emptyRange (requestedStart);
                return;
            }

            if (requestedStart < bufferedRange.getStart() || bufferedRange.getEnd() < requestedStart)
            {
                if (! startAtMarkBefore (requestedStart))
                {
                    bufferedRange = emptyRange (requestedStart);
                    return;
                }
            }
            else
            {
                bufferedRange = emptyRange (bufferedRange.getEnd());
            }

            // Frames before the one holding requestedStart are decoded and passed
            // over; a call that gives no frame leaves the range empty, and so does
            // a frame that is not where the walk found it.
            for (;;)
            {
                FLAC__stream_decoder_process_single (decoder);

                if (bufferedRange.isEmpty())
                    return;

                if (! endsWhereTheWalkSaid (bufferedRange))
                {
                    bufferedRange = emptyRange (bufferedRange.getStart());
                    return;
                }

                if (bufferedRange.contains (requestedStart))
                    return;

                bufferedRange = emptyRange (bufferedRange.getEnd());
            }
        };]==])

set(_flac_read_result [==[                    zeromem (destSamples[i] + startOffsetInDestBuffer + (remainingSamples.getStart() - startSampleInFile),
                             (size_t) remainingSamples.getLength() * sizeof (int));

        return true;
    }]==])
set(_flac_read_result_told [==[                    zeromem (destSamples[i] + startOffsetInDestBuffer + (remainingSamples.getStart() - startSampleInFile),
                             (size_t) remainingSamples.getLength() * sizeof (int));

        // Silence past the length is the file's end; within it, frames that never came.
        return remainingSamples.isEmpty() || remainingSamples.getStart() >= lengthInSamples;
    }]==])

set(_flac_length [==[            if (lengthInSamples == 0 && sampleRate > 0)
            {
                // the length hasn't been stored in the metadata, so we'll need to
                // work it out the length the hard way, by scanning the whole file..
                scanningForLength = true;
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
                scanningForLength = false;
                auto tempLength = lengthInSamples;

                FLAC__stream_decoder_reset (decoder);
                FLAC__stream_decoder_process_until_end_of_metadata (decoder);
                lengthInSamples = tempLength;
            }]==])
set(_flac_length_framed [==[            // STREAMINFO's total is a claim (0: not known): the length is what the
            // frames hold, and no more than a total that is given.
            if (sampleRate > 0)
            {
                const auto declared = lengthInSamples;
                const auto framed = samplesInFrames();

                FLAC__stream_decoder_reset (decoder);
                FLAC__stream_decoder_process_until_end_of_metadata (decoder);
                // A file of no frame at all keeps its claim, for the header check to
                // refuse as more than its bytes hold (a pad keeps what it held).
                lengthInSamples = framed == 0 ? declared : declared > 0 ? jmin (declared, framed) : framed;
            }]==])

set(_flac_total [==[        lengthInSamples = (unsigned int) info.total_samples;]==])
set(_flac_total_whole [==[        lengthInSamples = (int64) info.total_samples;]==])

set(_flac_members [==[private:
    FlacNamespace::FLAC__StreamDecoder* decoder;]==])
set(_flac_members_count [==[private:
    // Counting stops here: far past any clip, and a library entry's length of 100
    // minutes at 44.1 kHz.
    static constexpr int64 maxCountedSamples = (int64) 1 << 28;

    // Samples at least from one mark of the walk to the next: a read that starts
    // anew decodes at most this and a frame (65,535) before its first sample, and
    // the counted length holds at most 16,384 marks.
    static constexpr int64 frameMarkSpacing = 16384;

    // Where the search for a frame starts (the end of the frame or metadata
    // before it), and the frame's first sample as the walk counted it.
    struct FrameMark
    {
        int64 sample;
        FlacNamespace::FLAC__uint64 position;
    };

    std::vector<FrameMark> frameMarks;

    // The samples the stream's frames hold, from the first frame on: each frame is
    // read as a decode reads it (the same search for its start, header and CRCs)
    // without making its samples, so the work is what the file holds. Marks the
    // frames a read may start from.
    int64 samplesInFrames()
    {
        int64 samples = 0;
        frameMarks.clear();

        while (samples <= maxCountedSamples)
        {
            FlacNamespace::FLAC__uint64 position = 0;
            const bool placed = FLAC__stream_decoder_get_decode_position (decoder, &position);

            if (! FLAC__stream_decoder_skip_single_frame (decoder)
                || FLAC__stream_decoder_get_state (decoder) == FlacNamespace::FLAC__STREAM_DECODER_END_OF_STREAM)
                break;

            if (placed && (frameMarks.empty() || samples - frameMarks.back().sample >= frameMarkSpacing))
                frameMarks.push_back ({ samples, position });

            samples += (int64) FLAC__stream_decoder_get_blocksize (decoder);
        }

        return samples;
    }

    // Puts the decoder where the walk began its search for the frame of the last
    // mark at or before sample; false when there is none.
    bool startAtMarkBefore (int64 sample)
    {
        const auto after = std::upper_bound (frameMarks.begin(), frameMarks.end(), sample,
                                             [] (int64 s, const FrameMark& mark) { return s < mark.sample; });

        if (after == frameMarks.begin())
            return false;

        const auto& mark = *(after - 1);

        if (! input->setPosition ((int64) mark.position) || ! FLAC__stream_decoder_flush (decoder))
            return false;

        bufferedRange = emptyRange (mark.sample);
        return true;
    }

    // Whether a frame just decoded over frames agrees with the marks of the walk:
    // none falls inside it, and where one falls at its end the decoder is where the
    // walk was there. A frame the decoder drops and the walk counts (one whose
    // samples pass its bits) would put every later frame a frame early.
    bool endsWhereTheWalkSaid (Range<int64> frames) const
    {
        const auto next = std::upper_bound (frameMarks.begin(), frameMarks.end(), frames.getStart(),
                                            [] (int64 s, const FrameMark& mark) { return s < mark.sample; });

        if (next == frameMarks.end() || next->sample > frames.getEnd())
            return true;

        FlacNamespace::FLAC__uint64 position = 0;
        return next->sample == frames.getEnd() && FLAC__stream_decoder_get_decode_position (decoder, &position)
               && position == next->position;
    }

    FlacNamespace::FLAC__StreamDecoder* decoder;]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_FlacAudioFormat.cpp
    "a FLAC reader starts a read at a frame its walk found, says what it could not read and is as long as its frames"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _flac_fill _flac_fill_marked
          _flac_read_result _flac_read_result_told
          _flac_length _flac_length_framed
          _flac_total _flac_total_whole
          _flac_members _flac_members_count)
