// The references a coupled line is judged by, independent of the simulator and of its
// integration:
// - the line's exact DC two-port, [V(len); I(len)] = e^(len [[0, -R], [-G, 0]]) [V(0); I(0)],
//   formed as the admittance two-port of short pieces joined by doubling, so that long lines
//   of high loss neither overflow nor lose their far ends to rounding; and the terminated
//   circuit's DC solution from it;
// - the converged RLGC ladder: N pi sections (full R, L, G, C per section, half the shunt at
//   each end of a section, so that it converges as 1/N^2), the terminations and sources as a
//   linear state space x' = A x + B u, solved exactly on a time grid by the matrix exponential
//   of the augmented matrix (the sources are piecewise linear and their corners lie on the
//   grid), N doubled until the ends' waveforms change by less than a share of the swing.
#pragma once

#include <memory>
#include <vector>

#include "line.h"

namespace cplref {

// The admittance two-port of the line at DC: [i_near; i_far] = Y [v_near; v_far], currents
// into the line at both ends, 2n by 2n, in long double.
Matrix<long double> DcAdmittance(const Line& k);

// The circuit's DC solution with every source at its value at time t: V(near 1..n), then
// V(far 1..n).
std::vector<double> DcSolution(const Line& k, double t);

// The slowest decay rate (1/s) of the terminated line's natural response, from a coarse
// ladder: the spectral radius of its transition matrix over one slow delay.
double SlowestDecay(const Line& k, int sections = 4);

// A ladder's waveforms at the ends on its time grid: per grid point the 2n end voltages
// (near 1..n, far 1..n) and their time derivatives.
struct LadderWave {
    int sections = 0;
    bool converged = false;
    double change = 0.0;  // the largest change from the previous ladder, volts
    double horizon = 0.0;
    std::vector<double> t;
    std::vector<std::vector<double>> y, dy;  // [grid point][end]
    std::shared_ptr<const LadderWave> coarser;  // the ladder of half the sections, if any
    // The value at time t (cubic Hermite between grid points); t beyond the horizon is held
    // at its last value.
    double At(int end, double t) const;
    // The swing the waveforms are judged by: the largest range of any end over the grid, but
    // at least 1e-3 of the sources' swing (a line behind high resistances moves little, and
    // its waveforms are held to what they move, not to what the sources do).
    double Swing(const Line& k) const;
};

// The ladder of `sections` sections over [0, horizon], on a grid of the fastest delay over
// `stepsPerDelay` (or an eighth of the shortest span between corners) up to 60 slow delays
// after the last corner, then coarser.
LadderWave SolveLadder(const Line& k, int sections, double horizon, double stepsPerDelay = 20.0);

// The ladder's DC solution (its ends) with the sources at their values at time t.
std::vector<double> LadderDc(const Line& k, int sections, double t);

// The largest difference of two ladders' ends on their common grid, volts.
double LargestChange(const LadderWave& a, const LadderWave& b);

// How far the ladder of `sections` sections stands off its own DC at the end of the run,
// the largest of its ends, volts: where it is not far below the late bound, the run is too
// short for the line to settle.
double LadderOffDcAtStop(const Line& k, int sections);

// Ladders of 8, 16, ... sections until the waveforms change by less than `share` of the
// swing (LadderWave::Swing) between two of them, or the state would exceed `maxStates` (then converged is false
// and the finest is given).
LadderWave ConvergedLadder(const Line& k, double horizon, double share = 3e-3,
                           int maxStates = 1100);

// The time span the ladder covers for the line: its sources' corners and 60 delays of the
// slowest mode after them, longer where the terminated line settles slowly, within the run.
double LadderHorizon(const Line& k);

}  // namespace cplref
