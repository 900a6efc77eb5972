// The Yang-Chatterjee charge model of the MOSFET levels 1 to 3: the intrinsic gate, bulk and
// drain charges with their nine capacitances (accumulation, subthreshold, linear and
// saturation), then the overlap and junction capacitances and the charge conductances.
// Inline, so that the load forms them in place; moscharge.cpp holds the callable forms.
#pragma once

#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// The bulk-charge fit's constants and the thirds: the extended build holds them in its own
// precision (not as doubles widened).
inline constexpr Real kYCfitSlope = Build::kExtended ? Real(0.8364L) : Real(0.8364);
inline constexpr Real kYCfitOffset = Build::kExtended ? Real(1.744L) : Real(1.744);
inline constexpr Real kYCthird = Real(1.0) / 3.0;
inline constexpr Real kYCtwoThirds = Real(2.0) / 3.0;

// The bulk terms of vpb for k1 and phi, in t (left as they are when t holds them already).
// Keyed: k1 and phi are part of the key (a set that serves any device). An instance's own
// set is keyed by vpb alone: its k1 and phi change only with a temperature pass, and that
// pass empties the set.
template <bool Keyed = true>
inline const sYCbulkTerms& YCbulkTerms(sYCbulkTerms& t, Real K, Real Phi, Real vpb) {
    if (t.vpb == vpb && (!Keyed || (t.K == K && t.Phi == Phi))) return t;
    constexpr Real Vfb = -1.0;
    t.K = K;
    t.Phi = Phi;
    t.vpb = vpb;
    t.sv = std::sqrt(vpb);
    t.Vth = Vfb + Phi + K * t.sv;
    t.g = 1.0 / (kYCfitSlope * vpb + kYCfitOffset);
    t.A = std::max<Real>(1.0, 1.0 + 0.5 * (1.0 - t.g) * K / t.sv);
    t.dVth = -0.5 * K / t.sv;
    t.dA = (0.5 * (1.0 - t.g) / vpb - kYCfitSlope * t.g * t.g) * 0.5 * K / t.sv;
    t.base = Vfb + Phi - t.Vth;
    t.s1 = 1.0 / (3.0 * t.A);
    t.oneMinusS1 = 1.0 - t.s1;
    t.s1MinusThird = t.s1 - kYCthird;
    t.s1TwoThirdsdVth = (t.s1 + kYCtwoThirds) * t.dVth;
    t.oneMinusA = 1.0 - t.A;
    t.oneMinus2AdA = (1.0 - 2.0 * t.A) * t.dA;
    t.aOneMinusA = t.A * t.oneMinusA;
    t.halfA = 0.5 * t.A;
    t.quarterA = 0.25 * t.A;
    t.threeQuartersA = 0.75 * t.A;
    t.negdVth = -t.dVth;
    t.halfdVth = 0.5 * t.dVth;
    return t;
}

// The intrinsic charges and capacitances (YangChatterjeeEvaluate); Keyed as for YCbulkTerms.
template <bool Keyed = true>
[[gnu::always_inline]] inline void YCevaluate(Real vds, Real vbs, Real vgs, Real C, Real K,
                                              Real Phi, sYCbulkTerms* cache, sYCcharges* o) {
    *o = sYCcharges{};
    if (C == 0.0) return;
    constexpr Real Vfb = -1.0;
    // With the bulk forward the threshold keeps the surface potential at phi, so the
    // gate-bulk voltage at threshold, uT0 - vbs (uT0 = vth - vfb, the gate-bulk voltage at
    // threshold with vbs = 0), shrinks with vbs and is gone beyond uT0: the charge would
    // jump from accumulation straight into inversion. So accumulation and depletion see the
    // bulk bias vbc = uT0 vbs / (uT0 + vbs), which follows vbs at 0 (value and slope) and
    // stays below uT0; depletion stretches its gate-bulk voltage by uT0 / (uT0 - vbc) =
    // (uT0 + vbs) / uT0, so its charge is 0 at flat band and meets the inversion charge,
    // C K sqrt(phi), at threshold. A threshold at or below flat band (uT0 <= 0) has no
    // depletion region at any vbs >= 0 and keeps vbs.
    Real vbc = vbs, uT0 = 0.0, w = 0.0;
    const sYCbulkTerms* forwardKept = nullptr;
    if (vbs > 0.0) {
        forwardKept = &YCbulkTerms<Keyed>(*cache, K, Phi, Phi);
        uT0 = forwardKept->Vth - Vfb;
        if (uT0 > 0.0) {
            w = uT0 + vbs;
            vbc = uT0 * vbs / w;
        }
    }
    const bool mapped = w > 0.0;
    const Real vgbf = vgs - vbc - Vfb;
    if (vgbf < 0.0) {
        // Accumulation.
        o->qg = C * vgbf;
        o->qb = -C * vgbf;
        o->cggb = C;
        o->cbgb = -C;
        if (mapped) {
            // dvbc/dvbs = (uT0 / w)^2, so the source keeps a share of the oxide capacitance.
            const Real r = uT0 / w;
            o->cgsb = -C * (1.0 - r * r);
            o->cbsb = -o->cgsb;
        }
        return;
    }
    const Real vpb = vbs < 0.0 ? Phi - vbs : Phi;
    const sYCbulkTerms& kept = forwardKept ? *forwardKept : YCbulkTerms<Keyed>(*cache, K, Phi, vpb);
    const Real Vth = kept.Vth;
    if (Vth > vgs) {
        // Subthreshold (depletion); with the bulk forward, mapped as above (Vth > vgs >= vbc
        // - 1 > -1 there, so uT0 > 0).
        if (K <= 0.0) return;
        const Real stretch = mapped ? w / uT0 : Real(1.0);
        const Real u = mapped ? stretch * vgbf : vgbf;
        const Real t = 4.0 * u / (K * K);
        const Real st = std::sqrt(1.0 + t);
        o->qg = t < 1e-5 ? 0.25 * C * K * K * t * (1.0 - 0.25 * t)
                         : 0.5 * C * K * K * (st - 1.0);
        o->qb = -o->qg;
        o->cggb = mapped ? stretch * C / st : C / st;
        o->cbgb = -o->cggb;
        if (mapped) {
            // u = (w / uT0)(vgs + 1) - vbs, so du/dvbs = (vgs + 1) / uT0 - 1 and the source,
            // which moves vgs and vbs against it, carries (vgs + 1 + vbs) / uT0.
            o->cgsb = -(C / st) * (vgs - Vfb + vbs) / uT0;
            o->cbsb = -o->cgsb;
        }
        return;
    }
    // The bulk terms of a forward bulk are those at phi with their slopes at 0: vpb stays at
    // phi there, so neither the threshold nor the bulk-charge factor moves with vbs, and the
    // capacitances that the source column carries hold no slope of theirs (the charges' true
    // derivatives: with the slopes of vbs < 0 the Jacobian is wrong by the oxide capacitance's
    // share, which a short step's charge conductance makes dominate, and Newton fails to
    // converge at ever shorter steps).
    const sYCbulkTerms& bulk = kept;
    const bool flat = vbs > 0.0;
    const Real A = bulk.A, dVth = flat ? 0.0 : bulk.dVth, dA = flat ? 0.0 : bulk.dA;
    const Real negdVth = flat ? 0.0 : bulk.negdVth, halfdVth = flat ? 0.0 : bulk.halfdVth;
    const Real oneMinus2AdA = flat ? 0.0 : bulk.oneMinus2AdA;
    const Real s1TwoThirdsdVth = flat ? 0.0 : bulk.s1TwoThirdsdVth;
    const Real vgst = vgs - Vth;
    const Real vdsp = std::max<Real>(vgst / A, 0.0);
    if (vds >= vdsp) {
        // Saturation: the whole channel charge goes to the source.
        const Real s1 = bulk.s1;
        o->qg = C * (vgs - Vfb - Phi - vgst * s1);
        o->qb = C * (bulk.base + bulk.oneMinusA * vgst * s1);
        o->cggb = C * bulk.oneMinusS1;
        o->cgsb = -(o->cggb + C * s1 * (vgst * dA / A + dVth));
        o->cbgb = C * bulk.s1MinusThird;
        o->cbsb = C * (vgst * s1 * dA / A + s1TwoThirdsdVth) - o->cbgb;
        return;
    }
    // Linear region.
    const Real a1 = A * vds;
    const Real e = vgst - a1 / 2.0;
    const Real ent = std::max<Real>(e, 1e-8);
    const Real E12 = 12.0 * ent * ent;
    const Real a5 = e > 1e-8 ? a1 / ent : 2.0;
    const Real a7 = a5 / 12.0;
    const Real a9 = a5 * a5 / 8.0;
    const Real a3 = a1 * vds;
    const Real p = negdVth - 0.5 * vds * dA;
    const Real halfA = bulk.halfA;
    o->qg = C * (vgs - Vfb - Phi - 0.5 * vds + vds * a7);
    o->qb = C * (bulk.base + (vds - a1) * (0.5 - a7));
    o->qd = -C * (0.5 * vgst - 0.75 * a1 + 0.125 * a1 * a5);
    o->cggb = C * (1.0 - a3 / E12);
    o->cgdb = C * (-0.5 + a1 / (6.0 * ent) + halfA * a3 / E12);
    o->cgsb = -(o->cggb + o->cgdb + C * (vds * vds * dA * ent - a3 * p) / E12);
    o->cbgb = C * bulk.oneMinusA * a3 / E12;
    o->cbdb = C * bulk.oneMinusA * (0.5 - a1 / (6.0 * ent) - halfA * a3 / E12);
    o->cbsb = -(o->cbgb + o->cbdb) +
              C * ((oneMinus2AdA * ent - bulk.aOneMinusA * p) * vds * vds / E12 +
                   0.5 * vds * dA + dVth);
    o->cdgb = -C * (0.5 - a9);
    o->cddb = C * (bulk.threeQuartersA - bulk.quarterA * a1 / ent - halfA * a9);
    o->cdsb = -(o->cddb + o->cdgb) - C * (a9 * p + (0.75 - 0.25 * a5) * dA * vds + halfdVth);
}

// The root in e > 0 of e^2/(1 + e) + kappa e = tau (tau > 0):
// (1 + kappa) e^2 + (kappa - tau) e - tau = 0.
inline Real YCtiedDrainRoot(Real tau, Real kappa) {
    const Real b = tau - kappa;
    return (b + std::sqrt(b * b + 4.0 * (1.0 + kappa) * tau)) / (2.0 * (1.0 + kappa));
}

// A Newton step of vds toward the saturation edge of a device whose drain's node carries no
// charge of it but its drain charge, or its drain and bulk charges: its bulk on its source
// (vbs = 0) or on its drain (vbs = vds, a forward bulk, whose bulk terms are those at
// vbs = 0), its gate on its source (vgs = 0, a two-terminal device) or, with the bulk on the
// drain, on a node of its own (vgs the gate's voltage against the source, held at the
// proposal's). Its drain charge, with e = 1 - vds / vdsp, is -C vgst e^2 / (1 + e) in the
// linear region and 0 in saturation; with the bulk on the drain the bulk charge joins it,
// which falls to its saturation value as (2/3)(A - 1)/A times the same shape of opposite
// sign, so that the node's charge is (A + 2)/(3A) times the drain charge, plus the bulk's
// saturation charge, which is linear in vgs. Either way its capacitance falls to 0 at the
// edge, so that where nothing else holds the node (no overlap, no junction), Newton's
// iterates only halve their distance to the solution, which lies just inside the edge, and
// no step size lets ten iterations reach it. The step returns the vds whose charge at the
// proposal's vgs (cx vds added: the overlap and junction capacitance between the drain's
// node and the others), together with the device's own currents on the node on their tangent
// (cg: their conductance between the drain's node and the others over the integration
// formula's first coefficient), balances what the last linear solve balanced, the tangent's
// value at the proposal; it is vdsNew itself where the proposal stays at the last iterate,
// and where the step is not one toward the edge by more than a fifth of the distance. Where
// that balance lies at or beyond the edge and the proposal still inside it, the step goes to
// the saturation vds of the balance (the edge itself where nothing holds the node), with the
// gate unmoved. From a last iterate at or beyond the edge, where the charge is flat, to a
// proposal inside, with the gate unmoved, it stops where the charge growing inside, with the
// device's currents, balances what Newton's flat tangent did: short of the proposal.
// C = 0 or a threshold at or above vgs (no inversion) leaves vdsNew.
inline Real YCtiedDrainStep(Real vdsOld, Real vdsNew, Real vgsOld, Real vgsNew, Real C, Real K,
                            Real Phi, Real cx, Real cg, bool bulkOnDrain,
                            sYCbulkTerms* cache) {
    if (!(C > 0.0) || !(vdsOld > 0.0)) return vdsNew;
    const sYCbulkTerms& t = YCbulkTerms<false>(*cache, K, Phi, Phi);
    const Real vgst = vgsNew - t.Vth, vgsto = vgsOld - t.Vth;
    if (!(vgst > 0.0) || !(vgsto > 0.0)) return vdsNew;
    const Real vdsp = vgst / t.A, vdspo = vgsto / t.A;
    const Real eo = 1.0 - vdsOld / vdspo, en = 1.0 - vdsNew / vdsp;
    // The charge in units of C vgst times its shape's factor, less its value at the edge:
    // G(e) = e^2/(1+e) + kappa e; kg is the device's currents' share, cg, in the same units.
    const Real shape = bulkOnDrain ? (t.A + 2.0) / (3.0 * t.A) : Real(1.0);
    const Real kappa = cx / (C * t.A * shape);
    const Real kg = cg > 0.0 ? cg / (C * t.A * shape) : Real(0.0);
    if (!(eo > 0.0)) {
        // The last iterate at or beyond the edge, where the charge is flat (kappa e), the
        // proposal inside with the gate unmoved: Newton's tangent left out the charge that
        // grows as e^2 inside and threw the node as far as the device's currents and kappa
        // alone would move it. The charge balances together with them, G(e) + kg (e - en) =
        // kappa en, short of the proposal.
        if (!(en > 0.0) || vgsNew != vgsOld || !(kg > 0.0)) return vdsNew;
        const Real k = kappa + kg;
        return vdsp * (1.0 - YCtiedDrainRoot(k * en, k));
    }
    if (!(en < 0.8 * eo)) return vdsNew;
    const Real g0 = eo * eo / (1.0 + eo), g1 = eo * (2.0 + eo) / ((1.0 + eo) * (1.0 + eo));
    Real tau;
    if (vgsNew == vgsOld) {
        tau = g0 + kappa * eo + (g1 + kappa) * (en - eo);
    } else {
        // The tangent of vgst G at the last iterate, in vds and vgst (dG/dvgst = (1 - e)
        // G' / vgst), at the proposal: en1 is the proposal's e at the last iterate's vgst.
        const Real en1 = 1.0 - vdsNew / vdspo;
        tau = (vgsto * (g0 + g1 * (en1 - eo)) + (g0 + (1.0 - eo) * g1) * (vgst - vgsto)) / vgst +
              kappa * en;
    }
    // With the gate moved, a tangent's charge at or beyond the edge is left to Newton.
    if (vgsNew != vgsOld && !(tau > 0.0)) return vdsNew;
    // The device's currents join the charge, as the linear solve took them, on their tangent:
    // G(e) + kg (e - en) = tau is G(e) = tau with kappa + kg for kappa.
    const Real k = kappa + kg, tk = tau + kg * en;
    if (!(tk > 0.0)) {
        // The balance lies at or beyond the edge while the proposal stays inside. Newton's
        // tangent of e^2 reaches no further than half the distance, so its iterates would only
        // halve it: the step goes to the saturation vds of that balance, where it is linear,
        // k e (the edge itself where nothing holds the node). Only with the gate unmoved (on
        // the source: a diode-connected device); a proposal beyond the edge is Newton's own.
        if (!(en > 0.0)) return vdsNew;
        return k > 0.0 ? vdsp * (1.0 - tk / k) : vdsp;
    }
    return vdsp * (1.0 - YCtiedDrainRoot(tk, k));
}

// The charge conductances and terminal charges (YangChatterjeeCap), ag0 the integration
// formula's first coefficient.
[[gnu::always_inline]] inline void YCcap(Real ag0, Real vgd, Real vgs, Real vgb, const Real args[8],
                                         Real cbgb, Real cbdb, Real cbsb, Real cdgb, Real cddb,
                                         Real cdsb, sYCconductances* g, Real* qGate,
                                         Real* qBulk, Real* qDrain, Real* qSource) {
    const Real Cgdo = args[0], Cgso = args[1], Cgbo = args[2], Cbd = args[3], Cbs = args[4];
    const Real cggb = args[5], cgdb = args[6], cgsb = args[7];
    g->gcggb = (cggb + Cgdo + Cgso + Cgbo) * ag0;
    g->gcgdb = (cgdb - Cgdo) * ag0;
    g->gcgsb = (cgsb - Cgso) * ag0;
    g->gcbgb = (cbgb - Cgbo) * ag0;
    g->gcbdb = (cbdb - Cbd) * ag0;
    g->gcbsb = (cbsb - Cbs) * ag0;
    g->gcdgb = (cdgb - Cgdo) * ag0;
    g->gcddb = (cddb + Cbd + Cgdo) * ag0;
    g->gcdsb = cdsb * ag0;
    g->gcsgb = -(cggb + cbgb + cdgb + Cgso) * ag0;
    g->gcsdb = -(cgdb + cbdb + cddb) * ag0;
    g->gcssb = (Cbs + Cgso - (cgsb + cbsb + cdsb)) * ag0;
    const Real qgd = Cgdo * vgd, qgs = Cgso * vgs, qgb = Cgbo * vgb;
    *qGate += qgd + qgs + qgb;
    *qBulk -= qgb;
    *qDrain -= qgd;
    *qSource = -(*qGate + *qBulk + *qDrain);
}

}  // namespace SPICE_NS
