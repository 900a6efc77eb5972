// Replacing a large raw file: the truncating open (fopenRewrite) against writing over the old
// file and cutting it at the close (fopenOverwrite). A file of 480 MB (the small-signal sweep
// of a 10000-section ladder) is written in records of 480 KB over an old file that is
// missing, cached and dirty, cached and written back, or not cached at all, and over one
// twice as long (whose tail the close cuts). The counters give the open (with its
// truncation), the writes and the close (with its cut) in milliseconds, per replacement.
//
//     bench_rawreplace [--benchmark_filter=...]   (writes /tmp/corvena-rawreplace.raw)
#include "foundation/rewrite.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecord = 480 * 1024;
constexpr size_t kRecords = 1000;
constexpr size_t kHeader = 1234;
const char* const kPath = "/tmp/corvena-rawreplace.raw";

enum Old { None, Dirty, Clean, Uncached, Longer };

double Ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Leaves the old file of that kind at kPath.
void Prepare(Old old, const std::vector<char>& record) {
    unlink(kPath);
    if (old == None) return;
    const int fd = open(kPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const size_t records = old == Longer ? 2 * kRecords : kRecords;
    for (size_t i = 0; i < records; i++)
        if (write(fd, record.data(), record.size()) != ssize_t(record.size())) break;
    if (old != Dirty) fdatasync(fd);
    if (old == Uncached) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void Replace(benchmark::State& state) {
    const bool overwrite = state.range(0) != 0;
    const Old old = Old(state.range(1));
    std::vector<char> record(kRecord, 'r');
    double opening = 0, writing = 0, closing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(old, record);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        FILE* f = overwrite ? fopenOverwrite(kPath, "wb+") : fopenRewrite(kPath, "wb+");
        const auto t1 = std::chrono::steady_clock::now();
        // A header first, so that the records start off the pages' edges as they do in a raw
        // file.
        std::fwrite(record.data(), 1, kHeader, f);
        for (size_t i = 0; i < kRecords; i++) std::fwrite(record.data(), 1, record.size(), f);
        std::fflush(f);
        const auto t2 = std::chrono::steady_clock::now();
        std::fclose(f);
        const auto t3 = std::chrono::steady_clock::now();
        opening += Ms(t0, t1);
        writing += Ms(t1, t2);
        closing += Ms(t2, t3);
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = opening / n;
    state.counters["write_ms"] = writing / n;
    state.counters["close_ms"] = closing / n;
    unlink(kPath);
}

const char* const kOldNames[] = {"none", "dirty", "clean", "uncached", "longer"};

void Register() {
    for (int old = None; old <= Longer; old++)
        for (int overwrite : {0, 1})
            benchmark::RegisterBenchmark(
                (std::string(overwrite ? "Overwrite/" : "Truncate/") + kOldNames[old]).c_str(),
                Replace)
                ->Args({overwrite, old})
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
