// Which variables a plot saves and the names it lists them under.
#include "output_fixture.h"

#include "spice/fte/savefilt.h"

namespace SPICE_NS {
namespace {

// What follows a star binds to its first occurrence: "*t" stops at the first t of "output" and
// leaves "put" over, so it fails, while "o*t" takes "out" because the first t there is also the
// last character.
TEST(OutputSaveFilter, WildcardMatcher) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "out", true},          {"*", "x1:out", false},   // a star never crosses ':'
        {"x1:*", "x1:out", true},    {"x1:*", "x1:x2:out", false},
        {"x*:out", "x12:out", true}, {"x?:r*", "x1:r1", true},  {"x?:r*", "x2:rload", true},
        {"a?", "a", false},          {"a?", "ab", true},        {"OUT", "out", true},
        {"*t", "output", false},  // no backtracking: the t binds to its first occurrence
        {"o*t", "out", true},         {"", "out", false},
        {"*", "", false},            {"x*", "y1", false},       {"*:out", "x1:out", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatternMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(OutputSaveFilter, NameComparisonsAndEmbeddedNames) {
    // Case and a V(...) wrapper on either side are ignored, so "V(OUT)" is compared as "out". An
    // empty or null first name is simply unequal to "out".
    EXPECT_TRUE(name_eq("V(OUT)", "out"));
    EXPECT_TRUE(name_eq("v(out)", "V(out)"));
    EXPECT_FALSE(name_eq("", "out"));
    EXPECT_FALSE(name_eq(nullptr, "out"));
    // The star inside V(...) stops at ':' as it does in PatternMatch, so x1:* takes a node of x1
    // but not one of the nested x1:x2.
    EXPECT_TRUE(MatchVoltage("V(x1:*)", "x1:a"));
    EXPECT_FALSE(MatchVoltage("V(x1:*)", "x1:x2:a"));
    // The result is the text between the parentheses, without the closing one. Two results must be
    // told apart: "I()" gives an empty string, while a voltage or a name without '(' gives null.
    EXPECT_STREQ(ImbeddedName("Ic(q1)"), "q1");
    EXPECT_STREQ(ImbeddedName("I()"), "");
    EXPECT_STREQ(ImbeddedName("Ix(x1:in)"), "x1:in");
    EXPECT_EQ(ImbeddedName("V(q1)"), nullptr);
    EXPECT_EQ(ImbeddedName("Iq1)"), nullptr);
}

TEST(OutputSaveFilter, InternalNamesAndDefaultCategories) {
    // The hi and lo forms need a number up to the end of the name: "#hi12" passes, but below "#hi"
    // has no digits and "#hi1x" has a letter after them.
    for (const char* s : {"#collector", "#base", "#internal", "#hi12", "#lo3", "#E1"})
        EXPECT_TRUE(IsInternalNodeNameExtention(s)) << s;
    for (const char* s : {"collector", "#hi", "#hi1x", "#gates", "#branch"})
        EXPECT_FALSE(IsInternalNodeNameExtention(s)) << s;
    EXPECT_FALSE(IsInternalURCcurrent("u1#rhi1"));  // the first segment is the line itself
    EXPECT_TRUE(IsInternalURCcurrent("u1#rhi2"));
    EXPECT_TRUE(IsInternalURCcurrent("u1#clo3"));
    EXPECT_FALSE(IsInternalURCcurrent("u1#clo"));

    // The flag is global, so its old value is put back below. The checks in between are EXPECTs,
    // which carry on after a failure, so the restore is still reached.
    const uint8_t saved = SaveSubcircuitNodeVoltages;
    SaveSubcircuitNodeVoltages = 0;
    EXPECT_TRUE(IsDefaultNodeSaveCategory("out"));
    EXPECT_FALSE(IsDefaultNodeSaveCategory("x1:out"));
    EXPECT_FALSE(IsDefaultNodeSaveCategory("q1#collector"));
    // "#branch" is no internal node suffix in the checks above, yet it too is kept out of the
    // default voltages.
    EXPECT_FALSE(IsDefaultNodeSaveCategory("v1#branch"));
    SaveSubcircuitNodeVoltages = 1;
    // The flag lifts the ':' rule for node voltages: the same name was refused while it was 0.
    EXPECT_TRUE(IsDefaultNodeSaveCategory("x1:out"));
    SaveSubcircuitNodeVoltages = saved;
    EXPECT_TRUE(IsDefaultCurrentSaveCategory("r1"));
    EXPECT_FALSE(IsDefaultCurrentSaveCategory("x1:r1"));
}

TEST(OutputSaveFilter, VetoesWinEvenUnderSaveAll) {
    // The entries are writable arrays because the filter takes char**, and a string literal does
    // not convert to char*. The pattern is passed here without the leading '^' that a save request
    // carries.
    char veto[] = "V(x1:*)";
    char* vetoes[] = {veto};
    EXPECT_TRUE(VetoedRHS("x1:a", vetoes, 1));
    EXPECT_FALSE(VetoedRHS("x2:a", vetoes, 1));
    // A port current can be requested as I(...) or as Ix(...). Each request selects its own
    // subcircuit, and x3 is named by neither.
    char r1[] = "I(x1)", r2[] = "Ix(x2)";
    char* requests[] = {r1, r2};
    EXPECT_TRUE(ShouldSaveThisPortCurrent("x1", requests, 2, false));
    EXPECT_TRUE(ShouldSaveThisPortCurrent("x2", requests, 2, false));
    EXPECT_FALSE(ShouldSaveThisPortCurrent("x3", requests, 2, false));
}

TEST(OutputSaveFilter, DeviceCurrentRequestsByLabel) {
    // The resistor labels its current "I(%s)": I(...) names every terminal, Ix(...) none.
    char all[] = "I(R1)", wild[] = "I(r*)", other[] = "Ib(r1)";
    char* requests[] = {all};
    EXPECT_TRUE(ShouldSaveThisDeviceCurrent("r1", DEV_RES, 0, requests, 1, false, false));
    EXPECT_FALSE(ShouldSaveThisDeviceCurrent("r2", DEV_RES, 0, requests, 1, false, false));
    char* wilds[] = {wild};
    // "rload" fits r*, while "x1:r1" in the next check already differs from the pattern at its
    // first character.
    EXPECT_TRUE(ShouldSaveThisDeviceCurrent("rload", DEV_RES, 0, wilds, 1, false, false));
    EXPECT_FALSE(ShouldSaveThisDeviceCurrent("x1:r1", DEV_RES, 0, wilds, 1, false, false));
    char* others[] = {other};
    EXPECT_FALSE(ShouldSaveThisDeviceCurrent("r1", DEV_RES, 0, others, 1, false, false));
    DEVregister();  // the device table is filled by the first circuit; none exists here
    EXPECT_TRUE(ExactMatch("I(r1)", "R1", DEV_RES, 0));
    EXPECT_FALSE(ExactMatch("I(r1)", "r1", DEV_RES, 3));  // no label at that terminal
    // Save all: the default category.
    EXPECT_TRUE(ShouldSaveThisDeviceCurrent("r1", DEV_RES, 0, nullptr, 0, true, false));
    // The last argument switches the default set off; the call is otherwise the same as the one
    // above that saves r1.
    EXPECT_FALSE(ShouldSaveThisDeviceCurrent("r1", DEV_RES, 0, nullptr, 0, true, true));
}

TEST(OutputSaveFilter, TwoPortNames) {
    // Port digits are limited to the two ports, so S31 is refused. The in form counts as well, and
    // the leading letter may have either case.
    EXPECT_TRUE(IsSparam("S21(out)"));
    EXPECT_FALSE(IsSparam("S31(out)"));
    EXPECT_TRUE(IsZparam("Zin(x)"));
    EXPECT_TRUE(IsYparam("y12(x)"));
    EXPECT_TRUE(IsNetWorkParam("H22(x)"));
    EXPECT_FALSE(IsNetWorkParam("V(x)"));
}

TEST(OutputNaming, GeneratedAndExpandedNames) {
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // and the e and 1 would become part of it. The marker byte and the prefix before it are
    // dropped, also inside I(...).
    EXPECT_STREQ(RemoveChapters("b\xA7" "e1"), "e1");
    EXPECT_STREQ(RemoveChapters("I(b\xA7" "e1)"), "I(e1)");
    EXPECT_STREQ(RemoveChapters("plain"), "plain");
    // The letter after the marker replaces the leading one: b gives way to the e of "e1", and the
    // remaining 1 stays behind the path, which makes "e:x1:1".
    EXPECT_STREQ(FixUpDeviceName("b:x1:\xA7" "e1"), "e:x1:1");
    EXPECT_STREQ(FixUpDeviceName("b\xA7" "e1"), "e1");
    // The type letter moves from the front to the last segment: "r:x1:x2:load" loses its "r:" and
    // load becomes rload. A name without ':' is returned as it is.
    EXPECT_STREQ(NewStyleDeviceName("r:x1:1"), "x1:r1");
    EXPECT_STREQ(NewStyleDeviceName("r:x1:x2:load"), "x1:x2:rload");
    EXPECT_STREQ(NewStyleDeviceName("r1"), "r1");
    EXPECT_STREQ(NewStylePortName("i(x1:in)"), "Ix(x1:in)");
    // Only the last segment of a current's name is raised to upper case; the path before it keeps
    // its case, and the voltage name is left alone.
    EXPECT_STREQ(HandsomeCase("Ix(x1:in)"), "Ix(x1:IN)");
    EXPECT_STREQ(HandsomeCase("Ic(q1)"), "Ic(Q1)");
    EXPECT_STREQ(HandsomeCase("I(x1:r1)"), "I(x1:R1)");
    EXPECT_STREQ(HandsomeCase("V(out)"), "V(out)");
    EXPECT_TRUE(PortMatch(0, "in", "xin:a"));   // counted from the second character
    // The first argument picks the segment: in "xin:a:b" depth 0 is "in" and depth 1 is "a". "xin"
    // has no segment at depth 1, so the last check fails to match.
    EXPECT_TRUE(PortMatch(1, "a", "xin:a:b"));
    EXPECT_FALSE(PortMatch(1, "a", "xin"));
}

TEST_F(OutputTest, OnlyRequestedVariablesAreSaved) {
    Resistor("r1", in, out, 1e-3);
    Save({"V(out)"});
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    // The point carries a value for each node in the order of the names, saved or not; which of
    // them reach the file was settled in BeginPlot.
    Point(plot, 0.0, {1.0, 2.0});
    Close(plot);
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    ASSERT_EQ(raw.NumVariables(), 2u);
    // "Binary:" follows V(out) directly in the searched text, so no further variable can be listed
    // after it.
    EXPECT_NE(Header().find("\t1\tV(out)\tvoltage\nBinary:"), std::string::npos) << Header();
}

TEST_F(OutputTest, SaveAllWithOtherRequestsSavesTheDefaults) {
    Resistor("r1", in, out, 1e-3);
    // ALL brings in the default set and the '^' entry takes V(in) out of it again. V(out) is asked
    // for by name and through ALL, but is listed once.
    Save({"V(out)", "ALL", "^V(in)"});
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {3.0, 1.0});
    Close(plot);
    EXPECT_NE(Header().find("\t0\ttime\ttime\n\t1\tV(out)\tvoltage\n\t2\tI(R1)\tdevice_current\n"
                            "Binary:"),
              std::string::npos)
        << Header();
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    const int i = raw.Find("I(R1)");
    ASSERT_GE(i, 0);
    auto current = raw.Real(i);
    ASSERT_TRUE(current);
    EXPECT_FLOAT_EQ(float((*current)[0]), 2e-3f);  // (3 V - 1 V) x 1 mS
}

TEST_F(OutputTest, VetoingEverythingIsAFatalSaveError) {
    Save({"^in", "^V(out)"});
    auto names = NodeNames();
    // Armed before the call so that the fatal error in BeginPlot comes back as a SpiceUnwind
    // exception.
    ArmJmpBuf();
    EXPECT_THROW(BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                           PLOT_REAL | PLOT_FORWARD, 0),
                 SpiceUnwind);
    ClearJmpBuf();
    EXPECT_STREQ(SpiceErrMessage,
                 "Bad .save request.  Did you veto everything with the '^' character?");
    // A refused plot must not stay behind as the current one.
    EXPECT_EQ(CurrentPlot, nullptr);
}

TEST_F(OutputTest, NumericNodeNamesAreListedAsVoltages) {
    // The node has to exist before NodeNames is called, and each point then needs three values. It
    // is listed at index 3, after the sweep, V(in) and V(out).
    CKTnewNode(ckt, strdup("12"));
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kDCPlotName, "sweep", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {1.0, 2.0, 3.0});
    Close(plot);
    EXPECT_NE(Header().find("\t3\tV(12)\tvoltage\n"), std::string::npos) << Header();
}

TEST_F(OutputTest, FraNodesMustExist) {
    ckt->CKTfraIn = strdup("nowhere");
    auto names = NodeNames();
    ArmJmpBuf();
    EXPECT_THROW(BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                           PLOT_REAL | PLOT_FORWARD, 0),
                 SpiceUnwind);
    ClearJmpBuf();
    EXPECT_STREQ(SpiceErrMessage, "FRA input node \"nowhere\" not found.");
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// The two arrays run in parallel: pin i is tied to node i. The node of the third pin is not in the
// circuit, and the header expected below has no column for that pin.
const char* const kPins[] = {"in", "out", "spare"};
const char* const kPinNodes[] = {"in", "out", "nowhere"};
const sPlotSubcircuit kX1[] = {{"x1", 3, kPins, kPinNodes}};

int OneSubcircuit(sCKTcircuit*, const sPlotSubcircuit** list) {
    *list = kX1;
    return 1;
}

// Two resistors in series inside x1: in -> r:x1:1 -> x1:mid -> r:x1:2 -> out.
TEST_F(OutputTest, PortCurrentsSumTheLegsOfEachPin) {
    // Created after in and out, so its value comes third in the point: in is 3 V, out 0.5 V and
    // mid 2 V.
    const int mid = CKTnewNode(ckt, strdup("x1:mid"))->number;
    sRESinstance* r1 = Resistor("r:x1:1", in, mid, 1e-3);
    sRESinstance* r2 = Resistor("r:x1:2", mid, out, 1e-3);
    // Terminal node names as written on the instances: the pin name from the second
    // character on, at depth 0.
    char pinIn[] = "$in", pinMid[] = "$mid", pinOut[] = "$out";
    r1->GENnodeName.Set(0, pinIn);
    r1->GENnodeName.Set(1, pinMid);
    r2->GENnodeName.Set(0, pinMid);
    r2->GENnodeName.Set(1, pinOut);
    auto* const savedHook = GetPlotSubcircuits;  // the expansion's own list, for later tests
    GetPlotSubcircuits = OneSubcircuit;
    auto names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    // Restored before the assertion, which leaves the test on failure and would otherwise keep the
    // hook installed for later tests.
    GetPlotSubcircuits = savedHook;
    ASSERT_NE(plot, nullptr);
    Point(plot, 0.0, {3.0, 0.5, 2.0});
    Close(plot);
    for (sRESinstance* r : {r1, r2})
        for (int k = 0; k < 2; k++) r->GENnodeName.Set(k, nullptr);  // not the records' own

    const std::string h = Header();
    // Nodes and devices inside x1 are not saved by default; its pins are.
    EXPECT_NE(h.find("\t0\ttime\ttime\n\t1\tV(in)\tvoltage\n\t2\tV(out)\tvoltage\n"
                     "\t3\tIx(x1:IN)\tsubckt_current\n\t4\tIx(x1:OUT)\tsubckt_current\n"
                     "Binary:"),
              std::string::npos)
        << h;
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    auto pinIn1 = raw.Real(3);
    auto pinOut1 = raw.Real(4);
    ASSERT_TRUE(pinIn1 && pinOut1);
    // Only r1 touches pin in: (3 V - 2 V) x 1 mS. At out, r2 delivers (2 V - 0.5 V) x 1 mS,
    // negative because it leaves. The unequal legs would show a mix-up of the pins.
    EXPECT_FLOAT_EQ(float((*pinIn1)[0]), 1e-3f);     // into the subcircuit at in
    EXPECT_FLOAT_EQ(float((*pinOut1)[0]), -1.5e-3f);  // out of it at out
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

TEST_F(OutputTest, StepLoadRunNeedsTwoLoadSteps) {
    ckt->CKTmode = MODETRAN | MODESTEP;
    ckt->CKTnumLoadSteps = 1;
    // Set to 1 so that the check for 0 further down shows that BeginPlot cleared it.
    ckt->CKTdoPwrCalc = 1;
    auto names = NodeNames();
    ArmJmpBuf();
    EXPECT_THROW(BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                           PLOT_REAL | PLOT_FORWARD, 0),
                 SpiceUnwind);
    ClearJmpBuf();
    EXPECT_STREQ(SpiceErrMessage, "Step load response simulation requested without defining a "
                                  "stepped load in circuit.");

    ckt->CKTnumLoadSteps = 2;  // a step-load run computes no power and runs to steady state
    sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(ckt->CKTdoPwrCalc, 0);
    EXPECT_TRUE(ckt->CKTmode & MODESTEADY);
    EndPlot(plot);
}

}  // namespace
}  // namespace SPICE_NS
