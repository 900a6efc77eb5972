// Convergence test and truncation of the MOSFET levels 1 to 3, on the convergence and
// truncation threads.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos1/moscurrent.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

Real MOSdrainCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x) {
    return MOSdrainCurrentInline(ckt, h, x);
}

Real MOSbulkCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x) {
    return MOSbulkCurrentInline(ckt, h, x);
}

void MOSconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const Real ta = 1000.0 * ckt->CKTabstol, tr = 10.0 * ckt->CKTreltol, gmin = ckt->CKTgmin;
    // Apart by more than the terminal currents' tolerances.
    auto differ = [&](Real a, Real b) {
        return std::fabs(a - b) > tr * std::max(std::fabs(a), std::fabs(b)) + ta;
    };
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    constexpr Real kRounding = 8.0 * std::numeric_limits<Real>::epsilon();
    constexpr Real kSettled = 0.25;
    QZforSlotInstances<sMOSinstance>(models, ts, QZstride(NconvThreads), [&](sMOSinstance* h) {
        if (h->m == 0.0 || ckt->CKTnoncon != 0) return;
        // Every current that the last load stamped (the channel, the junctions, the gmin and
        // the shunt beside them), carried by its linearisation to the new solution, stays
        // where that load put it: otherwise the point breaks the balance of the currents
        // however little its node voltages moved (a forward junction carries milliamperes
        // per millivolt). In the polarity of the model, per unit of the multiplicity. The
        // rounding of the node voltages (8 units of their last place) moves the predictions
        // by their conductances times that; the iterates of a device with huge conductances
        // scatter so far and no further.
        const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
        const Real type = m->MOStype, rds = m->MOSrdsConductance;
        const int st = h->GENstate, b = h->bNode(), g = h->gNode(), dp = h->dNodePrime(),
                  sp = h->sNodePrime();
        const Real vbs = type * (x[b] - x[sp]), vgs = type * (x[g] - x[sp]);
        const Real vds = type * (x[dp] - x[sp]);
        const Real dvbs = vbs - s0[st + MOSvbs], dvbd = (vbs - vds) - s0[st + MOSvbd];
        const Real dvgs = vgs - s0[st + MOSvgs], dvds = vds - s0[st + MOSvds];
        const Real channel =
            h->mode >= 0
                ? h->cd - h->gbd * dvbd + h->gmbs * dvbs + h->gm * dvgs + h->gds * dvds
                : h->cd - (h->gbd - h->gmbs) * dvbd - h->gm * (dvgs - dvds) + h->gds * dvds;
        const Real cdhat = channel + gmin * (2.0 * dvds - dvbs) + rds * dvds;
        const Real cb = h->cbs + h->cbd;
        const Real cbhat = cb + h->gbd * dvbd + h->gbs * dvbs + gmin * (2.0 * dvbs - dvds);
        // A prediction within the terminal currents' tolerances has converged only where it
        // has settled, moving by less than a quarter of itself. One that moves by more is on
        // its way, however small, and may move by no more than its conductances carry across
        // a change of their voltages within the node test's absolute tolerance: near its
        // threshold a channel's current falls with the square of the overdrive, so each
        // Newton step only halves the overdrive, the current all but vanishes from one
        // iteration to the next, and the node voltages still move within their relative
        // tolerance. Where the channel alone holds a node, a point accepted there lies up to
        // a volt from the solution, whose channel is off.
        const Real gj = std::fabs(h->gbd) + std::fabs(h->gbs) + 2.0 * gmin;
        const Real gd = std::fabs(h->gm) + std::fabs(h->gds) + std::fabs(h->gmbs) + gj + rds;
        const Real vntol = ckt->CKTvoltTol, abstol = ckt->CKTabstol;
        auto moved = [&](Real hat, Real now, Real conductance, Real rounding) {
            const Real change = std::fabs(hat - now);
            const Real larger = std::max(std::fabs(hat), std::fabs(now));
            if (!(change <= tr * larger + ta + rounding)) return true;
            if (change <= kSettled * larger) return false;
            return change > tr * larger + abstol + conductance * vntol + rounding;
        };
        bool fails = moved(cdhat, h->cd, gd, 0.0) || moved(cbhat, cb, gj, 0.0);
        if (fails) {
            const Real ulp = kRounding * std::max(std::max(std::fabs(x[b]), std::fabs(x[sp])),
                                                  std::max(std::fabs(x[g]), std::fabs(x[dp])));
            fails = moved(cdhat, h->cd, gd, ulp * gd) || moved(cbhat, cb, gj, ulp * gj);
        }
        // A channel whose overdrive the step took down by a quarter of itself or more is
        // halving its way to the threshold, however small the current it carries: where the
        // node's other conductances are picosiemens, a current below the absolute tolerance
        // still holds the node tenths of a volt from the solution, which the next steps
        // reach past the threshold. A DC point is accepted there only within the node test's
        // absolute tolerance of the threshold.
        if (!fails && (ckt->CKTmode & MODEDC)) {
            const Real von = type * h->von;
            const Real vgs0 = s0[st + MOSvgs];
            const Real before = (h->mode >= 0 ? vgs0 : vgs0 - s0[st + MOSvds]) - von;
            const Real after = (h->mode >= 0 ? vgs : vgs - vds) - von;
            fails = before > vntol && before - after >= kSettled * before;
        }
        // Behind a series resistance the terminal currents are those of the resistances on
        // the two solutions; without one they are the currents above.
        if (!fails && (dp != h->dNode() || b != h->bNodeTerm()))
            fails = differ(MOSdrainCurrentInline(ckt, h, ckt->CKTrhs),
                           MOSdrainCurrentInline(ckt, h, ckt->CKTrhsOld)) ||
                    differ(MOSbulkCurrentInline(ckt, h, ckt->CKTrhs),
                           MOSbulkCurrentInline(ckt, h, ckt->CKTrhsOld));
        if (fails) {
            ckt->CKTnoncon = 1;
            ckt->CKTtroubleElt = h;
        }
    });
}

// An accepted time point: the gate, bulk and drain charges and their currents become those
// of the accepted solution, carried there from the last load by the capacitances that load
// stamped (its intrinsic ones in the orientation it took, the overlaps and the junctions). The
// iteration balanced the linearised charges at every node, not the charges of the load; the
// difference, up to the node test's tolerance times the capacitance, would stay in the charge
// history at every step and add up where only charge holds a node (a floating gate, a source
// and bulk behind teraohms). The last load of an accepted step is always a transient one.
void MOSaccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEachCarried<sMOSinstance>(ckt, models, [&](sMOSinstance* h, const Real* x, Real* s0,
                                                     Real ag0) {
        if (h->m == 0.0) return;
        const Real type = static_cast<const sMOSmodel*>(h->GENmodPtr)->MOStype;
        const Real* s = s0 + h->GENstate;
        const int sp = h->sNodePrime();
        const Real vbs = type * (x[h->bNode()] - x[sp]), vgs = type * (x[h->gNode()] - x[sp]);
        const Real vds = type * (x[h->dNodePrime()] - x[sp]);
        const Real dvbs = vbs - s[MOSvbs], dvbd = (vbs - vds) - s[MOSvbd];
        const Real dvgb = (vgs - vbs) - (s[MOSvgs] - s[MOSvbs]);
        const Real cgdo = h->cgdoW, cgso = h->cgsoW, cgbo = h->cgboL;
        const Real cbd = s[MOScapbd], cbs = s[MOScapbs];
        const Real cggb = s[MOScggb], cgdb = s[MOScgdb], cgsb = s[MOScgsb];
        const Real cbgb = s[MOScbgb], cbdb = s[MOScbdb], cbsb = s[MOScbsb];
        // The intrinsic drain row: the load's own, or in reverse that of the orientation's
        // source, whose charge balances the other three.
        const bool normal = h->mode > 0;
        const Real cdgb = normal ? s[MOScdgb] : -(cggb + cbgb + s[MOScsgb]);
        const Real cddb = normal ? s[MOScddb] : -(cgdb + cbdb + s[MOScsdb]);
        const Real cdsb = normal ? s[MOScdsb] : -(cgsb + cbsb + s[MOScssb]);
        // Each row's change: its capacitances in vgb, vbd and vbs, as the load stamps them.
        const Real dq[3] = {
            (cggb + cgdo + cgso + cgbo) * dvgb - (cgdb - cgdo) * dvbd - (cgsb - cgso) * dvbs,
            (cbgb - cgbo) * dvgb - (cbdb - cbd) * dvbd - (cbsb - cbs) * dvbs,
            (cdgb - cgdo) * dvgb - (cddb + cbd + cgdo) * dvbd - cdsb * dvbs};
        const int slot[3] = {MOSqg, MOSqb, MOSqd};
        for (int i = 0; i < 3; i++) DEVcarryCharge(s0 + h->GENstate + slot[i], dq[i], ag0);
    });
}

static_assert(MOSqg == MOSqb + 2 && MOSqd == MOSqg + 2, "the truncated charges are a run of pairs");

// The bulk, gate and drain charges of every instance bound the step; the pass reads the
// tolerances and the step history once and takes one root for the thread's whole run.
void MOStrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sMOSinstance>(models, ts, QZstride(NtruncThreads), [&](sMOSinstance* h) {
        if (h->m == 0.0) return;
        least.AddPairs(h->GENstate + MOSqb, 3);
    });
    least.Finish();
}

}  // namespace SPICE_NS
