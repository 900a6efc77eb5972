// Vertical power MOSFET convergence test, truncation, AC load, terminal currents, the
// "VDMOSFET Transistors" table, initial conditions, clearing of off and destroy.
#include "spice/precision.h"

#include "spice/ckt/cktop.h"
#include "spice/ckt/cktpt.h"
#include "spice/ckt/opprint.h"
#include "spice/dev/vdmos/vdmosdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// An unchecked downcast; the callers below rely on being handed an instance of this device type.
const sVDMOS1instance* As(const sGENinstance* i) { return static_cast<const sVDMOS1instance*>(i); }
const sVDMOS1model* ModelOf(const sVDMOS1instance* h) {
    return static_cast<const sVDMOS1model*>(h->GENmodPtr);
}

// The device slot is compared with VDMOS1info before the list head is cast, so a slot held by
// another device gives null, as does a null circuit. Callers treat null as an empty list.
sVDMOS1model* Models(const sCKTcircuit* ckt) {
    if (!ckt || DEVices[DEV_VDMOS1] != &VDMOS1info) return nullptr;
    return static_cast<sVDMOS1model*>(ckt->CKThead[DEV_VDMOS1]);
}

bool Differ(Real a, Real b, Real rel, Real abs) {
    return std::fabs(a - b) > rel * std::max(std::fabs(a), std::fabs(b)) + abs;
}

// A matrix element is a pair, real part first and imaginary part second. The values are added, not
// assigned, because several stamps land on one element, above all when an internal node coincides
// with its terminal.
void Add(Real* e, Real g, Real b = 0.0) {
    e[0] += g;
    e[1] += b;
}

// The gate charge currents of a state slot: outside a transient the slot may hold what the
// small-signal initialisation left there (a capacitance), which is no current.
Real ChargeCurrent(const sCKTcircuit* ckt, const sVDMOS1instance* h, int slot) {
    return (ckt->CKTmode & MODETRAN) ? ckt->CKTstates[0][h->GENstate + slot] : 0.0;
}

// The current from the drain into the body diode's branch.
Real BodyCurrent(const sCKTcircuit* ckt, const sVDMOS1instance* h, const Real* v) {
    // Without rb, bodyInt is the drain node itself and the voltage difference would be zero, so
    // the current comes from the state instead, with its sign turned. The resistor branch is
    // scaled by h->m, while the state is taken as it stands.
    if (h->gbr != 0.0) return h->gbr * (v[h->drain()] - v[h->bodyInt]) * h->m;
    return -ckt->CKTstates[0][h->GENstate + VDMOSibody];
}

struct Cplx {
    Real re, im;
};

// V(p) - V(q) of the AC solution.
Cplx Diff(const sCKTcircuit* ckt, int p, int q) {
    return {ckt->CKTrhsOld[p] - ckt->CKTrhsOld[q], ckt->CKTirhs[p] - ckt->CKTirhs[q]};
}

// (g + j b) u.
Cplx Mul(Real g, Real b, Cplx u) { return {g * u.re - b * u.im, g * u.im + b * u.re}; }
Cplx Sum(Cplx a, Cplx b) { return {a.re + b.re, a.im + b.im}; }

}  // namespace

// Predicts the drain current at the new node voltages from the last linearisation and flags the
// circuit when the prediction, or the body junction current, has moved too far. It reads the new
// solution in CKTrhs, not CKTrhsOld.
void VDMOS1convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    const Real rel = ckt->CKTreltol, abs = ckt->CKTabstol;
    for (auto* m = static_cast<sVDMOS1model*>(models); m;
         m = static_cast<sVDMOS1model*>(m->GENnextModel)) {
        int pos = 0;
        for (auto* gi = m->GENinstances; gi; gi = gi->GENnextInstance, pos++) {
            // Shares the instances out among threads by position: with n = 4, index 1 takes
            // positions 1, 5, 9 and so on. pos starts again at 0 for each model and also counts
            // instances skipped below, so the shares do not depend on their values.
            if (pos % n != ts->index % n) continue;
            // One failure is enough to require another iteration, so the rest of the work is
            // dropped once the flag is up.
            if (ckt->CKTnoncon != 0) return;
            auto* h = static_cast<sVDMOS1instance*>(gi);
            // VDMOS1setup gives an instance with m = 0 no states, so this test has to come before
            // GENstate is used.
            if (h->m == 0.0) continue;
            const Real* x = ckt->CKTrhs;
            const Real* s0 = ckt->CKTstates[0] + h->GENstate;
            // Multiplying by type brings the voltages into the same n-channel sense as the stored
            // ones they are compared with.
            const Real vgs = m->type * (x[h->gateInt] - x[h->sourceInt]);
            const Real vds = m->type * (x[h->drainInt] - x[h->sourceInt]);
            const Real dvgs = vgs - s0[VDMOSvgs], dvds = vds - s0[VDMOSvds];
            const Real dvgd = (vgs - vds) - (s0[VDMOSvgs] - s0[VDMOSvds]);
            // First-order estimate. In forward mode, cdrain = 1, gm = 2, gds = 0.1, dvgs = 0.01
            // and dvds = 0.1 give 1 + 0.02 + 0.01 = 1.03. In reverse mode drain and source swap
            // roles, so the gate-drain change controls the current and the gm term changes sign.
            const Real chat = h->mosMode >= 0 ? h->cdrain + h->gm * dvgs + h->gds * dvds
                                              : h->cdrain - h->gm * dvgd + h->gds * dvds;
            if (Differ(chat, h->cdrain, rel, abs) ||
                Differ(h->ibodyJunction, s0[VDMOSibodyOld], rel, abs)) {
                // Raises the shared flag and records the instance as the trouble spot before
                // leaving the whole list.
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = h;
                return;
            }
        }
    }
}

// Lets the charge states limit the next time step. The limit goes to the thread's own stepLimit,
// so threads do not write to a common value here.
void VDMOS1trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sVDMOS1instance>(models, ts, QZstride(NtruncThreads),
                                        [&](sVDMOS1instance* h) {
                                            if (h->m == 0.0) return;
                                            CKTterr(h->GENstate + VDMOSqgs, ckt, &ts->stepLimit);
                                            CKTterr(h->GENstate + VDMOSqbody, ckt, &ts->stepLimit);
                                            // The gate-drain charge takes part just when the model
                                            // has a cgdmax; CheckModel likewise demands a valid a
                                            // in that case alone.
                                            if (ModelOf(h)->cgdmax != 0.0)
                                                CKTterr(h->GENstate + VDMOSqgd, ckt,
                                                        &ts->stepLimit);
                                        });
}

// Stamps the small-signal admittances at CKTomega. It computes no device equations: gm, gds,
// mosMode and the capacitances in the states must already hold the operating point.
void VDMOS1acLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sVDMOS1model*>(models); m;
         m = static_cast<sVDMOS1model*>(m->GENnextModel))
        for (auto* h = static_cast<sVDMOS1instance*>(m->GENinstances); h;
             h = static_cast<sVDMOS1instance*>(h->GENnextInstance)) {
            if (h->m == 0.0) continue;
            // xn and xr are a one-hot switch for the channel direction. A mosMode of 0 or above
            // gives xn = 1 and xr = 0, and a negative one the reverse, so the stamps below need no
            // branches.
            const Real mult = h->m, xr = h->mosMode < 0 ? 1.0 : 0.0, xn = 1.0 - xr;
            const int st = h->GENstate;
            // The slot VDMOScqgd is read as a capacitance here, whereas in a transient
            // ChargeCurrent reads it as a current. The gate-source capacitance is the fixed cgsT.
            const Real bgs = w * h->cgsT * mult, bgd = w * s0[st + VDMOScqgd] * mult;
            Add(h->GiGiPtr, 0.0, bgs + bgd);
            Add(h->DiDiPtr, 0.0, bgd);
            Add(h->SiSiPtr, 0.0, bgs);
            Add(h->GiDiPtr, 0.0, -bgd);
            Add(h->DiGiPtr, 0.0, -bgd);
            Add(h->GiSiPtr, 0.0, -bgs);
            Add(h->SiGiPtr, 0.0, -bgs);
            const Real gdr = h->gdr * mult, gsr = h->gsr * mult, gm = h->gm * mult,
                       gds = h->gds * mult;
            Add(h->DdPtr, gdr);
            Add(h->SsPtr, gsr);
            // The gm term sits on the diagonal of whichever internal node acts as the source. In
            // both modes the drain row sums to zero: reversed, gdr + gds + gm - gm - gds - gdr =
            // 0.
            Add(h->DiDiPtr, gdr + gds + xr * gm);
            Add(h->SiSiPtr, gsr + gds + xn * gm);
            Add(h->DDiPtr, -gdr);
            Add(h->DiDPtr, -gdr);
            Add(h->SSiPtr, -gsr);
            Add(h->SiSPtr, -gsr);
            // The factor xn - xr is 1 forward and -1 in reverse, which turns the controlled
            // current round without a second set of stamps.
            Add(h->DiGiPtr, (xn - xr) * gm);
            Add(h->SiGiPtr, -(xn - xr) * gm);
            Add(h->DiSiPtr, -(xn * gm + gds));
            Add(h->SiDiPtr, -(xr * gm + gds));
            // The body diode lies between bodyInt and the external source, not sourceInt, so rs
            // carries none of its current. Its conductance and capacitance are used without mult,
            // unlike the channel's.
            const Real gb = s0[st + VDMOSgbody], bb = w * s0[st + VDMOScqbody];
            Add(h->BiBiPtr, gb, bb);
            Add(h->SsPtr, gb, bb);
            Add(h->SBiPtr, -gb, -bb);
            Add(h->BiSPtr, -gb, -bb);
            const Real gg = h->ggr * mult;
            // Without rg the internal gate is the gate node and ggr is 0, so there is no resistor
            // to stamp.
            if (gg != 0.0) {
                Add(h->GgPtr, gg);
                Add(h->GiGiPtr, gg);
                Add(h->GGiPtr, -gg);
                Add(h->GiGPtr, -gg);
            }
            const Real gbr = h->gbr * mult;
            // Same rule for rb, which joins the external drain to the body node and so bypasses
            // rd.
            if (gbr != 0.0) {
                Add(h->BiBiPtr, gbr);
                Add(h->DdPtr, gbr);
                Add(h->BiDPtr, -gbr);
                Add(h->DBiPtr, -gbr);
            }
            // The rds shunt lies across the internal drain and source, in parallel with gds, and
            // is kept separate because gds holds the channel's share.
            const Real gx = mult * m->gdsr;
            if (gx != 0.0) {
                Add(h->DiDiPtr, gx);
                Add(h->SiSiPtr, gx);
                Add(h->DiSiPtr, -gx);
                Add(h->SiDiPtr, -gx);
            }
        }
}

// Current into the drain: channel, gate-drain charge, rds shunt and body branch. cdrain is kept in
// the n-channel sense and needs type; the charge current is added without it. With VDMOS1_ig and
// VDMOS1_is the terms cancel in pairs, so the three sum to zero when ig is not forced to 0.
Real VDMOS1_id(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = As(inst);
    if (h->m == 0.0) return 0.0;
    const auto* m = ModelOf(h);
    const Real* v = ckt->CKTrhsOld;
    return h->m * (m->type * h->cdrain + ChargeCurrent(ckt, h, VDMOScqgd)) +
           VDMOS1shuntConductance(ckt, m, h) * (v[h->drainInt] - v[h->sourceInt]) +
           BodyCurrent(ckt, h, v);
}

// The gate-drain charge current enters with the opposite sign to the one in VDMOS1_id, since what
// flows in at one end leaves at the other.
Real VDMOS1_ig(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = As(inst);
    if (h->m == 0.0) return 0.0;
    if ((ckt->CKTcurrentAnalysis & 8) && (ckt->CKTmode & MODETRANOP)) return 0.0;
    return h->m * (ChargeCurrent(ckt, h, VDMOScqgs) - ChargeCurrent(ckt, h, VDMOScqgd));
}

// The negative of everything that leaves through the source, so the channel, shunt and body terms
// must stay the same as in VDMOS1_id, or the terminal currents no longer balance.
Real VDMOS1_is(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = As(inst);
    if (h->m == 0.0) return 0.0;
    const auto* m = ModelOf(h);
    const Real* v = ckt->CKTrhsOld;
    return -(h->m * (m->type * h->cdrain + ChargeCurrent(ckt, h, VDMOScqgs)) +
             VDMOS1shuntConductance(ckt, m, h) * (v[h->drainInt] - v[h->sourceInt]) +
             BodyCurrent(ckt, h, v));
}

// Taken between the outer nodes, so it includes the drops across rd and rs, and it is not
// multiplied by type.
Real VDMOS1_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[2]];
}

Real VDMOS1_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[1]] - ckt->CKTrhsOld[inst->GENnode[2]];
}

// AC current into the drain, rebuilt from the node solution with the same admittances that
// VDMOS1acLoad stamps. A change to one needs the same change in the other.
sIFcomplex VDMOS1_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    const auto* m = ModelOf(h);
    const Real w = ckt->CKTomega, mult = h->m;
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real xr = h->mosMode < 0 ? 1.0 : 0.0, xn = 1.0 - xr;
    const int d = h->drain(), s = h->source(), di = h->drainInt, si = h->sourceInt,
              gi = h->gateInt, bi = h->bodyInt;
    Cplx I;
    // With a drain resistor its voltage drop gives the whole channel-side current. Without one d
    // and di are the same node, the drop is zero, and the internal branches have to be summed
    // instead.
    if (h->gdr != 0.0) {
        I = Mul(mult * h->gdr, 0.0, Diff(ckt, d, di));
    } else {
        const Cplx vdsi = Diff(ckt, di, si);
        // The controlling voltage is taken against the node that acts as the source; xn - xr then
        // supplies the sign in the sum.
        const Cplx vctl = h->mosMode >= 0 ? Diff(ckt, gi, si) : Diff(ckt, gi, di);
        I = Sum(Sum(Mul(h->gds + m->gdsr, 0.0, vdsi), Mul((xn - xr) * h->gm, 0.0, vctl)),
                Mul(0.0, w * s0[VDMOScqgd], Diff(ckt, di, gi)));
        // The bracket is per unit device, including gdsr, and is scaled once here. The body
        // current B is added afterwards because its state values are not scaled by m.
        I = Mul(mult, 0.0, I);
    }
    const Cplx B = h->gbr != 0.0
                       ? Mul(mult * h->gbr, 0.0, Diff(ckt, d, bi))
                       : Mul(s0[VDMOSgbody], w * s0[VDMOScqbody], Diff(ckt, bi, s));
    I = Sum(I, B);
    return {I.re, I.im};
}

// Mirror image of VDMOS1_cplxId with node pairs reversed, so a positive result again flows into
// the device. The capacitive branch is gate-source here.
sIFcomplex VDMOS1_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    const auto* m = ModelOf(h);
    const Real w = ckt->CKTomega, mult = h->m;
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real xr = h->mosMode < 0 ? 1.0 : 0.0, xn = 1.0 - xr;
    const int d = h->drain(), s = h->source(), di = h->drainInt, si = h->sourceInt,
              gi = h->gateInt, bi = h->bodyInt;
    Cplx I;
    if (h->gsr != 0.0) {
        I = Mul(mult * h->gsr, 0.0, Diff(ckt, s, si));
    } else {
        const Cplx vsdi = Diff(ckt, si, di);
        const Cplx vctl = h->mosMode >= 0 ? Diff(ckt, si, gi) : Diff(ckt, di, gi);
        I = Sum(Sum(Mul(h->gds + m->gdsr, 0.0, vsdi), Mul((xn - xr) * h->gm, 0.0, vctl)),
                Mul(0.0, w * h->cgsT, Diff(ckt, si, gi)));
        I = Mul(mult, 0.0, I);
    }
    // The current through rb enters at the drain and leaves at the source, hence the minus sign on
    // the same node pair as in VDMOS1_cplxId.
    const Cplx B = h->gbr != 0.0
                       ? Mul(-mult * h->gbr, 0.0, Diff(ckt, d, bi))
                       : Mul(s0[VDMOSgbody], w * s0[VDMOScqbody], Diff(ckt, s, bi));
    I = Sum(I, B);
    return {I.re, I.im};
}

// Uses the gate resistor's drop when there is one, and otherwise the balance of the three
// terminals. Id = 1 + 0.2j and Is = -1 - 0.5j give Ig = 0.3j.
sIFcomplex VDMOS1_cplxIg(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    if (h->ggr != 0.0) {
        const Cplx I = Mul(h->m * h->ggr, 0.0, Diff(ckt, h->gate(), h->gateInt));
        return {I.re, I.im};
    }
    const sIFcomplex a = VDMOS1_cplxId(ckt, inst), b = VDMOS1_cplxIs(ckt, inst);
    return {-(a.real + b.real), -(a.imag + b.imag)};
}

void DumpVDMOS1opPoint(sCKTcircuit* ckt) {
    // The labels are matched to the values by position alone, so their order and the count of 11
    // must follow row below.
    static const char* const kLabels[] = {"Name:     ", "Model:    ", "Id:       ", "Vgs:      ",
                                          "Vds:      ", "Vth:      ", "Gm:       ", "Gds:      ",
                                          "Cgs:      ", "Cgd:      ", "Cbody:    "};
    sVDMOS1model* models = Models(ckt);
    if (!models) return;
    InitOpPoint("VDMOSFET Transistors", kLabels, 11);
    const Real* x = ckt->CKTrhsOld;
    const Real* s0 = ckt->CKTstates[0];
    for (sVDMOS1model* m = models; m; m = static_cast<sVDMOS1model*>(m->GENnextModel))
        for (auto* h = static_cast<sVDMOS1instance*>(m->GENinstances); h;
             h = static_cast<sVDMOS1instance*>(h->GENnextInstance)) {
            // An instance removed by m = 0 has no states: it is left out of the table.
            if (h->m == 0.0) continue;
            Real id = VDMOS1_id(ckt, h);
            Real vgs = x[h->gate()] - x[h->source()];
            Real vds = x[h->drain()] - x[h->source()];
            // gm, gds and the gate capacitances are multiplied by m to describe the whole device.
            // vth does not scale with m, and the body capacitance is taken from its state as it
            // stands.
            Real vth = h->vth, gm = h->m * h->gm, gds = h->m * h->gds, cgs = h->m * h->cgsT;
            Real cgd = h->m * s0[h->GENstate + VDMOScqgd];
            Real cbody = s0[h->GENstate + VDMOScqbody];
            void* row[11] = {h->GENname, m->GENmodName, &id,  &vgs, &vds,  &vth,
                             &gm,        &gds,          &cgs, &cgd, &cbody};
            DumpDeviceOpPoint(row);
        }
    // The null row is sent once after the loops, even when every instance was skipped.
    DumpDeviceOpPoint(nullptr);
}

// Fills in the initial conditions the user left open from the present solution. The given bits are
// not set here, so a later call takes fresh values, while values from the netlist stay.
void VDMOS1getic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sVDMOS1model*>(models); m;
         m = static_cast<sVDMOS1model*>(m->GENnextModel))
        for (auto* h = static_cast<sVDMOS1instance*>(m->GENinstances); h;
             h = static_cast<sVDMOS1instance*>(h->GENnextInstance)) {
            if (h->m == 0.0) continue;
            if (!(h->flags & VDMOS_ICVDS_GIVEN)) h->icvds = x[h->drain()] - x[h->source()];
            if (!(h->flags & VDMOS_ICVGS_GIVEN)) h->icvgs = x[h->gateInt] - x[h->source()];
        }
}

// The bit is tested before it is cleared, so the result tells whether any instance was still
// marked off; a second call in a row returns false.
bool VDMOS1clearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    for (sVDMOS1model* m = Models(ckt); m; m = static_cast<sVDMOS1model*>(m->GENnextModel))
        for (auto* h = static_cast<sVDMOS1instance*>(m->GENinstances); h;
             h = static_cast<sVDMOS1instance*>(h->GENnextInstance)) {
            if (h->flags & VDMOS_OFF) any = true;
            h->flags &= ~VDMOS_OFF;
        }
    return any;
}

void VDMOS1destroy(sGENmodel** models) { DEVdestroyModels(models, 3); }

}  // namespace SPICE_NS
