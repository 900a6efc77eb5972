// Resistor: parameter tables, stamps, temperature and geometry, AC, noise and outputs.
#include "devbench.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/res/resdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

// Checks the resistor device from its keyword tables through to its noise densities, on small
// circuits built in memory. A test adds instances to the bench's one model and sets parameters by
// keyword. It then calls Setup, which resolves resistance, geometry and temperature into a
// conductance, so parameters and the circuit temperature have to be set before it. Load and AcLoad
// then stamp the matrix, while currents and noise are read from solution vectors that the test
// fills by hand.
struct ResBench : DevBench {
    sGENmodel* model = Model(DEV_RES, "R");
    sRESinstance* Add(const char* name, const char* a, const char* b, Real r = 0.0) {
        auto* i = static_cast<sRESinstance*>(Inst(model, name, a, b));
        // Zero means no value is set at all, which is how sheet resistors are made. A test that
        // wants an explicit zero has to call Set itself, since the two cases end in different
        // errors.
        if (r != 0.0) {
            EXPECT_EQ(Set(i, "resistance", r), OK);
        }
        return i;
    }
    // The cast holds because the model was made with DEV_RES.
    sRESmodel* mod() { return static_cast<sRESmodel*>(model); }
};

TEST(Resistor, TablesListEveryKeywordWithItsId) {
    // No bench is made here, so the test registers the devices itself before it looks at their
    // tables.
    DEVregister();
    EXPECT_EQ(RESinfo.numInstanceParms, 18);
    EXPECT_EQ(RESinfo.numModelParms, 29);
    struct Row { const char* keyword; int id; bool model; };
    // The last field picks the instance or the model table. The three spellings of the
    // multiplicity share id 3, so whichever is used sets the same parameter.
    for (Row r : {Row{"resistance", 1, false}, {"m", 3, false}, {"mfact", 3, false},
                  {"mfactor", 3, false}, {"temp", 9, false}, {"noiseless", 15, false},
                  {"ac", 18, false}, {"noise", 19, false}, {"tc1r", 101, true},
                  {"tc2r", 102, true}, {"w", 105, true}, {"t_measured", 108, true},
                  {"scale", 112, true}, {"l", 116, true}, {"ef", 123, true}})
        EXPECT_EQ(DevBench::Id(DEV_RES, r.keyword, r.model), r.id) << r.keyword;
    EXPECT_EQ(RESpTable[1].dataType, IF_REALVEC);  // "tc"
}

TEST(Resistor, SettersStoreConvertAndFlagThroughTheTable) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0");
    uIFvalue v{};
    EXPECT_FALSE(RESparms.Given(r, 3));
    // Set through an alias, the value still marks id 3 as given and reads back under it.
    EXPECT_EQ(DevBench::Set(r, "mfactor", 4.0), OK);
    EXPECT_TRUE(RESparms.Given(r, 3));
    ASSERT_EQ(RESask(r, 3, &v), OK);
    EXPECT_EQ(v.rValue, 4.0);
    // Temperatures are kept in kelvin and read back in Celsius.
    EXPECT_EQ(DevBench::Set(r, "temp", 27.0), OK);
    EXPECT_DOUBLE_EQ(r->REStemp, 300.15);
    ASSERT_EQ(RESask(r, 9, &v), OK);
    EXPECT_DOUBLE_EQ(v.rValue, 27.0);
    // Ratings are taken and freed; ignored numbers are accepted.
    uIFvalue s{};
    // The setter takes ownership of the string, so it gets a heap copy that the test does not
    // free; a literal could not be handed over this way.
    s.sValue = strdup("Vishay");
    EXPECT_EQ(RESparam(16, &s, r), OK);
    EXPECT_EQ(DevBench::Set(r, "tol", 1.0), OK);
    EXPECT_EQ(RESask(r, 10, &v), E_BADPARM);
    EXPECT_EQ(DevBench::SetFlag(r, "noiseless"), OK);
    EXPECT_TRUE(r->RESflags & RES_NOISELESS);
    // Id 101 belongs to the model table (tc1r), and the instance setter refuses it.
    for (int bad : {0, 6, 7, 8, 20, 101}) EXPECT_EQ(RESparam(bad, &v, r), E_BADPARM) << bad;

    sRESmodel* m = b.mod();
    EXPECT_EQ(DevBench::SetModel(m, "tc1r", 1e-3), OK);
    EXPECT_EQ(m->REStc1, 1e-3);
    // An absolute temperature is converted when stored: 50 + 273.15 = 323.15.
    EXPECT_EQ(DevBench::SetModel(m, "t_abs", 50.0), OK);
    EXPECT_DOUBLE_EQ(m->REStabs, 323.15);
    EXPECT_EQ(DevBench::SetModel(m, "t_rel_local", 5.0), OK);
    EXPECT_EQ(m->REStrelLocal, 5.0);  // an offset in kelvin, unchanged
    // Ids 100 and 124 lie just outside the model's range, whose ends 101 and 123 are in use; 3 is
    // an instance id.
    for (int bad : {100, 124, 3}) EXPECT_EQ(RESmParam(bad, &v, m), E_BADPARM) << bad;

    // Capture starts just before the call, so the text is this setter's alone. The value is
    // ignored with a message, yet the call still returns OK.
    LogCapture log;
    EXPECT_EQ(DevBench::SetModel(m, "tc", 1.0), OK);
    EXPECT_EQ(log.Text(), "Ignoring RES parameter TC\n");
}

// r1 gives 1e-3 to both diagonals and -1e-3 to both off-diagonals; r2 goes to ground, so it adds
// only 2e-3 at b. Had r3 been stamped, its 100 ohms would add 1e-2 at a.
TEST(Resistor, StampsItsConductancePattern) {
    ResBench b;
    b.Add("r1", "a", "b", 1000.0);
    b.Add("r2", "b", "0", 500.0);
    auto* r3 = b.Add("r3", "a", "0", 100.0);
    DevBench::Set(r3, "m", 0.0);  // removed from the matrix
    b.Setup();
    b.Load();
    const int a = b.Node("a"), n = b.Node("b");
    EXPECT_DOUBLE_EQ(b.M(a, a), 1e-3);
    EXPECT_DOUBLE_EQ(b.M(n, n), 1e-3 + 2e-3);
    EXPECT_DOUBLE_EQ(b.M(a, n), -1e-3);
    EXPECT_DOUBLE_EQ(b.M(n, a), -1e-3);
    EXPECT_EQ(r3->RESposPosPtr, nullptr);
    // A resistor is purely a conductance and leaves the right-hand side alone.
    for (Real x : b.rhs) EXPECT_EQ(x, 0.0);
    // With 2 V across it, r3 would carry 20 mA at multiplicity 1; at 0 it must report none.
    b.rhsOld[a] = 2.0;
    EXPECT_EQ(REScurrent(b.ckt, r3), 0.0);
}

TEST(Resistor, MultiplicityAndScale) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0", 1000.0);
    DevBench::Set(r, "m", 2.0);
    DevBench::SetModel(b.model, "scale", 0.0);  // counts as 1
    b.Setup();
    EXPECT_DOUBLE_EQ(r->RESconduct, 2e-3);

    // The model's factor of 2 applies to a given resistance, 1000 to 2000, but not to one from
    // geometry: 100 x 10u / 1u stays 1000.
    ResBench c;
    auto* given = c.Add("r1", "a", "0", 1000.0);
    auto* sheet = c.Add("r2", "a", "0");
    DevBench::SetModel(c.model, "r", 2.0);
    DevBench::SetModel(c.model, "rsh", 100.0);
    DevBench::Set(sheet, "l", 10e-6);
    DevBench::Set(sheet, "w", 1e-6);
    c.Setup();
    EXPECT_DOUBLE_EQ(given->RESresist, 2000.0);  // scaled
    EXPECT_DOUBLE_EQ(sheet->RESresist, 1000.0);  // from rsh, not scaled
}

// Resistance at the instance temperature: R x model factor x instance factor.
struct TempCase {
    const char* what;
    std::vector<std::pair<const char*, Real>> model, inst;
    // Empty leaves the vector unset; otherwise the loop reads exactly two entries.
    std::vector<Real> tc;
    Real temp;  // circuit, Celsius
    Real expected;
};

// The result is read from the conductance, because that is where the temperature factors end up.
// Multiplicity is left at 1, so its reciprocal is the resistance.
TEST(Resistor, TemperatureAndGeometry) {
    const Real R = 1000.0;
    // The reference is 27 C unless tnom moves it. At 77 C the difference is 50, so tc1 and tc2
    // give 1 + 0.05 + 0.025, or 1075 ohms. With t_abs 50 and t_rel_local 5 the device is at 55 C,
    // a difference of 28 whatever the circuit's temperature. An instance temp of 37 wins over
    // t_abs, leaving 10. The exponential form is 1.01 to the power tce times the difference.
    const std::vector<TempCase> cases = {
        {"no tempco", {}, {}, {}, 77.0, R},
        {"instance tc1 tc2", {}, {{"tc1", 1e-3}, {"tc2", 1e-5}}, {}, 77.0,
         R * (1 + 1e-3 * 50 + 1e-5 * 2500)},
        {"model tc1 and instance tc1 multiply", {{"tc1", 2e-3}}, {{"tc1", 1e-3}}, {}, 127.0,
         R * (1 + 2e-3 * 100) * (1 + 1e-3 * 100)},
        {"instance tce", {}, {{"tce", 0.5}}, {}, 47.0, R * std::pow(1.01, 0.5 * 20)},
        {"model tce", {{"tce", 2.0}}, {}, {}, 17.0, R * std::pow(1.01, 2.0 * -10)},
        {"tc vector", {}, {}, {1e-3, 1e-6}, 127.0, R * (1 + 0.1 + 1e-6 * 1e4)},
        {"t_rel_gobal", {{"t_rel_gobal", 10.0}, {"tc1", 1e-3}}, {}, {}, 27.0, R * 1.01},
        {"t_abs and t_rel_local", {{"t_abs", 50.0}, {"t_rel_local", 5.0}, {"tc1", 1e-3}}, {},
         {}, 27.0, R * (1 + 1e-3 * 28)},
        {"instance temp overrides", {{"t_abs", 50.0}, {"tc1", 1e-3}}, {{"temp", 37.0}}, {},
         27.0, R * 1.01},
        {"tnom moves the reference", {{"tnom", 50.0}, {"tc1", 1e-3}}, {}, {}, 60.0, R * 1.01},
    };
    for (const TempCase& c : cases) {
        ResBench b;
        b.ckt->CKTtemp = c.temp + 273.15;
        auto* r = b.Add("r1", "a", "0", R);
        for (auto [k, v] : c.model) ASSERT_EQ(DevBench::SetModel(b.model, k, v), OK) << k;
        for (auto [k, v] : c.inst) ASSERT_EQ(DevBench::Set(r, k, v), OK) << k;
        if (!c.tc.empty()) {
            ASSERT_EQ(DevBench::SetVec(r, "tc", {c.tc[0], c.tc[1]}), OK);
        }
        b.Setup();
        EXPECT_NEAR(1.0 / r->RESconduct, c.expected, 1e-9 * c.expected) << c.what;
    }
}

// narrow is taken once from both length and width: 19.8u / 1.8u is 11 squares, 550 ohms. dw and
// dlr replace it for their own dimension and are taken twice: 18u / 1u is 18 squares, 900 ohms.
TEST(Resistor, SheetResistanceGeometry) {
    struct Case { std::vector<std::pair<const char*, Real>> model; Real expected; };
    const Real l = 20e-6, w = 2e-6;
    for (const Case& c : std::vector<Case>{
             {{{"rsh", 50.0}}, 50.0 * l / w},
             {{{"rsh", 50.0}, {"narrow", 0.2e-6}}, 50.0 * (l - 0.2e-6) / (w - 0.2e-6)},
             {{{"rsh", 50.0}, {"narrow", 0.2e-6}, {"dw", 0.5e-6}, {"dlr", 1e-6}},
              50.0 * (l - 2e-6) / (w - 1e-6)},
         }) {
        ResBench b;
        auto* r = b.Add("r1", "a", "0");
        for (auto [k, v] : c.model) DevBench::SetModel(b.model, k, v);
        DevBench::Set(r, "l", l);
        DevBench::Set(r, "w", w);
        b.Setup();
        EXPECT_NEAR(r->RESresist, c.expected, 1e-9 * c.expected);
    }
    // "defl" sets the default length only; the default width is 1e-5.
    ResBench b;
    auto* r = b.Add("r1", "a", "0");
    DevBench::SetModel(b.model, "rsh", 10.0);
    DevBench::SetModel(b.model, "defl", 1e-4);
    b.Setup();
    // The default length 1e-4 over the default width 1e-5 is 10 squares of 10 ohms, 100 in all.
    EXPECT_DOUBLE_EQ(r->RESresist, 10.0 * 1e-4 / 1e-5);
    EXPECT_EQ(b.mod()->RESnarrow, 0.0);
}

TEST(Resistor, TemperatureErrorsNameTheInstance) {
    {
        ResBench b;
        b.Add("r1", "a", "0");  // no value, no rsh
        // Messages give the instance name in capitals, though it was made as "r1".
        EXPECT_EQ(RunError([&] { b.Setup(); }), "Missing resistance value for \"R1\"");
    }
    {
        ResBench b;
        auto* r = b.Add("r1", "a", "0");
        // Sheet resistance and width are not enough: without an instance length or a model
        // default, the value counts as missing.
        DevBench::SetModel(b.model, "rsh", 10.0);  // but no length
        DevBench::Set(r, "w", 1e-6);
        EXPECT_EQ(RunError([&] { b.Setup(); }), "Missing resistance value for \"R1\"");
    }
    {
        ResBench b;
        auto* r = b.Add("r1", "a", "0", 1000.0);
        DevBench::SetVec(r, "tc", {1e-3, 1e-6});
        DevBench::Set(r, "tc1", 1e-3);
        EXPECT_EQ(RunError([&] { b.Setup(); }),
                  "R1: Either specify resistor instance tc as a vector or tc1 and tc2");
    }
    {
        ResBench b;
        auto* r = b.Add("r1", "a", "0");
        // Set directly, because Add treats 0 as no value and the run would report a missing
        // resistance instead.
        DevBench::Set(r, "resistance", 0.0);
        EXPECT_EQ(RunError([&] { b.Setup(); }), "R1: Resistance must not be zero.");
    }
}

TEST(Resistor, TcVectorOnASheetResistorIsIgnored) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0");
    DevBench::SetModel(b.model, "rsh", 100.0);
    DevBench::Set(r, "l", 1e-5);
    DevBench::SetVec(r, "tc", {0.5});
    DevBench::Set(r, "tc1", 1e-3);  // no conflict: the vector is not used
    // Length equals the default width, so the resistor is one square of 100 ohms. Ten degrees with
    // tc1 make it 101; the vector's 0.5 would have made it 600.
    b.ckt->CKTtemp += 10.0;
    EXPECT_EQ(RunError([&] { b.Setup(); }), "(no error)");
    EXPECT_NEAR(1.0 / r->RESconduct, 100.0 * 1.01, 1e-9);
}

// Each factor is 1 - 0.02 x 100 = -1. They are checked separately, the instance's first, so both
// warnings appear even though the product is +1.
TEST(Resistor, NegativeTempcoWarnsInTheQuietLog) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0", 1000.0);
    DevBench::Set(r, "tc1", -0.02);
    DevBench::SetModel(b.model, "tc1", -0.02);
    b.ckt->CKTtemp += 100.0;
    LogCapture log;
    b.Setup();
    EXPECT_EQ(log.Text(),
              "WARNING: Resistance changed sign due to its tempco(s).  Resistor:R1\n"
              "WARNING: Resistance changed sign due to its tempco(s).  Resistor:R1 Model:R\n");
    EXPECT_GT(r->RESconduct, 0.0);  // both factors negative: the product is positive
}

// Multiplicity applies to both values: 2 / 100 = 0.02 for the operating point and 2 / 1000 = 2e-3
// for small signal. The second figure also shows that the earlier DC stamp does not remain in the
// matrix.
TEST(Resistor, AcResistanceOnlyInSmallSignal) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0", 100.0);
    DevBench::Set(r, "ac", 1000.0);
    DevBench::Set(r, "m", 2.0);
    b.Setup();
    const int a = b.Node("a");
    b.Load();
    EXPECT_DOUBLE_EQ(b.M(a, a), 0.02);
    b.AcLoad();
    EXPECT_DOUBLE_EQ(b.M(a, a), 2e-3);
    EXPECT_EQ(b.Mi(a, a), 0.0);
    // The solution is 1 - 2j volts, its real part in rhsOld and its imaginary part in irhs. The
    // complex current uses the ac conductance, while REScurrent keeps to the DC one.
    b.rhsOld[a] = 1.0;
    b.irhs[a] = -2.0;
    const sIFcomplex i = REScplxCurrent(b.ckt, r);
    EXPECT_DOUBLE_EQ(i.real, 2e-3);
    EXPECT_DOUBLE_EQ(i.imag, -4e-3);
    EXPECT_DOUBLE_EQ(REScurrent(b.ckt, r), 0.02);

    // The two-port analysis stamps its own terminations.
    int p = -1, n = -1;
    sGENinstance* found = nullptr;
    EXPECT_EQ(FindResistorNets(b.ckt, "R1", &p, &n, &found), 0);  // case-sensitive
    ASSERT_EQ(FindResistorNets(b.ckt, "r1", &p, &n, &found), 1);
    EXPECT_EQ(found, r);
    EXPECT_EQ(p, a);
    EXPECT_EQ(n, 0);
    // This flag is global, so it is cleared right after the load; left set, it would carry over
    // into later tests in the process.
    DoNotStampACsources = 1;
    b.AcLoad();
    DoNotStampACsources = 0;
    EXPECT_EQ(b.M(a, a), 0.0);
}

TEST(Resistor, ThermalNoiseIs4kTOverR) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0", 1000.0);
    auto* quiet = b.Add("r2", "a", "0", 1000.0);
    DevBench::SetFlag(quiet, "noiseless");
    b.Setup();
    // Adjoint solution: a transfer of 1 + 0.5j from node a to the output.
    b.rhs[size_t(b.Node("a"))] = 1.0;
    b.spare[size_t(b.Node("a"))] = 0.5;
    Real thermal, flicker;
    ASSERT_TRUE(RESnoiseDensities(b.ckt, r, 1e3, &thermal, &flicker));
    const Real expected = 4.0 * 1.3806503e-23 * 300.15 / 1000.0;
    EXPECT_NEAR(thermal, expected * NTransconductance(b.ckt, b.Node("a"), 0),
                1e-12 * expected);
    EXPECT_EQ(flicker, 0.0);
    // A noiseless resistor returns false rather than zero densities, so the model's total below is
    // the share of r1 alone.
    EXPECT_FALSE(RESnoiseDensities(b.ckt, quiet, 1e3, &thermal, &flicker));
    Real total = 0.0;
    RESnoise(2, b.model, b.ckt, nullptr, &total);
    EXPECT_NEAR(total, expected * NTransconductance(b.ckt, b.Node("a"), 0), 1e-12 * expected);
}

TEST(Resistor, FlickerNoiseFollowsTheOperatingPointCurrent) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0", 1000.0);
    DevBench::SetModel(b.model, "kf", 1e-12);
    DevBench::SetModel(b.model, "af", 2.0);
    DevBench::SetModel(b.model, "ef", 1.0);
    // The instance's noise factor multiplies both densities directly, hence the plain 2.0 in each
    // expectation below.
    DevBench::Set(r, "noise", 2.0);
    b.Setup();
    // Adjoint solution: a transfer of 1 + 0.5j from node a to the output.
    b.rhs[size_t(b.Node("a"))] = 1.0;
    b.spare[size_t(b.Node("a"))] = 0.5;
    EXPECT_TRUE(GotResistorFlicker(b.ckt));
    b.rhsOld[b.Node("a")] = 3.0;
    // Flicker noise uses the current stored here, so the solution must be in place before this
    // call, and this call before the densities are asked for: 3 V / 1000 ohms = 3 mA.
    NoteResistorDotOpCurrent(b.ckt);
    EXPECT_DOUBLE_EQ(r->RESopCurrent, 3e-3);
    Real thermal, flicker;
    RESnoiseDensities(b.ckt, r, 100.0, &thermal, &flicker);
    const Real gain = NTransconductance(b.ckt, b.Node("a"), 0);
    // Length 0 and width 1e-5 are not both above 0: Leff is replaced by 1.
    EXPECT_NEAR(flicker, 1e-12 * 9e-6 / 1.0 / 1e-5 / 100.0 * gain * 2.0, 1e-30);
    EXPECT_NEAR(thermal, 2.0 * 4.0 * 1.3806503e-23 * 300.15 / 1000.0 * gain, 1e-30);
}

TEST(Resistor, DestroyEmptiesTheList) {
    ResBench b;
    auto* r = b.Add("r1", "a", "0", 1.0);
    // The vector is set so that destruction also meets an instance that holds one.
    DevBench::SetVec(r, "tc", {1.0, 2.0, 3.0});
    // The list head is passed by address and comes back null, so nothing can walk the destroyed
    // list through the circuit.
    RESdestroy(&b.ckt->CKThead[DEV_RES]);
    EXPECT_EQ(b.ckt->CKThead[DEV_RES], nullptr);
}

}  // namespace
}  // namespace SPICE_NS
