// The steps of the connectivity update and net naming that the sheet readers, the copy
// operations and the bounding boxes call.
//
// The readers end every sheet with FindAllJunctions, MarkUnconnedNetLabels, FindWireNetNames,
// FindPinNetNames and (when every symbol was found) ShortJumpers. The connectivity update
// (junctions, label directions, net naming, jumpers) is its own unit built on these records.
// netinfo_base.cpp holds the name-storage lookup, the ground test and the type-letter helpers
// that the model itself needs; netinfo_steps.cpp holds empty forms of the update steps until
// the connectivity unit provides them (a sheet read then has no junctions, no label
// directions and no net names).
#pragma once

#include "schematic/records.h"

// The sheet's own storage for a net name: null for null; the constant "0" for a datum ground
// name; else the first generated name, then the first label name, equal to the name (exact,
// case-sensitive); null when none.
const char* FindNetName(sSchematic* sch, const char* name);
// True for "0" and for "GND" in any letter case; false for null.
bool IsDatumGround(const char* name);
// True when the component's symbol is a jumper.
bool SymbolIsAJumper(const sComp* comp);

void FindAllJunctions(sSchematic* sch);
void MarkUnconnedNetLabels(sSchematic* sch);
void FindWireNetNames(sSchematic* sch);
void FindPinNetNames(sSchematic* sch);
void ShortJumpers(sSchematic* sch, bool flag);

// The SPICE type letter of a component: the first character of its Prefix (own, else the
// symbol's), upper-cased; 0 without a symbol, without pins, for a jumper, or for an empty
// prefix (a hierarchical block).
char GetSpiceType(const sComp* comp);
// True when the component's symbol file lies under the symbol library root.
bool IsNativeCorvena(const sComp* comp);
