// AC load, complex terminal currents and noise of the MOSFET levels 1 to 3.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <string>

namespace SPICE_NS {

// The order matches the values that MOSnoise hands to NOISEaddOutput, with the total in the last
// place. A change to one list needs the same change in the other.
const char* const MOSnoises[7] = {".rd", ".rs", ".rg", ".rb", ".sid", ".fid", ""};

namespace {

// The small-signal capacitances of an instance, rows gate, bulk, drain, source over columns
// gate, drain, source, bulk (physical terminals, overlaps and junctions included).
struct sMOScaps {
    Real c[4][4];
};

// The result is for one device and not yet multiplied by the frequency or h->m, which the callers
// do. The charge derivatives and junction capacitances come from state vector 0, the overlaps from
// the instance.
sMOScaps Capacitances(const sCKTcircuit* ckt, const sMOSinstance* h) {
    const Real* s = ckt->CKTstates[0] + h->GENstate;
    const Real Cbd = s[MOScapbd], Cbs = s[MOScapbs];
    const Real Cgdo = h->cgdoW, Cgso = h->cgsoW, Cgbo = h->cgboL;
    const Real cggb = s[MOScggb], cgdb = s[MOScgdb], cgsb = s[MOScgsb];
    const Real cbgb = s[MOScbgb], cbdb = s[MOScbdb], cbsb = s[MOScbsb];
    Real cdgb, cddb, cdsb;
    // The stored drain entries are used only in normal mode. In reverse mode they are rebuilt from
    // the gate, bulk and source rows, because the four charges must sum to zero.
    if (h->mode > 0) {
        cdgb = s[MOScdgb];
        cddb = s[MOScddb];
        cdsb = s[MOScdsb];
    } else {
        // The drain row from charge conservation with the source row.
        cdgb = -(cggb + cbgb + s[MOScsgb]);
        cddb = -(cgdb + cbdb + s[MOScsdb]);
        cdsb = -(cgsb + cbsb + s[MOScssb]);
    }
    sMOScaps k{};
    // The bulk column is the negated sum of the other three, so a voltage common to all four
    // terminals drives no current.
    auto row = [](Real* r, Real a, Real b, Real c) {
        r[0] = a;
        r[1] = b;
        r[2] = c;
        r[3] = -(a + b + c);
    };
    // An overlap capacitance adds to the diagonal and is subtracted in the column of the terminal
    // at its other end. Cgbo therefore shows only in the gate diagonal here, and its counterpart
    // falls into the bulk column through the row sum.
    row(k.c[0], cggb + Cgdo + Cgso + Cgbo, cgdb - Cgdo, cgsb - Cgso);
    row(k.c[1], cbgb - Cgbo, cbdb - Cbd, cbsb - Cbs);
    row(k.c[2], cdgb - Cgdo, cddb + Cbd + Cgdo, cdsb);
    // The source row is the negated sum of the other three rows, so each column sums to zero as
    // well. Cgdo, Cgbo and Cbd cancel in that sum, and only Cgso and Cbs remain.
    row(k.c[3], -(cggb + cbgb + cdgb + Cgso), -(cgdb + cbdb + cddb),
        Cbs + Cgso - (cgsb + cbsb + cdsb));
    return k;
}

// The real part of the d' and s' rows (columns g, d', s', b) of the intrinsic device.
void ChannelRows(const sMOSmodel* m, const sMOSinstance* h, Real d[4], Real s[4]) {
    // In reverse mode drain and source swap roles, so xrev moves gm + gmbs to the d' column and
    // sgn flips the gate and bulk terms. With gm = 2, gmbs = 1, gds = 0.1 and the rest zero, the
    // drain row is 2, 0.1, -3.1, 1 in normal mode and -2, 3.1, -0.1, -1 in reverse. Either way it
    // sums to zero.
    const bool normal = h->mode > 0;
    const Real xnrm = normal ? 1.0 : 0.0, xrev = normal ? 0.0 : 1.0, sgn = xnrm - xrev;
    // The fixed drain-source conductance is folded into gds here, whereas MOSacLoad stamps it
    // separately. The series conductances are absent because the callers use these rows only when
    // the terminal has no internal node.
    const Real gds = h->gds + m->MOSrdsConductance, gmgmb = h->gm + h->gmbs;
    d[0] = sgn * h->gm;
    d[1] = gds + h->gbd + xrev * gmgmb;
    d[2] = -(gds + xnrm * gmgmb);
    d[3] = sgn * h->gmbs - h->gbd;
    s[0] = -sgn * h->gm;
    s[1] = -(gds + xrev * gmgmb);
    s[2] = gds + h->gbs + xnrm * gmgmb;
    s[3] = -(h->gbs + sgn * h->gmbs);
}

const sMOSinstance* As(const sGENinstance* i) { return static_cast<const sMOSinstance*>(i); }

// Row r of the admittance (conductances g[4] and capacitances c[4] over g, d', s', b)
// applied to the complex node voltages.
sIFcomplex ApplyRow(const sCKTcircuit* ckt, const sMOSinstance* h, const Real g[4],
                    const Real c[4]) {
    // The node order must match the column order of both g and c.
    const int n[4] = {h->gNode(), h->dNodePrime(), h->sNodePrime(), h->bNode()};
    const Real* vr = ckt->CKTrhsOld;
    const Real* vi = ckt->CKTirhs;
    const Real w = ckt->CKTomega;
    sIFcomplex I{0.0, 0.0};
    for (int k = 0; k < 4; k++) {
        const Real b = w * c[k];
        // This is the complex product (g + jb)(vr + j vi), added up over the four nodes.
        I.real += g[k] * vr[n[k]] - b * vi[n[k]];
        I.imag += g[k] * vi[n[k]] + b * vr[n[k]];
    }
    // The rows describe one device, so the multiplicity is applied once here and must not be in g
    // or c already.
    I.real *= h->m;
    I.imag *= h->m;
    return I;
}

// The current is positive from a to b. Unlike ApplyRow this does not apply the multiplicity, so
// callers put it into g.
sIFcomplex Through(const sCKTcircuit* ckt, Real g, int a, int b) {
    return {g * (ckt->CKTrhsOld[a] - ckt->CKTrhsOld[b]), g * (ckt->CKTirhs[a] - ckt->CKTirhs[b])};
}

}  // namespace

void MOSacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    for (auto* m = static_cast<sMOSmodel*>(models); m;
         m = static_cast<sMOSmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            // An instance with zero multiplicity adds nothing to the matrix, and the current and
            // noise functions below skip it in the same way.
            if (h->m == 0.0) continue;
            const Real k = h->m;
            const bool normal = h->mode > 0;
            const Real xnrm = normal ? 1.0 : 0.0, xrev = normal ? 0.0 : 1.0, sgn = xnrm - xrev;
            const Real gd = h->drainConductance, gs = h->sourceConductance;
            const Real gmgmb = h->gm + h->gmbs, gds = h->gds;
            const sMOScaps C = Capacitances(ckt, h);
            // Turns a capacitance into a susceptance for all parallel devices.
            auto b = [&](int r, int c) { return k * w * C.c[r][c]; };
            // Rows g=0, b=1, d'=2, s'=3; columns g=0, d'=1, s'=2, b=3.
            ACadd(h->GgPtr, 0.0, b(0, 0));
            ACadd(h->GdpPtr, 0.0, b(0, 1));
            ACadd(h->GspPtr, 0.0, b(0, 2));
            ACadd(h->GbPtr, 0.0, b(0, 3));
            ACadd(h->BgPtr, 0.0, b(1, 0));
            ACadd(h->BdpPtr, -k * h->gbd, b(1, 1));
            ACadd(h->BspPtr, -k * h->gbs, b(1, 2));
            ACadd(h->BbPtr, k * (h->gbd + h->gbs), b(1, 3));
            ACadd(h->DPgPtr, k * sgn * h->gm, b(2, 0));
            // The d' and s' diagonals already include the series conductances gd and gs. The six
            // resistor entries further down add only the outer diagonals and the couplings.
            ACadd(h->DPdpPtr, k * (gd + gds + h->gbd + xrev * gmgmb), b(2, 1));
            ACadd(h->DPspPtr, -k * (gds + xnrm * gmgmb), b(2, 2));
            ACadd(h->DPbPtr, k * (sgn * h->gmbs - h->gbd), b(2, 3));
            ACadd(h->SPgPtr, -k * sgn * h->gm, b(3, 0));
            ACadd(h->SPdpPtr, -k * (gds + xrev * gmgmb), b(3, 1));
            ACadd(h->SPspPtr, k * (gs + gds + h->gbs + xnrm * gmgmb), b(3, 2));
            ACadd(h->SPbPtr, -k * (h->gbs + sgn * h->gmbs), b(3, 3));
            ACadd(h->DdPtr, k * gd);
            ACadd(h->SsPtr, k * gs);
            ACadd(h->DdpPtr, -k * gd);
            ACadd(h->DPdPtr, -k * gd);
            ACadd(h->SspPtr, -k * gs);
            ACadd(h->SPsPtr, -k * gs);
            // A plain conductance between d' and s', added on top of the channel terms and
            // independent of the operating mode.
            const Real rds = k * m->MOSrdsConductance;
            if (rds != 0.0) {
                ACadd(h->DPdpPtr, rds);
                ACadd(h->SPspPtr, rds);
                ACadd(h->DPspPtr, -rds);
                ACadd(h->SPdpPtr, -rds);
            }
            // The gate resistor sits between the outer terminal GT and the inner node g, so it
            // needs two diagonal and two coupling entries. The bulk resistor below is stamped the
            // same way.
            if (k * h->gateConductance != 0.0) {
                const Real gg = k * h->gateConductance;
                ACadd(h->GTgtPtr, gg);
                ACadd(h->GgPtr, gg);
                ACadd(h->GTgPtr, -gg);
                ACadd(h->GgtPtr, -gg);
            }
            if (k * h->bulkConductance != 0.0) {
                const Real gb = k * h->bulkConductance;
                ACadd(h->BTbtPtr, gb);
                ACadd(h->BbPtr, gb);
                ACadd(h->BTbPtr, -gb);
                ACadd(h->BbtPtr, -gb);
            }
        }
}

sIFcomplex MOS_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMOSinstance* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    // With an internal drain node, the current through the series resistor is the terminal
    // current. Without one, the d' row of the device is applied to the node voltages, and it has
    // to agree with what MOSacLoad stamped.
    if (h->dNodePrime() != h->dNode())
        return Through(ckt, h->m * h->drainConductance, h->dNode(), h->dNodePrime());
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    Real d[4], s[4];
    ChannelRows(m, h, d, s);
    const sMOScaps C = Capacitances(ckt, h);
    return ApplyRow(ckt, h, d, C.c[2]);
}

sIFcomplex MOS_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMOSinstance* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    if (h->sNodePrime() != h->sNode())
        return Through(ckt, h->m * h->sourceConductance, h->sNode(), h->sNodePrime());
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    Real d[4], s[4];
    ChannelRows(m, h, d, s);
    const sMOScaps C = Capacitances(ckt, h);
    // The source is row 3 of the capacitances, since bulk takes row 1 there, but it is the second
    // row that ChannelRows fills.
    return ApplyRow(ckt, h, s, C.c[3]);
}

sIFcomplex MOS_cplxIg(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMOSinstance* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    if (h->gNode() != h->gNodeTerm())
        return Through(ckt, h->m * h->gateConductance, h->gNodeTerm(), h->gNode());
    // No conductance reaches the gate, so without a gate resistor its current is purely
    // capacitive.
    const Real g[4] = {0.0, 0.0, 0.0, 0.0};
    const sMOScaps C = Capacitances(ckt, h);
    return ApplyRow(ckt, h, g, C.c[0]);
}

sIFcomplex MOS_cplxIb(sCKTcircuit* ckt, sGENinstance* inst) {
    const sMOSinstance* h = As(inst);
    if (h->m == 0.0) return {0.0, 0.0};
    if (h->bNode() != h->bNodeTerm())
        return Through(ckt, h->m * h->bulkConductance, h->bNodeTerm(), h->bNode());
    // Without a bulk resistor the current follows from the other three, as the four terminal
    // currents sum to zero. Each of them already contains the multiplicity.
    const sIFcomplex a = MOS_cplxIg(ckt, inst), b = MOS_cplxIs(ckt, inst),
                     c = MOS_cplxId(ckt, inst);
    return {-(a.real + b.real + c.real), -(a.imag + b.imag + c.imag)};
}

int MOSnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sMOSmodel*>(models); m;
         m = static_cast<sMOSmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            if (h->m == 0.0) continue;
            // Mode 1 registers the names and mode 2 computes the densities; other modes do
            // nothing. Both walk the instances in the same order and skip the same ones, which
            // keeps names and values in step.
            if (mode == 1) {
                for (const char* suffix : MOSnoises) {
                    // An instance called m1 yields m1.rd, m1.rs and so on.
                    const std::string text = std::string(h->GENname ? h->GENname : "") + suffix;
                    NOISEaddSourceName(data, IFnewUid(nullptr, text.c_str(), 32, nullptr));
                }
                continue;
            }
            if (mode != 2) continue;
            const Real T = h->temp;
            const int d = h->dNode(), s = h->sNode(), dp = h->dNodePrime(), sp = h->sNodePrime();
            Real rd = NevalThermNoise(ckt, dp, d, h->drainConductance, T);
            Real rs = NevalThermNoise(ckt, sp, s, h->sourceConductance, T);
            Real rg = NevalThermNoise(ckt, h->gNodeTerm(), h->gNode(), h->gateConductance, T);
            Real rb = NevalThermNoise(ckt, h->bNodeTerm(), h->bNode(), h->bulkConductance, T);
            Real sid;
            if (m->MOSnlev != 3) {
                // Level 2 takes the magnitude of gm: a negative one would give a negative
                // density, whose root is no number.
                const Real gm = m->MOSlevel == 2 ? std::fabs(h->gm) : h->gm;
                sid = NevalThermNoise(ckt, dp, sp, 2.0 / 3.0 * gm, T);
            } else if (h->region == 1) {
                sid = 0.0;
            } else {
                // For nlev 3 the channel noise follows beta and the gate overdrive instead of gm.
                const Real base = NevalThermNoise(ckt, dp, sp, 2.0 / 3.0 * h->beta, T);
                const Real vds = s0[h->GENstate + MOSvds];
                // vdsat and vtoT are multiplied by the device type to bring them to the sign
                // convention of the stored voltages.
                const Real vdsat = m->MOStype * h->vdsat;
                // a runs from 1 at vds = 0 to 0 at saturation, and is 0 outside region 2. The
                // factor (1 + a + a * a) / (1 + a) thus falls from 1.5 to 1, with about 1.17
                // halfway.
                const Real a = (h->region == 2 && vdsat != 0.0) ? 1.0 - vds / vdsat : 0.0;
                const Real vgst = s0[h->GENstate + MOSvgs] - m->MOStype * h->vtoT;
                sid = std::fabs((1.0 + a + a * a) / (1.0 + a) * vgst * m->MOSgdsnoi) * base;
            }
            const Real f = NOISEfrequency(data);
            // The flicker densities below are currents between d' and s', and this gain carries
            // them to the output.
            const Real gain = NTransconductance(ckt, dp, sp);
            const Real Leff = h->l - 2.0 * m->MOSld, Weff = h->w - 2.0 * m->MOSwd;
            // The formulas divide by C, so an oxide capacitance of zero is replaced by a fixed
            // value.
            const Real C = m->MOScox != 0.0 ? m->MOScox : Real(3.45314379969e-4);
            Real fid = 0.0;
            switch (m->MOSnlev) {
            case 0:
                // nlev 0 divides by the length squared, while nlev 1 divides by length times
                // width. In both, af is the exponent of the drain current.
                fid = m->MOSkf * std::pow(std::fabs(h->cd), m->MOSaf) / (C * f * Leff * Leff) * gain;
                break;
            case 1:
                fid = m->MOSkf * std::pow(std::fabs(h->cd), m->MOSaf) / (C * f * Leff * Weff) * gain;
                break;
            case 2:
            case 3:
                // Here af is the exponent of the frequency, and gm squared takes the place of the
                // current.
                fid = m->MOSkf * h->gm * h->gm / (C * std::pow(f, m->MOSaf) * Leff * Weff) * gain;
                break;
            default:
                SpiceError("%s: nlev=%d\nnlev must be either 0, 1, 2 or 3\n",
                           Cap(m->GENmodName), m->MOSnlev);
                return 0;
            }
            // The noise of parallel devices is uncorrelated, so densities grow linearly with the
            // multiplicity: m = 4 gives four times the density and twice its root.
            const Real k = h->m;
            rd *= k;
            rs *= k;
            rg *= k;
            rb *= k;
            sid *= k;
            fid *= k;
            const Real total = rd + rs + rg + rb + sid + fid;
            *totalDensity += total;
            // The outputs are roots of the densities, so the total is not the sum of the parts:
            // parts of 3 and 4 give a total of 5. The caller's sum above takes the density itself.
            for (const Real v : {rd, rs, rg, rb, sid, fid, total}) NOISEaddOutput(data, std::sqrt(v));
        }
    return 0;
}

}  // namespace SPICE_NS
