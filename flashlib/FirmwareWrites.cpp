// What the firmware may have written during the run.
#include "FirmwareWrites.h"
#include "ZoktOutcome.h"

static UINT8 s_Writes = 0;

void FLASH_NoteFirmwareWrites(UINT8 what) { s_Writes = static_cast<UINT8>(s_Writes | what); }

UINT8 FLASH_FirmwareWrites() { return s_Writes; }

void FLASH_NoteFirmwareWritesUnlessRefused(UINT8 what) {
    if (Zokt_LastOutcome() != eZOKT_REFUSED) FLASH_NoteFirmwareWrites(what);
}
