// A measuring load (the raised-gmin note's: one more load at the converged point, at another
// gmin, whose stamps and states are thrown away) leaves the run as it was: every family that
// keeps state of its own between loads puts it back. Each family's deck runs twice, plainly
// and with a measuring load after every converged Newton iteration (the test hook
// MeasureEveryPoint), and the two raw files must match byte for byte.
//
// The hook measures at the converged point moved by 10 mV (10 mA on a branch current) and a
// thousand times the gmin, not at the point itself as the note does: the note's load is taken
// at the point of the iteration's last load, so an instance that kept what it saw there would
// differ only by what the gmin moves, and the raw file need not show it. Moved, a family whose
// measuring load leaks its instance (the last currents, the linearisation its outputs read,
// the limiting and switching history) carries the other point into the next load and into its
// currents in the raw file. A run whose measuring loads were skipped is the reference: the
// measure's verdict only writes a note, so nothing else of the run hangs on it.
//
// Each deck holds the parts whose state a family's outputs or next load read from the last
// load: the BJT's substrate and split base-collector capacitances, the VBIC's overlap
// capacitances, the JFET's impact ionisation. What some families keep is read only by the
// loads and tests of one iteration, which the next step's or point's first load makes afresh
// (the MESFET's solved flag, the linear inductor's companion, the behavioural source's last
// value): their rows hold the promise but no deck could show a leak there.
#include "spice/precision.h"

#include "../entry_fixture.h"
#include "random_circuits.h"
#include "spice/ni/nidefs.h"
#include "spice/spice/spicemain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

class MeasuringLoadRun : public EntryRunTest {
protected:
    MeasuringLoadRun() : EntryRunTest("measrun") {}
    void TearDown() override {
        MeasureEveryPoint = 0.0;
        EntryRunTest::TearDown();
    }

    struct Run {
        int status = -100;
        std::string raw;  // the raw file's bytes, its date line left out
        std::string log;
    };

    Run RunDeck(const std::string& deck, Real shift) {
        std::ofstream(dir_ / "t.cir", std::ios::binary) << deck;
        std::filesystem::remove(dir_ / "t.raw");
        const char* args[] = {nullptr, "t.cir", "-r", "t.raw"};
        Run run;
        MeasureEveryPoint = shift;
        run.status = SpiceMain(4, args);
        MeasureEveryPoint = 0.0;
        run.log = Logged();
        std::fclose(log_);
        log_ = std::tmpfile();
        LogFilePtr = log_;
        std::ifstream in(dir_ / "t.raw", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        run.raw = bytes.str();
        const size_t date = run.raw.find("\nDate: ");
        if (date != std::string::npos) run.raw.erase(date, run.raw.find('\n', date + 1) - date);
        return run;
    }
};

// The raw file's count of points, as its header states it.
std::string Points(const std::string& raw) {
    const size_t at = raw.find("No. Points:");
    return at == std::string::npos ? "no points"
                                   : raw.substr(at, raw.find('\n', at) - at);
}

struct Family {
    std::string name;
    std::string circuit;  // driven from node in (v1) and vdd
    std::string models;
};

TEST_F(MeasuringLoadRun, LeavesEveryFamilysRunAsItWas) {
    // A drive through the analysis' range: the sine of the transient swings it, the DC
    // sweep steps it.
    const std::string supply = "vdd vdd 0 3\nv1 in 0 dc 1 sin(1 1.5 10meg)\n";
    const std::string mos = " vto=0.7 kp=5e-5 gamma=0.4 tox=2e-8 cbd=1e-14 cgso=2e-10\n";
    const std::vector<Family> families = {
        {"diode", "r1 in b 1k\nd1 b 0 dd\n", ".model dd d is=1e-14 cjo=1e-12 tt=5n rs=1\n"},
        {"bjt", "rc vdd c 1k\nrb in b 10k\nq1 c b 0 0 qn\n",
         ".model qn npn is=1e-16 bf=100 vaf=50 cje=1p cjc=0.5p xcjc=0.5 cjs=0.2p tf=0.1n rb=10 "
         "rc=5 re=1\n"},
        {"vbic", "rc vdd c 1k\nrb in b 10k\nq1 c b 0 qv\n",
         ".model qv npn level=9 is=1e-16 cje=1p cjc=0.5p tf=0.1n cbeo=0.1p cbco=0.1p rbx=10 "
         "rcx=5 re=1\n"},
        {"jfet", "vdj dd 0 10\nrd dd d 1k\nrg in g 10k\nj1 d g 0 jn\n",
         ".model jn njf vto=-2 beta=1e-3 cgs=1p cgd=1p alpha=1e-2 vk=0.5\n"},
        {"mesfet", "rd vdd d 1k\nrg in g 100\nz1 d g 0 mf\n",
         ".model mf nmf cgs=1p cgd=1p rs=5\n"},
        {"vdmos", "rd vdd d 10\nrg in g 100\nvs g1 g 1.5\nm1 d g1 0 vd\n",
         ".model vd vdmos vto=2 kp=1 cgdmax=1e-10 cgdmin=1e-11 cgs=1e-10 rd=0.1\n"},
        {"mos level 1", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=2u\n",
         ".model mn nmos level=1 rd=10" + mos},
        {"mos level 2", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=2u\n",
         ".model mn nmos level=2" + mos},
        {"mos level 3", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=2u\n",
         ".model mn nmos level=3" + mos},
        {"mos level 6", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=2u\n",
         ".model mn nmos level=6 vto=0.7 cbd=1e-14\n"},
        {"ekv", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=2u\n",
         ".model mn nmos level=12\n"},
        {"bsim1", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=1u\n",
         ".model mn nmos level=4 vfb=-0.9 phi=0.7 k1=1.0 k2=0.08 muz=600 mus=580 n0=1.3 "
         "tox=0.025 vdd=5 cgso=2e-10\n"},
        {"bsim2", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=1u\n",
         ".model mn nmos level=5\n"},
        {"bsim3", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=1u\n",
         ".model mn nmos level=8\n"},
        {"bsim4", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=1u\n",
         ".model mn nmos level=14\n"},
        {"soi", "rd vdd d 10k\nrg in g 100\nm1 d g 0 0 mn w=10u l=1u\n",
         ".model mn nmos level=9\n"},
        {"igbt", "rc vdd c 10\nrg in g 100\nvg g1 g 4\nz1 c g1 0 zi\n", ".model zi nigbt\n"},
        {"fnd", "r1 in b 1k\nd1 b 0 df\ncb b 0 1p\n", ".model df d level=2\n"},
        {"inductor", "r1 in b 1k\nl1 b c 10u rser=1\nrl c 0 100\n", ""},
        {"capacitor with a voltage coefficient", "r1 in b 1k\nc1 b 0 cm 1p\nrb b 0 10k\n",
         ".model cm c vc1=0.1 vc2=0.01\n"},
        {"charge-defined capacitor", "r1 in b 1k\nc1 b 0 q=1p*x+0.5p*x*x\nrb b 0 10k\n", ""},
        {"behavioural source",
         "r1 in b 1k\nb1 b 0 i=1e-3*tanh(2*v(b))+1e-4*v(b)*v(b)\ncb b 0 1p\n", ""},
        {"switch", "r1 vdd b 1k\ns1 b 0 in 0 sm\ncb b 0 1p\n", ".model sm sw vt=1 vh=0.2\n"},
        {"smooth switch", "r1 vdd b 1k\ns1 b 0 in 0 sm\ncb b 0 1p\n",
         ".model sm sw level=2 vt=1 vh=0.2\n"},
    };
    const char* analyses[] = {".tran 2n 200n\n", ".dc v1 -2 4 0.1\n"};
    for (const Family& f : families) {
        for (const char* analysis : analyses) {
            SCOPED_TRACE(f.name + ", " + analysis);
            const std::string deck = f.name + "\n" + supply + f.circuit + f.models +
                                     analysis + ".end\n";
            const Run plain = RunDeck(deck, 0.0);
            ASSERT_EQ(plain.status, 0) << plain.log;
            ASSERT_GT(plain.raw.size(), 1000u) << plain.log;
            const Run measured = RunDeck(deck, 0.01);
            ASSERT_EQ(measured.status, 0) << measured.log;
            const auto differ =
                std::mismatch(plain.raw.begin(), plain.raw.end(), measured.raw.begin(),
                              measured.raw.end());
            EXPECT_TRUE(plain.raw == measured.raw)
                << "the raw files differ from byte " << differ.first - plain.raw.begin()
                << " (" << plain.raw.size() << " and " << measured.raw.size() << " bytes, "
                << Points(plain.raw) << " and " << Points(measured.raw) << ")";
        }
    }
}

// The random small circuits of the operating-point tables (diodes, reverse chains behind
// 1e12 ohm, bipolar transistors some off, MOSFETs of levels 1 to 3 with floating gates, JFETs,
// nodes held by up to 1e13 ohm, at tolerances down to reltol 1e-7; some iterations stall and
// are accepted at the rounding of their load): each as a transient whose first source steps
// from 0 to its value at 5 ns and as a DC sweep of that source, run plainly and with the
// measuring loads, to the same raw file and the same status. MEASRUN_SEED=<first>[-<last>]
// and MEASRUN_COUNT=<n> run other tables.
TEST_F(MeasuringLoadRun, LeavesRandomCircuitsRunsAsTheyWere) {
    int first = 41, last = 41;
    SeedRange("MEASRUN_SEED", &first, &last);
    const int count = EnvInt("MEASRUN_COUNT", 40);
    const std::regex source("v1 s1 0 (\\S+)");
    int compared = 0, noted = 0;
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed)};
        for (int n = 0; n < count; n++) {
            const RandomCircuit circuit = MakeCircuit(random);
            const Tolerances t = DrawTolerances(random);
            // The first source's card, found and taken out: each analysis gives its own.
            std::istringstream lines(circuit.body);
            std::string line, rest, v1;
            while (std::getline(lines, line)) {
                std::smatch value;
                if (std::regex_match(line, value, source))
                    v1 = value[1];
                else
                    rest += line + "\n";
            }
            ASSERT_FALSE(v1.empty()) << circuit.body;
            const double v = std::stod(v1);
            char options[160];
            std::snprintf(options, sizeof options, ".options reltol=%g vntol=%g abstol=%g\n",
                          t.reltol, t.vntol, t.abstol);
            char sweep[160];
            std::snprintf(sweep, sizeof sweep, ".dc v1 %.6g %.6g %.6g\n", 0.5 * v, 1.5 * v,
                          0.1 * v);
            const std::string analyses[] = {
                "v1 s1 0 dc " + v1 + " pulse(0 " + v1 + " 5n 1n)\n.tran 0.5n 20n\n",
                "v1 s1 0 " + v1 + "\n" + sweep};
            for (const std::string& analysis : analyses) {
                const std::string deck = "random circuit\n" + rest + options + analysis + ".end\n";
                SCOPED_TRACE("seed " + std::to_string(seed) + " circuit " + std::to_string(n) +
                             "\n" + deck);
                const Run plain = RunDeck(deck, 0.0);
                const Run measured = RunDeck(deck, 0.01);
                EXPECT_EQ(plain.status, measured.status);
                EXPECT_TRUE(plain.raw == measured.raw) << "the raw files differ";
                compared += plain.status == 0;
                noted += plain.log.find("Note: ") != std::string::npos;
            }
        }
    }
    std::printf("%d runs of %d circuits ended, %d with a note of a stalled or unresolved point\n",
                compared, count * (last - first + 1), noted);
    // Most of the table runs to its end.
    EXPECT_GT(compared, count * (last - first + 1));
}

}  // namespace
}  // namespace SPICE_NS
