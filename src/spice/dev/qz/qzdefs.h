// The special-function blocks (A cards): one device kind that behaves as any of 21
// behavioural building blocks (gates, flip-flops, a Schmitt trigger, amplifier and OTA, a
// varistor clamp, a modulator, a programmable resistor, a counter, a sample-and-hold, a
// phase detector, SPI and SMBus current-output converters, a pulse timer, an oscillator with
// an external timing capacitor and a pulse-width latch).
//
// Every instance has eight pins. Pin 8 is the common reference: inputs are judged against
// it, and the two output stages (pin 7 carries the state x, pin 6 the state xc) are Norton
// sources to it that move linearly from (iLow, gLow) at state 0 to (iHigh, gHigh) at state
// 1, with a capacitor cout and clamps through rclamp at vlow and vhigh. A pin whose node is
// the node of pin 8 is not connected. The card's model name is the function name: each
// distinct function becomes one model, whose code (a bit mask) chooses what the load does.
//
// Files: qzparam.cpp (function and parameter tables, setter), qzsetup.cpp (set-up, the tree
// services, destroy), qzload.cpp (the load: walk, delay, what each function computes, the
// output stage), qztrunc.cpp (time step, accept, convergence
// test), qzac.cpp (AC, noise, pin currents, steady-state services), qzinfo.cpp (descriptor,
// registration and the A card parser).
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

struct sINPparseTree;
struct sSteadyStateDeviceServices;

// Function codes (model code). "or" and "buf" share one.
enum : int {
    QZ_AND = 0x1,
    QZ_OR = 0x2,
    QZ_SCHMITT = 0x4,
    QZ_XOR = 0x8,
    QZ_SRFLOP = 0x10,
    QZ_DFLOP = 0x20,
    QZ_AMP = 0x40,
    QZ_OTA = 0x80,
    QZ_TIMER = 0x100,
    QZ_VARISTOR = 0x200,
    QZ_SWITCHYARD = 0x400,
    QZ_EXTOSC = 0x800,
    QZ_SERFLOP = 0x1000,
    QZ_MODULATOR = 0x2000,
    QZ_DAC5 = 0x4000,
    QZ_COUNTER = 0x8000,
    QZ_SAMPLEHOLD = 0x10000,
    QZ_PHASEDET = 0x20000,
    QZ_SPIDAC = 0x40000,
    QZ_SMBUSDAC = 0x80000,
    // The logic functions with a delay, and every function with a digital output.
    QZ_DELAYED = 0x13f,
    QZ_DIGITAL = 0x9d3f,
};

// Keywords of the pulse-width latch, the pulse timer and the oscillator with an external
// timing capacitor.
extern const char* const QZserflopStr;
extern const char* const QZtimerStr;
extern const char* const QZextoscStr;

struct sQZfunctionRow {
    const char* name;
    int code;
};
constexpr int kQZnumFunctions = 21;
extern const sQZfunctionRow QZfunction[kQZnumFunctions];
// The code of the first row named exactly name; 0 when none.
int LookUpFcode(const char* name);

// qzFlags bits.
enum : uint64_t {
    QZF_TABLE = 1ull << 0,
    QZF_TABLE_END = 1ull << 1,
    QZF_INVBURST = 1ull << 2,
    QZF_NOBREAK = 1ull << 3,
    QZF_FULLDUTY = 1ull << 4,
    QZF_FORCEON = 1ull << 5,
    QZF_ARESET = 1ull << 6,
    QZF_INVGO = 1ull << 7,
    // Given bits 8 .. 36.
    QZG_REF = 1ull << 8,
    QZG_ROUT = 1ull << 9,
    QZG_COUT = 1ull << 10,
    QZG_RLOW = 1ull << 11,
    QZG_RHIGH = 1ull << 12,
    QZG_IOUT = 1ull << 13,
    QZG_ISINK = 1ull << 14,
    QZG_ISOURCE = 1ull << 15,
    QZG_G = 1ull << 16,
    QZG_VLOW = 1ull << 17,
    QZG_VHIGH = 1ull << 18,
    QZG_TAU = 1ull << 19,
    QZG_GBW = 1ull << 20,
    QZG_TRISE = 1ull << 21,
    QZG_TFALL = 1ull << 22,
    QZG_IC = 1ull << 23,
    QZG_AVOL = 1ull << 24,
    QZG_MINOFF = 1ull << 25,
    QZG_MINON = 1ull << 26,
    QZG_MAXON = 1ull << 27,
    QZG_TD = 1ull << 28,
    QZG_VT = 1ull << 29,
    QZG_VH = 1ull << 30,
    QZG_RCLAMP = 1ull << 31,
    QZG_TTOL = 1ull << 32,
    QZG_VTGO = 1ull << 33,
    QZG_VHGO = 1ull << 34,
    QZG_RECIPROCAL = 1ull << 35,
    QZG_DUTY = 1ull << 36,
    QZF_LINEAR = 1ull << 37,
    QZF_ASYM = 1ull << 38,
    QZG_MARK = 1ull << 39,
    QZG_SPACE = 1ull << 40,
    QZG_VEXTRES = 1ull << 41,
    QZG_IDISCHARGE = 1ull << 42,
    QZG_ICHARGE = 1ull << 43,
    QZG_VTCAP = 1ull << 44,
    QZG_VHCAP = 1ull << 45,
    QZG_TRIPDT = 1ull << 46,
    QZG_IOFFSET = 1ull << 47,
    QZG_RMUX = 1ull << 48,
    QZG_IERR = 1ull << 49,
    QZG_PSEUDO = 1ull << 50,
    QZF_DIV1CLK = 1ull << 51,
};

// One time point's event state of an instance (always copied whole).
struct sQZevent {
    Real time;
    Real edgeTime;         // a registered input change, -1 for none (modulator: its omega)
    signed char level[3];  // undelayed, at the registered change, delayed (shown)
    signed char aux1, aux2;  // accepted levels of the clocked inputs
    Real eventTime;        // last switching event (timer and serflop on-time start)
    Real sampleTime;
    Real sampleValue;
    Real sample2;
    Real phase;            // modulator
    signed char state;     // the function's logic state
};

// State slots of an instance (17 per instance).
enum : int {
    QZq6 = 0, QZi6 = 1, QZq7 = 2, QZi7 = 3,
    QZlevel = 4, QZsetTime = 5, QZsampleTime = 6, QZsample = 7, QZburstIn = 8,
    QZhystEnable = 9, QZhystGo = 10, QZxc = 11, QZx = 12, QZclamp6 = 13, QZclamp7 = 14,
    QZotaIn = 15, QZotaMul = 16,
    QZnumStates = 17,
};

struct sQZinstance : sGENinstance {
    // Event bookkeeping.
    int delayPending;
    int changed;
    int changeReason;
    int count;
    int edgeTotal;
    char* eaclk;  // owned
    char* burst;  // owned
    signed char resetFlag;
    int cycles;
    int offsetCount;
    int shiftReg;
    int dacCode;
    int bitCount;
    int fallCount;
    signed char csSeen, sdiSeenLow, sdoBit;
    int smbCommand;
    int smbData;
    int pseudo;
    signed char toggleLevel;
    signed char clockEdge;
    signed char powered;

    sQZevent hist1, hist2, accepted, work, backup;

    // The serial converters' registers as of the last accepted point: a time point that is
    // tried again starts from them, so that an edge is taken once however often the point
    // is solved.
    struct Serial {
        int shiftReg, dacCode, bitCount, fallCount, smbCommand, smbData;
        signed char csSeen, sdiSeenLow, sdoBit;
    } serialAccepted;

    signed char edge1, edge2;
    int pdState;

    // Parameters and what set-up derives from them.
    Real ref, rout, cout, rlow, rhigh, iout, isink, isource, g, vlow, vhigh, tau, gbw, trise,
        tfall;
    Real gLow, gHigh, gSpan, iLow, iHigh, iSpan, vSwing, qSwing;
    Real icState, gainK, halfSpan, gainKneg, negSpan;
    Real avol, minoff, minon, maxon, td, tripdt, vt, vh, rclamp, gClamp, ttol, vtgo, vhgo,
        reciprocal, duty, pin1Current, mark, space, vextres, idischarge, icharge, vtcap, vhcap,
        ctLow, ctHigh, vtcrow, vhcrow, omega, offTime, freqScale, slopeValue, verrValue,
        foldValue, ioffset, rmux, gMux, ierr, gPin6, gPin7, gmIn, gmMul, gMuxUsed, geq7, ceq7,
        enk, ink, incmk;

    // Expressions (trees owned through the trash list).
    sINPparseTree* en;
    sINPparseTree* in;
    sINPparseTree* incm;
    sINPparseTree* clkoffset;
    sINPparseTree* verr;
    sINPparseTree* crowbar;
    sINPparseTree* cyclesExpr;
    sINPparseTree* offset;
    sINPparseTree* freqmult;
    sINPparseTree* powerup;
    sINPparseTree* foldback;
    sINPparseTree* ibuck;

    Real* table;  // (x, y) pairs; dac5: resistances (owned)
    int crowGiven;
    int tableCount;
    uint64_t qzFlags;

    // Matrix elements; (a,b) is the row of pin a and the column of pin b.
    Real* p11; Real* p22; Real* p33; Real* p44; Real* p55; Real* p66; Real* p77; Real* p88;
    Real* p86; Real* p68; Real* p87; Real* p78; Real* p81; Real* p82; Real* p71; Real* p72;
    Real* p84; Real* p83; Real* p74; Real* p73; Real* p18; Real* p28;

    int pin(int k) const { return GENnode[k - 1]; }
    bool connected(int k) const { return GENnode[k - 1] != GENnode[7]; }
    bool given(uint64_t bit) const { return (qzFlags & bit) != 0; }
};

struct sQZmodel : sGENmodel {
    int code;
};

inline int QZcode(const sQZinstance* q) { return static_cast<const sQZmodel*>(q->GENmodPtr)->code; }

// The serial converters' registers: saved at an accepted point, restored at the start of
// every time point.
inline void QZsaveSerial(sQZinstance* q) {
    q->serialAccepted = {q->shiftReg,   q->dacCode, q->bitCount,   q->fallCount, q->smbCommand,
                         q->smbData,    q->csSeen,  q->sdiSeenLow, q->sdoBit};
}
inline void QZrestoreSerial(sQZinstance* q) {
    const sQZinstance::Serial& r = q->serialAccepted;
    q->shiftReg = r.shiftReg;
    q->dacCode = r.dacCode;
    q->bitCount = r.bitCount;
    q->fallCount = r.fallCount;
    q->smbCommand = r.smbCommand;
    q->smbData = r.smbData;
    q->csSeen = r.csSeen;
    q->sdiSeenLow = r.sdiSeenLow;
    q->sdoBit = r.sdoBit;
}

constexpr int kQZnumParms = 74;
extern const std::array<sIFparm, kQZnumParms> QZpTable;
extern sDeviceInfo QZinfo;
extern const sSteadyStateDeviceServices QZsteadyStateServices;

// 2 pi, the factor of the stored mark and space frequencies.
constexpr Real kQZtwoPi = 6.283185307179586;

// The 32 resistances of the dac5 without a table, ohms (index = code).
constexpr int N_RBOTTOM = 32;
extern const Real Rbottom[N_RBOTTOM];

bool QZnonlinear(sGENmodel* models);
int QZparam(int id, uIFvalue* value, sGENinstance* inst);
void QZsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void QZload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void QZtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void QZacload(sGENmodel* models, sCKTcircuit* ckt);
void QZaccept(sCKTcircuit* ckt, sGENmodel* models);
void QZdestroy(sGENmodel** models);
void QZconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
int QZnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalNoise);

// The Norton values of one output side (0 low, 1 high) from what is given of v, i and r.
void FillInOhmsLaw(int side, const Real* v, const Real* i, const Real* r, Real* g, Real* i0);

signed char HandleDelay(signed char level, sQZinstance* inst, sCKTcircuit* ckt, long mode,
                        Real td, signed char old);
bool TheseVoltagesAreDifferent(const sCKTcircuit* ckt, Real a, Real b);

// The value of an expression at the present solution (errors end the run). site numbers
// the internal error of a variable of an unknown kind.
Real QZevaluate(sCKTcircuit* ckt, sQZinstance* q, sINPparseTree* tree, int site);
// Piecewise-linear look-up of the instance's table; *slope gets the slope (0 outside).
Real QZtableLookup(const sQZinstance* q, Real x, Real* slope, bool* outside = nullptr);

// Pin quantities.
Real QZ_i8(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_i7(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_i6(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_i2(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_i1(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_v7(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_v6(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_v2(sCKTcircuit* ckt, sGENinstance* inst);
Real QZ_v1(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex QZ_cplxI7(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex QZ_cplxI6(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex QZ_cplxI8(sCKTcircuit* ckt, sGENinstance* inst);
// Which of the five current outputs (I8, I7, I6, I2, I1) exist for an instance.
bool QZbranchUsed(sGENinstance* inst, int k);

// Services of the circuit set-up and the run control.
int AdevicesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt);
bool NotMentionedInAdevice(sCKTcircuit* ckt, int node);
void RemoveInstanceFromAdevice(sCKTcircuit* ckt, sGENinstance* inst);

// Steady-state helpers.
Real ErrorCurrent(sCKTcircuit* ckt, sQZinstance* inst);
bool BurstState(sCKTcircuit* ckt, sQZinstance* inst);
bool ErrampClk(sCKTcircuit* ckt, sQZinstance* inst);

// Raises the circuit's non-convergence counter and records the instance (any thread).
inline void QZnonconverged(sCKTcircuit* ckt, sQZinstance* q) {
    ckt->CKTnoncon.fetch_add(1, std::memory_order_relaxed);
    ckt->CKTtroubleElt.store(q, std::memory_order_relaxed);
}

}  // namespace SPICE_NS
