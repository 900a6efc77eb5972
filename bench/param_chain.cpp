// Resolving chains of .param cards (q1={q0+1}, q2={q1+1}, ...) of 1000 and 2000 links, in the
// natural order of a deck and in the reverse one. The run's .param deck lists the cards last
// one first, so in the natural order every entry of the table reads one that is not resolved
// yet. Each benchmark reports the time per parameter as well, which stays flat while the work
// is linear in the length of the chain; a broken chain (its first link reads a name that nothing
// defines) is found unresolved in as little. And the substitution of a card of brace pairs nested
// around a name that is not defined.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/fte/param.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace SPICE_NS;

namespace {

// The .param cards of the chain as the run's .param deck holds them (last card first). A
// broken chain reads a q0 that nothing defines: no link resolves.
sCard* ChainDeck(int links, bool natural, bool broken = false) {
    sCard* head = nullptr;
    for (int k = 0; k <= links; k++) {
        const int i = natural ? k : links - k;  // the card at deck position k
        const std::string text = i == 0 ? std::string(broken ? ".param q=0" : ".param q0=0")
                                        : ".param q" + std::to_string(i) + "={q" +
                                              std::to_string(i - 1) + "+1}";
        sCard* card = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        card->linenum = uint32_t(k + 1);
        card->line = copy(text.c_str());
        card->nextcard = head;
        head = card;
    }
    return head;
}

void FreeDeck(sCard* deck) {
    while (deck) {
        sCard* next = deck->nextcard;
        free(deck->line);
        free(deck);
        deck = next;
    }
}

void BM_ResolveChain(benchmark::State& state) {
    const int links = int(state.range(0));
    const bool natural = state.range(1) != 0;
    const bool broken = state.range(2) != 0;
    sCard* deck = ChainDeck(links, natural, broken);
    FILE* saved = cp_out;
    cp_out = nullptr;  // a broken chain warns of every link
    for (auto _ : state) {
        sParamTable* table = BuildParamTable(deck, nullptr, nullptr);
        ResolveParams(table, -1);
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        DestroyParamTable(table);
        FreeTrash();
        state.ResumeTiming();
    }
    cp_out = saved;
    FreeDeck(deck);
    state.counters["per_param"] = benchmark::Counter(
        double(links + 1), benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
}

// Substituting a card whose value nests "{(" that many times around a name that is not
// defined: every brace pair fails, and past the first few that a card logs, a pair around the
// name that an enclosing pair found undefined is counted without its evaluation, so the time
// grows with the card's length and not with its square.
void BM_SubstituteNestedUndefined(benchmark::State& state) {
    const int levels = int(state.range(0));
    std::string card = "r1 1 0 {";
    for (int i = 0; i < levels; i++) card += "{(";
    card += "x";
    for (int i = 0; i < levels; i++) card += ")}";
    card += "}";
    FILE* saved = cp_out;
    cp_out = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        sCard* deck = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        deck->linenum = 1;
        deck->line = copy(card.c_str());
        state.ResumeTiming();
        SubstituteParams(deck, nullptr);
        benchmark::DoNotOptimize(deck->line);
        state.PauseTiming();
        FreeDeck(deck);
        FreeTrash();
        state.ResumeTiming();
    }
    cp_out = saved;
}

}  // namespace

BENCHMARK(BM_SubstituteNestedUndefined)
    ->ArgName("levels")
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ResolveChain)
    ->ArgNames({"links", "natural", "broken"})
    ->Args({1000, 1, 0})
    ->Args({2000, 1, 0})
    ->Args({1000, 0, 0})
    ->Args({2000, 0, 0})
    ->Args({1000, 1, 1})
    ->Args({1000, 0, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
