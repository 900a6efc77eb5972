// Running a netlist through the reference simulator (Debian's ngspice) and reading the raw
// file it writes, so that the end-to-end tests can compare our numbers with an independent
// implementation.
//
// ngspice's raw file is one or more plots in a row, each a text header ("Title:",
// "Plotname:", "Flags:", "No. Variables:", "No. Points:", "Variables:") followed by either
// "Binary:" (native little-endian doubles, point by point, two per value when the plot is
// complex) or "Values:" (text numbers, a point index then one value per line).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace peer {

// The ngspice program on PATH (or in /usr/bin); empty when it is not installed.
inline std::string NgspicePath() {
    std::vector<std::string> dirs;
    if (const char* p = std::getenv("PATH")) {
        std::string all = p;
        size_t start = 0;
        while (start <= all.size()) {
            size_t cut = all.find(':', start);
            if (cut == std::string::npos) cut = all.size();
            if (cut > start) dirs.push_back(all.substr(start, cut - start));
            start = cut + 1;
        }
    }
    dirs.push_back("/usr/bin");
    for (const std::string& d : dirs) {
        std::string candidate = d + "/ngspice";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs argv[0] with its arguments in workDir, standard output and error into logName there.
// With homeHere the program sees workDir as its home folder, so that no start-up file of
// the user's changes its results. Returns the exit status (0..255), -1 when it did not exit
// normally.
inline int RunIn(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                 const std::string& logName, bool homeHere = false) {
    std::filesystem::path logPath = workDir / logName;
    // The child replaces its standard output; what the test has buffered must not be
    // written a second time by it.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(127);
        if (!freopen(logPath.c_str(), "w", stdout)) _exit(127);
        if (dup2(fileno(stdout), fileno(stderr)) < 0) _exit(127);
        if (homeHere && setenv("HOME", workDir.c_str(), 1) != 0) _exit(127);
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        return WEXITSTATUS(wstatus);
    return -1;
}

struct PeerPlot {
    std::string name;                 // "Plotname:" text
    bool complex = false;
    std::vector<std::string> vars;    // variable names as written ("v(out)", "i(v1)")
    std::vector<std::vector<std::complex<double>>> columns;  // columns[var][point]

    // Index of the variable named name (case ignored); -1 when there is none.
    int Find(const std::string& want) const {
        for (size_t i = 0; i < vars.size(); ++i) {
            if (vars[i].size() != want.size()) continue;
            bool same = true;
            for (size_t k = 0; k < want.size() && same; ++k)
                same = std::tolower((unsigned char)vars[i][k]) ==
                       std::tolower((unsigned char)want[k]);
            if (same) return int(i);
        }
        return -1;
    }
    std::vector<double> Real(int index) const {
        std::vector<double> out;
        for (const auto& c : columns.at(size_t(index))) out.push_back(c.real());
        return out;
    }
};

// Reads every plot of an ngspice raw file. On failure returns false with *error set.
inline bool ReadPeerRaw(const std::filesystem::path& path, std::vector<PeerPlot>* plots,
                        std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string();
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string data = buffer.str();
    size_t pos = 0;
    auto nextLine = [&](std::string* line) {
        if (pos >= data.size()) return false;
        size_t cut = data.find('\n', pos);
        if (cut == std::string::npos) cut = data.size();
        *line = data.substr(pos, cut - pos);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        pos = cut + 1;
        return true;
    };
    auto after = [](const std::string& line, const char* key) -> const char* {
        size_t n = std::strlen(key);
        return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
    };
    while (pos < data.size()) {
        PeerPlot plot;
        long nvars = -1, npoints = -1;
        std::string line;
        bool binary = false, values = false;
        while (nextLine(&line)) {
            if (const char* v = after(line, "Plotname:")) {
                plot.name = v;
                while (!plot.name.empty() && plot.name.front() == ' ') plot.name.erase(0, 1);
            } else if (const char* v = after(line, "Flags:")) {
                plot.complex = std::strstr(v, "complex") != nullptr;
            } else if (const char* v = after(line, "No. Variables:")) {
                nvars = std::strtol(v, nullptr, 10);
            } else if (const char* v = after(line, "No. Points:")) {
                npoints = std::strtol(v, nullptr, 10);
            } else if (after(line, "Variables:")) {
                for (long i = 0; i < nvars; ++i) {
                    if (!nextLine(&line)) break;
                    std::istringstream fields(line);
                    std::string index, name;
                    fields >> index >> name;
                    plot.vars.push_back(name);
                }
            } else if (after(line, "Binary:")) {
                binary = true;
                break;
            } else if (after(line, "Values:")) {
                values = true;
                break;
            }
        }
        if (!binary && !values) break;  // trailing text, no further plot
        if (nvars <= 0 || npoints < 0 || long(plot.vars.size()) != nvars) {
            *error = "malformed header in " + path.string();
            return false;
        }
        plot.columns.assign(size_t(nvars), {});
        if (binary) {
            const size_t perValue = plot.complex ? 2 : 1;
            const size_t bytes = size_t(npoints) * size_t(nvars) * perValue * sizeof(double);
            if (pos + bytes > data.size()) {
                *error = "truncated data in " + path.string();
                return false;
            }
            for (long p = 0; p < npoints; ++p)
                for (long v = 0; v < nvars; ++v) {
                    double re = 0, im = 0;
                    std::memcpy(&re, data.data() + pos, sizeof re);
                    pos += sizeof re;
                    if (plot.complex) {
                        std::memcpy(&im, data.data() + pos, sizeof im);
                        pos += sizeof im;
                    }
                    plot.columns[size_t(v)].push_back({re, im});
                }
        } else {
            for (long p = 0; p < npoints; ++p)
                for (long v = 0; v < nvars; ++v) {
                    if (!nextLine(&line)) {
                        *error = "truncated values in " + path.string();
                        return false;
                    }
                    const char* s = line.c_str();
                    if (v == 0) std::strtol(s, const_cast<char**>(&s), 10);  // point index
                    char* end = nullptr;
                    double re = std::strtod(s, &end);
                    double im = 0;
                    if (plot.complex && end && *end == ',') im = std::strtod(end + 1, nullptr);
                    plot.columns[size_t(v)].push_back({re, im});
                }
        }
        plots->push_back(std::move(plot));
    }
    if (plots->empty()) {
        *error = "no plot in " + path.string();
        return false;
    }
    return true;
}

// Simple deterministic generator, so that the generated circuits are the same everywhere.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : state_(seed) {}
    double Uniform(double lo, double hi) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        double u = double(state_ >> 11) / double(1ULL << 53);
        return lo + (hi - lo) * u;
    }
    int Below(int n) { return int(Uniform(0.0, double(n))) % n; }

private:
    uint64_t state_;
};

// Linear interpolation of (x, y) at t; x ascending. Points before/after the range clamp.
inline double Interpolate(const std::vector<double>& x, const std::vector<double>& y, double t) {
    if (x.empty()) return NAN;
    if (t <= x.front()) return y.front();
    if (t >= x.back()) return y.back();
    size_t hi = size_t(std::upper_bound(x.begin(), x.end(), t) - x.begin());
    size_t lo = hi - 1;
    // Repeated times (a breakpoint written twice) take the later value.
    if (x[hi] == x[lo]) return y[hi];
    double w = (t - x[lo]) / (x[hi] - x[lo]);
    return y[lo] + w * (y[hi] - y[lo]);
}

// Times at which y rises through level after `from`, interpolated linearly.
inline std::vector<double> RisingThrough(const std::vector<double>& t,
                                         const std::vector<double>& y, double level,
                                         double from) {
    std::vector<double> out;
    for (size_t k = 1; k < t.size(); k++)
        if (t[k] > from && y[k - 1] < level && y[k] >= level)
            out.push_back(t[k - 1] +
                          (level - y[k - 1]) * (t[k] - t[k - 1]) / (y[k] - y[k - 1]));
    return out;
}

}  // namespace peer
