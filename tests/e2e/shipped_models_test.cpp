// The model databases that ship in lib/cmp: every model of each runs in a small circuit, with
// no parameter the simulator does not know and no error in the log.
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the model cards out of each library file, pairs each with a one-device bias circuit chosen
// by its type, and joins them all into one operating-point deck per file. That deck runs in its
// own temporary folder, and the exit status and log decide the result. The libraries are found two
// levels above the fixtures folder.
const fs::path kCmp = fs::path(testpaths::Fixtures()).parent_path().parent_path() / "lib" / "cmp";

struct Model {
    std::string name, type, line;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<Model> ModelsOf(const fs::path& file) {
    std::vector<Model> models;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (Lower(line.substr(0, 6)) != ".model") continue;
        std::istringstream words(line);
        Model m;
        std::string card;
        words >> card >> m.name >> m.type;
        // The type can be glued to its parameters: "NPN(BF=100" becomes "npn". Without a
        // parenthesis, find gives npos and the whole word is kept.
        m.type = Lower(m.type.substr(0, m.type.find('(')));
        // Polarity of a vdmos is a word in the card, not its type, so "pvdmos" exists only to pick
        // the circuit in Instance; the stored line stays as read.
        if (m.type == "vdmos" && Lower(line).find("pchan") != std::string::npos) m.type = "pvdmos";
        m.line = line;
        models.push_back(m);
    }
    return models;
}

// One instance of the model between a 5 V supply and ground, biased on.
std::string Instance(const Model& m, int k) {
    // The number keeps device and node names apart, so all models fit in one deck and share only
    // vcc and ground.
    const std::string n = std::to_string(k);
    const std::string a = "a" + n, b = "b" + n;
    if (m.type == "npn")
        return "R" + n + " vcc " + a + " 1k\nRB" + n + " vcc " + b + " 470k\nQ" + n + " " + a + " " +
               b + " 0 " + m.name;
    if (m.type == "pnp")
        return "R" + n + " " + a + " 0 1k\nRB" + n + " " + b + " 0 470k\nQ" + n + " " + a + " " +
               b + " vcc " + m.name;
    if (m.type == "d")
        return "R" + n + " vcc " + a + " 1k\nD" + n + " " + a + " 0 " + m.name;
    // With the gate tied to the source, a depletion-mode JFET conducts without a bias resistor.
    if (m.type == "njf") return "R" + n + " vcc " + a + " 1k\nJ" + n + " " + a + " 0 0 " + m.name;
    if (m.type == "pjf") return "R" + n + " " + a + " 0 1k\nJ" + n + " " + a + " vcc vcc " + m.name;
    if (m.type == "vdmos")
        return "R" + n + " vcc " + a + " 100\nM" + n + " " + a + " vcc 0 " + m.name;
    if (m.type == "pvdmos")
        return "R" + n + " " + a + " 0 100\nM" + n + " " + a + " 0 vcc " + m.name;
    // An empty string marks a type without a circuit, which the test reports as a failure.
    return "";
}

}  // namespace

TEST(ShippedModels, EveryModelRunsWithoutAnUnknownParameter) {
    const char* files[] = {"standard.bjt", "standard.dio", "standard.jft", "standard.mos"};
    for (const char* file : files) {
        const std::vector<Model> models = ModelsOf(kCmp / file);
        // A file that cannot be opened also yields an empty list, which would otherwise pass
        // untested.
        ASSERT_FALSE(models.empty()) << file;
        e2e::TempDir dir;
        std::string deck = "* every model of " + std::string(file) + "\nVCC vcc 0 5\n";
        int k = 1;
        for (const Model& m : models) {
            const std::string inst = Instance(m, k++);
            ASSERT_FALSE(inst.empty()) << file << ": no test circuit for type " << m.type;
            deck += m.line + "\n" + inst + "\n";
        }
        deck += ".op\n.end\n";
        // The temporary stream closes at the end of this statement, so the deck is complete on
        // disk before the program starts.
        std::ofstream(dir.path() / "models.cir") << deck;
        EXPECT_EQ(e2e::RunBounded(dir.path(), "models.cir", std::chrono::seconds(120)), 0) << file;
        const std::string log = e2e::ReadFile(dir.path() / "models.log");
        EXPECT_EQ(log.find("Error"), std::string::npos) << file << "\n" << log;
        EXPECT_EQ(log.find("Unrecognized"), std::string::npos) << file << "\n" << log;
        EXPECT_NE(log.find("succeeded"), std::string::npos) << file << "\n" << log;
    }
}
