// The bill of materials and the efficiency report of a sheet: NULL-terminated arrays of owned
// lines ending in CR LF (DestroyReport releases one).
#pragma once

#include "schematic/records.h"

char** BOMfromSchematic(sSchematic* sch);
// The maker of a semiconductor model as the model databases give it: type is the part's
// letter ('D', 'J', 'M' or 'Q'), name its model; null or "" when the databases do not know
// it. Set by the program that holds the databases; without it every maker stays "--".
extern const char* (*BOMModelManufacturer)(char type, const char* name);
char** EfficiencyReportFromSchematic(sSchematic* sch);
void DestroyReport(char** lines);
bool isBillablePart(const sComp* comp);
bool isReportablePart(const sComp* comp);
// The first current source has its first pin on ground.
bool NegativeOutput(const sSchematic* sch);
// The multiplicity of a component: m, mfact or mfactor in its texts, else an xN word.
double Multiplier(const sComp* comp);
double Xmultiplier(const char* text);
