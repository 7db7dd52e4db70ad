// triemu: the process entry. Options first, then the file; what follows the options,
// joined with single blanks, is the path ("RTYPE.PCE" when empty).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/file_io.h"
#include "base/record.h"
#include "base/report.h"
#include "base/signals.h"
#include "control/battery.h"
#include "control/emu.h"
#include "control/output.h"
#include "control/soundlog_export.h"
#include "devtools/script.h"
#include "devtools/tools.h"
#include "gb/cart.h"
#include "gb/color.h"
#include "host/host.h"
#include "host/player.h"
#include "host/script.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

#ifdef TRIEMU_HAVE_QT
#include "app/window_module.h"
#endif

// Turns the command line into one run and its exit status. main parses the options, refuses
// outputs that would replace an input, and copies the choices into globals. A sound-log export
// then ends the program without installing a platform; otherwise symbols, the Lua script and the
// tools are set up in that order, and emu_main runs either on a HeadlessPlatform or through
// window_run. After the run both ways close the script before the tools, and a caught signal
// outranks the other results.
static const char USAGE[] =
    "Usage: triemu [options] [file]\n"
    "A PC-Engine, FAMICOM and GAMEBOY emulator. With no file, opens RTYPE.PCE.\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this text and exit\n"
    "  -V, --version          show the version and exit\n"
    "  --fullscreen           start the window full screen\n"
    "  --scale 1|2|3          start the window at 1x, 2x or 3x\n"
    "  --volume PERCENT       the window's sound level, 0 to 400 (default 100)\n"
    "  --headless             run without a window (virtual clock, deterministic)\n"
    "  --frames N             headless: quit after N frames\n"
    "  --screenshot FILE.png  write the last picture at the end of the run (window: at quit)\n"
    "  --dump-ram FILE        write the machine's work RAM at the end of the run (window: at quit)\n"
    "  --input SCRIPT         scripted input, lines \"frame padbits [keys]\" (the window\n"
    "                         takes the keyboard back at the script's end)\n"
    "  --record-input FILE    write every pad change and command key as such a script\n"
    "  --rewind               headless: keep rewind snapshots (on in the window)\n"
    "  --no-rewind            keep no rewind snapshots; Backspace does nothing\n"
    "  --gb-mono              run GAMEBOY COLOR images on the monochrome GAMEBOY\n"
    "  --wav FILE.wav         headless: write the mixed sound\n"
    "  --no-audio             headless: run as if there were no audio device\n"
    "  --export-wav FILE.wav  render the sound log given as file to a WAV, no window\n"
    "  --seconds N            with --export-wav: N seconds instead of the log's length\n"
    "  --export-vgm FILE.vgm  write the sound log given as file as VGM 1.71, no window\n"
    "  --script FILE.lua      run a Lua test script (emu.stop(code) ends the run with code)\n"
    "  --symbols FILE         labels for scripts and the trace: ld65 .dbg, RGBDS .sym,\n"
    "                         GBDK .noi or \"address name\" lines (more than one allowed)\n"
    "  --trace FILE           write a line per instruction run (bank, address, bytes,\n"
    "                         instruction, registers, frame, line)\n"
    "  --print-port ADDR      bytes the program writes at ADDR go to standard output\n"
    "  --exit-port ADDR       the first byte written at ADDR ends the run with it as status\n"
    "\n"
    "Keys: arrows (or numeric pad 8 2 4 6) move, V C Z X are I II SELECT RUN (FAMICOM and\n"
    "GAMEBOY: A B SELECT START), S saves and L loads the state, O starts and P ends a sound\n"
    "recording, R resets, Shift held runs fast, Space pauses, N steps a frame while paused,\n"
    "Backspace held rewinds, F12 saves a screenshot beside the game, Enter switches full\n"
    "screen, F1 lists the keys, Esc or Q quits.\n";

int main(int argc, char** argv) {
    signals_ignore_write_faults();
    AppOptions o;
    std::string error;
    // Parsing finishes before --help or --version is looked at, so a bad option later in the same
    // list still ends the run with 2.
    if (!app_parse_options(argc, argv, o, error)) {
        std::fprintf(stderr, "triemu: %s\nTry 'triemu --help'.\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("triemu %s\n", TRIEMU_VERSION);
        return 0;
    }
    // Line buffering brings each line out promptly even when stdout is a pipe or a file. The call
    // has to come before the first write to the stream; the two writes above it both return.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string path = emu_entry_path(o.path_tail);
    // No output may replace an input of the run or a game: refused before anything opens.
    const std::string& input_script = o.headless_options.input_script_path;
    // The recording flag is set only for the input script itself. For --record-input run.txt the
    // table holds run.txt, run.txt.sav and run.txt.sta; without the option the companions stay
    // empty too, since a bare ".sav" would otherwise be tested.
    const struct { const char* option; std::string path; bool recording; } outputs[] = {
        {"--record-input", o.record_input_path, true},
        {"--record-input", o.record_input_path.empty() ? "" : o.record_input_path + ".sav", false},
        {"--record-input", o.record_input_path.empty() ? "" : o.record_input_path + ".sta", false},
        {"--wav", o.headless_options.wav_path, false},
        {"--screenshot", o.headless_options.screenshot_path, false},
        {"--dump-ram", o.headless_options.dump_ram_path, false},
        {"--export-wav", o.export_wav_path, false},
        {"--export-vgm", o.export_vgm_path, false},
        {"--trace", o.trace_path, false},
    };
    for (const auto& out : outputs) {
        if (out.path.empty()) continue;
        const std::string why = output_refusal(out.path, path, input_script, out.recording);
        if (!why.empty()) {
            std::fprintf(stderr, "triemu: %s %s refused: %s\n", out.option, out.path.c_str(), why.c_str());
            return 2;
        }
    }
    // The check above runs once, at the start; from here FileReplace::open also refuses, with
    // EPERM, a target that is the same file as the input script by device and inode, whatever name
    // reaches it.
    file_keep(FILE_KEEP_SCRIPT, input_script);
    settings.start_screen_scale = o.scale;
    gb.color.force_mono = o.gb_mono;
    settings.start_fullscreen = o.fullscreen;
    settings.volume = o.volume;
    player.record_input_path = o.record_input_path;
    if (const std::string& in = o.headless_options.input_script_path; !in.empty() && script_is_recording(in))
        player.replay_input_path = in;
    if (!o.export_wav_path.empty() || !o.export_vgm_path.empty()) {
        // one line for each output not written: its reason, or this when there is none
        int r = 0;
        // The count before and after tells whether the export gave its own reason: a failure that
        // moves it from 0 to 1 adds no line here, one that leaves it at 0 gets the general line.
        int reported = emu_report_error_count();
        if (!o.export_wav_path.empty() && soundlog_export_wav(path, o.export_wav_path, o.export_seconds) != 0) {
            if (emu_report_error_count() == reported)
                std::fprintf(stderr, "triemu: %s not written\n", o.export_wav_path.c_str());
            r = 255;
        }
        // Counted anew, or a report from the WAV export would silence the general line for the VGM
        // one. A failed first export doesn't stop the second; either makes the status 255.
        reported = emu_report_error_count();
        if (!o.export_vgm_path.empty() && soundlog_export_vgm(path, o.export_vgm_path) != 0) {
            if (emu_report_error_count() == reported)
                std::fprintf(stderr, "triemu: %s not written\n", o.export_vgm_path.c_str());
            r = 255;
        }
        return r;
    }
    for (const std::string& sym : o.symbol_paths) {
        if (!script_symbols_load(sym, error)) {
            std::fprintf(stderr, "triemu: %s\n", error.c_str());
            return 2;
        }
    }
    if (!o.script_path.empty() && !script_open(o.script_path, o.headless, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    // the tools below scripts: ports, the trace, GBDK's messages
    tools_input_path = input_script;
    // The ports are compared with 0 because -1 stands for an option not given, while address 0 is
    // a valid port. The parser has capped them at $FFFF, so the casts below lose nothing.
    tools_init(!o.script_path.empty() || !o.trace_path.empty() || o.print_port >= 0 || o.exit_port >= 0);
    if (o.print_port >= 0) tools_print_port(uint16_t(o.print_port));
    if (o.exit_port >= 0) tools_exit_port(uint16_t(o.exit_port));
    if (!o.trace_path.empty() && !tools_trace(o.trace_path, error)) {
        std::fprintf(stderr, "triemu: --trace %s\n", error.c_str());
        return 2;
    }
    // A game's battery RAM also reaches its file while it runs; the signals that end a
    // session end the program as a quit, with 128 + the signal as its status.
    emu.battery.autosave = true;
    signals_catch_quit();
    if (o.headless) {
        // platform_install gets a plain pointer while hp keeps ownership, so the platform has to
        // be uninstalled before this block ends and destroys it.
        auto hp = std::make_unique<HeadlessPlatform>(o.headless_options);
        if (!hp->load_script(error)) {
            std::fprintf(stderr, "triemu: %s\n", error.c_str());
            return 2;
        }
        // Something has to end a run without a window: a frame count, a Lua script, an exit port
        // or a quit key in the input. Zero frames can only mean that --frames was absent, as the
        // parser refuses 0. The test follows load_script because it looks at the script's lines.
        if (o.headless_options.frames == 0 && o.script_path.empty() && o.exit_port < 0 && !script_ends_run(script.lines)) {
            std::fprintf(stderr, "triemu: --headless needs --frames N, a --script, or an input script that quits "
                                 "(Q or Esc); this run would never end\n");
            return 2;
        }
        if (o.no_rewind) player.rewind_enabled = 0;  // even where the script presses Backspace
        platform_install(hp.get());
        const int r = emu_main(path);
        // The result is kept until the status is worked out, so a failed output doesn't skip
        // uninstalling the platform or closing the script and the tools.
        const bool written = hp->finish();
        platform_install(nullptr);
        script_close();
        tools_close();
        // For example SIGTERM, 15, gives 143, even where the run itself failed or a script set a
        // status.
        if (const int sig = signals_quit_number()) return 128 + sig;
        // 255: the start failed, or a screenshot with no picture; a script's emu.stop gives its
        // code; 1: a command, an output, a battery write or a recording (sound or input)
        // failed on the way
        if (r != 0 || hp->no_picture()) return 255;
        // Zero counts as a status that was set: it is returned before the failure counters below
        // are looked at.
        if (emu.exit_status >= 0) return emu.exit_status;
        return !written || emu.failed_commands || file_io.battery_write_failures || soundlog.record_failures ||
                       script.record_failures
                   ? 1
                   : 0;
    }
#ifdef TRIEMU_HAVE_QT
    if (!o.headless_options.input_script_path.empty() &&
        !script_load(o.headless_options.input_script_path, script.lines, error)) {
        std::fprintf(stderr, "triemu: %s\n", error.c_str());
        return 2;
    }
    player.rewind_enabled = !o.no_rewind;
    // a cartridge clock catches up with the wall clock only where no input is recorded or
    // replayed
    gb.cart.clock.catch_up = o.headless_options.input_script_path.empty() && player.record_input_path.empty();
    // The parser keeps these paths in headless_options for both kinds of run; the window gets them
    // through player, and window_run turns a failed write at quit into 1.
    player.quit_dump_ram_path = o.headless_options.dump_ram_path;
    player.quit_screenshot_path = o.headless_options.screenshot_path;
    settings.read_bindings = 1;  // the user's keys; a headless run has no keyboard and keeps the defaults
    const int r = window_run(argc, argv, path);
    script_close();
    tools_close();
    if (const int sig = signals_quit_number()) return 128 + sig;
    // A status set during the run replaces only a 0, so the 1, 2 and 255 of window_run reach the
    // caller.
    return r == 0 && emu.exit_status >= 0 ? emu.exit_status : r;
#else
    std::fprintf(stderr, "triemu: this build has no desktop window; run with --headless\n");
    return 2;
#endif
}
