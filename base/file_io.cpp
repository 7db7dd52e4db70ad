// Files for reading are opened without blocking and kept only when they are regular files;
// files for writing are written through a stdio stream of our own (fopencookie), so that
// every write, flush and close of a save passes one place where a test can make it fail.
#include "base/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/report.h"

FileIo file_io;

namespace {

bool fail_with(int err, const std::string& text) {
    file_io.reason_errno = err;
    file_io.reason = text;
    return false;
}
bool fail_errno(int err) { return fail_with(err, std::strerror(err)); }

ssize_t cookie_write(void* cookie, const char* buf, size_t n) {
    const int fd = *static_cast<int*>(cookie);
    FileIo::Fault& fault = file_io.fault;
    int& last_write_errno = file_io.last_write_errno;
    size_t allowed = n;
    if (fault.at == FILE_FAULT_WRITE) {
        allowed = fault.budget < n ? size_t(fault.budget) : n;
        fault.budget -= allowed;
    }
    for (size_t done = 0; done < allowed;) {
        const ssize_t k = ::write(fd, buf + done, allowed - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            last_write_errno = k < 0 ? errno : ENOSPC;
            fail_errno(last_write_errno);
            errno = last_write_errno;
            return -1;
        }
        done += size_t(k);
    }
    if (allowed < n) {
        last_write_errno = fault.error;
        fail_errno(last_write_errno);
        errno = last_write_errno;
        return -1;
    }
    return ssize_t(n);
}

int cookie_seek(void* cookie, off64_t* pos, int whence) {
    const off64_t at = ::lseek64(*static_cast<int*>(cookie), *pos, whence);
    if (at < 0) return -1;
    *pos = at;
    return 0;
}

int cookie_close(void* cookie) {
    int* fd = static_cast<int*>(cookie);
    int r = ::close(*fd);
    delete fd;
    if (file_io.fault.at == FILE_FAULT_CLOSE) {
        errno = file_io.fault.error;
        r = -1;
    }
    return r;
}

// The stream takes over the descriptor, held in a heap int that cookie_close frees. When no stream
// can be made, the descriptor stays the caller's to close.
FILE* open_cookie_stream(int fd) {
    static const cookie_io_functions_t io = {nullptr, cookie_write, cookie_seek, cookie_close};
    int* cookie = new int(fd);
    FILE* f = fopencookie(cookie, "wb", io);
    if (!f) delete cookie;
    return f;
}

}  // namespace

const char* file_error() { return file_io.reason.c_str(); }
bool file_missing() { return file_io.reason_errno == ENOENT; }
bool file_set_error(int err) { return fail_errno(err); }

FILE* file_open_read(const std::string& path) {
    // O_NONBLOCK lets open() return at once on a named pipe; fstat then tells what it is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fail_errno(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Kept because close() may overwrite errno before the reason is recorded.
        const int err = errno;
        ::close(fd);
        fail_errno(err);
        return nullptr;
    }
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that will be read.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) fail_errno(EISDIR);
        else fail_with(EINVAL, "not a regular file");
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        fail_errno(errno);
        ::close(fd);
    }
    return f;
}

int file_close(FILE* f) {
    if (!f) return 0;
    const bool failed_before = std::ferror(f) != 0;
    const bool flushed = std::fflush(f) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (failed_before) return fail_errno(file_io.last_write_errno ? file_io.last_write_errno : EIO), -1;
    if (!flushed) return fail_errno(flush_errno), -1;
    if (!closed) return fail_errno(errno), -1;
    return 0;
}

// ---- temporary files ------------------------------------------------------------------------
// ".triemu-<host>-<pid>-<6 letters>.tmp" in the target's folder: short whatever the target's
// name, unique to the process (its pid) and to the file (the letters, created with O_EXCL).
// The host is a hash of its name: a pid means nothing on another machine sharing the folder.

namespace {

std::string temp_host() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char* p = name; *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    return hex;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A temporary file of ours that a run left behind when it was killed: our pattern and host,
// a regular file of our user, and its process gone. Another user's, another machine's, or
// one whose process still runs (even under another program now using the pid) is left alone.
bool stale_temp(const std::string& folder, const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    char* end = nullptr;
    const long pid = std::strtol(name + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '-' || std::strlen(end) != 11 || std::strcmp(end + 7, ".tmp") != 0) return false;
    if (pid == long(::getpid())) return false;
    struct stat st;
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Once per folder and process: the stale files cost nothing to keep until then, and a
// folder of many images is not read at every save.
void sweep_stale_temps(const std::string& folder) {
    if (!file_io.swept.insert(folder).second) return;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const std::string prefix = file_temp_prefix();
    while (const dirent* e = ::readdir(d))
        if (stale_temp(folder, e->d_name, prefix)) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
}

}  // namespace

// ---- files kept from replacement -------------------------------------------------------------

namespace {
const char* const KEPT_WHAT[FILE_KEEP_SLOTS] = {"it is the image being played", "it is the input script"};

// Whether `st` is the file kept in `slot`, as that path names it now: a kept file deleted
// meanwhile protects nothing, so a new file that reuses its inode number is no kept file.
bool is_kept(int slot, const struct stat& st) {
    struct stat k;
    const std::string& kept = file_io.kept[slot];
    return !kept.empty() && ::stat(kept.c_str(), &k) == 0 && k.st_dev == st.st_dev && k.st_ino == st.st_ino;
}
}  // namespace

void file_keep(FileKeep slot, const std::string& path) { file_io.kept[slot] = path; }

// ---- whole-file replacement ------------------------------------------------------------------

FileReplace::FileReplace(const std::string& path) : path_(path) {}

// After a commit this leaves the new file alone. After a publish without release it closes the
// stream and keeps the file.
FileReplace::~FileReplace() { discard(); }

bool FileReplace::fail_temp() {
    const int err = errno;
    // the name was never ours to remove: it may be another's file of the same name
    temp_.clear();
    return fail_with(err, std::string("cannot create a temporary file beside it: ") + std::strerror(err));
}

std::string file_temp_prefix() {
    if (file_io.temp_host.empty()) file_io.temp_host = temp_host();
    return ".triemu-" + file_io.temp_host + "-";
}

// A new file beside `target`, created exclusively; its path in `temp`. -1 with errno set.
static int create_temp(const std::string& target, std::string& temp) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string base = folder_of(target) + "/" + file_temp_prefix() + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; attempt++) {
        uint64_t r = 0;
        if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) r = uint64_t(::getpid()) * 2654435761u;
        r += ++file_io.temp_count * 0x9E3779B97F4A7C15ull;
        std::string letters(6, 'a');
        for (char& c : letters) c = LETTERS[r % 62], r /= 62;
        temp = base + letters + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool FileReplace::open() {
    discard();
    target_ = path_;
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
        if (!S_ISREG(st.st_mode)) return fail_with(EINVAL, "not a regular file");
        for (int i = 0; i < FILE_KEEP_SLOTS; i++)
            if (is_kept(i, st)) return fail_with(EPERM, KEPT_WHAT[i]);
        // The rename would replace a file the user has made read-only; honour the mode.
        if (::access(target_.c_str(), W_OK) != 0) return fail_errno(errno);
    }
    file_io.last_write_errno = 0;
    if (file_io.fault.at == FILE_FAULT_CREATE) {
        errno = file_io.fault.error;
        return fail_temp();
    }
    sweep_stale_temps(folder_of(target_));
    fd_ = create_temp(target_, temp_);
    if (fd_ < 0) return fail_temp();
    if (exists) ::fchmod(fd_, st.st_mode & 07777);  // the new file keeps the old one's mode
    if (!(stream_ = open_cookie_stream(fd_))) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
        errno = err;
        return fail_temp();
    }
    return true;
}

bool FileReplace::commit() {
    if (!stream_) return fail_errno(EBADF);
    bool ok = std::ferror(stream_) == 0;
    int err = file_io.last_write_errno ? file_io.last_write_errno : EIO;
    if (ok && std::fflush(stream_) != 0) ok = false, err = errno;
    // on the disk before it takes the old file's name, so a crash leaves one or the other
    if (ok && ::fsync(fd_) != 0) ok = false, err = errno;
    const bool closed = std::fclose(stream_) == 0;
    if (ok && !closed) ok = false, err = errno;
    stream_ = nullptr;
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(temp_.c_str());
        return fail_errno(err);
    }
    renamed_ = true;
    return true;
}

bool FileReplace::publish() {
    if (!stream_) return fail_errno(EBADF);
    int err = file_io.last_write_errno ? file_io.last_write_errno : EIO;
    bool ok = std::ferror(stream_) == 0;
    if (ok && std::fflush(stream_) != 0) ok = false, err = errno;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        discard();
        return fail_errno(err);
    }
    renamed_ = true;
    return true;
}

// Gives the stream away only after a successful publish, otherwise null. Forgetting it here keeps
// the destructor from closing it under the caller.
FILE* FileReplace::release() {
    FILE* f = renamed_ ? stream_ : nullptr;
    if (f) stream_ = nullptr, fd_ = -1;
    return f;
}

// The temporary name is removed only when no rename took place. If open failed before choosing a
// name, temp_ is empty and nothing is unlinked. Clearing the fields makes a second call harmless.
void FileReplace::discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    fd_ = -1;
    if (!renamed_ && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    renamed_ = false;
}

// ---- battery files ---------------------------------------------------------------------------

int file_read_battery(const std::string& path, uint8_t* const* blocks, int count, std::size_t unit,
                      uint8_t* tail, std::size_t tail_size, bool* tail_read) {
    if (tail_read) *tail_read = false;
    FILE* f = file_open_read(path);
    if (!f) {
        if (file_missing()) return 0;  // a first play: the RAM starts zeroed
        // An unreadable file read as missing would be written over with zeros at close.
        emu_report_error("cannot read %s: %s", path.c_str(), file_error());
        return -1;
    }
    // An image named as its own battery file ("game.sav") holds no battery RAM: the RAM starts
    // zeroed, and the write at close fails saying why.
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && is_kept(FILE_KEEP_IMAGE, st)) {
        std::fclose(f);
        return 0;
    }
    std::printf("  Reading %s\n", path.c_str());
    int read = 0;
    std::size_t got = 0;
    while (read < count && (got = std::fread(blocks[read], 1, unit, f)) == unit) read++;
    if (tail && read == count && std::fread(tail, 1, tail_size, f) == tail_size && tail_read) *tail_read = true;
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        emu_report_error("cannot read %s: %s", path.c_str(), std::strerror(err));
        return -1;
    }
    if (read == 0 && count > 0) {
        emu_report_error("cannot read %s: %zu bytes, a battery file holds at least %zu", path.c_str(), got, unit);
        return -1;
    }
    return 0;
}

int file_write_battery(const std::string& path, const uint8_t* const* blocks, int count, std::size_t unit,
                       const uint8_t* tail, std::size_t tail_size, bool at_close) {
    FileReplace file(path);
    bool ok = file.open();
    if (ok) {
        if (at_close) std::printf("  Writing %s\n", path.c_str());
        for (int i = 0; ok && i < count; i++) ok = std::fwrite(blocks[i], 1, unit, file.stream()) == unit;
        if (ok && tail_size) ok = std::fwrite(tail, 1, tail_size, file.stream()) == tail_size;
        ok = ok && file.commit();
    }
    if (!ok && !at_close) return -1;
    if (!ok) {
        std::printf("  ... Failed\n");
        emu_report_error("cannot write %s: %s", path.c_str(), file_error());
        file_io.battery_write_failures++;
        return -1;
    }
    return 0;
}

// ---- fault seam ------------------------------------------------------------------------------

void file_fault_set(FileFault at, int error, uint64_t after_bytes) {
    file_io.fault = FileIo::Fault{at, error, after_bytes};
}

void file_fault_clear() { file_io.fault = FileIo::Fault{}; }
