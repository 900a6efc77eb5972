// BSIM2: the second Berkeley short-channel MOSFET model (level 5 of the MOSFET card). Every
// electrical parameter is binned by the effective length and width like BSIM1's, but the
// binned values live in size-dependent records shared by all instances of a model with the
// same drawn length and width. The drain current joins subthreshold and strong inversion
// through a smoothed gate drive; the charges use a fixed 40/60 drain/source partition. The
// circuit temperature does not enter: the model's own `temp` sets the subthreshold thermal
// voltage.
//
// Files: b2parm.cpp (model table and setter), b2setup.cpp (setup, the size-dependent records),
// b2eval.cpp (the model equations over dual numbers, the shared load with them), b2load.cpp
// (the complex terminal currents, off-clearing, destroy), b2info.cpp (descriptor,
// registration). The instance table, load, convergence test, truncation, AC load, initial
// conditions and the real terminal currents are BSIM1's (src/spice/dev/bsim1), on the records
// both families share.
#pragma once

#include "spice/dev/bsim1/b1defs.h"

namespace SPICE_NS {

// Model given bits of the parameters whose default is not 0 (bit 0 is the channel type,
// B1M_TYPE).
enum : uint64_t {
    B2M_VFB = 1ull << 1,
    B2M_PHI = 1ull << 2,
    B2M_K1 = 1ull << 3,
    B2M_MU0 = 1ull << 4,
    B2M_MUS0 = 1ull << 5,
    B2M_MU20 = 1ull << 6,
    B2M_MU30 = 1ull << 7,
    B2M_UA0 = 1ull << 8,
    B2M_U10 = 1ull << 9,
    B2M_N0 = 1ull << 10,
    B2M_NB = 1ull << 11,
    B2M_VOF0 = 1ull << 12,
    B2M_VGHIGH = 1ull << 13,
    B2M_VGLOW = 1ull << 14,
    B2M_TOX = 1ull << 15,
    B2M_TEMP = 1ull << 16,
    B2M_VDD = 1ull << 17,
    B2M_VGG = 1ull << 18,
    B2M_VBB = 1ull << 19,
    B2M_WDF = 1ull << 20,
    B2M_RSH = 1ull << 21,
};

// The binned values of one drawn length and width. After the temperature pass mu0, mu0b,
// mus0, musb, mu30 .. mu4g are gain factors (times Cox Weff / Leff, A/V²); mu20 .. mu2g are not.
struct sBSIM2sizeDep {
    Real w, l;  // drawn width and length: the key
    Real vfb, phi, k1, k2, eta0, etab;
    Real mu0, mu0b, mus0, musb, mu20, mu2b, mu2g, mu30, mu3b, mu3g, mu40, mu4b, mu4g;
    Real ua0, uab, ub0, ubb, u10, u1b, u1d, n0, nb, nd, vof0, vofb, vofd, ai0, aib, bi0, bib,
        vghigh, vglow;
    Real gdOverlapCap, gsOverlapCap, gbOverlapCap;  // effective width and length, F
    Real sqrtPhi, phis3;
    Real coxWL, oneThirdCoxWL, twoThirdCoxWL;  // F
    Real betaVddSlope;  // musb - mu0b - vdd (mu3b - vdd mu4b), gain factors
    Real vt0;           // zero-bias threshold
    Real cubicDelta;    // the reciprocal determinant of the gate drive's cubic (B2cubicDelta)
    sBSIM2sizeDep* next;
};

// The reciprocal of the determinant of the conditions that fix the cubic of the gate drive
// between vglow (lo) and vghigh (hi): value and slope at both ends.
inline Real B2cubicDelta(Real hi, Real lo) {
    const Real T0 = 2.0 * hi, T1 = 2.0 * lo, T2 = 3.0 * hi * hi, T3 = 3.0 * lo * lo, T4 = hi - lo,
               T5 = hi * hi - lo * lo, T6 = hi * hi * hi - lo * lo * lo;
    return 1.0 / ((T1 - T0) * T6 + (T2 - T3) * T5 + (T0 * T3 - T1 * T2) * T4);
}

struct sBSIM2model : sBSIMmodel {
    Real vfb, lvfb, wvfb, phi, lphi, wphi, k1, lk1, wk1, k2, lk2, wk2, eta0, leta0, weta0, etab,
        letab, wetab;
    Real mu0, mu0b, lmu0b, wmu0b, mus0, lmus0, wmus0, musb, lmusb, wmusb, mu20, lmu20, wmu20,
        mu2b, lmu2b, wmu2b, mu2g, lmu2g, wmu2g, mu30, lmu30, wmu30, mu3b, lmu3b, wmu3b, mu3g,
        lmu3g, wmu3g, mu40, lmu40, wmu40, mu4b, lmu4b, wmu4b, mu4g, lmu4g, wmu4g;
    Real ua0, lua0, wua0, uab, luab, wuab, ub0, lub0, wub0, ubb, lubb, wubb, u10, lu10, wu10,
        u1b, lu1b, wu1b, u1d, lu1d, wu1d;
    Real n0, ln0, wn0, nb, lnb, wnb, nd, lnd, wnd, vof0, lvof0, wvof0, vofb, lvofb, wvofb, vofd,
        lvofd, wvofd;
    Real ai0, lai0, wai0, aib, laib, waib, bi0, lbi0, wbi0, bib, lbib, wbib, vghigh, lvghigh,
        wvghigh, vglow, lvglow, wvglow;
    Real temp, vdd, vgg, vbb, xpart, wdf, dell;
    Real vdd2, vgg2, vbb2;  // the bias limits of the evaluation (computed)
    Real Vtm;               // thermal voltage of `temp` (computed)
    Real invVtm;            // 1 / Vtm (computed)
    sBSIM2sizeDep* sizeDeps;  // owned: one record per drawn size in use
};

struct sBSIM2instance : sBSIMinstance {
    const sBSIM2sizeDep* sp;  // the model's record of this instance's drawn size
};

sB1eval B2evaluate(Real vds, Real vbs, Real vgs, const sBSIM2instance* h, const sBSIM2model* m,
                   bool charges);
// The same evaluation compiled for the baseline instruction set, whatever the processor:
// the AVX2 form that B2evaluate and the load take where they can is held to it, to the bit.
sB1eval B2evaluateBaseline(Real vds, Real vbs, Real vgs, const sBSIM2instance* h,
                           const sBSIM2model* m, bool charges);

constexpr int kB2numModParms = 139;
extern const std::array<sIFparm, kB2numModParms> B2mPTable;

extern sDeviceInfo B2info;

int B2mParam(int id, uIFvalue* value, sGENmodel* model);

void B2setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void B2temp(sGENmodel* models, sCKTcircuit* ckt);
void B2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void B2destroy(sGENmodel** models);
bool BSIM2clearOffDirective(sCKTcircuit* ckt);

sIFcomplex B2_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B2_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
