// Runs a table of random coupled lines (or given line decks) through the simulator and holds
// each against its exact DC and its converged ladder; prints a row per line and build and a
// summary, and writes each failing line's decks to a folder so that it can be rerun alone.
//
//   cpl_table [--seed S|S1-S2] [--count N] [--first I] [--jobs J] [--precision double|extended|both]
//             [--kind table|fast|long] [--failed DIR] [--work DIR] [--write DIR] [--program PATH]
//             [DECK...]
//
// A range of seeds makes one table of `count` lines of each. --kind fast draws lines with
// edges of 1/100 to 1/20 of their fastest delay, --kind long lines of 100 m to 1e6 m over
// their first tens of nanoseconds, both against the exact line. With decks named, those decks
// are the table. --write only writes the table's transient
// decks to DIR (for timing them against another simulator) and runs nothing. --program runs
// the double build's decks through that batch program (another build of corvena) instead of
// this program's own simulator.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "line.h"

namespace fs = std::filesystem;

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "cpl_table: %s\nusage: cpl_table [--seed S|S1-S2] [--count N] [--first I] [--jobs J] "
                 "[--precision double|extended|both] [--kind table|fast|long] [--failed DIR] [--work DIR] [--write DIR] "
                 "[--program PATH] [DECK...]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = cplref::kTableSeed, lastSeed = seed;
    int count = cplref::kTableCount, first = 0;
    int jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
    int builds = 3;
    std::string failed, work, write, kind = "table";
    std::vector<std::string> decks;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--seed" || a == "--count" || a == "--first" || a == "--jobs" || a == "--precision" ||
            a == "--failed" || a == "--work" || a == "--write" || a == "--program" || a == "--kind") {
            v = value();
            if (!v) return Usage((a + " needs a value").c_str());
        }
        char* end = nullptr;
        if (a == "--seed") {
            seed = lastSeed = std::strtoull(v, &end, 10);
            if (*end == '-') lastSeed = std::strtoull(end + 1, &end, 10);
            if (lastSeed < seed || lastSeed - seed > 10000) return Usage("--seed: not a range of seeds");
        } else if (a == "--count" || a == "--first" || a == "--jobs") {
            const long n = std::strtol(v, &end, 10);
            if (n < 0 || n > 1000000) return Usage((a + " out of range").c_str());
            (a == "--count" ? count : a == "--first" ? first : jobs) = int(n);
        } else if (a == "--precision") {
            const std::string b = v;
            builds = b == "double" ? 1 : b == "extended" ? 2 : b == "both" ? 3 : 0;
            if (!builds) return Usage("--precision takes double, extended or both");
        } else if (a == "--kind") {
            kind = v;
            if (kind != "table" && kind != "fast" && kind != "long") return Usage("--kind takes table, fast or long");
        } else if (a == "--failed") {
            failed = v;
        } else if (a == "--work") {
            work = v;
        } else if (a == "--write") {
            write = v;
        } else if (a == "--program") {
            if (access(v, X_OK) != 0) return Usage((std::string(v) + " is not a program").c_str());
            cplref::SetProgram(v);
        } else if (!a.empty() && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            decks.push_back(a);
        }
        if (end && *end) return Usage((a + ": not a number").c_str());
    }
    std::vector<cplref::Line> lines;
    try {
        if (decks.empty()) {
            for (uint64_t s = seed; s <= lastSeed; s++)
                for (int i = first; i < first + count; i++)
                    lines.push_back(kind == "fast"   ? cplref::DrawFastEdge(s, i)
                                    : kind == "long" ? cplref::DrawLongLine(s, i)
                                                     : cplref::Draw(s, i));
        } else {
            for (const std::string& d : decks) lines.push_back(cplref::ReadDeckFile(d));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpl_table: %s\n", e.what());
        return 2;
    }
    if (!write.empty()) {
        fs::create_directories(write);
        for (size_t i = 0; i < lines.size(); i++)
            std::ofstream(fs::path(write) / (cplref::FileName(lines[i]) + ".cir"))
                << cplref::Deck(lines[i], false);
        std::printf("%zu decks written to %s\n", lines.size(), write.c_str());
        return 0;
    }
    bool temporary = false;
    if (work.empty()) {
        char pattern[] = "/tmp/cpl_tableXXXXXX";
        if (!mkdtemp(pattern)) return Usage("cannot make a work folder");
        work = pattern;
        temporary = true;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<cplref::LineResult> results = cplref::RunTable(lines, builds, jobs, work);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fputs(cplref::Report(results, builds).c_str(), stdout);
    std::printf("table run time %.1f s with %d jobs\n", seconds, jobs);
    int failing = 0;
    for (size_t i = 0; i < results.size(); i++) {
        bool ok = true;
        for (int b = 0; b < 2; b++)
            if (builds & (1 << b)) ok = ok && cplref::Judge(results[i], b).All();
        if (ok) continue;
        failing++;
        if (failed.empty()) continue;
        fs::create_directories(failed);
        const std::string name = cplref::FileName(lines[i]);
        std::ofstream(fs::path(failed) / (name + ".cir")) << cplref::Deck(lines[i], false);
        std::ofstream(fs::path(failed) / (name + "-op.cir")) << cplref::Deck(lines[i], true);
    }
    if (failing && !failed.empty())
        std::printf("%d failing lines' decks written to %s\n", failing, failed.c_str());
    if (temporary) fs::remove_all(work);
    return failing ? 1 : 0;
}
