// Port currents of expanded subcircuit instances as BeginPlot collects them from the
// expansion's records, and the power report's table it fills for a power-calculating
// transient.
#include "spice/precision.h"

#include "output_fixture.h"

#include "spice/fte/power.h"
#include "spice/fte/subckt.h"

namespace SPICE_NS {
namespace {

class PortsPowerTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        mid = CKTnewNode(ckt, strdup("1:mid"))->number;
        // x1 in out sub, with .subckt sub a b: r1 a mid, r2 mid b; and a top-level r9.
        Device("r:1:1", in, mid, ":a", nullptr);
        Device("r:1:2", mid, out, nullptr, ":b");
        Device("r9", out, 0, nullptr, nullptr);
        AddTopLevelSubckt("x1 in out sub");
        AddSubCktXlateInfo("a b", "in out sub", "sub", "1");
        // An instance whose body holds no device at all: never used in the circuit.
        AddTopLevelSubckt("x2 in out empty");
        AddSubCktXlateInfo("a b", "in out empty", "empty", "2");
        DestroyPowerCalcResults();
        // The expansion installs this at start-up (the batch tests see it); other tests of
        // this program replace it with their own lists.
        saved = GetPlotSubcircuits;
        GetPlotSubcircuits = ListPlotSubcircuits;
    }
    void TearDown() override {
        OutputTest::TearDown();
        GetPlotSubcircuits = saved;
        DestroyPowerCalcResults();
        DestroySubCktXlateInfo();
        DestroyTopLevelSubcktList();
    }
    void Device(const char* name, int a, int b, const char* na, const char* nb) {
        sRESinstance* r = Resistor(name, a, b, 1e-3);
        r->GENnodeName.Set(0, na ? strdup(na) : nullptr);
        r->GENnodeName.Set(1, nb ? strdup(nb) : nullptr);
    }
    sRunDesc* Begin(const char* plotName) {
        std::vector<char*> names = NodeNames();
        return BeginPlot(ckt, plotName, "time", int(names.size()), names.data(), PLOT_REAL, 0);
    }
    const sDataDesc* Find(sRunDesc* plot, const char* name) {
        for (int i = 0; i < plot->numData; i++)
            if (std::strcmp(plot->data[i].name, name) == 0) return &plot->data[i];
        return nullptr;
    }
    int mid = 0;
    int (*saved)(sCKTcircuit*, const sPlotSubcircuit**) = nullptr;
};

TEST_F(PortsPowerTest, ListsTheUsedInstancesWithTheirPinsAndNodes) {
    const sPlotSubcircuit* list = nullptr;
    ASSERT_EQ(ListPlotSubcircuits(ckt, &list), 1);
    EXPECT_STREQ(list[0].path, "1");
    ASSERT_EQ(list[0].nPins, 2);
    EXPECT_STREQ(list[0].pinNames[0], "a");
    EXPECT_STREQ(list[0].pinNames[1], "b");
    EXPECT_STREQ(list[0].nodeNames[0], "in");
    EXPECT_STREQ(list[0].nodeNames[1], "out");
}

TEST_F(PortsPowerTest, PortCurrentsAreLegsOfTheDevicesInside) {
    sRunDesc* plot = Begin(kTranPlotName);
    ASSERT_NE(plot, nullptr);
    const sDataDesc* a = Find(plot, "Ix(1:a)");
    const sDataDesc* b = Find(plot, "Ix(1:b)");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->flags, uint32_t(DD_REAL | DD_PORTCURRENT));
    // r1's first terminal is on a: an "in" leg; r2's second terminal on b: an "out" leg.
    ASSERT_EQ(a->pin->nIn, 1);
    EXPECT_EQ(a->pin->nOut, 0);
    EXPECT_STREQ(a->pin->in[0].instance->GENname, "r:1:1");
    EXPECT_EQ(a->pin->node, in);
    EXPECT_EQ(b->pin->nIn, 0);
    ASSERT_EQ(b->pin->nOut, 1);
    EXPECT_STREQ(b->pin->out[0].instance->GENname, "r:1:2");
    EXPECT_DOUBLE_EQ(a->pin->weight, 1.0);
    EXPECT_EQ(Find(plot, "Ix(2:a)"), nullptr);
    // Without power calculations the report's table stays empty.
    EXPECT_EQ(NpwrCalcResults, 0);
    Close(plot);
}

TEST_F(PortsPowerTest, PowerTableHoldsTopLevelDevicesThenSubcircuitsWithTheirPins) {
    ckt->CKTdoPwrCalc = 1;
    Save({"V(out)"});  // port currents not requested: kept hidden for the report
    sRunDesc* plot = Begin(kTranPlotName);
    ASSERT_NE(plot, nullptr);
    const sDataDesc* a = Find(plot, "Ix(1:a)");
    const sDataDesc* b = Find(plot, "Ix(1:b)");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->flags & DD_HIDDEN);
    EXPECT_TRUE(b->flags & DD_HIDDEN);

    ASSERT_EQ(NpwrCalcResults, 2);
    EXPECT_STREQ(PwrCalcResults[0].name, "r9");
    EXPECT_EQ(PwrCalcResults[0].branchCount, 0);
    EXPECT_EQ(PwrCalcResults[0].branches, nullptr);
    EXPECT_STREQ(PwrCalcResults[1].name, "1");
    EXPECT_EQ(PwrCalcResults[1].instance, nullptr);
    ASSERT_EQ(PwrCalcResults[1].branchCount, 2);
    EXPECT_EQ(PwrCalcResults[1].branches[0], &a->pin->pwr);
    EXPECT_EQ(PwrCalcResults[1].branches[1], &b->pin->pwr);
    Close(plot);
}

TEST_F(PortsPowerTest, OnlyTransientsFillThePowerTable) {
    ckt->CKTdoPwrCalc = 1;
    sRunDesc* plot = Begin(kOPPlotName);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(NpwrCalcResults, 0);
    EXPECT_NE(Find(plot, "Ix(1:a)"), nullptr);
    Close(plot);
}

}  // namespace
}  // namespace SPICE_NS
