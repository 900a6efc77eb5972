// The exact response of the distributed line in its circuit: the line's exact 2n-port at
// complex frequency s = c + j w (its admittance from the chain matrix of a short piece,
// joined by doubling, so that no long or lossy line overflows), the terminations and the
// Laplace transforms of the piecewise-linear sources, and the waveform from a damped inverse
// FFT: x(t) = e^(c t) / T sum_k X(c + j k 2 pi / T) e^(j k 2 pi t / T) over a period T well
// beyond the span, whose wrapped-round tail is damped by e^(-c T). Independent of the
// simulator and of the ladder: no time step, no sections.
#pragma once

#include "reference.h"

namespace cplref {

// The ends' waveforms over [0, horizon] on a grid fine enough for cubic interpolation of
// the sources' fastest edges (LadderWave::At; `sections` is 0). `resolution` is the number
// of grid intervals the shortest span between corners (or the fastest delay, if shorter) is
// resolved by; the spectrum is cut where its terms fall below the grid's reach.
LadderWave ExactWave(const Line& k, double horizon, double resolution = 400.0);

}  // namespace cplref
