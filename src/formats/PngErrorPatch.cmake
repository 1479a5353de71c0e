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
# ancillary chunks. The image data is held to what a picture of that size holds
# at 8 bits with alpha (its work goes with it), and a decode on a thread asked
# to stop (the picture store going) ends at its next read. This is JUCE 7.0.5's
# code: a JUCE without these lines stops the configure step, to be looked at
# again.
set(_png_error_return "       #ifdef PNG_SETJMP_SUPPORTED\n        setjmp(png_jmpbuf(p));\n       #else\n        longjmp (*(jmp_buf*) p->error_ptr, 1);\n       #endif")
set(_png_error_jump "        // libpng must not get back here: the reader's frame set this buffer.\n        longjmp (*(jmp_buf*) png_get_error_ptr (p), 1);")
set(_png_read [=[
        static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length);]=])
set(_png_read_whole [=[
        auto& in = *static_cast<InputStream*> (png_get_io_ptr (png));

        // A decode whose thread is asked to stop ends here, as a broken file would.
        if (Thread::currentThreadShouldExit())
            png_error (png, "Stopped");

        // A file that ends before libpng's data does is an error, not data.
        if (in.read (data, (int) length) != (int) length)
            png_error (png, "Read Error");

        // A chunk may not declare more than its file has left for its data and CRC:
        // libpng would allocate an ancillary chunk's declared length before reading it.
        if ((png_get_io_state (png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_HDR && length == 8)
        {
            const auto declared = (int64) png_get_uint_32 (data);
            const auto total = in.getTotalLength();

            if (total >= 0 && declared + 4 > total - in.getPosition())
                png_error (png, "Chunk longer than its file");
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
            png_set_chunk_malloc_max (pngReadStruct, 1024 * 1024);]=])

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

kettlerun_patch_juce_module(juce_graphics image_formats/juce_PNGLoader.cpp
    "a PNG that libpng refuses, that ends before its data does, or whose chunk declares more than the file holds gives no picture instead of a jump into a gone frame"
    ROOT juce_patched_graphics
    REQUIRED
    EDITS _png_error_return _png_error_jump
          _png_read _png_read_whole
          _png_limits _png_limits_set
          _png_header _png_header_bounded)
