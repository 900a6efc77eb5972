// .meas statements: the statement parser with its checks and text forms, the evaluation over
// a data set read back from a finished run (one pass per statement and run, repeated so that
// a statement may use the results of statements listed after it), the log's output forms,
// and the numeric core that finds events (crossings, abscissas, the ends of a run) and takes
// interval statistics (AVG, MAX, MIN, PP, RMS, INTEG).
//
// Everything here runs on the simulation thread after the last step of a run, on a data set
// that nobody else sees. The parser and the formatting routines return static buffers that
// the next call overwrites; one evaluation runs at a time.
#pragma once

#include "spice/shared/run/settings.h"
#include <cstdint>
#include <cstdio>

#include "waveform/plotparams.h"

class CRawSimDataSet;

// Analyses of a statement and of a data set.
enum : int {
    MEAS_ANY = 0,
    MEAS_AC = 1,
    MEAS_DC = 2,
    MEAS_OP = 3,
    MEAS_TRAN = 4,
    MEAS_TF = 5,
    MEAS_NOISE = 6,
};

// Event kinds.
enum : int {
    EV_NONE = 0,
    EV_RISE = 1,
    EV_FALL = 2,
    EV_CROSS = 3,
    EV_AT = 4,
    EV_WHEN = 5,
    EV_START = 6,  // set by the evaluator for a missing TRIG
    EV_END = 7,    // set by the evaluator for a missing TARG
    EV_PARAM = 8,  // evaluated at the end of the run
};

// Measurement kinds.
enum : int {
    MK_AVG = 1,
    MK_MAX = 2,
    MK_MIN = 3,
    MK_PP = 4,
    MK_RMS = 5,
    MK_INTEG = 6,
    MK_PARAM = 8,
    MK_FIND = 9,
    MK_DERIV = 10,
};

struct sMEvent {
    char* expr;           // the expression whose crossing is sought (TRIG, TARG, WHEN)
    char* value;          // the level it must cross
    char* at;             // the abscissa of an AT, FROM or TO event
    int kind;             // EV_*
    int count;            // which crossing: 0 not given (taken as 1), n the n-th, -1 LAST
    char* td;             // delay expression: crossings before it are ignored
    unsigned long index;  // the point interval where the event was found
    double* times;        // per run: the abscissa of the event
};

struct sMeasurement {
    int kind;        // MK_*
    char* expr;      // the expression ("" when the statement gave none)
    double* values;  // per run (two doubles per run for complex data)
};

struct sDotMeasureCmd {
    int analysis;    // MEAS_*: the analysis the statement is for
    int cplxFormat;  // complex results: 1 polar, 2 Cartesian, 3 Bode
    char* name;      // the result name
    sMEvent trig;    // TRIG or FROM
    sMEvent targ;    // TARG or TO
    sMEvent when;    // WHEN, AT or the PARAM marker
    sMeasurement* meas;
    int nMeas;
    unsigned char* tally;  // per run: a result was found
    double* results;       // per run (two doubles per run for complex data)
    unsigned char done;    // finished for the current run
    double result, resultIm;  // the latest result
};

// Set by the options measdgt and meascplxfmt of a run.
// NumDotMeasureDigits and DefaultComplexFormat (1 polar, 2 Cartesian, 3 Bode) are the
// simulator's settings (spice/shared/run/settings.h).

// ---- Statements -----------------------------------------------------------------------------

// A whole netlist line whose first word begins with ".meas", ",meas" or ".,meas" (any case).
// Single quotes and braces around expressions become parentheses. Null for any other line
// (error null), or for a statement that fails (error: the check's message, or null for an
// empty statement). The record is static: the caller copies it and takes over its members.
sDotMeasureCmd* ParseDotMeasure(const char* line, const char** error);
// The statement after its first word.
sDotMeasureCmd* ParseRestDotMeasure(const char* text, const char** error);
// The consistency check: null, or the message (static text).
const char* CheckDotMeasurement(sDotMeasureCmd* cmd);
// The statement, an event and a kind name as text (static buffers).
const char* DotMeasurementString(sDotMeasureCmd* cmd);
const char* EventString(sMEvent* event);
const char* MeasurementString(int kind);
// Frees what the record owns, not the record; DestroyDotMeasureCmd frees the record too.
void DestroyDotMeasureCmdElements(sDotMeasureCmd* cmd);
void DestroyDotMeasureCmd(sDotMeasureCmd* cmd);

// ---- Evaluation and output ------------------------------------------------------------------

// Evaluates every statement that applies to the data set's analysis, run by run, and prints
// the results into the log. tables holds one parameter table per step (run r uses table r,
// or table 0 past the end; null for none); the compiles resolve them in place. Returns null,
// or the message of a fault that stopped the evaluation (static text). Null data: null.
const char* ProcessDotMeasures(FILE* log, CRawSimDataSet* data, sDotMeasureCmd* statements,
                               int count, sPlotParam** tables, int nTables);
// MEAS_* of the data set's plot name; 0 for none.
int AnalysisType(CRawSimDataSet* data);
// x by "%g", or with NumDotMeasureDigits significant digits (7 to 12); one of four static
// buffers used in rotation.
const char* DotMeasFmtNumber(double x);
// A complex result in the format for MAX, MIN, PP and FIND (and PARAM and point values);
// other kinds write the real part.
const char* ComplexString(double re, double im, int kind, int format);
// Some run of the statement produced a result.
bool GotTally(sDotMeasureCmd* cmd, long runs);
// The text without its enclosing brackets, when one pair encloses all of it.
const char* PC(const char* text);

// ---- Events and statistics ------------------------------------------------------------------

// Locates the event in run `run` (from 0): its abscissa in times[run], its interval in
// index. True when found or when the event has kind 0; true for null data.
bool LocateEvent(CRawSimDataSet* data, unsigned long run, sMEvent* event,
                 sDotMeasureCmd* statements, int count, sPlotParam* table);
// Measurement kind 1 to 6 of the expression between abscissa `from` in interval fromIndex
// and `to` in toIndex, into out (one double, or real and imaginary part for complex data).
// False for null data, a failed compile or a failed column load; out is then unchanged.
bool IntegrateWaveform(CRawSimDataSet* data, const char* expression, double from, double to,
                       unsigned long fromIndex, unsigned long toIndex, int kind, double* out,
                       sDotMeasureCmd* statements, int count, sPlotParam* table);
