// The table of random lines and its checks: each line run through the simulator (either
// build, each run in a process of its own) and held against its references:
// - the run ends with status 0;
// - the operating point (the sources at the top of their first edge) and the transient's
//   first point stand within 1e-6 of the drive off the exact DC;
// - no point of an end goes beyond the converged ladder's peak of that end (after its span,
//   a ladder of 8 sections') by more than 2 %
//   of the swing (the largest range of any end of the ladder, at least 1e-3 of the sources'
//   swing: a line behind high resistances is held to what its ends move);
// - the last point stands within 1e-6 of the drive off the exact DC;
// - on the lines marked for it: every point within the ladder's span within 3 % of the
//   swing of the ladder at both ends of every conductor (1 % where tmax is at most a fiftieth
//   of the sources' fastest edge), and the first wavefront (the 50 % crossing of the far end
//   of conductor 1) within 1 % of the fastest mode's delay of the ladder's;
// - where a line names the exact line (Line::exact), the exact line's waveform
//   (exact.h) stands for the ladder over its span: fast edges, on which a ladder converges
//   too slowly, and long lines over their first nanoseconds; and on any line whose ladder
//   does not converge within its size (its change between the last two ladders 3e-3 of the
//   swing or more), so that no row is judged by a reference that has not converged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "line.h"

namespace cplref {

struct Bounds {
    double op = 1e-6;      // of the drive
    double late = 1e-6;    // of the drive
    double peak = 0.02;    // of the swing
    double ladder = 0.03;  // of the swing
    double tight = 0.01;   // of the swing, where tmax is at most a fiftieth of the fastest edge
    double converged = 0.01;  // the ladder's last change, of the swing
    double front = 0.01;   // of the fastest mode's delay
};

// What one build gave on one line; a figure that does not apply is NaN.
struct BuildResult {
    int opStatus = -1, tranStatus = -1;
    std::string message;  // why the run or the reading failed
    double op = NAN, late = NAN, peak = NAN, ladder = NAN, front = NAN;
    std::string opAt, lateAt, peakAt, ladderAt;  // the end (and time) of the worst figure
    double seconds = NAN;                        // the transient's run time
    long points = 0;
};

struct LineResult {
    std::string name;
    uint64_t seed = 0;
    int index = -1;  // -1 for a deck
    int n = 0;
    double length = 0.0, stop = 0.0;
    bool ladderRow = false;  // compared point by point
    bool exact = false;      // against the exact line (ExactWave), not the ladder
    bool tight = false;      // tmax at most a fiftieth of the fastest edge: held to Bounds::tight
    int sections = 0;
    bool converged = false;
    double ladderChange = NAN;  // the ladder's last change, of the swing
    double settled = NAN;       // a ladder of 8 sections off its DC at the run's end, of the drive
    double frontChange = NAN;   // the ladder's front time from half its sections, of tauMin
    // The ladder did not converge within its size and the exact line (ExactWave) stood for
    // it; sections and ladderChange are then that ladder's.
    bool byExact = false;
    std::string error;          // a reference that could not be formed
    BuildResult build[2];       // double, extended
};

// Which of the bounds a build's figures hold; a figure that does not apply holds. The line's
// references hold when they formed and the exact line stands for an unconverged ladder, or
// else the line settles within the run (a ladder of 8 sections
// within a tenth of the late bound of its DC at the end), and the ladder's last doubling
// changed it by at most 1 % of the swing (so that it is within some 2 % of the line: a
// corner of a source's ramp converges as N^(-2/3)); a line whose references do not hold is
// a fault of the table, not of the element, and its peak, ladder and front figures are not
// judged (its late level is, where the line settles). Its first front, likewise, is timed where the ladder's own front moved by at
// most a quarter of the front's bound in the last doubling.
struct Verdict {
    bool reference;  // the references formed, the ladder converged, the line settled
    bool exit, op, peak, late, ladder, front;
    bool All() const { return reference && exit && op && peak && late && ladder && front; }
};
Verdict Judge(const LineResult& r, int build, const Bounds& b = Bounds());

// Runs `count` checks, `jobs` at a time, each in a process of its own with a folder of its
// own under `work` (named `prefix` and its index): `check` runs in the child and leaves
// its result in the folder, `collect` reads it back in this process (with the child's wait
// status).
void RunInProcesses(size_t count, int jobs, const std::string& work, const std::string& prefix,
                    const std::function<void(size_t, const std::string&)>& check,
                    const std::function<void(size_t, const std::string&, int)>& collect);

// A scratch folder of its own under /tmp (empty when none could be made), removed with what
// it holds.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
};
// Lines at a time for a table: half the machine's cores, at most 8.
int TableJobs();

// Runs the lines (the builds chosen by `builds`: bit 0 double, bit 1 extended), `jobs` lines
// at a time, each in a process of its own; `work` is a folder for the runs' files.
std::vector<LineResult> RunTable(const std::vector<Line>& lines, int builds, int jobs,
                                 const std::string& work);

// The table's text: a row per line and per build with every figure, then per build and check
// how many lines hold it and the worst line of each failing check.
std::string Report(const std::vector<LineResult>& results, int builds, const Bounds& b = Bounds());

// Runs one deck through one build in a process of its own within `seconds`, its raw file
// written as `raw` and its log as raw + ".log"; the exit status (-1 when it did not end in
// time or did not exit). With a program named (SetProgram), the double build's runs are that
// program's batch runs (`PROGRAM -b deck`) instead, so that another build of the simulator
// can be judged by this one's table.
int RunDeckIsolated(const std::string& deckPath, const std::string& raw, bool extended,
                    int seconds, double* wall);
void SetProgram(const std::string& path);

}  // namespace cplref
