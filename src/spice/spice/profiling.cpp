#include "spice/precision.h"

#include "spice/spice/profiling.h"

#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace SPICE_NS {

int Nthreads = 1;
int Nthreads1 = 0, Nthreads2 = 0, Nthreads3 = 0, Nthreads4 = 0;
// NspClearThreads lives with the matrix clear.
int NloadThreads = 2, NtruncThreads = 1, NconvThreads = 1;
double SingleThreadedLoadTime = 0.0, SingleThreadedTruncTime = 0.0,
       SingleThreadedConvTime = 0.0, SingleThreadedspClearTime = 0.0;

sProfile spClearProfile, LoadProfile, TruncProfile, ConvProfile;
sProfile FactorProfile, SolveProfile;

void ClearProfile(sProfile* profile) {
    profile->state = MultiThreadedSolver ? 1 : 0;
    profile->nsamples = 0;
    std::fill(std::begin(profile->samples), std::end(profile->samples), 0.0);
}

void SetThreadCount() {
    int n = 1;
    if (MultiThreadedSolver) {
        Nthreads = std::clamp(Nthreads, 1, 16);
        n = Nthreads;
    }
    NloadThreads = NtruncThreads = NconvThreads = NspClearThreads = n;
}

void ClearProfilingState() {
    Nthreads1 = Nthreads2 = Nthreads3 = Nthreads4 = 0;
    for (sProfile* p : {&spClearProfile, &LoadProfile, &TruncProfile, &ConvProfile,
                        &FactorProfile, &SolveProfile}) {
        ClearProfile(p);
        p->reprofiles = 0;
    }
    SingleThreadedLoadTime = SingleThreadedTruncTime = SingleThreadedConvTime =
        SingleThreadedspClearTime = 0.0;
    MatrixCompileTime0 = MatrixCompileTime1 = MatrixCompileTime2 = kNotMeasured;
    MatrixSolveTime0 = MatrixSolveTime1 = MatrixSolveTime2 = kNotMeasured;
}

}  // namespace SPICE_NS
