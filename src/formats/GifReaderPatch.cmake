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
# At every clear code it also resets both of its 4,096-entry code tables, so
# a picture of clear codes (one before every pixel) costs 32 KiB of writes a
# pixel: 5 to 7 s for 4096 x 4096. And it never looks whether its thread is
# asked to stop.
#
# The mended reader ends the extension at its empty block, holds the frame it
# allocates to KETTLERUN_PICTURE_MAX_SIDE on both sides (and to at least one
# pixel), starts every frame cleared, and stops decoding at any code it cannot
# follow, keeping the rows it has. A clear resets only the entries made since
# the last one (the others are as a whole reset leaves them), so a clear costs
# what the codes before it cost. A decode on a thread asked to stop ends at its
# next row or within a few data blocks and gives no picture. A code's bits are
# taken from its bytes at once rather than one by one (half of a large
# picture's decode). This is JUCE
# 7.0.5's code: a JUCE without these lines stops the configure step, to be
# looked at again.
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

set(_gif_decode_frame [=[
                readImage ((buf[8] & 0x40) != 0, transparent);]=])
set(_gif_decode_frame_stoppable [=[
                readImage ((buf[8] & 0x40) != 0, transparent);

                // A decode cut short because its thread is to stop gives none, as the
                // other readers' do.
                if (Thread::currentThreadShouldExit())
                    image = Image();]=])

set(_gif_members [=[
    int* sp;]=])
set(_gif_members_counted [=[
    int* sp;
    uint32 blocksRead = 0;]=])

set(_gif_block [=[
    int readDataBlock (uint8* const dest)
    {
        uint8 n;]=])
set(_gif_block_stoppable [=[
    int readDataBlock (uint8* const dest)
    {
        // A decode whose thread is asked to stop ends here: within a few blocks, since
        // looking costs more than a block of one byte.
        if ((++blocksRead & 255) == 0 && Thread::currentThreadShouldExit())
            return -1;

        uint8 n;]=])

set(_gif_clear [=[
            if (code == clearCode)
            {
                clearTable();]=])
set(_gif_clear_made [=[
            if (code == clearCode)
            {
                // Only the entries made since the last clear hold anything (entries are
                // made at maxCode, which grows by one): resetting those leaves the tables
                // as a whole reset does, at the cost of the codes read since.
                for (int i = clearCode; i < maxCode; ++i)
                {
                    table[0][i] = 0;
                    table[1][i] = 0;
                }
]=])

set(_gif_row [=[
            if (++xpos == destData.width)
            {
                xpos = 0;]=])
set(_gif_row_stoppable [=[
            if (++xpos == destData.width)
            {
                xpos = 0;

                // A decode whose thread is asked to stop ends at its next row.
                if (Thread::currentThreadShouldExit())
                    return false;]=])

set(_gif_code_bits [=[
        int result = 0;
        int i = currentBit;

        for (int j = 0; j < codeSize_; ++j)
        {
            result |= ((buffer[i >> 3] & (1 << (i & 7))) != 0) << j;
            ++i;
        }]=])
set(_gif_code_bits_at_once [=[
        // The code's bits from the three bytes that hold them, at once: a code has at
        // most 12 bits, and the buffer room for three bytes past any code's first.
        const int first = currentBit >> 3;
        const auto bits = (uint32) buffer[first] | ((uint32) buffer[first + 1] << 8) | ((uint32) buffer[first + 2] << 16);
        const int result = (int) ((bits >> (currentBit & 7)) & ((1u << codeSize_) - 1));]=])

kettlerun_patch_juce_module(juce_graphics image_formats/juce_GIFLoader.cpp
    "a GIF frame is held to the size limit where it is allocated, broken LZW data stops the decoder, a clear code costs what the codes before it did, and a decode asked to stop ends"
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
          _gif_frame_picture _gif_frame_picture_cleared
          _gif_decode_frame _gif_decode_frame_stoppable
          _gif_members _gif_members_counted
          _gif_block _gif_block_stoppable
          _gif_clear _gif_clear_made
          _gif_row _gif_row_stoppable
          _gif_code_bits _gif_code_bits_at_once)
