// Where a failed run that cannot put its flash back saves the flash as it
// was: the working directory, else beside the ROM file, else the home
// directory; a new file of the owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "E2eHarness.h"
#include "YozPutBack.h"

namespace {

TEST(PutBackFile, TheFirstDirectoryThatTakesANewFileHoldsTheFlash) {
    const std::string cwd = e2e::TempDir("putback-cwd"), beside = e2e::TempDir("putback-rom"),
                      home = e2e::TempDir("putback-home"), rom = beside + "/new.rom";
    e2e::WriteFile(rom, "image");
    // /proc takes no new file, as a read-only directory would not.
    const struct {
        const char* what;
        std::string cwd, rom, home, where;
    } rows[] = {
        {"the working directory", cwd, rom, home, cwd},
        {"beside the ROM file", "/proc", rom, home, beside},
        {"the home directory", "/proc", "/proc/version", home, home},
        {"nowhere", "/proc", "/proc/version", "/proc", ""},
        {"a relative home is not taken", "/proc", "/proc/version", "tmp", ""},
    };
    static std::vector<UINT8> flash(0x130000);
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<UINT8>(i * 7 + (i >> 12));
    YOZ_PUTBACK_SOURCE source = [](UINT32 offset, UINT32 size, UINT8* out) {
        memcpy(out, flash.data() + offset, size);
        return true;
    };
    char was[4096];
    ASSERT_NE(getcwd(was, sizeof(was)), nullptr);
    const char* hadHome = getenv("HOME");
    const std::string keptHome = hadHome != nullptr ? hadHome : "";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = row.where.empty() ? 0 : e2e::DirectoryEntries(row.where).size();
        ASSERT_EQ(chdir(row.cwd.c_str()), 0);
        setenv("HOME", row.home.c_str(), 1);
        char path[4096] = "";
        UINT8 saved = YOZ_PutBack_SaveFlash(source, static_cast<UINT32>(flash.size()), row.rom.c_str(), path, sizeof(path));
        ASSERT_EQ(chdir(was), 0);
        EXPECT_EQ(saved, row.where.empty() ? 0 : 1);
        if (!saved) continue;
        // The full path, of a new file there and nothing else.
        EXPECT_EQ(std::string(path).rfind(row.where + "/flash-before-run-", 0), 0u) << path;
        EXPECT_EQ(e2e::DirectoryEntries(row.where).size(), before + 1);
        EXPECT_EQ(e2e::ReadFile(path), std::string(flash.begin(), flash.end()));
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(unlink(path), 0);
    }
    if (hadHome != nullptr) setenv("HOME", keptHome.c_str(), 1);
    else unsetenv("HOME");
}

}  // namespace
