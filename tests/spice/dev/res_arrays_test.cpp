// Resistor loads and current outputs through the compact arrays: the same matrix, bit for
// bit, as the record walk, and the arrays follow every change of the resistors.
#include "devbench.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/res/resdefs.h"

#include <utility>

namespace SPICE_NS {
namespace {

struct Bench : DevBench {
    sGENmodel* model = Model(DEV_RES, "R");
    std::vector<sRESinstance*> all;

    explicit Bench(bool withAc = true) {
        QZforgetInstances();
        // Shared nodes and conductances whose sums round, so that another order of the
        // additions into an element shows in its last bits; r4 is out of the matrix.
        const char* nodes[][2] = {{"a", "b"}, {"b", "c"}, {"c", "0"}, {"a", "c"},
                                  {"b", "0"}, {"a", "b"}, {"c", "a"}};
        const Real ohms[] = {3.0, 7.0, 11.0, 13.0, 17.0, 19.0, 23.0};
        for (int k = 0; k < 7; k++) {
            const std::string name = "r" + std::to_string(k + 1);
            auto* r = static_cast<sRESinstance*>(Inst(model, name.c_str(), nodes[k][0],
                                                      nodes[k][1]));
            EXPECT_EQ(Set(r, "resistance", ohms[k]), OK);
            all.push_back(r);
        }
        EXPECT_EQ(Set(all[3], "m", 0.0), OK);
        if (withAc) {
            EXPECT_EQ(Set(all[5], "ac", 29.0), OK);
        }
        Setup();
    }

    // Every element of the three nodes, real and imaginary parts.
    std::vector<std::pair<Real, Real>> Matrix() const {
        std::vector<std::pair<Real, Real>> m;
        for (int r = 1; r < ckt->CKTmaxEqNum; r++)
            for (int c = 1; c < ckt->CKTmaxEqNum; c++)
                if (Has(r, c)) m.push_back({M(r, c), Mi(r, c)});
        return m;
    }

    // The matrix of one load through the records, then through the arrays.
    template <class Fn>
    void ExpectBothWalksAgree(Fn load, const char* what) {
        SCOPED_TRACE(what);
        QZindexStale = true;  // no walk trusts the index: the records
        load();
        const auto viaRecords = Matrix();
        QZindexInstances(ckt);
        load();
        EXPECT_EQ(viaRecords, Matrix());
    }

    // The currents asked in list order, as the output columns ask, against the records.
    void ExpectCurrentsFromTheRecords(const char* what) {
        SCOPED_TRACE(what);
        QZindexInstances(ckt);
        Load();  // the arrays are made by the load
        for (int pass = 0; pass < 2; pass++)
            for (sGENinstance* i = model->GENinstances; i; i = i->GENnextInstance) {
                auto* r = static_cast<sRESinstance*>(i);
                const Real v = rhsOld[size_t(r->posNode())] - rhsOld[size_t(r->negNode())];
                const Real vi = irhs[size_t(r->posNode())] - irhs[size_t(r->negNode())];
                const Real gac = RESacConductance(r);
                EXPECT_EQ(REScurrent(ckt, r), v * r->RESconduct) << r->GENname;
                const sIFcomplex c = REScplxCurrent(ckt, r);
                EXPECT_EQ(c.real, v * gac) << r->GENname;
                EXPECT_EQ(c.imag, vi * gac) << r->GENname;
            }
    }
};

TEST(ResistorArrays, LoadsAddWhatTheRecordWalkAddsAndFollowChanges) {
    Bench b;
    b.ExpectBothWalksAgree([&] { b.Load(); }, "first load");
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, "first AC load");

    // A new resistance and a new multiplicity take effect with the next temperature pass.
    EXPECT_EQ(DevBench::Set(b.all[1], "resistance", 5.0), OK);
    EXPECT_EQ(DevBench::Set(b.all[2], "m", 3.0), OK);
    b.Temp();
    b.ExpectBothWalksAgree([&] { b.Load(); }, "after new values");
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, "AC after new values");
    const int a = b.Node("a");
    EXPECT_DOUBLE_EQ(b.M(a, a), 1.0 / 3.0 + 1.0 / 29.0 + 1.0 / 23.0);  // r6's "ac" 29

    // A temperature of its own changes only that resistor's conductance.
    EXPECT_EQ(DevBench::SetModel(b.model, "tc1r", 1e-2), OK);
    EXPECT_EQ(DevBench::Set(b.all[0], "temp", 77.0), OK);
    b.Temp();
    b.ExpectBothWalksAgree([&] { b.Load(); }, "after temperatures");

    // The two-port analysis's termination stays out while the analysis stamps its own.
    int p = 0, n = 0;
    sGENinstance* found = nullptr;
    ASSERT_EQ(FindResistorNets(b.ckt, "r1", &p, &n, &found), 1);
    DoNotStampACsources = 1;
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, "two-port termination left out");
    DoNotStampACsources = 0;
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, "two-port termination stamped");
}

// Without any "ac" value the AC load adds the DC stamps, also around a two-port termination.
TEST(ResistorArrays, AcLoadWithoutAcValuesAddsTheDcConductances) {
    Bench b(false);
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, "AC load");
    const int a = b.Node("a");
    EXPECT_DOUBLE_EQ(b.M(a, a), 1.0 / 3.0 + 1.0 / 19.0 + 1.0 / 23.0);
    int p = 0, n = 0;
    sGENinstance* found = nullptr;
    ASSERT_EQ(FindResistorNets(b.ckt, "r1", &p, &n, &found), 1);
    DoNotStampACsources = 1;
    b.ExpectBothWalksAgree([&] { b.AcLoad(); }, "two-port termination left out");
    DoNotStampACsources = 0;
}

TEST(ResistorArrays, CurrentsAskedInAnyOrderAreThoseOfTheRecords) {
    Bench b;
    const Real volts[] = {0.0, 1.25, -0.375, 2.0};
    for (size_t i = 0; i < b.rhsOld.size() && i < 4; i++) {
        b.rhsOld[i] = volts[i];
        b.irhs[i] = -0.5 * volts[i];
    }
    b.ExpectCurrentsFromTheRecords("list order");

    EXPECT_EQ(DevBench::Set(b.all[4], "resistance", 2.0), OK);
    b.Temp();
    b.ExpectCurrentsFromTheRecords("after a new resistance");

    // Out of list order, and one resistor twice.
    for (sRESinstance* r : {b.all[2], b.all[6], b.all[6], b.all[0], b.all[5]}) {
        const Real v = b.rhsOld[size_t(r->posNode())] - b.rhsOld[size_t(r->negNode())];
        EXPECT_EQ(REScurrent(b.ckt, r), v * r->RESconduct) << r->GENname;
        EXPECT_EQ(REScplxCurrent(b.ckt, r).real, v * RESacConductance(r)) << r->GENname;
    }
}

}  // namespace
}  // namespace SPICE_NS
