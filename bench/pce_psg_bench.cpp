// PSG mixer speed: frames of 736 stereo pairs per second with all six channels heard
// (four tones, two noise), against the 60 a second that real time needs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/host.h"
#include "pce/psg.h"

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 20000;
    pce_psg_init();
    for (int& c : settings.channel_enabled) c = 1;
    for (int c = 0; c < 6; c++) {
        pce_psg_write(0, uint8_t(c));
        pce_psg_write(2, uint8_t(0x40 + 17 * c));
        pce_psg_write(4, 0x1F);
        pce_psg_write(5, 0xFF);
        if (c >= 4) pce_psg_write(7, uint8_t(0x80 | (c * 6)));
    }
    std::vector<int16_t> out(736 * 2);
    long long check = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        pce_psg_mix(out.data(), 44100, 736);
        check += out[std::size_t(f % 1472)];
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("PSG mix: %ld frames in %.3f s = %.0f frames per second (%.1f us each; check %lld)\n", frames, s,
                double(frames) / s, s / double(frames) * 1e6, check);
    return 0;
}
