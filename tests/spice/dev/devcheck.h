// The device test bench every family's tests share: a family's circuit is built on a
// DevBench, biased at a list of points, and its loads are checked against what any correct
// device must satisfy:
//   - every matrix entry equals the central finite difference of the currents it stamps
//     (f = G x - rhs, the current that leaves each node through the devices), in DC and in a
//     transient step, where the difference also covers the charges;
//   - Kirchhoff's law: with no terminal on ground, the currents and every matrix column sum
//     to zero;
//   - a mirrored device (n/p, npn/pnp, or a symmetric device turned round) at the mirrored
//     bias carries the opposite currents;
//   - m = 2 stamps what two devices in parallel stamp;
//   - the load on 8 threads stamps what it stamps on 1.
// A family test describes its circuits as Fixtures and calls the checks with its bias points.
#pragma once

#include "devbench.h"

#include "spice/dev/mt/mt.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {
namespace devcheck {

// Voltages of named nodes; nodes not named are at 0 V.
using Bias = std::vector<std::pair<std::string, Real>>;

// A model or instance parameter by keyword.
struct Parm {
    const char* keyword;
    Real value;
};

// A circuit of one family on the bench.
struct Fixture {
    std::string label;
    // Makes the models and instances and sets their parameters.
    std::function<void(DevBench&)> build;
    // Gives the internal nodes their voltages from the terminal voltages in x (x is indexed
    // by equation number); null when the devices have no internal nodes.
    std::function<void(DevBench&, std::vector<Real>&)> internal;
};

// The bench's currents and stamps at one solution vector.
struct Eval {
    std::vector<Real> f;    // G x - rhs per equation
    std::vector<Real> rhs;  // per equation
    std::vector<std::vector<Real>> G;
    int loads = 0;  // loads until no junction was limited
};

// Equations of the bench: nodes are numbered from 1 up to CKTmaxEqNum - 1.
inline int Size(const DevBench& b) { return b.ckt->CKTmaxEqNum - 1; }

// The solution vector of a bias (internal nodes filled by the fixture).
inline std::vector<Real> BiasVector(DevBench& b, const Fixture& fx, const Bias& bias) {
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    // A bias may name nodes this fixture does not use: those are skipped, never made after the
    // vector was sized.
    for (const auto& [name, v] : bias) {
        const int node = b.FindNode(name.c_str());
        if (node > 0 && size_t(node) < x.size()) x[size_t(node)] = v;
    }
    x[0] = 0.0;
    if (fx.internal) fx.internal(b, x);
    return x;
}

// Loads at x in the given mode until a load limits no junction (the stored junction
// voltages then equal those of x), with `threads` load threads, and reads the stamps.
inline Eval Evaluate(DevBench& b, const std::vector<Real>& x, long mode, int threads = 1) {
    Eval e;
    const int n = Size(b);
    for (int i = 0; i <= n; i++) b.rhsOld[size_t(i)] = x[size_t(i)];
    b.ckt->CKTmode = mode;
    for (e.loads = 1; e.loads <= 60; e.loads++) {
        b.ckt->CKTnoncon = 0;
        if (threads <= 1) {
            b.Load();
        } else {
            spClear(b.matrix);
            for (Real& r : b.rhs) r = 0.0;
            const int savedLoad = NloadThreads;
            NloadThreads = threads;
            // The instance index, as a run makes it before a threaded pass.
            QZindexInstances(b.ckt);
            RunThreadedPass(kMTjobLoad, b.ckt, threads, nullptr);
            FlushAllStampCaches();
            NloadThreads = savedLoad;
        }
        if (b.ckt->CKTnoncon == 0) break;
    }
    e.G.assign(size_t(n) + 1, std::vector<Real>(size_t(n) + 1, 0.0));
    e.rhs.assign(size_t(n) + 1, 0.0);
    e.f.assign(size_t(n) + 1, 0.0);
    for (int i = 1; i <= n; i++) {
        e.rhs[size_t(i)] = b.rhs[size_t(i)];
        Real sum = -b.rhs[size_t(i)];
        for (int j = 1; j <= n; j++) {
            const Real g = b.Has(i, j) ? b.M(i, j) : Real(0.0);
            e.G[size_t(i)][size_t(j)] = g;
            sum += g * x[size_t(j)];
        }
        e.f[size_t(i)] = sum;
    }
    return e;
}

inline bool AllFinite(const Eval& e) {
    for (Real v : e.f)
        if (!std::isfinite(double(v))) return false;
    for (const auto& row : e.G)
        for (Real v : row)
            if (!std::isfinite(double(v))) return false;
    return true;
}

// Puts the bench into a transient step of length h (backward Euler), the history states
// holding the charges of the bias point `x0` loaded in DC first.
inline void PrepareTransient(DevBench& b, const std::vector<Real>& x0, Real h) {
    Evaluate(b, x0, MODETRAN | INITFLOAT);
    b.states[1] = b.states[0];
    b.states[2] = b.states[0];
    b.ckt->CKTstates[1] = b.states[1].data();
    b.ckt->CKTstates[2] = b.states[2].data();
    b.Step(h, 1, 1, MODETRAN);
}

// Matrix entries against central differences of f. Entries are compared relative to the
// largest entry of their row.
inline void CheckJacobian(DevBench& b, const std::vector<Real>& x, long mode, Real rel,
                          const std::string& where) {
    const Eval e = Evaluate(b, x, mode);
    ASSERT_TRUE(AllFinite(e)) << where;
    const int n = Size(b);
    for (int j = 1; j <= n; j++) {
        const Real h = 1e-6 * std::max(Real(1.0), std::fabs(x[size_t(j)]));
        std::vector<Real> up = x, down = x;
        up[size_t(j)] += h;
        down[size_t(j)] -= h;
        const Eval eu = Evaluate(b, up, mode), ed = Evaluate(b, down, mode);
        for (int i = 1; i <= n; i++) {
            Real scale = 0.0;
            for (int k = 1; k <= n; k++) scale = std::max(scale, std::fabs(e.G[size_t(i)][size_t(k)]));
            const Real fd = (eu.f[size_t(i)] - ed.f[size_t(i)]) / (2.0 * h);
            EXPECT_NEAR(double(e.G[size_t(i)][size_t(j)]), double(fd), double(rel * scale) + 1e-15)
                << where << ": d f" << i << " / d x" << j;
        }
    }
    // Leave the bench at x.
    Evaluate(b, x, mode);
}

// Kirchhoff's law: no terminal may be on ground for this check.
inline void CheckKcl(DevBench& b, const std::vector<Real>& x, long mode, const std::string& where) {
    const Eval e = Evaluate(b, x, mode);
    ASSERT_TRUE(AllFinite(e)) << where;
    const int n = Size(b);
    Real sum = 0.0, scale = 0.0;
    for (int i = 1; i <= n; i++) {
        sum += e.f[size_t(i)];
        scale = std::max(scale, std::fabs(e.f[size_t(i)]));
    }
    EXPECT_NEAR(0.0, double(sum), double(1e-12 * scale) + 1e-18) << where << ": sum of currents";
    for (int j = 1; j <= n; j++) {
        Real col = 0.0, cscale = 0.0;
        for (int i = 1; i <= n; i++) {
            col += e.G[size_t(i)][size_t(j)];
            cscale = std::max(cscale, std::fabs(e.G[size_t(i)][size_t(j)]));
        }
        EXPECT_NEAR(0.0, double(col), double(1e-12 * cscale) + 1e-18) << where << ": column " << j;
    }
}

// One fixture at one bias, built fresh: its stamps against the differences of its currents
// and Kirchhoff's law in DC, then both again in a backward-Euler step of 1 ns from that bias
// (where the charges' derivatives are their capacitances).
inline void CheckStampsAt(const Fixture& fx, const Bias& bias, Real rel, const std::string& where) {
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = BiasVector(b, fx, bias);
    CheckJacobian(b, x, MODEDCOP | INITFLOAT, rel, where + " (dc)");
    CheckKcl(b, x, MODEDCOP | INITFLOAT, where + " (dc)");
    PrepareTransient(b, x, 1e-9);
    CheckJacobian(b, x, MODETRAN | INITFLOAT, rel, where + " (tran)");
    CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
}

// One fixture at one bias, built fresh: f on the named nodes.
inline std::vector<Real> CurrentsAt(const Fixture& fx, const Bias& bias,
                                    const std::vector<std::string>& nodes, long mode,
                                    int threads = 1) {
    DevBench b;
    if (threads > 1) CreateThreadState(threads);
    fx.build(b);
    b.Setup();
    const Eval e = Evaluate(b, BiasVector(b, fx, bias), mode, threads);
    std::vector<Real> out;
    for (const std::string& name : nodes) out.push_back(e.f[size_t(b.Node(name.c_str()))]);
    return out;
}

inline void ExpectClose(const std::vector<Real>& a, const std::vector<Real>& b, Real rel,
                        const std::string& where) {
    ASSERT_EQ(a.size(), b.size()) << where;
    Real scale = 0.0;
    for (size_t i = 0; i < a.size(); i++) scale = std::max({scale, std::fabs(a[i]), std::fabs(b[i])});
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_NEAR(double(a[i]), double(b[i]), double(rel * scale) + 1e-30) << where << ": node " << i;
}

// The mirrored fixture at the mirrored bias (every voltage negated) carries the opposite
// currents.
inline void CheckMirror(const Fixture& fx, const Fixture& mirror, const Bias& bias,
                        const std::vector<std::string>& nodes, long mode) {
    Bias negated = bias;
    for (auto& [name, v] : negated) v = -v;
    std::vector<Real> a = CurrentsAt(fx, bias, nodes, mode);
    std::vector<Real> b = CurrentsAt(mirror, negated, nodes, mode);
    for (Real& v : b) v = -v;
    ExpectClose(a, b, 1e-12, fx.label + " mirrored");
}

// One device with m = 2 carries what two of m = 1 in parallel carry.
inline void CheckMultiplicity(const Fixture& twice, const Fixture& parallel, const Bias& bias,
                              const std::vector<std::string>& nodes, long mode) {
    ExpectClose(CurrentsAt(twice, bias, nodes, mode), CurrentsAt(parallel, bias, nodes, mode),
                1e-12, twice.label + " m=2");
}

// The same load on 1 and on 8 threads: every matrix entry and right-hand side alike.
inline void CheckThreads(const Fixture& fx, const Bias& bias, long mode) {
    auto stamps = [&](int threads) {
        DevBench b;
        if (threads > 1) CreateThreadState(threads);
        fx.build(b);
        b.Setup();
        return Evaluate(b, BiasVector(b, fx, bias), mode, threads);
    };
    const Eval one = stamps(1), eight = stamps(8);
    ASSERT_EQ(one.G.size(), eight.G.size());
    for (size_t i = 1; i < one.G.size(); i++) {
        EXPECT_NEAR(double(one.rhs[i]), double(eight.rhs[i]), 1e-12 * std::fabs(double(one.rhs[i])) + 1e-300)
            << fx.label << ": rhs " << i;
        for (size_t j = 1; j < one.G.size(); j++)
            EXPECT_NEAR(double(one.G[i][j]), double(eight.G[i][j]),
                        1e-12 * std::fabs(double(one.G[i][j])) + 1e-300)
                << fx.label << ": (" << i << "," << j << ")";
    }
}

}  // namespace devcheck
}  // namespace SPICE_NS
