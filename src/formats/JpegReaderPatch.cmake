# JUCE 7.0.5's JPEG reader hands libjpeg an error handler that sets a flag and
# returns. libjpeg's fatal errors expect never to return: the library carries
# on with what it could not set up (a scan naming a Huffman table that no
# segment defines, a frame naming an undefined quantisation table) and faults.
# The reader also sizes its picture from whatever the header declares, and
# reads every scan a progressive file holds, however many and however costly:
# a file of 2 KB repeating 98 scans of a 4096 x 4096 picture took 4 s and
# 143 MB. It asks for RGB whatever the file holds, which libjpeg cannot make
# of CMYK or YCCK: a print-ready photo gave no picture.
#
# The mended reader calls into libjpeg only through jpegCall, whose frame sets
# the jump the handler takes, so a fatal error ends the call there and the
# reader gives no picture. Before anything is allocated for the picture the
# size libjpeg read from the frame header is held to KETTLERUN_PICTURE_MAX_SIDE,
# libjpeg's memory is held to jpegMaxMemory (a progressive picture whose
# coefficients need more is refused before any is decoded), and a progress
# monitor counts the decoder's work as it goes, ending a decode past its budget,
# past jpegMaxScans scans, or whose thread is asked to stop (the picture store
# going). CMYK and YCCK pictures are read as CMYK and made RGB row by row. This
# is JUCE 7.0.5's code: a JUCE without these lines stops the configure step, to
# be looked at again.
set(_jpeg_includes [=[
namespace juce
{

JUCE_BEGIN_IGNORE_WARNINGS_MSVC (4365 6240 6326 6386 6385 28182 28183 6387 6011 6001)]=])
set(_jpeg_includes_jump [=[
#include <csetjmp>

#ifndef KETTLERUN_PICTURE_MAX_SIDE
 #error "the JPEG reader needs the widest picture it may read"
#endif

namespace juce
{

JUCE_BEGIN_IGNORE_WARNINGS_MSVC (4365 6240 6326 6386 6385 28182 28183 6387 6011 6001)]=])

set(_jpeg_handler [=[
    static void fatalErrorHandler (j_common_ptr p)          { *((bool*) (p->client_data)) = true; }]=])
set(_jpeg_handler_jump [=[
    // libjpeg must not get back here after a fatal error: the jump goes to the
    // frame of the jpegCall that made the call.
    static void fatalErrorHandler (j_common_ptr p)          { longjmp (*(jmp_buf*) p->client_data, 1); }

    // Makes a call into libjpeg (call holds nothing that needs destroying): false
    // when it ended in a fatal error, after which the library's state is good for
    // jpeg_destroy only.
    template <typename Call>
    static bool jpegCall (j_common_ptr p, Call&& call)
    {
        jmp_buf jump;
        p->client_data = &jump;

        if (setjmp (jump) != 0)
        {
            p->client_data = nullptr;
            return false;
        }

        call();
        p->client_data = nullptr;
        return true;
    }

    // Each scan of a progressive picture is a pass over all its blocks, and a file
    // may repeat them without end: encoders write ten or so.
    constexpr int jpegMaxScans = 100;

    // What libjpeg may hold for a picture's coefficients, which a progressive or
    // multi-scan picture keeps whole until its last scan: 128 bytes a block of each
    // component, so about 16 million pixels at the usual 4:2:0 sampling, 8 million
    // in full colour, and any grey picture up to 4096 a side.
    constexpr long jpegMaxMemory = 48L * 1024 * 1024;

    // The work a picture may cost, counted in the decoder as it goes: every block a
    // scan decodes and every byte of coded data it reads, at what each costs
    // libjpeg at worst for the picture's coding (nanoseconds of a current x86 core,
    // measured on scans and data built to be slow), and a fixed cost a scan. A
    // count, so a file gets the same verdict on any machine; the budget, a third of
    // a second so counted, keeps a decode and the picture's conversion well under
    // the second a picture may take on a loaded machine.
    constexpr long long jpegBlockCostArithmetic = 600, jpegBlockCostHuffman = 100;
    constexpr long long jpegByteCostArithmetic = 200, jpegByteCostHuffman = 30;
    constexpr long long jpegScanCost = 20000;
    constexpr long long jpegWorkBudget = 350000000;

    struct JpegWork
    {
        jpeg_progress_mgr progress; // first: libjpeg hands the monitor this
        size_t codedBytes;          // what the source held at the start
        size_t bytesCounted;
        int scan;
        JDIMENSION rowsCounted;
        long long blocksPerRow;
        long long cost;
    };

    // Called by libjpeg before each row of blocks it decodes (of any scan, and of
    // the picture's rows), so a decode past its budget, or whose thread is asked
    // to stop, ends within a row.
    static void jpegWorkLimit (j_common_ptr p)
    {
        if (! p->is_decompressor)
            return;

        auto* d = (j_decompress_ptr) p;
        auto& work = *(JpegWork*) p->progress;

        if (d->input_scan_number != work.scan)
        {
            // A scan's rows of blocks hold an MCU row when it interleaves components,
            // else a component's rows of its vertical sampling.
            work.scan = d->input_scan_number;
            work.rowsCounted = 0;
            work.cost += jpegScanCost;

            if (d->comps_in_scan == 1)
                work.blocksPerRow = (long long) d->cur_comp_info[0]->width_in_blocks * d->cur_comp_info[0]->v_samp_factor;
            else
                work.blocksPerRow = (long long) d->MCUs_per_row * d->blocks_in_MCU;
        }

        if (d->input_iMCU_row > work.rowsCounted)
        {
            work.cost += (long long) (d->input_iMCU_row - work.rowsCounted) * work.blocksPerRow
                         * (d->arith_code ? jpegBlockCostArithmetic : jpegBlockCostHuffman);
            work.rowsCounted = d->input_iMCU_row;
        }

        const auto bytesRead = work.codedBytes - d->src->bytes_in_buffer;

        if (bytesRead > work.bytesCounted)
        {
            work.cost += (long long) (bytesRead - work.bytesCounted) * (d->arith_code ? jpegByteCostArithmetic : jpegByteCostHuffman);
            work.bytesCounted = bytesRead;
        }

        if (work.cost > jpegWorkBudget || d->input_scan_number > jpegMaxScans || Thread::currentThreadShouldExit())
            (*p->err->error_exit) (p);
    }

    // Makes a row of CMYK samples RGB, in place. Adobe's encoders write CMYK inverted,
    // 255 for no ink, and mark the file with their APP14 segment (so is any YCCK
    // picture); others write the ink as it is.
    static void jpegCmykToRgb (JSAMPROW row, int width, bool inverted)
    {
        const auto* in = (const uint8*) row;
        auto* out = (uint8*) row;

        const int flip = inverted ? 0 : 255;

        // The light each ink lets through, all read before the pixel is written over.
        for (int i = 0; i < width; ++i, in += 4, out += 3)
        {
            const int c = in[0] ^ flip, m = in[1] ^ flip, y = in[2] ^ flip, k = in[3] ^ flip;

            out[0] = (uint8) ((c * k + 127) / 255);
            out[1] = (uint8) ((m * k + 127) / 255);
            out[2] = (uint8) ((y * k + 127) / 255);
        }
    }]=])

set(_jpeg_header [=[
        jpeg_create_decompress (&jpegDecompStruct);

        jpegDecompStruct.src = (jpeg_source_mgr*)(jpegDecompStruct.mem->alloc_small)
            ((j_common_ptr)(&jpegDecompStruct), JPOOL_PERMANENT, sizeof (jpeg_source_mgr));

        bool hasFailed = false;
        jpegDecompStruct.client_data = &hasFailed;

        jpegDecompStruct.src->init_source       = dummyCallback1;
        jpegDecompStruct.src->fill_input_buffer = jpegFill;
        jpegDecompStruct.src->skip_input_data   = jpegSkip;
        jpegDecompStruct.src->resync_to_restart = jpeg_resync_to_restart;
        jpegDecompStruct.src->term_source       = dummyCallback1;

        jpegDecompStruct.src->next_input_byte   = static_cast<const unsigned char*> (mb.getData());
        jpegDecompStruct.src->bytes_in_buffer   = mb.getDataSize();

        jpeg_read_header (&jpegDecompStruct, TRUE);]=])
set(_jpeg_header_checked [=[
        bool hasFailed = ! jpegCall ((j_common_ptr) &jpegDecompStruct, [&]
        {
            jpeg_create_decompress (&jpegDecompStruct);

            jpegDecompStruct.src = (jpeg_source_mgr*)(jpegDecompStruct.mem->alloc_small)
                ((j_common_ptr)(&jpegDecompStruct), JPOOL_PERMANENT, sizeof (jpeg_source_mgr));

            auto* work = (JpegWork*)(jpegDecompStruct.mem->alloc_small)
                ((j_common_ptr)(&jpegDecompStruct), JPOOL_PERMANENT, sizeof (JpegWork));

            zerostruct (*work);
            work->progress.progress_monitor = jpegWorkLimit;
            work->codedBytes = mb.getDataSize();
            jpegDecompStruct.progress = &work->progress;
            jpegDecompStruct.mem->max_memory_to_use = jpegMaxMemory;

            jpegDecompStruct.src->init_source       = dummyCallback1;
            jpegDecompStruct.src->fill_input_buffer = jpegFill;
            jpegDecompStruct.src->skip_input_data   = jpegSkip;
            jpegDecompStruct.src->resync_to_restart = jpeg_resync_to_restart;
            jpegDecompStruct.src->term_source       = dummyCallback1;

            jpegDecompStruct.src->next_input_byte   = static_cast<const unsigned char*> (mb.getData());
            jpegDecompStruct.src->bytes_in_buffer   = mb.getDataSize();

            // A header cut short or holding tables only is no picture; nor is one
            // larger than the widest the process shows, sized as libjpeg read it.
            if (jpeg_read_header (&jpegDecompStruct, TRUE) != JPEG_HEADER_OK
                 || jpegDecompStruct.image_width > (JDIMENSION) KETTLERUN_PICTURE_MAX_SIDE
                 || jpegDecompStruct.image_height > (JDIMENSION) KETTLERUN_PICTURE_MAX_SIDE)
                (*jpegDecompStruct.err->error_exit) ((j_common_ptr) &jpegDecompStruct);
        });]=])

set(_jpeg_dimensions [=[
            jpeg_calc_output_dimensions (&jpegDecompStruct);]=])
set(_jpeg_dimensions_checked [=[
            hasFailed = ! jpegCall ((j_common_ptr) &jpegDecompStruct, [&] { jpeg_calc_output_dimensions (&jpegDecompStruct); });]=])

set(_jpeg_colour [=[
                jpegDecompStruct.out_color_space = JCS_RGB;]=])
set(_jpeg_colour_cmyk [=[
                // libjpeg makes no RGB of CMYK or YCCK: those come out as CMYK, made
                // RGB row by row here.
                const bool cmyk = jpegDecompStruct.jpeg_color_space == JCS_CMYK
                                   || jpegDecompStruct.jpeg_color_space == JCS_YCCK;
                jpegDecompStruct.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;]=])

set(_jpeg_start [=[
                JSAMPARRAY buffer
                    = (*jpegDecompStruct.mem->alloc_sarray) ((j_common_ptr) &jpegDecompStruct,
                                                             JPOOL_IMAGE,
                                                             (JDIMENSION) width * 3, 1);

                if (jpeg_start_decompress (&jpegDecompStruct) && ! hasFailed)]=])
set(_jpeg_start_checked [=[
                JSAMPARRAY buffer = nullptr;
                bool started = false;

                // A progressive picture's scans are all read here, within its work budget.
                hasFailed = ! jpegCall ((j_common_ptr) &jpegDecompStruct, [&]
                {
                    buffer = (*jpegDecompStruct.mem->alloc_sarray) ((j_common_ptr) &jpegDecompStruct,
                                                                    JPOOL_IMAGE,
                                                                    (JDIMENSION) width * 4, 1);

                    started = jpeg_start_decompress (&jpegDecompStruct);
                });

                if (started && ! hasFailed)]=])

set(_jpeg_rows [=[
                        jpeg_read_scanlines (&jpegDecompStruct, buffer, 1);

                        if (hasFailed)
                            break;]=])
set(_jpeg_rows_checked [=[
                        // A row that fails, or that the data ran out before, ends the picture.
                        JDIMENSION rowsRead = 0;
                        hasFailed = ! jpegCall ((j_common_ptr) &jpegDecompStruct,
                                                [&] { rowsRead = jpeg_read_scanlines (&jpegDecompStruct, buffer, 1); })
                                    || rowsRead != 1;

                        if (hasFailed)
                            break;

                        if (cmyk)
                            jpegCmykToRgb (*buffer, width, jpegDecompStruct.saw_Adobe_marker);]=])

set(_jpeg_finish [=[
                    if (! hasFailed)
                        jpeg_finish_decompress (&jpegDecompStruct);]=])
set(_jpeg_finish_checked [=[
                    // Only what follows the last row is left to read: the picture stands
                    // whether or not that reads cleanly.
                    if (! hasFailed)
                        jpegCall ((j_common_ptr) &jpegDecompStruct, [&] { jpeg_finish_decompress (&jpegDecompStruct); });]=])

set(_jpeg_destroy [=[
        jpeg_destroy_decompress (&jpegDecompStruct);]=])
set(_jpeg_destroy_dropped [=[
        jpeg_destroy_decompress (&jpegDecompStruct);

        // The rows read before a fatal error are no picture.
        if (hasFailed)
            image = {};]=])

kettlerun_patch_juce_module(juce_graphics image_formats/juce_JPEGLoader.cpp
    "a JPEG that libjpeg refuses, larger than shown, or past its memory or work gives no picture; CMYK and YCCK ones are read"
    ROOT juce_patched_graphics
    REQUIRED
    EDITS _jpeg_includes _jpeg_includes_jump
          _jpeg_handler _jpeg_handler_jump
          _jpeg_header _jpeg_header_checked
          _jpeg_dimensions _jpeg_dimensions_checked
          _jpeg_colour _jpeg_colour_cmyk
          _jpeg_start _jpeg_start_checked
          _jpeg_rows _jpeg_rows_checked
          _jpeg_finish _jpeg_finish_checked
          _jpeg_destroy _jpeg_destroy_dropped)
