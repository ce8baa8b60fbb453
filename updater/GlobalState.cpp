// Run state of the global items, the walk order of the check records and
// the scan limit of the buffers the models hold.
#include "YozGlobal.h"
#include "RomInfo.h"
#include "RomScan.h"
#include "YozRomFile.h"
#include "YozSysRom.h"

INT16 YOZ_RomFileSizeStatus = -2;
UINT8* YOZ_pOriginalRomBuff = nullptr;
UINT32 YOZ_OriginalRomSize = 0;
UINT8* YOZ_pSecureFileBuff = nullptr;
UINT32 YOZ_SecureFileSize = 0;
UINT8 YOZ_bCapHead = 0;
UINT8 YOZ_bNewCapFile = 0;
UINT8 YOZ_bHaveME = 0;
UINT8* YOZ_pMEBuff = nullptr;
UINT32 YOZ_MESize = 0;
UINT8 YOZ_bMESupport = 0;
UINT8 YOZ_SecureFlashEnable = 0;
UINT8* YOZ_pFlashBuff = nullptr;

YOZ_GLOBAL_END_HOOK_LIST YOZ_GlobalEndHookFuncList;
YOZ_GLOBAL_END_HOOK_LIST YOZ_GlobalEndRestoreFuncList;

// The records are read through their published pointers at the time of the
// walk, so a module that registers later is still seen.
#define YOZ_CHECK_RECORD_ADDRESS(Name) &Name,
static CHECK_FUNC_ITEM** const s_CheckRecordSlots[YOZ_CHECK_RECORD_SLOTS] = {
    YOZ_CHECK_RECORDS(YOZ_CHECK_RECORD_ADDRESS)};
#undef YOZ_CHECK_RECORD_ADDRESS

CHECK_FUNC_ITEM* YOZ_GlobalCheck_Record(UINT32 slot) {
    if (slot >= YOZ_CHECK_RECORD_SLOTS) return nullptr;
    return *s_CheckRecordSlots[slot];
}

static UINT32 Within(const UINT8* buf, const UINT8* base, UINT32 baseSize) {
    if (base == nullptr || buf < base || buf >= base + baseSize) return ROMSCAN_NONE;
    return baseSize - static_cast<UINT32>(buf - base);
}

UINT32 YOZ_ScanLimit(const UINT8* buf) {
    UINT32 limit = gRomSize;
    UINT32 held = Within(buf, YOZ_pOpenFileBuff, YOZ_OpenFileSize);
    if (held == ROMSCAN_NONE) held = Within(buf, YOZ_pReSourceBuff, YOZ_ReSourceSize);
    if (held == ROMSCAN_NONE) held = Within(buf, YOZ_pSystembuff, YOZ_pSystembuff ? gRomSize : 0);
    if (held != ROMSCAN_NONE && held < limit) limit = held;
    return limit;
}
