// The device load of one Newton iteration (CKTload: matrix clear, threaded device pass,
// cache flushes) on a circuit of 100000 capacitors in a transient step, at 1, 2, 4 and 8
// threads, and once with the thread counts left to the self-tuning (the counts it settled
// on are reported as counters).
#include "spice/precision.h"

#include "device_circuit.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mt.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace SPICE_NS;
using namespace benchdevices;

namespace {

constexpr int kInstances = 100000;

// A chain of capacitors n(k) - n(k+1) with every node also to ground through one more,
// set up and in the middle of a transient step.
class CapacitorCircuit {
public:
    CapacitorCircuit() {
        sCKTnode* ground = nullptr;
        ckt = NewCircuit(&ground);
        ckt->CKTgmin = 1e-12;
        ckt->CKTmatrix = spCreate(0, 1);
        CreateThreadState(1);

        std::vector<sCKTnode*> nodes{ground};
        for (int k = 1; k <= kInstances / 2 + 1; k++)
            nodes.push_back(CKTnewNode(ckt, strdup(("n" + std::to_string(k)).c_str())));
        sGENmodel* model = CKTmodCrt(ckt, DEV_CAP, strdup("cmod"));
        const sDeviceInfo* d = DEVices[DEV_CAP];
        const int capId = ParamId(DEV_CAP, "capacitance");
        for (int k = 0; k < kInstances; k++) {
            sGENinstance* c = CKTcrtElt(ckt, model, strdup(("c" + std::to_string(k)).c_str()));
            const int a = 1 + k / 2;
            CKTbindNode(c, 1, nodes[size_t(a)], nullptr);
            CKTbindNode(c, 2, k % 2 ? nodes[size_t(a + 1)] : ground, nullptr);
            uIFvalue v{};
            v.rValue = 1e-12 * (1 + k % 7);
            d->param(capId, &v, c);
        }
        const int numStates = SetupFamilies(ckt);
        const size_t n = size_t(CKTextEqCount(ckt)) + 2;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        for (size_t i = 1; i < n; i++) rhsOld[i] = 1e-3 * double(i % 101);
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        for (int i = 0; i < 3; i++) {
            states[i].assign(size_t(numStates) + 1, 1e-15);
            ckt->CKTstates[i] = states[i].data();
        }
        TempFamilies(ckt);
        ckt->CKTmode = MODETRAN | INITFLOAT;
        ckt->CKTintegrateMethod = 1;
        ckt->CKTorder = 1;
        ckt->CKTdelta = 1e-9;
        ckt->CKTag[0] = 1e9;
        ckt->CKTag[1] = -1e9;
    }
    ~CapacitorCircuit() {
        CreateThreadState(0);
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->destroy(&ckt->CKThead[t]);
        spDestroy(ckt->CKTmatrix);
        // The node names stay with the process; the benchmark makes one circuit.
        delete ckt;
    }

    sCKTcircuit* ckt;
    std::vector<Real> rhs, rhsOld, states[3];
};

CapacitorCircuit& Circuit() {
    static CapacitorCircuit* circuit = new CapacitorCircuit();
    return *circuit;
}

// The load at a fixed thread count (every pass capped to it).
void BM_Load(benchmark::State& state) {
    CapacitorCircuit& c = Circuit();
    MultiThreadedSolver = true;
    const int n = int(state.range(0));
    Nthreads = n;
    SetThreadCount();
    Nthreads1 = Nthreads4 = n;
    LoadProfile.state = spClearProfile.state = 0;
    for (auto _ : state) {
        CKTload(c.ckt);
        benchmark::DoNotOptimize(c.rhs.data());
    }
    state.counters["load_threads"] = NloadThreads;
    state.counters["clear_threads"] = NspClearThreads;
    state.SetItemsProcessed(state.iterations() * kInstances);
    CreateThreadState(0);
}
BENCHMARK(BM_Load)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The load with the budget of 8 and the counts tuned by the passes themselves; the
// first few hundred loads tune, the rest run at the settled counts.
void BM_LoadTuned(benchmark::State& state) {
    CapacitorCircuit& c = Circuit();
    MultiThreadedSolver = true;
    ClearProfilingState();
    Nthreads = 8;
    SetThreadCount();
    for (int i = 0; i < 400; i++) CKTload(c.ckt);
    for (auto _ : state) {
        CKTload(c.ckt);
        benchmark::DoNotOptimize(c.rhs.data());
    }
    state.counters["budget"] = Nthreads;
    state.counters["load_threads"] = NloadThreads;
    state.counters["clear_threads"] = NspClearThreads;
    state.counters["single_load_us"] = SingleThreadedLoadTime;
    state.counters["load_state"] = LoadProfile.state;
    state.SetItemsProcessed(state.iterations() * kInstances);
    CreateThreadState(0);
}
BENCHMARK(BM_LoadTuned)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One walk over the instance list: what each load thread would pay for reaching its share
// without the instance index of the thread pool.
void BM_WalkInstances(benchmark::State& state) {
    CapacitorCircuit& c = Circuit();
    for (auto _ : state) benchmark::DoNotOptimize(numberOfDevices(c.ckt->CKThead[DEV_CAP]));
}
BENCHMARK(BM_WalkInstances)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
