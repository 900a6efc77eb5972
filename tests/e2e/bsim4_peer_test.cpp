// The BSIM4 MOSFET against the reference simulator (Debian's ngspice, its 4.6 line selected
// with version=4.6.5) on the 65 nm-like process of tests/fixtures/bsim4: output and transfer
// characteristics of n- and p-channel devices in both length bins (drain current, and gm and
// gds as differences of the swept current), the small-signal gate and drain currents that the
// capacitances make, the output noise of a common-source stage and the period of a 21-stage
// ring oscillator. The cases skip when ngspice is not installed.
//
// Our card version 4.6.5 is not the implemented 4.6.1: the run notes the version and uses the
// 4.6.1 equations, which for this card (mtrlmod 0, tempmod 0, no stress) agree with the
// reference's 4.6.5 to about 1e-8.
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

// The process card with the reference's version number, as a file in dir.
std::string Process(const TempDir& dir) {
    std::string text = ReadFile(std::string(CORVENA_FIXTURES) + "/bsim4/cmos65.lib");
    for (size_t at; (at = text.find("version=4.6.1")) != std::string::npos;)
        text.replace(at, 13, "version=4.6.5");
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
void RunBoth(const std::string& body, Runs* r) {
    const std::string deck = "bsim4 peer\n" + Process(r->dir) + body +
                             ".options numdgt=15 plotwinsize=0\n.end\n";
    r->ok = e2e::RunBoth(r->dir, "c", deck, &r->ours, &r->theirs);
}

std::vector<double> Ours(Runs& r, const std::string& name) {
    auto y = r.ours.Real(name);
    EXPECT_TRUE(y) << name << ": " << r.ours.Error();
    return y ? *y : std::vector<double>();
}

std::vector<double> Theirs(const Runs& r, const std::string& name, size_t plot = 0) {
    const int col = r.theirs.at(plot).Find(name);
    EXPECT_GE(col, 0) << name;
    return col >= 0 ? r.theirs.at(plot).Real(col) : std::vector<double>();
}

// a against b point by point: |a - b| <= rel |b| + floor.
void ExpectAgree(const std::vector<double>& a, const std::vector<double>& b, double rel,
                 double floor, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_FALSE(a.empty()) << what;
    int bad = 0;
    for (size_t k = 0; k < a.size() && bad < 5; k++)
        if (!(std::fabs(a[k] - b[k]) <= rel * std::fabs(b[k]) + floor)) {
            ADD_FAILURE() << what << " at point " << k << ": " << a[k] << " vs " << b[k];
            bad++;
        }
}

// Central differences of y along runs of `n` points with spacing h.
std::vector<double> Slopes(const std::vector<double>& y, size_t n, double h) {
    std::vector<double> out;
    for (size_t k = 0; k + n <= y.size(); k += n)
        for (size_t i = 1; i + 1 < n; i++) out.push_back((y[k + i + 1] - y[k + i - 1]) / (2 * h));
    return out;
}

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
    Runs r;
    RunBoth("vdd vdd 0 1.2\nvin in 0 dc 0.55 ac 1\nrl vdd out 5k\n"
            "m1 out in 0 0 nch l=60n w=2u ad=2e-13 as=2e-13 pd=2.4u ps=2.4u\ncl out 0 5f\n"
            ".noise v(out) vin dec 5 1e3 1e10\n",
            &r);
    if (!r.ok) return;
    ExpectAgree(Ours(r, "V(onoise)"), Theirs(r, "onoise_spectrum"), 1e-4, 0.0, "onoise");
}

// The mean period of the rising crossings of 0.6 V after `from`.
double Period(const std::vector<double>& t, const std::vector<double>& y, double from) {
    std::vector<double> at;
    for (size_t k = 1; k < t.size(); k++)
        if (std::fabs(t[k]) > from && y[k - 1] < 0.6 && y[k] >= 0.6) {
            const double t0 = std::fabs(t[k - 1]), t1 = std::fabs(t[k]);
            at.push_back(t0 + (0.6 - y[k - 1]) * (t1 - t0) / (y[k] - y[k - 1]));
        }
    if (at.size() < 2) return 0.0;
    return (at.back() - at.front()) / double(at.size() - 1);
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
// differ); with the step held to 0.5 ps in both they agree to 1e-5, so the charges are the
// same and the difference is the step control's.
TEST(Bsim4Peer, TwentyOneStageRingOscillatorPeriodWithinOnePercent) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const auto& [tran, tolerance] :
         {std::pair<std::string, double>{".tran 1p 3n", 0.01}, {".tran 1p 3n 0 0.5p", 1e-5}}) {
        SCOPED_TRACE(tran);
        Runs r;
        RunBoth(Ring(21, tran), &r);
        if (!r.ok) continue;
        std::vector<double> t1 = *r.ours.Scale();
        for (double& v : t1) v = std::fabs(v);
        const double p1 = Period(t1, Ours(r, "V(n0)"), 0.3e-9);
        const double p2 = Period(Theirs(r, "time"), Theirs(r, "v(n0)"), 0.3e-9);
        ASSERT_GT(p2, 0.0);
        EXPECT_NEAR(p1, p2, tolerance * p2);
    }
}

}  // namespace
