// A load that only measures a point (another gmin, another solution) stamps that point and
// leaves every family as the iteration left it: the next load, the convergence test and the
// outputs read what they would have read without it.
#include "devcheck.h"

#include <cstring>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Parm;

struct Row {
    const char* label;
    int type;
    std::vector<const char*> nodes;
    std::vector<Parm> model;
    std::vector<Parm> instance;
    Bias at;        // the iteration's point
    Bias measured;  // the measuring load's point
};

void Build(DevBench& b, const Row& r) {
    sGENmodel* m = b.Model(r.type, "m");
    for (const Parm& p : r.model) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    sGENinstance* inst = CKTcrtElt(b.ckt, m, strdup("x1"));
    for (size_t k = 0; k < r.nodes.size(); k++) b.Bind(inst, int(k) + 1, r.nodes[k]);
    for (const Parm& p : r.instance) EXPECT_EQ(OK, DevBench::Set(inst, p.keyword, p.value)) << p.keyword;
    b.Setup();
}

// The bytes of every instance on the bench.
std::vector<unsigned char> Instances(const DevBench& b) {
    std::vector<unsigned char> bytes;
    for (int t = 0; t < DEVmaxnum; t++)
        for (sGENmodel* m = b.ckt->CKThead[t]; m; m = m->GENnextModel)
            for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance) {
                const auto* p = reinterpret_cast<const unsigned char*>(i);
                bytes.insert(bytes.end(), p, p + DEVices[t]->instanceSize);
            }
    return bytes;
}

// Element by element, each value's padding left out (an extended scalar's padding holds
// whatever its temporary held).
bool SameBits(const std::vector<Real>& a, const std::vector<Real>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!devcheck::SameBits(a[i], b[i])) return false;
    return true;
}

// Each family one step into a transient, loaded at the iteration's point, then (on the second
// bench only) once with the flag at another point and a thousand million times the gmin; then
// both benches load the next iterate and test convergence at the one after.
TEST(MeasuringLoad, LeavesEveryFamilyAsTheIterationLeftIt) {
    const std::vector<Row> rows = {
        {"diode", DEV_DIO, {"a", "0"}, {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 5e-9}}, {},
         {{"a", 0.6}}, {{"a", 0.65}}},
        {"bjt", DEV_BJT, {"c", "b", "0"},
         {{"is", 1e-16}, {"bf", 100}, {"vaf", 50}, {"cje", 1e-12}, {"cjc", 5e-13}, {"tf", 1e-10},
          {"rb", 10}, {"rc", 5}, {"re", 1}},
         {}, {{"c", 2.0}, {"b", 0.7}}, {{"c", 1.5}, {"b", 0.75}}},
        {"vbic", DEV_VBIC, {"c", "b", "0"},
         {{"is", 1e-16}, {"cje", 1e-12}, {"cjc", 5e-13}, {"tf", 1e-10}}, {},
         {{"c", 2.0}, {"b", 0.7}}, {{"c", 1.5}, {"b", 0.75}}},
        {"jfet", DEV_JFET, {"d", "g", "0"},
         {{"vto", -2}, {"beta", 1e-3}, {"cgs", 1e-12}, {"cgd", 1e-12}, {"alpha", 1e-3},
          {"vk", 1.0}},
         {}, {{"d", 3.0}, {"g", -0.5}}, {{"d", 2.5}, {"g", -0.2}}},
        {"mesfet", DEV_MES, {"d", "g", "0"}, {{"cgs", 1e-12}, {"cgd", 1e-12}, {"rs", 5}}, {},
         {{"d", 3.0}, {"g", -0.5}}, {{"d", 2.0}, {"g", 0.6}}},
        {"vdmos", DEV_VDMOS1, {"d", "g", "0"}, {{"vto", 2}, {"kp", 1}, {"cgdmax", 1e-10},
                                                {"cgdmin", 1e-11}, {"cgs", 1e-10}, {"rd", 0.1}},
         {}, {{"d", 5.0}, {"g", 3.0}}, {{"d", 4.0}, {"g", 3.5}}},
        {"mos level 1", DEV_MOS1, {"d", "g", "0", "0"},
         {{"vto", 0.7}, {"kp", 5e-5}, {"gamma", 0.4}, {"tox", 2e-8}, {"cbd", 1e-14}, {"rd", 10}},
         {{"w", 10e-6}, {"l", 2e-6}}, {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"mos level 2", DEV_MOS2, {"d", "g", "0", "0"},
         {{"vto", 0.7}, {"kp", 5e-5}, {"gamma", 0.4}, {"tox", 2e-8}, {"cbd", 1e-14}},
         {{"w", 10e-6}, {"l", 2e-6}}, {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"mos level 3", DEV_MOS3, {"d", "g", "0", "0"},
         {{"vto", 0.7}, {"kp", 5e-5}, {"gamma", 0.4}, {"tox", 2e-8}, {"cbd", 1e-14}},
         {{"w", 10e-6}, {"l", 2e-6}}, {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"mos level 6", DEV_MOS6, {"d", "g", "0", "0"}, {{"vto", 0.7}, {"cbd", 1e-14}},
         {{"w", 10e-6}, {"l", 2e-6}}, {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"capacitor with a voltage coefficient", DEV_CAP, {"a", "0"}, {{"vc1", 0.1}},
         {{"capacitance", 1e-12}}, {{"a", 1.0}}, {{"a", 1.2}}},
        {"ekv", DEV_EKV, {"d", "g", "0", "0"}, {}, {{"w", 10e-6}, {"l", 2e-6}},
         {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"bsim3", DEV_B3, {"d", "g", "0", "0"}, {}, {{"w", 10e-6}, {"l", 1e-6}},
         {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"bsim4", DEV_B4, {"d", "g", "0", "0"}, {}, {{"w", 10e-6}, {"l", 1e-6}},
         {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"bsim1", DEV_B1, {"d", "g", "0", "0"},
         {{"vfb", -0.9}, {"phi", 0.7}, {"k1", 1.0}, {"k2", 0.08}, {"muz", 600.0},
          {"mus", 580.0}, {"n0", 1.3}, {"tox", 0.025}, {"vdd", 5.0}, {"cgso", 2e-10}}, {{"w", 10e-6}, {"l", 1e-6}},
         {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"bsim2", DEV_B2, {"d", "g", "0", "0"}, {}, {{"w", 10e-6}, {"l", 1e-6}},
         {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"soi", DEV_B3SOI, {"d", "g", "0", "0"}, {}, {{"w", 10e-6}, {"l", 1e-6}},
         {{"d", 2.0}, {"g", 1.5}}, {{"d", 1.0}, {"g", 2.0}}},
        {"igbt", DEV_IGBT, {"c", "g", "0"}, {}, {}, {{"c", 2.0}, {"g", 5.0}},
         {{"c", 1.0}, {"g", 6.0}}},
        {"inductor", DEV_IND, {"a", "0"}, {}, {{"inductance", 1e-6}, {"rser", 1.0}},
         {{"a", 1.0}}, {{"a", 1.2}}},
        {"switch", DEV_SW, {"a", "0", "c", "0"}, {{"vt", 1.0}, {"vh", 0.2}}, {},
         {{"a", 1.0}, {"c", 0.5}}, {{"a", 1.2}, {"c", 1.5}}},
        {"smooth switch", DEV_SW2, {"a", "0", "c", "0"}, {{"vt", 1.0}, {"vh", 0.2}}, {},
         {{"a", 1.0}, {"c", 0.9}}, {{"a", 1.2}, {"c", 1.1}}},
        {"fnd", DEV_FND, {"a", "0"}, {}, {}, {{"a", 1.0}}, {{"a", 1.2}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // No index of an earlier bench (whose records the allocator may hand these again).
        QZforgetInstances();
        DevBench plain, measured;
        Build(plain, r);
        Build(measured, r);
        const std::vector<Real> at = devcheck::BiasVector(plain, {}, r.at);
        const std::vector<Real> other = devcheck::BiasVector(plain, {}, r.measured);
        std::vector<Real> next = at, after = at;
        for (size_t i = 1; i < at.size(); i++) {
            next[i] = 0.9 * at[i] + 0.1 * other[i];
            after[i] = 0.99 * at[i] + 0.01 * other[i];
        }
        for (DevBench* b : {&plain, &measured}) {
            devcheck::PrepareTransient(*b, at, 1e-9);
            devcheck::Evaluate(*b, at, MODETRAN | INITFLOAT);
        }
        // The measuring load, as the raised-gmin note makes it: its states are put back.
        const std::vector<unsigned char> before = Instances(measured);
        const std::vector<Real> states = measured.states[0];
        for (size_t i = 0; i < other.size(); i++) measured.rhsOld[i] = other[i];
        measured.ckt->CKTgmin = 1e-3;
        measured.ckt->CKTmeasureLoad = true;
        measured.Load();
        measured.ckt->CKTmeasureLoad = false;
        measured.ckt->CKTgmin = plain.ckt->CKTgmin;
        measured.states[0] = states;
        EXPECT_TRUE(before == Instances(measured)) << "the instance changed";
        // The next iterate loads and converges alike.
        const devcheck::Eval p = devcheck::Evaluate(plain, next, MODETRAN | INITFLOAT);
        const devcheck::Eval m = devcheck::Evaluate(measured, next, MODETRAN | INITFLOAT);
        EXPECT_TRUE(devcheck::AllFinite(p));
        EXPECT_TRUE(SameBits(p.rhs, m.rhs));
        for (size_t i = 0; i < p.G.size(); i++) EXPECT_TRUE(SameBits(p.G[i], m.G[i])) << "row " << i;
        EXPECT_TRUE(SameBits(plain.states[0], measured.states[0]));
        for (DevBench* b : {&plain, &measured}) {
            for (size_t i = 0; i < after.size(); i++) b->rhs[i] = after[i];
            b->ckt->CKTnoncon = 0;
            DEVices[r.type]->convTest(b->ckt->CKThead[r.type], b->ckt, &QZthreadState[0]);
        }
        EXPECT_EQ(plain.ckt->CKTnoncon, measured.ckt->CKTnoncon);
    }
}

}  // namespace
}  // namespace SPICE_NS
