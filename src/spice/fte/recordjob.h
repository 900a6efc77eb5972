// The record job: a large record of deferred output (a transient's window, an AC sweep's
// chunk) is gathered on the output thread while the simulation goes on with the next point.
// The job reads private copies of what the next point overwrites (the solution vectors, the
// capacitors' companions) and, in place, the resistors' output entries and the capacitors'
// ones, which stay as they are until the arrays are made again, and the capacitors' AC
// admittances in the set that the loads leave alone while the job holds it; at most one job
// is in flight.
#pragma once

#include "spice/precision.h"

#include <cstdint>

namespace SPICE_NS {

// Returns once the record handed over last is gathered (at once when none is in flight).
// Whatever reads or writes gathered records, or remakes or frees the output entries that a
// job reads, calls it first. Simulation thread.
void WaitForRecordJob();

// Whether large records of deferred output are gathered on the output thread (the default)
// or on the simulation thread before the point's write returns.
void SetRecordJobs(bool on);
// How many records have been handed over to the output thread so far.
uint64_t RecordJobsPosted();
// The capacitors' AC admittance set (sCAParrays::acSets) that the record handed over last
// may still be reading, or -1 when none is (none in flight since the last wait, or it reads
// none). Simulation thread.
int RecordJobAcSet();

}  // namespace SPICE_NS
