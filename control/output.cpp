// Output files: refused where they would replace an input, written whole or not at all.
#include "control/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "base/file_io.h"
#include "base/path.h"

namespace fs = std::filesystem;

namespace {

// Two paths name one file: the same device and inode where both exist, else the same
// normalised absolute path.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    const fs::path na = fs::absolute(a, ec).lexically_normal();
    const fs::path nb = fs::absolute(b, ec).lexically_normal();
    return !ec && na == nb;
}

const char SOUNDLOG_TAG[] = "KOVA Sound File ";
const char RECORDING_HEADER[] = "# triemu input recording";

// The first bytes of a regular file; empty when it cannot be read.
std::string head_of(const std::string& path, std::size_t n) {
    FILE* f = file_open_read(path);
    if (!f) return {};
    std::string head(n, '\0');
    head.resize(std::fread(head.data(), 1, n, f));
    std::fclose(f);
    return head;
}

}  // namespace

bool output_holds_game(const std::string& path) {
    const std::string head = head_of(path, 17);
    if (head.size() < 17) return false;  // detection opens nothing shorter
    const std::size_t n = path.size();
    const bool gb_name = n >= 2 && (path[n - 2] == 'g' || path[n - 2] == 'G') && (path[n - 1] == 'b' || path[n - 1] == 'B');
    return gb_name || head.compare(0, 4, "NES\x1A") == 0 || head.compare(0, 16, SOUNDLOG_TAG) == 0;
}

std::string output_refusal(const std::string& output, const std::string& image, const std::string& script,
                           bool recording) {
    const struct { std::string path; const char* what; } inputs[] = {
        {image, "the image"},
        {emu_derive_path(image, ".sav"), "the image's battery file"},
        {emu_derive_path(image, ".sta"), "the image's state file"},
        {emu_derive_path(image, ".snd"), "the image's sound log"},
        {script, "the input script"},
    };
    for (const auto& in : inputs)
        if (!in.path.empty() && same_file(output, in.path)) return std::string("it is ") + in.what;
    struct stat st;
    if (::stat(output.c_str(), &st) != 0) return {};
    if (output_holds_game(output)) return "it holds a game or a sound log";
    if (recording && S_ISREG(st.st_mode) && head_of(output, std::strlen(RECORDING_HEADER)) != RECORDING_HEADER)
        return "it exists and is not an input recording";
    return {};
}

bool output_write_with(const std::string& path, bool (*write)(FILE*, void*), void* context) {
    FileReplace file(path);
    if (!file.open()) return false;
    errno = 0;
    if (!write(file.stream(), context)) {
        // a failed write of the stream has given its reason; a writer's own failure its errno
        if (!std::ferror(file.stream())) file_set_error(errno ? errno : EIO);
        return false;
    }
    return file.commit();
}

bool output_write(const std::string& path, const void* data, std::size_t size) {
    struct Bytes { const void* data; std::size_t size; } bytes{data, size};
    return output_write_with(path, [](FILE* f, void* c) {
        const Bytes& b = *static_cast<Bytes*>(c);
        return b.size == 0 || std::fwrite(b.data, 1, b.size, f) == b.size;
    }, &bytes);
}
