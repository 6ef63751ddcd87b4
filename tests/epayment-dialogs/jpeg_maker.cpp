/*
 * Builds JPEG files in memory for tests. makeJpeg sets up a libjpeg compressor that writes into a
 * buffer the library allocates, asks the callback for each pixel row by row, then copies the
 * finished buffer into a vector and frees it. The single-colour overload forwards to it with a
 * lambda that returns the same colour everywhere.
 */
#include "jpeg_maker.h"

#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace epayment::dialogs::test {

std::vector<uint8_t> makeJpeg(int width, int height, bool grey, const std::function<Rgb(int x, int y)>& colour) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; size is only final after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so they must be set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // A sampling factor of 1 on every component keeps full-resolution colour, so each pixel keeps
    // its own chroma.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> line(static_cast<std::size_t>(width) * (grey ? 1 : 3));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb p = colour(x, y);
            if (grey) {
                line[x] = p.r;
            } else {
                line[3 * x] = p.r;
                line[3 * x + 1] = p.g;
                line[3 * x + 2] = p.b;
            }
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed and the buffer freed.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> makeJpeg(int width, int height, Rgb colour) {
    return makeJpeg(width, height, false, [colour](int, int) { return colour; });
}

}  // namespace epayment::dialogs::test
