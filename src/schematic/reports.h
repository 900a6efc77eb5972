// The bill of materials and the efficiency report of a sheet: NULL-terminated arrays of owned
// lines ending in CR LF (DestroyReport releases one).
#pragma once

#include "schematic/records.h"

char** BOMfromSchematic(sSchematic* sch);
char** EfficiencyReportFromSchematic(sSchematic* sch);
void DestroyReport(char** lines);
bool isBillablePart(const sComp* comp);
bool isReportablePart(const sComp* comp);
// The first current source has its first pin on ground.
bool NegativeOutput(const sSchematic* sch);
// The multiplicity of a component: m, mfact or mfactor in its texts, else an xN word.
double Multiplier(const sComp* comp);
double Xmultiplier(const char* text);
