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
# reader does. This is JUCE 7.0.5's code: a JUCE without these lines stops the
# configure step, to be looked at again.
set(_png_error_return "       #ifdef PNG_SETJMP_SUPPORTED\n        setjmp(png_jmpbuf(p));\n       #else\n        longjmp (*(jmp_buf*) p->error_ptr, 1);\n       #endif")
set(_png_error_jump "        // libpng must not get back here: the reader's frame set this buffer.\n        longjmp (*(jmp_buf*) png_get_error_ptr (p), 1);")
set(_png_read [=[
        static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length);]=])
set(_png_read_whole [=[
        // A file that ends before libpng's data does is an error, not data.
        if (static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length) != (int) length)
            png_error (png, "Read Error");]=])

kettlerun_patch_juce_module(juce_graphics image_formats/juce_PNGLoader.cpp
    "a PNG that libpng refuses, or that ends before its data does, gives no picture instead of a jump into a gone frame"
    ROOT juce_patched_graphics
    REQUIRED
    EDITS _png_error_return _png_error_jump
          _png_read _png_read_whole)
