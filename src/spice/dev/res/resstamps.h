// The resistors of the circuit as compact arrays, made from the instance index: what the
// loads add into the matrix and what the current outputs read, so that neither walks the
// records. The conductance stays the same during a run, so an array holds until the
// resistors change (RESchangeCount), the index is rebuilt (PartitionEpoch) or instances are
// made (QZindexStale).
//
// Both arrays keep the list order: a load adds into every matrix element in the order of
// the record walk, and an output reads the same values the record holds.
#pragma once

#include "spice/precision.h"

#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/res/resdefs.h"

#include <cstdint>
#include <vector>

namespace SPICE_NS {

// One resistor in the matrix (m nonzero): its four elements and conductance.
struct sRESstamp {
    Real* posPos;
    Real* negNeg;
    Real* posNeg;
    Real* negPos;
    Real g;
};

// One resistor as the current outputs read it.
struct sRESoutput {
    const sGENinstance* inst;
    int pos;
    int neg;
    Real g;    // RESconduct
    Real gac;  // RESacConductance
};

struct sRESarrays {
    const sGENmodel* head = nullptr;  // the model list they were made of; null when none
    long epoch = -1;
    uint64_t changes = 0;
    std::vector<sRESstamp> dc;       // the load's stamps
    std::vector<sRESstamp> ac;       // the AC load's (small-signal conductance); empty when
                                     // they are those of dc (no resistor has an "ac" value)
    std::vector<uint8_t> acDotNet;   // 1 where an AC stamp is a two-port termination
    bool anyDotNet = false;
    std::vector<sRESoutput> outputs;  // every instance in list order
    size_t cursor = 0;                // the output asked last
};
extern sRESarrays RESarrays;

// The arrays of the model list, made again when they no longer describe it; null when the
// index does not describe the list (the caller walks the records).
const sRESarrays* RESarraysOf(sGENmodel* models);

struct sDEVacFixed;

// The state of the arrays for the AC load's kept real parts (the family record's
// acFixedArrays): made first when `make`, false then when they do not describe the list or
// the AC load is not the family's own.
bool RESacFixedArrays(sGENmodel* models, bool make, sDEVacFixed* fixed);

// The output entry of inst (QZentryInListOrder); null when the arrays are not current for
// this circuit or the guess misses: the caller reads the record.
inline const sRESoutput* RESoutputOf(const sCKTcircuit* ckt, const sGENinstance* inst) {
    sRESarrays& a = RESarrays;
    if (a.head == nullptr || a.head != ckt->CKThead[DEV_RES] || QZindexStale ||
        a.epoch != PartitionEpoch || a.changes != RESchangeCount)
        return nullptr;
    return QZentryInListOrder(a.outputs, a.cursor, inst);
}

}  // namespace SPICE_NS
