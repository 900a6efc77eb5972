// The capacitor's passes on an RC ladder of 10000 and 30000 sections, made as the parser
// makes it (a resistor and a capacitor record after each other): the transient load of one
// Newton iteration (one thread, stamps straight into the matrix), the truncation estimate of
// one time point, and at one frequency the AC load and the complex currents of every
// capacitor. The figures are per capacitor (items). The passes run with the circuit in the
// caches (the second argument 0) or, as in a whole run where the solver and the output pass
// in between, after every cache has been filled with other data (1). The transient load runs
// four capacitors at a time where it can (the third argument 1) or one at a time (0). The AC
// load of one frequency point (CKTacLoad: the clear, every family, the right-hand sides) runs
// on the same ladder.
#include "spice/precision.h"

#include "device_circuit.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/devsup/mtstate.h"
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
    Ladder(int sections, bool complex) {
        sCKTnode* ground = nullptr;
        ckt = NewCircuit(&ground);
        ckt->CKTgmin = 1e-12;
        ckt->CKTgfarad = 1e-12;  // the leak a run gives every capacitor without Rpar
        ckt->CKTchgtol = 1e-14;
        ckt->CKTtrtol = 7.0;
        ckt->CKTmatrix = spCreate(0, complex ? 1 : 0);
        CreateThreadState(1);
        AddRcLadder(ckt, ground, sections);
        const int numStates = SetupFamilies(ckt);
        const size_t n = size_t(CKTextEqCount(ckt)) + 2;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        irhs.assign(n, 0.0);
        for (size_t i = 1; i < n; i++) {
            rhsOld[i] = 1e-3 * double(i % 101);
            irhs[i] = 1e-4 * double(i % 37);
        }
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsOld = rhsOld.data();
        ckt->CKTirhs = irhs.data();
        for (int i = 0; i < 4; i++) {
            states[i].resize(size_t(numStates) + 1);
            for (size_t k = 0; k < states[i].size(); k++)
                states[i][k] = 1e-12 * double((k * 7 + size_t(i) * 3) % 11 + 1);
            ckt->CKTstates[i] = states[i].data();
        }
        TempFamilies(ckt);
        ckt->CKTmode = MODETRAN | INITFLOAT;
        ckt->CKTintegrateMethod = 1;
        ckt->CKTorder = 2;
        ckt->CKTdelta = 1e-6;
        for (int i = 0; i < 4; i++) ckt->CKTdeltaOld[i] = 1e-6 * (1.0 + 0.1 * i);
        ckt->CKTag[0] = 2e6;
        ckt->CKTag[1] = 1.0;
        ckt->CKTomega = 2e4;
        QZindexInstances(ckt);
        QZthreadState[0].direct = true;
        for (sGENinstance* i = ckt->CKThead[DEV_CAP]->GENinstances; i; i = i->GENnextInstance)
            caps.push_back(i);
    }

    sCKTcircuit* ckt;
    std::vector<Real> rhs, rhsOld, irhs, states[4];
    std::vector<sGENinstance*> caps;
};

Ladder& Circuit(int sections, bool complex) { return OneCircuit<Ladder>(sections, complex); }

// Fills the caches with other data (outside the timing).
void Evict(benchmark::State& state) {
    if (state.range(1) == 0) return;
    state.PauseTiming();
    static std::vector<char> other(size_t(48) << 20);
    for (size_t k = 0; k < other.size(); k += 64) other[k]++;
    benchmark::ClobberMemory();
    state.ResumeTiming();
}

void BM_CapLoad(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)), false);
    CAPfourWide = state.range(2) != 0;
    for (auto _ : state) {
        Evict(state);
        DEVices[DEV_CAP]->load(l.ckt->CKThead[DEV_CAP], l.ckt, &QZthreadState[0]);
        benchmark::DoNotOptimize(l.rhs.data());
    }
    CAPfourWide = true;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CapLoad)->ArgsProduct({{1000, 10000, 30000}, {0}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapLoad)
    ->ArgsProduct({{10000, 30000}, {1}, {1, 0}})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_CapTrunc(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)), false);
    for (auto _ : state) {
        Evict(state);
        QZthreadState[0].stepLimit = 1.0;
        DEVices[DEV_CAP]->trunc(l.ckt->CKThead[DEV_CAP], l.ckt, &QZthreadState[0]);
        benchmark::DoNotOptimize(QZthreadState[0].stepLimit);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CapTrunc)->ArgsProduct({{1000, 10000, 30000}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapTrunc)->ArgsProduct({{10000, 30000}, {1}})->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_CapAcLoad(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)), true);
    for (auto _ : state) {
        Evict(state);
        DEVices[DEV_CAP]->acLoad(l.ckt->CKThead[DEV_CAP], l.ckt);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CapAcLoad)->ArgsProduct({{10000, 30000}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapAcLoad)->ArgsProduct({{10000, 30000}, {1}})->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_AcLoadPoint(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)), true);
    static std::vector<Real> spare;
    spare.assign(l.rhs.size(), 0.0);
    l.ckt->CKTrhsSpare = spare.data();
    l.ckt->CKTmode = MODEAC;
    l.ckt->CKTmatrix->Complex = 1;
    CKTacLoad(l.ckt);  // the clear list is made
    for (auto _ : state) {
        Evict(state);
        CKTacLoad(l.ckt);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AcLoadPoint)->ArgsProduct({{10000, 30000}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcLoadPoint)->ArgsProduct({{10000, 30000}, {1}})->Iterations(200)->Unit(benchmark::kMicrosecond);

// The currents of one frequency in the order of the saved columns (after that frequency's
// AC load).
void BM_CapCplxCurrent(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)), true);
    DEVices[DEV_CAP]->acLoad(l.ckt->CKThead[DEV_CAP], l.ckt);
    const auto current = DEVices[DEV_CAP]->ports[0].cplxCurrent;
    for (auto _ : state) {
        Real sum = 0.0;
        for (sGENinstance* c : l.caps) sum += current(l.ckt, c).real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CapCplxCurrent)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// The transient currents of one point in the order of the saved columns.
void BM_CapCurrent(benchmark::State& state) {
    Ladder& l = Circuit(int(state.range(0)), false);
    const auto current = DEVices[DEV_CAP]->ports[0].current;
    for (auto _ : state) {
        Real sum = 0.0;
        for (sGENinstance* c : l.caps) sum += current(l.ckt, c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CapCurrent)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
