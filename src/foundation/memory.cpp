// Allocation that never returns null for a non-zero size.
//
// The slack that the allocator adds past the requested size is kept zero in every block made
// here: tmalloc zeroes the whole usable block (calloc plus the slack) and trealloc zeroes the slack after a shrink.
// Growing a block therefore only has to zero from the old usable size, and the bytes between
// the old requested size and the old usable size are already zero; nothing that a shrink cut
// off can reappear.
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

void* tmalloc(size_t size) {
    if (size == 0) return nullptr;
    void* p = calloc(1, size);
    if (!p) OutOfMemory(size);
    // calloc zeroes what was asked for; the slack is cleared here (it is small).
    memset(static_cast<char*>(p) + size, 0, malloc_usable_size(p) - size);
    return p;
}

void* trealloc(void* block, size_t size) {
    if (size == 0) {
        free(block);
        return nullptr;
    }
    if (!block) return tmalloc(size);
    size_t oldUsable = malloc_usable_size(block);
    void* p = realloc(block, size);
    if (!p) OutOfMemory(size);
    size_t usable = malloc_usable_size(p);
    if (size > oldUsable) {
        memset(static_cast<char*>(p) + oldUsable, 0, usable - oldUsable);
    } else {
        // Shrunk (or grown inside the old slack): clear everything past the new size.
        memset(static_cast<char*>(p) + size, 0, usable - size);
    }
    return p;
}

char* copy(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* p = static_cast<char*>(tmalloc(n));
    memcpy(p, text, n);
    return p;
}
