// The BSIM-SOI family's voltage-step limiter, the clearing of "off", truncation, the
// accept-step carry, initial conditions from node values and the terminal voltage functions.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/dev/bsimsoi/bsimsoieval.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

const sB3SOIinstance* As(const sGENinstance* i) { return static_cast<const sB3SOIinstance*>(i); }

template <class Fn>
void ForEachInstance(sGENmodel* models, Fn fn) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance)
            fn(static_cast<sB3SOImodel*>(m), static_cast<sB3SOIinstance*>(g));
}

}  // namespace

Real B3SOIlimit(Real vnew, Real vold, Real limit, int* check) {
    if (std::isnan(vnew) || std::isnan(vold)) {
        *check = 1;
        vnew = 0.0;
    }
    const Real dv = vnew - vold;
    if (std::fabs(dv) > limit) {
        vnew = dv > 0.0 ? vold + limit : vold - limit;
        *check = 1;
    }
    // An old value that is not a number has made vnew 0, and the step test fails on it.
    return vnew;
}

bool B3SOIclearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    ForEachInstance(ckt->CKThead[DEV_B3SOI], [&](sB3SOImodel*, sB3SOIinstance* h) {
        if (h->off) {
            h->off = 0;
            any = true;
        }
    });
    return any;
}

// The body, gate and drain charges bound the step; the substrate, thermal and mid-gate
// charges do not.
void B3SOItrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sB3SOIinstance>(models, ts, QZstride(NtruncThreads), [&](sB3SOIinstance* h) {
        Real* step = &ts->stepLimit;
        CKTterr(h->GENstate + SOIqb, ckt, step);
        CKTterr(h->GENstate + SOIqg, ckt, step);
        CKTterr(h->GENstate + SOIqd, ckt, step);
    });
}

// The accept-step carry (see DEVforEachCarried): each stored charge and its current move from
// the slot voltages of the last load to those of the accepted solution by the capacitances
// that load stamped. An instance whose charges the load does not integrate (a negative debug
// level) has none to carry.
void B3SOIaccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEachCarried<sB3SOIinstance>(ckt, models, [](sB3SOIinstance* h, const Real* x, Real* s0,
                                                      Real ag0) {
        if (h->debugMod < 0) return;
        const auto* m = static_cast<const sB3SOImodel*>(h->GENmodPtr);
        int nodes[kSOIslots];
        B3SOIslotNodes(h, nodes);
        Real dx[kSOIslots];
        for (int j = 0; j < kSOIslots; j++) dx[j] = x[nodes[j]] - h->convX[j];
        for (int k = 0; k < 6; k++) {
            if (!B3SOIstoresCharge(h, m, k)) continue;
            const sSOIstoredCharge& q = kSOIstoredCharges[k];
            Real dq = 0.0;
            for (int j = 0; j < kSOIslots; j++) dq += h->carryC[k][j] * dx[j];
            const Real sense = q.slot == kSOIt ? Real(1.0) : m->type;
            DEVcarryCharge(s0 + h->GENstate + q.state, sense * dq, ag0);
        }
    });
}

// The initial conditions the card left out, from the node values of .ic in the right-hand
// side; their given bits stay clear.
void B3SOIgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    ForEachInstance(models, [x](sB3SOImodel*, sB3SOIinstance* h) {
        const Real vs = x[h->sNode()];
        if (!h->given(SOII_icVBS)) h->icVBS = x[h->bNode()] - vs;
        if (!h->given(SOII_icVDS)) h->icVDS = x[h->dNode()] - vs;
        if (!h->given(SOII_icVGS)) h->icVGS = x[h->gNode] - vs;
        if (!h->given(SOII_icVES)) h->icVES = x[h->eNode()] - vs;
        if (!h->given(SOII_icVPS)) h->icVPS = x[h->pNode()] - vs;
    });
}

namespace {

// Whether every current the last load stamped at each terminal of the instance, carried by
// that load's linearisation to the new solution, stays within ten reltol of the currents
// meeting there and a thousand abstol of where the load put it: the terminal currents
// reported for the point are those of that load, and a current that moves on breaks their
// balance with the rest of the circuit however little the node voltages moved (a forward
// junction carries milliamperes per millivolt). The gate's terminal takes its whole network;
// the body and the body contact count where they are nodes of the card. A body of the
// instance's own and the temperature node are no terminals: a fresh load's residual there is
// of the second order in the step, within what the node voltages' test allows. The rounding
// of the node voltages (8 units of their last place) moves a prediction by its conductances
// times that; the allowance is formed only where a prediction fails without it.
bool TerminalsHold(const sCKTcircuit* ckt, const sB3SOIinstance* h) {
    int nodes[kSOIslots];
    B3SOIslotNodes(h, nodes);
    const Real* x = ckt->CKTrhs;
    Real dx[kSOIslots];
    for (int k = 0; k < kSOIslots; k++) dx[k] = nodes[k] > 0 ? x[nodes[k]] - h->convX[k] : 0.0;
    const bool bodyOwn = h->internalBody || nodes[kSOIb] == nodes[kSOIp];
    const int groups[6][4] = {{kSOIdp, -1},
                              {kSOIg, kSOIge, kSOIgm, -1},
                              {kSOIsp, -1},
                              {kSOIe, -1},
                              {kSOIp, nodes[kSOIb] == nodes[kSOIp] ? kSOIb : -1, -1},
                              {bodyOwn ? -1 : kSOIb, -1}};
    for (const auto& group : groups) {
        Real change = 0.0, now = 0.0, mag = 0.0;
        bool any = false;
        for (int i = 0; group[i] >= 0; i++) {
            const int r = group[i];
            if (nodes[r] <= 0) continue;
            any = true;
            now += h->convF[r];
            mag += h->convMag[r];
            for (int k = 0; k < kSOIslots; k++) change += h->convJ[r][k] * dx[k];
        }
        const Real rt = ckt->CKTreltol, at = ckt->CKTabstol;
        if (!any || DEVpredictionHolds(rt, at, change, now, mag)) continue;
        Real g = 0.0, v = 0.0;
        for (int i = 0; group[i] >= 0; i++)
            for (int k = 0; k < kSOIslots; k++)
                if (nodes[group[i]] > 0 && nodes[k] > 0) {
                    g += std::fabs(h->convJ[group[i]][k]);
                    v = std::max(v, std::fabs(x[nodes[k]]));
                }
        if (!DEVpredictionHolds(rt, at, change, now, mag, DEVroundingOf(v) * g)) return false;
    }
    return true;
}

}  // namespace

// Fails when the drain or the body current predicted from the last linearisation disagrees
// with the last evaluation's, or a terminal's current moves on to the new solution.
void B3SOIconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        const auto* m = static_cast<const sB3SOImodel*>(gm);
        int pos = 0;
        for (sGENinstance* g = gm->GENinstances; g; g = g->GENnextInstance, pos++) {
            if (pos % n != ts->index % n) continue;
            if (ckt->CKTnoncon) break;
            auto* h = static_cast<sB3SOIinstance*>(g);
            const Real* x = ckt->CKTrhsOld;
            const Real* s0 = ckt->CKTstates[0] + h->GENstate;
            const Real type = m->type, vsp = x[h->sNodePrime];
            const Real vbs = type * (x[h->bNode()] - vsp), vgs = type * (x[h->gNode] - vsp),
                       vds = type * (x[h->dNodePrime()] - vsp), vbd = vbs - vds;
            const Real delvbs = vbs - s0[SOIvbs], delvbd = vbd - s0[SOIvbd],
                       delvgs = vgs - s0[SOIvgs], delvds = vds - s0[SOIvds],
                       delvgd = (vgs - vds) - (s0[SOIvgs] - s0[SOIvds]);
            const Real cdhat = h->mode >= 0 ? h->cd - h->gjdb * delvbd + h->gmbs * delvbs +
                                                  h->gm * delvgs + h->gds * delvds
                                            : h->cd - (h->gjdb - h->gmbs) * delvbd -
                                                  h->gm * delvgd + h->gds * delvds;
            if (h->off && (ckt->CKTmode & INITFIX)) continue;
            const Real reltol = ckt->CKTreltol, abstol = ckt->CKTabstol;
            bool fail = std::fabs(cdhat - h->cd) >=
                        reltol * std::max(std::fabs(cdhat), std::fabs(h->cd)) + abstol;
            if (!fail) {
                const Real cbhat = h->cjs + h->cjd + h->gjdb * delvbd + h->gjsb * delvbs;
                const Real cb = h->cjs + h->cjd;
                fail = std::fabs(cbhat - cb) >
                       reltol * std::max(std::fabs(cbhat), std::fabs(cb)) + abstol;
            }
            if (!fail) fail = !TerminalsHold(ckt, h);
            if (fail) {
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = h;
                return;
            }
        }
    }
}

// The terminal currents of the last load, into the drain, gate, source and substrate, in the
// circuit's polarity (charge currents included in a transient).
Real B3SOI_id(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[0]; }
Real B3SOI_ig(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[1]; }
Real B3SOI_is(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[2]; }
Real B3SOI_ib(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[3]; }

Real B3SOI_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[As(inst)->dNode()] - x[As(inst)->sNode()];
}
Real B3SOI_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[As(inst)->gNode] - x[As(inst)->sNode()];
}
Real B3SOI_vbs(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[As(inst)->bNode()] - x[As(inst)->sNode()];
}

}  // namespace SPICE_NS
