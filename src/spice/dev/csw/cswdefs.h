// The current-controlled switch family (W cards): records, parameter tables and operations.
//
// The conductance between n+ and n- follows the current i of a controlling device's branch
// equation: with ih >= 0 it is gon above it + ih and goff below it - ih (holding its state in
// between); with ih < 0 its logarithm follows the voltage-controlled switch's cubic in
// x = i - it over the band |x| < |ih|. No transconductance is stamped.
//
// Files: cswparm.cpp (tables, setters, queries), cswsetup.cpp (model conversion, branch,
// elements), cswload.cpp (load, AC load), cswnoise.cpp, cswquery.cpp (outputs, the "on"
// clearing, destroy), cswinfo.cpp (the descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Model given byte (CSWmflags).
enum : uint8_t {
    CSW_MOD_IONIOFF = 0x1,  // the ion/ioff form (set by "iswitch", cleared by "csw")
    CSW_MOD_RON = 0x2,
    CSW_MOD_ROFF = 0x4,
    CSW_MOD_IT = 0x8,
    CSW_MOD_IH = 0x10,
    CSW_MOD_IOFF = 0x20,
    CSW_MOD_ION = 0x40,
};

// Instance flag byte.
enum : uint8_t {
    CSW_ON = 0x1,  // initial state "on" for the initial-junction and initial-fix loads
};

// State slots of an instance.
enum {
    CSWstate = 0,  // 1 on, 0 off (hysteresis form)
    CSWcond = 1,   // the conductance of the last load
    CSWnumStates = 2,
};

constexpr int kCSWstampEntries = 2;

struct sCSWinstance : sGENinstance {
    int CSWcontBranch;    // branch equation of the controlling device
    char* CSWcontName;    // the controlling device (borrowed from the parser's name table)
    Real* CSWposPosPtr;   // (n+,n+)
    Real* CSWnegPosPtr;   // (n-,n+)
    Real* CSWposNegPtr;   // (n+,n-)
    Real* CSWnegNegPtr;   // (n-,n-)
    uint8_t CSWflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sCSWmodel : sGENmodel {
    Real CSWron;     // ohm
    Real CSWroff;    // ohm
    Real CSWit;      // A
    Real CSWih;      // A; negative: half-width of the smooth band
    Real CSWioff;
    Real CSWion;
    Real CSWgon;     // S
    Real CSWgoff;    // S
    Real CSWcubicA;  // ln g(x) = A x^3 + B x + C in the smooth band
    Real CSWcubicC;
    Real CSWcubicB;
    uint8_t CSWmflags;
};

constexpr int kCSWnumParms = 3;
constexpr int kCSWnumModParms = 8;
extern const std::array<sIFparm, kCSWnumParms> CSWpTable;
extern const std::array<sIFparm, kCSWnumModParms> CSWmPTable;
extern const sDEVparmTable<sCSWinstance, uint8_t> CSWparms;
extern const sDEVparmTable<sCSWmodel, uint8_t> CSWmParms;

extern sDeviceInfo CSWinfo;

bool CSWnonlinear(sGENmodel* models);
int CSWparam(int id, uIFvalue* value, sGENinstance* inst);
int CSWmParam(int id, uIFvalue* value, sGENmodel* model);
int CSWask(sGENinstance* inst, int id, uIFvalue* value);
int CSWmAsk(sGENmodel* model, int id, uIFvalue* value);

void CSWsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void CSWload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void CSWacLoad(sGENmodel* models, sCKTcircuit* ckt);
int CSWnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void CSWdestroy(sGENmodel** models);
bool CSWclearOnDirective(sCKTcircuit* ckt);

// Current and voltage are reported from n+ to n-.
Real CSWcurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real CSWcurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real CSWvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex CSWcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
