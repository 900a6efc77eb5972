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
//   - the load on 8 threads stamps what it stamps on 1;
//   - the AC load's conductances are the central differences of the DC currents, and its
//     capacitances those of the charges the transient load integrates;
//   - a reverse-biased junction's current (its saturation current) and its capacitance grow
//     with the temperature.
// A family test describes its circuits as Fixtures and calls the checks with its bias points.
#pragma once

#include "devbench.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/devsup/mosstamps.h"
#include "spice/dev/devsup/mt.h"
#include "spice/shared/run/threadcounts.h"
#include "testpaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {
namespace devcheck {

// Voltages of named nodes; nodes not named are at 0 V.
using Bias = std::vector<std::pair<std::string, Real>>;

// Whether two records hold the same bits in every member. The padding between members is left
// out: a record stored whole from a temporary carries whatever its temporary's padding held,
// which differs between builds of the same code.
template <class T>
bool SameBits(T a, T b) {
    __builtin_clear_padding(&a);
    __builtin_clear_padding(&b);
    return std::memcmp(static_cast<void*>(&a), static_cast<void*>(&b), sizeof a) == 0;
}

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

// The fixture on a bench whose gmin is 0 (where a check compares devices whose gmin terms
// would differ, as m = 2 against two in parallel).
inline Fixture WithoutGmin(Fixture fx) {
    fx.build = [inner = fx.build](DevBench& b) {
        b.ckt->CKTgmin = 0.0;
        inner(b);
    };
    return fx;
}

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

// Places the internal drain and source nodes of every instance of `type` (an instance with
// dNode(), sNode(), dNodePrime and sNodePrime) 1 % of the way from its outer terminal towards
// the other one, as the series resistances carry a forward current.
template <class Instance>
void SeriesNodes(DevBench& b, int type, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[type]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<Instance*>(gi);
            const Real vd = x[size_t(h->dNode())], vs = x[size_t(h->sNode())];
            if (h->dNodePrime != h->dNode()) x[size_t(h->dNodePrime)] = vd - 0.01 * (vd - vs);
            if (h->sNodePrime != h->sNode()) x[size_t(h->sNodePrime)] = vs + 0.01 * (vd - vs);
        }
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

// Central differences of a vector function of the solution: J[i][j] = d v_i / d x_j, with
// value(x') giving v per equation at x'.
template <class Value>
std::vector<std::vector<Real>> CentralDifferences(DevBench& b, const std::vector<Real>& x,
                                                  Value value) {
    const int n = Size(b);
    std::vector<std::vector<Real>> J(size_t(n) + 1, std::vector<Real>(size_t(n) + 1, 0.0));
    for (int j = 1; j <= n; j++) {
        const Real h = 1e-6 * std::max(Real(1.0), std::fabs(x[size_t(j)]));
        std::vector<Real> up = x, down = x;
        up[size_t(j)] += h;
        down[size_t(j)] -= h;
        const std::vector<Real> vu = value(up), vd = value(down);
        for (int i = 1; i <= n; i++)
            J[size_t(i)][size_t(j)] = (vu[size_t(i)] - vd[size_t(i)]) / (2.0 * h);
    }
    return J;
}

// Central differences of f, from loads in `mode`.
inline std::vector<std::vector<Real>> Differences(DevBench& b, const std::vector<Real>& x,
                                                  long mode) {
    return CentralDifferences(b, x,
                              [&](const std::vector<Real>& at) { return Evaluate(b, at, mode).f; });
}

// Matrix entries against central differences of f. Entries are compared relative to the
// largest entry of their row.
inline void CheckJacobian(DevBench& b, const std::vector<Real>& x, long mode, Real rel,
                          const std::string& where) {
    const Eval e = Evaluate(b, x, mode);
    ASSERT_TRUE(AllFinite(e)) << where;
    const int n = Size(b);
    const std::vector<std::vector<Real>> J = Differences(b, x, mode);
    for (int j = 1; j <= n; j++)
        for (int i = 1; i <= n; i++) {
            Real scale = 0.0;
            for (int k = 1; k <= n; k++) scale = std::max(scale, std::fabs(e.G[size_t(i)][size_t(k)]));
            EXPECT_NEAR(double(e.G[size_t(i)][size_t(j)]), double(J[size_t(i)][size_t(j)]),
                        double(rel * scale) + 1e-15)
                << where << ": d f" << i << " / d x" << j;
        }
    // Leave the bench at x.
    Evaluate(b, x, mode);
}

// The small-signal stamps at the operating point x: the real part of every matrix entry (the
// conductances) and the imaginary part over omega (the capacitances and inductances), after
// the DC load and the small-signal initialisation load at x that the core runs before an AC
// analysis.
struct AcStamps {
    std::vector<std::vector<Real>> G, C;
};

inline AcStamps EvaluateAc(DevBench& b, const std::vector<Real>& x, Real omega = 1e3) {
    Evaluate(b, x, MODEDCOP | INITFLOAT);
    Evaluate(b, x, MODEDCOP | INITSMSIG);
    b.ckt->CKTmode = MODEAC;
    b.ckt->CKTomega = omega;
    b.AcLoad();
    const int n = Size(b);
    AcStamps a;
    a.G.assign(size_t(n) + 1, std::vector<Real>(size_t(n) + 1, 0.0));
    a.C = a.G;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            if (b.Has(i, j)) {
                a.G[size_t(i)][size_t(j)] = b.M(i, j);
                a.C[size_t(i)][size_t(j)] = b.Mi(i, j) / omega;
            }
    return a;
}

// The charge Jacobian dq_i / dx_j at x, by central differences of what a backward-Euler step
// of length h adds to the DC currents: with the history at the charges of x, a transient load
// at x' stamps f_dc(x') + (q(x') - q(x)) / h, so h (f_tran - f_dc) is q(x') - q(x). The bench is
// left in that transient step. The step is short (10 fs) so that the charge currents stand well
// above the rounding of f = G x - rhs in a device conducting amperes (a junction in breakdown).
inline std::vector<std::vector<Real>> ChargeDifferences(DevBench& b, const std::vector<Real>& x,
                                                        Real h = 1e-14) {
    PrepareTransient(b, x, h);
    const int n = Size(b);
    return CentralDifferences(b, x, [&](const std::vector<Real>& at) {
        const Eval t = Evaluate(b, at, MODETRAN | INITFLOAT);
        const Eval d = Evaluate(b, at, MODEDCOP | INITFLOAT);
        std::vector<Real> q(size_t(n) + 1, 0.0);
        for (int i = 1; i <= n; i++) q[size_t(i)] = h * (t.f[size_t(i)] - d.f[size_t(i)]);
        return q;
    });
}

// Tolerance of the small-signal check. Central differences at a step of 1e-6 V carry a
// truncation error of about (step / vt)^2 / 6 < 1e-9 of the slope for the steepest law (an
// exponential in vt = 26 mV) and rounding of about eps |f| / (step g), some 1e-8 of a row
// whose currents are large beside its conductances; 1e-6 of the largest entry of a row is
// thus above what the numerics leave and far below any dropped term that matters. A family
// whose rows mix conductances many orders apart passes the tolerance its DC check uses.
constexpr double kAcRel = 1e-6;

// The AC load against the DC and transient loads at the operating point x: every conductance
// equals the central difference of the DC currents, every capacitance that of the charges.
// Entries are compared relative to the largest entry of their row; `gfloor` is an absolute
// allowance on the conductances (the AC load of some families leaves out a gmin that the DC
// load adds across the channel). Without `charges` only the conductances are compared.
inline void CheckAcAgainstDc(DevBench& b, const std::vector<Real>& x, const std::string& where,
                             double rel = kAcRel, double gfloor = 0.0, bool charges = true) {
    const AcStamps a = EvaluateAc(b, x);
    const std::vector<std::vector<Real>> J = Differences(b, x, MODEDCOP | INITFLOAT);
    const std::vector<std::vector<Real>> Q = charges ? ChargeDifferences(b, x) : a.C;
    const int n = Size(b);
    for (int i = 1; i <= n; i++) {
        Real gs = 0.0, cs = 0.0;
        for (int k = 1; k <= n; k++) {
            gs = std::max({gs, std::fabs(a.G[size_t(i)][size_t(k)]), std::fabs(J[size_t(i)][size_t(k)])});
            cs = std::max({cs, std::fabs(a.C[size_t(i)][size_t(k)]), std::fabs(Q[size_t(i)][size_t(k)])});
        }
        for (int j = 1; j <= n; j++) {
            EXPECT_NEAR(double(a.G[size_t(i)][size_t(j)]), double(J[size_t(i)][size_t(j)]),
                        rel * double(gs) + gfloor + 1e-15)
                << where << ": AC conductance (" << i << "," << j << ")";
            EXPECT_NEAR(double(a.C[size_t(i)][size_t(j)]), double(Q[size_t(i)][size_t(j)]),
                        rel * double(cs) + 1e-24)
                << where << ": AC capacitance (" << i << "," << j << ")";
        }
    }
}

// The temperatures every family is checked at, in degrees Celsius.
constexpr double kCelsius[3] = {-40.0, 27.0, 125.0};

// CheckAcAgainstDc on the fixture at one bias, built fresh at each of the three temperatures.
inline void CheckAcAtTemperatures(const Fixture& fx, const Bias& bias, const std::string& where,
                                  double rel = kAcRel, double gfloor = 0.0, bool charges = true) {
    for (const double celsius : kCelsius) {
        DevBench b;
        b.ckt->CKTtemp = celsius + 273.15;
        fx.build(b);
        b.Setup();
        CheckAcAgainstDc(b, BiasVector(b, fx, bias),
                         where + ", " + std::to_string(int(celsius)) + " C", rel, gfloor, charges);
    }
}

// The physical direction of the temperature laws: with the fixture biased so that the named
// terminal sits on reverse-biased junctions only (no series resistance between them), the
// current into that terminal (saturation currents, without gmin) grows from -40 to 27 to
// 125 C, and the capacitance there (the slope of the charges the transient load integrates)
// does not fall; it grows where the family gives its junctions a temperature law.
inline void CheckTemperatureDirection(const Fixture& fx, const Bias& bias, const std::string& node,
                                      const std::string& where, bool capacitanceGrows = true) {
    Real lastI = 0.0, lastC = 0.0;
    for (const double celsius : kCelsius) {
        DevBench b;
        b.ckt->CKTtemp = celsius + 273.15;
        b.ckt->CKTgmin = 0.0;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = BiasVector(b, fx, bias);
        const int n = b.FindNode(node.c_str());
        ASSERT_GT(n, 0) << where;
        const Real I = std::fabs(Evaluate(b, x, MODEDCOP | INITFLOAT).f[size_t(n)]);
        const Real C = std::fabs(ChargeDifferences(b, x)[size_t(n)][size_t(n)]);
        const std::string at = where + " at " + std::to_string(int(celsius)) + " C";
        EXPECT_GT(C, 0.0) << at;
        EXPECT_GT(I, lastI) << at << ": reverse current";
        if (capacitanceGrows)
            EXPECT_GT(C, lastC) << at << ": capacitance";
        else  // the rounding of the differences (1e-9 of C) allowed
            EXPECT_GE(C, lastC * (1.0 - 1e-8)) << at << ": capacitance";
        lastI = I;
        lastC = C;
    }
}

// The noise values of the bench's devices of one type (mode 2 of the family's noise) at
// frequency f, with a unit adjoint on the named node and none elsewhere; *total gets the
// summed density. The family's noise is what the last load left.
inline std::vector<Real> NoiseRoots(DevBench& b, int type, int count, const char* node, Real f,
                                    Real* total = nullptr) {
    for (Real& r : b.rhs) r = 0.0;
    for (Real& r : b.spare) r = 0.0;
    b.rhs[size_t(b.Node(node))] = 1.0;
    std::vector<Real> roots(size_t(count), -1.0);
    sNdata data{};
    data.freq = f;
    data.numNames = count;
    data.outpVector = roots.data();
    Real sum = 0.0;
    EXPECT_EQ(0, DEVices[type]->noise(2, b.ckt->CKThead[type], b.ckt, &data, &sum));
    EXPECT_EQ(count, data.outNumber);
    if (total) *total = sum;
    return roots;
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

// The numeric parameters of one .model card of a process file under tests/fixtures (its
// level and version left out), in card order.
inline std::vector<Parm> CardParms(const std::string& file, const std::string& model) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/" + file);
    std::string line, text;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind(".model ", 0) == 0) {
            inside = line.find(".model " + model + " ") == 0;
            if (inside) text += line.substr(line.find(' ', 7)) + " ";
        } else if (inside && line.rfind("+", 0) == 0) {
            text += line.substr(1) + " ";
        }
    }
    EXPECT_FALSE(text.empty()) << model;
    std::vector<Parm> out;
    std::istringstream words(text);
    std::string w;
    static std::list<std::string> keep;  // keywords outlive the fixtures
    while (words >> w) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = w.substr(0, eq);
        if (key == "level" || key == "version") continue;
        keep.push_back(key);
        out.push_back({keep.back().c_str(), std::stod(w.substr(eq + 1))});
    }
    return out;
}

// a followed by b.
inline std::vector<Parm> With(std::vector<Parm> a, const std::vector<Parm>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Kirchhoff's law on the currents and the matrix columns with no terminal on ground, the
// nodes marked in `skip` (charge-balance rows such as a charge node) left out. A device that
// carries almost nothing leaves rounding of its internal conductances in the sum, so the floor
// of the sum is 1e-15 A.
inline void CheckKclExcept(DevBench& b, const std::vector<Real>& x, long mode,
                           const std::vector<bool>& skip, const std::string& where) {
    const Eval e = Evaluate(b, x, mode);
    ASSERT_TRUE(AllFinite(e)) << where;
    const int n = Size(b);
    auto skipped = [&](int i) { return size_t(i) < skip.size() && skip[size_t(i)]; };
    Real sum = 0.0, scale = 0.0;
    for (int i = 1; i <= n; i++) {
        if (skipped(i)) continue;
        sum += e.f[size_t(i)];
        scale = std::max(scale, std::fabs(e.f[size_t(i)]));
    }
    EXPECT_NEAR(0.0, double(sum), double(1e-12 * scale) + 1e-15) << where << ": sum of currents";
    for (int j = 1; j <= n; j++) {
        if (skipped(j)) continue;
        Real col = 0.0, cscale = 0.0;
        for (int i = 1; i <= n; i++) {
            if (skipped(i)) continue;
            col += e.G[size_t(i)][size_t(j)];
            cscale = std::max(cscale, std::fabs(e.G[size_t(i)][size_t(j)]));
        }
        EXPECT_NEAR(0.0, double(col), double(1e-12 * cscale) + 1e-18) << where << ": column " << j;
    }
}

// The entries of the matrix and the right-hand side where one load as a run makes it on one
// thread, straight into the matrix, differs in bits or sign from the bench's own load through
// the stamp cache, both at x in `mode`.
inline int DirectLoadDiffers(DevBench& b, const std::vector<Real>& x, long mode) {
    auto sameBits = [](Real u, Real v) { return u == v && std::signbit(u) == std::signbit(v); };
    const Eval cached = Evaluate(b, x, mode);
    spClear(b.matrix);
    for (Real& r : b.rhs) r = 0.0;
    QZindexInstances(b.ckt);
    RunThreadedPass(kMTjobLoad, b.ckt, 1, nullptr);
    FlushAllStampCaches();
    const int n = Size(b);
    int differ = 0;
    for (int i = 1; i <= n; i++) {
        if (!sameBits(cached.rhs[size_t(i)], b.rhs[size_t(i)])) differ++;
        for (int j = 1; j <= n; j++)
            if (!sameBits(cached.G[size_t(i)][size_t(j)], b.Has(i, j) ? b.M(i, j) : Real(0.0)))
                differ++;
    }
    return differ;
}

// A MOSFET bias for the stamp comparisons: the drain 2 V above ground, or 0.4 V below in the
// reverse mode, the gate at vg, the source at 0.3 V and the bulk at -0.5 V; all negated for
// a p-channel device.
inline Bias MosBias(bool p, bool reverse, Real vg) {
    const Real sign = p ? -1.0 : 1.0;
    return {{"d", sign * (reverse ? -0.4 : 2.0)},
            {"g", sign * vg},
            {"s", sign * 0.3},
            {"b", sign * -0.5}};
}

// A four-terminal MOSFET's wiring for the direct load: its nodes and, without series
// resistances, the stamp targets in the ground row or column (MOSs bits).
struct MosWiring {
    const char* name;
    const char *d, *g, *s, *b;
    uint32_t ground;
};

// The three devices of model m on the wiring's nodes, each with the instance parameters.
inline void MosTrio(DevBench& b, sGENmodel* m, const MosWiring& w,
                    const std::vector<Parm>& parms) {
    for (const char* name : {"m0", "m1", "m2"}) {
        sGENinstance* h = b.InstOn(m, name, {w.d, w.g, w.s, w.b});
        for (const Parm& q : parms) EXPECT_EQ(OK, DevBench::Set(h, q.keyword, q.value)) << q.keyword;
    }
}

inline std::vector<MosWiring> MosWirings() {
    const uint32_t sourceBulk = MOSsSs | MOSsBb | MOSsSPsp | MOSsGb | MOSsGsp | MOSsSsp |
                                MOSsBdp | MOSsBsp | MOSsDPsp | MOSsBg | MOSsSPg | MOSsSPs |
                                MOSsDPb | MOSsSPb | MOSsSPdp | MOSsRhsB | MOSsRhsSP;
    const uint32_t drain = MOSsDd | MOSsDPdp | MOSsDdp | MOSsGdp | MOSsBdp | MOSsDPsp |
                           MOSsDPd | MOSsDPg | MOSsDPb | MOSsSPdp | MOSsRhsDP;
    const uint32_t gate =
        MOSsGg | MOSsGb | MOSsGdp | MOSsGsp | MOSsBg | MOSsDPg | MOSsSPg | MOSsRhsG;
    return {{"none on ground", "d", "g", "s", "b", 0},
            {"source and bulk on ground", "d", "g", "0", "0", sourceBulk},
            {"drain on ground", "0", "g", "s", "b", drain},
            {"gate on ground", "d", "0", "s", "b", gate}};
}

// The direct load of a family with the four-terminal stamps leaves out the targets in the
// ground row or column and stamps, to the bit and sign, what the load through the stamp
// cache stamps. `make(p, series, wiring)` builds three devices on the wiring's nodes (so that
// each adds onto what the one before left), n- or p-channel, with or without series
// resistances; each is loaded in the forward and the reverse mode, in DC and a transient step.
// Without series resistances each instance's ground set is the wiring's.
template <class Instance>
void CheckDirectLoadLeavesGroundOut(
    int type, const std::function<Fixture(bool, bool, const MosWiring&)>& make) {
    for (bool p : {false, true})
        for (bool series : {false, true})
            for (const MosWiring& w : MosWirings())
                for (bool reverse : {false, true})
                    for (long mode : {long(MODEDCOP | INITFLOAT), long(MODETRAN | INITFLOAT)}) {
                        const Fixture fx = make(p, series, w);
                        const std::string where =
                            fx.label + (p ? ", p" : ", n") + (series ? " with series, " : ", ") +
                            w.name + (reverse ? ", reverse" : "") +
                            ((mode & MODETRAN) ? " (tran)" : " (dc)");
                        const Bias bias = MosBias(p, reverse, 1.5);
                        DevBench b;
                        fx.build(b);
                        b.Setup();
                        if (!series) {
                            for (sGENinstance* gi = b.ckt->CKThead[type]->GENinstances; gi;
                                 gi = gi->GENnextInstance)
                                EXPECT_EQ(w.ground, static_cast<Instance*>(gi)->groundStamps)
                                    << where;
                        }
                        const std::vector<Real> x = BiasVector(b, fx, bias);
                        if (mode & MODETRAN) PrepareTransient(b, x, 1e-9);
                        EXPECT_EQ(0, DirectLoadDiffers(b, x, mode)) << where;
                    }
}

}  // namespace devcheck
}  // namespace SPICE_NS
