// What the firmware itself may have written during the run. Where the
// firmware writes a flash from what it was given (only the signed image
// under secure flash, an ME region it updates, the EC's own ROM), the
// program cannot write the old bytes back when the run fails; the requests
// that let it write note it here, unless the firmware clearly refused them.
#pragma once
#include "HuxTypes.h"

#define FLASH_FW_WRITES_SIGNED 0x01  // a secure-flash session: only the signed image is written
#define FLASH_FW_WRITES_ME 0x02      // an ME region or update-library update carried out by the firmware
#define FLASH_FW_WRITES_EC 0x04      // pages of the EC's own ROM

void FLASH_NoteFirmwareWrites(UINT8 what);
// The same after a ZOKT request that lets the firmware write: noted unless
// its outcome is a refusal.
void FLASH_NoteFirmwareWritesUnlessRefused(UINT8 what);
// The kinds noted so far in this run.
UINT8 FLASH_FirmwareWrites();
