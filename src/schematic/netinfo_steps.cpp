// Empty forms of the connectivity steps that the sheet readers call. They compute nothing:
// a sheet read with them has no junctions, label directions or net names. The connectivity
// unit (junctions, label marks, net naming, jumpers) takes this file's place.
#include "schematic/netinfo.h"

bool SymbolIsAJumper(const sComp*) { return false; }
void FindAllJunctions(sSchematic*) {}
void MarkUnconnedNetLabels(sSchematic*) {}
void FindWireNetNames(sSchematic*) {}
void FindPinNetNames(sSchematic*) {}
void ShortJumpers(sSchematic*, bool) {}
