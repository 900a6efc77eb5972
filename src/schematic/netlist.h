// The netlister: SPICE element lines of one sheet level and the netlist of a whole hierarchy.
//
// WriteSpiceNetlist writes a header comment, the top level's element lines, one .subckt
// definition per block symbol used anywhere in the hierarchy (its sheet read from disk),
// default device models, the sheet's comments and directives, the libraries the components
// asked for and the closing lines. Errors are shown with vMessageBox.
#pragma once

// AnalysisCommand (the analysis a text line names) is the deck side's.
#include "spice/shared/deck/decktext.h"

#include <cstdio>

#include "schematic/records.h"

// 0 complete netlist; 1 the top sheet defines a subcircuit; 3 error or null sheet.
int WriteSpiceNetlist(const char* refPath, FILE* out, sSchematic* sch);

// 0 on success, 3 after an error that has been shown.
int NetlistComponents(const char* refPath, FILE* out, sSchematic* sch, bool exteriorTest,
                      bool* diodesUsed, bool* mosfetsUsed, bool* bjtsUsed, bool* jfetsUsed,
                      int** blocks, int* nBlocks, int** incNetlists, int* nIncNetlists,
                      bool topLevel, const char* parentGateBP, const char* parentGateBN);

// The instance name as written (static buffer).
const char* NetlistName(const sComp* comp);
// The analysis command lines (pointers into the directives' own texts): the non-.op ones, or
// the first .op when there are only .op lines; null when none. Free the array only.
char** FindAllAnalysisCmds(const sSchematic* sch);
// Whether a block's port is used inside its sheet; messages collect the findings.
struct DString;
void CheckIfPortIsUsed(const sSchematic* sch, bool* shorted, DString* messages,
                       const char* portName);
bool IncludedCmdAllLevels(const char* line);
void PrintOneLine(FILE* out, const char* text);
void PrintScaledAttribute(FILE* out, const char* key, const char* value, const char* unit);
bool IsUnconnectedPinNode(const char* name);
bool CompIsShortedOut(const sComp* comp);
const char* NetConnectedtoPort(const sComp* comp, const char* pinName);
sPoint PinCenterOfMass(const sComp* comp);
bool LVSremove(const sComp* comp);
bool LVSlevel(const sComp* comp);
const char* StripCurlies(const char* text);
bool NeedParenthesis(const char* text);
const char* ParenthesizeIfRequired(const char* text);
void RemoveCurlies(char* text);
const char* DollarBraceStrip(const char* text);

// The libraries that components name, written once each by NetlistDynamicLinkLibs.
void AddDynamicLib(const char* path);
void DestroyDynamicLinkLibs();
void NetlistDynamicLinkLibs(FILE* out);
