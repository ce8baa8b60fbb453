// Steps shared by the EC modules.
#include "YozEcStages.h"
#include "TKXOutput.h"
#include "ZoktEc.h"
#include "YozOptionStore.h"
#include "YozRomFile.h"
#include "YozSwitchMode.h"

ENUM_ERR_ID YOZ_Ec_NotLargerCheck(INT16 sizeStatus) {
    return sizeStatus == 0 || sizeStatus == -1 ? eEID_NO_ERROR : eEID_WRONG_ROM_FILE_SIZE;
}

ENUM_ERR_ID YOZ_Ec_ParseWord(TKX_QUEUE_ITEM* item, TKXArgvList& args, const char* word, void (*reset)(),
                             void (*setFlag)(UINT8* enabled)) {
    reset();
    item->Enabled = 0;
    if (!YOZ_ModeTakesPart(item->ModeMask)) return eEID_NO_ERROR;
    if (YOZ_ParseOptionWord(item, args, word) != eEID_NO_ERROR) return eEID_COMMAND_LINE;
    setFlag(&item->Enabled);
    return eEID_NO_ERROR;
}

ENUM_ERR_ID YOZ_Ec_NoBlock(YOZ_STAGE_SLOTS& slots) {
    slots.ProcessFunc = nullptr;
    slots.FlashFunc = nullptr;
    slots.ZOKTCheck = nullptr;
    slots.ZOKTFunc = nullptr;
    return eEID_EC_NOT_FOUND;
}

ENUM_ERR_ID YOZ_Ec_ImageCoversBlock(UINT32 start, UINT32 size) {
    return static_cast<UINT64>(start) + size > YOZ_OpenFileSize ? eEID_EC_FILE_ERROR : eEID_NO_ERROR;
}

ENUM_ERR_ID YOZ_Ec_CheckImage(UINT8* image, UINT32 size, ZOKT_EC_HDR_STRUCT* header) {
    UINT8 found = 0;
    if (YOZ_RomFile_CheckECBuffer(image, size, header, &found)) return eEID_NO_ERROR;
    return found ? eEID_EC_FILE_CHKSUM_ERROR : eEID_EC_TABLE_ERROR;
}

ENUM_ERR_ID YOZ_Ec_PreFlash(const TKX_QUEUE_ITEM& item, YOZ_STAGE_SLOTS& slots, const YOZ_REGION_FLASH* secure) {
    ENUM_ERR_ID status = YOZ_RunStageAhead(item, slots.ZOKTCheck);
    if (status == eEID_NO_ERROR) status = YOZ_RunStageAhead(item, slots.OpenFileFunc);
    if (status != eEID_NO_ERROR || secure == nullptr || !YOZ_ModuleRuns(item) || !YOZ_GetSecureFlashStatus())
        return status;
    return YOZ_RegionFlash_SecureCarry(nullptr, secure->BlockType, secure->OAKeyRule, secure->PolicyByte);
}

void YOZ_Ec_Help(const TKX_QUEUE_ITEM& item, UINT8 pass, const char* word, const char* line) {
    YOZ_OptionHelp(item, pass, word, "", &line, 1);
}
