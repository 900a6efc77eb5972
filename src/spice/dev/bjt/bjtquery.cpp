// Bipolar transistor outputs: terminal currents and voltages, the "Bipolar Transistors"
// operating-point table, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/ckt/opprint.h"
#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/devsup/devdestroy.h"

#include <cmath>
#include <cstdlib>

namespace SPICE_NS {

namespace {

const sBJTinstance* AsBjt(const sGENinstance* inst) {
    return static_cast<const sBJTinstance*>(inst);
}

const char* const kOpPointLabels[] = {"Name:  ", "Model: ", "Ib:    ", "Ic:    ", "Vbe:   ",
                                      "Vbc:   ", "Vce:   ", "BetaDC:", "Gm:    ", "Rpi:   ",
                                      "Rx:    ", "Ro:    ", "Cbe:   ", "Cbc:   ", "Cjs:   ",
                                      "BetaAC:", "Cbx:   ", "Ft:    "};

// The resistance of a conductance in the table: 1/g, and 0 for a conductance of none or one so
// small that its resistance reaches the table's range (1e99 ohms; a denormal conductance's
// reciprocal overflows), as for an open circuit.
Real TableResistance(Real g) {
    // The negated test also catches NaN, which fails every ordered comparison and so prints as 0.
    // A g of 0.02 gives 50 ohms.
    if (!(std::fabs(g) > Real(1e-99))) return 0.0;
    const Real r = Real(1.0) / g;
    return std::fabs(r) < Real(1e99) ? r : Real(0.0);
}

}  // namespace

// The iSense functions evaluate the terminal currents at CKTrhsOld, while BJT_ic to BJT_ie pass
// CKTrhs to the same helpers. Changing the vector here changes which solution is reported.
Real BJT_iSenseC(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTcollectorCurrent(ckt, AsBjt(i), ckt->CKTrhsOld);
}
Real BJT_iSenseB(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTbaseCurrent(ckt, AsBjt(i), ckt->CKTrhsOld);
}
Real BJT_iSenseS(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTsubstrateCurrent(ckt, AsBjt(i), ckt->CKTrhsOld);
}
Real BJT_iSenseE(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTemitterCurrent(ckt, AsBjt(i), ckt->CKTrhsOld);
}
Real BJT_ic(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTcollectorCurrent(ckt, AsBjt(i), ckt->CKTrhs);
}
Real BJT_ib(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTbaseCurrent(ckt, AsBjt(i), ckt->CKTrhs);
}
Real BJT_is(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTsubstrateCurrent(ckt, AsBjt(i), ckt->CKTrhs);
}
Real BJT_ie(sCKTcircuit* ckt, sGENinstance* i) {
    return BJTemitterCurrent(ckt, AsBjt(i), ckt->CKTrhs);
}

// GENnode slots 0 to 3 are collector, base, emitter and substrate. These are the outer terminals,
// so the voltages include the drops across series resistances, whose inner nodes BJTsetup puts in
// slots 4 to 7.
Real BJT_vce(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhs[i->GENnode[0]] - ckt->CKTrhs[i->GENnode[2]];
}
Real BJT_vbe(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhs[i->GENnode[1]] - ckt->CKTrhs[i->GENnode[2]];
}
Real BJT_vse(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhs[i->GENnode[3]] - ckt->CKTrhs[i->GENnode[2]];
}

void DumpBJTopPoint(sCKTcircuit* ckt) {
    // The list is cast to sBJTmodel below, which holds only while the DEV_BJT slot belongs to this
    // device, hence the comparison with BJTinfo.
    if (!ckt || DEVices[DEV_BJT] != &BJTinfo || !ckt->CKThead[DEV_BJT]) return;
    // The 18 here, the length of kOpPointLabels and the size of row must agree, and row must keep
    // the order of the labels.
    InitOpPoint("Bipolar Transistors", kOpPointLabels, 18);
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sBJTmodel*>(ckt->CKThead[DEV_BJT]); m;
         m = static_cast<sBJTmodel*>(m->GENnextModel))
        for (auto* q = static_cast<sBJTinstance*>(m->GENinstances); q;
             q = static_cast<sBJTinstance*>(q->GENnextInstance)) {
            const int st = q->GENstate;
            Real ib = BJTbaseCurrent(ckt, q, x);
            Real ic = BJTcollectorCurrent(ckt, q, x);
            Real vbe = x[q->base()] - x[q->emit()];
            Real vbc = x[q->base()] - x[q->col()];
            Real vce = x[q->col()] - x[q->emit()];
            Real betaDC = ib != 0.0 ? ic / ib : 0.0;
            Real gm = q->BJTgm;
            Real rpi = TableResistance(q->BJTgpi);
            Real rx = TableResistance(q->BJTgx);
            Real ro = TableResistance(q->BJTgo);
            Real cbe = s0[st + BJTcqbe];
            Real cbc = s0[st + BJTcqbc];
            Real cjs = s0[st + BJTcqsub] + s0[st + BJTcqsubx];
            // Taken from the conductances and not as gm * rpi, since TableResistance can turn rpi
            // into 0.
            Real betaAC = q->BJTgpi != 0.0 ? q->BJTgm / q->BJTgpi : 0.0;
            Real cbx = q->BJTcapbx;
            const Real csum = cbe + cbc + cbx;
            // The frequency at which |gm / (gpi + jwC)| falls to 1: w = sqrt(gm^2 - gpi^2) / C.
            // With gm = 0.04, gpi = 0.0004 and csum = 1 pF this is about 6.37 GHz. The fabs keeps
            // the root real when gpi exceeds gm, and Cjs takes no part in the sum.
            Real ft = csum != 0.0 ? std::sqrt(std::fabs(gm * gm - q->BJTgpi * q->BJTgpi)) /
                                        (6.283185307179586 * csum)
                                  : 0.0;
            // Apart from the two names, the entries are addresses of this iteration's locals, so
            // they are dead once the loop moves on.
            void* row[18] = {q->GENname, m->GENmodName, &ib, &ic, &vbe, &vbc, &vce,
                             &betaDC, &gm, &rpi, &rx, &ro, &cbe, &cbc, &cjs, &betaAC,
                             &cbx, &ft};
            DumpDeviceOpPoint(row);
        }
    DumpDeviceOpPoint(nullptr);
}

void BJTgetic(sGENmodel* models, sCKTcircuit* ckt) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* q = static_cast<sBJTinstance*>(gi);
            const Real* x = ckt->CKTrhs;
            // The given flag is not set here, so another call takes the voltage from CKTrhs again,
            // while a value from the card stays untouched.
            if (!(q->BJTflags & BJT_ICVBE_GIVEN)) q->BJTicvbe = x[q->base()] - x[q->emit()];
            if (!(q->BJTflags & BJT_ICVCE_GIVEN)) q->BJTicvce = x[q->col()] - x[q->emit()];
        }
}

void BJTdestroy(sGENmodel** models) {
    DEVdestroyModels<sBJTinstance>(models, 4, [](sBJTinstance* q) {
        // The parasitic transistor comes from calloc in BJTsetup, so it goes back through free; a
        // null pointer, for a model without one, is harmless.
        std::free(q->BJTpnp);
        q->BJTpnp = nullptr;
    });
}

}  // namespace SPICE_NS
