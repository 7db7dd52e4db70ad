#include "devtools/script.h"

#include "devtools/tools.h"

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/debug.h"
#include "base/fnv.h"
#include "base/path.h"
#include "base/report.h"
#include "base/symbols.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/state.h"
#include "cpu65/disasm.h"
#include "gb/disasm.h"
#include "host/host.h"
#include "host/player.h"

namespace fs = std::filesystem;

namespace {

lua_State* L = nullptr;
std::string script_path;
bool headless_run = false;
bool failed = false;            // an error ended the script: no callback runs again
bool state_loaded = false;      // the callback running now loaded a state
std::vector<int> frame_callbacks;  // registry references
SymbolTable& symbols = tools_symbols;
char stop_marker;               // the error object of emu.stop: not an error

const MachineDebug* debug() { return emu_machine().debug; }

const MachineDebug& need_debug(lua_State* l) {
    const MachineDebug* d = debug();
    if (!d) luaL_error(l, "no game is running");
    return *d;
}

// Lua raises its errors by longjmp, past the destructors of the C++ frames it leaves: a
// function that can raise one holds no object with a destructor at that point. What needs
// such objects is done in a helper that returns false with its message here.
char failure[1024];

[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(failure, sizeof failure, fmt, args);
    va_end(args);
    return false;
}

// ---- files a script writes ----------------------------------------------------------------

// Never over the image, its battery, state or sound-log files, the input script or the script.
bool output_allowed(const char* path) {
    const std::string why = tools_output_refusal(path);
    return why.empty() || fail("%s: will not write over it: %s", path, why.c_str());
}

bool screenshot(const char* path) {
    if (!output_allowed(path)) return false;
    return host_write_picture_png(path) || fail("%s: %s", path, std::strerror(errno));
}

// A state file at path, through the controller's own save and load (the progress lines too).
bool state_file(const char* path, bool save) {
    if (save && !output_allowed(path)) return false;
    const std::string kept = emu.state_path;
    emu.state_path = path;
    const int r = save ? emu_save_state() : emu_load_state();
    emu.state_path = kept;
    return r == 0 || fail("%s: the state could not be %s", path, save ? "saved" : "loaded");
}

bool trace_to(const char* path) {
    std::string error;
    return tools_trace(path, error) || fail("%s", error.c_str());
}

// The picture as the tests and the web page hash it: width, height, then XRGB8888 pixels,
// top-down, in the colours it was presented with (the GAMEBOY COLOR's frame has its own).
uint64_t picture_hash() {
    std::vector<uint32_t> rgb;
    const uint32_t* palette = host_presented_palette();
    if (!display.frame_dib || display.width <= 0 || display.height <= 0) return fnv64_picture(nullptr, 0, 0);
    rgb.resize(std::size_t(display.width) * std::size_t(display.height));
    for (int y = 0; y < display.height; y++) {
        const uint8_t* row = display.frame_dib + std::size_t(display.height - 1 - y) * std::size_t(display.width);
        for (int x = 0; x < display.width; x++) rgb[std::size_t(y) * std::size_t(display.width) + std::size_t(x)] = palette[row[x]];
    }
    return fnv64_picture(rgb.data(), display.width, display.height);
}

// ---- the emu table --------------------------------------------------------------------------

uint16_t address_arg(lua_State* l, int i) {
    if (lua_type(l, i) == LUA_TSTRING) {
        const Symbol* s = symbols.find(lua_tostring(l, i));
        if (!s) luaL_error(l, "no symbol named '%s'", lua_tostring(l, i));
        return s->address;
    }
    const lua_Integer a = luaL_checkinteger(l, i);
    luaL_argcheck(l, a >= 0 && a <= 0xFFFF, i, "not a 16-bit address");
    return uint16_t(a);
}

const DebugSpace* space_arg(lua_State* l, int i) {
    if (lua_isnoneornil(l, i)) return nullptr;
    const char* name = luaL_checkstring(l, i);
    const DebugSpace* s = debug_space(need_debug(l), name);
    if (!s) luaL_error(l, "this machine has no memory '%s'", name);
    return s;
}

int read_byte(lua_State* l, int addr_index, int space_index, lua_Integer offset) {
    const DebugSpace* s = space_arg(l, space_index);
    if (!s) return need_debug(l).peek(uint16_t(address_arg(l, addr_index) + offset));
    const lua_Integer a = luaL_checkinteger(l, addr_index) + offset;
    const int v = a < 0 ? -1 : s->read(std::size_t(a));
    if (v < 0) luaL_error(l, "address %d is past the end of '%s' (%d bytes)", int(a), s->name, int(s->size()));
    return v;
}

int emu_frame(lua_State* l) {
    lua_pushinteger(l, player.frame);
    return 1;
}

int emu_read(lua_State* l) {
    lua_pushinteger(l, read_byte(l, 1, 2, 0));
    return 1;
}

int emu_read16(lua_State* l) {
    const int lo = read_byte(l, 1, 2, 0);
    lua_pushinteger(l, lo | read_byte(l, 1, 2, 1) << 8);
    return 1;
}

int emu_write(lua_State* l) {
    const lua_Integer v = luaL_checkinteger(l, 2);
    luaL_argcheck(l, v >= 0 && v <= 255, 2, "not a byte");
    const DebugSpace* s = space_arg(l, 3);
    bool ok;
    if (!s) {
        ok = need_debug(l).poke(address_arg(l, 1), uint8_t(v));
    } else {
        const lua_Integer a = luaL_checkinteger(l, 1);
        ok = a >= 0 && s->write(std::size_t(a), uint8_t(v));
    }
    lua_pushboolean(l, ok);
    return 1;
}

int emu_regs(lua_State* l) {
    const MachineDebug& d = need_debug(l);
    lua_newtable(l);
    for (const DebugRegister* r = d.registers; r->name; r++) {
        lua_pushinteger(l, r->get());
        lua_setfield(l, -2, r->name);
    }
    return 1;
}

int emu_set_reg(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    const lua_Integer v = luaL_checkinteger(l, 2);
    const DebugRegister* r = debug_register(need_debug(l), name);
    if (!r) luaL_error(l, "this CPU has no register '%s'", name);
    r->set(unsigned(v));
    return 0;
}

int emu_on_frame(lua_State* l) {
    luaL_checktype(l, 1, LUA_TFUNCTION);
    lua_pushvalue(l, 1);
    frame_callbacks.push_back(luaL_ref(l, LUA_REGISTRYINDEX));
    return 0;
}

int emu_pad(lua_State* l) {
    const lua_Integer bits = luaL_checkinteger(l, 1);
    const lua_Integer port = luaL_optinteger(l, 2, 1);
    luaL_argcheck(l, bits >= 0 && bits <= 255, 1, "not pad bits (0x01 I/A ... 0x80 right)");
    if (port == 2 && emu.machine_type == MACHINE_NES) input.script_pad2_bits = int(bits);
    else if (port == 1) input.script_pad_bits = int(bits);
    else luaL_error(l, emu.machine_type == MACHINE_NES ? "the FAMICOM has pads 1 and 2" : "this machine has one pad");
    return 0;
}

int emu_screenshot(lua_State* l) {
    if (!screenshot(luaL_checkstring(l, 1))) return luaL_error(l, "%s", failure);
    return 0;
}

int emu_frame_hash(lua_State* l) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(picture_hash()));
    lua_pushstring(l, text);
    return 1;
}

int state_command(lua_State* l, bool save) {
    if (!state_file(luaL_checkstring(l, 1), save)) return luaL_error(l, "%s", failure);
    if (!save) state_loaded = true;
    return 0;
}
int emu_save_state_fn(lua_State* l) { return state_command(l, true); }
int emu_load_state_fn(lua_State* l) { return state_command(l, false); }

int emu_symbol(lua_State* l) {
    const Symbol* s = symbols.find(luaL_checkstring(l, 1));
    if (!s) {
        lua_pushnil(l);
        return 1;
    }
    lua_pushinteger(l, s->address);
    if (s->bank >= 0) lua_pushinteger(l, s->bank);
    else lua_pushnil(l);
    return 2;
}

int emu_log(lua_State* l) {
    const int n = lua_gettop(l);
    luaL_Buffer line;
    luaL_buffinit(l, &line);
    for (int i = 1; i <= n; i++) {
        if (i > 1) luaL_addchar(&line, '\t');
        luaL_tolstring(l, i, nullptr);
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    std::printf("%s\n", lua_tostring(l, -1));
    std::fflush(stdout);
    return 0;
}

// Ends the callback at once, and the run after this frame with `code` (the first call's).
int emu_stop(lua_State* l) {
    const lua_Integer code = luaL_optinteger(l, 1, 0);
    luaL_argcheck(l, code >= 0 && code <= 125, 1, "an exit status from 0 to 125");
    tools_stop(int(code));
    lua_pushlightuserdata(l, &stop_marker);
    return lua_error(l);
}

int emu_disassemble(lua_State* l) {
    const MachineDebug& d = need_debug(l);
    const uint16_t a = address_arg(l, 1);
    char text[80];
    const int length = d.disassemble(a, DisasmNames{tools_name_at, nullptr}, text, sizeof text);
    lua_pushstring(l, text);
    lua_pushinteger(l, length);
    return 2;
}

// A watch's Lua function, kept in the registry; called with the address and the value.
void watch_call(void* ctx, int kind, uint16_t address, uint8_t value);

int add_watch(lua_State* l, int kind) {
    const uint16_t a = address_arg(l, 1);
    luaL_checktype(l, 2, LUA_TFUNCTION);
    lua_pushvalue(l, 2);
    const intptr_t ref = luaL_ref(l, LUA_REGISTRYINDEX);
    tools_watch(kind, a, watch_call, reinterpret_cast<void*>(ref));
    return 0;
}
int emu_on_exec(lua_State* l) { return add_watch(l, WATCH_EXEC); }
int emu_on_read(lua_State* l) { return add_watch(l, WATCH_READ); }
int emu_on_write(lua_State* l) { return add_watch(l, WATCH_WRITE); }

int emu_on_break(lua_State* l) {
    luaL_checktype(l, 1, LUA_TFUNCTION);
    lua_pushvalue(l, 1);
    tools_on_break(watch_call, reinterpret_cast<void*>(intptr_t(luaL_ref(l, LUA_REGISTRYINDEX))));
    return 0;
}

// emu.trace(path) starts the trace log there, emu.trace(nil) ends it.
int emu_trace(lua_State* l) {
    if (!trace_to(lua_isnoneornil(l, 1) ? "" : luaL_checkstring(l, 1))) return luaL_error(l, "%s", failure);
    return 0;
}

constexpr luaL_Reg EMU[] = {
    {"on_exec", emu_on_exec},     {"on_read", emu_on_read},
    {"on_write", emu_on_write},   {"on_break", emu_on_break},
    {"trace", emu_trace},
    {"frame", emu_frame},         {"read", emu_read},
    {"read16", emu_read16},       {"write", emu_write},
    {"regs", emu_regs},           {"set_reg", emu_set_reg},
    {"on_frame", emu_on_frame},   {"pad", emu_pad},
    {"screenshot", emu_screenshot}, {"frame_hash", emu_frame_hash},
    {"save_state", emu_save_state_fn}, {"load_state", emu_load_state_fn},
    {"symbol", emu_symbol},       {"log", emu_log},
    {"stop", emu_stop},           {"disassemble", emu_disassemble},
    {nullptr, nullptr},
};

// ---- running the script ---------------------------------------------------------------------

// An error ends the script: headless, the run ends with status 3; in the window it is a
// notice and the game goes on without the script.
void script_error(const char* message) {
    failed = true;
    if (headless_run) {
        std::fprintf(stderr, "%s\n", message);
        tools_stop(3);
    } else {
        emu_report_error("%s", message);
    }
}

// Calls the function on top of the stack; false after an error or a stop.
bool call(int args) {
    if (failed) {
        lua_pop(L, args + 1);
        return false;
    }
    if (lua_pcall(L, args, 0, 0) == LUA_OK) return true;
    if (lua_touserdata(L, -1) == &stop_marker) {
        failed = true;  // stopped: nothing runs after this frame
    } else {
        const char* m = lua_tostring(L, -1);
        script_error(m ? m : "error object is not a string");
    }
    lua_pop(L, 1);
    return false;
}

void on_start() {
    if (!L || failed) return;
    call(0);  // the main chunk, left on the stack by script_open
}

void watch_call(void* ctx, int, uint16_t address, uint8_t value) {
    if (!L || failed) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, lua_Integer(reinterpret_cast<intptr_t>(ctx)));
    lua_pushinteger(L, address);
    lua_pushinteger(L, value);
    call(2);
}

bool on_frame() {
    if (!L || failed) return true;
    state_loaded = false;
    for (std::size_t i = 0; i < frame_callbacks.size() && !failed; i++) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, frame_callbacks[i]);
        call(0);
    }
    return !state_loaded;
}

// Lua's libraries less what reaches outside: os.execute, os.exit (emu.stop ends a run),
// io.popen, C modules; modules load only from the script's own folder.
void sandbox(const std::string& folder) {
    luaL_openlibs(L);
    lua_getglobal(L, "os");
    for (const char* f : {"execute", "exit"}) {
        lua_pushnil(L);
        lua_setfield(L, -2, f);
    }
    lua_pop(L, 1);
    lua_getglobal(L, "io");
    lua_pushnil(L);
    lua_setfield(L, -2, "popen");
    lua_pop(L, 1);
    lua_getglobal(L, "package");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushstring(L, (folder + "/?.lua;" + folder + "/?/init.lua").c_str());
    lua_setfield(L, -2, "path");
    // searchers: keep the preload and Lua-file ones, drop the two for C libraries
    lua_getfield(L, -1, "searchers");
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pop(L, 2);
}

}  // namespace

bool script_open(const std::string& path, bool headless, std::string& error) {
    script_close();
    script_path = path;
    headless_run = headless;
    failed = false;
    L = luaL_newstate();
    if (!L) {
        error = "not enough memory for Lua";
        return false;
    }
    std::error_code ec;
    fs::path folder = fs::absolute(path, ec).parent_path();
    sandbox(folder.string());
    luaL_newlib(L, EMU);
    lua_setglobal(L, "emu");
    if (luaL_loadfilex(L, path.c_str(), "t") != LUA_OK) {
        error = lua_tostring(L, -1);
        script_close();
        return false;
    }
    tools_script_path = path;
    tools_start_callback = on_start;
    tools_frame_callbacks = on_frame;
    return true;
}

void script_close() {
    tools_start_callback = nullptr;
    tools_frame_callbacks = nullptr;
    input.script_pad_bits = input.script_pad2_bits = -1;
    frame_callbacks.clear();
    if (L) lua_close(L);
    L = nullptr;
}

bool script_symbols_load(const std::string& path, std::string& error) {
    if (!symbols.read_file(path, &error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
