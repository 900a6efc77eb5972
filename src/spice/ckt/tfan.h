// DC small-signal transfer function: gain from an input source to an output, the input
// resistance the source sees and the output resistance, at the operating point.
//
// The analysis reuses the Jacobian that the operating point's last Newton iteration left
// factored in the matrix and needs two or three real solves with unit excitations.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"

#include <cstdint>

namespace SPICE_NS {

// TFflags.
enum : uint8_t {
    TF_OUT_VOLTAGE = 0x1,  // output V(TFoutPos, TFoutNeg)
    TF_OUT_CURRENT = 0x2,  // output the branch current of TFoutSrc
    TF_OUT_MASK = 0x3,
    TF_IN_VSRC = 0x4,      // the input is a voltage source
    TF_IN_ISRC = 0x8,      // the input is a current source
};

struct TFan : sJOB {
    sCKTnode* TFoutPos;  // voltage output
    sCKTnode* TFoutNeg;
    char* TFoutSrc;      // current output: the voltage source whose current is the output
    char* TFinSrc;
    char* TFoutName;     // display name of a voltage output, as "V(out)"
    uint8_t TFflags;
};

// Ids: 1 outpos, 2 outneg, 3 outsrc, 4 insrc, 5 outname. 0, or -1 for other ids.
int TFsetParm(sCKTcircuit* ckt, TFan* job, int id, uIFvalue* value);
// 0, or the error code of the operating point.
int TFanal(sCKTcircuit* ckt);
int TFsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
int TFanalJob(sCKTcircuit* ckt, int restart);

// Installs the analysis in the analysis table (CKTregisterAnalyses).
void TFregister();

}  // namespace SPICE_NS
