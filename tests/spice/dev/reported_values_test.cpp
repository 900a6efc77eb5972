// What whole runs report for devices at the edges of their models: a nominal temperature at
// or below absolute zero stops the run naming the model, an output resistance the table
// cannot show prints as 0, and a gmin that reaches the junction ceiling leaves the currents
// finite. Each in this build's simulator.
#include "deckrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

// The last line of a log, without its line end.
std::string LastLine(const std::string& log) {
    size_t end = log.size();
    while (end > 0 && (log[end - 1] == '\n' || log[end - 1] == '\r')) end--;
    const size_t begin = log.find_last_of('\n', end ? end - 1 : 0);
    const size_t from = begin == std::string::npos || begin >= end ? 0 : begin + 1;
    return log.substr(from, end - from);
}

// The text of the table row or bias line that begins with `label` (blanks before it skipped).
std::string Row(const std::string& log, const std::string& label) {
    for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1)) {
        if (at > 0 && log[at - 1] != '\n' && log[at - 1] != ' ') continue;
        const size_t from = at + label.size(), end = log.find('\n', at);
        return log.substr(from, end == std::string::npos ? end : end - from);
    }
    return "";
}

// The value after `label` in the log; NaN when the label is missing.
double Value(const std::string& log, const std::string& label) {
    const std::string row = Row(log, label);
    if (row.empty()) return NAN;
    return std::strtod(row.c_str(), nullptr);
}

// BSIM3, BSIM4, BSIM-SOI, HiSIM-HV and VBIC once ended on another check ("u0 ... = 0 is not
// positive"), a singular matrix, "the temperature 27 C is too low" or "no valid value at 27
// degrees": now they stop as the other families do, naming the model and its tnom, from the
// option or the card (HiSIM-HV's tnom defaults to 27 C of its own, not to the option).
TEST(NominalTemperature, AtOrBelowAbsoluteZeroStopsTheRunNamingTheModel) {
    const struct {
        const char* body;
        const char* model;
        const char* named;
        bool option;
    } families[] = {
        {"Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm\n", ".model nm nmos level=8", "BSIM3 model Nm", true},
        {"Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=1u l=0.1u\n",
         ".model nm nmos level=54 version=4.6.1 toxe=2.5n vth0=0.35", "BSIM4 model Nm", true},
        {"Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=1u\n", ".model nm nmos level=9",
         "BSIM-SOI model Nm", true},
        {"Vd d 0 1\nVg g 0 1\nM1 d g 0 0 nm w=10u l=2u\n", ".model nm nmos level=73",
         "HiSIM-HV model Nm", false},
        {"Vc c 0 1\nVb b 0 0.7\nQ1 c b 0 qv\n", ".model qv npn level=4", "VBIC model Qv", true},
    };
    for (const char* t : {"-273.15", "-300"}) {
        for (const auto& f : families) {
            std::vector<std::string> decks = {std::string("* tnom\n") + f.body + f.model +
                                              " tnom=" + t + "\n.op\n"};
            if (f.option)
                decks.push_back(std::string("* tnom\n.options tnom=") + t + "\n" + f.body +
                                f.model + "\n.op\n");
            for (const std::string& deck : decks) {
                int status = 0;
                const std::string log = RunDeckLog(deck, &status);
                EXPECT_NE(status, 0) << deck << log;
                EXPECT_EQ(std::string("Fatal Error: ") + f.named + ": tnom=" + t +
                              " C is at or below absolute zero",
                          LastLine(log))
                    << deck << log;
            }
        }
    }
}

// A bipolar transistor without an Early voltage: go is the reverse-biased base-collector
// junction's conductance alone, (is / vt) exp(vbc / vt) (qb is 1), and Ro = 1/go. Above some
// 5.7 V of Vce it passes 1e99 ohms, which the table cannot show: it printed NaN there (and
// 2.45e+87 at 5 V); it prints 0, as for a conductance of none. Vce over a table of random
// values against the closed form, to the table's three digits.
TEST(BipolarOperatingPointTable, RoIsOneOverGoOrZeroWhereTheTableCannotShowIt) {
    const double is = 800e-18, vt = 8.617342301212761e-05 * 300.15, vbe = 0.6;
    std::mt19937 random(97);
    std::uniform_real_distribution<double> pick(0.7, 12.0);
    std::vector<double> vce = {5.0, 6.0, 15.0};
    for (int k = 0; k < 12; k++) vce.push_back(pick(random));
    for (const double v : vce) {
        const std::string deck = "* ro\nV1 c 0 " + std::to_string(v) + "\nV2 b 0 0.6\n"
                                 "Q1 c b 0 qx\n.model qx npn(is=800e-18 bf=62.5)\n.op\n";
        int status = 0;
        const std::string log = RunDeckLog(deck, &status);
        ASSERT_EQ(status, 0) << log;
        const std::string row = Row(log, "Ro:");
        ASSERT_FALSE(row.empty()) << log;
        EXPECT_EQ(row.find("NaN"), std::string::npos) << "Vce " << v << ": " << row;
        if (v == 5.0) EXPECT_NE(row.find("2.45e+87"), std::string::npos) << row;
        const double ro = std::strtod(row.c_str(), nullptr);
        const double expected = vt / is * std::exp((v - vbe) / vt);
        // The boundary itself is left out: the last bits of go decide there.
        if (std::fabs(std::log10(expected) - 99.0) < 0.01) continue;
        if (expected < 1e99)
            EXPECT_NEAR(ro, expected, 5e-3 * expected) << "Vce " << v;
        else
            EXPECT_EQ(ro, 0.0) << "Vce " << v;
    }
}

// gmin 1 and more with gmax at its default 1/gmin: gmin alone reaches the junction ceiling,
// whose continuation took the logarithm of gmax - gmin = 0, and the operating point by
// inspection printed Id = NaN for a diode and a MOSFET (Is(M1) NaN in the raw file) and
// ended with success. Now the exponential's own conductance is held to gmax beside gmin:
// both report 0 A at 0 V, as the plain junction does.
TEST(JunctionCeiling, AGminThatReachesGmaxLeavesTheCurrentsFinite) {
    const std::string deck = "* gmin 1\nV1 d 0 0\nD1 d 0 dd\nM1 d d 0 0 nm\n"
                             ".model nm nmos level=1\n.model dd d\n.options gmin=1\n.op\n";
    int status = 0;
    const std::string log = RunDeckLog(deck, &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find(".OP point found by inspection."), std::string::npos) << log;
    EXPECT_EQ(log.find("NaN"), std::string::npos) << log;
    for (const char* name : {"I(D1)", "Id(M1)", "Ib(M1)", "Is(M1)", "Ig(M1)"})
        EXPECT_EQ(Value(log, name), 0.0) << name << "\n" << log;
}

// The diode's current with gmin at or above gmax, over a table of random biases and gmins
// against the junction's closed form: is (exp(v/vt) - 1) + gmin v while the exponential's
// conductance is at most gmax, continued from the voltage where it reaches gmax with the
// slope gmax beyond. (At 0.5 V and gmin 1 the run once failed on the iteration limit.) The
// log prints six digits.
TEST(JunctionCeiling, TheDiodeCurrentFollowsTheClosedFormWhereGminReachesGmax) {
    const double is = 1e-14, vt = 8.617342301212761e-05 * 300.15;
    std::mt19937 random(1497);
    std::uniform_real_distribution<double> bias(-1.0, 1.2), conductance(1.0, 4.0);
    for (int k = 0; k < 16; k++) {
        const double v = bias(random), gmin = conductance(random), gmax = 1.0 / gmin;
        char deck[256];
        std::snprintf(deck, sizeof deck,
                      "* ceiling\nV1 d 0 %.17g\nD1 d 0 dd\n.model dd d is=1e-14\n"
                      ".options gmin=%.17g\n.op\n",
                      v, gmin);
        int status = 0;
        const std::string log = RunDeckLog(deck, &status);
        ASSERT_EQ(status, 0) << deck << log;
        double expected;
        if (is / vt * std::exp(v / vt) <= gmax) {
            expected = is * std::expm1(v / vt) + gmin * v;
        } else {
            const double vx = vt * std::log(gmax * vt / is);
            expected = gmin * v + is * std::expm1(vx / vt) + (v - vx) * gmax;
        }
        EXPECT_NEAR(Value(log, "I(D1)"), expected, 1e-5 * std::fabs(expected) + 1e-15)
            << deck;
    }
}

}  // namespace
}  // namespace SPICE_NS
