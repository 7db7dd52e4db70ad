// Images inside a zip: the first member whose name ends in .pce, .nes, .gb, .gbc, .cgb or
// .snd is copied to a private temporary file, which the machine opens as if it were the
// image; the files kept beside the image are named after the zip (file_io.save_paths.archive_path).
#pragma once

#include <cstdint>
#include <string>

// Largest member taken: far past any image (a FAMICOM image of 255 PRG and 255 CHR banks
// is under 6 MB), and bounds what a hostile zip can make us write.
constexpr uint64_t ARCHIVE_MEMBER_MAX = 64ull << 20;

// True when the file starts as a zip does ("PK" 3 4, or "PK" 5 6 for an empty one).
bool archive_is_zip(const std::string& path);
// Copies the zip's first image to a temporary file and gives its path in `member` (named as
// the member is, so that detection sees its name; a .gbc or .cgb name ends in "gb" too);
// false with `reason` set when the zip cannot be read, holds no image, or its image is
// larger than ARCHIVE_MEMBER_MAX. The copy stays until archive_release.
bool archive_extract(const std::string& zip, std::string& member, std::string& reason);
// Removes the copy (the machine has read it); nothing when there is none.
void archive_release();
