// Input scripts: parsing, playing them into the key handlers, and recording.
#include "host/script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.h"
#include "base/report.h"
#include "host/host.h"
#include "host/player.h"

HostScript script;

// The keys by name, as scripts and input.conf write them; letters and digits are their own.
static const struct { const char* name; int code; } KEY_NAMES[] = {
    {"Backspace", 8}, {"Tab", 9},       {"Enter", 13},    {"Shift", 16},    {"Ctrl", 17},
    {"Esc", 27},      {"Space", 32},    {"PageUp", 33},   {"PageDown", 34}, {"End", 35},
    {"Home", 36},     {"Left", 37},     {"Up", 38},       {"Right", 39},    {"Down", 40},
    {"Insert", 45},   {"Delete", 46},   {"Num0", 96},     {"Num1", 97},     {"Num2", 98},
    {"Num3", 99},     {"Num4", 100},    {"Num5", 101},    {"Num6", 102},    {"Num7", 103},
    {"Num8", 104},    {"Num9", 105},    {"F1", 112},      {"F2", 113},      {"F3", 114},
    {"F4", 115},      {"F5", 116},      {"F6", 117},      {"F7", 118},      {"F8", 119},
    {"F9", 120},      {"F10", 121},     {"F11", 122},     {"F12", 123},
};

int script_key_code(const std::string& name) {
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::toupper(static_cast<unsigned char>(name[0]));
    for (const auto& k : KEY_NAMES)
        if (strcasecmp(name.c_str(), k.name) == 0) return k.code;
    return -1;
}

std::string script_key_name(int code) {
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, char(code));
    for (const auto& k : KEY_NAMES)
        if (k.code == code) return k.name;
    return "";
}

// "Menu:40004" -> 40004; 0 when the token is not a menu command.
static int menu_token(const std::string& key) {
    if (key.size() < 6 || key.compare(0, 5, "Menu:") != 0) return 0;
    char* end = nullptr;
    const long id = std::strtol(key.c_str() + 5, &end, 10);
    // The number must reach the end of the token: "Menu:12x" stops at the x and gives 0, as does
    // an id outside 1 to 65535.
    return (*end == 0 && id > 0 && id < 65536) ? int(id) : 0;
}

bool script_parse(const std::string& text, std::vector<ScriptLine>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string frame, pad;
        if (!(words >> frame)) continue;
        ScriptLine l;
        char* end = nullptr;
        l.frame = std::strtol(frame.c_str(), &end, 0);
        bool ok = *end == 0 && l.frame >= 0 && bool(words >> pad);
        if (ok) {
            const long v = std::strtol(pad.c_str(), &end, 0);
            ok = *end == 0 && v >= 0 && v <= 0xFF;
            l.pad = int(v);
        }
        const std::string at = "input script line " + std::to_string(number) + ": ";
        if (!ok) {
            error = at + "expected \"frame padbits [2:padbits] [keys]\"";
            return false;
        }
        std::string key;
        bool first = true;
        while (words >> key) {
            // the second pad, right after the first pad's bits
            if (first && key.compare(0, 2, "2:") == 0) {
                first = false;
                const long v = std::strtol(key.c_str() + 2, &end, 0);
                if (key.size() == 2 || *end != 0 || v < 0 || v > 0xFF) {
                    error = at + "expected \"2:padbits\", got " + key;
                    return false;
                }
                l.pad2 = int(v);
                continue;
            }
            first = false;
            const std::string name = (key[0] == '+' || key[0] == '-') ? key.substr(1) : key;
            if (script_key_code(name) < 0 && !(name == key && menu_token(key) > 0)) {
                // a long token is cut: the line says which one, not the whole of it
                error = at + "unknown key " + (key.size() > 40 ? key.substr(0, 40) + "..." : key);
                return false;
            }
            l.keys.push_back(key);
        }
        if (!out.empty() && l.frame < out.back().frame) {
            error = at + "frame " + std::to_string(l.frame) + " after frame " + std::to_string(out.back().frame) +
                    ": the lines go in frame order";
            return false;
        }
        out.push_back(l);
    }
    return true;
}

bool script_load(const std::string& path, std::vector<ScriptLine>& out, std::string& error) {
    const std::string at = "cannot read input script " + path + ": ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = at + std::strerror(errno);
        return false;
    }
    // A folder opens but reads nothing: refused, not taken as an empty script. Whatever the
    // file (a pipe, /dev/zero), no more than the limits is read or kept.
    std::string text;
    char buf[65536];
    std::size_t line_bytes = 0;
    long line = 1;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = at + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                line_bytes = 0;
                line++;
            } else if (++line_bytes > SCRIPT_MAX_LINE) {
                error = "input script " + path + " line " + std::to_string(line) + ": longer than " +
                        std::to_string(SCRIPT_MAX_LINE) + " bytes";
                ::close(fd);
                return false;
            }
        }
        if (text.size() + std::size_t(n) > SCRIPT_MAX_BYTES) {
            error = "input script " + path + ": longer than " + std::to_string(SCRIPT_MAX_BYTES >> 20) + " MiB";
            ::close(fd);
            return false;
        }
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    return script_parse(text, out, error);
}

bool script_is_recording(const std::string& path) {
    // only a regular file is peeked at: a pipe's first line read here would be gone for the load
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream f(path, std::ios::binary);
    std::string head(std::strlen(RECORDING_HEADER), '\0');
    return f.read(head.data(), std::streamsize(head.size())) && head == RECORDING_HEADER;
}

bool script_uses_key(const std::vector<ScriptLine>& lines, int vk) {
    for (const ScriptLine& l : lines)
        for (const std::string& k : l.keys)
            if (k[0] != '-' && script_key_code(k[0] == '+' ? k.substr(1) : k) == vk) return true;
    return false;
}

bool script_ends_run(const std::vector<ScriptLine>& lines) {
    int spaces = 0;
    for (const ScriptLine& l : lines)
        for (const std::string& k : l.keys) {
            if (k[0] == '-') continue;
            if (menu_token(k) == ID_QUIT) return true;
            const int vk = script_key_code(k[0] == '+' ? k.substr(1) : k);
            if (vk == 'Q' || vk == 27) return true;
            if (vk == 32) spaces++;
        }
    return spaces % 2 == 1;  // left paused at its end: the run ends there
}

// ---- playing ------------------------------------------------------------------------------

// A pause, step or rewind key: lines after it wait for the next rest tick.
static bool holds_tick_key(const ScriptLine& l) {
    // Signs are stripped, so "-Backspace" holds back later lines just as "+Backspace" does.
    for (const std::string& k : l.keys) {
        const int vk = script_key_code(k[0] == '+' || k[0] == '-' ? k.substr(1) : k);
        if (vk == 32 || vk == 'N' || vk == 8) return true;
    }
    return false;
}

// The keys of a pad follow the scripted bits as they change.
static void press_pad(int& held, int want, const int (&keys)[8]) {
    // The changed bits as one XOR: g++ 12 at -O2 miscompiles a per-bit comparison of two
    // bools here into a test of the old bit alone, and presses nothing.
    const int changed = held ^ want;
    for (int b = 0; b < 8; b++) {
        if (!(changed & (1 << b))) continue;
        if (want & (1 << b)) host_key_down(keys[b]);
        else host_key_up(keys[b]);
    }
    held = want;
}

static void play(const ScriptLine& l) {
    // V C Z X up down left right; the second pad's K J U I T G F H
    static const int pad_keys[8] = {'V', 'C', 'Z', 'X', 38, 40, 37, 39};
    static const int pad2_keys[8] = {'K', 'J', 'U', 'I', 'T', 'G', 'F', 'H'};
    press_pad(script.pad, l.pad, pad_keys);
    if (l.pad2 >= 0) press_pad(script.pad2, l.pad2, pad2_keys);
    for (const std::string& k : l.keys) {
        if (const int id = menu_token(k)) host_command(id);
        else if (k[0] == '+') host_key_down(script_key_code(k.substr(1)));
        else if (k[0] == '-') host_key_up(script_key_code(k.substr(1)));
        else {
            const int code = script_key_code(k);
            host_key_down(code);
            host_key_up(code);
        }
    }
}

void script_frame(long frame) {
    while (script.pos < script.lines.size() && script.lines[script.pos].frame <= frame) {
        const ScriptLine& l = script.lines[script.pos++];
        play(l);
        if (holds_tick_key(l)) break;
    }
}

void script_poll_end(long frame) {
    while (script.pos < script.lines.size() && script.lines[script.pos].frame <= frame &&
           !holds_tick_key(script.lines[script.pos]))
        play(script.lines[script.pos++]);
}

bool script_playing() { return script.pos < script.lines.size(); }

bool script_waiting(long frame) { return script_playing() && script.lines[script.pos].frame > frame; }

void script_stop() { script.pos = script.lines.size(); }

// ---- recording ----------------------------------------------------------------------------

bool record_start(const std::string& path) {
    record_stop();
    // The header goes to a temporary file that takes the name once written, as a sound log's
    // head does: a recording that cannot start leaves an older one as it was.
    FileReplace file(path);
    bool ok = file.open();
    ok = ok && std::fprintf(file.stream(), "%s: frame padbits [2:padbits] keys\n", RECORDING_HEADER) > 0 && file.publish();
    if (!ok) return false;
    script.record = HostRecording{file.release(), path};
    return true;
}

// A line that did not reach the file ends the recording: what it wrote still replays.
static void record_failed() {
    FILE* f = script.record.file;
    script.record.file = nullptr;
    file_close(f);
    emu_report_error("cannot write %s: %s; input recording stopped", script.record.path.c_str(), file_error());
    script.record_failures++;
}

void record_stop() {
    if (!script.record.file) return;
    FILE* f = script.record.file;
    script.record.file = nullptr;
    if (file_close(f) != 0) {
        emu_report_error("cannot write %s: %s; input recording stopped", script.record.path.c_str(), file_error());
        script.record_failures++;
    }
}

bool record_active() { return script.record.file != nullptr; }

static void write_line(long frame, int pad, int pad2, const std::vector<std::string>& keys) {
    bool ok = std::fprintf(script.record.file, "%ld 0x%02X", frame, pad) > 0;
    if (pad2 >= 0) ok = ok && std::fprintf(script.record.file, " 2:0x%02X", pad2) > 0;
    for (const std::string& k : keys) ok = ok && std::fprintf(script.record.file, " %s", k.c_str()) > 0;
    ok = ok && std::fputc('\n', script.record.file) != EOF && std::fflush(script.record.file) == 0;
    if (!ok) record_failed();
}

void record_command(const std::string& token) {
    if (script.record.file) write_line(player.frame, script.record.pad, -1, {token});
}

void record_mark(long frame, int pad, int pad2, const std::vector<std::string>& keys) {
    if (!script.record.file) return;
    if (pad == script.record.pad && pad2 == script.record.pad2 && keys.empty()) return;
    const bool second = pad2 != script.record.pad2;
    script.record.pad = pad;
    script.record.pad2 = pad2;
    write_line(frame, pad, second ? pad2 : -1, keys);
}
