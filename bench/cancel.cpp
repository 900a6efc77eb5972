// How soon a cancelled run ends: a long transient (an RC chain of 2000 sections stepped at 1 us
// over 100 s) runs on the simulation server until it has handed points to its owner, then
// CancelSpiceRun is set; the time measured runs from that request to the end of the simulation
// thread. A large circuit makes each Newton iteration costly, so the figure shows how often
// the run polls the flag. The target is 100 ms.
#include "app/simserver.h"
#include "foundation/mainthread.h"
#include "spice/shared/run/runflags.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Owner : public SpiceOwner {
public:
    std::atomic<int> updates{0};
    void MarchInit(WindowsMessage* m) override {
        DoMarchWaves.store(2);
        m->lResult = 0;
    }
    void MarchUpdate(WindowsMessage*) override { updates++; }
};

std::string WriteDeck(int sections) {
    char dir[] = "/tmp/corvena-benchXXXXXX";
    if (!mkdtemp(dir)) return std::string();
    std::string path = std::string(dir) + "/chain.cir";
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "* rc chain\nV1 n0 0 PULSE(0 1 0 1u 1u 1m 2m)\n");
    for (int i = 0; i < sections; i++) {
        fprintf(f, "R%d n%d n%d 1k\n", i, i, i + 1);
        fprintf(f, "C%d n%d 0 1n\n", i, i + 1);
    }
    fprintf(f, ".tran 0 100 0 1u\n.end\n");
    fclose(f);
    return path;
}

void Drain(const std::atomic<int>& counter, int wanted) {
    while (counter.load() < wanted) {
        DrainMainThreadCalls();
        WaitForMainThreadCall(std::chrono::milliseconds(1));
    }
}

void BM_CancelLatency(benchmark::State& state) {
    SetMainThread();
    const std::string netlist = WriteDeck(int(state.range(0)));
    const std::string raw = netlist.substr(0, netlist.size() - 4) + ".raw";
    const std::string log = netlist.substr(0, netlist.size() - 4) + ".log";
    for (auto _ : state) {
        Owner owner;
        LogFilePtr = fopen(log.c_str(), "w");
        CancelSpiceRun.store(0);
        TheChartWindow = &owner;
        if (RunSpice(&owner, netlist.c_str(), raw.c_str()) != 1) {
            state.SkipWithError("the run did not start");
            break;
        }
        Drain(owner.updates, 2);
        auto request = std::chrono::steady_clock::now();
        CancelSpiceRun.store(1);
        while (SpiceIsInUse()) {
            DrainMainThreadCalls();
            WaitForMainThreadCall(std::chrono::milliseconds(1));
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - request).count());
        JoinSpiceThread();
        fclose(LogFilePtr);
        LogFilePtr = nullptr;
        TheChartWindow = nullptr;
    }
    CancelSpiceRun.store(0);
}
BENCHMARK(BM_CancelLatency)->Arg(10)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
