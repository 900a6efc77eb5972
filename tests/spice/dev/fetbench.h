// Test-bench helpers the three-terminal FETs (JFET, MESFET) share: instances on drain, gate
// and source, internal nodes placed just inside their terminals, and biases off ground.
#pragma once

#include "devcheck.h"

#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS::fetbench {

using devcheck::Parm;

// An instance of model m on d, g, s with the given instance parameters.
template <class Inst>
Inst* FetInst(DevBench& b, sGENmodel* m, const char* name, const std::vector<Parm>& parms = {},
              const char* d = "d", const char* g = "g", const char* s = "s") {
    sGENinstance* inst = b.Inst(m, name, d, g);
    const int ns = b.Node(s);
    for (sCKTnode* n = b.ckt->CKTnodes; n; n = n->next)
        if (n->number == ns) CKTbindNode(inst, 3, n, nullptr);
    for (const Parm& p : parms) EXPECT_EQ(OK, DevBench::Set(inst, p.keyword, p.value)) << p.keyword;
    return static_cast<Inst*>(inst);
}

// Internal drain and source nodes a little inside their terminals.
template <class Inst, int Inst::*DrainPrime, int Inst::*SourcePrime>
void FetInternals(DevBench& b, int type, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[type]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* f = static_cast<Inst*>(gi);
            const Real vd = x[size_t(f->drain())], vs = x[size_t(f->source())];
            if (f->*DrainPrime != f->drain()) x[size_t(f->*DrainPrime)] = vd - 0.01 * (vd - vs);
            if (f->*SourcePrime != f->source()) x[size_t(f->*SourcePrime)] = vs + 0.01 * (vd - vs);
        }
}

// Drain and gate against the source, no terminal on ground.
inline devcheck::Bias At(Real vds, Real vgs) {
    return {{"d", 0.5 + vds}, {"g", 0.5 + vgs}, {"s", 0.5}};
}

// The AC load against the slopes of the DC currents and charges for every fixture at every
// (vds, vgs) point (mirrored for a p-channel fixture, whose label starts "p-"), at the bench's
// three temperatures.
inline void CheckSmallSignal(const std::vector<devcheck::Fixture>& fixtures,
                             const std::vector<std::pair<Real, Real>>& points, double rel) {
    for (const devcheck::Fixture& fx : fixtures)
        for (auto [vds, vgs] : points) {
            const Real sign = fx.label.rfind("p-", 0) == 0 ? -1.0 : 1.0;
            devcheck::CheckAcAtTemperatures(fx, At(sign * vds, sign * vgs),
                                            fx.label + " at vds=" + std::to_string(vds) +
                                                " vgs=" + std::to_string(vgs),
                                            rel);
        }
}

}  // namespace SPICE_NS::fetbench
