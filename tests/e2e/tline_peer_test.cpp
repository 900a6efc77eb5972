// Transmission lines against the reference simulator (Debian's ngspice): two cascaded
// lossless lines of different impedance between a matched source and a capacitive load,
// whose reflections pile up over several round trips, and a uniform RC line in AC. The
// netlists are plain SPICE and run unchanged in both programs; the cases skip when ngspice
// is not installed.
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::RunBoth;
using e2e::TempDir;

namespace {

TEST(LinePeer, CascadedLosslessLinesReflectAlike) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // 50 ohm into 75 ohm into 200 ohm || 1 pF: reflections at both joints and at the load
    // over 12 ns (five round trips of the second line), edges of 200 ps. The far end of a
    // line replays the near end's history by quadratic interpolation through our time
    // points, which near an edge's corner lie about 12 ps apart (the peer's 10 ps); across
    // a corner of a slope s such an interpolation is off by up to about s h / 4, 9 mV for
    // the 3 mV/ps of these edges, and a time shift of 1 ps moves an edge by 3 mV.
    // Measured the waveforms agree within 12 mV (V(mid), at the corner of an edge); the
    // tolerance is 20 mV of the 1 V step.
    const std::string netlist =
        "two lines\n"
        "V1 src 0 pulse(0 1 0.2n 200p 200p 3n 20n)\n"
        "R1 src in 50\n"
        "T1 in 0 mid 0 z0=50 td=1n\n"
        "T2 mid 0 out 0 z0=75 td=0.7n\n"
        "R2 out 0 200\n"
        "C2 out 0 1p\n"
        ".tran 10p 12n\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    if (!RunBoth(dir, "cascade", netlist, &ours, &theirs)) return;
    e2e::ExpectTransientAlike(ours, theirs.front(), {"V(in)", "V(mid)", "V(out)"}, 12e-9, 5e-12,
                              20e-3);
}

TEST(LinePeer, UniformRcLineInAc) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // R = 1k, C = 100 fF over 100 um, with the automatic section count for 1 GHz, from
    // 1 MHz to 10 GHz: both programs expand the line into the same ladder, so the
    // responses agree to the precision of the solution (measured within 4e-15 relative;
    // the tolerance is 1e-6).
    const std::string netlist =
        "urc line\n"
        "V1 in 0 ac 1\n"
        "R1 in a 100\n"
        "U1 a out 0 um l=100u\n"
        "C2 out 0 0.1p\n"
        ".model um urc rperl=10meg cperl=1n\n"
        ".ac dec 10 1meg 10g\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    if (!RunBoth(dir, "urcac", netlist, &ours, &theirs)) return;
    const peer::PeerPlot& ac = theirs.front();
    const auto v = ours.Complex("V(out)");
    ASSERT_TRUE(v) << ours.Error();
    const int col = ac.Find("V(out)");
    ASSERT_GE(col, 0);
    const auto& w = ac.columns[size_t(col)];
    ASSERT_EQ(v->size(), w.size());
    double worst = 0.0;
    for (size_t k = 0; k < w.size(); k++)
        worst = std::max(worst, std::abs((*v)[k] - w[k]) / std::abs(w[k]));
    EXPECT_LE(worst, 1e-6);
    RecordProperty("worst relative", testing::PrintToString(worst));
}

}  // namespace
