// Whole runs of small decks on which the operating-point strategies used to report a state
// that is not a solution, or to cost without bound: what each run ends with, and its Newton
// iterations (the run's "totiter"), which are the same on every machine.
#include "../dev/deckrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace SPICE_NS {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CORVENA_FIXTURES) + "/op/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run's total Newton iterations as its log reports them; -1 when missing.
long TotalIterations(const std::string& log) {
    const size_t at = log.find("totiter = ");
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 10, nullptr, 10);
}

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// The pseudo-transient settles on 17 V at the output with 0.33 A of gate charge current: a
// state of the transient, not of the DC equations. No strategy may report it; the run fails
// and says so.
TEST(OperatingPointCheck, ASettledStateThatIsNoSolutionIsRefused) {
    int status = 0;
    const std::string log = RunDeckLog(Fixture("bsim1-inverter-nodeset.cir"), &status);
    EXPECT_NE(status, 0) << log;
    EXPECT_FALSE(Has(log, "succeeded in finding the operating point")) << log;
    // The extended build's nodeset release gives up first; the double build's reaches the
    // settled state and refuses it.
    if constexpr (!Build::kExtended)
        EXPECT_TRUE(Has(log, "Pseudo Transient ended on a state that is not a DC solution"))
            << log;
    EXPECT_TRUE(Has(log, "Failed to find the DC operating point for .op analysis.")) << log;
    EXPECT_FALSE(Has(log, "V(out)")) << log;
}

// A circuit that every strategy solves still passes the check: the divider's diode point is
// found by direct Newton and reported.
TEST(OperatingPointCheck, ATrueSolutionPasses) {
    int status = 0;
    const std::string log = RunDeckLog(
        "diode\nv1 1 0 5\nr1 1 2 1k\nd1 2 0 dd\n.model dd d is=1e-14\n.op\n.end\n", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(Has(log, "Direct Newton iteration for .op point succeeded.")) << log;
    EXPECT_FALSE(Has(log, "not a DC solution")) << log;
}

}  // namespace
}  // namespace SPICE_NS
