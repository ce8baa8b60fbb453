// How an option module's work goes with the rest of a command line (its
// kind, HUX_COMPAT in HuxCore.h). Each module declares it once, when it
// registers, into its own queue item; the core checks the command line
// against the declarations after the parse pass, and once more after the
// firmware's configuration answer has switched modules on or off.
#pragma once
#include "HuxCore.h"

// The forms in which a declared option word is given.
enum HUX_WORD_FORM : UINT8 {
    HUX_WORD_WHOLE = 0,  // the word itself, in any case ("/P")
    HUX_WORD_VALUE,      // the word and a value after it ("/HOLE:<guid>", "/A<key file>")
    HUX_WORD_NUMBER,     // the word itself, or with one to three digits after it ("/K3")
};
// Declares one of the program's option words, so that it is known as one
// also where no module's parse saw it (a stand-alone command ends the parse
// pass before the module's turn).
void HuxDeclareOptionWord(const char* word, HUX_WORD_FORM form);
// The declared option word that `text` reads as (the word itself before
// one that `text` only begins with), and its form in *form (may be null);
// null for none.
const char* HuxOptionWordOf(const char* text, HUX_WORD_FORM* form);

// Declares the module's kind and the word the messages name it by (a text
// that lives as long as the run and may be filled in later, as a word the
// firmware supplies is; null for none). A second declaration of the same
// item replaces the first.
void HuxDeclareCompat(TKX_QUEUE_ITEM* item, HUX_COMPAT compat, const char* word);
// Declares that a mode with its own power-off (it hands the image to the
// firmware) leaves the module's work out, while `when` answers 1 (null:
// always). The check names each such word the command line gave in a line
// (`word`, when the module has no declared word yet, names one the firmware
// enabled); the module itself stays as it is.
void HuxDeclareLeftOutByOwnPower(TKX_QUEUE_ITEM* item, const char* word, UINT8 (*when)());

// The parse pass: words claimed before it (at registration) belong to no
// module's parse; after each parse the words it claimed are its own.
void HuxCompat_ClaimedBeforeParse(TKXArgvList& args, TKXQueueItemList& items);
void HuxCompat_NoteClaims(TKXArgvList& args, const TKX_QUEUE_ITEM* item);
// Once a stand-alone command has ended the parse, the modules that may go
// beside it (run-control words, power actions) still take their words.
UINT8 HuxCompat_GoesBesideStandAlone(const TKX_QUEUE_ITEM* item);

// The enabled stand-alone command, wherever its slot is; null when none.
// Beside it no update runs, the default one from word 1 included.
const TKX_QUEUE_ITEM* HuxCompat_EnabledStandAlone(TKXQueueItemList& items);

// 1 while an enabled module would restart, power off or reset the machine
// once the run's work is done.
UINT8 HuxCompat_PowerActionPending(TKXQueueItemList& items);

// Checks the enabled modules and the words against the declarations: word
// 1 taken as a file name is no word a module claimed as its option, nor one
// that reads as a declared option word (unless it reads as a file:
// HuxIsFileWord); beside a stand-alone command no
// word of another kind (nor one that no module took), at most one power
// action and, outside a mode that powers the machine itself, at most one ME
// update. Beside a mode that powers the machine itself, a word whose work
// it leaves out is named in a line, and a power action is switched off,
// with a line that says so.
// eEID_COMMAND_LINE with the line that says why in `why` (size bytes);
// eEID_NO_ERROR otherwise.
ENUM_ERR_ID HuxCheckCompat(TKXArgvList& args, TKXQueueItemList& items, char* why, UINT32 size);
