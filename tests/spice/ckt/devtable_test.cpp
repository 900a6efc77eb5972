// The device table: every type has its descriptor, its terminal count, a display name and a
// card letter, and no operation slot is left empty; the registration table keeps the orders
// the core relies on.
#include "ckt_fixture.h"

#include "spice/ckt/cktop.h"
#include "spice/ckt/devfamily.h"
#include "spice/fte/devnames.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace ckttest {
namespace {

struct TypeRow {
    int type;
    const char* name;
    char letter;
    int terminals;
};

const TypeRow kTypes[] = {
    {0, "URC", 'U', 3},        {1, "ASRC", 'B', 2},      {2, "BJT", 'Q', 4},
    {3, "VBIC", 'Q', 4},       {4, "MEXTRAM", 'Q', 4},   {5, "BSIM1", 'M', 4},
    {6, "BSIM2", 'M', 4},      {7, "BSIM3", 'M', 4},     {8, "BSIM4", 'M', 4},
    {9, "B3SOI", 'M', 4},      {10, "EKV", 'M', 4},      {11, "Mos1", 'M', 4},
    {12, "Mos2", 'M', 4},      {13, "Mos3", 'M', 4},     {14, "Mos6", 'M', 4},
    {15, "Vdmos1", 'M', 3},    {16, "Capacitor", 'C', 2}, {17, "NLC", 'C', 2},
    {18, "CCCS", 'F', 2},      {19, "CCVS", 'H', 2},     {20, "CSwitch", 'W', 2},
    {21, "Diode", 'D', 2},     {22, "Fowler-Nordheim Diode", 'D', 2},
    {23, "Inductor", 'L', 2},  {24, "mutual", 'K', 0},   {25, "Isource", 'I', 2},
    {26, "JFET", 'J', 3},      {27, "LTRA", 'O', 4},     {28, "MES", 'Z', 3},
    {29, "Resistor", 'R', 2},  {30, "Switch", 'S', 4},   {31, "Switch2", 'S', 4},
    {32, "Tranline", 'T', 4},  {33, "VCCS", 'G', 4},     {34, "VCVS", 'E', 4},
    {35, "Vsource", 'V', 2},   {36, "Marivox Proprietary SPICE devices", 'A', 8},
    {37, "TransLine", 'Y', 4}, {38, "CplLines", 'P', 4}, {39, "COSIM", char(0xC5), 32},
    {40, "HiSIMHV", 'M', 4},   {41, "Machine", '\0', 0}, {42, "", '\0', 3},
};

TEST(DeviceTable, EveryTypeHasNameTerminalsAndAllOperations) {
    DEVregister();
    ASSERT_EQ(43, DEVmaxnum);
    ASSERT_EQ(int(sizeof(kTypes) / sizeof(kTypes[0])), DEVmaxnum);
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        const sDeviceInfo* d = DEVices[row.type];
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ(row.name, DeviceNameFromType(row.type));
        EXPECT_EQ(row.letter, DevicePrefixFromType(row.type));
        EXPECT_EQ(row.terminals, d->terminals);
        EXPECT_NE(nullptr, d->nonlinear);
        EXPECT_NE(nullptr, d->param);
        EXPECT_NE(nullptr, d->mParam);
        EXPECT_NE(nullptr, d->load);
        EXPECT_NE(nullptr, d->setup);
        EXPECT_NE(nullptr, d->temp);
        EXPECT_NE(nullptr, d->trunc);
        EXPECT_NE(nullptr, d->findBr);
        EXPECT_NE(nullptr, d->acLoad);
        EXPECT_NE(nullptr, d->accept);
        EXPECT_NE(nullptr, d->destroy);
        EXPECT_NE(nullptr, d->getic);
        EXPECT_NE(nullptr, d->convTest);
        EXPECT_NE(nullptr, d->noise);
        EXPECT_NE(nullptr, d->energy);
        EXPECT_GE(d->instanceSize, int(sizeof(sGENinstance)));
        EXPECT_GE(d->modelSize, int(sizeof(sGENmodel)));
        // A parameter count never runs past a missing table.
        if (d->numInstanceParms) {
            EXPECT_NE(nullptr, d->instanceParms);
        }
        if (d->numModelParms) {
            EXPECT_NE(nullptr, d->modelParms);
        }
    }
}

TEST(DeviceTable, NamesOutsideTheRowsAreEmpty) {
    EXPECT_STREQ("", DeviceNameFromType(42));
    EXPECT_STREQ("", DeviceNameFromType(-1));
    EXPECT_EQ(0, DevicePrefixFromType(42));
    EXPECT_EQ(0, DevicePrefixFromType(-1));
}

TEST(DeviceTable, LoadListsCoverEveryFamilyWithALoadOnce) {
    DEVregister();
    int seen[DEVmaxnum] = {};
    for (int i = 0; i < NsingleThreaded; i++) seen[SingleThreaded[i]]++;
    for (int i = 0; i < NmultiThreaded; i++) seen[MultiThreaded[i]]++;
    EXPECT_EQ(8, NsingleThreaded);
    EXPECT_EQ(33, NmultiThreaded);
    for (int t = 0; t < DEVmaxnum; t++)
        EXPECT_EQ((t == DEV_URC || t == DEV_IGBT) ? 0 : 1, seen[t]) << "type " << t;
}

// Every registration row: the descriptor is the one in DEVices, the counts agree, each card
// letter has a family that parses it (or, when none of its families is built, one that names
// it), the load lists follow from the rows in type order, and every hook that the core calls
// in a fixed order is in that order's list.
TEST(FamilyTable, EveryRowIsCompleteAndConsistent) {
    DEVregister();
    std::vector<int> single, threaded;
    for (int t = 0; t < DEVmaxnum; t++) {
        SCOPED_TRACE(t);
        const sDEVfamily& f = DEVfamilies[t];
        ASSERT_NE(nullptr, f.info);
        EXPECT_EQ(DEVices[t], f.info);
        ASSERT_NE(nullptr, f.name);
        ASSERT_NE(nullptr, f.letters);
        ASSERT_NE(nullptr, f.cardNoun);
        EXPECT_NE('\0', f.cardNoun[0]);
        EXPECT_EQ(f.terminals, f.info->terminals);
        EXPECT_LE(f.countedTerminals, kGENmaxTerminals);
        EXPECT_LE(f.searchedTerminals, kGENmaxTerminals);
        EXPECT_LE(f.load, kDEVloadThreaded);
        if (f.load == kDEVloadSingle) single.push_back(t);
        if (f.load == kDEVloadThreaded) threaded.push_back(t);
        for (const char* p = f.letters; *p; p++) {
            const sDEVfamily* owner = DEVcardFamily(static_cast<unsigned char>(*p));
            ASSERT_NE(nullptr, owner) << *p;
            // A letter is parsed by one of its families, the first in type order with a parser.
            EXPECT_TRUE(owner->parse || !f.parse);
            EXPECT_NE(nullptr, std::strchr(owner->letters, *p));
        }
        if (f.parse) {
            EXPECT_NE('\0', f.letters[0]);
        }
    }
    EXPECT_EQ(std::vector<int>(SingleThreaded, SingleThreaded + NsingleThreaded), single);
    EXPECT_EQ(std::vector<int>(MultiThreaded, MultiThreaded + NmultiThreaded), threaded);

    auto inList = [](const int* list, int n, int type) {
        return std::find(list, list + n, type) != list + n;
    };
    for (const auto* list : {&DEVclearOffOrder[0], &DEVopPointOrder[0], &DEVtimestepOrder[0]}) {
        const int n = list == DEVclearOffOrder ? NclearOffOrder
                      : list == DEVopPointOrder ? NopPointOrder
                                                : NtimestepOrder;
        EXPECT_EQ(size_t(n), std::set<int>(list, list + n).size());  // no type twice
    }
    for (int t = 0; t < DEVmaxnum; t++) {
        SCOPED_TRACE(t);
        const sDEVfamily& f = DEVfamilies[t];
        if (f.clearOffDirective) {
            EXPECT_TRUE(inList(DEVclearOffOrder, NclearOffOrder, t));
        }
        if (f.dumpOpPoint) {
            EXPECT_TRUE(inList(DEVopPointOrder, NopPointOrder, t));
        }
        if (f.maxTimestep) {
            EXPECT_TRUE(inList(DEVtimestepOrder, NtimestepOrder, t));
        }
    }
}

TEST(FamilyTable, TheFixedOrdersAreTheSystemsOwn) {
    const std::vector<int> clearOff = {DEV_MOS1, DEV_MOS2, DEV_MOS3, DEV_MOS6,   DEV_B1,
                                       DEV_B2,   DEV_B3,   DEV_B4,   DEV_BJT,    DEV_SW,
                                       DEV_CSW,  DEV_MES,  DEV_JFET, DEV_VDMOS1, DEV_B3SOI,
                                       DEV_EKV};
    const std::vector<int> opPoint = {DEV_DIO,  DEV_FND,  DEV_BJT,   DEV_JFET, DEV_VDMOS1,
                                      DEV_MOS1, DEV_MOS2, DEV_MOS3,  DEV_EKV,  DEV_B3SOI,
                                      DEV_B3,   DEV_B4,   DEV_MES};
    EXPECT_EQ(clearOff, std::vector<int>(DEVclearOffOrder, DEVclearOffOrder + NclearOffOrder));
    EXPECT_EQ(opPoint, std::vector<int>(DEVopPointOrder, DEVopPointOrder + NopPointOrder));
    EXPECT_EQ(std::vector<int>({DEV_CPL, DEV_TXL}),
              std::vector<int>(DEVtimestepOrder, DEVtimestepOrder + NtimestepOrder));
    EXPECT_EQ(std::vector<int>({DEV_ISRC, DEV_ASRC}),
              std::vector<int>(DEVdanglingOrder, DEVdanglingOrder + NdanglingOrder));
}

TEST(FamilyTable, CardLettersOfTheBuiltAndTheUnbuiltFamilies) {
    struct Row { char letter; int type; };
    // The family that answers for a letter: the parser's family when one is built, else the
    // first family of the letter (whose noun the refusal names).
    for (Row r : {Row{'r', DEV_RES}, Row{'C', DEV_CAP}, Row{'s', DEV_SW}, Row{'k', DEV_MUT},
                  Row{'b', DEV_ASRC}, Row{'v', DEV_VSRC}, Row{'w', DEV_CSW}}) {
        SCOPED_TRACE(r.letter);
        EXPECT_EQ(&DEVfamilies[r.type], DEVcardFamily(static_cast<unsigned char>(r.letter)));
        EXPECT_NE(nullptr, DEVfamilies[r.type].parse);
    }
    EXPECT_EQ(8, DEVcardFamily('a')->lateNodes);
    for (char c : {'b', 'c', 'l', 'v'}) EXPECT_EQ(2, DEVcardFamily(c)->lateNodes) << c;
    EXPECT_EQ(0, DEVcardFamily('r')->lateNodes);
    EXPECT_EQ(nullptr, DEVcardFamily('n'));
    EXPECT_EQ(nullptr, DEVcardFamily('.'));
    EXPECT_NE(nullptr, DEVcardFamily(0xC5));
}

// Swaps a hook of some families for a recorder for the length of a test.
class FamilyHooks : public CircuitTest {
protected:
    void TearDown() override {
        for (int t = 0; t < DEVmaxnum; t++) {
            DEVfamilies[t].dumpOpPoint = savedDump[t];
            DEVfamilies[t].clearOffDirective = savedClear[t];
        }
        CircuitTest::TearDown();
    }
    void SetUp() override {
        CircuitTest::SetUp();
        calls.clear();
        for (int t = 0; t < DEVmaxnum; t++) {
            savedDump[t] = DEVfamilies[t].dumpOpPoint;
            savedClear[t] = DEVfamilies[t].clearOffDirective;
        }
    }
    static std::vector<int> calls;
    template <int T>
    static void Dump(sCKTcircuit*) { calls.push_back(T); }
    template <int T>
    static bool Clear(sCKTcircuit*) { return calls.push_back(T), false; }
    template <int... T>
    void Install(std::integer_sequence<int, T...>) {
        ((DEVfamilies[T].dumpOpPoint = Dump<T>, DEVfamilies[T].clearOffDirective = Clear<T>), ...);
    }
    void(*savedDump[DEVmaxnum])(sCKTcircuit*) = {};
    bool(*savedClear[DEVmaxnum])(sCKTcircuit*) = {};
};
std::vector<int> FamilyHooks::calls;

TEST_F(FamilyHooks, OperatingPointTablesComeInTheirOrderBetweenHeadingAndEnd) {
    Install(std::make_integer_sequence<int, DEVmaxnum>());
    LogCapture log;
    DumpDeviceInfo(ckt);  // no semiconductor model: nothing at all
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ("", log.Text());
    Element(DEV_MES, "z1", {"a", "b", "0"});
    DumpDeviceInfo(ckt);
    EXPECT_EQ(std::vector<int>(DEVopPointOrder, DEVopPointOrder + NopPointOrder), calls);
    EXPECT_EQ("Semiconductor Device Operating Points:\n\n", log.Text());
}

TEST_F(FamilyHooks, OffDirectivesAreClearedInTheirOrder) {
    Install(std::make_integer_sequence<int, DEVmaxnum>());
    DEVclearOffDirectives(ckt);
    EXPECT_EQ(std::vector<int>(DEVclearOffOrder, DEVclearOffOrder + NclearOffOrder), calls);
}

// The transient's limits and the load's post-stamps come from whichever families have the
// hook: the step limits in their order, each noted, the delays and transit times as minima,
// the post-stamps only for families with models.
class LimitHooks : public CircuitTest {
protected:
    void SetUp() override {
        CircuitTest::SetUp();
        for (int t = 0; t < DEVmaxnum; t++) saved[t] = DEVfamilies[t];
        stamped.clear();
    }
    void TearDown() override {
        for (int t = 0; t < DEVmaxnum; t++) DEVfamilies[t] = saved[t];
        CircuitTest::TearDown();
    }
    static Real Cpl(sCKTcircuit*) { return 1e-6; }
    static Real Txl(sCKTcircuit*) { return 5e-7; }
    static Real Long(sCKTcircuit*) { return 3e-9; }
    static Real Short(sCKTcircuit*) { return 2e-9; }
    static void StampRes(sCKTcircuit*) { stamped.push_back(DEV_RES); }
    static void StampDio(sCKTcircuit*) { stamped.push_back(DEV_DIO); }
    static std::vector<int> stamped;
    sDEVfamily saved[DEVmaxnum];
};
std::vector<int> LimitHooks::stamped;

TEST_F(LimitHooks, StepLimitsInTheirOrderEachNoted) {
    DEVfamilies[DEV_CPL].maxTimestep = Cpl;
    DEVfamilies[DEV_CPL].timestepNote = "CPL";
    DEVfamilies[DEV_TXL].maxTimestep = Txl;
    DEVfamilies[DEV_TXL].timestepNote = "TXL";
    LogCapture log;
    ckt->CKTmaxStep = 1e-5;
    DEVlimitMaxStep(ckt, false);
    EXPECT_DOUBLE_EQ(5e-7, ckt->CKTmaxStep);
    EXPECT_EQ("", log.Text());
    ckt->CKTmaxStep = 1e-5;
    DEVlimitMaxStep(ckt, true);
    EXPECT_DOUBLE_EQ(5e-7, ckt->CKTmaxStep);
    EXPECT_EQ("Reducing max time step to 1e-06 for the CPL line(s).\n"
              "Reducing max time step to 5e-07 for the TXL line(s).\n",
              log.Text());
    ckt->CKTmaxStep = 1e-7;  // already below both: nothing changes, nothing is noted
    DEVlimitMaxStep(ckt, true);
    EXPECT_DOUBLE_EQ(1e-7, ckt->CKTmaxStep);
}

TEST_F(LimitHooks, DelaysAndTransitTimesAreMinimaAndVeryLargeWithoutAny) {
    // The lossless line answers 1e300 without lines.
    EXPECT_GE(DEVshortestDelay(ckt), Real(1e300));
    EXPECT_EQ(Real(1e308), DEVminTransitTime(ckt));
    DEVfamilies[DEV_TRA].shortestDelay = Long;
    DEVfamilies[DEV_LTRA].shortestDelay = Short;
    DEVfamilies[DEV_DIO].minTransitTime = Long;
    EXPECT_EQ(Real(2e-9), DEVshortestDelay(ckt));
    EXPECT_EQ(Real(3e-9), DEVminTransitTime(ckt));
}

// The transient's history hook runs for families with models only; the pruning asks the
// family of the instance itself whether it stays.
TEST_F(LimitHooks, HistoryForFamiliesWithModelsAndPruningAsksTheInstancesFamily) {
    DEVfamilies[DEV_RES].keepHistory = StampRes;
    DEVfamilies[DEV_DIO].keepHistory = StampDio;
    DEVfamilies[DEV_DIO].keptWhenDangling = [](sCKTcircuit*, sGENinstance*) { return true; };
    sGENinstance* r = Resistor("r1", "a", "0", 1e3);
    DEVkeepHistory(ckt);
    EXPECT_EQ(std::vector<int>{DEV_RES}, stamped);
    sGENinstance* d = Element(DEV_DIO, "d1", {"a", "0"});
    EXPECT_FALSE(DEVkeptWhenDangling(ckt, r));
    EXPECT_TRUE(DEVkeptWhenDangling(ckt, d));
    EXPECT_FALSE(DEVkeptWhenDangling(ckt, nullptr));
}

TEST_F(LimitHooks, PostLoadStampsOnlyForFamiliesWithModels) {
    DEVfamilies[DEV_RES].stampLoad = StampRes;
    DEVfamilies[DEV_DIO].stampLoad = StampDio;
    DEVstampLoad(ckt);
    EXPECT_TRUE(stamped.empty());
    Resistor("r1", "a", "0", 1e3);
    DEVstampLoad(ckt);
    EXPECT_EQ(std::vector<int>{DEV_RES}, stamped);
}

class DescriptorCalls : public CircuitTest {};

TEST_F(DescriptorCalls, ParamOnAFamilyWithoutSetterIsNoSuchParameter) {
    sGENinstance* m = Element(DEV_MACHINE, "machine1", {});
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, CKTparam(m, 1, &v));
    EXPECT_EQ(E_BADPARM, CKTmodParam(ckt, m->GENmodPtr, 101, &v));
}

// The sweeps set and read a source's value through its family, as a card's parameter.
TEST_F(DescriptorCalls, InstanceParametersByKeywordThroughTheFamily) {
    sGENinstance* v = Element(DEV_VSRC, "v1", {"a", "0"});
    const int dc = DEVinstanceParmId(DEV_VSRC, "dc");
    ASSERT_GT(dc, 0);
    EXPECT_EQ(-1, DEVinstanceParmId(DEV_VSRC, "nosuch"));
    EXPECT_EQ(-1, DEVinstanceParmId(DEVmaxnum, "dc"));
    EXPECT_EQ(0, DEVsetRealParm(DEV_VSRC, v, dc, 2.5));
    EXPECT_EQ(Real(2.5), DEVaskRealParm(DEV_VSRC, v, dc, -1.0));
    EXPECT_EQ(Real(-1.0), DEVaskRealParm(DEV_VSRC, v, 999, -1.0));  // no such id
    EXPECT_NE(0, DEVsetRealParm(DEV_VSRC, v, 999, 1.0));
    // A family without queries answers the fallback.
    sGENinstance* d = Element(DEV_DIO, "d1", {"a", "0"});
    EXPECT_EQ(Real(7.0), DEVaskRealParm(DEV_DIO, d, DEVinstanceParmId(DEV_DIO, "area"), 7.0));
}

TEST_F(DescriptorCalls, ResistorsAloneAreLinear) {
    Resistor("r1", "a", "0", 1e3);
    EXPECT_FALSE(IsNonlinear(ckt));
}

// A family that reports itself nonlinear, standing in for the diode.
bool AlwaysNonlinear(sGENmodel*) { return true; }

TEST_F(DescriptorCalls, OneNonlinearFamilyMakesTheCircuitNonlinear) {
    Resistor("r1", "a", "0", 1e3);
    sDeviceInfo* diode = DEVices[DEV_DIO];
    auto saved = diode->nonlinear;
    diode->nonlinear = AlwaysNonlinear;
    EXPECT_FALSE(IsNonlinear(ckt));  // no diode model yet: the family is not asked
    Element(DEV_DIO, "d1", {"a", "0"});
    EXPECT_TRUE(IsNonlinear(ckt));
    diode->nonlinear = saved;
}

}  // namespace
}  // namespace ckttest
