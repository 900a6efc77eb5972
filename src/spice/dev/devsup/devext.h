// Services of the circuit core, the Newton iteration, the noise analysis and the expression
// side that the device families call, with the constants the families share.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ni/nidefs.h"  // NIintegrate

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace SPICE_NS {

struct sINPparseTree;

// Boltzmann's constant, J/K, as the thermal-noise densities use it.
constexpr Real kDEVboltz = 1.3806503e-23;
// Offset between degrees Celsius on the cards and the kelvin held in the records.
constexpr Real kCtoK = 273.15;
// Duration of the start-up ramp of top-level sources (.tran ... startup), seconds.
constexpr Real StartUpRampTime = 20e-6;

// The same bits, a zero's sign included: one integer comparison where the scalar is a double.
// A NaN is the same as itself here, which a key of kept results may allow (the same operations
// on it give the same result again).
[[gnu::always_inline]] inline bool SameBits(Real a, Real b) {
    if constexpr (sizeof(Real) == sizeof(std::uint64_t)) {
        std::uint64_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x == y;
    } else {
        return a == b && std::signbit(a) == std::signbit(b);
    }
}

// A number for the key of a load pass (a record with Same(other)): the same as the last pass's
// on this thread while the key stays the same, otherwise one no thread has had for that kind of
// key. Two loads with the same number therefore saw the same key (loads on different threads
// never share one).
template <class Key>
std::uint64_t PassNumber(const Key& key) {
    static std::atomic<std::uint64_t> next{1};
    thread_local Key last{};
    thread_local std::uint64_t number = 0;
    if (number == 0 || !key.Same(last)) {
        last = key;
        number = next.fetch_add(1, std::memory_order_relaxed);
    }
    return number;
}

// Display form of a device name for messages, in one of two alternating static buffers.
char* Cap(const char* name);

// Noise analysis: 4kTg times the noise gain between the nodes (0 for g = 0), and the noise
// gain itself (squared magnitude of the difference of the nodes' noise solutions).
Real NevalThermNoise(sCKTcircuit* ckt, int a, int b, Real g, Real T);
Real NTransconductance(sCKTcircuit* ckt, int a, int b);

// The noise analysis's data (sNdata): the present frequency, and the two lists that the
// noise operations grow: mode 1 appends source names, mode 2 the square roots of the
// densities, in the same order.
Real NOISEfrequency(const sNdata* data);
void NOISEaddSourceName(sNdata* data, char* name);
void NOISEaddOutput(sNdata* data, Real rootDensity);

// Lowers *step by the local truncation error of the charge state qcap (cktterr.cpp);
// breakpoints (cktbreak.cpp).
void CKTterr(int qcap, sCKTcircuit* ckt, Real* step);
int CKTsetBreak(sCKTcircuit* ckt, Real time);
int CKTsetArrival(sCKTcircuit* ckt, Real time);

// Set by the two-port analysis around its AC load, which stamps its own terminations and
// drives its input source (named DotNetInputSource, netan.cpp) itself.
extern int DoNotStampACsources;
extern char* DotNetInputSource;

// Expression trees (trigger expressions of the voltage source).
void OneTimeTreeSetupAndConversions(sINPparseTree* tree, const char* instName,
                                    sCKTcircuit* ckt);
int MentionedInTree(sINPparseTree* tree, int node);
void RemoveInstanceFromTree(sINPparseTree* tree, sGENinstance* inst);
void FreeParseTree(sINPparseTree* tree);

// 1 when the analysis command text begins with ".ac" or ".noise" (case-sensitive: a
// small-signal analysis), else 0; setups skip preparations that only a large-signal run
// needs. Defined by the bipolar family (dev/bjt/bjtsetup.cpp).
int NeedAChack(const char* command);

}  // namespace SPICE_NS
