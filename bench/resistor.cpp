// The resistor's share of a Newton iteration and of an output point on a ladder of N
// resistors (N + 1 nodes): the DC and AC loads, the current of every resistor asked in list
// order through the output accessor, and the node convergence test over every node with
// the solution unchanged (so that every node is tested). Items are resistors or nodes.
// These are the costs on their own; within a run the rest of the circuit shares the caches.
#include "spice/precision.h"

#include "device_circuit.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mt.h"
#include "spice/dev/res/resdefs.h"
#include "spice/ni/nidefs.h"
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace SPICE_NS;
using namespace benchdevices;

namespace {

class Ladder {
public:
    explicit Ladder(int sections) {
        sCKTnode* ground = nullptr;
        ckt = NewCircuit(&ground);
        ckt->CKTvoltTol = 1e-6;
        NIinit(ckt);
        CreateThreadState(1);

        std::vector<sCKTnode*> nodes;
        for (int k = 0; k <= sections; k++)
            nodes.push_back(CKTnewNode(ckt, strdup(("n" + std::to_string(k)).c_str())));
        sGENmodel* model = CKTmodCrt(ckt, DEV_RES, strdup("rmod"));
        const sDeviceInfo* d = DEVices[DEV_RES];
        const int id = ParamId(DEV_RES, "resistance");
        for (int k = 1; k <= sections; k++) {
            sGENinstance* r = CKTcrtElt(ckt, model, strdup(("r" + std::to_string(k)).c_str()));
            CKTbindNode(r, 1, nodes[size_t(k - 1)], nullptr);
            CKTbindNode(r, 2, nodes[size_t(k)], nullptr);
            uIFvalue v{};
            v.rValue = 1e3 * (1 + k % 7);
            d->param(id, &v, r);
        }
        int numStates = 0;
        d->setup(ckt->CKTmatrix, model, ckt, &numStates);
        NIreinit(ckt);
        const int size = CKTextEqCount(ckt);
        for (int i = 0; i <= size; i++) {
            ckt->CKTrhs[i] = ckt->CKTrhsOld[i] = 1e-3 * double(i % 101);
            ckt->CKTirhs[i] = -1e-4 * double(i % 53);
        }
        d->temp(model, ckt);
        QZindexInstances(ckt);
        instances = model;
    }
    ~Ladder() {
        DEVices[DEV_RES]->destroy(&ckt->CKThead[DEV_RES]);
        NIdestroy(ckt);
        QZforgetInstances();
        // The node names stay with the process.
        delete ckt;
    }

    sCKTcircuit* ckt;
    sGENmodel* instances;
};

Ladder& Circuit(int sections) {
    static std::map<int, std::unique_ptr<Ladder>> made;
    auto& c = made[sections];
    if (!c) {
        made.clear();  // one circuit at a time: the instance index follows it
        c = std::make_unique<Ladder>(sections);
    }
    return *c;
}

void BM_ResistorLoad(benchmark::State& state) {
    Ladder& c = Circuit(int(state.range(0)));
    for (auto _ : state) RESload(c.instances, c.ckt, &QZthreadState[0]);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResistorLoad)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_ResistorAcLoad(benchmark::State& state) {
    Ladder& c = Circuit(int(state.range(0)));
    for (auto _ : state) RESacload(c.instances, c.ckt);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResistorAcLoad)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_ResistorCurrents(benchmark::State& state) {
    Ladder& c = Circuit(int(state.range(0)));
    const DEVcurrentFn current = DEVices[DEV_RES]->ports[0].current;
    std::vector<sGENinstance*> order;
    for (sGENinstance* i = c.instances->GENinstances; i; i = i->GENnextInstance)
        order.push_back(i);
    for (auto _ : state) {
        Real sum = 0.0;
        for (sGENinstance* i : order) sum += current(c.ckt, i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResistorCurrents)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_ResistorComplexCurrents(benchmark::State& state) {
    Ladder& c = Circuit(int(state.range(0)));
    const DEVcplxCurrentFn current = DEVices[DEV_RES]->ports[0].cplxCurrent;
    std::vector<sGENinstance*> order;
    for (sGENinstance* i = c.instances->GENinstances; i; i = i->GENnextInstance)
        order.push_back(i);
    for (auto _ : state) {
        Real sum = 0.0;
        for (sGENinstance* i : order) sum += current(c.ckt, i).imag;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResistorComplexCurrents)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_ConvergenceTest(benchmark::State& state) {
    Ladder& c = Circuit(int(state.range(0)));
    for (auto _ : state) {
        c.ckt->CKTnoncon = 0;
        benchmark::DoNotOptimize(NIconvTest(c.ckt));
    }
    state.SetItemsProcessed(state.iterations() * (state.range(0) + 1));
}
BENCHMARK(BM_ConvergenceTest)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
