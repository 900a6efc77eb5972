// Stepping values of the operating-point strategies that both solvers share.
//
// Gmin stepping, source stepping and the release of asserted nodesets scale their steps by
// these values; the status texts and the special-function devices' load read them. They are
// double precision in both solvers, so the stepping arithmetic runs in double in the
// extended solver too. One simulation runs at a time, on the simulation thread.
#pragma once

extern double InitialGmin;        // first diagonal conductance of Gmin stepping, S (10)
extern double Vernier;            // present step-size factor, 1 when idle
extern double DiagGmin;           // mirror of the diagonal gmin for the status text
extern double GainStepFactor;     // gain factor of the special-function devices, 1 idle
extern double NodeSetAssertCond;  // status text
extern double NodeSetDelta;       // status text
