// JFET load: junction voltages by the circuit mode, limiting, the gate junctions with their
// recombination part, the drain current with the doping tail b, impact ionisation, the
// gate charges and their integration, the convergence test and the stamps, on every load
// thread.
#include "spice/precision.h"

#include "spice/dev/jfet/jfetdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kKoverQ = 8.617342301212761e-05;

// Stamp-cache entries of one instance: the channel and junctions, and impact ionisation.
constexpr int kJFETentries = 14;

// exp(x), with the arguments below the smallest denormal answered 0 at once (reverse-biased
// gate junctions live there).
constexpr Real kUnderflow =
    Real(std::numeric_limits<Real>::min_exponent - std::numeric_limits<Real>::digits) *
        0.6931471805599453 -
    1.0;
inline Real Exp(Real x) { return x < kUnderflow ? Real(0.0) : std::exp(x); }

bool Differ(Real hat, Real value, Real reltol, Real abstol) {
    return std::fabs(hat - value) > reltol * std::max(std::fabs(hat), std::fabs(value)) + abstol;
}

// The recombination part of one gate junction at v: adds its current and conductance.
void Recombination(Real v, Real isr, Real vtr, Real pb, Real mj, Real* c, Real* g) {
    const Real t = 1.0 - v / pb;
    const Real base = t * t + 0.005;
    const Real K = std::pow(base, mj / 2.0);
    const Real dK = -(mj / pb) * t * std::pow(base, mj / 2.0 - 1.0);
    const Real e = Exp(v / vtr);
    const Real r = isr * (e - 1.0);
    *c += K * r;
    *g += r * dK + K * isr * e / vtr;
}

// Depletion charge and capacitance of one gate junction.
void Junction(Real v, Real cz, const sJFETmodel* m, const sJFETinstance* j, Real* q,
              Real* cap) {
    const Real pb = j->JFETtGatePot, mj = m->JFETmj, corner = j->JFETcorDepCap;
    if (v >= corner) {
        *q = cz * j->JFETf1 + (cz / m->JFETf2) * (m->JFETf3 * (v - corner) +
                                                  (mj / (2.0 * pb)) * (v * v - corner * corner));
        *cap = (cz / m->JFETf2) * (m->JFETf3 + mj * v / pb);
        return;
    }
    const Real arg = 1.0 - v / pb;
    if (std::fabs(1.0 - mj) > 1e-5)
        *q = pb * cz * (1.0 - std::pow(arg, 1.0 - mj)) / (1.0 - mj);
    else
        *q = pb * cz * (-std::log(arg));
    *cap = cz * (mj == 0.5 ? 1.0 / std::sqrt(arg) : std::pow(arg, -mj));
}

void LoadOne(sCKTcircuit* ckt, const sJFETmodel* m, sJFETinstance* j, sQZthreadState* ts) {
    QZmakeRoom(ts, kJFETentries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = j->GENstate;
    const int g = j->gate();
    const int dp = j->JFETdrainPrime, sp = j->JFETsourcePrime;
    const Real A = j->JFETarea, M = j->JFETm, P = Real(m->JFETtype);
    const bool off = j->JFETflags & JFET_OFF;
    const Real gmin = ckt->CKTgmin;

    const Real betaA = j->JFETtBeta * A;
    const Real gdpr = m->JFETdrainConduct * A, gspr = m->JFETsourceConduct * A;
    const Real IsA = j->JFETtSatCur * A, IsrA = j->JFETtSatCurR * A;
    const Real vt = kKoverQ * j->JFETtemp;
    const Real vtn = m->JFETn * vt, vtr = m->JFETnr * vt;
    const Real vto = j->JFETtThreshold, pbT = j->JFETtGatePot;
    const Real b = m->JFETb, bFac = m->JFETbFac, lambda = m->JFETlModulation;

    // Junction voltages.
    Real vgs, vgd, cghat = 0.0, cdhat = 0.0;
    bool normal = false, solved = false;
    signed char limited = 0;
    if (mode & INITSMSIG) {
        vgs = s0[st + JFETvgs];
        vgd = s0[st + JFETvgd];
    } else if (mode & INITTRAN) {
        vgs = s1[st + JFETvgs];
        vgd = s1[st + JFETvgd];
    } else if ((mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC)) {
        const Real vds = P * j->JFETicVDS;
        vgs = P * j->JFETicVGS;
        vgd = vgs - vds;
    } else if ((mode & INITJCT) && !off) {
        vgs = vgd = -ckt->CKTsrcFact;
    } else if ((mode & INITJCT) || ((mode & INITFIX) && off)) {
        vgs = vgd = 0.0;
    } else {
        normal = true;
        if (mode & INITPRED) {
            for (int k = 0; k <= JFETggd; k++) s0[st + k] = s1[st + k];
            vgs = DEVpred(ckt, st + JFETvgs);
            vgd = DEVpred(ckt, st + JFETvgd);
        } else {
            const Real* x = ckt->CKTrhsOld;
            vgs = DEVsettled(P * (x[g] - x[sp]), s0[st + JFETvgs], j->JFETsolved);
            vgd = DEVsettled(P * (x[g] - x[dp]), s0[st + JFETvgd], j->JFETsolved);
            solved = true;
        }
        const Real delvgs = vgs - s0[st + JFETvgs];
        const Real delvgd = vgd - s0[st + JFETvgd];
        const Real delvds = delvgs - delvgd;
        cghat = s0[st + JFETcg] + s0[st + JFETggd] * delvgd + s0[st + JFETggs] * delvgs;
        cdhat = s0[st + JFETcd] + s0[st + JFETgm] * delvgs + s0[st + JFETgds] * delvds -
                s0[st + JFETggd] * delvgd;
        const Real vgs0 = s0[st + JFETvgs], vgd0 = s0[st + JFETvgd];
        vgs = DEVpnjlim(vgs, vgs0, vtn, j->JFETvcrit, &limited);
        vgd = DEVpnjlim(vgd, vgd0, vtn, j->JFETvcrit, &limited);
        if (IsrA != 0.0) {
            vgs = DEVpnjlim(vgs, vgs0, vtr, j->JFETvcritR, &limited);
            vgd = DEVpnjlim(vgd, vgd0, vtr, j->JFETvcritR, &limited);
        }
        vgs = DEVfetlim(vgs, vgs0, vto, &limited);
        vgd = DEVfetlim(vgd, vgd0, vto, &limited);
    }
    j->JFETsolved = solved;
    const Real vds = vgs - vgd;

    // Gate junctions, one exponential law over the whole bias range.
    const Real egs = Exp(vgs / vtn), egd = Exp(vgd / vtn);
    Real ggs = gmin + IsA * egs / vtn, ggd = gmin + IsA * egd / vtn;
    Real cgs = IsA * (egs - 1.0) + gmin * vgs, cgd = IsA * (egd - 1.0) + gmin * vgd;
    if (IsrA != 0.0) {
        Recombination(vgs, IsrA, vtr, pbT, m->JFETmj, &cgs, &ggs);
        Recombination(vgd, IsrA, vtr, pbT, m->JFETmj, &cgd, &ggd);
    }
    Real cg = cgs + cgd;

    // Drain current.
    Real cdrain = 0.0, gm = 0.0, gds = 0.0;
    bool saturated = false;
    Real vgst = 0.0, betap = 0.0, cpart = 0.0;
    if (vds >= 0.0) {
        vgst = vgs - vto;
        betap = betaA * (1.0 + lambda * vds);
        if (vgst > 0.0) {
            if (vgst >= vds) {
                const Real apart = 2.0 * b + 3.0 * bFac * (vgst - vds);
                cpart = vds * (vds * (bFac * vds - b) + vgst * apart);
                cdrain = betap * cpart;
                gm = betap * vds * (apart + 3.0 * bFac * vgst);
                gds = betaA * lambda * cpart + betap * (vgst - vds) * apart;
            } else {
                saturated = true;
                gm = betap * vgst * (2.0 * b + 3.0 * bFac * vgst);
                cpart = vgst * vgst * (b + bFac * vgst);
                cdrain = betap * cpart;
                gds = betaA * lambda * cpart;
            }
        }
    } else {
        vgst = vgd - vto;
        betap = betaA * (1.0 - lambda * vds);
        if (vgst > 0.0) {
            if (vgst + vds >= 0.0) {
                const Real apart = 2.0 * b + 3.0 * bFac * (vgst + vds);
                cpart = vds * (vgst * apart - vds * (-bFac * vds - b));
                cdrain = betap * cpart;
                gm = betap * vds * (apart + 3.0 * bFac * vgst);
                gds = betap * (vgst + vds) * apart - betaA * lambda * cpart - gm;
            } else {
                saturated = true;
                gm = -betap * vgst * (2.0 * b + 3.0 * bFac * vgst);
                cpart = vgst * vgst * (b + bFac * vgst);
                cdrain = -betap * cpart;
                gds = betaA * lambda * cpart - gm;
            }
        }
    }

    // Impact ionisation in saturation: a current from the drain (forward) or the source
    // (reverse) into the gate. Its linearisation is taken in the polarity frame like the
    // channel's, so the p-channel device stamps the mirror image.
    j->JFETiiD = j->JFETiiS = 0.0;
    Real iiCeq = 0.0, iiGgate = 0.0, iiGds = 0.0;  // derivatives by vg(s|d) and vds
    const bool ionise = saturated && m->JFETalpha != 0.0;
    if (ionise) {
        const Real alpha = m->JFETalpha, vk = m->JFETvk;
        const Real dcdvgst = betap * (3.0 * bFac * vgst * vgst + 2.0 * b * vgst);
        if (vds >= 0.0) {
            const Real vdif = vds - vgst;
            const Real e = Exp(-vk / vdif);
            const Real knee = e * (1.0 + vk / vdif);
            j->JFETiiD = alpha * cdrain * vdif * e;
            iiGgate = alpha * (dcdvgst * vdif * e - cdrain * knee);
            iiGds = alpha * (cdrain * knee + betaA * lambda * cpart * vdif * e);
            iiCeq = P * M * (j->JFETiiD - iiGds * vds - iiGgate * vgs);
        } else {
            const Real vdif = -vds - vgst;
            const Real e = Exp(-vk / vdif);
            const Real knee = e * (1.0 + vk / vdif);
            j->JFETiiS = alpha * cdrain * vdif * e;
            // I = -iiS, the current into the gate, by vgd and by vds at fixed vgd.
            iiGgate = alpha * (dcdvgst * vdif * e + cdrain * knee);
            iiGds = alpha * (cdrain * knee - betaA * lambda * cpart * vdif * e);
            iiCeq = P * M * (-j->JFETiiS - iiGds * vds - iiGgate * vgd);
        }
    }
    j->JFETiiGgate = iiGgate;
    j->JFETiiGds = iiGds;
    j->JFETiiForward = vds >= 0.0;

    Real cd = cdrain - cgd;

    // Gate charges.
    const bool charges = (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
                         ((mode & MODETRANOP) && (mode & MODEUIC));
    if (charges) {
        Real qgs, qgd, capgs, capgd;
        Junction(vgs, j->JFETtCGS * A, m, j, &qgs, &capgs);
        Junction(vgd, j->JFETtCGD * A, m, j, &qgd, &capgd);
        s0[st + JFETqgs] = qgs;
        s0[st + JFETqgd] = qgd;
        if (mode & INITSMSIG) {
            s0[st + JFETqgs] = capgs;
            s0[st + JFETqgd] = capgd;
            return;
        }
        if (!((mode & MODETRANOP) && (mode & MODEUIC))) {
            if (mode & INITTRAN) {
                s1[st + JFETqgs] = s0[st + JFETqgs];
                s1[st + JFETqgd] = s0[st + JFETqgd];
            }
            Real geq, ceq;
            NIintegrate(ckt, &geq, &ceq, capgs, st + JFETqgs);
            ggs += geq;
            cg += s0[st + JFETcqgs];
            NIintegrate(ckt, &geq, &ceq, capgd, st + JFETqgd);
            ggd += geq;
            cg += s0[st + JFETcqgd];
            cd -= s0[st + JFETcqgd];
            cgd += s0[st + JFETcqgd];
            if (mode & INITTRAN) {
                s1[st + JFETcqgs] = s0[st + JFETcqgs];
                s1[st + JFETcqgd] = s0[st + JFETcqgd];
            }
        }
    }

    // Convergence.
    if (!((mode & INITFIX) && (mode & MODEUIC))) {
        const Real reltol = ckt->CKTreltol, abstol = ckt->CKTabstol;
        if (!normal || limited || Differ(cghat, cg, reltol, abstol) ||
            Differ(cdhat, cd, reltol, abstol)) {
            ckt->CKTnoncon++;
            ckt->CKTtroubleElt = j;
        }
    }

    s0[st + JFETvgs] = vgs;
    s0[st + JFETvgd] = vgd;
    s0[st + JFETcg] = cg;
    s0[st + JFETcd] = cd;
    s0[st + JFETgm] = gm;
    s0[st + JFETgds] = gds;
    s0[st + JFETggs] = ggs;
    s0[st + JFETggd] = ggd;

    // Stamps. A channel whose drain and source are one node carries nothing between them,
    // and its four conductance stamps, which meet in that node's one diagonal entry, would
    // leave there only the rounding of their sum: where the rest of the entry is a few
    // picosiemens beside a channel of millisiemens, its digits, and the node's voltage with
    // them, would be lost. Such a channel stamps nothing.
    Real* rhs = ckt->CKTrhs;
    if (dp == sp) gm = gds = 0.0;
    const Real ceqgd = P * M * (cgd - ggd * vgd);
    const Real ceqgs = P * M * ((cg - cgd) - ggs * vgs);
    const Real cdreq = dp == sp ? 0.0 : P * M * ((cd + cgd) - gds * vds - gm * vgs);
    QZstamp(ts, &rhs[g], &rhs[dp], -ceqgs - ceqgd, ceqgd - cdreq);
    QZstamp(ts, &rhs[sp], j->JFETdrainDrainPrimePtr, cdreq + ceqgs, -M * gdpr);
    QZstamp(ts, j->JFETgateDrainPrimePtr, j->JFETgateSourcePrimePtr, -M * ggd, -M * ggs);
    QZstamp(ts, j->JFETsourceSourcePrimePtr, j->JFETdrainPrimeDrainPtr, -M * gspr, -M * gdpr);
    QZnoteWeakSum(std::fabs(gds + gm) + gdpr + gspr, ggd + ggs, ckt->CKTreltol);
    if (QZrecording) [[unlikely]] {
        // The channel and the resistances apart from the gate junctions: a channel of
        // millisiemens keeps a junction's picosiemens only to its last place.
        QZmakeRoom(ts, 5);
        QZstamp(ts, j->JFETdrainPrimeGatePtr, j->JFETdrainPrimeGatePtr, M * gm, -M * ggd);
        QZstamp(ts, j->JFETdrainPrimeSourcePrimePtr, j->JFETsourcePrimeSourcePtr,
                -M * (gds + gm), -M * gspr);
        QZstamp(ts, j->JFETsourcePrimeGatePtr, j->JFETsourcePrimeGatePtr, -M * gm, -M * ggs);
        QZstamp(ts, j->JFETsourcePrimeDrainPrimePtr, j->JFETdrainDrainPtr, -M * gds, M * gdpr);
        QZstamp(ts, j->JFETgateGatePtr, j->JFETsourceSourcePtr, M * (ggs + ggd), M * gspr);
        QZstamp(ts, j->JFETdrainPrimeDrainPrimePtr, j->JFETdrainPrimeDrainPrimePtr, M * gdpr,
                M * gds);
        QZstamp(ts, j->JFETdrainPrimeDrainPrimePtr, j->JFETsourcePrimeSourcePrimePtr, M * ggd,
                M * gspr);
        QZstamp(ts, j->JFETsourcePrimeSourcePrimePtr, j->JFETsourcePrimeSourcePrimePtr,
                M * (gds + gm), M * ggs);
    } else {
        QZstamp(ts, j->JFETdrainPrimeGatePtr, j->JFETdrainPrimeSourcePrimePtr, M * (gm - ggd),
                -M * (gds + gm));
        QZstamp(ts, j->JFETsourcePrimeGatePtr, j->JFETsourcePrimeSourcePtr, -M * (ggs + gm),
                -M * gspr);
        QZstamp(ts, j->JFETsourcePrimeDrainPrimePtr, j->JFETdrainDrainPtr, -M * gds, M * gdpr);
        QZstamp(ts, j->JFETgateGatePtr, j->JFETsourceSourcePtr, M * (ggs + ggd), M * gspr);
        QZstamp(ts, j->JFETdrainPrimeDrainPrimePtr, j->JFETsourcePrimeSourcePrimePtr,
                M * (gdpr + gds + ggd), M * (gspr + gds + gm + ggs));
    }

    if (ionise) {
        const Real G = M * iiGgate, D = M * iiGds;
        if (vds >= 0.0) {
            // Into the gate, out of drain': by vgs (gate, source') and vds (drain', source').
            QZstamp(ts, &rhs[g], &rhs[dp], iiCeq, -iiCeq);
            QZstamp(ts, j->JFETgateGatePtr, j->JFETgateDrainPrimePtr, -G, -D);
            QZstamp(ts, j->JFETgateSourcePrimePtr, j->JFETdrainPrimeGatePtr, G + D, G);
            QZstamp(ts, j->JFETdrainPrimeDrainPrimePtr, j->JFETdrainPrimeSourcePrimePtr, D,
                    -(G + D));
        } else {
            // Into the gate, out of source': by vgd (gate, drain') and vds (drain', source').
            QZstamp(ts, &rhs[g], &rhs[sp], iiCeq, -iiCeq);
            QZstamp(ts, j->JFETgateGatePtr, j->JFETgateDrainPrimePtr, -G, G - D);
            QZstamp(ts, j->JFETgateSourcePrimePtr, j->JFETsourcePrimeGatePtr, D, G);
            QZstamp(ts, j->JFETsourcePrimeDrainPrimePtr, j->JFETsourcePrimeSourcePrimePtr,
                    D - G, -D);
        }
    }
}

}  // namespace

void JFETload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sJFETinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sJFETinstance* j) {
        LoadOne(ckt, static_cast<const sJFETmodel*>(j->GENmodPtr), j, ts);
    });
}

}  // namespace SPICE_NS
