// The stamp targets of a four-terminal MOSFET with internal drain and source nodes, shared by
// the families whose instances bind them alike (BindMosElements): one bit per target, the
// targets in the ground row or column, and the thirteen pairs of additions the loads make.
#pragma once

#include "spice/precision.h"
#include "spice/dev/devsup/mtstate.h"

#include <cstdint>

namespace SPICE_NS {

// The matrix elements in the order BindMosElements binds them, and the right-hand-side
// entries of the gate, bulk, drain and source nodes (bits 22 to 27 are the MOSFET levels 1-3'
// gate and bulk resistors).
enum : uint32_t {
    MOSsDd = 1u << 0, MOSsGg = 1u << 1, MOSsSs = 1u << 2, MOSsBb = 1u << 3,
    MOSsDPdp = 1u << 4, MOSsSPsp = 1u << 5, MOSsDdp = 1u << 6, MOSsGb = 1u << 7,
    MOSsGdp = 1u << 8, MOSsGsp = 1u << 9, MOSsSsp = 1u << 10, MOSsBdp = 1u << 11,
    MOSsBsp = 1u << 12, MOSsDPsp = 1u << 13, MOSsDPd = 1u << 14, MOSsBg = 1u << 15,
    MOSsDPg = 1u << 16, MOSsSPg = 1u << 17, MOSsSPs = 1u << 18, MOSsDPb = 1u << 19,
    MOSsSPb = 1u << 20, MOSsSPdp = 1u << 21,
    MOSsRhsG = 1u << 28, MOSsRhsB = 1u << 29, MOSsRhsDP = 1u << 30, MOSsRhsSP = 1u << 31,
};

// The targets of h that are the matrix's trash element `trash` or rhs[0]: never part of the
// equations. A direct load leaves them out, so that a grounded source and bulk do not chain
// some twenty additions through one element.
template <class Instance>
uint32_t MosGroundStamps(const Instance* h, const Real* trash, int g, int b, int dp, int sp) {
    const Real* const targets[] = {
        h->DdPtr,  h->GgPtr,  h->SsPtr,  h->BbPtr,  h->DPdpPtr, h->SPspPtr, h->DdpPtr, h->GbPtr,
        h->GdpPtr, h->GspPtr, h->SspPtr, h->BdpPtr, h->BspPtr,  h->DPspPtr, h->DPdPtr, h->BgPtr,
        h->DPgPtr, h->SPgPtr, h->SPsPtr, h->DPbPtr, h->SPbPtr,  h->SPdpPtr};
    uint32_t bits = 0;
    for (int i = 0; i < 22; i++)
        if (targets[i] == trash) bits |= 1u << i;
    if (g == 0) bits |= MOSsRhsG;
    if (b == 0) bits |= MOSsRhsB;
    if (dp == 0) bits |= MOSsRhsDP;
    if (sp == 0) bits |= MOSsRhsSP;
    return bits;
}

// The values of one load's additions, a field per target.
struct sMosStamps {
    Real rhsG, rhsB, rhsDP, rhsSP;
    Real Dd, Gg, Ss, Bb, DPdp, SPsp, Ddp, Gb, Gdp, Gsp, Ssp, Bg, Bdp, Bsp, DPd, DPg, DPb, DPsp,
        SPg, SPs, SPb, SPdp;
};

// The additions of one load, in pairs in the loads' order: through the stamp cache, or
// (direct: on the simulation thread's slot while no other thread loads) each straight into
// its target, leaving out the targets in `ground`.
template <class Instance>
[[gnu::always_inline]] inline void MosStampPairs(sQZthreadState* ts, bool direct,
                                                 uint32_t ground, const Instance* h, Real* rhs,
                                                 int g, int b, int dp, int sp,
                                                 const sMosStamps& v) {
    const auto pair = [&](uint32_t ta, Real* a, Real va, uint32_t tb, Real* bb, Real vb)
        __attribute__((always_inline)) {
        if (!direct) {
            QZstamp(ts, a, bb, va, vb);
            return;
        }
        if (!(ground & ta)) *a += va;
        if (!(ground & tb)) *bb += vb;
    };
    pair(MOSsRhsG, &rhs[g], v.rhsG, MOSsRhsB, &rhs[b], v.rhsB);
    pair(MOSsRhsDP, &rhs[dp], v.rhsDP, MOSsRhsSP, &rhs[sp], v.rhsSP);
    pair(MOSsDd, h->DdPtr, v.Dd, MOSsGg, h->GgPtr, v.Gg);
    pair(MOSsSs, h->SsPtr, v.Ss, MOSsBb, h->BbPtr, v.Bb);
    pair(MOSsDPdp, h->DPdpPtr, v.DPdp, MOSsSPsp, h->SPspPtr, v.SPsp);
    pair(MOSsDdp, h->DdpPtr, v.Ddp, MOSsGb, h->GbPtr, v.Gb);
    pair(MOSsGdp, h->GdpPtr, v.Gdp, MOSsGsp, h->GspPtr, v.Gsp);
    pair(MOSsSsp, h->SspPtr, v.Ssp, MOSsBg, h->BgPtr, v.Bg);
    pair(MOSsBdp, h->BdpPtr, v.Bdp, MOSsBsp, h->BspPtr, v.Bsp);
    pair(MOSsDPd, h->DPdPtr, v.DPd, MOSsDPg, h->DPgPtr, v.DPg);
    pair(MOSsDPb, h->DPbPtr, v.DPb, MOSsDPsp, h->DPspPtr, v.DPsp);
    pair(MOSsSPg, h->SPgPtr, v.SPg, MOSsSPs, h->SPsPtr, v.SPs);
    pair(MOSsSPb, h->SPbPtr, v.SPb, MOSsSPdp, h->SPdpPtr, v.SPdp);
}

}  // namespace SPICE_NS
