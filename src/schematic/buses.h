// Bus names, the bus list of a sheet and the expansion of a bus name into its bits.
//
// A bus name is a bracket range (D[0:7]), a comma list (A,B,C) or a repeated name (X*4).
// Bit lists are growable arrays of owned strings with an int count, owned by the caller
// (FreeNodeList releases one).
#pragma once

#include <cstdint>

#include "schematic/records.h"

struct DString;

bool IsBusName(const char* name);
// Rebuilds the bus list (names met at tap first ends, then bus-named labels) and the wires'
// bus marks.
void FlagWiresAsBussesOrNot(sSchematic* sch);
void AddBusNetName(sSchematic* sch, const char* name);
bool InBusNetList(const sSchematic* sch, const char* name);
void ClearBusInfo(sSchematic* sch);
// The next comma-separated node name of a bus name (bracket groups copied whole).
bool GetNodeName(const char** cursor, DString* out);
// Appends a copy with braces turned into square brackets.
void AddNodeToList(const char* name, char*** list, int* count);
// A trailing "*N": N, with the cursor moved to a static copy of the text before the '*'.
int ParseBusMultifier(const char** cursor);

// The widest bus a name may stand for: a name of more bits (A*2000000000, D[0:50000000]) is
// refused by the netlister with a message naming it, and expands to no bits at all.
constexpr uint64_t kMaxBusBits = 65536;
// The number of bits the text stands for, counted without expanding it; a width beyond
// kMaxBusBits reads as kMaxBusBits + 1.
uint64_t BusWidth(const char* text);

// Appends the bits of one node name (none when it is wider than kMaxBusBits).
void ExpandOneNode(const char* name, char*** list, int* count);
// The bits of a bus text (none when it is wider than kMaxBusBits); with a sheet, bits that a bridge joined to a better name are renamed.
void ExpandBusBits(const sSchematic* sch, const char* text, char*** list, int* count);
int NexpandedBusBits(const char* name);
int AddAllByThisName(const char* name, char*** list, int* count, const sSchematic* sch);
const char* BestConnectedNetName(const sSchematic* sch, const char* name);
void FreeNodeList(char*** list, int* count);
