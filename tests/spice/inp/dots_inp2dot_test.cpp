#include "spice/precision.h"

#include "spice/ckt/netan.h"
#include "spice/inp/inpdot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dots_fixture.h"
#include "spice/inp/inpdotneeds.h"
#include "spice/ckt/tskdefs.h"

namespace SPICE_NS {
namespace dots_test {
namespace {

class Dot : public CircuitFixture {
protected:
    // Parses one card; returns the fatal message ("" when none) and leaves the card's error
    // text in error.
    std::string Run(const char* text) {
        sCard* card = MakeCard(text);
        std::string fatal = FatalOf([&] { INP2dot(ckt, tab, card, task, gnd); });
        error = card->error ? card->error : "";
        DestroyDeck(card);
        return fatal;
    }
    RecorderScope recorder;
    std::string error;
};

struct ValidCase {
    const char* card;
    int kind;              // the job made (-1: none)
    const char* recorded;  // the parameters handed to it, in order
    const char* error;     // the card's error text afterwards
};

TEST_F(Dot, ValidCardsSetTheirJobs) {
    const ValidCase cases[] = {
        {".op", ANAL_DCO, "", ""},
        {".tran 1m", ANAL_TRAN, "tstop=0.001", ""},
        {".tran 1u 10m startup", ANAL_TRAN, "tstep=1e-06 tstop=0.01 startup", ""},
        {".tran 1u 10m 0 1u uic steady", ANAL_TRAN,
         "tstep=1e-06 tstop=0.01 tstart=0 tmax=1e-06 uic steady", ""},
        {".tran 1m nodiscard fra step skipbp", ANAL_TRAN, "tstop=0.001 nodiscard fra step uic",
         ""},
        {".tran0 5", ANAL_TRAN, "tstop=5", ""},
        {".ac dec 10 1 1meg", ANAL_AC, "dec numsteps=10 start=1 stop=1e+06", ""},
        {".ac lin 5 .5 +3", ANAL_AC, "lin numsteps=5 start=0.5 stop=3", ""},
        {".ac list 1 10 100", ANAL_AC, "list=[1,10,100]", ""},
        {".dc v1 0 5", ANAL_DCT, "name1=v1 start1=0 stop1=5", ""},
        {".dc lin v1 0 5 0.1 v2 0 1 0.5", ANAL_DCT,
         "lin1 name1=v1 start1=0 stop1=5 step1=0.1 name2=v2 start2=0 stop2=1 step2=0.5", ""},
        {".dc temp list 0 27 50 oct i1 1 8 2", ANAL_DCT,
         "name1=temp list1=[0,27,50] oct2 name2=i1 start2=1 stop2=8 step2=2", ""},
        {".dc v1 0 1 v2 0 1 v3 0 1 v4 0 1", ANAL_DCT,
         "name1=v1 start1=0 stop1=1 name2=v2 start2=0 stop2=1 name3=v3 start3=0 stop3=1", ""},
        {".tf v(out) vin", ANAL_TF, "outpos=@out outneg=@0 outname=V(out) insrc=vin", ""},
        {".tf v(out,ref) vin", ANAL_TF, "outpos=@out outneg=@ref outname=V(out,ref) insrc=vin",
         ""},
        {".tf i(vout) iin", ANAL_TF, "outsrc=vout insrc=iin", ""},
        {".tf x(out) vin", ANAL_TF, "", "Syntax error: voltage or current expected.\n"},
        {".noise v(out) vin dec 10 1 1k", ANAL_NOISE,
         "output=@out outputref=@0 input=vin dec numsteps=10 start=1 stop=1000", ""},
        {".noise v(out,ref) iin list 1 2", ANAL_NOISE,
         "output=@out outputref=@ref input=iin list=[1,2]", ""},
        {".noise v[out] vin oct 3 1 8", ANAL_NOISE,
         "output=@out outputref=@0 input=vin oct numsteps=3 start=1 stop=8", ""},
        {".noise v([out,ref]) vin lin 2 1 2", ANAL_NOISE,
         "output=@out outputref=@ref input=vin lin numsteps=2 start=1 stop=2", ""},
        {".noise i(r1) vin dec 10 1 1k", ANAL_NOISE, "",
         "Bad .noise syntax: .noise V(<out>[,<ref>]) <src> <oct, dec, lin> Npoints StartFreq "
         "<EndFreq>\n"},
        // Cards that other stages consume, or that have no effect.
        {".model q1 npn", -1, "", ""},
        {".param r=1", -1, "", ""},
        {".params r=1", -1, "", ""},
        {".func f(x) x", -1, "", ""},
        {".width out=80", -1, "", ""},
        {".print tran v(out)", -1, "", ""},
        {".plot tran v(out)", -1, "", ""},
        {".watch v(out)", -1, "", ""},
        {".title hello", -1, "", ""},
        {".timedomain", -1, "", ""},
        {".softstartx 1", -1, "", ""},
        {".nodeset i(l1)=1", -1, "", ""},
        {".temp 27", -1, "", " Warning: .TEMP card obsolete -- use .options TEMP and TNOM\n"},
        {".bogus 1", -1, "", " Unknown control card\n"},
        {".net vin rin=50", -1, "", ""},
        {".net v(out) vin rout=75", -1, "", ""},
        {".net i(rl) vin", -1, "", ""},
        {".net i(rl)", -1, "", "Bad .net syntax: .net I(Rout) <Vin|Iin> [Rin=50] [Rout=50]\n"},
        {".net x1 rin=50", -1, "", "Bad .net syntax: .net V(out) <Vin|Iin> [Rin=50] [Rout=50]\n"},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.card);
        TearDown();
        SetUp();
        DestroyDotNets();  // two-port requests are run state, kept between cards
        Recorded().clear();
        EXPECT_EQ(Run(c.card), "");
        EXPECT_EQ(Joined(), c.recorded);
        EXPECT_EQ(error, c.error);
        if (c.kind < 0) {
            EXPECT_EQ(task->jobs, nullptr);
            EXPECT_EQ(ckt->CKTanalysisCmd, nullptr);
        } else {
            ASSERT_NE(task->jobs, nullptr);
            EXPECT_EQ(task->jobs->JOBtype, c.kind);
            EXPECT_STREQ(ckt->CKTanalysisCmd, c.card);
        }
    }
}

TEST_F(Dot, JobNames) {
    const std::pair<const char*, const char*> cases[] = {
        {".op", "Operating Point"},          {".ac list 1", "AC Analysis"},
        {".dc v1 0 1", "DC transfer characteristic"}, {".tran 1", "Transient Analysis"},
        {".tf v(out) v1", "Transfer Function"}, {".noise v(out) v1 list 1", "Noise Analysis"},
    };
    for (const auto& [card, name] : cases) {
        TearDown();
        SetUp();
        ASSERT_EQ(Run(card), "") << card;
        ASSERT_NE(task->jobs, nullptr) << card;
        EXPECT_STREQ(task->jobs->JOBname, name);
    }
}

struct FatalCase {
    const char* card;
    const char* message;
};

TEST_F(Dot, GrammarErrorsStopTheRun) {
    const FatalCase cases[] = {
        {".ac", "Syntax error in .AC command.\nExpected one of \"oct\", \"dec\", \"lin\", or \"list\""},
        {".ac log 10 1 2", "Syntax error in .AC command.\nExpected one of \"oct\", \"dec\", \"lin\", or \"list\""},
        {".ac dec x 1 2", "Syntax error in .AC command.\nExpected the number of points"},
        {".ac dec 10", "Syntax error in .AC command.\nExpected start frequency"},
        {".ac dec 10 1 {f}", "Syntax error in .AC command.\nExpected stop frequency"},
        {".ac dec 10 1 .", "Syntax error in .AC command.\nExpected stop frequency"},
        {".noise v(out) vin", "Syntax error in .NOISE command.\nExpected one of \"oct\", \"dec\", \"lin\", or \"list\""},
        {".noise v(out) vin dec 10 1", "Syntax error in .NOISE command.\nExpected stop frequency"},
        {".noise v(nowhere) vin dec 10 1 2", "Unknown node in .NOISE card: nowhere"},
        {".noise v(out,nowhere) vin dec 10 1 2", "Unknown node in .NOISE card: nowhere"},
        {".dc", "Syntax error in .DC command.\nExpected name of a source to sweep"},
        {".dc r1 0 5", "Syntax error in .DC command.\n   \"r1\" is not the name of an independent source or \"temp\"."},
        {".dc v1 x", "Syntax error in .DC command.\nExpected sweep starting value of source \"v1\""},
        {".dc v1 0", "Syntax error in .DC command.\nExpected sweep last value of source \"v1\""},
        {".dc v1 0 1 r2 0 1", "Syntax error in .DC command.\n   \"r2\" is not the name of an independent source or \"temp\"."},
        {".tf v(nowhere) vin", "Unknown node in .tf card: nowhere"},
        {".tf v(out,nowhere) vin", "Unknown node in .tf card: nowhere"},
        {".tran", "Missing stop time for transient analysis"},
        {".tran uic", "Missing stop time for transient analysis"},
        {".tran 1u 10m foo", "Unknown parameter on .tran card: \"foo\""},
        {".tran 1m uic tstop", "Unknown parameter on .tran card: \"tstop\""},
        {".disto dec 10 1 1k", "Distortion analysis is not supported."},
        {".sens v(out)", "Sensitivity Analysis not supported"},
        {".ic i(r1)=1", "Only inductor currents or node voltages may be specified on a .ic line"},
        {".ic i(l1)=x", "Trouble parsing initial condition current for I(l1)"},
        {".ic v(a)=x", "Trouble parsing initial condition value for V(a)"},
        {".ic v(a,b)=x", "Trouble parsing initial condition value for V(a,b)"},
        {".nodeset v(nowhere)=x", "Trouble parsing nodeset condition for V(nowhere)"},
        {".net v(nowhere) vin", "Unknown node in .NET card: nowhere"},
        {".net v(out,nowhere) vin", "Unknown node in .NET card: nowhere"},
    };
    for (const FatalCase& c : cases) {
        TearDown();
        SetUp();
        EXPECT_EQ(Run(c.card), c.message) << c.card;
    }
}

TEST_F(Dot, ASecondAnalysisCardIsRefused) {
    ASSERT_EQ(Run(".tran 1u 1m"), "");
    EXPECT_EQ(Run(".ac dec 10 1 1k"), "Previous analysis already found: .tran 1u 1m");
    EXPECT_EQ(Run(".tran 1u 1m"), "Previous analysis already found: .tran 1u 1m");
    // .op goes through the job maker's own test.
    EXPECT_EQ(Run(".op"), "Multiple analyses requested:\n    .tran 1u 1m\n    .op");
    ASSERT_NE(task->jobs, nullptr);
    EXPECT_EQ(task->jobs->JOBnextJob, nullptr);
}

TEST_F(Dot, RepeatedOpCardsMakeOneJob) {
    EXPECT_EQ(Run(".op"), "");
    EXPECT_EQ(Run(".op"), "");
    ASSERT_NE(task->jobs, nullptr);
    EXPECT_EQ(task->jobs->JOBnextJob, nullptr);
    EXPECT_EQ(Run(".tran 1m"), "Previous analysis already found: .op");
}

TEST_F(Dot, UnknownKeywordOfAnInstalledAnalysisIsACardError) {
    // No card asks for a keyword its analysis lacks; the shared setter still refuses one.
    ASSERT_EQ(Run(".ac dec 1 1 2"), "");
    sCard* card = MakeCard(".ac");
    uIFvalue v;
    v.rValue = 1;
    DotSetJobParm(ckt, task->jobs, "nonesuch", &v, card);
    EXPECT_STREQ(card->error, "No such parameter for this analysis.");
    DestroyDeck(card);
}

TEST_F(Dot, NoiseInputKind) {
    ASSERT_EQ(Run(".noise v(out) iin list 1"), "");
    EXPECT_TRUE(NoiseCurrentInput);
    TearDown();
    SetUp();
    ASSERT_EQ(Run(".noise v(out) vin list 1"), "");
    EXPECT_FALSE(NoiseCurrentInput);
}

TEST_F(Dot, InitialConditions) {
    ASSERT_EQ(Run(".ic v(a)=1 v(nowhere)=2.5 v(a,b)=2 i(x1:l1)=1m"), "");
    EXPECT_EQ(error, "");
    sCKTnode* a = Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->flags & NODE_HAS_IC);
    EXPECT_EQ(a->ic, 1.0);
    ASSERT_EQ(ckt->CKTnumICs, 1);
    EXPECT_STREQ(ckt->CKTics[0].name, "nowhere");
    EXPECT_EQ(ckt->CKTics[0].value, 2.5);
    ASSERT_EQ(ckt->CKTnumDiffICs, 1);
    EXPECT_STREQ(ckt->CKTdiffICs[0].name1, "a");
    EXPECT_STREQ(ckt->CKTdiffICs[0].name2, "b");
    EXPECT_EQ(ckt->CKTdiffICs[0].value, 2.0);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(Dot, IcSyntaxErrorKeepsEarlierItems) {
    EXPECT_EQ(Run(".ic v(a)=1 q"), "");
    EXPECT_EQ(error, " Error: .ic syntax error.\n");
    EXPECT_EQ(Find("a")->ic, 1.0);
    EXPECT_EQ(Run(".ic vv(a)=1"), "");
    EXPECT_EQ(error, " Error: .ic syntax error.\n");
}

TEST_F(Dot, NodeSets) {
    ASSERT_EQ(Run(".nodeset v(out)=1.5 v(nowhere)=-2 i(l1)=3"), "");
    EXPECT_EQ(error, "");
    sCKTnode* out = Find("out");
    EXPECT_TRUE(out->flags & NODE_HAS_NODESET);
    EXPECT_EQ(out->nodeset, 1.5);
    ASSERT_EQ(ckt->CKTnumNodeSets, 1);
    EXPECT_STREQ(ckt->CKTnodeSets[0].name, "nowhere");
    EXPECT_EQ(ckt->CKTnodeSets[0].value, -2.0);
    EXPECT_EQ(Run(".nodeset x(out)=1"), "");
    EXPECT_EQ(error, " Error: .nodeset syntax error.\n");
}

TEST_F(Dot, CardErrorsJoin) {
    sCard* card = MakeCard(".temp 27");
    card->error = copy("earlier");
    INP2dot(ckt, tab, card, task, gnd);
    EXPECT_STREQ(card->error,
                 "earlier\n*  Warning: .TEMP card obsolete -- use .options TEMP and TNOM\n");
    DestroyDeck(card);
}

TEST(DotText, NumberAndListTests) {
    const std::pair<const char*, bool> numbers[] = {
        {"-.5", true}, {"+3", true}, {"1k", true}, {"  \t7", true}, {".5", true},
        {"{x}", false}, {".", false}, {"", false}, {"-", false}, {"+.x", false}, {"v1", false},
    };
    for (const auto& [text, expected] : numbers) EXPECT_EQ(NextTokenIsNumber(text), expected) << text;
    const std::pair<const char*, bool> lists[] = {
        {"list 1 2", true}, {"  list\t1", true}, {"list", false}, {"lists 1", false},
        {"1 list 2", false},
    };
    for (const auto& [text, expected] : lists) EXPECT_EQ(NextTokenIsList(text), expected) << text;
    EXPECT_TRUE(NameIsAnIndependentSource("v1"));
    EXPECT_TRUE(NameIsAnIndependentSource("iin"));
    EXPECT_FALSE(NameIsAnIndependentSource("r1"));
}

TEST(DotText, NewStyleNames) {
    EXPECT_STREQ(FromNewStyleName("x1:l1"), "l:x1:1");
    EXPECT_STREQ(FromNewStyleName("x1:x2:l5"), "l:x1:x2:5");
    EXPECT_STREQ(FromNewStyleName("x1:l"), "l:x1:");
    EXPECT_EQ(FromNewStyleName("l1"), nullptr);
    EXPECT_EQ(FromNewStyleName("x1:"), nullptr);
    EXPECT_EQ(FromNewStyleName(""), nullptr);
    EXPECT_EQ(FromNewStyleName(nullptr), nullptr);
}

TEST(DotText, SquareBracesOfANoiseOutput) {
    const std::pair<const char*, const char*> cases[] = {
        {"v[out] vin dec 1 1 2", "v(out) vin dec 1 1 2"},
        {" v([out]) vin", " v(out) vin"},
        {"v([ out , ref ]) vin", "v(out,ref) vin"},
        {"v[out,ref] vin", "v(out,ref) vin"},
        {"v(out) vin", "v(out) vin"},
        {"i[out] vin", "i[out] vin"},
        // A '(' further on is not the voltage's.
        {"v[out] vin list (1)", "v(out) vin list (1)"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        FixupSquareBracesIfPresent(text.data());
        EXPECT_STREQ(text.c_str(), out) << in;
    }
    std::string open = "v[out vin";
    EXPECT_EQ(FatalOf([&] { FixupSquareBracesIfPresent(open.data()); }),
              "Missing closing ']' in \"[out vin\"");
}

}  // namespace
}  // namespace dots_test
}  // namespace SPICE_NS
