// The one prefix every simulator source includes first.
//
// Each file under src/spice (except shared/) is compiled twice: with CORVENA_EXTENDED=0 into
// namespace `normal` with Real = double, and with CORVENA_EXTENDED=1 into namespace
// `alternate` with Real = long double (the x87 80-bit format). Sources open their body with
// `namespace SPICE_NS {`; where the extended build must differ, the shared code asks
// `if constexpr (Build::kExtended)` or reads a value of `Build`.
#pragma once

#include <limits>

#ifndef CORVENA_EXTENDED
#define CORVENA_EXTENDED 0
#endif

#if CORVENA_EXTENDED
#define SPICE_NS alternate
#else
#define SPICE_NS normal
#endif

namespace SPICE_NS {

#if CORVENA_EXTENDED
using Real = long double;
static_assert(std::numeric_limits<long double>::digits == 64,
              "the extended build needs the x87 80-bit long double");
#else
using Real = double;
#endif

// Per-build constants. Later parts add their own members here (internal-error texts,
// solver names used in the log and so on).
struct Build {
    static constexpr bool kExtended = CORVENA_EXTENDED != 0;
    // The name the run summary gives the solver ("solver = Normal").
    static constexpr const char* kSolverName = kExtended ? "Alternate" : "Normal";
    // The "--- Internal Error %d ---" numbers: each build numbers its own internal errors.
    static constexpr int ErrorNumber(int normal, int extended) {
        return kExtended ? extended : normal;
    }
    // The expression-tree code numbers its internal errors 62 above the double build's.
    static constexpr int TreeErrorNumber(int normal) { return kExtended ? normal + 62 : normal; }
};

}  // namespace SPICE_NS
