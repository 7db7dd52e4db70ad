// Pause, frame advance, rewind and screenshots, and the marks at which keys act and
// recordings write their lines.
#include "host/player.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <system_error>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/file_io.h"
#include "base/report.h"
#include "control/battery.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/output.h"
#include "control/rewind.h"
#include "host/host.h"
#include "host/script.h"
#include "platform/platform.h"

HostPlayer player;

namespace {

constexpr int REST_TICK_MS = 16;        // a frame's length
constexpr int STEP_REPEAT_DELAY = 24;   // rest ticks N is held before it repeats
constexpr int STEP_REPEAT_EVERY = 6;    // then a step every this many ticks (10 a second)

// A game (not the sound-log player, not the idle window): it has a picture and a state.
bool game_running() {
    const MachineOps& m = emu_machine();
    return m.save_state && !m.plays_log;
}

// A frame's length of rest, pumping messages. The time is not lag: the automatic frame
// skip would otherwise leave the frames after a pause or a rewind undrawn.
void rest(bool take_lines) {
    if (!platform) return;
    const uint32_t t0 = platform->ticks_ms();
    platform->sleep_ms(REST_TICK_MS);
    if (take_lines) script_frame(player.frame);
    platform->pump_messages();
    battery_watch_rest(platform->ticks_ms());
    audio.timing_debt += int(t0 - platform->ticks_ms());
}

// The next run's frame is drawn: a rewind step's, a step's or a command's while paused.
// An automatic frame skip behind real time would otherwise leave the one picture out.
void draw_next_run() {
    if (!player.drawing) player.saved_frame_skip = settings.frame_skip;
    player.drawing = true;
    settings.frame_skip = -1;
}

// Starts a rewind step: the controller restores the newest snapshot between two runs,
// and the run after it shows the picture.
void request_rewind_step() {
    emu.rewind_due = 1;
    machine_run.running = 0;
    player.showing = true;
    draw_next_run();
}

}  // namespace

int player_open() {
    static_cast<HostPlayerOpen&>(player) = HostPlayerOpen{};
    player.ring_open = player.rewind_enabled && rewind_open() == 0;
    if (!player.record_input_path.empty() && !record_start(player.record_input_path)) {
        emu_report_error("cannot write %s: %s", player.record_input_path.c_str(), file_error());
        return -1;
    }
    return 0;
}

void player_close() {
    record_stop();
    if (player.ring_open) rewind_close();
    player.ring_open = false;
    if (!file_io.save_paths.folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(file_io.save_paths.folder, ec);
        file_io.save_paths.folder.clear();
    }
}

// Copies `from` over `to` (through a temporary file), or removes `to` when there is no
// `from`; false with a message.
static bool keep_file(const std::string& from, const std::string& to) {
    FILE* f = file_open_read(from);
    if (!f) {
        std::error_code ec;
        if (file_missing() && (std::filesystem::remove(to, ec), !ec)) return true;
        emu_report_error("cannot write %s: %s", to.c_str(), ec ? ec.message().c_str() : file_error());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool read = !std::ferror(f);
    std::fclose(f);
    if (!read) {
        emu_report_error("cannot read %s: %s", from.c_str(), std::strerror(EIO));
        return false;
    }
    if (output_write(to, bytes.data(), bytes.size())) return true;
    emu_report_error("cannot write %s: %s", to.c_str(), file_error());
    return false;
}

int player_start(const std::string& image) {
    static const char* const KEPT[] = {".sav", ".sta"};
    if (!player.replay_input_path.empty()) {
        std::string folder = std::filesystem::temp_directory_path().string() + "/triemu-replay-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            emu_report_error("cannot make a folder for the replay's files: %s", std::strerror(errno));
            return -1;
        }
        file_io.save_paths.folder = folder;
        for (const char* ext : KEPT) {
            const std::string kept = player.replay_input_path + ext;
            std::error_code ec;
            if (std::filesystem::exists(kept, ec) && !keep_file(kept, emu_save_path(image, ext))) return -1;
        }
    }
    if (record_active())
        for (const char* ext : KEPT)
            if (!keep_file(emu_save_path(image, ext), player.record_input_path + ext)) return -1;
    return 0;
}

void player_file_opened() {
    player.paused = 0;
    if (player.ring_open) rewind_clear();
    if (record_active()) {
        record_stop();
        emu_report_event("Input recording ended");
    }
}

bool player_key_down(int vk) {
    switch (vk) {
    case 32: player.pending_space++; return true;
    case 'N':
        if (!player.step_held) player.pending_step++;  // auto-repeats are the slow repeat's business
        player.step_held = true;
        return true;
    case 8:
        if (!player.rewind_enabled) return true;
        if (!player.rewind_held) player.pending_rewind++;  // a tap steps once
        player.rewind_held = true;
        return true;
    case 123: player.pending_shot++; return true;
    default: return false;
    }
}

bool player_key_up(int vk) {
    switch (vk) {
    case 32: case 123: return true;
    case 'N':
        player.step_held = false;
        player.step_held_ticks = 0;
        return true;
    case 8: player.rewind_held = false; return true;
    default: return false;
    }
}

bool player_poll_begin() {
    if (player.drawing) {
        player.drawing = false;
        settings.frame_skip = player.saved_frame_skip;
    }
    player.this_poll_shows = player.showing;
    if (player.showing) {
        player.showing = false;
        script_frame(player.frame);
        return false;
    }
    player.frame++;
    battery_watch_frame();
    script_frame(player.frame);
    if (!player.quit_dump_ram_path.empty()) {
        // the window's --dump-ram is the RAM at the last frame's end, as a headless run's
        std::size_t size = 0;
        const uint8_t* ram = emu_work_ram(&size);
        player.quit_ram.assign(ram, ram + size);
    }
    // a script's frame callback, between runs when this frame's slice ends
    if (emu.script_frame && game_running()) {
        emu.script_due = 1;
        machine_run.running = 0;
    }
    // a snapshot every few frames, taken between runs when this frame's slice ends
    if (player.ring_open && player.frame % REWIND_INTERVAL == 0 && game_running()) {
        emu.snapshot_due = 1;
        machine_run.running = 0;
    }
    return true;
}

bool player_silent() { return player.showing; }

bool player_went_with_command() { return player.went_with_command; }

int player_poll(int (*read_pad)()) {
    for (;;) {
        const int pad = read_pad();
        std::vector<std::string> acted;
        for (; player.pending_space > 0; player.pending_space--) {
            player.paused = !player.paused;
            acted.push_back("Space");
            emu_report_event(player.paused ? "Paused" : "Resumed");
        }
        for (; player.pending_shot > 0; player.pending_shot--)
            if (player_screenshot().empty()) emu.failed_commands++;
        bool go = !player.paused;
        if (player.pending_step > 0 && player.paused) {
            acted.push_back("N");
            go = true;
        }
        player.pending_step = 0;
        if (player.paused && player.step_held && !go && ++player.step_held_ticks >= STEP_REPEAT_DELAY &&
            (player.step_held_ticks - STEP_REPEAT_DELAY) % STEP_REPEAT_EVERY == 0) {
            acted.push_back("N");
            go = true;
        }
        const bool back = (player.pending_rewind > 0 || player.rewind_held) && player.ring_open && rewind_count() > 0;
        player.pending_rewind = 0;
        if (back) acted.push_back("Backspace");
        record_mark(player.frame, pad, host_pad2(), acted);
        if (emu.command != CMD_NONE) {
            // a command is waiting: let it act; paused, its frame shows the result
            if (player.paused) draw_next_run();
            player.went_with_command = go;
            return pad;
        }
        if (back) {
            // About as fast as forwards: a step goes back REWIND_INTERVAL frames, so the
            // next one waits for that many frames' time, one of them its picture's run.
            if (player.this_poll_shows)
                for (int i = 1; i < REWIND_INTERVAL && emu.command == CMD_NONE; i++) rest(false);
            request_rewind_step();
            return pad;
        }
        if (go && !player.rewind_held) {
            if (player.paused) draw_next_run();
            script_poll_end(player.frame);
            return read_pad();
        }
        // Resting: paused, or Backspace held with nothing left to go back to. A script
        // with no line due can never end the rest; a backend without a keyboard stops.
        if (platform && !script.lines.empty() && (!script_playing() || script_waiting(player.frame))) {
            platform->input_exhausted();
            script_stop();
        }
        player.this_poll_shows = false;
        rest(true);
    }
}

bool host_write_picture_png(const std::string& path) {
    if (!display.frame_dib || display.width <= 0 || display.height <= 0) {
        file_set_error(ENODATA);
        return false;
    }
    // display.frame_dib rows are bottom-up palette indices; the PNG is top-down RGB
    std::vector<uint32_t> rgb(std::size_t(display.width) * std::size_t(display.height));
    const uint32_t* palette = host_presented_palette();
    for (int y = 0; y < display.height; y++) {
        const uint8_t* row = display.frame_dib + std::size_t(display.height - 1 - y) * std::size_t(display.width);
        for (int x = 0; x < display.width; x++) rgb[std::size_t(y) * std::size_t(display.width) + std::size_t(x)] = palette[row[x]];
    }
    struct Picture { const uint32_t* rgb; int width, height; } pic{rgb.data(), display.width, display.height};
    return output_write_with(path, [](FILE* f, void* c) {
        const Picture& p = *static_cast<Picture*>(c);
        return host_write_png(f, p.rgb, p.width, p.height);
    }, &pic);
}

std::string player_screenshot() {
    if (!game_running()) {
        emu_report_error("no picture to save: no game is running");
        return {};
    }
    const std::string base = emu_save_base(emu.rom_path);
    // The first free name, claimed by creating it exclusively, so that an existing
    // screenshot is never overwritten, even one written meanwhile by another program.
    for (long n = 1; n < 100000; n++) {
        const std::string path = base + "-" + std::to_string(n) + ".png";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            emu_report_error("cannot write %s: %s", path.c_str(), std::strerror(errno));
            return {};
        }
        ::close(fd);
        if (!host_write_picture_png(path)) {
            const std::string why = file_error();
            std::remove(path.c_str());
            emu_report_error("cannot write %s: %s", path.c_str(), why.c_str());
            return {};
        }
        emu_report_event("Screenshot saved: %s", emu_shown_path(path).c_str());
        return path;
    }
    emu_report_error("cannot write a screenshot beside %s: every name is taken", emu.rom_path.c_str());
    return {};
}

int player_at_quit() {
    // however the run ends (a key, the window closed, a headless run's last frame), the
    // recording ends with a quit where it took effect, so its replay stops there too
    record_command("Q");
    int failed = 0;
    if (!player.quit_screenshot_path.empty() && !host_write_picture_png(player.quit_screenshot_path)) {
        emu_report_error("cannot write %s: %s", player.quit_screenshot_path.c_str(), file_error());
        failed++;
    }
    if (!player.quit_dump_ram_path.empty()) {
        if (player.quit_ram.empty()) {
            std::size_t size = 0;
            const uint8_t* ram = emu_work_ram(&size);
            player.quit_ram.assign(ram, ram + size);
        }
        if (!output_write(player.quit_dump_ram_path, player.quit_ram.data(), player.quit_ram.size())) {
            emu_report_error("cannot write %s: %s", player.quit_dump_ram_path.c_str(), file_error());
            failed++;
        }
    }
    player.quit_failures += failed;
    return failed;
}
