// The core's walks over the device table: nonlinearity, acceptance and temperature.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

bool IsNonlinear(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t] && DEVices[t]->nonlinear(ckt->CKThead[t])) return true;
    return false;
}

// Once per accepted time point: over the families with models alone, in type order.
void CKTaccept(sCKTcircuit* ckt) {
    QZindexInstances(ckt);
    for (int k = 0; k < NQZpresentTypes; k++) {
        const int t = QZpresentTypes[k];
        if (ckt->CKThead[t]) DEVices[t]->accept(ckt, ckt->CKThead[t]);
    }
}

// Boltzmann's constant over the electron charge, volts per kelvin.
constexpr Real kBoltzOverQ = 8.617342301212761e-5;

// A temperature sweep runs this at every point: the notes of the families' temperature rules
// are written by the first pass that gives them and only counted after that.
void CKTtemp(sCKTcircuit* ckt) {
    RepeatedNotesPass notes;
    ckt->CKTvt = ckt->CKTtemp * kBoltzOverQ;
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t]) DEVices[t]->temp(ckt->CKThead[t], ckt);
}

}  // namespace SPICE_NS
