// libjpeg's own header holds macros (TRUE, FALSE, LOCAL, GLOBAL) that must not reach
// other files: this one compiles alone.
#include "support/JpegFiles.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <jpeglib.h>

namespace jpeg_files
{
namespace
{
// manager has to stay the first member: libjpeg hands back only a pointer to it, and jumpOut casts
// that pointer to the whole Failure to reach jump.
struct Failure
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Takes the place of libjpeg's own fatal-error handler, which ends the process. libjpeg expects
// this call not to return, and the jump meets that: the setjmp in the calling function returns a
// second time, now with 1.
void jumpOut (j_common_ptr p)
{
    longjmp (((Failure*) p->err)->jump, 1);
}

// A compressor writing to memory, whose errors jump back to the frame that set
// failure.jump.
struct Writer
{
    // The error manager is in place before the compressor is created, since creating it can
    // already report an error. The compressor then keeps the addresses of failure, data and size,
    // so a Writer must stay where it was built and not be copied.
    Writer()
    {
        compressor.err = jpeg_std_error (&failure.manager);
        failure.manager.error_exit = jumpOut;
        jpeg_create_compress (&compressor);
        jpeg_mem_dest (&compressor, &data, &size);
    }

    // The output buffer is allocated by libjpeg's memory destination but belongs to the caller, so
    // destroying the compressor does not release it.
    ~Writer()
    {
        jpeg_destroy_compress (&compressor);
        std::free (data);
    }

    // Copies the file out, so the result outlives the Writer. data and size describe the whole
    // file only after jpeg_finish_compress has flushed the destination.
    juce::MemoryBlock bytes() const { return { data, (size_t) size }; }

    jpeg_compress_struct compressor {};
    Failure failure {};
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

// Call after jpeg_set_defaults and jpeg_set_colorspace, which both put in sampling factors of
// their own. Factors of 2 x 2 on the first component against 1 x 1 on the others give 4:2:0; all
// at 1 give 4:4:4.
void setSampling (jpeg_compress_struct& c, bool subsampled)
{
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = (i == 0 && subsampled) ? 2 : 1;
}

// Writes the picture's rows, each made by fill (a row of components x width samples).
template <typename Fill>
void writeRows (jpeg_compress_struct& c, Fill&& fill)
{
    std::vector<JSAMPLE> row ((size_t) c.image_width * (size_t) c.input_components);
    JSAMPROW rows[] = { row.data() };

    jpeg_start_compress (&c, TRUE);

    // jpeg_write_scanlines advances next_scanline, which both ends the loop and tells fill which
    // row to make. The one row buffer is reused throughout.
    while (c.next_scanline < c.image_height)
    {
        fill ((int) c.next_scanline, row.data());
        jpeg_write_scanlines (&c, rows, 1);
    }

    jpeg_finish_compress (&c);
}

void readRgb (const juce::Image::BitmapData& pixels, int y, JSAMPLE* out)
{
    for (int x = 0; x < pixels.width; ++x)
    {
        const auto colour = pixels.getPixelColour (x, y);
        *out++ = colour.getRed();
        *out++ = colour.getGreen();
        *out++ = colour.getBlue();
    }
}
} // namespace

juce::MemoryBlock encode (const juce::Image& picture, const Coding& coding)
{
    Writer writer;
    auto& c = writer.compressor;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

    // setjmp gives 0 when first passed and 1 after a libjpeg error, when the caller gets an empty
    // block. The writer is declared above it, so that return still runs its destructor.
    if (setjmp (writer.failure.jump) != 0)
        return {};

    c.image_width = (JDIMENSION) picture.getWidth();
    c.image_height = (JDIMENSION) picture.getHeight();
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and resets the coding choices, so quality, sampling,
    // arithmetic coding and restarts all have to come after it.
    jpeg_set_defaults (&c);
    jpeg_set_quality (&c, coding.quality, TRUE);
    setSampling (c, coding.subsampled);
    c.arith_code = coding.arithmetic ? TRUE : FALSE;
    c.restart_interval = (unsigned int) coding.restartInterval;

    if (coding.progressive)
        jpeg_simple_progression (&c);

    writeRows (c, [&] (int y, JSAMPLE* out) { readRgb (pixels, y, out); });
    return writer.bytes();
}

juce::MemoryBlock encodeInk (const juce::Image& picture, Ink ink)
{
    Writer writer;
    auto& c = writer.compressor;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

    if (setjmp (writer.failure.jump) != 0)
        return {};

    c.image_width = (JDIMENSION) picture.getWidth();
    c.image_height = (JDIMENSION) picture.getHeight();
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults (&c);
    // Also decides by itself whether an Adobe segment is written, so write_Adobe_marker is set
    // after this call; before it, the plain CMYK choice would be lost.
    jpeg_set_colorspace (&c, ink == Ink::ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality (&c, 95, TRUE);
    setSampling (c, false);
    c.write_Adobe_marker = ink == Ink::cmyk ? FALSE : TRUE;
    const auto inverted = ink != Ink::cmyk;

    writeRows (c, [&] (int y, JSAMPLE* out)
               {
                   for (int x = 0; x < pixels.width; ++x)
                   {
                       const auto colour = pixels.getPixelColour (x, y);
                       const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
                       const int most = juce::jmax (r, g, b);
                       // Black is what the brightest channel lacks, and the other inks are scaled
                       // to that channel. For RGB 200, 100, 50 the inks are 0, 127, 191 and 55,
                       // stored inverted as 255, 128, 64 and 200. Pure black would divide by zero,
                       // so it takes no colour ink and 255 of black.
                       const int inks[] = { most == 0 ? 0 : (most - r) * 255 / most, most == 0 ? 0 : (most - g) * 255 / most,
                                            most == 0 ? 0 : (most - b) * 255 / most, 255 - most };

                       for (auto amount : inks)
                           *out++ = (JSAMPLE) (inverted ? 255 - amount : amount);
                   }
               });

    return writer.bytes();
}

// Bypasses the pixel path: the coefficients are put straight into libjpeg's arrays, so no
// transform or rounding alters the values the decoder will meet.
juce::MemoryBlock encodeBlocks (const Blocks& blocks)
{
    Writer writer;
    auto& c = writer.compressor;
    std::vector<jpeg_scan_info> scans;

    if (setjmp (writer.failure.jump) != 0)
        return {};

    c.image_width = (JDIMENSION) blocks.width;
    c.image_height = (JDIMENSION) blocks.height;
    c.input_components = blocks.components;
    c.in_color_space = blocks.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults (&c);
    jpeg_set_quality (&c, 100, TRUE); // every step 1
    setSampling (c, false);
    c.arith_code = blocks.arithmetic ? TRUE : FALSE;

    if (blocks.progressive)
    {
        // The zeroed fields already describe a first DC scan: band 0 to 0, no shift. All
        // components may share it, whereas progressive AC scans must hold one component each,
        // hence the loop below.
        jpeg_scan_info dc {};
        dc.comps_in_scan = blocks.components;

        for (int i = 0; i < blocks.components; ++i)
            dc.component_index[i] = i;

        scans.push_back (dc);

        for (int i = 0; i < blocks.components; ++i)
        {
            jpeg_scan_info ac {};
            ac.comps_in_scan = 1;
            ac.component_index[0] = i;
            ac.Ss = 1;
            ac.Se = 63;
            scans.push_back (ac);
        }

        // The compressor keeps this pointer, not a copy, so scans must neither grow nor go away
        // before jpeg_finish_compress.
        c.scan_info = scans.data();
        c.num_scans = (int) scans.size();
    }

    // Rounds up to whole blocks: a width of 9 needs 2.
    const auto across = (JDIMENSION) (blocks.width + 7) / 8, down = (JDIMENSION) (blocks.height + 7) / 8;
    std::vector<jvirt_barray_ptr> arrays ((size_t) blocks.components);

    // The arrays are requested zeroed (the first TRUE), which is why only the non-zero
    // coefficients are filled in later. They can be accessed only once realize_virt_arrays has
    // allocated them.
    for (auto& array : arrays)
        array = c.mem->request_virt_barray ((j_common_ptr) &c, JPOOL_IMAGE, TRUE, across, down, 1);

    c.mem->realize_virt_arrays ((j_common_ptr) &c);
    juce::int64 left = blocks.blocksAtValue < 0 ? std::numeric_limits<juce::int64>::max() : blocks.blocksAtValue;

    for (JDIMENSION y = 0; y < down && left > 0; ++y)
    {
        auto row = c.mem->access_virt_barray ((j_common_ptr) &c, arrays[0], y, 1, TRUE);

        // left counts down per block, so filling can stop in mid-row. k starts at 1 to keep the DC
        // coefficient at 0.
        for (JDIMENSION x = 0; x < across && left > 0; ++x, --left)
            for (int k = 1; k < DCTSIZE2; ++k)
                row[0][x][k] = blocks.value;
    }

    // Only takes note of the arrays; their coefficients are coded in jpeg_finish_compress, so the
    // bytes are read after that.
    jpeg_write_coefficients (&c, arrays.data());
    jpeg_finish_compress (&c);
    auto bytes = writer.bytes();

    // The last byte of each AC scan's header holds its Ah and Al.
    auto* b = (juce::uint8*) bytes.getData();

    for (size_t i = 0; blocks.acShift != 0 && i + 4 < bytes.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xda)
        {
            // The segment length counts its own two bytes, so end is just past the header. With
            // one component the length is 8 and end is i + 10: Ss is at i + 7 and the Ah/Al byte
            // at i + 9. Ss is 0 in DC and sequential scans, which are therefore left alone.
            const auto end = i + 2 + (size_t) ((b[i + 2] << 8) | b[i + 3]);

            if (b[end - 3] != 0)
                b[end - 1] = (juce::uint8) blocks.acShift;
        }

    return bytes;
}

// The grids draw their random values first, then each pixel draws one, even with a grain of 0. The
// same seed and size thus give the same shapes and noise pattern at any grain.
juce::Image photo (int width, int height, int seed, float grain)
{
    juce::Random random (seed);
    juce::Image picture (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    // Random values on grids of a few scales, each eased between its points.
    struct Grid
    {
        int step;
        float weight;
        int across;
        std::vector<float> values;
    };

    std::vector<Grid> grids;

    // The weights add up to 1, so the blended channels stay between 0 and 1 before the noise.
    for (const auto [step, weight] : { std::pair (512, 0.45f), std::pair (96, 0.3f), std::pair (24, 0.17f), std::pair (6, 0.08f) })
    {
        // Two points more than the whole steps, so the right-hand neighbour exists at the last
        // pixel: a width of 100 with step 96 has 3 points, and x = 99 reads points 1 and 2.
        Grid grid { step, weight, width / step + 2, {} };
        grid.values.resize ((size_t) grid.across * (size_t) (height / step + 2) * 3);

        for (auto& v : grid.values)
            v = random.nextFloat();

        grids.push_back (std::move (grid));
    }

    for (int y = 0; y < height; ++y)
    {
        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < width; ++x)
        {
            float rgb[3] = {};

            for (const auto& grid : grids)
            {
                const auto gx = x / grid.step, gy = y / grid.step;
                const auto fx = (float) (x % grid.step) / (float) grid.step, fy = (float) (y % grid.step) / (float) grid.step;
                // The four corners of the cell around the pixel, three channels to a point; they
                // are blended along x, then along y.
                const auto* v00 = &grid.values[((size_t) gy * (size_t) grid.across + (size_t) gx) * 3];
                const auto* v01 = v00 + 3;
                const auto* v10 = v00 + (size_t) grid.across * 3;
                const auto* v11 = v10 + 3;

                for (int ch = 0; ch < 3; ++ch)
                {
                    const auto top = v00[ch] + (v01[ch] - v00[ch]) * fx;
                    const auto bottom = v10[ch] + (v11[ch] - v10[ch]) * fx;
                    rgb[ch] += grid.weight * (top + (bottom - top) * fy);
                }
            }

            auto* pixel = (juce::PixelRGB*) (line + x * pixels.pixelStride);
            // One value for all three channels, so the grain changes brightness by at most half of
            // grain either way; the sum is clamped because it can leave the range.
            const auto noise = grain * (random.nextFloat() - 0.5f);
            const auto channel = [&] (int ch) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((rgb[ch] + noise) * 255.0f)); };
            pixel->setARGB (255, channel (0), channel (1), channel (2));
        }
    }

    return picture;
}

juce::Image decodeWithLibjpeg (const juce::MemoryBlock& bytes)
{
    jpeg_decompress_struct d {};
    Failure failure {};
    d.err = jpeg_std_error (&failure.manager);
    failure.manager.error_exit = jumpOut;
    juce::Image picture;

    // Only fatal errors arrive here. Damage that libjpeg merely warns about, such as a file cut
    // short, lets the decode go on and still gives a picture.
    if (setjmp (failure.jump) != 0)
    {
        jpeg_destroy_decompress (&d);
        return {};
    }

    jpeg_create_decompress (&d);
    jpeg_mem_src (&d, (const unsigned char*) bytes.getData(), (unsigned long) bytes.getSize());
    jpeg_read_header (&d, TRUE);
    // Set between these two calls: jpeg_read_header chooses a default output space, and
    // jpeg_start_decompress fixes the conversion.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress (&d);

    picture = juce::Image (juce::Image::RGB, (int) d.output_width, (int) d.output_height, false);
    juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
    std::vector<JSAMPLE> row ((size_t) d.output_width * 3);
    JSAMPROW rows[] = { row.data() };

    while (d.output_scanline < d.output_height)
    {
        // Read before jpeg_read_scanlines, which moves output_scanline on to the next row.
        const auto y = (int) d.output_scanline;
        jpeg_read_scanlines (&d, rows, 1);
        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < pixels.width; ++x)
            ((juce::PixelRGB*) (line + x * pixels.pixelStride))->setARGB (255, row[(size_t) x * 3], row[(size_t) x * 3 + 1], row[(size_t) x * 3 + 2]);
    }

    jpeg_finish_decompress (&d);
    jpeg_destroy_decompress (&d);
    return picture;
}

juce::int64 blocksOf (int width, int height, int components, bool subsampled)
{
    // Counts whole 16 x 16 units of four luma and two chroma blocks: 17 x 17 gives 2 x 2 x 6 = 24,
    // against 3 x 3 x 3 = 27 at 4:4:4. subsampled has no effect unless there are three components.
    if (components == 3 && subsampled)
        return (juce::int64) ((width + 15) / 16) * ((height + 15) / 16) * 6;

    return (juce::int64) ((width + 7) / 8) * ((height + 7) / 8) * components;
}
} // namespace jpeg_files
