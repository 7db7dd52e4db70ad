/*
 * Finds the first image in a zip, inflates it into memory and writes it to a new temporary folder,
 * so that a machine can open it as a plain file. The libzip functions are looked up once through
 * dlopen and reached through a table of pointers, which outlives each open. The paths of the
 * current copy sit beside that table and are cleared by archive_release, which archive_extract
 * runs first, so one copy at most is on record. The same calls set and clear the zip's paths in
 * file_io.save_paths.
 */
#include "control/archive.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "base/file_io.h"
#include "base/path.h"

// libzip, loaded at the first zip: linked in, it and the libraries it needs (a crypto library
// among them) cost every run 1.6 MB and a millisecond at the start.
namespace {
// The header's declarations are used only for their types here: decltype does not call or
// reference the functions, so no link against libzip is needed.
struct Libzip {
    decltype(&::zip_open) open;
    decltype(&::zip_close) close;
    decltype(&::zip_error_init_with_code) error_init_with_code;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_fread) fread;
    decltype(&::zip_file_strerror) file_strerror;
    decltype(&::zip_fclose) fclose;
};

// The member's copy, in a folder of its own, removed and forgotten whole at each open
// (archive_release).
struct ArchiveOpen {
    std::string copy_path, copy_folder;
};
// What it adds to ArchiveOpen is carried over: libzip once loaded. Nothing here is saved.
struct Archive : ArchiveOpen {
    Libzip zip{};
    bool tried = false, ready = false;  // the load was tried; it found every function
} archive;
}  // namespace

// Gives the table, or null when the library or one of its functions is missing. The outcome is
// kept, so a failed load is not tried again in this run.
static const Libzip* libzip() {
    Libzip& z = archive.zip;
    if (archive.tried) return archive.ready ? &z : nullptr;
    archive.tried = true;
    void* h = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    bool all = true;
    // Each field brings its own function type, so the cast follows the declaration in zip.h. One
    // missing name makes the whole table unusable.
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
        all &= fn != nullptr;
    };
    get(z.open, "zip_open");
    get(z.close, "zip_close");
    get(z.error_init_with_code, "zip_error_init_with_code");
    get(z.error_strerror, "zip_error_strerror");
    get(z.error_fini, "zip_error_fini");
    get(z.get_num_entries, "zip_get_num_entries");
    get(z.stat_init, "zip_stat_init");
    get(z.stat_index, "zip_stat_index");
    get(z.fopen_index, "zip_fopen_index");
    get(z.strerror, "zip_strerror");
    get(z.fread, "zip_fread");
    get(z.file_strerror, "zip_file_strerror");
    get(z.fclose, "zip_fclose");
    archive.ready = all;
    return archive.ready ? &z : nullptr;
}

bool archive_is_zip(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[4] = {};
    const bool zip = ::read(fd, head, 4) == 4 && head[0] == 'P' && head[1] == 'K' &&
                     ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
    ::close(fd);
    return zip;
}

// Compares the end of the name without regard to case: for "a.GBC" and ".gbc", n - e is 1 and the
// four characters from there match. A name that is nothing but the extension does not count.
static bool is_image_name(const char* name) {
    static const char* const EXTS[] = {".pce", ".nes", ".gb", ".gbc", ".cgb", ".snd"};
    const std::size_t n = std::strlen(name);
    for (const char* ext : EXTS) {
        const std::size_t e = std::strlen(ext);
        if (n <= e) continue;
        bool same = true;
        for (std::size_t i = 0; i < e; i++) same &= std::tolower((unsigned char)name[n - e + i]) == ext[i];
        if (same) return true;
    }
    return false;
}

void archive_release() {
    std::error_code ec;
    // The file goes before its folder, since remove takes only an empty directory. With the error
    // code given, a failed removal does not throw.
    if (!archive.copy_path.empty()) std::filesystem::remove(archive.copy_path, ec);
    if (!archive.copy_folder.empty()) std::filesystem::remove(archive.copy_folder, ec);
    // Assigns the base part alone, so the loaded libzip table and its flags survive.
    static_cast<ArchiveOpen&>(archive) = ArchiveOpen{};
    static_cast<SavePathsOpen&>(file_io.save_paths) = SavePathsOpen{};
}

// Once the old copy is released, a failure at any step leaves save_paths cleared and `member`
// untouched.
bool archive_extract(const std::string& zip, std::string& member, std::string& reason) {
    archive_release();
    const Libzip* lz = libzip();
    if (!lz) {
        reason = "cannot read zip files: libzip.so.4 (Debian's libzip4) is not installed";
        return false;
    }
    int err = 0;
    zip_t* z = lz->open(zip.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        zip_error_t e;
        lz->error_init_with_code(&e, err);
        reason = std::string("not a readable zip (") + lz->error_strerror(&e) + ")";
        lz->error_fini(&e);
        return false;
    }
    // the first image by the zip's own order
    const zip_int64_t count = lz->get_num_entries(z, 0);
    zip_int64_t found = -1;
    zip_stat_t st;
    for (zip_int64_t i = 0; i < count && found < 0; i++) {
        lz->stat_init(&st);
        if (lz->stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        const std::size_t len = std::strlen(st.name);
        if (len == 0 || st.name[len - 1] == '/') continue;  // a folder
        if (is_image_name(st.name)) found = i;
    }
    if (found < 0) {
        lz->close(z);
        reason = "no image in the zip (a .pce, .nes, .gb, .gbc, .cgb or .snd file)";
        return false;
    }
    // The loop stopped at the found entry, so st still describes it. Its name belongs to the open
    // zip and is copied before the close; folders are dropped, "games/a.nes" giving "a.nes".
    const char* slash = std::strrchr(st.name, '/');
    std::string name = slash ? slash + 1 : st.name;
    if (name == "." || name == "..") name = "image";
    const std::size_t n = name.size();
    // "a.gbc" becomes "a.gbc.gb".
    if (n > 4 && (strcasecmp(name.c_str() + n - 4, ".gbc") == 0 || strcasecmp(name.c_str() + n - 4, ".cgb") == 0))
        name += ".gb";  // a GAMEBOY image by its name, as detection knows them
    // Turns down a member by its stated size before inflating anything; the read loop below holds
    // the bound when that size is absent or wrong.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > ARCHIVE_MEMBER_MAX) {
        lz->close(z);
        reason = name + " in the zip is larger than 64 MB";
        return false;
    }
    zip_file_t* f = lz->fopen_index(z, zip_uint64_t(found), 0);
    if (!f) {
        // The message is taken before the close, which frees the zip it comes from.
        reason = std::string("cannot read ") + name + " in the zip: " + lz->strerror(z);
        lz->close(z);
        return false;
    }
    // Inflated up to one byte past the bound, whatever the zip says the size is.
    std::vector<char> data;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t got = lz->fread(f, buf, sizeof buf);
        if (got < 0) {
            reason = std::string("cannot read ") + name + " in the zip: " + lz->file_strerror(f);
            ok = false;
            break;
        }
        if (got == 0) break;
        // Tested before the insert, so data never grows past 67,108,864 bytes; a member of exactly
        // that size passes.
        if (data.size() + std::size_t(got) > ARCHIVE_MEMBER_MAX) {
            reason = name + " in the zip inflates past 64 MB";
            ok = false;
            break;
        }
        data.insert(data.end(), buf, buf + got);
    }
    lz->fclose(f);
    lz->close(z);
    if (!ok) return false;

    std::string folder = std::filesystem::temp_directory_path().string() + "/triemu-zip-XXXXXX";
    // mkdtemp replaces the X's in place, so folder then holds the real name, of a directory only
    // this user can enter.
    if (!::mkdtemp(folder.data())) {
        reason = std::string("cannot make a folder for the image: ") + std::strerror(errno);
        return false;
    }
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // A write may take only part of the data, so `at` moves on by what was taken. An empty member
    // skips the loop and leaves an empty file.
    for (std::size_t at = 0; written && at < data.size();) {
        const ssize_t w = ::write(fd, data.data() + at, data.size() - at);
        if (w <= 0) written = false;
        else at += std::size_t(w);
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    // Recorded before the result is checked, so that archive_release can also remove a partly
    // written copy.
    archive.copy_folder = folder;
    if (fd >= 0) archive.copy_path = path;
    if (!written) {
        // The reason is built before the release, whose file calls can change errno. EIO stands in
        // when a write took nothing and set no error.
        reason = std::string("cannot write the image to ") + folder + ": " + std::strerror(errno ? errno : EIO);
        archive_release();
        return false;
    }
    member = path;
    file_io.save_paths.archive_member = path;
    file_io.save_paths.archive_path = zip;
    return true;
}
