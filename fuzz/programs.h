// Our own small FAMICOM and GAMEBOY programs, built in memory: they draw, play every sound
// channel, switch banks and write battery RAM, so a few frames of them give the fuzzers
// images, saved states and sound logs that reach deep into each machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An iNES image of `prg` 16 KB banks and one 8 KB CHR bank (none when `chr` is false) for
// mapper 0 to 4; with a 512-byte trainer and battery RAM when asked.
std::vector<uint8_t> fuzz_nes_program(int mapper, int prg, bool chr, bool trainer, bool battery);
// A GAMEBOY cartridge of cartridge type `type` (0 plain, 3 MBC1 with battery RAM, 6 MBC2
// with battery), ROM size code `rom_code` and RAM size code `ram_code`.
std::vector<uint8_t> fuzz_gb_program(int type, int rom_code, int ram_code);
// The GAMEBOY state harness's cartridges, chosen by the input's last byte (a state file's
// loader reads nothing past its last block): MBC1, MBC5, MBC3 with its clock, and the
// colour console.
std::vector<uint8_t> fuzz_gb_state_image(uint8_t selector);
// Our PC-Engine tune (tests/roms/soundlog_tune.s, assembled at build time), the machine
// the PC-Engine state and script harnesses run.
std::vector<uint8_t> fuzz_pce_state_image();
// A whole file; empty when it cannot be read.
std::vector<uint8_t> fuzz_read_file(const std::string& path);
