// Reading and writing large flat sheets: n resistors in a chain, each with its wire, label
// and attributes, read with every symbol looked up in the project's library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "testpaths.h"

namespace {

// Writes all wires, then the labels, then the symbols. A wire ends at the next cell's (16, 16), so
// each row of 100 is a chain of its own: the last wire of a row ends past column 99 and does not
// reach the row below.
std::string Sheet(int n) {
    std::string s = "Version 4\nSHEET 1 880 680\n";
    char line[160];
    for (int i = 0; i < n; ++i) {
        const int x = (i % 100) * 96, y = (i / 100) * 128;
        std::snprintf(line, sizeof line, "WIRE %d %d %d %d\n", x + 16, y + 96, x + 112, y + 16);
        s += line;
    }
    // The label is placed where the previous wire ends: for i = 10 at x = 976, which is 9 x 96 +
    // 112.
    for (int i = 0; i < n; i += 10) {
        std::snprintf(line, sizeof line, "FLAG %d %d n%d\n", (i % 100) * 96 + 16,
                      (i / 100) * 128 + 16, i);
        s += line;
    }
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line,
                      "SYMBOL res %d %d R0\nSYMATTR InstName R%d\nSYMATTR Value %dk\n",
                      (i % 100) * 96, (i / 100) * 128, i + 1, i % 97 + 1);
        s += line;
    }
    s += "TEXT 0 -64 Left 2 !.op\n";
    return s;
}

// The library calls each benchmark function several times, so the flag keeps this setup to one run
// per process.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    InitSchematicAttributes();
    SetSymbolLibraryRoot((std::string(testpaths::SourceDir()) + "/lib/sym").c_str());
}

void BM_ReadSchematic(benchmark::State& state) {
    Setup();
    const std::string text = Sheet(int(state.range(0)));
    FILE* f = std::tmpfile();
    // The position is left at the end of the text and nothing here rewinds it, before the loop or
    // between iterations; ReadSchematic is handed the stream as it stands.
    std::fwrite(text.data(), 1, text.size(), f);
    for (auto _ : state) {
        sSchematic* sch = ReadSchematic(f, nullptr, nullptr, false);
        benchmark::DoNotOptimize(sch);
        // Counted in the read time, and keeps the sheets from piling up.
        DestroySchematic(sch, true);
    }
    std::fclose(f);
    state.SetComplexityN(state.range(0));
}

void BM_WriteSchematic(benchmark::State& state) {
    Setup();
    const std::string text = Sheet(int(state.range(0)));
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    sSchematic* sch = ReadSchematic(f, nullptr, nullptr, false);
    std::fclose(f);
    for (auto _ : state) {
        // A fresh file per iteration keeps the output from growing; creating it and the flush in
        // fclose are part of the time.
        FILE* out = std::tmpfile();
        WriteSchematic(out, sch);
        std::fclose(out);
    }
    DestroySchematic(sch, true);
    state.SetComplexityN(state.range(0));
}

void BM_CloneSchematic(benchmark::State& state) {
    Setup();
    const std::string text = Sheet(int(state.range(0)));
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    sSchematic* sch = ReadSchematic(f, nullptr, nullptr, false);
    std::fclose(f);
    // Times the copy together with its destruction. The clone is destroyed with false, the sheet
    // that was read with true.
    for (auto _ : state) DestroySchematic(CloneSchematic(sch), false);
    DestroySchematic(sch, true);
    state.SetComplexityN(state.range(0));
}

}  // namespace

// Runs 100, 1,000 and 10,000 resistors; Complexity fits the growth from the sizes given to
// SetComplexityN.
BENCHMARK(BM_ReadSchematic)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSchematic)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneSchematic)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
