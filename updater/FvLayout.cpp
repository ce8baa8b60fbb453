// The firmware-volume header checks the walkers share, the scan for volumes
// and the walk over a volume's files.
#include "YozFvLayout.h"
#include <cstring>
#include "YozByteFind.h"

const UINT8 kGuidFfs2[16] = {0xD9, 0x54, 0x93, 0x7A, 0x68, 0x04, 0x4A, 0x44,
                             0x81, 0xCE, 0x0B, 0xF6, 0x17, 0xD8, 0x90, 0xDF};
const UINT8 kGuidFfs3[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                             0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};

bool YOZ_FvIsFfs(const UINT8* volume) {
    const UINT8* guid = YOZ_FvHeader(volume)->FileSystemGuid;
    return memcmp(guid, kGuidFfs2, 16) == 0 || memcmp(guid, kGuidFfs3, 16) == 0;
}

UINT16 YOZ_FvHeaderSum(const UINT8* volume, UINT32 words) {
    UINT32 s = 0;
    for (UINT32 i = 0; i < words; ++i) s += static_cast<UINT32>(volume[2 * i] | volume[2 * i + 1] << 8);
    return static_cast<UINT16>(s);
}

bool YOZ_FvLengthsFit(const UINT8* volume, UINT64 room) {
    const YOZ_FV_HEADER* h = YOZ_FvHeader(volume);
    UINT32 headerLength = h->HeaderLength;
    return (headerLength & 1) == 0 && headerLength >= YOZ_FV_MIN_HEADER && h->FvLength >= headerLength &&
           h->FvLength <= room;
}

void YOZ_FvErasedHeader(const UINT8* volume, UINT8 erased[YOZ_FFS_HEADER_SIZE]) {
    memset(erased, (YOZ_FvHeader(volume)->Attributes & YOZ_FV_ERASE_POLARITY) ? 0xFF : 0x00, YOZ_FFS_HEADER_SIZE);
}

// The cursor stands at `offset` when a whole header lies there.
static bool HeaderAt(YOZ_FFS_CURSOR* cursor, UINT32 offset) {
    if (offset >= cursor->FvLength || cursor->FvLength - offset < YOZ_FFS_HEADER_SIZE) return false;
    cursor->Offset = offset;
    cursor->Size = YOZ_FfsFileSize(cursor->Volume + offset);
    return true;
}

bool YOZ_FfsFirstFile(const UINT8* volume, UINT32 fvLength, YOZ_FFS_CURSOR* cursor) {
    cursor->Volume = volume;
    cursor->FvLength = fvLength;
    cursor->Offset = 0;
    cursor->Size = 0;
    return HeaderAt(cursor, YOZ_FvHeader(volume)->HeaderLength);
}

bool YOZ_FfsNextFile(YOZ_FFS_CURSOR* cursor) {
    // A size below a header would stand still.
    if (cursor->Size < YOZ_FFS_HEADER_SIZE) return false;
    UINT32 aligned = YOZ_FfsAlignedSize(cursor->Size);
    if (aligned > cursor->FvLength - cursor->Offset) return false;
    return HeaderAt(cursor, cursor->Offset + aligned);
}

bool YOZ_FfsSizeFits(const YOZ_FFS_CURSOR* cursor, UINT32 least) {
    return cursor->Size >= YOZ_FFS_HEADER_SIZE + least && cursor->Size <= cursor->FvLength - cursor->Offset;
}

static const UINT8 kSignature[4] = {'_', 'F', 'V', 'H'};

void YOZ_FvScanBegin(YOZ_FV_SCAN* scan, const UINT8* buffer, UINT32 start, UINT32 end, bool floorAtWindow) {
    *scan = YOZ_FV_SCAN{buffer, start, end, floorAtWindow, start, start, start, start, 0, false,
                        kSignature, sizeof(kSignature), static_cast<UINT32>(YOZ_FV_SIGNATURE_OFFSET)};
}

void YOZ_FvScanBeginByGuid(YOZ_FV_SCAN* scan, const UINT8* buffer, UINT32 start, UINT32 end, const UINT8* guid) {
    YOZ_FvScanBegin(scan, buffer, start, end, false);
    scan->Key = guid;
    scan->KeyLength = 16;
    scan->KeyOffset = static_cast<UINT32>(offsetof(YOZ_FV_HEADER, FileSystemGuid));
}

// The header rule: a candidate at `volume` with room for its header.
static bool HasRoom(const YOZ_FV_SCAN* scan, UINT32 volume) {
    return volume < scan->End && scan->End - volume >= YOZ_FV_HEADER_ROOM;
}

bool YOZ_FvScanNextWindow(YOZ_FV_SCAN* scan) {
    if (scan->Next >= scan->End) return false;
    scan->Window = scan->Next;
    scan->WindowEnd = scan->End - scan->Window > YOZ_FV_SCAN_WINDOW ? scan->Window + YOZ_FV_SCAN_WINDOW : scan->End;
    scan->Next = scan->WindowEnd;
    scan->From = scan->Window;
    scan->Taken = false;
    return true;
}

bool YOZ_FvScanNextCandidate(YOZ_FV_SCAN* scan) {
    const UINT32 floor = scan->FloorAtWindow ? scan->Window : scan->Start;
    const UINT32 n = scan->KeyLength;
    // A key that starts in the window may end just past it.
    const UINT32 limit = scan->End - scan->WindowEnd > n - 1 ? scan->WindowEnd + n - 1 : scan->End;
    while (!scan->Taken && scan->From < scan->WindowEnd && limit - scan->From >= n) {
        UINT32 key = YOZ_ByteFind(scan->Buffer, limit, scan->From, scan->Key, n);
        if (key == YOZ_BYTEFIND_NONE) return false;
        scan->From = key + n;
        if (key - floor < scan->KeyOffset) continue;
        scan->Volume = key - scan->KeyOffset;
        if (!HasRoom(scan, scan->Volume)) {
            scan->From = scan->WindowEnd;
            return false;
        }
        return true;
    }
    return false;
}

void YOZ_FvScanTake(YOZ_FV_SCAN* scan, UINT32 fvLength) {
    scan->Next = scan->Volume + fvLength;
    scan->Taken = true;
}

void YOZ_FvScanBackBegin(YOZ_FV_SCAN* scan, const UINT8* buffer, UINT32 size, UINT32 before) {
    YOZ_FvScanBegin(scan, buffer, 0, size, false);
    scan->From = before;
}

bool YOZ_FvScanPrevCandidate(YOZ_FV_SCAN* scan) {
    const UINT32 n = scan->KeyLength;
    if (scan->End < n) return false;
    // Keys that start below From and end inside the buffer.
    UINT32 at = scan->From < scan->End - n + 1 ? scan->From : scan->End - n + 1;
    while (at > scan->KeyOffset) {
        --at;
        if (scan->Buffer[at] != scan->Key[0] || memcmp(scan->Buffer + at, scan->Key, n) != 0) continue;
        scan->From = at;
        scan->Volume = at - scan->KeyOffset;
        if (HasRoom(scan, scan->Volume)) return true;
    }
    scan->From = 0;
    return false;
}
