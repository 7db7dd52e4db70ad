// PNG output for screenshots: 8-bit RGB through libpng.
#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "host/host.h"

namespace {

// The caller gives the reason (errno of the failed write); libpng's own text stays quiet.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warn(png_structp, png_const_charp) {}

// libpng reports an error by longjmp to the setjmp here, so this function holds no object
// with a destructor: the row buffer is malloc'd and freed on both ways out.
bool encode(png_structp png, png_infop info, FILE* f, const uint32_t* rgb, int width, int height,
            png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t c = rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            row[std::size_t(x) * 3 + 0] = uint8_t(c >> 16);
            row[std::size_t(x) * 3 + 1] = uint8_t(c >> 8);
            row[std::size_t(x) * 3 + 2] = uint8_t(c);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool host_write_png(FILE* f, const uint32_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    png_bytep row = static_cast<png_bytep>(std::malloc(std::size_t(width) * 3));
    png_structp png = row ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && encode(png, info, f, rgb, width, height, row);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    std::free(row);
    return ok && std::fflush(f) == 0 && !std::ferror(f);
}
