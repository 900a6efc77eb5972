// Power back-annotation into a netlisted sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/powerinfo.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/messages.h"
#include "schematic/symlib.h"
#include "spice/fte/power.h"
#include "testpaths.h"

namespace {

sSchematic* LoadRc() {
    InitSchematicAttributes();
    const std::string lib = std::string(testpaths::Fixtures()) + "/../../lib/sym";
    SetSymbolLibraryRoot(std::filesystem::canonical(lib).c_str());
    const std::string dir = std::string(testpaths::Fixtures()) + "/schematic/netlist";
    bool missing = false;
    return LoadSchematic(dir.c_str(), (dir + "/rc.asc").c_str(), &missing, false);
}

TEST(PowerInfo, ResultsReachTheComponentsAndAreDestroyed) {
    MessageCollector quiet;
    sSchematic* sch = LoadRc();
    ASSERT_NE(sch, nullptr);

    // No results at all: the first component (V1) fails and the results stay destroyed.
    EXPECT_FALSE(WritePowerInfoToSchematic(sch));

    // A result for every component, without legs: every one succeeds and gets its figures.
    for (const char* name : {"V1", "R1", "C1", "R2"}) normal::AddPwrCalcDeviceEntry(name);
    EXPECT_TRUE(WritePowerInfoToSchematic(sch));
    EXPECT_LT(normal::LookUpPowerCalcResult("R1", nullptr, nullptr, nullptr), 0);
    for (uint32_t i = 0; i < sch->nComps; ++i) EXPECT_EQ(sch->comp[i].nPwrLegs, 0);

    // A leg whose statistics are not finished makes the call fail.
    normal::sPwrCalcPort port{};
    normal::sPwrCalcPort* pins[] = {&port};
    normal::AddPwrCalcDeviceEntry("V1");
    normal::AddPwrCalcSubcktEntry("R1", 1, pins);
    EXPECT_FALSE(WritePowerInfoToSchematic(sch));
    EXPECT_LT(normal::LookUpPowerCalcResult("V1", nullptr, nullptr, nullptr), 0);

    // An empty sheet succeeds.
    sSchematic empty{};
    EXPECT_TRUE(WritePowerInfoToSchematic(&empty));
    DestroySchematic(sch, true);
}

}  // namespace
