// Symbol and node tables of a deck, and the error texts.
#include "spice/precision.h"

#include "spice/inp/inptables.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "spice/fte/save.h"
#include "spice/inp/inpalias.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

// Adds up code times 199^i over the bytes, wrapping modulo 2^32. For "ab" the codes are 97-58 = 39
// and 98-58 = 40, so the sum is 39 + 40*199 = 7999. Different names can share a sum: '(' and 'B'
// both have code 8, and a trailing space adds nothing. A match therefore also needs the length and
// the bytes, as in SameName.
uint32_t HashSum(const char* name) {
    uint32_t sum = 0;
    uint32_t weight = 1;
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
        unsigned c = *p;
        uint32_t code = c <= 32 ? 0 : c <= 65 ? c - 32 : (c - 58) % 256;
        sum += code * weight;
        weight *= 199;
    }
    return sum;
}

uint32_t Hash(const char* name, uint32_t size) {
    uint32_t sum = HashSum(name);
    // A size of 0 yields bucket 0 instead of a division by zero. With size 11, "ab" goes to 7999 %
    // 11 = 2.
    return size ? sum % size : 0;
}

uint32_t BiggerPrime(uint32_t n) {
    static const uint32_t kPrimes[] = {
        2,    3,    5,    7,    11,   13,   17,    19,    23,    29,    37,    47,    59,    71,   89,
        109,  137,  173,  223,  269,  331,  419,   521,   647,   809,   1013,  1277,  1579,  1973, 2467,
        3083, 3853, 4817, 6029, 7529, 9413, 11777, 14699, 18371, 22961, 28703, 35879, 44843, 56053, 70067,
    };
    // The list is ascending, so the first hit is the smallest listed prime that is large enough.
    for (uint32_t p : kPrimes)
        if (p >= n) return p;
    // The table size is capped here: a larger request still gets 70067 buckets, and the chains
    // grow longer instead.
    return 70067;
}

// Head of a chunk of entries; the entries follow it in the same allocation, starting kHeadSize
// bytes in. Single entries are not freed, only whole blocks, in INPtabEnd.
struct sINPtabBlock {
    sINPtabBlock* next;
    size_t size;  // bytes of entries after the head
};

namespace {

// The entries hold pointers and 32-bit words: the alignment of the stricter of the two kinds,
// so that neither kind is padded beyond its size.
constexpr size_t kEntryAlign = alignof(sINPtab) > alignof(sINPnTab) ? alignof(sINPtab)
                                                                     : alignof(sINPnTab);
// Guarantees that the rounding in TakeEntry adds no bytes and that symbol and node entries can
// follow each other in one block without misaligning the next.
static_assert(sizeof(sINPtab) % kEntryAlign == 0 && sizeof(sINPnTab) % kEntryAlign == 0);
// Rounds the head up to a multiple of the alignment, so the first entry is aligned too; a 12-byte
// head with alignment 8 would take 16.
constexpr size_t kHeadSize = (sizeof(sINPtabBlock) + kEntryAlign - 1) / kEntryAlign * kEntryAlign;

// Room for one entry of the given size; the blocks grow with the table.
void* TakeEntry(sINPtables* tab, size_t bytes) {
    bytes = (bytes + kEntryAlign - 1) / kEntryAlign * kEntryAlign;
    sINPtabBlock* block = tab->blocks;
    // blockUsed describes the newest block only. When an entry does not fit, the rest of that
    // block is given up and a new one goes to the front of the list.
    if (!block || tab->blockUsed + bytes > block->size) {
        // The first block has room for 64 entries of the requested size and each later one
        // doubles, up to 4 MiB. With 48-byte entries that is 3072 bytes, then 6144. The last test
        // keeps a single entry from exceeding its block.
        size_t size = block ? 2 * block->size : 64 * bytes;
        if (size > (size_t(1) << 22)) size = size_t(1) << 22;
        if (size < bytes) size = bytes;
        auto* made = static_cast<sINPtabBlock*>(std::malloc(kHeadSize + size));
        if (!made) made = static_cast<sINPtabBlock*>(tmalloc(kHeadSize + size));  // reports it
        made->next = block;
        made->size = size;
        tab->blocks = made;
        tab->blockUsed = 0;
        block = made;
    }
    // The room is not cleared. INPinsert and pushNode have to assign the fields before they link
    // the entry into a chain.
    void* p = reinterpret_cast<char*>(block) + kHeadSize + tab->blockUsed;
    tab->blockUsed += bytes;
    return p;
}

// The filter bit of a sum: its high bits after a multiplicative mix, so that it does not
// follow the bucket index.
inline uint32_t FilterBit(uint32_t sum) { return uint32_t(1) << ((sum * 0x9E3779B1u) >> 27); }

sINPnameKey NameKey(const char* name) {
    sINPnameKey k;
    k.sum = HashSum(name);
    k.length = uint32_t(std::strlen(name));
    // Only names shorter than the array are kept inline, without a terminator. For longer ones the
    // array stays unset and must not be read, so each reader repeats this same length test.
    if (k.length < sizeof k.bytes) std::memcpy(k.bytes, name, k.length);
    return k;
}

// Whether the entry with key e holds the name with key k.
inline bool SameName(const sINPnameKey& e, const char* stored, const sINPnameKey& k,
                     const char* name) {
    if (e.sum != k.sum || e.length != k.length) return false;
    // The lengths are already equal here, so both keys made the same choice between inline bytes
    // and stored string.
    if (k.length < sizeof k.bytes) return std::memcmp(e.bytes, k.bytes, k.length) == 0;
    return std::strcmp(stored, name) == 0;
}

}  // namespace

// Neither the bucket heads and filters nor blocks, blockUsed and the recent slots are set here, so
// the function depends on tmalloc returning zeroed memory.
sINPtables* INPtabInit(unsigned n) {
    sINPtables* tab = (sINPtables*)tmalloc(sizeof(sINPtables));
    // One symbol bucket for about four cards, and the +1 keeps the request above zero: 100 cards
    // ask for 26 and get 29.
    tab->size = BiggerPrime(n / 4 + 1);
    // One bucket per card; an empty deck still gets one so that lookups can index it.
    tab->nodesize = n ? n : 1;
    tab->symtab = (sINPsymBucket*)tmalloc(sizeof(sINPsymBucket) * tab->size);
    tab->nodetab = (sINPnodeBucket*)tmalloc(sizeof(sINPnodeBucket) * tab->nodesize);
    return tab;
}

// Accepts null. The names and the circuit nodes are not released here, since the entries only
// point to them.
void INPtabEnd(sINPtables* tab) {
    if (!tab) return;
    // The entries of both tables go with their blocks.
    for (sINPtabBlock* b = tab->blocks; b;) {
        sINPtabBlock* next = b->next;
        std::free(b);
        b = next;
    }
    std::free(tab->symtab);
    std::free(tab->nodetab);
    std::free(tab);
}

// Takes over the caller's string, which must come from malloc. In both outcomes *name ends up
// pointing to the stored name, so the caller must drop older copies of the pointer and must not
// free the result.
int INPinsert(char** name, sINPtables* tab) {
    const sINPnameKey k = NameKey(*name);
    sINPsymBucket& bucket = tab->symtab[tab->size ? k.sum % tab->size : 0];
    const uint32_t bit = FilterBit(k.sum);
    if (bucket.filter & bit) {
        for (sINPtab* e = bucket.head; e; e = e->next)
            if (SameName(e->key, e->name, k, *name)) {
                // The caller may pass a name that is already the stored one; freeing it would
                // leave the entry with a dangling pointer.
                if (e->name != *name) std::free(*name);
                *name = e->name;
                return E_EXISTS;
            }
    }
    bucket.filter |= bit;
    sINPtab* e = static_cast<sINPtab*>(TakeEntry(tab, sizeof(sINPtab)));
    // The stored names live until the end of the step, packed in the step's name store.
    e->name = AddTrashName(*name);
    *name = e->name;
    e->key = k;
    e->next = bucket.head;
    bucket.head = e;
    return OK;
}

// Finds the first byte equal to mark that is not part of a complete UTF-8 character. With mark
// 0xA9, the pair C3 A9 is skipped as one character, while an A9 standing alone is found.
const char* INPfindMark(const char* name, unsigned char mark) {
    const unsigned char* p = (const unsigned char*)name;
    if (mark >= 0x80)  // plain ASCII holds no such mark
        while (*p && *p < 0x80) ++p;
    while (*p) {
        unsigned c = *p;
        // The number of continuation bytes the lead byte calls for. C0, C1 and F5 upwards begin no
        // valid character, so they get 0 and are compared as single bytes.
        int follow = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (follow) {
            // The terminating zero is not a continuation byte, so a character cut short at the end
            // of the string stops the loop before it reads past the end.
            int k = 1;
            while (k <= follow && (p[k] & 0xC0) == 0x80) ++k;
            if (k > follow) {  // a whole UTF-8 character: its bytes are text, never a mark
                p += follow + 1;
                continue;
            }
        }
        if (c == mark) return (const char*)p;
        ++p;
    }
    return nullptr;
}

char* INPfindMark(char* name, unsigned char mark) {
    return const_cast<char*>(INPfindMark((const char*)name, mark));
}

namespace {

// Shortens the string in place, so the callers must pass writable memory.
void cutAtMark(char* name) {
    if (char* m = INPfindMark(name, kNameMarkOpen)) *m = '\0';
}

// A node name's key and its bucket.
struct NodeKey {
    sINPnameKey name;
    uint32_t key;
};

NodeKey KeyOf(const char* name, const sINPtables* tab) {
    const sINPnameKey k = NameKey(name);
    return {k, tab->nodesize ? k.sum % tab->nodesize : 0};
}

// The top 6 bits of the mixed sum choose one of 64 slots. It returns a reference so that callers
// can refill or clear the slot.
sINPnTab*& RecentSlot(sINPtables* tab, uint32_t sum) {
    return tab->recentNodes[(sum * 0x9E3779B1u) >> 26];
}

sINPnTab* findNode(const char* name, sINPtables* tab, const NodeKey& k) {
    sINPnTab*& recent = RecentSlot(tab, k.name.sum);
    // Different sums can share a slot, so the entry found there still has to match by name.
    if (recent && SameName(recent->key, recent->name, k.name, name)) return recent;
    const sINPnodeBucket& bucket = tab->nodetab[k.key];
    if (!(bucket.filter & FilterBit(k.name.sum))) return nullptr;
    for (sINPnTab* e = bucket.head; e; e = e->next)
        if (SameName(e->key, e->name, k.name, name)) {
            recent = e;
            return e;
        }
    return nullptr;
}

// Replaces the caller's string by a copy of its final .nodealias name.
void applyAlias(char** name) {
    const char* alias = LookUpNetName(*name);
    if (alias && alias != *name && std::strcmp(alias, *name) != 0) {
        // The alias is not the caller's to give away, so a copy of it replaces the string; the
        // caller can go on freeing *name as before.
        char* c = copy(alias);
        std::free(*name);
        *name = c;
    }
}

// Does not look for duplicates; callers run findNode first. The name is kept by pointer and must
// outlive the entry.
sINPnTab* pushNode(char* name, sCKTnode* node, sINPtables* tab, const NodeKey& k) {
    sINPnTab* e = static_cast<sINPnTab*>(TakeEntry(tab, sizeof(sINPnTab)));
    e->name = name;
    e->node = node;
    e->key = k.name;
    sINPnodeBucket& bucket = tab->nodetab[k.key];
    bucket.filter |= FilterBit(k.name.sum);
    e->next = bucket.head;
    bucket.head = e;
    RecentSlot(tab, k.name.sum) = e;
    return e;
}

}  // namespace

// Looks up a node from characters inside a longer text, without a copy or a terminator. False
// means only that the question is not settled here: the name may still exist, and the caller needs
// the full path of INPtermInsert.
bool INPtermFindInPlace(const char* start, size_t length, sINPtables* tab, sCKTnode** node,
                        signed char internal) {
    if (NnetAliases != 0 || length == 0) return false;
    // INPtermInsert renames gnd to 0, which cannot be done in place here.
    if (length == 3 && std::memcmp(start, "gnd", 3) == 0) return false;
    // The sum of HashSum over the bytes in place.
    uint32_t sum = 0;
    uint32_t weight = 1;
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = (unsigned char)start[i];
        if (c >= 0x80) return false;  // may hold an annotation mark
        // Must stay identical to the mapping in HashSum, or stored names would no longer be found
        // by this sum.
        const uint32_t code = c <= 32 ? 0 : c <= 65 ? c - 32 : (c - 58) % 256;
        sum += code * weight;
        weight *= 199;
    }
    // An entry keeps a short name's bytes in its key, a longer one's in its stored name.
    auto same = [&](const sINPnTab* e) {
        if (e->key.sum != sum || e->key.length != length) return false;
        const char* stored = length < sizeof e->key.bytes ? e->key.bytes : e->name;
        return std::memcmp(stored, start, length) == 0;
    };
    sINPnTab* found = nullptr;
    sINPnTab*& recent = RecentSlot(tab, sum);
    if (recent && same(recent)) {
        found = recent;
    } else {
        const sINPnodeBucket& bucket = tab->nodetab[tab->nodesize ? sum % tab->nodesize : 0];
        if (!(bucket.filter & FilterBit(sum))) return false;
        for (sINPnTab* e = bucket.head; e; e = e->next)
            if (same(e)) {
                found = e;
                break;
            }
        if (!found) return false;
        recent = found;
    }
    if (node) *node = found->node;
    // A node once used with internal == 0 stays external: neither this function nor INPtermInsert
    // sets the flag again on an existing node.
    if (internal == 0 && found->node) found->node->flags &= (uint8_t)~NODE_INTERNAL;
    return true;
}

int INPtermInsert(sCKTcircuit* ckt, char** name, sINPtables* tab, sCKTnode** node,
                  signed char internal) {
    cutAtMark(*name);
    applyAlias(name);
    // Runs after the alias step, so an alias that leads to gnd also ends at node 0. The shorter
    // text fits in the same buffer.
    if (std::strcmp(*name, "gnd") == 0) std::strcpy(*name, "0");
    // The key is taken only now because the three steps above can change the text.
    const NodeKey key = KeyOf(*name, tab);
    if (sINPnTab* e = findNode(*name, tab, key)) {
        if (e->name != *name) std::free(*name);
        *name = e->name;
        if (node) *node = e->node;
        if (internal == 0 && e->node) e->node->flags &= (uint8_t)~NODE_INTERNAL;
        return E_EXISTS;
    }
    char* stored = AddTrashName(*name);
    *name = stored;
    // The node gets the stored string, not the caller's, so that the node and the table entry
    // share one lasting name.
    sCKTnode* made = CKTnewNode(ckt, stored);
    if (internal) made->flags |= NODE_INTERNAL;
    else made->flags &= (uint8_t)~NODE_INTERNAL;
    pushNode(stored, made, tab, key);
    if (node) *node = made;
    return OK;
}

// Creates nothing. On a miss it returns null and the string stays the caller's, though possibly
// cut and replaced by its alias; on a hit *name becomes the stored name.
sCKTnode* INPtermFind(sCKTcircuit* ckt, char** name, sINPtables* tab) {
    (void)ckt;
    cutAtMark(*name);
    applyAlias(name);
    sINPnTab* e = findNode(*name, tab, KeyOf(*name, tab));
    if (!e) return nullptr;
    if (e->name != *name) std::free(*name);
    *name = e->name;
    return e->node;
}

// Leaves the caller's pointer alone; only the cut at the mark changes the string.
int INPtermExists(sCKTcircuit* ckt, char** name, sINPtables* tab) {
    (void)ckt;
    cutAtMark(*name);
    return findNode(*name, tab, KeyOf(*name, tab)) ? 1 : 0;
}

int INPmkTerm(char** name, sINPtables* tab, sCKTnode** node) {
    const NodeKey key = KeyOf(*name, tab);
    if (sINPnTab* e = findNode(*name, tab, key)) {
        if (e->name != *name) std::free(*name);
        *name = e->name;
        if (node) *node = e->node;
        return E_EXISTS;
    }
    // On a new name *node is an input, the node to register, whereas for a known name it is
    // overwritten with the registered one.
    pushNode((char*)AddTrash(*name), node ? *node : nullptr, tab, key);
    return OK;
}

int INPgndInsert(sCKTcircuit* ckt, char** name, sINPtables* tab, sCKTnode** node) {
    const NodeKey key = KeyOf(*name, tab);
    if (sINPnTab* e = findNode(*name, tab, key)) {
        if (e->name != *name) std::free(*name);
        *name = e->name;
        if (node) *node = e->node;
        return E_EXISTS;
    }
    sCKTnode* ground = nullptr;
    // If the circuit already has a ground node, that node is handed back and no entry is added for
    // this name, whose string stays with the caller.
    if (CKTground(ckt, &ground, *name) == E_EXISTS) {
        if (node) *node = ground;
        return E_EXISTS;
    }
    pushNode((char*)AddTrash(*name), ground, tab, key);
    if (node) *node = ground;
    return OK;
}

// Matches by address and not by text, so it needs the stored pointer, still readable for the hash.
// It returns OK even if nothing matched. The bucket's filter bit stays set because other entries
// may share it; that costs at most a vain walk.
int INPremTerm(char* name, sINPtables* tab) {
    uint32_t key = Hash(name, tab->nodesize);
    // Walks over the links rather than the entries, so removing the head needs no special case.
    for (sINPnTab** link = &tab->nodetab[key].head; *link; link = &(*link)->next)
        if ((*link)->name == name) {
            sINPnTab* e = *link;
            *link = e->next;  // the entry's room goes with the table's blocks
            // Without this, findNode would go on returning the removed entry from its slot.
            if (RecentSlot(tab, e->key.sum) == e) RecentSlot(tab, e->key.sum) = nullptr;
            FreeTrashItem(name);
            return OK;
        }
    return OK;
}

// Splits a token at its marks: with text A, open mark, B, close mark, the token is cut to A and a
// new copy of B is returned for the caller to free. If the close mark is absent the result is
// null, but the token has already been cut.
char* OrigSubName(char* nodeToken) {
    char* open = INPfindMark(nodeToken, kNameMarkOpen);
    if (!open) return nullptr;
    *open = '\0';
    char* inner = open + 1;
    char* close = INPfindMark(inner, kNameMarkClose);
    if (!close) return nullptr;
    *close = '\0';
    return copy(inner);
}

const char* SPerror(int code) {
    static const char* const kTexts[] = {
        nullptr,
        "Internal Error",
        "Device already exists, existing one being used",
        "No such device",
        "No such model",
        "No such parameter on this device",
        "parameter value out of range or the wrong type",
        "Matrix can't be decomposed as is",
        "Matrix is singular",
        "Iteration limit reached",
        "Internal Error",
        "Internal Error",
        "Canceled per user request",
        "Trouble releasing nodesets",
    };
    if (code == 0) return nullptr;
    // The bound must follow the length of kTexts, whose positions are the codes.
    if (code < 0 || code > 13) return "Internal Error";
    return kTexts[code];
}

// Returns a copy that the caller has to free, unlike the static text from SPerror; code 0 gives
// null.
char* INPerror(int code) {
    const char* text = SPerror(code);
    return text ? copy(text) : nullptr;
}

}  // namespace SPICE_NS
