// VBIC small-signal load, noise, and the terminal currents and voltages of the outputs.
#include "spice/precision.h"

#include "spice/dev/devsup/devac.h"
#include "spice/dev/vbic/vbicdefs.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// The cast is unchecked, so these two helpers are valid only for instances of this family, whose
// GENmodPtr leads to an sVBICmodel.
const sVBICinstance* AsVbic(const sGENinstance* inst) {
    return static_cast<const sVBICinstance*>(inst);
}
const sVBICmodel* ModelOf(const sVBICinstance* q) {
    return static_cast<const sVBICmodel*>(q->GENmodPtr);
}

// Complex node voltage difference of the AC solution.
sIFcomplex Diff(const sCKTcircuit* ckt, int p, int n) {
    return {ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n], ckt->CKTirhs[p] - ckt->CKTirhs[n]};
}
sIFcomplex Scaled(sIFcomplex v, Real g) { return {v.real * g, v.imag * g}; }

}  // namespace

const char* const VBICnoises[14] = {".rc",   ".rci",      ".rb",        ".rbi", ".re",
                                    ".rbp",  ".ic",       ".ib",        ".ibep", ".1overfbe",
                                    ".1overfbep", ".rs",  ".iccp",      ""};

// No device equation is evaluated here. The branch derivatives and capacitances are read from
// state 0, so the small-signal pass at the operating point has to fill those slots before the
// first frequency; after that only the frequency changes the stamped capacitive terms.
void VBICacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    const Real* s0 = ckt->CKTstates[0];
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel)
        for (sGENinstance* gi = gm->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* q = static_cast<sVBICinstance*>(gi);
            const int st = q->GENstate;
            // A current from a to b with coefficient y by the voltage p - n.
            auto stamp = [&](int a, int b, int p, int n, Real g, Real c) {
                // Rows a and b take the current with opposite signs, and columns p and n carry the
                // controlling voltage. With p, n equal to a, b this is an ordinary two-terminal
                // admittance; with another pair it is a transconductance or transcapacitance. For
                // g = 2 the four entries are +2, -2, -2, +2, so each row and column adds to zero.
                ACadd(q->Element(a, p), g, c);
                ACadd(q->Element(a, n), -g, -c);
                ACadd(q->Element(b, p), -g, -c);
                ACadd(q->Element(b, n), g, c);
            };
            // Area and multiplier act as parallel copies, so they multiply the conductance: 10 ohm
            // with area 2 and multiplier 3 stamps 6 / 10 = 0.6 S. The four resistances below are
            // divisors and must be nonzero here.
            const Real sz = q->VBICarea * q->VBICm;
            stamp(VBIC_C, VBIC_CX, VBIC_C, VBIC_CX, sz / q->tRCX, 0.0);
            stamp(VBIC_B, VBIC_BX, VBIC_B, VBIC_BX, sz / q->tRBX, 0.0);
            stamp(VBIC_E, VBIC_EI, VBIC_E, VBIC_EI, sz / q->tRE, 0.0);
            stamp(VBIC_S, VBIC_SI, VBIC_S, VBIC_SI, sz / q->tRS, 0.0);
            // A branch current can depend on several voltages, so each branch gets one stamp per
            // controlling voltage. The derivatives are stamped as stored, without the sz factor.
            for (const sVBICbranch& br : kVBICbranches)
                for (int j = 0; j < br.n; j++)
                    stamp(br.a, br.b, kVBICvoltages[br.volt[j]][0],
                          kVBICvoltages[br.volt[j]][1], s0[st + br.deriv[j]], 0.0);
            // The capacitances the small-signal pass left in the charge-current slots.
            const struct {
                int a, b, volt, slot;
            } caps[] = {{VBIC_BI, VBIC_EI, VBICvbei, VBICcqbe},
                        {VBIC_BI, VBIC_EI, VBICvbci, VBICcqbeci},
                        {VBIC_BX, VBIC_EI, VBICvbex, VBICcqbex},
                        {VBIC_BI, VBIC_CI, VBICvbci, VBICcqbc},
                        {VBIC_BI, VBIC_CX, VBICvbcx, VBICcqbcx},
                        {VBIC_BX, VBIC_BP, VBICvbep, VBICcqbep},
                        {VBIC_BX, VBIC_BP, VBICvbci, VBICcqbepci},
                        {VBIC_SI, VBIC_BP, VBICvbcp, VBICcqbcp}};
            // A capacitance enters as w times its value in the imaginary part. The rows controlled
            // by VBICvbci but placed on BI-EI and BX-BP are cross terms: the charge sits on one
            // branch and follows the voltage of another, which is why the branch and the voltage
            // are given separately.
            for (const auto& c : caps)
                stamp(c.a, c.b, kVBICvoltages[c.volt][0], kVBICvoltages[c.volt][1], 0.0,
                      w * s0[st + c.slot]);
            // The overlap capacitances connect the outer terminals directly, bypassing the
            // extrinsic resistances, so their nodes are named here instead of being looked up by
            // voltage.
            stamp(VBIC_B, VBIC_E, VBIC_B, VBIC_E, 0.0, w * s0[st + VBICcqbeo]);
            stamp(VBIC_B, VBIC_C, VBIC_B, VBIC_C, 0.0, w * s0[st + VBICcqbco]);
        }
}

// Mode 1 registers the source names and mode 2 computes their densities; other modes do nothing.
// Both modes walk the devices in the same order and give 14 entries per device, in the order of
// VBICnoises, so a new source needs its name and its v entry at the same index.
int VBICnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    if (mode != 1 && mode != 2) return 0;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sVBICmodel*>(models); m;
         m = static_cast<sVBICmodel*>(m->GENnextModel))
        for (auto* q = static_cast<sVBICinstance*>(m->GENinstances); q;
             q = static_cast<sVBICinstance*>(q->GENnextInstance)) {
            if (mode == 1) {
                for (const char* suffix : VBICnoises)
                    NOISEaddInstanceSource(data, q->GENname, suffix);
                continue;
            }
            const int st = q->GENstate;
            const Real T = q->VBICtemp, f = NOISEfrequency(data);
            const Real A = q->VBICarea, M = q->VBICm;
            auto n = [&](int label) { return q->Node(label); };
            auto thermal = [&](int a, int b, Real g) {
                return NevalThermNoise(ckt, n(a), n(b), g, T);
            };
            auto shot = [&](int a, int b, int slot) {
                return NevalShotNoise(ckt, n(a), n(b), s0[st + slot]);
            };
            // The fitted law applies to the current of one parallel copy, and the result is
            // multiplied by M. With a stored current of 4 mA, M = 2 and afn = 2 this gives kfn * 2
            // * (2 mA)^2 = kfn * 8e-6 before the frequency division. M = 0 returns early because M
            // is a divisor, and the 1e-300 floor keeps the logarithm finite at zero current.
            auto flicker = [&](int a, int b, int slot) {
                if (M == 0.0) return Real(0.0);
                const Real x = std::max(std::fabs(s0[st + slot] / M), Real(1e-300));
                return m->kfn * M * std::exp(m->afn * std::log(x)) / std::pow(f, m->bfn) *
                       NTransconductance(ckt, n(a), n(b));
            };
            Real v[14];
            // The extrinsic resistances use model conductances, which still need scaling by area
            // and multiplier; the modulated ones at 1, 3 and 5 use state values as they stand.
            v[0] = thermal(VBIC_CX, VBIC_C, m->gRCX * A * M);
            v[1] = thermal(VBIC_CX, VBIC_CI, s0[st + VBICirci_Vrci]);
            v[2] = thermal(VBIC_BX, VBIC_B, m->gRBX * A * M);
            v[3] = thermal(VBIC_BX, VBIC_BI, s0[st + VBICirbi_Vrbi]);
            v[4] = thermal(VBIC_EI, VBIC_E, m->gRE * A * M);
            v[5] = thermal(VBIC_BP, VBIC_CX, s0[st + VBICirbp_Vrbp]);
            v[6] = shot(VBIC_CI, VBIC_EI, VBICitzf);
            v[7] = shot(VBIC_BI, VBIC_EI, VBICibe);
            v[8] = shot(VBIC_BX, VBIC_BP, VBICibep);
            v[9] = flicker(VBIC_BI, VBIC_EI, VBICibe);
            v[10] = flicker(VBIC_BX, VBIC_BP, VBICibep);
            v[11] = thermal(VBIC_SI, VBIC_S, m->gRS * A * M);
            v[12] = flicker(VBIC_BX, VBIC_SI, VBICiccp);
            v[13] = 0.0;
            // The last slot holds the device total, so the sum stops before it.
            for (int k = 0; k < 13; k++) v[13] += v[k];
            *totalDensity += v[13];
            for (Real x : v) NOISEaddOutput(data, std::sqrt(x));
        }
    return 0;
}

// Terminal currents into the device, from the load's last state, with the charge currents
// of the overlap capacitances (b to e, b to c) and of the epi charge (bi to cx), which have
// branches of their own; they sum to zero. The state holds them in the npn sense: a pnp's
// flow the other way.
Real VBIC_ic(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* s = ckt->CKTstates[0] + inst->GENstate;
    const sVBICinstance* q = AsVbic(inst);
    // The transport current enters at the collector, while the currents arriving from the base and
    // substrate sides leave there and are subtracted. With only itzf = 1 mA and ibe = 10 uA in an
    // npn, ic is 1 mA, ib 10 uA, ie -1.01 mA and is 0.
    return ModelOf(q)->VBICtype * (s[VBICitzf] - s[VBICitzr] - s[VBICibc] - s[VBICibep] -
                                   s[VBICibcp] - q->VBICiqbcx - q->VBICiqbco);
}
Real VBIC_ib(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* s = ckt->CKTstates[0] + inst->GENstate;
    const sVBICinstance* q = AsVbic(inst);
    return ModelOf(q)->VBICtype * (s[VBICibe] + s[VBICibc] + s[VBICibep] + s[VBICibex] +
                                   s[VBICiccp] + q->VBICiqbcx + q->VBICiqbeo + q->VBICiqbco);
}
Real VBIC_ie(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* s = ckt->CKTstates[0] + inst->GENstate;
    const sVBICinstance* q = AsVbic(inst);
    return ModelOf(q)->VBICtype *
           (-s[VBICibe] - s[VBICibex] - s[VBICitzf] + s[VBICitzr] - q->VBICiqbeo);
}
Real VBIC_is(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* s = ckt->CKTstates[0] + inst->GENstate;
    // No separate charge current appears here, since those added in the other three terminals
    // already cancel among themselves.
    return ModelOf(AsVbic(inst))->VBICtype * (s[VBICibcp] - s[VBICiccp]);
}

// AC terminal currents: through the extrinsic resistances, at their nominal conductances,
// and through the overlap capacitances, which join the terminals themselves (their values
// are those the small-signal pass left for the AC load).
namespace {
// Current from the base to the other terminal, j * wc * v: for wc = 2 and v = 3 + 4j it is -8 +
// 6j. The base adds it and the collector or emitter subtracts it.
sIFcomplex OverlapCurrent(const sCKTcircuit* ckt, const sVBICinstance* q, int other, int slot) {
    const Real wc = ckt->CKTomega * ckt->CKTstates[0][q->GENstate + slot];
    const sIFcomplex v = Diff(ckt, q->Node(VBIC_B), q->Node(other));
    return {-wc * v.imag, wc * v.real};
}
sIFcomplex Plus(sIFcomplex a, sIFcomplex b) { return {a.real + b.real, a.imag + b.imag}; }
sIFcomplex Minus(sIFcomplex a, sIFcomplex b) { return {a.real - b.real, a.imag - b.imag}; }
}  // namespace

sIFcomplex VBIC_cplxIc(sCKTcircuit* ckt, sGENinstance* inst) {
    const sVBICinstance* q = AsVbic(inst);
    return Minus(Scaled(Diff(ckt, q->Node(VBIC_C), q->Node(VBIC_CX)),
                        ModelOf(q)->gRCX * q->VBICarea * q->VBICm),
                 OverlapCurrent(ckt, q, VBIC_C, VBICcqbco));
}
sIFcomplex VBIC_cplxIb(sCKTcircuit* ckt, sGENinstance* inst) {
    const sVBICinstance* q = AsVbic(inst);
    return Plus(Plus(Scaled(Diff(ckt, q->Node(VBIC_B), q->Node(VBIC_BX)),
                            ModelOf(q)->gRBX * q->VBICarea * q->VBICm),
                     OverlapCurrent(ckt, q, VBIC_E, VBICcqbeo)),
                OverlapCurrent(ckt, q, VBIC_C, VBICcqbco));
}
sIFcomplex VBIC_cplxIe(sCKTcircuit* ckt, sGENinstance* inst) {
    const sVBICinstance* q = AsVbic(inst);
    return Minus(Scaled(Diff(ckt, q->Node(VBIC_E), q->Node(VBIC_EI)),
                        ModelOf(q)->gRE * q->VBICarea * q->VBICm),
                 OverlapCurrent(ckt, q, VBIC_E, VBICcqbeo));
}
// Taken from Kirchhoff's law instead of the substrate resistance, so the four currents sum to zero
// by construction. The overlap currents cancel in the sum, leaving minus the three resistor
// currents.
sIFcomplex VBIC_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sIFcomplex c = VBIC_cplxIc(ckt, inst), b = VBIC_cplxIb(ckt, inst),
                     e = VBIC_cplxIe(ckt, inst);
    return {-(c.real + b.real + e.real), -(c.imag + b.imag + e.imag)};
}

// Plain node differences without the VBICtype factor the currents carry, so a conducting pnp reads
// negative here.
Real VBIC_vce(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[VBIC_C]] - ckt->CKTrhsOld[inst->GENnode[VBIC_E]];
}
Real VBIC_vbe(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[VBIC_B]] - ckt->CKTrhsOld[inst->GENnode[VBIC_E]];
}
// The substrate node is not read: this is the substrate-emitter voltage with the substrate
// on ground.
Real VBIC_vse(sCKTcircuit* ckt, sGENinstance* inst) {
    return -ckt->CKTrhsOld[inst->GENnode[VBIC_E]];
}

}  // namespace SPICE_NS
