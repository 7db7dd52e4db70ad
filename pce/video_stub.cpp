// Stand-in for the VDC, renderer and VCE until they land: reports the power-on picture
// size and shows black. To be replaced by vdc.cpp / render.cpp / vce.cpp.
#include "pce/vdc.h"
#include "pce/vce.h"

#include <cstring>

#include "control/state.h"
#include "host/host.h"

int pce_video_init() {
    host_video_mode_changed(360, 216);
    return 0;
}
void pce_video_free() {}
uint8_t pce_vdc_read(uint32_t) { return 0; }
void pce_vdc_write(uint32_t, uint8_t) {}
int pce_vdc_line(int) { return 0; }
int pce_video_load_state() { return state_read_tag("PC-Engine Video"); }
int pce_video_save_state() { return state_write_tag("PC-Engine Video"); }

uint8_t pce_vce_read(uint32_t) { return 0; }
void pce_vce_write(uint32_t, uint8_t) {}
int pce_frame_end() {
    if (frame_skip < 0 || true) host_present_frame();
    return 0;
}
void pce_convert_frame(uint8_t* dib, int width, int height, int) {
    std::memset(dib, 10, std::size_t(width) * std::size_t(height));
}
