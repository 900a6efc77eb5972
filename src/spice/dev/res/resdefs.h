// The resistor family (R cards): records, parameter tables and operations.
//
// Files: resparm.cpp (tables, setters, queries), ressetup.cpp (setup and temperature),
// resload.cpp (DC/transient and AC stamps), resnoise.cpp (noise), resquery.cpp (outputs,
// services of the noise and two-port analyses, destroy), resinfo.cpp (the descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance given word (RESflags).
enum : uint32_t {
    RES_RESIST_GIVEN = 0x1,
    RES_TCVEC_GIVEN = 0x2,
    RES_M_GIVEN = 0x4,
    RES_WIDTH_GIVEN = 0x8,
    RES_LENGTH_GIVEN = 0x10,
    RES_TEMP_GIVEN = 0x20,
    RES_TC1_GIVEN = 0x40,
    RES_TC2_GIVEN = 0x80,
    RES_TCE_GIVEN = 0x100,
    RES_AC_GIVEN = 0x200,
    RES_NOISE_GIVEN = 0x400,
    RES_NOISELESS = 0x800,  // "noiseless": no noise sources
    RES_DOTNET = 0x1000,    // a termination of the two-port analysis (FindResistorNets)
};

// Model given word (RESmflags).
enum : uint32_t {
    RES_MOD_TC1 = 0x1,
    RES_MOD_TC2 = 0x2,
    RES_MOD_TCE = 0x4,
    RES_MOD_RSH = 0x8,
    RES_MOD_DEFW = 0x10,
    RES_MOD_NARROW = 0x20,
    RES_MOD_TNOM = 0x40,
    RES_MOD_TABS = 0x80,
    RES_MOD_TRELLOCAL = 0x100,
    RES_MOD_TRELGLOBAL = 0x200,
    RES_MOD_SCALE = 0x400,
    RES_MOD_DW = 0x800,
    RES_MOD_DEFL = 0x1000,
    RES_MOD_DLR = 0x2000,
    RES_MOD_NOISE = 0x4000,
    RES_MOD_KF = 0x8000,
    RES_MOD_AF = 0x10000,
    RES_MOD_LF = 0x20000,
    RES_MOD_WF = 0x40000,
    RES_MOD_EF = 0x80000,
};

struct sRESinstance : sGENinstance {
    // What the load and the current outputs read, together right after the head: the
    // conductance and the given word always share a cache line.
    Real RESm;          // multiplicity; 0 removes the resistor from the matrix
    Real RESconduct;    // S: m / (R x model factor x instance factor), set by temp
    uint32_t RESflags;
    int REStcCount;     // entries of REStcVec
    Real* RESposPosPtr; // (n+,n+)
    Real* RESnegNegPtr; // (n-,n-)
    Real* RESposNegPtr; // (n+,n-)
    Real* RESnegPosPtr; // (n-,n+)
    Real REStemp;       // K
    Real RESresist;     // ohm
    Real RESwidth;      // m
    Real RESlength;     // m
    Real REStc1;        // 1/K
    Real REStc2;        // 1/K^2
    Real REStce;        // %/K, exponential
    Real RESacResist;   // ohm, "ac": the small-signal resistance when nonzero
    Real RESopCurrent;  // A at the operating point (flicker noise), n+ to n-
    Real RESnoise;      // instance scale of the noise densities
    Real* REStcVec;     // coefficients of dT, dT^2, dT^3 ... (owned)

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sRESmodel : sGENmodel {
    Real REStnom;        // K
    Real REStabs;        // K
    Real REStrelLocal;   // K offset added to t_abs
    Real REStrelGlobal;  // K offset added to the circuit temperature
    Real REStc1;
    Real REStc2;
    Real REStce;
    Real RESsheetRes;    // ohm per square
    Real RESdefWidth;    // m
    Real RESdefLength;   // m
    Real RESnarrow;      // m
    Real RESscale;       // multiplies a given resistance
    Real RESdw;          // m
    Real RESdlr;         // m
    Real RESnoise;       // thermal noise factor
    Real RESkf;
    Real RESaf;
    Real RESlf;
    Real RESwf;
    Real RESef;
    uint32_t RESmflags;
};

constexpr int kRESnumParms = 18;
constexpr int kRESnumModParms = 29;
extern const std::array<sIFparm, kRESnumParms> RESpTable;
extern const std::array<sIFparm, kRESnumModParms> RESmPTable;
extern const sDEVparmTable<sRESinstance, uint32_t> RESparms;
extern const sDEVparmTable<sRESmodel, uint32_t> RESmParms;

extern sDeviceInfo RESinfo;

// Moves on whenever what the loads and the current outputs read of the resistors may have
// changed: a parameter set, setup (matrix elements), temperature (conductances), a
// two-port termination marked, destroy. The compact lists they walk instead of the records
// are made again once it has moved.
extern uint64_t RESchangeCount;
inline void RESchanged() { RESchangeCount++; }

int RESparam(int id, uIFvalue* value, sGENinstance* inst);
int RESmParam(int id, uIFvalue* value, sGENmodel* model);
int RESask(sGENinstance* inst, int id, uIFvalue* value);
int RESmAsk(sGENmodel* model, int id, uIFvalue* value);

void RESsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void REStemp(sGENmodel* models, sCKTcircuit* ckt);
void RESload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void RESacload(sGENmodel* models, sCKTcircuit* ckt);
int RESnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void RESdestroy(sGENmodel** models);

Real REScurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real REScurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real RESvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex REScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

// The conductance of the small-signal analyses: m / "ac" when "ac" is given and nonzero,
// else the DC conductance.
inline bool RESacOwnConductance(const sRESinstance* r) {
    return (r->RESflags & RES_AC_GIVEN) && r->RESacResist != 0.0;
}
inline Real RESacConductance(const sRESinstance* r) {
    if (RESacOwnConductance(r)) return r->RESm / r->RESacResist;
    return r->RESconduct;
}

// Noise densities at one frequency, each already multiplied by the noise gain between the
// terminals and the noise factor (A^2/Hz into the output); flicker is 0 when kf is not
// positive. Returns false for a resistor that takes no part (m 0 or "noiseless").
bool RESnoiseDensities(sCKTcircuit* ckt, const sRESinstance* inst, Real frequency,
                       Real* thermal, Real* flicker);

bool GotResistorFlicker(sCKTcircuit* ckt);
void NoteResistorDotOpCurrent(sCKTcircuit* ckt);
Real GetConductance(sGENinstance* inst);
int FindResistorNets(sCKTcircuit* ckt, const char* name, int* first, int* second,
                     sGENinstance** found);
void REStempCoOverSpeced(const char* name);

}  // namespace SPICE_NS
