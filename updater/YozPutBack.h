// The put-back of a failed run. From its first erase or write on, the run
// notes every flash block it changes (the flash library's before-operation
// hook sees every block request) and every area it changes through requests
// of its own (the ME pieces of firmware that takes ME requests). No change
// is made before its old bytes are held: the whole-flash copy the run read
// first holds them while the copy hashes as read; a block the run changes in
// the copy is kept aside just before (YOZ_PutBack_CopyChanging); otherwise,
// and without a copy (2+2 mode), the bytes are read just before the change,
// two reads agreeing. Where they cannot be had the change is refused.
//
// When the run then fails, before its error line, each noted block and area
// is read back and, where it differs from its bytes before the run, erased,
// written with those bytes and verified, with the engine's tries. All or
// nothing: the regions a run completed before the one that failed go back
// too. Under secure flash only the areas the program changed through their
// own requests go back; the firmware writes the blocks from the signed image.
//
// When something still differs after its tries, the flash as it was before
// the run is saved, the whole part, to a new file of the owner only: its
// path, the ranges it does not hold, the command that writes it back and a
// warning are printed. Where the firmware wrote the flash itself (secure
// flash, an ME region update, the EC's own ROM) a line says so.
#pragma once
#include "HuxCore.h"
#include "SmiTransport.h"
#include "YozFlash.h"

// A new run: nothing noted (the global item). Its end goes on the run-end
// list; the push's status.
ENUM_ERR_ID YOZ_PutBack_Reset();
// The copy of the whole flash has just been read (`size` bytes): its blocks
// are what the flash held before the run.
void YOZ_PutBack_CopyRead(const UINT8* copy, UINT32 size);

// `size` bytes at `offset` of the copy are about to change (data of the
// machine or of a file merged into it): the blocks that hold them are kept
// aside while the copy still holds them as read.
void YOZ_PutBack_CopyChanging(UINT32 offset, UINT32 size);

// The area [address, address + size) will be changed through `route`
// (requests of its own, e.g. the ME requests): a saved flash reads it
// through the route where the block reads saw one value throughout it.
void YOZ_PutBack_PlanArea(UINT32 address, UINT32 size, const YOZ_FLASH_ROUTE* route);
// Just before the area is first changed through `route`: noted for the
// put-back once its old bytes are held; else refused with a line (the
// caller does not change it) and the error.
ENUM_ERR_ID YOZ_PutBack_TakeArea(UINT32 address, UINT32 size, const YOZ_FLASH_ROUTE* route);

// `size` bytes at `address` through `read`, as two reads agree, of at most
// the engine's tries and two more: a new buffer, or null.
UINT8* YOZ_PutBack_ReadAgreeing(UINT8 (*read)(UINT32 address, UINT32 size, UINT8* out), UINT32 address,
                                UINT32 size);

// The update is complete (the global end, once what the firmware stored for
// the run is restored): a later failure (a restart that fails) puts nothing
// back.
void YOZ_PutBack_Done();
// The run fails in a step that holds no data of the machine (the event-log
// clear) after every step before it succeeded: the update stays. A store
// restore that fails after it still puts it back.
void YOZ_PutBack_KeepUpdate();
// A restore of what the firmware stored for the run (setup, SMBIOS) failed
// or its outcome is not known: machine data may be lost with the new flash,
// so the update goes back at the run's end, also one kept above.
void YOZ_PutBack_DataAtRisk();

// The bytes of `size` at `data` are one byte value throughout.
bool YOZ_PutBack_Uniform(const UINT8* data, UINT32 size);

// Saves `size` bytes of a flash, taken piece by piece from `source`, to a
// new file of the owner only, named "flash-before-run-<date>-<time>-
// <process id>-<6 random letters>.bin", in the working directory, else
// beside the ROM file `romFile` (may be null), else in the home directory,
// else in the system's temporary directory; its absolute path, without links
// or "..", into `path` (`room` bytes). The file never replaces one: a name
// taken by the time the file is whole is followed by the next free one. 1
// when one of them took it whole.
typedef bool (*YOZ_PUTBACK_SOURCE)(UINT32 offset, UINT32 size, UINT8* out);
UINT8 YOZ_PutBack_SaveFlash(YOZ_PUTBACK_SOURCE source, UINT32 size, const char* romFile, char* path, UINT32 room);
