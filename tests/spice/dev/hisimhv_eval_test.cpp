// The HiSIM-HV evaluation from the bias to the drain current: the surface-potential
// solutions against their equations over a bias grid, the dual-number derivatives against
// differences of fresh evaluations, continuity of currents and charges with their first
// derivatives across the zone boundaries, the reuse of the previous solution, self-heating,
// and bounded iterations with their warnings on hostile input.
#include "devbench.h"

#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/hisimhv/hsmhveval.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

using hsmhv::D;
using hsmhv::sBias;
using hsmhv::sEval;
using hsmhv::Zone;

// A bench with one HiSIM-HV instance of an LDMOS-like card (the family is not registered
// yet: its descriptor stands in the device table for the bench's length).
class EvalBench {
public:
    explicit EvalBench(std::vector<std::pair<const char*, double>> model = {},
                       std::vector<std::pair<const char*, double>> inst = {})
        : bench_(std::make_unique<DevBench>()) {
        saved_ = DEVices[DEV_HISIMHV];
        DEVices[DEV_HISIMHV] = &HSMHVinfo;
        m_ = static_cast<sHSMHVmodel*>(bench_->Model(DEV_HISIMHV, "ldmos"));
        const std::pair<const char*, double> card[] = {
            {"nmos", 1}, {"lmax", 1e-3}, {"wmax", 1e-3}, {"tox", 3e-8}, {"nsubc", 1e17},
            {"lp", 1e-7}, {"nsubp", 2e17}, {"sc1", 2}, {"sc2", 0.5}, {"pgd1", 0.01},
            {"clm1", 0.3}, {"vmax", 1e7}, {"rd", 0.02}, {"rs", 0.002}, {"rd23", 0.1},
            {"rd20", 2}, {"rd24", 0.01}, {"rd25", 1}, {"rd21", 0.8}, {"rd22", -0.1}};
        for (const auto& [k, v] : card) SetModel(k, v);
        for (const auto& [k, v] : model) SetModel(k, v);
        h_ = static_cast<sHSMHVinstance*>(bench_->InstOn(m_, "m1", {"d", "g", "s", "b"}));
        DevBench::Set(h_, "l", 2e-6);
        DevBench::Set(h_, "w", 10e-6);
        for (const auto& [k, v] : inst) {
            const int id = DevBench::Id(DEV_HISIMHV, k);
            uIFvalue val{};
            if (id == HV_COSELFHEAT || id == HV_COSUBNODE || id == HV_CORBNET || id == HV_CORG)
                val.iValue = int(v);
            else
                val.rValue = v;
            EXPECT_EQ(OK, HSMHVparam(id, &val, h_)) << k;
        }
        LogCapture quiet;
        bench_->Setup();
        h_->mode = 1;
    }
    ~EvalBench() {
        bench_.reset();
        DEVices[DEV_HISIMHV] = saved_;
    }

    void SetModel(const char* k, double v) {
        const int id = DevBench::Id(DEV_HISIMHV, k, true);
        ASSERT_GT(id, 0) << k;
        uIFvalue val{};
        if (id < 92) val.iValue = int(v);
        else val.rValue = v;
        EXPECT_EQ(OK, HSMHVmParam(id, &val, m_)) << k;
    }

    // A fresh evaluation (no previous solution) at the internal bias; the external voltages
    // equal the internal ones.
    sEval Eval(Real vds, Real vgs, Real vbs, Real deltaT = 0.0, bool fresh = true) {
        if (fresh) h_->prev = sHSMHVprevious{};
        sEval e{};
        hsmhv::EvaluateChannel(m_, h_, Bias(vds, vgs, vbs, deltaT), 300.15, e);
        return e;
    }
    static sBias Bias(Real vds, Real vgs, Real vbs, Real deltaT = 0.0) {
        return sBias{vds, vgs, vbs, vds, vgs, vbs, vbs, vbs - vds, 0.0, deltaT};
    }

    sHSMHVmodel* m_;
    sHSMHVinstance* h_;

private:
    std::unique_ptr<DevBench> bench_;
    sDeviceInfo* saved_ = nullptr;
};

// The surface potentials solve their equations to the iteration's tolerance over a grid that
// reaches accumulation, depletion, weak and strong inversion and the drift-limited region.
TEST(HisimhvEval, SurfacePotentialsSolveTheirEquations) {
    EvalBench b;
    int counts[5] = {};
    for (Real vbs : {-5.0, -1.0, 0.0, 0.4})
        for (Real vgs = -3.0; vgs <= 10.0; vgs += 0.25)
            for (Real vds : {0.0, 0.01, 0.5, 2.0, 10.0, 40.0}) {
                const sEval e = b.Eval(vds, vgs, vbs);
                counts[int(e.zone)]++;
                ASSERT_TRUE(std::isfinite(double(e.ids.v))) << vgs << " " << vds << " " << vbs;
                if (e.zone == Zone::accumulation) continue;
                EXPECT_TRUE(e.ps0Converged) << vgs << " " << vds << " " << vbs;
                const Real f0 = hsmhv::SurfaceResidual<Real>(e.ps0.v, e.vgp.v, e.vbsc.v, 0.0,
                                                             e.beta.v, e.fac1.v,
                                                             b.h_->tv.cnst1, true);
                // The iteration stops at a residual of at most 1e-8 V.
                EXPECT_LE(std::fabs(double(f0)), 1e-8) << vgs << " " << vds << " " << vbs;
                if (e.noInv && e.zone != Zone::weak) continue;
                if (e.pslPasses == 0) continue;  // no drain end without inversion charge
                EXPECT_TRUE(e.pslConverged) << vgs << " " << vds << " " << vbs;
                EXPECT_GE(e.psl.v, e.ps0.v);
                const Real fl = hsmhv::SurfaceResidual<Real>(e.psl.v, e.vgp.v, e.vbsc.v,
                                                             e.vdseff.v, e.beta.v, e.fac1.v,
                                                             b.h_->tv.cnst1, false);
                // At Psl = Ps0 (held by the floor) the residual is that of the floor.
                if (e.psl.v > e.ps0.v) {
                    EXPECT_LE(std::fabs(double(fl)), 1e-8) << vgs << " " << vds;
                }
                EXPECT_GE(e.ids.v, 0.0);
            }
    EXPECT_GT(counts[int(Zone::accumulation)], 0);
    EXPECT_GT(counts[int(Zone::weak)], 0);
    EXPECT_GT(counts[int(Zone::transition)], 0);
    EXPECT_GT(counts[int(Zone::strong)], 0);
}

// The value of a quantity of the evaluation with all its derivatives.
using Pick = std::function<D(const sEval&)>;

struct sQuantity {
    const char* name;
    Pick pick;
};
const sQuantity kQuantities[] = {
    {"ps0", [](const sEval& e) { return hsmhv::Wide(e.ps0); }},
    {"psl", [](const sEval& e) { return hsmhv::Wide(e.psl); }},
    {"qbu", [](const sEval& e) { return hsmhv::Wide(e.qbu); }},
    {"qiu", [](const sEval& e) { return hsmhv::Wide(e.qiu); }},
    {"ids", [](const sEval& e) { return e.ids; }},
};

// The dual-number derivatives against central differences of fresh evaluations, by each
// internal and external voltage.
TEST(HisimhvEval, DerivativesMatchDifferences) {
    EvalBench b;
    struct sPoint {
        Real vds, vgs, vbs;
    };
    // Weak, moderate and strong inversion, linear and saturated, forward body bias.
    const sPoint points[] = {{0.1, 0.9, 0.0}, {5.0, 2.0, -1.0}, {20.0, 6.0, 0.0},
                             {1.0, 1.3, -0.5}, {2.0, 4.0, 0.3}, {0.3, 8.0, -2.0}};
    const Real h = 1e-4;
    for (const sPoint& p : points) {
        const sEval e = b.Eval(p.vds, p.vgs, p.vbs);
        ASSERT_NE(Zone::accumulation, e.zone);
        for (int var : {hsmhv::kVbs, hsmhv::kVds, hsmhv::kVgs, hsmhv::kVdse, hsmhv::kVgse,
                        hsmhv::kVbse}) {
            auto at = [&](Real d) {
                sBias bias = EvalBench::Bias(p.vds, p.vgs, p.vbs);
                Real* slot[] = {&bias.vbs, &bias.vds, &bias.vgs, nullptr,
                                &bias.vdse, &bias.vgse, &bias.vbse};
                *slot[var] += d;
                b.h_->prev = sHSMHVprevious{};
                sEval r{};
                hsmhv::EvaluateChannel(b.m_, b.h_, bias, 300.15, r);
                return r;
            };
            const sEval u2 = at(2 * h), u1 = at(h), d1 = at(-h), d2 = at(-2 * h);
            for (const sQuantity& q : kQuantities) {
                const Real fd = (-q.pick(u2).v + 8 * q.pick(u1).v - 8 * q.pick(d1).v + q.pick(d2).v) / (12 * h);
                const Real ad = q.pick(e).d[var];
                // A fourth-order difference over 0.1 mV: truncation ~h^4, negligible. Rounding:
                // the current follows Pds = Psl - Ps0, a small difference of two ~0.6 V
                // potentials, whose rounding (~1e-16 V) over 1e-4 V is ~1e-12 V/V against
                // slopes of Pds down to ~5e-7 near threshold: 2e-5 relative holds that.
                const Real scale = std::fabs(q.pick(e).v) + 1e-30;
                EXPECT_NEAR(double(ad), double(fd), 2e-5 * std::fabs(double(fd)) + 1e-9 * double(scale))
                    << q.name << " var " << var << " at " << p.vds << "," << p.vgs << "," << p.vbs;
            }
        }
    }
}

// Currents and charges stay continuous with continuous first derivatives where the
// evaluation changes its branch: accumulation to depletion, zone 1 to 2 and 2 to 3.
TEST(HisimhvEval, ContinuousAcrossZoneBoundaries) {
    EvalBench b;
    const Real vds = 1.0, vbs = 0.0;
    auto zoneAt = [&](Real vgs) { return b.Eval(vds, vgs, vbs).zone; };
    for (auto [lo, hi] : {std::pair<Zone, Zone>{Zone::accumulation, Zone::weak},
                          {Zone::weak, Zone::transition},
                          {Zone::transition, Zone::strong}}) {
        // Bisect in Vgs for the boundary.
        Real a = -3.0, c = 10.0;
        ASSERT_NE(zoneAt(a), zoneAt(c));
        for (Real v = -3.0; v < 10.0; v += 0.01)
            if (zoneAt(v) == lo && zoneAt(v + 0.01) != lo) {
                a = v;
                c = v + 0.01;
                break;
            }
        ASSERT_EQ(lo, zoneAt(a));
        for (int i = 0; i < 60; i++) {
            const Real mid = 0.5 * (a + c);
            (zoneAt(mid) == lo ? a : c) = mid;
        }
        EXPECT_EQ(hi, zoneAt(c));
        const sEval ea = b.Eval(vds, a - 1e-9, vbs), ec = b.Eval(vds, c + 1e-9, vbs);
        for (const sQuantity& q : {kQuantities[0], kQuantities[2], kQuantities[4]}) {
            const D fa = q.pick(ea), fc = q.pick(ec);
            const Real scale = std::fabs(fa.v) + std::fabs(fc.v) + 1e-30;
            // Across a gap of ~2e-9 V a continuous function moves by slope·2e-9.
            EXPECT_NEAR(double(fa.v), double(fc.v),
                        1e-7 * double(scale) + 4e-9 * std::fabs(double(fa.d[hsmhv::kVgs])))
                << q.name << " zone " << int(lo);
            const Real ds = std::fabs(fa.d[hsmhv::kVgs]) + std::fabs(fc.d[hsmhv::kVgs]) + 1e-30;
            EXPECT_NEAR(double(fa.d[hsmhv::kVgs]), double(fc.d[hsmhv::kVgs]), 1e-3 * double(ds))
                << q.name << " slope, zone " << int(lo);
        }
    }
}

// A second evaluation near the first starts from the stored solution: the same answer in
// fewer passes.
TEST(HisimhvEval, PreviousSolutionSeedsTheIteration) {
    EvalBench b;
    const sEval first = b.Eval(3.0, 4.0, -0.5);
    hsmhv::StorePrevious(b.h_, EvalBench::Bias(3.0, 4.0, -0.5), first);
    b.h_->prev.evalCount = 1;
    sEval next{};
    hsmhv::EvaluateChannel(b.m_, b.h_, EvalBench::Bias(3.01, 4.02, -0.5), 300.15, next);
    EXPECT_EQ(1, next.reuse);
    const sEval fresh = b.Eval(3.01, 4.02, -0.5);
    EXPECT_NEAR(double(next.ps0.v), double(fresh.ps0.v), 1e-11);
    EXPECT_NEAR(double(next.psl.v), double(fresh.psl.v), 1e-11);
    EXPECT_TRUE(next.ps0Converged && next.pslConverged);
    // A third step within the window extrapolates to second order.
    hsmhv::StorePrevious(b.h_, EvalBench::Bias(3.01, 4.02, -0.5), next);
    b.h_->prev.evalCount = 2;
    sEval third{};
    hsmhv::EvaluateChannel(b.m_, b.h_, EvalBench::Bias(3.02, 4.04, -0.5), 300.15, third);
    EXPECT_GE(third.reuse, 1);
    EXPECT_NEAR(double(third.ps0.v), double(b.Eval(3.02, 4.04, -0.5).ps0.v), 1e-11);
    // A bias step above 0.101 V in total takes the analytic start.
    hsmhv::StorePrevious(b.h_, EvalBench::Bias(3.02, 4.04, -0.5), third);
    b.h_->prev.evalCount = 3;
    sEval far{};
    hsmhv::EvaluateChannel(b.m_, b.h_, EvalBench::Bias(3.1, 4.1, -0.5), 300.15, far);
    EXPECT_EQ(0, far.reuse);
}

// Bit equality of the results of two evaluations, member by member (the padding between
// members is left out: a record stored whole from a temporary fills it differently).
struct sBits {
    std::string differs;
    template <class T>
    void Same(const char* name, const T& a, const T& b) {
        if (std::memcmp(&a, &b, sizeof a) != 0) differs += std::string(" ") + name;
    }
    template <class Dual>
    void SameDual(const char* name, const Dual& a, const Dual& b) {
        Same(name, a.v, b.v);
        for (size_t k = 0; k < std::size(a.d); k++) Same(name, a.d[k], b.d[k]);
    }
};

// Where the processor has AVX2 the channel and the junctions run their AVX2 build: it gives
// the baseline build's bits over a grid that reaches every zone, the reverse-biased and
// forward junctions, with fresh starts and with the previous solution reused, with and
// without self-heating. A fused multiply-add or a reordered sum would change the last bits
// of some of them.
TEST(HisimhvEval, TheAvx2EvaluationIsTheBaselineOneToTheBit) {
    if (!DualAvx2Form()) GTEST_SKIP() << "no AVX2 build here: both are the baseline one";
    for (bool heated : {false, true}) {
        EvalBench b(heated ? std::vector<std::pair<const char*, double>>{{"coselfheat", 1},
                                                                          {"rth0", 1}}
                           : std::vector<std::pair<const char*, double>>{},
                    {{"ad", 4e-11}, {"pd", 3e-5}, {"as", 2e-11}, {"ps", 5e-6}});
        int compared = 0;
        for (bool reuse : {false, true})
            for (Real vbs : {-5.0, -1.0, 0.0, 0.4})
                for (Real vgs = -3.0; vgs <= 10.0; vgs += 0.5)
                    for (Real vds : {0.0, 0.01, 0.5, 2.0, 10.0, 40.0}) {
                        sBias bias = EvalBench::Bias(vds, vgs, vbs, heated ? 15.0 : 0.0);
                        // Extrapolated from the point 10 mV below in every voltage.
                        const sBias before = EvalBench::Bias(vds - 0.01, vgs - 0.01,
                                                             vbs - 0.01, bias.deltaT);
                        sEval r[2];
                        for (int baseline = 0; baseline < 2; baseline++) {
                            b.h_->prev = sHSMHVprevious{};
                            if (reuse) {
                                sEval e{};
                                hsmhv::EvaluateChannel(b.m_, b.h_, before, 300.15, e, true);
                                hsmhv::StorePrevious(b.h_, before, e);
                                b.h_->prev.evalCount = 1;
                            }
                            hsmhv::EvaluateChannel(b.m_, b.h_, bias, 300.15, r[baseline],
                                                   baseline == 1);
                            hsmhv::EvaluateJunctions(b.m_, b.h_, bias, r[baseline],
                                                     baseline == 1);
                        }
                        const sEval &x = r[0], &y = r[1];
                        sBits c;
                        c.Same("zone", x.zone, y.zone);
                        c.Same("reuse", x.reuse, y.reuse);
                        c.Same("ps0Passes", x.ps0Passes, y.ps0Passes);
                        c.Same("pslPasses", x.pslPasses, y.pslPasses);
                        c.Same("vth", x.vth, y.vth);
                        for (const auto& [name, pick] :
                             std::initializer_list<std::pair<const char*, hsmhv::C sEval::*>>{
                                 {"vgp", &sEval::vgp}, {"dVth", &sEval::dVth},
                                 {"ps0", &sEval::ps0}, {"psl", &sEval::psl},
                                 {"pds", &sEval::pds}, {"qbu", &sEval::qbu},
                                 {"qiu", &sEval::qiu}, {"qdrat", &sEval::qdrat},
                                 {"vdseff", &sEval::vdseff}, {"mu", &sEval::mu},
                                 {"lch", &sEval::lch}, {"idd", &sEval::idd},
                                 {"igidl", &sEval::igidl}, {"igate", &sEval::igate}})
                            c.SameDual(name, x.*pick, y.*pick);
                        for (const auto& [name, pick] :
                             std::initializer_list<std::pair<const char*, hsmhv::D sEval::*>>{
                                 {"ids", &sEval::ids}, {"isub", &sEval::isub},
                                 {"idsIbpc", &sEval::idsIbpc}, {"rdHigh", &sEval::rdHigh},
                                 {"rsLow", &sEval::rsLow}})
                            c.SameDual(name, x.*pick, y.*pick);
                        for (const hsmhv::sJunction* j : {&x.jd, &x.js}) {
                            const hsmhv::sJunction& k = j == &x.jd ? y.jd : y.js;
                            for (Real hsmhv::sJunction::*f :
                                 {&hsmhv::sJunction::i, &hsmhv::sJunction::g,
                                  &hsmhv::sJunction::iT, &hsmhv::sJunction::q,
                                  &hsmhv::sJunction::cap, &hsmhv::sJunction::qT})
                                c.Same("junction", j->*f, k.*f);
                        }
                        EXPECT_EQ("", c.differs) << heated << reuse << " " << vds << " "
                                                 << vgs << " " << vbs;
                        compared++;
                    }
        EXPECT_EQ(compared, 2 * 4 * 27 * 6);
    }
}

// With self-heating the temperature rise is a variable: its derivatives against differences.
TEST(HisimhvEval, SelfHeatingTemperatureDerivatives) {
    EvalBench b({{"coselfheat", 1}, {"rth0", 1}, {"cotemp", 2}, {"vmaxt1", 1e-3}}, {});
    ASSERT_TRUE(HSMHVselfHeating(b.h_));
    const Real dt = 1e-4;
    const sEval e = b.Eval(5.0, 8.0, 0.0, 20.0);
    const sEval up = b.Eval(5.0, 8.0, 0.0, 20.0 + dt), dn = b.Eval(5.0, 8.0, 0.0, 20.0 - dt);
    for (const sQuantity& q : kQuantities) {
        const Real fd = (q.pick(up).v - q.pick(dn).v) / (2 * dt);
        EXPECT_NEAR(double(q.pick(e).d[hsmhv::kT]), double(fd), 1e-4 * std::fabs(double(fd)) + 1e-15)
            << q.name;
    }
    // A hotter device carries less current at strong inversion.
    EXPECT_LT(up.ids.v, dn.ids.v);
    // The instance holds the values at the heated temperature.
    EXPECT_NEAR(double(b.h_->tv.beta), 1.6021918e-19 / (1.3806226e-23 * (320.15 - dt)), 1e-9);
}

// Hostile input ends every iteration within its bound and logs the model's warnings.
TEST(HisimhvEval, HostileInputTerminatesWithWarnings) {
    {
        EvalBench b;
        LogCapture log;
        const Real nan = std::numeric_limits<Real>::quiet_NaN();
        const sEval e = b.Eval(1.0, nan, 0.0);
        EXPECT_FALSE(e.ps0Converged);
        EXPECT_EQ(21, e.ps0Passes);
        const std::string text = log.Text();
        EXPECT_NE(std::string::npos,
                  text.find("*** warning(HiSIM): Went Over Iteration Maximum (Ps0)\n"
                            " Vbse   =   0.000 Vdse =   1.000 Vgse =     nan\n"))
            << text;
    }
    // Huge CLM5/CLM6 shorten the channel below 1 nm: two lines and Lch = 1 nm.
    EvalBench shortCh({{"clm6", 5}, {"clm5", 5}});
    LogCapture log2;
    const sEval s = shortCh.Eval(10.0, 5.0, 0.0);
    EXPECT_EQ(Real(1e-9), s.lch.v);
    EXPECT_NE(std::string::npos, log2.Text().find("CLM5 and/or CLM6 might be too large.\n"));
    EXPECT_NE(std::string::npos,
              log2.Text().find("*** warning(HiSIM): actual channel length is too small. (Lch="));
}

// The STI-edge leakage adds a parallel current that dominates below threshold, vanishes at
// Vds = 0 and saturates with Vds.
TEST(HisimhvEval, StiLeakageAddsToTheCurrent) {
    // One bench at a time (the bench's thread state is global).
    Real ip, ip10, is, is10, is0;
    {
        EvalBench plain;
        ip = plain.Eval(5.0, 0.5, 0.0).ids.v;
        ip10 = plain.Eval(10.0, 0.5, 0.0).ids.v;
    }
    {
        EvalBench sti({{"coisti", 1}, {"wsti", 1e-6}, {"vthsti", 1.0}, {"nsti", 1e16}}, {});
        is = sti.Eval(5.0, 0.5, 0.0).ids.v;
        is10 = sti.Eval(10.0, 0.5, 0.0).ids.v;
        is0 = sti.Eval(0.0, 0.5, 0.0).ids.v;
    }
    EXPECT_GT(is, 2.0 * ip);
    EXPECT_EQ(0.0, double(is0));
    EXPECT_NEAR(double(is10 - ip10), double(is - ip), 0.05 * double(is - ip));
}

// The junction diodes: value and slope at zero bias, the joint of the linear continuation,
// deep reverse bias, and capacitances and temperature slopes against differences.
TEST(HisimhvEval, JunctionDiodes) {
    EvalBench b({{"cisb", 1e-3}, {"cvb", 0.1}, {"cisbk", 1e-14}, {"cvbk", 0.05}, {"divx", 1e-3},
                 {"js0sw", 1e-10}, {"cjsw", 1e-10}, {"cjswg", 2e-10}, {"tcjbd", 1e-3},
                 {"tcjbdsw", 2e-3}, {"tcjbdswg", 3e-3}, {"coselfheat", 1}, {"vdiffj", 1e-3}},
                {{"ad", 4e-11}, {"pd", 3e-5}, {"as", 2e-11}, {"ps", 5e-6}});
    auto junction = [&](Real vbd, Real vbs, Real dT = 10.0) {
        b.h_->prev = sHSMHVprevious{};
        sEval e{};
        sBias bias = EvalBench::Bias(1.0, 2.0, 0.0, dT);
        bias.vbdJct = vbd;
        bias.vbsJct = vbs;
        hsmhv::EvaluateChannel(b.m_, b.h_, bias, 300.15, e);
        hsmhv::EvaluateJunctions(b.m_, b.h_, bias, e);
        return e;
    };
    const sEval z = junction(0.0, 0.0);
    const sHSMHVtempVals<hsmhv::C> t = *z.tv;  // a copy: the next evaluation rewrites it
    const Real bnj = t.invNvtm.v, t10 = 1e-3 * t.ctempFactor.v * t.isbdBot2.v;
    EXPECT_EQ(0.0, double(z.jd.i));
    EXPECT_NEAR(double(z.jd.g),
                double(t.isbdBot.v * bnj - t10 * 0.1 * bnj - 1e-14 * 0.05 * bnj + 1e-3 * t.isbdBot2.v),
                1e-12 * std::fabs(double(z.jd.g)));
    // The drain side ends its ideal part at vdiff with equal value and slope on both sides.
    const Real vd = t.vbdLog.v;
    const Real vbelow = vd * (1 - 1e-9);
    const sEval below = junction(vbelow, 0.0), above = junction(vd, 0.0);
    // Over the gap of vd·1e-9 the current moves by its slope times the gap.
    EXPECT_NEAR(double(below.jd.i + below.jd.g * (vd - vbelow)), double(above.jd.i),
                1e-10 * std::fabs(double(above.jd.i)));
    EXPECT_NEAR(double(below.jd.g), double(above.jd.g), 1e-7 * std::fabs(double(above.jd.g)));
    // Far reverse: the drain's ideal part is exactly -Is (its breakdown parts grow there).
    const sEval rev = junction(-40.0, 0.0);
    const Real t10d = 1e-3 * t.ctempFactor.v * t.isbdBot2.v;
    EXPECT_NEAR(double(rev.jd.i),
                double(-t.isbdBot.v + t10d * (std::exp(40.0 * 0.1 * bnj) - 1.0) +
                       1e-14 * (std::exp(40.0 * 0.05 * bnj) - 1.0) - 1e-3 * t.isbdBot2.v * 40.0),
                1e-12 * std::fabs(double(rev.jd.i)));
    // Far forward on the source side: a breakdown exponential below -34 is dropped, its part
    // is exactly -T10.
    const sEval fwd = junction(0.0, 10.0);
    const Real t10s = 1e-3 * t.ctempFactor.v * t.isbsBot2.v, vs = t.vbsLog.v, es = t.expVbs.v;
    const Real is = t.isbsBot.v;
    EXPECT_NEAR(double(fwd.js.i),
                double(is * (es - 1.0) + is * bnj * es * (10.0 - vs) - t10s +
                       1e-14 * (std::exp(-10.0 * 0.05 * bnj) - 1.0) + 1e-3 * t.isbsBot2.v * 10.0),
                1e-12 * std::fabs(double(fwd.js.i)));
    // Capacitance and temperature slope of the charge against differences.
    for (Real v : {-5.0, -0.2, 0.0, 0.3}) {
        const Real h = 1e-6;
        const sEval e = junction(v, v), u = junction(v + h, v + h), d = junction(v - h, v - h);
        EXPECT_NEAR(double(e.jd.cap), double((u.jd.q - d.jd.q) / (2 * h)), 1e-6 * double(e.jd.cap)) << v;
        EXPECT_NEAR(double(e.js.cap), double((u.js.q - d.js.q) / (2 * h)), 1e-6 * double(e.js.cap)) << v;
        EXPECT_NEAR(double(e.jd.g), double((u.jd.i - d.jd.i) / (2 * h)), 1e-5 * std::fabs(double(e.jd.g))) << v;
        const sEval hot = junction(v, v, 10.0 + 1e-3), cold = junction(v, v, 10.0 - 1e-3);
        EXPECT_NEAR(double(e.jd.iT), double((hot.jd.i - cold.jd.i) / 2e-3),
                    1e-5 * std::fabs(double(e.jd.iT)) + 1e-30) << v;
        EXPECT_NEAR(double(e.jd.qT), double((hot.jd.q - cold.jd.q) / 2e-3),
                    1e-6 * std::fabs(double(e.jd.qT)) + 1e-30) << v;
    }
}

// The external series resistances by the external voltages, both orientations.
TEST(HisimhvEval, SeriesResistanceDerivatives) {
    EvalBench b({{"rdvg11", 0.5}, {"rdvg12", 10}, {"rdvb", 0.05}, {"cothrml", 1},
                 {"rsh", 5e-4}},
                {{"nrd", 2}, {"nrs", 1}});
    for (Real vdse : {5.0, -3.0}) {
        auto at = [&](int var, Real d) {
            sBias bias = EvalBench::Bias(std::fabs(vdse) * 0.9, 3.0, -0.5);
            bias.vdse = vdse;
            Real* slot[] = {nullptr, nullptr, nullptr, nullptr, &bias.vdse, &bias.vgse, &bias.vbse};
            if (var >= 0) *slot[var] += d;
            b.h_->prev = sHSMHVprevious{};
            sEval e{};
            hsmhv::EvaluateChannel(b.m_, b.h_, bias, 300.15, e);
            return e;
        };
        const sEval e = at(-1, 0.0);
        EXPECT_EQ(vdse > 0, e.extForward);
        EXPECT_GT(e.rdHigh.v, 0.0);
        EXPECT_GT(b.h_->drainConductance, 0.0);
        for (int var : {hsmhv::kVdse, hsmhv::kVgse, hsmhv::kVbse}) {
            const Real h = 1e-5;
            const sEval u = at(var, h), d = at(var, -h);
            for (auto pick : {&sEval::rdHigh, &sEval::rsLow}) {
                const Real fd = ((u.*pick).v - (d.*pick).v) / (2 * h);
                EXPECT_NEAR(double((e.*pick).d[var]), double(fd), 1e-6 * std::fabs(double(fd)) + 1e-12)
                    << vdse << " var " << var;
            }
        }
    }
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// The substrate current: off without its switch and without inversion charge; the channel
// part and the drift-region part each on their own; the bulk-potential feedback adds to the
// drain current only with ibpc1.
TEST(HisimhvEval, SubstrateCurrentAndItsFeedback) {
    {
        EvalBench off;
        EXPECT_EQ(0.0, double(off.Eval(10.0, 6.0, 0.0).isub.v));
    }
    {
    EvalBench channel({{"coisub", 1}, {"sub1", 0.5}, {"sub2", 30}, {"ibpc1", 1e3}, {"ibpc2", 0.1}});
    const sEval sat = channel.Eval(10.0, 6.0, 0.0);
    EXPECT_GT(sat.isub.v, 0.0);
    EXPECT_LT(sat.isub.v, sat.ids.v);
    EXPECT_GT(sat.idsIbpc.v, 0.0);  // a forward-biased bulk raises the current
    const sEval acc = channel.Eval(10.0, -3.0, 0.0);
    EXPECT_TRUE(acc.noInv);
    EXPECT_EQ(0.0, double(acc.isub.v));
    EXPECT_EQ(0.0, double(acc.idsIbpc.v));
    // The ionisation grows with the drain bias.
    EXPECT_GT(channel.Eval(20.0, 6.0, 0.0).isub.v, sat.isub.v);
    }

    EvalBench drift({{"coisub", 1}, {"sub1", 0.0}}, {{"subld1", 0.01}, {"subld2", 1e3}});
    const sEval d = drift.Eval(10.0, 6.0, 0.0);
    EXPECT_GT(d.isub.v, 0.0);
    EXPECT_EQ(0.0, double(d.idsIbpc.v));  // ibpc1 is 0
}

// The gate currents: the edge leaks change sign with their voltage and vanish at zero, the
// channel current needs inversion charge, the Fowler-Nordheim term is constant in bias far
// below its minimum, and nothing is formed without the switch.
TEST(HisimhvEval, GateCurrents) {
    {
        EvalBench off;
        const sEval e = off.Eval(1.0, 5.0, 0.0);
        EXPECT_EQ(0.0, double(e.igate.v));
        EXPECT_EQ(0.0, double(e.igs.v));
        EXPECT_EQ(0.0, double(e.igb.v));
    }
    EvalBench g({{"coiigs", 1}, {"gleak1", 1e4}, {"gleak2", 1e6}, {"glksd2", 1e5}, {"glksd3", -1e6},
                 {"glkb1", 1e-10}, {"fn1", 1e6}});
    const sEval inv = g.Eval(1.0, 5.0, 0.0);
    EXPECT_GT(inv.igate.v, 0.0);
    EXPECT_LT(inv.igs.v, 0.0);  // out of the gate at a positive gate-source voltage
    EXPECT_LT(inv.igd.v, 0.0);
    const sEval acc = g.Eval(1.0, -2.0, 0.0);
    EXPECT_TRUE(acc.noInv);
    EXPECT_EQ(0.0, double(acc.igate.v));
    EXPECT_GT(acc.igs.v, 0.0);
    const sEval zero = g.Eval(0.5, 0.0, 0.0);
    EXPECT_EQ(0.0, double(zero.igs.v));
    EXPECT_TRUE(std::signbit(double(zero.igs.v)));
    EXPECT_EQ(0.0, double(g.Eval(2.0, 2.0, 0.0).igd.v));
    // Far below the Fowler-Nordheim minimum only the gate-bulk part moves with the bias.
    const sEval a = g.Eval(0.1, -8.0, 0.0), b = g.Eval(0.1, -8.5, 0.0);
    EXPECT_GT(b.igb.v, a.igb.v);  // the bulk-to-gate accumulation current grows
    for (const sEval* e : {&inv, &acc, &a})
        for (Real v : {e->igate.v, e->igs.v, e->igd.v, e->igb.v}) EXPECT_TRUE(std::isfinite(double(v)));
    // A hostile gate voltage keeps the edge currents finite.
    EXPECT_TRUE(std::isfinite(double(g.Eval(0.1, -500.0, 0.0).igs.v)));
}

// The lateral-field charge: none without xqy and xqy1, the body part alone with xqy1, and
// with xqy a charge that grows towards the drain in saturation.
TEST(HisimhvEval, LateralFieldCharge) {
    auto qy = [](EvalBench& b, Real vds, Real vgs, Real vbs) {
        sEval e = b.Eval(vds, vgs, vbs);
        hsmhv::LateralFieldCharge(b.m_, b.h_, EvalBench::Bias(vds, vgs, vbs), e);
        return e.qy;
    };
    {
        EvalBench none;
        EXPECT_EQ(0.0, double(qy(none, 5.0, 5.0, -1.0).v));
    }
    {
        EvalBench body({{"xqy1", 1e-12}});
        const hsmhv::C q = qy(body, 5.0, 5.0, -1.0);
        EXPECT_DOUBLE_EQ(double(-body.h_->xqyFactor), double(q.v));
        EXPECT_DOUBLE_EQ(double(body.h_->xqyFactor), double(q.d[hsmhv::kVbs]));
    }
    EvalBench field({{"xqy", 1e-8}});
    const hsmhv::C lin = qy(field, 0.1, 5.0, 0.0), sat = qy(field, 10.0, 5.0, 0.0);
    EXPECT_LE(lin.v, 0.0);
    EXPECT_LT(sat.v, lin.v);
}

// The non-quasi-static delays by analysis mode, with and without inversion charge.
TEST(HisimhvEval, NonQuasiStaticDelays) {
    EvalBench b({{"conqs", 1}, {"dly1", 1e-10}, {"dly2", 0.7}, {"dly3", 8e-7}});
    auto delays = [&](Real vgs, long mode) {
        sEval e = b.Eval(1.0, vgs, 0.0);
        hsmhv::NqsTimeConstants(b.m_, mode, e);
        return e;
    };
    const sEval op = delays(5.0, MODEDCOP);
    const Real l2 = op.lch.v * op.lch.v;
    EXPECT_NEAR(double(l2 * 1e-10 * 0.7 / (l2 * 0.7 + op.vgvt.v * op.mu.v * 1e-10)), double(op.tau.v),
                1e-12 * double(op.tau.v));
    EXPECT_NEAR(double(8e-7 / 1e4 * op.cox.v), double(op.taub.v), 1e-12 * double(op.taub.v));
    EXPECT_EQ(double(op.tau.v), double(delays(5.0, MODETRAN).tau.v));
    EXPECT_EQ(double(op.tau.v), double(delays(5.0, MODEAC | INITSMSIG).tau.v));
    EXPECT_EQ(0.0, double(delays(5.0, MODETRAN | INITTRAN).tau.v));
    EXPECT_EQ(0.0, double(delays(5.0, MODEDCTRANCURVE).taub.v));
    const sEval off = delays(-2.0, MODEDCOP);
    EXPECT_EQ(1e-10, double(off.tau.v));
    EXPECT_EQ(0.0, double(off.tau.d[hsmhv::kVgs]));
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// The doped-region overlap model leaves its marks on two later results: the saturation
// estimate takes the body coefficient of the last end with that model (the drain end when
// both have it), and the flicker noise, when that model has an external-bias share, takes the
// clamped external body bias in place of the internal one. Both against their closed forms
// at an external body bias far from the internal one, with the clamp above its bound.
TEST(HisimhvEval, OverlapModelSetsFlickerReferenceAndSaturationCoefficient) {
    // Whose body coefficient the saturation estimate takes: the channel's, or that of the
    // overlap on the physical drain side (nover) or source side (novers).
    enum Ref { channel, drainSide, sourceSide };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> card;
        int mode;
        Ref fac1;
        bool external;
    } cases[] = {
        {"internal share only", {{"cvdsover", 0.0}}, 1, drainSide, false},
        {"external share", {{"cvdsover", 0.4}}, 1, drainSide, true},
        {"external share, reverse", {{"cvdsover", 0.4}}, -1, sourceSide, true},
        {"source end alone", {{"cvdsover", 0.4}, {"coovlp", 0}}, 1, sourceSide, true},
        {"simple models", {{"cvdsover", 0.4}, {"nover", 0.0}, {"novers", 0.0}}, 1, channel, false},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, double>> card = {
            {"coflick", 1}, {"coovlps", 1}, {"nover", 1e18}, {"novers", 3e17}, {"loverld", 5e-7},
            {"lovers", 2e-7}};
        card.insert(card.end(), c.card.begin(), c.card.end());
        EvalBench b(card);
        b.h_->mode = c.mode;
        b.h_->prev = sHSMHVprevious{};
        const Real vbse = 0.6;
        sBias bias = EvalBench::Bias(2.0, 5.0, -1.0);
        bias.vbse = vbse;
        sEval e{};
        hsmhv::EvaluateChannel(b.m_, b.h_, bias, 300.15, e);
        hsmhv::EvaluateCharges(b.m_, b.h_, bias, e);
        hsmhv::NoiseCoefficients(b.m_, b.h_, bias, e, 0.0);
        ASSERT_FALSE(e.noInv) << c.what;
        ASSERT_GT(vbse, e.vbsBnd);

        // The clamp of the external body bias, written out.
        const Real w = e.vbsMax - e.vbsBnd, x = (vbse - e.vbsBnd) / w;
        const Real vbsc = c.external ? e.vbsBnd + w * (1.0 - 1.0 / (1.0 + x + x * x + x * x * x + x * x * x * x))
                                     : e.vbsc.v;
        const Real q = 1.6021918e-19, beta = e.beta.v, lch = e.lch.v, wn = b.h_->weffNf;
        const Real t1 = e.qn0.v / q;
        const Real t2 = (e.cox.v + e.qn0.v / (e.ps0.v - vbsc) + b.m_->mks.cit) / (beta * q);
        const Real qi = -b.h_->weffCvNf * b.h_->leff * e.qiu.v;
        const Real t3 = -2.0 * qi / q / lch / wn - t1;
        const Real a = b.h_->bin.nfalp * e.ey.v * e.mu.v;
        const Real t4 = 1.0 / (t1 + t2) / (t3 + t2) + 2.0 * a / (t3 - t1) * std::log((t3 + t2) / (t1 + t2)) + a * a;
        const Real flicker = e.ids.v * e.ids.v * b.h_->bin.nftrp / (wn * lch * beta) * t4;
        // Rounding alone separates the two forms; taking the internal body bias instead moves
        // the coefficient by more than 10 %.
        EXPECT_NEAR(double(flicker), double(b.h_->fnCoef), 1e-9 * double(flicker)) << c.what;

        const Real cox0 = b.h_->epsGate / b.m_->tox;
        const Real fac1 = c.fac1 == channel     ? e.fac1.v
                          : c.fac1 == drainSide ? e.tv->noverDep.v / cox0
                                                : e.tv->noversDep.v / cox0;
        const Real v = e.vgvt.v / (1.0 + beta * fac1 / (2.0 * e.xi0p12.v)) + e.ps0.v;
        const Real vdsat = std::max(v - e.tv->pb2.v, Real(0.0));
        ASSERT_GT(vdsat, 0.0) << c.what;
        EXPECT_NEAR(double(vdsat), double(e.vdsatOut), 1e-12 * double(vdsat)) << c.what;
    }
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// The doped-region overlap model of the drain end written out from its equations, with every
// potential measured from the clamped body bias vbsc: the gate-side voltage vov + vbsc, the
// surface potential under the overlap, its floor 5e-13 V above the body and the band bending
// beta * (Psov - vbsc) that chooses the branches; the hold at the inversion level acts on the
// band bending. Returns the gate-side and region charges per area and the branch taken.
struct sOverlapCharges {
    Real qg, qb;
    const char* branch;
};
sOverlapCharges OverlapFromEquations(const sEval& e, const sHSMHVinstance* h, const sHSMHVmodel* m,
                                     Real vov, Real vbsc) {
    const Real beta = e.tv->beta.v, binv = e.tv->invBeta.v, cnst0 = e.tv->noverDep.v;
    const Real cox0 = h->epsGate / m->tox, fac1 = cnst0 / cox0, fac12 = fac1 * fac1;
    const Real vgb = vov + vbsc;
    if (vov < 0.0) {
        const Real t2 = cox0 / (beta * cnst0), t3 = 2.0 + 4.242640687119285 * t2;
        const Real tx = 9.0 * t2 * (beta * (vgb - vbsc) - 2.0), t5 = 9.899494936611664 - tx;
        const Real t7 = std::pow(std::sqrt(t5 * t5 + 8.0 * t3 * t3 * t3) - 9.899494936611664 + tx,
                                 Real(0.3333333333333333));
        const Real pa = binv * (1.414213562373095 * t7 * t7 + 2.0 * t7 - 5.65685424949238 - 12.0 * t2) / t7;
        const Real lim = e.tv->eg.v - 2.0 * binv * std::log(h->bin.nover / e.tv->ni.v);
        const Real ps = vbsc + pa / std::sqrt(1.0 + (pa / lim) * (pa / lim));
        return {cox0 * (vgb - ps), cox0 * (vgb - ps), "accumulation"};
    }
    const Real ty = beta * (vgb - vbsc);
    const Real t = std::max(1.0 + 4.0 * (ty - 1.0) / (beta * beta * fac12), Real(2.220446049250313e-15));
    Real ps = vgb + 0.5 * beta * fac12 * (1.0 - std::sqrt(t));
    const char* branch = "square root";
    if (beta * (ps - vbsc) < 3.0) {
        const Real t1 = 1.0 / (beta * 0.013094570021973102 * fac1), t2 = 81.0 + 3.0 * t1;
        const Real t3 = -2916.0 - 81.0 * t1 + 27.0 * t1 * ty;
        const Real t4 = std::pow(1458.0 - 81.0 * (54.0 + t1) + 27.0 * t1 * ty, 2);
        const Real t5 = std::pow(t3 + std::sqrt(4.0 * t2 * t2 * t2 + t4), Real(0.3333333333333333));
        ps = vbsc + binv * (3.0 - 1.259921049894873 * t2 / (3.0 * t5) + 0.26456684199469993 * t5);
        branch = "cube root";
    }
    if (ps < vbsc + 5e-13) {
        ps = vbsc + 5e-13;
        branch = "floor";
    }
    const Real chi = beta * (ps - vbsc);
    Real fs02;
    if (chi < 5.0) {
        fs02 = chi * (0.707106781186548 +
                      chi * (-0.117851130197758 +
                             chi * (0.0178800506338833 + chi * (-0.00163730162779191 + chi * 6.36964918866352e-05))));
    } else {
        const Real qovsm = m->qovsm, l0 = 5.0 * binv / qovsm, tl = e.tv->noverLog.v - l0;
        const Real lim = l0 + 0.5 * (tl + std::sqrt(tl * tl + 4e-4));
        const Real d = lim - (ps - vbsc) - 0.05 * qovsm;
        const Real held = lim - 0.5 * (d + std::sqrt(d * d + 4.0 * 0.05 * qovsm * lim));
        branch = ps - vbsc > lim ? "held at the inversion level" : "beyond the series";
        ps = vbsc + held;
        fs02 = beta * (ps - vbsc) > 1.0 ? std::sqrt(beta * (ps - vbsc) - 1.0) : Real(1e-50);
    }
    return {cox0 * (vgb - ps), cnst0 * fs02, branch};
}

// The drain end's doped-region overlap charges at body biases of -1 V and +0.3 V against
// their equations measured from the clamped body bias; the internal share takes the internal
// body bias, the external share the clamped external one, here above the clamp's bound. The
// body bias is added to the gate-side voltage and to the potential alike, so it drops out:
// measuring only the branch choice, the floor and the band bending from the body (and not
// the cube-root and square-root solutions) would hold the potential at its floor under a
// forward body bias up to some 3 V of overlap voltage and then jump off it, and under a reverse
// one skip the cube root where it is the accurate solution. The capacitances, by the internal
// and the external biases, against central differences of the charges.
TEST(HisimhvEval, OverlapChargesMeasureFromTheClampedBody) {
    struct sPoint {
        Real vds, vgs, vbs;
        const char* branch;
    } points[] = {
        {0.0, 0.45, -1.0, "cube root"},
        {1.0, 0.0, -1.0, "square root"},
        {1.5, 0.0, -1.0, "beyond the series"},
        {20.0, 0.5, -1.0, "held at the inversion level"},
        {0.0, 2.0, -1.0, "accumulation"},
        {0.0, 0.3, 0.3, "cube root"},
        {3.0, 0.0, 0.3, "beyond the series"},
        {7.0, 0.0, 0.3, "held at the inversion level"},
    };
    EvalBench b({{"nover", 1e18}, {"loverld", 5e-7}, {"cvdsover", 0.4}});
    const Real vbse = 0.6;
    auto evaluate = [&](sBias bias) {
        b.h_->prev = sHSMHVprevious{};
        sEval e{};
        hsmhv::EvaluateChannel(b.m_, b.h_, bias, 300.15, e);
        hsmhv::EvaluateOverlap(b.m_, b.h_, bias, e);
        return e;
    };
    const Real a = b.h_->weffCvNf * b.h_->loverld, cv = b.h_->bin.cvdsover;
    for (const sPoint& p : points) {
        const std::string at = std::to_string(double(p.vds)) + "," + std::to_string(double(p.vgs)) + "," +
                               std::to_string(double(p.vbs));
        sBias bias = EvalBench::Bias(p.vds, p.vgs, p.vbs);
        bias.vbse = vbse;
        const sEval e = evaluate(bias);
        ASSERT_GT(vbse, e.vbsBnd);
        ASSERT_LE(p.vbs, e.vbsBnd);  // the internal body bias passes the clamp unchanged
        const Real w = e.vbsMax - e.vbsBnd, x = (vbse - e.vbsBnd) / w;
        const Real vbsce = e.vbsBnd + w * (1.0 - 1.0 / (1.0 + x + x * x + x * x * x + x * x * x * x));
        const Real vov = p.vds - p.vgs - b.h_->bin.vfbover;
        const sOverlapCharges in = OverlapFromEquations(e, b.h_, b.m_, vov, p.vbs);
        const sOverlapCharges ex = OverlapFromEquations(e, b.h_, b.m_, vov, vbsce);
        EXPECT_STREQ(p.branch, in.branch) << at;
        EXPECT_STREQ(p.branch, ex.branch) << at;
        // The body bias added and taken off again leaves ~2e-16 V of rounding in potentials
        // whose differences (Vov - Psov, Psov - Vbsc) are 2 mV and more here: 1e-12 of the
        // charges holds that, and is far below any body bias the equations keep.
        const Real tol = 1e-12;
        EXPECT_NEAR(double(a * (1.0 - cv) * in.qg), double(e.qovD.v), tol * std::fabs(double(e.qovD.v))) << at;
        EXPECT_NEAR(double(a * (1.0 - cv) * in.qb), double(e.qbovD.v), tol * std::fabs(double(e.qbovD.v)) + 1e-30)
            << at;
        EXPECT_NEAR(double(a * cv * ex.qg), double(e.qovDext.v), tol * std::fabs(double(e.qovDext.v))) << at;

        // Central differences over 10 uV, no point within that of a branch limit: truncation
        // ~h^2 q''' stays below 1e-8 of the slopes, and the rounding of charges of ~1e-14 C
        // over 2e-5 V leaves ~1e-25 F against capacitances of 1e-16 F and more; a slope that is
        // 0 must come out below 1e-22 F.
        const Real h = 1e-5;
        for (int var : {hsmhv::kVbs, hsmhv::kVds, hsmhv::kVgs, hsmhv::kVbse, hsmhv::kVdse, hsmhv::kVgse}) {
            auto shifted = [&](Real d) {
                sBias s = bias;
                Real* slot[] = {&s.vbs, &s.vds, &s.vgs, nullptr, &s.vdse, &s.vgse, &s.vbse};
                *slot[var] += d;
                return evaluate(s);
            };
            const sEval up = shifted(h), down = shifted(-h);
            const std::pair<const char*, Pick> charges[] = {
                {"qovD", [](const sEval& x) { return hsmhv::Wide(x.qovD); }},
                {"qbovD", [](const sEval& x) { return hsmhv::Wide(x.qbovD); }},
                {"qovDext", [](const sEval& x) { return x.qovDext; }}};
            for (const auto& [name, q] : charges) {
                const Real fd = (q(up).v - q(down).v) / (2.0 * h);
                EXPECT_NEAR(double(q(e).d[var]), double(fd), 1e-6 * std::fabs(double(fd)) + 1e-22)
                    << name << " var " << var << " at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace SPICE_NS
