// The flash as it was before a failed run, saved whole when the put-back
// cannot finish: a new file of the owner only in the first directory that
// takes it.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include "TKXFile.h"
#include "TKXPhysMem.h"
#include "TKXString.h"
#include "YozPutBack.h"

namespace {

const UINT32 kWritePiece = 0x100000;

// `dir` + "/" + `name` into `out`; false when it does not fit.
bool Join(const char* dir, const char* name, char* out, UINT32 room) {
    int n = snprintf(out, room, "%s/%s", dir, name);
    return n > 0 && static_cast<UINT32>(n) < room;
}

// The directory of `file` as an absolute path (relative names under `cwd`).
bool DirectoryOf(const char* file, const char* cwd, char* out, UINT32 room) {
    const char* slash = strrchr(file, '/');
    if (slash == nullptr) return false;
    size_t length = slash == file ? 1 : static_cast<size_t>(slash - file);
    char dir[4096];
    if (length >= sizeof(dir)) return false;
    memcpy(dir, file, length);
    dir[length] = '\0';
    if (dir[0] != '/') return Join(cwd, dir, out, room);
    if (length >= room) return false;
    memcpy(out, dir, length + 1);
    return true;
}

// Writes the whole flash to a new file at `path`; 1 when committed.
UINT8 WriteNewFile(const char* path, YOZ_PUTBACK_SOURCE source, UINT32 size) {
    struct stat st;
    if (lstat(path, &st) == 0) return 0;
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
    return TKX_CommitNewFile(out) == eEID_NO_ERROR ? 1 : 0;
}

// A name that is free in `dir`, tried with the run's date and time, then
// with a count behind it.
UINT8 SaveIn(const char* dir, YOZ_PUTBACK_SOURCE source, UINT32 size, char* path, UINT32 room) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr || strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local) == 0)
        TKX_BoundedCopy(stamp, "0", sizeof(stamp) - 1);
    for (int n = 1; n <= 99; ++n) {
        char name[96];
        if (n == 1) snprintf(name, sizeof(name), "flash-before-run-%s.bin", stamp);
        else snprintf(name, sizeof(name), "flash-before-run-%s-%d.bin", stamp, n);
        if (!Join(dir, name, path, room)) return 0;
        struct stat st;
        if (lstat(path, &st) == 0) continue;
        return WriteNewFile(path, source, size);
    }
    return 0;
}

}  // namespace

UINT8 YOZ_PutBack_SaveFlash(YOZ_PUTBACK_SOURCE source, UINT32 size, const char* romFile, char* path, UINT32 room) {
    if (source == nullptr || path == nullptr || room == 0) return 0;
    char cwd[4096];
    bool haveCwd = getcwd(cwd, sizeof(cwd)) != nullptr;
    if (haveCwd && SaveIn(cwd, source, size, path, room)) return 1;
    char beside[4096];
    if (romFile != nullptr && DirectoryOf(romFile, haveCwd ? cwd : ".", beside, sizeof(beside)) &&
        SaveIn(beside, source, size, path, room))
        return 1;
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/' && SaveIn(home, source, size, path, room)) return 1;
    return 0;
}
