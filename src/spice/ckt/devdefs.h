// The device descriptor: one static record per device family, listed in DEVices.
//
// The core knows a family only through the operations of its descriptor and its
// registration record (devfamily.h). A family leaves an
// operation it does not have null in its static record; DEVregister (run before the first
// circuit is made) fills every null operation with a no-op default, so the core calls every
// operation without testing it. The defaults behave as an absent operation would: param and
// mParam answer 5 (no such parameter), nonlinear false, findBr 0, noise 0, energy 0.
//
// The current-sense entries, port groups and power pairs are not operations: a null function
// there means "no such entry" and stays null.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/gendefs.h"
#include "spice/ckt/ifsim.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct MatrixFrame;
struct sQZthreadState;
struct sNdata;

using DEVcurrentFn = Real (*)(sCKTcircuit*, sGENinstance*);
using DEVvoltageFn = Real (*)(sCKTcircuit*, sGENinstance*);
using DEVcplxCurrentFn = sIFcomplex (*)(sCKTcircuit*, sGENinstance*);

// A terminal current of an instance and its label, with one %s for the instance name.
struct sDEVcurrentSense {
    DEVcurrentFn current;
    const char* label;  // for example "I(%s)"
};

// A quantity saved as waveforms of each instance; a group may lack its voltage.
struct sDEVport {
    DEVcurrentFn current;
    DEVcplxCurrentFn cplxCurrent;  // the AC value
    const char* currentLabel;
    DEVvoltageFn voltage;
    const char* voltageLabel;
};

// The products current x voltage of an instance's pairs sum to its dissipated power.
struct sDEVpowerPair {
    DEVcurrentFn current;
    DEVvoltageFn voltage;
};

constexpr int kDEVcurrentSenses = 5;
constexpr int kDEVports = 5;
constexpr int kDEVpowerPairs = 4;

struct sDeviceInfo {
    int terminals;          // node terminals of an instance
    int numInstanceParms;
    const sIFparm* instanceParms;
    int numModelParms;
    const sIFparm* modelParms;

    // True when the family behaves nonlinearly for these models.
    bool (*nonlinear)(sGENmodel* models);
    // Sets an instance (model) parameter; 0 or an error code (5 for an unknown id).
    int (*param)(int id, uIFvalue* value, sGENinstance* inst);
    int (*mParam)(int id, uIFvalue* value, sGENmodel* model);
    // Stamps the present iteration. The threaded families are called once on every
    // participating thread and stride over their instances by the thread state's index; the
    // single-threaded families (SingleThreaded) are called once with the simulation thread's
    // state.
    void (*load)(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
    // Makes internal nodes, reserves states (adding to *numStates; an instance's first state
    // is the count before its addition) and obtains its matrix elements.
    void (*setup)(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
    void (*temp)(sGENmodel* models, sCKTcircuit* ckt);
    // Lowers the thread state's step limit to what the local truncation error allows.
    void (*trunc)(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
    // The branch equation of the named instance, 0 when the family has none of that name.
    int (*findBr)(sCKTcircuit* ckt, sGENmodel* models, const char* name);
    void (*acLoad)(sGENmodel* models, sCKTcircuit* ckt);
    void (*accept)(sCKTcircuit* ckt, sGENmodel* models);
    // Frees the family's models and instances and nulls the head.
    void (*destroy)(sGENmodel** models);
    void (*getic)(sGENmodel* models, sCKTcircuit* ckt);
    // Sets the circuit's non-convergence count (and may record the trouble element).
    void (*convTest)(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
    // Mode 1 registers the noise sources, mode 2 evaluates them and adds to *totalDensity.
    int (*noise)(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
    // Energy stored in one instance, joules.
    Real (*energy)(sCKTcircuit* ckt, sGENinstance* inst);

    sDEVcurrentSense currentSense[kDEVcurrentSenses];
    sDEVport ports[kDEVports];
    sDEVpowerPair power[kDEVpowerPairs];

    int instanceSize;  // bytes CKTcrtElt allocates for one instance
    int modelSize;     // bytes CKTmodCrt allocates for one model (also copied on inheritance)
};

// Device types: the position of the family's descriptor in DEVices.
enum : int {
    DEV_URC = 0, DEV_ASRC, DEV_BJT, DEV_VBIC, DEV_MEX504, DEV_B1, DEV_B2, DEV_B3, DEV_B4,
    DEV_B3SOI, DEV_EKV, DEV_MOS1, DEV_MOS2, DEV_MOS3, DEV_MOS6, DEV_VDMOS1, DEV_CAP, DEV_NLC,
    DEV_CCCS, DEV_CCVS, DEV_CSW, DEV_DIO, DEV_FND, DEV_IND, DEV_MUT, DEV_ISRC, DEV_JFET,
    DEV_LTRA, DEV_MES, DEV_RES, DEV_SW, DEV_SW2, DEV_TRA, DEV_VCCS, DEV_VCVS, DEV_VSRC, DEV_QZ,
    DEV_TXL, DEV_CPL, DEV_COSIM, DEV_HISIMHV, DEV_MACHINE, DEV_IGBT,
};

constexpr int DEVmaxnum = 43;

// The device table (filled by DEVregister from the registration table, cktdevlist.cpp).
// Every loop over device types runs over 0 .. DEVmaxnum - 1; no entry is null once
// registered.
extern sDeviceInfo* DEVices[DEVmaxnum];

// Fills DEVices from the registration table (devfamily.h) and every null operation of every
// descriptor with its no-op default. Idempotent and safe to call from any thread; CKTinit
// calls it.
void DEVregister();

// The families loaded once on the calling thread, and those loaded by the threaded job, each
// in load order (type order); made by DEVregister from the families' load lists.
extern const int* const SingleThreaded;
extern int NsingleThreaded;
extern const int* const MultiThreaded;
extern int NmultiThreaded;

// True when any type that has models answers true to its nonlinear operation.
bool IsNonlinear(sCKTcircuit* ckt);

}  // namespace SPICE_NS
