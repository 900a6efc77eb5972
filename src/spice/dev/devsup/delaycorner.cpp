// The corners of the waves that enter a delay line, and the breakpoints of their arrival.
#include "spice/precision.h"

#include "spice/dev/devsup/delaycorner.h"

#include "foundation/miscutil.h"
#include "spice/dev/devsup/devext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

// A corner is kept when the error of a step straddling its arrival could exceed this share
// of the circuit's tolerance of the wave.
constexpr Real kCornerShare = 0.1;

}  // namespace

bool DelayCornerAtBreakpoint(const sCKTcircuit* ckt) {
    const Real t = ckt->CKTtime;
    if (t <= 0.0) return true;
    // The transient ends a step on a breakpoint or a corner's arrival exactly; it clears
    // them after the point's accept.
    if (ckt->CKTarrivalSize > 0 && std::fabs(t - ckt->CKTarrivals[0]) <= ckt->CKTdelmin)
        return true;
    if (!ckt->CKTbreaks || ckt->CKTbreakSize < 1) return false;
    return std::fabs(t - ckt->CKTbreaks[0]) <= ckt->CKTdelmin;
}

bool DelayCornerAccept(sCKTcircuit* ckt, DelayCornerWatch* w, DelayCorners* corners,
                       Real value, bool atBreak, Real delay, Real absTol) {
    const Real now = ckt->CKTtime;
    if (!w->started || now <= w->time) {
        // A run starts from its operating point: the wave was constant before.
        *w = DelayCornerWatch();
        w->started = true;
        w->time = now;
        w->value = value;
        w->atBreak = atBreak;
        return false;
    }
    const Real step = now - w->time;
    const Real slopeOut = (value - w->value) / step;
    bool corner = false;
    if (w->atBreak) {
        // The slope the wave would have kept without a corner: its slope into the point,
        // bent by the curvature of the two segments before it when neither end of them was
        // a corner.
        Real expected = w->slopeIn;
        if (w->span > 0.0 && !w->afterCorner) {
            // Each chord's slope is the wave's at the chord's middle.
            const Real curvature = (w->slopeIn - w->slopeBefore) / (0.5 * w->span);
            expected += curvature * 0.5 * (w->lastStep + step);
        }
        const Real change = std::fabs(slopeOut - expected);
        const Real reach = std::min(delay, ckt->CKTmaxStep);
        const Real size = std::max(std::fabs(value), std::fabs(w->value));
        corner = change * reach * 0.25 > kCornerShare * (ckt->CKTreltol * size + absTol);
        if (corner) {
            // A delay shorter than the step has arrived already.
            const Real arrival = w->time + delay;
            if (arrival > now) CKTsetArrival(ckt, arrival);
            if (corners) DelayCornerAdd(corners, w->time, 0.0);
        }
    }
    w->slopeBefore = w->slopeIn;
    w->span = w->lastStep > 0.0 ? w->lastStep + step : 0.0;
    w->lastStep = step;
    w->slopeIn = slopeOut;
    w->afterCorner = corner;
    w->time = now;
    w->value = value;
    w->atBreak = atBreak;
    return corner;
}

void DelayCornerAdd(DelayCorners* c, Real time, Real merge) {
    if (c->count > 0 && time - c->times[c->count - 1] <= merge) return;
    if (c->count >= c->capacity) {
        c->capacity = std::max(8, 2 * c->capacity);
        c->times = static_cast<Real*>(trealloc(c->times, sizeof(Real) * size_t(c->capacity)));
    }
    c->times[c->count++] = time;
}

void DelayCornerPrune(DelayCorners* c, Real time) {
    int drop = 0;
    while (drop < c->count && c->times[drop] < time) drop++;
    if (drop == 0) return;
    std::memmove(c->times, c->times + drop, sizeof(Real) * size_t(c->count - drop));
    c->count -= drop;
}

bool DelayCornerWithin(const DelayCorners* c, Real lo, Real hi) {
    const Real* begin = c->times;
    const Real* end = begin + c->count;
    const Real* p = std::upper_bound(begin, end, lo);
    return p != end && *p < hi;
}

void DelayCornerFree(DelayCorners* c) {
    std::free(c->times);
    *c = DelayCorners();
}

}  // namespace SPICE_NS
