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
# coefficients need more is refused before any is decoded), and the decoder's
# work is counted as it goes, MCU by MCU, ending a decode past its budget, past
# jpegMaxScans scans, or whose thread is asked to stop (the picture store
# going). CMYK and YCCK pictures are read as CMYK and made RGB row by row. This
# is JUCE 7.0.5's code: a JUCE without these lines stops the configure step, to
# be looked at again.
set(_jpeg_includes [=[
namespace juce
{

JUCE_BEGIN_IGNORE_WARNINGS_MSVC (4365 6240 6326 6386 6385 28182 28183 6387 6011 6001)]=])
set(_jpeg_includes_jump [=[
#include <csetjmp>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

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

    // The work a picture may cost, counted in the decoder as it goes, in nanoseconds
    // of a current x86 core at worst (measured on data built to be slow): a count, so
    // a file gets the same verdict on any machine. Huffman-coded data costs about what
    // its bits do, so every block a scan decodes and every byte of coded data bound
    // it. An arithmetic decoder may take thousands of decisions from a few bytes
    // (blocks whose coefficients are all at the maximum), or from none once it meets
    // a marker: its decisions are counted from the coefficients each block decodes
    // to, at what a well-predicted one costs, and its bytes at what data of
    // unpredictable decisions costs. A warning stands for the decisions a broken
    // block may take before the decoder gives up on it. The budget, a third of a
    // second so counted, keeps a decode and the picture's conversion well under the
    // second a picture may take on a loaded machine.
    constexpr long long jpegBlockCostHuffman = 100, jpegByteCostHuffman = 30;
    constexpr long long jpegBlockCostArithmetic = 60, jpegByteCostArithmetic = 130, jpegDecisionCost = 6;
    constexpr long long jpegWarningCost = 1000;
    constexpr long long jpegScanCost = 20000;
    constexpr long long jpegWorkBudget = 350000000;

    // A scan's kind, as the arithmetic decoder tells them apart.
    enum class JpegScanKind
    {
        sequential,
        dcFirst,
        acFirst,
        dcRefinement,
        acRefinement
    };

    struct JpegWork
    {
        jpeg_progress_mgr progress; // first: libjpeg hands the monitor this
        void (*startPass) (j_decompress_ptr);
        boolean (*decodeMcu) (j_decompress_ptr, JBLOCKROW*);
        size_t codedBytes;          // what the source held at the start
        size_t bytesCounted;
        int scan;
        JpegScanKind kind;
        int firstCoefficient, lastCoefficient, shift;
        uint64 band;                // the scan's coefficients, by their place in a block
        unsigned int mcusInScan, restartInterval;
        int lastDc[MAX_COMPS_IN_SCAN];
        long long blocks;
        long long cost;
    };

    // Where each coefficient of a block, in the order libjpeg keeps them, comes in a
    // scan's zigzag order, and the other way round.
    constexpr uint8 jpegZigzagIndex[64] = { 0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                            3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                            10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                            21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63 };
    constexpr uint8 jpegBlockIndex[64] = { 0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                           12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                           35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                           58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

    // A bit for each coefficient of the block that is not 0: most of a photo's are.
    static inline uint64 jpegNonzero (const JCOEF* block)
    {
       #if defined (__SSE2__)
        const auto zero = _mm_setzero_si128();
        uint64 zeros = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto a = _mm_cmpeq_epi16 (_mm_loadu_si128 ((const __m128i*) (block + 16 * i)), zero);
            const auto b = _mm_cmpeq_epi16 (_mm_loadu_si128 ((const __m128i*) (block + 16 * i + 8)), zero);
            zeros |= (uint64) (uint32) _mm_movemask_epi8 (_mm_packs_epi16 (a, b)) << (16 * i);
        }

        return ~zeros;
       #else
        uint64 nonzero = 0;

        for (int i = 0; i < 64; i += 4)
        {
            uint64 four;
            memcpy (&four, block + i, sizeof (four));

            if (four != 0)
                for (int j = i; j < i + 4; ++j)
                    nonzero |= (uint64) (block[j] != 0) << j;
        }

        return nonzero;
       #endif
    }

    // The arithmetic decoder's decisions for a value's magnitude: its category, one a
    // bit, and then its bits below the top one.
    static inline int jpegMagnitudeDecisions (int value)
    {
        const auto below = (uint32) std::abs (value) - 1;
        return below < 2 ? (int) below + 1 : 2 * (32 - __builtin_clz (below));
    }

    // The decisions for a block's AC coefficients of the scan's band (first to last, in
    // zigzag order), those not 0 marked in decoded: up to the last of them, an end of
    // block, a zero or not and a sign and magnitude each; then the end of block. A
    // refinement takes at most an end of block, a correction or a zero and a sign for
    // each coefficient up to the last.
    static inline long long jpegAcDecisions (const JCOEF* block, uint64 decoded, int first, int last, bool refinement)
    {
        if (decoded == 0)
            return 1;

        int end = 0, nonzero = 0;
        long long decisions = 0;

        for (auto rest = decoded; rest != 0; rest &= rest - 1)
        {
            const auto at = __builtin_ctzll (rest);
            end = jmax (end, (int) jpegZigzagIndex[at]);
            ++nonzero;

            if (! refinement)
                decisions += 3 + jpegMagnitudeDecisions (block[at]);
        }

        decisions += refinement ? 3 * (end - first + 1) : end - first + 1 - nonzero;
        return decisions + (end < last ? 1 : 0);
    }

    static void jpegRefuse (j_decompress_ptr d)
    {
        (*d->err->error_exit) ((j_common_ptr) d);
    }

    // Decodes an MCU with libjpeg's own decoder, and counts it. What an arithmetic
    // decoder did follows from what it decoded: the coefficients it set, and for a DC
    // coefficient its difference from the one before in the component (0 at the
    // scan's start and at each restart). A first scan of successive approximation
    // keeps each value shifted, which may push its high bits out of the 16 it is kept
    // in: the decoder is given the scan without its shift, and the shift is made here
    // once the values are counted, as libjpeg makes it (a coefficient the scan left 0
    // keeps what it held).
    static boolean jpegCountedDecodeMcu (j_decompress_ptr d, JBLOCKROW* blocks)
    {
        auto& work = *(JpegWork*) d->progress;
        const int count = d->blocks_in_MCU;
        work.blocks += count;

        if (! d->arith_code)
        {
            work.cost += (long long) count * jpegBlockCostHuffman;

            if (work.cost > jpegWorkBudget)
                jpegRefuse (d);

            return (*work.decodeMcu) (d, blocks);
        }

        if (work.restartInterval != 0 && work.mcusInScan != 0 && work.mcusInScan % work.restartInterval == 0)
            for (auto& dc : work.lastDc)
                dc = 0;

        ++work.mcusInScan;
        long long decisions = 0;
        bool decoded = false;

        if (work.kind == JpegScanKind::dcRefinement)
        {
            decisions = count; // a bit a block
            decoded = (*work.decodeMcu) (d, blocks);
        }
        else
        {
            const auto shift = work.shift;
            uint64 held[D_MAX_BLOCKS_IN_MCU] = {};
            JCOEF heldValues[D_MAX_BLOCKS_IN_MCU][DCTSIZE2];

            if (shift != 0)
            {
                for (int b = 0; b < count; ++b)
                    for (auto rest = held[b] = jpegNonzero (blocks[b][0]) & work.band; rest != 0; rest &= rest - 1)
                    {
                        const auto at = __builtin_ctzll (rest);
                        heldValues[b][at] = blocks[b][0][at];
                        blocks[b][0][at] = 0;
                    }

                d->Al = 0;
            }

            decoded = (*work.decodeMcu) (d, blocks);

            if (shift != 0)
                d->Al = shift;

            for (int b = 0; b < count; ++b)
            {
                auto* block = blocks[b][0];
                const auto set = jpegNonzero (block) & work.band;

                if (work.kind == JpegScanKind::sequential || work.kind == JpegScanKind::dcFirst)
                {
                    auto& previous = work.lastDc[d->MCU_membership[b]];
                    const auto difference = (int) (int16) (uint16) (block[0] - previous);
                    previous = block[0];
                    decisions += difference == 0 ? 1 : 2 + jpegMagnitudeDecisions (difference);
                }

                if (work.kind != JpegScanKind::dcFirst)
                    decisions += jpegAcDecisions (block, set & ~(uint64) 1, jmax (1, work.firstCoefficient), work.lastCoefficient,
                                                  work.kind == JpegScanKind::acRefinement);

                if (shift != 0)
                {
                    for (auto rest = set; rest != 0; rest &= rest - 1)
                    {
                        const auto at = __builtin_ctzll (rest);
                        block[at] = (JCOEF) ((uint32) (int) block[at] << shift);
                    }

                    for (auto rest = held[b] & ~set; rest != 0; rest &= rest - 1)
                    {
                        const auto at = __builtin_ctzll (rest);
                        block[at] = heldValues[b][at];
                    }
                }
            }
        }

        work.cost += decisions * jpegDecisionCost + (long long) count * jpegBlockCostArithmetic;

        if (work.cost > jpegWorkBudget)
            jpegRefuse (d);

        return decoded;
    }

    // Sets the count up for the scan libjpeg has just begun, and has its MCUs decoded
    // through jpegCountedDecodeMcu (a decoder may choose another routine each scan).
    static void jpegScanBegins (j_decompress_ptr d, JpegWork& work)
    {
        if (d->entropy->decode_mcu != jpegCountedDecodeMcu)
        {
            work.decodeMcu = d->entropy->decode_mcu;
            d->entropy->decode_mcu = jpegCountedDecodeMcu;
        }

        const auto progressive = d->progressive_mode != 0;
        work.mcusInScan = 0;
        work.restartInterval = d->restart_interval;

        for (auto& dc : work.lastDc)
            dc = 0;

        // A sequential scan is decoded whole, whatever band it names.
        work.firstCoefficient = progressive ? d->Ss : 0;
        work.lastCoefficient = progressive ? d->Se : DCTSIZE2 - 1;
        work.shift = progressive && d->Ah == 0 ? d->Al : 0;

        if (! progressive)
            work.kind = JpegScanKind::sequential;
        else if (d->Ah == 0)
            work.kind = d->Ss == 0 ? JpegScanKind::dcFirst : JpegScanKind::acFirst;
        else
            work.kind = d->Ss == 0 ? JpegScanKind::dcRefinement : JpegScanKind::acRefinement;

        work.band = 0;

        for (int k = work.firstCoefficient; k <= work.lastCoefficient; ++k)
            work.band |= (uint64) 1 << jpegBlockIndex[k];
    }

    static void jpegCountedStartPass (j_decompress_ptr d)
    {
        auto& work = *(JpegWork*) d->progress;
        (*work.startPass) (d);
        jpegScanBegins (d, work);
    }

    // libjpeg's warnings: each a broken block or segment it passed over.
    static void jpegWarning (j_common_ptr p, int level)
    {
        if (level < 0 && p->progress != nullptr)
            ((JpegWork*) p->progress)->cost += jpegWarningCost;
    }

    // Called by libjpeg before each row of blocks it decodes (of any scan, and of the
    // picture's rows), so a decode past its budget, or whose thread is asked to stop,
    // ends within a row; the MCUs are counted as they are decoded.
    static void jpegWorkLimit (j_common_ptr p)
    {
        if (! p->is_decompressor)
            return;

        auto* d = (j_decompress_ptr) p;
        auto& work = *(JpegWork*) p->progress;

        // The entropy decoder is made, and its first scan begun, as the decompression
        // starts, before the first call here and before it decodes anything.
        if (d->entropy != nullptr && d->entropy->start_pass != jpegCountedStartPass)
        {
            work.startPass = d->entropy->start_pass;
            d->entropy->start_pass = jpegCountedStartPass;
            jpegScanBegins (d, work);
        }

        if (d->input_scan_number != work.scan)
        {
            work.scan = d->input_scan_number;
            work.cost += jpegScanCost;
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

    // What the last decode on this thread counted, for getLastJpegReadWork.
    static thread_local struct
    {
        int64 blocks = 0, work = 0;
    } jpegLastRead;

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
        JpegWork* work = nullptr;
        jpegLastRead = {};

        bool hasFailed = ! jpegCall ((j_common_ptr) &jpegDecompStruct, [&]
        {
            jpeg_create_decompress (&jpegDecompStruct);

            jpegDecompStruct.src = (jpeg_source_mgr*)(jpegDecompStruct.mem->alloc_small)
                ((j_common_ptr)(&jpegDecompStruct), JPOOL_PERMANENT, sizeof (jpeg_source_mgr));

            work = (JpegWork*)(jpegDecompStruct.mem->alloc_small)
                ((j_common_ptr)(&jpegDecompStruct), JPOOL_PERMANENT, sizeof (JpegWork));

            zerostruct (*work);
            work->progress.progress_monitor = jpegWorkLimit;
            work->codedBytes = mb.getDataSize();
            jpegDecompStruct.progress = &work->progress;
            jpegDecompStruct.err->emit_message = jpegWarning;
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
        if (work != nullptr)
            jpegLastRead = { work->blocks, work->cost };

        jpeg_destroy_decompress (&jpegDecompStruct);

        // The rows read before a fatal error are no picture.
        if (hasFailed)
            image = {};]=])

set(_jpeg_format [=[
//==============================================================================
JPEGImageFormat::JPEGImageFormat()]=])
set(_jpeg_format_work [=[
//==============================================================================
void getLastJpegReadWork (int64& blocks, int64& work) noexcept;
void getLastJpegReadWork (int64& blocks, int64& work) noexcept
{
    blocks = JPEGHelpers::jpegLastRead.blocks;
    work = JPEGHelpers::jpegLastRead.work;
}

JPEGImageFormat::JPEGImageFormat()]=])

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
          _jpeg_destroy _jpeg_destroy_dropped
          _jpeg_format _jpeg_format_work)
