// The device-bench fixtures and checks both BSIM families' tests share: a model of the family
// with its channel flag and parameters, instances on the nodes d, g, s, b with their series
// nodes, biases by (vds, vgs, vbs) above a common 1 V, the p-channel mirror with the threaded
// load, and the start values of junction initialisation.
#pragma once

#include "devcheck.h"

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/bsim1/b1dual.h"

#include <cstring>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace bsimbench {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

// A family: its device type and the names of its n- and p-channel test models.
struct Family {
    int type;
    const char* nName;
    const char* pName;
};

inline sGENmodel* Model(DevBench& b, const Family& f, bool p, const std::vector<Parm>& parms,
                        const char* name = nullptr) {
    sGENmodel* m = b.Model(f.type, name ? name : p ? f.pName : f.nName);
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, DEVices[f.type]->mParam(DevBench::Id(f.type, p ? "pmos" : "nmos", true), &flag,
                                          m));
    for (const Parm& q : parms) EXPECT_EQ(OK, DevBench::SetModel(m, q.keyword, q.value)) << q.keyword;
    return m;
}

template <class Instance>
Instance* Inst(DevBench& b, sGENmodel* m, const std::string& name, const std::vector<Parm>& parms) {
    sGENinstance* h = b.InstOn(m, name.c_str(), {"d", "g", "s", "b"});
    for (const Parm& q : parms) EXPECT_EQ(OK, DevBench::Set(h, q.keyword, q.value)) << q.keyword;
    return static_cast<Instance*>(h);
}

template <class Instance>
Fixture MakeFixture(const Family& f, const std::string& label, bool p,
                    const std::vector<Parm>& model, const std::vector<Parm>& inst, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = Model(b, f, p, model);
                for (int c = 0; c < copies; c++) Inst<Instance>(b, m, "m" + std::to_string(c), inst);
            },
            [type = f.type](DevBench& b, std::vector<Real>& x) {
                devcheck::SeriesNodes<Instance>(b, type, x);
            }};
}

// A family's makers: its models, instances and fixtures.
template <class Instance>
struct Kit {
    Family family;

    sGENmodel* Model(DevBench& b, bool p, const std::vector<Parm>& parms,
                     const char* name = nullptr) const {
        return bsimbench::Model(b, family, p, parms, name);
    }
    Instance* Inst(DevBench& b, sGENmodel* m, const std::string& name,
                   const std::vector<Parm>& parms) const {
        return bsimbench::Inst<Instance>(b, m, name, parms);
    }
    Fixture Make(const std::string& label, bool p, const std::vector<Parm>& model,
                 const std::vector<Parm>& inst, int copies = 1) const {
        return MakeFixture<Instance>(family, label, p, model, inst, copies);
    }
};

inline Bias At(Real vds, Real vgs, Real vbs) {
    return {{"d", 1.0 + vds}, {"g", 1.0 + vgs}, {"s", 1.0}, {"b", 1.0 + vbs}};
}

// The p-channel card at the mirrored biases carries the opposite currents (DC and the
// transient's operating point); forty devices load alike on one and on eight threads.
template <class Instance>
void CheckMirrorAndThreads(const Kit<Instance>& k, const std::vector<Parm>& card,
                           const std::vector<Parm>& geometry, const std::vector<Bias>& biases) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    const Fixture fn = k.Make("n", false, card, geometry), fp = k.Make("p", true, card, geometry);
    for (const Bias& bias : biases) {
        devcheck::CheckMirror(fn, fp, bias, nodes, MODEDCOP | INITFLOAT);
        devcheck::CheckMirror(fn, fp, bias, nodes, MODETRANOP | INITFLOAT);
    }
    const Fixture many = k.Make("forty", false, devcheck::With(card, {{"rsh", 5.0}}), geometry, 40);
    devcheck::CheckThreads(many, At(2.0, 3.0, -0.5), MODEDCOP | INITFLOAT);
    devcheck::CheckThreads(many, At(2.0, 3.0, -0.5), MODETRAN | INITFLOAT);
}

// The direct load leaves the targets on ground out and stamps what the stamp cache stamps
// (devcheck::CheckDirectLoadLeavesGroundOut); series resistances from the sheet resistance.
template <class Instance>
void CheckDirectLoad(const Kit<Instance>& k, const std::vector<Parm>& card,
                     const std::vector<Parm>& geometry) {
    devcheck::CheckDirectLoadLeavesGroundOut<Instance>(
        k.family.type, [&](bool p, bool series, const devcheck::MosWiring& w) {
            const std::vector<Parm> model = series ? devcheck::With(card, {{"rsh", 5.0}}) : card;
            const std::vector<Parm> inst =
                series ? devcheck::With(geometry, {{"nrd", 2.0}, {"nrs", 1.5}}) : geometry;
            return Fixture{"bsim",
                           [=, family = k.family](DevBench& b) {
                               devcheck::MosTrio(b, Model(b, family, p, model), w, inst);
                           },
                           [type = k.family.type](DevBench& b, std::vector<Real>& x) {
                               devcheck::SeriesNodes<Instance>(b, type, x);
                           }};
        });
}

// Junction initialisation starts at vbs = -1, vgs = type vt0, vds = 0; with initial
// conditions outside a DC or transient run zero stays zero; an off device starts at zero.
template <class Instance>
void CheckJunctionStart(const Kit<Instance>& k, const std::vector<Parm>& card,
                        const std::vector<Parm>& geometry) {
    for (bool p : {false, true}) {
        DevBench b;
        sGENmodel* m = k.Model(b, p, card);
        Instance* h = k.Inst(b, m, "m1", geometry);
        Instance* o = k.Inst(b, m, "m2", geometry);
        o->flags |= B1_OFF;
        b.Setup();
        b.ckt->CKTmode = MODEDCOP | INITJCT;
        b.Load();
        const Real* s0 = b.ckt->CKTstates[0] + h->GENstate;
        EXPECT_EQ(-1.0, s0[B1vbs]);
        EXPECT_EQ(p ? -h->vt0 : h->vt0, s0[B1vgs]);
        EXPECT_EQ(0.0, s0[B1vds]);
        EXPECT_EQ(0.0, b.ckt->CKTstates[0][o->GENstate + B1vgs]);
        b.ckt->CKTmode = MODEUIC | INITJCT;
        b.Load();
        EXPECT_EQ(0.0, s0[B1vbs]);
        EXPECT_EQ(0.0, s0[B1vgs]);
    }
}

// The evaluation this processor runs (`fast`, its AVX2 build where it has one) gives the
// baseline build's results to the bit over a grid of terminal biases: both orientations (a
// negative vds evaluates the reversed device at (-vds, vbd, vgd), as the load does), the
// regions of the current and of the charges, a forward bulk and a drain beyond the fit's
// range, with and without charges. A fused multiply-add or a reordered sum would change the
// last bits of some of them.
template <class Instance, class Model, class Eval>
void CheckAvx2EvaluationIsTheBaseline(const Instance* h, const Model* m, Eval fast, Eval baseline) {
    int compared = 0;
    for (Real vds : {-6.0, -3.0, -1.0, -0.3, -0.02, 0.0, 0.02, 0.3, 1.0, 3.0, 6.0, 11.0})
        for (int step = 0; step <= 56; step++)
            for (Real vbs : {-3.0, -1.0, 0.0, 0.3})
                for (bool charges : {false, true}) {
                    const Real vgs = -1.0 + 0.125 * step;
                    const bool forward = vds >= 0.0;
                    const Real d = forward ? vds : -vds, b = forward ? vbs : vbs - vds,
                               g = forward ? vgs : vgs - vds;
                    const sB1eval x = fast(d, b, g, h, m, charges);
                    const sB1eval y = baseline(d, b, g, h, m, charges);
                    EXPECT_TRUE(devcheck::SameBits(x, y))
                        << vds << " " << vgs << " " << vbs << " " << charges;
                    compared++;
                }
    EXPECT_EQ(compared, 12 * 57 * 4 * 2);
}

}  // namespace bsimbench
}  // namespace SPICE_NS
