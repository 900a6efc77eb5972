// Waveform compression of the raw data file, window by window while the run goes on.
//
// The records written since the last window are read back, the records that straight lines
// (and, in transient plots, parabolas) reproduce within tolerance are dropped, and the kept
// records are written back in place. A parabolic segment leaves one midpoint record whose
// time column is negated. Only binary real plots are processed; the same step smooths the
// ringing of trapezoidal integration, rewrites the point count and hands the kept records
// to the live viewer.
#pragma once

#include "spice/precision.h"

#include "spice/fte/outplot.h"

#include <cstddef>

namespace SPICE_NS {

// Compression is applied to transient plots only.
constexpr bool CompressTranOnly = true;

// Decides the plot's compression mode, window size and anti-ringing flag (and copies the
// flag to the circuit). Needs the plot's descriptions and flags.
void SetupPlotCompression(sRunDesc* plot);

// Process the present window (non-scale columns as floats, or as doubles with RawDouble).
// A null, complex or text plot resets the scratch state instead.
void RelinearizeFloat(sRunDesc* plot);
void RelinearizeDouble(sRunDesc* plot);
// The variant selected by RawDouble.
void RelinearizePlot(sRunDesc* plot);
// At the final flush of a transient whose last window step withheld the plot's last record
// (the ringing filter's, when the last point filled the window) and nothing came after it:
// writes that record after the window's anchor and counts it. Nothing otherwise.
void FlushWithheldRecord(sRunDesc* plot);
// Releases the scratch state of the variant selected by RawDouble.
void ClearRunRelinearize();
// Releases the scratch state of both variants.
void ResetCompressionState();

// The parabola test (rewrite 0) or the midpoint rewrite (rewrite 1) from record first to
// record end of the present window buffer.
bool AreSoManyParabolasFloat(sRunDesc* plot, size_t first, size_t end, int rewrite);
bool AreSoManyParabolasDouble(sRunDesc* plot, size_t first, size_t end, int rewrite);

// Ringing filter over count records of recordSize bytes (columns columns), in place; a null
// circuit does nothing (the filter keeps no scratch copy between calls).
void AntiTrapRingFloat(sCKTcircuit* ckt, unsigned char* records, size_t bytes, int columns,
                       size_t count, size_t recordSize);
void AntiTrapRingDouble(sCKTcircuit* ckt, unsigned char* records, size_t bytes, int columns,
                        size_t count, size_t recordSize);

// Deferred output of a transient's binary records while nothing but the writer looks at the
// file (no live viewer, no steady-state or frequency-response bookkeeping): the records of a
// window are gathered in memory and a full window is processed on a thread of its own while
// the next one fills; the file ends up exactly as with direct output.
//
// DeferredRecord returns the place for the plot's present record (R bytes), or null when it
// goes to the file. SettleDeferredOutput returns to direct output when the plot no longer
// qualifies (the window in flight is finished, the gathered records are written); a short
// write of a finished window raises the disk message there or at the next window.
// WindowStepDeferred hands a full window over (false: the plot's records are not deferred).
// The quiet form of settling, for the error path, drops a short write. DropDeferredOutput
// forgets a plot that is freed.
unsigned char* DeferredRecord(sRunDesc* plot);
// The same for a complex binary plot, whose records of `bytes` bytes are appended chunk by
// chunk on the thread of the window steps.
unsigned char* DeferredAppend(sRunDesc* plot, size_t bytes);
void SettleDeferredOutput(sRunDesc* plot);
bool WindowStepDeferred(sRunDesc* plot);
void SettleDeferredOutputQuietly();
void DropDeferredOutput(sRunDesc* plot);

// A transient's window of more than StreamedWindowBytes is not held in memory: its records
// go to the raw file as they come and its step reads them back StreamedBlockBytes at a time
// (the file is the same). A test may lower both.
extern size_t StreamedWindowBytes;
extern size_t StreamedBlockBytes;
// The segment scan of such a window copies the columns it searches a stretch of records at a
// time, in about StreamedColumnBytes (a test may lower it too).
extern size_t StreamedColumnBytes;

// Raises (1) or lowers (0) the busy mark of the viewer's data set while the file is
// rewritten; installed by the viewer, null without one.
extern void (*SetRawDataSetBusy)(void* dataSet, int busy);

}  // namespace SPICE_NS
