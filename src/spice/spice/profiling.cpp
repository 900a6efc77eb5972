/*
 * Puts the thread caps, pass profiles and solver timings back to their unmeasured start, so
 * figures tuned on one step's circuit do not steer the next; Nthreads itself is not touched here.
 */
#include "spice/precision.h"

#include "spice/spice/profiling.h"

#include "spice/sparse/spmatrix.h"

#include <initializer_list>

namespace SPICE_NS {

void ClearProfilingState() {
    Nthreads1 = Nthreads2 = Nthreads3 = Nthreads4 = 0;
    for (sProfile* p : {&spClearProfile, &LoadProfile, &TruncProfile, &ConvProfile,
                        &FactorProfile, &SolveProfile}) {
        ClearProfile(p);
        p->reprofiles = 0;
    }
    SingleThreadedLoadTime = SingleThreadedTruncTime = SingleThreadedConvTime =
        SingleThreadedspClearTime = 0.0;
    // Zero would read as a measured, instant time; 1e308 is larger than any real one.
    MatrixCompileTime0 = MatrixCompileTime1 = MatrixCompileTime2 = kNotMeasured;
    MatrixSolveTime0 = MatrixSolveTime1 = MatrixSolveTime2 = kNotMeasured;
}

}  // namespace SPICE_NS
