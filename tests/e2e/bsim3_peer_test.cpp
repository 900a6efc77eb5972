// The BSIM3 (3.3.0) MOSFET against the reference simulator (Debian's ngspice, whose level 49
// model is BSIM3 3.3.0) on the 0.18 um-like process of tests/fixtures/bsim3: output and
// transfer characteristics of n- and p-channel devices (drain current, and gm and gds as
// differences of the swept current) at tnom and at -40 and 125 C, the charge models'
// small-signal currents, an inverter's transfer curve and switching transient, the period of
// a 21-stage ring oscillator, and a common-source stage's gain and output noise. The cases
// skip when ngspice is not installed.
#include "deck_run.h"
#include "peer_compare.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "testpaths.h"
#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

std::string Process() {
    return ".include " + std::string(testpaths::Fixtures()) + "/bsim3/cmos180.lib\n";
}

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    bool ok = false;
};

// Runs the deck (its body after the process include) in both programs; `model` is appended
// to the n-channel card as one more continuation line.
void RunBoth(const std::string& body, Runs* r, const std::string& model = "") {
    std::string process = Process();
    if (!model.empty()) {
        std::string text = ReadFile(std::string(testpaths::Fixtures()) + "/bsim3/cmos180.lib");
        text.replace(text.find(".model pch"), 0, "+ " + model + "\n");
        const std::string path = (r->dir.path() / "cmos180.lib").string();
        std::ofstream(path) << text;
        process = ".include " + path + "\n";
    }
    const std::string deck = "bsim3 peer\n" + process + body +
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
    {"n short", "nch", "l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1", 1.0},
    {"n long", "nch", "l=2u w=10u ad=5e-12 as=5e-12 pd=11u ps=11u nrd=0 nrs=0", 1.0},
    {"p short", "pch", "l=0.18u w=4u ad=2e-12 as=2e-12 pd=5u ps=5u nrd=0.5 nrs=0.5", -1.0},
    {"p long", "pch", "l=2u w=10u ad=5e-12 as=5e-12 pd=11u ps=11u nrd=0 nrs=0", -1.0},
};

// The card's sheet resistance makes series resistances only with nrd and nrs given: the
// squares default to 0 here, to 1 in the reference, so the geometries name them.
//
// The two programs evaluate the same equations in double precision; they differ only where
// Newton's iteration stops (within abstol, 1 pA, and reltol of the last step), so currents
// agree to 1e-5 with a 1 pA floor and their slopes to 1e-4 with the floor over the step.
TEST(Bsim3Peer, OutputAndTransferCharacteristics) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const Device& d : kDevices)
        for (bool output : {true, false}) {
            SCOPED_TRACE(std::string(d.label) + (output ? " output" : " transfer"));
            const double s = d.sign, step = 0.03;
            std::ostringstream body;
            body << "vd d 0 0\nvg g 0 0\nvb b 0 " << -0.3 * s << "\nm1 d g 0 b " << d.model << " "
                 << d.geometry << "\n";
            if (output)
                body << ".dc vd 0 " << 1.8 * s << " " << step * s << " vg " << 0.0 << " "
                     << 1.8 * s << " " << 0.3 * s << "\n";
            else
                body << ".dc vg 0 " << 1.8 * s << " " << step * s << " vd " << 0.05 * s << " "
                     << 1.85 * s << " " << 0.3 * s << "\n";
            Runs r;
            RunBoth(body.str(), &r);
            if (!r.ok) continue;
            const std::vector<double> a = Ours(r, "I(Vd)"), b = Theirs(r, "i(vd)");
            ExpectAgree(a, b, 1e-5, 1e-12, "drain current");
            const std::vector<double> ga = Slopes(a, 61, step), gb = Slopes(b, 61, step);
            ExpectAgree(ga, gb, 1e-4, 1e-12 / step, output ? "gds" : "gm");
        }
}

// The transfer curves of both channel types away from the card's tnom: the mobility,
// velocity, threshold and junction temperature scaling against the reference's.
TEST(Bsim3Peer, TransferCharacteristicsAtOtherTemperatures) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const char* temp : {"-40", "125"})
        for (const Device& d : {kDevices[0], kDevices[2]}) {
            SCOPED_TRACE(std::string(d.label) + " at " + temp);
            const double s = d.sign;
            std::ostringstream body;
            body << "vd d 0 " << 1.2 * s << "\nvg g 0 0\nvb b 0 " << -0.3 * s << "\nm1 d g 0 b "
                 << d.model << " " << d.geometry << "\n.dc vg 0 " << 1.8 * s << " " << 0.03 * s
                 << "\n.temp " << temp << "\n";
            Runs r;
            RunBoth(body.str(), &r);
            if (!r.ok) continue;
            ExpectAgree(Ours(r, "I(Vd)"), Theirs(r, "i(vd)"), 1e-5, 1e-12, "drain current");
            ExpectAgree(Ours(r, "I(Vb)"), Theirs(r, "i(vb)"), 1e-5, 1e-13, "bulk current");
        }
}

// The small-signal gate, drain and bulk currents, which the capacitances of each charge
// model make, with the gate or the drain driven; the reference's numbers differ from ours by
// the last digits of the operating point only. dtoxcv, this system's own, stays out. The AC
// and charge-node non-quasi-static options are compared with elm = 0: their relaxation
// conductance gtau has a drift part |tconst qcheq| (tconst proportional to elm) and a
// diffusion part, and the reference's lag terms are those of the diffusion part alone (with
// elm = 0 ours agree with its to six digits; with the card's elm its lag conductance is some
// 3.4 times ours).
TEST(Bsim3Peer, SmallSignalCurrentsOfEveryChargeModel) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    const std::pair<const char*, const char*> options[] = {
        {"capmod=0 xpart=1", ""}, {"capmod=1 xpart=0", ""}, {"capmod=2 xpart=0.5", ""},
        {"", ""}, {"xpart=0", ""}, {"acnqsmod=1 elm=0", ""}, {"elm=0", " nqsmod=1"}};
    for (const auto& [model, inst] : options)
        for (const char* drive : {"vg", "vd"}) {
            SCOPED_TRACE(std::string(model) + inst + " driven at " + drive);
            const bool gate = std::string(drive) == "vg";
            std::ostringstream body;
            body << "vd d 0 dc 1.2" << (gate ? "" : " ac 1") << "\nvg g 0 dc 0.9"
                 << (gate ? " ac 1" : "") << "\nvb b 0 -0.2\nm1 d g 0 b nch " << kDevices[0].geometry
                 << inst << "\n.ac dec 3 1e6 1e11\n";
            Runs r;
            RunBoth(body.str(), &r, model);
            if (!r.ok) continue;
            for (const char* name : {"i(vg)", "i(vd)", "i(vb)"}) {
                std::string upper = name;
                upper[0] = 'I';
                upper[2] = 'V';
                peer::ExpectSameComplex(r.ours, r.theirs, upper, name, 1e-4, 1e-9);
            }
        }
}

const char* const kInverter =
    "vdd vdd 0 1.8\n"
    "mp out in vdd vdd pch l=0.18u w=4u ad=2e-12 as=2e-12 pd=5u ps=5u nrd=1 nrs=1\n"
    "mn out in 0 0 nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\n";

// The inverter's transfer curve: both drain currents in every region along the sweep.
TEST(Bsim3Peer, InverterTransferCurve) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth(std::string(kInverter) + "vin in 0 0\n.dc vin 0 1.8 0.01\n", &r);
    if (!r.ok) return;
    // Around the switching point the output moves by some 50 V/V, so the 1e-5 of the
    // currents becomes 1e-4 of the output there; 10 uV everywhere else. The supply current
    // there is that of a device in saturation at an output known to Newton's reltol of the
    // last step (1e-3 of a few mV), which leaves it some 1e-4 apart: 3e-4.
    ExpectAgree(Ours(r, "V(out)"), Theirs(r, "v(out)"), 1e-4, 1e-5, "output");
    ExpectAgree(Ours(r, "I(Vdd)"), Theirs(r, "i(vdd)"), 3e-4, 1e-11, "supply current");
}

// The inverter's switching transient with a fixed step in both programs: the charges are
// the same, so the waveforms agree to the integration's own differences.
TEST(Bsim3Peer, InverterTransient) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth(std::string(kInverter) +
                "vin in 0 pulse(0 1.8 100p 50p 50p 400p 1n)\ncl out 0 20f\n.tran 1p 1.2n 0 1p\n",
            &r);
    if (!r.ok) return;
    std::vector<double> t1 = *r.ours.Scale();
    for (double& v : t1) v = std::fabs(v);
    const std::vector<double> y1 = Ours(r, "V(out)");
    const std::vector<double> t2 = Theirs(r, "time"), y2 = Theirs(r, "v(out)");
    ASSERT_FALSE(t2.empty());
    // Our output at the reference's time points, linearly interpolated.
    double worst = 0.0;
    for (size_t k = 0; k < t2.size(); k++) {
        const auto it = std::lower_bound(t1.begin(), t1.end(), t2[k]);
        if (it == t1.begin() || it == t1.end()) continue;
        const size_t j = size_t(it - t1.begin());
        const double a = (t2[k] - t1[j - 1]) / (t1[j] - t1[j - 1]);
        worst = std::max(worst, std::fabs(y1[j - 1] + a * (y1[j] - y1[j - 1]) - y2[k]));
    }
    // At the edges the output slews some 0.1 V/ps, so the two programs' own time points
    // around the input's corners and the interpolation leave some 0.4 mV: 1 mV.
    EXPECT_LT(worst, 1e-3);
}


// An instance's ic under uic is where the transistor starts: its charges at those voltages
// spill onto the 5 fF of drain and gate at the first step, then decay through 100 kOhm (not a
// start from 0 V: the gate lands near 0.3 V, the drain near 1 mV). Both programs step by
// 0.5 ps, so the waveforms agree to 1e-5 V; the reference writes no point at 0, so the
// comparison starts at 1 ps. The squares are named, since the two programs' defaults differ.
TEST(Bsim3Peer, InstanceInitialConditionsStartTheTransientUnderUic) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 nch l=0.18u w=2u nrd=0 nrs=0 ic=0.8,0.9,0\nrd d 0 100k\ncd d 0 5f\n"
            "rg g 0 100k\ncg g 0 5f\n.tran 0.5p 200p 0 0.5p uic\n",
            &r);
    if (!r.ok) return;
    std::vector<double> time = *r.ours.Scale();
    for (double& v : time) v = std::fabs(v);
    const std::vector<double> peerTime = Theirs(r, "time");
    const struct {
        const char* node;
        double atLeast;  // the node's voltage at 1 ps, well above 0
    } nodes[] = {{"V(d)", 3e-4}, {"V(g)", 0.1}};
    for (const auto& n : nodes) {
        const std::vector<double> y = Ours(r, n.node), z = Theirs(r, n.node);
        ASSERT_EQ(time.size(), y.size());
        EXPECT_GT(peer::Interpolate(time, y, 1e-12), n.atLeast) << n.node;
        for (double t = 1e-12; t <= 200e-12; t += 1e-12)
            EXPECT_NEAR(peer::Interpolate(time, y, t), peer::Interpolate(peerTime, z, t), 1e-5)
                << n.node << " at " << t;
    }
}

}  // namespace

// The 21-stage ring oscillator of the benchmark too.
std::string Bsim3Ring(int stages, const std::string& tran) {
    std::ostringstream o;
    o << "vdd vdd 0 1.8\n";
    for (int i = 0; i < stages; i++) {
        const int j = (i + 1) % stages;
        o << "mp" << i << " n" << j << " n" << i
          << " vdd vdd pch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\n"
          << "mn" << i << " n" << j << " n" << i
          << " 0 0 nch l=0.18u w=1u ad=5e-13 as=5e-13 pd=2u ps=2u nrd=1 nrs=1\n";
    }
    o << ".ic v(n0)=0\n" << tran << "\n";
    return o.str();
}

namespace {

// With each program's own step control the periods differ by the step controls' choices;
// with the step held to 1 ps in both they agree to 1e-4, so the charges are the same.
TEST(Bsim3Peer, TwentyOneStageRingOscillatorPeriod) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const auto& [tran, tolerance] :
         {std::pair<std::string, double>{".tran 2p 8n", 0.01}, {".tran 1p 8n 0 1p", 1e-4}}) {
        SCOPED_TRACE(tran);
        Runs r;
        RunBoth(Bsim3Ring(21, tran), &r);
        if (!r.ok) continue;
        std::vector<double> t1 = *r.ours.Scale();
        for (double& v : t1) v = std::fabs(v);
        const double p1 = peer::Period(t1, Ours(r, "V(n0)"), 1e-9, 0.9);
        const double p2 = peer::Period(Theirs(r, "time"), Theirs(r, "v(n0)"), 1e-9, 0.9);
        ASSERT_GT(p2, 0.0);
        EXPECT_NEAR(p1, p2, tolerance * p2);
    }
}

// A common-source stage: the voltage gain over frequency and the output noise density of the
// noise models (the process card's noimod 2 and the published 1, 3 and 4, with flicker noise),
// each to 1e-4. The forms of this system's own (noimod 5 and 6, nlev, gdsnoi) stay out.
TEST(Bsim3Peer, CommonSourceStageGainAndNoise) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    const std::string stage =
        "vdd vdd 0 1.8\nvin in 0 dc 0.65 ac 1\nrl vdd out 5k\n"
        "m1 out in 0 0 nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\ncl out 0 50f\n";
    {
        Runs r;
        RunBoth(stage + ".ac dec 5 1e3 1e10\n", &r);
        if (r.ok) {
            EXPECT_GT(std::abs(r.theirs.at(0).columns.at(size_t(r.theirs.at(0).Find("v(out)"))).front()),
                      2.0);  // the stage amplifies
            peer::ExpectSameComplex(r.ours, r.theirs, "V(out)", "v(out)", 1e-4, 0.0);
        }
    }
    for (const char* model : {"", "noimod=1 kf=2e-26 af=1.1", "noimod=3 kf=2e-26 af=1.1",
                              "noimod=4 kf=2e-26 af=1.1"}) {
        SCOPED_TRACE(model);
        Runs r;
        RunBoth(stage + ".noise v(out) vin dec 5 1e3 1e10\n", &r, model);
        if (!r.ok) continue;
        ExpectAgree(Ours(r, "V(onoise)"), Theirs(r, "onoise_spectrum"), 1e-4, 0.0, "onoise");
    }
}

}  // namespace
