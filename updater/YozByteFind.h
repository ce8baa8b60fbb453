// The search for a byte pattern in a buffer of known size: it never reads
// past the buffer, and stays linear whatever the data.
#pragma once
#include "HuxTypes.h"

#define YOZ_BYTEFIND_NONE 0xFFFFFFFFu

// Offset of the first match of the pattern starting in [from, size), or
// YOZ_BYTEFIND_NONE.
UINT32 YOZ_ByteFind(const UINT8* buf, UINT32 size, UINT32 from, const void* pattern, UINT32 length);
