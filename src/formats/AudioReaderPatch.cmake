# JUCE 7.0.5's WAV and AIFF readers take a chunk's size from the file as it
# stands: a metadata chunk (bext, smpl, cue, LIST, INST, ...) is read whole into
# memory, so a few kilobytes that claim a gigabyte cost one, and a LIST chunk
# claiming more than the file holds keeps its walk of "adtl" entries turning at
# the end of the file for good. Their sample copy divides by the header's bytes
# per frame and moves on by the frames a 5760-byte buffer holds, so a header of
# 0 bits per sample divides by zero and one of 65,535 channels never moves on.
# A WAV holding Vorbis data hands the stream to the system's Vorbis decoder in
# the reading process.
#
# An iXML or axml chunk that is no valid UTF-8 makes the framework's XML parser
# read past the end of its text; an AIFF "cate" chunk's tags are tested three
# bytes at a time past the end of the chunk, and one shorter than 4 bytes is read
# to the end of the file.
#
# An AIFF reader takes its length from COMM and holds it to the SSND chunk only
# when SSND comes after COMM: with SSND first, or none, a 4 KB file declares 2^31
# frames to every user of the reader (a thumbnail sizes its channels from it). A
# cue, smpl, MARK or COMT chunk, or a LIST of labels, makes several values per
# entry, every one of them built before anyone keeps the first few hundred: a
# 169 KB WAV of 7,000 cue points builds 42,000. Every metadata chunk is parsed,
# however many there are: an empty one costs nothing of the 256 KiB below (an
# AIFF "basc" and a WAV "acid" chunk are not even counted) and still makes its
# dozen values, so an 8 MB AIFF of a million empty "basc" chunks costs a second
# and a half of building values that are thrown away.
#
# The mended readers hold every chunk to what the file has left, read at most
# 256 KiB of metadata chunks per file (each chunk costing at least 256 bytes of
# it, and the chunks past it passed over unparsed), bound each walk by its chunk, stop
# making metadata values at 512 (what the opening of outside audio keeps), hold
# an AIFF's length to its SSND chunk wherever it stands (one that declares frames
# and holds no SSND is not read), parse only
# XML that is valid UTF-8, accept only
# frames their copy can take (8, 16, 24 or 32 bits, float only as 32, no wider
# than the copy's buffer) and give silence rather than dividing where a reader
# holds another frame, and refuse a WAV holding Vorbis data. This is JUCE
# 7.0.5's code: a JUCE without these lines stops the configure step, to be
# looked at again.

set(_wav_string_map [==[using StringMap = std::unordered_map<String, String>;]==])
set(_wav_string_map_bounded [==[using StringMap = std::unordered_map<String, String>;

// The metadata values a reader makes: what the opening of outside audio keeps.
// A chunk's entries past them are not read.
static constexpr size_t wavMaxMetadataValues = 512;]==])

set(_wav_smpl_loops [==[            for (int i = 0; i < (int) numSampleLoops; ++i)]==])
set(_wav_smpl_loops_bounded [==[            for (int i = 0; i < (int) numSampleLoops && values.size() < wavMaxMetadataValues; ++i)]==])
set(_wav_cue_points [==[            for (int i = 0; i < (int) numCues; ++i)]==])
set(_wav_cue_points_bounded [==[            for (int i = 0; i < (int) numCues && values.size() < wavMaxMetadataValues; ++i)]==])

set(_wav_reader_class [==[class WavAudioFormatReader  : public AudioFormatReader]==])
set(_wav_reader_class_bounded [==[// What a chunk can still hold: the bytes the stream has left (unbounded for a
// stream that does not know its length).
static int64 wavBytesLeft (InputStream& input)
{
    const auto total = input.getTotalLength();
    return total < 0 ? (int64) std::numeric_limits<uint32>::max() : jmax ((int64) 0, total - input.getPosition());
}

// The metadata chunks read into memory, all of a file's together.
static constexpr int64 wavMaxMetadataBytes = 256 * 1024;

// What a metadata chunk costs that budget at least, whatever its length: the
// values made from its fixed fields. A file of a million empty ones parses 1024.
static constexpr int64 wavMetadataChunkCharge = 256;

// The widest frame the sample copy's buffer takes.
static constexpr int wavMaxFrameBytes = 480 * 3 * 4;

class WavAudioFormatReader  : public AudioFormatReader]==])

set(_wav_chunk_walk [==[            while ((uint64) input->getPosition() < end && ! input->isExhausted())
            {
                auto chunkType = input->readInt();
                auto length = (uint32) input->readInt();
                auto chunkEnd = input->getPosition() + length + (length & 1);
]==])
set(_wav_chunk_walk_bounded [==[            auto metadataBudget = wavMaxMetadataBytes;

            while ((uint64) input->getPosition() < end && ! input->isExhausted())
            {
                auto chunkType = input->readInt();
                auto declaredLength = (int64) (uint32) input->readInt();
                // Held to what the file has left: no size sizes a buffer or a walk beyond it.
                auto length = (uint32) jmin (declaredLength, wavBytesLeft (*input));
                auto chunkEnd = input->getPosition() + length + (length & 1);

                // Metadata is read up to what is left of the file's budget, which each
                // chunk of it costs its charge at least; once it is spent, metadata
                // chunks are passed over unread.
                if (chunkType == chunkName ("bext") || chunkType == chunkName ("smpl") || chunkType == chunkName ("inst")
                     || chunkType == chunkName ("INST") || chunkType == chunkName ("cue ") || chunkType == chunkName ("axml")
                     || chunkType == chunkName ("iXML") || chunkType == chunkName ("LIST") || chunkType == chunkName ("Trkn")
                     || chunkType == chunkName ("acid"))
                {
                    if (metadataBudget <= 0)
                    {
                        input->setPosition (chunkEnd);
                        continue;
                    }

                    length = (uint32) jmin ((int64) length, metadataBudget);
                    metadataBudget -= jmax ((int64) length, wavMetadataChunkCharge);
                }

                const auto metadataEnd = input->getPosition() + (int64) length;
]==])

set(_wav_rf64_data [==[                    if (isRF64)
                    {
                        if (dataLength > 0)]==])
set(_wav_rf64_data_bounded [==[                    if (isRF64)
                    {
                        dataLength = jlimit ((int64) 0, wavBytesLeft (*input), dataLength);

                        if (dataLength > 0)]==])

set(_wav_list_info [==[ListInfoChunk::addToMetadata (dict, *input, chunkEnd);]==])
set(_wav_list_info_bounded [==[ListInfoChunk::addToMetadata (dict, *input, metadataEnd);]==])

set(_wav_adtl_walk [==[                        while (input->getPosition() < chunkEnd)
                        {
                            auto adtlChunkType = input->readInt();
                            auto adtlLength = (uint32) input->readInt();
                            auto adtlChunkEnd = input->getPosition() + (adtlLength + (adtlLength & 1));]==])
set(_wav_adtl_walk_bounded [==[                        while (input->getPosition() < metadataEnd && ! input->isExhausted()
                               && dict.size() < wavMaxMetadataValues)
                        {
                            auto adtlChunkType = input->readInt();
                            // Held to the list: each entry moves the walk on by its header at least.
                            auto adtlDeclared = (int64) (uint32) input->readInt();
                            auto adtlLength = (uint32) jlimit ((int64) 0, jmax ((int64) 0, metadataEnd - input->getPosition()), adtlDeclared);
                            auto adtlChunkEnd = input->getPosition() + ((int64) adtlLength + (adtlLength & 1));]==])

set(_wav_adtl_label [==[auto stringLength = (int) adtlLength - 4;]==])
set(_wav_adtl_label_bounded [==[auto stringLength = jmax (0, (int) adtlLength - 4);]==])
set(_wav_adtl_region [==[auto stringLength   = adtlLength - 20;]==])
set(_wav_adtl_region_bounded [==[auto stringLength   = adtlLength > 20 ? adtlLength - 20 : 0u;]==])

set(_wav_axml [==[                    AXMLChunk::addToMetadata (dict, axml.toString());]==])
set(_wav_axml_valid [==[                    // Only text that is UTF-8 throughout is parsed: the framework's XML
                    // parser steps past the end of a cut sequence.
                    if (CharPointer_UTF8::isValidString (static_cast<const char*> (axml.getData()), (int) axml.getSize()))
                        AXMLChunk::addToMetadata (dict, axml.toString());]==])
set(_wav_ixml [==[                    IXMLChunk::addToMetadata (dict, ixml.toString());]==])
set(_wav_ixml_valid [==[                    if (CharPointer_UTF8::isValidString (static_cast<const char*> (ixml.getData()), (int) ixml.getSize()))
                        IXMLChunk::addToMetadata (dict, ixml.toString());]==])

set(_wav_read_position [==[        input->setPosition (dataChunkStart + startSampleInFile * bytesPerFrame);]==])
set(_wav_read_position_guarded [==[        // A frame the copy cannot take gives silence, not a division by zero or a
        // loop that never moves on.
        if (bytesPerFrame <= 0 || bytesPerFrame > wavMaxFrameBytes)
        {
            for (int i = numDestChannels; --i >= 0;)
                if (destSamples[i] != nullptr)
                    zeromem (destSamples[i] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (int));

            return false;
        }

        input->setPosition (dataChunkStart + startSampleInFile * bytesPerFrame);]==])

set(_wav_vorbis_inside [==[        return OggVorbisAudioFormat().createReaderFor (sourceStream, deleteStreamIfOpeningFails);]==])
set(_wav_vorbis_inside_refused [==[        // Vorbis data is decoded only where a fault of its decoder cannot end this process.
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;]==])

set(_wav_accepted [==[    if (r->sampleRate > 0 && r->numChannels > 0 && r->bytesPerFrame > 0 && r->bitsPerSample <= 32)]==])
set(_wav_accepted_readable [==[    // Only frames the sample copy takes: 8, 16, 24 or 32 bits (float only as 32) in
    // every channel, no wider than its buffer.
    const auto bits = r->bitsPerSample;
    const bool readableFrame = (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                && (bits == 32 || ! r->usesFloatingPointData)
                                && (int64) r->bytesPerFrame == (int64) r->numChannels * (int64) (bits / 8)
                                && r->bytesPerFrame <= wavMaxFrameBytes;

    if (r->sampleRate > 0 && r->numChannels > 0 && r->bytesPerFrame > 0 && readableFrame)]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_WavAudioFormat.cpp
    "a WAV reader holds chunk sizes to its file and reads only frames it can copy"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _wav_string_map _wav_string_map_bounded
          _wav_smpl_loops _wav_smpl_loops_bounded
          _wav_cue_points _wav_cue_points_bounded
          _wav_reader_class _wav_reader_class_bounded
          _wav_chunk_walk _wav_chunk_walk_bounded
          _wav_rf64_data _wav_rf64_data_bounded
          _wav_list_info _wav_list_info_bounded
          _wav_adtl_walk _wav_adtl_walk_bounded
          _wav_adtl_label _wav_adtl_label_bounded
          _wav_adtl_region _wav_adtl_region_bounded
          _wav_axml _wav_axml_valid
          _wav_ixml _wav_ixml_valid
          _wav_read_position _wav_read_position_guarded
          _wav_vorbis_inside _wav_vorbis_inside_refused
          _wav_accepted _wav_accepted_readable)

set(_aiff_reader_class [==[class AiffAudioFormatReader  : public AudioFormatReader]==])
set(_aiff_reader_class_bounded [==[// What a chunk can still hold: the bytes the stream has left (unbounded for a
// stream that does not know its length).
static int64 aiffBytesLeft (InputStream& input)
{
    const auto total = input.getTotalLength();
    return total < 0 ? (int64) std::numeric_limits<uint32>::max() : jmax ((int64) 0, total - input.getPosition());
}

// The metadata chunks read into memory, all of a file's together.
static constexpr int64 aiffMaxMetadataBytes = 256 * 1024;

// What a metadata chunk costs that budget at least, whatever its length: the
// values made from its fixed fields. A file of a million empty ones parses 1024.
static constexpr int64 aiffMetadataChunkCharge = 256;

// The metadata values a reader makes: what the opening of outside audio keeps.
// A chunk's entries past them are not read.
static constexpr size_t aiffMaxMetadataValues = 512;

// The widest frame the sample copy's buffer takes.
static constexpr int aiffMaxFrameBytes = 480 * 3 * 4;

class AiffAudioFormatReader  : public AudioFormatReader]==])

set(_aiff_chunk_walk [==[                while (input->getPosition() < end)
                {
                    auto type = input->readInt();
                    auto length = (uint32) input->readIntBigEndian();
                    auto chunkEnd = input->getPosition() + length;
]==])
set(_aiff_chunk_walk_bounded [==[                auto metadataBudget = aiffMaxMetadataBytes;

                while (input->getPosition() < end && ! input->isExhausted())
                {
                    auto type = input->readInt();
                    auto declaredLength = (int64) (uint32) input->readIntBigEndian();
                    // Held to what the file has left: no size sizes a buffer or a walk beyond it.
                    auto length = (uint32) jmin (declaredLength, aiffBytesLeft (*input));
                    auto chunkEnd = input->getPosition() + length;

                    // Metadata is read up to what is left of the file's budget, which each
                    // chunk of it costs its charge at least; once it is spent, metadata
                    // chunks are passed over unread.
                    if (type == chunkName ("MARK") || type == chunkName ("COMT") || type == chunkName ("INST")
                         || type == chunkName ("cate") || type == chunkName ("basc"))
                    {
                        if (metadataBudget <= 0)
                        {
                            input->setPosition (chunkEnd + (chunkEnd & 1));
                            continue;
                        }

                        length = (uint32) jmin ((int64) length, metadataBudget);
                        metadataBudget -= jmax ((int64) length, aiffMetadataChunkCharge);
                    }

                    const auto metadataEnd = input->getPosition() + (int64) length;
]==])

set(_aiff_category_read [==[            MemoryBlock mb;
            input.skipNextBytes (4);
            input.readIntoMemoryBlock (mb, (ssize_t) length - 4);

            StringArray tagsArray;

            auto* data = static_cast<const char*> (mb.getData());
            auto* dataEnd = data + mb.getSize();]==])
set(_aiff_category_read_bounded [==[            MemoryBlock mb;

            if (length < 4)
                return {};

            input.skipNextBytes (4);
            input.readIntoMemoryBlock (mb, (ssize_t) length - 4);

            // Zeros past the end: a tag is tested three bytes at a time, wherever it starts.
            const auto size = mb.getSize();
            mb.setSize (size + 4, true);

            StringArray tagsArray;

            auto* data = static_cast<const char*> (mb.getData());
            auto* dataEnd = data + size;]==])

set(_aiff_marker_walk [==[for (uint16 i = 0; i < numCues; ++i)]==])
set(_aiff_marker_walk_bounded [==[for (uint16 i = 0; i < numCues && input->getPosition() < metadataEnd
                                              && metadataValuesMap.size() < aiffMaxMetadataValues; ++i)]==])
set(_aiff_comment_walk [==[for (uint16 i = 0; i < numNotes; ++i)]==])
set(_aiff_comment_walk_bounded [==[for (uint16 i = 0; i < numNotes && input->getPosition() < metadataEnd
                                               && metadataValuesMap.size() < aiffMaxMetadataValues; ++i)]==])

set(_aiff_data_flag [==[                bool hasGotData = false;]==])
set(_aiff_data_flag_sized [==[                bool hasGotData = false;
                int64 soundDataBytes = 0;]==])

set(_aiff_sound_data [==[                        lengthInSamples = (bytesPerFrame > 0) ? jmin (lengthInSamples, ((int64) length) / (int64) bytesPerFrame) : 0;]==])
set(_aiff_sound_data_held [==[                        // What the chunk holds past its offset and block size; the length is held
                        // to it once the walk ends, whichever of COMM and SSND came first.
                        soundDataBytes = jmax ((int64) 0, (int64) length - 8 - (int64) jmax (0, offset));]==])

set(_aiff_walk_end [==[                    input->setPosition (chunkEnd + (chunkEnd & 1)); // (chunks should be aligned to an even byte address)
                }
]==])
set(_aiff_walk_end_held [==[                    input->setPosition (chunkEnd + (chunkEnd & 1)); // (chunks should be aligned to an even byte address)
                }

                // The frames are what SSND holds. Frames declared with no sound data to
                // read them from: no file this reader reads.
                if (lengthInSamples > 0)
                {
                    if (! hasGotData)
                        sampleRate = 0;
                    else
                        lengthInSamples = bytesPerFrame > 0 ? jmin (lengthInSamples, soundDataBytes / (int64) bytesPerFrame) : 0;
                }
]==])

set(_aiff_read_position [==[        input->setPosition (dataChunkStart + startSampleInFile * bytesPerFrame);]==])
set(_aiff_read_position_guarded [==[        // A frame the copy cannot take gives silence, not a division by zero or a
        // loop that never moves on.
        if (bytesPerFrame <= 0 || bytesPerFrame > aiffMaxFrameBytes)
        {
            for (int i = numDestChannels; --i >= 0;)
                if (destSamples[i] != nullptr)
                    zeromem (destSamples[i] + startOffsetInDestBuffer, (size_t) numSamples * sizeof (int));

            return false;
        }

        input->setPosition (dataChunkStart + startSampleInFile * bytesPerFrame);]==])

set(_aiff_accepted [==[    if (w->sampleRate > 0 && w->numChannels > 0)]==])
set(_aiff_accepted_readable [==[    // Only frames the sample copy takes: 8, 16, 24 or 32 bits (float only as 32) in
    // every channel, no wider than its buffer.
    const auto bits = w->bitsPerSample;
    const bool readableFrame = (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                && (bits == 32 || ! w->usesFloatingPointData)
                                && (int64) w->bytesPerFrame == (int64) w->numChannels * (int64) (bits / 8)
                                && w->bytesPerFrame > 0 && w->bytesPerFrame <= aiffMaxFrameBytes;

    if (w->sampleRate > 0 && w->numChannels > 0 && readableFrame)]==])

kettlerun_patch_juce_module(juce_audio_formats codecs/juce_AiffAudioFormat.cpp
    "an AIFF reader holds chunk sizes to its file and reads only frames it can copy"
    ROOT juce_patched_audio_formats
    REQUIRED
    EDITS _aiff_reader_class _aiff_reader_class_bounded
          _aiff_category_read _aiff_category_read_bounded
          _aiff_chunk_walk _aiff_chunk_walk_bounded
          _aiff_marker_walk _aiff_marker_walk_bounded
          _aiff_comment_walk _aiff_comment_walk_bounded
          _aiff_data_flag _aiff_data_flag_sized
          _aiff_sound_data _aiff_sound_data_held
          _aiff_walk_end _aiff_walk_end_held
          _aiff_read_position _aiff_read_position_guarded
          _aiff_accepted _aiff_accepted_readable)
