// Where a failed run that cannot put its flash back saves the flash as it
// was: the working directory, else beside the ROM file, else the home
// directory, else the system's temporary directory; a new file of the owner
// only, under an absolute path without links or "..", that never replaces a
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "E2eHarness.h"
#include "UnitMachine.h"
#include "YozPutBack.h"

namespace {

std::vector<UINT8>& Flash() {
    static std::vector<UINT8> flash;
    if (flash.empty()) {
        flash.resize(0x130000);
        for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<UINT8>(i * 7 + (i >> 12));
    }
    return flash;
}

bool FromFlash(UINT32 offset, UINT32 size, UINT8* out) {
    memcpy(out, Flash().data() + offset, size);
    return true;
}

std::string Real(const std::string& dir) {
    char real[PATH_MAX];
    return realpath(dir.c_str(), real) != nullptr ? real : dir;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs the save with the working directory `cwd` and $HOME `home`.
UINT8 SaveFrom(const std::string& cwd, const std::string& home, const std::string& rom, char* path,
               YOZ_PUTBACK_SOURCE source = FromFlash) {
    char was[4096];
    EXPECT_NE(getcwd(was, sizeof(was)), nullptr);
    const char* hadHome = getenv("HOME");
    const std::string keptHome = hadHome != nullptr ? hadHome : "";
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    setenv("HOME", home.c_str(), 1);
    UINT8 saved = YOZ_PutBack_SaveFlash(source, static_cast<UINT32>(Flash().size()), rom.c_str(), path, 4096);
    EXPECT_EQ(chdir(was), 0);
    if (hadHome != nullptr) setenv("HOME", keptHome.c_str(), 1);
    else unsetenv("HOME");
    return saved;
}

TEST(PutBackFile, TheFirstDirectoryThatTakesANewFileHoldsTheFlash) {
    ASSERT_TRUE(unitmachine::Reset());
    const std::string cwd = e2e::TempDir("putback-cwd"), beside = e2e::TempDir("putback-rom"),
                      home = e2e::TempDir("putback-home"), rom = beside + "/new.rom", tmp = unitmachine::Root("/tmp");
    e2e::WriteFile(rom, "image");
    ASSERT_EQ(mkdir((beside + "/sub").c_str(), 0700), 0);
    // /proc takes no new file, as a read-only directory would not.
    const struct {
        const char* what;
        std::string cwd, rom, home, where;
        mode_t tmpMode;
    } rows[] = {
        {"the working directory", cwd, rom, home, cwd, 01777},
        {"beside the ROM file", "/proc", rom, home, beside, 01777},
        // Named relative to the working directory, through a link and "..".
        {"beside a ROM file named through a link and ..", "/proc", "self/root" + beside + "/sub/../new.rom", home,
         beside, 01777},
        {"the home directory", "/proc", "/proc/version", home, home, 01777},
        {"the temporary directory", "/proc", "/proc/version", "/proc", tmp, 01777},
        {"a relative home is not taken", "/proc", "/proc/version", "tmp", tmp, 01777},
        {"a temporary directory others can empty is not taken", "/proc", "/proc/version", "/proc", "", 0777},
    };
    // A new file an earlier run left half-written in each directory: only the
    // directory the file is saved in is swept.
    const std::string leftover = "/.flash-before-run-1.Ab3dE6gH9jK1.yozmfglnx-incomplete";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(chmod(tmp.c_str(), row.tmpMode), 0);
        for (const std::string& dir : {cwd, beside, home, tmp}) e2e::WriteFile(dir + leftover, "half");
        const size_t before = row.where.empty() ? 0 : e2e::DirectoryEntries(row.where).size();
        char path[4096] = "";
        UINT8 saved = SaveFrom(row.cwd, row.home, row.rom, path);
        for (const std::string& dir : {cwd, beside, home, tmp})
            EXPECT_EQ(Exists(dir + leftover), dir != row.where) << dir;
        EXPECT_EQ(saved, row.where.empty() ? 0 : 1);
        if (!saved) continue;
        // The absolute path, of a new file there and nothing else.
        const std::string name = path;
        const std::string prefix = Real(row.where) + "/flash-before-run-";
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << path;
        EXPECT_EQ(name.find("/../"), std::string::npos) << path;
        // "<date>-<time>-<process>-<6 letters>.bin"
        const std::string tail = name.substr(prefix.size());
        EXPECT_EQ(tail.size(), 15 + 1 + std::to_string(getpid()).size() + 1 + 6 + 4) << tail;
        EXPECT_EQ(tail.compare(16, std::to_string(getpid()).size() + 1, std::to_string(getpid()) + "-"), 0) << tail;
        EXPECT_EQ(e2e::DirectoryEntries(row.where).size(), before) << "the new file in, the leftover out";
        EXPECT_EQ(e2e::ReadFile(path), std::string(Flash().begin(), Flash().end()));
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(unlink(path), 0);
    }
}

// A file (or a link) put at the chosen name while the flash is written is
// never replaced: the file takes the next free name, with the kernel's
// rename that refuses a taken name and where there is none.
std::string s_Cwd, s_Planted, s_PlantedKind;

bool PlantAtTheName(UINT32 offset, UINT32 size, UINT8* out) {
    const std::string suffix = ".yozmfglnx-incomplete";
    for (const std::string& name : e2e::DirectoryEntries(s_Cwd)) {
        if (offset != 0 || name.size() < 1 + 13 + suffix.size() || name.compare(0, 18, ".flash-before-run-") != 0)
            continue;
        // ".<name>.<12 letters><suffix>": the name the new file is for.
        s_Planted = s_Cwd + "/" + name.substr(1, name.size() - 1 - 13 - suffix.size());
        if (s_PlantedKind == "a file") e2e::WriteFile(s_Planted, "planted");
        else if (symlink("/nonexistent", s_Planted.c_str()) != 0) return false;
    }
    return FromFlash(offset, size, out);
}

TEST(PutBackFile, ANamePlantedWhileTheFlashIsWrittenIsNeverReplaced) {
    for (const char* rename : {"rename_noreplace=1", "rename_noreplace=0"}) {
        for (const char* kind : {"a file", "a dangling link"}) {
            SCOPED_TRACE(std::string(rename) + ", " + kind);
            ASSERT_TRUE(unitmachine::Reset({rename}));
            s_Cwd = Real(e2e::TempDir("putback-planted"));
            s_Planted.clear();
            s_PlantedKind = kind;
            char path[4096] = "";
            ASSERT_EQ(SaveFrom(s_Cwd, "/proc", "/proc/version", path, PlantAtTheName), 1);
            ASSERT_FALSE(s_Planted.empty()) << "the new file was written under its own name";
            const std::string stem = s_Planted.substr(0, s_Planted.size() - 4);
            EXPECT_EQ(std::string(path), stem + "-2.bin");
            EXPECT_EQ(e2e::ReadFile(path), std::string(Flash().begin(), Flash().end()));
            struct stat st;
            ASSERT_EQ(lstat(s_Planted.c_str(), &st), 0);
            if (std::string(kind) == "a file") EXPECT_EQ(e2e::ReadFile(s_Planted), "planted");
            else EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(e2e::DirectoryEntries(s_Cwd).size(), 2u) << "the planted name and the saved file";
        }
    }
}

}  // namespace
