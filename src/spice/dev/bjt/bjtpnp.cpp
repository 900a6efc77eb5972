// The parasitic substrate PNP of a vertical bipolar transistor: a simplified Gummel-Poon
// transistor of the opposite polarity on the host's nodes (collector S, base C', emitter B
// through the emitter resistance), with no charges; setup, temperature, load, AC load,
// noise and terminal currents, all called by the host's operations.
#include "spice/precision.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Multiplied by a temperature in kelvin this gives the thermal voltage: 300.15 gives about
// 0.025865 V.
constexpr Real kKoverQ = 8.617342301212761e-05;

// Computes a diode current and its slope, where n is already the emission coefficient times vt, in
// volts. Once the slope would pass the ceiling, the curve continues as its tangent.
void Line(Real v, Real Is, Real n, Real ceiling, Real* c, Real* g) {
    const Real e = std::exp(v / n);
    const Real gv = Is * e / n;
    // A ceiling of zero or less means no limit. If exp overflows, gv is infinite and exceeds a
    // finite ceiling, so the tangent branch, which does not use e, takes over.
    if (!(ceiling > 0.0) || gv <= ceiling) {
        *c = Is * (e - 1.0);
        *g = gv;
        return;
    }
    // vl is where the slope Is*exp(v/n)/n equals the ceiling, so current and slope both join
    // smoothly. With Is=1e-16, n=0.025865 and a ceiling of 1, vl is about 0.858 V.
    const Real vl = n * std::log(n * ceiling / Is);
    *c = Is * (std::exp(vl / n) - 1.0) + ceiling * (v - vl);
    *g = ceiling;
}

}  // namespace

// The host's eg, xti, rb and rbm are copied here, so they must have their final values first.
void PPmodelSetup(sBJTmodel* m) {
    if (!m->given(BJT_MOD_PNP)) return;
    if (m->BJTlateral) {
        SpiceLog("The parasitic PNP device of NPN transistors (The \"p_...\" parameters) are "
                 "only supported for vertical devices -- ignoring.\n");
        // With the bit cleared, a repeated setup leaves at the first test and does not log again.
        m->BJTgiven &= ~BJT_MOD_PNP;
        return;
    }
    sBJTpnpParms& p = m->BJTpnp;
    // The given bit stays clear, so defaults are taken afresh at each setup and follow a changed
    // host eg or xti.
    auto def = [&](uint32_t bit, Real& field, Real value) {
        if (!(p.given & bit)) field = value;
    };
    def(PP_IS, p.is, 1e-16);
    def(PP_BF, p.bf, 100.0);
    def(PP_NF, p.nf, 1.0);
    def(PP_NC, p.nc, 2.0);
    def(PP_EG, p.eg, m->BJTeg);
    def(PP_XTI, p.xti, m->BJTxti);
    p.is1 = p.is2 = p.is;
    // A value of about 1 or more is a multiple of p_is, a smaller one is a current: 2 with 1e-16
    // becomes 2e-16. That result is below the threshold, so another setup does not scale it again.
    if (p.isc >= 0.99999999) p.isc *= p.is;
    // Written as !(x > 0) so that NaN is reported along with zero and negatives; these values are
    // divisors later on.
    if (!(p.bf > 0.0)) SpiceError("PP %s: P_BF must be positive definate.\n", m->GENmodName);
    if (!(p.nf > 0.0) || !(p.nc > 0.0))
        SpiceError("PP %s: P_NF and P_NC must be positive", m->GENmodName);
    p.re = m->BJTrbm > 0.0 ? m->BJTrbm : m->BJTrb;
}

void PPinstanceSetup(MatrixFrame* matrix, sCKTcircuit* ckt, const sBJTmodel* m,
                     sParasiticPNPinstance* p, int* numStates) {
    sBJTinstance* q = p->host;
    p->colNode = q->subst();
    p->baseNode = q->colPrime();
    p->emitNode = q->base();
    // The emitter sits on the host's base node, so its series resistance is the host's base
    // resistance, rbm or else rb.
    const Real r = m->BJTrbm != 0.0 ? m->BJTrbm : m->BJTrb;
    if (m->BJTpnp.renode != 0 && r != 0.0) {
        // A node made by an earlier setup is reused. One is created only if none exists or the
        // last setup had merged it with the outer node.
        if (p->emitInt == 0 || p->emitInt == p->emitNode)
            p->emitInt = CKTmkVolt(ckt, q->GENname, "internal")->number;
    } else {
        // With both nodes equal, the four gE stamps fall on one matrix element and cancel.
        p->emitInt = p->emitNode;
    }
    // Two state slots are used: vbe first, then vbc, both in the parasitic device's own polarity.
    p->state = *numStates;
    *numStates += 2;
    const int s = p->colNode, b = p->baseNode, e = p->emitNode, ei = p->emitInt;
    // The first letter of each pointer is the row, the second the column. The outer emitter
    // couples only to the inner one, so 12 elements suffice for four nodes.
    auto el = [&](int row, int col) { return spGetElement(matrix, row, col); };
    p->ssPtr = el(s, s);
    p->bbPtr = el(b, b);
    p->eePtr = el(e, e);
    p->eeiPtr = el(e, ei);
    p->sbPtr = el(s, b);
    p->seiPtr = el(s, ei);
    p->bsPtr = el(b, s);
    p->beiPtr = el(b, ei);
    p->eiePtr = el(ei, e);
    p->eisPtr = el(ei, s);
    p->eibPtr = el(ei, b);
    p->eieiPtr = el(ei, ei);
}

void PPmodelTemp(sBJTmodel* m) {
    sBJTpnpParms& p = m->BJTpnp;
    // Zero stands for no Early effect, which makes q1 equal to 1 in PPload.
    p.invVaf = ((p.given & PP_VAF) && p.vaf != 0.0) ? 1.0 / p.vaf : 0.0;
}

void PPinstanceTemp(sCKTcircuit* ckt, const sBJTmodel* m, sParasiticPNPinstance* p) {
    const sBJTpnpParms& pp = m->BJTpnp;
    const sBJTinstance* q = p->host;
    const Real T = q->BJTtemp, tnom = m->BJTtnom, dT = T - tnom;
    const Real vt = kKoverQ * T;
    const Real zcrit = ckt->CKTzcrit > 0.001 ? ckt->CKTzcrit : Real(0.001);
    const Real ikf = pp.ikf * (1.0 + pp.tikf1 * dT + pp.tikf2 * dT * dT);
    p->invIkfT = ikf != 0.0 ? 1.0 / ikf : 0.0;
    // The floor keeps G finite, at most 1e6, when the resistance is zero.
    p->RT = std::max(Real(1e-6), pp.re * (1.0 + m->BJTtrm1 * dT + m->BJTtrm2 * dT * dT));
    p->G = 1.0 / p->RT;
    // Without an internal node the resistor is absent from the matrix, so limiting the junction
    // slope to G stands in for it. With the node present, the limit is a million times higher.
    p->ceiling = p->emitInt == p->emitNode ? p->G : 1e6 * p->G;
    if (ckt->CKTgmax > 0.0) p->ceiling = std::min(p->ceiling, ckt->CKTgmax);
    const Real ratio = T / tnom;
    // At T equal to tnom this is 0 and the currents are unchanged. For tnom=300, T=330, eg=1.11
    // and xti=3 it is about 4.19, raising IS1T about 66 times.
    const Real factlog = (ratio - 1.0) * pp.eg / vt + pp.xti * std::log(ratio);
    p->IS1T = pp.is1 * std::exp(factlog);
    p->IS2T = pp.is2 * std::exp(factlog);
    const Real bfactor = std::pow(ratio, pp.xtb);
    p->BFT = pp.bf * bfactor;
    p->ISCT = pp.isc * std::exp(factlog / pp.nc) / bfactor;
    p->vcritC = vt * std::log(vt / (zcrit * p->IS1T));
    p->vcritE = vt * std::log(vt / (zcrit * p->IS2T));
    // PPload tests the same condition before reading these two fields, so keep the tests alike.
    if (p->ISCT > 0.0) {
        p->ncVt = pp.nc * vt;
        p->vcritCleak = p->ncVt * std::log(p->ncVt / (zcrit * p->ISCT));
    }
}

void PPload(sCKTcircuit* ckt, const sBJTmodel* m, sParasiticPNPinstance* p,
            sQZthreadState* ts) {
    const sBJTinstance* q = p->host;
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    const Real* s1 = ckt->CKTstates[1];
    const Real* s2 = ckt->CKTstates[2];
    const int st = p->state;
    // The polarity is opposite to the host's: for an npn host Pp is -1, so vbe is positive when
    // the host's base is above its collector.
    const Real A = q->BJTarea, M = q->BJTm, Pp = -Real(m->BJTtype);
    const Real vt = kKoverQ * q->BJTtemp;
    const bool off = q->BJTflags & BJT_OFF;
    const int s = p->colNode, b = p->baseNode, ei = p->emitInt;
    const sBJTpnpParms& pp = m->BJTpnp;

    Real vbe, vbc;
    bool limit = false;
    if (mode & INITSMSIG) {
        vbe = s0[st];
        vbc = s0[st + 1];
    } else if (mode & INITTRAN) {
        vbe = s1[st];
        vbc = s1[st + 1];
    } else if ((mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC)) {
        // The substrate is taken to be at the host emitter's potential. For an npn with icvce=5
        // and icvbe=0.7, vbc is -5 and vbe is -4.3, both reverse biased.
        vbc = Pp * q->BJTicvce;
        vbe = Pp * (q->BJTicvce - q->BJTicvbe);
    } else if (mode & INITJCT) {
        vbc = 0.0;
        vbe = off ? 0.0 : ckt->CKTsrcFact * p->vcritE;
    } else if ((mode & INITFIX) && off) {
        vbe = vbc = 0.0;
    } else {
        limit = true;
        if (mode & INITPRED) {
            // Linear extrapolation from the last two time points: with xfact 0.5, 0.6 after 0.5
            // predicts 0.65. s0 is loaded from s1 first because the limiting below compares
            // against s0.
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            s0[st] = s1[st];
            s0[st + 1] = s1[st + 1];
            vbe = (1.0 + xfact) * s1[st] - xfact * s2[st];
            vbc = (1.0 + xfact) * s1[st + 1] - xfact * s2[st + 1];
        } else {
            const Real* x = ckt->CKTrhsOld;
            vbe = Pp * (x[b] - x[ei]);
            vbc = Pp * (x[b] - x[s]);
        }
    }
    signed char limited = 0;
    if (limit) {
        vbe = DEVpnjlim(vbe, s0[st], vt, p->vcritE, &limited);
        vbc = DEVpnjlim(vbc, s0[st + 1], vt, p->vcritC, &limited);
        // The leakage diode has its own slope voltage and critical voltage, so vbc is limited a
        // second time against those.
        if (p->ISCT > 0.0) vbc = DEVpnjlim(vbc, s0[st + 1], p->ncVt, p->vcritCleak, &limited);
    }

    Real cbe, gbe, cbc, gbc;
    Line(vbe, p->IS2T * A, pp.nf * vt, p->ceiling, &cbe, &gbe);
    Line(vbc, p->IS1T * A, vt, ckt->CKTgmax, &cbc, &gbc);
    Real cbcn = 0.0, gbcn = 0.0;
    const Real ISC = p->ISCT * A;
    if (ISC != 0.0) {
        const Real nv = pp.nc * vt, ex = std::exp(vbc / nv);
        cbcn = ISC * (ex - 1.0);
        gbcn = ISC * ex / nv;
    }
    const Real ivaf = pp.invVaf;
    const Real q1 = 1.0 / (1.0 - vbc * ivaf);
    const Real oik = p->invIkfT / A;
    Real qb, dqbdve, dqbdvc;
    if (oik != 0.0) {
        // Reverse bias can make the sum negative, hence the clamp. At exactly 0, sq becomes 1
        // because dqbdve divides by it. As a normal case, oik*cbe=2 gives sq=3 and qb=2*q1,
        // halving the transport current.
        const Real arg = std::max(Real(0.0), 1.0 + 4.0 * oik * cbe);
        const Real sq = arg == 0.0 ? Real(1.0) : std::sqrt(arg);
        qb = q1 * (1.0 + sq) / 2.0;
        dqbdve = q1 * oik * gbe / sq;
        dqbdvc = q1 * qb * ivaf;
    } else {
        qb = q1;
        dqbdve = 0.0;
        dqbdvc = q1 * q1 * ivaf;
    }
    const Real cc = (cbe - cbc) / qb - cbc - cbcn;
    const Real cb = cbe / p->BFT + cbc + cbcn;
    Real gpi = gbe / p->BFT;
    Real gmu = gbc + gbcn;
    // go is the slope against collector-emitter voltage. Subtracting it from the vbe slope leaves
    // gm at constant collector-emitter voltage.
    Real go = (gbc + (cbe - cbc) * dqbdvc / qb) / qb;
    Real gm = (gbe - (cbe - cbc) * dqbdve / qb) / qb - go;

    // Limited voltages differ from the solution's, so another iteration is forced. The host is
    // named as the trouble spot.
    if (limited && !((mode & INITFIX) && off)) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = p->host;
    }
    // These are the constant parts left after linearizing at vbe and vbc. They must be formed
    // before gmin is added, since gmin is linear through zero and has no constant part.
    Real ceqbc = Pp * ((go + gm) * vbe - cc - (gmu + go) * vbc);
    Real ceqbe = Pp * (go * vbc + cc + cb - (gpi + go + gm) * vbe);
    Real gE = p->G * A;
    if (M != 1.0) {
        ceqbc *= M;
        ceqbe *= M;
        gE *= M;
        gm *= M;
        gmu *= M;
        go *= M;
        gpi *= M;
    }
    gmu += ckt->CKTgmin;
    gpi += ckt->CKTgmin;
    s0[st] = vbe;
    s0[st + 1] = vbc;
    // cc and cb are kept without the multiplier M, while the conductances and ceq terms include
    // it. Readers of these fields must scale accordingly.
    p->cc = cc;
    p->cb = cb;
    p->gpi = gpi;
    p->gmu = gmu;
    p->gm = gm;
    p->go = go;
    p->ceqbc = ceqbc;
    p->ceqbe = ceqbe;

    Real* rhs = ckt->CKTrhs;
    // The three right-hand entries sum to zero, as does each matrix row, so current is conserved.
    // Fifteen entries go in pairs; the last call fills its spare place with 0.0.
    QZstamp(ts, &rhs[s], &rhs[b], ceqbc, -ceqbe - ceqbc);
    QZstamp(ts, &rhs[ei], p->ssPtr, ceqbe, go + gmu);
    QZstamp(ts, p->bbPtr, p->eieiPtr, gpi + gmu, gE + gpi + gm + go);
    QZstamp(ts, p->eePtr, p->eeiPtr, gE, -gE);
    QZstamp(ts, p->eiePtr, p->sbPtr, -gE, gm - gmu);
    QZstamp(ts, p->seiPtr, p->bsPtr, -gm - go, -gmu);
    QZstamp(ts, p->beiPtr, p->eisPtr, -gpi, -go);
    QZstamp(ts, p->eibPtr, p->eibPtr, -gm - gpi, 0.0);
}

// Uses the conductances stored by the last PPload, which must have run at the operating point.
// With no charges, only the real part e[0] changes.
void PPacLoad(const sParasiticPNPinstance* p) {
    const sBJTinstance* q = p->host;
    const Real gE = q->BJTm * p->G * q->BJTarea;
    const Real gpi = p->gpi, gmu = p->gmu, gm = p->gm, go = p->go;
    auto add = [](Real* e, Real g) { e[0] += g; };
    add(p->ssPtr, go + gmu);
    add(p->bbPtr, gpi + gmu);
    add(p->eieiPtr, gE + gpi + gm + go);
    add(p->eePtr, gE);
    add(p->eeiPtr, -gE);
    add(p->eiePtr, -gE);
    add(p->sbPtr, gm - gmu);
    add(p->seiPtr, -gm - go);
    add(p->bsPtr, -gmu);
    add(p->beiPtr, -gpi);
    add(p->eisPtr, -go);
    add(p->eibPtr, -gm - gpi);
}

Real PPnoise(sCKTcircuit* ckt, const sBJTmodel* m, const sParasiticPNPinstance* p, Real f) {
    const sBJTinstance* q = p->host;
    const Real T = q->BJTtemp, A = q->BJTarea, gmin = ckt->CKTgmin;
    const int s = p->colNode, b = p->baseNode, e = p->emitNode, ei = p->emitInt;
    return NevalThermNoise(ckt, ei, e, p->G * A, T) + NevalShotNoise(ckt, s, ei, p->cc) +
           NevalShotNoise(ckt, b, ei, p->cb) + NevalShotNoise(ckt, b, s, 2.0 * p->IS1T * A) +
           NevalShotNoise(ckt, b, ei, p->IS2T * A / m->BJTpnp.nf) +
           NevalThermNoise(ckt, b, s, gmin, T) + NevalThermNoise(ckt, b, ei, gmin, T) +
           m->BJTkf * std::pow(std::fabs(p->cb), m->BJTaf) / f * NTransconductance(ckt, b, ei);
}

Real PPemitterCurrent(const sParasiticPNPinstance* p, const Real* x) {
    const sBJTinstance* q = p->host;
    const int s = p->colNode, b = p->baseNode, e = p->emitNode, ei = p->emitInt;
    if (ei != e) return q->BJTm * q->BJTarea * p->G * (x[e] - x[ei]);
    // Without an internal node there is no resistor to measure, so the current comes from the
    // linearized emitter equation that PPload stamped.
    return -(p->go * (x[s] - x[e]) + (p->gpi + p->gm) * (x[b] - x[e]) + p->ceqbe);
}

Real PPbaseCurrent(const sParasiticPNPinstance* p, const Real* x) {
    const int s = p->colNode, b = p->baseNode, ei = p->emitInt;
    return p->gpi * (x[b] - x[ei]) + p->gmu * (x[b] - x[s]) + p->ceqbc + p->ceqbe;
}

Real PPcollectorCurrent(const sParasiticPNPinstance* p, const Real* x) {
    // The three terminal currents, counted into the device, sum to zero.
    return -(PPemitterCurrent(p, x) + PPbaseCurrent(p, x));
}

namespace {

sIFcomplex Branch(sCKTcircuit* ckt, int a, int b, Real g) {
    return {g * (ckt->CKTrhsOld[a] - ckt->CKTrhsOld[b]), g * (ckt->CKTirhs[a] - ckt->CKTirhs[b])};
}
sIFcomplex Sum(sIFcomplex a, sIFcomplex b) { return {a.real + b.real, a.imag + b.imag}; }

}  // namespace

sIFcomplex PP_cplxIe(sCKTcircuit* ckt, const sParasiticPNPinstance* p) {
    const sBJTinstance* q = p->host;
    const int s = p->colNode, b = p->baseNode, e = p->emitNode, ei = p->emitInt;
    if (ei != e) return Branch(ckt, e, ei, q->BJTm * q->BJTarea * p->G);
    // Small-signal currents have no constant part, so ceqbe does not appear here as it does in
    // PPemitterCurrent.
    return Sum(Branch(ckt, e, b, p->gpi + p->gm), Branch(ckt, e, s, p->go));
}

sIFcomplex PP_cplxIc(sCKTcircuit* ckt, const sParasiticPNPinstance* p) {
    const int s = p->colNode, b = p->baseNode, ei = p->emitInt;
    return Sum(Sum(Branch(ckt, s, b, p->gmu), Branch(ckt, s, ei, p->go)),
               Branch(ckt, b, ei, p->gm));
}

sIFcomplex PP_cplxIb(sCKTcircuit* ckt, const sParasiticPNPinstance* p) {
    const sIFcomplex e = PP_cplxIe(ckt, p), c = PP_cplxIc(ckt, p);
    return {-(e.real + c.real), -(e.imag + c.imag)};
}

}  // namespace SPICE_NS
