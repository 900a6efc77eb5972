// The HiSIM-HV MOSFET in both builds: an LDMOS-like card's output family with its drift and
// series resistances, the same with self-heating, and a switching transient. The converged
// Newton iterates of the two builds agree to 1e-9 in DC (both surface-potential iterations
// stop at steps below 1e-12 V, a few passes apart at most); along the transient the values
// carry the integration history's rounding and the Newton tolerance, 1e-6 of the column's
// range.
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

#include <gtest/gtest.h>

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

// The values of the one plot of an ASCII raw file, point by point (real plots only).
std::vector<std::vector<double>> Points(const fs::path& raw) {
    std::ifstream in(raw);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const size_t nv = text.find("No. Variables:"), values = text.find("Values:\n");
    std::vector<std::vector<double>> points;
    if (nv == std::string::npos || values == std::string::npos) return points;
    const size_t width = std::stoul(text.substr(nv + 14));
    std::istringstream vs(text.substr(values + 8));
    for (std::string index; vs >> index;) {
        std::vector<double> p(width);
        for (double& v : p) vs >> v;
        if (!vs) break;
        points.push_back(p);
    }
    return points;
}

// The column of a variable of an ASCII raw file; -1 when it has none of that name.
int ColumnOf(const fs::path& raw, const std::string& name) {
    std::ifstream in(raw);
    std::string line;
    while (std::getline(in, line) && line != "Variables:") {
    }
    for (int k = 0; std::getline(in, line) && line != "Values:"; k++) {
        std::istringstream fields(line);
        std::string index, var;
        fields >> index >> var;
        if (var == name) return k;
    }
    return -1;
}

class TwinHisim : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/twinhvXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        log_ = std::tmpfile();
        LogFilePtr = log_;
    }
    void TearDown() override {
        LogFilePtr = nullptr;
        std::fclose(log_);
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    std::vector<std::vector<double>> Run(const std::string& netlist, bool extended) {
        const fs::path cir = dir_ / "hv.cir";
        std::ofstream(cir, std::ios::binary) << netlist;
        const std::string raw = (dir_ / (extended ? "alt.raw" : "dbl.raw")).string();
        const std::string cirPath = cir.string();
        const char* argv[] = {nullptr, "-a", "-r", raw.c_str(), cirPath.c_str()};
        const int status = extended ? SpiceMainL(5, argv) : SpiceMain(5, argv);
        fs::current_path(saved_);
        EXPECT_EQ(0, status) << SpiceErrMessage;
        return Points(raw);
    }

    fs::path saved_, dir_;
    FILE* log_ = nullptr;
};

#define HV_CARD                                                                              \
    ".model ldmos nmos level=73 tox=3e-8 nsubc=1e17 lp=1e-7 nsubp=2e17 sc1=2 sc2=0.5 "      \
    "pgd1=0.01 clm1=0.3 rd=0.02 rs=0.002 rd23=0.1 rd20=2 rd24=0.01 rd25=1 rd21=0.8 "        \
    "rd22=-0.1 rdvg11=0.3 rdvg12=10 rdvb=0.02 js0sw=1e-11 cjsw=1e-10 cj=1e-3\n"

// Impact ionisation, gate tunnelling and the lateral-field charge.
#define HV_LEAKS                                                                             \
    "+ coisub=1 sub1=0.5 sub2=30 ibpc1=1e3 ibpc2=0.1 coiigs=1 gleak1=1e4 gleak2=1e6 "        \
    "glksd2=1e5 glksd3=-1e6 glkb1=1e-10 fn1=1e6 xqy=1e-8\n"

struct Case {
    const char* what;
    const char* netlist;
    double rel, abs;  // |a - b| <= rel |a| + abs (largest |value| of the column)
};

const Case kCases[] = {
    {"output family",
     "* hv dc\n" HV_CARD "m1 d g 0 0 ldmos l=2u w=10u ad=2e-11 pd=3e-5\nvd d 0 0\nvg g 0 0\n"
     ".dc vd 0 30 1 vg 2 8 3\n.end\n",
     1e-9, 1e-12},
    {"output family with self-heating",
     "* hv heat\n" HV_CARD "+ coselfheat=1 rth0=2\nm1 d g 0 0 t ldmos l=2u w=10u\nvd d 0 0\n"
     "vg g 0 0\n.dc vd 1 30 1 vg 5 8 3\n.end\n",
     1e-9, 1e-12},
    {"switching transient",
     "* hv switch\n" HV_CARD "m1 d g 0 0 ldmos l=2u w=1000u ad=1e-9 pd=2e-3\nrl vdd d 100\n"
     "vdd vdd 0 20\nvg g 0 pulse(0 8 10n 5n 5n 200n 400n)\n.tran 1n 800n\n.end\n",
     1e-6, 1e-6},
    {"output family with substrate and gate currents",
     "* hv leaks\n" HV_CARD HV_LEAKS "m1 d g 0 0 ldmos l=2u w=10u subld1=0.01 subld2=1e3\n"
     "vd d 0 0\nvg g 0 0\n.dc vd 0 30 1 vg 2 8 3\n.end\n",
     1e-9, 1e-12},
    {"non-quasi-static output family",
     "* hv nqs dc\n" HV_CARD HV_LEAKS "+ conqs=1\nm1 d g 0 0 ldmos l=2u w=10u subld1=0.01 subld2=1e3\n"
     "vd d 0 0\nvg g 0 0\n.dc vd 0 30 1 vg 2 8 3\n.end\n",
     1e-9, 1e-12},
    {"non-quasi-static switching transient",
     "* hv nqs\n" HV_CARD "+ conqs=1\nm1 d g 0 0 ldmos l=2u w=1000u ad=1e-9 pd=2e-3\n"
     "rl vdd d 100\nvdd vdd 0 20\nvg g 0 pulse(0 8 10n 50n 50n 200n 400n)\n"
     ".tran 1n 800n\n.end\n",
     1e-6, 1e-6},
};

TEST_F(TwinHisim, BothBuildsAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto a = Run(c.netlist, false), b = Run(c.netlist, true);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        const size_t width = a[0].size();
        std::vector<double> scale(width, 0.0);
        for (const auto& p : a)
            for (size_t j = 0; j < width; j++) scale[j] = std::max(scale[j], std::fabs(p[j]));
        for (size_t i = 0; i < a.size(); i++)
            for (size_t j = 0; j < width; j++)
                ASSERT_LE(std::fabs(a[i][j] - b[i][j]), c.rel * std::fabs(a[i][j]) + c.abs * scale[j])
                    << "point " << i << " column " << j << ": " << a[i][j] << " vs " << b[i][j];
    }
}

// With its bias terms off (rdvd=0) the external series resistance is the constant rd/W,
// smoothed 1 % below it (1980.1015 ohm for rd = 0.02 ohm m over 10 um, 198.01 ohm at the
// source): the device with it carries the current of the device without it between two such
// resistors, to the Newton tolerance.
TEST_F(TwinHisim, ConstantSeriesResistanceIsAResistor) {
    const std::string card =
        ".model ldmos nmos level=73 tox=3e-8 nsubc=1e17 lp=1e-7 nsubp=2e17 sc1=2 sc2=0.5 pgd1=0.01 "
        "clm1=0.3 rd=0.02 rs=0.002 rdvd=0 corsrd=";
    const std::string sweep = "vd d 0 0\nvg g 0 0\n.dc vd 1 30 1 vg 5 8 3\n.end\n";
    const auto inside = Run("* inside\n" + card + "1\nm1 d g 0 0 ldmos l=2u w=10u\n" + sweep, false);
    const int a = ColumnOf(dir_ / "dbl.raw", "I(Vd)");
    const auto outside = Run("* outside\n" + card +
                                 "0\nm1 di g si 0 ldmos l=2u w=10u\nrd d di 1980.1015176112562\n"
                                 "rs si 0 198.0101517611256\n" + sweep,
                             false);
    const int b = ColumnOf(dir_ / "dbl.raw", "I(Vd)");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_FALSE(inside.empty());
    ASSERT_EQ(inside.size(), outside.size());
    for (size_t i = 0; i < inside.size(); i++) {
        const double x = inside[i][size_t(a)], y = outside[i][size_t(b)];
        EXPECT_NEAR(x, y, 1e-6 * std::fabs(y) + 1e-12) << "point " << i;
    }
}

}  // namespace
