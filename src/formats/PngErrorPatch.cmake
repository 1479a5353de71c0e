# JUCE 7.0.5's PNG reader hands libpng an error callback that, where libpng
# supports setjmp (the system's libpng always does), sets libpng's own jump
# buffer in its own frame and returns. libpng then jumps to that buffer, in a
# frame that is gone: any PNG that libpng refuses (a missing IDAT, too little
# image data, a bad CRC) crashes the process instead of giving no picture.
#
# The mended callback jumps to the buffer the reader passes as the error
# pointer, which its own setjmp set in a frame that is still live, so the reader
# returns an invalid image. This is JUCE 7.0.5's code: a JUCE without these
# lines stops the configure step, to be looked at again.
set(_png_error_return "       #ifdef PNG_SETJMP_SUPPORTED\n        setjmp(png_jmpbuf(p));\n       #else\n        longjmp (*(jmp_buf*) p->error_ptr, 1);\n       #endif")
set(_png_error_jump "        // libpng must not get back here: the reader's frame set this buffer.\n        longjmp (*(jmp_buf*) png_get_error_ptr (p), 1);")

kettlerun_patch_juce_module(juce_graphics image_formats/juce_PNGLoader.cpp
    "a PNG that libpng refuses gives no picture instead of a jump into a gone frame"
    ROOT juce_patched_graphics
    REQUIRED
    EDITS _png_error_return _png_error_jump)
