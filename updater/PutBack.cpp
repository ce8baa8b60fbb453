// The put-back of a failed run: what it notes while the run changes the
// flash, and the pass that writes the old bytes back at the run's end.
#include "YozPutBack.h"
#include <cstring>
#include "FirmwareWrites.h"
#include "FlashBlock.h"
#include "FlashLibHooks.h"
#include "RomInfo.h"
#include "TKXOutput.h"
#include "TKXPhysMem.h"
#include "TKXRunEnd.h"
#include "TKXSignal.h"
#include "YozFlash.h"
#include "YozGlobal.h"
#include "YozRomFile.h"
#include "YozSysRom.h"

namespace {

// What the run did to a block of the table, and where its old bytes are.
enum BlockState : UINT8 {
    kUntouched = 0,
    kCopyHolds,   // changed; the copy holds its old bytes
    kKeptAside,   // changed; its old bytes were read just before and kept aside
    kUnknown,     // changed; its old bytes could not be had
};

struct Area {
    UINT32 Address;
    UINT32 Size;
    const YOZ_PUTBACK_ROUTE* Route;
    UINT8 Known;   // its old bytes are in the copy, or kept aside
    UINT8* Aside;  // its old bytes, where the run has no copy
};

UINT32 s_Blocks = 0;          // entries of the state tables (the block table's count)
UINT8* s_State = nullptr;     // one BlockState a block
UINT8** s_Aside = nullptr;    // the old bytes kept aside, a block
UINT64* s_Hash = nullptr;     // each block of the copy as it was read
UINT8 s_CopyRead = 0;         // s_Hash holds the copy's blocks
Area* s_Areas = nullptr;
UINT32 s_AreaCount = 0, s_AreaRoom = 0;
UINT8 s_Armed = 0;            // a run is on (the engine used on its own notes nothing)
UINT8 s_Restoring = 0;        // the pass runs: its own requests are not noted
UINT8 s_Closed = 0;           // the run is complete or was put back
UINT8 s_Kept = 0;             // a step after the update that holds no machine data failed

UINT32 TableCount() { return gpFlashInfo != nullptr ? gpFlashInfo->BlockCount : 0; }

// The copy of the whole flash the run read, or null.
UINT8* Copy() { return YOZ_SysRomLoadOK ? YOZ_pSystembuff : nullptr; }

// Block i's range, when it lies inside the part.
bool BlockRange(UINT32 i, UINT32* start, UINT32* size) {
    const sBlockInfo& b = gpFlashInfo->Blocks[i];
    *start = b.StartAddress;
    *size = b.BlockSize;
    return b.BlockSize != 0 && static_cast<UINT64>(b.StartAddress) + b.BlockSize <= gRomSize;
}

void FreeTables() {
    for (UINT32 i = 0; s_Aside != nullptr && i < s_Blocks; ++i) FreeMem(s_Aside[i]);
    FreeMem(s_State);
    FreeMem(reinterpret_cast<UINT8*>(s_Aside));
    FreeMem(reinterpret_cast<UINT8*>(s_Hash));
    for (UINT32 n = 0; n < s_AreaCount; ++n) FreeMem(s_Areas[n].Aside);
    FreeMem(reinterpret_cast<UINT8*>(s_Areas));
    s_State = nullptr;
    s_Aside = nullptr;
    s_Hash = nullptr;
    s_Areas = nullptr;
    s_Blocks = s_AreaCount = s_AreaRoom = 0;
    s_CopyRead = 0;
}

// The tables for the block table as it is; false without one or memory.
bool Prepare() {
    UINT32 count = TableCount();
    if (count == 0) return false;
    if (s_Blocks == count) return true;
    if (s_Blocks != 0) return false;
    s_State = AllocMem(count);
    s_Aside = reinterpret_cast<UINT8**>(AllocMem(count * sizeof(UINT8*)));
    s_Hash = reinterpret_cast<UINT64*>(AllocMem(count * sizeof(UINT64)));
    if (s_State == nullptr || s_Aside == nullptr || s_Hash == nullptr) {
        FreeTables();
        return false;
    }
    s_Blocks = count;
    return true;
}

// A hash of a block, four lanes of words multiplied in turn so that it keeps
// pace with memory; it tells a block the run changed in the copy from one
// it did not, not a forgery.
UINT64 Hash(const UINT8* data, UINT32 size) {
    const UINT64 kMul = 0x9E3779B185EBCA87ull;
    UINT64 a = kMul, b = ~kMul, c = kMul >> 1, d = ~kMul >> 1, w0, w1, w2, w3;
    UINT32 at = 0;
    for (; at + 32 <= size; at += 32) {
        memcpy(&w0, data + at, 8);
        memcpy(&w1, data + at + 8, 8);
        memcpy(&w2, data + at + 16, 8);
        memcpy(&w3, data + at + 24, 8);
        a = (a ^ w0) * kMul;
        b = (b ^ w1) * kMul;
        c = (c ^ w2) * kMul;
        d = (d ^ w3) * kMul;
    }
    UINT64 h = size;
    const UINT64 lanes[] = {a, b, c, d};
    for (UINT64 lane : lanes) h = (h ^ (lane >> 29) ^ lane) * kMul;
    for (; at < size; ++at) h = (h ^ data[at]) * kMul;
    return h ^ (h >> 31);
}

bool CopyHolds(UINT32 i, UINT32 start, UINT32 size) {
    return s_CopyRead && Copy() != nullptr && Hash(Copy() + start, size) == s_Hash[i];
}

// The block's bytes read from the flash, agreeing in two reads of three.
UINT8* ReadAside(UINT32 start, UINT32 size) {
    UINT8* first = AllocMem(size);
    UINT8* second = AllocMem(size);
    bool agreed = false;
    if (first != nullptr && second != nullptr && ReadBlk(start, size, first, nullptr)) {
        for (int read = 0; read < 2 && !agreed; ++read)
            agreed = ReadBlk(start, size, second, nullptr) && memcmp(first, second, size) == 0;
    }
    FreeMem(second);
    if (agreed) return first;
    FreeMem(first);
    return nullptr;
}

void Touch(UINT32 i) {
    if (s_State[i] != kUntouched) return;
    UINT32 start = 0, size = 0;
    if (!BlockRange(i, &start, &size)) {
        s_State[i] = kUnknown;
        return;
    }
    if (CopyHolds(i, start, size)) {
        s_State[i] = kCopyHolds;
        return;
    }
    // A run that has not read the whole flash (2+2 mode) reads each block
    // just before its first change.
    s_Aside[i] = s_CopyRead || s_Armed ? ReadAside(start, size) : nullptr;
    s_State[i] = s_Aside[i] != nullptr ? kKeptAside : kUnknown;
}

ENUM_ERR_ID PutBackAtRunEnd();

// The end is on the list from the run's start (YOZ_PutBack_Reset).
void Noted() { TKX_RunEndRaise(PutBackAtRunEnd); }

// ---- The pass ----

// Addresses of what still differs after the pass.
struct Differing {
    UINT32* At = nullptr;
    UINT32 Count = 0;
    UINT32 Room = 0;
};

void AddDiffering(Differing& d, UINT32 address) {
    if (d.Count == d.Room) {
        UINT32 room = d.Room == 0 ? 16 : d.Room * 2;
        UINT32* grown = reinterpret_cast<UINT32*>(AllocMem(room * sizeof(UINT32)));
        if (grown == nullptr) return;
        if (d.At != nullptr) memcpy(grown, d.At, d.Count * sizeof(UINT32));
        FreeMem(reinterpret_cast<UINT8*>(d.At));
        d.At = grown;
        d.Room = room;
    }
    d.At[d.Count++] = address;
}

// The copy becomes the flash as it was: the bytes kept aside go back into
// it, and a block whose copy changed after its first change is unknown.
void MendCopy() {
    UINT8* copy = Copy();
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        UINT32 start = 0, size = 0;
        if (s_State[i] == kUntouched || s_State[i] == kUnknown || !BlockRange(i, &start, &size)) continue;
        if (s_State[i] == kKeptAside && copy != nullptr) memcpy(copy + start, s_Aside[i], size);
        if (s_State[i] == kCopyHolds && !CopyHolds(i, start, size)) s_State[i] = kUnknown;
    }
}

// The block reads back as `old`, else is erased, written and verified.
bool BlockAsItWas(UINT32 start, UINT32 size, const UINT8* old, UINT8* scratch) {
    if (ReadBlk(start, size, scratch, nullptr) && memcmp(scratch, old, size) == 0) return true;
    return YOZ_Flash_RewriteBlock(old, start, size) == eEID_NO_ERROR;
}

// The same for an area, through its own requests, each step with the
// engine's tries and the repair after a failed one.
bool AreaAsItWas(const Area& a, UINT8* old) {
    const YOZ_PUTBACK_ROUTE& r = *a.Route;
    if (r.Verify(a.Address, a.Size, old, nullptr)) return true;
    UINT32 tries = YOZ_FlashReTryCnt != 0 ? YOZ_FlashReTryCnt : 1;
    bool erased = false, written = false;
    for (UINT32 t = 0; t < tries && !erased; ++t) erased = r.Erase(a.Address, a.Size, nullptr) != 0;
    for (UINT32 t = 0; erased && t < tries && !written; ++t) {
        written = r.Write(a.Address, a.Size, old, nullptr) != 0;
        if (!written) r.Erase(a.Address, a.Size, nullptr);
    }
    for (UINT32 t = 0; written && t < tries; ++t) {
        if (r.Verify(a.Address, a.Size, old, nullptr)) return true;
        r.Erase(a.Address, a.Size, nullptr);
        r.Write(a.Address, a.Size, old, nullptr);
    }
    return false;
}

void PutBackBlocksAndAreas(Differing& differing) {
    UINT8* copy = Copy();
    UINT32 total = s_AreaCount, done = 0, largest = 0;
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        if (s_State[i] == kUntouched) continue;
        ++total;
        largest = gpFlashInfo->Blocks[i].BlockSize > largest ? gpFlashInfo->Blocks[i].BlockSize : largest;
    }
    UINT8* scratch = AllocMem(largest != 0 ? largest : 1);
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        if (s_State[i] == kUntouched) continue;
        UINT32 start = 0, size = 0;
        bool inside = BlockRange(i, &start, &size);
        YOZ_PutBackProgress(gpFlashInfo->Blocks[i].StartAddress, done++, total);
        const UINT8* old = s_State[i] == kKeptAside && copy == nullptr ? s_Aside[i] : copy != nullptr ? copy + start : nullptr;
        bool ok = inside && s_State[i] != kUnknown && old != nullptr && scratch != nullptr &&
                  BlockAsItWas(start, size, old, scratch);
        if (!ok) AddDiffering(differing, gpFlashInfo->Blocks[i].StartAddress);
    }
    FreeMem(scratch);
    for (UINT32 n = 0; n < s_AreaCount; ++n) {
        const Area& a = s_Areas[n];
        YOZ_PutBackProgress(a.Address, done++, total);
        UINT8* old = a.Aside != nullptr ? a.Aside : copy != nullptr ? copy + a.Address : nullptr;
        if (!a.Known || old == nullptr || !AreaAsItWas(a, old)) AddDiffering(differing, a.Address);
    }
    YOZ_PutBackProgress(0, total, total);
}

void SayFirmwareWrote(UINT8 writes) {
    if (writes != 0) TKX_EndProgressLine();
    if (writes & FLASH_FW_WRITES_SIGNED)
        WriteOut(" - The flash may be partly updated: under secure flash the firmware writes only the signed image, so "
                 "this program cannot put the old one back. Run the same command with the same signed file again.\n");
    if (writes & FLASH_FW_WRITES_ME)
        WriteOut(" - The ME area may be partly updated: the firmware writes it itself, so this program cannot put it "
                 "back. Run the same command with the same file again.\n");
    if (writes & FLASH_FW_WRITES_EC)
        WriteOut(" - The EC's own ROM may be partly updated, and this program cannot put it back. Run the same command "
                 "with the same EC file again.\n");
}

// Bytes of the flash as it was before the run: the copy's; without it, the
// bytes kept aside of the blocks the run changed and the flash's own of the
// others. False where they cannot be had.
bool FlashAsItWas(UINT32 offset, UINT32 size, UINT8* out) {
    if (Copy() != nullptr) {
        memcpy(out, Copy() + offset, size);
        return true;
    }
    UINT64 end = static_cast<UINT64>(offset) + size;
    for (UINT64 at = offset; at < end;) {
        UINT32 i = 0;
        while (i < s_Blocks && !(gpFlashInfo->Blocks[i].StartAddress <= at &&
                                 at < static_cast<UINT64>(gpFlashInfo->Blocks[i].StartAddress) + gpFlashInfo->Blocks[i].BlockSize))
            ++i;
        if (i == s_Blocks) return false;
        const sBlockInfo& b = gpFlashInfo->Blocks[i];
        UINT64 blockEnd = static_cast<UINT64>(b.StartAddress) + b.BlockSize;
        UINT32 length = static_cast<UINT32>((blockEnd < end ? blockEnd : end) - at);
        UINT8* to = out + (at - offset);
        if (s_State[i] == kKeptAside) memcpy(to, s_Aside[i] + (at - b.StartAddress), length);
        else if (s_State[i] != kUntouched || !ReadBlk(static_cast<UINT32>(at), length, to, nullptr)) return false;
        at += length;
    }
    return true;
}

void SayNotPutBack(const Differing& differing) {
    WriteOut(" - The flash could not be put back as it was before the run; these blocks still differ:\n");
    for (UINT32 i = 0; i < differing.Count; ++i) WriteOut("   0x%08lX\n", static_cast<unsigned long>(differing.At[i]));
    char path[4096];
    if (YOZ_PutBack_SaveFlash(FlashAsItWas, gRomSize, YOZ_pFileName, path, sizeof(path))) {
        WriteOut(" - The flash as it was before the run is saved in the file:\n%s\n", path);
    } else {
        WriteOut(" - The flash as it was before the run could not be saved to a file.\n");
    }
    WriteOut(" - WARNING: do not power off or restart this machine before its flash is written again.\n");
}

void PutBack() {
    s_Restoring = 1;
    // The interface is open for the whole run, but for a step that closed it.
    bool opened = !SmiFlashIsEnabled() && EnableFlashIfc() == eEID_NO_ERROR;
    MendCopy();
    TKX_EndProgressLine();
    Differing differing;
    PutBackBlocksAndAreas(differing);
    if (opened) CleanFlashIfc();
    if (differing.Count == 0) WriteOut(" - The flash is as it was before the run: every block the run changed was put back.\n");
    else SayNotPutBack(differing);
    FreeMem(reinterpret_cast<UINT8*>(differing.At));
    s_Restoring = 0;
}

bool AnyChanged() {
    if (s_AreaCount != 0) return true;
    for (UINT32 i = 0; i < s_Blocks; ++i)
        if (s_State[i] != kUntouched) return true;
    return false;
}

ENUM_ERR_ID PutBackAtRunEnd() {
    if (s_Closed || s_Kept) return eEID_NO_ERROR;
    s_Closed = 1;
    if (TKX_RunStands()) return eEID_NO_ERROR;
    UINT8 writes = FLASH_FirmwareWrites();
    // Under secure flash the program's own block requests wrote only what the
    // firmware allowed; the old bytes are refused there.
    if (AnyChanged() && !(writes & FLASH_FW_WRITES_SIGNED)) PutBack();
    else if (!AnyChanged()) writes = static_cast<UINT8>(writes & ~FLASH_FW_WRITES_SIGNED);
    SayFirmwareWrote(writes);
    return eEID_NO_ERROR;
}

}  // namespace

ENUM_ERR_ID YOZ_PutBack_Reset() {
    FreeTables();
    s_Armed = 1;
    s_Restoring = 0;
    s_Closed = 0;
    s_Kept = 0;
    // On the list from the run's start, for what the firmware writes itself;
    // each change the program makes moves it to the top, above the ends of
    // what the run started before it (an ME update the pieces go back in).
    return TKX_RunEndPush(PutBackAtRunEnd);
}

void YOZ_PutBack_CopyRead(const UINT8* copy, UINT32 size) {
    if (copy == nullptr || !Prepare()) return;
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        UINT32 start = 0, length = 0;
        if (BlockRange(i, &start, &length) && static_cast<UINT64>(start) + length <= size) s_Hash[i] = Hash(copy + start, length);
    }
    s_CopyRead = 1;
}

ENUM_ERR_ID FlashLibBeforeOperation_PutBack(UINT32 Operation, UINT32 Offset, UINT32 Size, void*, CallBackFn_T) {
    if (s_Restoring || s_Closed || (Operation != SMI_CMD_ERASE_FLASH && Operation != SMI_CMD_WRITE_FLASH))
        return eEID_NO_ERROR;
    if (!Prepare()) return eEID_NO_ERROR;
    UINT64 from = Offset, to = from + (Size != 0 ? Size : 1);
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        const sBlockInfo& b = gpFlashInfo->Blocks[i];
        if (from < static_cast<UINT64>(b.StartAddress) + b.BlockSize && to > b.StartAddress) Touch(i);
    }
    Noted();
    return eEID_NO_ERROR;
}

bool YOZ_PutBack_Uniform(const UINT8* data, UINT32 size) {
    for (UINT32 i = 1; i < size; ++i)
        if (data[i] != data[0]) return false;
    return true;
}

void YOZ_PutBack_TakeArea(UINT32 address, UINT32 size, const YOZ_PUTBACK_ROUTE* route) {
    if (s_Restoring || s_Closed || route == nullptr || size == 0) return;
    if (s_AreaCount == s_AreaRoom) {
        UINT32 room = s_AreaRoom == 0 ? 64 : s_AreaRoom * 2;
        Area* grown = reinterpret_cast<Area*>(AllocMem(room * sizeof(Area)));
        if (grown == nullptr) return;
        if (s_Areas != nullptr) memcpy(grown, s_Areas, s_AreaCount * sizeof(Area));
        FreeMem(reinterpret_cast<UINT8*>(s_Areas));
        s_Areas = grown;
        s_AreaRoom = room;
    }
    Area a{address, size, route, 0, nullptr};
    UINT8* copy = Copy();
    if (copy == nullptr) {
        // No copy of the flash: the piece's own read back, kept aside.
        a.Aside = AllocMem(size);
        a.Known = a.Aside != nullptr && route->Read(address, size, a.Aside) ? 1 : 0;
    } else if (static_cast<UINT64>(address) + size <= gRomSize) {
        a.Known = 1;
        // A piece the block reads saw as one value throughout may be hidden
        // from them: its own read-back tells, and the copy takes its bytes.
        if (YOZ_PutBack_Uniform(copy + address, size)) {
            UINT8* read = AllocMem(size);
            a.Known = read != nullptr && route->Read(address, size, read) ? 1 : 0;
            if (a.Known) memcpy(copy + address, read, size);
            FreeMem(read);
            // The blocks that hold it hash as the copy now stands.
            for (UINT32 i = 0; a.Known && s_CopyRead && i < s_Blocks; ++i) {
                UINT32 start = 0, length = 0;
                if (BlockRange(i, &start, &length) && address < static_cast<UINT64>(start) + length &&
                    static_cast<UINT64>(address) + size > start)
                    s_Hash[i] = Hash(copy + start, length);
            }
        }
    }
    s_Areas[s_AreaCount++] = a;
    Noted();
}

void YOZ_PutBack_Done() {
    s_Closed = 1;
    TKX_RunEndPop(PutBackAtRunEnd);
}

void YOZ_PutBack_KeepUpdate() { s_Kept = 1; }

void YOZ_PutBack_DataAtRisk() {
    s_Kept = 0;
    if (!s_Closed) (void)TKX_RunEndPush(PutBackAtRunEnd);
}
