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

}  // namespace SPICE_NS
