// Whole batch runs of a lossy transmission line over long transients: a pulse train on a
// 1 ns line between a matched source and a 200 ohm load, the stop time (and so the
// number of accepted time points) doubling from one case to the next, with the history
// compaction on and off. The line keeps every accepted point, and its responses reach back
// further than these runs (a convolution stops only where they no longer weigh), so it
// convolves the whole history at every point: the time of an RLC line grows with the square
// of the points and its
// memory linearly; compaction removes the straight stretches (the flat tops of a lossless
// line's waveforms, little of an RLC line's settling tails). Each iteration is one run of
// the program, timed by the wall clock; the counters give the accepted points (from the
// log), the peak resident memory of the run and the time per point. The peak memory of a
// whole run is mostly the rest of the program's (the waveform data, the time list sized from
// the stop time); the family's own cost is measured apart: BM_LossyLineFamily drives one
// line through its load and acceptance on a fixed grid of points with synthetic port
// waveforms, and counts the history the line keeps.
#include "whole_run.h"

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/ltra/ltradefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"
#include "testpaths.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The netlist: "rlc" (r = 10 ohm over the line) or "lc" (lossless), stop time in ns.
std::string Netlist(bool lossy, long stopNs, bool compact) {
    std::ostringstream s;
    s << "lossy line history\n.options trytocompact=" << (compact ? 1 : 0) << "\n"
      << "V1 src 0 pulse(0 1 5n 1n 1n 8n 20n)\nR1 src a 50\nO1 a 0 b 0 line\nR2 b 0 200\n"
      << ".model line ltra " << (lossy ? "r=10 " : "") << "l=50n c=20p len=1\n"
      << ".tran 0.1n " << stopNs << "n\n.end\n";
    return s.str();
}

// Runs the program once in dir; the peak resident memory of the run in kB, -1 on failure.
long RunOnce(const std::filesystem::path& dir, const std::string& name) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("out.txt", "w", stdout)) _exit(127);
        execl(testpaths::Exe(), testpaths::Exe(), "-b", (name + ".cir").c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// The accepted points the run's log reports ("accept = N").
long AcceptedPoints(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("accept = ", 0) == 0) return std::atol(line.c_str() + 9);
    return 0;
}

// Wall time of the benchmark's last iteration, seconds.
double LastSeconds = 0.0;
double Seconds(const benchmark::State&) { return LastSeconds; }

void BM_LossyLineHistory(benchmark::State& state) {
    const bool lossy = state.range(0) != 0;
    const long stopNs = state.range(1);
    const bool compact = state.range(2) != 0;
    const std::string name = "ltra";
    const std::filesystem::path dir = bench::Folder(name, Netlist(lossy, stopNs, compact));
    long peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peak = RunOnce(dir, name);
        LastSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                          .count();
        if (peak < 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    const long points = AcceptedPoints(dir / (name + ".log"));
    state.counters["points"] = double(points);
    state.counters["peak_kB"] = double(peak);
    state.counters["us_per_point"] = 1e6 * Seconds(state) / double(std::max(points, 1L));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rlc", "stop_ns", "compact"});
    for (int lossy : {1, 0})
        for (long stop : {500L, 1000L, 2000L, 4000L})
            for (int compact : {0, 1}) b->Args({lossy, stop, compact});
    // The lossless line's history alone, over longer runs.
    for (int compact : {0, 1}) b->Args({0, 32000, compact});
}

using namespace normal;

// One line between nodes a and b in a circuit of its own, driven through the family's
// operations as the transient would drive it.
struct LineCircuit {
    sCKTcircuit* ckt;
    MatrixFrame* matrix;
    std::vector<Real> rhs, rhsOld, irhs;
    sLTRAinstance* line;

    LineCircuit(bool lossy, bool compact) {
        DEVregister();
        ckt = new sCKTcircuit();
        ckt->CKTmaxEqNum = 1;
        ckt->CKTtemp = ckt->CKTnomTemp = 300.15;
        ckt->CKTgmin = 1e-12;
        ckt->CKTabstol = 1e-12;
        ckt->CKTreltol = 1e-3;
        ckt->CKTvoltTol = 1e-6;
        if (compact) ckt->CKTflags |= CKTF_TRYTOCOMPACT;
        sCKTnode* ground = nullptr;
        CKTground(ckt, &ground, nullptr);
        matrix = spCreate(0, 1);
        ckt->CKTmatrix = matrix;
        CreateThreadState(1);
        sGENmodel* m = CKTmodCrt(ckt, DEV_LTRA, strdup("line"));
        auto set = [&](int id, Real v) {
            uIFvalue value{};
            value.rValue = v;
            LTRAmParam(id, &value, m);
        };
        if (lossy) set(LTRA_MOD_R, 10.0);
        set(LTRA_MOD_L, 50e-9);
        set(LTRA_MOD_C, 20e-12);
        set(LTRA_MOD_LEN, 1.0);
        line = static_cast<sLTRAinstance*>(CKTcrtElt(ckt, m, strdup("o1")));
        sCKTnode* a = CKTnewNode(ckt, strdup("a"));
        sCKTnode* b = CKTnewNode(ckt, strdup("b"));
        CKTbindNode(line, 1, a, nullptr);
        CKTbindNode(line, 2, ground, nullptr);
        CKTbindNode(line, 3, b, nullptr);
        CKTbindNode(line, 4, ground, nullptr);
        int states = 0;
        LTRAsetup(matrix, ckt->CKThead[DEV_LTRA], ckt, &states);
        const size_t n = size_t(ckt->CKTmaxEqNum) + 1;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        irhs.assign(n, 0.0);
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        ckt->CKTirhs = irhs.data();
        LTRAtemp(ckt->CKThead[DEV_LTRA], ckt);
        ckt->CKTtimeListSize = 16;
        ckt->CKTtimePoints = static_cast<Real*>(tmalloc(sizeof(Real) * 16));
    }
    ~LineCircuit() {
        LTRAdestroy(&ckt->CKThead[DEV_LTRA]);
        for (sCKTnode* n = ckt->CKTnodes; n;) {
            sCKTnode* next = n->next;
            AddTrash(n->name);
            std::free(n);
            n = next;
        }
        std::free(ckt->CKTtimePoints);
        spDestroy(matrix);
        delete ckt;
        CreateThreadState(0);
        FreeTrash();
    }

    // The first load of the point at t (coefficients and sources), then its acceptance with
    // the port values the waveforms give there.
    void Point(Real t, bool first) {
        ckt->CKTtime = t;
        ckt->CKTmode = MODETRAN | (first ? INITTRAN : INITPRED);
        if (ckt->CKTtimeIndex > 0) LTRAload(ckt->CKThead[DEV_LTRA], ckt, &QZthreadState[0]);
        FlushAllStampCaches();
        const Real v1 = Wave(t), v2 = 0.8 * Wave(t - 1e-9);
        rhsOld[size_t(line->pos1())] = v1;
        rhsOld[size_t(line->pos2())] = v2;
        rhsOld[size_t(line->LTRAbrEq1)] = v1 / 50.0;
        rhsOld[size_t(line->LTRAbrEq2)] = -v2 / 200.0;
        if (ckt->CKTtimeIndex >= ckt->CKTtimeListSize) {
            ckt->CKTtimeListSize *= 2;
            ckt->CKTtimePoints = static_cast<Real*>(
                trealloc(ckt->CKTtimePoints, sizeof(Real) * size_t(ckt->CKTtimeListSize)));
        }
        ckt->CKTtimePoints[ckt->CKTtimeIndex++] = t;
        LTRAaccept(ckt, ckt->CKThead[DEV_LTRA]);
    }
    // The source's pulse train: 1 ns edges, 8 ns tops, a period of 20 ns.
    static Real Wave(Real t) {
        if (t < 5e-9) return 0.0;
        const Real u = std::fmod(double(t - 5e-9), 20e-9);
        if (u < 1e-9) return u / 1e-9;
        if (u < 9e-9) return 1.0;
        if (u < 10e-9) return 1.0 - (u - 9e-9) / 1e-9;
        return 0.0;
    }
    // Bytes the line and the time list hold for the history.
    double HistoryBytes() const {
        const auto* m = static_cast<const sLTRAmodel*>(ckt->CKThead[DEV_LTRA]);
        return 8.0 * (4.0 * line->LTRAinstListSize + 3.0 * m->LTRAmodelListSize +
                      ckt->CKTtimeListSize);
    }
};

void BM_LossyLineFamily(benchmark::State& state) {
    const bool lossy = state.range(0) != 0;
    const long points = state.range(1);
    const bool compact = state.range(2) != 0;
    double kept = 0.0, bytes = 0.0;
    for (auto _ : state) {
        LineCircuit c(lossy, compact);
        // 0.1 ns steps, with a point at every corner of the waveforms' edges.
        for (long k = 0; k < points; k++) c.Point(Real(k) * 0.1e-9, k == 0);
        kept = double(c.ckt->CKTtimeIndex);
        bytes = c.HistoryBytes();
    }
    state.counters["points"] = double(points);
    state.counters["kept"] = kept;
    state.counters["history_kB"] = bytes / 1024.0;
    state.counters["ns_per_point"] =
        benchmark::Counter(double(points), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void FamilyCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rlc", "points", "compact"});
    for (long n : {1000L, 2000L, 4000L, 8000L})
        for (int compact : {0, 1}) b->Args({1, n, compact});
    for (long n : {4000L, 16000L, 64000L, 256000L})
        for (int compact : {0, 1}) b->Args({0, n, compact});
}

}  // namespace

BENCHMARK(BM_LossyLineFamily)->Apply(FamilyCases)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LossyLineHistory)
    ->Apply(Cases)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
