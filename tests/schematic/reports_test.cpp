// The bill of materials and the efficiency report of a fixture sheet, against golden texts.
#include <cstdlib>
#include <string>

#include "schematic/ascfile.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/messages.h"
#include "schematic/reports.h"
#include "schematic_env.h"

namespace {

// Walks the array up to its null end mark. A null report gives empty text, so the comparison with
// the golden text fails instead of crashing.
std::string Joined(char** lines) {
    std::string s;
    for (char** p = lines; p && *p; ++p) s += *p;
    return s;
}

// Stands in for a simulation run. The old array is freed before the pointer is replaced, so a part
// can be given figures twice.
void Legs(sComp* c, double diss, std::initializer_list<sBranchStatistic> legs) {
    std::free(c->pwrLegInfo);
    c->nPwrLegs = int32_t(legs.size());
    c->pwrLegInfo = static_cast<sBranchStatistic*>(std::malloc(legs.size() * sizeof(sBranchStatistic)));
    int i = 0;
    for (const auto& l : legs) c->pwrLegInfo[i++] = l;
    c->diss = diss;
}

void CompareGolden(const std::string& name, const std::string& text) {
    const std::string path = schtest::FixtureDir() + "/netlist/" + name;
    // With the variable set, the golden file is written first and then read back, so the
    // comparison holds and the new file has to be checked by eye.
    if (std::getenv("CORVENA_UPDATE_GOLDEN")) schtest::WriteBytes(path, text);
    EXPECT_EQ(text, schtest::ReadBytes(path)) << name;
}

TEST(Reports, BillOfMaterialsAndEfficiency) {
    const std::string dir = schtest::FixtureDir() + "/netlist";
    bool missing = false;
    MessageCollector quiet;
    sSchematic* sch = LoadSchematic(dir.c_str(), (dir + "/bom.asc").c_str(), &missing, false);
    ASSERT_NE(sch, nullptr);
    VRKgrandUpdate(sch, false);
    char** bom = BOMfromSchematic(sch);
    CompareGolden("bom.bom", Joined(bom));
    DestroyReport(bom);

    EXPECT_EQ(EfficiencyReportFromSchematic(sch), nullptr);  // no power figures yet
    // The figures nearly balance: V1 has -10.5 and Rload 10, and the remaining 0.5 is split evenly
    // between C1 and U1. C1 alone has two legs.
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp* c = &sch->comp[i];
        const std::string n = GetComponentName(c);
        if (n == "V1") Legs(c, -10.5, {{0.9, 1.2, -0.1, 12}});
        if (n == "Rload") Legs(c, 10, {{1.4, 1.5, 0, 5}});
        if (n == "R10") Legs(c, 0.0005, {{0.01, 0.02, -0.03, 1}});
        if (n == "C1") Legs(c, 0.25, {{0.2, 0.5, -0.4, 3}, {0.3, 0.1, -0.1, 3}});
        if (n == "U1") Legs(c, 0.25, {{0.05, 0.1, 0, 12}});
    }
    char** eff = EfficiencyReportFromSchematic(sch);
    CompareGolden("bom.eff", Joined(eff));
    DestroyReport(eff);
    DestroySchematic(sch, true);
}

}  // namespace
