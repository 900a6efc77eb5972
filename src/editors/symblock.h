// The block symbol generated for a schematic sheet that has none: a rectangle with one pin for
// every net label of the sheet that has a port type, inputs on the left, outputs and
// bidirectional ports on the right, each column sorted by name.
#pragma once

#include <string>

#include "schematic/records.h"

// Net labels by name, ignoring ASCII case.
int compFlagName(const sFlag* a, const sFlag* b);

// The symbol file's text for the sheet's port labels (labels of one name merged, their port
// types or-ed), with the window of the Value attribute when valueWindow is set. "" and the
// message when no label has a port type.
std::string BlockSymbolText(const sSchematic* sch, bool valueWindow, std::string* message);

// The messages of the block-symbol command.
extern const char* const kNoSymbolNoLabels;
extern const char* const kNoPortLabels;
