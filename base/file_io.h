// Opening and writing the files the player owns: images, state files, battery files and
// sound logs. One place decides that only regular files are read, that a saved file is
// replaced whole or not at all, and why an operation failed; tests reach its failures
// (a full disk, a folder the user may not write) through a fault seam.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "base/path.h"

// The reason of the last failure of a function here, as one short text ("No space left on
// device", "not a regular file").
const char* file_error();
// Sets that reason to strerror(err) (a writer's own failure); returns false.
bool file_set_error(int err);
// Whether that failure was a missing file (an absent state or battery file is no error).
bool file_missing();

// Opens a regular file for reading in byte mode; null for anything else. A named pipe
// would block open() until some writer came, a device or a folder reads no file.
FILE* file_open_read(const std::string& path);

// Closes a stream of FileReplace after release(): 0, or -1 when buffered bytes could not
// be written or the close failed (file_error says why).
int file_close(FILE* f);

// A file written whole or not at all. Bytes go to a temporary file of this process in the
// same folder (file_temp_prefix() + "<pid>-<6 letters>.tmp", created exclusively), which is
// renamed over the path once every byte is written; until then, and after any failure, the
// old file is as it was. A path that is a symbolic link replaces the file it names. The
// first open in a folder removes the temporary files that killed runs of ours left there
// (our user's, from this host, their process gone); any other is left alone.
// Files no FileReplace may replace, by slot: the image that is open (a FAMICOM image named
// "game.sav" is its own battery file) and the input script. An empty path clears the slot.
enum FileKeep { FILE_KEEP_IMAGE, FILE_KEEP_SCRIPT, FILE_KEEP_SLOTS };
void file_keep(FileKeep slot, const std::string& path);

std::string file_temp_prefix();  // ".triemu-<8 hex digits of the host name>-"

class FileReplace {
public:
    explicit FileReplace(const std::string& path);
    ~FileReplace();  // an unfinished temporary file is removed
    FileReplace(const FileReplace&) = delete;
    FileReplace& operator=(const FileReplace&) = delete;

    // Creates the temporary file. False when the path names something that is not a
    // regular file, an existing file the user may not write, or no temporary file can be
    // created beside it.
    bool open();
    FILE* stream() const { return stream_; }
    // Flushes, syncs and closes the temporary file, then renames it over the path.
    bool commit();
    // Flushes and renames, keeping the stream open to append to the file now in place
    // (a recording). The stream then belongs to the caller, to close with file_close.
    bool publish();
    FILE* release();
    // Removes the temporary file; the old one stays.
    void discard();

private:
    bool fail_temp();
    std::string path_, target_, temp_;
    FILE* stream_ = nullptr;
    int fd_ = -1;
    bool renamed_ = false;
};

// Battery files (".sav"), with the progress lines of an open and a close.
// Reads as many whole blocks of `unit` bytes as the file holds, up to `count`, into
// `blocks`, after "  Reading %s". 0 when read or when there is no file; -1 when it holds
// less than one block, is not a regular file or cannot be read (the reason on stderr). The
// image itself (kept by file_keep) is read as no file.
// A tail (a cartridge clock's bytes) follows the blocks: it is read when the file holds
// every block and the whole tail, and *tail_read says whether it was; with no blocks the
// file may be as short as it likes.
int file_read_battery(const std::string& path, uint8_t* const* blocks, int count, std::size_t unit,
                      uint8_t* tail = nullptr, std::size_t tail_size = 0, bool* tail_read = nullptr);
// Replaces the file with `count` blocks of `unit` bytes and the tail, after "  Writing %s".
// -1 when that fails: "  ... Failed", the reason on stderr, and the old file as it was. With
// `at_close` false (a write while the game runs) no line is printed and a failure is neither
// reported nor counted: the caller says why (file_error).
int file_write_battery(const std::string& path, const uint8_t* const* blocks, int count, std::size_t unit,
                       const uint8_t* tail = nullptr, std::size_t tail_size = 0, bool at_close = true);

// Fault seam for tests: from now on every operation of kind `at` on a file opened for
// writing fails with `error` (for writes, once `after_bytes` more bytes have gone out), as a
// full disk or a read-only folder would, until file_fault_clear().
enum FileFault { FILE_FAULT_NONE, FILE_FAULT_CREATE, FILE_FAULT_WRITE, FILE_FAULT_CLOSE };
void file_fault_set(FileFault at, int error, uint64_t after_bytes = 0);
void file_fault_clear();

// The file layer's state, for the whole process: nothing here is saved in a state file or
// reset at an open (the controller sets the image's kept slot at each open) but the zip's
// names in save_paths.
struct FileIo {
    std::string reason;        // file_error(): the reason of the last failure
    int reason_errno = 0;      // its errno, for file_missing()
    int last_write_errno = 0;  // of the last failed write through a stream of ours
    // The fault seam, assigned whole by file_fault_set and file_fault_clear.
    struct Fault {
        FileFault at = FILE_FAULT_NONE;
        int error = 0;
        uint64_t budget = 0;  // bytes a write fault still lets through
    } fault;
    std::string kept[FILE_KEEP_SLOTS];  // by file_keep
    std::string temp_host;              // the host name's hash in file_temp_prefix, made at its first call
    uint64_t temp_count = 0;            // temporary files tried so far
    std::set<std::string> swept;        // folders already cleared of stale temporary files
    // Battery writes that failed since the start: most happen at the close at quit, after
    // the last command, so a headless run reads this for its exit status.
    int battery_write_failures = 0;
    SavePaths save_paths;  // where the files kept beside an image go (base/path.h)
};
extern FileIo file_io;
