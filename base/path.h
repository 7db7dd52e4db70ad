// Paths of the files beside an image: its state, sound log and battery RAM.
#pragma once

#include <string>

// `path` with the extension of its file name replaced by `ext` (".sta"); appended when
// the file name has none.
std::string emu_derive_path(const std::string& path, const char* ext);
// Where the files kept beside an image go (file_io.save_paths); nothing here is saved in a
// state. The zip's names are reset at each open (archive_release assigns the SavePathsOpen
// section whole); the folder is carried over from game to game.
struct SavePathsOpen {
    // An image opened from inside a zip: its temporary copy (archive_member) stands for the
    // zip (archive_path), whose name the files kept beside it take. Empty otherwise.
    std::string archive_member, archive_path;
};
struct SavePaths : SavePathsOpen {
    std::string folder;  // an input replay's private folder, for the whole replay; empty: none
};

// The files a machine keeps beside its image (state, battery, sound log): emu_derive_path,
// moved into file_io.save_paths.folder when that is set. When the image's folder cannot be written
// they go to the data folder instead, named after the image and its path (emu_data_path),
// unless the file is there beside the image already; one made in the data folder before is
// found there again.
std::string emu_save_path(const std::string& image, const char* ext);
// The start of the names of an image's numbered files (screenshots): the image's path
// without its extension, or its name in the data folder when its folder cannot be written.
std::string emu_save_base(const std::string& image);
// $XDG_DATA_HOME/triemu (an absolute XDG_DATA_HOME only), else ~/.local/share/triemu;
// empty when there is no home folder either.
std::string emu_data_folder();
// The image's file with this extension in the data folder: "game-1a2b3c4d.sta", the eight
// hex digits a hash of the image's whole path, so that games of the same name in other
// folders keep files of their own. Empty when there is no data folder.
std::string emu_data_path(const std::string& image, const char* ext);
// A file's name as a notice shows it: its name alone beside the image, its whole path (the
// home folder as "~") in the data folder.
std::string emu_shown_path(const std::string& path);
