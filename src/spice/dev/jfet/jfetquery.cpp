// JFET outputs: terminal currents and voltages, the "JFET Transistors" operating-point
// table, initial conditions, the clearing of "off", destroy.
#include "spice/precision.h"

#include "spice/ckt/opprint.h"
#include "spice/dev/jfet/jfetdefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/fetdump.h"

namespace SPICE_NS {

namespace {

// Results are read back here from what the last load left behind: state vector 0, the
// impact-ionisation values kept in the instance, and the node voltages. The real currents turn the
// polarity frame back into the circuit's and apply the multiplier, while the complex ones combine
// the small-signal conductances with the AC solution. Both need a load to have run first, and the
// complex ones also need the small-signal initialisation, which puts capacitances in the charge
// slots. The remaining functions act on whole model lists.
const char* const kOpPointLabels[] = {"Name: ", "Model:", "Id:   ", "Vgs:  ", "Vds:  ",
                                      "Gm:   ", "Gds:  ", "Cgs:  ", "Cgd:  "};

const sJFETinstance* AsJfet(const sGENinstance* inst) {
    return static_cast<const sJFETinstance*>(inst);
}

Real Polarity(const sJFETinstance* j) {
    return Real(static_cast<const sJFETmodel*>(j->GENmodPtr)->JFETtype);
}

// The circuit's JFET models for the hooks the core calls: none when the type is served by
// another descriptor (test families stand in for it).
sJFETmodel* JfetModels(const sCKTcircuit* ckt) {
    // The comparison guards the cast below it; callers see a null list and their loops simply do
    // not run.
    if (!ckt || DEVices[DEV_JFET] != &JFETinfo) return nullptr;
    return static_cast<sJFETmodel*>(ckt->CKThead[DEV_JFET]);
}

sFETacQuery AcQuery(sCKTcircuit* ckt, const sJFETinstance* j) {
    // The values are positional, so their order must follow the members of sFETacQuery.
    return {j->drain(), j->gate(), j->source(), j->JFETdrainPrime, j->JFETsourcePrime, j->JFETm,
            ckt->CKTstates[0] + j->GENstate, JFETgm, JFETgds, JFETggs, JFETggd, JFETqgs, JFETqgd};
}

}  // namespace

Real JFET_id(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    // The state holds the channel and gate-drain currents without impact ionisation, so that part
    // is added here. For an n-channel device with m = 1, cd = 1 mA, cg = 0 and JFETiiD = 2 uA, Id
    // is 1.002 mA, Ig is -2 uA and Is is -1 mA, which sum to zero.
    return Polarity(j) * j->JFETm * (ckt->CKTstates[0][j->GENstate + JFETcd] + j->JFETiiD);
}

Real JFET_ig(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    // JFETiiS is added, not subtracted, because it takes the negative sign of the reversed channel
    // current.
    return Polarity(j) * j->JFETm *
           (ckt->CKTstates[0][j->GENstate + JFETcg] - j->JFETiiD + j->JFETiiS);
}

Real JFET_is(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    const Real* s0 = ckt->CKTstates[0] + j->GENstate;
    return -Polarity(j) * j->JFETm * (s0[JFETcd] + s0[JFETcg] + j->JFETiiS);
}

Real JFET_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    // These are the outer terminals, so drops across rd and rs are included, and no polarity is
    // applied: a p-channel device normally shows a negative value.
    return ckt->CKTrhsOld[j->drain()] - ckt->CKTrhsOld[j->source()];
}

Real JFET_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    return ckt->CKTrhsOld[j->gate()] - ckt->CKTrhsOld[j->source()];
}

namespace {

// The small-signal impact-ionisation current that leaves the intrinsic drain (forward) or
// source (reversed) for the gate, as the AC load stamps it.
sIFcomplex IonisationCurrent(const sCKTcircuit* ckt, const sJFETinstance* j) {
    const Real G = j->JFETm * j->JFETiiGgate, D = j->JFETm * j->JFETiiGds;
    const int g = j->gate(), dp = j->JFETdrainPrime, sp = j->JFETsourcePrime;
    // The gate voltage is taken against the end the current leaves, the same choice the load made
    // for JFETiiGgate. No polarity factor is needed, since it would enter once for the voltage and
    // once for the current and cancel.
    return ACsum(ACmul(G, 0.0, ACdiff(ckt, g, j->JFETiiForward ? sp : dp)),
                 ACmul(D, 0.0, ACdiff(ckt, dp, sp)));
}

}  // namespace

sIFcomplex JFET_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    const auto* m = static_cast<const sJFETmodel*>(j->GENmodPtr);
    const bool series = m->JFETdrainResist != 0.0;
    const sIFcomplex I = FETcplxDrain(ckt, AcQuery(ckt, j), series,
                                      j->JFETm * j->JFETarea * m->JFETdrainConduct);
    // With rd the current through the resistance already contains the ionisation part. Without it
    // the part is added, but only when it leaves the drain end; JFET_cplxIs does the same for the
    // reversed case.
    return series || !j->JFETiiForward ? I : ACsum(I, IonisationCurrent(ckt, j));
}

sIFcomplex JFET_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sJFETinstance* j = AsJfet(inst);
    const auto* m = static_cast<const sJFETmodel*>(j->GENmodPtr);
    const bool series = m->JFETsourceResist != 0.0;
    const sIFcomplex I = FETcplxSource(ckt, AcQuery(ckt, j), series,
                                       j->JFETm * j->JFETarea * m->JFETsourceConduct);
    return series || j->JFETiiForward ? I : ACsum(I, IonisationCurrent(ckt, j));
}

sIFcomplex JFET_cplxIg(sCKTcircuit* ckt, sGENinstance* inst) {
    const sIFcomplex d = JFET_cplxId(ckt, inst), s = JFET_cplxIs(ckt, inst);
    // The gate current closes the sum of the three terminals to zero, so ionisation needs no term
    // of its own here.
    return {-(d.real + s.real), -(d.imag + s.imag)};
}

void DumpJFETopPoint(sCKTcircuit* ckt) {
    FETdumpOpPoint<sJFETmodel, sJFETinstance>(ckt, JfetModels(ckt), "JFET Transistors", kOpPointLabels,
                                            JFET_id, JFETgm, JFETgds, JFETqgs, JFETqgd);
}

void JFETgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* j = static_cast<sJFETinstance*>(gi);
            // The given bit is not set, so a later call takes a fresh value, while a value from
            // the card is kept. The difference stays in the circuit's frame because the load
            // applies the polarity itself.
            if (!(j->JFETflags & JFET_ICVDS_GIVEN)) j->JFETicVDS = x[j->drain()] - x[j->source()];
            if (!(j->JFETflags & JFET_ICVGS_GIVEN)) j->JFETicVGS = x[j->gate()] - x[j->source()];
        }
}

bool JFETclearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    for (sJFETmodel* m = JfetModels(ckt); m; m = static_cast<sJFETmodel*>(m->GENnextModel))
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* j = static_cast<sJFETinstance*>(gi);
            if (j->JFETflags & JFET_OFF) any = true;
            // The cast brings the promoted complement back to one byte, 0xFE, so flags of 0x05
            // become 0x04 and the given bits survive.
            j->JFETflags &= uint8_t(~JFET_OFF);
        }
    // True when at least one instance had been marked off, which has to be noted before its bit is
    // cleared.
    return any;
}

void JFETdestroy(sGENmodel** models) { DEVdestroyModels(models, 3); }

}  // namespace SPICE_NS
