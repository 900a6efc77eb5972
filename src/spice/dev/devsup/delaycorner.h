// The corners of the waves that enter a delay line, and the breakpoints of their arrival.
//
// A wave that enters one end of a line leaves the other end a delay later, with its corners
// (its slope changes) intact. A transient step that straddles the instant a corner arrives
// interpolates across it and cuts it. So each line watches the waves that enter it: at every
// accepted point that lies on a breakpoint (where the corners of the sources, and those that
// the lines themselves deliver, fall), a wave whose slope changes there by more than a
// straddling step may cut sets a breakpoint one delay later, and keeps the corner's time so
// that its delayed interpolation does not reach across it.
//
// One DelayCornerWatch per entering wave, one DelayCorners list per line (or per group of
// waves that share one delay). All of it runs on the simulation thread, in the accept step.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

// The latest accepted point of one entering wave and the slopes that led to it.
struct DelayCornerWatch {
    Real time = 0.0;
    Real value = 0.0;
    Real slopeIn = 0.0;     // the slope from the point before to this one
    Real slopeBefore = 0.0; // the slope of the segment before that
    Real lastStep = 0.0;    // the length of the segment into this point; 0 at the start
    Real span = 0.0;        // from the start of the segment before to this point; 0 when
                            // that segment is unknown
    bool atBreak = false;   // the point lies on a breakpoint
    bool afterCorner = false; // the point before was a corner: no curvature across it
    bool started = false;
};

// The times of the corners still within reach of a line's delayed interpolation, oldest
// first (owned).
struct DelayCorners {
    Real* times = nullptr;
    int count = 0;
    int capacity = 0;
};

// True when the point just accepted lies on a breakpoint (call before the transient clears
// the breakpoints it has passed). The first point of a run, time 0, always does.
bool DelayCornerAtBreakpoint(const sCKTcircuit* ckt);

// After an accepted point: the wave's value there (`atBreak` from DelayCornerAtBreakpoint).
// When the previous point lay on a breakpoint and the wave's slope changed there (beyond
// what its curvature before it foretells) by more than a step straddling its arrival may cut (its weight against reltol times the wave's
// size plus `absTol`, the unit's floor), sets a breakpoint one `delay` after it, adds its
// time to `corners` (when given) and returns true. A point at or before the previous one
// (a new run starting) starts the watch afresh; its slope before is taken as nil (the
// operating point).
bool DelayCornerAccept(sCKTcircuit* ckt, DelayCornerWatch* w, DelayCorners* corners,
                       Real value, bool atBreak, Real delay, Real absTol);

// Whether a line's delay bounds the transient's maximum step: a delay of a millionth of the
// stop time or less does not (a run held to it would take more than a million steps). A delay
// within rounding of that share (a round delay for a round stop time) counts as that share,
// so that the last bits of the delay's arithmetic do not halve the steps of one build only.
inline bool DelayBoundsStep(Real delay, Real finalTime) {
    return delay > 1e-6 * finalTime * (1.0 + 1e-9);
}

// Forgets the watch (a new run).
inline void DelayCornerReset(DelayCornerWatch* w) { *w = DelayCornerWatch(); }

// Adds a corner time (later than the ones held; a time within `merge` of the last one is not
// added again).
void DelayCornerAdd(DelayCorners* c, Real time, Real merge);
// Drops the corners before `time`.
void DelayCornerPrune(DelayCorners* c, Real time);
// True when a corner lies strictly between lo and hi (lo < hi).
bool DelayCornerWithin(const DelayCorners* c, Real lo, Real hi);
// Empties and frees the list.
void DelayCornerFree(DelayCorners* c);

}  // namespace SPICE_NS
