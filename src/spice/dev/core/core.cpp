// Hysteretic core: branch curves, latch curves and the moves of the operating point.
#include "spice/precision.h"

#include "spice/dev/core/core.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// Follows a core's B-H point through hysteresis. MoveI turns a winding current into a field and
// MoveH carries the point there, choosing between a shifted branch, a latch curve and the
// magnetization curve from the stored direction, offset and latch state. Because the result
// depends on that history, trial moves must start from a saved copy. LobotomizeHistory has to run
// after the material constants are set and before the first move, since it derives K.
Real Core::Upper(Real h) const {
    return Bs * (h + Hc) / (std::fabs(h + Hc) + K) + muSat * h;
}

Real Core::Lower(Real h) const {
    return Bs * (h - Hc) / (std::fabs(h - Hc) + K) + muSat * h;
}

Real Core::dBdHupper(Real h) const {
    const Real d = std::fabs(h + Hc) + K;
    return Bs * K / (d * d) + muSat;
}

Real Core::dBdHlower(Real h) const {
    const Real d = std::fabs(h - Hc) + K;
    return Bs * K / (d * d) + muSat;
}

// For h < 0 this is the ascending branch raised by Br. Both pieces give 0 at h = 0, so the curve
// is continuous there.
Real Core::UpperBmag(Real h) const { return h < 0.0 ? Lower(h) + Br : Mag(h); }

Real Core::LowerBmag(Real h) const { return h > 0.0 ? Upper(h) - Br : Mag(h); }

// Slope of latchScale x UpperBmag + latchOffset; the constant offset drops out.
Real Core::dBlatchUpperdH(Real h) const {
    return latchScale * (h >= 0.0 ? dBdHmag(h) : dBdHlower(h));
}

Real Core::dBlatchLowerdH(Real h) const {
    return latchScale * (h <= 0.0 ? dBdHmag(h) : dBdHupper(h));
}

Real Core::InductanceFrom(Real mu_d) const {
    return N * N * A * mu_d / (mu_d * Lg * kCOREinvMu0 + Lm);
}

void Core::LobotomizeHistory() {
    // Must come first, since dBdHmag below uses K. This K makes Upper(0) equal Br: with Hc = 20,
    // Bs = 0.45 and Br = 0.15, K = 40 and Upper(0) = 0.45 x 20 / 60 = 0.15.
    K = Hc * (Bs / Br - 1.0);
    latchState = 0;
    direction = 0;
    onCurve = 0;
    latchScale = latchOffset = savedOffset = latchEnd = 0.0;
    B = H = I = offset = 0.0;
    dBdH = dBdHmag(0.0);
    inductance = InductanceFrom(dBdH);
    fluxPerTurn = 0.0;
}

void Core::FindLatchInfo() {
    // Keeps the offset of the trajectory being left; MoveH overwrites offset right after this call
    // and later clips the latch curve with the saved one.
    savedOffset = offset;
    const bool above = B > Mag(H);
    // Twice the distance to the nearer branch. Where the branches are this far apart, that branch
    // shifted through the present point meets Mag, and that field is latchEnd.
    const Real g = above ? 2.0 * (Upper(H) - B) : 2.0 * (B - Lower(H));
    auto f = [&](Real x) { return g - (Upper(x) - Lower(x)); };
    Real x = (above ? 0.333333333 : -0.333333333) * Hc;
    // The gap between the branches shrinks toward saturation; the bound keeps a target gap
    // of 0 or less (which no field reaches) from running away.
    for (int k = 0; k < 200 && f(x) < 0.0; k++) x *= 1.5;
    Real next = x;
    for (int step = 0; step < 100; step++) {
        const Real fx = f(x);
        if (fx == 0.0) {
            next = x;
            break;
        }
        const Real fp = dBdHlower(x) - dBdHupper(x);
        // The two slopes are equal at x = 0, which would divide by zero, so the search restarts at
        // a coercive field. The factor 0.98 shortens each Newton step slightly.
        next = fp == 0.0 ? (above ? Hc : -Hc) : x - 0.98 * fx / fp;
        if (std::fabs(x - next) < 1e-14 * Hc) break;
        x = next;
    }
    latchEnd = next;
    const Real Bm = Mag(latchEnd);
    const Real ref = above ? UpperBmag(H) : LowerBmag(H);
    // Scale and offset make the latch curve pass through both the present point and (latchEnd,
    // Bm). Equal reference values would divide by zero, so the scale is then 1.
    latchScale = Bm != ref ? (Bm - B) / (Bm - ref) : Real(1.0);
    latchOffset = B - latchScale * ref;
}

void Core::MoveH(Real h) {
    // An unchanged field must not count as a reversal, so direction and latch stay as they are.
    if (h == H) return;
    const Real U = Upper(h), Lw = Lower(h), Mid = (U + Lw) / 2.0;
    auto reversal = [&](Real d, bool outside) {
        // The two factors let d exceed Br by rounding error without starting a latch. The first
        // move from the origin has d = Br and so takes the plain offset.
        if (outside || (d > Br && 1.00000000000001 * Br - 0.99999999999999 * d < 0.0)) {
            FindLatchInfo();
            offset = d;
            return true;
        }
        offset = std::min(d, Br);
        return false;
    };
    if (h < H) {
        if (direction == -1 && onCurve) {
            B = Mid;
            dBdH = dBdHmag(h);
        } else {
            if (direction != -1) {
                // Example with Hc = 20, Bs = 0.45, Br = 0.15, muSat ignored: rising from the
                // origin to h = 40 gives B = Mid = 0.21. Falling back then has d = 0.27 - 0.21 =
                // 0.06, so at h = 0 B = 0.15 - 0.06 = 0.09.
                latchState = reversal(Upper(H) - B, H < 0.0) ? -1 : 0;
                onCurve = 0;
                direction = -1;
            }
            if (latchState != 0 && h > latchEnd) {
                const Real Bl = latchScale * LowerBmag(h) + latchOffset;
                const Real Blim = Lw + savedOffset;
                // The latch curve may not fall below the ascending trajectory the point came from.
                // State 2 is still nonzero, so the next falling move tries the latch curve again.
                if (Bl < Blim) {
                    B = Blim;
                    dBdH = dBdHlower(h);
                    latchState = 2;
                } else {
                    B = Bl;
                    dBdH = dBlatchLowerdH(h);
                    latchState = -1;
                }
                onCurve = 0;
            } else {
                latchState = 0;
                B = U - offset;
                // The point joins the magnetization curve only at h <= 0 and once the shifted
                // branch has dropped below it; it then stays there until the next reversal.
                if (h > 0.0 || B >= Mid) {
                    dBdH = dBdHupper(h);
                    onCurve = 0;
                } else {
                    B = Mid;
                    dBdH = dBdHmag(h);
                    onCurve = 1;
                }
            }
        }
    } else {
        if (direction == 1 && onCurve) {
            B = Mid;
            dBdH = dBdHmag(h);
        } else {
            if (direction != 1) {
                latchState = reversal(B - Lower(H), H > 0.0) ? 1 : 0;
                onCurve = 0;
                direction = 1;
            }
            if (latchState != 0 && h < latchEnd) {
                const Real Bl = latchScale * UpperBmag(h) + latchOffset;
                const Real Blim = U - savedOffset;
                if (Blim < Bl) {
                    B = Blim;
                    dBdH = dBdHupper(h);
                    latchState = 2;
                } else {
                    B = Bl;
                    dBdH = dBlatchUpperdH(h);
                    latchState = 1;
                }
                onCurve = 0;
            } else {
                latchState = 0;
                B = Lw + offset;
                if (h < 0.0 || B <= Mid) {
                    dBdH = dBdHlower(h);
                    onCurve = 0;
                } else {
                    B = Mid;
                    dBdH = dBdHmag(h);
                    onCurve = 1;
                }
            }
        }
    }
    H = h;
    fluxPerTurn = B * A;
    inductance = InductanceFrom(dBdH);
}

void Core::MoveI(Real i) {
    const Real NI = N * i;
    if (Lg == 0.0) {
        MoveH(NI / Lm);
    } else {
        // The gap takes B/mu0 x Lg of the ampere-turns: solve NI = H Lm + B Lg / mu0 with
        // B linearised at each trial point.
        const Real g = Lg * kCOREinvMu0;
        // Each trial restarts from this copy, because an overshoot followed by a step back would
        // otherwise be recorded as a reversal.
        const Core start = *this;
        Real h = (NI - (B - dBdH * H) * g) / (g * dBdH + Lm);
        for (int pass = 1; pass <= 101; pass++) {
            *this = start;
            MoveH(h);
            if (pass == 101) break;
            const Real hNew = (NI - (B - dBdH * H) * g) / (g * dBdH + Lm);
            // From pass 22 on, the next trial is averaged with the present field to damp
            // oscillation; pass 101 accepts whatever point was reached.
            const Real next = pass >= 22 ? (H + hNew) / 2.0 : hNew;
            // The extended build's field tolerance is ten times tighter.
            const Real tol = Build::kExtended ? 1e-15 : 1e-14;
            if (std::fabs(hNew - H) <= tol * std::fabs(next) + tol * Hc) break;
            h = next;
        }
    }
    // Set after the loop, since restoring the start copy also restores the old current.
    I = i;
    inductance = InductanceFrom(dBdH);
    fluxPerTurn = B * A;
}

void Core::IterateI(Real i, Real* L, Real* flux) {
    // Restoring this copy afterwards keeps trial currents from leaving minor loops behind.
    const Core saved = *this;
    MoveI(i);
    *L = inductance;
    *flux = N * fluxPerTurn;
    *this = saved;
}

}  // namespace SPICE_NS
