// Reading a netlist, building its circuit and setting it up, and freeing it again: RC ladders
// of 1e3 to 1e5 sections (two element cards per section), through the steps a batch run takes
// before its first analysis point (the deck read from its file, the parameter and subcircuit
// passes, the parser's passes, the circuit setup) and the frees that end the step. Each
// benchmark reports the time per card as well, which stays flat while the work is linear.
// BM_HierarchyReadAndSetUp does the same for a binary tree of 2^levels cells, each with a
// local bipolar model and four transistors: every instance's copy of the model is a model of
// its own, so the model lookups of the expansion and the parser meet thousands of them.
// BM_SetUpBytes reports what the set-up circuit holds: the heap in use, and of it the
// instance records, the state vectors and the node records, each in bytes per card.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/netan.h"
#include "spice/fte/inpdeck.h"
#include "spice/fte/param.h"
#include "spice/fte/save.h"
#include "spice/fte/subckt.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inppas.h"
#include "spice/shared/deck/decktext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

using namespace SPICE_NS;

namespace {

// The netlist of a kind and size in a temporary file of its own, written by write(f) the first
// time it is asked for.
template <class Write>
const std::string& FileOnce(const char* kind, int size, Write write) {
    static std::map<std::pair<std::string, int>, std::string> files;
    std::string& path = files[{kind, size}];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() /
            ("corvena-deck-" + std::string(kind) + "-" + std::to_string(size) + ".cir"))
               .string();
    FILE* f = std::fopen(path.c_str(), "w");
    write(f);
    std::fclose(f);
    return path;
}

const std::string& LadderFile(int sections) {
    return FileOnce("setup", sections, [&](FILE* f) {
        std::fprintf(f, "* RC ladder of %d sections\nV1 n0 0 PULSE(0 1 0 10u 10u 200u 400u) AC 1\n",
                     sections);
        for (int i = 1; i <= sections; i++)
            std::fprintf(f, "R%d n%d n%d 1k\nC%d n%d 0 1n\n", i, i - 1, i, i, i);
        std::fprintf(f, ".tran 1u 1m\n.end\n");
    });
}

const std::string& TreeFile(int levels) {
    return FileOnce("tree", levels, [&](FILE* f) {
        std::fprintf(f, "* binary tree of %d levels\nV1 1 0 1\n.subckt t0 a b\n"
                        ".model qn npn bf=100\nQ1 a b 0 qn 2\nQ2 a b 0 qn\nQ3 b a 0 qn\n"
                        "Q4 b a 0 qn\nR1 a b 1k\n.ends\n",
                     levels);
        for (int l = 1; l <= levels; l++)
            std::fprintf(f, ".subckt t%d a b\nX1 a b t%d\nX2 a b t%d\n.ends\n", l, l - 1, l - 1);
        std::fprintf(f, "Xtree 1 0 t%d\n.op\n.end\n", levels);
    });
}

// The deck read from its file up to a set-up circuit, as a batch step does it.
void ReadAndSetUp(const std::string& path) {
    FreeTrash();
    InitSubcktXlationTable();
    CKTresetRunState();
    sCard *params = nullptr, *funcs = nullptr, *aliases = nullptr, *steps = nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    sCard* deck = InputDeck(f, path.c_str(), &params, &funcs, &aliases, &steps);
    std::fclose(f);
    ParseNetAliasCards(aliases);
    DestroyDeck(aliases);
    DestroyDeck(steps);

    sParamTable* table = BuildParamTable(params, funcs, nullptr);
    ResolveParams(table, 0x7fffffff);
    SubstituteParams(deck->nextcard, table);
    DestroyParamTable(table);
    sParamTable* subcktTable = BuildParamTable(params, funcs, nullptr);
    DestroyDeck(params);
    DestroyDeck(funcs);

    INPpas0(deck->nextcard);
    sCard* options = GetTheseCards(deck, ".opt");
    char* title = copy(deck->line ? deck->line : "");
    RemoveLibGlobalScopeStuff(deck);
    StripComments(deck);
    ProcessMutualInductanceCards(deck);
    sCard* body = deck->nextcard;
    deck->nextcard = nullptr;
    deck->nextcard = inp_subcktexpand(body, subcktTable);
    inp_dodeck(deck, title, nullptr, options, path.c_str());
    DestroyParamTable(subcktTable);
    CKTsetup(ft_curckt->ci_ckt);
}

// The frees that end a step.
void FreeStep() {
    FreeCurrentCircuit();
    DestroySubs();
    DestroyTopLevelSubcktList();
    DestroyDotNets();
    FreeTrash();
    ResetSubcktXlationTable();
    DEVclearRunState();
    ClearIgnoredDeviceList();
}

void Prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    ResetRunGlobals();
    cp_out = std::fopen("/dev/null", "w");
}

void Report(benchmark::State& state, double cards) {
    state.counters["cards"] = cards;
    state.counters["per_card"] =
        benchmark::Counter(double(state.iterations()) * cards,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times the read and set-up of the deck at `path`, each iteration's frees untimed.
void TimeReadAndSetUp(benchmark::State& state, const std::string& path, double cards) {
    Prepare();
    ArmJmpBuf();
    for (auto _ : state) {
        ReadAndSetUp(path);
        state.PauseTiming();
        FreeStep();
        state.ResumeTiming();
    }
    ClearJmpBuf();
    Report(state, cards);
}

void BM_ReadAndSetUp(benchmark::State& state) {
    const int sections = int(state.range(0));
    TimeReadAndSetUp(state, LadderFile(sections), 2.0 * sections + 3);
}

void BM_HierarchyReadAndSetUp(benchmark::State& state) {
    const int levels = int(state.range(0));
    // The cells' six cards, the tree's two instance cards per level below the top, the
    // source and the top instance.
    TimeReadAndSetUp(state, TreeFile(levels),
                     6.0 * double(1 << levels) + 2.0 * ((1 << levels) - 1) + 2);
}

void BM_Free(benchmark::State& state) {
    Prepare();
    const int sections = int(state.range(0));
    const std::string& path = LadderFile(sections);
    ArmJmpBuf();
    for (auto _ : state) {
        state.PauseTiming();
        ReadAndSetUp(path);
        state.ResumeTiming();
        FreeStep();
    }
    ClearJmpBuf();
    Report(state, 2.0 * sections + 3);
}

// The heap in use: small blocks and mapped ones.
double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

void BM_SetUpBytes(benchmark::State& state) {
    Prepare();
    const int sections = int(state.range(0));
    const std::string& path = LadderFile(sections);
    ArmJmpBuf();
    double heap = 0.0, instances = 0.0, states = 0.0, nodes = 0.0;
    for (auto _ : state) {
        const double before = HeapBytes();
        ReadAndSetUp(path);
        heap = HeapBytes() - before;
        state.PauseTiming();
        sCKTcircuit* ckt = ft_curckt->ci_ckt;
        instances = 0.0;
        for (int t = 0; t < DEVmaxnum; t++)
            for (sGENmodel* m = ckt->CKThead[t]; m; m = m->GENnextModel)
                for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
                    instances += double(DEVices[t]->instanceSize);
        states = 0.0;
        for (int k = 0; k < kCKTmaxStates; k++)
            if (ckt->CKTstates[k]) states += double(ckt->CKTnumStates) * sizeof(Real);
        nodes = 0.0;
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) nodes += sizeof(sCKTnode);
        FreeStep();
        state.ResumeTiming();
    }
    ClearJmpBuf();
    const double cards = 2.0 * sections + 3;
    state.counters["heap_B_per_card"] = heap / cards;
    state.counters["instances_B_per_card"] = instances / cards;
    state.counters["states_B_per_card"] = states / cards;
    state.counters["nodes_B_per_card"] = nodes / cards;
    state.counters["heap_MB"] = heap / 1048576.0;
}

}  // namespace

BENCHMARK(BM_SetUpBytes)->Arg(1000)->Arg(30000)->Arg(100000)->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSetUp)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HierarchyReadAndSetUp)->Arg(8)->Arg(10)->Arg(12)->Arg(14)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Free)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
