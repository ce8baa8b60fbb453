// The flash as it was before a failed run, saved whole when the put-back
// cannot finish: a new file of the owner only, in the first directory that
// takes it, under a name of this run alone that no file had when the file
// took it. Two runs that fail at once in one directory get a file each.
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "TKXFile.h"
#include "TKXPhysMem.h"
#include "TKXString.h"
#include "YozPutBack.h"

namespace {

const UINT32 kWritePiece = 0x100000;

// "<dir>/flash-before-run-<date>-<time>-<process>-<random letters>.bin"
// into `path`; false when it does not fit.
bool NameIn(const char* dir, char* path, UINT32 room) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr || strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local) == 0)
        TKX_BoundedCopy(stamp, "0", sizeof(stamp) - 1);
    char letters[7];
    TKX_RandomLetters(letters, sizeof(letters) - 1);
    int n = snprintf(path, room, "%s/flash-before-run-%s-%lu-%s.bin", strcmp(dir, "/") == 0 ? "" : dir, stamp,
                     static_cast<unsigned long>(getpid()), letters);
    return n > 0 && static_cast<UINT32>(n) < room;
}

// Writes the whole flash to a new file in `dir`; its path into `path`. 1
// when committed.
UINT8 SaveIn(const char* dir, YOZ_PUTBACK_SOURCE source, UINT32 size, char* path, UINT32 room) {
    if (!NameIn(dir, path, room)) return 0;
    UINT8* piece = AllocMem(size < kWritePiece ? size : kWritePiece);
    FILE* out = piece != nullptr ? TKX_CreateNewFile(path) : nullptr;
    if (out == nullptr) {
        FreeMem(piece);
        return 0;
    }
    for (UINT32 done = 0; done < size;) {
        UINT32 length = size - done < kWritePiece ? size - done : kWritePiece;
        if (!source(done, length, piece) || TKX_WriteFile(out, done, length, piece) != length) {
            TKX_DiscardNewFile(out);
            FreeMem(piece);
            return 0;
        }
        done += length;
    }
    FreeMem(piece);
    return TKX_CommitNewFileUnderFreeName(out, path, room) == eEID_NO_ERROR ? 1 : 0;
}

}  // namespace

UINT8 YOZ_PutBack_SaveFlash(YOZ_PUTBACK_SOURCE source, UINT32 size, const char* romFile, char* path, UINT32 room) {
    if (source == nullptr || path == nullptr || room == 0) return 0;
    char beside[PATH_MAX], temp[PATH_MAX];
    const char* home = getenv("HOME");
    const char* dirs[] = {
        ".",
        romFile != nullptr && TKX_DirectoryOf(romFile, beside, sizeof(beside)) ? beside : nullptr,
        home != nullptr && home[0] == '/' ? home : nullptr,
        TKX_GetTempDirectory(temp, sizeof(temp)) ? temp : nullptr,
    };
    // Each directory by its absolute path without links or "..", which is
    // the path printed; one reached twice is tried once.
    char tried[sizeof(dirs) / sizeof(dirs[0])][PATH_MAX];
    UINT32 count = 0;
    for (const char* dir : dirs) {
        if (dir == nullptr || realpath(dir, tried[count]) == nullptr) continue;
        bool again = false;
        for (UINT32 i = 0; i < count; ++i) again = again || strcmp(tried[i], tried[count]) == 0;
        if (again) continue;
        if (SaveIn(tried[count++], source, size, path, room)) return 1;
    }
    return 0;
}
