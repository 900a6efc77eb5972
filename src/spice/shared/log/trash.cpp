// The trash list of a step, and the destroyers of decks and option variables.
#include "spice/shared/log/spicelog.h"

#include "foundation/miscutil.h"

#include <cstdlib>
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/reader/card.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

void** Trash = nullptr;
int Ntrash = 0;
int MaxTrashSize = 0;

namespace {

// The name store: blocks of kNameBlock bytes filled one after another (a name too long for a
// block gets one of its own size). Pages of a block that no name has reached yet take no
// memory.
constexpr size_t kNameBlock = size_t(1) << 18;
struct NameBlock {
    char* begin;
    size_t size;
};
NameBlock* NameBlocks = nullptr;
size_t NnameBlocks = 0;
size_t MaxNameBlocks = 0;
size_t NameUsed = 0;  // bytes taken in the newest block

bool InNameStore(const void* p) {
    const char* c = static_cast<const char*>(p);
    // The newest block first: a name is usually registered right after it was stored.
    for (size_t i = NnameBlocks; i-- > 0;)
        if (c >= NameBlocks[i].begin && c < NameBlocks[i].begin + NameBlocks[i].size) return true;
    return false;
}

char* NewNameBlock(size_t size) {
    if (NnameBlocks == MaxNameBlocks) {
        MaxNameBlocks = MaxNameBlocks ? 2 * MaxNameBlocks : 16;
        NameBlocks = static_cast<NameBlock*>(trealloc(NameBlocks, MaxNameBlocks * sizeof(NameBlock)));
    }
    char* block = static_cast<char*>(tmalloc(size));
    NameBlocks[NnameBlocks++] = {block, size};
    return block;
}

void FreeNameStore() {
    for (size_t i = 0; i < NnameBlocks; i++) free(NameBlocks[i].begin);
    free(NameBlocks);
    NameBlocks = nullptr;
    NnameBlocks = MaxNameBlocks = 0;
    NameUsed = 0;
}

}  // namespace

char* AddTrashName(char* name) {
    if (!name) return name;
    const size_t n = strlen(name) + 1;
    char* at;
    if (n > kNameBlock / 4) {
        // A block of its own, put before the newest so that the newest keeps filling.
        at = NewNameBlock(n);
        if (NnameBlocks >= 2) std::swap(NameBlocks[NnameBlocks - 1], NameBlocks[NnameBlocks - 2]);
        else NameUsed = n;
    } else {
        if (NnameBlocks == 0 || NameUsed + n > NameBlocks[NnameBlocks - 1].size) {
            NewNameBlock(kNameBlock);
            NameUsed = 0;
        }
        at = NameBlocks[NnameBlocks - 1].begin + NameUsed;
        NameUsed += n;
    }
    memcpy(at, name, n);
    free(name);
    return at;
}

void* AddTrash(void* p) {
    if (!p || (NnameBlocks && InNameStore(p))) return p;
    Ntrash++;
    if (Ntrash >= MaxTrashSize) {
        MaxTrashSize = MaxTrashSize ? 2 * MaxTrashSize : 64;
        Trash = static_cast<void**>(trealloc(Trash, size_t(MaxTrashSize) * sizeof(void*)));
    }
    Trash[Ntrash - 1] = p;
    return p;
}

void AddTrash(void* p, void* q) {
    AddTrash(p);
    AddTrash(q);
}

void AddTrash(void* p, void* q, void* r) {
    AddTrash(p);
    AddTrash(q);
    AddTrash(r);
}

namespace {

// Sorts the pointers by address: a radix sort over the bits in which they differ (a heap's
// pointers share their high bits), or a comparison sort when no room for it can be had.
void SortByAddress(void** a, size_t n) {
    if (n < 256) {
        std::sort(a, a + n, std::less<void*>());
        return;
    }
    auto* work = static_cast<void**>(std::malloc(n * sizeof(void*)));
    if (!work) {
        std::sort(a, a + n, std::less<void*>());
        return;
    }
    uintptr_t differ = 0;
    const uintptr_t first = reinterpret_cast<uintptr_t>(a[0]);
    for (size_t i = 1; i < n; i++) differ |= reinterpret_cast<uintptr_t>(a[i]) ^ first;
    int top = 0;
    while (top < int(8 * sizeof(uintptr_t)) && (differ >> top)) top++;
    constexpr int kBits = 11;
    constexpr size_t kBuckets = size_t(1) << kBits;
    void** from = a;
    void** to = work;
    for (int shift = 0; shift < top; shift += kBits) {
        size_t count[kBuckets + 1] = {};
        for (size_t i = 0; i < n; i++)
            count[((reinterpret_cast<uintptr_t>(from[i]) >> shift) & (kBuckets - 1)) + 1]++;
        for (size_t b = 1; b <= kBuckets; b++) count[b] += count[b - 1];
        for (size_t i = 0; i < n; i++)
            to[count[(reinterpret_cast<uintptr_t>(from[i]) >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != a) std::copy(from, from + n, a);
    std::free(work);
}

}  // namespace

void FreeTrash() {
    if (Ntrash > 0) {
        // Sorted by address, a pointer registered several times sits in one run: free it once.
        SortByAddress(Trash, size_t(Ntrash));
        for (int i = 0; i < Ntrash; i++) {
            if (i == 0 || Trash[i] != Trash[i - 1]) free(Trash[i]);
        }
    }
    free(Trash);
    Trash = nullptr;
    Ntrash = 0;
    MaxTrashSize = 0;
    FreeNameStore();
}

void FreeTrashItem(void* p) {
    if (!p || Ntrash == 0) return;
    // One pass that keeps the order of the other entries.
    void** end = std::remove(Trash, Trash + Ntrash, p);
    bool found = end != Trash + Ntrash;
    Ntrash = int(end - Trash);
    if (found) free(p);
}

void DestroyDeck(sCard* deck) {
    while (deck) {
        sCard* next = deck->nextcard;
        free(deck->line);
        free(deck->error);
        free(deck);
        deck = next;
    }
}

void DestroyVars(variable* v) {
    while (v) {
        variable* next = v->va_next;
        free(v->va_name);
        if (v->va_type == CP_LIST) {
            DestroyVars(v->va_vlist);
        } else if (v->va_type == CP_STRING) {
            free(v->va_string);
        }
        free(v);
        v = next;
    }
}
