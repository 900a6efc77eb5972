// Load pieces the BSIM3 and BSIM4 families share: the charge-computation flag, the depletion
// and forward charge of a source or drain junction, the smoothed gate overlap charge of the
// bias-dependent overlap model, and the stamp conductances of the substrate current.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

#include <cmath>

namespace SPICE_NS {

// Charges are evaluated in a transient, an AC analysis, the small-signal store, the
// transient's operating point with initial conditions and the first load of a transient with
// uic (where the instance's ic is the bias).
inline bool BSIMchargeComputationNeeded(long mode) {
    return (mode & (MODETRAN | MODEAC | INITSMSIG)) || ((mode & MODETRANOP) && (mode & MODEUIC)) ||
           CKTuicStart(mode);
}

// The substrate current's conductances (by gate, drain and bulk of the evaluation) on the
// bulk row (gbb..) and on the internal drain (gbdp..) or, reversed, source (gbsp..) rows.
struct sBSIMsubstrate {
    Real gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
};
inline sBSIMsubstrate BSIMsubstrateConductances(bool fwd, Real gbds, Real gbgs, Real gbbs) {
    sBSIMsubstrate s{};
    if (fwd) {
        s.gbbdp = -gbds;
        s.gbbsp = gbds + gbgs + gbbs;
        s.gbdpg = gbgs;
        s.gbdpdp = gbds;
        s.gbdpb = gbbs;
        s.gbdpsp = -(s.gbdpg + s.gbdpdp + s.gbdpb);
    } else {
        s.gbbsp = -gbds;
        s.gbbdp = gbds + gbgs + gbbs;
        s.gbspg = gbgs;
        s.gbspsp = gbds;
        s.gbspb = gbbs;
        s.gbspdp = -(s.gbspg + s.gbspsp + s.gbspb);
    }
    return s;
}

// One junction's charge and capacitance from its three components (bottom, sidewall, gate
// edge), each with its zero-bias capacitance, potential and grading. Reverse bias takes the
// depletion charge of every component with a positive zero-bias capacitance; forward bias
// the linear extension from zero bias.
inline void BSIMjunctionCharge(Real v, const Real czb[3], const Real phi[3], const Real mj[3],
                               Real* q, Real* cap) {
    if (v == 0.0) {
        *q = 0.0;
        *cap = czb[0] + czb[1] + czb[2];
        return;
    }
    if (v < 0.0) {
        Real qs = 0.0, cs = 0.0;
        for (int k = 0; k < 3; k++) {
            if (!(czb[k] > 0.0)) continue;
            const Real arg = 1.0 - v / phi[k];
            const Real sarg =
                mj[k] == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-mj[k] * std::log(arg));
            qs += phi[k] * czb[k] * (1.0 - arg * sarg) / (1.0 - mj[k]);
            cs += czb[k] * sarg;
        }
        *q = qs;
        *cap = cs;
        return;
    }
    const Real T0 = czb[0] + czb[1] + czb[2];
    const Real T1 =
        v * (czb[0] * mj[0] / phi[0] + czb[1] * mj[1] / phi[1] + czb[2] * mj[2] / phi[2]);
    *q = v * (T0 + T1 / 2.0);
    *cap = T0 + T1;
}

// The bias-independent factors of one junction's charge, derived from its zero-bias
// capacitances, potentials and gradings by BSIMjunctionChargeFactors. valid is cleared by the
// temperature pass (zero-initialised means not derived yet).
struct sBSIMjunctionFactors {
    bool valid;
    Real czb[3], phi[3], mj[3];  // the inputs
    Real czbSum;    // the sum of the zero-bias capacitances (in component order)
    Real fwdSlope;  // the sum of czb mj / phi: the forward extension's capacitance slope
    Real phiCzb[3];
    Real oneMinusMj[3];
    // Of each component with a positive zero-bias capacitance, the earlier such component
    // whose potential (argFrom) or potential and grading (sargFrom) it shares, or -1: the
    // shared logarithm or power is computed once.
    signed char argFrom[3], sargFrom[3];
    bool shared;  // some component shares another's logarithm or power
};

inline void BSIMjunctionChargeFactors(const Real czb[3], const Real phi[3], const Real mj[3],
                                      sBSIMjunctionFactors* f) {
    // Equal with the same sign: the two give the same bits in every expression of the charge.
    auto same = [](Real a, Real b) { return a == b && std::signbit(a) == std::signbit(b); };
    for (int i = 0; i < 3; i++) {
        f->czb[i] = czb[i];
        f->phi[i] = phi[i];
        f->mj[i] = mj[i];
        f->phiCzb[i] = phi[i] * czb[i];
        f->oneMinusMj[i] = 1.0 - mj[i];
        f->argFrom[i] = f->sargFrom[i] = -1;
        if (!(czb[i] > 0.0)) continue;
        for (int j = 0; j < i; j++) {
            if (!(czb[j] > 0.0) || !same(phi[j], phi[i])) continue;
            if (f->argFrom[i] < 0) f->argFrom[i] = static_cast<signed char>(j);
            if (f->sargFrom[i] < 0 && same(mj[j], mj[i])) f->sargFrom[i] = static_cast<signed char>(j);
        }
    }
    f->shared = f->argFrom[1] >= 0 || f->argFrom[2] >= 0;
    f->czbSum = czb[0] + czb[1] + czb[2];
    f->fwdSlope = czb[0] * mj[0] / phi[0] + czb[1] * mj[1] / phi[1] + czb[2] * mj[2] / phi[2];
    f->valid = true;
}

// BSIMjunctionCharge from the derived factors f: the same charge and capacitance, bit for bit.
inline void BSIMjunctionCharge(Real v, const sBSIMjunctionFactors* f, Real* q, Real* cap) {
    const Real* czb = f->czb;
    const Real* phi = f->phi;
    const Real* mj = f->mj;
    if (v == 0.0) {
        *q = 0.0;
        *cap = f->czbSum;
        return;
    }
    if (v < 0.0 && !f->shared) {
        Real qs = 0.0, cs = 0.0;
        for (int i = 0; i < 3; i++) {
            if (!(czb[i] > 0.0)) continue;
            const Real arg = 1.0 - v / phi[i];
            const Real sarg =
                mj[i] == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-mj[i] * std::log(arg));
            qs += f->phiCzb[i] * (1.0 - arg * sarg) / f->oneMinusMj[i];
            cs += czb[i] * sarg;
        }
        *q = qs;
        *cap = cs;
        return;
    }
    if (v < 0.0) {
        Real qs = 0.0, cs = 0.0;
        Real arg[3], lg[3], sarg[3];
        bool haveLog[3] = {false, false, false};
        for (int i = 0; i < 3; i++) {
            if (!(czb[i] > 0.0)) continue;
            const int a = f->argFrom[i], s = f->sargFrom[i];
            if (s >= 0) {
                arg[i] = arg[s];
                sarg[i] = sarg[s];
            } else {
                arg[i] = a >= 0 ? arg[a] : 1.0 - v / phi[i];
                if (mj[i] == 0.5) {
                    sarg[i] = 1.0 / std::sqrt(arg[i]);
                } else {
                    lg[i] = a >= 0 && haveLog[a] ? lg[a] : std::log(arg[i]);
                    haveLog[i] = true;
                    sarg[i] = std::exp(-mj[i] * lg[i]);
                }
            }
            qs += f->phiCzb[i] * (1.0 - arg[i] * sarg[i]) / f->oneMinusMj[i];
            cs += czb[i] * sarg[i];
        }
        *q = qs;
        *cap = cs;
        return;
    }
    const Real T1 = v * f->fwdSlope;
    *q = v * (f->czbSum + T1 / 2.0);
    *cap = f->czbSum + T1;
}

// The overlap charge and capacitance of one gate edge at voltage v: the constant overlap c0
// plus the bias-dependent part weffCV * cl, smoothed through zero with the delta 0.02.
inline void BSIMoverlapCharge(Real v, Real c0, Real cl, Real kappa, Real weffCV, Real* c,
                              Real* q) {
    const Real T0 = v + 0.02;
    const Real T1 = std::sqrt(T0 * T0 + 0.08);
    const Real T2 = 0.5 * (T0 - T1);
    const Real T3 = weffCV * cl;
    const Real T4 = std::sqrt(1.0 - 4.0 * T2 / kappa);
    *c = c0 + T3 - T3 * (1.0 - 1.0 / T4) * (0.5 - 0.5 * T0 / T1);
    *q = (c0 + T3) * v - T3 * (T2 + 0.5 * kappa * (T4 - 1.0));
}

}  // namespace SPICE_NS
