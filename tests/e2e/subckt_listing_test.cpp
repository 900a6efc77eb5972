// Parameters and subcircuits as the parse-only listing shows them: values in place of the
// braces, user functions expanded, hierarchies flattened with their names translated, and
// the fatal messages of decks that cannot be expanded.
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

const fs::path kFixtures = fs::path(testpaths::Fixtures()) / "subckt";

// The listing with the blanks at the line ends dropped (a substituted value keeps the blank
// after it).
std::string Trimmed(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

struct Listing {
    int status;
    std::string text;
};

Listing ParseOnly(const char* fixture, const std::string& append = "") {
    TempDir tmp;
    {
        std::ofstream out(tmp.path() / fixture);
        out << ReadFile(kFixtures / fixture) << append;
    }
    e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", fixture, "-ParseOnly", "out.sp"});
    return {r.status, ReadFile(tmp.path() / "out.sp")};
}

TEST(SubcktListing, ParametersFunctionsAndHierarchiesAreResolved) {
    const Listing l = ParseOnly("listing.cir");
    EXPECT_EQ(l.status, 0) << l.text;
    EXPECT_EQ(Trimmed(l.text),
              "* Parameters and subcircuits in the listing\n"
              "v1 a 0 1\n"
              // r1 a b {2*rv} with rv=1k; {dbl(rv)+1} through the user function.
              "r1 a b 2000\n"
              "r2 b 0 2001\n"
              // x1 a c div r=2k: the instance value hides the default, the local model is
              // the instance's own.
              "r:1:1 a 1:mid 2000\n"
              "r:1:2 1:mid c 4000\n"
              "s:1:1 1:mid 0 a 0 1:sm\n"
              // x2 a d div: the default r=1k.
              "r:2:1 a 2:mid 1000\n"
              "r:2:2 2:mid d 2000\n"
              "s:2:1 2:mid 0 a 0 2:sm\n"
              // outer k0=5 hands k=10 to its inner instance, which adds the global g=7; the
              // default k0=1 gives 2+7.
              "r:3:i:k c d 17\n"
              "r:4:i:k c 0 9\n"
              ".model 2:sm sw ron=1 roff=1meg vt=0.5\n"
              ".model 1:sm sw ron=1 roff=1meg vt=0.5\n"
              ".op\n"
              ".end\n");
}

TEST(SubcktListing, DecksThatCannotBeExpandedEndWithTheirMessage) {
    const char* const recursion =
        "Fatal Error: Infinite subckt recursion. Maximum allowed nest level is 64 levels.\n";
    const struct {
        const char* fixture;
        const char* listing;
    } cases[] = {
        {"fewer.cir",
         "Fatal Error: Port(pin) count mismatch between the definition of subcircuit \"three\" "
         "and instance: \"x1\" The instance has fewer connection terminals than the "
         "definition.\n"},
        {"more.cir",
         "Fatal Error: Port(pin) count mismatch between the definition of subcircuit \"three\" "
         "and instance: \"x1\" The instance has more connection terminals than the "
         "definition.\n"},
        {"unknown.cir", "Fatal Error: Unknown subcircuit called in: x1 a b nowhere\n"},
        // Directly, through another definition with two instances each (which would double
        // the copies every pass), and through a definition local to the body.
        {"recursion.cir", recursion},
        {"mutual.cir", recursion},
        {"localcycle.cir", recursion},
    };
    for (const auto& c : cases) {
        const Listing l = ParseOnly(c.fixture, ".op\n.end\n");
        EXPECT_EQ(l.status, 255) << c.fixture;
        EXPECT_EQ(l.text, c.listing) << c.fixture;
    }
}

TEST(SubcktListing, AnUndefinedValueStopsTheRunNamingTheExpression) {
    TempDir tmp;
    { std::ofstream(tmp.path() / "n.cir") << "* nan\n.param z=0\nv1 a 0 1\nr1 a 0 {z/z}\n.op\n.end\n"; }
    e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", "n.cir", "-ParseOnly", "out.sp"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(ReadFile(tmp.path() / "out.sp"),
              "Fatal Error: Singular deck expression: \"z/z\"=nan Line: \"r1 a 0 {z/z}\"\n");
}

}  // namespace
