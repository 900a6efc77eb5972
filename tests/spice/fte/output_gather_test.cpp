// Gathering a record: node columns out of equation order, device currents between them and
// columns beyond the values handed in each read what the single-column rules give.
#include "output_fixture.h"

#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/res/resstamps.h"

#include <complex>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <limits>

namespace SPICE_NS {
namespace {

// Nodes in, out, a and b take equations 1 to 4, the order in which the tests list their values.
// Two resistors join neighbouring nodes and the third goes to ground, so slot 0 of a solution
// takes part too.
class GatherTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        ckt->CKTplotWinSize = 0;  // the records stay as written
        a = CKTnewNode(ckt, strdup("a"))->number;
        b = CKTnewNode(ckt, strdup("b"))->number;
        r1 = Resistor("r1", in, out, 1e-3);
        r2 = Resistor("r2", out, a, 0.25);
        r3 = Resistor("r3", b, 0, 3.0);
        // Runs broken by order and by kind: out, in, r2, a, r1, r3, b.
        Save({"V(out)", "V(in)", "I(r2)", "V(a)", "I(r1)", "I(r3)", "V(b)"});
    }

    // The expected current is worked out from a solution indexed by equation number, with x[0] as
    // ground. For r2 at the first real point it is (-2.5 - 7.0) * 0.25 = -2.375.
    static Real Current(const Real* x, const sRESinstance* r) {
        return (x[r->GENnode[0]] - x[r->GENnode[1]]) * r->RESconduct;
    }

    int a = 0, b = 0;
    sRESinstance *r1 = nullptr, *r2 = nullptr, *r3 = nullptr;
};

TEST_F(GatherTest, RealColumnsInAnyOrderTakeTheirOwnValues) {
    // Both passes write the same path, first with float columns and then with double ones, and
    // each closes its plot before reading the file.
    for (int dbl = 0; dbl < 2; dbl++) {
        RawDouble = dbl;
        auto names = NodeNames();
        sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                                   PLOT_REAL | PLOT_FORWARD, 0);
        ASSERT_NE(plot, nullptr);
        Point(plot, 0.0, {1.0 / 3.0, -2.5, 7.0, 1e-7});
        // Only three values: V(b) is beyond them and reads 0; the currents read the solution.
        Point(plot, 1e-3, {0.1, 1e300, -4.0});
        Close(plot);

        RawFile raw;
        ASSERT_TRUE(raw.Open(path)) << raw.Error();
        ASSERT_EQ(raw.NumPoints(), 2u);
        // An unreadable column or a missing point gives -12345.0, which matches none of the
        // expected values, so the comparison fails without reading out of bounds.
        auto column = [&](const char* name, size_t point) {
            const int i = raw.Find(name);
            EXPECT_GE(i, 0) << name;
            auto v = raw.Real(i);
            return v && point < v->size() ? (*v)[point] : -12345.0;
        };
        // The expected value is narrowed as the file's format requires: 1e300 becomes infinity in
        // the float pass and stays 1e300 in the double pass.
        auto stored = [&](Real v) {
            return dbl ? double(v) : double(v > Real(3.4e38) ? std::numeric_limits<float>::infinity()
                                                             : float(v));
        };
        const Real x0[] = {0.0, 1.0 / 3.0, -2.5, 7.0, 1e-7};
        const Real x1[] = {0.0, 0.1, 1e300, -4.0, 1e-7};  // the solution keeps b's value
        const Real* xs[] = {x0, x1};
        for (size_t p = 0; p < 2; p++) {
            const Real* x = xs[p];
            EXPECT_EQ(column("V(in)", p), stored(x[in])) << p;
            EXPECT_EQ(column("V(out)", p), stored(x[out])) << p;
            EXPECT_EQ(column("V(a)", p), stored(x[a])) << p;
            EXPECT_EQ(column("V(b)", p), p == 0 ? stored(x[b]) : 0.0) << p;
            EXPECT_EQ(column("I(R1)", p), stored(Current(x, r1))) << p;
            EXPECT_EQ(column("I(R2)", p), stored(Current(x, r2))) << p;
            // At the second point this is 1e-7 * 3.0, although the V(b) column reads 0 there: the
            // voltage comes from the values handed in, the current from CKTrhsOld.
            EXPECT_EQ(column("I(R3)", p), stored(Current(x, r3))) << p;
        }
        // With CKTrhsOld null, the first Point of the next pass allocates fresh zeroed arrays.
        std::free(ckt->CKTrhsOld);
        std::free(ckt->CKTirhs);
        ckt->CKTrhsOld = ckt->CKTirhs = nullptr;
    }
}

TEST_F(GatherTest, ComplexColumnsInAnyOrderTakeTheirOwnValues) {
    // Slot 0 is ground and slots 1 to 4 are in, out, a and b. ComplexPoint doesn't fill the
    // solution, so the currents are read from these arrays.
    Real re[8] = {0.0, 1.5, -0.5, 2.0, 0.125}, im[8] = {0.0, -1.0, 0.25, 3.0, -8.0};
    ckt->CKTrhsOld = re;
    ckt->CKTirhs = im;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kACPlotName, "frequency", int(names.size()), names.data(),
                               PLOT_COMPLEX | PLOT_FORWARD | PLOT_LOG, 0);
    ASSERT_NE(plot, nullptr);
    std::vector<sIFcomplex> nodes;
    for (int i = 1; i <= 4; i++) nodes.push_back({re[i], im[i]});
    ComplexPoint(plot, 10.0, nodes);
    nodes.pop_back();  // V(b) beyond the values: 0
    ComplexPoint(plot, 100.0, nodes);
    Close(plot);
    // The arrays are locals of this test, so the circuit must let go of them before TearDown
    // destroys it.
    ckt->CKTrhsOld = ckt->CKTirhs = nullptr;

    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    ASSERT_EQ(raw.NumPoints(), 2u);
    auto column = [&](const char* name, size_t point) {
        const int i = raw.Find(name);
        EXPECT_GE(i, 0) << name;
        auto v = raw.Complex(i);
        return v && point < v->size() ? (*v)[point] : std::complex<double>(-12345.0, 0.0);
    };
    // The conductance is real, so the two parts are scaled separately: r2 gives (-0.5 - 2.0) *
    // 0.25 = -0.625 and (0.25 - 3.0) * 0.25 = -0.6875. The solution doesn't change between the
    // points, so neither does the expected current. RawDouble is 0 here, yet the parts are
    // compared as full doubles.
    auto current = [&](const sRESinstance* r) {
        const int p = r->GENnode[0], n = r->GENnode[1];
        const Real g = r->RESconduct;
        return std::complex<double>(double((re[p] - re[n]) * g), double((im[p] - im[n]) * g));
    };
    for (size_t p = 0; p < 2; p++) {
        EXPECT_EQ(column("V(in)", p), std::complex<double>(1.5, -1.0));
        EXPECT_EQ(column("V(out)", p), std::complex<double>(-0.5, 0.25));
        EXPECT_EQ(column("V(a)", p), std::complex<double>(2.0, 3.0));
        EXPECT_EQ(column("V(b)", p), p == 0 ? std::complex<double>(0.125, -8.0) : 0.0);
        EXPECT_EQ(column("I(R1)", p), current(r1));
        EXPECT_EQ(column("I(R2)", p), current(r2));
        EXPECT_EQ(column("I(R3)", p), current(r3));
    }
}

// A record of thousands of columns is gathered in pieces on several threads, from the
// resistors' output array where it holds the columns' resistors one after the other, and
// from the current function where it does not: every column still takes its own value.
class WideGatherTest : public OutputTest {
protected:
    static constexpr int kChain = 2100;  // with the nodes, above the columns gathered in pieces

    void SetUp() override {
        OutputTest::SetUp();
        ckt->CKTplotWinSize = 0;  // the records stay as written
        // The resistors form a chain: rw1 runs from in to w1, rw2 from w1 to w2, and so on. Each
        // conductance differs (1.001, 1.002, ...), so a current computed with a neighbour's
        // conductance shows up.
        int previous = in;
        for (int k = 1; k <= kChain; k++) {
            const int node = CKTnewNode(ckt, strdup(("w" + std::to_string(k)).c_str()))->number;
            resistors.push_back(Resistor(("rw" + std::to_string(k)).c_str(), previous, node,
                                         Real(1.0 + 0.001 * k)));
            previous = node;
        }
        // Sized after the loop, once all nodes exist. Slot 0 is ground and one slot is spare, so
        // Values returns CKTmaxEqNum entries. Installing these arrays also keeps Point from
        // allocating its small ones.
        x.assign(size_t(ckt->CKTmaxEqNum) + 2, 0.0);
        xi.assign(x.size(), 0.0);
        ckt->CKTrhsOld = x.data();
        ckt->CKTirhs = xi.data();
    }

    // The solution arrays belong to this fixture's vectors, so they are detached before the base
    // class destroys the circuit. The instance index is dropped while the instances still exist.
    void TearDown() override {
        ckt->CKTrhsOld = ckt->CKTirhs = nullptr;
        QZforgetInstances();
        OutputTest::TearDown();
    }

    // The node values of point p in equation order; some beyond the float range.
    std::vector<Real> Values(int p) const {
        std::vector<Real> v;
        // Equation 10 at point 1 gives (3.7 - 3.0) / 7 = 0.1, while equations 5, 1002 and 1999 get
        // -1e300.
        for (size_t i = 1; i + 1 < x.size(); i++)
            v.push_back(i % 997 == 5 ? Real(-1e300) : Real(0.37 * double(i) - 3.0 * p) / 7.0);
        return v;
    }

    // resistors[k - 1] is rw<k>.
    std::vector<sRESinstance*> resistors;
    // The circuit points into both vectors, so they must not be resized after SetUp.
    std::vector<Real> x, xi;
};

TEST_F(WideGatherTest, EveryColumnTakesItsOwnValue) {
    // The saved columns: every one by default, the resistors against the list order, or
    // each resistor after its node (one column per run), in and against the list order.
    enum Order { kDefault, kReversed, kInterleaved, kInterleavedReversed };
    struct Case {
        bool arrays;  // the resistors' output array is current
        Order order;
        int dbl;
    };
    const Case cases[] = {{true, kDefault, 0}, {true, kDefault, 1}, {true, kReversed, 0},
                          {true, kInterleaved, 0}, {true, kInterleavedReversed, 0},
                          {false, kDefault, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "arrays " << c.arrays << " order " << c.order
                                          << " double " << c.dbl);
        RawDouble = c.dbl;
        // The cases share one circuit and Save appends, so the previous case's requests are
        // removed first. The default order adds none.
        DestroySaves();
        std::vector<std::string> texts;
        auto current = [](int k) { return "I(rw" + std::to_string(k) + ")"; };
        auto voltage = [](int k) { return "V(w" + std::to_string(k) + ")"; };
        if (c.order == kReversed) {
            for (int k = kChain; k >= 1; k--) texts.push_back(current(k));
            for (int k = 1; k <= kChain; k++) texts.push_back(voltage(k));
        }
        // The test on c.order relies on the enum listing both interleaved orders last. Against the
        // list order, i = 1 gives k = 2100 and i = 2100 gives k = 1.
        for (int i = 1; i <= kChain && c.order >= kInterleaved; i++) {
            const int k = c.order == kInterleaved ? i : kChain + 1 - i;
            texts.push_back(voltage(k));
            texts.push_back(current(k));
        }
        for (const std::string& t : texts) Save({t.c_str()});
        // The index of the previous case is dropped in every case; without this the case with
        // arrays off would still find them current.
        QZforgetInstances();
        if (c.arrays) {
            QZindexInstances(ckt);
            ASSERT_NE(RESarraysOf(ckt->CKThead[DEV_RES]), nullptr);
        }
        auto names = NodeNames();
        sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                                   PLOT_REAL | PLOT_FORWARD, 0);
        ASSERT_NE(plot, nullptr);
        // The values of each point are kept, since the expected results are computed from them
        // after the file is closed.
        std::vector<std::vector<Real>> points;
        for (int p = 0; p < 3; p++) {
            points.push_back(Values(p));
            Point(plot, Real(p) * 1e-6, points.back());
        }
        Close(plot);

        RawFile raw;
        ASSERT_TRUE(raw.Open(path)) << raw.Error();
        ASSERT_EQ(raw.NumPoints(), 3u);
        // The 2100 voltages and 2100 currents make 4200 columns, and the scale comes on top, so
        // the count must be strictly greater.
        ASSERT_GT(raw.NumVariables(), size_t(2 * kChain));
        // Overflow happens with both signs: where a node is at -1e300, the resistor ending there
        // carries a huge positive current and the one starting there a huge negative one.
        auto stored = [&](Real v) {
            if (c.dbl) return double(v);
            if (v > Real(std::numeric_limits<float>::max())) return double(HUGE_VALF);
            if (v < -Real(std::numeric_limits<float>::max())) return -double(HUGE_VALF);
            return double(float(v));
        };
        std::vector<std::optional<std::vector<double>>> columns;
        for (size_t i = 0; i < raw.NumVariables(); i++) columns.push_back(raw.Real(int(i)));
        std::map<std::string, int> numbers;
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number > 0) numbers[n->name] = n->number;
        // No new column is started after five mismatches, so a broken gather doesn't print
        // thousands of failures. The last column can still add up to three, one per point.
        int wrong = 0;
        // Variable 0 is the scale, which is neither a voltage nor a current.
        for (size_t i = 1; i < raw.NumVariables() && wrong < 5; i++) {
            const std::string& name = raw.Variables()[i].name;
            ASSERT_TRUE(columns[i].has_value()) << name;
            for (size_t p = 0; p < 3; p++) {
                const std::vector<Real>& v = points[p];
                Real expected;
                // Cutting 2 characters in front and 1 behind turns V(w12) into w12, which is
                // looked up for its equation number; V(in) and V(out) work the same way.
                if (name.rfind("V(", 0) == 0) {
                    const auto node = numbers.find(name.substr(2, name.size() - 3));
                    ASSERT_NE(node, numbers.end()) << name;
                    expected = v[size_t(node->second - 1)];
                } else {
                    // The number follows 4 characters and precedes the closing bracket, so I(rw12)
                    // gives 12.
                    const int k = std::stoi(name.substr(4, name.size() - 5));
                    const sRESinstance* r = resistors[size_t(k - 1)];
                    // The values start at equation 1, so the shift lets node numbers index them
                    // directly. Index 0 must not be read, and no resistor of the chain is tied to
                    // ground.
                    const Real* xs = v.data() - 1;
                    expected = (xs[r->GENnode[0]] - xs[r->GENnode[1]]) * r->RESconduct;
                }
                // The comparison is exact, so the expected value is computed in Real and narrowed
                // only once, here.
                if ((*columns[i])[p] != stored(expected)) {
                    ADD_FAILURE() << name << " at point " << p << ": " << (*columns[i])[p]
                                  << " instead of " << stored(expected);
                    wrong++;
                }
            }
        }
    }
    RawDouble = 0;
}

}  // namespace
}  // namespace SPICE_NS
