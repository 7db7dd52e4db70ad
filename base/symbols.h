// Symbol files of the assemblers and compilers homebrew is written with: ld65's debug file
// (".dbg"), RGBDS ".sym", GBDK/SDCC ".noi", and a plain list of "address name" lines. A
// program's labels are kept with the bank they were linked in, so a name stands for code
// only where that bank is mapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Symbol {
    std::string name;
    uint16_t address = 0;  // as the CPU sees it
    int32_t bank = -1;     // the bank the file gives (RGBDS, GBDK, "BB:AAAA"); -1 for none
    // Where the address lies in the linked output file (ld65 gives each segment's offset);
    // -1 when unknown. The machine turns it into its own bank number.
    int64_t file_offset = -1;
    bool label = true;  // false for a constant (an ld65 equate), named only where no label is
};

class SymbolTable {
public:
    // Files larger than this are refused: no symbol file of a console program comes near.
    static constexpr std::size_t MAX_FILE = 64u << 20;
    static constexpr std::size_t MAX_NAME = 255;

    // Reads a file, its format told from its first line; false with the reason (and the
    // number of the line at fault) in *error, the table then as it was.
    bool read_file(const std::string& path, std::string* error);
    bool read_text(std::string_view text, std::string* error);

    // Gives the symbols that have a file offset and no bank the bank the machine maps that
    // offset from; a result below 0 leaves the bank unknown.
    template <class F>
    void resolve_offsets(F bank_of_offset) {
        for (Symbol& s : symbols_)
            if (s.bank < 0 && s.file_offset >= 0) s.bank = bank_of_offset(s.file_offset);
        index();
    }

    // The first symbol of that name, null when there is none.
    const Symbol* find(std::string_view name) const;
    // The name for an address whose bank as mapped now is `bank`: a label of that bank,
    // then a label with no bank, then a constant; null when none.
    const char* name_at(uint16_t address, int bank) const;

    bool empty() const { return symbols_.empty(); }
    std::size_t size() const { return symbols_.size(); }
    const std::vector<Symbol>& all() const { return symbols_; }
    void clear();

private:
    void index();
    std::vector<Symbol> symbols_;
    std::vector<int32_t> first_at_;  // by address: the first symbol there, -1 for none
    std::vector<int32_t> next_at_;   // the next symbol at the same address
    std::vector<int32_t> by_name_;   // symbol numbers sorted by name, first of a name first
};

// The readers, for tests and the fuzzer; read_text picks one. Each appends to `out` and
// gives false with the reason for the first line it cannot take.
bool symbols_read_ld65(std::string_view text, std::vector<Symbol>& out, std::string* error);
bool symbols_read_noi(std::string_view text, std::vector<Symbol>& out, std::string* error);
bool symbols_read_list(std::string_view text, std::vector<Symbol>& out, std::string* error);
