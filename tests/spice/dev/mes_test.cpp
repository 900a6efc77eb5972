// The MESFET on the device test bench, and its Statz laws checked against closed forms.
#include "devcheck.h"
#include "fetbench.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/mes/mesdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

constexpr long kDc = MODEDCOP | INITFLOAT;
// The thermal voltage for the closed forms below. Its digits matter: an error here is multiplied
// by v / kVt in the exponent, about 128 at the grid's largest 3.3 V across the gate-drain
// junction, and the currents are compared to 1e-12 of their size.
constexpr Real kVt = 0.025864952917090102;

using fetbench::At;
using fetbench::Parm;

// The channel type is itself a flag parameter, set before the others. The model name zmod appears
// again in the table text and the error messages that the defaults test expects, so they change
// together.
sGENmodel* MesModel(DevBench& b, bool pChannel, const std::vector<Parm>& parms) {
    sGENmodel* m = b.Model(DEV_MES, "zmod");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, MESmParam(DevBench::Id(DEV_MES, pChannel ? "pmf" : "nmf", true), &flag, m));
    for (const Parm& p : parms) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    return m;
}

sMESinstance* MesInst(DevBench& b, sGENmodel* m, const char* name, const std::vector<Parm>& parms = {},
                     const char* d = "d", const char* g = "g", const char* s = "s") {
    return fetbench::FetInst<sMESinstance>(b, m, name, parms, d, g, s);
}

void MesInternals(DevBench& b, std::vector<Real>& x) {
    using fetbench::FetInternals;
    FetInternals<sMESinstance, &sMESinstance::MESdrainPrime, &sMESinstance::MESsourcePrime>(
        b, DEV_MES, x);
}

// The build function captures its arguments by value, so a fixture can outlive them and be built
// on one new bench after another. The copies z0, z1 and so on share the nodes d, g and s, which
// puts them in parallel.
Fixture MesFixture(const std::string& label, bool pChannel, const std::vector<Parm>& model,
                   const std::vector<Parm>& inst = {}, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = MesModel(b, pChannel, model);
                for (int c = 0; c < copies; c++) MesInst(b, m, ("z" + std::to_string(c)).c_str(), inst);
            },
            MesInternals};
}

const std::vector<Parm> kPlain = {{"beta", 2e-3}, {"lambda", 0.05}, {"cgs", 1e-12}, {"cgd", 0.3e-12}};
// The cubic region ends at a drain voltage of 3 / alpha: 1 V here with alpha = 3, and 1.5 V for
// kPlain, which leaves alpha at its default of 2. The points at 0.4 V and 3 V below thus fall on
// different sides of the edge for both sets.
const std::vector<Parm> kResist = {{"beta", 3e-3}, {"alpha", 3.0}, {"b", 0.5}, {"rd", 4.0}, {"rs", 2.0},
                                   {"lambda", 0.02}, {"cgs", 2e-12}, {"cgd", 0.5e-12}, {"vto", -1.2}};

// (vds, vgs): saturation, the cubic region, cut-off, reverse cubic, reverse saturation,
// forward gate.
const std::vector<std::pair<Real, Real>> kPoints = {{3.0, -1.0}, {0.4, -0.5}, {2.0, -3.0},
                                                    {-0.4, -1.0}, {-3.0, -3.5}, {1.0, 0.6}};

std::vector<Fixture> BenchFixtures() {
    return {
        MesFixture("plain", false, kPlain),
        MesFixture("resistances", false, kResist, {{"area", 1.5}}),
        MesFixture("p-channel", true, kResist),
    };
}

TEST(MesBench, StampsAgainstDifferencesAndKirchhoff) {
    for (const Fixture& fx : BenchFixtures())
        for (auto [vds, vgs] : kPoints) {
            // rfind with position 0 looks at the start of the label alone: "p-channel" gives -1,
            // while "plain" gives 1 as its second letter differs. A further p-channel fixture
            // needs the same prefix, or it is biased as an n-channel device.
            const Real sign = fx.label.rfind("p-", 0) == 0 ? -1.0 : 1.0;
            const std::string where = fx.label + " at vds=" + std::to_string(vds) + " vgs=" + std::to_string(vgs);
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, At(sign * vds, sign * vgs));
            devcheck::CheckJacobian(b, x, kDc, 1e-6, where);
            devcheck::CheckKcl(b, x, kDc, where);
            // The charge is split by the changes against the last time point, so its
            // derivatives are the capacitances where the step starts at the same bias.
            devcheck::PrepareTransient(b, x, 1e-10);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-6, where + " (tran)");
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

// The AC load stamps the slopes of the DC currents and charges, at three temperatures.
TEST(MesBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    fetbench::CheckSmallSignal(BenchFixtures(), kPoints, 1e-6);
}

TEST(MesBench, MirrorMultiplicityThreads) {
    const std::vector<std::string> nodes = {"d", "g", "s"};
    for (const auto* parms : {&kPlain, &kResist})
        for (auto [vds, vgs] : kPoints)
            devcheck::CheckMirror(MesFixture("n", false, *parms), MesFixture("p", true, *parms), At(vds, vgs),
                                  nodes, kDc);
    devcheck::CheckMultiplicity(MesFixture("m=2", false, kResist, {{"m", 2.0}}),
                                MesFixture("two", false, kResist, {}, 2), At(0.5, -0.3), nodes, kDc);
    devcheck::CheckThreads(MesFixture("many", false, kResist, {}, 30), At(2.0, -0.5), kDc);
}

// The drain current of the Statz law, written out from its formulas.
Real Statz(Real vds, Real vgs, Real vto, Real beta, Real alpha, Real b, Real lambda) {
    // For a negative vds the drain acts as the source, so the gate voltage is taken against the
    // drain: vds = -1, vgs = -0.6 becomes -Statz(1, 0.4). The swapped vds is positive, so the
    // recursion goes one level deep.
    if (vds < 0.0) return -Statz(-vds, vgs - vds, vto, beta, alpha, b, lambda);
    const Real vgst = vgs - vto;
    if (vgst <= 0.0) return 0.0;
    // The cubic stands in for tanh(alpha vds) and meets 1 with zero slope at vds = 3 / alpha. With
    // alpha = 2.5 the edge is 1.2 V, and at 0.7 V the factor is 1 - 0.4167^3 = 0.928.
    const Real tanhLike = vds >= 3.0 / alpha ? 1.0 : 1.0 - std::pow(1.0 - alpha * vds / 3.0, 3.0);
    return beta * vgst * vgst / (1.0 + b * vgst) * (1.0 + lambda * vds) * tanhLike;
}

// The first term uses the default saturation current, which the grid test leaves unset; the second
// is a shunt of 1e-12 S across the junction. The shunt dominates in reverse: -2 V gives -2.01e-12
// A, of which the junction is 1e-14 A.
Real Junction(Real v) { return 1e-14 * (std::exp(v / kVt) - 1.0) + 1e-12 * v; }

TEST(MesLaws, StatzCurrentOverABiasGrid) {
    const Real vto = -1.5, beta = 3e-3, alpha = 2.5, b = 0.4, lambda = 0.04;
    const std::vector<Parm> model = {{"vto", vto}, {"beta", beta}, {"alpha", alpha}, {"b", b}, {"lambda", lambda}};
    for (Real vgs : {-2.0, -1.2, -0.6, 0.0, 0.3})
        for (Real vds : {Real(-3.0), Real(-1.0), Real(-0.3), Real(0.0), Real(0.2), Real(0.7),
                         Real(1.2), Real(3.0) / alpha, Real(2.0), Real(4.0)}) {
            DevBench bench;
            sMESinstance* z = MesInst(bench, MesModel(bench, false, model), "z1", {}, "d", "g", "0");
            bench.Setup();
            std::vector<Real> x(size_t(bench.ckt->CKTmaxEqNum) + 1, 0.0);
            x[size_t(bench.Node("d"))] = vds;
            x[size_t(bench.Node("g"))] = vgs;
            const devcheck::Eval e = devcheck::Evaluate(bench, x, kDc);
            const Real gateDrain = Junction(vgs - vds), gateSource = Junction(vgs);
            // The gate-drain junction current enters at the gate and leaves at the drain, so it is
            // subtracted from the current into the drain.
            const Real id = Statz(vds, vgs, vto, beta, alpha, b, lambda) - gateDrain;
            const std::string where = "vds=" + std::to_string(vds) + " vgs=" + std::to_string(vgs);
            // The tolerance follows the sizes of the parts, not of the sum, because they can
            // cancel. At vds = vgs = 0 the parts are zero and the 1e-22 floor is what remains.
            const double tol = 1e-12 * double(std::fabs(id) + std::fabs(gateDrain) + std::fabs(gateSource)) + 1e-22;
            EXPECT_NEAR(double(id), double(e.f[size_t(bench.Node("d"))]), tol) << where;
            EXPECT_NEAR(double(gateDrain + gateSource), double(e.f[size_t(bench.Node("g"))]), tol) << where;
            EXPECT_NEAR(double(id), double(MES_id(bench.ckt, z)), tol) << where;
            EXPECT_NEAR(0.0, double(MES_id(bench.ckt, z) + MES_ig(bench.ckt, z) + MES_is(bench.ckt, z)), tol);
        }
}

TEST(MesLaws, StatzChargeAndCapacitances) {
    const Real phib = 0.8, vto = -1.5, cgs = 1e-12, cgd = 0.2e-12, vcap = 0.5;
    auto charge = [&](Real vgs, Real vgd) {
        // veff1 and veff2 are smooth forms of the larger and the smaller gate voltage, and vcap
        // sets the width of the change: for vgs = vgd = -2 they are -1.75 and -2.25.
        const Real veroot = std::sqrt((vgs - vgd) * (vgs - vgd) + vcap * vcap);
        const Real veff1 = 0.5 * (vgs + vgd + veroot), veff2 = veff1 - veroot;
        // A smooth maximum of veff1 and vto, which stops the cgs part of the charge from following
        // the gate far below threshold. At veff1 = vto it lies 0.1 V above, half the root of 0.04.
        Real vnew1 = 0.5 * (veff1 + vto + std::sqrt((veff1 - vto) * (veff1 - vto) + 0.04)), ext = 0.0;
        // Beyond 0.5 V the charge goes on as a straight line with the slope it has there, 1 /
        // sqrt(1 - 0.5 / 0.8) = 1.633, so the square root below keeps a positive argument. This
        // needs phib above 0.5, the bound the setup enforces on pb.
        if (vnew1 >= 0.5) {
            ext = (vnew1 - 0.5) / std::sqrt(1.0 - 0.5 / phib);
            vnew1 = 0.5;
        }
        return cgs * (2.0 * phib * (1.0 - std::sqrt(1.0 - vnew1 / phib)) + ext) + cgd * veff2;
    };
    // The pair (0.7, 0.6) is the one that reaches the straight part of the charge: veff1 = 0.905
    // and vnew1 = 0.909.
    for (auto [vgs, vgd] : std::vector<std::pair<Real, Real>>{{-0.5, -2.5}, {-2.0, -2.0}, {0.4, -1.0},
                                                            {0.7, 0.6}, {-1.0, 0.2}, {-3.0, -4.0}}) {
        Real cs, cd;
        const Real q = MESqggnew(vgs, vgd, phib, vcap, vto, cgs, cgd, &cs, &cd);
        EXPECT_NEAR(double(charge(vgs, vgd)), double(q), 1e-24) << vgs << " " << vgd;
        const Real h = 1e-6;
        EXPECT_NEAR(double((charge(vgs + h, vgd) - charge(vgs - h, vgd)) / (2 * h)), double(cs), 1e-20);
        EXPECT_NEAR(double((charge(vgs, vgd + h) - charge(vgs, vgd - h)) / (2 * h)), double(cd), 1e-20);
    }
    // The small-signal initialisation keeps the capacitances, which the AC load uses.
    DevBench b;
    // alpha = 2 makes the load's smoothing voltage 1 / alpha equal to the 0.5 V handed to
    // MESqggnew below.
    sMESinstance* z = MesInst(b, MesModel(b, false, {{"cgs", cgs}, {"cgd", cgd}, {"pb", phib}, {"vto", vto},
                                                     {"alpha", 2.0}}),
                              "z1", {}, "d", "g", "0");
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    x[size_t(b.Node("d"))] = 2.0;
    x[size_t(b.Node("g"))] = -0.5;
    devcheck::Evaluate(b, x, kDc);
    // The small-signal pass takes its bias from the state vector, so the DC evaluation must come
    // first. It then leaves the capacitances in the slots MESqgs and MESqgd, which hold charges in
    // a transient.
    devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
    Real cs, cd;
    MESqggnew(-0.5, -2.5, phib, 0.5, vto, cgs, cgd, &cs, &cd);
    const Real* s0 = b.ckt->CKTstates[0] + z->GENstate;
    EXPECT_NEAR(double(cs), double(s0[MESqgs]), 1e-24);
    EXPECT_NEAR(double(cd), double(s0[MESqgd]), 1e-24);
    const Real w = 2.0 * M_PI * 1e9;
    b.ckt->CKTomega = w;
    b.AcLoad();
    const int g = b.Node("g"), d = b.Node("d");
    EXPECT_NEAR(double(w * (cs + cd)), double(b.Mi(g, g)), 1e-12 * double(w * cs));
    EXPECT_NEAR(double(-w * cd), double(b.Mi(d, g)), 1e-12 * double(w * cd));
    EXPECT_NEAR(double(s0[MESgm] - s0[MESggd]), double(b.M(d, g)), 1e-15);
    // The complex drain current is the drain row of the AC stamps.
    const int n = devcheck::Size(b);
    for (int i = 1; i <= n; i++) {
        b.rhsOld[size_t(i)] = 0.1 * i;
        b.irhs[size_t(i)] = -0.03 * i * i;
    }
    Real re = 0.0, im = 0.0;
    for (int k = 1; k <= n; k++) {
        // Elements the matrix does not have are passed over; the rest follow (G + jB)(vr + j vi),
        // with rhsOld as the real and irhs as the imaginary part.
        if (!b.Has(d, k)) continue;
        re += b.M(d, k) * b.rhsOld[size_t(k)] - b.Mi(d, k) * b.irhs[size_t(k)];
        im += b.M(d, k) * b.irhs[size_t(k)] + b.Mi(d, k) * b.rhsOld[size_t(k)];
    }
    const sIFcomplex I = MES_cplxId(b.ckt, z);
    EXPECT_NEAR(double(re), double(I.real), 1e-12 * std::fabs(double(re)));
    EXPECT_NEAR(double(im), double(I.imag), 1e-12 * std::fabs(double(im)));
}

TEST(MesNoise, ChannelAndFlicker) {
    const Real fourKT = 4.0 * 1.3806503e-23 * 300.15;
    for (Real vgs : {-0.5, -3.0}) {
        DevBench b;
        MesInst(b, MesModel(b, false, {{"kf", 1e-14}, {"af", 1.0}}), "z1", {{"m", 2.0}}, "d", "g", "0");
        b.Setup();
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        x[size_t(b.Node("d"))] = 3.0;
        x[size_t(b.Node("g"))] = vgs;
        devcheck::Evaluate(b, x, kDc);
        const sMESinstance* z = static_cast<sMESinstance*>(b.ckt->CKThead[DEV_MES]->GENinstances);
        const Real gm = b.ckt->CKTstates[0][z->GENstate + MESgm];
        const Real cd = b.ckt->CKTstates[0][z->GENstate + MEScd];
        Real total = 0.0;
        const std::vector<Real> roots = devcheck::NoiseRoots(b, DEV_MES, 5, "d", 100.0, &total);
        // The states hold the values of one device, so the leading 2 is the multiplicity m. The
        // rest is 4kT * 2/3 * gm, and the roots are squared to give densities.
        EXPECT_NEAR(double(2.0 * fourKT * 2.0 / 3.0 * gm), double(roots[2] * roots[2]), 1e-35) << vgs;
        // Flicker noise kf |cd|^af / f at the 100 Hz asked for above, again times m.
        EXPECT_NEAR(double(2.0 * 1e-14 * std::max(std::fabs(cd), Real(1e-300)) / 100.0),
                    double(roots[3] * roots[3]), 1e-12 * double(roots[3] * roots[3])) << vgs;
        EXPECT_TRUE(std::isfinite(double(total)));
    }
}

TEST(MesModel, DefaultsTemperatureTableAndBadValues) {
    DevBench b;
    sGENmodel* m = MesModel(b, false, {});
    sMESinstance* z = MesInst(b, m, "z1", {}, "d", "g", "0");
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, MESparam(99, &v, z));
    EXPECT_EQ(E_BADPARM, MESmParam(117, &v, m));
    b.Setup();
    auto* mm = static_cast<sMESmodel*>(m);
    EXPECT_DOUBLE_EQ(2.0, double(mm->MESalpha));
    EXPECT_DOUBLE_EQ(2.5e-3, double(mm->MESbeta));
    EXPECT_DOUBLE_EQ(0.3, double(mm->MESb));
    EXPECT_NEAR(double(kVt * std::log(kVt / (1e-14 * std::sqrt(2.0)))), double(mm->MESvcrit), 1e-12);
    // The circuit temperature changes nothing.
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    x[size_t(b.Node("d"))] = 1.0;
    x[size_t(b.Node("g"))] = 0.4;
    const Real before = devcheck::Evaluate(b, x, kDc).f[size_t(b.Node("g"))];
    b.ckt->CKTtemp = 400.0;
    b.Temp();
    EXPECT_EQ(double(before), double(devcheck::Evaluate(b, x, kDc).f[size_t(b.Node("g"))]));
    // The table.
    {
        LogCapture log;
        for (size_t i = 0; i < x.size(); i++) b.rhs[i] = x[i];
        DumpMESopPoint(b.ckt);
        const std::string text = log.Text();
        for (const char* want : {"MESFETS", "z1", "zmod", "Id:", "Vgs:", "Vds:", "Gm:", "Gds:", "Cgs:", "Cgd:"})
            EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
    }
    {
        DevBench none;
        LogCapture log;
        DumpMESopPoint(none.ckt);
        EXPECT_EQ("", log.Text());
    }
    // "off" and its clearing.
    EXPECT_EQ(OK, DevBench::SetFlag(z, "off"));
    EXPECT_TRUE(MESclearOffDirective(b.ckt));
    EXPECT_FALSE(MESclearOffDirective(b.ckt));

    // The first case sits exactly on the bound, so 0.5 itself is refused.
    const struct {
        std::vector<Parm> model;
        const char* message;
    } cases[] = {
        {{{"pb", 0.5}}, "MESFET model zmod: gate junction potential pb=0.5 must be above 0.5"},
        {{{"pb", -1.0}}, "MESFET model zmod: gate junction potential pb=-1 must be above 0.5"},
        {{{"alpha", 0.0}}, "MESFET model zmod: saturation parameter alpha must not be zero"},
        {{{"is", -1e-14}}, "MESFET model zmod: saturation current is=-1e-14 must not be negative"},
    };
    for (const auto& c : cases) {
        DevBench bad;
        MesInst(bad, MesModel(bad, false, c.model), "z1");
        EXPECT_EQ(c.message, RunError([&] { bad.Setup(); }));
    }
    // A negative beta and any fc are used as given, without NaN.
    DevBench odd;
    MesInst(odd, MesModel(odd, false, {{"beta", -1e-3}, {"fc", 1.5}, {"cgs", 1e-12}}), "z1");
    odd.Setup();
    for (auto [vds, vgs] : kPoints) {
        // This fixture has no build or internals function; the model sets no series resistances,
        // so there are no internal nodes to fill in.
        std::vector<Real> y = devcheck::BiasVector(odd, {"", nullptr, nullptr}, At(vds, vgs));
        devcheck::PrepareTransient(odd, y, 1e-9);
        EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(odd, y, MODETRAN | INITFLOAT)));
    }
}

}  // namespace
}  // namespace SPICE_NS
