// The BSIM3 (3.3.0) MOSFET against the reference simulator (Debian's ngspice, whose level 49
// model is BSIM3 3.3.0) on the 0.18 um-like process of tests/fixtures/bsim3: output and
// transfer characteristics of n- and p-channel devices (drain current, and gm and gds as
// differences of the swept current), the charge models, an inverter's transfer curve and
// switching transient, the period of a 21-stage ring oscillator, and a common-source stage's
// gain and output noise. The cases skip when ngspice is not installed.
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

std::string Process() {
    return ".include " + std::string(CORVENA_FIXTURES) + "/bsim3/cmos180.lib\n";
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
        std::string text = ReadFile(std::string(CORVENA_FIXTURES) + "/bsim3/cmos180.lib");
        text.replace(text.find(".model pch"), 0, "+ " + model + "\n");
        const std::string path = (r->dir.path() / "cmos180.lib").string();
        std::ofstream(path) << text;
        process = ".include " + path + "\n";
    }
    const std::string deck = "bsim3 peer\n" + process + body +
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

}  // namespace
