// The sound log: recording register writes of the current machine's sound chip, and
// playback of a log as machine type 4, where only the recorded chip exists and the log's
// records drive it frame by frame, mixed and paced by the host as for a running game.
#include "control/soundlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/host_link.h"
#include "base/report.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/state.h"

static const char SOUNDLOG_TAG[] = "KOVA Sound File ";

using SoundChip = MachineSound;

const SoundChip* soundlog_chip(int machine) {
    const MachineOps& m = machine_table(machine);
    return m.sound && !m.plays_log ? m.sound() : nullptr;
}

const char* soundlog_machine_code(int machine) {
    const SoundChip* c = soundlog_chip(machine);
    return c ? c->code : nullptr;
}

bool soundlog_register_valid(int machine, uint32_t address) {
    const SoundChip* c = soundlog_chip(machine);
    return c && address >= c->first && address <= c->last;
}

// ---- recording -----------------------------------------------------------------------------

static bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

int soundlog_start() {
    soundlog_end_recording();
    // While a log plays, its own name is the derived recording path: recording there would
    // empty the log being played, so the new log gets a name of its own.
    if (emu_machine().plays_log && same_file(emu.soundlog_path, emu.rom_path))
        emu.soundlog_path = emu_save_path(emu.rom_path, "-rec.snd");
    std::printf("Record Sound\n");
    std::printf("  Opening %s\n", emu.soundlog_path.c_str());
    // A played log records its own machine and the chip as it now stands, so the new log
    // plays too.
    const auto sound = emu_machine().sound;
    const SoundChip* c = sound ? sound() : nullptr;
    if (!c) {
        // No machine, no sound chip: nothing to record, so no file is made.
        std::printf("  Recording to %s\n", emu.soundlog_path.c_str());
        return 0;
    }
    // The head goes to a temporary file that replaces an older log only once the head is
    // written: a recording that cannot start leaves the old log as it was.
    FileReplace file(emu.soundlog_path);
    if (!file.open()) {
        std::printf("  ... Failed\n");
        emu_report_error("cannot write %s: %s", emu.soundlog_path.c_str(), file_error());
        return -1;
    }
    std::printf("  Recording to %s\n", emu.soundlog_path.c_str());
    state_stream.file = file.stream();
    state_write_tag(SOUNDLOG_TAG);
    state_write_block(c->code, 2);
    const int r = c->save_state ? c->save_state() : -1;
    state_stream.file = nullptr;
    if (r != 0 || !file.publish()) {
        std::printf("  ... Failed\n");
        emu_report_error("cannot write %s: %s", emu.soundlog_path.c_str(), file_error());
        return -1;
    }
    soundlog_record_begin(file.release(), emu.soundlog_path);
    if (c->record_start) c->record_start();
    return 0;
}

int soundlog_stop() {
    std::printf("Record End\n");
    soundlog_end_recording();
    return 0;
}

// ---- playback ------------------------------------------------------------------------------

void soundlog_close() { static_cast<SoundlogOpen&>(soundlog) = SoundlogOpen{}; }

int soundlog_open(const std::string& path) {
    soundlog_close();
    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        emu_report_error("cannot open %s: %s", path.c_str(), file_error());
        return -1;
    }
    std::printf("  Checking File Size\n");
    off_t file_size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) file_size = ftello(f);
    if (file_size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    std::printf("  Checking Tag\n");
    char tag[16], code[3] = {0, 0, 0};
    if (std::fread(tag, 1, 16, f) != 16 || std::fread(code, 1, 2, f) != 2 ||
        std::memcmp(tag, SOUNDLOG_TAG, 16) != 0) {
        std::fclose(f);
        return -1;
    }
    for (int m = 1; m < MACHINE_TYPE_END; m++)
        if (const SoundChip* c = soundlog_chip(m); c && std::memcmp(code, c->code, 2) == 0) soundlog.machine = m;
    std::printf("  File Type = %s(%d)\n", code, soundlog.machine);
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    auto fail = [&]() {
        std::printf("  ... Failed\n");
        std::fclose(f);
        return -1;
    };
    if (!chip || !chip->init || chip->init() != 0) return fail();
    std::printf("  Loading State\n");
    FILE* const saved_stream = state_stream.file;
    state_stream.file = f;
    int r = chip->load_state();
    state_stream.file = saved_stream;
    // A block cut short would leave all-ones fields (indexes among them) in the chip.
    if (r != 0 || std::feof(f) || std::ferror(f)) return fail();
    const off_t pos = ftello(f);
    if (pos < 0 || pos > file_size) return fail();
    // The record area's size is an int and all of it is held in memory: a longer log is
    // refused, as no recording of ours grows past it.
    if (int64_t(file_size) > soundlog.max_bytes) {
        emu_report_error("cannot play %s: %lld bytes, longer than a sound log may be (%lld)", path.c_str(),
                         (long long)file_size, (long long)soundlog.max_bytes);
        return fail();
    }
    soundlog.size = int(file_size - pos);
    std::printf("  Reading Data\n");
    try {
        soundlog.data.assign(std::size_t(soundlog.size), 0);
    } catch (const std::exception&) {  // out of memory is an ordinary failure here
        std::fclose(f);
        soundlog_close();
        emu_report_error("cannot read %s: out of memory", path.c_str());
        return -1;
    }
    if (soundlog.size > 0 && std::fread(soundlog.data.data(), 1, soundlog.data.size(), f) != soundlog.data.size()) {
        const char* why = std::ferror(f) ? std::strerror(errno) : "shorter than when it was opened";
        std::fclose(f);
        soundlog_close();
        emu_report_error("cannot read %s: %s", path.c_str(), why);
        return -1;
    }
    std::fclose(f);
    return 0;
}

void soundlog_play_frame() {
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    if (!chip) return;
    const int n = soundlog.size / 3;
    for (;;) {
        if (soundlog.index == n) {
            // Out of records: the FAMICOM and GAMEBOY chips fall silent, the PSG keeps
            // playing what it was last told.
            if (chip->silence_at_end && chip->init) chip->init();
            soundlog.index = n + 1;
        }
        if (soundlog.index > n) return;
        const uint8_t* rec = &soundlog.data[std::size_t(soundlog.index) * 3];
        soundlog.index++;
        const uint32_t address = uint32_t(rec[0] | (rec[1] << 8));
        const uint8_t value = rec[2];
        if (address == SOUNDLOG_FRAME_ADDRESS && value == SOUNDLOG_FRAME_VALUE) return;
        // A register number the chip does not have is damage in the file, not a write.
        if (soundlog_register_valid(soundlog.machine, address)) chip->write(address, value);
    }
}

void soundlog_chip_frame() {
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    if (chip && chip->frame) chip->frame();
}

void soundlog_run() {
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    for (;;) {
        soundlog_play_frame();
        if (soundlog.frame_count++ >= settings.frame_skip) {
            host_present_frame();
            soundlog.frame_count = 0;
        }
        host_poll_input();
        if (chip && chip->frame) chip->frame();
        if (!machine_run.running) return;
    }
}

void soundlog_mix(int16_t* out, int rate, int count) {
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    if (chip && chip->mix) chip->mix(out, rate, count);
    else std::memset(out, 0, std::size_t(count) * 4);
}

// The player's whole state for a snapshot: its chip, then its place in the log.
static int soundlog_snapshot_save() {
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    if (!chip || chip->save_state() != 0) return -1;
    state_write_u32(uint32_t(soundlog.index));
    return state_write_u32(uint32_t(soundlog.frame_count));
}

static int soundlog_snapshot_load() {
    const SoundChip* chip = soundlog_chip(soundlog.machine);
    if (!chip) return -1;
    const int r = chip->load_state();
    soundlog.index = int(state_read_u32());
    soundlog.frame_count = int(state_read_u32());
    return r;
}

// No reset, no state file, no picture, no CPU, no pad.
const MachineOps soundlog_player = {
    .type = MACHINE_SOUNDLOG,
    .open = soundlog_open,
    .run = soundlog_run,
    .close = soundlog_close,
    .snapshot_save = soundlog_snapshot_save,
    .snapshot_load = soundlog_snapshot_load,
    .mix = soundlog_mix,
    .sound = [] { return soundlog_chip(soundlog.machine); },
    .plays_log = true,
};
