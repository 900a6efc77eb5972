// The output path of a batch transient on an RC ladder of 10000 and 30000 sections (every
// node voltage and every resistor and capacitor current saved, 30003 or 90003 columns):
//   BM_GatherRecord   one record gathered into its window (the simulation thread's part of
//                     a time point's output), in a window whose pages were faulted in by an
//                     earlier one, while the window before is processed on the window
//                     thread; figures per value (items). The second argument: 1 hands the
//                     record over to the output thread, 0 gathers it on the simulation
//                     thread. The CPU column is the simulation thread's own time; the wall
//                     time of back-to-back records includes the wait for the previous one;
//   BM_GatherBetween  the same with 500 us of other work between records, as a run has
//                     (the wall time less those 500 us is what a record costs the run);
//   BM_EndOfPlot      the end of a plot whose last full window has just been handed over and
//                     whose final window holds 300 records: the wait for the window in
//                     flight, the final window's compression and the last writes.
// The ladder's values change smoothly from one point to the next, so that the windows keep
// lines and parabolas as a run's do.
#include "spice/precision.h"

#include "device_circuit.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/fte/compress.h"
#include "spice/fte/outplot.h"
#include "spice/fte/recordjob.h"
#include "spice/fte/save.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/runstate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace SPICE_NS;
using namespace benchdevices;

namespace {

// The ladder as the parser makes it, loaded once so that the resistors' and capacitors'
// output arrays hold what the currents read.
class Ladder {
public:
    explicit Ladder(int sections) {
        sCKTnode* ground = nullptr;
        ckt = NewCircuit(&ground);
        ckt->CKTgmin = 1e-12;
        ckt->CKTchgtol = 1e-14;
        ckt->CKTtrtol = 7.0;
        ckt->CKTplotRelTol = 0.0025;
        ckt->CKTplotVnTol = 1e-5;
        ckt->CKTplotAbsTol = 1e-9;
        ckt->CKTplotWinSize = 512;
        ckt->CKTprintStep = 1e308;
        ckt->CKTmatrix = spCreate(0, 0);
        CreateThreadState(1);
        AddRcLadder(ckt, ground, sections);
        const int numStates = SetupFamilies(ckt);
        equations = size_t(CKTextEqCount(ckt));
        rhs.assign(equations + 2, 0.0);
        rhsOld.assign(equations + 2, 0.0);
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        for (int i = 0; i < 4; i++) {
            states[i].assign(size_t(numStates) + 1, 1e-12);
            ckt->CKTstates[i] = states[i].data();
        }
        TempFamilies(ckt);
        ckt->CKTmode = MODETRAN | INITFLOAT;
        ckt->CKTintegrateMethod = 1;
        ckt->CKTorder = 2;
        ckt->CKTdelta = 1e-6;
        for (int i = 0; i < 4; i++) ckt->CKTdeltaOld[i] = 1e-6;
        ckt->CKTag[0] = 2e6;
        ckt->CKTag[1] = 1.0;
        QZindexInstances(ckt);
        QZthreadState[0].direct = true;
        DEVices[DEV_RES]->load(ckt->CKThead[DEV_RES], ckt, &QZthreadState[0]);
        DEVices[DEV_CAP]->load(ckt->CKThead[DEV_CAP], ckt, &QZthreadState[0]);
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number > 0) names.push_back(n->name);
        Set(0);
    }

    // The solution of point p: a diffusion-like wave along the ladder.
    void Set(int p) {
        const double t = 1e-6 * p;
        for (size_t i = 1; i <= equations; i++) {
            const double x = double(i) / double(equations);
            const Real v = Real(std::exp(-x * 3.0) * std::sin(2e4 * t + 6.0 * x) + 1e-3 * x);
            rhsOld[i] = v;
            rhs[i] = v;
        }
    }

    sCKTcircuit* ckt;
    size_t equations = 0;
    std::vector<Real> rhs, rhsOld, states[4];
    std::vector<char*> names;
};

Ladder& Circuit(int sections) { return OneCircuit<Ladder>(sections); }

// A raw file in a folder of its own, opened by the plot as a batch run opens it.
class Output {
public:
    Output() {
        char pattern[] = "/tmp/corvena-bench-output-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "/tmp";
        std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s/out.raw", dir_.c_str());
        rawfileFp = nullptr;
        StepState = 0;
        RawDouble = 0;
        AsciiRawFile = false;
        DoMarchWaves = 0;
        FirstUpdatePlot = 0;
        FinalTranFlush = 0;
        DoRelinearization = 1;
        DoQuadraticWaves = 1;
        DoAntiTrapRinging = 1;
    }
    ~Output() {
        std::remove(ft_rawfile);
        rmdir(dir_.c_str());
    }

    sRunDesc* Begin(Ladder& l) {
        return BeginPlot(l.ckt, kTranPlotName, "time", int(l.names.size()), l.names.data(),
                         PLOT_REAL | PLOT_FORWARD, 0);
    }

    static void Point(Ladder& l, sRunDesc* plot, int p) {
        uIFvalue v{};
        v.v.numValue = int(l.equations);
        v.v.vec.rVec = l.rhsOld.data() + 1;
        l.ckt->CKTtime = 1e-6 * p;
        UpdatePlot(plot, l.ckt->CKTtime, &v);
    }

    static void End(sRunDesc* plot) {
        FinalTranFlush = 1;
        EndPlot(plot);
        FinalTranFlush = 0;
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
    }

private:
    std::string dir_;
};

// Keeps the processor busy for `us` microseconds, as the simulation of a point does.
void Work(double us) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(int64_t(us * 1e3));
    while (std::chrono::steady_clock::now() < end) {}
}

void Gathering(benchmark::State& state, double between) {
    Ladder& l = Circuit(int(state.range(0)));
    SetRecordJobs(state.range(1) != 0);
    Output out;
    sRunDesc* plot = out.Begin(l);
    if (!plot) {
        state.SkipWithError("no plot");
        return;
    }
    const size_t columns = size_t(plot->numWritten);
    // Two windows first, so that both window buffers have their pages: the timed records
    // then fill the third window while the second is processed on the window thread.
    int p = 0;
    while (p < 2 * 513) Output::Point(l, plot, p++);
    for (auto _ : state) {
        if (between > 0.0) Work(between);
        Output::Point(l, plot, p++);
    }
    Output::End(plot);  // after the timed loop
    SetRecordJobs(true);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(columns));
}

// The gathering benchmarks time 500 records three times by the wall clock.
void RecordTiming(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)
        ->Iterations(500)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

void BM_GatherRecord(benchmark::State& state) { Gathering(state, 0.0); }
BENCHMARK(BM_GatherRecord)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({30000, 1})
    ->Args({30000, 0})
    ->Apply(RecordTiming);

void BM_GatherBetween(benchmark::State& state) { Gathering(state, 500.0); }
BENCHMARK(BM_GatherBetween)->Args({10000, 1})->Args({10000, 0})->Apply(RecordTiming);

void BM_EndOfPlot(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)));
    Output out;
    constexpr int kWindow = 512, kFinal = 300;
    for (auto _ : state) {
        state.PauseTiming();
        sRunDesc* plot = out.Begin(l);
        if (!plot) {
            state.SkipWithError("no plot");
            return;
        }
        for (int p = 0; p <= kWindow + kFinal; p++) {
            l.Set(p);
            Output::Point(l, plot, p);
        }
        state.ResumeTiming();
        Output::End(plot);
    }
}
BENCHMARK(BM_EndOfPlot)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
