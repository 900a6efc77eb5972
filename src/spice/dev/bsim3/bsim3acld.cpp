// The small-signal AC load of the BSIM3 family and its complex terminal currents. One
// routine forms the admittances of an instance; the AC load adds them to the matrix, the
// current functions to a local 7 x 7 matrix that they multiply by the node voltages.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3eval.h"
#include "spice/dev/devsup/bsimcharge.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// The local node order of the admittance matrix.
enum : int { kD, kDP, kG, kS, kSP, kB, kQ, kNodes };

// The matrix elements the AC load writes, with their local row and column.
struct sElement {
    // Pointer to the instance field that holds the address of this element's real part; the
    // imaginary part lies right behind it. Going through the field lets one table serve every
    // instance.
    Real* sBSIM3instance::*ptr;
    int row, col;
};
// These values index kElements, so both lists must keep the same order: eGG is 6 and the seventh
// row of the table is the gate diagonal. A new element goes at the same position in both,
// otherwise a stamp lands on another matrix element without any error.
enum : int {
    eDD, eSS, eDDP, eDPD, eSSP, eSPS, eGG, eGB, eGDP, eGSP, eBB, eBG, eBDP, eBSP, eDPDP, eDPG,
    eDPB, eDPSP, eSPSP, eSPG, eSPB, eSPDP, eQQ, eQG, eQDP, eQSP, eQB, eDPQ, eSPQ, eGQ,
};
const sElement kElements[] = {
    {&sBSIM3instance::ddPtr, kD, kD},      {&sBSIM3instance::ssPtr, kS, kS},
    {&sBSIM3instance::ddpPtr, kD, kDP},    {&sBSIM3instance::dpdPtr, kDP, kD},
    {&sBSIM3instance::sspPtr, kS, kSP},    {&sBSIM3instance::spsPtr, kSP, kS},
    {&sBSIM3instance::ggPtr, kG, kG},      {&sBSIM3instance::gbPtr, kG, kB},
    {&sBSIM3instance::gdpPtr, kG, kDP},    {&sBSIM3instance::gspPtr, kG, kSP},
    {&sBSIM3instance::bbPtr, kB, kB},      {&sBSIM3instance::bgPtr, kB, kG},
    {&sBSIM3instance::bdpPtr, kB, kDP},    {&sBSIM3instance::bspPtr, kB, kSP},
    {&sBSIM3instance::dpdpPtr, kDP, kDP},  {&sBSIM3instance::dpgPtr, kDP, kG},
    {&sBSIM3instance::dpbPtr, kDP, kB},    {&sBSIM3instance::dpspPtr, kDP, kSP},
    {&sBSIM3instance::spspPtr, kSP, kSP},  {&sBSIM3instance::spgPtr, kSP, kG},
    {&sBSIM3instance::spbPtr, kSP, kB},    {&sBSIM3instance::spdpPtr, kSP, kDP},
    {&sBSIM3instance::qqPtr, kQ, kQ},      {&sBSIM3instance::qgPtr, kQ, kG},
    {&sBSIM3instance::qdpPtr, kQ, kDP},    {&sBSIM3instance::qspPtr, kQ, kSP},
    {&sBSIM3instance::qbPtr, kQ, kB},      {&sBSIM3instance::dpqPtr, kDP, kQ},
    {&sBSIM3instance::spqPtr, kSP, kQ},    {&sBSIM3instance::gqPtr, kG, kQ},
};

// The admittances of one instance at angular frequency omega, without the multiplicity:
// add(element, real part, imaginary part) for every stamp. `full` adds the extra 1 on the
// charge node's diagonal of the AC non-quasi-static model (the matrix needs it, the current
// functions do not).
template <class Add>
void Admittances(const sBSIM3model* m, const sBSIM3instance* h, Real omega, Real qdef,
                 bool full, Add add) {
    const sBSIM3sizeParam* p = h->sizeParam;
    Real gmr, gmbsr, gdsr, gmi = 0, gmbsi = 0, gdsi = 0;
    // The capacitances ending in r are still to be multiplied by omega and go to the imaginary
    // part. Those ending in i already contain omega and are conductances for the real part; they
    // stay 0 unless acnqsmod is set.
    Real Cddr, Cdgr, Cdsr, Cgdr, Cggr, Cgsr;
    Real Cddi = 0, Cdgi = 0, Cdsi = 0, Cdbi = 0, Csdi = 0, Csgi = 0, Cssi = 0, Csbi = 0,
         Cgdi = 0, Cggi = 0, Cgsi = 0, Cgbi = 0;
    // The four terminal charges sum to 0, so each source-charge derivative is minus the sum of the
    // bulk, drain and gate derivatives with respect to the same voltage.
    const Real Csd = -(h->cbdb + h->cddb + h->cgdb), Csg = -(h->cbgb + h->cdgb + h->cggb),
               Css = -(h->cdsb + h->cgsb + h->cbsb);
    if (h->acnqsmod) {
        // The channel's response is divided by 1 + j T0, and 1 / (1 + j T0) = T2 - j T3. With
        // omega * taunet = 1, T2 and T3 are both 0.5, so gm becomes 0.5 gm - j 0.5 gm. At omega =
        // 0 the quasi-static values return.
        const Real T0 = omega * h->taunet;
        const Real T2 = 1.0 / (T0 * T0 + 1.0);
        const Real T3 = T0 * T2;
        gmr = h->gm * T2;
        gmbsr = h->gmbs * T2;
        gdsr = h->gds * T2;
        gmi = -h->gm * T3;
        gmbsi = -h->gmbs * T3;
        gdsi = -h->gds * T3;
        Cddr = h->cddb * T2;
        Cdgr = h->cdgb * T2;
        Cdsr = h->cdsb * T2;
        // Only the drain and source charges are delayed; the bulk derivatives stay as they are.
        // The gate takes what is left, so that each column still sums to 0 over the four
        // terminals.
        Cgdr = -(Cddr + Csd * T2 + h->cbdb);
        Cggr = -(Csg * T2 + Cdgr + h->cbgb);
        Cgsr = -(Css * T2 + Cdsr + h->cbsb);
        // A delayed capacitance gives j omega C (T2 - j T3), whose real part is +omega C T3. This
        // is why these terms carry omega already and are not scaled again below.
        Cddi = h->cddb * T3 * omega;
        Cdgi = h->cdgb * T3 * omega;
        Cdsi = h->cdsb * T3 * omega;
        // The bulk column is minus the other three, so shifting all terminal voltages together
        // draws no current.
        Cdbi = -(Cdgi + Cddi + Cdsi);
        Csdi = Csd * T3 * omega;
        Csgi = Csg * T3 * omega;
        Cssi = Css * T3 * omega;
        Csbi = -(Csdi + Csgi + Cssi);
        // The bulk charge has no delayed part, so the gate alone balances the drain and source
        // terms.
        Cgdi = -(Cddi + Csdi);
        Cggi = -(Cdgi + Csgi);
        Cgsi = -(Cdsi + Cssi);
        Cgbi = -(Cggi + Cgdi + Cgsi);
    } else {
        gmr = h->gm;
        gmbsr = h->gmbs;
        gdsr = h->gds;
        Cddr = h->cddb;
        Cdgr = h->cdgb;
        Cdsr = h->cdsb;
        Cgdr = h->cgdb;
        Cggr = h->cggb;
        Cgsr = h->cgsb;
    }

    // With a negative mode the stored derivatives belong to a device whose drain is the physical
    // source. The two branches below translate them to the physical nodes, and everything after
    // them works in physical terms.
    const bool fwd = h->mode >= 0;
    Real Gm, Gmbs, FwdSum, RevSum, Gmi, Gmbsi, FwdSumi, RevSumi;
    const auto [gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp] =
        BSIMsubstrateConductances(fwd, h->gbds, h->gbgs, h->gbbs);
    Real cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb;
    Real Ddd, Ddg, Ddb, Dds, Sss, Ssg, Ssb, Ssd, Gd, Gs;
    if (fwd) {
        Gm = gmr;
        Gmbs = gmbsr;
        FwdSum = gmr + gmbsr;
        RevSum = 0.0;
        Gmi = gmi;
        Gmbsi = gmbsi;
        FwdSumi = gmi + gmbsi;
        RevSumi = 0.0;
        cggb = Cggr;
        cgdb = Cgdr;
        cgsb = Cgsr;
        cbgb = h->cbgb;
        cbdb = h->cbdb;
        cbsb = h->cbsb;
        cdgb = Cdgr;
        cddb = Cddr;
        cdsb = Cdsr;
        Ddd = Cddi, Ddg = Cdgi, Ddb = Cdbi, Dds = Cdsi;
        Sss = Cssi, Ssg = Csgi, Ssb = Csbi, Ssd = Csdi;
        Gd = Cgdi, Gs = Cgsi;
    } else {
        // The channel current now flows the other way and its controlling voltages are referred to
        // the physical drain. The transconductances therefore change sign, and their sum moves
        // from the source column (FwdSum) to the drain column (RevSum).
        Gm = -gmr;
        Gmbs = -gmbsr;
        FwdSum = 0.0;
        RevSum = gmr + gmbsr;
        Gmi = -gmi;
        Gmbsi = -gmbsi;
        FwdSumi = 0.0;
        RevSumi = gmi + gmbsi;
        cggb = Cggr;
        cgdb = Cgsr;
        cgsb = Cgdr;
        cbgb = h->cbgb;
        cbdb = h->cbsb;
        cbsb = h->cbdb;
        // The charge at the physical drain is the model's source charge, obtained as minus the sum
        // of the other three. The column swaps too: cdsb is built from the derivatives with
        // respect to the model's drain, which is the physical source.
        cdgb = -(Cdgr + Cggr + h->cbgb);
        cdsb = -(Cddr + Cgdr + h->cbdb);
        cddb = -(Cdsr + Cgsr + h->cbsb);
        Ddd = Cssi, Ddg = Csgi, Ddb = Csbi, Dds = Csdi;
        Sss = Cddi, Ssg = Cdgi, Ssb = Cdbi, Ssd = Cdsi;
        Gd = Cgsi, Gs = Cgdi;
    }

    sB3share part{};
    Real xgtg = 0, xgtd = 0, xgts = 0, xgtb = 0, xcqgb = 0, xcqdb = 0, xcqsb = 0, xcqbb = 0;
    const bool chargeNode = h->nqsmod && !h->acnqsmod;
    if (!chargeNode) {
        part.dxpart = fwd ? 0.4 : 0.6;
        part.sxpart = fwd ? 0.6 : 0.4;
    } else {
        // With a charge node the channel charge is carried by that node's own equation. The
        // intrinsic capacitances are cleared so that it is not counted twice; overlap and junction
        // capacitances are still added below.
        cggb = cgdb = cgsb = cbgb = cbdb = cbsb = cdgb = cddb = cdsb = 0.0;
        xgtg = h->gtg;
        xgtb = h->gtb;
        xcqgb = h->cqgb * omega;
        xcqbb = h->cqbb * omega;
        xgtd = fwd ? h->gtd : h->gts;
        xgts = fwd ? h->gts : h->gtd;
        xcqdb = (fwd ? h->cqdb : h->cqsb) * omega;
        xcqsb = (fwd ? h->cqsb : h->cqdb) * omega;
        // By charge neutrality -(qgate + qbulk) is the channel charge, drain and source together;
        // qdrn is the drain's part of it.
        part = BSIM3chargeShare(m, h, fwd, -(h->qgate + h->qbulk), h->qdrn);
    }

    const Real GD = h->cgdo, GS = h->cgso, GB = p->cgbo;
    // Each overlap capacitance enters as a two-terminal capacitor: plus on both diagonals, minus
    // on the two elements between its nodes. GD thus appears in xcddb and xcggb with a plus, in
    // xcdgb and xcgdb with a minus.
    const Real xcdgb = (cdgb - GD) * omega;
    const Real xcddb = (cddb + h->capbd + GD) * omega;
    const Real xcdsb = cdsb * omega;
    const Real xcsgb = -(cbgb + cggb + cdgb + GS) * omega;
    const Real xcsdb = -(cbdb + cgdb + cddb) * omega;
    const Real xcssb = (h->capbs + GS - (cdsb + cgsb + cbsb)) * omega;
    const Real xcggb = (cggb + GD + GS + GB) * omega;
    const Real xcgdb = (cgdb - GD) * omega;
    const Real xcgsb = (cgsb - GS) * omega;
    const Real xcbgb = (cbgb - GB) * omega;
    const Real xcbdb = (cbdb - h->capbd) * omega;
    const Real xcbsb = (cbsb - h->capbs) * omega;
    // The current gtau * qdef is split by shares that depend on the bias themselves. T1 times
    // ddxpart or dsxpart is that part of the product rule; the indices 0 to 3 stand for the drain,
    // gate, source and bulk voltages.
    const Real T1 = h->gtau * qdef;
    const Real gdpr = h->drainConductance, gspr = h->sourceConductance;
    const Real gbd = h->gbd, gbs = h->gbs;

    add(eDD, gdpr, 0.0);
    add(eSS, gspr, 0.0);
    add(eDDP, -gdpr, 0.0);
    add(eDPD, -gdpr, 0.0);
    add(eSSP, -gspr, 0.0);
    add(eSPS, -gspr, 0.0);
    add(eGG, -(xgtg - Cggi), xcggb);
    // The bulk column is formed from the other three; what remains of the overlaps in the sum is
    // GB, the gate-to-bulk capacitance.
    add(eGB, -(xgtb - Cgbi), -(xcggb + xcgdb + xcgsb));
    add(eGDP, -(xgtd - Gd), xcgdb);
    add(eGSP, -(xgts - Gs), xcgsb);
    add(eBB, gbd + gbs - h->gbbs, -(xcbgb + xcbdb + xcbsb));
    add(eBG, -h->gbgs, xcbgb);
    add(eBDP, -(gbd - gbbdp), xcbdb);
    add(eBSP, -(gbs - gbbsp), xcbsb);
    add(eDPDP, gbdpdp + T1 * part.ddxpart[0] + part.dxpart * xgtd + Ddd + RevSum + gdpr + gdsr + gbd,
        RevSumi + xcddb + gdsi);
    add(eDPG, Ddg + gbdpg + T1 * part.ddxpart[1] + part.dxpart * xgtg + Gm, Gmi + xcdgb);
    add(eDPB, -(gbd - Gmbs - part.dxpart * xgtb - T1 * part.ddxpart[3] - gbdpb - Ddb),
        -(xcddb + xcdgb + xcdsb + Gmbsi));
    add(eDPSP, -(FwdSum + gdsr - part.dxpart * xgts - T1 * part.ddxpart[2] - gbdpsp - Dds),
        xcdsb - gdsi - FwdSumi);
    add(eSPSP, gbspsp + T1 * part.dsxpart[2] + part.sxpart * xgts + Sss + FwdSum + gdsr + gspr + gbs,
        FwdSumi + xcssb + gdsi);
    add(eSPG, -(Gm - part.sxpart * xgtg - T1 * part.dsxpart[1] - gbspg - Ssg), xcsgb - Gmi);
    add(eSPB, -(Gmbs + gbs - part.sxpart * xgtb - T1 * part.dsxpart[3] - gbspb - Ssb),
        -(xcssb + xcsdb + xcsgb - Gmbsi));
    add(eSPDP, -(RevSum + gdsr - part.sxpart * xgtd - T1 * part.dsxpart[0] - gbspdp - Ssd),
        xcsdb - gdsi - RevSumi);
    if (chargeNode) {
        add(eQQ, h->gtau, omega * 1.0e-9);
        add(eQG, xgtg, -xcqgb);
        add(eQDP, xgtd, -xcqdb);
        add(eQSP, xgts, -xcqsb);
        add(eQB, xgtb, -xcqbb);
        // The current gtau times the charge node's voltage enters drain and source by their shares
        // and leaves with the opposite sign at the gate, so the column balances when the shares
        // add up to 1.
        add(eDPQ, part.dxpart * h->gtau, 0.0);
        add(eSPQ, part.sxpart * h->gtau, 0.0);
        add(eGQ, -h->gtau, 0.0);
    } else if (h->nqsmod && full) {
        // Here the delay is already in the admittances and nothing else is stamped for the charge
        // node. Without this entry its row would be empty and the matrix singular.
        add(eQQ, 1.0, 0.0);
    }
}

const sBSIM3instance* As(const sGENinstance* i) { return static_cast<const sBSIM3instance*>(i); }

// The complex current into the device at one local row, times the multiplicity.
sIFcomplex B3_cplxI(sCKTcircuit* ckt, const sBSIM3instance* h, int row) {
    const auto* m = static_cast<const sBSIM3model*>(h->GENmodPtr);
    Real Yr[kNodes][kNodes] = {}, Yi[kNodes][kNodes] = {};
    // The admittances come from the stored operating point, while the voltages below come from the
    // AC solution, so the solution must belong to the present CKTomega.
    Admittances(m, h, ckt->CKTomega, ckt->CKTstates[0][h->GENstate + B3qdef], false,
                [&](int e, Real re, Real im) {
                    Yr[kElements[e].row][kElements[e].col] += re;
                    Yi[kElements[e].row][kElements[e].col] += im;
                });
    const int nodes[kNodes] = {h->drainNode(), h->drainPrimeNode(), h->gateNode(),
                               h->sourceNode(), h->sourcePrimeNode(), h->bulkNode(),
                               h->chargeNode()};
    sIFcomplex r{0.0, 0.0};
    // Complex product of the row with the voltages: Y = 2 + 3j and V = 1 + 1j add -1 + 5j. Where
    // an inner node coincides with its outer one, both columns read the same voltage and the sum
    // still holds.
    for (int c = 0; c < kNodes; c++) {
        const Real vr = ckt->CKTrhsOld[nodes[c]], vi = ckt->CKTirhs[nodes[c]];
        r.real += Yr[row][c] * vr - Yi[row][c] * vi;
        r.imag += Yr[row][c] * vi + Yi[row][c] * vr;
    }
    r.real *= h->m;
    r.imag *= h->m;
    return r;
}

// The current through a series resistance, or the internal node's row current without one.
sIFcomplex SeriesOrRow(sCKTcircuit* ckt, const sBSIM3instance* h, Real g, int outer, int inner,
                       int row) {
    const Real G = g * h->m;
    // With a zero conductance the series stamps vanish too, and the inner node's row is then the
    // whole terminal current. A zero multiplicity also falls through and gives 0.
    if (G != 0.0)
        return {G * (ckt->CKTrhsOld[outer] - ckt->CKTrhsOld[inner]),
                G * (ckt->CKTirhs[outer] - ckt->CKTirhs[inner])};
    return B3_cplxI(ckt, h, row);
}

}  // namespace

// Adds to the matrix without clearing it, and evaluates no model equations: conductances,
// capacitances and the charge state must be in place from the operating point.
void BSIM3acLoad(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sBSIM3model*>(models); m;
         m = static_cast<sBSIM3model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance)) {
            const Real M = h->m;
            Admittances(m, h, ckt->CKTomega, ckt->CKTstates[0][h->GENstate + B3qdef], true,
                        [&](int e, Real re, Real im) {
                            Real* el = h->*(kElements[e].ptr);
                            el[0] += M * re;
                            el[1] += M * im;
                        });
        }
}

sIFcomplex B3_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM3instance* h = As(inst);
    return SeriesOrRow(ckt, h, h->drainConductance, h->drainNode(), h->drainPrimeNode(), kDP);
}
sIFcomplex B3_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM3instance* h = As(inst);
    return SeriesOrRow(ckt, h, h->sourceConductance, h->sourceNode(), h->sourcePrimeNode(), kSP);
}
// Gate and bulk have no series resistance in these stamps, so their current is the row sum
// directly.
sIFcomplex B3_cplxIg(sCKTcircuit* ckt, sGENinstance* inst) { return B3_cplxI(ckt, As(inst), kG); }
sIFcomplex B3_cplxIb(sCKTcircuit* ckt, sGENinstance* inst) { return B3_cplxI(ckt, As(inst), kB); }

}  // namespace SPICE_NS
