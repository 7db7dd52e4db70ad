/*
 * Parses the argument list in one pass into AppOptions, then joins what is left into the path and
 * checks combinations. One index, i, runs through all of it: the value helper moves it past an
 * option's argument, and the path loop goes on where the option loop stopped. The first error ends
 * the parse with false and a message, leaving the fields set so far as they are.
 */
#include "app/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// A CPU address: hexadecimal after "0x" or "$", otherwise decimal, 0 to $FFFF.
static bool parse_address(std::string t, uint16_t& out) {
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2), base = 16;
    else if (!t.empty() && t[0] == '$') t = t.substr(1), base = 16;
    // strtoul by itself would accept leading blanks or a sign, so the first character has to be a
    // digit. A string such as "a5" without a prefix passes here, but base 10 stops at its first
    // letter and *end refuses it below.
    if (t.empty() || t.size() > 6 || !std::isxdigit(static_cast<unsigned char>(t[0]))) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(t.c_str(), &end, base);
    if (*end || v > 0xFFFF) return false;
    out = uint16_t(v);
    return true;
}

bool app_parse_options(int argc, char** argv, AppOptions& o, std::string& error) {
    int i = 1;
    // Takes the next word whatever it looks like, even one beginning with "--", and fails only at
    // the end of the list.
    auto value = [&](const char* name, std::string& out) {
        if (i + 1 >= argc) {
            error = std::string("option ") + name + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "-h") a = "--help";
        else if (a == "-V") a = "--version";
        // The first word not starting with "--" ends the options, so "-x" begins the path, and an
        // option written after the file name becomes part of it.
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) break;
        std::string v;
        if (a == "--help") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--scale") {
            if (!value("--scale", v)) return false;
            // Compared as text, so "02" or "2x" is refused and the single digit can be converted
            // by subtraction below.
            if (v != "1" && v != "2" && v != "3") {
                error = "--scale takes 1, 2 or 3";
                return false;
            }
            o.scale = v[0] - '0';
        }
        else if (a == "--volume") {
            if (!value("--volume", v)) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // strtol reads an empty string as 0 with nothing left over, which would pass as
            // silence without the empty test. "50%" fails on *end.
            if (v.empty() || *end || n < 0 || n > 400) {
                error = "--volume takes a percentage from 0 to 400";
                return false;
            }
            o.volume = int(n);
        }
        else if (a == "--headless") o.headless = true;
        else if (a == "--no-audio") o.headless_options.audio = false;
        else if (a == "--rewind") o.headless_options.rewind = true;
        else if (a == "--no-rewind") o.no_rewind = true;
        else if (a == "--gb-mono") o.gb_mono = true;
        else if (a == "--record-input") {
            if (!value("--record-input", o.record_input_path)) return false;
        }
        else if (a == "--frames") {
            if (!value("--frames", v)) return false;
            char* end = nullptr;
            o.headless_options.frames = std::strtol(v.c_str(), &end, 10);
            // An empty value needs no test of its own: it reads as 0, which is refused.
            if (*end || o.headless_options.frames <= 0) {
                error = "--frames takes a positive number";
                return false;
            }
        } else if (a == "--screenshot") {
            if (!value("--screenshot", o.headless_options.screenshot_path)) return false;
        } else if (a == "--dump-ram") {
            if (!value("--dump-ram", o.headless_options.dump_ram_path)) return false;
        } else if (a == "--script") {
            if (!value("--script", o.script_path)) return false;
        } else if (a == "--trace") {
            if (!value("--trace", o.trace_path)) return false;
        } else if (a == "--print-port" || a == "--exit-port") {
            if (!value(a.c_str(), v)) return false;
            uint16_t port;
            if (!parse_address(v, port)) {
                error = a + " takes an address from 0 to $FFFF (0x6000, $6000 or 24576)";
                return false;
            }
            (a == "--print-port" ? o.print_port : o.exit_port) = port;
        } else if (a == "--symbols") {
            if (!value("--symbols", v)) return false;
            o.symbol_paths.push_back(v);
        } else if (a == "--input") {
            if (!value("--input", o.headless_options.input_script_path)) return false;
        } else if (a == "--wav") {
            if (!value("--wav", o.headless_options.wav_path)) return false;
        } else if (a == "--export-wav") {
            if (!value("--export-wav", o.export_wav_path)) return false;
        } else if (a == "--export-vgm") {
            if (!value("--export-vgm", o.export_vgm_path)) return false;
        } else if (a == "--seconds") {
            if (!value("--seconds", v)) return false;
            char* end = nullptr;
            o.export_seconds = std::strtod(v.c_str(), &end);
            // The range is a negated condition because strtod accepts "nan": both comparisons are
            // then false and the value is refused.
            if (*end || v.empty() || !(o.export_seconds >= 0 && o.export_seconds <= 21600)) {
                error = "--seconds takes a number of seconds from 0 to 21600 (six hours)";
                return false;
            }
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    // Lets an unquoted name with blanks through: the words My and Game.pce become "My Game.pce".
    for (; i < argc; i++) {
        if (!o.path_tail.empty()) o.path_tail += ' ';
        o.path_tail += argv[i];
    }
    if (o.no_rewind && o.headless_options.rewind) {
        error = "--rewind and --no-rewind exclude each other";
        return false;
    }
    // Below 0 means not given, so --seconds 0 counts as given here.
    if (o.export_seconds >= 0 && o.export_wav_path.empty()) {
        error = "--seconds goes with --export-wav";
        return false;
    }
    // Without this test an empty tail would become the default image name, which is no sound log.
    if ((!o.export_wav_path.empty() || !o.export_vgm_path.empty()) && o.path_tail.empty()) {
        error = "an export needs the sound log to read";
        return false;
    }
    return true;
}
