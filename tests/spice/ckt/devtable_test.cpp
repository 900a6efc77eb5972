// The device table: every type has its descriptor, its terminal count, a display name and a
// card letter, and no operation slot is left empty.
#include "ckt_fixture.h"

#include "spice/fte/devnames.h"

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
    int seen[DEVmaxnum] = {};
    for (int i = 0; i < NsingleThreaded; i++) seen[SingleThreaded[i]]++;
    for (int i = 0; i < NmultiThreaded; i++) seen[MultiThreaded[i]]++;
    EXPECT_EQ(8, NsingleThreaded);
    EXPECT_EQ(33, NmultiThreaded);
    for (int t = 0; t < DEVmaxnum; t++)
        EXPECT_EQ((t == DEV_URC || t == DEV_IGBT) ? 0 : 1, seen[t]) << "type " << t;
}

class DescriptorCalls : public CircuitTest {};

TEST_F(DescriptorCalls, ParamOnAFamilyWithoutSetterIsNoSuchParameter) {
    sGENinstance* m = Element(DEV_MACHINE, "machine1", {});
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, CKTparam(m, 1, &v));
    EXPECT_EQ(E_BADPARM, CKTmodParam(ckt, m->GENmodPtr, 101, &v));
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
