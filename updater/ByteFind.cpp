// The search for a byte pattern in a buffer, below everything that scans
// ROM buffers (the volume layout's cursor, the bounded searches).
#include "YozByteFind.h"
#include <cstring>

#if defined(__SSE2__)
typedef UINT8 RomScanLanes __attribute__((vector_size(16)));
typedef signed char RomScanHits __attribute__((vector_size(16)));

// Sixteen places at a time: a place is a candidate when the pattern's first
// and last bytes both match there, which random data gives once in 64 KiB
// rather than once in 256 bytes. Moves `from` past the places it has looked
// at; returns the match, or YOZ_BYTEFIND_NONE when it stopped without one (the
// last few places, or too many candidates that were no match).
static UINT32 FindByEnds(const UINT8* buf, UINT32 size, UINT32& from, const UINT8* pat, UINT32 length,
                         UINT32& misses, UINT32 budget) {
    RomScanLanes first, last;
    for (int i = 0; i < 16; ++i) {
        first[i] = pat[0];
        last[i] = pat[length - 1];
    }
    UINT32 stop = size - length + 1;  // one past the last place a match can start
    for (; stop - from >= 16 && misses < budget; from += 16) {
        RomScanLanes head, tail;
        memcpy(&head, buf + from, 16);
        memcpy(&tail, buf + from + length - 1, 16);
        RomScanHits hits = (head == first) & (tail == last);
        UINT64 low, high;
        memcpy(&low, &hits, 8);
        memcpy(&high, reinterpret_cast<const UINT8*>(&hits) + 8, 8);
        if ((low | high) == 0) continue;
        for (UINT32 j = 0; j < 16; ++j) {
            if (hits[j] == 0) continue;
            if (memcmp(buf + from + j + 1, pat + 1, length - 2) == 0) return from + j;
            ++misses;
        }
    }
    return YOZ_BYTEFIND_NONE;
}
#endif

// The first match at or after `from`. The candidates are the places of the
// pattern's first byte (and, where the processor compares sixteen bytes at
// once, of its last byte too); where candidates keep failing, the rest of the
// range is left to memmem, which stays linear whatever the data.
UINT32 YOZ_ByteFind(const UINT8* buf, UINT32 size, UINT32 from, const void* pattern, UINT32 length) {
    if (buf == nullptr || length == 0 || from >= size || size - from < length) return YOZ_BYTEFIND_NONE;
    const UINT8* pat = static_cast<const UINT8*>(pattern);
    UINT32 misses = 0;
    const UINT32 kMissBudget = 4096 + (size - from) / 64;
#if defined(__SSE2__)
    if (length >= 2) {
        UINT32 hit = FindByEnds(buf, size, from, pat, length, misses, kMissBudget);
        if (hit != YOZ_BYTEFIND_NONE) return hit;
    }
#endif
    const UINT8* last = buf + size - length;  // the last place a match can start
    for (const UINT8* p = buf + from; p <= last && misses < kMissBudget; ++p, ++misses) {
        p = static_cast<const UINT8*>(memchr(p, pat[0], static_cast<size_t>(last - p) + 1));
        if (p == nullptr) return YOZ_BYTEFIND_NONE;
        if (memcmp(p + 1, pat + 1, length - 1) == 0) return static_cast<UINT32>(p - buf);
        from = static_cast<UINT32>(p - buf) + 1;
    }
    if (from > size - length) return YOZ_BYTEFIND_NONE;
    const void* hit = memmem(buf + from, size - from, pattern, length);
    if (hit == nullptr) return YOZ_BYTEFIND_NONE;
    return static_cast<UINT32>(static_cast<const UINT8*>(hit) - buf);
}

