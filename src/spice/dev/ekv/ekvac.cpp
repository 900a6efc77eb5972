// AC load, noise, terminal currents and voltages, initial conditions, off-clearing, destroy
// and the close of the shared "MOSFET Transistors" table of the EKV MOSFET.
#include "spice/precision.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/ekv/ekvdefs.h"
#include "spice/dev/mos1/mosoppoint.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// The order must match the list of values EKVnoise outputs in mode 2: one source is registered per
// suffix, and one density is written for each in the same sequence.
const char* const EKVnoises[5] = {".rd", ".rs", ".sid", ".fid", ""};

namespace {

// The casts are unchecked, so the argument must be an instance of this device type.
const sEKVinstance* As(const sGENinstance* i) { return static_cast<const sEKVinstance*>(i); }
const sEKVmodel* ModelOf(const sEKVinstance* h) {
    return static_cast<const sEKVmodel*>(h->GENmodPtr);
}

// A null model list gives no calls. The next pointer is read after fn returns, so fn must not free
// the instance it is given, and a return inside fn only ends the work for that one instance.
template <class Fn>
void ForEach(sGENmodel* models, Fn fn) {
    for (auto* m = static_cast<sEKVmodel*>(models); m; m = static_cast<sEKVmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sEKVinstance*>(m->GENinstances); h;
             h = static_cast<sEKVinstance*>(h->GENnextInstance))
            fn(m, h);
}

// The circuit's EKV models, or null when another descriptor serves the type.
sGENmodel* EKVmodels(const sCKTcircuit* ckt) {
    // ForEach casts the list to EKV types without a check, so a list served by another descriptor
    // must not reach it; null makes the walk a no-op.
    if (!ckt || DEVices[DEV_EKV] != &EKVinfo) return nullptr;
    return ckt->CKThead[DEV_EKV];
}

}  // namespace

// Stamps the small-signal matrix from the conductances and capacitances the last load left in the
// instance and state vector: conductances as real parts, omega times capacitance as imaginary
// parts. The entries of each row cancel, so a shift common to all node voltages drives no current;
// a term added to one entry needs its counterpart in the same row.
void EKVacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    ForEach(models, [&](sEKVmodel* m, sEKVinstance* h) {
        const Real* s0 = ckt->CKTstates[0] + h->GENstate;
        const bool normal = h->mode >= 0;
        // Exactly one of xnrm and xrev is 1. With mode -1, sgn is -1, so DPg receives -gm and the
        // gm + gmbs sum moves from SPsp to DPdp, because d' then acts as the device source.
        const Real xnrm = normal ? 1.0 : 0.0, xrev = normal ? 0.0 : 1.0, sgn = xnrm - xrev;
        const Real Leff = h->l + m->dl, Weff = h->w + m->dw;
        // The slots hold half the intrinsic capacitances (the load's convention).
        const Real xgs = w * (2.0 * s0[EKVcapgs] + m->cgso * Weff);
        const Real xgd = w * (2.0 * s0[EKVcapgd] + m->cgdo * Weff);
        // The gate-bulk overlap is given per channel length, hence Leff here where the other two
        // overlaps take Weff.
        const Real xgb = w * (2.0 * s0[EKVcapgb] + m->cgbo * Leff);
        const Real xbd = w * h->capbd, xbs = w * h->capbs;
        const Real gd = h->drainConductance, gs = h->sourceConductance;
        // The impact-ionisation current leaves the device source row for the bulk row, as in
        // the load.
        const sEKVimpactStamp ii = EKVimpactStamp(h, normal);
        // The evaluation stores gm and gds with the impact-ionisation part included but gmbs for
        // the channel alone; the total adds the missing bulk derivative.
        const Real gmbs = ii.gmbsTotal;
        const Real gmgmb = h->gm + gmbs;
        const Real k = h->m;
        ACadd(h->DdPtr, k * gd);
        ACadd(h->GgPtr, 0.0, k * (xgd + xgs + xgb));
        ACadd(h->SsPtr, k * gs);
        ACadd(h->BbPtr, k * (h->gbd + h->gbs + ii.bb), k * (xgb + xbd + xbs));
        ACadd(h->DPdpPtr, k * (gd + h->gds + h->gbd + xrev * gmgmb + ii.dpdp), k * (xgd + xbd));
        ACadd(h->SPspPtr, k * (gs + h->gds + h->gbs + xnrm * gmgmb + ii.spsp), k * (xgs + xbs));
        ACadd(h->DdpPtr, -k * gd);
        ACadd(h->GbPtr, 0.0, -k * xgb);
        ACadd(h->GdpPtr, 0.0, -k * xgd);
        ACadd(h->GspPtr, 0.0, -k * xgs);
        ACadd(h->SspPtr, -k * gs);
        ACadd(h->BdpPtr, k * (ii.bdp - h->gbd), -k * xbd);
        ACadd(h->BspPtr, k * (ii.bsp - h->gbs), -k * xbs);
        ACadd(h->DPspPtr, k * (ii.dpsp - (h->gds + xnrm * gmgmb)));
        ACadd(h->DPdPtr, -k * gd);
        ACadd(h->BgPtr, k * ii.bg, -k * xgb);
        ACadd(h->DPgPtr, k * (sgn * h->gm + ii.dpg), -k * xgd);
        ACadd(h->SPgPtr, k * (ii.spg - sgn * h->gm), -k * xgs);
        ACadd(h->SPsPtr, -k * gs);
        ACadd(h->DPbPtr, k * (sgn * gmbs - h->gbd + ii.dpb), -k * xbd);
        ACadd(h->SPbPtr, k * (ii.spb - (h->gbs + sgn * gmbs)), -k * xbs);
        ACadd(h->SPdpPtr, k * (ii.spdp - (h->gds + xrev * gmgmb)));
    });
}

// Outside nlevel 1 the conductance argument is ignored and the density follows from ifwd, irev and
// gms of the last evaluation, so a load must come first.
Real NevalSrcEKV(Real T, const sEKVmodel* m, const sEKVinstance* h, sCKTcircuit* ckt,
                 int node1, int node2, Real conductance) {
    const Real tf = 4.0 * kBoltz * T * NTransconductance(ckt, node1, node2);
    if (m->nlevel == 1.0) return tf * conductance;
    // The EKV thermal form from the normalised currents (ifwd > 0 for every bias).
    const Real r = h->irev / h->ifwd, sr = std::sqrt(r);
    // With irev = 0, F is about 0.665 at ifwd = 100 and about 0.50 at ifwd = 0.01; with irev =
    // ifwd = 100 it is about 0.995.
    const Real F = ((1.0 + sr + r) * (2.0 / 3.0) * h->ifwd + (1.0 + r) / 2.0) /
                   ((1.0 + h->ifwd) * (1.0 + sr));
    return tf * F * std::fabs(h->gms);
}

// Mode 1 registers the source names, mode 2 computes the densities at the current frequency and
// adds them to totalNoise, which accumulates over the instances.
int EKVnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalNoise) {
    if (mode != 1 && mode != 2) return 0;
    ForEach(models, [&](sEKVmodel* m, sEKVinstance* h) {
        if (mode == 1) {
            for (const char* suffix : EKVnoises) NOISEaddInstanceSource(data, h->GENname, suffix);
            return;
        }
        const Real T = h->temp;
        const int d = h->dNode(), s = h->sNode(), dp = h->dNodePrime(), sp = h->sNodePrime();
        const Real Leff = h->l + m->dl, Weff = h->w + m->dw;
        const Real f = NOISEfrequency(data);
        // The conductance is 0 without a series resistance, so this term then vanishes.
        Real rd = 4.0 * kBoltz * T * NTransconductance(ckt, dp, d) * h->drainConductance;
        Real rs = 4.0 * kBoltz * T * NTransconductance(ckt, sp, s) * h->sourceConductance;
        Real sid = NevalSrcEKV(T, m, h, ckt, dp, sp, (2.0 / 3.0) * std::fabs(h->gm));
        const Real gain = NTransconductance(ckt, dp, sp);
        Real fid = 0.0;
        // No flicker density at zero frequency (it has none there to give).
        if (f > 0.0) {
            // The exponential of af times a logarithm is a power: of the drain current at nlevel
            // 1, of the frequency otherwise. The 1e-300 floor keeps the logarithm's argument
            // positive at zero current.
            if (m->nlevel == 1.0)
                fid = m->kf * std::exp(m->af * std::log(std::max<Real>(std::fabs(h->cd), 1e-300))) /
                      (f * Leff * Leff) / m->cox * gain;
            else
                fid = m->kf * m->af * h->gm * h->gm /
                      (std::exp(m->af * std::log(f)) * Leff * Weff * m->cox) * gain;
        }
        // Densities are powers, so they scale linearly with the multiplier, and this must happen
        // before the total is formed.
        const Real k = h->m;
        rd *= k;
        rs *= k;
        sid *= k;
        fid *= k;
        const Real total = ((rd + rs) + sid) + fid;
        *totalNoise += total;
        // The root is taken last: densities of 9 and 16 are output as 3 and 4, their total as 5,
        // not 7.
        for (const Real v : {rd, rs, sid, fid, total}) NOISEaddOutput(data, std::sqrt(v));
    });
    return 0;
}

// cd is type-normalised, so channelType restores the real sign; the gmin term already uses real
// node voltages and stays outside that factor.
Real EKV_id(sCKTcircuit* ckt, sGENinstance* i) {
    const sEKVinstance* h = As(i);
    const Real* x = ckt->CKTrhsOld;
    return h->m * (ckt->CKTgmin * (x[h->dNode()] - x[h->bNode()]) + ModelOf(h)->channelType * h->cd);
}

// The gate conducts only through its three charges, so the current is the sum of their stored
// charge currents.
Real EKV_ig(sCKTcircuit* ckt, sGENinstance* i) {
    const sEKVinstance* h = As(i);
    const int ca = ckt->CKTcurrentAnalysis;
    // The extended build also reports no gate current in the AC and noise passes' codes 1
    // and 2.
    if constexpr (Build::kExtended)
        if (ca & (1 | 2)) return 0.0;
    if ((ca & 8) && (ckt->CKTmode & MODETRANOP)) return 0.0;
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    return h->m * ModelOf(h)->channelType * (s0[EKVcqgs] + s0[EKVcqgd] + s0[EKVcqgb]);
}

Real EKV_ib(sCKTcircuit* ckt, sGENinstance* i) {
    const sEKVinstance* h = As(i);
    const Real* x = ckt->CKTrhsOld;
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real vb = x[h->bNode()];
    // The gate-bulk charge current and isub are subtracted because the gate and drain currents
    // already count them with the opposite sign.
    return h->m * (ckt->CKTgmin * ((vb - x[h->dNode()]) + (vb - x[h->sNode()])) +
                   ModelOf(h)->channelType * (h->cbs + h->cbd - s0[EKVcqgb] - h->isub));
}

Real EKV_is(sCKTcircuit* ckt, sGENinstance* i) {
    // Taking the source current as the negative sum makes the four terminal currents add to zero,
    // including whatever case EKV_ig reports as zero.
    return -(EKV_id(ckt, i) + EKV_ig(ckt, i) + EKV_ib(ckt, i));
}

// These voltages are taken at the external nodes, so they include the drops across the series
// resistances.
Real EKV_vds(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->dNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real EKV_vgs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->gNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real EKV_vbs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->bNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}

// Fills only the initial voltages the user did not give, from CKTrhs and with their real sign. The
// given bits stay clear, so a later call overwrites the filled values.
void EKVgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    ForEach(models, [&](sEKVmodel*, sEKVinstance* h) {
        const Real vs = x[h->sNode()];
        if (!(h->flags & EKV_ICVBS_GIVEN)) h->icvbs = x[h->bNode()] - vs;
        if (!(h->flags & EKV_ICVDS_GIVEN)) h->icvds = x[h->dNode()] - vs;
        if (!(h->flags & EKV_ICVGS_GIVEN)) h->icvgs = x[h->gNode()] - vs;
    });
}

bool EKVclearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    ForEach(EKVmodels(ckt), [&](sEKVmodel*, sEKVinstance* h) {
        // The flag must be tested before it is cleared; the result tells whether any device was
        // off, and a repeated call returns false.
        if (h->flags & EKV_OFF) any = true;
        h->flags &= ~EKV_OFF;
    });
    return any;
}

void EKVdestroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

// EKV instances add no column of their own; the last family of the shared table closes it.
void DumpEKVopPoint(sCKTcircuit* ckt) { MOSopPointEnd(ckt, DEV_EKV); }

}  // namespace SPICE_NS
