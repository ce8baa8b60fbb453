// The put-back of a failed run. The flash as it was before the run is the
// whole-flash copy the run reads first (the system ROM image). From its
// first erase or write on, the run notes every flash block it changes (the
// flash library's before-operation hook sees every block request) and every
// ME piece it changes through the firmware's ME requests. When the run then
// fails, before its error line, each of them is read back and, where it
// differs from its bytes before the run, erased, written with those bytes
// and verified, with the engine's tries; a block that reads back as it was
// is left alone. All or nothing: the regions a run completed before the one
// that failed go back too.
//
// Where the run changed the copy before a block's first change (data of the
// machine merged into it, a key replaced), the copy no longer holds that
// block as it was: the block is read from the flash just before its first
// change and its bytes kept aside (a hash of every block of the copy, taken
// when it was read, tells). The ME pieces come from the copy too; where the
// copy holds one byte value throughout a piece (a platform that hides its ME
// area from block reads), the piece is read through its own read-back
// request just before it changes.
//
// A run that has not read the whole flash (2+2 mode) reads each block just
// before its first change and keeps it aside.
//
// When a block still differs after its tries, the flash as it was before
// the run is saved, the whole part, to a new file of the owner only, and
// its path, the blocks that differ and a warning are printed. Where the
// firmware wrote the flash itself (secure flash, an ME region update, the
// EC's own ROM) a line says that the program cannot put it back.
#pragma once
#include "HuxCore.h"
#include "SmiTransport.h"

// A new run: nothing noted (the global item). Its end goes on the run-end
// list; the push's status.
ENUM_ERR_ID YOZ_PutBack_Reset();
// The copy of the whole flash has just been read (`size` bytes): its blocks
// are what the flash held before the run.
void YOZ_PutBack_CopyRead(const UINT8* copy, UINT32 size);

// The requests of an area changed outside the block requests (the ME pieces
// of firmware that takes ME requests): each returns 1 when done.
struct YOZ_PUTBACK_ROUTE {
    UINT8 (*Erase)(UINT32 address, UINT32 size, CallBackFn_T cb);
    UINT8 (*Write)(UINT32 address, UINT32 size, UINT8* data, CallBackFn_T cb);
    UINT8 (*Verify)(UINT32 address, UINT32 size, UINT8* data, CallBackFn_T cb);
    UINT8 (*Read)(UINT32 address, UINT32 size, UINT8* out);
};
// Just before the area [address, address + size) of the flash is first
// changed through `route`: noted for the put-back, its bytes taken as above.
void YOZ_PutBack_TakeArea(UINT32 address, UINT32 size, const YOZ_PUTBACK_ROUTE* route);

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
