// Special-function blocks: set-up (parameter checks, defaults, the output-stage constants,
// matrix elements, states, floating-node information), destroy, and the tree services of
// the circuit set-up.
#include "spice/precision.h"

#include "spice/dev/qz/qzdefs.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace SPICE_NS {

namespace {

// Stands for a limit that was not given: ttol and the maxon of a timer default to it, and a test
// for a time greater than infinity cannot succeed.
constexpr Real kInf = std::numeric_limits<double>::infinity();

// Zero maps to zero rather than to infinity, so a resistance of 0 contributes no conductance
// instead of putting an infinite value into the output stage.
inline Real Recip(Real x) { return x != 0.0 ? Real(1.0) / x : Real(0.0); }

// The twelve trees of an instance, in their order.
template <class Fn>
void ForEachTree(sQZinstance* q, Fn fn) {
    // Pointers to members let set-up, destroy, the node search and the instance removal walk one
    // shared list; a tree missing here would be neither converted nor freed. An expression that is
    // absent is passed to fn as null, so the callbacks test the pointer first.
    sINPparseTree* sQZinstance::*const trees[] = {
        &sQZinstance::en,        &sQZinstance::in,       &sQZinstance::incm,
        &sQZinstance::clkoffset, &sQZinstance::verr,     &sQZinstance::crowbar,
        &sQZinstance::cyclesExpr, &sQZinstance::offset,  &sQZinstance::freqmult,
        &sQZinstance::powerup,   &sQZinstance::foldback, &sQZinstance::ibuck};
    for (auto t : trees) fn(q->*t);
}

// A parameter written explicitly as 0 is treated like one left out. Callers use this where a zero
// would be divided by or would switch a limit to nonsense.
bool GivenNonZero(const sQZinstance* q, uint64_t bit, Real v) { return q->given(bit) && v != 0.0; }

// One output side without edge times: gLow/iLow (side 0) or gHigh/iHigh (side 1).
// True when the side was given completely.
bool OutputSide(sQZinstance* q, int side) {
    // References select the low or the high side once, so the rest is written a single time and
    // the results land directly in the instance.
    Real& v = side ? q->vhigh : q->vlow;
    Real& i = side ? q->isource : q->isink;
    Real& r = side ? q->rhigh : q->rlow;
    Real& gOut = side ? q->gHigh : q->gLow;
    Real& iOut = side ? q->iHigh : q->iLow;
    const bool vg = q->given(side ? QZG_VHIGH : QZG_VLOW);
    const bool ig = q->given(side ? QZG_ISOURCE : QZG_ISINK);
    const bool rg = q->given(side ? QZG_RHIGH : QZG_RLOW);
    // With all three values given, the level no longer follows from current and resistance. For 5
    // V, 0.1 A and 1000 ohms, iOut / gOut would be 100 V, not 5 V; the true result makes SetupOne
    // supply a clamp resistance.
    if (vg && ig && rg) {
        gOut = Recip(r);
        iOut = i;
        return true;
    }
    // A null pointer tells FillInOhmsLaw that the value was not given. At most two of the three
    // are passed here, because the complete case has already returned.
    FillInOhmsLaw(side, vg ? &v : nullptr, ig ? &i : nullptr, rg ? &r : nullptr, &gOut, &iOut);
    // The missing level is the unloaded output voltage. With nothing given on either side the
    // conductance is 1 and the currents are 0 and 1, which makes vlow 0 and vhigh 1.
    if (!vg) v = iOut / gOut;
    return false;
}

// Keeps a non-zero rclamp from the user and otherwise overwrites it with the fallback. When both
// SetupOne and FunctionDefaults call this, the later fallback wins, because the given bit is not
// set here.
void SetClamp(sQZinstance* q, Real fallback) {
    if (!GivenNonZero(q, QZG_RCLAMP, q->rclamp)) q->rclamp = fallback;
    q->gClamp = Recip(q->rclamp);
}

void LogicDefaults(sQZinstance* q, int code) {
    const char* name = Cap(q->GENname);
    // The default threshold is midway between the levels, so vlow and vhigh must already be
    // settled by the output stage. The timer compares against 0 instead.
    if (!q->given(QZG_REF)) q->ref = code == QZ_TIMER ? Real(0.0) : (q->vhigh + q->vlow) / 2.0;
    // The initial condition arrives as a voltage and leaves as a logic state. With levels 0 and 1
    // the threshold is 0.5, so an ic of 0.7 becomes 1 and an ic of 0.5 becomes 0.
    q->icState = (q->given(QZG_IC) && q->icState > q->ref) ? 1.0 : 0.0;
    if (q->given(QZG_TAU)) {
        if (q->given(QZG_COUT)) {
            SpiceError("Please specify only one of Cout and Tau: %s", name);
            return;
        }
        if (q->trise != 0.0) {
            SpiceError("Time constants and rise/fall times cannot be specified for the same "
                       "part: %s", name);
            return;
        }
        // Turns the time constant into a capacitance using the mean of the two output
        // conductances, which must be known by now. A tau of 1e-6 with both conductances at 1
        // gives 1e-6 F.
        q->cout = q->tau * (q->gLow + q->gHigh) / 2.0;
    }
    switch (code) {
    case QZ_TIMER:
        if (!q->given(QZG_MAXON)) q->maxon = kInf;
        break;
    case QZ_SWITCHYARD:
        if (q->given(QZG_TD)) {
            SpiceError("%s: The switch yard supplies no delay", name);
            return;
        }
        // An initial condition is discarded for this function; the line overrides the state
        // derived from ic above.
        q->icState = 0.0;
        break;
    case QZ_SERFLOP:
        if (q->given(QZG_TD)) {
            SpiceError("%s: No delay available", name);
            return;
        }
        q->icState = 0.0;
        break;
    case QZ_SCHMITT:
        // The order matters, since the default vh is 5 % of the final vt. A ref of 0.5 gives vt
        // 0.5 and vh 0.025.
        if (!q->given(QZG_VT)) q->vt = q->ref;
        if (!q->given(QZG_VH)) q->vh = 0.05 * q->vt;
        break;
    case QZ_COUNTER:
        if (!q->cyclesExpr) {
            SpiceError("%s: Missing value of cycles", name);
            return;
        }
        break;
    default: break;
    }
}

// A given iout is the default of isource and, negated, of isink; without either the
// source current takes its default and the sink its negation.
void CurrentLimits(sQZinstance* q, Real defaultSource) {
    if (q->given(QZG_IOUT)) {
        if (!q->given(QZG_ISOURCE)) q->isource = q->iout;
        if (!q->given(QZG_ISINK)) q->isink = -q->iout;
    } else if (!q->given(QZG_ISINK)) {
        if (!q->given(QZG_ISOURCE)) q->isource = defaultSource;
        q->isink = -q->isource;
    }
}

// Runs after the general output stage and may replace its currents and conductances. Logic
// functions keep that stage and add thresholds and states; the analog ones build their own.
// SetupOne derives the spans from whatever is left here.
void FunctionDefaults(sCKTcircuit* ckt, sQZinstance* q, int code) {
    const char* name = Cap(q->GENname);
    switch (code) {
    case QZ_AND: case QZ_OR: case QZ_SCHMITT: case QZ_XOR: case QZ_SRFLOP: case QZ_DFLOP:
    case QZ_TIMER: case QZ_SWITCHYARD: case QZ_SERFLOP: case QZ_DAC5: case QZ_COUNTER:
    case QZ_SPIDAC: case QZ_SMBUSDAC:
        LogicDefaults(q, code);
        return;
    case QZ_SAMPLEHOLD: {
        // Pins 3 and 4 are alternative control inputs, so exactly one of them has to be connected.
        const bool sh = q->connected(3), clk = q->connected(4);
        if (!sh && !clk) {
            SpiceError("%s: either the S/H or CLK input must be connected", name);
            return;
        }
        if (sh && clk) {
            SpiceError("%s: only one of S/H and CLK inputs must be connected, not both", name);
            return;
        }
        if (!q->given(QZG_REF)) q->ref = 0.5;
        if (!q->given(QZG_VHIGH)) q->vhigh = 10.0;
        if (!q->given(QZG_VLOW)) q->vlow = -10.0;
        if (!q->given(QZG_ROUT)) q->rout = 1000.0;
        // With the default levels and rout, the source limit is 10 / 1000 = 0.01 A and the sink
        // limit -0.01 A. The clamp fallback below is then 1 ohm.
        CurrentLimits(q, q->vhigh / q->rout);
        q->iLow = q->isink;
        q->iHigh = q->isource;
        q->gLow = q->gHigh = Recip(q->rout);
        SetClamp(q, 0.001 * q->rout);
        return;
    }
    case QZ_EXTOSC: {
        if (!q->given(QZG_REF)) q->ref = (q->vhigh + q->vlow) / 2.0;
        q->icState = (q->given(QZG_IC) && q->icState > q->ref) ? 1.0 : 0.0;
        if (!q->given(QZG_VTCAP)) q->vtcap = 1.35;
        if (!q->given(QZG_VHCAP)) q->vhcap = 0.35;
        // The capacitor ramps between these two thresholds; the defaults give 1.0 and 1.7.
        // ExtoscCrossing extrapolates towards them, so they must be set before any time step is
        // computed.
        q->ctLow = q->vtcap - q->vhcap;
        q->ctHigh = q->vtcap + q->vhcap;
        if (!q->given(QZG_DUTY)) q->duty = 0.9;
        // The limits keep the duty cycle away from 0, where its reciprocal is infinite, and from
        // 1, where k becomes 0 and the divisions by k below fail.
        q->duty = std::fabs(q->duty);
        if (q->duty < 0.0001) q->duty = 0.0001;
        if (q->duty > 0.9999) q->duty = 0.9999;
        // k is the ratio of charging to discharging current and is negative. A duty of 0.9 gives
        // -1/9, so a charging current of 1 pairs with a discharging current of -9. When both
        // currents are given, the duty cycle has no influence on them.
        const Real k = 1.0 - 1.0 / q->duty;
        const bool dis = GivenNonZero(q, QZG_IDISCHARGE, q->idischarge);
        const bool chg = GivenNonZero(q, QZG_ICHARGE, q->icharge);
        if (dis && !chg) {
            q->icharge = k * q->idischarge;
        } else if (chg && !dis) {
            q->idischarge = q->icharge / k;
        } else if (!dis && !chg) {
            q->icharge = 1.0;
            q->idischarge = 1.0 / k;
        }
        if (!GivenNonZero(q, QZG_VEXTRES, q->vextres)) q->vextres = 1.69;
        // Whatever signs were entered or computed, discharging ends up positive and charging
        // negative. The default pair becomes 9 and -1.
        q->idischarge = std::fabs(q->idischarge);
        q->icharge = -std::fabs(q->icharge);
        return;
    }
    case QZ_VARISTOR:
        if (!q->given(QZG_G)) q->g = 1.0;
        q->icState = 0.5;
        SetClamp(q, 1.0);
        q->iLow = q->iHigh = 0.0;
        q->gLow = q->gHigh = GivenNonZero(q, QZG_ROUT, q->rout) ? Recip(q->rout) : Real(0.0);
        return;
    case QZ_AMP: {
        if (!q->given(QZG_REF)) q->ref = 0.0;
        if (!q->given(QZG_GBW)) q->gbw = 1e6;
        if (!q->given(QZG_AVOL)) q->avol = 300000.0;
        if (!q->given(QZG_VHIGH)) q->vhigh = 10.0;
        if (!q->given(QZG_VLOW)) q->vlow = -q->vhigh;
        if (!q->given(QZG_ROUT)) q->rout = 1.0;
        q->iLow = q->vlow / q->rout;
        q->iHigh = q->vhigh / q->rout;
        q->gLow = q->gHigh = Recip(q->rout);
        // Places the pole formed by rout and cout at gbw / avol. The defaults give about 0.048 F
        // and a corner near 3.3 Hz, from which a gain of 300000 falls to unity at 1 MHz.
        q->cout = q->avol / (q->rout * kQZtwoPi * q->gbw);
        q->gainK = 2.0 * q->avol / (q->vhigh - q->vlow);
        // Expresses the initial output voltage as a fraction of the swing: 0 V between -10 and 10
        // becomes 0.5.
        q->icState = (q->icState - q->vlow) / (q->vhigh - q->vlow);
        return;
    }
    case QZ_OTA: {
        if (!q->given(QZG_G)) q->g = 1.0;
        if (!q->given(QZG_REF)) q->ref = 0.0;
        if (!q->given(QZG_VHIGH)) q->vhigh = 2.0;
        if (!q->given(QZG_VLOW)) q->vlow = 0.0;
        // Without a given output resistance, the output conductance equals the circuit's minimum
        // conductance.
        if (!q->given(QZG_ROUT)) q->rout = Recip(ckt->CKTgmin);
        if (q->given(QZF_LINEAR)) {
            if (q->given(QZF_TABLE)) {
                SpiceError("Both Linear and TBL given for OTA \"%s\"", name);
                return;
            }
            // The linear form has no current limits of its own. Setting them to plus and minus g
            // makes half the span equal to g, so the symmetrical gainK below comes out as 1.
            q->isource = q->g;
            q->isink = -q->g;
        } else {
            CurrentLimits(q, 1e-5);
        }
        q->iLow = q->isink;
        q->iHigh = q->isource;
        if (q->given(QZF_ASYM)) {
            // Each polarity gets its own gain, scaled by its own limit. A limit that is zero or of
            // the wrong sign leaves that side with gain 0, and the set-up is refused when both are
            // 0.
            q->gainK = q->isource > 0.0 ? q->g / q->isource : Real(0.0);
            q->gainKneg = q->isink < 0.0 ? -q->g / q->isink : Real(0.0);
            if (q->gainK == 0.0 && q->gainKneg == 0.0) {
                SpiceError("%s: Invalid asymmetrical OTA transfer function.\n", name);
                return;
            }
            q->halfSpan = q->isource;
            q->negSpan = -q->isink;
        } else {
            // The symmetrical form scales the transconductance by half the total current span.
            // With the default g of 1 and limits of plus and minus 1e-5, gainK is 1e5 and halfSpan
            // 1e-5.
            const Real half = (q->isource - q->isink) / 2.0;
            q->gainK = half != 0.0 ? q->g / half : Real(0.0);
            q->halfSpan = half;
        }
        q->gLow = q->gHigh = Recip(q->rout);
        SetClamp(q, 1.0);
        if (!q->given(QZF_TABLE)) {
            // Shifts the scaled initial condition so that 0 maps to the middle state, 0.5.
            q->icState = q->icState / q->g + 0.5;
        } else {
            // With a look-up table the limits become 0 and 1, which makes iSpan 1 in SetupOne, so
            // the span adds no scaling of its own.
            q->iHigh = 1.0;
            q->iLow = 0.0;
        }
        return;
    }
    case QZ_MODULATOR: {
        if (!q->given(QZG_REF)) q->ref = 0.5;
        if (!q->given(QZG_VHIGH)) q->vhigh = 1.0;
        if (!q->given(QZG_VLOW)) q->vlow = -1.0;
        if (!q->given(QZG_ROUT)) q->rout = 1.0;
        const bool tbl = q->given(QZF_TABLE);
        if (tbl && (q->given(QZG_MARK) || q->given(QZG_SPACE))) {
            SpiceError("%s: Either specify mark and space frequencies or use a look-up table, "
                       "not both", name);
            return;
        }
        if (!q->given(QZG_MARK) && !tbl) {
            SpiceError("%s: Missing mark frequency", name);
            return;
        }
        if (!q->given(QZG_SPACE) && !tbl) {
            SpiceError("%s: Missing space frequency", name);
            return;
        }
        // Reached without a mark frequency only when a table is present, since the checks above
        // have turned the other case away.
        if (!q->given(QZG_MARK)) q->mark = 1.0;
        q->iLow = q->vlow / q->rout;
        q->iHigh = q->vhigh / q->rout;
        q->gLow = q->gHigh = Recip(q->rout);
        return;
    }
    // The phase detector takes its defaults at the end of SetupOne, after the general spans are
    // computed, because it replaces them.
    case QZ_PHASEDET: return;
    default: SpiceInternalError(Build::ErrorNumber(24, 92)); return;
    }
}

// Row a and column b are pin numbers of the instance, translated here into circuit nodes; member
// pab therefore holds the derivative of the equation at pin a with respect to the voltage at pin
// b.
Real* Element(MatrixFrame* matrix, const sQZinstance* q, int a, int b) {
    return spGetElement(matrix, q->pin(a), q->pin(b));
}

void MakeElements(MatrixFrame* matrix, sQZinstance* q, int code) {
    // Records the diagonals that are already created, so the loop at the end adds just those still
    // missing for connected pins.
    bool made[8] = {};
    q->p88 = Element(matrix, q, 8, 8);
    if (q->connected(6)) {
        q->p66 = Element(matrix, q, 6, 6);
        q->p86 = Element(matrix, q, 8, 6);
        q->p68 = Element(matrix, q, 6, 8);
        made[6] = true;
    }
    if (q->connected(7)) {
        q->p77 = Element(matrix, q, 7, 7);
        q->p87 = Element(matrix, q, 8, 7);
        q->p78 = Element(matrix, q, 7, 8);
        made[7] = true;
    }
    // The output current of these two depends directly on the input voltages, so the output rows 7
    // and 8 need columns for pins 1 and 2.
    if (code == QZ_OTA || code == QZ_VARISTOR) {
        q->p71 = Element(matrix, q, 7, 1);
        q->p81 = Element(matrix, q, 8, 1);
        q->p72 = Element(matrix, q, 7, 2);
        q->p82 = Element(matrix, q, 8, 2);
        // Pins 3 and 4 tied to the same node always have zero difference, so their columns are
        // left out.
        if (code == QZ_OTA && q->pin(3) != q->pin(4)) {
            q->p74 = Element(matrix, q, 7, 4);
            q->p84 = Element(matrix, q, 8, 4);
            q->p73 = Element(matrix, q, 7, 3);
            q->p83 = Element(matrix, q, 8, 3);
        }
    }
    if (code == QZ_EXTOSC) {
        if (q->connected(1)) {
            q->p11 = Element(matrix, q, 1, 1);
            q->p81 = Element(matrix, q, 8, 1);
            q->p18 = Element(matrix, q, 1, 8);
            made[1] = true;
        }
        if (q->connected(2)) {
            q->p22 = Element(matrix, q, 2, 2);
            q->p82 = Element(matrix, q, 8, 2);
            q->p28 = Element(matrix, q, 2, 8);
            made[2] = true;
        }
    }
    // Indexed by pin number; slot 0 is a filler, and pin 8 is absent because its diagonal was
    // created first.
    Real** diag[8] = {nullptr, &q->p11, &q->p22, &q->p33, &q->p44, &q->p55, &q->p66, &q->p77};
    for (int k = 1; k <= 7; k++)
        if (q->connected(k) && !made[k]) *diag[k] = Element(matrix, q, k, k);
}

// Tells the floating-node check which pins exist and which have a conducting path to the common
// pin 8. Pins 1 to 5 are registered without a path, apart from pins 1 and 2 of the oscillator, so
// a node that touches nothing but such inputs can still be recognised as floating.
void FloatingNodes(sQZinstance* q, int code) {
    const int n8 = q->pin(8);
    if (code == QZ_PHASEDET) {
        AddFloatingNode(q->pin(7));
        AddFloatingNode(n8);
        if (q->connected(7)) AddFloatingNodeConnection(q->pin(7), n8);
    } else if (code == QZ_EXTOSC) {
        if (q->connected(1)) AddFloatingNodeConnection(q->pin(1), n8);
        if (q->connected(2)) AddFloatingNodeConnection(q->pin(2), n8);
    } else if (code == QZ_VARISTOR) {
        if (q->connected(7) && q->rlow > 0.0) AddFloatingNodeConnection(q->pin(7), n8);
        if (q->connected(7)) {
            AddFloatingNode(q->pin(7));
            AddFloatingNode(n8);
            AddFloatingNodeConnection(q->pin(7), n8);
        }
    } else {
        if (q->connected(6)) AddFloatingNodeConnection(q->pin(6), n8);
        if (q->connected(7)) AddFloatingNodeConnection(q->pin(7), n8);
    }
    for (int k = 1; k <= 6; k++)
        if (q->connected(k)) AddFloatingNode(q->pin(k));
}

// The order of the steps is binding: flags are normalised first, then the output stage, the
// function's defaults, the spans, and last the phase detector's overrides.
void SetupOne(MatrixFrame* matrix, sCKTcircuit* ckt, sQZinstance* q, int code, int* numStates) {
    const char* name = Cap(q->GENname);

    // A look-up table comes in pairs, at least two of them (the dac5 lists resistances).
    if (q->given(QZF_TABLE) && code != QZ_DAC5) {
        // Abscissae sit at the even indices and values at the odd ones, hence the steps of two
        // below.
        if (q->tableCount % 2 != 0) {
            SpiceError("%s: a table needs to be followed by pairs of numbers", name);
            return;
        }
        if (q->tableCount < 4) {
            SpiceError("%s: a table needs to be followed by at least two pairs of numbers",
                       name);
            return;
        }
        // The negated comparison refuses equal abscissae as well as values that are not a number.
        // The pairs (0, 1) and (0, 2) fail, because interpolation between them would divide by
        // zero.
        for (int k = 2; k < q->tableCount; k += 2)
            if (!(q->table[k] > q->table[k - 2])) {
                SpiceError("%s: the abscissae of a table must rise from pair to pair", name);
                return;
            }
    }

    // The event records start without a registered change or event (the records are
    // zero-filled, and 0 is a time): a run that starts from initial conditions has no
    // operating point to set them.
    for (sQZevent* e : {&q->hist1, &q->hist2, &q->accepted, &q->work, &q->backup}) {
        *e = sQZevent{};
        // TruncOne takes an edge time above 0 as a pending edge, so -1 means none. The -1 event
        // time makes the last switch look a second old, so short minimum on and off times do not
        // hold back the start. Sample times stay at 0, which the slope estimates read as no sample
        // yet.
        e->edgeTime = -1.0;
        e->eventTime = -1.0;
    }

    // Without a powerup expression the block counts as powered from the start.
    q->powered = q->powerup ? 0 : 1;
    q->gMux = GivenNonZero(q, QZG_RMUX, q->rmux) ? Recip(q->rmux) : Real(0.0);
    // The huge value means no limit; TruncOne compares against this same number, so the two must
    // be changed together.
    if (!GivenNonZero(q, QZG_TRIPDT, q->tripdt)) q->tripdt = 1e308;

    // Output resistances of 0 count as not given; rout is the default of both sides.
    if (q->given(QZG_ROUT) && q->rout == 0.0) q->qzFlags &= ~QZG_ROUT;
    if (q->given(QZG_RLOW) && q->rlow == 0.0) q->qzFlags &= ~QZG_RLOW;
    if (q->given(QZG_RHIGH) && q->rhigh == 0.0) q->qzFlags &= ~QZG_RHIGH;
    if (q->given(QZG_ROUT)) {
        if (!q->given(QZG_RLOW)) q->rlow = q->rout;
        if (!q->given(QZG_RHIGH)) q->rhigh = q->rout;
        // Marking both sides as given lets OutputSide use the copied values instead of its
        // defaults.
        q->qzFlags |= QZG_RLOW | QZG_RHIGH;
    }

    // One edge time given stands for both.
    if (q->given(QZG_TRISE) && q->trise != 0.0 && !q->given(QZG_TFALL)) {
        q->tfall = q->trise;
    } else if (q->given(QZG_TFALL) && q->tfall != 0.0 && !q->given(QZG_TRISE)) {
        q->trise = q->tfall;
    }

    if (q->trise == 0.0) {
        // Output stage from the levels, currents and resistances given.
        const bool low = OutputSide(q, 0);
        const bool high = OutputSide(q, 1);
        if (low || high) SetClamp(q, 1.0);
    } else {
        // Output stage that slews its capacitor between the levels in the edge times.
        if (q->tfall == 0.0) q->tfall = q->trise * 1e-6;
        if (!q->given(QZG_VLOW)) q->vlow = 0.0;
        if (!q->given(QZG_VHIGH)) q->vhigh = 1.0;
        if (!GivenNonZero(q, QZG_COUT, q->cout)) q->cout = 1e-7;
        // Charge to move per edge; dividing it by the edge time gives the constant current that
        // slews the capacitor. With 1e-7 F, a 1 V swing and edges of 1 us, the currents are 0.1 A
        // and -0.1 A.
        const Real Q = q->cout * (q->vhigh - q->vlow);
        if (!q->given(QZG_RLOW)) q->rlow = 1e12;
        if (!q->given(QZG_RHIGH)) q->rhigh = 1e12;
        q->gLow = Recip(q->rlow);
        q->gHigh = Recip(q->rhigh);
        q->isink = q->iLow = -Q / q->tfall;
        q->isource = q->iHigh = Q / q->trise;
        // The fallback makes both clamp drops together a tenth of the swing. In the example rclamp
        // is 0.1 / 0.2 = 0.5 ohm, and the levels move inwards to 0.05 and 0.95; the 0.1 A through
        // the clamp adds the missing 0.05 V. The resistance must be known before the levels move.
        SetClamp(q, 0.1 * (q->vhigh - q->vlow) / (q->isource - q->isink));
        q->vlow = q->vlow - q->rclamp * q->isink;
        q->vhigh = q->vhigh - q->rclamp * q->isource;
    }

    if (code == QZ_TIMER || code == QZ_EXTOSC) q->qzFlags |= QZF_TABLE_END;
    if (code == QZ_EXTOSC && !q->connected(1)) {
        SpiceError("%s: Missing connection on the Ct pin on the external oscillator device",
                   name);
        return;
    }
    q->count = 0;

    FunctionDefaults(ckt, q, code);

    q->iSpan = q->iHigh - q->iLow;
    q->gSpan = q->gHigh - q->gLow;
    // The unloaded voltage swing and its charge scale the truncation tolerances in CapacitorRule's
    // default use, so they follow the final currents and conductances.
    q->vSwing = std::fabs(q->iHigh / q->gHigh - q->iLow / q->gLow);
    q->qSwing = q->vSwing * q->cout;

    MakeElements(matrix, q, code);

    if (!GivenNonZero(q, QZG_TTOL, q->ttol)) q->ttol = kInf;
    // Reserves a consecutive block of states; the QZ state indices are offsets from this start,
    // and the counter moves on for the next instance.
    q->GENstate = *numStates;
    *numStates += QZnumStates;

    ForEachTree(q, [&](sINPparseTree* t) {
        if (t) OneTimeTreeSetupAndConversions(t, q->GENname, ckt);
    });

    if (code == QZ_PHASEDET) {
        if (!q->given(QZG_REF)) q->ref = 0.5;
        // A clamp is configured here when at least one of its parameters was given. A vhigh of 5
        // alone yields a vlow of 0 and an rclamp of 10, thus a clamp conductance of 0.1.
        if (q->given(QZG_VLOW) || q->given(QZG_VHIGH) || GivenNonZero(q, QZG_RCLAMP, q->rclamp)) {
            if (!GivenNonZero(q, QZG_RCLAMP, q->rclamp)) q->rclamp = 10.0;
            q->gClamp = Recip(q->rclamp);
            if (!q->given(QZG_VHIGH)) q->vhigh = 2.0;
            if (!q->given(QZG_VLOW)) q->vlow = 0.0;
        }
        if (!GivenNonZero(q, QZG_IOUT, q->iout)) q->iout = 1e-4;
        // The output is a current of iout on top of one constant conductance, so the current span
        // is iout and the conductance span 0.
        q->iHigh = q->iSpan = q->iout;
        q->iLow = 0.0;
        q->gSpan = 0.0;
        if (!GivenNonZero(q, QZG_ROUT, q->rout)) q->rout = 1e10;
        q->gLow = q->gHigh = Recip(q->rout);
    } else if (code == QZ_SPIDAC) {
        q->dacCode = 128;
        q->csSeen = 0;
    }
    QZsaveSerial(q);

    FloatingNodes(q, code);
}

}  // namespace

// The pair v and i has priority, then v with r, then i with r. A lone r assumes a level of 0 on
// the low side and 1 on the high side. For 5 V and 100 ohms the result is 0.01 S and 0.05 A, whose
// quotient is again 5 V.
void FillInOhmsLaw(int side, const Real* v, const Real* i, const Real* r, Real* g, Real* i0) {
    const Real s = side ? 1.0 : 0.0;
    if (v && i) {
        *g = Recip(*v / *i);
        *i0 = *i;
    } else if (v && r) {
        *g = Recip(*r);
        *i0 = *v / *r;
    } else if (i && r) {
        *g = Recip(*r);
        *i0 = *i;
    } else if (r) {
        *g = Recip(*r);
        *i0 = s / *r;
    } else if (i) {
        *g = Recip(s / *i);
        *i0 = *i;
    } else if (v) {
        *g = 1.0;
        *i0 = *v;
    } else {
        *g = 1.0;
        *i0 = s;
    }
}

void QZsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sQZmodel*>(gm);
        m->code = LookUpFcode(m->GENmodName);
        // Code 0 means the name was not found. The return also leaves the remaining models of the
        // list without set-up.
        if (m->code == 0) {
            SpiceError("Unknown special function name: \"%s\"", m->GENmodName);
            return;
        }
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            SetupOne(matrix, ckt, static_cast<sQZinstance*>(i), m->code, numStates);
    }
}

void QZdestroy(sGENmodel** models) {
    // The trees have their own release function and are tested for null; the three arrays need no
    // test, because free accepts a null pointer.
    DEVdestroyModels<sQZinstance>(models, 8, [](sQZinstance* q) {
        ForEachTree(q, [](sINPparseTree* t) {
            if (t) FreeParseTree(t);
        });
        std::free(q->table);
        std::free(q->eaclk);
        std::free(q->burst);
    });
}

// The answer depends solely on whether the list has a model; the instances are not examined.
int AdevicesNotOKwithUIC(sGENmodel* models, sCKTcircuit*) { return models ? 1 : 0; }

// Searches the expressions, not the pins: a node that is wired to a block but named in none of its
// trees still counts as not mentioned.
bool NotMentionedInAdevice(sCKTcircuit* ckt, int node) {
    bool mentioned = false;
    DEVforEach<sQZinstance>(ckt->CKThead[DEV_QZ], [&](sQZinstance* q) {
        ForEachTree(q, [&](sINPparseTree* t) {
            if (t && MentionedInTree(t, node)) mentioned = true;
        });
    });
    return !mentioned;
}

// Expressions can refer to an instance, so it has to be taken out of all trees here before such
// references are used again.
void RemoveInstanceFromAdevice(sCKTcircuit* ckt, sGENinstance* inst) {
    DEVforEach<sQZinstance>(ckt->CKThead[DEV_QZ], [&](sQZinstance* q) {
        ForEachTree(q, [&](sINPparseTree* t) {
            if (t) RemoveInstanceFromTree(t, inst);
        });
    });
}

}  // namespace SPICE_NS
