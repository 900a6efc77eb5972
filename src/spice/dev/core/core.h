// Magnetic core of a nonlinear inductor: hysteresis with a descending and an ascending
// branch curve, minor loops formed by shifting a branch by an offset, and latch curves that
// carry a reversal inside the loop back to the magnetization curve.
//
// SI throughout: H in A/m, B in tesla, lengths in metres, areas in square metres. The core
// knows nothing of the circuit; its inductor writes A, Lm, Lg, N and mu_sat while parsing
// and Hc, Bs, Br at setup and temperature. Zero-filled with its inductor.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

constexpr Real kCOREmu0 = 1.2566370614359173e-6;     // H/m
constexpr Real kCOREinvMu0 = 795774.7154594767;      // m/H

class Core {
public:
    // Forgets all history and puts the operating point at the origin.
    void LobotomizeHistory();
    // Moves the operating point to field h.
    void MoveH(Real h);
    // Computes the latch curve for a reversal at the present point.
    void FindLatchInfo();
    // Moves to the point set by the winding current i (amperes).
    void MoveI(Real i);
    // MoveI on a copy: the incremental inductance (H) and the flux linkage N x B x A (Wb)
    // at current i; the core itself is left as it was.
    void IterateI(Real i, Real* inductance, Real* flux);

    // The curves and their slopes.
    Real Upper(Real h) const;  // descending branch U(h)
    Real Lower(Real h) const;  // ascending branch L(h)
    Real Mag(Real h) const { return (Upper(h) + Lower(h)) / 2.0; }
    Real dBdHupper(Real h) const;
    Real dBdHlower(Real h) const;
    Real dBdHmag(Real h) const { return (dBdHupper(h) + dBdHlower(h)) / 2.0; }
    Real UpperBmag(Real h) const;
    Real LowerBmag(Real h) const;
    Real dBlatchUpperdH(Real h) const;
    Real dBlatchLowerdH(Real h) const;
    // N^2 A mu_d / (mu_d Lg / mu0 + Lm).
    Real InductanceFrom(Real mu_d) const;

    Real latchScale;   // s
    Real latchOffset;  // b
    Real savedOffset;  // branch offset in force when the latch was computed
    Real latchEnd;     // H*: where the latch curve meets the magnetization curve
    int latchState;    // 0 none, 1 latched rising, -1 latched falling, 2 clipped to the branch
    int direction;     // 1 rising, -1 falling, 0 not moved yet
    unsigned char onCurve;  // B follows the magnetization curve
    Real B;
    Real H;
    Real I;            // the last current given to MoveI
    Real offset;       // d: distance of the trajectory from its branch
    Real dBdH;         // incremental permeability at the present point
    Real inductance;   // incremental inductance at the present point
    Real fluxPerTurn;  // B x A
    Real Hc, Bs, Br;
    Real A;
    Real Lm;
    Real Lg;           // 0: no gap
    Real N;
    Real K;            // Hc (Bs/Br - 1)
    Real muSat;        // "relmusat" (at least 1) x mu0
};

}  // namespace SPICE_NS
