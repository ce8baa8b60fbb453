// Expected progress lines of the flash engine in the 64 KiB-block test
// layouts: the whole-flash read and the erase, update and verify passes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The whole-flash read of a flash of `size` bytes (the 1 MiB sample by default).
std::string FlashRead(uint32_t size = 0x100000);
// The save-ME read of an area of `size` bytes: the bytes read after each
// 4 KiB piece.
std::string MeRead(uint32_t size);
// One pass over the 64 KiB blocks at `addresses` (percentages count in
// thousands of bytes, relative to all of them), or over `count` blocks from `first`.
std::string Pass(const char* label, const std::vector<uint32_t>& addresses);
std::string Pass(const char* label, uint32_t first, uint32_t count);
// Erase, update and verify passes of one region, from its message word
// ("Main", "Boot", "NVRAM", "NCB").
std::string Passes(const std::string& region, const std::vector<uint32_t>& addresses);
// One progress line of the ME area of `total` bytes per request (flash
// address, size), counted in thousands of bytes against the total, from its
// verb ("Erasing", "Updating").
std::string MePass(const std::string& verb, const std::vector<std::pair<uint32_t, uint32_t>>& requests,
                   uint32_t total);
// The put-back of a failed run over the blocks and ME pieces at `addresses`
// (blocks in table order, then pieces), every one of them put back.
std::string PutBack(const std::vector<uint32_t>& addresses);
// The same where the blocks at `differ` still differ afterwards, up to the
// line that names the saved file; SavedFlashPath reads that name from a
// run's output (empty when there is none).
std::string PutBackUnfinished(const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& differ);
std::string SavedFlashPath(const std::string& out);
// `out` with the saved file's name replaced by "<saved flash>".
std::string NameSavedFlash(const std::string& out);
// The line that gives the command writing the saved file back with the
// region words `words` (" /P") and "/X", as NameSavedFlash leaves it.
std::string Recovery(const std::string& words);
// The lines after the saved file's name.
extern const char kPutBackWarning[];
// The addresses of the 64 KiB blocks in [from, to).
std::vector<uint32_t> Blocks(uint32_t from, uint32_t to);
// The lines that name each of `words` as not carried out beside `mode`
// ("/CAPSULE", "/RECOVERY").
std::string LeftOut(const std::vector<std::string>& words, const std::string& mode);
// The upload of a signed image of `size` bytes to the firmware (pieces of 0x8800 bytes).
std::string Upload(uint32_t size);

}  // namespace e2e
