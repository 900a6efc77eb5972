// Where the extended-precision build of the special-function devices, the lines and the
// bipolar-side families behaves differently from the double build, and the core points the
// two builds keep apart: a row each with the smallest fixture that shows the difference.
// The test runs in both builds and each row states both answers.
#include "devbench.h"
#include "linebench.h"

#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/jfet/jfetdefs.h"
#include "spice/dev/laplace/laplace.h"
#include "spice/dev/qz/qzdefs.h"
#include "spice/fte/outplot.h"
#include "waveform/complex.h"

#include <cmath>
#include <functional>
#include <limits>

namespace SPICE_NS {
namespace {

struct Row {
    const char* what;
    std::function<void()> check;
};

// erfc by Abramowitz and Stegun 7.1.26, the double build's form.
double ErfcRational(double x) {
    const double t = 1.0 / (1.0 + 0.3275911 * x);
    return t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 +
           t * (-1.453152027 + t * 1.061405429)))) * std::exp(-x * x);
}

// A BJT from c, b, e to ground on the bench, loaded once in a transient at its bias.
struct BjtBench : DevBench {
    sBJTinstance* q = nullptr;
    BjtBench(Real cje, Real vje, Real mje) {
        sGENmodel* m = Model(DEV_BJT, "qn");
        uIFvalue flag{};
        flag.iValue = 1;
        EXPECT_EQ(OK, BJTinfo.mParam(Id(DEV_BJT, "npn", true), &flag, m));
        SetModel(m, "cje", cje);
        SetModel(m, "vje", vje);
        SetModel(m, "mje", mje);
        q = static_cast<sBJTinstance*>(Inst(m, "q1", "c", "b"));
        Bind(q, 3, "e");
        Setup();
    }
    // The base-emitter charge at vbe (collector and emitter at 0 V).
    Real Qbe(Real vbe) {
        rhsOld[size_t(Node("b"))] = vbe;
        Step(1e-9, 1, 1, MODETRAN | INITFLOAT);
        Load();
        return states[0][size_t(q->GENstate + BJTqbe)];
    }
};

TEST(BuildDeltasBip, EachDifferenceAtItsPlace) {
    const bool ext = Build::kExtended;
    const Row rows[] = {
        {"lossy line: erfc of the RC line's responses",
         [&] {
             // The double build's rational 7.1.26 misses 1 at 0 by 1e-9; the extended build's
             // fit is 1 there exactly. Away from 0 both lie within 1.5e-7 of erfc, each on
             // its own form.
             EXPECT_EQ(LTRAerfc(0.0) == 1.0, ext);
             for (double x : {0.3, 1.0, 2.5}) {
                 EXPECT_NEAR(double(LTRAerfc(x)), std::erfc(x), 1.5e-7) << x;
                 EXPECT_EQ(std::fabs(double(LTRAerfc(x)) - ErfcRational(x)) < 1e-15, !ext) << x;
             }
         }},
        {"lossy line: the first size of an instance's histories",
         [&] {
             LineBench b;
             auto* m = b.Model("rc", {{"r", 1e3}, {"c", 1e-12}});
             auto* h = b.Line(m, "o1", "a", "b");
             b.Setup();
             b.Accept(0.0, b.X({{b.Node("a"), 1.0}}));
             EXPECT_EQ(h->LTRAinstListSize, ext ? 10 : 16);
             EXPECT_EQ(m->LTRAmodelListSize, 16);  // the coefficients start at 16 in both
         }},
        {"bipolar: the reverse-biased base-emitter charge",
         [&] {
             // mje = 0.33: 1 - mje and ln(1 - vbe/vje) are not doubles. The extended build
             // rounds both to double in the base-emitter charge; the double build computes
             // in double throughout. The two forms differ by some 1e-16 relative.
             BjtBench b(1e-12, 0.75, 0.33);
             const Real vbe = -2.0, vje = b.q->BJTtVJE, cz = b.q->BJTtCJE, mj = 0.33;
             const Real a = 1.0 - vbe / vje;
             auto charge = [&](Real lna, Real grade) {
                 return vje * cz * (1.0 - a * std::exp(-mj * lna)) / grade;
             };
             const Real wide = charge(std::log(a), 1.0 - mj);
             const Real narrow = charge(double(std::log(a)), double(1.0 - mj));
             const Real q = b.Qbe(vbe);
             if (ext) {
                 ASSERT_GT(std::fabs(narrow - wide), 1e-17 * std::fabs(wide));
                 EXPECT_LE(std::fabs(q - narrow), 4e-19 * std::fabs(q));
             } else {
                 EXPECT_EQ(q, wide);
             }
         }},
        {"JFET: truncation while the circuit has not converged",
         [&] {
             // A gate charge that moves: the double build bounds no step while noncon is
             // set, the extended build bounds it all the same.
             DevBench b;
             sGENmodel* m = b.Model(DEV_JFET, "jmod");
             DevBench::SetModel(m, "cgs", 1e-12);
             sGENinstance* j = b.Inst(m, "j1", "d", "g");
             b.Bind(j, 3, "s");
             b.Setup();
             b.Step(1e-9, 1, 1);
             for (int k = 0; k < 3; k++) {
                 b.states[size_t(k)][size_t(j->GENstate + JFETqgs)] = 1e-12 * (3 - k) * (3 - k);
                 b.states[size_t(k)][size_t(j->GENstate + JFETqgs + 1)] = 1e-3 * (3 - k);
             }
             for (int noncon : {0, 1}) {
                 b.ckt->CKTnoncon = noncon;
                 QZthreadState[0].stepLimit = 1.0;
                 JFETtrunc(b.ckt->CKThead[DEV_JFET], b.ckt, &QZthreadState[0]);
                 EXPECT_EQ(QZthreadState[0].stepLimit < 1.0, ext || noncon == 0) << noncon;
             }
         }},
        {"special function: the modulator's step with one output",
         [&] {
             // Pin 7 alone, phase 0: (1 + 3) 0.2 / omega in the double build, (1 + 4) 0.15 /
             // omega in the extended build.
             DevBench b;
             sGENmodel* m = b.Model(DEV_QZ, "modulator");
             sGENinstance* g = b.Inst(m, "a1", "in", "0");
             for (int pin = 3; pin <= 8; pin++) b.Bind(g, pin, pin == 7 ? "out" : "0");
             DevBench::Set(g, "mark", 1e3);
             DevBench::Set(g, "space", 2e3);
             b.Setup();
             auto* q = static_cast<sQZinstance*>(g);
             q->omega = 1000.0;
             q->accepted.time = 0.0;
             q->accepted.phase = 0.0;
             b.ckt->CKTtime = 0.0;
             QZthreadState[0].stepLimit = 1.0;
             QZtrunc(b.ckt->CKThead[DEV_QZ], b.ckt, &QZthreadState[0]);
             EXPECT_NEAR(double(QZthreadState[0].stepLimit), ext ? 7.5e-4 : 8e-4, 1e-15);
         }},
        {"impulse response: the reduced angles of cos a - cos b",
         [&] {
             // Far from 0 the extended build rounds each reduced angle to double: its
             // difference of cosines then misses the exact one by the double rounding of the
             // angles (some 1e-17 at 100 rad), the double build by its own rounding.
             const Real a = 100.3, b = 100.1;
             const long double exact = std::cos((long double)a) - std::cos((long double)b);
             const double err = double(std::fabs(deltaCOS(a, b) - exact));
             if (ext) {
                 // 15 turns (formed in double) and one more, as both lie above pi after 15.
                 const Real turns = Real(30.0 * -3.141592653589793);
                 const Real ra = double(a + turns - Real(6.283185307179586));
                 const Real rb = double(b + turns - Real(6.283185307179586));
                 EXPECT_LE(std::fabs(deltaCOS(a, b) - (std::cos(ra) - std::cos(rb))), 1e-18);
                 EXPECT_GT(err, 1e-18);
             }
             EXPECT_LT(err, 1e-13);
         }},
        {"complex functions of the expression trees",
         [&] {
             // atanh at 1 takes the real shortcut: +infinity in the extended build, the
             // double build's bound 1 - 1e-15 gives 17.6. 10^(20/20) with ln 10 in the build's
             // precision: 10 up to its rounding.
             const sComplex one{1.0, 0.0}, twenty{20.0, 0.0};
             const Real at = CplxAtanh(one).re;
             if (ext)
                 EXPECT_EQ(at, std::numeric_limits<Real>::infinity());
             else
                 EXPECT_NEAR(double(at), 17.616361586450413, 1e-12);
             const Real ten = CplxInvDB(twenty).re;
             EXPECT_LE(std::fabs(ten - 10.0), ext ? 1e-17 : 4e-15);
             EXPECT_EQ(ten == 10.0000000000000018, !ext);
         }},
        {"output variables named I...(: currents in the double build only",
         [&] {
             sDataDesc named{};
             named.name = const_cast<char*>("ix(probe)");
             EXPECT_EQ(IsTypeOfCurrent(&named), !ext);
             sDataDesc branch{};
             branch.name = const_cast<char*>("v1#branch");
             EXPECT_TRUE(IsTypeOfCurrent(&branch));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.check();
    }
}

}  // namespace
}  // namespace SPICE_NS
