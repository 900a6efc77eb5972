// The parser's symbol tables of one deck and the texts of the parser's error codes.
//
// Every name the parser meets is interned: device, model and analysis names in the symbol
// table, node names in the node table. A name is stored once; callers get the stored copy
// back in place of their own string, so later code compares names by pointer. The node
// table also creates the circuit's nodes on first sight.
#pragma once

#include "spice/precision.h"

#include <cstddef>
#include <cstdint>

#include "spice/ckt/cktdefs.h"  // the error codes (OK, E_EXISTS, ...)

namespace SPICE_NS {

struct sCKTcircuit;
struct sCKTnode;
struct sGENmodel;

// The byte that opens the annotation subcircuit expansion writes after a node name
// (name«inner»), and the byte that closes it.
constexpr unsigned char kNameMarkOpen = 0xAB;
constexpr unsigned char kNameMarkClose = 0xBB;
// The byte after the letter of a card the program generates from another card, followed by
// the name of the card it replaces. It only ever stands at index 1 of such a card's text,
// where a UTF-8 name has its lead byte, never a continuation byte like this one.
constexpr unsigned char kGeneratedCardMark = 0xA7;

// What an entry keeps of its name to tell another name apart without reading the stored
// string: the hash sum before the modulo, the length, and a short name's bytes.
struct sINPnameKey {
    uint32_t sum;
    uint32_t length;
    char bytes[8];  // the name when it is shorter than 8 bytes (as the names of generated
                    // decks mostly are; a longer one is compared with the stored string)
};

struct sINPtab {  // symbol entry
    char* name;
    sINPtab* next;
    sINPnameKey key;
};

struct sINPnTab {  // node entry
    char* name;
    sCKTnode* node;
    sINPnTab* next;
    sINPnameKey key;
};

// A bucket: the head of its chain, and one bit for each entry ever pushed onto it (chosen
// by the entry's sum), so that a name whose bit is clear is known absent without a walk.
struct sINPsymBucket {
    sINPtab* head;
    uint32_t filter;
};
struct sINPnodeBucket {
    sINPnTab* head;
    uint32_t filter;
};

struct sINPtabBlock;  // the entries of a table are carved from blocks freed together

struct sINPtables {
    sINPsymBucket* symtab;
    sINPnodeBucket* nodetab;
    uint32_t size;      // symbol buckets
    uint32_t nodesize;  // node buckets
    sINPtabBlock* blocks;  // where the entries of both tables live
    size_t blockUsed;      // bytes taken in the newest block
    // The node entries met last, by sum: a name used again soon after is found without a
    // walk of its chain.
    sINPnTab* recentNodes[64];
    // Default model of each card kind that makes one on first use.
    sGENmodel* defAmod;
    sGENmodel* defBmod;
    sGENmodel* defCmod;
    sGENmodel* defDmod;
    sGENmodel* defEmod;
    sGENmodel* defFmod;
    sGENmodel* defGmod;
    sGENmodel* defHmod;
    sGENmodel* defImod;
    sGENmodel* defJmod;
    sGENmodel* defKmod;
    sGENmodel* defLmod;
    sGENmodel* defMmod;
    sGENmodel* defOmod;
    sGENmodel* defPmod;
    sGENmodel* defQmod;
    sGENmodel* defRmod;
    sGENmodel* defSmod;
    sGENmodel* defTmod;
    sGENmodel* defUmod;
    sGENmodel* defVmod;
    sGENmodel* defWmod;
    sGENmodel* defYmod;
    sGENmodel* defZmod;
};

// Bucket index of a name: blanks and control characters count nothing, the other bytes are
// weighted by powers of 199 (unsigned 32-bit, wrapping), modulo size.
uint32_t Hash(const char* name, uint32_t size);
// The same sum before the modulo.
uint32_t HashSum(const char* name);
// The first of the table primes that is at least n (70067 beyond them all).
uint32_t BiggerPrime(uint32_t n);

// n: the number of cards of the deck. Symbol buckets BiggerPrime(n/4 + 1), node buckets n
// (at least 1).
sINPtables* INPtabInit(unsigned n);
// Frees the entries, the bucket arrays and the record; not the names, not the nodes.
void INPtabEnd(sINPtables* tab);

// Interns *name in the symbol table. The caller's string is freed and *name becomes the
// stored copy: the one present (E_EXISTS), or a new one in the step's name store (OK).
int INPinsert(char** name, sINPtables* tab);

// Interns a node name (cut at the annotation mark, aliased, "gnd" made "0") and hands back its
// node through *node when node is not null; the node is made on first sight. The node keeps
// NODE_INTERNAL only while every reference came with internal set.
int INPtermInsert(sCKTcircuit* ckt, char** name, sINPtables* tab, sCKTnode** node,
                  signed char internal);
// INPtermInsert for a name already entered, read in place from a card (length bytes at
// start, no copy made), when it needs none of the rewriting: no byte of an annotation mark,
// no net aliases defined, not "gnd". True when the name was found so: *node (when not null)
// is its node, which loses NODE_INTERNAL unless internal is set. False otherwise, and
// nothing changed: the caller enters the name with INPtermInsert.
bool INPtermFindInPlace(const char* start, size_t length, sINPtables* tab, sCKTnode** node,
                        signed char internal);
// Looks a node name up (cut and aliased as above, no "gnd" rule); null when unknown.
sCKTnode* INPtermFind(sCKTcircuit* ckt, char** name, sINPtables* tab);
// 1 when the name (cut at the annotation mark) is in the node table, else 0.
int INPtermExists(sCKTcircuit* ckt, char** name, sINPtables* tab);
// Enters the node *node under *name; when the name is present the caller's string is freed,
// *name replaced and the stored node handed back (E_EXISTS).
int INPmkTerm(char** name, sINPtables* tab, sCKTnode** node);
// As INPmkTerm, a new name becoming the ground node through CKTground; nothing is entered
// when ground already has a name.
int INPgndInsert(sCKTcircuit* ckt, char** name, sINPtables* tab, sCKTnode** node);
// Removes the entry whose stored name is this very pointer. A name on the trash list is freed
// with it; one in the name store stays there until the end of the step.
int INPremTerm(char* name, sINPtables* tab);

// The annotation mark in a name, or null. Bytes of a well-formed UTF-8 sequence are never
// taken for a mark, so a node name in UTF-8 stays whole.
char* INPfindMark(char* name, unsigned char mark);
const char* INPfindMark(const char* name, unsigned char mark);
// Cuts the token at its annotation in place; returns a heap copy of the text between the
// marks, or null when the token carries no closed annotation.
char* OrigSubName(char* nodeToken);

// The text of an error code (null for 0); INPerror returns a heap copy.
const char* SPerror(int code);
char* INPerror(int code);

}  // namespace SPICE_NS
