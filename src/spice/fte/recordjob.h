// The record job: a large record of deferred output (a transient's window, an AC sweep's
// chunk) is gathered on the output thread while the simulation goes on with the next point.
// The job reads private copies of what the next point overwrites (the solution vectors, the
// capacitors' companions) and, in place, the resistors' output entries and the capacitors'
// ones, which stay as they are until the arrays are made again, and the capacitors' AC
// admittances in the set that the loads leave alone while the job holds it. At most two jobs
// are in flight, gathered in the order they were handed over; a record waits only for the
// job two records back, whose place it takes.
#pragma once

#include "spice/precision.h"

#include <cstdint>

namespace SPICE_NS {

// Returns once every record handed over is gathered (at once when none is in flight).
// Whatever reads or writes gathered records, or remakes or frees the output entries that a
// job reads, calls it first. Simulation thread.
void WaitForRecordJob();

// The records handed over so far (`any`: some may be in flight), to be waited for on another
// thread: the write of a chunk of appended records waits there for the records gathered into
// it, while the simulation goes on.
struct RecordJobMark {
    uint32_t seq = 0;
    bool any = false;
};
// Simulation thread.
RecordJobMark RecordJobsHandedOver();
// Returns once the records of the mark are gathered (those the output thread has not taken
// yet: here). Any thread but the output thread.
void AwaitRecordJobs(RecordJobMark mark);

// Whether large records of deferred output are gathered on the output thread (the default)
// or on the simulation thread before the point's write returns.
void SetRecordJobs(bool on);
// How many records have been handed over to the output thread so far, and how many of them
// while the record before was not yet gathered.
uint64_t RecordJobsPosted();
uint64_t RecordJobsPostedBehind();
// For the tests: while on, the output thread takes no record, so that each is gathered as
// late as it may be: where its job is needed again, two records later, or at a wait for
// every record. Waits for every record first.
void HoldRecordJobs(bool on);
// The capacitors' AC admittance sets (sCAParrays::acSets) that records handed over may
// still be reading, as a mask of CAPacSetBit (0 when none is: none in flight since they were
// waited for, or they read none). Simulation thread.
unsigned RecordJobAcSets();

}  // namespace SPICE_NS
