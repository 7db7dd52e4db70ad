// The tagged state stream: little-endian fields and bare-text tags on one open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern FILE* state_stream;

int state_read_tag(const char* text);     // 0 on a match; prints "  Error in"/"  Tag Error"
uint8_t state_read_u8();                  // 0xFF when short
uint16_t state_read_u16();                // 0xFFFF when short
uint32_t state_read_u32();                // 0xFFFFFFFF when short
int state_read_block(void* dst, std::size_t len);
int state_write_tag(const char* text);
int state_write_u8(uint32_t v);
int state_write_u16(uint32_t v);
int state_write_u32(uint32_t v);
int state_write_block(const void* src, std::size_t len);

int emu_load_state();
int emu_save_state();
