// The BSIM4 MOSFET against the reference simulator (Debian's ngspice, its 4.6 line selected
// with version=4.6.5) on the 65 nm-like process of tests/fixtures/bsim4: output and transfer
// characteristics of n- and p-channel devices in both length bins (drain current, and gm and
// gds as differences of the swept current), the small-signal gate and drain currents that the
// capacitances make, the output noise of a common-source stage and the period of a 21-stage
// ring oscillator. The cases skip when ngspice is not installed.
//
// Our card version 4.6.5 is not the implemented 4.6.1: the run notes the version and uses the
// 4.6.1 equations, which for this card (mtrlmod 0, tempmod 0, no stress) agree with the
// reference's 4.6.5 to about 1e-8. Where the two differ the options stay out of the
// comparison: with velocity overshoot (lambda) the reference takes Esat from the corrected
// EsatL (Id up to 1 % apart); it applies no stress or well-proximity factor to the mobility
// and saturation velocity (ku0, kvsat, ku0we); its holistic thermal noise (tnoimod 1) is
// about four times ours in power at high frequency; with mtrlmod 1 the reference's physical
// oxide thickness from the equivalent one (toxp, which sets the charge-centroid capacitance
// of the current) comes out 6e-4 thicker, its threshold estimate at vddeot not moving with
// dvt0, dvt1, k3, w0 or lpe0 as ours does, and the currents differ by 3e-4 to 4e-4.
#include "deck_run.h"
#include "peer_compare.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testpaths.h"
#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

// The process card with the reference's version number, as a file in dir; `variant`, when
// given, is one more continuation line of the nch.1 card.
std::string Process(const TempDir& dir, const char* variant = nullptr) {
    std::string text = ReadFile(std::string(testpaths::Fixtures()) + "/bsim4/cmos65.lib");
    for (size_t at; (at = text.find("version=4.6.1")) != std::string::npos;)
        text.replace(at, 13, "version=4.6.5");
    if (variant) text.replace(text.find(".model nch.2"), 0, std::string("+ ") + variant + "\n");
    const std::string path = (dir.path() / "cmos65.lib").string();
    std::ofstream(path) << text;
    return ".include " + path + "\n";
}

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    bool ok = false;
};

// Runs the deck (its body after the process include) in both programs.
void RunBoth(const std::string& body, Runs* r, const char* variant = nullptr) {
    const std::string deck = "bsim4 peer\n" + Process(r->dir, variant) + body +
                             ".options numdgt=15 plotwinsize=0\n.end\n";
    r->ok = e2e::RunBoth(r->dir, "c", deck, &r->ours, &r->theirs);
}

std::vector<double> Ours(Runs& r, const std::string& name) { return e2e::Column(r.ours, name); }

std::vector<double> Theirs(const Runs& r, const std::string& name, size_t plot = 0) {
    return peer::PeerColumn(r.theirs, name, plot);
}

using peer::ExpectAgree;
using peer::Slopes;

struct Device {
    const char* label;
    const char* model;
    const char* geometry;
    double sign;  // +1 n-channel, -1 p-channel
};

const Device kDevices[] = {
    {"n short", "nch", "l=60n w=1u ad=1e-13 as=1e-13 pd=1.2u ps=1.2u", 1.0},
    {"n long bin", "nch", "l=2u w=4u nf=2 ad=4e-13 as=4e-13 pd=5u ps=5u", 1.0},
    {"p short", "pch", "l=60n w=2u ad=2e-13 as=2e-13 pd=2.2u ps=2.2u", -1.0},
    {"p long bin", "pch", "l=2u w=4u ad=4e-13 as=4e-13 pd=5u ps=5u", -1.0},
};

TEST(Bsim4Peer, OutputAndTransferCharacteristicsAgreeToOneInTenThousand) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const Device& d : kDevices)
        for (bool output : {true, false}) {
            SCOPED_TRACE(std::string(d.label) + (output ? " output" : " transfer"));
            const double s = d.sign, step = 0.02;
            std::ostringstream body;
            body << "vd d 0 0\nvg g 0 0\nvb b 0 " << -0.2 * s << "\nm1 d g 0 b " << d.model << " "
                 << d.geometry << "\n";
            // 61 points of the swept voltage for each of 7 values of the other.
            if (output)
                body << ".dc vd 0 " << 1.2 * s << " " << step * s << " vg " << 0.0 << " "
                     << 1.2 * s << " " << 0.2 * s << "\n";
            else
                body << ".dc vg 0 " << 1.2 * s << " " << step * s << " vd " << 0.05 * s << " "
                     << 1.25 * s << " " << 0.2 * s << "\n";
            Runs r;
            RunBoth(body.str(), &r);
            if (!r.ok) continue;
            // Both programs end Newton's iteration within abstol (1 pA), so currents of a few
            // pA in weak inversion agree to that and their slopes to 1 pA over the step.
            const std::vector<double> a = Ours(r, "I(Vd)"), b = Theirs(r, "i(vd)");
            ExpectAgree(a, b, 1e-4, 1e-12, "drain current");
            // gm (transfer) or gds (output): the slopes of the swept current.
            const std::vector<double> ga = Slopes(a, 61, step), gb = Slopes(b, 61, step);
            ExpectAgree(ga, gb, 1e-4, 1e-12 / step, output ? "gds" : "gm");
        }
}

TEST(Bsim4Peer, GateAndDrainSmallSignalCurrentsFromTheCapacitances) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const Device& d : kDevices)
        for (const char* drive : {"vg", "vd"}) {
            SCOPED_TRACE(std::string(d.label) + " driven at " + drive);
            const double s = d.sign;
            const bool gate = std::string(drive) == "vg";
            std::ostringstream body;
            body << "vd d 0 dc " << 0.7 * s << (gate ? "" : " ac 1") << "\nvg g 0 dc " << 0.8 * s
                 << (gate ? " ac 1" : "") << "\nvb b 0 " << -0.1 * s << "\nm1 d g 0 b "
                 << d.model << " " << d.geometry << "\n.ac dec 3 1e6 1e10\n";
            Runs r;
            RunBoth(body.str(), &r);
            if (!r.ok) continue;
            for (const char* name : {"i(vg)", "i(vd)", "i(vb)"}) {
                std::string upper = name;
                upper[0] = 'I';
                upper[2] = 'V';
                const auto ours = r.ours.Complex(upper);
                ASSERT_TRUE(ours) << upper << ": " << r.ours.Error();
                const int col = r.theirs.at(0).Find(name);
                ASSERT_GE(col, 0) << name;
                const auto& theirs = r.theirs.at(0).columns.at(size_t(col));
                ASSERT_EQ(ours->size(), theirs.size());
                double scale = 0.0;
                for (const auto& c : theirs) scale = std::max(scale, std::abs(c));
                for (size_t k = 0; k < theirs.size(); k++)
                    EXPECT_NEAR(0.0, std::abs((*ours)[k] - theirs[k]),
                                1e-4 * std::abs(theirs[k]) + 1e-9 * scale)
                        << name << " at point " << k;
            }
        }
}

TEST(Bsim4Peer, CommonSourceStageOutputNoise) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // The card as it is (tnoimod 0, unified flicker noise), then the options with noise
    // sources of their own: the gate and body resistances, the bias-dependent source and
    // drain resistances and the SPICE2 flicker form.
    struct Option {
        const char* model;
        const char* inst;
    } options[] = {{"", ""},
                   {"rshg=20", "rgatemod=1"},
                   {"rshg=20", "rgatemod=2"},
                   {"rshg=20", "rgatemod=3"},
                   {"", "rbodymod=1"},
                   {"rbps0=60 rbpd0=60 rbsbx0=200 rbdbx0=200", "rbodymod=2"},
                   {"rdsmod=1 rsh=8", "nrd=1 nrs=1"},
                   {"fnoimod=0 kf=1e-25 af=1.2", ""}};
    for (const Option& o : options) {
        SCOPED_TRACE(std::string(o.model) + " " + o.inst);
        Runs r;
        RunBoth("vdd vdd 0 1.2\nvin in 0 dc 0.55 ac 1\nrl vdd out 5k\n"
                "m1 out in 0 0 nch l=60n w=2u ad=2e-13 as=2e-13 pd=2.4u ps=2.4u " +
                    std::string(o.inst) + "\ncl out 0 5f\n.noise v(out) vin dec 5 1e3 1e10\n",
                &r, o.model);
        if (!r.ok) continue;
        ExpectAgree(Ours(r, "V(onoise)"), Theirs(r, "onoise_spectrum"), 1e-4, 0.0, "onoise");
    }
}

// The options of the card, one at a time on the short n-channel device: the drain, gate and
// bulk currents of a DC sweep and of an AC run agree to 1e-4 (1 pA floor in DC, where both
// stop Newton's iteration within abstol).
TEST(Bsim4Peer, ResistanceGateBodyChargeAndJunctionOptions) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    struct Option {
        const char* label;
        const char* model;  // appended to the nch.1 card
        const char* inst;
    } options[] = {
        {"rgatemod 1", "rshg=20", "rgatemod=1"},
        {"rgatemod 2", "rshg=20", "rgatemod=2"},
        {"rgatemod 3", "rshg=20", "rgatemod=3"},
        {"rbodymod 1", "", "rbodymod=1"},
        {"rbodymod 2", "rbps0=60 rbpd0=60 rbsbx0=200 rbdbx0=200 rbpsl=0.1", "rbodymod=2"},
        {"rdsmod 1", "rdsmod=1 rsh=8 rdw=60 rsw=60 rdwmin=20 rswmin=20", "nrd=2 nrs=2"},
        {"fingers, geometry and end resistance", "rsh=8 dmcg=8e-8 dmci=8e-8 dmdg=6e-8",
         "nf=3 geomod=1 rgeomod=1"},
        {"capmod 0", "capmod=0 xpart=1", ""},
        {"capmod 1", "capmod=1 xpart=0.5", ""},
        {"cvchargemod 1", "cvchargemod=1 minvcv=0.3 voffcvl=1e-9", ""},
        {"acnqsmod", "", "acnqsmod=1"},
        {"mobmod 1", "mobmod=1 uc=-0.04", ""},
        {"mobmod 2", "mobmod=2 ua=1e-15 uc=0 eu=1.6", ""},
        {"diomod 0", "diomod=0", ""},
        {"diomod 2 and tunnelling",
         "diomod=2 jtss=1e-6 jtssws=1e-12 jtsd=1e-6 vtss=2 vtsd=2 bvs=3 bvd=3 ijthsrev=1e-4", ""},
        {"igcmod 2 and vtl", "igcmod=2 vtl=2e5", ""},
        {"GISL", "agisl=2e-9 bgisl=2.1e9 cgisl=0.45 egisl=0.75", ""},
        {"stress on threshold, k2, eta0", "kvth0=2e-8 stk2=1e-8 steta0=1e-8", "sa=2e-7 sb=3e-7"},
        {"well proximity on threshold and k2", "wpemod=1 kvth0we=2e-3 k2we=1e-3", "sc=1e-6"},
        {"tempmod 2 at -20 C", "tempmod=2", ".temp"},
    };
    for (const Option& o : options) {
        SCOPED_TRACE(o.label);
        const bool cold = std::string(o.inst) == ".temp";
        const std::string inst = cold ? "" : o.inst;
        for (bool ac : {false, true}) {
            Runs r;
            RunBoth("vd d 0 0.9\nvg g 0 0.8 ac 1\nvb b 0 -0.1\n"
                    "m1 d g 0 b nch l=60n w=1u ad=1e-13 as=1e-13 pd=1.2u ps=1.2u " + inst + "\n" +
                        (ac ? ".ac dec 2 1e6 1e10\n" : ".dc vd 0 1.2 0.05 vg 0 1.2 0.3\n") +
                        (cold ? ".temp -20\n" : ""),
                    &r, o.model);
            if (!r.ok) continue;
            for (const char* name : {"i(vd)", "i(vg)", "i(vb)"}) {
                std::string upper = name;
                upper[0] = 'I';
                upper[2] = 'V';
                const int col = r.theirs.at(0).Find(name);
                ASSERT_GE(col, 0) << name;
                if (!ac) {
                    ExpectAgree(Ours(r, upper), r.theirs.at(0).Real(col), 1e-4, 1e-12, name);
                    continue;
                }
                const auto ours = r.ours.Complex(upper);
                ASSERT_TRUE(ours) << upper;
                const auto& theirs = r.theirs.at(0).columns.at(size_t(col));
                ASSERT_EQ(ours->size(), theirs.size());
                for (size_t k = 0; k < theirs.size(); k++)
                    EXPECT_NEAR(0.0, std::abs((*ours)[k] - theirs[k]), 1e-4 * std::abs(theirs[k]))
                        << name << " at point " << k;
            }
        }
    }
}

// An instance's ic under uic is where the transistor starts: its charges at those voltages
// spill onto the 5 fF of drain and gate at the first step, which then decay through 100 kOhm
// (not a start from 0 V). Both programs step by 0.5 ps, so the waveforms agree to 1e-5 V of
// some 0.1 V; the reference writes no point at 0, so the comparison starts at 1 ps. Both run a
// thousand times tighter than the defaults: at those the reference keeps the capacitors'
// charges of the last load, a Newton correction behind, and its drain is 1.1e-5 V below its own
// tight run at 1 ps, where ours (carrying them to the solution) is 1e-6 V below; tight, the two
// agree to 1e-6 V.
TEST(Bsim4Peer, InstanceInitialConditionsStartTheTransientUnderUic) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 nch l=60n w=1u ic=0.8,0.9,0\nrd d 0 100k\ncd d 0 5f\nrg g 0 100k\n"
            "cg g 0 5f\n.tran 0.5p 200p 0 0.5p uic\n"
            ".options reltol=1e-6 vntol=1e-9 abstol=1e-15 chgtol=1e-17\n",
            &r);
    if (!r.ok) return;
    const std::vector<double> time = *r.ours.Scale(), peerTime = Theirs(r, "time");
    for (const char* node : {"V(d)", "V(g)"}) {
        const std::vector<double> y = Ours(r, node), z = Theirs(r, node);
        ASSERT_EQ(time.size(), y.size());
        EXPECT_GT(peer::Interpolate(time, y, 1e-12), 0.02) << node;
        for (double t = 1e-12; t <= 200e-12; t += 1e-12)
            EXPECT_NEAR(peer::Interpolate(time, y, t), peer::Interpolate(peerTime, z, t), 1e-5)
                << node << " at " << t;
    }
}

std::string Ring(int stages, const std::string& tran = ".tran 1p 3n") {
    std::ostringstream o;
    o << "vdd vdd 0 1.2\n";
    for (int i = 0; i < stages; i++) {
        const int j = (i + 1) % stages;
        o << "mp" << i << " n" << j << " n" << i
          << " vdd vdd pch l=60n w=1u ad=1e-13 as=1e-13 pd=1.2u ps=1.2u\n"
          << "mn" << i << " n" << j << " n" << i
          << " 0 0 nch l=60n w=0.5u ad=5e-14 as=5e-14 pd=0.7u ps=0.7u\n";
    }
    o << ".ic v(n0)=0\n" << tran << "\n";
    return o.str();
}

// With each program's own step control the periods differ by some 0.6 % (the time steps
// differ); with the step held to 0.5 ps in both they agree to 4e-5, the difference of the
// charge histories: ours carries each accepted point's charges to the solution its iteration
// balanced, the reference keeps those of the last load. Both periods lie some 2e-4 from the
// one a run a thousand times tighter gives (4.05309e-10 s), ours 4e-5 nearer it.
TEST(Bsim4Peer, TwentyOneStageRingOscillatorPeriodWithinOnePercent) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const auto& [tran, tolerance] :
         {std::pair<std::string, double>{".tran 1p 3n", 0.01}, {".tran 1p 3n 0 0.5p", 1e-4}}) {
        SCOPED_TRACE(tran);
        Runs r;
        RunBoth(Ring(21, tran), &r);
        if (!r.ok) continue;
        std::vector<double> t1 = *r.ours.Scale();
        for (double& v : t1) v = std::fabs(v);
        const double p1 = peer::Period(t1, Ours(r, "V(n0)"), 0.3e-9, 0.6);
        const double p2 = peer::Period(Theirs(r, "time"), Theirs(r, "v(n0)"), 0.3e-9, 0.6);
        ASSERT_GT(p2, 0.0);
        EXPECT_NEAR(p1, p2, tolerance * p2);
    }
}

}  // namespace
