// Which variables a plot saves: the vetoes and requests of .save (and its kin), the default
// categories of the settings, the wildcard matcher, and the recognisers of internal node
// names and two-port parameter names.
//
// All are pure functions of their arguments and the settings (settings.h). Names compare
// without regard to case unless a comment says otherwise; a null or empty text never
// matches. Vetoes are passed without their leading '^'.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

struct sCKTcircuit;

// The text holds '*' or '?'.
bool IsRegularExpression(const char* text);
// '*' and '?' wildcards; a star never crosses ':' and binds its literal to the first
// occurrence (no backtracking).
bool PatternMatch(const char* pattern, const char* name);
// Equal after taking a leading "V(" and then one trailing ")" off each side.
bool name_eq(const char* a, const char* b);
// PatternMatch after the stripping of name_eq.
bool MatchVoltage(const char* pattern, const char* name);
// For a request beginning with I or i: the text between its first '(' and its last ')'
// (static buffer); null otherwise.
const char* ImbeddedName(const char* request);
// The current label of the kind's terminal group, formatted with the device name, equals the
// request.
bool ExactMatch(const char* request, const char* deviceName, int kind, int terminal);
// "#" followed by one of the device-internal node suffixes.
bool IsInternalNodeNameExtention(const char* suffix);
// An internal segment of a distributed RC line.
bool IsInternalURCcurrent(const char* name);
bool IsDefaultNodeSaveCategory(const char* name);
bool IsDefaultCurrentSaveCategory(const char* name);

bool VetoedRHS(const char* name, char** vetoes, int nVetoes);
bool ShouldSaveThisRHS(const char* name, char** requests, int nRequests, bool saveAll);
bool VetoedDeviceCurrent(const char* device, int kind, int terminal, char** vetoes,
                         int nVetoes);
// substrateImpossible: terminal 2 of a bipolar transistor whose substrate current cannot
// exist; saved then only when a request names it.
bool ShouldSaveThisDeviceCurrent(const char* device, int kind, int terminal, char** requests,
                                 int nRequests, bool saveAll, bool substrateImpossible);
bool VetoedPortCurrent(const char* path, char** vetoes, int nVetoes);
bool ShouldSaveThisPortCurrent(const char* path, char** requests, int nRequests,
                               bool saveAll);

// Number of ':' in the name.
int NestDepth(const char* name);
// Takes entry index out of the list, moving the later ones down.
void RemoveFromSaveList(int index, char** list, int* count);

bool IsSparam(const char* name);
bool IsZparam(const char* name);
bool IsYparam(const char* name);
bool IsNetWorkParam(const char* name);

}  // namespace SPICE_NS
