// The junction diode: records, tables and operations.
//
// Files: dioparm.cpp (tables, setters, IsSiliconDiode), diosetup.cpp (setup with the ideal
// mode's constants, temperature with the knee search), dioload.cpp (the threaded load, the
// ideal-diode law, the recombination current), dioconv.cpp (convergence test, truncation,
// the accept-step carry), dioac.cpp (AC load, noise), dioquery.cpp (currents, the "Diodes"
// table, initial conditions, destroy, ratings, the smallest transit time), dioinfo.cpp (the
// descriptor).
//
// An instance is n identical junctions in series, m of them in parallel, each scaled by
// area: the records keep per-junction, per-unit-area values and the load scales them.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance flag word.
enum : uint32_t {
    DIO_OFF = 0x1,
    DIO_AREA_GIVEN = 0x2,
    DIO_IC_GIVEN = 0x4,
    DIO_TEMP_GIVEN = 0x8,
    DIO_RPAR_GIVEN = 0x10,
    DIO_M_GIVEN = 0x20,
    DIO_N_GIVEN = 0x40,
};

// Model given bits.
enum : uint64_t {
    DIO_MOD_IS = 1ull << 0,
    DIO_MOD_LEAKAGE = 1ull << 1,
    DIO_MOD_RON = 1ull << 2,
    DIO_MOD_ROFF = 1ull << 3,
    DIO_MOD_VFWD = 1ull << 4,
    DIO_MOD_VREV = 1ull << 5,
    DIO_MOD_RREV = 1ull << 6,
    DIO_MOD_TNOM = 1ull << 7,
    DIO_MOD_TABS = 1ull << 8,
    DIO_MOD_TRELLOCAL = 1ull << 9,
    DIO_MOD_TRELGLOBAL = 1ull << 10,
    DIO_MOD_RS = 1ull << 11,
    DIO_MOD_N = 1ull << 12,
    DIO_MOD_TT = 1ull << 13,
    DIO_MOD_CJO = 1ull << 14,
    DIO_MOD_VJ = 1ull << 15,
    DIO_MOD_M = 1ull << 16,
    DIO_MOD_EG = 1ull << 17,
    DIO_MOD_XTI = 1ull << 18,
    DIO_MOD_KF = 1ull << 19,
    DIO_MOD_AF = 1ull << 20,
    DIO_MOD_FC = 1ull << 21,
    DIO_MOD_BV = 1ull << 22,
    DIO_MOD_IBV = 1ull << 23,
    DIO_MOD_ISR = 1ull << 24,
    DIO_MOD_NR = 1ull << 25,
    DIO_MOD_IKF = 1ull << 26,
    DIO_MOD_NBV = 1ull << 27,
    DIO_MOD_IBVL = 1ull << 28,
    DIO_MOD_NBVL = 1ull << 29,
    DIO_MOD_TBV1 = 1ull << 30,
    DIO_MOD_TBV2 = 1ull << 31,
    DIO_MOD_TIKF = 1ull << 32,
    DIO_MOD_TRS1 = 1ull << 33,
    DIO_MOD_TRS2 = 1ull << 34,
    DIO_MOD_NOISELESS = 1ull << 35,
    DIO_MOD_IDEAL = DIO_MOD_RON | DIO_MOD_ROFF | DIO_MOD_VFWD | DIO_MOD_VREV | DIO_MOD_RREV,
};

// Diode kinds of the model's "type" text.
enum : int { DIO_KIND_NONE = 0, DIO_KIND_SILICON, DIO_KIND_SCHOTTKY, DIO_KIND_ZENER,
             DIO_KIND_LED, DIO_KIND_TVS };

// State slots from GENstate.
enum : int {
    DIOvoltage = 0,     // junction voltage of the whole instance
    DIOcurrent = 1,     // total current (m and area applied)
    DIOconduct = 2,     // total conductance
    DIOcapCharge = 3,   // depletion plus diffusion charge
    DIOcapCurrent = 4,  // its current; the capacitance in small-signal initialisation
    DIOdepCharge = 5,   // depletion charge alone
    DIOswVoltage = 6,   // sidewall junction voltage of the whole instance
    DIOswCharge = 7,
    DIOswCapCurrent = 8,
    DIOswCurrent = 9,   // sidewall current of one series junction
    // The depletion charge's own current, where the model relaxes its diffusion charge: the
    // next point's trapezoidal step starts from the diffusion charge's current, the rest.
    DIOdepCurrent = 10,
    DIOnumStates = 11,
    // An instance that the load takes without its sidewall (DIOplain) keeps no sidewall
    // current: that slot holds the total capacitance of its last load (DIOcapTotal) instead,
    // where the accept-step carry reads it beside the charge it moves.
    DIOplainCap = DIOswCurrent,
};

struct sDIOinstance : sGENinstance {
    // What the load and the convergence test read come first, in the order they read it:
    // the load of a junction without a sidewall, out of breakdown, reads the record only up to
    // DIOanodeIntAnodeIntPtr (336 bytes in the double build: six cache lines wherever the
    // record starts on a 16-byte boundary), the convergence test and the current outputs the
    // first two lines.
    int DIOanodeInt;     // behind rs (the anode without rs)
    int DIOsidewallInt;  // behind rsw (DIOanodeInt without rsw)
    unsigned char DIOnoSidewall;
    // The junction voltages of the last load came from a solution (not a prediction or an
    // initial value).
    bool DIOsolved;
    // No sidewall junction and neither a sidewall current nor a sidewall charge: the load
    // leaves the sidewall out. Made with DIOiswT and DIOcjswT (and by setup with
    // DIOnoSidewall); false (the load with the sidewall, right for every instance) until then.
    bool DIOplain;
    uint32_t DIOflags;
    // The convergence test and the current: the load's linearisation and the series
    // conductances.
    Real DIOm;
    Real DIOgspr;
    Real DIOgLin, DIOiLin, DIOcdPrev, DIOcdLast;
    Real DIOgsw;
    Real DIObvT;
    // The rest of an ordinary junction's load (temperature values).
    Real DIOn;
    Real DIOvcrit, DIOvte, DIOisT;
    Real DIOareaM, DIOcjoT, DIOvjT, DIOdepV, DIOf1T;
    Real DIOinvVt, DIOinvVtBv, DIOibvl, DIOgleak, DIOgpar;
    // The total capacitance.
    Real DIOcapTotal;
    Real* DIOanodeAnodeIntPtr;
    Real* DIOcathodeAnodeIntPtr;
    Real* DIOanodeIntAnodePtr;
    Real* DIOanodeIntCathodePtr;
    Real* DIOanodeAnodePtr;
    Real* DIOcathodeCathodePtr;
    Real* DIOanodeIntAnodeIntPtr;
    // The limiting in breakdown, and the sidewall's temperature values and linearisation.
    Real DIOvteBv, DIOvcritBv;
    Real DIOiswT, DIOcjswT;
    Real DIOgdswLin, DIOgcapswLin, DIOiswLin;
    // Read by the sidewall, the recombination current and the other modes only.
    Real DIOtemp;  // K
    // The depletion part of DIOcapTotal and the sidewall's capacitance, as the last load
    // stamped them: the accept-step carry moves the charges by them.
    Real DIOcapDep, DIOcapSw;
    // Where the last load relaxed the diffusion charge: the instance voltage at which tt cD
    // reaches the charge the relaxation keeps (estimated), else +infinity.
    Real DIOrelaxEnd;
    Real DIOvcritSw, DIOvjswT, DIOf1swT;
    Real DIOikfT, DIOibvlShift, DIOisrT;
    Real DIOinvVtr, DIOinvVtBvl;  // 1/(nr Vt), 1/(nbvl Vt); DIOinvVtBv is 1/(nbv Vt)
    Real DIOvKnee, DIOgKnee, DIOiKnee;
    Real* DIOswSwPtr;
    Real* DIOswCathodePtr;
    Real* DIOcathodeSwPtr;
    Real* DIOswAnodePtr;
    Real* DIOanodeSwPtr;
    Real DIOrpar;
    Real DIOarea;
    Real DIOic;
    Real DIOperim;

    int anode() const { return GENnode[0]; }
    int cathode() const { return GENnode[1]; }
};

struct sDIOmodel : sGENmodel {
    int DIOtypeCode;
    uint64_t DIOgiven;
    unsigned char DIOidealMode;
    Real DIOis, DIOleakage, DIOron, DIOroff, DIOvfwd, DIOvrev, DIOrrev;
    Real DIOtnom, DIOtabs, DIOtrelLocal, DIOtrelGlobal;
    Real DIOrs, DIOnEmit, DIOtt, DIOcjo, DIOvj, DIOmj, DIOeg, DIOxti, DIOkf, DIOaf, DIOfc;
    Real DIObv, DIOibv, DIOisr, DIOnr, DIOikf, DIOnbv, DIOibvl, DIOnbvl;
    Real DIOtbv1, DIOtbv2, DIOtikf, DIOtrs1, DIOtrs2;
    Real DIOvpk, DIOipk, DIOiave, DIOirms, DIOdiss;
    Real DIOilimit, DIOrevilimit, DIOepsilon, DIOrevepsilon, DIOvp;
    Real DIOperim, DIOisw, DIOns, DIOrsw, DIOcjsw, DIOvjsw, DIOmjsw, DIOfcs;
    // Setup and temperature.
    Real DIOgon, DIOgoff, DIOgrev, DIOkFwd, DIOkRev, DIOaFwd, DIOxFwd, DIOaRev, DIOxRev;
    Real DIOgoffVfwd, DIOgoffVrev, DIOgcond, DIOf2, DIOf3, DIOf2sw, DIOf3sw;

    bool given(uint64_t bits) const { return (DIOgiven & bits) != 0; }
};

// The current into the anode of an ordinary junction (not the ideal mode, m other than 0)
// from the stored linearisation on the solution x (inline: the convergence test takes it on
// two solutions of every instance).
inline Real JunctionCurrent(const sDIOinstance* d, const Real* x) {
    const int a = d->anode(), k = d->cathode(), ai = d->DIOanodeInt, sw = d->DIOsidewallInt;
    Real I;
    if (d->DIOgspr != 0.0)
        I = (x[a] - x[ai]) * d->DIOgspr;
    else
        I = (x[ai] - x[k]) * d->DIOgLin + d->DIOiLin;
    if (!d->DIOnoSidewall) {
        if (d->DIOgsw > 0.0)
            I += d->DIOgsw * (x[a] - x[sw]);
        else if (d->DIOgspr == 0.0)
            I += (d->DIOgdswLin + d->DIOgcapswLin) * (x[sw] - x[k]) + d->DIOiswLin;
    }
    return I;
}

// The current into the anode from the stored linearisation on the solution x.
inline Real DiodeCurrent(sCKTcircuit*, const sDIOinstance* d, const Real* x) {
    if (d->DIOm == 0.0) return 0.0;
    const auto* m = static_cast<const sDIOmodel*>(d->GENmodPtr);
    if (m->DIOidealMode) return (x[d->anode()] - x[d->cathode()]) * d->DIOgLin - d->DIOiLin;
    return JunctionCurrent(d, x);
}

// Moves on whenever a diode parameter is set or the diodes are set up or take a temperature:
// lists made from the records hold while it stands still.
extern uint64_t DIOchangeCount;
inline void DIOchanged() { DIOchangeCount++; }

constexpr int kDIOnumParms = 10;
constexpr int kDIOnumModParms = 60;
extern const std::array<sIFparm, kDIOnumParms> DIOpTable;
extern const std::array<sIFparm, kDIOnumModParms> DIOmPTable;

extern sDeviceInfo DIOinfo;

int DIOparam(int id, uIFvalue* value, sGENinstance* inst);
int DIOmParam(int id, uIFvalue* value, sGENmodel* model);
bool DIOnonlinear(sGENmodel* models);
bool IsSiliconDiode(const char* text);

void DIOsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void DIOtemp(sGENmodel* models, sCKTcircuit* ckt);
void DIOload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void DIOconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void DIOtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void DIOacLoad(sGENmodel* models, sCKTcircuit* ckt);
int DIOnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void DIOgetic(sGENmodel* models, sCKTcircuit* ckt);
void DIOaccept(sCKTcircuit* ckt, sGENmodel* models);
void DIOdestroy(sGENmodel** models);

Real DIOCurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real DIOCurrent(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex DIOcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real DIOstate(sCKTcircuit* ckt, sGENinstance* inst);

// The ideal-mode law of one junction: the current, with its slope in *g.
Real IdealDiodeEval(const sDIOmodel* model, Real v, Real* g);
// The new voltage, raised to old - step when it fell by more than step.
Real LimitChange(Real vnew, Real vold, Real step, signed char* limited);
// Forward conductance per unit of one junction at v (its current into *current), with the
// recombination current and high injection.
Real RecombinationCurrentGfwd(const sCKTcircuit* ckt, const sDIOmodel* model,
                              const sDIOinstance* inst, Real v, Real* current);

void DumpDIOopPoint(sCKTcircuit* ckt);
Real MinNonZeroDiodeTransitTime(sCKTcircuit* ckt);
void DIOcheckRatings(sCKTcircuit* ckt);

}  // namespace SPICE_NS
