// A game in a folder the player may not write: its state, battery, sound log and screenshots
// go to the data folder ($XDG_DATA_HOME/triemu) under the image's name and a hash of its
// path, and are read from there the next time; notices show where they went.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/path.h"
#include "tests/support.h"

namespace {

// Sets an environment variable for one scope, and puts the old value back.
struct Env {
    std::string name;
    std::string old;
    bool had;
    Env(const char* n, const std::string& value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        setenv(n, value.c_str(), 1);
    }
    ~Env() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

std::vector<uint8_t> nes_battery_image() {
    std::vector<uint8_t> img(16 + 16384, 0);
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, 1, 0, 0x02};  // one PRG bank, battery RAM
    std::copy(std::begin(head), std::end(head), img.begin());
    return img;
}

TEST(SaveFolder, DataFolderAndItsNames) {
    {
        Env data("XDG_DATA_HOME", "/data/home"), home("HOME", "/home/player");
        EXPECT_EQ(emu_data_folder(), "/data/home/triemu");
        const std::string a = emu_data_path("/cd/game.pce", ".sta"), b = emu_data_path("/cd2/game.pce", ".sta");
        EXPECT_EQ(a.substr(0, 23), "/data/home/triemu/game-");
        EXPECT_EQ(a.size(), std::string("/data/home/triemu/game-12345678.sta").size());
        EXPECT_EQ(a.substr(a.size() - 4), ".sta");
        EXPECT_NE(a, b);  // the same name in another folder
        EXPECT_EQ(emu_data_path("/cd/game.pce", ".sav").substr(0, a.size() - 4), a.substr(0, a.size() - 4));
        EXPECT_EQ(emu_shown_path("/cd/game.sta"), "game.sta");
        EXPECT_EQ(emu_shown_path(a), a);  // outside the home folder: the whole path
    }
    {
        // a relative XDG_DATA_HOME does not count; the home folder's default then
        Env data("XDG_DATA_HOME", "relative"), home("HOME", "/home/player");
        EXPECT_EQ(emu_data_folder(), "/home/player/.local/share/triemu");
        const std::string a = emu_data_path("/cd/game.pce", ".sta");
        EXPECT_EQ(emu_shown_path(a), "~/.local/share/triemu/" + a.substr(a.find_last_of('/') + 1));
    }
}

// The program runs as a user who may not write the games' folders (root ignores file modes:
// it drops to an unprivileged user).
TEST(SaveFolder, AReadOnlyGameFolderKeepsItsFilesInTheDataFolder) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string data = dir.file("data"), home = dir.file("home");
    ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    const std::string script = dir.file("keys"), again = dir.file("again");
    ASSERT_TRUE(write_file(script, std::string("2 0 S\n3 0 O\n6 0 P\n7 0 F12\n")));
    ASSERT_TRUE(write_file(again, std::string("2 0 L\n")));
    for (const std::string& f : {script, again}) ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    std::vector<std::string> images;
    for (const char* folder : {"cd1", "cd2"}) {  // one name, two folders
        const std::string games = dir.file(folder), image = games + "/game.nes";
        ASSERT_EQ(::mkdir(games.c_str(), 0755), 0);
        ASSERT_TRUE(write_file(image, nes_battery_image()));
        ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(games.c_str(), 0555), 0);
        images.push_back(image);
    }
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    auto run = [&](const std::string& keys, const std::string& image, std::string& out) {
        const std::string o = dir.file("out");
        const std::string cmd = "XDG_DATA_HOME='" + data + "' HOME='" + home + "' " + user + "'" TRIEMU_BINARY
                                "' --headless --no-audio --frames 10 --input '" + keys + "' '" + image + "' >'" + o +
                                "' 2>&1 </dev/null";
        const int st = std::system(cmd.c_str());
        const std::vector<uint8_t> b = read_file(o);
        out.assign(b.begin(), b.end());
        return st;
    };
    Env data_env("XDG_DATA_HOME", data);
    std::vector<std::string> states;
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        std::string out;
        EXPECT_EQ(run(script, image, out), 0) << out;
        const std::string sta = emu_data_path(image, ".sta"), sav = emu_data_path(image, ".sav");
        const std::string snd = emu_data_path(image, ".snd"), png = emu_data_path(image, "-1.png");
        ASSERT_EQ(sta.compare(0, data.size() + 8, data + "/triemu/"), 0) << sta;
        EXPECT_NE(out.find("Save State\n  Opening " + sta + "\n"), std::string::npos) << out;
        for (const std::string& f : {sta, sav, snd, png}) EXPECT_TRUE(file_exists(f)) << f << "\n" << out;
        EXPECT_EQ(read_file(sav).size(), 8192u);
        EXPECT_EQ(out.find("Permission denied"), std::string::npos) << out;
        // read from there the next time: the state by L, the battery at the open
        EXPECT_EQ(run(again, image, out), 0) << out;
        EXPECT_NE(out.find("Load State\n  Opening " + sta + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  Reading " + sav + "\n"), std::string::npos) << out;
        states.push_back(sta);
    }
    EXPECT_NE(states[0], states[1]);
    for (const std::string& image : images) {
        const std::string games = image.substr(0, image.find_last_of('/'));
        for (const char* ext : {".sta", ".sav", ".snd"}) EXPECT_FALSE(file_exists(games + "/game" + ext));
        ::chmod(games.c_str(), 0755);
    }
}

}  // namespace
