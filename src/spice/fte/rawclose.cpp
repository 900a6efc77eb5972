// Closing a plot: the last window, the final point count, the cut of stale bytes and what a
// following .step step needs to continue the same file.
#include "spice/precision.h"

#include "spice/ckt/steadystate.h"
#include "spice/fte/compress.h"
#include "spice/fte/outplot.h"
#include "spice/fte/wavefile.h"

#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "foundation/numlocale.h"
#include "foundation/rewrite.h"
#include "spice/spice/runstate.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// Cuts the file to `end` bytes after flushing the stream. A failed cut only leaves stale
// bytes after the records, which the point count already excludes.
void CutFile(FILE* fp, int64_t end) { TruncateStream(fp, end); }

// Keeps only the records from the steady state on: the last ordinary record before
// ClearHistorySince becomes time 0 and the offset grows by its time. In a later .step step
// the earlier steps' records and the common offset stay; that step's times are re-based.
void SteadyStateTrim(sRunDesc* plot) {
    FILE* fp = plot->fp;
    if (!plot->binary || (plot->flags & PLOT_COMPLEX)) return;
    if (DoMarchWaves != 0) SendMessage(TheChartWindow, kMsgPointsReset, 1, 1);
    std::fflush(fp);
    fseeko(fp, off_t(plot->pointPos), SEEK_SET);
    long count = 0;
    double offset = 0.0;
    int got;
    {
        ScopedCNumericLocale c;
        got = std::fscanf(fp, "%ld\nOffset: %le", &count, &offset);
    }
    if (got != 2 || count < 0) {
        SpiceInternalError(Build::ErrorNumber(50, 113));
        return;
    }
    const uint64_t first = FirstPointThisStep;
    if (uint64_t(count) <= first) return;
    const size_t n = size_t(uint64_t(count) - first);
    const size_t R = PlotRecordSize(plot);
    std::vector<unsigned char> buf(n * R);
    fseeko(fp, off_t(plot->dataPos), SEEK_SET);
    if (std::fread(buf.data(), R, n, fp) != n) {
        SendMessage(TheChartWindow, kMsgEndPlot2, 0, 0);
        SpiceInternalError(Build::ErrorNumber(51, 114));
        return;
    }
    auto timeOf = [&](size_t i) {
        double t;
        std::memcpy(&t, buf.data() + i * R, sizeof t);
        return t;
    };
    const double since = double(ClearHistorySince) - 1e-12;
    const bool common = first == 0;  // the offset belongs to this plot alone
    size_t from = n;
    for (size_t i = n; i-- > 0;) {
        const double t = timeOf(i);
        if (t >= 0.0 && t + offset < since) {
            from = i;
            break;
        }
    }
    if (from == n || from == 0) return;  // nothing before the steady state
    const double base = timeOf(from);
    const size_t kept = n - from;
    std::memmove(buf.data(), buf.data() + from * R, kept * R);
    for (size_t i = 0; i < kept; i++) {
        double t = timeOf(i);
        t = t < 0.0 ? -(-t - base) : t - base;
        if (i == 0) t = 0.0;
        std::memcpy(buf.data() + i * R, &t, sizeof t);
    }
    if (common) StartTime = Real(offset + base);
    plot->pointCount = first + kept;
    fseeko(fp, off_t(plot->dataPos), SEEK_SET);
    Fwrite(buf.data(), R, kept, fp);
    const int64_t end = plot->dataPos + int64_t(kept * R);
    plot->windowPos = end - int64_t(R);
    plot->windowStart = plot->pointCount - 1;
    UpdateRawFilePointCount(plot, end);
    CutFile(fp, end);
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
    // The .wave files get their final sizes.
    if (plot->isTran && WaveFilesAreOpen()) CloseWaveFiles();

    FILE* fp = plot->fp;
    if (!fp) {
        Finish(plot);
        return;
    }

    // The last window. When it fails (the disk message) the plot is left as the error path
    // leaves a plot that fails during the run: whole records counted, the plot freed.
    try {
        if (plot->pointCount && plot->pointCount >= plot->windowStart + 2)
            RelinearizePlot(plot);
        else if (plot->pointCount)
            FlushWithheldRecord(plot);  // the last point filled the last window
        ResetCompressionState();
        // The records still in the stream's buffer go to the file before they are counted.
        if (std::fflush(fp) != 0 || std::ferror(fp)) RaiseShortWrite(fp, 0);
    } catch (...) {
        CurrentPlot = plot;
        AbandonCurrentPlot();
        throw;
    }

    // The final count.
    const int64_t pos = int64_t(ftello(fp));
    UpdateRawFilePointCount(plot, pos);

    // Stale records of the last rewritten window are cut off.
    if (plot->binary && DoRelinearization) {
        int64_t end = pos;
        if (plot->pointCount && !(plot->flags & PLOT_COMPLEX)) {
            const int64_t windowEnd = plot->windowPos + int64_t(PlotRecordSize(plot));
            if (windowEnd > end) end = windowEnd;
        }
        CutFile(fp, end);
    }
    std::fflush(fp);

    // The power report.
    if (plot->isTran && plot->circuit && plot->circuit->CKTdoPwrCalc)
        EndPwrCalcReq(plot, unsigned(plot->circuit->CKTtranDone));

    // The frequency-response file, once the last bin was reached.
    if (plot->isTran && plot->circuit && (plot->circuit->CKTmode & MODEFRA) &&
        FRAtbin >= plot->circuit->CKT_NfraStim)
        WriteFRAOutputs(plot);

    // The steady-state detectors belong to this transient alone.
    if (plot->isTran) ClearSteadyStateConditions();

    // Steady-state trim (before the .step state is saved, so that it describes the
    // trimmed file).
    int64_t endPos = pos;
    if (plot->isTran && ClearHistorySince > 0.0) {
        SteadyStateTrim(plot);
        std::fflush(fp);
        endPos = int64_t(ftello(fp));
    }

    // What the next .step step continues from.
    if (StepState & kStepStepped) SaveStepState(plot, endPos);

    Finish(plot);
}

namespace {

// The .step positions of one raw file.
struct StepPositions {
    int64_t pointPos, headerPos, dataPos, relinPos, leftOffPos;
    uint64_t relinPnts, pointCount, firstPointThisStep;
    int numDataInFile;
    Real lastStepStartTime;

    void Swap() {
        std::swap(pointPos, PointPos);
        std::swap(headerPos, HeaderPos);
        std::swap(dataPos, DataPos);
        std::swap(relinPos, RelinPos);
        std::swap(leftOffPos, LeftOffPos);
        std::swap(relinPnts, RelinPnts);
        std::swap(pointCount, PointCount);
        std::swap(firstPointThisStep, FirstPointThisStep);
        std::swap(numDataInFile, NumDataInFile);
        std::swap(lastStepStartTime, LastStepStartTime);
    }
};

StepPositions opFile{};
char savedRawPath[sizeof ft_rawfile];
FILE* savedRawFp = nullptr;
bool inOpFile = false;

}  // namespace

void BeginOpRawFile() {
    if (inOpFile) return;
    // A companion name cut short to fit the path buffer would name some other file.
    if (RawCompanionPath(ft_rawfile, ".op.raw").size() >= sizeof ft_rawfile)
        SpiceFatal("The raw file path is longer than %d characters: \"%.200s...\"",
                   int(sizeof ft_rawfile - 1 - std::strlen(".op.raw")), ft_rawfile);
    inOpFile = true;
    std::memcpy(savedRawPath, ft_rawfile, sizeof savedRawPath);
    savedRawFp = rawfileFp;
    rawfileFp = nullptr;
    RawCompanionName(ft_rawfile, sizeof ft_rawfile, savedRawPath, ".op.raw");
    opFile.Swap();
}

void EndOpRawFile() {
    if (!inOpFile) return;
    inOpFile = false;
    if (CurrentPlot) EndPlot(CurrentPlot);
    if (rawfileFp) std::fclose(rawfileFp);
    opFile.Swap();
    rawfileFp = savedRawFp;
    savedRawFp = nullptr;
    std::memcpy(ft_rawfile, savedRawPath, sizeof savedRawPath);
}

void AbandonCurrentPlot() {
    sRunDesc* plot = CurrentPlot;
    CurrentPlot = nullptr;
    SpiceErrorResetCompression = nullptr;
    if (!plot) return;
    // Gathered records are written as they stand; a failing write is not raised again.
    SettleDeferredOutputQuietly();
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
            if (TruncateStream(fp, end > pos ? pos : end)) {}
            UpdateRawFilePointCountQuiet(plot, end);
        } else if (plot->binary && plot->pointCount) {
            const int64_t R = int64_t(PlotRecordSize(plot));
            const int64_t have = R > 0 && pos > plot->dataPos ? (pos - plot->dataPos) / R : 0;
            if (uint64_t(have) < plot->pointCount - FirstPointThisStep)
                plot->pointCount = FirstPointThisStep + uint64_t(have);
            // A record cut short by the failure is cut off (errors ignored, as above).
            const int64_t end = plot->dataPos + have * R;
            if (end < pos && TruncateStream(fp, end)) {}
            UpdateRawFilePointCountQuiet(plot, end < pos ? end : pos);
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
