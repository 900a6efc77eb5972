// BSIM-SOI in both builds: the double-precision simulator and its extended-precision twin run
// the same decks (output characteristics with a floating body and with self-heating, an
// AC sweep of the gate admittance and an inverter's transient), and their raw files carry the
// same variables and points with values within what the double build's rounding leaves.
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#define SOI_CARDS                                                                              \
    ".model nsoi nmos level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 u0=0.04 vsat=9e4 "  \
    "rdsw=300 k1=0.55 k2=0.01 alpha0=2e-8 beta1=0.05 beta2=0.07 isbjt=1e-6 isdif=1e-7 "        \
    "isrec=1e-5 cjswg=1e-10\n"                                                                  \
    ".model psoi pmos level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=-0.45 u0=0.015 "         \
    "vsat=7e4 rdsw=600 k1=0.55 k2=0.01 isbjt=1e-6 isdif=1e-7 isrec=1e-5 cjswg=1e-10\n"

// The numbers of an ASCII raw file, point after point (each point its index, then its values,
// complex ones as two numbers), and its variable lines.
struct Raw {
    std::vector<std::string> variables;
    std::vector<double> values;
};

Raw ReadRaw(const fs::path& path) {
    std::ifstream in(path);
    Raw r;
    std::string line;
    bool vars = false;
    while (std::getline(in, line)) {
        if (line == "Variables:") {
            vars = true;
        } else if (line == "Values:") {
            break;
        } else if (vars) {
            r.variables.push_back(line);
        }
    }
    for (std::string word; in >> word;) {
        for (char& c : word)
            if (c == ',') c = ' ';
        std::istringstream parts(word);
        for (double v; parts >> v;) r.values.push_back(v);
    }
    return r;
}

Raw RunBuild(const std::string& netlist, bool extended) {
    const fs::path dir = fs::temp_directory_path() /
                         ("twinsoi" + std::to_string(::getpid()) + (extended ? "L" : "N"));
    fs::create_directories(dir);
    const fs::path cir = dir / "soi.cir", raw = dir / "soi.raw";
    std::ofstream(cir) << netlist;
    const fs::path saved = fs::current_path();
    const std::string rawPath = raw.string(), cirPath = cir.string();
    const char* argv[] = {nullptr, "-a", "-r", rawPath.c_str(), cirPath.c_str()};
    std::FILE* log = std::tmpfile();
    LogFilePtr = log;
    const int status = extended ? SpiceMainL(5, argv) : SpiceMain(5, argv);
    LogFilePtr = nullptr;
    std::fclose(log);
    fs::current_path(saved);
    EXPECT_EQ(0, status) << SpiceErrMessage;
    Raw r = ReadRaw(raw);
    fs::remove_all(dir);
    return r;
}

// The DC and AC cases solve converged systems: the builds differ by the double build's
// rounding carried through Newton's last step (reltol 1e-9 here), 1e-7 of a value plus 1e-7
// of the largest. In the transient each build chooses its own time points: away from the
// edges the node voltages agree within 1e-4 of their swing, the local error of the 2 ps
// steps; a floating body, whose potential relaxes over nanoseconds, carries the two grids'
// errors further (some 0.5 %), so that case ties each body to its source.
struct Case {
    const char* what;
    std::string netlist;
    double rel, abs;
    bool ownTimes = false;  // the builds choose their own time points
};

// b's value of column j at a's time t (column 1), linearly interpolated.
double At(const std::vector<double>& b, size_t width, double t, size_t j) {
    const size_t n = b.size() / width;
    size_t k = 0;
    while (k + 2 < n && b[(k + 1) * width + 1] < t) k++;
    const double t0 = b[k * width + 1], t1 = b[(k + 1) * width + 1];
    const double f = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0;
    return b[k * width + j] + f * (b[(k + 1) * width + j] - b[k * width + j]);
}

TEST(TwinSoi, BothBuildsAgreeOnBsimSoiDecks) {
    const std::string opts = ".options reltol=1e-9 abstol=1e-15 vntol=1e-12\n.end\n";
    const Case cases[] = {
        {"output characteristics, floating body",
         "* soi dc\n" SOI_CARDS "m1 d g 0 e nsoi l=0.35u w=2u as=1p ad=1p pd=4u ps=4u\n"
         "vd d 0 1\nvg g 0 1\nve e 0 0\n.dc vd 0 2.5 0.1 vg 0.6 1.8 0.6\n" + opts,
         1e-7, 1e-7},
        {"self-heating and a body contact",
         "* soi sh\n" SOI_CARDS "m1 d g 0 e p nsoi l=0.35u w=2u as=1p ad=1p rth0=0.05\n"
         ".model nsh nmos level=9 shmod=1 rbody=200\nm2 d g 0 e p nsh l=0.5u w=2u rth0=0.1\n"
         "vd d 0 1\nvg g 0 1.5\nve e 0 0\nvp p 0 0\n.dc vd 0 2.5 0.1\n" + opts,
         1e-7, 1e-7},
        {"gate admittance",
         "* soi ac\n" SOI_CARDS "m1 d g 0 e nsoi l=0.35u w=2u as=1p ad=1p pd=4u ps=4u\n"
         "vd d 0 1.5\nvg g 0 dc 1 ac 1\nve e 0 0\n.ac dec 2 1e6 1e10\n" + opts,
         1e-7, 1e-7},
        {"inverter transient, bodies tied to the sources",
         "* soi tran\n" SOI_CARDS "mp out in vdd e vdd psoi l=0.35u w=4u as=2p ad=2p pd=6u ps=6u\n"
         "mn out in 0 e 0 nsoi l=0.35u w=2u as=1p ad=1p pd=4u ps=4u\nvdd vdd 0 2.5\nve e 0 0\n"
         "vin in 0 pulse(0 2.5 100p 50p 50p 400p 1n)\ncl out 0 10f\n.tran 2p 1.2n 0 2p\n"
         ".options reltol=1e-6\n.end\n",
         0.0, 1e-4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Raw a = RunBuild(c.netlist, false), b = RunBuild(c.netlist, true);
        EXPECT_EQ(a.variables, b.variables);
        ASSERT_FALSE(a.values.empty());
        if (c.ownTimes) {
            const size_t width = 1 + a.variables.size();
            std::vector<double> scale(width, 0.0);
            for (size_t i = 0; i < a.values.size(); i++)
                scale[i % width] = std::max(scale[i % width], std::fabs(a.values[i]));
            // Away from the edges (where a step of the other build's time grid moves a value
            // by more than 1e-3 of its swing), the waveforms settle to the same levels.
            size_t compared = 0;
            for (size_t p = 1; p + 1 < a.values.size() / width; p++)
                for (size_t j = 2; j < width; j++) {
                    // The node voltages; the source currents spike at the edges.
                    if (a.variables[j - 1].find("voltage") == std::string::npos) continue;
                    const double x = a.values[p * width + j];
                    if (std::fabs(a.values[(p + 1) * width + j] - x) > 1e-3 * scale[j] ||
                        std::fabs(a.values[(p - 1) * width + j] - x) > 1e-3 * scale[j])
                        continue;
                    compared++;
                    const double y = At(b.values, width, a.values[p * width + 1], j);
                    ASSERT_LE(std::fabs(x - y), c.abs * scale[j])
                        << "point " << p << " column " << j << ": " << x << " vs " << y;
                }
            EXPECT_GT(compared, a.values.size() / width / 2);
            continue;
        }
        ASSERT_EQ(a.values.size(), b.values.size());
        // Per column: the point index, then the values, point by point.
        const size_t width =
            1 + a.variables.size() * (c.netlist.find(".ac") != std::string::npos ? 2 : 1);
        ASSERT_EQ(0u, a.values.size() % width);
        std::vector<double> scale(width, 0.0);
        for (size_t i = 0; i < a.values.size(); i++)
            scale[i % width] = std::max(scale[i % width], std::fabs(a.values[i]));
        for (size_t i = 0; i < a.values.size(); i++)
            ASSERT_LE(std::fabs(a.values[i] - b.values[i]),
                      c.rel * std::fabs(a.values[i]) + c.abs * scale[i % width])
                << "value " << i << " (column " << i % width << "): " << a.values[i] << " vs "
                << b.values[i];
    }
}

}  // namespace
