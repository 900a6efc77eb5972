// The lossy line against the reference simulator (Debian's ngspice): an RLC line between a
// matched source and a capacitive load, with reflections over several round trips. The
// netlist is plain SPICE and runs unchanged in both programs; the case skips when ngspice is
// not installed.
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::RunBoth;
using e2e::TempDir;

namespace {

TEST(LossyLinePeer, RlcLineReflectsAlike) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // 50 ohm, 1 ns, r = 10 ohm over the line, 400 ps edges, 200 ohm || 1 pF at the far end.
    // Both programs convolve the same impulse responses over their own time points with
    // quadratic interpolation of the delayed values (no compaction). With equal fine steps
    // the two lines agree within 5e-4; with each program's own steps the edges are sampled
    // differently: across the corner of an edge of slope s (2.5 mV/ps here) the piecewise-
    // linear history of points h apart is off by up to about s h / 4, and the points near
    // the corners lie up to 20 ps apart. Measured within 2.3e-3 (V(a), at a corner);
    // the tolerance is 1e-2 of the 1 V step.
    const std::string netlist =
        "lossy line\n"
        ".options trytocompact=0\n"
        "V1 src 0 pulse(0 1 0.2n 400p 400p 2n 20n)\n"
        "R1 src a 50\n"
        "O1 a 0 b 0 rlc\n"
        "R2 b 0 200\n"
        "C2 b 0 1p\n"
        ".model rlc ltra r=10 l=50n c=20p len=1\n"
        ".tran 5p 8n\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    if (!RunBoth(dir, "ltra", netlist, &ours, &theirs)) return;
    e2e::ExpectTransientAlike(ours, theirs.front(), {"V(a)", "V(b)"}, 8e-9, 5e-12, 1e-2);
}

}  // namespace
