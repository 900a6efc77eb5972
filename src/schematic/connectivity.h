// The connectivity update: canonical wires, junctions, net names, label marks and buses.
//
// VRKgrandUpdate runs the whole sequence (after reading a sheet, after geometric edits and
// before netlisting); VRKpetitUpdate refreshes what attribute and text edits can change.
// Every step accepts a null sheet and then does nothing.
#pragma once

#include "schematic/records.h"

// Set by the user preference of the same name: wires between two pins of one component stay.
extern bool AllowShortedCompPins;

void VRKgrandUpdate(sSchematic* sch, bool flag = false);
void VRKpetitUpdate(sSchematic* sch);

void RemoveOverlappingFlags(sSchematic* sch);
void RemoveOverlappingBusTaps(sSchematic* sch);
void CutWiresAtFlagsAndOtherWireEndpoints(sSchematic* sch);
void DeleteWiresOverlappingTaps(sSchematic* sch);
void DeleteOverlappingWires(sSchematic* sch);
void JoinButtedWires(sSchematic* sch);
void DeleteWiresJumperingPins(sSchematic* sch);
void RemoveNetInfo(sSchematic* sch);
void EvaluateAllDerivedAttributes(sSchematic* sch);

// The sheet's connection points (data labels, labels, tap ends, wire ends, component pins
// without a leading backslash); unique: sorted by y, then x, without duplicates. A new array
// (free with free), null with count 0 when there are none.
sPoint* CreatePointList(sSchematic* sch, unsigned* count, bool unique);
// Splits the wire at the point: a new wire from the point to the old second end is appended.
void CutWire(sSchematic* sch, sPoint at, sWire* wire);
// True when p lies strictly inside the segment a-b.
bool pointCutsWire(const sPoint* p, const sPoint* a, const sPoint* b);
// 1 horizontal (same y, zero length included), 2 vertical, 0 diagonal.
int WireClass(const sWire* wire);
// A wire-direction mask (1 up, 2 down, 4 right, 8 left) through an orientation matrix.
unsigned RotateWireTerm(unsigned mask, const int32_t* matrix);
// The sheet point of a component's pin.
sPoint PinLocation(const sComp* comp, const sPin* pin);

// Removes one element of any element array of the sheet (by address), releasing what it owns.
void DeleteByAddress(sSchematic* sch, void* element);
// Removes every element whose uflags shares a bit with the mask.
void DeleteByMask(sSchematic* sch, unsigned mask);

int pointCompare(const void* a, const void* b);
int junctionCompare(const void* a, const void* b);
int wireCompare(const void* a, const void* b);
