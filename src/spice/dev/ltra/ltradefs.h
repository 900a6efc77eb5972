// The lossy transmission line (O cards naming an "ltra" model).
//
// Files: ltraparm.cpp (parameter tables and setters), ltra.cpp (setup, temperature, the
// impulse-response cut-off, outputs, the analysis queries, destroy), ltraload.cpp (DC,
// transient and AC loads), ltraacct.cpp (acceptance with history compaction, truncation),
// ltracoef.cpp (the convolution coefficients and the line functions), ltrafar.cpp (the far
// history's blocks), ltrainfo.cpp (descriptor and registration).
//
// Each port is a branch equation: port 1 carries i1 into pos1 and out of neg1, port 2 i2 into
// pos2 and out of neg2. In a transient the branch equations say
//     i1 = Y0 (h1' * v1) - (h2 * i2) - Y0 (h3' * v2) - attenuation (Y0 v2 + i2)(t - td)
// (and the same with the ports exchanged), the convolutions taken point by point over the
// latest accepted time points (the exact window, with coefficients recomputed at the first
// load of every point) and block by block over the older ones (the far history), or back
// only to the lag where the responses no longer weigh (LTRAcutLag) where that lies within
// the window. The model owns the coefficients (one entry per time point) and the blocks, the
// instances their port histories and the blocks' weights; the time axis is the circuit's
// list of accepted times, whose present index is CKTtimeIndex - 1.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/delaycorner.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Parameter ids: model table, then instance table.
enum : int {
    LTRA_MOD_LTRA = 0,
    LTRA_MOD_R = 1,
    LTRA_MOD_L = 2,
    LTRA_MOD_G = 3,
    LTRA_MOD_C = 4,
    LTRA_MOD_LEN = 5,
    LTRA_V1 = 6,
    LTRA_I1 = 7,
    LTRA_V2 = 8,
    LTRA_I2 = 9,
    LTRA_IC = 10,
    LTRA_MOD_RELTOL = 11,
    LTRA_MOD_ABSTOL = 12,
    LTRA_MOD_NOCONTROL = 28,
    LTRA_MOD_STEPLIMIT = 32,
    LTRA_MOD_NOSTEPLIMIT = 33,
    LTRA_MOD_LININTERP = 34,
    LTRA_MOD_QUADINTERP = 35,
    LTRA_MOD_MIXEDINTERP = 36,
    LTRA_MOD_RLC = 37,  // line kinds
    LTRA_MOD_RC = 38,
    LTRA_MOD_RG = 39,
    LTRA_MOD_LC = 40,
    LTRA_MOD_RL = 41,
    LTRA_MOD_STLINEREL = 42,
    LTRA_MOD_STLINEABS = 43,
    LTRA_MOD_TRUNCNR = 46,
    LTRA_MOD_TRUNCDONTCUT = 47,
};

// sLTRAmodel::LTRAflags.
enum : uint8_t {
    LTRA_RELTOL_GIVEN = 0x1,
    LTRA_ABSTOL_GIVEN = 0x2,
    LTRA_TRUNCNR = 0x4,
    LTRA_TRUNCDONTCUT = 0x8,
};

// sLTRAmodel::LTRAgiven.
enum : uint8_t {
    LTRA_R_GIVEN = 0x1,
    LTRA_G_GIVEN = 0x2,
    LTRA_L_GIVEN = 0x4,
    LTRA_C_GIVEN = 0x8,
    LTRA_LEN_GIVEN = 0x10,
};

// The far history's blocks: each covers the whole segments first .. last of the time list
// (segment j runs from entry j - 1 to entry j), from the time lo to hi, and is never longer
// than kLTRAfarReach times its age beyond the line's delay. Over a block each response is
// taken as the polynomial through its values at kLTRAfarNodes Chebyshev nodes, so that a
// block contributes the values at its nodes times weights of the port histories that the
// block keeps (their moments), and two neighbouring blocks merge into one exactly.
constexpr int kLTRAfarNodes = 12;
constexpr Real kLTRAfarReach = 1.0;
constexpr int kLTRAfarTerms = 3;
// Per history and block: the moments (kLTRAfarNodes + 1), the weights of a step response's
// node values and those of an impulse response's (kLTRAfarNodes each).
constexpr int kLTRAfarMoments = kLTRAfarNodes + 1;
constexpr int kLTRAfarPerHistory = kLTRAfarMoments + 2 * kLTRAfarNodes;
constexpr int kLTRAfarPerBlock = 4 * kLTRAfarPerHistory;
struct sLTRAblock {
    Real lo, hi;
    int first, last;
};
// An old block's node values change slowly with the present time: on an RLC line (whose
// responses cost more afresh than the RC line's), over a stretch of
// kLTRAfarTimeReach times the block's age beyond the line's delay they are taken as the
// polynomials through their values at kLTRAfarTimeNodes Chebyshev times of the stretch
// (ending before any node's lag reaches where the RLC responses change form). The
// responses are smooth beyond the delay, so on the stretch (scaled to [-1, 1]) their
// nearest singularity lies at -65 or beyond and the polynomials of 7th degree hold each node
// value to some 65^-8 (3e-15) of the response's size at half the block's age, far below the
// blocks' own 1e-12 of the far history's changes; they are kept and evaluated in double,
// whose rounding (some 3e-16 of the values with the polynomials' Lebesgue constant) lies
// below that too, in either build. A block takes them only where a stretch
// outlasts kLTRAfarTimeSteps of the present steps, so that their values, taken afresh once a
// stretch, cost less than the nodes at every step.
constexpr int kLTRAfarTimeNodes = 8;
constexpr Real kLTRAfarTimeReach = 1.0 / 32.0;
constexpr Real kLTRAfarTimeSteps = 32.0;
constexpr int kLTRAfarValuesPerBlock = kLTRAfarTerms * kLTRAfarNodes;
// The stretch a block's kept values serve: the block they belong to and the times.
struct sLTRAfarStretch {
    Real lo, hi, from, to;
};

// Where the present point's exact window starts (its first history index `from`): for each
// convolution (h1', h2, h3') the average of the step response over the lags of segment
// `from` (for h2 and h3' over the part after td of the delayed value's segment when that is
// the first delayed one), the h2 step response at the lag of entry from - 1, and whether the
// coefficients reached `from` without overflowing.
struct LTRAwindowEdge {
    Real avg[3];
    Real h2Step;
    bool reached;
};

// The RC line's charge account reaches back over this many of the latest points' slope
// changes; it draws what it holds back into the branch over the line's diffusion time and
// this many steps.
constexpr int kLTRAchargeCorners = 64;
constexpr Real kLTRAchargeSteps = 4.0;
// The RC line's ramp responses at a lag u, for their trapezoid errors: sqrt(u), and F and its
// integral over the lags 0 .. u for h2 and h3' (0 before they begin).
struct LTRArcRamp {
    Real root;
    Real f[2], g[2];
};

struct sLTRAmodel : sGENmodel {
    // First coefficients of the present time point: they multiply the present port values
    // (h1') or the values interpolated at t - td (h2, h3').
    Real LTRAh1dashFirstCoeff;
    Real LTRAh2FirstCoeff;
    Real LTRAh3dashFirstCoeff;
    // Coefficients per stored time point (owned; index 0 unused) and their common capacity.
    Real* LTRAh1dashCoeffs;
    Real* LTRAh2Coeffs;
    Real* LTRAh3dashCoeffs;
    int LTRAmodelListSize;

    Real LTRAconduct;  // g per unit length
    Real LTRAresist;   // r per unit length
    Real LTRAinduct;   // l per unit length
    Real LTRAcapac;    // c per unit length
    Real LTRAlength;

    // Derived by the temperature step.
    Real LTRAtd;           // delay
    Real LTRAimped;        // Z0
    Real LTRAadmit;        // Y0
    Real LTRAalpha;        // r / 2l
    Real LTRAbeta;         // r / 2l
    Real LTRAattenuation;  // exp(-beta td)
    Real LTRAcByR;         // c / r
    Real LTRArclsqr;       // r c len^2
    Real LTRAintH1dash;    // the whole-interval integrals of the impulse responses
    Real LTRAintH2;
    Real LTRAintH3dash;

    // The resistive-conductive line's factors.
    Real LTRAcoshlrootGR;  // cosh(len sqrt(r g))
    Real LTRArRsLrGRorG;   // series factor
    Real LTRArGsLrGRorR;   // shunt factor

    int LTRAauxIndex;  // the last time index more than td before the present time

    Real LTRAstLineReltol;  // compactrel: tolerances of the cut-off search
    Real LTRAstLineAbstol;  // compactabs

    uint8_t LTRAflags;     // LTRA_RELTOL_GIVEN, ...
    Real LTRAmaxSafeStep;  // of the impulse-response cut-off
    uint8_t LTRAgiven;     // LTRA_R_GIVEN, ...

    int LTRAlteConType;  // LTRA_MOD_NOCONTROL, the only control mode
    int LTRAhowToInterp; // LTRA_MOD_LININTERP, _QUADINTERP or _MIXEDINTERP
    int LTRAstepLimit;   // LTRA_MOD_STEPLIMIT or _NOSTEPLIMIT

    Real LTRAabstol;  // tolerances of the slope test that may waive the delay limit
    Real LTRAreltol;

    int LTRAspecialCase;  // LTRA_MOD_RLC, _RC, _RG or _LC

    // The present time point's delayed-value interpolation (set at its first load).
    bool LTRAtdOver;  // the present time exceeds td
    int LTRAdelayIndex;  // k: the delayed time lies between entries k and k + 1
    Real LTRAqf1, LTRAqf2, LTRAqf3;  // quadratic weights on the entries from LTRAquadFrom
    int LTRAquadFrom;                // k - 1, or k where a corner lies at entry k
    Real LTRAlf2, LTRAlf3;           // linear weights on k, k + 1
    bool LTRAquadOK;                 // the quadratic weights hold for this point
    // The corners of the waves entering the instances' ports (the delayed interpolation
    // reaches across none), and the earliest time the present interpolation reads.
    DelayCorners LTRAcorners;
    Real LTRAdelayFromTime;

    // The lag beyond which the RLC and RC lines' responses no longer contribute to the
    // convolutions (infinite when they always do), and the first history index the present
    // point's convolutions visit.
    Real LTRAcutLag;
    int LTRAwindowFrom;
    // The RC line: the time of the latest accepted point on a breakpoint, where the ports may
    // turn a corner; the present step's quadratic and its error estimate reach back no
    // further.
    Real LTRAcornerTime;
    // The RC line's present step as its last first load took it: whether as the quadratic,
    // and the quadratic's weights (LTRArcCurvatureWeights).
    bool LTRAcurved;
    Real LTRAcurveW[3];
    // The ramp responses at the lags of the latest accepted point, LTRAchargeN at the time
    // LTRAchargeAt, from the points its charge account counted (from LTRAchargeLo; their
    // times in LTRAchargeCorner): the next point's account starts its step from them.
    LTRArcRamp LTRAchargeRamps[kLTRAchargeCorners];
    Real LTRAchargeCorner[kLTRAchargeCorners];
    int LTRAchargeLo, LTRAchargeN;
    Real LTRAchargeAt;

    // The far history (ltrafar.cpp): the oldest segments of the time list, 1 .. LTRAfarEnd,
    // gathered into blocks, oldest first, with the responses' values at each block's nodes
    // for the present point (kLTRAfarTerms per node) and the h2 step response at each
    // block's young edge.
    sLTRAblock* LTRAblocks;
    int LTRAblockCount;
    int LTRAblockCap;
    int LTRAfarEnd;
    Real* LTRAfarValues;
    Real* LTRAfarEdgeH2;
    // Per block, the node values at the Chebyshev times of its stretch
    // (kLTRAfarTimeNodes * kLTRAfarValuesPerBlock) and the stretch itself (lo = hi = 0 when
    // none is kept); the time of the latest point prepared with the far history.
    double* LTRAfarTimeValues;
    sLTRAfarStretch* LTRAfarStretches;
    Real LTRAfarPreparedAt;
    Real LTRAfarFirst[kLTRAfarTerms];  // the step responses at the lag of entry 0
    // Whether the present point's convolutions take the far history (with the window's edge
    // values below), or leave it out as the cut lag does.
    bool LTRAfarUsed;
    LTRAwindowEdge LTRAedge;
    // The time of the latest point whose coefficients were prepared, and the integral of h2
    // from td to the lag LTRAh2RefLag, in fine quadrature, against which the accepted
    // points' h2 weights are held (LTRAh2WeightsHold).
    Real LTRApreparedAt;
    Real LTRAh2Ref;
    Real LTRAh2RefLag;
};

struct sLTRAinstance : sGENinstance {
    int LTRAbrEq1;  // i1, into pos1
    int LTRAbrEq2;  // i2, into pos2
    // Right-hand sides of the branch equations, from the history at the first load of a point.
    Real LTRAinput1;
    Real LTRAinput2;
    // Initial values (parameters; the operating point's unless "uic").
    Real LTRAinitVolt1;
    Real LTRAinitCur1;
    Real LTRAinitVolt2;
    Real LTRAinitCur2;
    // Port histories, one entry per stored time point (owned), and their capacity.
    Real* LTRAv1;
    Real* LTRAi1;
    Real* LTRAv2;
    Real* LTRAi2;
    int LTRAinstListSize;
    int LTRAlastStored;  // the last index written; -1 before the first point
    // The waves entering at port 1 and port 2 (Y0 v + i), watched for their corners.
    DelayCornerWatch LTRAwatch[2];
    // The RC line's charge account of each port (ltraacct.cpp): the charge its current
    // carried in over the run (the current's points taken as piecewise linear) less the
    // charge the line's equations take in for the ports' piecewise-linear histories; the
    // last point's current less what those equations give there; and the current the
    // present point adds to its branch to draw the account back to 0.
    Real LTRAchargeLeft[2];
    Real LTRAcurrentOff[2];
    Real LTRAchargeFeed[2];
    // The far history's weights, kLTRAfarPerBlock per block of the model (ltrafar.cpp).
    Real* LTRAfar;
    int LTRAfarCap;

    Real* LTRAibr1Ibr1Ptr;
    Real* LTRAibr1Ibr2Ptr;
    Real* LTRAibr1Pos1Ptr;
    Real* LTRAibr1Neg1Ptr;
    Real* LTRAibr1Pos2Ptr;
    Real* LTRAibr1Neg2Ptr;
    Real* LTRAibr2Ibr1Ptr;
    Real* LTRAibr2Ibr2Ptr;
    Real* LTRAibr2Pos1Ptr;
    Real* LTRAibr2Neg1Ptr;
    Real* LTRAibr2Pos2Ptr;
    Real* LTRAibr2Neg2Ptr;
    Real* LTRAneg1Ibr1Ptr;
    Real* LTRAneg2Ibr2Ptr;
    Real* LTRApos1Ibr1Ptr;
    Real* LTRApos2Ibr2Ptr;

    int pos1() const { return GENnode[0]; }
    int neg1() const { return GENnode[1]; }
    int pos2() const { return GENnode[2]; }
    int neg2() const { return GENnode[3]; }
};

constexpr int kLTRAnumParms = 5;
constexpr int kLTRAnumModelParms = 18;
extern const std::array<sIFparm, kLTRAnumParms> LTRApTable;
extern const std::array<sIFparm, kLTRAnumModelParms> LTRAmPTable;
extern sDeviceInfo LTRAinfo;

int LTRAparam(int id, uIFvalue* value, sGENinstance* inst);
int LTRAmParam(int id, uIFvalue* value, sGENmodel* model);
void LTRAsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void LTRAtemp(sGENmodel* models, sCKTcircuit* ckt);
void LTRAload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void LTRAacLoad(sGENmodel* models, sCKTcircuit* ckt);
void LTRAaccept(sCKTcircuit* ckt, sGENmodel* models);
void LTRAtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void LTRAdestroy(sGENmodel** models);

// The most points a line's exact window may hold over a transient run.
constexpr int kLTRAmostHeldSteps = 200000;
// The most steps a line that holds every step may force over a transient run: at a pace
// that would take more, the transient itself gives up (its steps below 1e-8 of the stop
// time make no progress).
constexpr double kLTRAmostSteps = 1e8;

// The smallest delay of the models with instances, counting only delays above 1e-6 of the
// stop time; 1e300 when none qualifies. A line that holds every step so small that the stop
// time would take more than kLTRAmostSteps, or its exact window would hold more than
// kLTRAmostHeldSteps points, stops the run, naming the line.
Real ShortestLTRAdelay(sCKTcircuit* ckt);
// True when a model has a nonzero (or undefined) r, whose thermal noise the noise analysis
// leaves out.
bool LossyLineIncluded(sCKTcircuit* ckt);

// The resistive-conductive factors of a model from its r, g and len.
void LTRArgFactors(sLTRAmodel* m);
// Frees a model's coefficient arrays and an instance's histories, leaving them empty.
void LTRAfreeCoefficients(sLTRAmodel* m);
void LTRAfreeHistory(sLTRAinstance* h);

Real LTRAcurrent1(sCKTcircuit* ckt, sGENinstance* inst);
Real LTRAcurrent2(sCKTcircuit* ckt, sGENinstance* inst);
Real LTRAcurrent1ret(sCKTcircuit* ckt, sGENinstance* inst);
Real LTRAcurrent2ret(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex LTRAcplxCurrent1(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex LTRAcplxCurrent2(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex LTRAcplxCurrent1ret(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex LTRAcplxCurrent2ret(sCKTcircuit* ckt, sGENinstance* inst);

// ---- The line functions and the convolution coefficients (ltracoef.cpp) ----

// Modified Bessel functions by their polynomial approximations, and forms joined with an
// exponential factor so that large arguments do not overflow.
Real bessI0(Real x);
Real bessI1(Real x);
Real bessI1xOverX(Real x);                  // I1(x) / x
Real bessI0expX(Real x, Real e);            // I0(x) e^e
Real bessI1xOverXexpX(Real x, Real e);      // (I1(x) / x) e^e
Real BesselIplus0expX(Real x);              // (I0(|x|) + I1(|x|)) e^-|x|, large |x|
Real LTRAerfc(Real x);                      // x >= 0

// The impulse response h2 of the RLC line at time t.
Real LTRArlcH2Func(Real t, Real td, Real alpha, Real beta);
// The step response of h3' less its value at td, for t > td.
Real LTRArlcH3dashIntFunc(Real t, Real td, Real beta);
// The twice-integrated response of h1' (a ramp response).
Real LTRArlcH1dashTwiceIntFunc(Real t, Real beta);
// The RC line's twice-integrated responses.
Real LTRArcH1dashTwiceIntFunc(Real t, Real cbyr);
Real LTRArcH2TwiceIntFunc(Real t, Real rclsqr);
Real LTRArcH3dashTwiceIntFunc(Real t, Real cbyr, Real rclsqr);

// Integral from lo to hi of the line through (t1, lv) and (t2, hv); 0 when t1 = t2.
Real intlinfunc(Real lo, Real hi, Real lv, Real hv, Real t1, Real t2);
// Integral from lo to hi of the integral from olo of that line; 0 when t1 = t2.
Real twiceintlinfunc(Real lo, Real hi, Real olo, Real lv, Real hv, Real t1, Real t2);

// Interpolation weights at t; false (weights untouched) when two of the times coincide.
bool LTRAquadInterp(Real t, Real t1, Real t2, Real t3, Real* c1, Real* c2, Real* c3);
bool LTRAlinInterp(Real t, Real t2, Real t3, Real* c2, Real* c3);

// The impulse-response cut-off's test: the areas under the two chords against the one.
bool LTRAstraightLineCheck(Real x1, Real y1, Real x2, Real y2, Real x3, Real y3, Real rel,
                           Real abs);

// The RC and RLC coefficients of present time t over the time list t[0..n] (the arrays
// hold at least n + 1 entries; entry 0 is not written): entries from .. n, those before from
// left as they are. The RLC routine also gives the auxiliary index; both give the window's
// edge values where asked.
void LTRArcCoeffsSetup(Real* h1dashFirst, Real* h2First, Real* h3dashFirst, Real* h1dash,
                       Real* h2, Real* h3dash, int listSize, Real cbyr, Real rclsqr, Real t,
                       const Real* times, int n, int from = 1, LTRAwindowEdge* edge = nullptr);
void LTRArlcCoeffsSetup(Real* h1dashFirst, Real* h2First, Real* h3dashFirst, Real* h1dash,
                        Real* h2, Real* h3dash, int listSize, Real td, Real alpha, Real beta,
                        Real t, const Real* times, int n, int* auxIndex, int from = 1,
                        LTRAwindowEdge* edge = nullptr);

// No step limit.
constexpr Real kLTRAnoLimit = 1e300;
// Steps longer than this many times the one before keep the RC line's present step
// straight: the quadratic's weights stay stable only up to a ratio of 1 + sqrt(2).
constexpr Real kLTRAcurveStepRatio = 2.4;

// Whether the RC line takes its ports as the quadratic through t[n - 1], t[n] and the
// present time across the present step: where t[n - 1] lies no earlier than the latest
// corner and the step is at most kLTRAcurveStepRatio times the one before.
bool LTRArcCurvedStep(const sLTRAmodel* m, const sCKTcircuit* ckt);
// The RC line's weights of a quadratic over the present step h: for each response K (h1',
// h2, h3'), the integral over lags 0 .. h of K(u) u (h - u), which is h F(h) less twice the
// integral of F over the step (F the response integrated twice). A port quantity that bends
// with second divided difference c2 across the step changes the convolution by -c2 times it.
void LTRArcCurvatureWeights(Real h, Real cbyr, Real rclsqr, Real w[3]);

// The trapezoid rule's error over the lags u0 .. u1 (0 <= u0 < u1) on each of the RC
// line's ramp responses F (h1', h2, h3'): (u1 - u0) (F(u0) + F(u1)) / 2 less the integral of
// F over the lags. A port quantity that turns by the slope change s at t_j adds s F(t - t_j)
// to the convolution; what the trapezoid of its points misses of its charge over the step
// from t_j + u0 to t_j + u1 is s times this error.
void LTRArcTrapezoidErrors(Real u0, Real u1, Real cbyr, Real rclsqr, Real e[3]);
// The same from the roots s0, s1 of the lags alone, where u0 is at least kLTRAfarLags times
// r c len^2, good to a share of 1 / (4 kLTRAfarLags); a = sqrt(4 c / r pi), rlen = r len.
constexpr Real kLTRAfarLags = 250.0;
void LTRArcTrapezoidErrorsFar(Real u0, Real u1, Real s0, Real s1, Real a, Real rlen,
                              Real e[3]);
// The same from the ramp responses at the two lags.
void LTRArcRampAt(Real u, Real cbyr, Real rclsqr, LTRArcRamp* r);
void LTRArcTrapezoidErrors(Real u0, Real u1, const LTRArcRamp& a, const LTRArcRamp& b,
                           Real cbyr, Real e[3]);

// The step responses of the RLC line at the lag a (h1' and h3', each less its value at an
// infinite lag) and its impulse response h2; the RC line's three step responses (their
// twice-integrated responses' derivatives).
void LTRArlcStepResponses(Real a, Real td, Real alpha, Real beta, Real expTd, Real* k1,
                          Real* h2, Real* k3);
// The same at each of `count` lags.
void LTRArlcStepResponsesAt(const Real* lags, int count, Real td, Real alpha, Real beta,
                            Real expTd, Real* k1, Real* h2, Real* k3);
void LTRArcStepResponses(Real a, Real cbyr, Real rclsqr, Real* k1, Real* k2, Real* k3);

// The trapezoid rule's errors over a step h on the RLC line's ramp responses, as the RC line's
// LTRArcTrapezoidErrors, for `count` slope changes whose lags at the step's end are lags[k]
// (falling with k, at most 2 kLTRArlcChargeMost + 1 of them): 4 a slope change into e, of h1'
// (where nearToo), h2, h3' and the lossless part's delta at td (where delayedToo). A port
// quantity turning by s moves the charge its points' trapezoid misses over the step by s
// times each. Each is the integral over the step of (u - u0) (u1 - u) / 2 times the impulse
// response: where the step is within kLTRArlcMidpointSpan of the scale the response bends on
// (its lag beyond its start and 1 / beta for h1', as the coefficients' spans for h2 and h3'),
// the midpoint's value times h^3 / 12 (to a share (h / scale)^2 / 20 of it, for a response
// bending as e^(-u / scale)), with the midpoints' values taken from nodes whose lags (beyond
// the start, plus the scale) grow by the share kLTRArlcLagRatio (the line through two nodes
// between them, to about kLTRArlcLagRatio^2 (lag / scale)^2 / 4 of the value, under 1e-3 for
// these ratios); else three-point Gauss-Legendre over the part of the step the response
// covers.
constexpr Real kLTRArlcMidpointSpan = 0.05;
constexpr Real kLTRArlcLagRatio = 0.015;
// The RLC line's charge account reaches back over this many slope changes for h1' and as many
// for the delayed responses: its responses bend on the scale of 1 / beta and more, so fewer
// than the RC line's serve (a dozen left a drift on a pulse train that twice as many, or
// more, did not).
constexpr int kLTRArlcChargeCorners = 24;
// Past those, each group counts every slope change within a reach of where its responses
// begin, up to kLTRArlcChargeMost of them: the least of kLTRArlcChargeReach / beta (the
// responses' bending) and kLTRArlcChargeCorners present steps. Under a corner's crowded tiny
// steps the latest two dozen slope changes span a sliver of the present step's scale, and
// those before them, taken as one at the oldest counted point, drifted the line's DC level
// as the root of the run; where the steps are even, the count alone reaches as far.
constexpr Real kLTRArlcChargeReach = 4.0;
constexpr int kLTRArlcChargeMost = 128;
// The share of a time within which the RLC line's account takes a point's lag as td itself:
// thousands of the double build's roundings, far below any step.
constexpr Real kLTRAtimeRounding = 1e-12;
void LTRArlcTrapezoidErrors(Real h, const Real* lags, int count, Real td, Real alpha, Real beta,
                            bool nearToo, bool delayedToo, Real* e);

// The integral of the RLC line's h2 over the lags lo .. hi (td <= lo <= hi), by three-point
// Gauss-Legendre on panels of equal ratio in the lag beyond td (2 % each), to some 1e-12 of
// h2's integral: the reference the convolution's weights are held to.
Real LTRArlcH2Integral(Real lo, Real hi, Real td, Real alpha, Real beta);
// How far the h2 weights of a whole history may stray from the integral of h2 over its lags
// (h2 integrates to at most 1): a line whose weights stray further is refused.
constexpr Real kLTRAh2WeightBound = 1e-4;
// Whether the h2 weights' sum `weights` over a whole history holds h2's integral `exact`
// over its lags to kLTRAh2WeightBound; `off` gets their difference.
bool LTRAh2WeightsHold(Real weights, Real exact, Real* off);

// ---- The far history (ltrafar.cpp) ----

// The latest points of the time list stay in the exact window at least.
constexpr int kLTRAexactPoints = 128;
// The compaction waits until more than this many points lie past where it resumes, so that
// many points may still move.
constexpr int kLTRAcompactAfter = 100;
// The compaction removes no entry younger than this many of an RC line's diffusion times
// (r c len^2).
constexpr Real kLTRArcJoinAge = 0.3;
// Empties a model's blocks.
void LTRAfarReset(sLTRAmodel* m);
// After an accepted point: the segments up to `stable` (those the compaction no longer
// moves) that are old enough join the far history, and blocks that have grown old enough
// merge.
void LTRAfarAccept(sLTRAmodel* m, const sCKTcircuit* ckt, int stable);
// The responses' values at every block's nodes for the present time t, edgeH2 the h2 step
// response at the lag of the exact window's oldest entry.
void LTRAfarPrepare(sLTRAmodel* m, Real t, Real edgeH2);
// The far history's part of one instance's convolutions, per history (v1, i1, v2, i2): of
// a voltage h1' and h3', of a current h2.
void LTRAfarSums(const sLTRAmodel* m, const sLTRAinstance* h, Real sums[4][2]);

// The share of the convolution tolerance a line's dropped history may take: the part of
// each response beyond the cut lag weighs at most this much of reltol.
constexpr Real kLTRAtailShare = 0.1;
// The lag beyond which every impulse response of the line has at most the weight eps
// (relative to the response's own scale: the port admittance for h1' and h3', 1 for h2;
// for the RC line the admittance 1 / (r len)) and keeps one sign: the history that lies
// further back changes a convolution by at most eps times its largest excursion. Infinite
// when no lag qualifies (a line without loss, eps not above 0).
Real LTRArlcCutLag(Real td, Real alpha, Real beta, Real eps);
Real LTRArcCutLag(Real rclsqr, Real eps);
// The first history index a convolution at time t visits: the last one lying cutLag or more
// before t (its coefficient reaches back past the cut), 1 when none does.
int LTRAwindowFrom(Real t, Real cutLag, const Real* times, int n);

}  // namespace SPICE_NS
