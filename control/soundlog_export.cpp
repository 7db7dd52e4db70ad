// Sound-log export. The WAV goes through our own mixer exactly as playback does, without
// a window or pacing, so the same log always gives the same file. The VGM hands the
// register writes to whatever chip emulation the player has.
#include "control/soundlog_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/file_io.h"
#include "base/host_link.h"
#include "base/report.h"
#include "control/soundlog.h"
#include "nes/apu.h"

static void put_le(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + std::size_t(i)] = uint8_t(x >> (8 * i));
}

static bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::printf("  Writing %s\n", path.c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A log that does not open has said why in soundlog_open's own lines.
static int export_fail(bool say) {
    if (say) std::printf("  ... Failed\n");
    soundlog_close();
    return -1;
}

// Frame markers among the whole records of the log: its length in frames.
static long soundlog_frames() {
    long frames = 0;
    for (int i = 0; i + 3 <= soundlog_size; i += 3) {
        const uint8_t* r = &soundlog_data[std::size_t(i)];
        if (r[0] == 0xFF && r[1] == 0xFF && r[2] == SOUNDLOG_FRAME_VALUE) frames++;
    }
    return frames;
}

static int export_wav(const std::string& log_path, const std::string& wav_path, double seconds) {
    std::printf("Export WAV\n");
    if (soundlog_open(log_path) != 0) return export_fail(false);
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
    FILE* f = std::fopen(wav_path.c_str(), "wb");
    if (!f) return export_fail(true);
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
    if (std::fclose(f) != 0 || !ok) return export_fail(true);
    soundlog_close();
    return 0;
}

// ---- VGM ----------------------------------------------------------------------------------

constexpr std::size_t VGM_HEADER = 0x100;
constexpr uint32_t VGM_VERSION = 0x171;
constexpr std::size_t PSG_BLOCK_SIZE = 499;
constexpr std::size_t PSG_CHANNEL_SIZE = 80;  // 32 register record, 4 x 4 mixer, 32 waveform

// The PSG as the state block leaves it, written the way the real chip takes it. Our mixer
// ignores the main volume (register 1), the channel-on bit and the LFO; the chip does not,
// so the main volume is written full unless the game set one.
static void vgm_psg_start(std::vector<uint8_t>& v, const std::vector<uint8_t>& block) {
    if (block.size() != PSG_BLOCK_SIZE || std::memcmp(block.data(), "PC-Engine Sound", 15) != 0) return;
    auto regs = [&](int c) { return &block[15 + std::size_t(c) * PSG_CHANNEL_SIZE]; };
    auto put = [&](uint8_t reg, uint8_t value) { v.insert(v.end(), {0xB9, reg, value}); };
    uint8_t main_volume = 0xFF;
    for (int c = 5; c >= 0; c--)
        if (regs(c)[1]) main_volume = regs(c)[1];
    put(1, main_volume);
    for (int c = 0; c < 6; c++) {
        const uint8_t* r = regs(c);
        const uint8_t* wave = r + 48;
        put(0, uint8_t(c));
        put(4, 0x40);  // DDA set with the channel off: the waveform write index goes to 0
        put(4, 0x00);  // channel off: register 6 fills the waveform
        // 5-bit samples; the +16 of our power-on square wave becomes the top value, 31
        for (int k = 0; k < 32; k++) put(6, uint8_t(std::clamp(int8_t(wave[k]) + 16, 0, 31)));
        put(2, r[2]);
        put(3, r[3]);
        put(5, r[5]);
        if (c >= 4) put(7, r[7]);  // noise exists on channels 4 and 5 only
        put(4, r[4]);
    }
    put(8, regs(0)[8]);  // LFO frequency and control live in channel 0's column
    put(9, regs(0)[9]);
    put(0, regs(0)[0]);
}

constexpr std::size_t APU_CHANNEL_SIZE = APU_STATE_WORDS * 4;
constexpr std::size_t APU_BLOCK_SIZE = 13 + APU_CHANNELS * APU_CHANNEL_SIZE + 8;  // tag, channels, DMC words

// The FAMICOM channels as the state block leaves them, as register writes: the player's
// APU starts with every channel off, so a recording begun after the game's set-up would
// stay silent. Enables come first (a disabled channel ignores its length load); a note
// is started only on a channel that is on and still counting.
static void vgm_apu_start(std::vector<uint8_t>& v, const std::vector<uint8_t>& block) {
    if (block.size() != APU_BLOCK_SIZE || std::memcmp(block.data(), "FAMICOM Sound", 13) != 0) return;
    enum { WAVE, COUNTER = 4, ENABLED = 10, CTRL, VOL_REG, SWEEP_ON = 14, SWEEP_PERIOD, SWEEP_DIR,
           SWEEP_SHIFT, TIMER, LENGTH_VALUE };
    // each word as the chip's loader would take it, so no field leaves the range the
    // chip itself can hold
    auto field = [&](int c, int k) {
        const uint8_t* p = &block[13 + std::size_t(c) * APU_CHANNEL_SIZE + std::size_t(k) * 4];
        return nes_apu_state_word(k, uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24);
    };
    auto put = [&](int reg, int value) { v.insert(v.end(), {0xB4, uint8_t(reg), uint8_t(value)}); };
    // length index of the shortest load that covers `frames` (the tables count frames)
    auto length_index = [](int frames, bool noise) {
        static constexpr uint8_t LENGTHS[32] = {5,  120, 10, 2,  20, 4,  40, 5,  80, 7,  30, 8,  7,  10, 13, 11,
                                                6,  13,  12, 14, 24, 16, 48, 17, 96, 29, 36, 20, 8,  22, 16, 23};
        auto load = [&](int i) { return (noise && i == 1) ? 2 : int(LENGTHS[i]); };
        int best = -1;
        for (int i = 0; i < 32; i++)
            if (load(i) >= frames && (best < 0 || load(i) < load(best))) best = i;
        return best < 0 ? 1 : best;  // longer than any load: the longest, 120
    };
    auto sounding = [&](int c) { return field(c, ENABLED) && field(c, COUNTER) > 0; };
    put(0x15, (field(0, ENABLED) ? 1 : 0) | (field(1, ENABLED) ? 2 : 0) | (field(2, ENABLED) ? 4 : 0) |
                  (field(3, ENABLED) ? 8 : 0));
    for (int c = 0; c < 2; c++) {
        const int r = 4 * c, timer = field(c, TIMER), wave = field(c, WAVE);
        put(r, (wave >= 0 && wave < 4 ? wave << 6 : 0) | (field(c, CTRL) & 3) << 4 | (field(c, VOL_REG) & 15));
        put(r + 1, (field(c, SWEEP_ON) & 0x80) | (std::max(field(c, SWEEP_PERIOD) - 1, 0) & 7) << 4 |
                       (field(c, SWEEP_DIR) < 0 ? 8 : 0) | (field(c, SWEEP_SHIFT) & 7));
        put(r + 2, timer & 0xFF);
        if (sounding(c)) put(r + 3, length_index(field(c, COUNTER), false) << 3 | ((timer >> 8) & 7));
    }
    // the triangle's counter folds in the linear counter, which $4008 brings back
    put(0x08, (field(2, CTRL) & 2 ? 0x80 : 0) | (field(2, VOL_REG) & 0x7F));
    put(0x0A, field(2, TIMER) & 0xFF);
    if (sounding(2)) put(0x0B, length_index(field(2, LENGTH_VALUE), false) << 3 | ((field(2, TIMER) >> 8) & 7));
    put(0x0C, (field(3, CTRL) & 3) << 4 | (field(3, VOL_REG) & 15));
    put(0x0E, (field(3, TIMER) / 32) & 15);
    if (sounding(3)) put(0x0F, length_index(field(3, COUNTER), true) << 3);
}

// Per machine: the VGM write command, where its clock goes in the header, that clock, and
// the address the command's register 00 stands for, and the writes that bring the player's
// chip to the state block (none: the chip starts from its power-on state).
struct VgmChip {
    uint8_t command;
    std::size_t clock_field;
    uint32_t clock;
    uint32_t base;
    void (*start)(std::vector<uint8_t>& v, const std::vector<uint8_t>& block);
};
static const VgmChip vgm_chips[4] = {
    {0, 0, 0, 0, nullptr},
    {0xB9, 0xA4, 3579545, 0x0000, vgm_psg_start},  // HuC6280: PSG registers 0-15
    {0xB4, 0x84, 1789772, 0x4000, vgm_apu_start},  // NES APU: $4000 is register 00
    {0xB3, 0x80, 4194304, 0xFF10, nullptr},        // GameBoy DMG: $FF10 is register 00
};

std::vector<uint8_t> soundlog_vgm_image(int machine, const std::vector<uint8_t>& block,
                                        const uint8_t* records, std::size_t size) {
    if (machine < 1 || machine > 3) return {};
    const VgmChip& chip = vgm_chips[machine];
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
    if (soundlog_open(log_path) != 0) return export_fail(false);
    // The state block lies between the 18-byte head and the record area.
    std::vector<uint8_t> file;
    if (FILE* f = file_open_read(log_path)) {
        uint8_t buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    }
    std::vector<uint8_t> block;
    if (file.size() >= 18 + std::size_t(soundlog_size))
        block.assign(file.begin() + 18, file.end() - soundlog_size);
    const std::vector<uint8_t> image =
        soundlog_vgm_image(soundlog_machine, block, soundlog_data.data(), std::size_t(soundlog_size));
    if (image.empty() || !write_bytes(vgm_path, image)) return export_fail(true);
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
