// The bipolar junction transistor (Gummel-Poon with separate junction saturation currents,
// the knee exponent nk, breakdown and avalanche, a substrate diode, the quasi-saturation
// epi region and excess phase): records, tables and operations.
//
// Files: bjtparm.cpp (tables, setters), bjtsetup.cpp (setup, temperature, the services other
// subsystems call by name), bjtload.cpp (the threaded load), bjtac.cpp (convergence test,
// truncation, AC load, noise), bjtquery.cpp (terminal currents and voltages, the "Bipolar
// Transistors" table, initial conditions, destroy), bjtinfo.cpp (the descriptor).
//
// Voltages and currents of the records are in the polarity frame (multiplied by the model's
// polarity P); per-unit-area values are scaled by the instance's area in the load.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/ni/nicharge.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance flag word.
enum : uint32_t {
    BJT_M_GIVEN = 0x1,
    BJT_OFF = 0x2,
    BJT_TEMP_GIVEN = 0x4,
    BJT_AREA_GIVEN = 0x8,
    BJT_ICVBE_GIVEN = 0x10,
    BJT_ICVCE_GIVEN = 0x20,
};

// Model given bits.
enum : uint64_t {
    BJT_MOD_IS = 1ull << 0, BJT_MOD_IBC = 1ull << 1, BJT_MOD_IBE = 1ull << 2,
    BJT_MOD_BF = 1ull << 3, BJT_MOD_NF = 1ull << 4, BJT_MOD_ISE = 1ull << 5,
    BJT_MOD_NE = 1ull << 6, BJT_MOD_BR = 1ull << 7, BJT_MOD_NR = 1ull << 8,
    BJT_MOD_IKR = 1ull << 9, BJT_MOD_ISC = 1ull << 10, BJT_MOD_NC = 1ull << 11,
    BJT_MOD_RB = 1ull << 12, BJT_MOD_IRB = 1ull << 13, BJT_MOD_RBM = 1ull << 14,
    BJT_MOD_RE = 1ull << 15, BJT_MOD_RC = 1ull << 16, BJT_MOD_CJE = 1ull << 17,
    BJT_MOD_VJE = 1ull << 18, BJT_MOD_MJE = 1ull << 19, BJT_MOD_TF = 1ull << 20,
    BJT_MOD_XTF = 1ull << 21, BJT_MOD_VTF = 1ull << 22, BJT_MOD_ITF = 1ull << 23,
    BJT_MOD_PTF = 1ull << 24, BJT_MOD_CJC = 1ull << 25, BJT_MOD_VJC = 1ull << 26,
    BJT_MOD_MJC = 1ull << 27, BJT_MOD_XCJC = 1ull << 28, BJT_MOD_XCJC2 = 1ull << 29,
    BJT_MOD_XCJS = 1ull << 30, BJT_MOD_TR = 1ull << 31, BJT_MOD_CJS = 1ull << 32,
    BJT_MOD_VJS = 1ull << 33, BJT_MOD_MJS = 1ull << 34, BJT_MOD_XTB = 1ull << 35,
    BJT_MOD_EG = 1ull << 36, BJT_MOD_XTI = 1ull << 37, BJT_MOD_FC = 1ull << 38,
    BJT_MOD_KF = 1ull << 39, BJT_MOD_AF = 1ull << 40, BJT_MOD_TNOM = 1ull << 41,
    BJT_MOD_TABS = 1ull << 42, BJT_MOD_TRELLOCAL = 1ull << 43, BJT_MOD_TRELGLOBAL = 1ull << 44,
    BJT_MOD_NK = 1ull << 45, BJT_MOD_ISS = 1ull << 46, BJT_MOD_NS = 1ull << 47,
    BJT_MOD_CN = 1ull << 48, BJT_MOD_D = 1ull << 49, BJT_MOD_GAMMA = 1ull << 50,
    BJT_MOD_QCO = 1ull << 51, BJT_MOD_QUASIMOD = 1ull << 52, BJT_MOD_RCO = 1ull << 53,
    BJT_MOD_VG = 1ull << 54, BJT_MOD_VO = 1ull << 55,
    // Not parameters of their own: the noiseless flag and "some p_... keyword was given".
    BJT_MOD_NOISELESS = 1ull << 56, BJT_MOD_PNP = 1ull << 57,
};

// State slots from GENstate.
enum : int {
    BJTvbe = 0, BJTvbc, BJTqbe, BJTcqbe, BJTqbc, BJTcqbc, BJTqsub, BJTcqsub, BJTqsubx,
    BJTcqsubx, BJTqbx, BJTcqbx, BJTcexbc, BJTgeqcb, BJTgcsub, BJTgcsubx, BJTgeqbx, BJTvsub,
    BJTvsubx, BJTvbcx, BJTqepiI, BJTcqepiI, BJTqepiX, BJTcqepiX, BJTiepi, BJTdIepiDvbc,
    BJTdIepiDvbcx, BJTnumStates,
};

// The parameters of the parasitic substrate PNP (present when the model's BJT_MOD_PNP bit
// is set), with the values setup derives from them.
enum : uint32_t {
    PP_RENODE = 0x1, PP_IS = 0x2, PP_BF = 0x4, PP_NF = 0x8, PP_VAF = 0x10, PP_ISC = 0x20,
    PP_NC = 0x40, PP_XTB = 0x80, PP_EG = 0x100, PP_XTI = 0x200,
};
struct sBJTpnpParms {
    Real is, is1, is2, bf, nf, vaf, ikf, tikf1, tikf2, isc, nc, re, xtb, eg, xti, invVaf;
    int renode;
    uint32_t given;
};

// The parasitic substrate PNP of one vertical host instance: collector S, base C', emitter
// B (or its own node behind the emitter resistance).
struct sParasiticPNPinstance {
    struct sBJTinstance* host;
    int state;
    int colNode, baseNode, emitNode, emitInt;
    Real IS1T, IS2T, BFT, ISCT, vcritC, vcritE, vcritCleak, ncVt;
    Real RT, G, invIkfT;
    Real ceqbc, ceqbe, cc, cb, gpi, gmu, gm, go;
    Real ceiling;
    Real *ssPtr, *bbPtr, *eePtr, *eeiPtr, *sbPtr, *seiPtr, *bsPtr, *beiPtr, *eiePtr, *eisPtr,
        *eibPtr, *eieiPtr;
};

// What the load derives from the intrinsic junction voltages vbe and vbc alone (and the
// conductance ceiling), kept for the next load of the instance: an iteration whose voltages
// come out the same to the bit, as those of a settled instance do, takes these again instead
// of evaluating the exponentials, the base charge and the depletion charges anew. `kept` is
// cleared by the temperature pass and by every parameter change; `charges` says the charge
// values below belong to the same voltages.
struct sBJTjunctions {
    bool kept, charges;
    Real vbe, vbc, gmax;
    Real cbe, gbe, cben, gben, cbc, gbc, cbcn, gbcn;
    Real qb, dqbdve, dqbdvc, cb, gx, gpi, gmu;
    Real cc, go, gm;  // without excess phase
    Real qdbe, cdbe, qdbc, cdbc;  // the depletion parts of the four below
    Real qbe, capbe, qbc, capbc, geqcb;
};

// The constants of a depletion charge (see DepletionConstants in the load).
struct sBJTdepletion {
    Real cz, p, mj, fcp, fB, grade, pcz, czf1, czfA, mjHalfP, fcp2;
    bool graded;
};

// The per-instance constants of the load: the temperature values scaled by the area (and m),
// the junctions' emission voltages, the zero-bias capacitances of the junction parts. The
// first load after the temperature pass or a parameter change (which clear `valid`) derives
// them in the operations the load would otherwise repeat at every call, so the values are the
// same to the bit.
struct sBJTscaled {
    bool valid;
    bool moreLimits;  // a leakage, substrate or epi junction limited besides vbe and vbc
    // Without the epi region, the substrate junction, avalanche, excess phase, the parasitic
    // PNP, the leakage junctions and base-emitter breakdown.
    bool plain;
    Real vt, IBE, IBC, ISE, ISC, nfVt, nrVt, neVt, ncVt, nbVt, nsVt;
    Real rbpr, rbpi, oik, oikr, xjrb, xjtf;
    Real czbe, czbc, czbx, czsub, czsubx, qco;
    Real gepr, gcpr, vq;
    sBJTdepletion be, bc, bx;  // the base-emitter, base-collector and external b-c junctions
};

// What the last load in a Newton iteration (from a solution, unlimited) saw besides vbe and
// vbc: a load that sees all of it again at the same junction voltages computes the values the
// instance keeps again, to the bit, and only adds its stamps. Cleared by every other load.
struct sBJTrepeat {
    bool kept;
    uint64_t pass;  // the number of the pass's circuit values: mode, gmin, time, steps, formula
    Real vbcx, vsub, vsubx, vbx;
};

struct sBJTinstance : sGENinstance {
    sBJTscaled BJTscaled;
    Real BJTarea, BJTicvbe, BJTicvce, BJTtemp;
    // Temperature.
    Real BJTtIBC, BJTtIBE, BJTtISS, BJTtBF, BJTtBR, BJTtISE, BJTtISC, BJTtCJE, BJTtVJE,
        BJTtCJC, BJTtVJC, BJTtDepCapBE, BJTtDepCapBC, BJTtf1, BJTtf5;
    Real BJTvcritBC, BJTvcritBE, BJTvcritBCleak, BJTvcritBEleak, BJTvcritSub;
    Real BJTncVt, BJTneVt, BJTnsVt;
    Real BJTtRBM, BJTtRB, BJTtRE, BJTtInvRC, BJTtInvRE;
    Real BJTm;
    Real BJTtGamma, BJTtRCO, BJTtVO, BJTqOverKT, BJTqOverKTrcoVo;
    Real BJTtInvIKF, BJTtInvVAF, BJTtInvVAR, BJTtBVCBO;
    // Kept by the load.
    Real BJTceqA, BJTgA, BJTdA, BJTisub;
    Real BJTcc, BJTcb, BJTgpi, BJTgmu, BJTgm, BJTgo, BJTgx;
    Real BJTceqbx, BJTgeqbx, BJTceqbc, BJTceqbe, BJTgeqcb, BJTgepr;
    Real BJTceqS, BJTgS, BJTceqSx, BJTgSx, BJTceqE, BJTgepiI, BJTgepiX;
    Real BJTceqI, BJTgqI, BJTceqX, BJTgqX;
    Real BJTcapbx;
    // Matrix elements, in the order setup obtains them.
    Real *BJTcpcPtr, *BJTccpPtr, *BJTcciPtr, *BJTbbpPtr, *BJTeepPtr, *BJTcicPtr, *BJTcibpPtr,
        *BJTciepPtr, *BJTbpbPtr, *BJTbpciPtr, *BJTbpepPtr, *BJTepePtr, *BJTepciPtr,
        *BJTepbpPtr, *BJTccPtr, *BJTbbPtr, *BJTeePtr, *BJTciciPtr, *BJTbpbpPtr, *BJTepepPtr,
        *BJTbciPtr, *BJTcibPtr, *BJTssPtr, *BJTxsPtr, *BJTsxPtr, *BJTcsPtr, *BJTscPtr,
        *BJTcpbpPtr, *BJTcpcpPtr, *BJTcicpPtr, *BJTcpciPtr, *BJTbpcpPtr, *BJTbcPtr, *BJTcbPtr,
        *BJTbpsPtr, *BJTsbpPtr, *BJTxxPtr;
    sParasiticPNPinstance* BJTpnp;  // owned; null without one
    uint32_t BJTflags;
    // The junction voltages of the last load came from a solution (not a prediction or an
    // initial value); its extrinsic base-collector voltage.
    bool BJTsolved;
    Real BJTvbxLast;
    sBJTjunctions BJTjunctions;
    sBJTrepeat BJTrepeat;

    int col() const { return GENnode[0]; }
    int base() const { return GENnode[1]; }
    int emit() const { return GENnode[2]; }
    int subst() const { return GENnode[3]; }
    int colInt() const { return GENnode[4]; }     // Ci
    int basePrime() const { return GENnode[5]; }  // B'
    int emitPrime() const { return GENnode[6]; }  // E'
    int colPrime() const { return GENnode[7]; }   // C'
};

struct sBJTmodel : sGENmodel {
    int BJTtype;  // +1 npn, -1 pnp
    unsigned char BJTlateral;
    int BJTextsub;
    Real BJTtnom, BJTis, BJTibc, BJTibe, BJTbf, BJTnf, BJTvaf, BJTtvaf1, BJTtvaf2, BJTikf,
        BJTtikf1, BJTtikf2, BJTise, BJTne, BJTbr, BJTnr, BJTvar, BJTtvar1, BJTtvar2, BJTikr,
        BJTisc, BJTnc, BJTrb, BJTirb, BJTrbm, BJTre, BJTrc, BJTcje, BJTvje, BJTmje, BJTtf,
        BJTxtf, BJTvtf, BJTitf, BJTptf, BJTcjc, BJTvjc, BJTmjc, BJTxcjc, BJTxcjc2, BJTxcjs,
        BJTtr, BJTcjs, BJTvjs, BJTmjs, BJTxtb, BJTeg, BJTxti, BJTfc, BJTkf, BJTaf;
    Real BJTinvRollOffR, BJTtabs, BJTtrelLocal, BJTtrelGlobal, BJTtransitTimeVBCFactor,
        BJTexcessPhaseFactor, BJTf2, BJTf3, BJTf6, BJTf7, BJTxfc;
    Real BJTtre1, BJTtre2, BJTtrb1, BJTtrb2, BJTtrc1, BJTtrc2, BJTtrm1, BJTtrm2, BJTiss,
        BJTns, BJTnk, BJTbvcbo, BJTtbvcbo1, BJTtbvcbo2, BJTnbvcbo, BJTbvbe, BJTibvbe,
        BJTnbvbe;
    sBJTpnpParms BJTpnp;
    Real BJTcn, BJTd, BJTgamma, BJTqco;
    int BJTsubs, BJTquasimod;
    Real BJTrco, BJTvg, BJTvo;
    Real BJTvceo, BJTicrating;
    uint64_t BJTgiven;
    // xcjs and xcjc2 in use (decided by setup).
    unsigned char BJTxcjsUsed, BJTxcjc2Used;

    bool given(uint64_t bits) const { return (BJTgiven & bits) != 0; }
};

constexpr int kBJTnumParms = 7;
constexpr int kBJTnumModParms = 119;
extern const std::array<sIFparm, kBJTnumParms> BJTpTable;
extern const std::array<sIFparm, kBJTnumModParms> BJTmPTable;
extern const char* const BJTnoises[8];

extern sDeviceInfo BJTinfo;

int BJTparam(int id, uIFvalue* value, sGENinstance* inst);
int BJTmParam(int id, uIFvalue* value, sGENmodel* model);
bool BJTnonlinear(sGENmodel* models);

void BJTsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void BJTtemp(sGENmodel* models, sCKTcircuit* ckt);
void BJTload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void BJTconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void BJTtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void BJTaccept(sCKTcircuit* ckt, sGENmodel* models);
void BJTacLoad(sGENmodel* models, sCKTcircuit* ckt);
int BJTnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void BJTgetic(sGENmodel* models, sCKTcircuit* ckt);
void BJTdestroy(sGENmodel** models);

// The node at which the intrinsic base-collector overlap capacitance ends (C with xcjc2, Ci
// otherwise) and the node the substrate junction attaches to.
inline int BJTcbxNode(const sBJTmodel* m, const sBJTinstance* q) {
    return m->BJTxcjc2Used ? q->col() : q->colInt();
}
inline int BJTsubNode(const sBJTmodel* m, const sBJTinstance* q) {
    if (m->BJTlateral) return q->basePrime();
    switch (m->BJTextsub) {
        case 1: return q->colPrime();
        case 2: return q->col();
        default: return q->colInt();
    }
}

Real BJT_iSenseC(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_iSenseB(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_iSenseS(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_iSenseE(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_ic(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_is(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_ie(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex BJT_cplxIc(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex BJT_cplxIb(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex BJT_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex BJT_cplxIe(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_vce(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_vbe(sCKTcircuit* ckt, sGENinstance* inst);
Real BJT_vse(sCKTcircuit* ckt, sGENinstance* inst);

void DumpBJTopPoint(sCKTcircuit* ckt);
bool BJTclearOffDirective(sCKTcircuit* ckt);
bool PossibleBJTsubstrateCurrent(const sGENinstance* inst);

// The parasitic substrate PNP, called by the host's operations.
void PPmodelSetup(sBJTmodel* m);
void PPinstanceSetup(MatrixFrame* matrix, sCKTcircuit* ckt, const sBJTmodel* m,
                     sParasiticPNPinstance* p, int* numStates);
void PPmodelTemp(sBJTmodel* m);
void PPinstanceTemp(sCKTcircuit* ckt, const sBJTmodel* m, sParasiticPNPinstance* p);
void PPload(sCKTcircuit* ckt, const sBJTmodel* m, sParasiticPNPinstance* p,
            sQZthreadState* ts);
void PPacLoad(const sParasiticPNPinstance* p);
Real PPnoise(sCKTcircuit* ckt, const sBJTmodel* m, const sParasiticPNPinstance* p, Real f);
Real PPemitterCurrent(const sParasiticPNPinstance* p, const Real* x);
Real PPbaseCurrent(const sParasiticPNPinstance* p, const Real* x);
Real PPcollectorCurrent(const sParasiticPNPinstance* p, const Real* x);
sIFcomplex PP_cplxIe(sCKTcircuit* ckt, const sParasiticPNPinstance* p);
sIFcomplex PP_cplxIc(sCKTcircuit* ckt, const sParasiticPNPinstance* p);
sIFcomplex PP_cplxIb(sCKTcircuit* ckt, const sParasiticPNPinstance* p);

// Terminal currents (into the device) from the last linearisation on the solution x. Inline:
// the convergence test takes two of them for every instance at every iteration.
inline Real BJTemitterCurrent(sCKTcircuit*, const sBJTinstance* q, const Real* x) {
    const int e = q->emit(), ep = q->emitPrime(), bp = q->basePrime(), ci = q->colInt();
    if (q->BJTtInvRE != 0.0) return q->BJTm * q->BJTarea * q->BJTtInvRE * (x[e] - x[ep]);
    return -((q->BJTgpi + q->BJTgm) * (x[bp] - x[ep]) + q->BJTceqbe +
             q->BJTgeqcb * (x[bp] - x[ci]) + q->BJTgo * (x[ci] - x[ep]));
}

inline Real BJTbaseCurrent(sCKTcircuit*, const sBJTinstance* q, const Real* x) {
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    const int b = q->base(), bp = q->basePrime(), ep = q->emitPrime(), ci = q->colInt(),
              cp = q->colPrime(), s = q->subst();
    const int cbx = BJTcbxNode(m, q);
    if (q->BJTgx != 0.0)
        return q->BJTgx * (x[b] - x[bp]) + q->BJTceqbx - q->BJTgeqbx * (x[cbx] - x[b]) +
               (q->BJTpnp ? PPemitterCurrent(q->BJTpnp, x) : 0.0);
    Real I = q->BJTgpi * (x[bp] - x[ep]) + (q->BJTgmu + q->BJTgeqcb) * (x[bp] - x[ci]) +
             q->BJTceqbe + q->BJTceqbc;
    if (m->BJTxcjc2Used)
        I += q->BJTceqbx - q->BJTgeqbx * (x[q->col()] - x[b]);
    else
        I += q->BJTgeqbx * (x[b] - x[ci]) + q->BJTceqbx;
    if (m->BJTlateral) I += q->BJTgS * (x[bp] - x[s]) + q->BJTceqS;
    if (m->BJTrco != 0.0 && m->BJTqco != 0.0)
        I += q->BJTgqI * (x[bp] - x[ci]) + q->BJTgqX * (x[bp] - x[cp]) + q->BJTceqI +
             q->BJTceqX;
    I -= q->BJTceqA + q->BJTgA * (x[bp] - x[ep]) - q->BJTdA * (x[bp] - x[ci]);
    if (q->BJTpnp) I += PPemitterCurrent(q->BJTpnp, x);
    return I;
}

inline Real BJTsubstrateCurrent(sCKTcircuit*, const sBJTinstance* q, const Real* x) {
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    const int s = q->subst(), xs = BJTsubNode(m, q);
    if (m->BJTlateral) return q->BJTgS * (x[s] - x[xs]) - q->BJTceqS;
    Real I = q->BJTgS * (x[s] - x[xs]) + q->BJTceqS;
    if (m->BJTxcjsUsed) I += q->BJTgSx * (x[s] - x[q->col()]) + q->BJTceqSx;
    if (q->BJTpnp) I += PPcollectorCurrent(q->BJTpnp, x);
    return I;
}

inline Real BJTcollectorCurrent(sCKTcircuit* ckt, const sBJTinstance* q, const Real* x) {
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    const int c = q->col(), b = q->base(), s = q->subst();
    if (q->BJTtInvRC != 0.0) {
        Real I = q->BJTm * q->BJTarea * q->BJTtInvRC * (x[c] - x[q->colPrime()]);
        if (m->BJTxcjc2Used) I += q->BJTgeqbx * (x[c] - x[b]) - q->BJTceqbx;
        if (!m->BJTlateral && m->BJTextsub == 2) I -= q->BJTgS * (x[s] - x[c]) + q->BJTceqS;
        if (m->BJTxcjsUsed) I -= q->BJTgSx * (x[s] - x[c]) + q->BJTceqSx;
        return I;
    }
    return -(BJTemitterCurrent(ckt, q, x) + BJTbaseCurrent(ckt, q, x) +
             BJTsubstrateCurrent(ckt, q, x));
}

}  // namespace SPICE_NS
