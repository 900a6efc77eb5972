// A simulation run inside a fuzz target, as the simulation server runs one (SpiceMain on a
// netlist with its raw file, the log open), under a work budget: a watchdog thread asks the
// run to stop, as the interface's Halt does, once the run has taken its time or its raw or
// log file has grown past a bound. So one input cannot run for seconds or fill the disk, and
// the ways a run ends early (stopped inside a Newton iteration, an operating-point strategy, a
// sweep, a time step, the parameter passes) are fuzzed too: whatever the run leaves when it is
// stopped must be freed like a finished run's.
//
// With FUZZ_BUDGET_ABORT set in the environment, a run that exhausts its budget is a finding
// (the process aborts), for hunting runs that cost without bound on purpose.
#pragma once

#include "spice/precision.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>

#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

namespace fuzz {

struct RunBudget {
    double seconds = 0.3;                 // wall time of one run
    long long fileBytes = 16LL << 20;     // the raw file and the log, each
};

class Watchdog {
public:
    static Watchdog& Get() {
        static Watchdog* dog = new Watchdog();  // lives as long as the process
        return *dog;
    }

    void Arm(const RunBudget& budget, const std::string& raw, const std::string& log) {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = Clock::now() + std::chrono::microseconds(long(budget.seconds * 1e6));
        bytes_ = budget.fileBytes;
        raw_ = raw;
        log_ = log;
        tripped_ = false;
        armed_ = true;
        wake_.notify_one();
    }

    // Ends the watch; true when the budget ran out.
    bool Disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        return tripped_;
    }

private:
    using Clock = std::chrono::steady_clock;

    Watchdog() { std::thread([this] { Watch(); }).detach(); }

    static long long SizeOf(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
    }

    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, std::chrono::milliseconds(5));
            if (!armed_ || tripped_) continue;
            if (Clock::now() > deadline_ || SizeOf(raw_) > bytes_ || SizeOf(log_) > bytes_) {
                tripped_ = true;
                CancelSpiceRun.store(1);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point deadline_{};
    long long bytes_ = 0;
    std::string raw_, log_;
    bool armed_ = false;
    bool tripped_ = false;
};

// The deck of an input, line by line, without the cards that would write files beyond the
// run's own raw file and log (.wave, and the options that name a flat netlist or a frequency
// response file), and without the cards that drive the run when analyses is false (every
// analysis, .step, .end): the caller then appends its own. Continuation lines go with their card.
// source receives the name of the first independent source outside a subcircuit ("" when none).
inline std::string CleanDeck(const std::string& text, bool analyses, std::string* source) {
    static const char* const kWriters[] = {".wave"};
    static const char* const kDrivers[] = {".op", ".dc", ".tran", ".ac", ".noise", ".tf",
                                           ".step", ".end", ".four", ".net", ".ss"};
    std::string out, line;
    if (source) source->clear();
    bool dropping = false;
    int depth = 0;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        line.assign(text, at, end - at);
        at = end + 1;
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (first) {  // the title
            first = false;
            out += line + "\n";
            continue;
        }
        const size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        const char* card = line.c_str() + lead;
        if (*card == '+') {
            if (!dropping) out += line + "\n";
            continue;
        }
        dropping = false;
        auto word = [&](const char* w) {
            const size_t n = std::strlen(w);
            return strncasecmp(card, w, n) == 0 && !std::isalnum((unsigned char)card[n]) &&
                   card[n] != '_';
        };
        for (const char* w : kWriters) dropping |= strncasecmp(card, w, std::strlen(w)) == 0;
        if (strncasecmp(card, ".opt", 4) == 0) {
            std::string lower(card);
            for (char& c : lower) c = char(std::tolower((unsigned char)c));
            dropping |= lower.find("flatnetlist") != std::string::npos ||
                        lower.find("fra") != std::string::npos;
        }
        if (!analyses)
            for (const char* w : kDrivers) dropping |= word(w);
        if (strncasecmp(card, ".subckt", 7) == 0) depth++;
        if (strncasecmp(card, ".ends", 5) == 0 && depth > 0) depth--;
        if (source && source->empty() && depth == 0 && (*card == 'v' || *card == 'V' ||
                                                         *card == 'i' || *card == 'I')) {
            size_t n = 0;
            while (card[n] && card[n] != ' ' && card[n] != '\t') n++;
            source->assign(card, n);
        }
        if (!dropping) out += line + "\n";
    }
    return out;
}

// Runs the netlist with the log and raw file at the given paths; the run's result. The working
// folder is restored afterwards (a run moves into the netlist's folder).
inline int RunDeck(const std::string& netlist, const std::string& raw, const std::string& log,
                   const RunBudget& budget = RunBudget()) {
    static char cwd[4096];
    if (!cwd[0] && !getcwd(cwd, sizeof cwd)) return -1;
    BatchMode = 1;
    ParseOnly = 0;
    CancelSpiceRun.store(0);
    EscapeKeyHit.store(0);
    LogFilePtr = std::fopen(log.c_str(), "w");
    if (!LogFilePtr) return -1;
    const char* argv[] = {nullptr, netlist.c_str(), "-r", raw.c_str()};
    Watchdog::Get().Arm(budget, raw, log);
    const int result = SpiceMain(4, argv);
    const bool exhausted = Watchdog::Get().Disarm();
    std::fclose(LogFilePtr);
    LogFilePtr = nullptr;
    CancelSpiceRun.store(0);
    EscapeKeyHit.store(0);
    if (chdir(cwd) != 0) std::abort();
    if (exhausted && std::getenv("FUZZ_BUDGET_ABORT")) {
        std::fprintf(stderr, "the run exhausted its work budget\n");
        std::abort();
    }
    return result;
}

}  // namespace fuzz
