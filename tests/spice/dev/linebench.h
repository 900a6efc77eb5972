// The lossy line on the device bench, with the circuit's list of accepted times.
#pragma once

#include "devbench.h"
#include "devcheck.h"

#include "spice/dev/ltra/ltradefs.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace SPICE_NS {

// A bench with the circuit's list of accepted times, which a transient keeps for the lines.
struct LineBench : DevBench {
    std::vector<Real> times;
    ~LineBench() { std::free(ckt->CKTtimePoints); }

    sLTRAmodel* Model(const char* name, std::initializer_list<devcheck::Parm> parms) {
        auto* m = static_cast<sLTRAmodel*>(DevBench::Model(DEV_LTRA, name));
        for (const auto& p : parms) EXPECT_EQ(OK, SetModel(m, p.keyword, p.value)) << p.keyword;
        return m;
    }
    sLTRAinstance* Line(sGENmodel* m, const char* name, const char* a, const char* b) {
        auto* h = static_cast<sLTRAinstance*>(Inst(m, name, a, "0"));
        Bind(h, 3, b);
        Bind(h, 4, "0");
        return h;
    }
    // The transient appends time t to the list and accepts the solution x there.
    void Accept(Real t, const std::vector<Real>& x) {
        if (!ckt->CKTtimePoints) {
            ckt->CKTtimeListSize = 4;
            ckt->CKTtimePoints = static_cast<Real*>(std::calloc(4, sizeof(Real)));
        }
        if (ckt->CKTtimeIndex >= ckt->CKTtimeListSize) {
            ckt->CKTtimeListSize *= 2;
            ckt->CKTtimePoints = static_cast<Real*>(
                std::realloc(ckt->CKTtimePoints, sizeof(Real) * size_t(ckt->CKTtimeListSize)));
        }
        ckt->CKTtime = t;
        ckt->CKTtimePoints[ckt->CKTtimeIndex++] = t;
        for (size_t i = 0; i < x.size(); i++) rhsOld[i] = x[i];
        LTRAaccept(ckt, ckt->CKThead[DEV_LTRA]);
    }
    // A solution with the named node voltages and branch currents.
    std::vector<Real> X(std::initializer_list<std::pair<int, Real>> values) {
        std::vector<Real> x(rhsOld.size(), 0.0);
        for (const auto& [eq, v] : values) x[size_t(eq)] = v;
        return x;
    }
};

}  // namespace SPICE_NS
