// The file hub: every file the program reads is read whole into one buffer
// on its first query and shared by every later query of the same path.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include "HuxCoreHooks.h"
#include "TKXFile.h"
#include "TKXPhysMem.h"

TKXFileHubList FileHubList;

void InitializeFileHub() {
    FileHubList.init();
    CleanUpFileHubHook = CleanUpFileHub;
}

static FILE_HUB_ITEM* FindFileHubItem(const char* path) {
    for (unsigned long i = 0; i < FileHubList.size(); ++i) {
        FILE_HUB_ITEM* item = FileHubList[i];
        if (strcmp(item->name, path) == 0) return item;
    }
    return nullptr;
}

// The size of the open stream; TKX_FILE_SIZE_UNKNOWN when it cannot be had.
static UINT64 StreamSize(FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || st.st_size < 0) return TKX_FILE_SIZE_UNKNOWN;
    return static_cast<UINT64>(st.st_size);
}

// Reads the whole file into a new buffer with one zero byte after it: one
// open, the open stream sized and checked, at most that size read, and a
// file that has more by then (it grew, or was rewritten) refused.
static ENUM_ERR_ID ReadWholeFile(const char* path, TKX_FILE_SIZE_CHECK check, UINT8** data, UINT32& size) {
    FILE* stream = TKX_OpenRegularFile(path);
    if (stream == nullptr) return eEID_OPEN_IN_FILE;
    const UINT64 length = StreamSize(stream);
    ENUM_ERR_ID status = length == TKX_FILE_SIZE_UNKNOWN ? eEID_READ_FILE : eEID_NO_ERROR;
    if (status == eEID_NO_ERROR && check != nullptr) status = check(path, length);
    if (status == eEID_NO_ERROR && length > TKX_WHOLE_FILE_LARGEST) status = eEID_READ_FILE;
    if (status != eEID_NO_ERROR) {
        fclose(stream);
        return status;
    }
    const UINT32 n = static_cast<UINT32>(length);
    UINT8* buffer = AllocMem(n + 1);
    if (buffer == nullptr) {
        fclose(stream);
        return eEID_MEM_ALLOC;
    }
    bool whole = TKX_ReadFile(stream, 0, n, buffer) == n && fgetc(stream) == EOF && !ferror(stream);
    fclose(stream);
    if (!whole) {
        FreeMem(buffer);
        return eEID_READ_FILE;
    }
    *data = buffer;
    size = n;
    return eEID_NO_ERROR;
}

ENUM_ERR_ID QueryFileHub(const char* path, UINT8** data, UINT32& size, TKX_FILE_SIZE_CHECK check) {
    if (path == nullptr) return eEID_OPEN_IN_FILE;
    FILE_HUB_ITEM* found = FindFileHubItem(path);
    if (found != nullptr) {
        ENUM_ERR_ID status = check != nullptr ? check(path, found->size) : eEID_NO_ERROR;
        if (status != eEID_NO_ERROR) return status;
        *data = found->data;
        size = found->size;
        return eEID_NO_ERROR;
    }
    UINT8* buffer = nullptr;
    UINT32 length = 0;
    ENUM_ERR_ID status = ReadWholeFile(path, check, &buffer, length);
    if (status != eEID_NO_ERROR) return status;

    size_t nameLength = strlen(path);
    char* name = reinterpret_cast<char*>(AllocMem(static_cast<UINT32>(nameLength + 1)));
    if (name == nullptr) {
        FreeMem(buffer);
        return eEID_MEM_ALLOC;
    }
    memcpy(name, path, nameLength + 1);
    FileHubList.push_back(new FILE_HUB_ITEM{name, buffer, length});
    *data = buffer;
    size = length;
    return eEID_NO_ERROR;
}

void CleanUpFileHub() {
    for (unsigned long i = 0; i < FileHubList.size(); ++i) {
        FILE_HUB_ITEM* item = FileHubList[i];
        FreeMem(item->name);
        FreeMem(item->data);
        delete item;
    }
    FileHubList.clear();
}
