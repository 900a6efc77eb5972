// The HiSIM-HV evaluation from the bias to the drain current: temperature with self-heating,
// reuse of the previous solution, the body-bias clamp and the small-Vds symmetry term, the
// threshold shifts, the surface potentials at the source and drain ends, the channel
// charges, the channel-length modulation, the mobility and the drift-region correction.
#include "spice/precision.h"

#include "spice/dev/hisimhv/hsmhveval.h"
#include "spice/dev/hisimhv/hsmhvtemp.h"
#include "spice/ckt/cktdefs.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace SPICE_NS {

namespace hsmhv {

namespace {

// Serves as a threshold for treating a value as zero and as a small offset that keeps roots and
// divisors off zero, as in Depletion, where a bending of 0 would otherwise give a root of exactly
// 0.
constexpr Real kEps = 2.220446049250313e-15;
// Newton accepts a potential only when its last step is within this bound and the residual is
// within kResidualTol. A step cut short by a bound can be small while F is still far from zero, so
// neither test is enough alone. ChannelPaths also uses the value as the overdrive at or below
// which there is no inversion charge.
constexpr Real kPsConv = 1e-12;
constexpr Real kResidualTol = 1e-8;
constexpr Real kLargeArg = 230.25850929940458;  // ln(1e100)
constexpr Real kTwoThirds = 0.6666666666666667;

// A channel quantity as the scalar of the caller: itself, or with all eight slopes.
template <class S>
S As(const C& x) {
    // The choice is made at compile time. The temperature values are stored as C, so a function
    // templated on its scalar fetches them through here, and the C form pays for no conversion.
    if constexpr (std::is_same_v<S, C>) return x;
    else return Wide(x);
}

// Smooth min(x, u) and max(x, l) of rounding width d.
template <class S>
S SmoothUpper(const S& x, const S& u, Real d) {
    // The root stays real for every x as long as u and d are not negative. An x of 0 comes back as
    // exactly 0 when u and d are positive: with u = 1 and d = 0.001, t is 0.999 and the root
    // 1.001, so the result is 1 - 1 = 0. At x = u = 1 the result is about 0.969, already below the
    // bound.
    const S t = u - x - d;
    return u - (t + sqrt(t * t + 4.0 * u * d)) / 2.0;
}
template <class S>
S SmoothLower(const S& x, const S& l, Real d) {
    // For positive l and d the root is larger than |t|, so the result stays above l however far x
    // falls. Far above l it approaches x - d, not x.
    const S t = x - l - d;
    return l + (t + sqrt(t * t + 4.0 * l * d)) / 2.0;
}

// a^b for a constant exponent, valued as pow(a, b) with the slope b pow(a, b - 1). The
// exponents whose value or slope comes out exactly without a call skip it: pow(x, 1) is x, so
// an exponent of 1 has the slope 1 and one of 2 the slope 2x; an exponent of 0 has the value 1
// and, for a base of at least 1e-300 (where pow(a, -1) is finite and positive), the slope +0.
template <class S>
S Power(const S& a, Real b) {
    using std::pow;
    if (b == 1.0) return a.chain(a.v, 1.0);
    // The value still comes from std::pow so that it is the one the general form returns. Only the
    // second call, for the slope, is saved.
    if (b == 2.0) return a.chain(std::pow(a.v, Real(2.0)), 2.0 * a.v);
    if (b == 0.0 && a.v >= 1e-300) return a.chain(1.0, 0.0);
    return pow(a, b);
}

// 1 + x/2 + x^2/6 + ... + x^6/5040, the series of (e^x - 1)/x.
template <class S>
S ExpSeries(const S& x) {
    // There is no division by x, so x = 0 needs no branch and gives 1. At x = 1 the sum is 1.71825
    // against e - 1 = 1.71828. The callers divide a voltage by this, so the full voltage stands at
    // x = 0 and fades as x grows.
    return 1.0 + x * (0.5 + x * (0.16666666666666666 + x * (0.041666666666666664 +
                x * (0.008333333333333333 + x * (0.001388888888888889 + x * 0.0001984126984126984)))));
}

// Falls from 1 at x = 0 to 1/5 at x = 1. The symmetry factor in Threshold uses its complement,
// which starts at 0.
C Rational4(const C& x) { return 1.0 / (1.0 + x + x * x + x * x * x + x * x * x * x); }

template <class S>
S Gi(const S& chi) {
    // Its square stands in for e^chi - 1 below chi = 5 and meets it at the switch: Gi(5) is
    // 12.1414, whose square is 147.413, the value of e^5 - 1. Changing a coefficient would put a
    // jump into the surface-potential equation there.
    return chi * chi * chi * ((0.006115288895133179 * chi - 0.07053654284009761) * chi + 0.29693154855771);
}
template <class S>
S Gb(const S& chi) {
    // Its square stands in for chi - 1 below chi = 5. Gb(5) is 2, so the square is 4 = 5 - 1 and
    // the two branches join. Near zero it behaves as 0.7071 chi, which keeps the square positive
    // where chi - 1 would be negative.
    return chi * ((((6.36964918866352e-05 * chi - 0.00163730162779191) * chi + 0.0178800506338833) * chi -
                   0.117851130197758) * chi + 0.707106781186548);
}

// The factor exp(beta (Vbsc - vd)) of the surface-potential equation, which does not depend
// on the potential (one solve and the terms at its solution share it).
template <class S>
S BulkFactor(const S& vbsc, const S& vd, const S& beta) {
    using std::exp;
    return exp(beta * (vbsc - vd));
}

// exp(x), its value taken from the memo when the memo holds the same argument (and kept in
// it); without a memo formed as it is.
template <class S>
S MemoExp(const S& x, sExpMemo* memo) {
    using std::exp;
    // Plain numbers bypass the memo. It serves the duals, whose types may differ from call to
    // call.
    if constexpr (std::is_floating_point_v<S>) {
        return exp(x);
    } else {
        if (!memo) return exp(x);
        // The key is the exact argument and the memo holds no slopes, so an entry left by another
        // potential or bias is never wrongly used. A value kept by a one-slope Newton pass also
        // serves the four-slope call that follows. A NaN argument equals nothing and is formed
        // anew.
        if (!(memo->set && memo->arg == x.v)) {
            memo->arg = x.v;
            memo->value = std::exp(x.v);
            memo->set = true;
        }
        // The exponential is its own derivative, so one stored number gives both the value and the
        // factor for this caller's slopes.
        return x.chain(memo->value, memo->value);
    }
}

// The carrier term Fcar and the root Fsq of the surface-potential equation at psi; vd is 0 at
// the source end and Vdseff at the drain end; bulk is BulkFactor of vbsc, vd and beta. The
// memo, where given, keeps the exponential of the carrier term for the next call at the same
// potential.
template <class S>
void SurfaceTermsWith(const S& psi, const S& vbsc, const S& vd, const S& beta, const S& cnst1,
                      const S& bulk, bool sourceEnd, S& fcar, S& fsq, S& chiOut,
                      sExpMemo* memo = nullptr) {
    using std::exp;
    using std::sqrt;
    const S chi = beta * (psi - vbsc);
    const S cfs = cnst1 * bulk;
    // Below 5 the polynomials replace the exponential form, in which chi - 1 turns negative for
    // chi under 1 and could leave a negative number under the root.
    if (chi < 5.0) {
        const S gi = Gi(chi), gb = Gb(chi);
        fcar = cfs * gi * gi;
        fsq = sqrt(gb * gb + fcar);
    } else {
        // Both forms are the same quantity, since bulk times e^chi equals exp(beta (psi - vd)).
        // The second avoids a huge exponent under strong reverse body bias: with beta = 40, psi =
        // 1, vbsc = -6 and vd = 0, chi is 280 while the other exponent is only 40. The drain end
        // takes the second form whenever chi is at least 5.
        if (sourceEnd && chi < kLargeArg) fcar = cfs * (MemoExp(chi, memo) - 1.0);
        else fcar = cnst1 * (MemoExp(beta * (psi - vd), memo) - bulk);
        fsq = sqrt(chi - 1.0 + fcar);
    }
    chiOut = chi;
}
template <class S>
void SurfaceTerms(const S& psi, const S& vbsc, const S& vd, const S& beta, const S& cnst1,
                  bool sourceEnd, S& fcar, S& fsq, S& chiOut) {
    // Forms the bulk factor itself and uses no memo, for a caller that wants the terms at a single
    // potential.
    SurfaceTermsWith(psi, vbsc, vd, beta, cnst1, BulkFactor(vbsc, vd, beta), sourceEnd, fcar, fsq,
                     chiOut);
}

// The depletion measure, its root and its 3/2 power for a band bending chi.
void Depletion(const C& chi, C& xi, C& xip12, C& xip32) {
    // The two branches agree at chi = 5, where the measure is 4, its root 2 and its 3/2 power 8.
    // The kEps offsets keep the root above zero at chi = 0, because DriftCurrent divides by it.
    if (chi < 5.0) {
        const C gb = Gb(chi);
        xi = gb * gb + kEps;
        xip12 = gb + kEps;
        xip32 = gb * gb * gb + kEps;
    } else {
        xi = chi - 1.0;
        xip12 = sqrt(chi - 1.0);
        xip32 = (chi - 1.0) * xip12;
    }
}

using D1 = Dual<Real, 1>;

// One Newton solve of F(psi) = 0 on values; false when it ran out of passes. floorLo keeps
// psi above the bulk potential, keepAbove (drain end) keeps it at or above Ps0.
struct sNewton {
    Real psi;
    Real slope;  // dF/dpsi at the returned psi
    // The pass last begun. The loop counts from 1 and stops before maxPasses, so a limit of 22
    // allows at most 21 passes.
    int passes;
    bool converged;
};
// The memo keeps the carrier exponential of the last pass, the one at the returned psi, for
// the terms at the solution.
// The passes' terms are inlined, so that their values stay in registers.
[[gnu::flatten]] sNewton Newton(Real psi, Real vgp, Real vbsc, Real vd, Real beta, Real fac1,
                                Real cnst1, bool sourceEnd, int maxPasses, bool startConverged,
                                Real keepAbove, sExpMemo* memo) {
    // With startConverged set, the first pass forms the terms and the slope at the given psi and
    // leaves without moving it. The drain end uses this when it has no voltage to solve for.
    sNewton r{psi, 0.0, 0, startConverged};
    // psi must stay strictly above vbsc: at chi = 0 both polynomials vanish, and the root of their
    // sum has no finite slope there.
    const Real floorLo = vbsc + 5e-13;
    // Formed once for the whole solve, since psi does not enter it. That saves one exponential per
    // pass.
    const D1 bulk = BulkFactor(D1(vbsc), D1(vd), D1(beta));
    for (int pass = 1; pass < maxPasses; pass++) {
        r.passes = pass;
        D1 fcar, fsq, chi;
        const D1 p = D1::Var(r.psi, 0);
        SurfaceTermsWith<D1>(p, vbsc, vd, beta, cnst1, bulk, sourceEnd, fcar, fsq, chi, memo);
        const D1 f = vgp - p - fac1 * fsq;
        r.slope = f.d[0];
        // The test stands after the terms and not before them. Convergence is noted at the end of
        // a pass, when psi has already moved, so the next pass first renews the slope and the memo
        // at the accepted psi and then leaves.
        if (r.converged) break;
        Real step = -f.v / f.d[0];
        // The step limit is 0.1 up to |psi| = 1 and grows from there without a jump: at |psi| = 3
        // it is 0.05 * 4 = 0.2. It stops the exponential from throwing an iterate far away.
        const Real lim = std::fabs(r.psi) <= 1.0 ? 0.1 : 0.05 * (std::fabs(r.psi) + 1.0);
        if (std::fabs(step) > lim) step = step >= 0.0 ? lim : -lim;
        if (!sourceEnd && r.psi + step < keepAbove) {
            // The step is rewritten to the distance really moved, because the convergence test
            // below looks at it.
            step = keepAbove - r.psi;
            r.psi = keepAbove;
        } else {
            r.psi += step;
        }
        r.psi = std::max(r.psi, floorLo);
        // The residual was taken before this step and the step is the move just made. Requiring
        // both to be small puts the new psi at the root.
        if (std::fabs(step) <= kPsConv && std::fabs(f.v) <= kResidualTol) r.converged = true;
    }
    if (!r.converged) {
        // The slope at the returned iterate, for its derivatives.
        D1 fcar, fsq, chi;
        const D1 p = D1::Var(r.psi, 0);
        SurfaceTermsWith<D1>(p, vbsc, vd, beta, cnst1, bulk, sourceEnd, fcar, fsq, chi, memo);
        r.slope = (vgp - p - fac1 * fsq).d[0];
    }
    return r;
}

// Warnings that may come at every evaluation: logged a bounded number of times per run.
RepeatedWarning IterationMaximum("*** warning(HiSIM): Went Over Iteration Maximum");
RepeatedWarning ShortChannel("*** warning(HiSIM): actual channel length is too small.");
RepeatedWarning NegativeConductance("*** warning(HiSIM): Negative Conductance");

void IterationWarning(const sHSMHVmodel* m, const sBias& bias, const char* which) {
    // One admission covers the whole group of lines below, so the bound counts events and not
    // printed lines.
    if (!IterationMaximum.Due()) return;
    QuietSpiceLog("*** warning(HiSIM): Went Over Iteration Maximum (%s)\n", which);
    QuietSpiceLog(" Vbse   = %7.3f Vdse = %7.3f Vgse = %7.3f\n", double(bias.vbse),
                  double(bias.vdse), double(bias.vgse));
    if (m->info >= 2) QuietSpiceLog("*** warning(HiSIM): Went Over Iteration Maximum (%s)\n", which);
}

// psi as a function of the variables through F(psi; x) = 0: dpsi/dx = -dF/dx / (dF/dpsi).
C Implicit(Real psi, Real slope, const C& vgp, const C& vbsc, const C& vd, const C& beta,
           const C& fac1, const C& cnst1, const C& bulk, bool sourceEnd, sExpMemo* memo) {
    // psi goes in as a constant with no slopes, so the slopes of f are the partial derivatives at
    // fixed psi that the formula needs. With the memo filled by Newton at the same psi, the
    // exponential is not formed again.
    C fcar, fsq, chi;
    SurfaceTermsWith<C>(C(psi), vbsc, vd, beta, cnst1, bulk, sourceEnd, fcar, fsq, chi, memo);
    const C f = vgp - psi - fac1 * fsq;
    C r(psi);
    for (int i = 0; i < 4; i++) r.d[i] = -f.d[i] / slope;
    return r;
}

// The first-order (and, at level 2, second-order) extrapolation of a previous solution.
// Returns false when the extrapolation is rejected.
bool Extrapolate(sEval& e, Real prevValue, const Real* d, const Real* d2, Real& out) {
    // The slopes are stored in the order Vbs, Vds, Vgs, temperature. The voltage steps come from
    // ReuseLevel, which must have run for this bias.
    const Real s1 = d[0] * e.dVbs + d[1] * e.dVds + d[2] * e.dVgs;
    out = prevValue + s1;
    const Real s2t = d[3] * e.dTemp;
    // The temperature part is added only while the whole first-order move stays under 0.1. A jump
    // in temperature then does not spoil an otherwise good voltage extrapolation.
    if (std::fabs(s1 + s2t) < 0.1) out += s2t;
    // The curvature is estimated by the change of each slope between the last two solutions,
    // divided by the voltage step between them.
    if (e.reuse == 2) {
        auto k = [](Real a, Real b, Real dv) { return dv > kEps ? (a - b) / dv : Real(0.0); };
        const Real s2 = 0.5 * (e.dVgs * e.dVgs * k(d[2], d2[2], e.dVgs2) +
                               e.dVbs * e.dVbs * k(d[0], d2[0], e.dVbs2) +
                               e.dVds * e.dVds * k(d[1], d2[1], e.dVds2));
        // The level drops to 1 and returns to 2 only if the curvature term is smaller than half
        // the first-order one: for a move of 0.04 it must be under 0.02. As e is shared, a refusal
        // at the source end also holds for the drain end.
        e.reuse = 1;
        if (std::fabs(s2) < std::fabs(0.5 * s1)) {
            out += s2;
            e.reuse = 2;
        }
    }
    // Written as two comparisons that must both hold, so that a NaN is rejected as well. The
    // output has been written by then even on a rejection, and the callers replace it with their
    // analytic start.
    return out - prevValue >= -0.1 && out - prevValue <= 0.1;
}

// The temperature-dependent values of the call, as duals of the device temperature: with
// self-heating formed at the device temperature, without it those of the temperature pass.
void Temperatures(const sHSMHVmodel* m, sHSMHVinstance* h, const sBias& bias, Real ckTemp,
                  sEval& e) {
    // The ambient of this device: the circuit temperature plus the instance's own offset, if one
    // was given.
    const Real T0 = ckTemp + (h->given(HVI_dtemp) ? h->dtemp : 0.0);
    sHSMHVtempVals<C>& tv = h->tvDual;
    if (HSMHVselfHeating(h)) {
        // Slot kT is seeded here, so every value formed from T below carries its slope by the
        // device temperature. Values formed from amb carry none.
        const C T = C::Var(T0 + bias.deltaT, kT);
        const C amb(T0);
        // cotemp decides which groups follow the heated temperature: none for 1, the second for 0,
        // the second and third for 3, and the first three for 2. The fourth group stays at the
        // ambient in every case.
        const sHSMHVtempGroups<C> g{m->cotemp == 2 ? T : amb, m->cotemp == 1 ? amb : T,
                                    m->cotemp >= 2 ? T : amb, amb};
        TempValues(m, h, T, g, tv);
// The plain values in h->tv are refreshed from the duals, so that readers of either set see the
// same temperature.
#define HV_TV_STORE(n) h->tv.n = tv.n.v;
        HV_TEMPVALS(HV_TV_STORE)
#undef HV_TV_STORE
        e.T = T;
    } else {
        e.T = C(T0);
    }
    // A pointer and not a copy: the values belong to the instance, and a self-heated evaluation of
    // the same instance writes over them.
    e.tv = &tv;
}

// Decides how the solves start: level 0 from the closed forms, level 1 by first-order
// extrapolation, level 2 with the curvature term. Level 1 needs a stored solution, copprv switched
// on, voltage steps whose absolute sum is at most 0.101, and an unchanged orientation. Needs e.T,
// so Temperatures runs first.
void ReuseLevel(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias, sEval& e) {
    const sHSMHVprevious& p = h->prev;
    e.reuse = 0;
    // Cleared before the early return, so that a first evaluation leaves no undefined steps
    // behind.
    e.dVbs = e.dVds = e.dVgs = e.dTemp = e.dVbs2 = e.dVds2 = e.dVgs2 = 0.0;
    if (p.evalCount < 1) return;
    e.dVbs = bias.vbs - p.vbs;
    e.dVds = bias.vds - p.vds;
    e.dVgs = bias.vgs - p.vgs;
    e.dTemp = e.T.v - p.temp;
    // Steps of 0.05, 0.03 and 0.02 add up to 0.10 and pass. The product of the modes is positive
    // only when their signs agree. After a swap of source and drain the stored slopes belong to
    // other voltages.
    if (m->copprv < 1 || std::fabs(e.dVbs) + std::fabs(e.dVds) + std::fabs(e.dVgs) > 0.101 ||
        h->mode * p.mode <= 0.0)
        return;
    e.reuse = 1;
    if (p.evalCount >= 2) {
        e.dVbs2 = p.vbs - p.vbs2;
        e.dVds2 = p.vds - p.vds2;
        e.dVgs2 = p.vgs - p.vgs2;
        const Real sum = std::fabs(e.dVbs2) + std::fabs(e.dVds2) + std::fabs(e.dVgs2);
        // The earlier step must have moved at all, or the slope differences would be divided by
        // nothing. It must also have been small and in the same orientation.
        if (sum > kEps && sum <= 0.101 && p.mode * p.mode2 > 0.0) e.reuse = 2;
    }
}

// The bias-dependent external drain and source resistances, and the noise conductances of
// the resistors.
// S is the eight-slope dual, or (without self-heating, where the temperature values have no
// slopes) the four-slope one over the external voltages.
template <class S>
void SeriesResistances(const sHSMHVmodel* m, sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                       const sBias& bias, sEval& e) {
    e.rdHigh = e.rsLow = D(0.0);
    e.extForward = true;
    if (e.corsrdEff != 1 && e.corsrdEff != 3) return;
    constexpr bool kAll = std::is_same_v<S, D>;
    // The four-slope form keeps the external voltages in slots 0 to 3 by taking kVdse off their
    // eight-slope slots. This relies on the four external slots following one another from kVdse
    // on.
    auto var = [](Real x, int k) { return kAll ? S::Var(x, k) : S::Var(x, k - kVdse); };
    // In the four-slope form only the value is taken. Slots 0 to 3 mean external voltages here, so
    // slopes passed through from a temperature value would land on the wrong variables.
    auto temp = [](const C& x) {
        if constexpr (kAll) return Wide(x);
        else return C(x.v);
    };
    // The counterpart of var: moves the result from the shifted slots back to those of the
    // eight-slope dual.
    auto full = [](const S& x) {
        if constexpr (kAll) return x;
        else return FromExternal(x);
    };
    const S vdse = var(bias.vdse, kVdse), vgse = var(bias.vgse, kVgse),
            vbse = var(bias.vbse, kVbse), vsubs = var(bias.vsubs, kVsubs);
    const sHSMHVbinned& b = h->bin;
    const S rd0 = temp(tv.rd0), rs0 = temp(tv.rs0), rdOvl = temp(tv.rdOvl), rsOvl = temp(tv.rsOvl);
    const Real rev = h->mode == 1 ? 0.0 : 1.0;
    S E = Real(h->mode) * vdse;
    S vg = vgse - rev * vdse, vb = vbse - rev * vdse, vsub = vsubs;
    e.extForward = E >= 0.0;
    // The external voltage can have the opposite sign to the internal orientation. The reference
    // then moves to the other terminal: in mode 1 with Vdse = -0.2, the gate and body voltages
    // rise by 0.2 and E becomes +0.2. From here on E is not negative.
    if (!e.extForward) {
        vg -= E;
        vb -= E;
        vsub -= E;
        E = -E;
    }
    // A pair of 0/1 weights picks the drain or source parameters for each end without writing the
    // formulas twice.
    const Real f = e.extForward ? 1.0 : 0.0, r = 1.0 - f;
    S high, low;
    const bool sub = h->GENnode[4] > 0;
    // With no dependence on the bias configured and no substrate node, the two resistances are
    // taken as they are and only assigned to the proper ends.
    if (rdOvl <= 0.0 && rsOvl <= 0.0 && b.rdvg11 <= 0.0 && b.rdvb <= 0.0 && !sub) {
        high = rd0 * f + rs0 * r;
        low = rs0 * f + rd0 * r;
    } else {
        S vz = m->vzadd0 / ExpSeries(E / m->vzadd0);
        if (vz < 1e-12) vz = S(0.0);
        const S vdsz = E + 2.0 * vz, vgsz = vg + vz, vbsz = vb + vz;
        // One end's resistance. It starts from r0 plus a drain-voltage term, is scaled by a gate
        // factor, held between r1 and r1 (1 + rdvg11) by two smooth bounds, and finally scaled by
        // the body factor.
        auto side = [&](const S& r0, const S& k, const S& vterm) {
            const S r1 = r0 + k * vterm;
            const S g = 1.0 + b.rdvg11 * (1.0 - vgsz / (m->rdvg12 + 1e-50));
            // The gate factor is 1 + rdvg11 at a gate voltage of 0 and 1 when that voltage equals
            // rdvg12. With rdvg11 = 0.5 the resistance therefore falls from 1.5 r1 to r1, and the
            // bounds below hold it there outside that range.
            const S u = r1 * g - r1 - 1e-4;
            const S r2 = r1 + (u + sqrt(u * u + 4.0 * r1 * 1e-4)) / 2.0;
            const S a = r1 * (1.0 + b.rdvg11);
            const S v = a - r2 - 5e-7;
            const S r3 = a - (v + sqrt(v * v + 4.0 * a * 5e-7)) / 2.0;
            const S hb = 1.0 - b.rdvb * vbsz;
            // The smoothed body factor stays above zero even when rdvb times the body voltage
            // exceeds 1, so the resistance cannot change sign.
            return r3 * (hb + sqrt(hb * hb + 4e-12)) / 2.0;
        };
        // With cosym at 1 both ends get the bias-dependent form. Otherwise only the end that
        // belongs to the drain terminal does, and the other one keeps rs0.
        high = (m->cosym == 1 || e.extForward)
                   ? side(rd0 * f + rs0 * r, rdOvl * f + rsOvl * r, vdsz)
                   : rs0;
        // 2 vzadd0 is the value vdsz takes at E = 0. With equal parameters the two ends therefore
        // have the same resistance at zero drain bias.
        low = (m->cosym == 1 || !e.extForward)
                  ? side(rs0 * f + rd0 * r, rdOvl * r + rsOvl * f, S(2.0 * m->vzadd0))
                  : rs0;
        // The substrate node narrows the drift region: a depletion width w is formed from the
        // substrate bias, and the drain resistance is scaled by the drift length over the depth
        // left open.
        if (sub && m->cosym == 0) {
            const S s = m->vbisub - m->rdvdsub * vdsz - m->rdvsub * vsub;
            const S sp = (s + sqrt(s * s + 400.0)) / 2.0;
            const Real n = m->mks.nsubsub;
            const Real c = 1291908996.1638799 * n / ((n + b.nover) * b.nover);
            const S w = sqrt(sp * c) + 1e-50;
            const Real dd = m->ddrift;
            const S v = dd - w - 0.1 * dd;
            // Keeps the open depth positive however wide the depletion grows, since the divisor
            // below must not reach zero. With w = 0 the bound is exact: v is 0.9 ddrift, the root
            // 1.1 ddrift, and t is ddrift.
            const S t = (v + sqrt(v * v + 4.0 * dd * 0.1 * dd)) / 2.0;
            const S tp = (t + sqrt(t * t + 4e-18)) / 2.0;
            S& drain = e.extForward ? high : low;
            drain = drain * ((h->ldrift1 + h->ldrift2) / tp);
        }
    }
    const Real width = h->nf * h->weffLd;
    e.rdHigh = full(high / width + (h->rdSheet * f + h->rsSheet * r));
    e.rsLow = full(low / width + (h->rsSheet * f + h->rdSheet * r));
    // High and low follow the sign of the voltage, while the conductances belong to the fixed
    // drain and source terminals, so they are mapped back here.
    const D& drainTotal = e.extForward ? e.rdHigh : e.rsLow;
    const D& sourceTotal = e.extForward ? e.rsLow : e.rdHigh;
    // A resistance of zero gives a conductance of 0 and not a division by zero.
    h->drainConductance = m->cothrml && drainTotal > 0.0 ? h->m / drainTotal.v : 0.0;
    h->sourceConductance = m->cothrml && sourceTotal > 0.0 ? h->m / sourceTotal.v : 0.0;
}

// The body bias held below its maximum: unchanged up to the bound, above it approaching
// the maximum without reaching it; slope receives its derivative by the bias.
template <class S>
S BodyClamp(const S& vbs, Real bnd, Real max, S* slope = nullptr) {
    // Above the bound the excess is bent towards the maximum. With a bound of 0.4, a maximum of
    // 0.8 and vbs = 0.8, x is 1, den is 5 and the result is 0.4 + 0.4 * 0.8 = 0.72. The slope is 1
    // at x = 0, so it joins the unchanged part, and 10/25 = 0.4 at x = 1.
    if (!(vbs > bnd)) {
        if (slope) *slope = S(1.0);
        return vbs;
    }
    const Real w = max - bnd;
    const S x = (vbs - bnd) / w;
    const S den = 1.0 + x + x * x + x * x * x + x * x * x * x;
    if (slope) *slope = (1.0 + 2.0 * x + 3.0 * x * x + 4.0 * x * x * x) / (den * den);
    return bnd + w * (1.0 - 1.0 / den);
}

// The body-bias clamp and the small-Vds symmetry term.
void BiasPreparation(const sHSMHVmodel* m, const sHSMHVinstance* h, const C& vbs,
                     const C& vds, const C& vgs, sEval& e) {
    // Taking vzadd0 off the built-in potentials leaves room for the symmetry term added to vbsc
    // below. For Vds of at least 0, vbsz then stays under pb20, and Threshold can take the root of
    // pb20 - vbsz.
    e.vbsMax = std::min({Real(0.8), h->pb20 - m->vzadd0, h->pb20b - m->vzadd0});
    e.vbsBnd = std::min(e.vbsMax / 2.0, Real(0.4));
    // The slope as a dual, so that the symmetry term carries the second derivative.
    C dVbscdVbs(1.0);
    e.vbsc = BodyClamp(vbs, e.vbsBnd, e.vbsMax, &dVbscdVbs);
    const C x = dVbscdVbs * vds / m->vzadd0;
    // The added voltage is vzadd0 at Vds = 0 and fades as Vds grows. It enters the drain voltage
    // twice and the gate and body voltages once, so that the expressions stay even about Vds = 0.
    e.vzadd = m->vzadd0 / ExpSeries(x);
    if (e.vzadd < 1e-12) e.vzadd = C(0.0);
    e.vbsz = e.vbsc + e.vzadd;
    e.vdsz = vds + 2.0 * e.vzadd;
    e.vgsz = vgs + e.vzadd;
}

// The symmetry factor, the quantum correction, the threshold shifts, the poly depletion and
// the effective gate voltage.
void Threshold(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
               const C& vds, const C& vgs, sEval& e) {
    const sHSMHVbinned& b = h->bin;
    const Real vfb = b.vfbc, pb20 = h->pb20, pb20c = h->pb20b;
    const Real cox0 = h->epsGate / m->tox;
    const Real betaTnom = kQ / (kBoltz * m->tnomK);
    {
        const Real c2 = h->qNsubEps / (cox0 * cox0);
        const C a = vgs - vfb - 1.0 / betaTnom - e.vbsc;
        const C x = 1.0 + 2.0 * a / c2;
        const C s = sqrt((x + sqrt(x * x + 4e-6)) / 2.0);
        const C bq = c2 * (1.0 - s) + (vgs - vfb) - pb20c - 0.1 - 0.05;
        // This saturation-like voltage stays above 0.1, so the division of Vds by it is harmless
        // at every gate bias.
        const C tv2 = (bq + sqrt(bq * bq + 0.02)) / 2.0 + 0.1;
        const C y = vds / tv2;
        // fsym is 0 at Vds = 0 and tends to 1. At Vds equal to tv2 the complement is 0.8 and its
        // square 0.64. It later scales the poly depletion and the channel shortening.
        const C r = 1.0 - Rational4(y);
        e.fsym = r * r;
    }
    const Real vth0 = vfb + pb20 + std::sqrt(pb20 * 2.0 * h->qNsubEps) / cox0;
    e.cox = C(cox0);
    if (m->qmeFlag) {
        const C d = e.vgsz - vth0 - m->qme2;
        const C n = (sqrt(d * d + 0.01) - d) / 2.0;
        const C A = m->qmeRatio * n * n + m->qme3;
        const Real X = m->qmeRatio * m->qme2 * m->qme2;
        // The added oxide thickness is the smooth minimum of A and X. It therefore grows as the
        // gate voltage falls but stays under X.
        const C u = X - A - 1e-11;
        C dTox = X - (u + sqrt(u * u + 4.0 * X * 1e-11)) / 2.0;
        // An addition below one part in 1e12 of the oxide thickness is dropped together with its
        // slopes.
        if (dTox.v * 1e12 < m->tox) dTox = C(0.0);
        e.cox = h->epsGate / (m->tox + dTox);
    }
    e.invCox = 1.0 / e.cox;
    e.fac1 = tv.cnst0 * e.invCox;
    e.fac1sq = e.fac1 * e.fac1;
    const C qb0ref = sqrt((pb20 - e.vbsz) * 2.0 * h->qNsubEps);

    // Punch-through adjustment of the depletion potential.
    if (b.pthrou != 0.0) {
        // The depletion potential is first estimated in closed form, without carriers, from a gate
        // voltage held smoothly above mm. The absolute value under the root keeps it real when mm
        // is negative.
        const C mm = e.invBeta - 0.25 * e.beta * e.fac1sq + 1e-50;
        const C u = e.vgsz - mm - 0.005;
        const C vgsc = mm + (u + sqrt(u * u + 4.0 * fabs(mm) * 0.005)) / 2.0;
        const C V = vgsc - vfb;
        const C z = 1.0 + 4.0 * e.invBeta * e.invBeta * (e.beta * V - 1.0) / e.fac1sq;
        const C zc = (z + sqrt(z * z + 4e-6)) / 2.0;
        const C psi = V + 0.5 * e.beta * e.fac1sq * (1.0 - sqrt(zc + kEps));
        const C w = pb20 - psi - 0.005;
        const C pt = pb20 - (w + sqrt(w * w + 4.0 * pb20 * 0.005)) / 2.0;
        // pthrou blends between the plain potential and the limited one. With pb20 = 0.9, pt = 0.7
        // and pthrou = 0.5 the result is 0.8.
        e.pb2eff = pb20 + b.pthrou * (pt - pb20);
    } else {
        e.pb2eff = C(pb20);
    }
    // The body voltage is held under 95 % of pb2eff, so for a positive pb2eff pbsum keeps at least
    // 5 % of it. The roots of pbsum in all the shifts depend on that.
    const C x95 = 0.95 * e.pb2eff;
    const C vbszc = SmoothUpper(e.vbsz, x95, 0.001);
    e.pbsum = e.pb2eff - vbszc;
    const C sqrtPbsum = sqrt(e.pbsum);

    // Pocket shift.
    C dVthLP(0.0);
    if (m->lp != 0.0) {
        const C e1 = m->bs2 - e.vbsz + 1e-50;
        const C bv = m->bs1 / ((e1 + sqrt(e1 * e1 + 0.004)) / 2.0);
        const Real x93 = 0.93 * pb20;
        // The pocket's body voltage, raised by bv, gets its own bound of 93 % of pb20. Without it
        // the root on the next line could lose its real value.
        const C vbsc2 = SmoothUpper(bv + e.vbsz, C(x93), 0.001);
        const C qbP = sqrt((pb20 - vbsc2) * 2.0 * h->qNsubEps);
        const C qbC = sqrt((pb20c - e.vbsz) * 3.2043836e-19 * kEpsSi * b.nsubc);
        const C vthP = vfb + pb20 + qb0ref * e.invCox + tv.pocketLogBeta;
        const C vthC = vfb + pb20c + qbC * e.invCox;
        const C K = kEpsSi * e.invCox * 2.0 * (m->vbi - e.pb2eff) * tv.depFactorP / (m->lp * m->lp);
        const C t1 = b.scp1 + b.scp3 * e.pbsum / m->lp + b.scp2 * e.vdsz;
        const C sq = m->scp21 + e.vdsz;
        dVthLP = (vthP - vthC) * sqrtPbsum * K * t1 + (qb0ref - qbP) * e.invCox -
                 h->scp22Copy / (sq * sq);
    }
    const Real lg = h->lgate - m->parl2;
    const C dVthSC = sqrtPbsum * kEpsSi * e.invCox * 2.0 * (m->vbi - e.pb2eff) * tv.depFactor /
                     (lg * lg) *
                     (b.sc1 + b.sc3 * e.pbsum / h->lgate + b.sc2 * e.vdsz * (1.0 + m->sc4 * e.pbsum));
    // Besides the width term, this takes the difference between the plain gate capacitance and one
    // enlarged by the edge part wfc / weff. It goes to zero as wfc does.
    const C dVthW = b.wvth0 / h->wgUm + qb0ref * (e.invCox - 1.0 / (b.wfc / h->weff + e.cox));
    e.dVth = dVthW + dVthLP + dVthSC + h->wl2Shift;
    e.dVthSC = dVthSC;
    e.dVthLP = dVthLP;

    // Poly depletion.
    e.dPpg = C(0.0);
    if (h->pgd1Flag) {
        C g(1.0);
        if (m->pgd2 > vfb) {
            const C z = (vgs - vfb) / (m->pgd2 - vfb);
            const C zc = (z + sqrt(z * z + 4e-6)) / 2.0;
            const C u = 1.0 - zc - 0.001;
            const C zcc = 1.0 - (u + sqrt(u * u + 0.004)) / 2.0;
            g = zcc * zcc;
        }
        const C kp = b.pgd3 != 0.0 ? 0.5 * (1.0 - e.fsym * g) + b.pgd3 * e.fsym * g : C(0.0);
        const C x = vgs - m->pgd2 - kp * vds;
        // Three pieces that join smoothly: nothing below x = -3, a cube up to 0 and a polynomial
        // above. At 0 both give the value 1 and the slope 1; at -3 the cube reaches 0 with slope
        // 0.
        C f(0.0);
        if (x >= 0.0) {
            f = 1.0 + x + x * x / 3.0 + 0.0402052934513951 * x * x * x +
                0.148148111111111 * x * x * x * x;
        } else if (x >= -3.0) {
            const C c = 1.0 + x / 3.0;
            f = c * c * c;
        }
        // A smooth upper bound of 1 on polyFactor times f. With f = 0, u is 0.95, the root is 1.05
        // and the depletion voltage is exactly 0, so the bound adds nothing when there is no
        // depletion.
        const C u = 1.0 - h->polyFactor * f - 0.05;
        e.dPpg = 1.0 - (u + sqrt(u * u + 0.2)) / 2.0;
    }
    // Only the value is kept: vth chooses branches and start values and enters no current or
    // charge.
    e.vth = vth0 - e.dVth.v;
    e.vgp = (vgs - vfb) + e.dVth - e.dPpg;
}

// The closed-form source-end potential in accumulation.
void Accumulation(const sHSMHVtempVals<C>& tv, sEval& e) {
    const C tx = e.beta * (e.vgp - e.vbsc);
    const C ty = e.cox / (e.beta * tv.cnst0);
    const C A = 4.242640687119285 * ty + 2.0;
    const C B = 9.899494936611664 - 9.0 * ty * (tx - 2.0);
    const C R = sqrt(8.0 * A * A * A + B * B);
    // For positive ty, A is above 2 and R is larger than |B|, so R - B is positive and its cube
    // root and the division by it are defined.
    const C cr = pow(R - B, 0.3333333333333333);
    const C chiA = (1.414213562373095 * cr * cr + 2.0 * cr - 12.0 * ty - 5.65685424949238) / cr;
    const C d = e.invBeta * chiA;
    const C pmin = tv.eg - tv.pb2;
    const C q = d / pmin;
    // Limits the bending smoothly to pmin: a closed-form d equal to pmin gives 0.707 pmin, and a
    // larger one approaches pmin without passing it. No iteration is needed, and the drain end is
    // set equal to the source end.
    e.ps0 = e.vbsc + d / sqrt(q * q + 1.0);
    e.psl = e.ps0;
    e.pds = C(0.0);
    e.qbu = e.cox * (e.vgp - e.ps0);
    e.qiu = C(0.0);
    e.qdrat = C(0.0);
    e.noInv = true;
    e.zone = Zone::accumulation;
}

// Start value and Newton solution of the source-end potential; Psl_lim for the drain end.
Real SourcePotential(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                     const sBias& bias, sEval& e) {
    // The start and the solve work on plain values. The slopes are added once at the end by
    // Implicit, which is cheaper than carrying four of them through every pass.
    const Real beta = e.beta.v, vgp = e.vgp.v, vbsc = e.vbsc.v, fac1 = e.fac1.v;
    Real t = 1.0 + 4.0 * (beta * (vgp - vbsc) - 1.0) / (beta * beta * fac1 * fac1);
    if (t < kEps) t = kEps;
    Real ps0A = vgp + 0.5 * fac1 * fac1 * beta * (1.0 - std::sqrt(t));
    // Halfway between flat band and threshold the reuse ends. With -1 and 0.6 the limit is -0.2;
    // below it the stored solution is not used for either end.
    if (bias.vgs < 0.5 * (h->bin.vfbc + e.vth)) e.reuse = 0;
    Real start = 0.0, pslLim = 0.0;
    bool analytic = true;
    if (e.reuse >= 1) {
        if (Extrapolate(e, h->prev.ps0, h->prev.ps0d, h->prev.ps0d2, start)) {
            // Keeps the limit for the drain end at or above the start, so that the range it allows
            // for the drop does not turn negative against that start.
            pslLim = std::max(ps0A, start);
            analytic = false;
        }
    }
    if (analytic) {
        // Also clears the level for DrainPotential, so both ends start from closed forms when the
        // source end does.
        e.reuse = 0;
        const Real chiA = beta * (ps0A - vbsc);
        // The start depends on the region. A small bending takes the root of a cubic, a gate below
        // threshold takes the carrier-free potential, and above threshold the start is the smooth
        // minimum of that potential and the strong-inversion estimate pB.
        if (chiA < 3.0) {
            const Real k = 1.0 / (0.013094570021973102 * beta * fac1);
            const Real ty = beta * (vgp - vbsc);
            const Real s2 = 81.0 + 3.0 * k;
            const Real s3 = -2916.0 - 81.0 * k + 27.0 * k * ty;
            const Real s4 = 1458.0 - 81.0 * (54.0 + k) + 27.0 * k * ty;
            const Real s5 = std::cbrt(s3 + std::sqrt(4.0 * s2 * s2 * s2 + s4 * s4));
            ps0A = (3.0 - 1.259921049894873 * s2 / (3.0 * s5) + 0.26456684199469993 * s5) / beta + vbsc;
            start = ps0A;
        } else if (bias.vgs <= e.vth) {
            start = ps0A;
        } else {
            const Real pB = std::log(vgp * vgp / (tv.cnst1.v * e.fac1sq.v)) / (beta + 2.0 / vgp);
            const Real u = pB - ps0A - 0.0008;
            start = pB - 0.5 * (u + std::sqrt(u * u + 4.0 * pB * 0.0008));
        }
        pslLim = ps0A;
    }
    // The limit argument is 0 and has no effect, because Newton applies keepAbove at the drain end
    // only. The memo e.expSource goes on to Implicit and SourceCharges.
    const sNewton n = Newton(std::max(start, vbsc + 5e-13), vgp, vbsc, 0.0, beta, fac1,
                             tv.cnst1.v, true, 22, false, 0.0, &e.expSource);
    e.ps0Passes = n.passes;
    e.ps0Converged = n.converged;
    if (!n.converged) IterationWarning(m, bias, "Ps0");
    // Now formed with slopes, unlike the one inside Newton. SourceCharges uses it again at the
    // same potential.
    e.bulk0 = BulkFactor(e.vbsc, C(0.0), e.beta);
    e.ps0 = Implicit(n.psi, n.slope, e.vgp, e.vbsc, C(0.0), e.beta, e.fac1, tv.cnst1, e.bulk0, true,
                     &e.expSource);
    return pslLim;
}

// The source-end depletion measure and charges, and the zone.
void SourceCharges(const sHSMHVtempVals<C>& tv, sEval& e) {
    C fcar, fsq;
    SurfaceTermsWith<C>(e.ps0, e.vbsc, C(0.0), e.beta, tv.cnst1, e.bulk0, true, fcar, fsq, e.chi,
                        &e.expSource);
    Depletion(e.chi, e.xi0, e.xi0p12, e.xi0p32);
    e.qb0 = tv.cnst0 * e.xi0p12;
    // Algebraically this is the difference of the two roots, written as a quotient to avoid
    // cancellation. With xi0 = 4 and a carrier term of 1e-20 the difference would round to 0,
    // while the quotient gives 2.5e-21.
    e.qn0 = tv.cnst0 * fcar / (fsq + e.xi0p12);
    e.vgvt = e.qn0 * e.invCox;
    e.wD2 = C(0.0);
    e.qbu = e.qiu = C(0.0);
    e.noInv = false;
    // Below a bending of 3 the source-end charges are final. From 3 to 5 they are blended with
    // those of ChannelCharges, and from 5 on the latter stand alone.
    if (e.chi < 3.0) {
        e.zone = Zone::weak;
        e.noInv = true;
        e.qbu = e.qb0;
        e.qiu = e.qn0;
    } else if (e.chi < 5.0) {
        e.zone = Zone::transition;
        const C t = (e.chi - 3.0) * 0.5;
        // A weight that rises from 0 to 1 with zero first and second derivatives at both ends, so
        // charges and capacitances have no kink. At chi = 4, t is 0.5 and the weight is 0.5.
        e.wD2 = ((6.0 * t - 15.0) * t + 10.0) * t * t * t;
    } else {
        e.zone = Zone::strong;
    }
}

// The drain-end potential.
void DrainPotential(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                    const sBias& bias, const C& vds, Real pslLim, sEval& e) {
    const C dsat = h->qNsubEps / (e.cox * e.cox);
    const C t0 = e.vgp - e.invBeta - e.vbsz;
    const C x = (2.0 / dsat) * t0 + 1.0;
    const C tq = sqrt(0.5 * (x + sqrt(x * x + 4e-6)));
    e.vdsat = e.vgp + (1.0 - tq) * dsat;
    const C t6 = 0.5 * (e.vdsat + sqrt(e.vdsat * e.vdsat + 0.0004));
    const Real ddlt = h->ddltFactor;
    const C bq = vds / t6 + 1e-50;
    // vdseff follows Vds when that is small and saturates at t6. With an exponent of 4 and Vds =
    // t6 it is Vds / 2^0.25 = 0.84 Vds. The 1e-50 above keeps the base of the power off zero at
    // Vds = 0.
    e.vdseff = vds / pow(1.0 + pow(bq, ddlt), 1.0 / ddlt);
    e.qdrat = C(0.5);

    const Real ps0 = e.ps0.v, vbsc = e.vbsc.v, vdseff = e.vdseff.v;
    Real psl = ps0;
    // With practically no drain voltage the two ends coincide. The solve is then entered as
    // already converged at ps0 and only supplies the slope.
    const bool tiny = vdseff <= kEps;
    if (!tiny) {
        Real pdsIni = 0.0;
        bool analytic = true;
        if (e.reuse >= 1 && Extrapolate(e, h->prev.pds, h->prev.pdsd, h->prev.pdsd2, pdsIni))
            analytic = false;
        if (analytic) {
            // The start for the drop is the smooth minimum of vdseff and 1.3 times the largest
            // drop expected, then cut at that largest drop.
            const Real pdsMax = std::max(pslLim - ps0, Real(0.0));
            const Real M = 1.3 * pdsMax;
            const Real u = M - vdseff - 0.03;
            pdsIni = std::min(M - 0.5 * (u + std::sqrt(M * 4.0 * 0.03 + u * u)), pdsMax);
        }
        // Applies to the extrapolated start as well. vdseff is above kEps in this block, so the
        // bounds of the clamp are in order.
        pdsIni = std::clamp(pdsIni, Real(0.0), vdseff);
        psl = std::max(ps0 + pdsIni, vbsc + 5e-13);
    }
    // Up to 41 passes are allowed here, against 21 at the source end, and ps0 serves as the lower
    // limit of the iterates.
    const sNewton n = Newton(psl, e.vgp.v, vbsc, vdseff, e.beta.v, e.fac1.v, tv.cnst1.v, false, 42,
                             tiny, ps0, &e.expDrain);
    e.pslPasses = n.passes;
    e.pslConverged = n.converged;
    if (!n.converged) IterationWarning(m, bias, "Psl");
    const C bulk = BulkFactor(e.vbsc, e.vdseff, e.beta);
    e.psl = Implicit(n.psi, n.slope, e.vgp, e.vbsc, e.vdseff, e.beta, e.fac1, tv.cnst1, bulk, false,
                     &e.expDrain);
    C fcar, fsq;
    SurfaceTermsWith<C>(e.psl, e.vbsc, e.vdseff, e.beta, tv.cnst1, bulk, false, fcar, fsq, e.chiL,
                        &e.expDrain);
    Depletion(e.chiL, e.xil, e.xilp12, e.xilp32);
}

// The potential drop and the drift-diffusion current factor.
void DriftCurrent(const sHSMHVtempVals<C>& tv, sEval& e) {
    e.pds = e.psl - e.ps0;
    // Rounding can leave the drop slightly negative. Its value is set to 0 but its slopes are
    // kept, so the conductance at Vds = 0 survives.
    if (e.pds < 0.0) {
        e.pds.v = 0.0;
        e.psl = e.ps0;
    }
    e.eta = e.pds * (e.beta / e.xi0);
    const C e1 = e.eta + 1.0;
    const C e12 = sqrt(e1);
    const C e32 = e1 * e12;
    // The f terms need (e1^(n/2) - 1) / eta for n = 1, 3 and 5. Multiplying out the root gives
    // quotients without eta below, so they stay exact as eta goes to 0, where each z is 1/2. The
    // polynomials in eta are what is left of e1^3 - 1 and e1^5 - 1.
    const C z12 = 1.0 / (e12 + 1.0), z32 = 1.0 / (e32 + 1.0), z52 = 1.0 / (e1 * e32 + 1.0);
    e.f00 = z12 / e.xi0p12;
    e.f10 = e.xi0p12 * kTwoThirds * z32 * ((e.eta + 3.0) * e.eta + 3.0);
    const C t5 = (((e.eta + 5.0) * e.eta + 10.0) * e.eta + 10.0) * e.eta + 5.0;
    e.f30 = e.xi0p32 * (4.0 / (e.beta * 15.0)) * z52 * t5;
    const C v1 = (e.vgp + e.invBeta) - (e.pds + e.ps0 + e.ps0) * 0.5;
    // fdd is the current factor divided by the drop. Keeping it apart lets ChannelCharges divide
    // by it at Vds = 0, where idd itself is 0.
    e.fdd = e.beta * e.cox * v1 + e.beta * tv.cnst0 * (e.f00 - e.f10);
    e.idd = e.pds * e.fdd;
}

// The unit-area bulk and inversion charges and the drain share (outside zone 1).
void ChannelCharges(const sHSMHVtempVals<C>& tv, sEval& e) {
    const C f11 = e.ps0 * e.f10 + kTwoThirds * e.xilp32 / e.beta - e.f30;
    const C t2 = (e.vgp + 1.0 / e.beta) * e.f10 - f11;
    const C qbnm = tv.cnst0 * (tv.cnst0 * (1.5 - (e.xi0 + 1.0) - 0.5 * e.beta * e.pds) + e.cox * t2);
    e.qbu = e.beta * qbnm / e.fdd;
    const C achi = e.pds + 2.0 * e.fac1 * (e.f10 - e.xi0p12);
    const C tx = 1.0 - (1.0 - achi / e.vgvt);
    const C tx2 = tx * tx, tx4 = tx2 * tx2, tx8 = tx4 * tx4;
    // Holds ty below 1, so alpha stays positive. With tx = 1, ty is 0.917 and alpha 0.083. With no
    // drain drop tx is 0 and alpha is 1.
    const C ty = tx / sqrt(sqrt(sqrt(1.0 + tx8)));
    const C alpha = 1.0 - ty;
    e.alpha = alpha;
    const C qinm = 1.0 + alpha * (1.0 + alpha);
    C qidn = 1.0 + alpha;
    if (qidn.v < kEps) qidn.v = kEps;
    // With alpha = 1 the factor is 2/3 * 3/2 = 1 and the charge is cox * vgvt all along the
    // channel. As alpha goes to 0 it falls to 2/3 of that.
    e.qiu = e.cox * kTwoThirds * e.vgvt * qinm / qidn;
    // Gives the drain's share of the inversion charge: alpha = 1 gives 0.6 - 0.1 = 0.5 and alpha =
    // 0 gives 0.6 - 0.2 = 0.4. The line below caps it at one half.
    const C quot = 0.4 * (alpha + 0.5) / (qinm * qidn);
    e.qdrat = 0.6 - quot <= 0.5 ? 0.6 - quot : C(0.5);
    // The weight comes from SourceCharges. At its lower end the source-end charges and an even
    // split stand; at its upper end, the values just formed.
    if (e.zone == Zone::transition) {
        const C& w = e.wD2;
        e.qbu = (1.0 - w) * e.qb0 + w * e.qbu;
        if (e.qbu < 0.0) e.qbu = C(0.0);
        e.qiu = (1.0 - w) * e.qn0 + w * e.qiu;
        if (e.qiu < 0.0) e.qiu = C(0.0);
        e.qdrat = (1.0 - w) * 0.5 + w * e.qdrat;
    }
}

// Channel-length modulation, the unit-area charges and the channel length.
void ChannelLength(const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv, const C& vds, sEval& e) {
    const sHSMHVbinned& b = h->bin;
    e.lred = C(0.0);
    e.psdl = C(0.0);
    if (e.zone != Zone::weak) {
        // The potential at the end of the gradual channel may not exceed the source potential plus
        // Vds. Both branches apply this cap.
        const C top = e.ps0 + vds - kEps;
        // With both coefficients at zero tlen would have a zero divisor. There is then no
        // shortening, and lred keeps its 0.
        if (b.clm2 < kEps && b.clm3 < kEps) {
            e.psdl = e.psl;
            if (top < e.psdl) e.psdl = top;
        } else {
            const C wd = tv.depFactor * sqrt(e.psl - e.vbsc);
            const C tlen = kEpsSi / (b.clm2 * h->qNsub + b.clm3 * e.qn0 / wd);
            // clm1 sets where the potential lies: 0 leaves it at psl, 1 puts it at ps0 + Vds.
            e.psdl = b.clm1 * (e.ps0 + vds) + (1.0 - b.clm1) * e.psl;
            if (top < e.psdl) e.psdl = top;
            const C ec = e.idd / (e.beta * e.qn0);
            const C g = 2.0 * h->qNsub / kEpsSi * (e.psdl - e.psl);
            const C a = (1e5 * tlen + 2.0 * ec + g * tlen) / h->leff;
            const C at = a * tlen;
            // The positive root of L^2 + at L = (1e5 + g) tlen^2. The factor fsym makes the
            // shortening vanish at Vds = 0.
            e.lred = e.fsym * 0.5 * (sqrt(at * at + 4.0 * (1e5 + g) * tlen * tlen) - at);
        }
        ChannelCharges(tv, e);
        e.lred = e.lred * h->clmFactor;
        if (e.zone == Zone::transition) e.lred = e.wD2 * e.lred;
    }
    e.lch = h->leff - e.lred;
    // The length divides the current, so it is held at 1 nm. The replacement is a constant and has
    // no slopes.
    if (e.lch < 1e-9) {
        if (ShortChannel.Due()) {
            QuietSpiceLog("*** warning(HiSIM): actual channel length is too small. (Lch=%e[m])\n",
                          double(e.lch.v));
            QuietSpiceLog("                    CLM5 and/or CLM6 might be too large.\n");
        }
        e.lch = C(1e-9);
    }
}

// The low-field and the velocity-saturated mobility.
void Mobility(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
              sEval& e) {
    const sHSMHVbinned& b = h->bin;
    // The field is an average weighted over bulk and inversion charge, lowered as the drop along
    // the channel grows. It needs the unit-area charges, so ChannelLength must have run.
    const C eeff = (h->ndepEff * e.qbu + h->ninvEff * e.qiu) / (1.0 + (e.psl - e.ps0) * tv.ninvdT);
    const C pph = Power(eeff, m->mueph0);
    const C psr = Power(eeff, h->muesrSize);
    const C rns = e.qiu / 1.6021918000000002e-15;
    // The scattering parts add as reciprocals, so the smallest mobility governs.
    const C dinv = 1.0 / (b.muecb0 + b.muecb1 * rns / 1e11) + tv.mueTemp * pph + psr / b.muesr1;
    e.muun = (1.0 / dinv) / 1e4;
    const C em = e.idd / (e.beta * (e.qn0 + 1e-50) * e.lch);
    const C e0 = 0.2 * tv.vmaxT / e.muun;
    // The lateral field is joined in quadrature with e0, so it does not reach zero when there is
    // no current and its root keeps a finite slope.
    e.ey = sqrt(e0 * e0 + em * em);
    const C t1 = e.muun * e.ey / tv.vmaxT;
    const Real bb = m->bb;
    // Exponents within rounding of 1 and 2 take closed forms in place of two powers. With t1 = 1
    // the mobility is halved for bb = 1 and divided by 1.414 for bb = 2.
    if (bb >= 0.9999999999999978 && bb <= 1.0000000000000022) e.mu = e.muun / (1.0 + t1);
    else if (bb >= 1.9999999999999978 && bb <= 2.000000000000002) e.mu = e.muun / sqrt(1.0 + t1 * t1);
    else e.mu = e.muun / pow(1.0 + pow(t1, bb), 1.0 / bb);
}

// The channel current with the drift-region resistance of the drain.
void DrainCurrent(const sHSMHVmodel* m, const sHSMHVinstance* h, const C& vds, const sBias& bias,
                  sEval& e) {
    e.ids = Wide(h->weffNf * e.invBeta * e.mu * e.idd / e.lch);
    if (e.corsrdEff != 2 && e.corsrdEff != 3) return;
    // The drift resistance depends on the external voltages alone: formed over their slopes.
    const C vdse = C::Var(bias.vdse, kVdse - kVdse), vgse = C::Var(bias.vgse, kVgse - kVdse),
            vbse = C::Var(bias.vbse, kVbse - kVdse);
    const sHSMHVbinned& b = h->bin;
    const Real rd23 = h->rd23Eff;
    C rd(rd23);
    // The resistance rises with the gate voltage between two smooth bounds. With rd20 = 1 they are
    // rd23 and 2 rd23. The lower bound is applied first, so the upper one has the last word.
    if (m->rd20 > 0.0)
        rd = SmoothUpper(SmoothLower(b.rd24 * (vgse - m->rd25), C(rd23), 1e-4),
                         C(rd23 * (m->rd20 + 1.0)), 1e-4);
    const C vdp = vdse >= 0.0 ? vdse : C(0.0);
    const Real rd21 = m->rd21;
    C f21;
    if (vdp >= 2e-11) {
        f21 = Power(vdp + 1e-12, rd21);
    } else {
        // Near zero a parabola in Vds replaces the power, whose slope can be huge there. It
        // matches the power at 2e-11: the rd21 terms cancel and leave 21 c = 21^rd21, and the
        // slopes agree as well. At Vds = 0 its slope is 0.
        const Real c = std::pow(Real(21), rd21 - 1.0);
        f21 = std::pow(Real(1e-12), rd21) * c * (21.0 - 10.0 * rd21) +
              vdp * vdp * (std::pow(Real(1e-12), rd21 - 2.0) * 0.5 * rd21 * c / 20.0);
    }
    const C p22 = Power(vdp + 1e-12, m->rd22d);
    const D rdw = FromExternal((rd * f21 + b.rd22 * vbse * p22) / h->weffNf);
    // Puts the resistance in series with the channel, as Vds / (Vds / ids + rdw). With Vds = 1,
    // ids = 1e-3 and rdw = 1000 the current halves to 5e-4. The 1e-50 covers Vds = 0.
    e.ids = e.ids / (1.0 + e.ids * rdw / (Wide(vds) + 1e-50));
}

// A dual of the junction voltage (slot 0) and the device temperature (slot 1).
using J = Dual<Real, 2>;
// Only the temperature slope is moved over. Slot 0 stays 0, because a temperature value does not
// depend on the junction voltage.
J Lift(const C& x) {
    J r(x.v);
    r.d[1] = x.d[kT];
    return r;
}

// One junction's current: ideal diode continued linearly above vdiff, the two breakdown
// parts and the linear leakage. The source side drops a breakdown exponential whose argument
// lies below -34.
J JunctionCurrent(const sHSMHVmodel* m, const sHSMHVinstance* h, Real v, const J& isat,
                  const J& isat2, const J& ctemp, const J& bnj, const J& vdiff, const J& expVdiff,
                  bool sourceSide) {
    const J V = J::Var(v, 0);
    const J t10 = m->cisb * ctemp * isat2;
    auto breakdown = [&](Real c) {
        const J arg = -V * c * bnj;
        if (sourceSide && arg < -34.0) return J(0.0);
        // A coefficient of 0 (the default) gives exp(0) = 1 without the call.
        return arg.v == 0.0 ? arg.chain(1.0, 1.0) : exp(arg);
    };
    const J e1 = breakdown(m->cvb), e2 = breakdown(m->cvbk);
    J i;
    if (V < vdiff) {
        const J x = V * bnj;
        // exp(0) = 1 (a junction at 0 V) without the call.
        const J ex = x < -34.0 ? J(0.0) : x.v == 0.0 ? x.chain(1.0, 1.0) : exp(x);
        // Below an exponent of -34 the exponential, about 1.7e-15, is lost beside the 1, and the
        // current is simply -isat.
        i = isat * (ex - 1.0);
    } else {
        // Continues along the tangent at vdiff, so the current cannot overflow under forward bias.
        // Value and slope meet the exponential there as long as expVdiff is the exponential at
        // vdiff.
        i = isat * (expVdiff - 1.0) + isat * bnj * expVdiff * (V - vdiff);
    }
    i += t10 * (e1 - 1.0) + h->bin.cisbk * (e2 - 1.0);
    i += m->divx * isat2 * V;
    return i;
}

// One junction's depletion charge from its bottom, field-sidewall and gate-edge parts.
J JunctionCharge(const sHSMHVmodel* m, const sHSMHVinstance* h, Real v, Real area, Real perim,
                 Real tcb, Real tcsw, Real tcswg, const J& T) {
    const J V = J::Var(v, 0);
    const J dT = T - m->tnomK;
    const Real w = h->weffNf;
    struct sPart {
        J c;
        Real mj, pb;
    };
    sPart parts[3] = {{(1.0 + tcb * dT) * (area * m->cj), m->mj, m->pb},
                      {J(0.0), m->mjsw, m->pbsw},
                      {J(0.0), m->mjswg, m->pbswg}};
    int n = 3;
    // The gate edge claims the perimeter first. A perimeter of 3 with w = 2 gives 1 to the field
    // sidewall and 2 to the gate edge; one of at most w belongs to the gate edge entirely, and two
    // parts are left.
    if (perim <= w) {
        parts[1] = parts[2];
        parts[1].c = (1.0 + tcswg * dT) * (perim * m->cjswg);
        n = 2;
    } else {
        parts[1].c = (1.0 + tcsw * dT) * ((perim - w) * m->cjsw);
        parts[2].c = (1.0 + tcswg * dT) * (w * m->cjswg);
    }
    J q(0.0);
    if (v == 0.0) {
        for (int k = 0; k < n; k++) q += parts[k].c * V;  // charge 0, capacitance the sum
        // The charge is zero at 0 V at every temperature, so its temperature slope is set to
        // exactly 0.
        q.d[1] = 0.0;
    } else if (v > 0.0) {
        // Under forward bias the capacitance rises on a straight line, c (1 + mj V / pb), in place
        // of the power law that diverges at V = pb. At V = 0 it equals the c of the reverse form.
        for (int k = 0; k < n; k++) q += parts[k].c * (1.0 + 0.5 * parts[k].mj / parts[k].pb * V) * V;
    } else {
        // A part with the grading and potential of the last one formed (the two edge parts
        // by default) shares its power.
        const sPart* last = nullptr;
        J s;
        for (int k = 0; k < n; k++) {
            const sPart& p = parts[k];
            if (!(p.c > 0.0)) continue;
            const J a = 1.0 - V / p.pb;
            if (!(last && last->mj == p.mj && last->pb == p.pb))
                s = p.mj == 0.5 ? 1.0 / sqrt(a) : pow(a, -p.mj);
            last = &p;
            // The integral of c a^(-mj), which needs a positive pb and an mj other than 1. With mj
            // = 0.5, pb = 1 and V = -3, a is 4, the charge is -2 c and the capacitance c / 2.
            q += p.pb * p.c * (1.0 - a * s) / (1.0 - p.mj);
        }
    }
    return q;
}

// Unpacks the two-slot duals by the seeding of J: slot 0 holds the conductance and the
// capacitance, slot 1 the slopes by temperature.
void StoreJunction(const J& i, const J& q, sJunction& j) {
    j.i = i.v;
    j.g = i.d[0];
    j.iT = i.d[1];
    j.q = q.v;
    j.cap = q.d[0];
    j.qT = q.d[1];
}

// The surface potential of the doped region under the gate overlapping one end, and its
// gate-side and region charges per area; vov is the flipped gate-to-end voltage.
template <class S>
void OverlapPotential(const S& vov, const C& cnst0ovC, Real nov, const C& ovLogC, Real cox0,
                      const sHSMHVtempVals<C>& tv, Real qovsm, S& qgov, S& qbov) {
    const S beta = As<S>(tv.beta);
    const S binv = As<S>(tv.invBeta);
    const S cnst0ov = As<S>(cnst0ovC), ovLog = As<S>(ovLogC);
    const S fac1 = cnst0ov / cox0;
    const S fac12 = fac1 * fac1;
    S psov;
    // Positive vov depletes the region and negative vov accumulates it. Both sides are closed
    // forms, so no iteration takes place and the slopes follow directly from the duals.
    if (vov >= 0.0) {
        const S ty = beta * vov;
        S t = 1.0 + 4.0 * (ty - 1.0) / (As<S>(tv.beta2) * fac12);
        if (t < kEps) t = S(kEps);
        psov = vov + 0.5 * beta * fac12 * (1.0 - sqrt(t));
        // For a small bending the depletion formula is replaced by the same cubic that
        // SourcePotential uses for its start.
        if (beta * psov < 3.0) {
            const S t1 = 1.0 / (beta * 0.013094570021973102 * fac1);
            const S t2 = 81.0 + 3.0 * t1;
            const S t3 = -2916.0 - 81.0 * t1 + 27.0 * t1 * ty;
            const S t5 = pow(t3 + sqrt(4.0 * t2 * t2 * t2 + t3 * t3), 0.3333333333333333);
            psov = binv * (3.0 - 1.259921049894873 * t2 / (3.0 * t5) + 0.26456684199469993 * t5);
        }
        // Keeps the bending above zero for the root terms that follow.
        if (psov < 5e-13) psov = S(5e-13);
        const S chi = beta * psov;
        S fs02;
        if (chi < 5.0) {
            fs02 = Gb(chi);
        } else {
            const S l0 = 5.0 * binv / qovsm;
            const S t = ovLog - l0;
            const S lim = l0 + 0.5 * (t + sqrt(t * t + 4e-4));
            const S d = lim - psov - 0.05 * qovsm;
            // For a larger bending the potential is held smoothly under lim, which stands for the
            // potential at which inversion pins it. The limit can lower the bending again, hence
            // the test against 1 on the next line.
            psov = lim - 0.5 * (d + sqrt(d * d + 4.0 * 0.05 * qovsm * lim));
            fs02 = beta * psov > 1.0 ? sqrt(beta * psov - 1.0) : S(1e-50);
        }
        qgov = cox0 * (vov - psov);
        qbov = cnst0ov * fs02;
    } else {
        const S t2 = cox0 / (beta * cnst0ov);
        const S t3 = 2.0 + 4.242640687119285 * t2;
        const S tx = 9.0 * t2 * (beta * vov - 2.0);
        const S t5 = 9.899494936611664 - tx;
        const S t7 = pow(sqrt(t5 * t5 + 8.0 * t3 * t3 * t3) - 9.899494936611664 + tx,
                         0.3333333333333333);
        const S pa = binv * (1.414213562373095 * t7 * t7 + 2.0 * t7 - 5.65685424949238 - 12.0 * t2) / t7;
        const S pb2ov = 2.0 * binv * log(nov / As<S>(tv.ni));
        const S q = pa / (As<S>(tv.eg) - pb2ov);
        // The accumulation bending is bounded by the gap left over from pb2ov, in the same way as
        // in Accumulation.
        psov = pa / sqrt(1.0 + q * q);
        // In accumulation the region's charge is the whole gate-side charge, so both outputs are
        // equal.
        qgov = qbov = cox0 * (vov - psov);
    }
}

// The leakage along the shallow-trench-isolation edges, a thin parallel transistor with its
// own threshold shift and doping, added to the channel current.
void StiLeakage(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                const C& vds, sEval& e) {
    const sHSMHVbinned& b = h->bin;
    const Real lg = h->lgSti - m->parl2;
    const C dVth0 = 2.0 * (m->vbi - e.pb2eff) * kEpsSi * e.invCox * tv.depFactor / (lg * lg) *
                    sqrt(e.pbsum);
    const C dVthSc = dVth0 * (b.scsti1 + b.scsti2 * e.vdsz);
    const C c3 = tv.stiCnstT2 * e.invCox * e.invCox;
    const C c4 = 0.5 * e.beta * c3;
    const C c5 = 2.0 * e.beta * c4;
    const C t10 = e.invBeta - 0.25 * e.beta * c3 + b.vfbc - b.vthsti - dVthSc + 1e-50;
    const C x = e.vgsz - t10 - 0.005;
    // The gate voltage held smoothly above t10; the absolute value keeps the root real when t10 is
    // negative.
    const C vgszs = t10 + 0.5 * (x + sqrt(x * x + 4.0 * 0.005 * fabs(t10)));
    const C vA = e.vgsz - b.vfbc + b.vthsti - m->vdsti * vds + dVthSc;
    const C vB = vgszs - b.vfbc + b.vthsti + dVthSc - e.vbsz;
    const C u = 1.0 + 4.0 / c5 * (e.beta * vB - 1.0);
    const C us = sqrt(0.5 * (u + sqrt(u * u + 0.0004)));
    const C psa = vA + c4 * (1.0 - us);
    const C psb = log(vA * vA / (tv.stiNi2 * c3)) / (e.beta + 2.0 / (vA + 1e-50));
    const C z = psb - psa - 0.002;
    // A negative Psbsti with z near 0 would put a negative number under the root: held at 0.
    C rad = z * z + 0.008 * psb;
    if (rad < 0.0) rad = C(0.0);
    // The edge potential is the smooth minimum of the carrier-free estimate psa and the
    // strong-inversion estimate psb.
    const C psab = psb - 0.5 * (z + sqrt(rad));
    const C t1 = tv.stiNi2 * exp(e.beta * psab);
    const C t2 = e.beta * (psab - e.vbsz) - 1.0;
    const C s12 = t1 + t2;
    const C sq1 = sqrt(0.5 * (s12 + sqrt(s12 * s12 + 0.0004)) + kEps);
    const C sq2 = sqrt(0.5 * (t2 + sqrt(t2 * t2 + 0.0004)) + kEps);
    // The inversion charge is the root of the total charge measure less that of the depletion
    // part. Both pass through the same smoothing, so they cancel as the carrier term t1 vanishes.
    const C qn0sti = tv.stiCnstT * (sq1 - sq2);
    const C p = psa - psab;
    const C ps = 0.5 * (p + sqrt(p * p + 0.04000000000000001));
    const C r = vds / ps;
    const C r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    // Follows r for a small drain voltage and saturates at 1; at r = 1 it is 0.917.
    const C fvds = r / sqrt(sqrt(sqrt(1.0 + r8)));
    const C isti = 2.0 * h->wstiSize * h->nf * e.invBeta * e.mu * qn0sti * fvds / e.lch;
    // Added after the drift correction, so this current is not reduced by the drift resistance. It
    // uses the mobility and the channel length of the main channel, which must be formed before.
    e.ids = e.ids + Wide(isti);
}

// The gate-induced drain and source leakage currents (to the bulk).
void Gidl(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
          const C& vds, const C& vgs, const C& vbs, sEval& e) {
    e.igidl = e.igisl = C(0.0);
    if (!m->cogidl) return;
    const sHSMHVbinned& b = h->bin;
    const C a = (1.0 - 100.0 * vds) * vds - 1e-5;
    // A smooth minimum of 100 Vds^2 and Vds. Below about 0.01 V it is quadratic, so it starts from
    // Vds = 0 with a slope of 0, and for larger voltages it follows Vds.
    const C vdsx = vds - 0.5 * (a + sqrt(a * a + 4e-5 * vds));
    const C shift = m->gidl5 * (e.dVthSC + e.dVthLP);
    auto current = [&](const C& field) {
        const C f = 0.5 * (field + sqrt(field * field + 4.0));
        const C x = -b.gidl2 * tv.egigT32 / (f + 1e-50);
        // Beyond an exponent of -34 the current is cut to exactly zero, slopes included.
        if (x < -34.0) return C(0.0);
        return (b.gidl1 / tv.egigT) * kQ * h->weffNf * f * f * exp(x);
    };
    const C vdb = vds - vbs;
    if (vdb > 0.0) {
        const C v3 = vdb * vdb * vdb;
        // The cubic factor brings the current in without a kink at Vdb = 0 and tends to 1; at 1 V
        // it is 1/1.5 = 0.67.
        e.igidl = current((m->gidl3 * (vdsx + m->gidl4) - vgs + shift) / m->tox) * (v3 / (v3 + 0.5));
    }
    if (vbs < 0.0) {
        // The same model seen from the source end: the gate voltage is taken against the drain by
        // subtracting vdsx.
        const C vsb = -vbs, v3 = vsb * vsb * vsb;
        e.igisl = current((m->gidl3 * (m->gidl4 - vdsx) - (vgs - vdsx) + shift) / m->tox) *
                  (v3 / (v3 + 0.5));
    }
}

// The symmetry potential: pzadd0 where the channel carries the whole drain bias, falling
// off as (e^x - 1)/x with x = (Vds - Pds)/pzadd0. A pzadd0 of 0 gives none.
void SymmetryPotential(const sHSMHVmodel* m, const C& vds, sEval& e) {
    e.pzadd = C(0.0);
    if (m->pzadd0 == 0.0) return;
    // At x = 1 the potential is pzadd0 / 1.718 = 0.58 pzadd0. Where the channel was not solved the
    // drop is 0, and x follows Vds alone.
    const C x = (vds - e.pds) / m->pzadd0;
    e.pzadd = m->pzadd0 / ExpSeries(x);
    if (fabs(e.pzadd) < kEps) e.pzadd = C(0.0);
}

// The impact-ionisation current of the channel and of the drift region, and the channel
// current added by the bulk-potential change it causes.
void SubstrateCurrent(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                      const D& vdse, sEval& e) {
    e.isub = e.idsIbpc = D(0.0);
    // Without inversion charge, e.ids and the channel terms used below have not been solved, so
    // both outputs stay zero.
    if (e.noInv || !m->coisub) return;
    const sHSMHVbinned& b = h->bin;
    if (b.sub1 > 0.0 && b.vmax > 0.0) {
        const C cox2 = e.cox * e.cox;
        const C a = (h->svgsSize * e.vgp - e.invBeta - h->svbsSize * e.vbsz) *
                    (1.0 + 2.0 * cox2 / h->qNsubEps);
        const C sa = sqrt(0.5 * (a + sqrt(a * a + 4e-6)) + 1e-50);
        const C sat = b.svds * e.vdsz + e.ps0 + e.pzadd -
                      (h->svgsSize * e.vgp + (1.0 - sa) * h->qNsubEps / cox2) * h->lgate /
                          (h->slgSize + h->lgate);
        // The excess of the drain voltage over saturation, kept positive because it divides the
        // exponent below. The current dies out as it goes to zero.
        const C psub = 0.5 * (sat + sqrt(sat * sat + 4e-6)) + 1e-50;
        e.isub = Wide(h->sub1Size * psub) * e.ids * Wide(exp(-h->sub2Size / psub));
    }
    if (h->subld1 != 0.0) {
        // The drop beyond the channel, between the external drain and the end of the gradual
        // channel. It drives the ionisation in the drift region.
        const D dv = vdse + Wide(e.ps0) - Wide(e.psdl);
        const D dvs = 0.5 * (dv + sqrt(dv * dv + 4e-12));
        const Real ldrift = h->ldrift1 + h->ldrift2 + (m->coldrift == 0 ? h->loverld : 0.0);
        const D ex = exp(-h->subld2Mks * ldrift / (dvs * Wide(sqrt(e.vgvt + 1e-50))));
        e.isub = e.isub + h->subld1 * e.ids * dvs * ex;
    }
    // The feedback needs a positive substrate current. It is taken as a body-bias change
    // proportional to that current, whose effect on the bulk charge terms at both ends gives the
    // extra channel current.
    if (!(e.isub > 0.0) || b.ibpc1 == 0.0) return;
    const D dVbs = Wide(b.ibpc1 * (1.0 + b.ibpc2 * e.dVth)) * e.isub;
    const D beta = Wide(e.beta);
    const D t1 = beta * dVbs / Wide(e.xi0), t2 = beta * dVbs / Wide(e.xil);
    const D dG3 = Wide(tv.cnst0) * (Wide(e.xilp32) * t2 - Wide(e.xi0p32) * t1);
    const D dG4 = Wide(0.5 * tv.cnst0) * (Wide(e.xi0p12) * t1 - Wide(e.xilp12) * t2);
    e.idsIbpc = Wide(e.invBeta * h->weffNf / e.lch) * (dG3 + dG4) * Wide(e.mu);
}

// The largest exponent of the edge tunnelling currents before they continue linearly.
constexpr Real kEdgeExpMax = 80.0;

// The gate tunnelling currents: to the channel, at the two edges and to the bulk.
void GateCurrents(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                  const C& vds, const C& vgs, const C& vbs, sEval& e) {
    e.igate = e.igs = e.igd = e.igb = C(0.0);
    if (!m->coiigs) return;
    const sHSMHVbinned& b = h->bin;
    const Real tox = m->tox, vfb = b.vfbc, leff = h->leff, w = h->weffNf;
    // The channel part needs the inversion charge, the lateral field and the surface potential;
    // the edge and bulk parts below are formed in every region.
    if (!e.noInv) {
        const C ps0z = e.ps0 + e.pzadd;
        const C t1 = (e.vgsz - vfb) + m->mks.gleak4 * leff * (e.dVth - e.dPpg) -
                     b.gleak3 * (ps0z + e.vdsz - kEps);
        const C e1 = (1.0 + e.ey / m->mks.gleak5) * t1 * t1 / tox;
        const C e2 = 0.5 * (e1 + sqrt(e1 * e1 + 4.0));
        const C v = (0.5 * (e.vgsz + sqrt(e.vgsz * e.vgsz + 4e-6)) - m->vzadd0) / 0.1;
        // Turns the field off as the effective gate voltage approaches zero: the factor is 0 at v
        // = 0 and 0.5 at v = 1.
        const C etun = e2 * (1.0 - 1.0 / (1.0 + v * v));
        const C x = -b.gleak2 * tv.egigT32 / (etun + 1e-50);
        if (x >= -34.0) {
            const Real cox0 = h->epsGate / tox;
            const C f6 = b.gleak6 / (b.gleak6 + e.vdsz);
            const Real f7 = m->mks.gleak7 / (m->mks.gleak7 + w * leff);
            e.igate = (b.gleak1 / tv.egigT) * kQ * w * leff * exp(x) *
                      sqrt((e.qiu + 1e-12 * cox0) / tv.cnst0) * etun * etun * f6 * f7;
        }
    }
    // The edge currents flow out of the gate for a positive gate-to-end voltage.
    const Real g = b.glksd1 / 1e6 * w;
    auto edge = [&](const C& x) {
        const C arg = (m->mks.glksd3 - b.glksd2 * x) * tox;
        // Beyond the limit the exponential continues along its tangent, with the same value and
        // slope at the limit, so a large gate voltage cannot overflow it.
        const C ex = arg > kEdgeExpMax ? std::exp(kEdgeExpMax) * (1.0 + (arg - kEdgeExpMax))
                                       : exp(arg);
        const C i = g * (x / tox) * (x / tox) * ex;
        // Squaring x loses its direction, so the sign is put back here. At x = 0 the current is
        // zero from both sides.
        return x >= 0.0 ? -i : i;
    };
    e.igs = edge(vgs);
    e.igd = edge(vgs - vds);
    const C t = (vfb - (vgs - vbs) + m->glkb3) / tox;
    // A smooth positive field, 1 at t = 0, so that the exponents below always have a divisor.
    const C sb = 0.5 * (t + sqrt(t * t + 4.0)) + 1e-50;
    C igbulk(0.0);
    if (-b.glkb2 / sb >= -34.0) igbulk = b.glkb1 * w * leff * sb * sb * exp(-b.glkb2 / sb);
    // Fowler-Nordheim: below its minimum at E = -K/2, and on the way up to E = 0 where
    // E^2 exp(-K/E) would grow without bound, the minimum value stands.
    const C E = (e.vgsz - b.fvbs * e.vbsz - e.dVthSC - e.dVthLP + b.fn3) / tox;
    const C K = b.fn2 * tv.eg * tv.sqrtEg;
    const C cf = b.fn1 * kQ * w * h->lgate / tv.sqrtEg;
    C ifn(0.0);
    if (E > 0.0 && K + 2.0 * E >= 0.0) {
        if (-K / E >= -34.0) ifn = cf * E * E * exp(-K / E);
    } else {
        // At E = -K/2 the exponent -K/E is 2 and E^2 is K^2/4, which gives e^2 K^2/4 times cf.
        ifn = cf * 7.38905609893065 * K * K / 4.0;
        // The held value does not move with the bias, so its voltage slopes are cleared. The
        // temperature slope stays, because K and cf follow the temperature.
        for (int k : {kVbs, kVds, kVgs}) ifn.d[k] = 0.0;
    }
    e.igb = igbulk - ifn;
}

// The squared overdrive at the two ends for the induced gate noise.
void InducedGateTerms(const sHSMHVmodel* m, sEval& e) {
    e.ksi00 = e.ksiL = e.ksi0L = 0.0;
    e.ignOk = false;
    if (!m->coign || !m->cothrml) return;
    const Real vgvt = e.vgvt.v;
    // kL is the squared overdrive at the source less the part used up by the channel current. Both
    // are smoothed to stay positive, since NoiseCoefficients takes the root of one.
    const Real k0 = vgvt * vgvt, kL = k0 - 2.0 * e.invBeta.v * e.invCox.v * e.idd.v;
    e.ksi00 = 0.5 * (k0 + std::sqrt(k0 * k0 + 4e-6));
    e.ksiL = 0.5 * (kL + std::sqrt(kL * kL + 4e-6));
    e.ksi0L = e.ksi00 - e.ksiL;
    // Marks whether the two ends differ enough and there is charge at the source.
    // NoiseCoefficients divides by terms that need this and skips the induced noise without it.
    e.ignOk = e.ksi0L >= kEps && e.qn0.v >= kEps;
}

}  // namespace

namespace {

// The overlap model of one end of the oriented device: its selector, overlap length, doping
// and constant capacitance (given or not), with the depletion constant and potential limit
// of its doped region at the device temperature.
struct sOverlapEnd {
    // 0 selects the constant capacitance; any other value selects one of the charge models.
    int sel;
    Real lov, nov, cg;
    bool given;
    // Points into the temperature values of the call, so an end must not be kept beyond them.
    const C* cnst0ov;
    const C* ovLog;
    // Whether the end takes the doped-region surface-potential model.
    bool surface() const { return sel != 0 && lov > 0.0 && nov > 0.0; }
};

// The source end, then the drain end: in the normal orientation the source end has the
// source-side parameters, in the reverse one the drain-side ones.
void OverlapEnds(const sHSMHVmodel* m, const sHSMHVinstance* h, const sHSMHVtempVals<C>& tv,
                 sOverlapEnd ends[2]) {
    const sHSMHVbinned& b = h->bin;
    const sOverlapEnd src = {m->coovlps, h->lovers, b.novers, b.cgso, m->given(HVF_cgso),
                             &tv.noversDep, &tv.noversLog};
    const sOverlapEnd drn = {m->coovlp, h->loverld, b.nover, b.cgdo, m->given(HVF_cgdo),
                             &tv.noverDep, &tv.noverLog};
    const bool fwd = h->mode == 1;
    ends[0] = fwd ? src : drn;
    ends[1] = fwd ? drn : src;
}

}  // namespace

// Gives the body voltage and body factor that the flicker noise and the reported saturation
// voltage use. They are the channel's own unless an end has the surface-potential model. The ends
// are visited source first, so the drain end's factor wins when both have it.
void OverlapReferences(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                       const sEval& e, Real& vbsc, Real& fac1) {
    vbsc = e.vbsc.v;
    fac1 = e.fac1.v;
    sOverlapEnd ends[2];
    OverlapEnds(m, h, *e.tv, ends);
    const Real cox0 = h->epsGate / m->tox;
    for (const sOverlapEnd& end : ends) {
        if (!end.surface()) continue;
        fac1 = end.cnst0ov->v / cox0;
        // With a share on the external voltages, the external body bias is used, clamped with the
        // bounds that BiasPreparation left in e.
        if (h->bin.cvdsover != 0.0) vbsc = BodyClamp(bias.vbse, e.vbsBnd, e.vbsMax);
    }
}

// Forms the overlap charges of both ends. Each end takes one path: a constant capacitance, the
// simple charge for a doping of 0, or the doped-region surface potential, whose charge may be
// split between internal and external voltages. Needs the clamped potentials and temperature
// values of EvaluateChannel.
void EvaluateOverlap(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias, sEval& e) {
    const sHSMHVbinned& b = h->bin;
    const sHSMHVtempVals<C>& tv = *e.tv;
    const Real cox0 = h->epsGate / m->tox, w = h->weffCvNf;
    sOverlapEnd ov[2];
    OverlapEnds(m, h, tv, ov);
    struct sEnd {
        const sOverlapEnd& p;
        bool drainEnd;
        C *simple, *qov, *qbov;
        D* qext;
        Real* cov;
    };
    // Binds each end to its own outputs, so one loop body serves both. The first entry is the
    // source end of the oriented device, whichever parameters it carries.
    sEnd ends[2] = {
        {ov[0], false, &e.qovSimpleS, &e.qovS, &e.qbovS, &e.qovSext, &e.covConstS},
        {ov[1], true, &e.qovSimpleD, &e.qovD, &e.qbovD, &e.qovDext, &e.covConstD},
    };
    for (sEnd& end : ends) {
        const sOverlapEnd& p = end.p;
        *end.simple = *end.qov = *end.qbov = C(0.0);
        *end.qext = D(0.0);
        if (p.sel == 0) {
            *end.cov = w * (p.given ? p.cg : cox0 * p.lov);
            continue;
        }
        *end.cov = p.given ? w * p.cg : 0.0;
        if (p.lov <= 0.0 || p.nov < 0.0) continue;
        // The gate-to-end voltage and, for the simple model, the end's surface potential.
        const C vgs = C::Var(bias.vgs, kVgs), vds = C::Var(bias.vds, kVds);
        // The drain end sees the gate voltage less Vds. The duals carry the slopes by both
        // voltages.
        const C vge = end.drainEnd ? vgs - vds : vgs;
        if (p.nov == 0.0) {
            const C pend = end.drainEnd ? e.psl - vds : e.ps0;
            *end.simple = w * cox0 *
                          (p.lov * vge - m->mks.ovslp * (m->ovmag + vge) * (1.2 - pend));
            continue;
        }
        C qg, qb;
        OverlapPotential(-vge - b.vfbover, *p.cnst0ov, p.nov, *p.ovLog, cox0, tv, m->qovsm, qg,
                         qb);
        // cvdsover splits the charge: at 0.25, three quarters follow the internal voltages here
        // and one quarter the external ones below.
        const Real a = w * p.lov * (1.0 - b.cvdsover);
        *end.qov = a * qg;
        *end.qbov = a * qb;
        if (b.cvdsover != 0.0) {
            const D vgse = D::Var(bias.vgse, kVgse), vdse = D::Var(bias.vdse, kVdse);
            const D vgee = end.drainEnd ? vgse - vdse : vgse;
            D qge, qbe;
            OverlapPotential(-vgee - b.vfbover, *p.cnst0ov, p.nov, *p.ovLog, cox0, tv,
                             m->qovsm, qge, qbe);
            *end.qext = w * p.lov * b.cvdsover * qge;
        }
    }
}

// Sets the flicker, thermal and induced-gate noise coefficients of the instance from the solved
// channel. It works on plain values, since nothing here enters the Jacobian through e. Needs the
// mobility, the charges and, for the induced part, the terms of InducedGateTerms.
void NoiseCoefficients(const sHSMHVmodel* m, sHSMHVinstance* h, const sBias& bias, sEval& e,
                       Real cgSum) {
    // Cleared first, so a device without inversion, or with a noise model switched off, keeps no
    // value from an earlier bias.
    h->fnCoef = h->thermalNoiseG = h->ignCoef = h->ignFactor = 0.0;
    if (e.noInv || e.zone == Zone::accumulation || e.zone == Zone::noInversion) return;
    const Real q = kQ, beta = e.beta.v, cox = e.cox.v, lch = e.lch.v, w = h->weffNf;
    const Real qn0 = e.qn0.v, mu = e.mu.v, muun = e.muun.v, ids = e.ids.v;
    if (m->coflick) {
        Real vbsc, fac1;
        OverlapReferences(m, h, bias, e, vbsc, fac1);
        const Real qi = -h->weffCvNf * h->leff * e.qiu.v;
        // n0 is the carrier density at the source. The density at the drain follows from the mean
        // over the channel, taken as halfway between the two ends.
        const Real n0 = qn0 / q, nl = -2.0 * qi / (q * lch * w) - n0;
        const Real ns = (qn0 / (e.ps0.v - vbsc) + cox + m->mks.cit) / (beta * q);
        const Real a = h->bin.nfalp * e.ey.v * mu;
        // For equal densities the logarithm over the difference is 0/0, so its limit 1/(n0 + ns)
        // is used.
        const Real l = nl != n0 ? std::log((nl + ns) / (n0 + ns)) * 2.0 * a / (nl - n0)
                                : 2.0 * a / (n0 + ns);
        const Real f = a * a + 1.0 / ((n0 + ns) * (nl + ns)) + l;
        h->fnCoef = h->m * ids * ids * h->bin.nftrp / (beta * lch * w) * f;
    }
    if (!m->cothrml) return;
    const Real x = muun * ((e.psdl.v - e.ps0.v) / lch + 1e-50) / 1e7;
    const Real bb = m->bb;
    // The power x^(bb-1), with the exponents 1 and 2 done without a call. Multiplied by x it gives
    // the x^bb of the mobility formula.
    const Real xb1 = (bb >= 1.0 - kEps && bb <= 1.0 + kEps)   ? 1.0
                     : (bb >= 2.0 - kEps && bb <= 2.0 + kEps) ? x
                                                              : std::pow(x, bb - 1.0);
    const Real mud = muun * std::pow(1.0 + x * xb1, -1.0 / bb);
    e.mud = mud;
    const Real mua = (mu + mud) / 2.0, al = e.alpha.v, u0 = qn0 / cox;
    // With alpha = 1 and equal mobilities the bracket is 30 mu^2 and the divisor 30 mu^2 lch,
    // which leaves cox w u0 mu / lch, the conductance of a uniform channel.
    const Real nthrml =
        ((al * al + 3.0 * al + 6.0) * mu * mu + (3.0 * al * al + 4.0 * al + 3.0) * mu * mud +
         (6.0 * al * al + 3.0 * al + 1.0) * mud * mud) *
        cox * w * u0 * mu / ((al + 1.0) * lch * 15.0 * mua * mua);
    h->thermalNoiseG = h->m * nthrml;

    // The induced gate noise and its correlation with the drain noise.
    if (!m->coign || !e.ignOk || !(cgSum > 1e-6 * cox * w * h->leff)) return;
    const Real vgvt = e.vgvt.v, a = e.ksi00, bL = e.ksiL, s = std::sqrt(bL);
    const Real t2 = vgvt + s;
    const Real t5 = 4.0 * (a * a + bL * bL) + 42.0 * a * bL + 20.0 * s * vgvt * (a + bL);
    const Real t22 = t2 * t2;
    const Real kusai = t5 / (t22 * t22 * t2);
    const Real gds0 = w / lch * mu * cox;
    const Real gamma = nthrml / (gds0 * vgvt);
    const Real crl = 3.872983346207417 * e.ksi0L * (a + 4.0 * vgvt * s + bL) /
                     (6.0 * t2 * std::sqrt(gamma * t2 * vgvt * t5));
    const Real vds = bias.vds;
    // Two limits are caught here: equal ends or no drain voltage, where the general form would
    // divide by a vanishing Vds.
    const Real wc = e.ksi0L <= kEps || vds <= kEps
                        ? muun / mud
                        : muun / mu + kTwoThirds * ((muun / mud - muun / mu) / vds) *
                                          (a + vgvt * s + bL) / (vgvt + s);
    const Real ign = h->m * 1.898893985185185e-20 * e.invBeta.v * cgSum * cgSum / gds0 * kusai * wc;
    // Written so that a NaN as well as a negative result becomes 0.
    h->ignCoef = ign > 0.0 ? ign : 0.0;
    h->ignFactor = crl;
}

// Forms the charge tied to the lateral field at the drain end, in qy. Where the channel was not
// solved for inversion, it also completes the drain-end potential psdl, using the clm1 blend and
// the cap of ChannelLength.
void LateralFieldCharge(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                        sEval& e) {
    const C vds = C::Var(bias.vds, kVds), vbs = C::Var(bias.vbs, kVbs);
    const Real clm1 = h->bin.clm1;
    e.sqy = C(0.0);
    if (e.noInv) {
        // The drain-end potential without inversion charge.
        const C top = e.ps0 + vds - kEps;
        e.psdl = clm1 * (e.ps0 + vds) + (1.0 - clm1) * e.psl;
        if (e.psdl > top) e.psdl = top;
    } else if (m->xqy != 0.0) {
        e.sqy = e.invBeta / h->leff * e.idd / e.qn0;
    }
    e.qy = C(0.0);
    if (m->xqy != 0.0) {
        // The potential reached by the field over the whole channel, capped at psdl. The field is
        // 0 without inversion, so p then starts from ps0.
        C p = e.ps0 + e.sqy * h->leff;
        if (p > e.psdl) p = e.psdl;
        const C pk = clm1 * (e.ps0 + vds) + (1.0 - clm1) * p;
        const Real cq = e.tv->depFactor.v * 1.3 * (h->weffCvNf * kEpsSi);
        e.qy = -((e.ps0 + vds - pk) / m->xqy) * cq;
    }
    // A body-bias part with its own switch. qy was set to 0 above, so it is right with xqy off
    // too.
    if (m->xqy1 != 0.0) e.qy = e.qy + vbs * h->xqyFactor;
}

// Sets the delays of the inversion and bulk charges for the non-quasi-static model. They stay zero
// when the model is off and in analyses that do not need them.
void NqsTimeConstants(const sHSMHVmodel* m, long ckMode, sEval& e) {
    e.tau = e.taub = C(0.0);
    if (!m->conqs) return;
    // True in a transient once its initial step flag is gone. Otherwise the delays are formed only
    // for an operating point or the small-signal setup.
    const bool tran = (ckMode & (MODETRAN | INITTRAN)) == MODETRAN;
    if (!tran && !(ckMode & (MODEDCOP | INITSMSIG))) return;
    e.tau = C(m->dly1);
    if (!e.noInv) {
        const C l2 = e.lch * e.lch;
        // The reciprocals of two delays add: dly1, and a transit term l2 dly2 / (vgvt mu). The
        // result is below the smaller of the two. Without inversion dly1 stands alone.
        e.tau = l2 * m->dly1 * m->dly2 / (l2 * m->dly2 + e.vgvt * e.mu * m->dly1 + 1e-50);
    }
    e.taub = m->mks.dly3 * e.cox;
    // The temperature slope that came with the capacitance is dropped, so this delay counts as
    // independent of temperature.
    e.taub.d[kT] = 0.0;
}

namespace {

// The junctions' parts are inlined (as are those of the channel below): their dual numbers
// then stay in registers instead of passing through memory at every call.
[[gnu::flatten]] void Junctions(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                                sEval& e) {
    const sHSMHVtempVals<C>& tv = *e.tv;
    // The temperature values reach the junctions as two-slot duals. Their voltage slopes would be
    // meaningless here, since slot 0 is the junction's own voltage.
    const J T = Lift(e.T), ctemp = Lift(tv.ctempFactor), bnj = Lift(tv.invNvtm);
    const J id = JunctionCurrent(m, h, bias.vbdJct, Lift(tv.isbdBot), Lift(tv.isbdBot2), ctemp,
                                 bnj, Lift(tv.vbdLog), Lift(tv.expVbd), false);
    const J is = JunctionCurrent(m, h, bias.vbsJct, Lift(tv.isbsBot), Lift(tv.isbsBot2), ctemp,
                                 bnj, Lift(tv.vbsLog), Lift(tv.expVbs), true);
    const J qd = JunctionCharge(m, h, bias.vbdJct, h->ad, h->pd, m->tcjbd, m->tcjbdsw,
                                m->tcjbdswg, T);
    const J qs = JunctionCharge(m, h, bias.vbsJct, h->as, h->ps, m->tcjbs, m->tcjbssw,
                                m->tcjbsswg, T);
    StoreJunction(id, qd, e.jd);
    StoreJunction(is, qs, e.js);
}

#if CORVENA_AVX2_FORMS
// The same, compiled for AVX2 processors: the same operations in the same order and no fused
// multiply-add, so the same bits.
[[gnu::target("avx2"), gnu::flatten]] void JunctionsAvx2(const sHSMHVmodel* m,
                                                        const sHSMHVinstance* h,
                                                        const sBias& bias, sEval& e) {
    Junctions(m, h, bias, e);
}
#endif

}  // namespace

// Evaluates both junctions and chooses the build of the code. baseline forces the plain form even
// where AVX2 is available; since both give the same bits, the choice affects speed only.
void EvaluateJunctions(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                       sEval& e, bool baseline) {
#if CORVENA_AVX2_FORMS
    if (!baseline && DualAvx2Form()) return JunctionsAvx2(m, h, bias, e);
#endif
    (void)baseline;
    Junctions(m, h, bias, e);
}

// Turns the unit-area charges into terminal charges, forms the reported saturation voltage and, if
// asked, warns of negative conductances. Runs after EvaluateChannel, whose results it reads.
void EvaluateCharges(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                     sEval& e) {
    // The area is negative because qiu and qbu are positive amounts of negative charge. The four
    // charges sum to zero: with qi = -3, qb = -1 and a drain share of 0.4 they are -1.2, -1.8, +4
    // and -1.
    const Real area = -h->weffCvNf * h->leff;
    const C qi = area * e.qiu, qb = area * e.qbu;
    e.qdI = e.qdrat * qi;
    e.qsI = (1.0 - e.qdrat) * qi;
    e.qgI = -(qb + qi);
    e.qbI = qb;

    Real v = 0.0;
    const Real u0 = e.qn0.v / e.cox.v;
    if (!e.noInv && u0 > 1e-12) {
        Real vbsc, fac1;
        OverlapReferences(m, h, bias, e, vbsc, fac1);
        // The root of the depletion measure at the source, with the same switch at 5 as in
        // Depletion.
        const Real r = e.chi.v >= 5.0 ? std::sqrt(e.chi.v - 1.0) : Gb(e.chi.v) + kEps;
        v = u0 / (1.0 + e.beta.v * fac1 / (2.0 * r)) + e.ps0.v;
    }
    e.vdsatOut = std::max(v - e.tv->pb2.v, Real(0.0));

    if (m->info >= 1) {
        const D ids = e.ids + e.idsIbpc;
        const Real gb = ids.d[kVbs], gg = ids.d[kVgs];
        // In the reverse orientation the gate and body voltages move with the drain, so the three
        // slopes are added.
        const Real gd = h->mode == 1 ? ids.d[kVds] : ids.d[kVds] + gg + gb;
        // Due comes last in the test, so only a negative slope uses up one of the allowed
        // messages.
        if ((gb < 0.0 || gg < 0.0 || gd < 0.0) && NegativeConductance.Due()) {
            QuietSpiceLog("*** warning(HiSIM): Negative Conductance\n");
            QuietSpiceLog(" type = %d  mode = %d\n", m->type, h->mode);
            QuietSpiceLog(" Vbs = %12.5e Vds = %12.5e Vgse= %12.5e\n", double(bias.vbs),
                          double(bias.vds), double(bias.vgs));
            QuietSpiceLog(" Ids_dVbs   = %12.5e\n", double(gb));
            QuietSpiceLog(" Ids_dVds   = %12.5e\n", double(gd));
            QuietSpiceLog(" Ids_dVgs   = %12.5e\n", double(gg));
        }
    }
}

// The left side of the surface-potential equation at any psi, 0 at the solution. It uses the same
// terms as Newton but forms each of them afresh.
template <class S>
S SurfaceResidual(const S& psi, const S& vgp, const S& vbsc, const S& vd, const S& beta,
                  const S& fac1, const S& cnst1, bool sourceEnd) {
    S fcar, fsq, chi;
    SurfaceTerms<S>(psi, vbsc, vd, beta, cnst1, sourceEnd, fcar, fsq, chi);
    return vgp - psi - fac1 * fsq;
}
// The template's body is in this source file, so the form for plain numbers is instantiated here
// for callers elsewhere.
template Real SurfaceResidual<Real>(const Real&, const Real&, const Real&, const Real&,
                                    const Real&, const Real&, const Real&, bool);

namespace {

// The source-end solution and, with inversion charge, the drain end and the channel current
// (every stage inlined).
[[gnu::flatten]] void ChannelPaths(const sHSMHVmodel* m, sHSMHVinstance* h, const sBias& bias,
                                   Real ckTemp, sEval& e) {
    // Comes first because every later stage reads the temperature values through e.tv, and
    // ReuseLevel needs e.T.
    Temperatures(m, h, bias, ckTemp, e);
    const sHSMHVtempVals<C>& tv = *e.tv;
    e.beta = tv.beta;
    e.invBeta = tv.invBeta;
    // The resistance model counts as off when both resistances are zero, whatever corsrd says.
    e.corsrdEff = (m->corsrd >= 1 && m->corsrd <= 3 && (tv.rs0 > 0.0 || tv.rd0 > 0.0)) ? m->corsrd : 0;
    ReuseLevel(m, h, bias, e);

    const C vbs = C::Var(bias.vbs, kVbs), vds = C::Var(bias.vds, kVds), vgs = C::Var(bias.vgs, kVgs);
    // Without self-heating the resistances depend on the four external voltages only, so the
    // four-slope form is enough and cheaper.
    if (HSMHVselfHeating(h)) SeriesResistances<D>(m, h, tv, bias, e);
    else SeriesResistances<C>(m, h, tv, bias, e);
    BiasPreparation(m, h, vbs, vds, vgs, e);
    Threshold(m, h, tv, vds, vgs, e);

    // These defaults cover the two early returns below, which leave the current and channel terms
    // unsolved.
    e.ps0Passes = e.pslPasses = 0;
    e.ps0Converged = e.pslConverged = true;
    e.ids = D(0.0);
    e.idd = e.lch = e.lred = e.psdl = e.mu = e.muun = e.qn0 = C(0.0);
    e.qdrat = C(0.5);
    // Stands before the returns because this leakage also flows in accumulation. It needs the
    // threshold shifts that Threshold has just formed.
    Gidl(m, h, tv, vds, vgs, vbs, e);
    // With the gate drive below the body potential the closed form replaces the whole solve.
    if (e.vgp < e.vbsc.v) {
        Accumulation(tv, e);
        return;
    }
    const Real pslLim = SourcePotential(m, h, tv, bias, e);
    SourceCharges(tv, e);
    if (e.vgvt <= kPsConv) {
        // No inversion charge: the drain end is not solved.
        e.zone = e.zone == Zone::weak ? Zone::weak : e.zone;
        e.noInv = true;
        e.psl = e.ps0;
        e.pds = C(0.0);
        e.qbu = e.qb0;
        e.qiu = C(0.0);
        e.qdrat = C(0.5);
        return;
    }
    // The order is fixed: the drop needs both potentials, the charges need the current factor, the
    // mobility needs the charges and the length, and the current needs the mobility.
    DrainPotential(m, h, tv, bias, vds, pslLim, e);
    DriftCurrent(tv, e);
    ChannelLength(h, tv, vds, e);
    Mobility(m, h, tv, e);
    DrainCurrent(m, h, vds, bias, e);
    if (m->coisti) StiLeakage(m, h, tv, vds, e);
    InducedGateTerms(m, e);
}

#if CORVENA_AVX2_FORMS
// The same, compiled for AVX2 processors (the same bits, as the junctions' form above).
[[gnu::target("avx2"), gnu::flatten]] void ChannelPathsAvx2(const sHSMHVmodel* m,
                                                           sHSMHVinstance* h,
                                                           const sBias& bias, Real ckTemp,
                                                           sEval& e) {
    ChannelPaths(m, h, bias, ckTemp, e);
}
#endif

}  // namespace

// Runs the channel solve in the chosen build, then the currents that exist in every region. It
// must come before the charge, overlap and noise evaluations, which read e.
void EvaluateChannel(const sHSMHVmodel* m, sHSMHVinstance* h, const sBias& bias, Real ckTemp,
                     sEval& e, bool baseline) {
    e.ksi00 = e.ksiL = e.ksi0L = e.mud = 0.0;
    e.ignOk = false;
#if CORVENA_AVX2_FORMS
    if (!baseline && DualAvx2Form()) ChannelPathsAvx2(m, h, bias, ckTemp, e);
    else ChannelPaths(m, h, bias, ckTemp, e);
#else
    (void)baseline;
    ChannelPaths(m, h, bias, ckTemp, e);
#endif
    const C vbs = C::Var(bias.vbs, kVbs), vds = C::Var(bias.vds, kVds), vgs = C::Var(bias.vgs, kVgs);
    // Sets pzadd, which both the substrate and the gate currents read, so it has to come first.
    SymmetryPotential(m, vds, e);
    SubstrateCurrent(m, h, *e.tv, D::Var(bias.vdse, kVdse), e);
    GateCurrents(m, h, *e.tv, vds, vgs, vbs, e);
}

// Saves this solution for the extrapolation of the next evaluation and moves the older one back by
// one place. evalCount is only read here, so the caller must advance it.
void StorePrevious(sHSMHVinstance* h, const sBias& bias, const sEval& e) {
    sHSMHVprevious& p = h->prev;
    // The shift must precede the writes below, or both places would hold the new solution. Before
    // the first evaluation there is nothing to shift.
    if (p.evalCount > 0) {
        p.vbs2 = p.vbs;
        p.vds2 = p.vds;
        p.vgs2 = p.vgs;
        p.mode2 = p.mode;
        // Three slopes are enough for the older solution: the curvature term uses voltages only,
        // not the temperature.
        for (int i = 0; i < 3; i++) {
            p.ps0d2[i] = p.ps0d[i];
            p.pdsd2[i] = p.pdsd[i];
        }
    }
    p.vbs = bias.vbs;
    p.vds = bias.vds;
    p.vgs = bias.vgs;
    p.mode = h->mode;
    p.temp = e.T.v;
    p.ps0 = e.ps0.v;
    p.pds = e.pds.v;
    for (int i = 0; i < 4; i++) {
        p.ps0d[i] = e.ps0.d[i];
        p.pdsd[i] = e.pds.d[i];
    }
}

}  // namespace hsmhv

}  // namespace SPICE_NS
