// Stand-in for the PSG until it lands: silent, but the frame hook drives the host's
// audio queue and pacing. To be replaced by psg.cpp.
#include "pce/psg.h"

#include <cstring>

#include "control/soundlog.h"
#include "control/state.h"
#include "host/host.h"

int pce_psg_init() { return 0; }
void pce_psg_write(uint32_t reg, uint8_t value) { soundlog_write_event(reg, value); }
uint8_t pce_psg_read(uint32_t) { return 0; }
int pce_psg_frame() { return host_audio_frame(); }
void pce_psg_mix(int16_t* out, int, int count) { std::memset(out, 0, std::size_t(count) * 4); }
int pce_psg_load_state() { return state_read_tag("PC-Engine Sound"); }
int pce_psg_save_state() { return state_write_tag("PC-Engine Sound"); }
