// The device-evaluation load: every family through its descriptor with the stamp caches
// flushed, and the .nodeset and .ic rows of the operating-point modes.
#include "ni_fixture.h"

#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/spice/profiling.h"

#include <cmath>
#include <string>
#include <vector>

namespace nitest {
namespace {

using Load = NiCircuit;

Real Value(MatrixFrame* m, int r, int c) {
    MatrixElement* e = SMPfindElt(m, r, c, 0);
    return e ? e->Real : Real(-999.0);
}

TEST_F(Load, EveryInstanceStampsOnceWhateverTheThreadBudget) {
    // Three threaded-family instances in parallel and a resistor; the thread budget asks for
    // more slots than run, which must not leave instances out.
    Resistor("r1", "a", "0", 1e3);
    Diode("d1", "a", "0");
    Diode("d2", "a", "0");
    Diode("d3", "a", "0");
    Build();
    const int savedThreads = Nthreads;
    Nthreads = 4;
    NloadThreads = 4;
    const int a = Eq("a");
    ckt->CKTrhsOld[a] = 0.5;
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    CKTload(ckt);
    Nthreads = savedThreads;

    const Real e = std::exp(Real(0.5) / kTDvt);
    const Real gd = kTDis / kTDvt * e;
    const Real ieq = kTDis * (e - 1.0) - gd * 0.5;
    EXPECT_NEAR(double(1e-3 + 3 * gd), double(Value(ckt->CKTmatrix, a, a)), 1e-15);
    EXPECT_NEAR(double(-3 * ieq), double(ckt->CKTrhs[a]), 1e-15);
    for (int i = 0; i < NQZthreadStates; i++) EXPECT_EQ(0, QZthreadState[i].fill) << i;

    // A second load starts from a cleared matrix and right-hand side.
    CKTload(ckt);
    EXPECT_NEAR(double(1e-3 + 3 * gd), double(Value(ckt->CKTmatrix, a, a)), 1e-15);
    EXPECT_NEAR(double(-3 * ieq), double(ckt->CKTrhs[a]), 1e-15);
}

TEST_F(Load, NodesetAndIcRowsInTheDcModes) {
    // "in" carries the source's branch entry and gets the 1e10 diagonal; "out" has only node
    // voltages in its row and gets a unit diagonal.
    auto* v1 = static_cast<sVSRCinstance*>(VSource("v1", "in", "0", 1.0));
    Resistor("r1", "in", "out", 1e3);
    Resistor("r2", "out", "0", 1e3);
    CKTaddNodeSet(ckt, "in", 0.8);
    CKTaddNodeSet(ckt, "out", 0.3);
    CKTaddIC(ckt, "out", 0.2);
    Build();
    CKTic(ckt);
    const int in = Eq("in"), out = Eq("out"), br = v1->VSRCbranch;
    MatrixFrame* m = ckt->CKTmatrix;

    struct Case {
        const char* what;
        long mode;
        Real outValue;  // the value forced on "out"; 0 = nothing forced
        bool inForced;
    };
    const Case cases[] = {
        {"operating point, init junction", MODEDCOP | INITJCT, 0.3, true},
        {"operating point, init fix", MODEDCOP | INITFIX, 0.3, true},
        {"operating point, init float", MODEDCOP | INITFLOAT, 0.0, false},
        {"transient operating point, float: .ic", MODETRANOP | INITFLOAT, 0.2, false},
        {"transient operating point with uic", MODETRANOP | MODEUIC | INITFLOAT, 0.0, false},
        {"transient", MODETRAN | INITFLOAT, 0.0, false},
    };
    ckt->CKTsrcFact = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ckt->CKTmode = c.mode;
        CKTload(ckt);
        if (c.inForced) {
            EXPECT_EQ(1e10, Value(m, in, in));
            EXPECT_EQ(double(0.8 * 1e10 * 0.5), double(ckt->CKTrhs[in]));
            EXPECT_EQ(0.0, Value(m, in, out));
            EXPECT_EQ(1.0, Value(m, in, br));  // the branch entry stays
        } else {
            EXPECT_EQ(1e-3, double(Value(m, in, in)));
            EXPECT_EQ(-1e-3, double(Value(m, in, out)));
        }
        if (c.outValue != 0.0) {
            EXPECT_EQ(1.0, Value(m, out, out));
            EXPECT_EQ(c.outValue * 0.5, ckt->CKTrhs[out]);
            EXPECT_EQ(0.0, Value(m, out, in));
        } else {
            // The .ic's norton (500 S) is there in both operating-point modes.
            const Real norton = (c.mode & (MODEDCOP | MODETRANOP)) ? 500.0 : 0.0;
            EXPECT_DOUBLE_EQ(2e-3 + norton, Value(m, out, out));
            EXPECT_EQ(-1e-3, double(Value(m, out, in)));
        }
    }
}

TEST_F(Load, OneThreadSwitchesTheLoadProfileOff) {
    Resistor("r1", "a", "0", 1e3);
    Build();
    LoadProfile.state = 1;
    const int saved = Nthreads;
    Nthreads = 1;
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    CKTload(ckt);
    EXPECT_EQ(0, LoadProfile.state);
    EXPECT_EQ(1, NloadThreads);
    Nthreads = saved;
}

TEST_F(Load, KeptResistorSumsMatchTheResistorLoadBitForBit) {
    // Three resistors share the elements of a and b, so the sums depend on the order of the
    // additions; the diode adds after them.
    auto* r1 = static_cast<sRESinstance*>(Resistor("r1", "a", "b", 3.0));
    Resistor("r2", "a", "b", 7.0);
    Resistor("r3", "a", "b", 11.0);
    Resistor("r4", "b", "0", 13.0);
    Resistor("r5", "c", "0", 17.0);
    Diode("d1", "a", "0");
    Build();
    const int a = Eq("a"), b = Eq("b"), c = Eq("c");
    MatrixFrame* m = ckt->CKTmatrix;
    m->Complex = 0;  // as the Newton iteration sets it
    ckt->CKTrhsOld[a] = 0.5;
    ckt->CKTmode = MODETRAN | INITFLOAT;
    const Real gd = kTDis / kTDvt * std::exp(Real(0.5) / kTDvt);

    // Scribbles over every element, as a factorisation does, then loads.
    auto loadOverScribbles = [&] {
        for (int c = 1; c <= m->Size; c++)
            for (MatrixElement* e = m->FirstInCol[c]; e; e = e->NextInCol) e->Real = 42.0;
        CKTload(ckt);
    };
    // The values of a load that stamped every resistor, near what the conductances give.
    struct Sums {
        Real aa, ab, ba, bb;
    };
    auto sums = [&] { return Sums{Value(m, a, a), Value(m, a, b), Value(m, b, a), Value(m, b, b)}; };
    auto expectNear = [&](const Sums& s, Real g1) {
        const Real g = g1 + Real(1.0) / Real(7.0) + Real(1.0) / Real(11.0);
        EXPECT_NEAR(double(g + gd), double(s.aa), 1e-12);
        EXPECT_NEAR(double(-g), double(s.ab), 1e-12);
        EXPECT_NEAR(double(g + Real(1.0) / Real(13.0)), double(s.bb), 1e-12);
    };
    auto expectSums = [&](const Sums& want, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(want.aa, Value(m, a, a));
        EXPECT_EQ(want.ab, Value(m, a, b));
        EXPECT_EQ(want.ba, Value(m, b, a));
        EXPECT_EQ(want.bb, Value(m, b, b));
    };
    CKTload(ckt);
    const Sums first = sums();
    expectNear(first, Real(1.0) / Real(3.0));
    loadOverScribbles();
    expectSums(first, "kept sums");
    loadOverScribbles();
    expectSums(first, "kept sums again");

    // A changed resistor is loaded afresh.
    r1->RESconduct = Real(1.0) / Real(5.0);
    RESchanged();
    loadOverScribbles();
    const Sums changed = sums();
    expectNear(changed, Real(1.0) / Real(5.0));
    loadOverScribbles();
    expectSums(changed, "kept after a change");

    // An element made after the sums were kept is cleared to zero with the others.
    ASSERT_EQ(nullptr, SMPfindElt(m, a, c, 0));
    Real* fresh = spGetElement(m, a, c);
    ASSERT_NE(nullptr, fresh);
    loadOverScribbles();
    expectSums(changed, "after the matrix grew");
    EXPECT_EQ(0.0, *fresh);
    EXPECT_EQ(Real(1.0) / Real(17.0), Value(m, c, c));
}

TEST_F(Load, KeptSumsOfResistorsAmongManyOtherElementsLeaveTheOthersZero) {
    // Nodes joined by resistors in a ring, and every other element of their rows made too
    // (as the fill-ins of a mesh are), more than a megabyte of them: the resistors reach few
    // of the elements, so only theirs are kept, and each load must clear all the others.
    constexpr int kNodes = 400;
    std::vector<std::string> names;
    for (int i = 0; i < kNodes; i++) names.push_back("n" + std::to_string(i));
    for (int i = 0; i < kNodes; i++)
        Resistor(("r" + names[size_t(i)]).c_str(), names[size_t(i)].c_str(),
                 names[size_t((i + 1) % kNodes)].c_str(), Real(100.0 + 7 * i));
    Resistor("rg", "n3", "0", 50.0);
    Build();
    MatrixFrame* m = ckt->CKTmatrix;
    m->Complex = 0;
    std::vector<Real*> elements;
    for (const std::string& r : names)
        for (const std::string& c : names) {
            Real* e = spGetElement(m, Eq(r.c_str()), Eq(c.c_str()));
            ASSERT_NE(nullptr, e);
            elements.push_back(e);
        }
    ckt->CKTmode = MODETRAN | INITFLOAT;
    auto values = [&] {
        std::vector<Real> v;
        for (const Real* e : elements) v.push_back(*e);
        return v;
    };
    auto scribble = [&] {
        for (int c = 1; c <= m->Size; c++)
            for (MatrixElement* e = m->FirstInCol[c]; e; e = e->NextInCol) e->Real = 42.0;
    };
    scribble();
    CKTload(ckt);
    const std::vector<Real> first = values();
    // The ring's elements hold their sums, the rest zero.
    size_t zero = 0;
    for (Real v : first) zero += v == 0.0;
    EXPECT_EQ(size_t(kNodes) * kNodes - 3 * kNodes, zero);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        scribble();
        CKTload(ckt);
        const std::vector<Real> again = values();
        size_t wrong = 0;
        for (size_t k = 0; k < first.size(); k++)
            // +0, not -0: an untouched element is as a cleared one.
            wrong += first[k] != again[k] || std::signbit(first[k]) != std::signbit(again[k]);
        EXPECT_EQ(0u, wrong);
    }
}

}  // namespace
}  // namespace nitest
