// HuC6260 VCE: the 512-entry colour table, the end-of-frame step with frame skip, and the
// conversion of the two frame buffers into screen palette indices.
//
// Ports (I/O page $0400-$07FF, offset AND 7): 0 control, 2/3 colour address low/high
// (9 bits), 4/5 colour data low/high; the high-byte access steps the address.
// Colour entry: bits 0-2 blue, 3-5 red, 6-8 green. 0-255 background, 256-511 sprites.
#include "pce/vce.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/host_link.h"
#include "pce/pce.h"
#include "pce/video.h"

bool pce_frame_drawn() { return pce.vce.skip_count >= settings.frame_skip; }

void pce_vce_write(uint32_t offset, uint8_t value) {
    switch (offset & 7) {
    case 0: pce.vce.control = value; break;
    case 2: pce.vce.address = uint16_t((pce.vce.address & 0x100) | value); break;
    case 3: pce.vce.address = uint16_t(((value & 1) << 8) | (pce.vce.address & 0xFF)); break;
    case 4: pce.vce.colors[pce.vce.address] = uint16_t((pce.vce.colors[pce.vce.address] & 0x100) | value); break;
    case 5:
        pce.vce.colors[pce.vce.address] = uint16_t(((value & 1) << 8) | (pce.vce.colors[pce.vce.address] & 0xFF));
        pce.vce.address = (pce.vce.address + 1) & 0x1FF;
        break;
    default: std::printf("HuC6260 : Write Error\n"); break;
    }
}

uint8_t pce_vce_read(uint32_t offset) {
    switch (offset & 7) {
    case 4: return uint8_t(pce.vce.colors[pce.vce.address]);
    case 5: {
        const uint8_t v = uint8_t(pce.vce.colors[pce.vce.address] >> 8);
        pce.vce.address = (pce.vce.address + 1) & 0x1FF;
        return v;
    }
    default: std::printf("HuC6260 : Read Error\n"); return 0;
    }
}

int pce_frame_end() {
    const int32_t old = pce.vce.skip_count++;
    if (old >= settings.frame_skip) {
        host_present_frame();
        pce.vce.skip_count = 0;
    }
    // vertical blank set, sprite-table flag cleared
    pce.vdc.status = uint8_t((pce.vdc.status & ~0x08) | 0x20);
    return pce.vdc.regs[VDC_CR] & 0x08;
}

// 3-bit component to one of the six levels of the screen palette's colour cube.
static constexpr uint8_t LEVEL[8] = {0, 1, 2, 2, 3, 4, 4, 5};

static void build_lut(uint8_t* lut, const uint16_t* colors) {
    for (int i = 0; i < 256; i++) {
        const uint16_t c = colors[i];
        lut[i] = uint8_t(10 + 36 * LEVEL[c & 7] + 6 * LEVEL[(c >> 6) & 7] + LEVEL[(c >> 3) & 7]);
    }
}

// The picture (pce.vdc.display_width x pce.vdc.display_height from frame row pce.vdc.display_y + 64, column
// pce.vdc.display_x) is centred in the width x height area, rows bottom-up. A picture larger
// than the area is cut to its top-left part; picture rows beyond the frame buffers show
// colour entry 0.
void pce_convert_frame(uint8_t* dib, int width, int height, int) {
    if (!dib || width <= 0 || height <= 0 || !pce.render.bg_frame) return;
    // background entries, then sprite entries: a sprite pixel (nonzero) is looked up at 256 + s
    PceVce& v = pce.vce;
    uint8_t* const lut = v.lut;
    uint8_t* const bg_lut = lut;
    if (!v.lut_made || std::memcmp(v.lut_colors, v.colors, sizeof v.colors) != 0) {
        build_lut(lut, v.colors);
        build_lut(lut + 256, v.colors + 256);
        // colour 0 of every background palette shows entry 0
        for (int k = 0; k < 16; k++) bg_lut[16 * k] = bg_lut[0];
        std::memcpy(v.lut_colors, v.colors, sizeof v.colors);
        v.lut_made = true;
        v.rgb_made = false;
    }

    const int dw = pce.vdc.display_width, dh = pce.vdc.display_height;
    // a picture that fills the area goes straight into the frontend's pixels where it takes them
    if (HostRgbPicture* rgb = display.rgb_picture; rgb && dw == width && dh == height) {
        HostLayersRgb& colours = v.rgb;
        if (!v.rgb_made || std::memcmp(v.rgb_palette, rgb->palette, sizeof v.rgb_palette) != 0) {
            host_layers_rgb_tables(colours, lut, rgb->palette);
            std::memcpy(v.rgb_palette, rgb->palette, sizeof v.rgb_palette);
            v.rgb_made = true;
        }
        for (int k = 0; k < dh; k++) {
            uint32_t* out = rgb->pixels + std::size_t(k) * std::size_t(dw);
            const int src_row = pce.vdc.display_y + 64 + k;
            if (src_row < 0 || src_row >= FRAME_ROWS) {
                std::fill(out, out + dw, colours.colour[0]);
                continue;
            }
            const uint8_t* bg = pce.render.bg_frame + src_row * FRAME_PITCH + pce.vdc.display_x;
            const uint8_t* sp = pce.render.sprite_frame + src_row * FRAME_PITCH + pce.vdc.display_x;
            host_layers_row_rgb(out, bg, sp, std::size_t(dw), colours);
        }
        rgb->filled = true;
        return;
    }
    const int cols = std::min(dw, width), rows = std::min(dh, height);
    const int left = dw <= width ? (width - dw) / 2 : 0;
    // output row of picture row 0 (the top line of the bottom-up image)
    const int first = dh <= height ? (height - dh) / 2 + dh - 1 : height - 1;
    for (int k = 0; k < rows; k++) {
        uint8_t* out = dib + std::size_t(first - k) * std::size_t(width) + left;
        const int src_row = pce.vdc.display_y + 64 + k;
        if (src_row < 0 || src_row >= FRAME_ROWS) {
            std::memset(out, bg_lut[0], std::size_t(cols));
            continue;
        }
        const uint8_t* bg = pce.render.bg_frame + src_row * FRAME_PITCH + pce.vdc.display_x;
        const uint8_t* sp = pce.render.sprite_frame + src_row * FRAME_PITCH + pce.vdc.display_x;
        host_layers_row(out, bg, sp, std::size_t(cols), lut);
    }
}
