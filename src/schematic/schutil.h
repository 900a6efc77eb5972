// Small services on sheets, symbols and directive texts: coupled inductors, directive scans,
// label-array growth, reannotation, emptiness and overlap tests, symbol-file listings.
#pragma once

#include "schematic/records.h"

// Puts the component on the symbol of that path (looked up, nothing when it is missing): its
// own attribute values that repeat the old symbol's are cleared and its windows that sit where
// the old symbol put them take the new symbol's windows, so that the new symbol's attributes
// show and are what the saved sheet records.
void SwitchComponentSymbol(sComp* comp, const char* path);
bool DotMutualInductors(sSchematic* sch);
bool DotInductor(sSchematic* sch, const char* name);
bool InductorIsCoupled(sSchematic* sch, const char* name);
// ".subckt" / ".ends" introduced by one dot, two dots or a comma (any case).
bool IsSubcktStart(const char* line);
bool IsSubcktEnd(const char* line);
// The start of the next non-empty line.
char* NextLine(char* p);
const char* NextLine(const char* p);
bool IsDotOp(const char* line);
int CountAnalysisCmds(char** list);
const char* GetSpiceLine(sComp* comp);
const char* GetSpiceLine2(sComp* comp);
bool IsDynamicallyLinkedSymbol(const sSymbol* sym);
bool IsDynamicallyLinkedComponent(const sComp* comp);

// Gives the sheet n labels: the present ones first, then zero-filled ones that the caller
// names with SetFlagName.
void ReallocFlags(sSchematic* sch, int n);
void ReannotateSchematic(sSchematic* sch);
bool IsEmpty(const sSchematic* sch);
// "A and B" for the first two stacked components, or null; null also releases the message.
const char* OverlappingComponents(sSchematic* sch);
bool IsTitleBox(const sComp* comp);
int NumberOfPins(const sComp* comp);
bool isInRange(const void* low, const void* p, const void* high);

// The ".asy" files of one directory, without extension, relative to it (owned, null-ended).
char** AllSymbolFilesFromTopDir(const char* dir);
void FindAllSymbolFilesInDir(const char* dir, char*** list, int* count, int* capacity);
