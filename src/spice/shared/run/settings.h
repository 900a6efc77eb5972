// Settings globals that the simulator reads.
//
// The application sets them from the user defaults at launch and from the settings panel;
// the values given here are the built-in ones, which are also what a batch run uses (batch
// mode never reads the user defaults). The simulator reads them at the start of every run
// and of every task; `.options` cards override the task copies for one run, never these.
#pragma once

#include <cstdint>

// Run start (copied into the run's working values).
extern int UI_Nthreads;              // wanted device-evaluation threads (1)
extern bool MultiThreadedSolver;     // thread pool and self-tuning of thread counts (on)
extern int DefaultTopologyChecking;  // topology-check mode copied into each run (1)
extern bool PrintListing;            // log the expanded netlist (off)
extern bool AsciiRawFile;            // raw files as text (off); -a and -b override per run
extern uint8_t RandomizeSeed;        // seed the random generator from the clock per run (off)

// Raw-file writer and save filters.
extern uint8_t DoRelinearization;    // compress point windows (1)
extern uint8_t DoQuadraticWaves;     // compress with quadratic segments (1)
extern uint8_t DoAntiTrapRinging;    // (1)
extern int RelinearWindowPnts;       // points per compression window (512; 1024 at launch)
extern double RelinRelTol;           // 0.0025
extern double RelinVAbsTol;          // volts, 1e-5
extern double RelinIAbsTol;          // amperes, 1e-9
extern uint8_t SaveDeviceCurrents;            // (1)
extern uint8_t SaveSubcircuitNodeVoltages;    // (0)
extern uint8_t SaveSubcircuitDeviceCurrents;  // (0)
extern uint8_t SaveOneCurrentPerDevice;       // (0)

// Defaults of every new analysis task.
extern double TSKgmin;            // siemens, 1e-12
extern double MinDeltaGmin;       // 1e-4
extern double TSKabstol;          // amperes, 1e-12
extern double TSKreltol;          // 0.001
extern double TSKchgtol;          // coulombs, 1e-14
extern double TSKvoltTol;         // volts, 1e-6
extern double TSKtrtol;           // 2.0
extern double TSKsstol;           // 0.001
extern double TSKstepSlewRate;    // 2e7
extern double TSKmaxPrintStep;    // seconds, 1e308
extern int TSKcyclesPerStep;      // 5
extern double TSKdefaultMosL;     // metres, 1e-4
extern double TSKdefaultMosW;     // metres, 1e-4
extern int TSKbypass;             // (0)
extern uint8_t TSKnoOpIter;       // (0)
extern uint8_t TSKnoGminStepping; // (0)
extern uint8_t TrapIntegration;   // (1)
extern uint8_t GminCurrents;      // (0)
extern uint8_t InductorZeroRser;  // (0)
extern uint8_t DampInductors;     // (1)

// JFET models: the recombination saturation current is not adjusted for temperature (0).
extern uint8_t NoJFETtempAdjIsr;
// Capacitor setup: with Lser present and no Cpar, this fraction of C is moved into Cpar
// (0 or less disables it; 1e-6).
extern double MinShutToMainCapRatio;

// The measurement side, set by options: digits of .meas results (6) and the complex format
// (1 polar, 2 cartesian, 3 bode; 3).
extern int NumDotMeasureDigits;
extern int DefaultComplexFormat;
