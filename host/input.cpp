// Keyboard and joystick 1 merged into one PadBits word, the second pad's keys and joystick 2
// into another; the keyboard also carries the shortcuts. Key codes are the virtual-key codes of the desktop (letters as capitals).
#include <iterator>

#include "base/report.h"
#include "control/emu.h"
#include "host/host.h"
#include "host/player.h"
#include "host/script.h"
#include "platform/platform.h"

HostInput input;

const HostKey HOST_KEYS[] = {
    {"Arrow keys, numeric pad 8 2 4 6", "pad directions"},
    {"V", "PC-Engine I; FAMICOM and GAMEBOY A"},
    {"C", "PC-Engine II; FAMICOM and GAMEBOY B"},
    {"Z", "SELECT"},
    {"X", "PC-Engine RUN; FAMICOM and GAMEBOY START"},
    {"T F G H", "FAMICOM second pad: up, left, down, right"},
    {"K, J, U, I", "FAMICOM second pad: A, B, SELECT, START"},
    {"S", "save the state (.sta beside the game)"},
    {"L", "load the state"},
    {"O", "start a sound recording (.snd beside the game)"},
    {"P", "end the sound recording"},
    {"R", "reset"},
    {"Shift (held)", "fast forward"},
    {"Space", "pause and resume"},
    {"N", "one frame forward while paused (held: repeats)"},
    {"Backspace (held)", "rewind"},
    {"F12", "screenshot (name-1.png, name-2.png ... beside the game)"},
    {"Enter", "full screen on and off"},
    {"Esc, Q", "quit"},
    {"F1", "this list"},
};
const std::size_t HOST_KEY_COUNT = std::size(HOST_KEYS);

// The pad bit of a key, 0 for keys that are not pad keys.
static uint16_t pad_bit(int vk) {
    switch (vk) {
    case 37: case 100: return 0x40;  // left, numeric pad 4
    case 38: case 104: return 0x10;  // up, numeric pad 8
    case 39: case 102: return 0x80;  // right, numeric pad 6
    case 40: case 98: return 0x20;   // down, numeric pad 2
    case 'C': return 0x02;
    case 'V': return 0x01;
    case 'X': return 0x08;
    case 'Z': return 0x04;
    default: return 0;
    }
}

// The second pad's keys, clear of every key above: T F G H the cross, K J U I the buttons.
uint16_t host_pad2_bit(int vk) {
    switch (vk) {
    case 'F': return 0x40;
    case 'T': return 0x10;
    case 'H': return 0x80;
    case 'G': return 0x20;
    case 'J': return 0x02;
    case 'K': return 0x01;
    case 'I': return 0x08;
    case 'U': return 0x04;
    default: return 0;
    }
}

void host_key_down(int vk) {
    if (player_key_down(vk)) return;
    if (const uint16_t bit = pad_bit(vk)) {
        input.key_pad_bits |= bit;
        return;
    }
    if (const uint16_t bit = host_pad2_bit(vk)) {
        input.key_pad2_bits |= bit;
        return;
    }
    switch (vk) {
    case 13:
        settings.fullscreen = !settings.fullscreen;
        host_fullscreen_changed();
        break;
    case 16:
        if (!input.fast_forward) {  // not again at each auto-repeat
            emu_report_event("Fast forward");
            record_command("+Shift");
        }
        input.fast_forward = -1;
        break;
    case 27: case 'Q': emu_request_quit(); break;
    case 'L': record_command("L"); emu_request_load_state(nullptr); break;
    case 'S': record_command("S"); emu_request_save_state(nullptr); break;
    case 'O': record_command("O"); emu_request_record(nullptr); break;
    case 'P': record_command("P"); emu_request_record_end(); break;
    case 'R': record_command("R"); emu_request_reset(); break;
    case 112:  // F1
        if (platform) platform->message_box(host_keys_text(), "Keys");
        break;
    default: break;
    }
}

void host_key_up(int vk) {
    if (player_key_up(vk)) return;
    if (vk == 16 && input.fast_forward) record_command("-Shift");
    if (vk == 16) input.fast_forward = 0;
    input.key_pad_bits &= uint16_t(~pad_bit(vk));
    input.key_pad2_bits &= uint16_t(~host_pad2_bit(vk));
}

// While the window plays an input script the keyboard is the script's, but for quitting.
// A key acts as its action's default key (bindings_key); one with no action does nothing.
void host_on_key_down(int vk) {
    vk = bindings_key(vk);
    if (!vk || (script_playing() && vk != 27)) return;
    host_key_down(vk);
}
void host_on_key_up(int vk) {
    vk = bindings_key(vk);
    if (!vk || script_playing()) return;
    host_key_up(vk);
}

void host_on_focus_lost() {
    input.key_pad_bits = input.key_pad2_bits = 0;
    if (input.fast_forward) record_command("-Shift");
    input.fast_forward = 0;
    player_key_up('N');
    player_key_up(8);
}

// A joystick's PadBits.
static uint16_t joystick_bits(const PlatformJoystick& j) {
    if (j.pad_bits >= 0) return uint16_t(j.pad_bits & 0xFF);  // a standard pad, mapped by its layout
    uint16_t bits = 0;
    if (j.buttons & 0x004) bits |= 0x01;
    if (j.buttons & 0x003) bits |= 0x02;
    if (j.buttons & 0x128) bits |= 0x08;
    if (j.buttons & 0x210) bits |= 0x04;
    if (j.x < 0x4000) bits |= 0x40;
    if (j.x > 0xC000) bits |= 0x80;
    if (j.y < 0x4000) bits |= 0x10;
    if (j.y > 0xC000) bits |= 0x20;
    return bits;
}

// Keyboard and joysticks as they stand now: the first pad's bits; the second pad's are
// read at the same moment, for host_pad2.
static int read_pad() {
    input.joy_pad_bits = input.joy_pad2_bits = 0;
    PlatformJoystick j, j2;
    if (platform && platform->joystick_query(j)) input.joy_pad_bits = joystick_bits(j);
    if (platform && platform->joystick2_query(j2)) input.joy_pad2_bits = joystick_bits(j2);
    input.pad2_read = (input.key_pad2_bits | input.joy_pad2_bits) & 0xFF;
    if (input.script_pad2_bits >= 0) input.pad2_read = input.script_pad2_bits & 0xFF;
    if (input.script_pad_bits >= 0) return input.script_pad_bits & 0xFF;
    return (input.key_pad_bits | input.joy_pad_bits) & 0xFF;
}

int host_pad2() { return input.pad2_read; }

int host_poll_input() {
    if (player_poll_begin() && platform) platform->frame_hook();
    host_pump_messages();
    return player_poll(read_pad);
}

// The machine keeps the pad of the poll before the command, as the replay of a recording does.
bool player_rest_paused() {
    if (!player.paused || player_went_with_command()) return false;  // a step came with it
    player_poll(read_pad);
    return true;
}
