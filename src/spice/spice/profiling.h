// Thread counts and timing profiles of a run.
//
// The four threaded passes (matrix clear, device load, truncation error, convergence test)
// and the two solver phases (factor, solve) each time themselves and tune how they run. The
// thread counts and the four pass profiles are shared by both solvers
// (spice/shared/run/threadcounts.h); the factor and solve profiles belong to each solver's
// matrix compiler. The figures live for one run: the run entry clears them at the start of
// the run and of every step (ClearProfilingState). One simulation runs at a time.
#pragma once

#include "spice/precision.h"

#include "spice/shared/run/threadcounts.h"

namespace SPICE_NS {

// The factor and solve profiles (defined with the matrix compiler).
extern sProfile FactorProfile, SolveProfile;

// The matrix compiler's measured times of the factor and of the solve in modes 0, 1 and 2
// (defined with the matrix compiler); kNotMeasured until measured.
extern double MatrixCompileTime0, MatrixCompileTime1, MatrixCompileTime2;
extern double MatrixSolveTime0, MatrixSolveTime1, MatrixSolveTime2;
constexpr double kNotMeasured = 1e308;

// Resets the self-tuning: the four user caps to 0; the six profiles cleared as by
// ClearProfile, with their reprofile counts set to 0; the single-threaded times to 0; the
// matrix compile and solve times to kNotMeasured.
void ClearProfilingState();

}  // namespace SPICE_NS
