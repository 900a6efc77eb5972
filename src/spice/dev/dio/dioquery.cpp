// Diode outputs: terminal currents and voltage, the "Diodes" operating-point table, initial
// conditions, destroy, the rating check at the end of a run and the smallest transit time.
#include "spice/precision.h"

#include "spice/ckt/cktop.h"
#include "spice/ckt/cktpt.h"
#include "spice/ckt/opprint.h"
#include "spice/dev/dio/diodefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/fte/power.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// The cast is unchecked; the caller must pass an instance of the diode type.
const sDIOinstance* AsDio(const sGENinstance* inst) {
    return static_cast<const sDIOinstance*>(inst);
}

// The order must match the row array built in DumpDIOopPoint, and the count the 6 passed to
// InitOpPoint.
const char* const kOpPointLabels[] = {"Name: ", "Model:", "Id:   ", "Vd:   ", "Req:  ", "CAP:  "};

// The circuit's diode models, for the functions the core calls by name: none when the
// diode type is served by another descriptor (test families stand in for it).
sDIOmodel* DiodeModels(const sCKTcircuit* ckt) {
    // A null result also stands for a circuit without diodes, so callers need only loop until
    // null.
    if (!ckt || DEVices[DEV_DIO] != &DIOinfo) return nullptr;
    return static_cast<sDIOmodel*>(ckt->CKThead[DEV_DIO]);
}

}  // namespace

// Differs from DIOCurrent only in the solution vector: this one reads CKTrhsOld, the other CKTrhs.
Real DIOCurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return DiodeCurrent(ckt, AsDio(inst), ckt->CKTrhsOld);
}

Real DIOCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return DiodeCurrent(ckt, AsDio(inst), ckt->CKTrhs);
}

sIFcomplex DIOcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sDIOinstance* d = AsDio(inst);
    // An instance with multiplicity 0 has no internal nodes or matrix elements, and DIOtemp skips
    // it, so its other fields must not be read.
    if (d->DIOm == 0.0) return {0.0, 0.0};
    const auto* m = static_cast<const sDIOmodel*>(d->GENmodPtr);
    const Real* vr = ckt->CKTrhsOld;
    const Real* vi = ckt->CKTirhs;
    const Real w = ckt->CKTomega, n = d->DIOn;
    const Real* s0 = ckt->CKTstates[0];
    const int a = d->anode(), k = d->cathode(), ai = d->DIOanodeInt, sw = d->DIOsidewallInt;
    // The ideal mode has no series resistance and no capacitance, so one conductance between the
    // outer nodes gives the whole current.
    if (m->DIOidealMode)
        return {d->DIOgLin * (vr[a] - vr[k]), d->DIOgLin * (vi[a] - vi[k])};
    // g u + j w C u / n for the difference u of two nodes.
    auto branch = [&](int p, int q, Real g, Real C) -> sIFcomplex {
        // n junctions in series divide the capacitance: 4 pF with n=2 acts as 2 pF. Multiplying u
        // by j turns ui into a negative real part, hence the minus sign. The resistor conductances
        // passed as g were already divided by n in DIOtemp.
        const Real ur = vr[p] - vr[q], ui = vi[p] - vi[q];
        const Real b = w * C / n;
        return {g * ur - b * ui, g * ui + b * ur};
    };
    // With a series resistor its current is the whole branch current, resistive and capacitive, so
    // no capacitance is passed. Without one the internal node is the anode itself and the junction
    // has to be evaluated.
    sIFcomplex I;
    if (d->DIOgspr != 0.0)
        I = branch(a, ai, d->DIOgspr, 0.0);
    else
        I = branch(ai, k, d->DIOgLin, s0[d->GENstate + DIOcapCurrent]);
    // With its own resistor the sidewall is a second path from the anode. With only the main
    // resistor, sw equals ai and the sidewall current already runs through DIOgspr, so J stays
    // zero to avoid counting it twice. With neither, the junction's own current is added.
    if (!d->DIOnoSidewall) {
        sIFcomplex J{0.0, 0.0};
        if (d->DIOgsw > 0.0)
            J = branch(a, sw, d->DIOgsw, 0.0);
        else if (d->DIOgspr == 0.0)
            J = branch(sw, k, d->DIOgdswLin, s0[d->GENstate + DIOswCapCurrent]);
        I.real += J.real;
        I.imag += J.imag;
    }
    return I;
}

// The voltage from the first to the second terminal, taken from CKTrhsOld.
Real DIOstate(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

void DumpDIOopPoint(sCKTcircuit* ckt) {
    sDIOmodel* models = DiodeModels(ckt);
    if (!models) return;
    InitOpPoint("Diodes", kOpPointLabels, 6);
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    for (sDIOmodel* m = models; m; m = static_cast<sDIOmodel*>(m->GENnextModel))
        for (auto* d = static_cast<sDIOinstance*>(m->GENinstances); d;
             d = static_cast<sDIOinstance*>(d->GENnextInstance)) {
            if (d->DIOm == 0.0) continue;
            Real id = DiodeCurrent(ckt, d, x);
            Real vd = x[d->anode()] - x[d->cathode()];
            Real req, cap;
            if (m->DIOidealMode) {
                const Real mult = d->DIOm;
                // The same thresholds as the ideal characteristic pick the region: with ron=0.01
                // and m=2, a forward diode shows 1/(2*100) = 0.005 ohm. Without vrev the reverse
                // threshold is infinite, so the branch that divides by a zero DIOgrev is not
                // reached.
                if (vd >= m->DIOvfwd)
                    req = 1.0 / (mult * m->DIOgon);
                else if (vd <= -m->DIOvrev)
                    req = 1.0 / (mult * m->DIOgrev);
                else
                    req = 1.0 / (mult * m->DIOgoff);
                cap = 0.0;
            } else {
                const Real g = s0[d->GENstate + DIOconduct];
                req = 1.0 / g;
                // The capacitance of n junctions in series; a sidewall lies in parallel and adds
                // its own share below.
                cap = d->DIOcapTotal / d->DIOn;
                if (!d->DIOnoSidewall) {
                    req = 1.0 / (d->DIOgdswLin * d->DIOn + g);
                    cap = s0[d->GENstate + DIOswCapCurrent] / d->DIOn + d->DIOcapTotal / d->DIOn;
                }
            }
            // The entries point at locals of this pass, so the row is good only for the call that
            // follows.
            void* row[6] = {d->GENname, m->GENmodName, &id, &vd, &req, &cap};
            DumpDeviceOpPoint(row);
        }
    // The null row ends the table, also when every instance was skipped.
    DumpDeviceOpPoint(nullptr);
}

void DIOgetic(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sDIOinstance>(models, [&](sDIOinstance* d) {
        // An initial voltage given by the user is kept. For the others DIO_IC_GIVEN stays clear,
        // so a later call takes the voltage from the solution again.
        if (d->DIOflags & DIO_IC_GIVEN) return;
        d->DIOic = ckt->CKTrhs[d->anode()] - ckt->CKTrhs[d->cathode()];
    });
}

void DIOdestroy(sGENmodel** models) { DEVdestroyModels(models, 2); }

// Infinity means that no model has a positive given transit time; callers must be ready for it.
Real MinNonZeroDiodeTransitTime(sCKTcircuit* ckt) {
    Real best = std::numeric_limits<Real>::infinity();
    for (sDIOmodel* m = DiodeModels(ckt); m; m = static_cast<sDIOmodel*>(m->GENnextModel))
        if (m->given(DIO_MOD_TT) && m->DIOtt > 0.0 && m->DIOtt < best) best = m->DIOtt;
    return best;
}

// Issues start at 80% of a rating, and a rating of 0 means none was given. With vpk=100 and
// vmin=-85, 85 exceeds 80 and the report reads 85% of 100V. Zeners are left out of the voltage
// test because they are meant to work in reverse breakdown. The voltage must pass the threshold,
// while a current equal to it already counts.
void DIOcheckRatings(sCKTcircuit* ckt) {
    constexpr Real kThreshold = 0.8;
    for (sDIOmodel* m = DiodeModels(ckt); m; m = static_cast<sDIOmodel*>(m->GENnextModel))
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            const sPwrCalcPort& port = PwrCalcOf(gi).port[0];
            const Real vmin = port.voltage[3], iavg = port.current[1];
            if (m->DIOvpk != 0.0 && m->DIOtypeCode != DIO_KIND_ZENER &&
                -vmin > kThreshold * m->DIOvpk)
                AddDeviceRatingIssue(gi->GENname, "Reverse Voltage is %.0f%% of %gV",
                                     double(-100.0 * vmin / m->DIOvpk), double(m->DIOvpk));
            if (m->DIOiave != 0.0 && iavg >= kThreshold * m->DIOiave)
                AddDeviceRatingIssue(gi->GENname, "Average Current is %.0f%% of %gA",
                                     double(100.0 * iavg / m->DIOiave), double(m->DIOiave));
        }
}

}  // namespace SPICE_NS
