// The single lossy line (TXL) and the coupled lines (CPL) against the reference simulator
// (Debian's ngspice): a lossy line between a matched source and a mismatched load, and a
// coupled pair with one conductor driven. The netlists are plain SPICE and run unchanged in
// both programs (the length is the model's); the cases skip when ngspice is not installed.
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

TEST(LossyLinePeer, SingleLossyLineAlike) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // 50 ohm, 1 ns line with 10 ohm of series and 0.2 mS of shunt loss between a 50 ohm
    // source and a 100 ohm load, over three round trips. Both programs fit the line alike;
    // the waveforms differ by the time points each takes along the 100 ps edges, where a
    // 1 ps shift is 6 mV. Measured the nodes agree within 4 mV; the tolerance is 15 mV of
    // the 1 V step.
    const std::string netlist =
        "single lossy line\n"
        "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 10n)\n"
        "R1 src in 50\n"
        "Y1 in 0 out 0 ymod\n"
        "R2 out 0 100\n"
        ".model ymod txl r=50 l=250n c=100p g=1m length=0.2\n"
        ".options plotwinsize=0\n"
        ".tran 5p 6n 0 5p\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    if (!RunBoth(dir, "txl", netlist, &ours, &theirs)) return;
    e2e::ExpectTransientAlike(ours, theirs.front(), {"V(in)", "V(out)"}, 6e-9, 2e-12, 15e-3);
}

TEST(LossyLinePeer, CoupledLinesAlike) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // A symmetric coupled pair (odd mode 1.028 ns, even mode 1.138 ns), conductor 1 driven
    // through 50 ohm, every end terminated in 50 ohm. Measured the four ends agree within
    // 8 mV (on the 50 ps edges, 10 mV per ps); the tolerance is 15 mV of the 1 V step.
    const std::string netlist =
        "coupled lines\n"
        "V1 src 0 pulse(0 1 0.2n 50p 50p 2n 10n)\n"
        "R1 src in1 50\n"
        "R2 in2 0 50\n"
        "P1 in1 in2 0 out1 out2 0 pmod\n"
        "R3 out1 0 50\n"
        "R4 out2 0 50\n"
        ".model pmod cpl r=2 0.5 2 l=300n 60n 300n g=0 0 0 c=100p -10p 100p length=0.2\n"
        ".options plotwinsize=0\n"
        ".tran 5p 6n 0 5p\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    if (!RunBoth(dir, "cpl", netlist, &ours, &theirs)) return;
    e2e::ExpectTransientAlike(ours, theirs.front(), {"V(in1)", "V(in2)", "V(out1)", "V(out2)"},
                              6e-9, 2e-12, 15e-3);
}

TEST(LossyLinePeer, FourConductorBusAlike) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    // Four conductors, each coupled to its neighbours (and weakly to the next but one),
    // the first driven by a pulse train, over 20 ns (about nine passes of the slowest
    // mode). Measured the ends agree within 8 mV; the tolerance is 15 mV of the 1 V
    // step.
    const std::string netlist =
        "coupled bus\n"
        "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 5n)\n"
        "R1 src a1 50\nR2 a2 0 50\nR3 a3 0 50\nR4 a4 0 50\n"
        "P1 a1 a2 a3 a4 0 b1 b2 b3 b4 0 pmod\n"
        "R5 b1 0 50\nR6 b2 0 50\nR7 b3 0 50\nR8 b4 0 50\n"
        ".model pmod cpl r=2 0.5 0 0 2 0.5 0 2 0.5 2\n"
        "+ l=300n 60n 10n 0 300n 60n 10n 300n 60n 300n\n"
        "+ g=0 0 0 0 0 0 0 0 0 0\n"
        "+ c=100p -10p -1p 0 100p -10p -1p 100p -10p 100p length=0.2\n"
        ".options plotwinsize=0\n"
        ".tran 10p 20n 0 10p\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    if (!RunBoth(dir, "bus", netlist, &ours, &theirs)) return;
    e2e::ExpectTransientAlike(ours, theirs.front(),
                              {"V(a1)", "V(a2)", "V(b1)", "V(b2)", "V(b3)", "V(b4)"}, 20e-9, 2e-12,
                              15e-3);
}

}  // namespace
