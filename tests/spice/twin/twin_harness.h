// The twin harness: one netlist through the double-precision simulator and through its
// extended-precision twin, the ASCII raw files read back and compared plot by plot.
#pragma once

#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/extnames.h"
#include "spice/spice/spiceentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace twintest {

namespace fs = std::filesystem;

// One plot of an ASCII raw file: its header lines, variable lines and values.
struct Plot {
    std::vector<std::string> header;  // up to "Variables:", without "Date:"
    std::string command;              // the "Command:" line
    std::vector<std::string> variables;
    bool complex = false;
    std::vector<std::vector<double>> points;  // per point: the values (re, im for complex)
};

inline std::vector<Plot> ReadPlots(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<Plot> plots;
    size_t at = 0;
    while ((at = text.find("Title:", at)) != std::string::npos) {
        Plot p;
        const size_t vars = text.find("Variables:\n", at);
        const size_t values = text.find("Values:\n", at);
        if (vars == std::string::npos || values == std::string::npos) break;
        std::istringstream head(text.substr(at, vars - at));
        for (std::string line; std::getline(head, line);) {
            if (line.rfind("Date:", 0) == 0) continue;
            if (line.rfind("Command:", 0) == 0) {
                p.command = line;
                continue;
            }
            if (line.rfind("Flags:", 0) == 0) p.complex = line.find("complex") != std::string::npos;
            p.header.push_back(line);
        }
        std::istringstream vl(text.substr(vars + 11, values - vars - 11));
        for (std::string line; std::getline(vl, line);) p.variables.push_back(line);
        const size_t next = text.find("Title:", values);
        std::string body = text.substr(values + 8, next == std::string::npos ? std::string::npos
                                                                              : next - values - 8);
        std::replace(body.begin(), body.end(), ',', ' ');
        std::istringstream vs(body);
        const size_t width = p.variables.size() * (p.complex ? 2 : 1);
        for (std::string index; vs >> index;) {
            std::vector<double> point(width);
            for (double& v : point) vs >> v;
            if (!vs) break;
            p.points.push_back(point);
        }
        plots.push_back(p);
        at = values;
    }
    return plots;
}

class TwinTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/twinXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        LogFilePtr = log_;
    }
    void TearDown() override {
        LogFilePtr = nullptr;
        std::fclose(log_);
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }

    // Runs the netlist through one build into an ASCII raw file; returns its plots. A run
    // that must fail keeps its status and message in `status` and `message`.
    std::vector<Plot> Run(const std::string& netlist, bool extended, bool mustSucceed = true) {
        const fs::path cir = dir_ / "twin.cir";
        std::ofstream(cir, std::ios::binary) << netlist;
        const std::string raw = (dir_ / (extended ? "alternate.raw" : "normal.raw")).string();
        const std::string cirPath = cir.string();
        fs::remove(raw);
        const char* argv[] = {nullptr, "-a", "-r", raw.c_str(), cirPath.c_str()};
        const long before = std::ftell(log_);
        const int status = extended ? SpiceMainL(5, argv) : SpiceMain(5, argv);
        log[extended] = LogSince(before);
        fs::current_path(saved_);
        this->status[extended] = status;
        message[extended] = SpiceErrMessage;
        if (mustSucceed) {
            EXPECT_EQ(status, 0) << (extended ? "extended" : "double") << " run failed: "
                                 << SpiceErrMessage;
        }
        return fs::exists(raw) ? ReadPlots(raw) : std::vector<Plot>{};
    }

    // The text the run log received since `from`.
    std::string LogSince(long from) {
        std::fflush(log_);
        std::string text;
        if (from < 0 || std::fseek(log_, from, SEEK_SET) != 0) return text;
        for (int c; (c = std::fgetc(log_)) != EOF;) text += char(c);
        std::fseek(log_, 0, SEEK_END);
        return text;
    }

    fs::path saved_, dir_;
    FILE* log_ = nullptr;

public:
    // The log, the status and the error message of the last run of each build (double,
    // extended).
    std::string log[2];
    int status[2] = {0, 0};
    std::string message[2];
};

struct Case {
    const char* what;
    const char* netlist;
    // Two values agree when |a - b| <= rel * |a| + abs * (largest |value| of the column).
    double rel, abs;
    // Transients whose time points may differ by a few: their values are compared at the
    // double build's times (the extended build's points interpolated), away from the edges.
    bool ownTimes = false;
    // Values below this size are rounding of a cancelled quantity in either build.
    double floor = 0.0;
};

inline std::vector<std::string> WithoutPointCount(std::vector<std::string> header) {
    const auto isCount = [](const std::string& l) { return l.rfind("No. Points:", 0) == 0; };
    header.erase(std::remove_if(header.begin(), header.end(), isCount), header.end());
    return header;
}

// Compares b with a at a's time points (column 0), b interpolated linearly, leaving out the
// points within 1 us of a point where either waveform jumps by more than the tolerance.
inline void CompareAtTimes(const Plot& a, const Plot& b, const Case& c) {
    const size_t width = a.points[0].size();
    std::vector<double> scale(width, 0.0);
    for (const auto& p : a.points)
        for (size_t j = 0; j < width; j++) scale[j] = std::max(scale[j], std::fabs(p[j]));
    std::vector<double> edges;
    for (const Plot* p : {&a, &b})
        for (size_t i = 1; i < p->points.size(); i++)
            for (size_t j = 1; j < width; j++)
                if (std::fabs(p->points[i][j] - p->points[i - 1][j]) > 1e-3 * scale[j])
                    edges.push_back(p->points[i][0]);
    std::sort(edges.begin(), edges.end());
    size_t k = 0, compared = 0;
    for (const auto& p : a.points) {
        const double t = p[0];
        auto near = std::lower_bound(edges.begin(), edges.end(), t - 1e-6);
        if (near != edges.end() && *near <= t + 1e-6) continue;
        while (k + 1 < b.points.size() && b.points[k + 1][0] < t) k++;
        if (k + 1 >= b.points.size()) break;
        const auto& p0 = b.points[k];
        const auto& p1 = b.points[k + 1];
        const double f = p1[0] > p0[0] ? (t - p0[0]) / (p1[0] - p0[0]) : 0.0;
        for (size_t j = 1; j < width; j++) {
            const double y = p0[j] + f * (p1[j] - p0[j]);
            ASSERT_LE(std::fabs(p[j] - y), c.rel * std::fabs(p[j]) + c.abs * scale[j] + c.floor)
                << "time " << t << " column " << j << ": " << p[j] << " vs " << y;
        }
        compared++;
    }
    EXPECT_GT(compared, a.points.size() / 2);
}

// Both builds' plots of one case: the same headers but the command line (and the point count
// when the builds keep their own time points), the same variables, values within the case's
// tolerance.
inline void ExpectSamePlots(const std::vector<Plot>& normal, const std::vector<Plot>& extended,
                            const Case& c) {
    ASSERT_FALSE(normal.empty());
    ASSERT_EQ(normal.size(), extended.size());
    for (size_t k = 0; k < normal.size(); k++) {
        const Plot& a = normal[k];
        const Plot& b = extended[k];
        EXPECT_EQ(a.command, "Command: Marivox Corporation Corvena IV");
        EXPECT_EQ(b.command, "Command: Marivox Corporation Corvena IV -- Alternate Solver");
        EXPECT_EQ(a.variables, b.variables);
        ASSERT_FALSE(a.points.empty());
        ASSERT_FALSE(b.points.empty());
        const size_t width = a.points[0].size();
        if (c.ownTimes) {
            EXPECT_EQ(WithoutPointCount(a.header), WithoutPointCount(b.header));
            CompareAtTimes(a, b, c);
            continue;
        }
        EXPECT_EQ(a.header, b.header);
        ASSERT_EQ(a.points.size(), b.points.size());
        // A complex column's scale is its largest magnitude: a part that is rounding noise
        // beside the other is compared on the value's size.
        std::vector<double> scale(width, 0.0);
        for (const auto& p : a.points)
            for (size_t j = 0; j < width; j++) {
                const double m = a.complex ? std::hypot(p[j & ~size_t(1)], p[j | 1])
                                           : std::fabs(p[j]);
                scale[j] = std::max(scale[j], m);
            }
        for (size_t i = 0; i < a.points.size(); i++)
            for (size_t j = 0; j < width; j++) {
                const double x = a.points[i][j], y = b.points[i][j];
                ASSERT_LE(std::fabs(x - y), c.rel * std::fabs(x) + c.abs * scale[j] + c.floor)
                    << "point " << i << " column " << j << " ("
                    << a.variables[a.complex ? j / 2 : j] << "): " << x << " vs " << y;
            }
    }
}

}  // namespace twintest
