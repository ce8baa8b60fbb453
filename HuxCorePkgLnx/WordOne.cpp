// How word 1 is read: as the file the operator typed, or as an option word.
// An absolute path may begin like an option that takes a value or a number
// ("/archive/new.rom" like "/A<key file>"); where it names a file, it is the
// file, and no option's prefix claims it.
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "HuxCompat.h"
#include "HuxCore.h"
#include "TKXFile.h"

namespace {

const char* s_FileWord = nullptr;  // word 1's text, while it reads as a file
char s_TwoWays[512];               // the line that refuses a word naming two files

bool NamesFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// A file the run may make: its directory exists and is not the root itself
// (a new file at the root named like an option is taken for the option).
bool InDirectory(const char* path) {
    char dir[4096];
    if (!TKX_DirectoryOf(path, dir, sizeof(dir)) || strcmp(dir, "/") == 0) return false;
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

UINT8 HuxNamesFile(const char* text) { return NamesFile(text) || InDirectory(text) ? 1 : 0; }

void HuxReadWordOne(TKXArgvList& args) {
    s_FileWord = nullptr;
    s_TwoWays[0] = '\0';
    if (args.size() < 2 || args[1]->text == nullptr) return;
    const char* word = args[1]->text;
    HUX_WORD_FORM form = HUX_WORD_WHOLE;
    const char* option = HuxOptionWordOf(word, &form);
    // The option word itself stays the option.
    if (option != nullptr && strcasecmp(option, word) == 0) return;
    const char* value = option != nullptr && form == HUX_WORD_VALUE ? word + strlen(option) : nullptr;
    bool file = NamesFile(word);
    bool optionFile = value != nullptr && NamesFile(value);
    if (file && optionFile)
        snprintf(s_TwoWays, sizeof(s_TwoWays),
                 "\"%s\" reads two ways, and both name files: the file \"%s\", and the option \"%s\" with the file "
                 "\"%s\".\n",
                 word, word, option, value);
    if (file || (!optionFile && InDirectory(word))) s_FileWord = word;
}

UINT8 HuxIsFileWord(const char* text) { return text != nullptr && text == s_FileWord ? 1 : 0; }

bool HuxWordOneReadsTwoWays(char* why, UINT32 size) {
    if (s_TwoWays[0] == '\0') return false;
    snprintf(why, size, "%s", s_TwoWays);
    return true;
}

void HuxForgetWordOne() {
    s_FileWord = nullptr;
    s_TwoWays[0] = '\0';
}
