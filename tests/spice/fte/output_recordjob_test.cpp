// Large records gathered on the output thread while the run goes on: the raw files are the
// ones that gathering everything on the simulation thread writes, and a run that fails while
// a record is being gathered leaves whole records behind.
#include "spice/precision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../entry_fixture.h"
#include "spice/ckt/acan.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/outplot.h"
#include "spice/fte/recordjob.h"
#include "spice/fte/dosim.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

// An RC ladder whose nodes and device currents make records of more than 4096 columns.
std::string Ladder(int sections, const char* source, const char* analysis,
                   const char* capacitance = "1n") {
    std::string text = "* RC ladder\nV1 n0 0 " + std::string(source) + "\n";
    for (int i = 1; i <= sections; i++) {
        text += "R" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" +
                std::to_string(i) + " 1k\n";
        text += "C" + std::to_string(i) + " n" + std::to_string(i) + " 0 " + capacitance + "\n";
    }
    return text + analysis + "\n.end\n";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file without its "Date:" line.
std::string Undated(std::string text) {
    const size_t at = text.find("\nDate: ");
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

// The stand-in analysis of the failing run: a transient plot of the circuit's node voltages,
// kPoints points, then an error.
constexpr int kPoints = 700;
Real NodeValue(int point, int node) { return std::sin(Real(0.37) * point + Real(0.01) * node); }

int FailingTransient(sCKTcircuit* ckt, int) {
    char** names = nullptr;
    const int n = CKTnames(ckt, &names);
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", n, names, PLOT_REAL | PLOT_FORWARD, 0);
    std::free(names);
    for (int p = 0; p < kPoints; p++) {
        // The solution is overwritten at once for the next point, as an analysis does.
        for (int i = 1; i < ckt->CKTmaxEqNum; i++) ckt->CKTrhsOld[i] = NodeValue(p, i);
        ckt->CKTtime = Real(p) * 1e-6;
        CKTdump(ckt, ckt->CKTtime, plot);
    }
    SpiceError("The stand-in analysis fails.");
    return 0;
}

class RecordJobRun : public EntryRunTest {
protected:
    RecordJobRun() : EntryRunTest("recordjob") {}
    void TearDown() override {
        HoldRecordJobs(false);
        SetRecordJobs(true);
        EntryRunTest::TearDown();
    }
    int Run(const std::string& netlist, const char* raw) {
        std::ofstream(dir_ / "t.cir") << netlist;
        const char* args[] = {nullptr, "t.cir", "-r", raw};
        return SpiceMain(4, args);
    }
};

// A source driving `branches` capacitors, each through a resistor of its own size, so that
// every capacitor has currents of its own; saved: every node voltage and the currents of the
// capacitors `first` to `last` only, every record kept.
std::string Star(int branches, int first, int last) {
    std::string text = "* RC star\nV1 n0 0 PULSE(0 1 0 10u 10u 200u 400u)\n";
    for (int k = 1; k <= branches; k++) {
        const std::string n = std::to_string(k);
        text += "R" + n + " n0 n" + n + " " + std::to_string(1000 + 7 * k) + "\n";
        text += "C" + n + " n" + n + " 0 1n\n";
    }
    text += ".save";
    for (int k = 1; k <= branches; k++) text += " V(n" + std::to_string(k) + ")";
    text += "\n.save";
    for (int k = first; k <= last; k++) text += " I(C" + std::to_string(k) + ")";
    return text + "\n.options plotwinsize=0\n.tran 1u 60u\n.end\n";
}

// Each run three times: gathered on the simulation thread, on the output thread as it comes,
// and with the output thread held, so that every record is gathered as late as it may be
// (two records later, while the one after it waits as well): whatever a load or a later
// record writes that a job in flight still reads shows in the bytes.
TEST_F(RecordJobRun, LargeRecordsComeOutAsGatheredOnTheSimulationThread) {
    struct Case {
        const char* name;
        std::string netlist;
    };
    const Case cases[] = {
        {"transient", Ladder(1500, "PULSE(0 1 0 10u 10u 200u 400u)", ".tran 1u 400u")},
        // Paired points, an odd count and an even one.
        {"ac", Ladder(1400, "0 AC 1", ".ac dec 20 1k 100meg")},
        {"ac even", Ladder(1400, "0 AC 1", ".ac lin 60 1k 1meg")},
        // Admittances with a real part: the AC load clears and loads the capacitors again
        // within a point, while the record of the point before may still be gathered.
        {"ac lossy", Ladder(1400, "0 AC 1", ".ac dec 20 1k 100meg", "1n rser=10")},
        // Capacitors loaded from their records (Cpar), next to plain ones.
        {"ac records", Ladder(1400, "0 AC 1", ".ac dec 20 1k 100meg", "1n cpar=0.1p")},
        // The arrays are made again between the steps of an AC sweep.
        {"ac stepped", Ladder(1400, "0 AC 1",
                              ".param cc=1n\n.step param cc list 1n 2n\n.ac dec 20 1k 100meg",
                              "{cc}")},
        // The capacitors change from step to step: their arrays are made again while the
        // last record of a step may still be gathered.
        {"stepped", Ladder(1500, "PULSE(0 1 0 10u 10u 200u 400u)",
                           ".param cc=1n\n.step param cc list 1n 2n\n.tran 1u 200u", "{cc}")},
        // Capacitors whose companions stay in their records: read on the simulation thread.
        {"records", Ladder(1500, "PULSE(0 1 0 10u 10u 200u 400u)", ".tran 1u 200u",
                           "1n cpar=0.1p")},
        // The currents of some capacitors from the middle of the list only.
        {"band", Star(2500, 400, 2100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRecordJobs(false);
        const uint64_t before = RecordJobsPosted();
        ASSERT_EQ(Run(c.netlist, "here.raw"), 0);
        EXPECT_EQ(RecordJobsPosted(), before);
        SetRecordJobs(true);
        ASSERT_EQ(Run(c.netlist, "job.raw"), 0);
        // The run handed its records over.
        EXPECT_GT(RecordJobsPosted(), before + 50);
        // Two records in flight at almost every record.
        HoldRecordJobs(true);
        const uint64_t posted = RecordJobsPosted(), behind = RecordJobsPostedBehind();
        ASSERT_EQ(Run(c.netlist, "held.raw"), 0);
        HoldRecordJobs(false);
        EXPECT_GT(RecordJobsPostedBehind() - behind, (RecordJobsPosted() - posted) / 2);
        EXPECT_GT(RecordJobsPosted(), posted + 20);
        const std::string here = ReadAll(dir_ / "here.raw"), job = ReadAll(dir_ / "job.raw");
        ASSERT_GT(here.size(), 1000000u);
        EXPECT_TRUE(Undated(here) == Undated(job)) << here.size() << " and " << job.size();
        const std::string held = ReadAll(dir_ / "held.raw");
        EXPECT_TRUE(Undated(here) == Undated(held)) << here.size() << " and " << held.size();
    }
}

// The record job reads the companions of the capacitors that a record saves from where they
// start among the arrays' entries: a band from the middle takes the values that the same
// columns have when every capacitor is saved.
TEST_F(RecordJobRun, CapacitorCurrentsOfABandOfColumnsAreThoseOfAllColumns) {
    ASSERT_EQ(Run(Star(2500, 1, 2500), "all.raw"), 0);
    const uint64_t before = RecordJobsPosted();
    ASSERT_EQ(Run(Star(2500, 400, 2100), "band.raw"), 0);
    EXPECT_GT(RecordJobsPosted(), before + 50);
    RawFile a, b;
    ASSERT_TRUE(a.Open((dir_ / "all.raw").string())) << a.Error();
    ASSERT_TRUE(b.Open((dir_ / "band.raw").string())) << b.Error();
    ASSERT_GT(a.NumPoints(), 50u);
    ASSERT_EQ(a.NumPoints(), b.NumPoints());
    EXPECT_LT(b.Find("I(C399)"), 0);
    std::vector<double> peaks;
    for (const char* name : {"I(C400)", "I(C401)", "I(C1777)", "I(C2100)", "V(n2500)"}) {
        SCOPED_TRACE(name);
        auto x = a.Real(name), y = b.Real(name);
        ASSERT_TRUE(x.has_value() && y.has_value());
        EXPECT_TRUE(*x == *y);
        peaks.push_back(*std::max_element(x->begin(), x->end()));
    }
    // Each capacitor's current is its own.
    for (size_t k = 1; k + 1 < peaks.size(); k++) EXPECT_NE(peaks[k], peaks[k - 1]);
}

// The AC sweep that solves two points at a time writes the bytes of the one that solves each
// point alone: with even and odd point counts, large records gathered on the output thread
// (each point's capacitor admittances must stay in their own set until its record is
// gathered), small ones written at once, and every family the pairs take. A circuit with a
// family the pairs do not take (a diode) runs alone.
TEST_F(RecordJobRun, PairedAcPointsWriteWhatSinglePointsWrite) {
    const std::string rlc = "* RLC\nV1 in 0 AC 1\nI1 0 mid AC 0.5m\nR1 in mid 1k\n"
                            "L1 mid out 1m\nC1 out 0 1n\nR2 out 0 10k\nL2 out 0 10m rser=2\n";
    struct Case {
        const char* name;
        std::string netlist;
        bool paired;
    };
    const Case cases[] = {
        {"ladder, even", Ladder(1400, "0 AC 1", ".ac lin 40 1k 1meg"), true},
        {"ladder, odd", Ladder(1400, "0 AC 1", ".ac lin 41 1k 1meg"), true},
        {"ladder, lossy", Ladder(1400, "0 AC 1", ".ac dec 20 1k 100meg", "1n rser=10"), true},
        {"rlc, odd", rlc + ".ac dec 17 1k 10meg\n.end\n", true},
        {"rlc, even", rlc + ".ac lin 30 1k 10meg\n.end\n", true},
        // Capacitors with Cpar: their values in the arrays, their admittances in the sets.
        {"ladder, cpar", Ladder(1400, "0 AC 1", ".ac dec 20 1k 100meg", "1n cpar=0.1p"), true},
        {"diode", rlc + "D1 out 0 dmod\n.model dmod d is=1e-14 cjo=2p\n.ac dec 17 1k 10meg\n.end\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ACpairPoints = false;
        uint64_t pairs = ACpairsSolved;
        ASSERT_EQ(Run(c.netlist, "single.raw"), 0);
        EXPECT_EQ(ACpairsSolved, pairs);
        ACpairPoints = true;
        ASSERT_EQ(Run(c.netlist, "paired.raw"), 0);
        if (c.paired)
            EXPECT_GT(ACpairsSolved, pairs + 5);
        else
            EXPECT_EQ(ACpairsSolved, pairs);
        const std::string single = ReadAll(dir_ / "single.raw");
        ASSERT_GT(single.size(), 1000u);
        EXPECT_TRUE(Undated(single) == Undated(ReadAll(dir_ / "paired.raw")));
    }
}

TEST_F(RecordJobRun, AFailureWhileARecordIsGatheredLeavesWholeRecords) {
    DCOinfo.init = nullptr;
    DCOinfo.an_func = FailingTransient;
    // A chain of resistors: the plot's records hold more than 4096 node voltages.
    std::string netlist = "* chain\nV1 n0 0 1\n";
    for (int i = 1; i <= 4200; i++)
        netlist += "R" + std::to_string(i) + " n" + std::to_string(i - 1) + " n" +
                   std::to_string(i) + " 1k\n";
    // Neither compression nor the ringing filter changes the records.
    netlist += ".options plotwinsize=0 method=gear\n.op\n.end\n";
    SetRecordJobs(false);
    EXPECT_EQ(Run(netlist, "here.raw"), -1);
    SetRecordJobs(true);
    const uint64_t before = RecordJobsPosted();
    EXPECT_EQ(Run(netlist, "t.raw"), -1);
    EXPECT_GT(RecordJobsPosted(), before + 500);
    EXPECT_TRUE(Undated(ReadAll(dir_ / "here.raw")) == Undated(ReadAll(dir_ / "t.raw")));

    // Every record the file holds is whole: its columns hold the values of its point.
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    ASSERT_GE(raw.NumPoints(), size_t(kPoints - 1));
    ASSERT_LE(raw.NumPoints(), size_t(kPoints));
    auto time = raw.Real(0);
    ASSERT_TRUE(time.has_value());
    std::vector<int> points;
    for (double t : *time) {
        const int p = int(std::lround(t * 1e6));
        ASSERT_EQ(t, double(Real(p) * 1e-6));
        points.push_back(p);
    }
    auto stored = [](int p, int eq) { return double(float(NodeValue(p, eq))); };
    const int checked[] = {1, 2, 2100, 4200};
    for (int node : checked) {
        SCOPED_TRACE(node);
        auto v = raw.Real(("V(n" + std::to_string(node) + ")").c_str());
        ASSERT_TRUE(v.has_value());
        ASSERT_EQ(v->size(), points.size());
        // The column's equation: the one whose values it holds at the first two points.
        int eq = 0;
        for (int i = 1; i <= 4202 && !eq; i++)
            if ((*v)[0] == stored(points[0], i) && (*v)[1] == stored(points[1], i)) eq = i;
        ASSERT_NE(eq, 0);
        int wrong = 0;
        for (size_t k = 0; k < points.size() && wrong < 3; k++)
            if ((*v)[k] != stored(points[k], eq)) {
                ADD_FAILURE() << "point " << points[k] << ": " << (*v)[k] << " instead of "
                              << stored(points[k], eq);
                wrong++;
            }
    }
}

}  // namespace
