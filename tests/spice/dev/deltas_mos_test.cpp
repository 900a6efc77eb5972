// The points where the extended-precision build's MOSFET families behave differently from the
// double ones, a row each with the smallest fixture that shows the difference. The test runs
// in both builds and each row states both answers. (The level-6 load's bypass, which only the
// double build has, is shown by the level-6 bench.)
#include "deckrun.h"
#include "devbench.h"

#include "spice/ckt/opprint.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/bsim4/bsim4eval.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos6/mos6defs.h"
#include "spice/dev/vdmos/vdmosdefs.h"

#include <cmath>
#include <functional>
#include <string>

namespace SPICE_NS {
namespace {

constexpr Real kKoverQ = 8.617342301212761e-05;

struct Row {
    const char* what;
    std::function<void()> check;
};

// A 10 um / 2 um MOSFET of the given type on the bench between d, g, s and b, its model set
// from pairs.
sGENinstance* Mosfet(DevBench& b, int type, const char* kind,
                     std::initializer_list<std::pair<const char*, Real>> model) {
    sGENmodel* m = b.Model(type, "nm");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, DEVices[type]->mParam(DevBench::Id(type, kind, true), &flag, m));
    for (const auto& [k, v] : model) EXPECT_EQ(OK, DevBench::SetModel(m, k, v)) << k;
    sGENinstance* h = b.InstOn(m, "m1", {"d", "g", "s", "b"});
    EXPECT_EQ(OK, DevBench::Set(h, "w", 10e-6));
    EXPECT_EQ(OK, DevBench::Set(h, "l", 2e-6));
    return h;
}

TEST(MosBuildDeltas, EachDifferenceAtItsPlace) {
    const bool ext = Build::kExtended;
    const Row rows[] = {
        {"VDMOS: the breakdown voltage keeps its sign",
         [&] {
             // 8 V through 1 kOhm onto an off device with bv = -5: the double build takes 5 V
             // and the body diode breaks down near it; the extended build keeps -5, which
             // switches the breakdown off, and the drain stays at the supply.
             const double vd = OperatingPoint(
                 "* bv\nv1 vdd 0 8\nr1 vdd d 1k\nvg g 0 0\nm1 d g 0 vd\n"
                 ".model vd vdmos vto=1 kp=2 bv=-5 ibv=1e-3 nbv=1\n.op\n.end\n",
                 "d");
             if (ext)
                 EXPECT_GT(vd, 7.99);
             else
                 EXPECT_NEAR(vd, 5.03, 0.05);
         }},
        {"level 6: the doping error names the model in display form",
         [&] {
             DevBench b;
             sGENmodel* m = b.Model(DEV_MOS6, "n6");
             EXPECT_EQ(OK, DevBench::SetModel(m, "tox", 5e-8));
             EXPECT_EQ(OK, DevBench::SetModel(m, "nsub", 1e10));
             b.InstOn(m, "m1", {"d", "g", "s", "b"});
             EXPECT_EQ(RunError([&] { b.Setup(); }),
                       ext ? "N6: Nsub < Ni" : "n6: Nsub < Ni");
         }},
        {"level 1: the drain voltage and beta pass through double",
         [&] {
             // In the linear region at vds = 1 + 2^-60 (no double holds it) the extended
             // build's current, gm and gds are those at vds = 1.
             DevBench b;
             auto* h = static_cast<sMOSinstance*>(
                 Mosfet(b, DEV_MOS1, "nmos", {{"vto", 0.7}, {"kp", 60e-6}, {"lambda", 0.03}}));
             b.Setup();
             const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
             const Real vt = h->temp * kKoverQ;
             const Real vds = 1.0 + std::ldexp(Real(1.0), -60);
             sMOSdrain at{}, one{};
             MOS1drainCurrent(m, h, 3.0, vds, 0.0, vt, &at);
             MOS1drainCurrent(m, h, 3.0, 1.0, 0.0, vt, &one);
             EXPECT_EQ(at.cdrain, one.cdrain);
             EXPECT_EQ(at.gm, one.gm);
             EXPECT_EQ(at.gds, one.gds);
             if (ext) {
                 // The extended square law at that vds is another number.
                 const Real vgst = 3.0 - 0.7;
                 const Real exact = h->beta * (1.0 + 0.03 * vds) * vds * (vgst - 0.5 * vds);
                 EXPECT_NE(exact, one.cdrain);
             }
         }},
        {"level 3: the junction exponential in double, level 1 in extended precision",
         [&] {
             // The source junction forward-biased by 0.3 V: the level-3 current is
             // is (exp(v / vt) - 1) with the exponential of the double build, the level-1
             // current the same with the extended exponential.
             for (int type : {DEV_MOS3, DEV_MOS1}) {
                 SCOPED_TRACE(type);
                 DevBench b;
                 auto* h = static_cast<sMOSinstance*>(
                     Mosfet(b, type, "nmos", {{"vto", 0.7}, {"kp", 60e-6}, {"is", 1e-14}}));
                 b.Setup();
                 for (const char* n : {"d", "g", "s"}) b.rhsOld[size_t(b.Node(n))] = 1.0;
                 b.rhsOld[size_t(b.Node("b"))] = 1.3;
                 b.ckt->CKTmode = MODEDCOP | INITFLOAT;
                 b.Load();
                 const Real v = b.states[0][size_t(h->GENstate + MOSvbs)];
                 ASSERT_NEAR(double(v), 0.3, 1e-12);
                 const Real vt = h->temp * kKoverQ;
                 const Real narrow = h->isS * (Real(std::exp(double(v / vt))) - 1.0);
                 const Real wide = h->isS * (std::exp(v / vt) - 1.0);
                 EXPECT_EQ(h->cbs, type == DEV_MOS3 || !ext ? narrow : wide);
                 EXPECT_EQ(narrow == wide, !ext);
             }
         }},
        {"levels 1 and 3: the table's Meyer capacitances are those of the double build",
         [&] {
             // A saturated device whose vdsat lies 2^-60 above vds: the extended Meyer
             // function gives a gate-drain capacitance of some 1e-33 F there, the double one
             // (vdsat rounds to vds) none. Both builds' tables print the double value.
             const Real vdsat = 1.0 + std::ldexp(Real(1.0), -60);
             Real cgs = 0.0, cgd = 0.0, cgb = 0.0;
             DEVqmeyer(3.0, 2.0, 0.7, vdsat, &cgs, &cgd, &cgb, 0.7, 1e-14);
             EXPECT_EQ(cgd > 0.0, ext);
             for (int type : {DEV_MOS1, DEV_MOS3}) {
                 SCOPED_TRACE(type);
                 DevBench b;
                 auto* h = static_cast<sMOSinstance*>(
                     Mosfet(b, type, "nmos", {{"vto", 0.7}, {"kp", 60e-6}, {"tox", 2e-8}}));
                 b.Setup();
                 b.rhs[size_t(b.Node("d"))] = 1.0;
                 b.rhs[size_t(b.Node("g"))] = 3.0;
                 h->von = 0.7;
                 h->vdsat = vdsat;
                 h->mode = 1;
                 LogCapture log;
                 DumpMOS1opPoint(b.ckt);
                 DumpMOS3opPoint(b.ckt);
                 DumpDeviceOpPoint(nullptr);
                 const std::string text = log.Text();
                 const size_t at = text.find("Cgd:");
                 ASSERT_NE(at, std::string::npos) << text;
                 EXPECT_EQ(text.substr(at, text.find('\n', at) - at),
                           "Cgd:         0.00e+00")
                     << text;
             }
         }},
        {"levels 1 and 2: no gate current in an operating point or a DC sweep",
         [&] {
             // A gate charge current left in the state (1 uA) with the current-analysis word
             // of an operating point: the extended levels 1 and 2 report 0, level 3 and the
             // double build report the charge current.
             for (int type : {DEV_MOS1, DEV_MOS2, DEV_MOS3}) {
                 SCOPED_TRACE(type);
                 DevBench b;
                 sGENinstance* h = Mosfet(b, type, "nmos", {{"vto", 0.7}, {"kp", 60e-6}});
                 b.Setup();
                 b.states[0][size_t(h->GENstate + MOSiqg)] = 1e-6;
                 b.ckt->CKTcurrentAnalysis = 1;
                 const bool zero = ext && type != DEV_MOS3;
                 EXPECT_EQ(double(MOSport_ig(b.ckt, h)), zero ? 0.0 : 1e-6);
             }
         }},
        {"BSIM4: an xpart within 1e-15 of 0.5 partitions the channel charge 50/50",
         [&] {
             // A default n-channel device in saturation, its drain charge at xpart 0.5 + 2^-51:
             // the 50/50 charge of xpart 0.5 in the extended build, the 0/100 one of xpart 1
             // in the double build.
             DevBench b;
             sGENmodel* gm = b.Model(DEV_B4, "n4");
             sGENinstance* gi = b.InstOn(gm, "m1", {"d", "g", "s", "b"});
             EXPECT_EQ(OK, DevBench::Set(gi, "l", 1e-6));
             EXPECT_EQ(OK, DevBench::Set(gi, "w", 10e-6));
             b.Setup();
             auto* m = static_cast<sBSIM4model*>(gm);
             auto* h = static_cast<sBSIM4instance*>(gi);
             sB4bias bias{};
             bias.vds = 1.2;
             bias.vgs = 1.0;
             bias.vbd = bias.vbd_jct = -1.2;
             bias.vgd = bias.vgmd = bias.vged = -0.2;
             bias.vgb = bias.vgmb = bias.vges = bias.vgms = 1.0;
             bias.vdes = bias.vdbs = 1.2;
             bias.vdbd = 0.0;
             auto drainCharge = [&](Real xpart) {
                 m->xpart = xpart;
                 // The card changed without a temperature pass: drop the kept evaluation.
                 h->keptEval.valid = false;
                 sB4evalOut out{};
                 BSIM4evaluate(m, h, b.ckt, bias, true, &out);
                 EXPECT_TRUE(out.charges);
                 return out.qdrn;
             };
             const Real half = drainCharge(0.5), all = drainCharge(1.0);
             ASSERT_NE(half, all);
             EXPECT_EQ(drainCharge(0.5 + std::ldexp(1.0, -51)), ext ? half : all);
         }},
        {"BSIM4: the reversed-mode convergence test takes GIDL by the drain, GISL by the source",
         [&] {
             // With drain and source exchanged (vds -0.1 V from 0) the drain prediction is
             // -(gds + g) delvds, g the drain conductance of GIDL in the extended build and its
             // source conductance -(ggidld + ggidlg + ggidlb) in the double one; the bulk's
             // GISL likewise. The values make the double prediction exact and the extended
             // one 2e-4 A off.
             DevBench b;
             sGENmodel* gm = b.Model(DEV_B4, "n4");
             sGENinstance* gi = b.InstOn(gm, "m1", {"d", "g", "s", "b"});
             b.Setup();
             auto* h = static_cast<sBSIM4instance*>(gi);
             h->mode = -1;
             h->gds = 1e-3;
             h->ggidld = 1e-3;
             h->ggidls = -1e-3;
             h->ggisls = 1e-3;
             h->ggisld = -1e-3;
             b.rhsOld[size_t(b.Node("d"))] = -0.1;
             b.ckt->CKTmode = MODEDCOP;
             b.ckt->CKTreltol = 1e-3;
             b.ckt->CKTabstol = 1e-12;
             b.ckt->CKTnoncon = 0;
             BSIM4convTest(gm, b.ckt, &QZthreadState[0]);
             EXPECT_EQ(int(b.ckt->CKTnoncon), ext ? 1 : 0);
         }},
        {"levels 1 and 3: the notes take the card's value against the double threshold",
         [&] {
             // 10u is read in the build's precision; the extended value lies below the
             // double 1e-5 of the notes, so only the extended build notes a 10 um device.
             int status = 0;
             const std::string log = RunDeckLog(
                 "* size\nvd d 0 1\nm1 d d 0 0 n1 w=10u l=10u\n.model n1 nmos level=1\n.op\n.end\n",
                 &status);
             EXPECT_EQ(status, 0) << log;
             for (const char* note : {"Instance \"m1\": Length shorter than recommended",
                                      "Instance \"m1\": Width narrower than recommended"})
                 EXPECT_EQ(log.find(note) != std::string::npos, ext) << note << "\n" << log;
             // The same with a level-3 oxide of 2e-8 against the note's double 2e-8.
             const std::string oxide = RunDeckLog(
                 "* oxide\nvd d 0 1\nm1 d d 0 0 n3 w=20u l=20u\n.model n3 nmos level=3 "
                 "tox=2e-8\n.op\n.end\n",
                 &status);
             EXPECT_EQ(status, 0) << oxide;
             EXPECT_EQ(oxide.find("Model \"n3\": Oxide thickness thinner than recommended") !=
                           std::string::npos,
                       ext)
                 << oxide;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(RunError(r.check), "(no error)");
    }
}

}  // namespace
}  // namespace SPICE_NS
