// The steps of the connectivity update and net naming that the sheet readers, the copy
// operations and the bounding boxes call.
//
// The readers end every sheet with FindAllJunctions, MarkUnconnedNetLabels, FindWireNetNames,
// FindPinNetNames and (when every symbol was found) ShortJumpers. The connectivity update
// (junctions, label directions, net naming, jumpers) is its own unit built on these records.
// netinfo_base.cpp holds the name-storage lookup, the ground test and the type-letter helpers
// that the model itself needs; netnaming.cpp names the nets, connectivity.cpp derives the
// geometry (junctions, label directions).
#pragma once

#include "schematic/records.h"

// The sheet's own storage for a net name: null for null; the constant "0" for a datum ground
// name; else the first generated name, then the first label name, equal to the name (exact,
// case-sensitive); null when none.
const char* FindNetName(sSchematic* sch, const char* name);
// True for "0" and for "GND" in any letter case; false for null.
// The netlister settings of the predecessor-compatible mode: "gnd" nets are ground (on), and
// so is any net whose name contains "gnd" (off).
extern bool Registry_GNDTo0;
extern bool Registry_XGNDXto0;
// Puts the netlister settings back to their defaults (start-up).
void Check511Registry();
bool IsDatumGround(const char* name);
// True when the component's symbol is a jumper.
bool SymbolIsAJumper(const sComp* comp);

void FindAllJunctions(sSchematic* sch);
void MarkUnconnedNetLabels(sSchematic* sch);
void FindWireNetNames(sSchematic* sch);
void FindPinNetNames(sSchematic* sch);
// Joins the nets that jumpers and bridges connect: every name of a chain of such pairs (a
// label pair a, b on one wire net, b, c on another) takes the one name SecondIsBetter prefers.
void ShortJumpers(sSchematic* sch, bool flag);
// The name a net of that name carries after the bridges are joined (the winner of its chain
// of bridges, "0" for ground); null when no bridge names it.
const char* BridgedNetName(const sSchematic* sch, const char* name);
// Gives every data label the name of the label on its point, else of the first wire ending
// there; empty when neither.
void AssignDataFlagNets(sSchematic* sch);

// True when the second name is preferred to the first (ports, ground, labels over generated
// names, all-digit names, then the second unless it is a bus-tap name).
bool SecondIsBetter(const sSchematic* sch, const char* first, const char* second);
// True when no generated name and no label name equals the name, ignoring case.
bool IsNewNetName(const sSchematic* sch, const char* name);
// The node name the netlister writes for a net name: "unconnected_pin%d" for none (static
// buffer, counter reset by ResetUnconnectedPinCounter), a port name as it is, ground as "0"
// ("GND" in LVS mode), anything else as it is.
const char* NetGndNameFilter(const sSchematic* sch, const char* name);
void ResetUnconnectedPinCounter();
// "N" followed by the %03d form of its number (N001, N1234).
bool IsUnLabeledNode(const char* name);
// "NC_" followed by the %02d form of its number.
bool IsNotConnectNode(const char* name);
// True for "" and for decimal digits only.
bool IsAllNumeric(const char* name);
// A "[" with a "]" somewhere after it.
bool IsBusTapName(const char* name);

struct DString;
// Replaces the old node name by the new one inside the V(...) lists of the text; *out is
// replaced by a new owned text only when a name was replaced.
void TranslateExpressionNets(const char* text, char** out, const char* oldName,
                             const char* newName);
void AdjustExpressionNetNames(sComp* comp, const char* oldName, const char* newName);
void AdjustMachineExpressionNetNames(sText* text, const char* oldName, const char* newName);
// The next non-empty line at the cursor; the cursor is left on the line end.
bool GetLine(DString* line, const char** cursor);

// The SPICE type letter of a component: the first character of its Prefix (own, else the
// symbol's), upper-cased; 0 without a symbol, without pins, for a jumper, or for an empty
// prefix (a hierarchical block).
char GetSpiceType(const sComp* comp);
// True when the component's symbol file lies under the symbol library root.
bool IsNativeCorvena(const sComp* comp);
