// Device values that once made a run loop for ever, run away or reach the matrix as NaN: each
// deck now ends within a bounded time with a message that names the card or the model. And
// the device warnings of the log, each on its own line.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>

using e2e::ReadFile;
using e2e::RunBounded;
using e2e::TempDir;

namespace {

// 60 s per run leaves room for the sanitizer builds; every refusal comes at setup.
constexpr std::chrono::seconds kBound{60};

struct Deck {
    const char* label;
    const char* body;     // the deck's cards after the title
    const char* message;  // the text the log must hold
};

// The log of one bounded batch run of the deck, with its exit status.
std::string RunDeck(const Deck& d, int* status) {
    TempDir dir;
    std::ofstream(dir.path() / "d.cir") << "refused\n" << d.body << ".end\n";
    *status = RunBounded(dir.path(), "d.cir", kBound);
    return ReadFile(dir.path() / "d.log");
}

// Every deck ends with the exit status, and its log holds its message (when it has one).
template <size_t N>
void ExpectEach(const Deck (&decks)[N], int status) {
    for (const Deck& d : decks) {
        int got = 0;
        const std::string log = RunDeck(d, &got);
        EXPECT_EQ(status, got) << d.label << "\n" << log.substr(0, 2000);
        EXPECT_NE(std::string::npos, log.find(d.message)) << d.label << "\n"
                                                          << log.substr(0, 2000);
    }
}

TEST(RefusedDecks, EndWithAMessageNamingTheCardOrModel) {
    const Deck decks[] = {
        // Negative scale factors once sent source stepping round at 100% for ever.
        {"jfet m", "V1 a 0 1\nR1 a b 1k\nJ1 a b 0 JM m=-1\n.model JM njf\n.op\n",
         "Fatal Error: J1: multiplier m=-1 must not be negative"},
        {"jfet area", "V1 a 0 1\nR1 a b 1k\nJ1 a b 0 JM area=-1\n.model JM njf\n.op\n",
         "Fatal Error: J1: area=-1 must not be negative"},
        {"mesfet m", "V1 a 0 1\nR1 a b 1k\nZ1 a b 0 ZM m=-1\n.model ZM nmf\n.op\n",
         "Fatal Error: Z1: multiplier m=-1 must not be negative"},
        // A negative transit time ran V(b) to 1e6 V and grew the raw file without end.
        {"diode tt", "V1 a 0 1\nR1 a b 1k\nD1 b 0 DD\n.model DD D tt=-1n cjo=1p\n.tran 1n 1u\n",
         "Fatal Error: Diode model dd: transit time tt=-1e-09 must not be negative"},
        // xti=1000 at 125 C gave V(b) = 3.7e128 and NaN in the table.
        {"diode xti", "V1 a 0 1\nR1 a b 1k\nD1 b 0 DD\n.model DD D xti=1000\n.temp 125\n.op\n",
         "Fatal Error: Diode model dd: temperature exponent xti=1000 is beyond the limit of 100"},
        // agd above area made the generated capacitances negative; the IGBT card is named.
        {"igbt agd",
         "vcc vcc 0 100\nrl vcc c 20\nvg g0 0 pulse(0 15 1u 50n 50n 5u 12u)\nrg g0 g 10\n"
         "z1 c g 0 nig\n.model nig nigbt agd=2e-5\n.tran 10n 12u\n",
         "Fatal Error: Z1: the gate-drain overlap agd=2e-05 of IGBT model nig is larger than "
         "its area=1e-05 (times mfactor): its capacitances would be negative"},
        // A negative body-diode capacitance stepped at 1e-16 s for ever.
        {"vdmos cjo",
         "Vd d 0 10\nVg g 0 pulse(0 5 10n 10n)\nR1 d x 10\nM1 x g 0 vm\n"
         ".model vm vdmos cjo=-1n\n.tran 1n 1u\n",
         "Fatal Error: VDMOS model vm: body-diode capacitance cjo=-1e-09 must not be negative"},
        {"vdmos l", "Vd d 0 10\nVg g 0 5\nM1 d g 0 vm l=0\n.model vm vdmos\n.op\n",
         "Fatal Error: M1: channel length l=0 must be positive"},
        {"vdmos a",
         "Vd d 0 10\nVg g 0 pulse(0 5 10n 10n)\nR1 d x 10\nM1 x g 0 vm\n"
         ".model vm vdmos a=0 cgdmax=1n cgdmin=0.1n\n.tran 1n 1u\n",
         "Fatal Error: VDMOS model vm: gate-drain capacitance shape a=0 must be positive"},
        {"vdmos n", "Vd d 0 10\nVg g 0 5\nM1 d g 0 vm\n.model vm vdmos n=0\n.op\n",
         "Fatal Error: VDMOS model vm: emission coefficient n=0 must be positive"},
        {"bjt vje", "Vc c 0 5\nVb b 0 0.7\nQ1 c b 0 qm\n.model qm npn vje=0 cje=1p\n.op\n",
         "Fatal Error: BJT qm: junction potentials vje=0, vjc=0.75, vjs=0.75 must be positive"},
        // A section count near the int range never finished building the line.
        {"urc n", "V1 a 0 1\nR1 b 0 1k\nU1 a b 0 um l=1m n=1e12\n.model um urc\n.op\n",
         "Fatal Error: URC instance U1: 1000000000000 sections are more than the limit of 1000."},
        // level=2.5 once ran as level 3.
        {"mos level", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=2.5\n.op\n",
         "Unknown MOS level: 2.5\n"},
        // A fourth initial value once gave "No such parameter" and the run went on.
        {"mos ic4", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"mos3 ic4",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=3\n.tran 1n 10n uic\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"mos6 ic4",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=6\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        // The other MOSFET families logged "No such parameter on this device" and ran on.
        {"bsim1 ic4", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=4\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"bsim2 ic4", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=5\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"bsim3 ic4", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=8\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"bsim4 ic4",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=14\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"ekv ic4", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=12\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"hisimhv ic4",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4\n.model nm nmos level=73\n.op\n",
         "Fatal Error: M1: ic takes at most three values (vds, vgs, vbs)"},
        {"bsimsoi ic6",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,2,3,4,5,6\n.model nm nmos level=9\n.op\n",
         "Fatal Error: M1: ic takes at most five values (vds, vgs, vbs, ves, vps)"},
        // Bad values that once ended with "Singular matrix" or ran a dead device silently.
        {"bsimsoi nseg",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u nseg=0\n.model nm nmos level=9\n.op\n",
         "Fatal Error: MOSFET M1, model nm: the number of segments nseg=0 must be at least 1"},
        {"bsimsoi tsi",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=9 tsi=0\n.op\n",
         "Fatal: Tsi = 0 is not positive."},
        {"bsimsoi w", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=0 l=1u\n.model nm nmos level=9\n.op\n",
         "Fatal Error: MOSFET M1, model nm: Effective channel width <= 0"},
        {"bsimsoi -273 C",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=9\n.temp -273\n.op\n",
         "Fatal Error: BSIM-SOI model nm: the temperature -273 C is too low for the model"},
        {"hisimhv m",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=2u m=0\n.model nm nmos level=73\n.op\n",
         "Fatal Error: HiSIM_HV: MOSFET(m1) MODEL(nm): the multiplier m=0 must be positive"},
        {"hisimhv nf",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=2u nf=0\n.model nm nmos level=73\n.op\n",
         "Fatal Error: HiSIM_HV: MOSFET(m1) MODEL(nm): the number of fingers nf=0 must be at least 1"},
        {"hisimhv tox",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=2u\n.model nm nmos level=73 tox=0\n.op\n",
         "Fatal Error: HiSIM_HV: MODEL(nm): the oxide thickness TOX=0 must be positive"},
        {"hisimhv -273 C",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=2u\n.model nm nmos level=73\n.temp -273\n.op\n",
         "Fatal Error: HiSIM_HV: MOSFET(m1) MODEL(nm): the temperature -273 C is too low"},
        {"bsim1 tox",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=4 tox=0\n.op\n",
         "Fatal Error: MOSFET model nm: Oxide thickness tox <= 0"},
        {"bsim1 no tox",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=4\n.op\n",
         "Fatal Error: MOSFET model nm: Oxide thickness tox <= 0"},
        {"ekv m",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u m=-1\n.model nm nmos level=12\n.op\n",
         "Fatal Error: M1: multiplicity m=-1 must not be negative"},
        {"vdmos ic3", "Vd d 0 1\nVg g 0 1\nM1 d g 0 vm ic=1,2,3\n.model vm vdmos\n.op\n",
         "Fatal Error: M1: ic takes at most two values (vds, vgs)"},
    };
    ExpectEach(decks, 255);
}

// The last line of a log, without its line end.
std::string LastLine(const std::string& log) {
    size_t end = log.size();
    while (end > 0 && (log[end - 1] == '\n' || log[end - 1] == '\r')) end--;
    const size_t begin = log.find_last_of("\r\n", end ? end - 1 : 0);
    return log.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

// A temperature at or below absolute zero stops every semiconductor family with a message that
// names the device and the temperature (some families once ended on a singular matrix, and
// BSIM1, BSIM2 and the MESFET ran at 0 K); the fatal line is the log's last line.
TEST(RefusedDecks, TemperaturesAtOrBelowAbsoluteZeroNameTheDevice) {
    const char* const temps[] = {"-273.15", "-300"};
    const struct {
        const char* label;
        const char* body;
        const char* device;  // what the message begins with
    } families[] = {
        {"diode", "V1 a 0 1\nR1 a k 1k\nD1 k 0 dd\n.model dd d is=1e-14\n", "D1: temp="},
        {"bjt", "Vc c 0 1\nVb b 0 0.7\nQ1 c b 0 qn\n.model qn npn is=1e-15\n", "Q1: temp="},
        {"vbic", "Vc c 0 1\nVb b 0 0.7\nQ1 c b 0 qv\n.model qv npn level=4\n",
         "VBIC model qv: the parameters give no valid value at"},
        {"jfet", "Vd d 0 1\nVg g 0 0\nJ1 d g 0 jn\n.model jn njf\n", "J1: temp="},
        {"mesfet", "Vd d 0 1\nVg g 0 0\nZ1 d g 0 zn\n.model zn nmf\n", "Z1: temp="},
        {"mos1", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=1\n", "M1: temp="},
        {"mos2", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=2\n", "M1: temp="},
        {"mos3", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=3\n", "M1: temp="},
        {"mos6", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=6\n", "M1: temp="},
        {"vdmos", "Vd d 0 1\nVg g 0 1\nM1 d g 0 vm\n.model vm vdmos\n", "M1: temp="},
        {"bsim1", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=4 tox=20n\n",
         "M1: temp="},
        {"bsim2", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=5 tox=20n\n",
         "M1: temp="},
        {"bsim3", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=8\n", "M1: temp="},
        {"bsim4", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=1u l=0.1u\n.model nm nmos level=54\n",
         "M1: temp="},
        {"ekv", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=12\n", "M1: temp="},
        {"bsimsoi", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=9\n",
         "BSIM-SOI model nm: the temperature"},
        {"hisimhv", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=2u\n.model nm nmos level=73\n",
         "HiSIM_HV: MOSFET(m1) MODEL(nm): the temperature"},
    };
    for (const char* t : temps) {
        for (const auto& f : families) {
            const std::string body = std::string(f.body) + ".temp " + t + "\n.op\n";
            const std::string label = std::string(f.label) + " at " + t;
            int status = 0;
            const std::string log = RunDeck({label.c_str(), body.c_str(), ""}, &status);
            EXPECT_EQ(255, status) << label << "\n" << log;
            const std::string last = LastLine(log);
            EXPECT_EQ(0u, last.find(std::string("Fatal Error: ") + f.device)) << label << "\n" << log;
            EXPECT_NE(std::string::npos, last.find(t)) << label << "\n" << log;
        }
    }
}

// A nominal temperature at or below absolute zero, the option's or the model card's, stops
// the families whose temperature rules divide by it, naming the model: they once ended on a
// singular matrix, or with every source at zero reported NaN currents as an operating point.
TEST(RefusedDecks, NominalTemperaturesAtOrBelowAbsoluteZeroNameTheModel) {
    const struct {
        const char* label;
        const char* body;   // the sources and the device
        const char* model;  // the model card, without its line end
        const char* named;  // what the message begins with
    } families[] = {
        {"diode", "V1 a 0 1\nR1 a k 1k\nD1 k 0 dd\n", ".model dd d is=1e-14", "Diode model Dd: "},
        {"bjt", "Vc c 0 1\nVb b 0 1\nQ1 c b 0 qn\n", ".model qn npn is=1e-15",
         "Bipolar transistor model Qn: "},
        {"jfet", "Vd d 0 1\nVg g 0 0\nJ1 d g 0 jn\n", ".model jn njf", "JFET model Jn: "},
        {"mos1", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n", ".model nm nmos level=1",
         "MOSFET model Nm: "},
        {"mos3", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n", ".model nm nmos level=3",
         "MOSFET model Nm: "},
        {"mos6", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n", ".model nm nmos level=6",
         "MOSFET model Nm: "},
        {"vdmos", "Vd d 0 1\nVg g 0 1\nM1 d g 0 vm\n", ".model vm vdmos", "VDMOS model Vm: "},
        {"ekv", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n", ".model nm nmos level=12",
         "EKV model Nm: "},
    };
    for (const char* t : {"-273.15", "-300"}) {
        for (const auto& f : families) {
            // The option with the sources as given; the model's own value with every source
            // at zero, where the operating point is taken by inspection.
            std::string zeroed = f.body;
            for (size_t at = zeroed.find(" 1\n"); at != std::string::npos;
                 at = zeroed.find(" 1\n", at))
                zeroed.replace(at, 3, " 0\n");
            const std::string bodies[] = {
                std::string(".options tnom=") + t + "\n" + f.body + f.model + "\n.op\n",
                zeroed + f.model + " tnom=" + t + "\n.op\n",
            };
            for (const std::string& body : bodies) {
                const std::string label = std::string(f.label) + ":\n" + body;
                int status = 0;
                const std::string log = RunDeck({label.c_str(), body.c_str(), ""}, &status);
                EXPECT_EQ(255, status) << label << "\n" << log;
                EXPECT_EQ(std::string("Fatal Error: ") + f.named + "tnom=" + t +
                              " C is at or below absolute zero",
                          LastLine(log))
                    << label << "\n" << log;
            }
        }
    }
}

// Within the limits the same families still run: a line of 1000 sections, xti at its
// limit, agd equal to area, and an ic of three values on a MOSFET (four are refused).
TEST(RefusedDecks, ValuesAtTheLimitsStillRun) {
    const Deck decks[] = {
        {"urc 1000", "V1 a 0 1\nR1 b 0 1k\nU1 a b 0 um l=1m n=1000\n.model um urc\n.op\n", ""},
        {"xti 100", "V1 a 0 1\nR1 a b 1k\nD1 b 0 DD\n.model DD D xti=100\n.op\n", ""},
        {"igbt agd=area",
         "vcc vcc 0 100\nrl vcc c 20\nvg g 0 15\nz1 c g 0 nig\n"
         ".model nig nigbt agd=1e-5\n.op\n", ""},
        {"mos ic", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,1,0\n.model nm nmos\n.op\n", ""},
        {"mos6 ic", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,1,0\n.model nm nmos level=6\n.op\n",
         ""},
        {"bsim3 ic", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,1,0\n.model nm nmos level=8\n.op\n",
         ""},
        {"ekv ic", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm ic=1,1,0\n.model nm nmos level=12\n.op\n",
         ""},
        {"vdmos ic", "Vd d 0 1\nVg g 0 1\nM1 d g 0 vm ic=1,1\n.model vm vdmos\n.op\n", ""},
        {"mos level 3.0", "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=3.0\n.op\n",
         ""},
    };
    ExpectEach(decks, 0);
}

// Device warnings and notes end with a line end, so the next line of the log starts afresh.
TEST(RefusedDecks, DeviceWarningsEndTheirLine) {
    const Deck decks[] = {
        {"ptf", "Vc c 0 5\nVb b 0 0.7\nQ1 c b 0 qm\n.model qm npn ptf=-10 tf=1n\n.tran 1n 10n\n",
         "BJT model qm: PTF(excess phase)=-10 Negative values aren't allowed in .tran "
         "analysis.  Clearing to zero.\n"},
        {"fc", "Vc c 0 5\nVb b 0 0.7\nQ1 c b 0 qm\n.model qm npn fc=0.99999\n.op\n",
         "BJT model qm, parameter Fc limited to 0.9999\n"},
        {"m zero",
         "Vd d 0 1\nVg g 0 1\nR1 d 0 1k\nM1 d g 0 0 nm m=0\n.model nm nmos level=2\n.op\n",
         "M1: m-factor set to zero\n"},
        {"nsub",
         "Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n.model nm nmos level=1 nsub=1e9 tox=20n\n.op\n",
         "nm: Nsub < Ni\n"},
    };
    ExpectEach(decks, 0);
}

}  // namespace
