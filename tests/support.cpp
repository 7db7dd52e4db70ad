/*
 * Gives the tests scratch folders, whole-file reads and writes, and a way to run the built program
 * through the shell. A run becomes one quoted command line whose stdout is read to its end before
 * the exit status is collected. Captured stderr takes a detour through a file in a TempDir of its
 * own.
 */
#include "tests/support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "triemu-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy. If it
    // fails, path stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote can't be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

ProgramRun run_triemu(const std::vector<std::string>& args, const std::string& cwd, std::string* err) {
    std::string cmd;
    if (!cwd.empty()) cmd.append("cd ").append(quote(cwd)).append(" && ");
    cmd += quote(TRIEMU_BINARY);
    for (const auto& a : args) cmd.append(" ").append(quote(a));
    cmd += " </dev/null";
    std::unique_ptr<TempDir> err_dir;
    if (err) {
        err_dir = std::make_unique<TempDir>();
        cmd += " 2>" + quote(err_dir->file("stderr"));
    }
    ProgramRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // Only the low 8 bits of an exit code survive, so a program returning -1 shows up as 255; -1
    // here means there was no normal exit.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (err) {
        const std::vector<uint8_t> e = read_file(err_dir->file("stderr"));
        err->assign(e.begin(), e.end());
    }
    return r;
}

std::vector<uint8_t> read_file(const std::string& path) {
    // A file that can't be opened reads as empty, just like an empty one.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

bool write_file(const std::string& path, const std::string& text) {
    return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool file_exists(const std::string& path) { return fs::exists(path); }

bool temp_file_left(const std::string& path) {
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent path, so the current folder is searched. With ec, a folder
    // that can't be opened yields no entries and the result is false.
    for (const auto& e : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".triemu-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            return true;
    }
    return false;
}

std::vector<uint8_t> tiny_pce_card(int banks) {
    std::vector<uint8_t> img(std::size_t(banks) * 8192, 0xEA);
    // The branch offset 0xFE is -2, counted from $E002 after the two-byte instruction, which leads
    // back to $E000. The vector's low byte comes first. These writes need banks to be at least 1.
    img[0] = 0x80;  // BRA *
    img[1] = 0xFE;
    img[0x1FFE] = 0x00;
    img[0x1FFF] = 0xE0;
    return img;
}

std::string test_program(const std::string& name) { return std::string(TRIEMU_ROMS_DIR) + "/" + name + ".pce"; }

std::string shared_roms_dir() {
    const char* env = std::getenv("TRIEMU_TEST_ROMS");
    // An empty variable counts as unset.
    const std::string dir = env && *env ? std::string(env) : std::string(TRIEMU_SOURCE_DIR) + "/../shared/roms";
    return fs::is_directory(dir) ? dir : std::string();
}
