// Closing a plot: the last window, the final point count, the cut of stale bytes and what a
// following .step step needs to continue the same file.
#include "spice/precision.h"

#include "spice/fte/compress.h"
#include "spice/fte/outplot.h"

#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace SPICE_NS {

namespace {

void SaveStepState(const sRunDesc* plot, int64_t pos) {
    PointPos = plot->pointPos;
    HeaderPos = plot->varsPos;
    DataPos = plot->dataPos;
    RelinPos = plot->windowPos;
    RelinPnts = plot->windowStart;
    PointCount = plot->pointCount;
    NumDataInFile = plot->numWritten;
    LastStepStartTime = StartTime;
    // Window processing leaves the file at the end of the kept records, so this is also where
    // a compressed plot's next step continues.
    LeftOffPos = pos;
}

// Cuts the file to `end` bytes after flushing the stream.
void CutFile(FILE* fp, int64_t end) {
    std::fflush(fp);
    if (ftruncate(fileno(fp), off_t(end)) != 0)
        SpiceError("Trouble writing %lu more bytes to the disk...\n   Full?  Permission problem?",
                   0ul);
}

void Finish(sRunDesc* plot) {
    if (CurrentPlot == plot) {
        CurrentPlot = nullptr;
        SpiceErrorResetCompression = nullptr;
    }
    AntiTrapRingFloat(nullptr, nullptr, 0, 0, 0, 0);
    AntiTrapRingDouble(nullptr, nullptr, 0, 0, 0, 0);
    FreePlotRecord(plot);
}

}  // namespace

void EndPlot(sRunDesc* plot) {
    if (!plot) return;
    // The plot is forgotten first: an error below must not close it a second time.
    if (CurrentPlot == plot) {
        CurrentPlot = nullptr;
        SpiceErrorResetCompression = nullptr;
    }
    FILE* fp = plot->fp;
    if (!fp) {
        Finish(plot);
        return;
    }

    // 2. The last window.
    if (plot->pointCount && plot->pointCount >= plot->windowStart + 2) RelinearizePlot(plot);
    ResetCompressionState();

    // 3. The final count.
    const int64_t pos = int64_t(ftello(fp));
    UpdateRawFilePointCount(plot, pos);

    // 4. Stale records of the last rewritten window are cut off.
    if (plot->binary && DoRelinearization) {
        int64_t end = pos;
        if (plot->pointCount && !(plot->flags & PLOT_COMPLEX)) {
            const int64_t windowEnd = plot->windowPos + int64_t(PlotRecordSize(plot));
            if (windowEnd > end) end = windowEnd;
        }
        CutFile(fp, end);
    }
    std::fflush(fp);

    // 5. What the next .step step continues from.
    if (StepState & kStepStepped) SaveStepState(plot, pos);

    // 6, 7, 9, 10. The power report, the frequency-response file and the steady-state trim
    // hook in here once their owners exist.

    Finish(plot);
}

void AbandonCurrentPlot() {
    sRunDesc* plot = CurrentPlot;
    CurrentPlot = nullptr;
    SpiceErrorResetCompression = nullptr;
    if (!plot) return;
    ResetCompressionState();
    FILE* fp = plot->fp;
    if (fp) {
        std::fflush(fp);
        const int64_t pos = int64_t(ftello(fp));
        if (plot->binary && !(plot->flags & PLOT_COMPLEX) && plot->pointCount) {
            // Only whole records count: a record cut short by the failure is dropped.
            const int64_t R = int64_t(PlotRecordSize(plot));
            const uint64_t need = plot->pointCount - plot->windowStart;
            const int64_t have = R > 0 && pos > plot->windowPos ? (pos - plot->windowPos) / R : 0;
            if (uint64_t(have) < need) plot->pointCount = plot->windowStart + uint64_t(have);
            const int64_t end = plot->windowPos + have * R;
            // Errors are ignored here: the run is already failing.
            std::fflush(fp);
            if (ftruncate(fileno(fp), off_t(end > pos ? pos : end)) == 0) {}
            UpdateRawFilePointCountQuiet(plot, end);
        } else if (plot->binary && plot->pointCount) {
            const int64_t R = int64_t(PlotRecordSize(plot));
            const int64_t have = R > 0 && pos > plot->dataPos ? (pos - plot->dataPos) / R : 0;
            if (uint64_t(have) < plot->pointCount - FirstPointThisStep)
                plot->pointCount = FirstPointThisStep + uint64_t(have);
            UpdateRawFilePointCountQuiet(plot, pos);
        } else if (plot->pointCount) {
            // A text record may be cut short: the count stops at the last complete record.
            UpdateRawFilePointCountQuiet(plot, pos);
        }
        std::fflush(fp);
    }
    AntiTrapRingFloat(nullptr, nullptr, 0, 0, 0, 0);
    AntiTrapRingDouble(nullptr, nullptr, 0, 0, 0, 0);
    FreePlotRecord(plot);
}

}  // namespace SPICE_NS
