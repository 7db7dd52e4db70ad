// Key bindings: the keys of each action, the defaults or those of the user's input.conf. A
// key pressed in the window is translated to the default key of its action before the key
// handlers see it, so the handlers, input scripts and recordings know the default keys only
// and a replay does the same whatever the user's file says.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#include <strings.h>

#include "base/file_io.h"
#include "base/report.h"
#include "host/host.h"
#include "host/script.h"

namespace {

struct Action {
    const char* name;  // as input.conf names it
    int code;          // the key the handlers know it by
    int defaults[2];   // 0 where there is no second
    int row;           // its row of HOST_KEYS
    const char* what;  // its own line in F1 when its row is split
    int pad = 0;       // a pad's action: the pad (1, 2) and its PadBits bit
    int bit = 0;
    int button = -1;   // and the standard pad's button that gives it by default
};

const Action ACTIONS[] = {
    {"pad1.up", 38, {38, 104}, 0, "pad up", 1, 0x10, 11},
    {"pad1.down", 40, {40, 98}, 0, "pad down", 1, 0x20, 12},
    {"pad1.left", 37, {37, 100}, 0, "pad left", 1, 0x40, 13},
    {"pad1.right", 39, {39, 102}, 0, "pad right", 1, 0x80, 14},
    {"pad1.a", 'V', {'V', 0}, 1, nullptr, 1, 0x01, 1},
    {"pad1.b", 'C', {'C', 0}, 2, nullptr, 1, 0x02, 0},
    {"pad1.select", 'Z', {'Z', 0}, 3, nullptr, 1, 0x04, 4},
    {"pad1.start", 'X', {'X', 0}, 4, nullptr, 1, 0x08, 6},
    {"pad2.up", 'T', {'T', 0}, 5, "FAMICOM second pad: up", 2, 0x10, 11},
    {"pad2.left", 'F', {'F', 0}, 5, "FAMICOM second pad: left", 2, 0x40, 13},
    {"pad2.down", 'G', {'G', 0}, 5, "FAMICOM second pad: down", 2, 0x20, 12},
    {"pad2.right", 'H', {'H', 0}, 5, "FAMICOM second pad: right", 2, 0x80, 14},
    {"pad2.a", 'K', {'K', 0}, 6, "FAMICOM second pad: A", 2, 0x01, 1},
    {"pad2.b", 'J', {'J', 0}, 6, "FAMICOM second pad: B", 2, 0x02, 0},
    {"pad2.select", 'U', {'U', 0}, 6, "FAMICOM second pad: SELECT", 2, 0x04, 4},
    {"pad2.start", 'I', {'I', 0}, 6, "FAMICOM second pad: START", 2, 0x08, 6},
    {"save", 'S', {'S', 0}, 7, nullptr},
    {"load", 'L', {'L', 0}, 8, nullptr},
    {"record", 'O', {'O', 0}, 9, nullptr},
    {"record_end", 'P', {'P', 0}, 10, nullptr},
    {"reset", 'R', {'R', 0}, 11, nullptr},
    {"fast_forward", 16, {16, 0}, 12, nullptr},
    {"pause", 32, {32, 0}, 13, nullptr},
    {"step", 'N', {'N', 0}, 14, nullptr},
    {"rewind", 8, {8, 0}, 15, nullptr},
    {"screenshot", 123, {123, 0}, 16, nullptr},
    {"fullscreen", 13, {13, 0}, 17, nullptr},
    {"quit", 27, {27, 'Q'}, 18, nullptr},
    {"keys", 112, {112, 0}, 19, nullptr},
};
constexpr int ACTION_COUNT = int(std::size(ACTIONS));

// A standard pad's buttons by SDL's names, in the order of its game controller button numbers.
const char* const BUTTON_NAMES[PAD_BUTTON_COUNT] = {
    "a",          "b",          "x",           "y",        "back",          "guide",     "start",
    "leftstick",  "rightstick", "leftshoulder", "rightshoulder", "dpup",   "dpdown",    "dpleft",
    "dpright",    "misc1",      "paddle1",     "paddle2",  "paddle3",       "paddle4",   "touchpad",
};
constexpr const char* BUTTON_PREFIX = "button:";

static_assert(ACTION_COUNT == BINDING_ACTIONS);

void build_button_bits(Bindings& b) {
    std::memset(b.button_bits, 0, sizeof b.button_bits);
    for (int a = 0; a < ACTION_COUNT; a++)
        for (int button : b.action_buttons[a]) b.button_bits[ACTIONS[a].pad - 1][button] |= uint8_t(ACTIONS[a].bit);
}

int find_button(const std::string& name) {
    for (int b = 0; b < PAD_BUTTON_COUNT; b++)
        if (strcasecmp(name.c_str(), BUTTON_NAMES[b]) == 0) return b;
    return -1;
}

int action_of_button(int pad, int button) {
    for (int a = 0; a < ACTION_COUNT; a++)
        if (ACTIONS[a].pad == pad)
            for (int b : input.bindings.action_buttons[a])
                if (b == button) return a;
    return -1;
}

void set_defaults() { input.bindings = bindings_defaults(); }

int find_action(const std::string& name) {
    for (int a = 0; a < ACTION_COUNT; a++)
        if (strcasecmp(name.c_str(), ACTIONS[a].name) == 0) return a;
    return -1;
}

int action_of_key(int vk) {
    for (int a = 0; a < ACTION_COUNT; a++)
        for (int k : input.bindings.action_keys[a])
            if (k == vk) return a;
    return -1;
}

std::string trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// A word of a line as a message quotes it: a long one is cut.
std::string quoted(const std::string& w) { return w.size() > 40 ? w.substr(0, 40) + "..." : w; }

}  // namespace

Bindings bindings_defaults() {
    Bindings b;
    for (int a = 0; a < ACTION_COUNT; a++) {
        for (int k : ACTIONS[a].defaults)
            if (k) b.action_keys[a].push_back(k);
        if (ACTIONS[a].button >= 0) b.action_buttons[a].push_back(ACTIONS[a].button);
    }
    build_button_bits(b);
    return b;
}

void bindings_reset() { set_defaults(); }

std::vector<std::string> bindings_parse(const std::string& text, const std::string& name) {
    set_defaults();
    std::vector<std::string> errors;
    int action_line[ACTION_COUNT] = {};  // the line that set each action
    std::map<int, int> key_line;         // the line that bound each key, and -(pad × 100 + button)
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        const std::string at = name + " line " + std::to_string(number) + ": ";
        if (line.size() > BINDINGS_MAX_LINE) {
            errors.push_back(at + "longer than " + std::to_string(BINDINGS_MAX_LINE) + " bytes");
            continue;
        }
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (trim(line).empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)).empty()) {
            errors.push_back(at + "expected \"action = key [key ...]\"");
            continue;
        }
        const std::string action = trim(line.substr(0, eq));
        const int a = find_action(action);
        if (a < 0) {
            errors.push_back(at + "unknown action " + quoted(action));
            continue;
        }
        if (action_line[a]) {
            errors.push_back(at + action + " is set on line " + std::to_string(action_line[a]) + " already");
            continue;
        }
        std::string list = line.substr(eq + 1);
        for (char& c : list)
            if (c == ',') c = ' ';
        std::istringstream words(list);
        std::vector<int> keys, buttons;
        std::string word, fault;
        bool none = false;
        int count = 0;
        while (words >> word && fault.empty()) {
            count++;
            if (strcasecmp(word.c_str(), "none") == 0) {
                none = true;
                continue;
            }
            if (strncasecmp(word.c_str(), BUTTON_PREFIX, std::strlen(BUTTON_PREFIX)) == 0) {
                const int b = find_button(word.substr(std::strlen(BUTTON_PREFIX)));
                const int pad = ACTIONS[a].pad;
                if (b < 0) fault = "unknown button " + quoted(word);
                else if (!pad) fault = "a pad's button moves a pad only, not " + action;
                else if (const auto it = key_line.find(-(pad * 100 + b)); it != key_line.end())
                    fault = word + " of pad " + std::to_string(pad) + " is bound on line " + std::to_string(it->second) +
                            " already";
                else
                    for (int k : buttons)
                        if (k == b) fault = word + " is named twice";
                buttons.push_back(b);
                continue;
            }
            const int vk = script_key_code(word);
            if (vk < 0) fault = "unknown key " + quoted(word);
            else if (const auto it = key_line.find(vk); it != key_line.end())
                fault = script_key_name(vk) + " is bound on line " + std::to_string(it->second) + " already";
            else
                for (int k : keys)
                    if (k == vk) fault = script_key_name(vk) + " is named twice";
            keys.push_back(vk);
        }
        if (fault.empty() && count == 0) fault = "no key for " + action + " (\"none\" leaves it without one)";
        if (fault.empty() && none && count > 1) fault = "\"none\" with other keys";
        if (!fault.empty()) {
            errors.push_back(at + fault);
            continue;
        }
        // a key or button the file gives this action leaves the action that had it
        for (int vk : keys) {
            key_line[vk] = number;
            const int other = action_of_key(vk);
            if (other >= 0 && other != a) {
                std::erase(input.bindings.action_keys[other], vk);
                input.bindings.action_changed[other] = true;
            }
        }
        for (int b : buttons) {
            key_line[-(ACTIONS[a].pad * 100 + b)] = number;
            const int other = action_of_button(ACTIONS[a].pad, b);
            if (other >= 0 && other != a) {
                std::erase(input.bindings.action_buttons[other], b);
                input.bindings.action_changed[other] = true;
            }
        }
        // a line of keys leaves the buttons as they are, and one of buttons the keys
        if (none || !buttons.empty()) input.bindings.action_buttons[a] = buttons;
        if (none || !keys.empty()) input.bindings.action_keys[a] = keys;
        input.bindings.action_changed[a] = true;
        action_line[a] = number;
    }
    // the key map: a default key that left its action acts as none, unless another took it
    for (int a = 0; a < ACTION_COUNT; a++)
        for (int k : ACTIONS[a].defaults)
            if (k) input.bindings.key_map[k] = 0;
    // a default key kept acts as itself (Q stays Q, which a playing script ignores)
    for (int a = 0; a < ACTION_COUNT; a++)
        for (int k : input.bindings.action_keys[a])
            input.bindings.key_map[k] = k == ACTIONS[a].defaults[0] || k == ACTIONS[a].defaults[1] ? k : ACTIONS[a].code;
    for (auto it = input.bindings.key_map.begin(); it != input.bindings.key_map.end();)
        it = it->first == it->second ? input.bindings.key_map.erase(it) : std::next(it);
    build_button_bits(input.bindings);
    return errors;
}

int host_button_bits(int pad, int button) {
    return pad >= 0 && pad < 2 && button >= 0 && button < PAD_BUTTON_COUNT ? input.bindings.button_bits[pad][button] : 0;
}

int bindings_key(int vk) {
    const auto it = input.bindings.key_map.find(vk);
    return it == input.bindings.key_map.end() ? vk : it->second;
}

std::string bindings_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/triemu/input.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/triemu/input.conf";
    return "";
}

void bindings_load(const std::string& path) {
    set_defaults();
    if (path.empty()) return;
    const char* home = std::getenv("HOME");
    const std::size_t h = home && home[0] == '/' ? std::strlen(home) : 0;
    const std::string shown = h && path.compare(0, h, home) == 0 && path[h] == '/' ? "~" + path.substr(h) : path;
    FILE* f = file_open_read(path);
    if (!f) {
        if (!file_missing()) emu_report_error("cannot read %s: %s; the default keys stay", shown.c_str(), file_error());
        return;
    }
    std::string text(BINDINGS_MAX_BYTES + 1, '\0');
    const std::size_t n = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        emu_report_error("cannot read %s; the default keys stay", shown.c_str());
        return;
    }
    if (n > BINDINGS_MAX_BYTES) {
        emu_report_error("%s: longer than %zu KiB; the default keys stay", shown.c_str(), BINDINGS_MAX_BYTES >> 10);
        return;
    }
    text.resize(n);
    for (const std::string& e : bindings_parse(text, shown)) emu_report_error("%s; the line is ignored", e.c_str());
}

// The F1 rows: those of HOST_KEYS, but a row whose keys changed shows the keys in force,
// one line an action where the row holds several.
std::string host_keys_text() {
    std::string text;
    auto add = [&](const std::string& key, const std::string& action) {
        if (!text.empty()) text += '\n';
        text += key + '\t' + action;
    };
    // the buttons where they differ from the defaults, which F1 does not list
    auto names = [](int a) {
        std::string s;
        for (int k : input.bindings.action_keys[a]) s += (s.empty() ? "" : ", ") + script_key_name(k);
        const bool buttons_changed = input.bindings.action_buttons[a] != std::vector<int>(ACTIONS[a].button >= 0, ACTIONS[a].button);
        if (buttons_changed)
            for (int b : input.bindings.action_buttons[a]) s += (s.empty() ? "" : ", ") + std::string(BUTTON_PREFIX) + BUTTON_NAMES[b];
        return s.empty() ? std::string("(no key)") : s;
    };
    for (std::size_t row = 0; row < HOST_KEY_COUNT; row++) {
        std::vector<int> in_row;
        bool changed = false;
        for (int a = 0; a < ACTION_COUNT; a++)
            if (ACTIONS[a].row == int(row)) {
                in_row.push_back(a);
                changed |= input.bindings.action_changed[a];
            }
        if (!changed) {
            add(HOST_KEYS[row].key, HOST_KEYS[row].action);
            continue;
        }
        for (int a : in_row) {
            const char* held = std::strstr(HOST_KEYS[row].key, " (held)") ? " (held)" : "";
            add(names(a) + (input.bindings.action_keys[a].empty() ? "" : held), ACTIONS[a].what ? ACTIONS[a].what : HOST_KEYS[row].action);
        }
    }
    return text;
}
