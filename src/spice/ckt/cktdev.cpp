// The core's walks over the device table: load lists, nonlinearity, acceptance and
// temperature.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"

namespace SPICE_NS {

const int SingleThreaded[] = {DEV_CCCS, DEV_CCVS, DEV_RES,     DEV_TXL,
                              DEV_CPL,  DEV_COSIM, DEV_HISIMHV, DEV_MACHINE};
const int NsingleThreaded = int(sizeof(SingleThreaded) / sizeof(SingleThreaded[0]));

const int MultiThreaded[] = {
    DEV_ASRC, DEV_BJT,  DEV_VBIC, DEV_MEX504, DEV_B1,   DEV_B2,  DEV_B3,   DEV_B4,  DEV_B3SOI,
    DEV_EKV,  DEV_MOS1, DEV_MOS2, DEV_MOS3,   DEV_MOS6, DEV_VDMOS1, DEV_CAP, DEV_NLC, DEV_CSW,
    DEV_DIO,  DEV_FND,  DEV_IND,  DEV_MUT,    DEV_ISRC, DEV_JFET, DEV_LTRA, DEV_MES, DEV_SW,
    DEV_SW2,  DEV_TRA,  DEV_VCCS, DEV_VCVS,   DEV_VSRC, DEV_QZ};
const int NmultiThreaded = int(sizeof(MultiThreaded) / sizeof(MultiThreaded[0]));

bool IsNonlinear(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t] && DEVices[t]->nonlinear(ckt->CKThead[t])) return true;
    return false;
}

void CKTaccept(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t]) DEVices[t]->accept(ckt, ckt->CKThead[t]);
}

// Boltzmann's constant over the electron charge, volts per kelvin.
constexpr Real kBoltzOverQ = 8.617342301212761e-5;

void CKTtemp(sCKTcircuit* ckt) {
    ckt->CKTvt = ckt->CKTtemp * kBoltzOverQ;
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t]) DEVices[t]->temp(ckt->CKThead[t], ckt);
}

}  // namespace SPICE_NS
