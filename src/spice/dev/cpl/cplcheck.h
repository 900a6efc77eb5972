// Coupled lines: what makes an instance and its model a line, read and checked before the
// set-up forms the line's model.
#pragma once

#include "spice/precision.h"
#include "spice/dev/cpl/cpldefs.h"

#include <vector>

namespace SPICE_NS {

// The line an instance and its model describe: n conductors, the matrices per unit length
// (n by n, row by row; G zero where the model gives none) and the length.
struct sCPLline {
    int n = 0;
    std::vector<Real> R, L, G, C;
    Real length = 1.0;
};

// Reads the line of an instance and its model and checks that it is one (the caller has
// counted its 1 to 16 conductors and their nodes): every matrix of the size the conductors
// need and of finite values, R and G with no negative eigenvalue, L and C
// positive definite, and a positive, finite length (the card's, else the model's, else 1).
// Each conductor's own resistance below 1e-4 per length is raised to it; mutual ones are
// taken as given. Stops the run naming the line, its model and what is wrong; false then.
bool CPLcheckLine(const sCPLmodel* m, const sCPLinstance* t, sCPLline* line);

}  // namespace SPICE_NS
