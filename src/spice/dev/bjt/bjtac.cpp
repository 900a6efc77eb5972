// Bipolar transistor convergence test, truncation, AC load, complex terminal currents and
// noise.
#include "spice/precision.h"

#include <limits>

#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktterr.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace SPICE_NS {

namespace {

// The tolerance is relative to the larger magnitude plus an absolute floor, which decides for
// currents near zero. With 0.01 and 1e-9, the values 1 mA and 1.02 mA differ, since 2e-5 exceeds
// about 1.02e-5.
bool Differ(Real a, Real b, Real rel, Real abs) {
    return std::fabs(b - a) > rel * std::max(std::fabs(a), std::fabs(b)) + abs;
}

// The admittances of the AC load of one instance.
struct sBJTac {
    // Names starting with x are imaginary parts, the others are conductances; gm and xgm together
    // form the complex transconductance.
    Real gpi, gmu, gm, go, gx, xgm, xcbe, xcbc, xcbx, xcsub, xcsubx, xgeqcb, gepr, gcpr;
    Real xI, xX;
};

// The small-signal values kept by the instance are combined with the present angular frequency, so
// the result holds for one frequency point. Both the AC load and the terminal currents go through
// here, which keeps the reported currents consistent with the equations that were solved.
sBJTac Admittances(const sCKTcircuit* ckt, const sBJTmodel* m, const sBJTinstance* q) {
    const Real w = ckt->CKTomega, M = q->BJTm;
    const Real* s0 = ckt->CKTstates[0];
    const int st = q->GENstate;
    sBJTac a{};
    a.gpi = q->BJTgpi;
    a.gmu = q->BJTgmu;
    a.gm = q->BJTgm;
    a.go = q->BJTgo;
    a.gx = q->BJTgx;
    const Real td = m->BJTexcessPhaseFactor;
    if (td != 0.0) {
        const Real arg = td * w;
        // The excess phase turns gm + go by the angle -arg, and go is then taken off again because
        // it is loaded separately. With go = 0, gm = 0.04 and arg = 0.1, the real part becomes
        // about 0.0398 and the imaginary part about -0.00399.
        const Real gmo = a.gm + a.go;
        a.xgm = -std::sin(arg) * gmo;
        a.gm = std::cos(arg) * gmo - a.go;
    }
    // These state slots hold capacitances at this point; times the angular frequency and the
    // multiplier they become susceptances.
    a.xcbe = s0[st + BJTcqbe] * w * M;
    a.xcbc = s0[st + BJTcqbc] * w * M;
    a.xcbx = s0[st + BJTcqbx] * w * M;
    a.xcsub = s0[st + BJTcqsub] * w * M;
    a.xcsubx = s0[st + BJTcqsubx] * w * M;
    a.xgeqcb = s0[st + BJTcexbc] * w * M;
    a.xgm *= M;
    a.gepr = q->BJTtInvRE * q->BJTarea * M;
    a.gcpr = q->BJTtInvRC * q->BJTarea * M;
    // Unless both parameters are set, xI and xX keep the zero from the initialisation.
    if (m->BJTrco != 0.0 && m->BJTqco != 0.0) {
        a.xI = M * s0[st + BJTcqepiI] * w;
        a.xX = M * s0[st + BJTcqepiX] * w;
    }
    return a;
}

// Complex node difference.
struct sCx {
    Real r, i;
};
// The real part of the solution is read from CKTrhsOld and the imaginary part from CKTirhs; a
// positive result means that p is above n.
sCx Diff(const sCKTcircuit* ckt, int p, int n) {
    return {ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n], ckt->CKTirhs[p] - ckt->CKTirhs[n]};
}
// (g + j b) u
sCx Mul(Real g, Real b, sCx u) { return {g * u.r - b * u.i, g * u.i + b * u.r}; }
void Acc(sCx& to, sCx v) {
    to.r += v.r;
    to.i += v.i;
}

// The substrate current without the parasitic PNP's collector current.
sCx CplxIsOwn(sCKTcircuit* ckt, const sBJTmodel* m, const sBJTinstance* q, const sBJTac& a) {
    const int s = q->subst(), xs = BJTsubNode(m, q);
    // Counted as flowing from the substrate terminal into the device.
    sCx I = Mul(q->BJTgS, a.xcsub, Diff(ckt, s, xs));
    if (m->BJTxcjsUsed) Acc(I, Mul(0.0, a.xcsubx, Diff(ckt, s, q->col())));
    return I;
}

// Here the parasitic transistor's collector current is included. CplxIc uses CplxIsOwn instead and
// adds the parasitic base current itself.
sCx CplxIs(sCKTcircuit* ckt, const sBJTmodel* m, const sBJTinstance* q, const sBJTac& a) {
    sCx I = CplxIsOwn(ckt, m, q, a);
    if (q->BJTpnp) {
        const sIFcomplex c = PP_cplxIc(ckt, q->BJTpnp);
        Acc(I, {c.real, c.imag});
    }
    return I;
}

sCx CplxIe(sCKTcircuit* ckt, const sBJTinstance* q, const sBJTac& a) {
    const int e = q->emit(), ep = q->emitPrime(), bp = q->basePrime(), ci = q->colInt();
    // With an emitter resistance the whole terminal current passes through it, so the drop across
    // it is enough. Without one, the contributions of the internal branches have to be added up.
    if (q->BJTgepr != 0.0) return Mul(q->BJTgepr, 0.0, Diff(ckt, e, ep));
    sCx I = Mul(a.gpi + a.gm, a.xcbe + a.xgm, Diff(ckt, ep, bp));
    Acc(I, Mul(a.go, 0.0, Diff(ckt, ep, ci)));
    // This term is driven by the base-collector voltage but flows in the emitter; it matches the
    // xgeqcb entries that BJTacLoad puts into the emitter row.
    Acc(I, Mul(0.0, a.xgeqcb, Diff(ckt, ci, bp)));
    return I;
}

sCx CplxIc(sCKTcircuit* ckt, const sBJTmodel* m, const sBJTinstance* q, const sBJTac& a) {
    const int c = q->col(), b = q->base(), cp = q->colPrime(), ci = q->colInt(),
              bp = q->basePrime(), ep = q->emitPrime(), s = q->subst();
    sCx I{0.0, 0.0};
    // The collector resistance carries the current of the internal nodes. Branches attached
    // directly to the outer collector bypass it and are added separately, each under the same
    // condition that places it there in the load.
    if (q->BJTtInvRC != 0.0) {
        I = Mul(a.gcpr, 0.0, Diff(ckt, c, cp));
        if (m->BJTxcjc2Used) Acc(I, Mul(0.0, a.xcbx, Diff(ckt, c, b)));
        if (m->BJTxcjsUsed) Acc(I, Mul(0.0, a.xcsubx, Diff(ckt, c, s)));
        if (!m->BJTlateral && m->BJTextsub == 2) {
            const sCx is = CplxIsOwn(ckt, m, q, a);
            // CplxIsOwn counts the current into the substrate terminal, and what enters there
            // leaves through the collector, hence the minus sign.
            I.r -= is.r;
            I.i -= is.i;
        }
        return I;
    }
    Acc(I, Mul(a.gmu, a.xcbc, Diff(ckt, ci, bp)));
    Acc(I, Mul(a.go, 0.0, Diff(ckt, ci, ep)));
    Acc(I, Mul(a.gm, a.xgm, Diff(ckt, bp, ep)));
    Acc(I, Mul(0.0, a.xcbx, Diff(ckt, BJTcbxNode(m, q), b)));
    // In a lateral device the substrate junction connects to the base, so its current is no part
    // of the collector's.
    if (!m->BJTlateral) {
        const sCx is = CplxIsOwn(ckt, m, q, a);
        I.r -= is.r;
        I.i -= is.i;
    }
    if (m->BJTrco != 0.0 && m->BJTqco != 0.0) {
        // The two charges sit between the base and either end of the epitaxial region; both lead
        // to the collector side.
        Acc(I, Mul(0.0, a.xI, Diff(ckt, ci, bp)));
        Acc(I, Mul(0.0, a.xX, Diff(ckt, cp, bp)));
    }
    if (q->BJTtBVCBO > 0.0) {
        // Avalanche current depends on the base-emitter and the collector-base voltage; the same
        // two derivatives are loaded into the collector row by BJTacLoad.
        Acc(I, Mul(q->BJTgA, 0.0, Diff(ckt, bp, ep)));
        Acc(I, Mul(q->BJTdA, 0.0, Diff(ckt, ci, bp)));
    }
    if (q->BJTpnp) {
        const sIFcomplex b = PP_cplxIb(ckt, q->BJTpnp);
        Acc(I, {b.real, b.imag});
    }
    return I;
}

}  // namespace

// The order is that of the array v in BJTnoise: index 6 must stay the substrate entry, which is
// left out for devices without one, and the last entry goes with the total.
const char* const BJTnoises[8] = {".rc", ".rb", ".re", ".sic", ".sib", ".fib", ".sub", ""};

[[gnu::flatten]] void BJTconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads), slot = ts->index % n;
    // The limits are looser than the circuit's own: with a reltol of 1e-3 and an abstol of 1e-12,
    // the test works with 1e-2 and 1e-9.
    const Real rel = 10.0 * ckt->CKTreltol, abs = 1000.0 * ckt->CKTabstol;
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    const bool dc = ckt->CKTmode & MODEDC, fixed = ckt->CKTmode & INITFIX;
    // Behind a series resistance the terminal currents are those of the resistance on the
    // two solutions, and each solution makes them what the rest of the circuit carries: where
    // that is a node held by picosiemens, both carry its picoamperes while the junctions'
    // own currents, the last load's carried by their linearisation to the new solution,
    // still move by all of themselves (a forward junction approached from above falls by a
    // thermal voltage a step). A DC point also holds those currents where the load put them,
    // as it does for a transistor without series resistances.
    auto junctionsMoved = [&](const sBJTinstance* q) {
        const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
        const Real P = m->BJTtype, M = q->BJTm;
        const int st = q->GENstate, bp = q->basePrime(), ep = q->emitPrime(),
                  ci = q->colInt();
        // The change is measured from the junction voltage at which the last load linearised the
        // device, in the device's polarity, so NPN and PNP share the formulas.
        const Real dvbe = P * (x[bp] - x[ep]) - s0[st + BJTvbe];
        const Real dvbc = P * (x[bp] - x[ci]) - s0[st + BJTvbc];
        const Real cc = M * q->BJTcc, cb = M * q->BJTcb;
        // This is gm dvbe + go (dvbe - dvbc) - gmu dvbc with the terms collected. The stored
        // currents are per device and are multiplied by M before the step is added.
        const Real cchat = cc + (q->BJTgm + q->BJTgo) * dvbe - (q->BJTgo + q->BJTgmu) * dvbc;
        const Real cbhat = cb + q->BJTgpi * dvbe + q->BJTgmu * dvbc;
        // The rounding of the internal node voltages (8 units of their last place) moves the
        // predictions by their conductances times that: a junction pair of siemens whose
        // currents nearly cancel scatters so far and no further.
        const Real ulp = 8.0 * std::numeric_limits<Real>::epsilon() *
                         std::max({std::fabs(x[bp]), std::fabs(x[ep]), std::fabs(x[ci])});
        const Real gc = std::fabs(q->BJTgm) + std::fabs(q->BJTgo) + std::fabs(q->BJTgmu);
        const Real gb = std::fabs(q->BJTgpi) + std::fabs(q->BJTgmu);
        return Differ(cchat, cc, rel, abs + ulp * gc) || Differ(cbhat, cb, rel, abs + ulp * gb);
    };
    // The terminal currents of the two solutions are compared first and the junction prediction
    // last. A failure is counted, the device is remembered for messages, and the true result ends
    // the walk, since one failing device is enough to need another iteration.
    auto fails = [&](sGENinstance* gi) {
        auto* q = static_cast<sBJTinstance*>(gi);
        // Not where the load holds a transistor marked off at zero.
        const bool junctions = dc && (q->BJTtInvRC != 0.0 || q->BJTgx != 0.0) &&
                               !(fixed && (q->BJTflags & BJT_OFF));
        if (!Differ(BJTcollectorCurrent(ckt, q, ckt->CKTrhs),
                    BJTcollectorCurrent(ckt, q, ckt->CKTrhsOld), rel, abs) &&
            !Differ(BJTbaseCurrent(ckt, q, ckt->CKTrhs), BJTbaseCurrent(ckt, q, ckt->CKTrhsOld),
                    rel, abs) &&
            !(junctions && junctionsMoved(q)))
            return false;
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = q;
        return true;
    };
    // Each model's instances in list order, from the index when it describes the list.
    const sQZinstanceIndex* ix = QZindexOf(models);
    size_t mi = 0;
    for (sGENmodel* m = models; m; m = m->GENnextModel, mi++)
        if (QZtestSlotInstances(ix, mi, m, slot, n, ckt->CKTnoncon, fails)) return;
}

// The pass reads the tolerances and the step history once and takes one root for the
// thread's whole run.
[[gnu::flatten]] void BJTtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // Tolerances and step history are fixed for the pass, so nothing may change them while the
    // instances are walked.
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    // Without a substrate capacitance every load leaves the substrate charge and its current
    // at zero, so at order 1 or 2 (whose history reaches back to the states of this run only)
    // that charge allows the same step in every such instance: the first one's stands for all
    // (a minimum does not change when a value comes again).
    const bool sameZeroSubstrate = pass.order <= 2;
    auto zeroSubstrate = [&](const sBJTinstance* q) {
        const sBJTscaled& k = q->BJTscaled;
        return sameZeroSubstrate && k.valid && (k.plain || k.czsub == 0.0);
    };
    bool zeroSubstrateTaken = false;
    QZforSlotInstances<sBJTinstance>(models, ts, QZstride(NtruncThreads), [&](sBJTinstance* q) {
        const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
        const int st = q->GENstate;
        least.Add(st + BJTqbe);
        least.Add(st + BJTqbc);
        const bool zero = zeroSubstrate(q);
        // An instance with a real substrate charge is added every time; among those whose charge
        // stays zero, the first one is enough.
        if (!zero || !zeroSubstrateTaken) least.Add(st + BJTqsub);
        zeroSubstrateTaken = zeroSubstrateTaken || zero;
        if (m->BJTrco != 0.0 && m->BJTqco != 0.0) {
            least.Add(st + BJTqepiI);
            least.Add(st + BJTqepiX);
        }
        // Optional charges are tested under the model condition that makes them exist.
        if (m->BJTxcjsUsed) least.Add(st + BJTqsubx);
    });
    // The minimum over all the charges added is completed here, so this must come after the walk.
    least.Finish();
}

void BJTacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* s0 = ckt->CKTstates[0];
    const Real gmin = ckt->CKTgmin;
    for (auto* m = static_cast<sBJTmodel*>(models); m;
         m = static_cast<sBJTmodel*>(m->GENnextModel))
        for (auto* q = static_cast<sBJTinstance*>(m->GENinstances); q;
             q = static_cast<sBJTinstance*>(q->GENnextInstance)) {
            // All the values of one instance are worked out before anything is loaded. ACadd
            // accumulates, and several entries below hit the same element, so the order of the
            // groups does not matter but each must be added exactly once.
            const sBJTac a = Admittances(ckt, m, q);
            const int st = q->GENstate;
            if (a.gcpr != 0.0) {
                ACadd(q->BJTccPtr, a.gcpr);
                ACadd(q->BJTcpcpPtr, a.gcpr);
                ACadd(q->BJTcpcPtr, -a.gcpr);
                ACadd(q->BJTccpPtr, -a.gcpr);
            }
            if (m->BJTrco != 0.0) {
                // The gmin across the epitaxial region keeps the two collector nodes connected
                // when the derivatives below vanish.
                ACadd(q->BJTcpcpPtr, gmin);
                ACadd(q->BJTciciPtr, gmin);
                ACadd(q->BJTcicpPtr, -gmin);
                ACadd(q->BJTcpciPtr, -gmin);
                // The epitaxial current flows from the outer to the inner collector node and
                // depends on base minus outer and base minus inner voltage. Its row at the outer
                // node therefore reads gX + gI for the base, -gX and -gI for the two collector
                // nodes; the inner row is the negative.
                const Real gX = q->BJTm * s0[st + BJTdIepiDvbcx];
                const Real gI = q->BJTm * s0[st + BJTdIepiDvbc];
                ACadd(q->BJTcpbpPtr, gX + gI);
                ACadd(q->BJTcpcpPtr, -gX);
                ACadd(q->BJTcibpPtr, -gX - gI);
                ACadd(q->BJTcicpPtr, gX);
                ACadd(q->BJTcpciPtr, -gI);
                ACadd(q->BJTciciPtr, gI);
                if (m->BJTqco != 0.0) {
                    // Each charge is a capacitance between the base and one end of the region,
                    // four entries apiece.
                    ACadd(q->BJTciciPtr, 0.0, a.xI);
                    ACadd(q->BJTbpbpPtr, 0.0, a.xI);
                    ACadd(q->BJTcibpPtr, 0.0, -a.xI);
                    ACadd(q->BJTbpciPtr, 0.0, -a.xI);
                    ACadd(q->BJTcpcpPtr, 0.0, a.xX);
                    ACadd(q->BJTbpbpPtr, 0.0, a.xX);
                    ACadd(q->BJTcpbpPtr, 0.0, -a.xX);
                    ACadd(q->BJTbpcpPtr, 0.0, -a.xX);
                }
            }
            // The overlap capacitance between B and Cbx.
            Real* cbxcbx = m->BJTxcjc2Used ? q->BJTccPtr : q->BJTciciPtr;
            Real* bcbx = m->BJTxcjc2Used ? q->BJTbcPtr : q->BJTbciPtr;
            Real* cbxb = m->BJTxcjc2Used ? q->BJTcbPtr : q->BJTcibPtr;
            // Three of the four entries of this capacitance are made here; the fourth, on the
            // diagonal of the base terminal, is added along with gx below.
            if (a.xcbx != 0.0) {
                ACadd(cbxcbx, 0.0, a.xcbx);
                ACadd(bcbx, 0.0, -a.xcbx);
                ACadd(cbxb, 0.0, -a.xcbx);
            }
            ACadd(q->BJTbbPtr, a.gx, a.xcbx);
            ACadd(q->BJTeePtr, a.gepr);
            // In each of the internal rows the entries add up to zero over the columns, as current
            // depends on voltage differences alone. For the inner collector: (gmu + go) + (gm -
            // gmu) + (-go - gm) = 0. A new term needs its counterpart in the same row.
            ACadd(q->BJTciciPtr, a.gmu + a.go, a.xcbc);
            ACadd(q->BJTbpbpPtr, a.gmu + a.gx + a.gpi, a.xgeqcb + a.xcbc + a.xcbe);
            ACadd(q->BJTepepPtr, a.go + a.gpi + a.gepr + a.gm, a.xgm + a.xcbe);
            ACadd(q->BJTbbpPtr, -a.gx);
            ACadd(q->BJTeepPtr, -a.gepr);
            ACadd(q->BJTcibpPtr, a.gm - a.gmu, a.xgm - a.xcbc);
            ACadd(q->BJTciepPtr, -a.go - a.gm, -a.xgm);
            ACadd(q->BJTbpbPtr, -a.gx);
            ACadd(q->BJTbpciPtr, -a.gmu, -a.xcbc - a.xgeqcb);
            ACadd(q->BJTbpepPtr, -a.gpi, -a.xcbe);
            ACadd(q->BJTepePtr, -a.gepr);
            ACadd(q->BJTepciPtr, -a.go, a.xgeqcb);
            ACadd(q->BJTepbpPtr, -a.gm - a.gpi, -a.xgm - a.xcbe - a.xgeqcb);
            // The substrate.
            const Real gS = q->BJTgS;
            // A vertical device has its substrate junction at the node x. A lateral one has it at
            // the internal base, so its entries go to other elements.
            if (!m->BJTlateral) {
                ACadd(q->BJTssPtr, gS, a.xcsub);
                ACadd(q->BJTxxPtr, gS, a.xcsub);
                ACadd(q->BJTxsPtr, -gS, -a.xcsub);
                ACadd(q->BJTsxPtr, -gS, -a.xcsub);
                if (m->BJTxcjsUsed) {
                    ACadd(q->BJTssPtr, 0.0, a.xcsubx);
                    ACadd(q->BJTccPtr, 0.0, a.xcsubx);
                    ACadd(q->BJTcsPtr, 0.0, -a.xcsubx);
                    ACadd(q->BJTscPtr, 0.0, -a.xcsubx);
                }
            } else {
                ACadd(q->BJTbpbpPtr, gS, a.xcsub);
                ACadd(q->BJTssPtr, gS, a.xcsub);
                ACadd(q->BJTbpsPtr, -gS, -a.xcsub);
                ACadd(q->BJTsbpPtr, -gS, -a.xcsub);
            }
            // Avalanche.
            if (q->BJTtBVCBO > 0.0) {
                const Real gA = q->BJTgA, dA = q->BJTdA;
                // The avalanche current flows from the inner collector to the internal base, so
                // the base row repeats the collector row with opposite signs and the emitter row
                // is untouched.
                ACadd(q->BJTcibpPtr, gA - dA);
                ACadd(q->BJTciepPtr, -gA);
                ACadd(q->BJTbpbpPtr, dA - gA);
                ACadd(q->BJTbpepPtr, gA);
                ACadd(q->BJTciciPtr, dA);
                ACadd(q->BJTbpciPtr, -dA);
            }
            // The parasitic transistor is a part of this one and is loaded with it.
            if (q->BJTpnp) PPacLoad(q->BJTpnp);
        }
}

namespace {

sIFcomplex Out(sCx v) { return {v.r, v.i}; }

}  // namespace

sIFcomplex BJT_cplxIe(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* q = static_cast<const sBJTinstance*>(inst);
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    return Out(CplxIe(ckt, q, Admittances(ckt, m, q)));
}

sIFcomplex BJT_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* q = static_cast<const sBJTinstance*>(inst);
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    return Out(CplxIs(ckt, m, q, Admittances(ckt, m, q)));
}

sIFcomplex BJT_cplxIc(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* q = static_cast<const sBJTinstance*>(inst);
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    return Out(CplxIc(ckt, m, q, Admittances(ckt, m, q)));
}

sIFcomplex BJT_cplxIb(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* q = static_cast<const sBJTinstance*>(inst);
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    const sBJTac a = Admittances(ckt, m, q);
    const sCx e = CplxIe(ckt, q, a), c = CplxIc(ckt, m, q, a), s = CplxIs(ckt, m, q, a);
    // The four terminal currents add up to zero, so the base current is the negative sum of the
    // others. CplxIs is needed here, as it contains the parasitic transistor's share.
    return {-(e.r + c.r + s.r), -(e.i + c.i + s.i)};
}

// Mode 1 registers the names of the sources and mode 2 computes their contributions; other modes
// do nothing here. Both passes must visit devices and sources in the same order and with the same
// omissions, because the outputs are added without a name.
int BJTnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    for (auto* m = static_cast<sBJTmodel*>(models); m;
         m = static_cast<sBJTmodel*>(m->GENnextModel)) {
        if (m->given(BJT_MOD_NOISELESS)) continue;
        for (auto* q = static_cast<sBJTinstance*>(m->GENinstances); q;
             q = static_cast<sBJTinstance*>(q->GENnextInstance)) {
            // This condition decides in both modes whether the substrate entry exists.
            const bool hasSub = q->BJTm != 0.0 && (m->BJTiss != 0.0 || q->BJTpnp);
            if (mode == 1) {
                for (const char* suffix : BJTnoises) {
                    if (!hasSub && std::string(suffix) == ".sub") continue;
                    NOISEaddInstanceSource(data, q->GENname, suffix);
                }
                continue;
            }
            if (mode != 2) continue;
            const Real T = q->BJTtemp, f = NOISEfrequency(data), A = q->BJTarea;
            const Real M = q->BJTm, gmin = ckt->CKTgmin;
            const int c = q->col(), b = q->base(), e = q->emit(), s = q->subst();
            const int ci = q->colInt(), bp = q->basePrime(), ep = q->emitPrime(),
                      cp = q->colPrime();
            // The base conductance of one device (the kept value carries m).
            const Real gx = M != 0.0 ? q->BJTgx / M : 0.0;
            Real v[8];
            v[0] = NevalThermNoise(ckt, cp, c, q->BJTtInvRC * A, T);
            v[1] = NevalThermNoise(ckt, bp, b, gx, T);
            v[2] = NevalThermNoise(ckt, ep, e, q->BJTtInvRE * A, T);
            // The collector and base junction sources are each the sum of the shot noise of the
            // operating current, that of a saturation current and the thermal noise of gmin, added
            // as powers because they are independent.
            v[3] = NevalShotNoise(ckt, ci, ep, q->BJTcc) +
                   NevalShotNoise(ckt, bp, ci, 2.0 * q->BJTtIBC * A / m->BJTnr) +
                   NevalThermNoise(ckt, bp, ci, gmin, T);
            v[4] = NevalShotNoise(ckt, bp, ep, q->BJTcb) +
                   NevalShotNoise(ckt, bp, ep, q->BJTtIBE * A / m->BJTnf) +
                   NevalThermNoise(ckt, bp, ep, gmin, T);
            // Flicker noise falls with the frequency and follows the base current; the magnitude
            // is taken because the current may be negative and the exponent fractional.
            v[5] = m->BJTkf * std::pow(std::fabs(q->BJTcb), m->BJTaf) / f *
                   NTransconductance(ckt, bp, ep);
            v[6] = 0.0;
            if (hasSub)
                v[6] = NevalShotNoise(ckt, s, BJTsubNode(m, q), q->BJTisub) +
                       (q->BJTpnp ? PPnoise(ckt, m, q->BJTpnp, f) : 0.0);
            v[7] = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6];
            // The values so far are for one device. M parallel devices are uncorrelated, so their
            // densities add, and scaling the total with the others keeps it equal to their sum.
            for (Real& x : v) x *= M;
            *totalDensity += v[7];
            for (int i = 0; i < 8; i++) {
                if (i == 6 && !hasSub) continue;
                // Outputs are amplitudes, hence the root, while the sum over all devices is kept
                // in squared units, where adding is correct.
                NOISEaddOutput(data, std::sqrt(v[i]));
            }
        }
    }
    return 0;
}

}  // namespace SPICE_NS
