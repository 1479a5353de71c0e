# JUCE 7.0.5's PNG reader hands libpng an error callback that, where libpng
# supports setjmp (the system's libpng always does), sets libpng's own jump
# buffer in its own frame and returns. libpng then jumps to that buffer, in a
# frame that is gone: any PNG that libpng refuses (a missing IDAT, too little
# image data, a bad CRC) crashes the process instead of giving no picture.
#
# The mended callback jumps to the buffer the reader passes as the error
# pointer, which its own setjmp set in a frame that is still live, so the reader
# returns an invalid image.
#
# Its read callback also takes a read that ends short as done: libpng goes on
# with what its buffer held before, and skips what is left of a chunk's declared
# length (up to 2 GiB) through a stream with nothing left, a second of work for
# a file of 56 bytes. The mended callback makes it an error, as libpng's own
# reader does.
#
# libpng 1.6.39 allocates (and clears) a text, pCAL, sCAL or sPLT chunk's whole
# declared length before reading it, whatever png_set_chunk_malloc_max says: a
# file of 83 bytes declaring 2 GiB took 2 GB and 3 s. The mended read callback
# refuses a chunk whose declared length (and CRC) is more than its file has
# left, and the reader has libpng skip, unread, the ancillary chunks it has no
# use for (all but the transparency), hold the picture to
# KETTLERUN_PICTURE_MAX_SIDE a side itself, and keep its own bounds for
# ancillary chunks. libpng skips a chunk by reading it through a KiB at a time
# and summing its CRC (a private chunk of 1 GiB cost 1.1 to 2 s of processor
# time, four of 2 GiB past 4 s), and so it reads a palette or transparency
# chunk longer than any valid one before refusing it: the mended read callback
# passes such a chunk by its position instead, handing libpng an empty chunk of
# its kind with an empty chunk's CRC, which libpng drops or refuses all the same;
# the CRCs of the chunks it uses are checked as before. The image data is held to what a picture of that size
# holds at 8 bits with alpha (its work goes with it), and a decode on a thread asked
# to stop (the picture store going) ends at its next read. Once the last row is
# in, the reader reads no further: libpng would inflate the rest of the image
# data to its end (a 16 x 16 picture whose stream ran on with 4 GiB of zeros
# took 11 s), and the chunks after the image data are of no use to it.
#
# The reader also decoded into a buffer of 4 bytes a pixel and copied that into
# the picture: 128 MB for a picture of 4096 a side with alpha, 64 MB beyond its
# pixels. The mended reader has libpng write the rows in the picture's own
# pixel order into the picture itself. This is JUCE 7.0.5's code: a JUCE
# without these lines stops the configure step, to be looked at again.
set(_png_error_return "       #ifdef PNG_SETJMP_SUPPORTED\n        setjmp(png_jmpbuf(p));\n       #else\n        longjmp (*(jmp_buf*) p->error_ptr, 1);\n       #endif")
set(_png_error_jump "        // libpng must not get back here: the reader's frame set this buffer.\n        longjmp (*(jmp_buf*) png_get_error_ptr (p), 1);")
set(_png_read [=[
    static void JUCE_CDECL readCallback (png_structp png, png_bytep data, png_size_t length)
    {
        static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length);
    }]=])
set(_png_read_whole [=[
    // Whether a chunk of this kind and declared length is of no use to the reader,
    // so that libpng would read it through only to drop it: every kind but the
    // critical chunks it reads and the transparency (png_set_keep_unknown_chunks
    // below), and a palette or transparency longer than any valid one (768 and 256
    // bytes), which libpng reads through before it refuses it. libpng handed such a
    // chunk empty treats it as it treats the one it stands for, but for a colour
    // picture's palette: libpng ignores an overlong one there and refuses an empty one.
    static bool isPassedChunk (const png_byte* kind, int64 declared)
    {
        if (std::memcmp (kind, "PLTE", 4) == 0)
            return declared > 3 * 256;

        if (std::memcmp (kind, "tRNS", 4) == 0)
            return declared > 256;

        for (const auto* used : { "IHDR", "IDAT", "IEND" })
            if (std::memcmp (kind, used, 4) == 0)
                return false;

        return true;
    }

    // Reads all of what libpng asks for.
    static void readWhole (png_structp png, InputStream& in, png_bytep data, png_size_t length)
    {
        // Whether the chunk whose header was read last is passed by its position.
        static thread_local bool passedChunk = false;

        // A decode whose thread is asked to stop ends here, as a broken file would.
        if (Thread::currentThreadShouldExit())
            png_error (png, "Stopped");

        // A file that ends before libpng's data does is an error, not data.
        if (in.read (data, (int) length) != (int) length)
            png_error (png, "Read Error");

        const auto location = png_get_io_state (png) & PNG_IO_MASK_LOC;

        // A chunk may not declare more than its file has left for its data and CRC:
        // libpng would allocate an ancillary chunk's declared length before reading it.
        if (location == PNG_IO_CHUNK_HDR && length == 8)
        {
            const auto declared = (int64) png_get_uint_32 (data);
            const auto total = in.getTotalLength();

            if (total >= 0 && declared + 4 > total - in.getPosition())
                png_error (png, "Chunk longer than its file");

            // A chunk that libpng would drop is passed by its position rather than read
            // through (libpng reads and sums what it drops, a second per GiB): libpng
            // is handed it empty, and its CRC as an empty chunk's below. A length past
            // 31 bits is left for libpng to refuse.
            passedChunk = isPassedChunk (data + 4, declared) && declared <= (int64) PNG_UINT_31_MAX;

            if (passedChunk)
            {
                if (! in.setPosition (in.getPosition() + declared))
                    png_error (png, "Read Error");

                std::memset (data, 0, 4);
            }
        }
        else if (location == PNG_IO_CHUNK_CRC && length == 4 && passedChunk)
        {
            const auto kind = png_get_io_chunk_type (png);
            const png_byte kindBytes[] = { (png_byte) (kind >> 24), (png_byte) (kind >> 16), (png_byte) (kind >> 8), (png_byte) kind };
            png_save_uint_32 (data, (png_uint_32) crc32 (0, kindBytes, 4));
        }
    }

    static void JUCE_CDECL readCallback (png_structp png, png_bytep data, png_size_t length)
    {
        readWhole (png, *static_cast<InputStream*> (png_get_io_ptr (png)), data, length);
    }

    // The reads of the rows. Once the last row is in, libpng would go on inflating the
    // image data to the end of its stream, which may run on for gigabytes of zeros after
    // the rows: the read ends there instead, with the picture whole.
    struct RowsSource
    {
        InputStream& in;
        png_uint_32 height;
        bool allRowsIn = false;
    };

    static void JUCE_CDECL readRowsCallback (png_structp png, png_bytep data, png_size_t length)
    {
        auto& source = *static_cast<RowsSource*> (png_get_io_ptr (png));

        // Past the last row libpng's row number stands at the height, or (interlaced)
        // its pass past the seventh.
        if (png_get_current_pass_number (png) >= 7 || png_get_current_row_number (png) >= source.height)
        {
            source.allRowsIn = true;
            png_error (png, "All rows read");
        }

        readWhole (png, source.in, data, length);
    }]=])

set(_png_limits [=[
            png_set_read_fn (pngReadStruct, &in, readCallback);]=])
set(_png_limits_set [=[
            png_set_read_fn (pngReadStruct, &in, readCallback);

           #ifndef KETTLERUN_PICTURE_MAX_SIDE
            #error "the PNG reader needs the widest picture it may read"
           #endif

            // The picture is held to the size the process shows by libpng itself. The
            // ancillary chunks the reader has no use for (all but the transparency) are
            // skipped unread, whatever their length; libpng's own bounds on what it
            // keeps of ancillary chunks stand behind that.
            png_set_user_limits (pngReadStruct, KETTLERUN_PICTURE_MAX_SIDE, KETTLERUN_PICTURE_MAX_SIDE);
            png_set_keep_unknown_chunks (pngReadStruct, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
            png_set_chunk_cache_max (pngReadStruct, 128);
            png_set_chunk_malloc_max (pngReadStruct, 1024 * 1024);

           #if defined (PNG_SET_OPTION_SUPPORTED) && defined (PNG_IGNORE_ADLER32)
            // The chunks' CRCs already check every byte of the image data; zlib's own sum
            // over what it inflates is a tenth of a large picture's decode.
            png_set_option (pngReadStruct, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
           #endif]=])

set(_png_header [=[
                          &interlaceType, nullptr, nullptr);]=])
set(_png_header_bounded [=[
                          &interlaceType, nullptr, nullptr);

            // A decode's work goes with the image data libpng inflates, unfilters and
            // converts: held to what the largest 8-bit picture with alpha holds, so a
            // 16-bit picture of 4096 a side (a second of work) is refused.
            if ((uint64) png_get_rowbytes (pngReadStruct, pngInfoStruct) * height
                 > (uint64) KETTLERUN_PICTURE_MAX_SIDE * KETTLERUN_PICTURE_MAX_SIDE * 4)
                png_error (pngReadStruct, "Image data too large");]=])

set(_png_data [=[
    static bool readImageData (png_structp pngReadStruct, png_infop pngInfoStruct, jmp_buf& errorJumpBuf, png_bytepp rows) noexcept]=])
set(_png_data_in_place [=[
    // Sets libpng to write the rows as a picture holds its pixels (blue, green, red,
    // then alpha when the file has any, at 8 bits) and gives the channels it will write.
    static bool prepareRowsInPicturesOrder (png_structp pngReadStruct, png_infop pngInfoStruct, jmp_buf& errorJumpBuf, int& channels) noexcept
    {
        if (setjmp (errorJumpBuf) == 0)
        {
            if (png_get_valid (pngReadStruct, pngInfoStruct, PNG_INFO_tRNS))
                png_set_expand (pngReadStruct);

            png_set_bgr (pngReadStruct);
            png_set_interlace_handling (pngReadStruct);
            png_read_update_info (pngReadStruct, pngInfoStruct);

            channels = png_get_bit_depth (pngReadStruct, pngInfoStruct) == 8 ? (int) png_get_channels (pngReadStruct, pngInfoStruct) : 0;
            return true;
        }

        return false;
    }

    // Nothing after the image data is of use: the chunks that follow it are not read.
    static bool readRows (png_structp pngReadStruct, RowsSource& source, jmp_buf& errorJumpBuf, png_bytepp rows) noexcept
    {
        if (setjmp (errorJumpBuf) == 0)
        {
            png_set_read_fn (pngReadStruct, &source, readRowsCallback);
            png_read_image (pngReadStruct, rows);
            return true;
        }

        return source.allRowsIn;
    }

    // Where pixels are not in libpng's order, rows are read as before and copied.
    [[maybe_unused]] static bool readImageData (png_structp pngReadStruct, png_infop pngInfoStruct, jmp_buf& errorJumpBuf, png_bytepp rows) noexcept]=])

set(_png_copy [=[
    static Image createImageFromData (bool hasAlphaChan, int width, int height, png_bytepp rows)]=])
set(_png_copy_kept [=[
    [[maybe_unused]] static Image createImageFromData (bool hasAlphaChan, int width, int height, png_bytepp rows)]=])

set(_png_picture [=[
            // Load the image into a temp buffer..
            const size_t lineStride = width * 4;
            HeapBlock<uint8> tempBuffer (height * lineStride);
            HeapBlock<png_bytep> rows (height);

            for (size_t y = 0; y < height; ++y)
                rows[y] = (png_bytep) (tempBuffer + lineStride * y);

            png_bytep trans_alpha = nullptr;
            png_color_16p trans_color = nullptr;
            int num_trans = 0;
            png_get_tRNS (pngReadStruct, pngInfoStruct, &trans_alpha, &num_trans, &trans_color);

            if (readImageData (pngReadStruct, pngInfoStruct, errorJumpBuf, rows))
                return createImageFromData ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || num_trans != 0,
                                            (int) width, (int) height, rows);]=])
set(_png_picture_in_place [=[
           #if JUCE_LITTLE_ENDIAN && ! JUCE_ANDROID
            // libpng writes straight into the picture's own pixels (premultiplied
            // afterwards): a decode holds the picture, not a copy of it besides at 4 bytes
            // a pixel, 64 MB for a picture of 4096 a side.
            int channels = 0;

            if (! prepareRowsInPicturesOrder (pngReadStruct, pngInfoStruct, errorJumpBuf, channels)
                 || (channels != 3 && channels != 4))
                return Image();

            const bool hasAlphaChan = channels == 4;
            Image image (hasAlphaChan ? Image::ARGB : Image::RGB, (int) width, (int) height, false, SoftwareImageType());
            image.getProperties()->set ("originalImageHadAlpha", hasAlphaChan);

            {
                const Image::BitmapData destData (image, Image::BitmapData::readWrite);
                HeapBlock<png_bytep> rows (height);

                for (size_t y = 0; y < height; ++y)
                    rows[y] = (png_bytep) destData.getLinePointer ((int) y);

                RowsSource source { in, height };

                if (! readRows (pngReadStruct, source, errorJumpBuf, rows))
                    return Image();

                if (hasAlphaChan)
                    for (size_t y = 0; y < height; ++y)
                        for (auto* pixel = (PixelARGB*) rows[y], * end = pixel + width; pixel != end; ++pixel)
                            pixel->premultiply();
            }

            return image;
           #else
            // Load the image into a temp buffer..
            const size_t lineStride = width * 4;
            HeapBlock<uint8> tempBuffer (height * lineStride);
            HeapBlock<png_bytep> rows (height);

            for (size_t y = 0; y < height; ++y)
                rows[y] = (png_bytep) (tempBuffer + lineStride * y);

            png_bytep trans_alpha = nullptr;
            png_color_16p trans_color = nullptr;
            int num_trans = 0;
            png_get_tRNS (pngReadStruct, pngInfoStruct, &trans_alpha, &num_trans, &trans_color);

            if (readImageData (pngReadStruct, pngInfoStruct, errorJumpBuf, rows))
                return createImageFromData ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || num_trans != 0,
                                            (int) width, (int) height, rows);
           #endif]=])

kettlerun_patch_juce_module(juce_graphics image_formats/juce_PNGLoader.cpp
    "a PNG that libpng refuses, that ends before its data does, or whose chunk declares more than the file holds gives no picture instead of a jump into a gone frame"
    ROOT juce_patched_graphics
    REQUIRED
    EDITS _png_error_return _png_error_jump
          _png_read _png_read_whole
          _png_limits _png_limits_set
          _png_header _png_header_bounded
          _png_data _png_data_in_place
          _png_copy _png_copy_kept
          _png_picture _png_picture_in_place)
