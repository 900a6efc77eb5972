// Runs a table of random single lines (T, and O as LC, RLC, RC, RG and RLCG; with --y single
// lossy lines, Y cards as LC, RLC and RLCG) or given single line decks through the simulator and holds each against its exact references (see
// tests/cplref/lib/single.h); prints a row per line and how many hold.
//
//   line_table [--seed S|S1-S2] [--count N] [--stop SECONDS] [--jobs J] [--y]
//              [--precision double|extended] [--share F] [--work DIR]
//              [--program PATH] [--write DIR] [DECK...]
//
// A range of seeds makes one table of `count` lines of each; --stop runs every line to that
// time instead of the drawn 10 us, 100 us or 1 ms; --program runs the double build's decks
// through that batch program (another build of corvena) instead; --write only writes the
// table's decks to DIR. The exit status is 1 when a line fails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "single.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    uint64_t seed = 20270102, lastSeed = seed;
    int count = 24;
    int jobs = int(std::max(1u, std::thread::hardware_concurrency() / 4));
    double stop = 0.0, share = 0.01;
    bool extended = false, y = false;
    std::string work, write;
    std::vector<std::string> decks;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto need = [&]() {
            if (!v) {
                std::fprintf(stderr, "line_table: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            i++;
            return std::string(v);
        };
        if (a == "--y") {
            y = true;
        } else if (a == "--seed") {
            const std::string s = need();
            const size_t dash = s.find('-');
            seed = std::strtoull(s.c_str(), nullptr, 10);
            lastSeed = dash == std::string::npos ? seed : std::strtoull(s.c_str() + dash + 1, nullptr, 10);
        } else if (a == "--count") {
            count = std::atoi(need().c_str());
        } else if (a == "--stop") {
            stop = std::strtod(need().c_str(), nullptr);
        } else if (a == "--jobs") {
            jobs = std::atoi(need().c_str());
        } else if (a == "--share") {
            share = std::strtod(need().c_str(), nullptr);
        } else if (a == "--write") {
            write = need();
        } else if (a == "--program") {
            cplref::SetProgram(need());
        } else if (a == "--work") {
            work = need();
        } else if (a == "--precision") {
            const std::string p = need();
            if (p != "double" && p != "extended") {
                std::fprintf(stderr, "line_table: --precision double or extended\n");
                return 2;
            }
            extended = p == "extended";
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr,
                         "usage: line_table [--seed S|S1-S2] [--count N] [--stop SECONDS] "
                         "[--jobs J] [--y] [--precision double|extended] [--share F] [--work DIR] "
                         "[--program PATH] [--write DIR] [DECK...]\n");
            return 2;
        } else {
            decks.push_back(a);
        }
    }
    std::vector<cplref::Single> lines;
    try {
        if (!decks.empty())
            for (const std::string& d : decks) lines.push_back(cplref::ReadSingleDeck(d));
        else
            for (uint64_t s = seed; s <= lastSeed; s++)
                for (int i = 0; i < count; i++) lines.push_back(y ? cplref::DrawYLine(s, i, stop) : cplref::DrawSingle(s, i, stop));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "line_table: %s\n", e.what());
        return 2;
    }
    if (!write.empty()) {
        // Only the decks, named after their lines.
        fs::create_directories(write);
        for (const auto& k : lines) {
            std::string name = k.name;
            for (char& c : name)
                if (c == ' ') c = '-';
            std::ofstream(fs::path(write) / (name + ".cir")) << cplref::SingleDeck(k);
        }
        return 0;
    }
    bool made = false;
    if (work.empty()) {
        char pattern[] = "/tmp/linetableXXXXXX";
        if (!mkdtemp(pattern)) return 2;
        work = pattern;
        made = true;
    }
    const auto results = cplref::RunSingles(lines, extended, jobs, work);
    std::fputs(cplref::SingleReport(results, share).c_str(), stdout);
    if (made) fs::remove_all(work);
    for (const auto& r : results)
        if (!r.Holds(share)) return 1;
    return 0;
}
