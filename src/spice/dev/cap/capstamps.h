// The capacitors of the circuit as compact arrays, made from the instance index: what the
// transient load, the AC load, the truncation and the current outputs read, so that none
// of them walks the records. They hold until the capacitors change (CAPchangeCount), the
// index is rebuilt (PartitionEpoch) or instances are made (QZindexStale).
//
// Every array keeps the list order, so the loads add into every matrix element in the
// order of the record walk. A capacitor that the plain transient load does not cover
// (voltage coefficients, Lser, Cpar) is loaded from its record in its place. The runs of
// plain capacitors whose states follow each other are loaded four at a time where the
// processor can: the same operations in each lane, the stamps added one by one in order.
//
// The plain transient load keeps its companion G and I in the output entries instead of the
// records (`live`); whoever reads a record's CAPg or CAPi first brings the records up to
// date (CAPflushCompanions).
#pragma once

#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/mtstate.h"

#include <cstdint>
#include <vector>

namespace SPICE_NS {

// How an entry of the transient or AC load is made.
enum : uint8_t {
    kCAPentryRecord = 0x1,      // from its record (the arrays' records list, in order)
    kCAPentryBranch = 0x2,      // neither terminal is ground: the next of the branches list
    kCAPentryBig = 0x4,         // Ce above 1000 F: the companion conductance may be held
    kCAPentryLossy = 0x8,       // Rs or gpar is not +0: the next of the losses list
    kCAPentryLeaky = 0x20,      // only gleak is not +0: the next of the leaks list
    kCAPentryPosGround = 0x10,  // n+ is ground, node is n- (else node is n+, n- ground)
};

// The three matrix elements besides the diagonal one of a capacitor between two nodes, and
// its n- (node is its n+).
struct sCAPbranch {
    Real* negNeg;
    Real* posNeg;
    Real* negPos;
    int neg;
};

// The series resistance of the whole instance and the conductances across it, of an entry
// where Rs or gpar is not +0.
struct sCAPlosses {
    Real Rs;
    Real gpar;
    Real gleak;
};

// One capacitor of the transient load (m nonzero) in 32 bytes (of doubles): the plain ones
// (neither voltage coefficients, Lser nor Cpar) are loaded from it, the others from their
// records.
struct alignas(32) sCAPloadEntry {
    Real* diag;  // (n+,n+), or (n-,n-) when n+ is ground
    Real Ce;     // m x C
    int node;    // the terminal that is not ground (see kCAPentryPosGround), n+ of a branch
    int state;   // GENstate
    int chain;   // CAPchainState (-1: none)
    uint32_t outKind;  // its entry in sCAParrays::tranOut (the high 24 bits), the kind
    uint32_t out() const { return outKind >> 8; }
    uint8_t kind() const { return uint8_t(outKind); }
};
constexpr size_t kCAPmaxEntries = size_t(1) << 24;

// A stretch of the transient load's entries that may be worked four at a time: a multiple of
// four plain entries of one kind of losses (none, leak only, losses), none above 1000 F or
// with both terminals at ground, whose charge states follow each other in the state vector,
// and so do their chains where they have them (all of them or none).
struct sCAPloadRun {
    long first;
    long count;
};

// One capacitor as the transient current outputs read it: what the loads never write. Its
// companion is in the arrays' tranCompanions at the same index.
struct sCAPtranOutput {
    const sGENinstance* inst;
    int pos;
    int neg;
    bool own;  // G and I live in tranCompanions while the arrays are live, else in the record
};

// The G and I of a capacitor's last plain load: all that the transient load writes of the
// outputs, packed so that it writes (and a record job copies) no more than these.
struct sCAPcompanion {
    Real g;
    Real i;
};

// What the admittance reads of a capacitor, under the record's names.
struct sCAPacValues {
    Real CAPm, CAPcapac, CAPrser, CAPlser, CAPcpar, CAPrpar, CAPrlshunt;
    uint32_t CAPflags;
};

// What the admittance reads of a capacitor with neither Rser, Lser, Cpar nor Rpar: the
// others are zeros, so that the same operations run on the same values.
struct sCAPacPlainValues {
    Real CAPm, CAPcapac;
    static constexpr Real CAPrser = 0.0, CAPlser = 0.0, CAPcpar = 0.0, CAPrpar = 0.0,
                          CAPrlshunt = 0.0;
    static constexpr uint32_t CAPflags = 0;
};

// One capacitor of the AC load (m nonzero). A capacitor with any of Rser, Lser, Cpar, Rpar
// (or an RLshunt that counts) takes its values from the next of the arrays' acValues.
struct sCAPacEntry {
    Real* diag;  // as in sCAPloadEntry
    sCAPacPlainValues v;
    uint32_t out;  // its entry in sCAParrays::acOut
    uint8_t kind;  // kCAPentryRecord: the values are in acValues; kCAPentryBranch
    bool ground;   // both terminals are ground: no stamp
};

// One capacitor as the complex current outputs read it: what the AC loads never write. Its
// admittance is in each of the arrays' acSets at the same index.
struct sCAPacOutput {
    const sGENinstance* inst;
    int pos;
    int neg;
};

// The admittance of a capacitor's last AC load made through the arrays: all that the AC load
// writes of an output entry (one aligned pair).
struct alignas(2 * sizeof(Real)) sCAPacAdmittance {
    Real y[2];
};

// The admittances of the output entries, index for index, as one AC load through the arrays
// made them at its angular frequency: an entry's is valid (as the record's CAPacYvalid) when
// its byte in valid is not 0 (w C was not zero). The AC load skips a capacitor with m 0,
// whose admittance stays invalid from the arrays' making.
struct sCAPacSet {
    std::vector<sCAPacAdmittance> y;
    std::vector<uint8_t> valid;
    Real omega = 0.0;
};

// A stretch of the truncation: count plain charge states one after another (first, first +
// CAPchargeStates, ...), or one capacitor with Cpar or Lser (special), read from its record.
struct sCAPtruncSpan {
    int first;
    int count;
    const sCAPinstance* special;
};

struct sCAParrays {
    const sGENmodel* head = nullptr;  // the model list they were made of; null when none
    long epoch = -1;
    uint64_t changes = 0;
    std::vector<sCAPloadEntry> load;
    std::vector<sCAPloadRun> runs;           // of load, in order
    std::vector<sCAPbranch> branches;        // of the entries between two nodes, in order
    std::vector<sCAPlosses> losses;          // of the plain transient entries with losses
    std::vector<Real> leaks;                 // the gleak of those with a leak only
    std::vector<sCAPinstance*> records;      // of the entries loaded from their records
    std::vector<sCAPtranOutput> tranOut;     // every instance in list order
    std::vector<sCAPcompanion> tranCompanions;  // of tranOut, index for index
    std::vector<sCAPacEntry> ac;
    std::vector<sCAPacValues> acValues;      // of the AC entries that are not plain
    std::vector<sCAPacOutput> acOut;         // every instance in list order
    // Sets of the admittances of acOut: the AC load writes acNext and makes it acRead, the
    // set the outputs read. Each record job in flight (at most two) holds the set it reads,
    // and the loads write another one until the job is done. The fourth lets the AC sweep
    // load two points before it writes the first: the first point's set stays as it is while
    // the second load writes one that neither it nor a job holds.
    sCAPacSet acSets[4];
    int acRead = 0;
    int acNext = 0;
    std::vector<sCAPtruncSpan> trunc;        // every capacitor (m nonzero) in list order
    bool live = false;      // tranCompanions hold the G and I of the plain capacitors' last load
    bool acMade = false;    // ac, acValues, acOut and acSets describe the list (MakeAc)
    bool acLive = false;    // the last AC load went through the arrays
    bool acRealsZero = false;  // ... and every admittance it added had a zero real part
    size_t tranCursor = 0;  // the output asked last
    size_t acCursor = 0;
};
extern sCAParrays CAParrays;

// The bit of an AC set (0 for -1, no set) in a mask of sets.
inline unsigned CAPacSetBit(int set) { return set >= 0 ? 1u << set : 0u; }
// The first of the arrays' AC sets whose bit is not in `held` (at most three bits set).
inline int CAPacSetOutside(unsigned held) {
    int set = 0;
    while (set < 3 && (held >> set & 1u)) set++;
    return set;
}

// The transient load works the runs four capacitors at a time where the processor can (on by
// default; the tests compare it with the one-at-a-time load).
extern bool CAPfourWide;

// The arrays of the model list, made again when they no longer describe it; null when the
// index does not describe the list (the caller walks the records).
const sCAParrays* CAParraysOf(sGENmodel* models);

// CAParraysOf with the AC load's entries, outputs and admittance sets made too.
sCAParrays* CAPacArraysOf(sGENmodel* models);

// True while the arrays describe the circuit's capacitor list.
inline bool CAParraysCurrent(const sCKTcircuit* ckt) {
    const sCAParrays& a = CAParrays;
    return a.head != nullptr && a.head == ckt->CKThead[DEV_CAP] && !QZindexStale &&
           a.epoch == PartitionEpoch && a.changes == CAPchangeCount;
}

// Writes the companions that the arrays hold into the records (when their instances are
// still the indexed ones) and ends the arrays' hold on them.
void CAPflushCompanions();

}  // namespace SPICE_NS
