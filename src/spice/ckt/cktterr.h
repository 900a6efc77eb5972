// The truncation estimate of CKTterr for a whole pass over a family's charge states: the
// order, the method's error constant, the tolerances and the sums of the step history are
// read once, and each state then costs only its own divided differences. The operations per
// state are CKTterr's, in its order, so the results are the same to the bit.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/dctran.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

namespace SPICE_NS {

struct sCKTterrPass {
    const Real* s0;
    const Real* s1;
    const Real* s2;
    const Real* s3;
    const sCKTcircuit* ckt;
    const Real* h;        // CKTdeltaOld
    Real reltol, abstol, chgtol, trtol, delta, factor;
    Real h01;             // h[1] + h[0]
    Real h12;             // h[2] + h[1]
    Real h012;            // h12 + h[0]
    int order;            // 1 .. 6, within the state vectors that exist
    bool gear;

    sCKTterrPass(const sCKTcircuit* c, Real rel, Real abs, Real chg)
        : s0(c->CKTstates[0]),
          s1(c->CKTstates[1]),
          s2(c->CKTstates[2]),
          s3(c->CKTstates[3]),
          ckt(c),
          h(c->CKTdeltaOld),
          reltol(rel),
          abstol(abs),
          chgtol(chg),
          trtol(c->CKTtrtol),
          delta(c->CKTdelta) {
        order = c->CKTorder;
        if (order < 1) order = 1;
        gear = c->CKTintegrateMethod == 2;
        const int maxOrder = gear ? 6 : 2;
        if (order > maxOrder) order = maxOrder;
        // The history reaches back order + 1 states; never past the vectors that exist.
        if (order + 1 >= kCKTmaxStates) order = kCKTmaxStates - 2;
        factor = gear ? GearErrorCoefficients[order - 1] : TrapErrorCoefficients[order - 1];
        h01 = h[1] + h[0];
        h12 = h[2] + h[1];
        h012 = h12 + h[0];
    }
    explicit sCKTterrPass(const sCKTcircuit* c)
        : sCKTterrPass(c, c->CKTreltol, c->CKTabstol, c->CKTchgtol) {}

    // The step charge state q allows before its root is taken (the allowed step itself at
    // order 1, its square at order 2, its order-th power above).
    [[gnu::always_inline]] Real Radicand(int q) const {
        const Real volttol =
            abstol + reltol * std::max(std::fabs(s0[q + 1]), std::fabs(s1[q + 1]));
        const Real chargetol =
            reltol * std::max({std::fabs(s0[q]), std::fabs(s1[q]), chgtol}) / delta;
        const Real tol = std::max(volttol, chargetol);
        Real divided;
        if (order == 1) {
            const Real x0 = s0[q], x1 = s1[q], x2 = s2[q];
            const Real d0 = (x0 - x1) / h[0], d1 = (x1 - x2) / h[1];
            divided = (d0 - d1) / h01;
        } else if (order == 2) {
            const Real x0 = s0[q], x1 = s1[q], x2 = s2[q], x3 = s3[q];
            const Real d0 = (x0 - x1) / h[0], d1 = (x1 - x2) / h[1], d2 = (x2 - x3) / h[2];
            const Real e0 = (d0 - d1) / h01, e1 = (d1 - d2) / h12;
            divided = (e0 - e1) / h012;
        } else {
            divided = HighOrderDifference(q);
        }
        return trtol * tol / std::max(abstol, factor * std::fabs(divided));
    }

    // The allowed step from its radicand.
    Real Root(Real del) const {
        if (order == 2) return std::sqrt(del);
        if (order > 2) return std::pow(del, Real(1.0) / Real(order));
        return del;
    }

    Real Allowed(int q) const { return Root(Radicand(q)); }

    // The divided difference of order + 1 above order 2 (cktterr.cpp).
    Real HighOrderDifference(int q) const;
};

// The smallest of the steps that a run of charge states allows, with the roots of the
// positive radicands taken once at the end: a root is monotonic, so the root of the least
// radicand is the least root. What is not positive (its root a signed zero or not a number)
// goes to the step at once, in the order of a state-by-state minimum. Finish ends the run.
//
// Where the processor divides four lanes at a time, states added one by one at order 1 or 2
// wait in a group of eight and are taken together, each lane with the operations of Radicand
// in its order (the same bits); what waits is taken before anything else reaches the step,
// so the states still reach it in their order.
class sCKTterrMinimum {
public:
    sCKTterrMinimum(const sCKTterrPass& pass, Real* step)
        : m_pass(pass), m_step(step), m_grouped(kGroups && pass.order <= 2) {}

    // CKTterr of charge state q.
    void Add(int q) {
        if (m_grouped) {
            m_waiting[m_count++] = q;
            if (m_count == kGroup) AddGroup();
            return;
        }
        AddRadicand(m_pass.Radicand(q));
    }
    // CKTterr of each of the count charge states first, first + 2, first + 4, ... (each
    // charge with its current, the pairs next to each other), in that order. A few states
    // join the waiting group here; longer runs go by whole vectors (AddLongPairs).
    void AddPairs(int first, size_t count) {
        if (m_grouped && count < 4) {
            for (size_t k = 0; k < count; k++, first += 2) {
                m_waiting[m_count++] = first;
                if (m_count == kGroup) AddGroup();
            }
            return;
        }
        AddLongPairs(first, count);
    }
    // CKTterrII of charge state q with its floor.
    void AddWithFloor(int q, Real floor) {
        TakeWaiting();
        *m_step = std::min(*m_step, std::max(m_pass.Allowed(q), floor));
    }
    // Lowers the step to the least root of the run; the run may go on afterwards.
    void Finish() {
        TakeWaiting();
        if (m_any) *m_step = std::min(*m_step, m_pass.Root(m_least));
        m_any = false;
    }

private:
    static constexpr int kGroup = 8;
    // Waiting states from which a group costs less than the states one by one.
    static constexpr int kFillFrom = 3;
    // Whether states are grouped at all: in the double build on a processor with four-lane
    // division (cktterr.cpp).
#if defined(__x86_64__) && !CORVENA_EXTENDED
    static const bool kGroups;
#else
    static constexpr bool kGroups = false;
#endif

    // Add of a radicand made already.
    void AddRadicand(Real r) {
        if (m_pass.order <= 2 && r > 0.0) {
            if (!m_any || r < m_least) m_least = r;
            m_any = true;
        } else {
            *m_step = std::min(*m_step, m_pass.Root(r));
        }
    }
    // The least positive radicand of several states, if any was positive (any).
    void AddLeast(bool any, Real low) {
        if (any && (!m_any || low < m_least)) m_least = low;
        m_any = m_any || any;
    }
    // AddPairs of a run that may fill vectors (cktterr.cpp).
    void AddLongPairs(int first, size_t count);
    // The full group of waiting states (cktterr.cpp).
    void AddGroup();
    // The states that wait: a few one by one, more as a group filled up with copies of the
    // last one (a minimum does not change when a value comes again right after itself).
    void TakeWaiting() {
        if (m_count >= kFillFrom) {
            for (int i = m_count; i < kGroup; i++) m_waiting[i] = m_waiting[m_count - 1];
            AddGroup();
            return;
        }
        for (int i = 0; i < m_count; i++) AddRadicand(m_pass.Radicand(m_waiting[i]));
        m_count = 0;
    }

    const sCKTterrPass& m_pass;
    Real* m_step;
    Real m_least = 0.0;
    bool m_any = false;
    const bool m_grouped;
    int m_count = 0;  // states waiting in m_waiting
    int m_waiting[kGroup];
};

}  // namespace SPICE_NS
