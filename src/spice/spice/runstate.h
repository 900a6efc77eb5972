// The run-scoped state of one simulation run and its one reset.
//
// Every global that a run puts back at its start value before it reads anything is listed in
// ResetRunGlobals; the globals defined here are those that no other part of the simulator
// owns. A second run in the same process therefore starts from the same state as the first.
//
// Kept across runs on purpose (the caller's settings and the process's own state, not the
// run's): the interface settings that the run entry reads and puts back (AsciiRawFile,
// PrintListing, UI_Nthreads, UICompileMatrix), the batch flags (BatchMode, ParseOnly,
// NetListOnlyLogPath), the -SOI node limit (MaxMOSFETnodes), the caller's log stream
// (LogFilePtr), the registered device table (DEVices, DEVmaxnum), the live-waveform state
// (DoMarchWaves: the simulation server sets it for each interactive run, the run start only
// turns a value left from an earlier run into 1), the numeric locale and the memory
// statistics, and the working directory, which the run moves into the netlist's folder.
#pragma once

#include "spice/precision.h"

#include <cstdint>
#include <cstdio>

struct sCard;
struct sWordlist;
struct variable;

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;
struct sTSKtask;
struct sJOB;
struct MatrixElement;
struct STEP;  // spice/ckt/stepdefs.h

// The circuit of the current step with everything parsed from its deck. Allocated zero-filled
// by the deck hand-over of each step and freed at the end of the step.
struct sCurrentCircuit {
    char* ci_name;             // title: the text of the deck's first card (owned)
    sCKTcircuit* ci_ckt;       // the circuit
    sINPtables* ci_symtab;     // the parser's name tables
    sCard* ci_deck;            // the expanded main deck, title card first (owned)
    sCard* ci_options;         // the cards beginning with ".opt", taken out of the deck (owned)
    variable* ci_vars;         // the option variables made from ci_options (owned)
    sWordlist* ci_commands;    // output and post-processing cards of the step (owned)
    sTSKtask* ci_defTask;      // default task
    sTSKtask* ci_curTask;      // current task
    sJOB* ci_defOpt;           // default options analysis
    sJOB* ci_curOpt;           // current options analysis
};
extern sCurrentCircuit* ft_curckt;

// Path of the run's raw data file ("Corvena.raw" until -r names one; at most 1023
// characters).
extern char ft_rawfile[1024];
constexpr const char* kDefaultRawFile = "Corvena.raw";

// The matrix element that receives every stamp aimed at the ground row or column: points to
// the run's own zeroed element during a run, null outside runs.
extern MatrixElement* dummyMatrixElement;

// The .step sweeps of the run (null when the netlist has no .step card).
extern STEP* StepJob;

// The current value of the first .step sweep.
extern Real StepValue;
// Circuit temperature of the step, degrees Celsius.
extern Real Temperature;

// Run-scoped globals of the later phases, with their start values (see ResetRunGlobals).
extern Real SoftStartFactor;                    // 1
extern int ExpandSubcktCount;                   // 25
extern bool GotGauss;                           // a second Gaussian number is kept
extern uint8_t FirstUpdatePlot;                 // 0
extern uint8_t DumpOpInfo;                      // device operating-point tables wanted
extern FILE* rawfileFp;                         // the raw file while open
extern char RawfileName[1024];                  // the raw file the writer opened
extern Real Forever;                            // transient stop time of the deck, seconds
extern bool TempuratureUsedInDeckExpression;
extern bool IncludeSubcktBackAnnoInfo;
extern int MarkStartOfEff;
extern char* TimeDomainModelUsed;               // first time-domain subcircuit, or null
extern int ACANsteps;
extern int NOISEsteps;
extern Real TransSimTime, TransFinalTime, TransInitTime;  // seconds

// Puts every run-scoped global at its start value (run start, before anything can fail):
// points dummyMatrixElement at the run's zeroed ground element; frees the two-port requests,
// the ignored-device list, the saved .meas parameter tables, the coupled-line free list,
// Flatnetlist, the trash list and a circuit left over; clears the subcircuit translation
// table; empties the status text, SpiceErrMessage and the step description; takes the log
// stream from LogFilePtr and the default raw file name; sets the globals below, the circuit
// core's run state (CKTresetRunState), the options-line keyword lookup, what .options sets
// outside the task (RawDouble, NumDotMeasureDigits, DefaultComplexFormat, RadianMeasure,
// StampCacheSize) and the step state.
// The thread counts, profiles and matrix-compiler modes are reset by the run entry.
void ResetRunGlobals();

// Frees the flat-netlist path and sets it to null. The path belongs to the global (the
// .options parser replaces it), never to the trash list.
void FreeFlatnetlist();

// Frees ft_curckt with everything it owns and sets it to null.
void FreeCurrentCircuit();

}  // namespace SPICE_NS
