// Small-signal stamping pieces the semiconductor families share.
#pragma once

#include "spice/ckt/cktextern.h"
#include "spice/ckt/noisean.h"

#include <string>

namespace SPICE_NS {

// Adds g + jb to a complex matrix element (the imaginary part follows the real part).
inline void ACadd(Real* e, Real g, Real b = 0.0) {
    e[0] += g;
    e[1] += b;
}

// Registers the noise source named after the instance with the suffix appended.
inline void NOISEaddInstanceSource(sNdata* data, const char* instance, const char* suffix) {
    const std::string text = std::string(instance ? instance : "") + suffix;
    NOISEaddSourceName(data, IFnewUid(nullptr, text.c_str(), 32, nullptr));
}

// The matrix elements of a three-terminal FET with drain and source resistances: d, g, s
// are the outer nodes, dp and sp the internal drain and source.
struct sFETacElements {
    Real *dd, *gg, *ss, *dpdp, *spsp;
    Real *ddp, *gdp, *gsp, *ssp, *dpd, *dpg, *dpsp, *spg, *sps, *spdp;
};

// The small-signal values of one FET: series conductances, transconductance, output and
// gate conductances, and the gate susceptances (omega times the gate capacitances).
struct sFETacValues {
    Real gdpr, gspr, gm, gds, ggs, ggd, xgs, xgd;
};

// Stamps one FET of multiplicity M.
inline void FETacStamp(const sFETacElements& e, Real M, const sFETacValues& v) {
    ACadd(e.dd, M * v.gdpr);
    ACadd(e.gg, M * (v.ggd + v.ggs), M * (v.xgs + v.xgd));
    ACadd(e.ss, M * v.gspr);
    ACadd(e.dpdp, M * (v.gdpr + v.gds + v.ggd), M * v.xgd);
    ACadd(e.spsp, M * (v.gspr + v.gds + v.gm + v.ggs), M * v.xgs);
    ACadd(e.ddp, -M * v.gdpr);
    ACadd(e.gdp, -M * v.ggd, -M * v.xgd);
    ACadd(e.gsp, -M * v.ggs, -M * v.xgs);
    ACadd(e.ssp, -M * v.gspr);
    ACadd(e.dpd, -M * v.gdpr);
    ACadd(e.dpg, M * (v.gm - v.ggd), -M * v.xgd);
    ACadd(e.dpsp, -M * (v.gds + v.gm));
    ACadd(e.spg, -M * (v.ggs + v.gm), -M * v.xgs);
    ACadd(e.sps, -M * v.gspr);
    ACadd(e.spdp, -M * v.gds);
}

// Complex arithmetic on the AC solution, for the small-signal terminal-current queries.
inline sIFcomplex ACmul(Real g, Real b, sIFcomplex v) {
    return {g * v.real - b * v.imag, g * v.imag + b * v.real};
}

inline sIFcomplex ACdiff(const sCKTcircuit* ckt, int a, int b) {
    return {ckt->CKTrhsOld[a] - ckt->CKTrhsOld[b], ckt->CKTirhs[a] - ckt->CKTirhs[b]};
}

inline sIFcomplex ACsum(sIFcomplex a, sIFcomplex b) { return {a.real + b.real, a.imag + b.imag}; }

// Where a FET's small-signal values sit in its states, and its nodes.
struct sFETacQuery {
    int d, g, s, dp, sp;
    Real M;
    const Real* s0;  // the present states, from the instance's first
    int gm, gds, ggs, ggd, qgs, qgd;
};

// The complex drain current: through the drain resistance of conductance gSeries when
// there is one, else from the intrinsic conductances.
inline sIFcomplex FETcplxDrain(const sCKTcircuit* ckt, const sFETacQuery& q, bool series,
                               Real gSeries) {
    if (series) {
        const sIFcomplex v = ACdiff(ckt, q.d, q.dp);
        return {gSeries * v.real, gSeries * v.imag};
    }
    const Real w = ckt->CKTomega;
    sIFcomplex I = ACsum(ACmul(q.s0[q.gm], 0.0, ACdiff(ckt, q.g, q.sp)),
                         ACmul(q.s0[q.gds], 0.0, ACdiff(ckt, q.dp, q.sp)));
    I = ACsum(I, ACmul(q.s0[q.ggd], w * q.s0[q.qgd], ACdiff(ckt, q.dp, q.g)));
    return {q.M * I.real, q.M * I.imag};
}

// The complex source current, likewise.
inline sIFcomplex FETcplxSource(const sCKTcircuit* ckt, const sFETacQuery& q, bool series,
                                Real gSeries) {
    if (series) {
        const sIFcomplex v = ACdiff(ckt, q.s, q.sp);
        return {gSeries * v.real, gSeries * v.imag};
    }
    const Real w = ckt->CKTomega;
    sIFcomplex I = ACsum(ACmul(q.s0[q.gm], 0.0, ACdiff(ckt, q.sp, q.g)),
                         ACmul(q.s0[q.gds], 0.0, ACdiff(ckt, q.sp, q.dp)));
    I = ACsum(I, ACmul(q.s0[q.ggs], w * q.s0[q.qgs], ACdiff(ckt, q.sp, q.g)));
    return {q.M * I.real, q.M * I.imag};
}

}  // namespace SPICE_NS
