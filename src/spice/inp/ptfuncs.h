// The functions of behavioral expressions, the derivative functions that differentiation
// inserts, the functions with history and the repeatable random functions.
#pragma once

#include "spice/precision.h"

#include <cstdint>

#include "foundation/randpad.h"
#include "spice/inp/inpptree.h"

namespace SPICE_NS {

// Time of the last accepted transient point (0 outside a transient) lives in runstate.h.
// While set by the behavioral load, idt and idtmod leave out the present step's increment.
// Each load thread has its own: it is set and read around one device's evaluation. (The
// per-thread value lives in ptfuncs.cpp; other units reach it only through this switch.)
struct sLiveHistorySwitch {
    operator bool() const;
    sLiveHistorySwitch& operator=(bool on);
};
extern sLiveHistorySwitch LiveHistory;

constexpr int PadSz = randpad::kSize;
extern const unsigned char* const ThePadData;  // PadSz bytes
constexpr uint64_t PadSzSquared = uint64_t(PadSz) * PadSz;
constexpr uint64_t PadSzCubed = PadSzSquared * PadSz;
constexpr uint64_t PadSzFourth = PadSzCubed * PadSz;
constexpr uint64_t PadSzFifth = PadSzFourth * PadSz;
constexpr Real halfLevelFrac = 0.125;

Real PTacos(Real x);
Real PTasin(Real x);
Real PTln(Real x);
Real PTlog10(Real x);
Real PTlogDer(Real x);
Real PTlog10Der(Real x);
Real PTsign(Real x);
Real PTsqrt(Real x);
Real PTuminus(Real x);
Real PTuplus(Real x);
Real PTsquare(Real x);
Real PTint(Real x);
Real PTround(Real x);
int64_t Round64(Real x);
Real PTmin(Real a, Real b);
Real PTmax(Real a, Real b);
Real PTpow(Real x, Real y);
Real PTpwr(Real x, Real y);
Real PTpwrs(Real x, Real y);
Real PThypot(Real x, Real y);
Real PTatan2(Real y, Real x);
Real PTlimit(Real x, Real a, Real b);
Real PTif(Real c, Real a, Real b);
Real PTuplim(Real x, Real max, Real w);
Real PTdnlim(Real x, Real min, Real w);
Real wrap(Real x, Real m, Real offset);

Real atan2Der(Real y, Real x, Real dy, Real dx);
Real divideDer(Real a, Real b, Real da, Real db);
Real PTlimDer4(Real x, Real a, Real b, Real dx);
Real PTlimDer6(Real x, Real a, Real b, Real dx, Real da, Real db);
Real PTddtDer();
Real PTidtDer();
Real PTidtIsIC(Real assert_);
Real PTddelay(Real x, Real T);

Real PTddt(sHistoryInfo* h, Real x);
Real PTidt(sHistoryInfo* h, Real x, Real ic, Real assert_);
Real PTidtmod(sHistoryInfo* h, Real x, Real ic, Real modulus, Real offset);
Real PTdelay(sHistoryInfo* h, Real x, Real T);
sDelayInfo* addhistory(sHistoryInfo* h);

Real PTrand(Real x);
Real PTrandom(Real x);
Real PTwhite(Real x);
Real PTfra(Real x);
unsigned char bitTwiddle(unsigned char b);
unsigned char bitTwiddle2(unsigned char b);

// The circuit the time-dependent functions read (that of the current-circuit record).
sCKTcircuit* PTcircuit();

}  // namespace SPICE_NS
