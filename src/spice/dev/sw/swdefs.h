// The voltage-controlled switch family (S cards with a sw/vswitch model below level 2):
// records, parameter tables and operations.
//
// Two behaviours share the records. With vh >= 0 the switch is either on (gon) or off (goff)
// and changes state when Vc = V(nc+) - V(nc-) rises above vt + vh or falls below vt - vh; a
// change in a transient step is refused unless the last accepted control voltage lay within
// vtol of the threshold or the step is at most ttol, so the step is cut down to the switching
// instant. With vh < 0 the log-conductance follows a cubic in x = Vc - vt over the band
// |x| < |vh| and the transconductance is stamped. Either may carry a series inductance, a
// series voltage and a current limit.
//
// Files: swparm.cpp (tables, setters, queries), swsetup.cpp (model conversion, elements),
// swload.cpp (load, accept, AC load), swnoise.cpp, swquery.cpp (outputs, the "on"
// clearing, destroy), swinfo.cpp (the descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Model given word (SWmflags).
enum : uint16_t {
    SW_MOD_VONVOFF = 0x1,  // the von/voff form (set by "vswitch", cleared by "sw")
    SW_MOD_RON = 0x2,
    SW_MOD_ROFF = 0x4,
    SW_MOD_VT = 0x8,
    SW_MOD_VH = 0x10,
    SW_MOD_VON = 0x20,
    SW_MOD_VOFF = 0x40,
    SW_MOD_LSER = 0x80,
    SW_MOD_VSER = 0x100,
    SW_MOD_VTOL = 0x200,
    SW_MOD_TTOL = 0x400,
    SW_MOD_ILIMIT = 0x800,
    SW_MOD_NOISELESS = 0x1000,
};

// Instance flag byte.
enum : uint8_t {
    SW_ON = 0x1,  // initial state "on" for the initial-junction and initial-fix loads
};

// State slots of an instance.
enum {
    SWstate = 0,   // 1 on, 0 off
    SWxLast = 1,   // Vc - vt of the last load, after limiting
    SWtLast = 2,   // time of the last load
    SWflux = 3,    // flux of the series inductance
    SWvflux = 4,   // its derivative (NIintegrate)
    SWveq = 5,
    SWreq = 6,
    SWgeq = 7,     // 1/Req
    SWieq = 8,     // Veq/Req
    SWvsw = 9,     // extended build: V(n+) - V(n-) used by the load
    SWvc = 10,     // extended build: V(nc+) - V(nc-) used by the load
    SWnumStates = 11,
};

constexpr int kSWstampEntries = 6;

struct sSWinstance : sGENinstance {
    Real SWxAccepted;   // Vc - vt at the last accepted time point
    Real* SWposPosPtr;  // (n+,n+)
    Real* SWnegPosPtr;  // (n-,n+)
    Real* SWposNegPtr;  // (n+,n-)
    Real* SWnegNegPtr;  // (n-,n-)
    Real* SWposCtrlPosPtr;  // (n+,nc+), smooth form only
    Real* SWposCtrlNegPtr;  // (n+,nc-)
    Real* SWnegCtrlPosPtr;  // (n-,nc+)
    Real* SWnegCtrlNegPtr;  // (n-,nc-)
    Real SWcond;        // S, the conductance in use (noise)
    Real SWgeq;         // companion conductance of the last load
    Real SWieq;         // companion current of the last load, n+ to n-
    Real SWgm;          // transconductance of the last load (smooth form)
    Real SWgmTerm;      // -gm x Vc of that load
    Real SWgmSlope;     // slope of the DC current in Vc at that load: the small-signal gm
    uint8_t SWflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    int ctrlPosNode() const { return GENnode[2]; }
    int ctrlNegNode() const { return GENnode[3]; }
};

struct sSWmodel : sGENmodel {
    Real SWron;       // ohm
    Real SWroff;      // ohm
    Real SWvt;        // V
    Real SWvh;        // V; negative: half-width of the smooth band
    Real SWvon;
    Real SWvoff;
    Real SWgon;       // S
    Real SWgoff;      // S
    Real SWcubicA;    // ln g(x) = A x^3 + B x + C in the smooth band
    Real SWcubicC;
    Real SWcubicB;
    Real SWlower;     // V, off below (hysteresis) or lower band edge
    Real SWupper;     // V, on above (hysteresis) or upper band edge
    Real SWlser;      // H
    Real SWvser;      // V
    Real SWvtol;      // V
    Real SWttol;      // s
    Real SWilimit;    // A
    uint16_t SWmflags;
};

constexpr int kSWnumParms = 2;
constexpr int kSWnumModParms = 14;
extern const std::array<sIFparm, kSWnumParms> SWpTable;
extern const std::array<sIFparm, kSWnumModParms> SWmPTable;
extern const sDEVparmTable<sSWinstance, uint8_t> SWparms;
extern const sDEVparmTable<sSWmodel, uint16_t> SWmParms;

extern sDeviceInfo SWinfo;

// Coefficients of the log-conductance cubic over the band |x| < |h| (h = vh < 0):
// ln g(-|h|) = ln goff, ln g(|h|) = ln gon, zero slope at both edges. Also used by the
// current-controlled switch. Needs gon, goff > 0 and h != 0.
void SWcubic(Real gon, Real goff, Real h, Real* A, Real* B, Real* C);

bool SWnonlinear(sGENmodel* models);
int SWparam(int id, uIFvalue* value, sGENinstance* inst);
int SWmParam(int id, uIFvalue* value, sGENmodel* model);
int SWask(sGENinstance* inst, int id, uIFvalue* value);
int SWmAsk(sGENmodel* model, int id, uIFvalue* value);

void SWsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void SWload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void SWacLoad(sGENmodel* models, sCKTcircuit* ckt);
void SWaccept(sCKTcircuit* ckt, sGENmodel* models);
int SWnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void SWdestroy(sGENmodel** models);
bool SWclearOnDirective(sCKTcircuit* ckt);

// Current and voltage are reported from n- to n+ (their product is the dissipated power).
Real SWcurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real SWcurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real SWvoltage(sCKTcircuit* ckt, sGENinstance* inst);
Real SWenergy(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex SWcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
