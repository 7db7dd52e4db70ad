// PNG output for screenshots: 8-bit RGB through libpng.
#include <png.h>

#include <cstdio>
#include <vector>

#include "host/host.h"

// Encodes a packed pixel array as an RGB PNG on a stream that the caller has opened and still
// owns. libpng reports errors by jumping back to the setjmp, whose branch frees both structs and
// returns false, so a failure in a later libpng call ends there too.
bool host_write_png(FILE* f, const uint32_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t c = rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // Red sits in bits 16 to 23: 0x00FF8000 becomes the bytes FF 80 00.
            row[std::size_t(x) * 3 + 0] = uint8_t(c >> 16);
            row[std::size_t(x) * 3 + 1] = uint8_t(c >> 8);
            row[std::size_t(x) * 3 + 2] = uint8_t(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The stream is buffered, so a full disk may show up only at this flush.
    return std::fflush(f) == 0 && !std::ferror(f);
}
