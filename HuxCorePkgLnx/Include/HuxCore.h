// The module framework: argument items, queue items, the run status, the
// replaceable printers and the entry points of the start-up road.
#pragma once
#include "HuxTypes.h"
#include "HuxErrorId.h"
#include "HuxModuleId.h"
#include "TKXList.h"

struct TKX_QUEUE_ITEM;

// One command-line word.
struct TKX_ARGV_ITEM {
    char* text;          // argv's own pointer (or an owned copy when fromTrailer is set)
    UINT8 claimed;       // set by the module that consumes the word
    UINT8 fromTrailer;   // word added from the trailer's default command line
    const TKX_QUEUE_ITEM* claimedBy = nullptr;  // the module whose parse claimed it (noted by the parse pass)
    UINT8 takenAsFile = 0;  // word 1, taken by a module as the name of a file (HuxTakeFileWord)
};
typedef TKXList<TKX_ARGV_ITEM*> TKXArgvList;

typedef TKXList<TKX_QUEUE_ITEM*> TKXQueueItemList;

typedef ENUM_ERR_ID (*ParsingCommandFunctionT)(TKXArgvList& args, TKX_QUEUE_ITEM* self);
typedef ENUM_ERR_ID (*ExecutionActionFunctionT)(TKXQueueItemList& items);
typedef void (*CommandHelpT)(UINT8 pass);
typedef void (*OnErrorFunctionT)();

// How an option module's work goes with the rest of a command line.
enum HUX_COMPAT : UINT8 {
    HUX_COMPAT_ANY = 0,       // an update, a command or a check: what a module is unless it declares otherwise
    HUX_COMPAT_STANDS_ALONE,  // the run's only work: beside it only run-control words and one power action
    HUX_COMPAT_RUN_CONTROL,   // only sets how the run goes
    HUX_COMPAT_POWER_ACTION,  // restarts, powers off or resets the machine once the run's work is done
    HUX_COMPAT_OWN_POWER,     // a mode that ends the run with its own power-off or restart
    HUX_COMPAT_ME_UPDATE,     // an update of the ME: the firmware starts one a boot, so one a run
};

// Registration record of one option module; each module owns one static record.
struct TKX_QUEUE_ITEM {
    UINT32 ModuleId;                              // ENUM_MODULE_ID
    ParsingCommandFunctionT ParsingCommandFunction;
    ExecutionActionFunctionT ExecutionActionFunction;
    CommandHelpT CommandHelp;
    OnErrorFunctionT OnErrorFunction;
    UINT8 Enabled;       // the execute pass runs the module only when exactly 1
    UINT8 StopParse;     // when 1 and enabled (and the module does not stand alone), the parse pass ends after it
    UINT16 OrderKey;     // written at registration, read by nothing
    UINT8 ModeMask;      // handed by the module itself to the mode filter
    UINT8 RegionOpen;    // set by the modules that open a region of the ROM file
    // What the module declares about itself (HuxCompat.h), read by the parse
    // pass and the command-line check.
    HUX_COMPAT Kind = HUX_COMPAT_ANY;
    const char* Word = nullptr;        // the word the messages name it by (null: none)
    UINT8 LeftOut = 0;                 // a mode with its own power-off leaves its work out ...
    UINT8 (*LeftOutWhen)() = nullptr;  // ... while this answers 1 (null: always)
    UINT8 Told = 0;                    // the check has said so in this run
};

// Hook types of the build's hook tables.
typedef void (*InitGlobalVariableHook)();
typedef void (*HuxEarlyInitHook)(TKXArgvList& args, UINT8& IfConti);
typedef ENUM_ERR_ID (*RegisterQueueItemFunction)(TKXQueueItemList& items);
typedef BOOLEAN (*TKXGuiInitHook)(int argc, char** argv, TKXArgvList& args, TKXQueueItemList& items);
typedef void (*CleanUpResourceHook)();
typedef BOOLEAN (*DriverLoader)(TKXArgvList& args, UINT32 loadedSoFar);
typedef void (*DriverUnloader)(TKXArgvList& args);

// Printers.
typedef int (*WriteOutT)(const char* format, ...);
typedef ENUM_ERR_ID (*ErrorOutT)(ENUM_ERR_ID code);
typedef void (*PrintUsageHelpT)(char* word, char* errorText, TKXQueueItemList& items);

extern WriteOutT WriteOut;
extern ErrorOutT ErrorOut;
extern PrintUsageHelpT PrintUsageHelp;

// Run state.
extern UINT32 g_LastErrorCode;
extern TKXArgvList ArgvItemList;
extern TKXQueueItemList QueueItemList;

// Start-up road. HuxRunRoad runs it whole and never returns; a test build may
// change the module table in beforeModuleInit (null: nothing).
[[noreturn]] void HuxRunRoad(int argc, char** argv, void (*beforeModuleInit)());
void InitializeLibs();
void HuxGlobalVariableInit();
void PutArgvIntoList(TKXArgvList& list, int argc, char** argv);
// Word 1 names a file for a module (the ROM file, or the file an option
// reads or writes): taken as a claimed word is, but as a file name. A word
// that a module claims as its own option is never one (the command-line
// check refuses it).
void HuxTakeFileWord(TKXArgvList& args);
// How word 1 is read, decided before the parse pass. The option word itself
// stays the option. A word that only begins with an option word taking a
// value or a number ("/archive/new.rom", "/Apps/x.rom" like "/A<key file>")
// is a file where it names an existing file, or a file in an existing
// directory other than the root when its option reading names no existing
// file; then no option's prefix claims it (HuxIsFileWord). Where both
// readings name existing files, the line is refused after the parse with
// the line HuxWordOneReadsTwoWays gives.
void HuxReadWordOne(TKXArgvList& args);
// 1 when `text` is word 1's and word 1 reads as a file.
UINT8 HuxIsFileWord(const char* text);
bool HuxWordOneReadsTwoWays(char* why, UINT32 size);
// Forgets the reading (the words go at the run's end).
void HuxForgetWordOne();
// 1 when `text` names an existing file or a file in an existing directory
// other than the root: the file reading of word 1, before the option words
// are known.
UINT8 HuxNamesFile(const char* text);
void HuxEarlyInit(TKXArgvList& args, UINT8& IfConti);
ENUM_ERR_ID PlatformInitialize(TKXArgvList& args);
[[noreturn]] void PlatformFinalize(TKXArgvList& args);
UINT32 HuxDriverInit(TKXArgvList& args);
void HuxDriverRelease(TKXArgvList& args);
ENUM_ERR_ID HuxModuleInit(TKXQueueItemList& items);
BOOLEAN HuxGuiInit(int argc, char** argv, TKXArgvList& args, TKXQueueItemList& items);
void ParseUserInput();
void ExecuteEnabledModules();
// Runs the two passes and the command-line check; never returns.
[[noreturn]] void HuxRunModules();
[[noreturn]] void TerminateWithoutExecution(char* word);
// The usage, then the line that says why the command line is refused
// (status 1), then the shutdown path.
[[noreturn]] void HuxRefuseCommandLine(const char* why);
void CleanAll();
void HuxResourceRelease();
// Ends the process at once with the status (output flushed first).
[[noreturn]] void HuxExitProcess(UINT32 status);

// Printer initialisers run by the global-variable hooks.
void WriteOutInit();
void ErrorOutInit();
void InitWriteOut();
void InitErrorOut();

// The fixed build name the usage lines print ("yozmfglnx_64" or "yozmfglnx_32").
const char* HuxProgramName();
