// What the token and table code uses of parser parts that live in other files.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;
struct sINPparseTree;

// The final .nodealias name of a node name (the name itself when it has no alias).
char* LookUpNetName(char* name);

// Parses the behavioral expression at *line into *result (Laplace syntax when laplace is
// set); errors are fatal. The line is left after the expression (inpptree.cpp).
void INPgetTree(const char** line, sINPparseTree** result, sCKTcircuit* ckt, sINPtables* tables,
                const char* context, signed char laplace);

}  // namespace SPICE_NS
