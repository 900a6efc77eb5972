// MESFET outputs: terminal currents and voltages, the "MESFETS" operating-point table,
// initial conditions, the clearing of "off", destroy.
#include "spice/precision.h"

#include "spice/ckt/opprint.h"
#include "spice/dev/mes/mesdefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/fetdump.h"

namespace SPICE_NS {

namespace {

// Each label is six characters wide so that the values line up; the order has to match the order
// in which FETdumpOpPoint prints.
const char* const kOpPointLabels[] = {"Name: ", "Model:", "Id:   ", "Vgs:  ", "Vds:  ",
                                      "Gm:   ", "Gds:  ", "Cgs:  ", "Cgd:  "};

const sMESinstance* AsMes(const sGENinstance* inst) {
    return static_cast<const sMESinstance*>(inst);
}

Real Polarity(const sMESinstance* j) {
    return Real(static_cast<const sMESmodel*>(j->GENmodPtr)->MEStype);
}

// The circuit's MESFET models for the hooks the core calls: none when the type is served by
// another descriptor (test families stand in for it).
sMESmodel* MesModels(const sCKTcircuit* ckt) {
    // The descriptor test comes before the cast because the list holds sMESmodel records only when
    // MESinfo serves the type. Callers get null and their loops do nothing.
    if (!ckt || DEVices[DEV_MES] != &MESinfo) return nullptr;
    return static_cast<sMESmodel*>(ckt->CKThead[DEV_MES]);
}

// The state pointer already includes the instance's offset, so MESgm to MESqgd are passed as
// offsets within the instance's own block.
sFETacQuery AcQuery(sCKTcircuit* ckt, const sMESinstance* j) {
    return {j->drain(), j->gate(), j->source(), j->MESdrainPrime, j->MESsourcePrime, j->MESm,
            ckt->CKTstates[0] + j->GENstate, MESgm, MESgds, MESggs, MESggd, MESqgs, MESqgd};
}

}  // namespace

// The stored current is in the device's own polarity and for one parallel device. A stored 2 mA
// with m=3 reads 6 mA for nmf and -6 mA for pmf.
Real MES_id(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    return Polarity(j) * j->MESm * ckt->CKTstates[0][j->GENstate + MEScd];
}

Real MES_ig(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    return Polarity(j) * j->MESm * ckt->CKTstates[0][j->GENstate + MEScg];
}

// The three terminal currents sum to zero, so the source current is the negated sum of the other
// two: 2 mA drain and 0.1 mA gate give -2.1 mA.
Real MES_is(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    const Real* s0 = ckt->CKTstates[0] + j->GENstate;
    return -Polarity(j) * j->MESm * (s0[MEScd] + s0[MEScg]);
}

// Taken between the outer terminals, so the drops across rd and rs are included, and no polarity
// factor is applied.
Real MES_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    return ckt->CKTrhsOld[j->drain()] - ckt->CKTrhsOld[j->source()];
}

Real MES_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    return ckt->CKTrhsOld[j->gate()] - ckt->CKTrhsOld[j->source()];
}

// The flag tells whether a drain resistor separates the terminal from the inner node. The
// conductance comes from MEStemp, which must have run, and is scaled by both m and area.
sIFcomplex MES_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    const auto* m = static_cast<const sMESmodel*>(j->GENmodPtr);
    return FETcplxDrain(ckt, AcQuery(ckt, j), m->MESdrainResist != 0.0,
                        j->MESm * j->MESarea * m->MESdrainConduct);
}

sIFcomplex MES_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMESinstance* j = AsMes(inst);
    const auto* m = static_cast<const sMESmodel*>(j->GENmodPtr);
    return FETcplxSource(ckt, AcQuery(ckt, j), m->MESsourceResist != 0.0,
                         j->MESm * j->MESarea * m->MESsourceConduct);
}

sIFcomplex MES_cplxIg(sCKTcircuit* ckt, sGENinstance* inst) {
    const sIFcomplex d = MES_cplxId(ckt, inst), s = MES_cplxIs(ckt, inst);
    return {-(d.real + s.real), -(d.imag + s.imag)};
}

void DumpMESopPoint(sCKTcircuit* ckt) {
    FETdumpOpPoint<sMESmodel, sMESinstance>(ckt, MesModels(ckt), "MESFETS", kOpPointLabels,
                                            MES_id, MESgm, MESgds, MESqgs, MESqgd);
}

// Values given on the card stay. The given bits are not set for the values filled in here, so a
// later call takes them afresh from CKTrhs.
void MESgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* j = static_cast<sMESinstance*>(gi);
            if (!(j->MESgiven & MES_ICVDS_GIVEN)) j->MESicVDS = x[j->drain()] - x[j->source()];
            if (!(j->MESgiven & MES_ICVGS_GIVEN)) j->MESicVGS = x[j->gate()] - x[j->source()];
        }
}

// The loop runs on after the first hit because every instance must be cleared. A second call in a
// row returns false.
bool MESclearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    for (sMESmodel* m = MesModels(ckt); m; m = static_cast<sMESmodel*>(m->GENnextModel))
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* j = static_cast<sMESinstance*>(gi);
            if (j->MESoff) any = true;
            j->MESoff = 0;
        }
    return any;
}

void MESdestroy(sGENmodel** models) { DEVdestroyModels(models, 3); }

}  // namespace SPICE_NS
