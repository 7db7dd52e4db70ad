/*
 * Reads symbol files in three text formats into one table and looks symbols up by name or by
 * address. A file is loaded whole, its first line picks the reader, and the reader fills a list of
 * its own, so a file that fails partway adds nothing to the table. After each successful read the
 * index is built again over all symbols, old and new: a chain for each address and an order sorted
 * by name. Both lookups depend on that index, so symbols must not change without it.
 */
#include "base/symbols.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/file_io.h"

namespace {

// One line at a time, without its line end; `number` counts from 1.
struct Lines {
    std::string_view text;
    std::size_t pos = 0;
    int number = 0;
    bool next(std::string_view& line) {
        // A final newline gives no extra empty line: after "a\n" pos is 2, the size of the text,
        // and the next call ends the walk.
        if (pos >= text.size()) return false;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // The line is a view into text, so what is cut from it is valid only as long as the text
        // is.
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        number++;
        return true;
    }
};

// Gives back false so that a reader can set the reason and leave in one return; error may be null.
bool fail(std::string* error, int line, const char* why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole field as a number: hexadecimal after "0x", "$" or when `hex`, else decimal.
// Values past 32 bits are refused.
bool parse_number(std::string_view s, bool hex, uint64_t& v) {
    // A bare "0x" keeps its prefix and is then refused, as x is no digit in either base.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2), hex = true;
    else if (!s.empty() && s[0] == '$') s.remove_prefix(1), hex = true;
    // Ten digits hold 4294967295, the largest value accepted. Ten hexadecimal digits reach at most
    // 2^40 - 1, so v cannot overflow before the range check at the end. Leading zeros count
    // towards the ten.
    if (s.empty() || s.size() > 10) return false;
    v = 0;
    for (char c : s) {
        const int d = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + unsigned(d);
    }
    return v <= 0xFFFFFFFFu;
}

// Refuses blanks and control characters. The bytes are taken as unsigned, so those from 0x80 up,
// as in UTF-8 names, pass.
bool valid_name(std::string_view n) {
    if (n.empty() || n.size() > SymbolTable::MAX_NAME) return false;
    for (unsigned char c : n)
        if (c <= ' ' || c == 0x7F) return false;
    return true;
}

// ld65: "keyword<TAB>key=value,key=value", values numbers, quoted texts or id lists.
struct Ld65Line {
    // The keyword and the keys are views into the text being read; the values are copies, because
    // unescaping may change them.
    std::string_view keyword;
    std::vector<std::pair<std::string_view, std::string>> fields;
    const std::string* get(std::string_view key) const {
        for (const auto& f : fields)
            if (f.first == key) return &f.second;
        return nullptr;
    }
    // False when the key is absent or its value is not a number; v may then hold part of a value
    // and must not be used.
    bool number(std::string_view key, uint64_t& v) const {
        const std::string* s = get(key);
        return s && parse_number(*s, false, v);
    }
};

// Splits one line at its commas. A false return can leave `out` half filled.
bool split_ld65(std::string_view line, Ld65Line& out) {
    const std::size_t tab = line.find_first_of("\t ");
    if (tab == std::string_view::npos) return false;
    out.keyword = line.substr(0, tab);
    out.fields.clear();
    std::size_t i = tab + 1;
    while (i < line.size()) {
        const std::size_t eq = line.find('=', i);
        if (eq == std::string_view::npos) return false;
        std::string_view key = line.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            // A comma inside quotes belongs to the value, and a backslash takes the next character
            // as it is, so \" does not end the text. A quote left open fails the line.
            for (i++;; i++) {
                if (i >= line.size()) return false;
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size()) i++;
                value += line[i];
            }
            i++;
        } else {
            // Without another comma find gives npos, and min turns that into the end of the line.
            const std::size_t comma = std::min(line.find(',', i), line.size());
            value.assign(line.substr(i, comma - i));
            i = comma;
        }
        out.fields.emplace_back(key, std::move(value));
        if (i < line.size()) {
            if (line[i] != ',') return false;
            i++;
        }
    }
    return true;
}

}  // namespace

// Works in two passes: the lines are gathered first and symbols resolved after the last one, so a
// symbol may refer to a scope or segment that comes later in the file. Lines with other keywords
// are split but otherwise passed over. On failure `out` may already hold some symbols.
bool symbols_read_ld65(std::string_view text, std::vector<Symbol>& out, std::string* error) {
    struct Segment { uint64_t start; int64_t offset; };
    struct Scope { std::string name; int64_t parent; };
    std::map<uint64_t, Segment> segments;
    std::map<uint64_t, Scope> scopes;
    std::vector<Ld65Line> syms;
    std::vector<int> sym_lines;
    Lines lines{text};
    std::string_view line;
    Ld65Line l;
    bool versioned = false;
    while (lines.next(line)) {
        if (trim(line).empty()) continue;
        if (!split_ld65(line, l)) return fail(error, lines.number, "not a line of an ld65 debug file");
        uint64_t id = 0;
        if (l.keyword == "version") {
            uint64_t major = 0;
            if (!l.number("major", major) || major != 2)
                return fail(error, lines.number, "not version 2 of the ld65 debug file");
            versioned = true;
        } else if (!versioned) {
            return fail(error, lines.number, "no version line first");
        } else if (l.keyword == "seg") {
            uint64_t start = 0, offset = 0;
            if (!l.number("id", id) || !l.number("start", start))
                return fail(error, lines.number, "a segment without its id or start");
            // An offset of -1 marks a segment without ooffs; its symbols get no file offset.
            segments[id] = {start, l.number("ooffs", offset) ? int64_t(offset) : -1};
        } else if (l.keyword == "scope") {
            uint64_t parent = 0;
            const std::string* name = l.get("name");
            if (!l.number("id", id) || !name) return fail(error, lines.number, "a scope without its id or name");
            scopes[id] = {*name, l.number("parent", parent) ? int64_t(parent) : -1};
        } else if (l.keyword == "sym") {
            syms.push_back(l);
            // Kept in step with syms, so that an error found in the second pass can still name its
            // line.
            sym_lines.push_back(lines.number);
        }
    }
    if (!versioned) return fail(error, lines.number, "no version line");
    for (std::size_t i = 0; i < syms.size(); i++) {
        const Ld65Line& s = syms[i];
        const std::string* name = s.get("name");
        const std::string* type = s.get("type");
        uint64_t value = 0;
        if (!name || !type) return fail(error, sym_lines[i], "a symbol without its name or type");
        if (*type == "imp" || !s.number("val", value) || value > 0xFFFF) continue;  // imports, far values
        Symbol sym;
        // names of inner scopes as ca65 writes them, "outer::inner::name"
        std::string full = *name;
        uint64_t scope = 0;
        if (s.number("scope", scope)) {
            // Walks outwards, putting each scope's name in front: "loop" in "inner", whose parent
            // is "outer", becomes "outer::inner::loop". An unknown or unnamed scope ends the walk,
            // and so does one without a parent. The limit of 64 stops parents that form a circle.
            for (int depth = 0; depth < 64; depth++) {
                const auto it = scopes.find(scope);
                if (it == scopes.end() || it->second.name.empty()) break;
                full = it->second.name + "::" + full;
                if (it->second.parent < 0) break;
                scope = uint64_t(it->second.parent);
            }
        }
        if (!valid_name(full)) return fail(error, sym_lines[i], "a symbol name that is empty, too long or has blanks");
        sym.name = std::move(full);
        sym.address = uint16_t(value);
        sym.label = *type == "lab";
        uint64_t seg = 0;
        if (s.number("seg", seg)) {
            const auto it = segments.find(seg);
            // The symbol's distance from the segment's start is added to the segment's place in
            // the file: with start 0x8000 and ooffs 16, the value 0x8010 lies at offset 32.
            if (it != segments.end() && it->second.offset >= 0 && value >= it->second.start)
                sym.file_offset = it->second.offset + int64_t(value - it->second.start);
        }
        out.push_back(std::move(sym));
    }
    return true;
}

// GBDK/SDCC: "DEF name 0xBBAAAA", the bank in the bits above 16. Section lengths ("l__")
// and the linker's own names (".") are not addresses.
bool symbols_read_noi(std::string_view text, std::vector<Symbol>& out, std::string* error) {
    Lines lines{text};
    std::string_view line;
    while (lines.next(line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line.substr(0, 4) != "DEF ") return fail(error, lines.number, "not a DEF line");
        line = trim(line.substr(4));
        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) return fail(error, lines.number, "a DEF without its value");
        // The line is trimmed, so the blank found is never its first character and name is not
        // empty, which name[0] below needs.
        const std::string_view name = line.substr(0, blank);
        uint64_t v = 0;
        if (!parse_number(trim(line.substr(blank)), false, v)) return fail(error, lines.number, "a value that is not a number");
        // Skipped only after the value has been parsed, so a bad number fails the file even on a
        // line that would be ignored.
        if (name.substr(0, 3) == "l__" || name[0] == '.') continue;
        if (!valid_name(name)) return fail(error, lines.number, "a symbol name that is too long or has control characters");
        Symbol s;
        s.name.assign(name);
        s.address = uint16_t(v);
        // 0x14000 gives address 0x4000 in bank 1. A value up to 0xFFFF shows no bank and gets -1,
        // so bank 0 cannot be told from none.
        s.bank = v > 0xFFFF ? int32_t(v >> 16) : -1;
        out.push_back(std::move(s));
    }
    return true;
}

// RGBDS ".sym" and plain lists: "[bank:]address name", hexadecimal, ';' or '#' comments.
bool symbols_read_list(std::string_view text, std::vector<Symbol>& out, std::string* error) {
    Lines lines{text};
    std::string_view line;
    while (lines.next(line)) {
        // Either sign cuts the line wherever it stands, even inside a name; with neither, npos
        // keeps the whole line.
        const std::size_t comment = line.find_first_of(";#");
        line = trim(line.substr(0, comment));
        if (line.empty()) continue;
        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) return fail(error, lines.number, "not an address and a name");
        std::string_view where = line.substr(0, blank);
        const std::string_view name = trim(line.substr(blank));
        uint64_t bank = 0, address = 0;
        bool banked = false;
        // Only the first field is searched, so colons in a name such as "a::b" do no harm.
        // "01:4000 main" gives bank 1 and address 0x4000.
        if (const std::size_t colon = where.find(':'); colon != std::string_view::npos) {
            if (!parse_number(where.substr(0, colon), true, bank) || bank > 0xFFFF)
                return fail(error, lines.number, "a bank that is not a number");
            where.remove_prefix(colon + 1);
            banked = true;
        }
        if (!parse_number(where, true, address) || address > 0xFFFF)
            return fail(error, lines.number, "an address that is not a 16-bit number");
        if (!valid_name(name)) return fail(error, lines.number, "a name that is too long or has blanks");
        Symbol s;
        s.name.assign(name);
        s.address = uint16_t(address);
        s.bank = banked ? int32_t(bank) : -1;
        out.push_back(std::move(s));
    }
    return true;
}

// Only the first line decides the format; whatever the other two tests do not match goes to the
// list reader. Empty text succeeds and adds nothing.
bool SymbolTable::read_text(std::string_view text, std::string* error) {
    std::vector<Symbol> add;
    std::string_view first = text.substr(0, text.find('\n'));
    bool ok;
    if (first.substr(0, 8) == "version\t" || first.substr(0, 8) == "version ")
        ok = symbols_read_ld65(text, add, error);
    else if (trim(first).substr(0, 4) == "DEF ")
        ok = symbols_read_noi(text, add, error);
    else
        ok = symbols_read_list(text, add, error);
    if (!ok) return false;
    // Added after the symbols of earlier reads, with duplicates kept; the lookups decide which one
    // wins.
    for (Symbol& s : add) symbols_.push_back(std::move(s));
    index();
    return true;
}

bool SymbolTable::read_file(const std::string& path, std::string* error) {
    FILE* f = file_open_read(path);
    if (!f) {
        if (error) *error = file_error();
        return false;
    }
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Checked before appending, so text never grows past the limit.
        if (text.size() + n > MAX_FILE) {
            std::fclose(f);
            if (error) *error = "larger than 64 MiB";
            return false;
        }
        text.append(buf, n);
    }
    // fread gives 0 both at the end and on an error. The stream has to be asked before it is
    // closed, or a file read in part would pass as complete.
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        if (error) *error = std::strerror(EIO);
        return false;
    }
    return read_text(text, error);
}

// Builds both indexes from nothing. They hold positions in symbols_ rather than pointers, so they
// survive the vector moving its contents, but not a change of order.
void SymbolTable::index() {
    const int32_t n = int32_t(symbols_.size());
    first_at_.assign(0x10000, -1);
    next_at_.assign(std::size_t(n), -1);
    // Running backwards puts each symbol at the head of its chain, so a chain lists symbols in the
    // order they were added. With symbols 2 and 5 at one address, first_at_ gives 2, next_at_[2]
    // gives 5 and next_at_[5] gives -1.
    for (int32_t i = n - 1; i >= 0; i--) {
        next_at_[std::size_t(i)] = first_at_[symbols_[std::size_t(i)].address];
        first_at_[symbols_[std::size_t(i)].address] = i;
    }
    by_name_.resize(std::size_t(n));
    for (int32_t i = 0; i < n; i++) by_name_[std::size_t(i)] = i;
    // Stable, so that equal names stay in the order they were added and find gives the earliest.
    std::stable_sort(by_name_.begin(), by_name_.end(), [this](int32_t a, int32_t b) {
        return symbols_[std::size_t(a)].name < symbols_[std::size_t(b)].name;
    });
}

const Symbol* SymbolTable::find(std::string_view name) const {
    const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, [this](int32_t a, std::string_view n) {
        return std::string_view(symbols_[std::size_t(a)].name) < n;
    });
    if (it == by_name_.end() || symbols_[std::size_t(*it)].name != name) return nullptr;
    // Points into symbols_, so it must not be kept across another read or a clear.
    return &symbols_[std::size_t(*it)];
}

const char* SymbolTable::name_at(uint16_t address, int bank) const {
    // Empty until the first successful read and again after clear; indexing it then would be out
    // of bounds.
    if (first_at_.empty()) return nullptr;
    const Symbol* best = nullptr;
    int best_rank = 3;
    // The lowest rank wins: a label of the bank asked for (0), a label without a bank (1), then a
    // symbol that is not a label, whatever its bank (2). A label of another bank is passed over.
    // For bank 2, a label in bank 1 loses even to a plain constant.
    for (int32_t i = first_at_[address]; i >= 0; i = next_at_[std::size_t(i)]) {
        const Symbol& s = symbols_[std::size_t(i)];
        int rank;
        if (!s.label) rank = 2;
        else if (s.bank < 0) rank = 1;
        else if (s.bank == bank) rank = 0;
        else continue;
        // Strictly less, so among equals the symbol added first stays.
        if (rank < best_rank) best = &s, best_rank = rank;
        if (rank == 0) break;
    }
    return best ? best->name.c_str() : nullptr;
}

// The indexes go with the symbols, or their positions would lead past the end of the empty list.
void SymbolTable::clear() {
    symbols_.clear();
    first_at_.clear();
    next_at_.clear();
    by_name_.clear();
}
