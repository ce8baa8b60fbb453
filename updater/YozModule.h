// One option module as it registers, in named fields: its queue item and
// what it declares about itself. YOZ_RegisterModule puts the item on the
// module list and enters each declaration where it is read: the kind and
// the words for the command-line check (HuxCompat.h), the command-status
// entry (YozZozRecords.h), the check record for the global check's walk
// (YozGlobal.h).
#pragma once
#include "HuxCompat.h"
#include "YozGlobal.h"

// An option word and the form it is given in.
struct YOZ_MODULE_WORD {
    const char* Text = nullptr;  // null: none
    HUX_WORD_FORM Form = HUX_WORD_WHOLE;
};
// The module's entry in the command-status table (id 0: none). Its word is
// an option word, whole (or with a value after a ':'), and in Form too.
struct YOZ_MODULE_STATUS {
    ENUM_MODULE_ID Id = static_cast<ENUM_MODULE_ID>(0);
    const char* Word = nullptr;
    HUX_WORD_FORM Form = HUX_WORD_WHOLE;
};
// A mode with its own power-off leaves the module's work out while When
// answers 1 (null: always), naming it by Word (null: never left out).
struct YOZ_MODULE_LEFT_OUT {
    const char* Word = nullptr;
    UINT8 (*When)() = nullptr;
};
// The module's check record and the walk slot that publishes it (null: none).
struct YOZ_MODULE_CHECK {
    CHECK_FUNC_ITEM* Record = nullptr;
    CHECK_FUNC_ITEM** Slot = nullptr;
};

struct YOZ_MODULE {
    TKX_QUEUE_ITEM* Item = nullptr;    // its queue item: id, passes, mode mask
    HUX_COMPAT Kind = HUX_COMPAT_ANY;  // how its work goes with the rest of a command line
    // The word the messages name it by (null: its left-out word, else its
    // status entry's word).
    const char* Word = nullptr;
    YOZ_MODULE_STATUS Status = {};
    YOZ_MODULE_WORD Option = {};       // an option word it takes beside its status entry's
    YOZ_MODULE_LEFT_OUT LeftOut = {};
    YOZ_MODULE_CHECK Check = {};
};

// Enters the module's declarations (YOZ_DeclareModule), then puts its item
// on the list. A status id the table cannot hold is refused with a line and
// its status (the item is not put on the list).
ENUM_ERR_ID YOZ_RegisterModule(TKXQueueItemList& items, const YOZ_MODULE& module);
// The declarations alone, for an item that a shared stage puts on the list.
ENUM_ERR_ID YOZ_DeclareModule(const YOZ_MODULE& module);
