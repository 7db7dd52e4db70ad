// Sound-log export. The WAV goes through our own mixer exactly as playback does, without
// a window or pacing, so the same log always gives the same file. The VGM hands the
// register writes to whatever chip emulation the player has.
#include "control/soundlog_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/file_io.h"
#include "base/host_link.h"
#include "base/machine.h"
#include "base/report.h"
#include "control/output.h"
#include "control/soundlog.h"

static void put_le(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + std::size_t(i)] = uint8_t(x >> (8 * i));
}

static bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::printf("  Writing %s\n", path.c_str());
    return output_write(path, bytes.data(), bytes.size());
}

// A log that does not open has said why in soundlog_open's own lines.
static int export_fail(bool say) {
    if (say) std::printf("  ... Failed\n");
    soundlog_close();
    return -1;
}

// soundlog_open gives no reason of its own for a file without the tag or with a damaged head.
static int export_open(const std::string& log_path) {
    const int reported = emu_report_error_count();
    if (soundlog_open(log_path) == 0) return 0;
    if (emu_report_error_count() == reported)
        emu_report_error("cannot export %s: not a sound log, or a damaged one", log_path.c_str());
    return -1;
}

static int write_fail(const std::string& path) {
    emu_report_error("cannot write %s: %s", path.c_str(), file_error());
    return export_fail(true);
}

// Frame markers among the whole records of the log: its length in frames.
static long soundlog_frames() {
    long frames = 0;
    for (int i = 0; i + 3 <= soundlog.size; i += 3) {
        const uint8_t* r = &soundlog.data[std::size_t(i)];
        if (r[0] == 0xFF && r[1] == 0xFF && r[2] == SOUNDLOG_FRAME_VALUE) frames++;
    }
    return frames;
}

static int export_wav(const std::string& log_path, const std::string& wav_path, double seconds) {
    std::printf("Export WAV\n");
    if (export_open(log_path) != 0) return export_fail(false);
    const std::size_t pairs = seconds >= 0 ? std::size_t(std::llround(seconds * AUDIO_RATE))
                                           : std::size_t(soundlog_frames()) * AUDIO_FRAME_PAIRS;
    // RIFF/WAVE, PCM 2 x 16 bits; the sizes are 32-bit fields
    if (pairs > (0xFFFFFFFFu - 36) / 4) return export_fail(true);
    std::vector<uint8_t> head(44);
    const uint32_t data_bytes = uint32_t(pairs * 4);
    std::memcpy(&head[0], "RIFF", 4);
    put_le(head, 4, 36 + data_bytes);
    std::memcpy(&head[8], "WAVEfmt ", 8);
    put_le(head, 16, 16);
    put_le(head, 20, 1 | (2 << 16));  // format 1 (PCM), 2 channels
    put_le(head, 24, AUDIO_RATE);
    put_le(head, 28, AUDIO_RATE * 4);
    put_le(head, 32, 4 | (16 << 16));  // 4 bytes per pair, 16 bits per sample
    std::memcpy(&head[36], "data", 4);
    put_le(head, 40, data_bytes);
    std::printf("  Writing %s\n", wav_path.c_str());
    FileReplace file(wav_path);
    if (!file.open()) return write_fail(wav_path);
    FILE* const f = file.stream();
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    // Frame by frame, as playback mixes them; the last frame is cut to the length asked.
    int16_t mix[AUDIO_FRAME_PAIRS * 2];
    uint8_t bytes[AUDIO_FRAME_PAIRS * 4];
    for (std::size_t done = 0; ok && done < pairs; done += AUDIO_FRAME_PAIRS) {
        soundlog_play_frame();
        soundlog_mix(mix, AUDIO_RATE, AUDIO_FRAME_PAIRS);
        soundlog_chip_frame();
        const std::size_t n = std::min<std::size_t>(AUDIO_FRAME_PAIRS, pairs - done);
        for (std::size_t i = 0; i < n * 2; i++) {
            bytes[2 * i] = uint8_t(uint16_t(mix[i]));
            bytes[2 * i + 1] = uint8_t(uint16_t(mix[i]) >> 8);
        }
        ok = std::fwrite(bytes, 1, n * 4, f) == n * 4;
    }
    if (!ok || !file.commit()) return write_fail(wav_path);
    soundlog_close();
    return 0;
}

// ---- VGM ----------------------------------------------------------------------------------

constexpr std::size_t VGM_HEADER = 0x100;
constexpr uint32_t VGM_VERSION = 0x171;
std::vector<uint8_t> soundlog_vgm_image(int machine, const std::vector<uint8_t>& block,
                                        const uint8_t* records, std::size_t size) {
    const MachineSound* sound = soundlog_chip(machine);
    if (!sound || !sound->vgm) return {};
    const VgmChip& chip = *sound->vgm;
    std::vector<uint8_t> v(VGM_HEADER, 0);
    if (chip.start) chip.start(v, block);
    uint32_t samples = 0;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const uint32_t address = uint32_t(records[i] | (records[i + 1] << 8));
        const uint8_t value = records[i + 2];
        if (address == SOUNDLOG_FRAME_ADDRESS && value == SOUNDLOG_FRAME_VALUE) {
            // 0x61 nnnn: wait nnnn samples of 44100 Hz
            v.insert(v.end(), {0x61, uint8_t(AUDIO_FRAME_PAIRS & 0xFF), uint8_t(AUDIO_FRAME_PAIRS >> 8)});
            samples += AUDIO_FRAME_PAIRS;
        } else if (soundlog_register_valid(machine, address)) {
            v.insert(v.end(), {chip.command, uint8_t(address - chip.base), value});
        }
    }
    v.push_back(0x66);  // end of sound data
    std::memcpy(&v[0], "Vgm ", 4);
    put_le(v, 0x04, uint32_t(v.size() - 0x04));  // offsets count from their own field
    put_le(v, 0x08, VGM_VERSION);
    put_le(v, 0x18, samples);
    put_le(v, 0x34, uint32_t(VGM_HEADER - 0x34));
    put_le(v, chip.clock_field, chip.clock);
    return v;
}

static int export_vgm(const std::string& log_path, const std::string& vgm_path) {
    std::printf("Export VGM\n");
    if (export_open(log_path) != 0) return export_fail(false);
    // The state block lies between the 18-byte head and the record area.
    std::vector<uint8_t> file;
    if (FILE* f = file_open_read(log_path)) {
        uint8_t buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    }
    std::vector<uint8_t> block;
    if (file.size() >= 18 + std::size_t(soundlog.size))
        block.assign(file.begin() + 18, file.end() - soundlog.size);
    const std::vector<uint8_t> image =
        soundlog_vgm_image(soundlog.machine, block, soundlog.data.data(), std::size_t(soundlog.size));
    if (image.empty()) return export_fail(true);
    if (!write_bytes(vgm_path, image)) return write_fail(vgm_path);
    soundlog_close();
    return 0;
}

// Out of memory is an ordinary failure: nothing may throw out of an export.
int soundlog_export_wav(const std::string& log_path, const std::string& wav_path, double seconds) {
    try {
        return export_wav(log_path, wav_path, seconds);
    } catch (const std::exception&) {
        emu_report_error("cannot export %s: out of memory", log_path.c_str());
        return export_fail(true);
    }
}

int soundlog_export_vgm(const std::string& log_path, const std::string& vgm_path) {
    try {
        return export_vgm(log_path, vgm_path);
    } catch (const std::exception&) {
        emu_report_error("cannot export %s: out of memory", log_path.c_str());
        return export_fail(true);
    }
}
