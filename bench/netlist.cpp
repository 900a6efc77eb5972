// Netlisting large designs: a flat sheet of n resistors in chains with wires and labels, and
// a hierarchy of n sheets, each holding resistors and an instance of the next sheet's block.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/connectivity.h"
#include "schematic/messages.h"
#include "schematic/netlist.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "testpaths.h"

namespace {

// Google Benchmark may call a benchmark function several times while it settles on an iteration
// count, so the static flag lets the attribute table and library root be set up on the first call
// only. Both benchmarks call this before they read a sheet.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    InitSchematicAttributes();
    SetSymbolLibraryRoot((std::string(testpaths::SourceDir()) + "/lib/sym").c_str());
}

// Columns of 100 resistors joined pin to pin by wires; a label on every tenth wire, ground at
// the foot of each column.
std::string FlatSheet(int n) {
    // Resistor i stands in column i / 100 and row i % 100, on a pitch of 96 by 128, with its pins
    // at (x + 16, y + 16) and (x + 16, y + 96). For i = 205 that is x = 192, y = 640: the wire
    // runs from (208, 736) to (208, 784), exactly the upper pin of resistor 206. Changing the
    // pitch means changing the wire's end too. Only row 99 gets a ground, so n should be a
    // multiple of 100.
    std::string s = "Version 4\nSHEET 1 880 680\n";
    char line[200];
    for (int i = 0; i < n; ++i) {
        const int x = (i / 100) * 96, y = (i % 100) * 128;
        if (i % 100 != 99) {
            std::snprintf(line, sizeof line, "WIRE %d %d %d %d\n", x + 16, y + 96, x + 16, y + 144);
            s += line;
            if (i % 10 == 0) {
                std::snprintf(line, sizeof line, "FLAG %d %d n%d\n", x + 16, y + 96, i);
                s += line;
            }
        } else {
            std::snprintf(line, sizeof line, "FLAG %d %d 0\n", x + 16, y + 96);
            s += line;
        }
        if (i % 100 == 0) {
            std::snprintf(line, sizeof line, "FLAG %d %d in%d\n", x + 16, y + 16, i / 100);
            s += line;
        }
    }
    for (int i = 0; i < n; ++i) {
        // The values cycle through 1k to 97k; as 97 does not divide 100, neighbouring columns
        // differ (i = 0 gives 1k, i = 100 gives 4k).
        std::snprintf(line, sizeof line, "SYMBOL res %d %d R0\nSYMATTR InstName R%d\nSYMATTR Value %dk\n",
                      (i / 100) * 96, (i % 100) * 128, i + 1, i % 97 + 1);
        s += line;
    }
    s += "TEXT 0 -64 Left 2 !.op\n";
    return s;
}

void BM_NetlistFlat(benchmark::State& state) {
    Setup();
    MessageCollector quiet;
    const std::string text = FlatSheet(int(state.range(0)));
    // The stream reads the string's own bytes, so text has to outlive it; mode "r" means nothing
    // is written through the const_cast.
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    sSchematic* sch = ReadSchematic(in, nullptr, nullptr, false);
    std::fclose(in);
    FILE* out = std::fopen("/dev/null", "w");
    // Parsing is done before the loop, so the time covers netlisting the same schematic again and
    // again, with /dev/null keeping the disk out of it.
    for (auto _ : state) benchmark::DoNotOptimize(WriteSpiceNetlist(nullptr, out, sch));
    std::fclose(out);
    DestroySchematic(sch, true);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NetlistFlat)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// sheet_k holds two resistors and (below the last) an instance of block sheet_{k+1}.
void WriteHierarchy(const std::filesystem::path& dir, int n) {
    for (int k = 1; k <= n; ++k) {
        std::ofstream sym(dir / ("sheet_" + std::to_string(k) + ".asy"));
        sym << "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -48 -32 48 32\n"
               "PIN -48 0 LEFT 8\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
               "PIN 48 0 RIGHT 8\nPINATTR PinName B\nPINATTR SpiceOrder 2\n";
    }
    for (int k = 0; k <= n; ++k) {
        std::ofstream s(dir / (k ? "sheet_" + std::to_string(k) + ".asc" : std::string("top.asc")));
        // Turned by R270, R1 has its pins at (96, 0) and (176, 0) and bridges the gap between the
        // two wires, from A to B. These labels match the pin names of the block symbol.
        s << "Version 4\nSHEET 1 880 680\n"
             "WIRE 0 0 96 0\nWIRE 176 0 256 0\n"
             "FLAG 0 0 A\nFLAG 256 0 B\nFLAG 256 160 0\n"
             "SYMBOL res 80 16 R270\nSYMATTR InstName R1\nSYMATTR Value 1k\n"
             "SYMBOL res 240 0 R0\nSYMATTR InstName R2\nSYMATTR Value 2k\n";
        // The block's pins lie 48 to either side of its origin: A at (304, 80) on the wire's end,
        // B at (400, 80) on label C. Sheet n places no block, which ends the nesting; n = 100
        // gives 101 sheets nested 100 deep.
        if (k < n)
            s << "WIRE 256 80 304 80\nFLAG 400 80 C\n"
                 "SYMBOL sheet_" << k + 1 << " 352 80 R0\nSYMATTR InstName U1\n";
        if (!k) s << "TEXT 0 -64 Left 2 !.op\n";
    }
}

void BM_NetlistHierarchy(benchmark::State& state) {
    Setup();
    MessageCollector quiet;
    char tmpl[] = "/tmp/corvena_bench_XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const int n = int(state.range(0));
    WriteHierarchy(dir, n);
    bool missing = false;
    sSchematic* top = LoadSchematic(dir.c_str(), (dir / "top.asc").c_str(), &missing, false);
    FILE* out = std::fopen("/dev/null", "w");
    // Starting at -1 makes a loop that never ran count as a failure; afterwards the result of the
    // last iteration decides.
    int result = -1;
    for (auto _ : state) benchmark::DoNotOptimize(result = WriteSpiceNetlist(dir.c_str(), out, top));
    if (result != 0) state.SkipWithError("the hierarchy did not netlist");
    std::fclose(out);
    DestroySchematic(top, true);
    // The folder has to stay until here, since the netlister is handed its path on every
    // iteration.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NetlistHierarchy)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
