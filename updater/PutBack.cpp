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
#include "ZoktMe.h"

namespace {

// What the run did to a block of the table.
enum BlockState : UINT8 {
    kUntouched = 0,
    kChanged,   // erased or written; its old bytes are held (kept aside, or the copy's)
    kRefused,   // its old bytes could not be had: the change was refused
};

// An area changed (or about to be) through requests of its own.
struct Area {
    UINT32 Address;
    UINT32 Size;
    const YOZ_FLASH_ROUTE* Route;
    UINT8 Taken;   // changed: it goes back in the pass
    UINT8* Aside;  // its old bytes read through the route, or null (the blocks' old bytes hold them)
};

UINT32 s_Blocks = 0;          // entries of the state tables (the block table's count)
UINT8* s_State = nullptr;     // one BlockState a block
UINT8** s_Aside = nullptr;    // a block's old bytes kept aside, or null
UINT64* s_Hash = nullptr;     // each block of the copy as it was read
UINT8 s_CopyRead = 0;         // s_Hash holds the copy's blocks
UINT8 s_TablesFailed = 0;     // no memory for the tables: no change is allowed
Area* s_Areas = nullptr;
UINT32 s_AreaCount = 0, s_AreaRoom = 0;
UINT8 s_Armed = 0;            // a run is on (the engine used on its own notes nothing)
UINT8 s_Restoring = 0;        // the pass runs: its own requests are not noted
UINT8 s_Closed = 0;           // the run is complete or was put back
UINT8 s_Kept = 0;             // a step after the update that holds no machine data failed
UINT8 s_Refused = 0;          // a change was refused; the first at s_RefusedAt
UINT32 s_RefusedAt = 0;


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

bool Overlaps(UINT64 from, UINT64 to, UINT32 start, UINT32 size) {
    return from < static_cast<UINT64>(start) + size && to > start;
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
    s_TablesFailed = 0;
    s_Refused = 0;
}

// The tables for the block table as it is; false without one or memory.
bool Prepare() {
    UINT32 count = TableCount();
    if (count == 0) return false;
    if (s_Blocks == count) return true;
    if (s_Blocks != 0 || s_TablesFailed) return false;
    s_State = AllocMem(count);
    s_Aside = reinterpret_cast<UINT8**>(AllocMem(count * sizeof(UINT8*)));
    s_Hash = reinterpret_cast<UINT64*>(AllocMem(count * sizeof(UINT64)));
    if (s_State == nullptr || s_Aside == nullptr || s_Hash == nullptr) {
        FreeTables();
        s_TablesFailed = 1;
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

// The copy still holds block i as the flash held it before the run.
bool CopyHolds(UINT32 i, UINT32 start, UINT32 size) {
    return s_CopyRead && Copy() != nullptr && Hash(Copy() + start, size) == s_Hash[i];
}

// Block i's bytes before the run where the run holds them: kept aside, or
// the copy's while it hashes as read; null otherwise.
const UINT8* BlockOld(UINT32 i) {
    UINT32 start = 0, size = 0;
    if (!BlockRange(i, &start, &size)) return nullptr;
    if (s_Aside[i] != nullptr) return s_Aside[i];
    return CopyHolds(i, start, size) ? Copy() + start : nullptr;
}

// The bytes at [address, address + size) as the flash holds them, through
// `read`: `old` (the run's own, from one read: the copy, or a block kept
// aside from it), where one more read gives the same bytes; else two reads
// that agree, into *aside. False where neither.
bool Confirm(UINT8 (*read)(UINT32, UINT32, UINT8*), UINT32 address, UINT32 size, const UINT8* old, UINT8** aside) {
    if (old != nullptr) {
        UINT8* once = AllocMem(size);
        bool same = once != nullptr && read(address, size, once) && memcmp(once, old, size) == 0;
        FreeMem(once);
        if (same) return true;
    }
    UINT8* agreed = YOZ_PutBack_ReadAgreeing(read, address, size);
    if (agreed == nullptr) return false;
    FreeMem(*aside);
    *aside = agreed;
    return true;
}

ENUM_ERR_ID PutBackAtRunEnd();

// The end is on the list from the run's start (YOZ_PutBack_Reset).
void Noted() { TKX_RunEndRaise(PutBackAtRunEnd); }

// A change the run may not make: its old bytes cannot be had. The first is
// named at the run's end, before the put-back (the step's own line still
// ends then).

ENUM_ERR_ID RefuseChange(UINT32 address) {
    if (!s_Refused) s_RefusedAt = address;
    s_Refused = 1;
    Noted();
    return eEID_READ_FLASH;
}

void SayRefused() {
    if (!s_Refused) return;
    TKX_EndProgressLine();
    WriteOut(" - The flash at 0x%08lX could not be read before its change: it is left as it is.\n",
             static_cast<unsigned long>(s_RefusedAt));
}

// A block's first change: its old bytes are held before it happens, or the
// change is refused (once said, the block's later tries are refused at once).
ENUM_ERR_ID Touch(UINT32 i) {
    if (s_State[i] == kChanged) return eEID_NO_ERROR;
    if (s_State[i] == kRefused) return eEID_READ_FLASH;
    UINT32 start = 0, size = 0;
    // The copy's bytes (or those kept aside from it), confirmed by one more
    // read; where the run changed the copy without keeping them, where the
    // read differs, and without a copy (2+2 mode), two reads that agree.
    if (BlockRange(i, &start, &size) && Confirm(YOZ_FlashBlockRoute.Read, start, size, BlockOld(i), &s_Aside[i])) {
        s_State[i] = kChanged;
        return eEID_NO_ERROR;
    }
    s_State[i] = kRefused;
    return RefuseChange(gpFlashInfo->Blocks[i].StartAddress);
}

// ---- The old bytes of a range ----

// The range [offset, offset + size) as it was before the run, from the
// blocks' old bytes; where `readUntouched`, a block the run has not changed
// and the copy no longer holds is read from the flash. False where a part
// cannot be had.
bool OldRange(UINT32 offset, UINT32 size, UINT8* out, bool readUntouched) {
    UINT64 end = static_cast<UINT64>(offset) + size;
    for (UINT64 at = offset; at < end;) {
        UINT32 i = 0, start = 0, length = 0;
        while (i < s_Blocks && !(BlockRange(i, &start, &length) && Overlaps(at, at + 1, start, length))) ++i;
        if (i == s_Blocks) return false;
        UINT64 blockEnd = static_cast<UINT64>(start) + length;
        UINT32 piece = static_cast<UINT32>((blockEnd < end ? blockEnd : end) - at);
        const UINT8* old = BlockOld(i);
        const UINT8* part = old != nullptr ? old + (at - start) : nullptr;
        // A block the run has not changed still holds its bytes: what the run
        // holds of it came from one read, and is confirmed by another.
        UINT8* read = nullptr;
        if (readUntouched && s_State[i] == kUntouched &&
            !Confirm(YOZ_FlashBlockRoute.Read, static_cast<UINT32>(at), piece, part, &read))
            return false;
        if (read != nullptr) part = read;
        if (part == nullptr) return false;
        memcpy(out + (at - offset), part, piece);
        FreeMem(read);
        at += piece;
    }
    return true;
}

// ---- The pass ----

// Addresses of what still differs after the pass, and of what was written
// back but whose confirming read the flash refused.
struct Outcome {
    UINT32* At = nullptr;
    UINT8* Confirmed = nullptr;  // 1: read back and differs; 0: could not be read back
    UINT8* Me = nullptr;         // an area of its own requests (the ME area)
    UINT32 Count = 0;
    UINT32 Room = 0;
};

void AddOutcome(Outcome& o, UINT32 address, UINT8 confirmed, UINT8 me) {
    if (o.Count == o.Room) {
        UINT32 room = o.Room == 0 ? 16 : o.Room * 2;
        UINT8* grown = AllocMem(room * (sizeof(UINT32) + 2));
        if (grown == nullptr) return;
        UINT32* at = reinterpret_cast<UINT32*>(grown);
        if (o.At != nullptr) {
            memcpy(at, o.At, o.Count * sizeof(UINT32));
            memcpy(grown + room * sizeof(UINT32), o.Confirmed, o.Count);
            memcpy(grown + room * (sizeof(UINT32) + 1), o.Me, o.Count);
        }
        FreeMem(o.At);
        o.At = at;
        o.Confirmed = grown + room * sizeof(UINT32);
        o.Me = grown + room * (sizeof(UINT32) + 1);
        o.Room = room;
    }
    o.At[o.Count] = address;
    o.Confirmed[o.Count] = confirmed;
    o.Me[o.Count] = me;
    ++o.Count;
}

enum AsItWas { kPutBack, kDiffers, kUnconfirmed };

// Where a rewrite failed: a read that answers tells whether it went back
// after all (its verify read may be what failed).
AsItWas ReadBackTells(const YOZ_FLASH_ROUTE& r, UINT32 address, UINT32 size, const UINT8* old) {
    UINT8* read = YOZ_PutBack_ReadAgreeing(r.Read, address, size);
    if (read == nullptr) return kUnconfirmed;
    AsItWas result = memcmp(read, old, size) == 0 ? kPutBack : kDiffers;
    FreeMem(read);
    return result;
}

// The area reads back as `old`, else is erased, written and verified with
// the engine's tries and repairs.
AsItWas AreaAsItWas(const YOZ_FLASH_ROUTE& r, UINT32 address, UINT32 size, const UINT8* old) {
    if (r.Verify(address, size, const_cast<UINT8*>(old), nullptr)) return kPutBack;
    ENUM_ERR_ID rewritten = YOZ_Flash_RewriteArea(r, old, address, size);
    if (rewritten == eEID_NO_ERROR) return kPutBack;
    // Only a failed verify may have failed at the read alone.
    return rewritten == eEID_VERIFY_FLASH ? ReadBackTells(r, address, size, old) : kDiffers;
}

void PutBackBlocksAndAreas(Outcome& outcome, bool blocks) {
    UINT32 total = s_AreaCount, done = 0;
    for (UINT32 i = 0; blocks && i < s_Blocks; ++i) total += s_State[i] == kChanged ? 1 : 0;
    for (UINT32 i = 0; blocks && i < s_Blocks; ++i) {
        if (s_State[i] != kChanged) continue;
        UINT32 start = 0, size = 0;
        YOZ_PutBackProgress(gpFlashInfo->Blocks[i].StartAddress, done++, total);
        const UINT8* old = BlockOld(i);
        AsItWas result = old != nullptr && BlockRange(i, &start, &size)
                             ? AreaAsItWas(YOZ_FlashBlockRoute, start, size, old)
                             : kDiffers;
        if (result != kPutBack) AddOutcome(outcome, gpFlashInfo->Blocks[i].StartAddress, result == kDiffers, 0);
    }
    for (UINT32 n = 0; n < s_AreaCount; ++n) {
        const Area& a = s_Areas[n];
        if (!a.Taken) continue;
        YOZ_PutBackProgress(a.Address, done++, total);
        UINT8* assembled = a.Aside == nullptr ? AllocMem(a.Size) : nullptr;
        const UINT8* old = a.Aside != nullptr ? a.Aside
                           : assembled != nullptr && OldRange(a.Address, a.Size, assembled, false) ? assembled
                                                                                                  : nullptr;
        AsItWas result = old != nullptr ? AreaAsItWas(*a.Route, a.Address, a.Size, old) : kDiffers;
        FreeMem(assembled);
        if (result != kPutBack) AddOutcome(outcome, a.Address, result == kDiffers, 1);
    }
    YOZ_PutBackProgress(0, total, total);
}

bool AnyBlockChanged() {
    for (UINT32 i = 0; i < s_Blocks; ++i)
        if (s_State[i] == kChanged) return true;
    return false;
}

bool AnyAreaTaken() {
    for (UINT32 n = 0; n < s_AreaCount; ++n)
        if (s_Areas[n].Taken) return true;
    return false;
}

// ---- The saved flash ----

// Ranges of the saved file that do not hold the flash as it was.
struct Gaps {
    UINT32 From[16];
    UINT32 To[16];
    UINT32 Count = 0;
    UINT8 Me = 0;     // one of them lies in an area of its own requests
    UINT8 More = 0;   // more than the list holds
};
Gaps s_Gaps;

// The BIOS region as the firmware's ME information gives it, asked once a
// save; [0, 0) where the firmware gives none.
UINT32 s_BiosFrom = 0, s_BiosTo = 0;
const UINT32 kMePage = 0x1000;
UINT8 s_BiosAsked = 0;

bool OutsideBios(UINT32 at, UINT32 size) {
    if (!s_BiosAsked) {
        s_BiosAsked = 1;
        ZOKT_TC_55_MEUD_STRUCT* info = nullptr;
        if ((ZOKT_ME_GetMEInfo(&info) || (ZOKT_ME_CheckSupport() && ZOKT_ME_GetMEInfo(&info))) && info != nullptr &&
            info->BiosRegionLength != 0 && static_cast<UINT64>(info->BiosRegionBase) + info->BiosRegionLength <= gRomSize) {
            s_BiosFrom = info->BiosRegionBase;
            s_BiosTo = info->BiosRegionBase + info->BiosRegionLength;
        }
    }
    if (s_BiosTo == 0) return false;
    return at + static_cast<UINT64>(size) <= s_BiosFrom || at >= s_BiosTo;
}

void AddGap(UINT32 from, UINT32 to, bool me) {
    s_Gaps.Me = static_cast<UINT8>(s_Gaps.Me | (me ? 1 : 0));
    if (s_Gaps.Count != 0 && s_Gaps.To[s_Gaps.Count - 1] == from) {
        s_Gaps.To[s_Gaps.Count - 1] = to;
        return;
    }
    if (s_Gaps.Count == 16) {
        s_Gaps.More = 1;
        return;
    }
    s_Gaps.From[s_Gaps.Count] = from;
    s_Gaps.To[s_Gaps.Count++] = to;
}

// The part of an area that falls in [offset, offset + size): its bytes
// through its own read-back into `out` (the piece at `offset`).
bool AreaOverlay(const Area& a, UINT32 offset, UINT32 size, UINT8* out) {
    UINT64 from = a.Address > offset ? a.Address : offset;
    UINT64 to = static_cast<UINT64>(a.Address) + a.Size;
    if (to > static_cast<UINT64>(offset) + size) to = static_cast<UINT64>(offset) + size;
    if (from >= to) return true;
    UINT32 length = static_cast<UINT32>(to - from);
    UINT8* at = out + (from - offset);
    if (a.Aside != nullptr) {
        memcpy(at, a.Aside + (from - a.Address), length);
        return true;
    }
    if (a.Taken) {
        // Its old bytes are the blocks' (confirmed when it was taken), not
        // what the flash holds there now.
        if (!OldRange(static_cast<UINT32>(from), length, at, false)) {
            memset(at, 0xFF, length);
            AddGap(static_cast<UINT32>(from), static_cast<UINT32>(to), true);
        }
        return true;
    }
    // An area the run has not changed reads as the blocks' bytes through its
    // own read-back, or those hide it (a platform that hides its ME area from
    // block reads): then the read-back holds it.
    UINT8* read = nullptr;
    if (!Confirm(a.Route->Read, static_cast<UINT32>(from), length, at, &read)) {
        memset(at, 0xFF, length);
        AddGap(static_cast<UINT32>(from), static_cast<UINT32>(to), true);
        return true;
    }
    if (read != nullptr) memcpy(at, read, length);
    FreeMem(read);
    return true;
}

// Bytes of the flash as it was before the run, for the saved file: the
// blocks' old bytes, the flash's own where the run did not change them, and
// the areas' through their own read-back. What cannot be had is 0xFF and a gap.
bool FlashAsItWas(UINT32 offset, UINT32 size, UINT8* out) {
    UINT64 end = static_cast<UINT64>(offset) + size;
    for (UINT64 at = offset; at < end;) {
        UINT32 i = 0, start = 0, length = 0;
        while (i < s_Blocks && !(BlockRange(i, &start, &length) && Overlaps(at, at + 1, start, length))) ++i;
        UINT64 pieceEnd = i < s_Blocks ? static_cast<UINT64>(start) + length : end;
        if (pieceEnd > end) pieceEnd = end;
        UINT32 piece = static_cast<UINT32>(pieceEnd - at);
        UINT8* to = out + (at - offset);
        if (i == s_Blocks || !OldRange(static_cast<UINT32>(at), piece, to, true)) {
            memset(to, 0xFF, piece);
            AddGap(static_cast<UINT32>(at), static_cast<UINT32>(pieceEnd), false);
        } else if (s_AreaCount == 0) {
            // Block reads may not see the ME area, and the run opened no ME
            // update to read it through: a page of it with one value
            // throughout is not held.
            for (UINT64 page = at; page < pieceEnd; page += kMePage) {
                UINT32 length = static_cast<UINT32>(pieceEnd - page < kMePage ? pieceEnd - page : kMePage);
                if (OutsideBios(static_cast<UINT32>(page), length) && YOZ_PutBack_Uniform(to + (page - at), length))
                    AddGap(static_cast<UINT32>(page), static_cast<UINT32>(page + length), true);
            }
        }
        at = pieceEnd;
    }
    for (UINT32 n = 0; n < s_AreaCount; ++n) AreaOverlay(s_Areas[n], offset, size, out);
    return true;
}

bool InGap(UINT32 start, UINT32 size) {
    for (UINT32 g = 0; g < s_Gaps.Count; ++g)
        if (Overlaps(s_Gaps.From[g], s_Gaps.To[g], start, size)) return true;
    return s_Gaps.More != 0;
}

// The words that write back the regions the run changed, where the file
// holds every block of the region; false where a changed block has no such
// word.
bool RegionWords(char* out, UINT32 room, bool secure) {
    static const char* const kWords[] = {" /B", " /P", " /N", " /K", " /ME"};
    enum { kBoot, kMain, kNvram, kNcb, kMe, kWordCount };
    bool changed[kWordCount] = {}, gap[kWordCount] = {};
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        UINT8 type = gpFlashInfo->Blocks[i].Type;
        int w = type == YOZ_BLOCK_BOOT ? kBoot : type == YOZ_BLOCK_MAIN ? kMain : type == YOZ_BLOCK_NVRAM ? kNvram
                : (type & YOZ_BLOCK_NCB) != 0 ? kNcb : -1;
        if (secure) continue;  // the firmware takes only the signed image there
        if (s_State[i] == kChanged && w < 0) return false;
        if (w < 0) continue;
        changed[w] = changed[w] || s_State[i] == kChanged;
        gap[w] = gap[w] || InGap(gpFlashInfo->Blocks[i].StartAddress, gpFlashInfo->Blocks[i].BlockSize);
    }
    changed[kMe] = AnyAreaTaken();
    gap[kMe] = s_Gaps.Me != 0;
    out[0] = '\0';
    for (int w = 0; w < kWordCount; ++w)
        if (changed[w] && !gap[w]) strncat(out, kWords[w], room - strlen(out) - 1);
    // The file is this machine's own flash: its ROM ID is not compared with
    // what a changed block holds now.
    if (out[0] != '\0') strncat(out, " /X", room - strlen(out) - 1);
    return true;
}

void SayGaps() {
    for (UINT32 g = 0; g < s_Gaps.Count; ++g)
        WriteOut(" - The file does not hold the flash at 0x%08lX-0x%08lX: it could not be read.\n",
                 static_cast<unsigned long>(s_Gaps.From[g]), static_cast<unsigned long>(s_Gaps.To[g] - 1));
    if (s_Gaps.More) WriteOut(" - The file does not hold more ranges of the flash: they could not be read.\n");
}

void SayRecovery(const char* path, bool secure) {
    char words[64];
    bool known = RegionWords(words, sizeof(words), secure);
    if (known && words[0] == '\0' && s_Gaps.Count != 0) {
        WriteOut(" - No region the run changed is whole in the file: it cannot be written back as it is.\n");
        return;
    }
    if (!known || words[0] == '\0') {
        // A region of its own words, or the ranges it does not hold written
        // over: the run's own command is the only one.
        if (s_Gaps.Count != 0) WriteOut(" - The file does not hold all the regions the run changed: it cannot be "
                                        "written back as it is.\n");
        else WriteOut(" - To write it back, run the command of this run again with this file as the ROM file.\n");
        return;
    }
    WriteOut(" - To write it back, run:\n   %s %s%s\n", HuxProgramName(), path, words);
}

void SayNotPutBack(const Outcome& outcome, bool secure) {
    bool differs = false, unconfirmed = false, blocks = false;
    for (UINT32 i = 0; i < outcome.Count; ++i) {
        differs = differs || outcome.Confirmed[i];
        unconfirmed = unconfirmed || !outcome.Confirmed[i];
        blocks = blocks || !outcome.Me[i];
    }
    if (differs) {
        WriteOut(" - The flash could not be put back as it was before the run; these blocks still differ:\n");
        for (UINT32 i = 0; i < outcome.Count; ++i)
            if (outcome.Confirmed[i]) WriteOut("   0x%08lX\n", static_cast<unsigned long>(outcome.At[i]));
    }
    if (unconfirmed) {
        WriteOut(" - These blocks were written back, but the flash did not let them be read to confirm it:\n");
        for (UINT32 i = 0; i < outcome.Count; ++i)
            if (!outcome.Confirmed[i]) WriteOut("   0x%08lX\n", static_cast<unsigned long>(outcome.At[i]));
    }
    s_Gaps = Gaps{};
    s_BiosAsked = 0;
    s_BiosFrom = s_BiosTo = 0;
    char path[4096];
    bool saved = YOZ_PutBack_SaveFlash(FlashAsItWas, gRomSize, YOZ_pFileName, path, sizeof(path)) != 0;
    if (saved) {
        WriteOut(" - The flash as it was before the run is saved in the file:\n%s\n", path);
        SayGaps();
        SayRecovery(path, secure);
    } else {
        WriteOut(" - The flash as it was before the run could not be saved to a file.\n");
    }
    if (blocks) {
        WriteOut(" - WARNING: do not power off or restart this machine before its flash is written again.\n");
    } else {
        // Firmware that takes one ME update a boot refuses the ME again
        // until the machine restarts; without secure flash the BIOS regions
        // are as they were, and the machine boots its old BIOS meanwhile.
        WriteOut(" - WARNING: the ME area is not as it was%s. Where the firmware takes no new ME update before a "
                 "restart, restart the machine, then write the ME area again.\n",
                 secure ? "" : "; the BIOS is, and the machine boots it");
    }
}

void SayFirmwareWrote(UINT8 writes) {
    if (writes != 0) TKX_EndProgressLine();
    if (writes & FLASH_FW_WRITES_SIGNED)
        WriteOut(" - The flash may be partly updated: under secure flash the firmware writes only the signed "
                 "image, so this program cannot put the old one back. Run the same command with the same signed file "
                 "again.\n");
    if (writes & FLASH_FW_WRITES_ME)
        WriteOut(" - The ME area may be partly updated: the firmware writes it itself, so this program cannot put it "
                 "back. Run the same command with the same file again.\n");
    if (writes & FLASH_FW_WRITES_EC)
        WriteOut(" - The EC's own ROM may be partly updated, and this program cannot put it back. Run the same command "
                 "with the same EC file again.\n");
}

// Under secure flash the block requests wrote only what the firmware
// allowed, and it refuses the old bytes there: only the areas the program
// changed through their own requests go back.
void PutBack(bool secure) {
    bool blocks = !secure;
    s_Restoring = 1;
    // The interface is open for the whole run, but for a step that closed it.
    bool opened = !SmiFlashIsEnabled() && EnableFlashIfc() == eEID_NO_ERROR;
    TKX_EndProgressLine();
    Outcome outcome;
    PutBackBlocksAndAreas(outcome, blocks);
    if (opened) CleanFlashIfc();
    if (outcome.Count == 0)
        WriteOut(blocks ? " - The flash is as it was before the run: every block the run changed was put back.\n"
                        : " - The ME area is as it was before the run: every piece the program changed was put "
                          "back.\n");
    else SayNotPutBack(outcome, secure);
    FreeMem(outcome.At);
    s_Restoring = 0;
}

ENUM_ERR_ID PutBackAtRunEnd() {
    if (s_Closed || s_Kept) return eEID_NO_ERROR;
    s_Closed = 1;
    if (TKX_RunStands()) return eEID_NO_ERROR;
    SayRefused();
    UINT8 writes = FLASH_FirmwareWrites();
    bool secure = (writes & FLASH_FW_WRITES_SIGNED) != 0;
    if ((AnyBlockChanged() && !secure) || AnyAreaTaken()) PutBack(secure);
    // A secure session that changed nothing yet leaves nothing partly updated.
    if (!AnyBlockChanged() && !AnyAreaTaken()) writes = static_cast<UINT8>(writes & ~FLASH_FW_WRITES_SIGNED);
    SayFirmwareWrote(writes);
    return eEID_NO_ERROR;
}

// Room for one more area; false without memory.
bool AreaRoom() {
    if (s_AreaCount < s_AreaRoom) return true;
    UINT32 room = s_AreaRoom == 0 ? 64 : s_AreaRoom * 2;
    Area* grown = reinterpret_cast<Area*>(AllocMem(room * sizeof(Area)));
    if (grown == nullptr) return false;
    if (s_Areas != nullptr) memcpy(grown, s_Areas, s_AreaCount * sizeof(Area));
    FreeMem(reinterpret_cast<UINT8*>(s_Areas));
    s_Areas = grown;
    s_AreaRoom = room;
    return true;
}

Area* FindArea(UINT32 address, UINT32 size) {
    for (UINT32 n = 0; n < s_AreaCount; ++n)
        if (s_Areas[n].Address == address && s_Areas[n].Size == size) return &s_Areas[n];
    return nullptr;
}

}  // namespace

UINT8* YOZ_PutBack_ReadAgreeing(UINT8 (*read)(UINT32 address, UINT32 size, UINT8* out), UINT32 address,
                                UINT32 size) {
    // Two reads that agree, of at most the engine's tries and two more. The
    // first `held` buffers keep reads that disagree with each other; a read
    // that disagrees with both replaces the older.
    UINT8* buffers[3] = {AllocMem(size), AllocMem(size), AllocMem(size)};
    UINT32 held = 0, reads = static_cast<UINT32>(YOZ_FlashReTryCnt) + 2;
    UINT8* agreed = nullptr;
    bool memory = buffers[0] != nullptr && buffers[1] != nullptr && buffers[2] != nullptr;
    for (UINT32 n = 0; memory && agreed == nullptr && n < reads; ++n) {
        UINT8* next = buffers[held];
        if (!read(address, size, next)) continue;
        for (UINT32 k = 0; k < held && agreed == nullptr; ++k)
            if (memcmp(buffers[k], next, size) == 0) agreed = next;
        if (agreed != nullptr) break;
        if (held < 2) {
            ++held;
        } else {
            UINT8* older = buffers[0];
            buffers[0] = buffers[1];
            buffers[1] = buffers[2];
            buffers[2] = older;
        }
    }
    for (UINT8* b : buffers)
        if (b != agreed) FreeMem(b);
    return agreed;
}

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

void YOZ_PutBack_CopyChanging(UINT32 offset, UINT32 size) {
    if (!s_CopyRead || Copy() == nullptr || size == 0 || !Prepare()) return;
    UINT64 to = static_cast<UINT64>(offset) + size;
    for (UINT32 i = 0; i < s_Blocks; ++i) {
        UINT32 start = 0, length = 0;
        if (s_Aside[i] != nullptr || !BlockRange(i, &start, &length) || !Overlaps(offset, to, start, length)) continue;
        // Kept while the copy still holds it; otherwise (or without memory)
        // the block is read from the flash before its first change.
        if (!CopyHolds(i, start, length)) continue;
        s_Aside[i] = AllocMem(length);
        if (s_Aside[i] != nullptr) memcpy(s_Aside[i], Copy() + start, length);
    }
}

ENUM_ERR_ID FlashLibBeforeOperation_PutBack(UINT32 Operation, UINT32 Offset, UINT32 Size, void*, CallBackFn_T) {
    if (!s_Armed || s_Restoring || s_Closed || (Operation != SMI_CMD_ERASE_FLASH && Operation != SMI_CMD_WRITE_FLASH))
        return eEID_NO_ERROR;
    // Without a block table nothing can be noted (nor put back); without
    // memory for the tables no change is made.
    if (!Prepare()) return s_TablesFailed ? RefuseChange(Offset) : eEID_NO_ERROR;
    UINT64 from = Offset, to = from + (Size != 0 ? Size : 1);
    ENUM_ERR_ID status = eEID_NO_ERROR;
    for (UINT32 i = 0; i < s_Blocks && status == eEID_NO_ERROR; ++i) {
        const sBlockInfo& b = gpFlashInfo->Blocks[i];
        if (Overlaps(from, to, b.StartAddress, b.BlockSize)) status = Touch(i);
    }
    Noted();
    return status;
}

bool YOZ_PutBack_Uniform(const UINT8* data, UINT32 size) {
    for (UINT32 i = 1; i < size; ++i)
        if (data[i] != data[0]) return false;
    return true;
}

void YOZ_PutBack_PlanArea(UINT32 address, UINT32 size, const YOZ_FLASH_ROUTE* route) {
    if (!s_Armed || s_Restoring || s_Closed || route == nullptr || size == 0 || FindArea(address, size) != nullptr)
        return;
    if (static_cast<UINT64>(address) + size > gRomSize || !AreaRoom()) return;
    s_Areas[s_AreaCount++] = Area{address, size, route, 0, nullptr};
}

ENUM_ERR_ID YOZ_PutBack_TakeArea(UINT32 address, UINT32 size, const YOZ_FLASH_ROUTE* route) {
    if (!s_Armed || s_Restoring || s_Closed || route == nullptr || size == 0) return eEID_NO_ERROR;
    Area* a = FindArea(address, size);
    if (a != nullptr && a->Taken) return eEID_NO_ERROR;
    if (static_cast<UINT64>(address) + size > gRomSize) return RefuseChange(address);
    if (a == nullptr) {
        if (!AreaRoom()) return RefuseChange(address);
        s_Areas[s_AreaCount] = Area{address, size, route, 0, nullptr};
        a = &s_Areas[s_AreaCount++];
    }
    // The blocks' old bytes hold it where one read-back through the route
    // gives the same bytes; where it differs (the block reads do not see the
    // area, or one read lied) or there are none, two read-backs that agree.
    UINT8* old = Prepare() ? AllocMem(size) : nullptr;
    bool fromBlocks = old != nullptr && Copy() != nullptr && OldRange(address, size, old, false);
    bool held = Confirm(route->Read, address, size, fromBlocks ? old : nullptr, &a->Aside);
    FreeMem(old);
    if (!held) return RefuseChange(address);
    a->Taken = 1;
    Noted();
    return eEID_NO_ERROR;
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
