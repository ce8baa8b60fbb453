// The modules' declared compatibility (kept in their queue items) and the
// program's option words, and the one check of a command line against them.
#include "HuxCompat.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The declared option words (the program has some sixty).
struct OPTION_WORD {
    const char* Word;
    HUX_WORD_FORM Form;
};
const UINT32 kMaxOptionWords = 128;
OPTION_WORD s_OptionWords[kMaxOptionWords];
UINT32 s_OptionWordCount = 0;

bool Digits(const char* text, size_t min, size_t max) {
    size_t n = strlen(text);
    if (n < min || n > max) return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}


// Stands for the claimer of the words claimed before the parse pass.
const TKX_QUEUE_ITEM kBeforeParse = {};

const char* WordOf(const TKX_QUEUE_ITEM* item) { return item->Word != nullptr ? item->Word : ""; }

// The enabled items of one kind, in table order.
const TKX_QUEUE_ITEM* EnabledOfKind(TKXQueueItemList& items, HUX_COMPAT compat, const TKX_QUEUE_ITEM* after) {
    bool passed = after == nullptr;
    for (unsigned long i = 0; i < items.size(); ++i) {
        const TKX_QUEUE_ITEM* item = items[i];
        if (!passed) {
            passed = item == after;
            continue;
        }
        if (item->Enabled == 1 && item->Kind == compat) return item;
    }
    return nullptr;
}

// Word 1 is the file of a stand-alone command; every later word must be
// its own, a word taken before the parse, or one of a kind that goes with it.
const char* WordAgainst(TKXArgvList& args, const TKX_QUEUE_ITEM* alone) {
    for (unsigned long i = 2; i < args.size(); ++i) {
        const TKX_ARGV_ITEM* word = args[i];
        if (word->claimed == 0) return word->text;
        const TKX_QUEUE_ITEM* by = word->claimedBy;
        if (by == nullptr || by == alone || by == &kBeforeParse) continue;
        if (by->Kind == HUX_COMPAT_ANY || by->Kind == HUX_COMPAT_STANDS_ALONE) return word->text;
    }
    return nullptr;
}

// A module whose work a mode with its own power-off leaves out now.
bool LeftOutNow(const TKX_QUEUE_ITEM* item) {
    return item != nullptr && item->LeftOut && (item->LeftOutWhen == nullptr || item->LeftOutWhen());
}

// Beside a mode with its own power-off, which hands the image to the
// firmware: each word of a module whose work the mode leaves out is named
// once, in a line, in command-line order; then a module that the firmware's
// answer enabled without a word of the command line, by its own word.
void SayLeftOut(TKXArgvList& args, TKXQueueItemList& items, const TKX_QUEUE_ITEM* own) {
    // What an earlier check said (before the firmware's answer) is not said
    // again: an item told in this check is marked 2 until its end.
    const UINT32 kMaxSaid = 32;
    const char* said[kMaxSaid];
    UINT32 saidCount = 0;
    auto say = [&](TKX_QUEUE_ITEM* item, const char* word) {
        item->Told = 2;
        for (UINT32 i = 0; i < saidCount; ++i)
            if (strcasecmp(said[i], word) == 0) return;
        if (saidCount < kMaxSaid) said[saidCount++] = word;
        WriteOut(" - \"%s\" is not carried out: beside \"%s\" the firmware updates what the image holds.\n", word,
                 WordOf(own));
    };
    for (unsigned long i = 1; i < args.size(); ++i) {
        TKX_QUEUE_ITEM* by = const_cast<TKX_QUEUE_ITEM*>(args[i]->claimedBy);
        if (by != &kBeforeParse && LeftOutNow(by) && by->Told != 1) say(by, args[i]->text);
    }
    for (unsigned long i = 0; i < items.size(); ++i) {
        TKX_QUEUE_ITEM* item = items[i];
        if (!LeftOutNow(item) || item->Told || item->Enabled != 1) continue;
        if (item->Word != nullptr && item->Word[0] != '\0') say(item, item->Word);
    }
    for (unsigned long i = 0; i < items.size(); ++i)
        if (items[i]->Told == 2) items[i]->Told = 1;
}

}  // namespace

const char* HuxOptionWordOf(const char* text, HUX_WORD_FORM* form) {
    for (UINT32 i = 0; i < s_OptionWordCount; ++i) {
        if (strcasecmp(text, s_OptionWords[i].Word) != 0) continue;
        if (form != nullptr) *form = HUX_WORD_WHOLE;
        return s_OptionWords[i].Word;
    }
    for (UINT32 i = 0; i < s_OptionWordCount; ++i) {
        const OPTION_WORD& w = s_OptionWords[i];
        size_t length = strlen(w.Word);
        if (strncasecmp(text, w.Word, length) != 0) continue;
        const char* rest = text + length;
        if (w.Form == HUX_WORD_VALUE || (w.Form == HUX_WORD_NUMBER && Digits(rest, 1, 3))) {
            if (form != nullptr) *form = w.Form;
            return w.Word;
        }
    }
    return nullptr;
}

void HuxDeclareOptionWord(const char* word, HUX_WORD_FORM form) {
    if (word == nullptr || word[0] == '\0') return;
    for (UINT32 i = 0; i < s_OptionWordCount; ++i)
        if (s_OptionWords[i].Form == form && strcasecmp(s_OptionWords[i].Word, word) == 0) return;
    if (s_OptionWordCount < kMaxOptionWords) s_OptionWords[s_OptionWordCount++] = OPTION_WORD{word, form};
}

void HuxDeclareCompat(TKX_QUEUE_ITEM* item, HUX_COMPAT compat, const char* word) {
    item->Kind = compat;
    item->Word = word;
}

void HuxDeclareLeftOutByOwnPower(TKX_QUEUE_ITEM* item, const char* word, UINT8 (*when)()) {
    if (item->Word == nullptr) item->Word = word;
    item->LeftOut = 1;
    item->LeftOutWhen = when;
}

void HuxCompat_ClaimedBeforeParse(TKXArgvList& args, TKXQueueItemList& items) {
    for (unsigned long i = 0; i < items.size(); ++i) items[i]->Told = 0;
    for (unsigned long i = 0; i < args.size(); ++i)
        if (args[i]->claimed && args[i]->claimedBy == nullptr) args[i]->claimedBy = &kBeforeParse;
}

void HuxCompat_NoteClaims(TKXArgvList& args, const TKX_QUEUE_ITEM* item) {
    for (unsigned long i = 0; i < args.size(); ++i)
        if (args[i]->claimed && args[i]->claimedBy == nullptr) args[i]->claimedBy = item;
}

UINT8 HuxCompat_GoesBesideStandAlone(const TKX_QUEUE_ITEM* item) {
    HUX_COMPAT compat = item->Kind;
    return compat == HUX_COMPAT_RUN_CONTROL || compat == HUX_COMPAT_POWER_ACTION ? 1 : 0;
}

const TKX_QUEUE_ITEM* HuxCompat_EnabledStandAlone(TKXQueueItemList& items) {
    return EnabledOfKind(items, HUX_COMPAT_STANDS_ALONE, nullptr);
}

UINT8 HuxCompat_PowerActionPending(TKXQueueItemList& items) {
    return EnabledOfKind(items, HUX_COMPAT_POWER_ACTION, nullptr) != nullptr ? 1 : 0;
}

ENUM_ERR_ID HuxCheckCompat(TKXArgvList& args, TKXQueueItemList& items, char* why, UINT32 size) {
    // An option word is never a file name: the run would write, read or
    // flash a file of that name (at the root) and carry out the option too,
    // or leave it unread. It is one when a module claimed it as its own, or
    // it reads as a declared option word.
    const TKX_ARGV_ITEM* file = args.size() > 1 ? args[1] : nullptr;
    // A word 1 that reads as a file reads as no option.
    const char* option =
        file != nullptr && file->takenAsFile && !HuxIsFileWord(file->text) ? HuxOptionWordOf(file->text, nullptr) : nullptr;
    if (file != nullptr && file->takenAsFile && (file->claimed || option != nullptr)) {
        if (option != nullptr && strcasecmp(option, file->text) != 0)
            snprintf(why, size, "\"%s\" reads as the option \"%s\", not as a file name.\n", file->text, option);
        else
            snprintf(why, size, "\"%s\" is an option of this program, not a file name.\n", file->text);
        return eEID_COMMAND_LINE;
    }
    const TKX_QUEUE_ITEM* alone = EnabledOfKind(items, HUX_COMPAT_STANDS_ALONE, nullptr);
    const char* against = alone != nullptr ? WordAgainst(args, alone) : nullptr;
    if (against != nullptr) {
        snprintf(why, size,
                 "\"%s\" stands alone: \"%s\" cannot be given with it (only options that set how it runs, and "
                 "one restart or power-off after it).\n",
                 WordOf(alone), against);
        return eEID_COMMAND_LINE;
    }
    const TKX_QUEUE_ITEM* power = EnabledOfKind(items, HUX_COMPAT_POWER_ACTION, nullptr);
    const TKX_QUEUE_ITEM* second = power != nullptr ? EnabledOfKind(items, HUX_COMPAT_POWER_ACTION, power) : nullptr;
    if (second != nullptr) {
        snprintf(why, size, "\"%s\" and \"%s\" cannot be given together: a run ends with one restart, power-off or reset.\n",
                 WordOf(power), WordOf(second));
        return eEID_COMMAND_LINE;
    }
    // A mode with its own power-off hands the image to the firmware and
    // leaves the ME updates alone.
    const TKX_QUEUE_ITEM* own = EnabledOfKind(items, HUX_COMPAT_OWN_POWER, nullptr);
    const TKX_QUEUE_ITEM* me = own == nullptr ? EnabledOfKind(items, HUX_COMPAT_ME_UPDATE, nullptr) : nullptr;
    const TKX_QUEUE_ITEM* otherMe = me != nullptr ? EnabledOfKind(items, HUX_COMPAT_ME_UPDATE, me) : nullptr;
    if (otherMe != nullptr) {
        snprintf(why, size, "\"%s\" and \"%s\" cannot be given together: the firmware takes one ME update a run.\n",
                 WordOf(me), WordOf(otherMe));
        return eEID_COMMAND_LINE;
    }
    if (own != nullptr) {
        // Of two modes the later one in the table (recovery) is the session's.
        const TKX_QUEUE_ITEM* later = EnabledOfKind(items, HUX_COMPAT_OWN_POWER, own);
        SayLeftOut(args, items, later != nullptr ? later : own);
    }
    if (own != nullptr && power != nullptr) {
        WriteOut(" - \"%s\" has no effect: \"%s\" ends the run with its own power-off or restart question.\n",
                 WordOf(power), WordOf(own));
        for (unsigned long i = 0; i < items.size(); ++i) {
            if (items[i]->Enabled == 1 && items[i]->Kind == HUX_COMPAT_POWER_ACTION) items[i]->Enabled = 0;
        }
    }
    return eEID_NO_ERROR;
}
