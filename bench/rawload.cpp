// Loading one column of a large raw data file against loading all of it.
//
// Writes a binary raw file of 5000 variables (the size in MiB is the first argument, 1024 by
// default) into a temporary folder, then in a child process per measurement opens it as the
// waveform viewer does and loads either one trace (with its abscissa) or every trace. The
// file is then converted to the fast-access layout and measured again. Each line gives the
// wall time, the peak resident memory of the child and the bytes it read from the file.
// The page cache is warm after writing, so the times are those of data in memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spice/shared/output/rawfast.h"
#include "waveform/rawdataset.h"

namespace {

constexpr uint32_t kVars = 5000;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes read by this process so far (the "rchar" line of /proc/self/io).
unsigned long long BytesRead() {
    FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return 0;
    char line[128];
    unsigned long long n = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "rchar: %llu", &n) == 1) break;
    std::fclose(f);
    return n;
}

float Value(uint32_t v, uint64_t p) { return float(v) + float(p % 1000) * 1e-3f; }

bool WriteFile(const std::string& path, uint64_t points) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "Title: * wide bench\nDate: now\nPlotname: Transient Analysis\n"
                    "Flags: real forward\nNo. Variables: %u\nNo. Points: %12llu\n"
                    "Offset: %25.16e\nCommand: Marivox Corporation Corvena IV\nVariables:\n",
                 kVars, (unsigned long long)points, 0.0);
    std::fprintf(f, "\t0\ttime\ttime\n");
    for (uint32_t v = 1; v < kVars; v++) std::fprintf(f, "\t%u\tV(n%u)\tvoltage\n", v, v);
    std::fputs("Binary:\n", f);
    std::vector<char> rec(8 + 4 * (kVars - 1));
    for (uint64_t p = 0; p < points; p++) {
        double t = double(p) * 1e-9;
        std::memcpy(rec.data(), &t, 8);
        for (uint32_t v = 1; v < kVars; v++) {
            float x = Value(v, p);
            std::memcpy(rec.data() + 8 + 4 * (v - 1), &x, 4);
        }
        if (std::fwrite(rec.data(), rec.size(), 1, f) != 1) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

struct Result {
    double seconds;
    long peakKiB;
    unsigned long long bytesRead;
    bool ok;
};

// Opens the file and loads the given column (with the abscissa), or every column for 0.
Result Load(const std::string& path, uint32_t column) {
    Result r{0, 0, 0, false};
    const unsigned long long before = BytesRead();
    const double start = Now();
    CRawSimDataSet set;
    std::snprintf(set.m_path, sizeof set.m_path, "%s", path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || !set.ReadRawSimDataSet(f)) return r;
    std::fclose(f);
    bool ok = true;
    if (column) {
        // The abscissa first, then the trace: each a single-column load on a wide file.
        ok = set.ReadMissingPaneTraces(false);
        set.m_vars[column].flags |= VAR_WANTED;
        ok = ok && set.ReadMissingPaneTraces(false);
        ok = ok && set.RealValue(column, set.m_nPoints - 1) == Value(column, set.m_nPoints - 1);
    } else {
        for (uint32_t v = 1; v < set.m_nVars; v++) set.m_vars[v].flags |= VAR_WANTED;
        ok = set.ReadMissingPaneTraces(false);
        ok = ok && set.RealValue(kVars - 1, 7) == Value(kVars - 1, 7);
    }
    r.seconds = Now() - start;
    r.bytesRead = BytesRead() - before;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    r.peakKiB = ru.ru_maxrss;
    r.ok = ok;
    return r;
}

// Runs the work in a child process, so that each peak memory figure is its own.
template <class F>
Result InChild(F work) {
    int fds[2];
    if (pipe(fds) != 0) return {0, 0, 0, false};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = work();
        ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r{0, 0, 0, false};
    if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r.ok = false;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

void Print(const char* what, const Result& r) {
    std::printf("%-34s %8.3f s  peak %8.1f MiB  read %9.1f MiB%s\n", what, r.seconds,
                r.peakKiB / 1024.0, r.bytesRead / 1048576.0, r.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const double mib = argc > 1 ? std::atof(argv[1]) : 1024.0;
    const uint64_t record = 8 + 4 * (kVars - 1);
    const uint64_t points = std::max<uint64_t>(3, uint64_t(mib * 1048576.0 / double(record)));
    InitMemoryStatistics();

    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvena-rawload-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = tmpl + "/wide.raw";
    double t0 = Now();
    if (!WriteFile(path, points)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("file: %u variables, %llu points, %.1f MiB, written in %.2f s\n", kVars,
                (unsigned long long)points, double(points * record) / 1048576.0, Now() - t0);

    bool ok = true;
    auto run = [&](const char* what, uint32_t column) {
        Result r = InChild([&] { return Load(path, column); });
        Print(what, r);
        ok = ok && r.ok;
    };
    run("one column (point layout)", kVars / 2);
    run("all columns (point layout)", 0);

    Result conv = InChild([&] {
        Result r{0, 0, 0, false};
        const unsigned long long before = BytesRead();
        const double start = Now();
        r.ok = ConvertToFastAccess(path.c_str(), nullptr) == nullptr;
        r.seconds = Now() - start;
        r.bytesRead = BytesRead() - before;
        struct rusage ru;
        getrusage(RUSAGE_SELF, &ru);
        r.peakKiB = ru.ru_maxrss;
        return r;
    });
    Print("fast-access conversion", conv);
    ok = ok && conv.ok;
    run("one column (fast access)", kVars / 2);
    run("all columns (fast access)", 0);

    std::remove(path.c_str());
    std::remove((tmpl + "/wide.fastRaw").c_str());
    rmdir(tmpl.c_str());
    return ok ? 0 : 1;
}
