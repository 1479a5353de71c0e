# JUCE 7.0.5's Ogg Vorbis and FLAC readers, as the decoder program runs them
# (src/core/OutsideAudioDecoder.h). MP3 is read there through libmpg123
# (src/core/Mpg123Reader.h).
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
# then gives silence. The mended reader seeks to the sample the read starts at.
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

        for (int link = 0; link < ovFile.links; ++link)
        {
            const auto linkClaim = (int64) ov_pcm_total (&ovFile, link);
            int64 linkFrames = 0;
            long previousBlock = 0;

            ogg_sync_reset (&sync);
            ogg_stream_reset_serialno (&stream, (int) ovFile.serialnos[link]);
            input->setPosition ((int64) ovFile.dataoffsets[link]);

            // vorbisfile's end of the last link is where its last page starts.
            const auto linkEnd = link + 1 < ovFile.links ? (int64) ovFile.offsets[link + 1] : input->getTotalLength();

            for (auto remaining = linkEnd - (int64) ovFile.dataoffsets[link]; remaining > 0 && linkFrames < linkClaim;)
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
                        continue;

                    ogg_packet packet;

                    for (int taken; (taken = ogg_stream_packetout (&stream, &packet)) != 0;)
                    {
                        const auto block = taken > 0 ? vorbis_packet_blocksize (ovFile.vi + link, &packet) : 0;

                        if (block <= 0)
                            continue; // a header, a gap or a packet the decoder skips

                        if (previousBlock > 0)
                            linkFrames += previousBlock / 4 + block / 4;

                        previousBlock = block;
                    }
                }
            }

            frames += jmax ((int64) 0, jmin (linkFrames, linkClaim));
        }

        ogg_stream_clear (&stream);
        ogg_sync_clear (&sync);
        input->setPosition (position); // vorbisfile reads on from where it left the stream
        return jmin (frames, claimed);
    }
]==])

set(_ogg_link_copy [==[                for (int i = jmin ((int) numChannels, reservoir.getNumChannels()); --i >= 0;)
                    memcpy (reservoir.getWritePointer (i, offset), dataIn[i], (size_t) samps * sizeof (float));]==])
set(_ogg_link_copy_held [==[                // Each link is held to the first one's channels: a mono link fills
                // every channel, a channel the link lacks is silent.
                const auto* linkInfo = ov_info (&ovFile, bitStream);
                const int linkChannels = linkInfo != nullptr ? linkInfo->channels : 0;

                for (int i = jmin ((int) numChannels, reservoir.getNumChannels()); --i >= 0;)
                {
                    const int source = i < linkChannels ? i : (linkChannels == 1 ? 0 : -1);

                    if (source >= 0)
                        memcpy (reservoir.getWritePointer (i, offset), dataIn[source], (size_t) samps * sizeof (float));
                    else
                        zeromem (reservoir.getWritePointer (i, offset), (size_t) samps * sizeof (float));
                }]==])

set(_ogg_open [==[        auto err = ov_open_callbacks (input, &ovFile, nullptr, 0, callbacks);]==])
set(_ogg_open_unrefused [==[        setOggRefusal ({});
        auto err = ov_open_callbacks (input, &ovFile, nullptr, 0, callbacks);]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_OggVorbisAudioFormat.cpp
    "an Ogg Vorbis reader holds chained streams to the first one's channels, refuses a change of rate and is as long as its packets"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _ogg_open _ogg_open_unrefused
          _ogg_length _ogg_length_links
          _ogg_reader_class _ogg_reader_class_refusal
          _ogg_link_copy _ogg_link_copy_held)

set(_flac_seek [==[            if (requestedStart < bufferedRange.getStart()
                || jmax (bufferedRange.getEnd(), bufferedRange.getStart() + (int64) 511) < requestedStart)
            {
                // had some problems with flac crashing if the read pos is aligned more
                // accurately than this. Probably fixed in newer versions of the library, though.
                bufferedRange = emptyRange (requestedStart & ~511);
                FLAC__stream_decoder_seek_absolute (decoder, (FlacNamespace::FLAC__uint64) bufferedRange.getStart());
                return;
            }]==])
set(_flac_seek_exact [==[            if (requestedStart < bufferedRange.getStart() || bufferedRange.getEnd() < requestedStart)
            {
                // The seek hands over the frame holding requestedStart, from that sample on.
                bufferedRange = emptyRange (requestedStart);
                FLAC__stream_decoder_seek_absolute (decoder, (FlacNamespace::FLAC__uint64) requestedStart);
                return;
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

    // The samples the stream's frames hold, from the first frame on: each frame is
    // read as a decode reads it (the same search for its start, header and CRCs)
    // without making its samples, so the work is what the file holds.
    int64 samplesInFrames()
    {
        int64 samples = 0;

        while (samples <= maxCountedSamples && FLAC__stream_decoder_skip_single_frame (decoder)
               && FLAC__stream_decoder_get_state (decoder) != FlacNamespace::FLAC__STREAM_DECODER_END_OF_STREAM)
            samples += (int64) FLAC__stream_decoder_get_blocksize (decoder);

        return samples;
    }

    FlacNamespace::FLAC__StreamDecoder* decoder;]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_FlacAudioFormat.cpp
    "a FLAC reader seeks to the sample a read starts at and is as long as its frames"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _flac_seek _flac_seek_exact
          _flac_length _flac_length_framed
          _flac_total _flac_total_whole
          _flac_members _flac_members_count)
