// Gathering a record: node columns out of equation order, device currents between them and
// columns beyond the values handed in each read what the single-column rules give.
#include "output_fixture.h"

#include <complex>
#include <limits>

namespace SPICE_NS {
namespace {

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

    static Real Current(const Real* x, const sRESinstance* r) {
        return (x[r->GENnode[0]] - x[r->GENnode[1]]) * r->RESconduct;
    }

    int a = 0, b = 0;
    sRESinstance *r1 = nullptr, *r2 = nullptr, *r3 = nullptr;
};

TEST_F(GatherTest, RealColumnsInAnyOrderTakeTheirOwnValues) {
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
        auto column = [&](const char* name, size_t point) {
            const int i = raw.Find(name);
            EXPECT_GE(i, 0) << name;
            auto v = raw.Real(i);
            return v && point < v->size() ? (*v)[point] : -12345.0;
        };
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
            EXPECT_EQ(column("I(R3)", p), stored(Current(x, r3))) << p;
        }
        std::free(ckt->CKTrhsOld);
        std::free(ckt->CKTirhs);
        ckt->CKTrhsOld = ckt->CKTirhs = nullptr;
    }
}

TEST_F(GatherTest, ComplexColumnsInAnyOrderTakeTheirOwnValues) {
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

}  // namespace
}  // namespace SPICE_NS
