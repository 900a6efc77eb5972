// Allocation for the waveform data, over the program's allocator: zero-filled, and running
// out of memory ends the program with its message, so callers never test the result. Growth
// through WfRealloc zero-fills the new part. Blocks are freed with free.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "foundation/miscutil.h"

inline void* WfAlloc(size_t bytes) { return tmalloc(bytes ? bytes : 1); }

inline void* WfRealloc(void* p, size_t /*oldBytes*/, size_t newBytes) {
    return trealloc(p, newBytes ? newBytes : 1);
}

inline char* WfCopy(const char* text) { return copy(text); }

inline void WfFree(void* p) { std::free(p); }

// a·b in 64 bits, false when it overflows.
inline bool WfMulOk(unsigned long long a, unsigned long long b, unsigned long long* out) {
    return !__builtin_mul_overflow(a, b, out);
}
