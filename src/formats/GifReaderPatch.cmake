# JUCE 7.0.5's GIF reader makes its picture at whatever size the first frame's
# descriptor declares, and it reads a graphic-control extension whose first
# sub-block is empty (which ends the extension) as going on: the block after it,
# a whole frame, is swallowed, and the frame after that is the one decoded. A
# check of the size beside the reader then looks at another frame than the one
# the reader allocates. Its LZW decoder also trusts the file: a code size past
# 8 bits indexes beyond its tables and palette, codes that lead round in a circle
# run past its stack, data cut short has it read bits from beyond its buffer,
# and the entries of a short palette (or of none), the bits of a frame with no
# data and the pixels of an opaque frame whose data ends early are what the heap
# held before.
#
# The mended reader ends the extension at its empty block, holds the frame it
# allocates to KETTLERUN_PICTURE_MAX_SIDE on both sides (and to at least one
# pixel), starts every frame cleared, and stops decoding at any code it cannot
# follow, keeping the rows it has. This is JUCE 7.0.5's code: a JUCE without
# these lines stops the configure step, to be looked at again.
set(_gif_frame_size [=[
                imageHeight = (int) ByteOrder::littleEndianShort (buf + 6);]=])
set(_gif_frame_size_checked [=[
                imageHeight = (int) ByteOrder::littleEndianShort (buf + 6);

               #ifndef KETTLERUN_PICTURE_MAX_SIDE
                #error "the GIF reader needs the widest picture it may read"
               #endif

                // The size checked is the size allocated below.
                if (imageWidth <= 0 || imageHeight <= 0
                     || imageWidth > KETTLERUN_PICTURE_MAX_SIDE || imageHeight > KETTLERUN_PICTURE_MAX_SIDE)
                    break;]=])

set(_gif_palette [=[
    uint8 buffer [260];
    PixelARGB palette [256];]=])
set(_gif_palette_cleared [=[
    uint8 buffer [260] {};
    PixelARGB palette [256] {};]=])

set(_gif_palette_entry [=[
            uint8 rgb[4];]=])
set(_gif_palette_entry_cleared [=[
            uint8 rgb[4] = {};]=])

set(_gif_control_block [=[
            n = readDataBlock (b);
            if (n < 0)
                return 1;

            if ((b[0] & 1) != 0)
                transparent = b[3];]=])
set(_gif_control_block_ended [=[
            n = readDataBlock (b);
            if (n < 0)
                return 1;

            // An empty block ends the extension: what follows is the file's next block.
            if (n == 0)
                return 1;

            if (n >= 4 && (b[0] & 1) != 0)
                transparent = b[3];]=])

set(_gif_code_size [=[
        initialise (c);]=])
set(_gif_code_size_checked [=[
        // Pixels of more than 8 bits have no colour in the palette, and wider codes
        // would index beyond the decoder's tables.
        if (c > 8)
            return false;

        initialise (c);]=])

set(_gif_pixel [=[
            const int index = readLZWByte();
            if (index < 0)
                break;]=])
set(_gif_pixel_checked [=[
            const int index = readLZWByte();
            if (index < 0 || index >= numElementsInArray (palette))
                break;]=])

set(_gif_chain [=[
            while (code >= clearCode)
            {]=])
set(_gif_chain_bounded [=[
            while (code >= clearCode)
            {
                // Codes that lead round in a circle would fill the stack without end.
                if (sp >= stack + numElementsInArray (stack) - 1)
                    return -2;
]=])

set(_gif_next_block [=[
            buffer[0] = buffer [lastByteIndex - 2];
            buffer[1] = buffer [lastByteIndex - 1];

            const int n = readDataBlock (buffer + 2);

            if (n == 0)
                finished = true;]=])
set(_gif_next_block_checked [=[
            // Before the first block there are no bytes to carry over.
            if (lastByteIndex >= 2)
            {
                buffer[0] = buffer [lastByteIndex - 2];
                buffer[1] = buffer [lastByteIndex - 1];
            }

            const int n = readDataBlock (buffer + 2);

            // Data cut short ends the codes: reading on would take bits from beyond
            // the buffer.
            if (n < 0)
            {
                finished = true;
                return -1;
            }

            if (n == 0)
                finished = true;]=])

set(_gif_frame_picture [=[
                image = Image (transparent >= 0 ? Image::ARGB : Image::RGB,
                               imageWidth, imageHeight, transparent >= 0);]=])
set(_gif_frame_picture_cleared [=[
                // Cleared: data that ends early leaves the rest of the frame as it is.
                image = Image (transparent >= 0 ? Image::ARGB : Image::RGB,
                               imageWidth, imageHeight, true);]=])

kettlerun_patch_juce_module(juce_graphics image_formats/juce_GIFLoader.cpp
    "a GIF frame is held to the size limit where it is allocated, and broken LZW data stops the decoder"
    ROOT juce_patched_graphics
    REQUIRED
    EDITS _gif_frame_size _gif_frame_size_checked
          _gif_palette _gif_palette_cleared
          _gif_palette_entry _gif_palette_entry_cleared
          _gif_control_block _gif_control_block_ended
          _gif_code_size _gif_code_size_checked
          _gif_pixel _gif_pixel_checked
          _gif_chain _gif_chain_bounded
          _gif_next_block _gif_next_block_checked
          _gif_frame_picture _gif_frame_picture_cleared)
