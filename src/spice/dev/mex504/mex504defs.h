// The Mextram 504 bipolar transistor (four terminals, no self-heating): records, tables,
// setup, the temperature mapping and the numerical helpers of its equations.
//
// Files: mex504parm.cpp (tables, setters), mex504setup.cpp (setup, temperature, initial
// conditions, destroy), mex504func.cpp (smoothing, overflow-safe and limiting functions).
//
// The family's load, stamping pass, small-signal load, noise and terminal currents are not
// built yet: the device table keeps the family's row without a descriptor, so its cards stop
// the run with "Mextram (bipolar model level 504) devices are not available in this version
// of the simulator". What is here is tested on its own.
//
// Eleven nodes: the terminals C, B, E, S and the internal nodes E1 (behind re), B1 (behind
// rbc), B2 (intrinsic base), C3 (behind rcc), C4 (behind rcblx), C1 (behind rcbli, top of the
// epilayer) and C2 (intrinsic collector).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>
#include <limits>

namespace SPICE_NS {

constexpr double kMEXnone = std::numeric_limits<double>::infinity();

// The real model parameters from "is" on (ids 107 to 180): name, default, clamp.
#define MEX504_REAL_PARMS(X)                                                                   \
    X(is, 2.2e-17, 0.0, kMEXnone) X(ik, 0.1, 1e-12, kMEXnone) X(ver, 2.5, 0.01, kMEXnone)     \
    X(vef, 44.0, 0.01, kMEXnone) X(bf, 215.0, 1e-4, kMEXnone) X(ibf, 2.7e-15, 0.0, kMEXnone)  \
    X(mlf, 2.0, 0.1, kMEXnone) X(xibi, 0.0, 0.0, 1.0) X(izeb, 0.0, 0.0, kMEXnone)             \
    X(nzeb, 22.0, 0.0, kMEXnone) X(bri, 7.0, 1e-10, kMEXnone) X(ibr, 1e-15, 0.0, kMEXnone)    \
    X(vlr, 0.2, -kMEXnone, kMEXnone) X(xext, 0.63, 0.0, 1.0) X(wavl, 1.1e-6, 1e-9, kMEXnone)  \
    X(vavl, 3.0, 0.01, kMEXnone) X(sfh, 0.3, 0.0, kMEXnone) X(re, 5.0, -kMEXnone, kMEXnone)   \
    X(rbc, 23.0, -kMEXnone, kMEXnone) X(rbv, 18.0, -kMEXnone, kMEXnone)                       \
    X(rcc, 12.0, -kMEXnone, kMEXnone) X(rcblx, 0.0, 0.0, kMEXnone)                            \
    X(rcbli, 0.0, 0.0, kMEXnone) X(rcv, 150.0, 0.001, kMEXnone)                               \
    X(scrcv, 1250.0, 0.001, kMEXnone) X(ihc, 0.004, 1e-12, kMEXnone)                          \
    X(axi, 0.3, 0.02, kMEXnone) X(cje, 7.3e-14, 0.0, kMEXnone) X(vde, 0.95, 0.05, kMEXnone)   \
    X(pe, 0.4, 0.01, 0.99) X(xcje, 0.4, 0.0, 1.0) X(cbeo, 0.0, 0.0, kMEXnone)                 \
    X(cjc, 7.8e-14, 0.0, kMEXnone) X(vdc, 0.68, 0.05, kMEXnone) X(pc, 0.5, 0.01, 0.99)        \
    X(xp, 0.35, 0.0, 0.99) X(mc, 0.5, 0.0, 1.0) X(xcjc, 0.032, 0.0, 1.0)                      \
    X(cbco, 0.0, 0.0, kMEXnone) X(mtau, 1.0, 0.1, kMEXnone) X(taue, 2e-12, 0.0, kMEXnone)     \
    X(taub, 4.2e-12, 0.0, kMEXnone) X(tepi, 4.1e-11, 0.0, kMEXnone)                           \
    X(taur, 5.2e-10, 0.0, kMEXnone) X(deg, 0.0, -kMEXnone, kMEXnone)                          \
    X(xrec, 0.0, 0.0, kMEXnone) X(aqbo, 0.3, -kMEXnone, kMEXnone)                             \
    X(ae, 0.0, -kMEXnone, kMEXnone) X(ab, 1.0, -kMEXnone, kMEXnone)                           \
    X(dais, 0.0, -kMEXnone, kMEXnone) X(aepi, 2.5, -kMEXnone, kMEXnone)                       \
    X(aex, 0.62, -kMEXnone, kMEXnone) X(ac, 2.0, -kMEXnone, kMEXnone)                         \
    X(acbl, 2.0, -kMEXnone, kMEXnone) X(dvgbf, 0.05, -kMEXnone, kMEXnone)                     \
    X(dvgbr, 0.045, -kMEXnone, kMEXnone) X(vgb, 1.17, 0.1, kMEXnone)                          \
    X(vgc, 1.18, 0.1, kMEXnone) X(vgj, 1.15, 0.1, kMEXnone) X(vgzeb, 1.15, 0.1, kMEXnone)     \
    X(avgeb, 4.73e-4, -kMEXnone, kMEXnone) X(tvgeb, 636.0, -kMEXnone, kMEXnone)               \
    X(dvgte, 0.05, -kMEXnone, kMEXnone) X(af, 2.0, 0.01, kMEXnone)                            \
    X(kf, 2e-11, 0.0, kMEXnone) X(kfn, 2e-11, 0.0, kMEXnone) X(kavl, 0.0, 0.0, 1.0)           \
    X(iss, 0.0, 0.0, kMEXnone) X(iks, 0.0, 1e-12, kMEXnone) X(cjs, 0.0, 0.0, kMEXnone)        \
    X(vds, 0.0, 0.05, kMEXnone) X(ps, 0.0, 0.01, 0.99) X(vgs, 0.0, 0.1, kMEXnone)             \
    X(as, 0.0, -kMEXnone, kMEXnone)

constexpr int kMEX504numRealParms = 74;
constexpr int kMEX504numParms = 7;
constexpr int kMEX504numModParms = 82;
constexpr int kMEX504numStates = 29;
constexpr int kMEX504numElements = 54;

// Instance flag byte.
enum : uint8_t {
    MEX504_OFF = 0x01,
    MEX504_AREA_GIVEN = 0x02,
    MEX504_TEMP_GIVEN = 0x04,
    MEX504_ICVBE_GIVEN = 0x08,
    MEX504_ICVCE_GIVEN = 0x10,
    MEX504_M_GIVEN = 0x20,
};

// Node labels of an instance: the first eight are the head's node slots.
enum : int { MEX_C = 0, MEX_B, MEX_E, MEX_S, MEX_C1, MEX_C2, MEX_C3, MEX_C4, MEX_B1, MEX_B2,
             MEX_E1, kMEXnodes };

// The matrix elements (row, column) by index; 50 to 53 only with cbco > 0 (50, 51) and
// cbeo > 0 (52, 53).
constexpr int kMEX504elements[kMEX504numElements][2] = {
    {MEX_E, MEX_E},   {MEX_E, MEX_E1},  {MEX_E1, MEX_E},  {MEX_E1, MEX_E1}, {MEX_C, MEX_C},
    {MEX_C, MEX_C3},  {MEX_C3, MEX_C},  {MEX_C3, MEX_C3}, {MEX_B, MEX_B},   {MEX_B, MEX_B1},
    {MEX_B1, MEX_B},  {MEX_B1, MEX_B1}, {MEX_B2, MEX_B2}, {MEX_B2, MEX_C1}, {MEX_C2, MEX_B2},
    {MEX_C2, MEX_C1}, {MEX_B2, MEX_C2}, {MEX_C2, MEX_C2}, {MEX_B2, MEX_E1}, {MEX_C2, MEX_E1},
    {MEX_B1, MEX_E1}, {MEX_B2, MEX_B1}, {MEX_B1, MEX_B2}, {MEX_B1, MEX_C1}, {MEX_B1, MEX_C2},
    {MEX_E1, MEX_B2}, {MEX_E1, MEX_C1}, {MEX_E1, MEX_C2}, {MEX_B1, MEX_C4}, {MEX_C4, MEX_B1},
    {MEX_C4, MEX_C4}, {MEX_C1, MEX_B2}, {MEX_C1, MEX_C1}, {MEX_C1, MEX_C2}, {MEX_S, MEX_S},
    {MEX_S, MEX_C1},  {MEX_C1, MEX_S},  {MEX_S, MEX_B1},  {MEX_S, MEX_C4},  {MEX_C4, MEX_C1},
    {MEX_C1, MEX_C4}, {MEX_C3, MEX_B},  {MEX_C4, MEX_C3}, {MEX_C3, MEX_C4}, {MEX_E1, MEX_B1},
    {MEX_B, MEX_C3},  {MEX_S, MEX_B},   {MEX_S, MEX_C3},  {MEX_B1, MEX_S},  {MEX_B, MEX_S},
    {MEX_C, MEX_B},   {MEX_B, MEX_C},   {MEX_B, MEX_E},   {MEX_E, MEX_B},
};

struct sMEX504instance : sGENinstance {
    int b1Node, b2Node, e1Node;
    Real* matrixPtr[kMEX504numElements];  // null for an overlap pair that is not there
    Real vcrit, vcritSub;                 // V, of the main and of the substrate junction
    Real area;
    Real temp;  // K, the instance temperature (critical voltages and noise only)
    Real icVBE, icVCE;
    Real m;  // after setup the product of m and area
    uint8_t instFlags;
    // Norton currents of the stamping pass: Isf, Isub, XIsub, XIex, In, the B2->E1 base
    // current, Ib1S, Ic1c2, the B1->C4 current, Ib1b2.
    Real ieq[10];
    // Branch voltages of the last evaluation: vb1b, vb1b2, vb1c4, vb1e1, vb2c1, vb2c2, vb2e1,
    // vbc3, vc3c, ve1e, vsc1.
    Real vBranch[11];
    Real chargeCompanion[25];  // conductances and Norton currents of the nine charges
    Real capacitance[20];      // small-signal capacitances of the charges
    Real noiseValue[12];       // fB1B2, gEM, iNnoise, iAvl, iB1, iB2, iB3, iEx, iSub,
                               // iXEx, iXSub, iZteb

    // Temperature values (per instance, multiplicity included).
    Real avlAn, avlBn, avlTempFactor, invVt;
    Real fourIsIk, expVlr, expVdc, axiNorm, tVFE, tVFC, bjc, qE0, qB0, qEpi0, taurRatio,
        degFactor, vLimLowE, vLimHighE, vLimLowC, vLimHighC, avlEfi, avlXd0, sfhFactor,
        tempK, trefK, tVFS, invVDE, invVDC, invIK, invMTAU, invRCV, invPE, tVGZEB, vgzeb0,
        invVGZEB0, tNZEB, pe2Factor, invPe2Factor, gRe, gRcc, gRcblx, gRcbli, gRbc, invIHC,
        invBF, invMLF, invBRI, invVER, invVEF, invISS, invPC, invAXI, invSCRCV, vt, invVDS,
        invPS, invIKS, tRE, tRBC, tRBV, tRCC, tRCBLX, tRCBLI, tRCV, tVDE, tCJE, tVDC, tCJC,
        tXP, tVDS, tCJS, tVER, tVEF, tBF, tBRI, tIS, tIK, tIBF, tIBR, tIZEB, tTAUE, tTAUB,
        tTEPI, tTAUR, tDEG, tISS, tIKS, tSCRCV, tKF, tKFN, tIHC, tCBEO, tCBCO;
    // Conductances (21) and currents (11) of the linearised device for the stamping pass.
    Real stampG[21], stampI[11];

    // The equation number of a node label.
    int Node(int label) const {
        switch (label) {
            case MEX_B1: return b1Node;
            case MEX_B2: return b2Node;
            case MEX_E1: return e1Node;
            default: return GENnode[label];
        }
    }
};

struct sMEX504model : sGENmodel {
    int polarity;  // +1 npn, -1 pnp, 0 when the card named neither
    int exphi, exmod, exavl;
    Real tref;  // K
    Real dta;   // K
#define MEX504_FIELD(name, def, lo, hi) Real name;
    MEX504_REAL_PARMS(MEX504_FIELD)
#undef MEX504_FIELD
    uint64_t givenBits[2];  // bit (id - 102) per parameter from tref on

    bool Given(int id) const { return (givenBits[(id - 102) >> 6] >> ((id - 102) & 63)) & 1u; }
    void SetGiven(int id) { givenBits[(id - 102) >> 6] |= uint64_t(1) << ((id - 102) & 63); }
};

extern const std::array<sIFparm, kMEX504numParms> MEX504pTable;
extern const std::array<sIFparm, kMEX504numModParms> MEX504mPTable;

int MEX504param(int id, uIFvalue* value, sGENinstance* inst);
int MEX504mParam(int id, uIFvalue* value, sGENmodel* model);
bool MEX504nonlinear(sGENmodel* models);
// Defaults, then clamps, of every real parameter (setup).
void MEX504defaultsAndClamps(sMEX504model* m);

void MEX504setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void MEX504temp(sGENmodel* models, sCKTcircuit* ckt);
void MEX504getic(sGENmodel* models, sCKTcircuit* ckt);
void MEX504destroy(sGENmodel** models);

// The numerical helpers of the equations. VT, 1/VT and the instance constants come from the
// temperature mapping; gmax is the circuit's.
Real hypexp1(Real x, Real y, Real w, Real* dx, Real* dw);
Real hypexp2(Real x, Real y, Real w, Real* dx, Real* dw);
Real hypf(Real x, Real a, Real* dx);
Real MUT_hyp(Real x);
Real MUT_exp(Real x);
void MUT_eval_exp(Real x, Real* f, Real* df);
void MUT_eval_exp(Real x, Real ceiling, Real* f, Real* df);
Real MUT_pow(Real base, Real exponent);
Real MUT_eval_diode(Real is, Real v, Real nV, Real* g, const sCKTcircuit* ckt);
void func_n0(Real v, Real* n, Real* dn, Real* d2n, const sMEX504instance* q,
             const sCKTcircuit* ckt);
void func_nbex(Real v, Real* n, Real* dn, const sMEX504instance* q, const sCKTcircuit* ckt);
void func_Isub(Real v, Real* i, Real* di, const sMEX504instance* q, const sCKTcircuit* ckt);
void func_Qex(Real v, Real nBex, Real* Q, Real* dQdv, Real* dQdn, const sMEX504instance* q);
void func_Qtex(Real v, Real* Q, Real* dQ, const sMEX504instance* q);
void func_Fex(Real v, Real i1, Real i2, Real* F, Real* dFdv, Real* dFdi1, Real* dFdi2,
              const sMEX504instance* q);
Real trunc_ev(Real vt, Real vnew, Real vold, Real vlow, Real vhigh, signed char* limited);

}  // namespace SPICE_NS
