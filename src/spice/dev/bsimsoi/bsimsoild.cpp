// The threaded load of the BSIM-SOI family: the bias by analysis mode, the node, body and
// temperature limiting, the evaluation over dual numbers, the write-back of the bias and the
// stamps, queued in the thread's stamp cache.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoieval.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// The most entries one instance queues: the slot matrix and right-hand side in pairs, the
// series, gate and gmin conductances and the debug nodes.
constexpr int kMaxEntries = (kSOIslots * kSOIslots + kSOIslots) / 2 + 12 + kSOInumDebugNodes + 1;

// The junction voltages (type-signed, from the internal source) and node voltages of one
// evaluation.
struct sBias {
    Real vbs, vgs, vds, ves, vps, vges, vgms, delTemp;
    Real vg, vd, vs, vp, ve, vgge, vggm;
};

sBias TakeBias(const sCKTcircuit* ckt, const sB3SOImodel* m, sB3SOIinstance* h, int* check) {
    const long mode = ckt->CKTmode;
    const Real* x = ckt->CKTrhsOld;
    const Real type = m->type;
    const int st = h->GENstate;
    Real* s0 = ckt->CKTstates[0] + st;
    const Real* s1 = ckt->CKTstates[1] + st;
    const Real* s2 = ckt->CKTstates[2] + st;
    const sB3SOIsizeDependParam* p = h->pParam;
    sBias b{};
    auto nodes = [&] {
        b.vg = x[h->gNode];
        b.vd = x[h->dNodePrime()];
        b.vs = x[h->sNodePrime];
        b.vp = x[h->pNode()];
        b.ve = x[h->eNode()];
        b.vgge = x[h->gNodeExt()];
        b.vggm = x[h->gNodeMid];
    };
    auto fromState = [&](const Real* s) {
        b.vbs = h->given(SOII_vbsusr) ? h->vbsusr : s[SOIvbs];
        b.vgs = s[SOIvgs];
        b.vds = s[SOIvds];
        b.ves = s[SOIves];
        b.vps = s[SOIvps];
        b.delTemp = s[SOIdeltemp];
        b.vges = s[SOIvges];
        b.vgms = s[SOIvgms];
        nodes();
    };
    if (mode & INITSMSIG) {
        fromState(s0);
        return b;
    }
    if (mode & INITTRAN) {
        fromState(s1);
        return b;
    }
    if ((mode & INITJCT) && !h->off) {
        b.vds = type * h->icVDS;
        b.vgs = b.vges = b.vgms = type * h->icVGS;
        b.vbs = type * h->icVBS;
        b.ves = type * h->icVES;
        b.vps = type * h->icVPS;
        h->phi = p->phi;
        const bool uicOnly = (mode & MODEUIC) &&
                             !(mode & (MODETRAN | MODEAC | MODEDCOP | MODEDCTRANCURVE));
        if (!uicOnly && b.vds == 0.0 && b.vgs == 0.0 && b.vbs == 0.0) {
            b.vgs = b.vges = b.vgms = 0.1 * type + p->vth0;
            b.vds = b.vbs = b.ves = b.vps = 0.0;
        }
        return b;
    }
    if ((mode & (INITJCT | INITFIX)) && h->off) return b;

    if (mode & INITPRED) {
        const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
        for (int k = SOIvbs; k <= SOIdeltemp; k++) s0[k] = s1[k];
        for (int k = SOIvges; k <= SOIvggm; k++) s0[k] = s1[k];
        s0[SOIvbd] = s0[SOIvbs] - s0[SOIvds];
        auto pred = [&](int k) { return (1.0 + xfact) * s1[k] - xfact * s2[k]; };
        b.vbs = pred(SOIvbs);
        b.vgs = pred(SOIvgs);
        b.vds = pred(SOIvds);
        b.ves = pred(SOIves);
        b.vps = pred(SOIvps);
        b.vges = pred(SOIvges);
        b.vgms = pred(SOIvgms);
        b.ve = pred(SOIve);
        b.delTemp = pred(SOIdeltemp);
        b.vs = b.ve - type * b.ves;
        b.vg = b.vs + type * b.vgs;
        b.vd = b.vs + type * b.vds;
        b.vp = b.vs + type * b.vps;
        b.vgge = b.vs + type * b.vges;
        b.vggm = b.vs + type * b.vgms;
        if (h->selfHeat(m)) h->phi = 2.0 * h->vtm * std::log(p->nch / h->ni);
    } else {
        b.vg = B3SOIlimit(x[h->gNode], s0[SOIvg], 3.0, check);
        b.vd = B3SOIlimit(x[h->dNodePrime()], s0[SOIvd], 3.0, check);
        b.vs = B3SOIlimit(x[h->sNodePrime], s0[SOIvs], 3.0, check);
        b.vp = B3SOIlimit(x[h->pNode()], s0[SOIvp], 3.0, check);
        b.ve = B3SOIlimit(x[h->eNode()], s0[SOIve], 3.0, check);
        b.vgge = B3SOIlimit(x[h->gNodeExt()], s0[SOIvgge], 3.0, check);
        b.vggm = B3SOIlimit(x[h->gNodeMid], s0[SOIvggm], 3.0, check);
        b.delTemp = x[h->tempNode()];
        b.vbs = type * (x[h->bNode()] - x[h->sNodePrime]);
        b.vps = type * (b.vp - b.vs);
        b.vgs = type * (b.vg - b.vs);
        b.ves = type * (b.ve - b.vs);
        b.vds = type * (b.vd - b.vs);
        b.vges = type * (b.vgge - b.vs);
        b.vgms = type * (b.vggm - b.vs);
    }
    // The body against its reference of the side that acted as source.
    const Real ref = s0[SOIvds] >= 0.0 ? s0[SOIvbs] : s0[SOIvbd];
    if (b.vds >= 0.0) b.vbs = B3SOIlimit(b.vbs, ref, 0.2, check);
    else b.vbs = B3SOIlimit(b.vbs - b.vds, ref, 0.2, check) + b.vds;
    b.delTemp = B3SOIlimit(b.delTemp, s0[SOIdeltemp], 5.0, check);
    return b;
}

void LoadInstance(sCKTcircuit* ckt, const sB3SOImodel* m, sB3SOIinstance* h, sQZthreadState* ts) {
    QZmakeRoom(ts, kMaxEntries);
    const long mode = ckt->CKTmode;
    int check = 0;
    const sBias b = TakeBias(ckt, m, h, &check);
    const Real type = m->type;

    // The slot voltages of the evaluation, from the source and the junction voltages.
    Real x[kSOIslots];
    x[kSOIsp] = b.vs;
    x[kSOIdp] = b.vs + type * b.vds;
    x[kSOIg] = b.vs + type * b.vgs;
    x[kSOIb] = b.vs + type * b.vbs;
    x[kSOIe] = b.vs + type * b.ves;
    x[kSOIp] = b.vs + type * b.vps;
    x[kSOIge] = b.vs + type * b.vges;
    x[kSOIgm] = b.vs + type * b.vgms;
    x[kSOIt] = b.delTemp;
    int nodes[kSOIslots];
    B3SOIslotNodes(h, nodes);
    // Charges in a transient, an AC analysis, the small-signal store and the transient's
    // operating point with initial conditions; a negative debug evaluates them for the
    // debug nodes only.
    const bool needed = (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
                        ((mode & MODETRANOP) && (mode & MODEUIC));
    const bool charges = needed || h->debugMod < 0;
    sSOIcurrents c;
    B3SOIevaluate(m, h, ckt, x, charges, &c);

    // The extended build does not count an instance held off in fixed initialisation. A
    // limited instance is the one a step that fails for it names.
    if (check && !(Build::kExtended && h->off && (mode & INITFIX))) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = h;
    }
    Real* s0 = ckt->CKTstates[0] + h->GENstate;
    s0[SOIvg] = b.vg;
    s0[SOIvd] = b.vd;
    s0[SOIvs] = b.vs;
    s0[SOIvp] = b.vp;
    s0[SOIve] = b.ve;
    s0[SOIvbs] = b.vbs;
    s0[SOIvbd] = b.vbs - b.vds;
    s0[SOIvgs] = b.vgs;
    s0[SOIvds] = b.vds;
    s0[SOIves] = b.ves;
    s0[SOIvps] = b.vps;
    s0[SOIdeltemp] = b.delTemp;
    s0[SOIvgge] = b.vgge;
    s0[SOIvggm] = b.vggm;
    s0[SOIvges] = b.vges;
    s0[SOIvgms] = b.vgms;

    const auto& stored = kSOIstoredCharges;
    auto isStored = [&](int k) { return B3SOIstoresCharge(h, m, k); };
    const bool integrate = charges && h->debugMod >= 0;
    Real fv[kSOIslots], J[kSOIslots][kSOIslots];
    for (int r = 0; r < kSOIslots; r++) {
        fv[r] = c.f[r].v;
        for (int k = 0; k < kSOIslots; k++) J[r][k] = c.f[r].d[k];
    }
    for (int r = 0; r < kSOIslots; r++) {
        h->convX[r] = x[r];
        h->convF[r] = fv[r];
        h->convMag[r] = c.mag[r];
        for (int k = 0; k < kSOIslots; k++) h->convJ[r][k] = J[r][k];
    }
    if (integrate) {
        Real* s1 = ckt->CKTstates[1] + h->GENstate;
        auto sense = [&](int k) { return stored[k].slot == kSOIt ? Real(1.0) : type; };
        for (int k = 0; k < 6; k++)
            if (isStored(k)) s0[stored[k].state] = sense(k) * c.q[stored[k].slot].v;
        if (mode & INITSMSIG) {
            for (int r = 0; r < kSOIslots; r++)
                for (int k = 0; k < kSOIslots; k++) {
                    h->acG[r][k] = J[r][k];
                    h->acC[r][k] = c.q[r].d[k];
                }
            return;
        }
        if (mode & INITTRAN) {
            for (int st : {SOIqb, SOIqg, SOIqd, SOIqe, SOIqth}) s1[st] = s0[st];
            if (h->rgateMod == 3) s1[SOIqgmid] = s0[SOIqgmid];
        }
        const Real ag0 = ckt->CKTag[0];
        Real iq[kSOIslots] = {};
        for (int k = 0; k < 6; k++) {
            if (!isStored(k)) continue;
            Real geq, ceq;
            NIintegrate(ckt, &geq, &ceq, 0.0, h->GENstate + stored[k].state);
            iq[stored[k].slot] += sense(k) * s0[stored[k].state + 1];
            // The capacitances stamped, for the accept-step carry.
            for (int j = 0; j < kSOIslots; j++) h->carryC[k][j] = c.q[stored[k].slot].d[j];
        }
        if (mode & INITTRAN) {
            for (int st : {SOIcqb, SOIcqg, SOIcqd, SOIcqe, SOIcqth}) s1[st] = s0[st];
            if (h->rgateMod == 3) s1[SOIcqgmid] = s0[SOIcqgmid];
        }
        h->cb += s0[SOIcqb];
        h->cd += s0[SOIcqd];

        // The source carries what the others do not.
        iq[kSOIsp] = -(iq[kSOIb] + iq[kSOIg] + iq[kSOIdp] + iq[kSOIe] + iq[kSOIgm]);
        for (int r = 0; r < kSOIslots; r++) {
            fv[r] += iq[r];
            h->convMag[r] += std::fabs(iq[r]);
            for (int k = 0; k < kSOIslots; k++) J[r][k] += ag0 * c.q[r].d[k];
        }
    } else if (mode & INITSMSIG) {
        for (int r = 0; r < kSOIslots; r++)
            for (int k = 0; k < kSOIslots; k++) {
                h->acG[r][k] = J[r][k];
                h->acC[r][k] = 0.0;
            }
        return;
    }

    // The terminal currents the output functions report: the drain and source through the
    // internal nodes, the gate through its whole network, the substrate; with the gmin
    // conductances stamped below between the gate and the internal drain, and the body and the
    // internal source.
    const Real gmin = 1e-6 * ckt->CKTgmin;
    const Real igmin = gmin * (x[kSOIg] - x[kSOIdp]);
    const Real ismin = gmin * (x[kSOIsp] - (h->soiMod != 2 ? x[kSOIb] : 0.0));
    h->termI[0] = fv[kSOIdp] - igmin;
    h->termI[1] = fv[kSOIg] + fv[kSOIge] + fv[kSOIgm] + igmin;
    h->termI[2] = fv[kSOIsp] + ismin;
    h->termI[3] = fv[kSOIe];

    // The linearised currents: G x - f on the right-hand side of every slot's node.
    Real* rhs = ckt->CKTrhs;
    QZpairStamper stamp(ts);
    for (int r = 0; r < kSOIslots; r++) {
        if (nodes[r] <= 0) continue;
        Real eq = -fv[r];
        for (int k = 0; k < kSOIslots; k++) {
            if (nodes[k] <= 0 || J[r][k] == 0.0) continue;
            eq += J[r][k] * x[k];
            if (Real* e = h->slotPtr[r][k]) stamp.Add(e, J[r][k]);
        }
        stamp.Add(&rhs[nodes[r]], eq);
    }
    // Series resistances, the gate electrode of mode 1 and 3, the gmin conductances.
    auto conductance = [&](Real* pp, Real* nn, Real* pn, Real* np, Real g) {
        stamp.Add(pp, g);
        stamp.Add(nn, g);
        stamp.Add(pn, -g);
        stamp.Add(np, -g);
    };
    conductance(h->DdPtr, h->DPdpPtr, h->DdpPtr, h->DPdPtr, h->drainConductance);
    conductance(h->SsPtr, h->SPspPtr, h->SspPtr, h->SPsPtr, h->sourceConductance);
    if (h->rgateMod == 1) conductance(h->GEgePtr, h->GgPtr, h->GEgPtr, h->GgePtr, h->grgeltd);
    if (h->rgateMod == 3) conductance(h->GEgePtr, h->GMgmPtr, h->GEgmPtr, h->GMgePtr, h->grgeltd);
    conductance(h->GgPtr, h->DPdpPtr, h->GdpPtr, h->DPgPtr, gmin);
    if (h->soiMod != 2) conductance(h->BbPtr, h->SPspPtr, h->BspPtr, h->SPbPtr, gmin);
    else stamp.Add(h->SPspPtr, gmin);
    // Debug nodes show their values.
    if (h->debugMod != 0) {
        const Real shown[kSOInumDebugNodes] = {
            h->vbseff, std::fabs(h->ids) + 1e-14, std::fabs(h->ic) + 1e-14,
            std::fabs(h->ibs) + 1e-14, std::fabs(h->ibd) + 1e-14, std::fabs(h->iii) + 1e-14,
            h->ig, h->gigg, h->gigd, h->gigb, h->igidl, h->itun, h->ibp, h->dbgCbb, h->dbgCbd,
            h->dbgCbg, h->dbgQbf, h->dbgQjs, h->dbgQjd};
        for (int k = 0; k < kSOInumDebugNodes; k++) {
            stamp.Add(h->debugPtr[k], 1.0);
            stamp.Add(&rhs[h->debugNodes[k]], shown[k]);
        }
    }
}

}  // namespace

void B3SOIload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (!models) return;
    QZloadSlotInstances<sB3SOIinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sB3SOIinstance* h) {
        LoadInstance(ckt, static_cast<const sB3SOImodel*>(h->GENmodPtr), h, ts);
    });
}

}  // namespace SPICE_NS
