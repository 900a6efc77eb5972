// Model cards: families by type and level, binning, inheritance and first-use parsing.
#include "cards_fixture.h"

#include <climits>

#include "spice/ckt/devdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/jfet/jfetdefs.h"
#include "spice/dev/mes/mesdefs.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/res/resdefs.h"

namespace SPICE_NS {
namespace cardstest {
namespace {

// Feeds .model cards to the registration step and checks which family each gets, then requests
// models by name, type list and size and checks what comes back. Registration only adds a record
// to ModelList; the card's parameters are read into a circuit model when INPgetMod or
// INPgetModNoWarnMissing first asks for it, and INPmodfast then points at that model. Tests that
// look at values therefore call Models first, request the model next and cast INPmodfast to the
// family's struct. Names passed to a request go through N, which leaves their release to the trash
// list that the fixture frees.
class ModelCards : public CardsTest {
protected:
    // A model name as the element parsers hand it over: stored for the step.
    static char* N(const char* name) { return static_cast<char*>(AddTrash(copy(name))); }
};

// A level selects a family within the type: npn without a level is DEV_BJT, with level 9 DEV_VBIC.
// An unknown BJT level is logged and falls back to DEV_BJT, whereas an unknown MOS level is logged
// and leaves the model unregistered. MOS levels are not rounded to pick a family, so 2.5 is
// refused while 3.0 counts as 3.
TEST_F(ModelCards, TypeAndLevelChooseTheFamily) {
    struct {
        const char* card;
        int type;          // -1: not registered
        const char* log;   // expected in the log, or ""
    } cases[] = {
        {".model q1 npn", DEV_BJT, ""},
        {".model q2 pnp level=2", DEV_MEX504, ""},
        {".model q3 lnpn level 504", DEV_MEX504, ""},
        {".model q4 npn level=4", DEV_VBIC, "Model q4: Using VBIC99(level 9) for VBIC95(level 4)\n"},
        {".model q5 npn level=9", DEV_VBIC, ""},
        {".model q6 npn level=3", DEV_BJT, "Ignoring Unknown BJT level: 3\n"},
        {".model d1 d", DEV_DIO, ""},
        {".model d2 d level=2", DEV_FND, ""},
        {".model j1 pjf", DEV_JFET, ""},
        {".model z1 nmf", DEV_MES, ""},
        {".model z2 nigbt", DEV_IGBT, ""},
        {".model u1 urc", DEV_URC, ""},
        {".model m1 nmos", DEV_MOS1, ""},
        {".model m2 pmos level=3", DEV_MOS3, ""},
        {".model m3 nmos level=49", DEV_B3, ""},
        {".model m4 nmos level 49", DEV_B3, ""},
        {".model m5 nmos level=9", DEV_B3SOI, ""},
        {".model m6 nmos level=54", DEV_B4, ""},
        {".model m7 nmos level=73", DEV_HISIMHV, ""},
        {".model m8 nmos level=12", DEV_EKV, ""},
        {".model m12 nmos level=12 nlevel=2", DEV_EKV, ""},
        {".model m9 nmos level=10", -1, "Unknown MOS level: 10\n"},
        {".model m10 nmos level=2.5", -1, "Unknown MOS level: 2.5\n"},
        {".model m11 pmos level=3.0", DEV_MOS3, ""},
        {".model v1 vdmos", DEV_VDMOS1, ""},
        {".model s1 sw", DEV_SW, ""},
        {".model s2 vswitch level=2", DEV_SW2, ""},
        {".model w1 iswitch", DEV_CSW, ""},
        {".model o1 ltra", DEV_LTRA, ""},
        {".model y1 txl", DEV_TXL, ""},
        {".model p1 cpl", DEV_CPL, ""},
        {".model r1 res", DEV_RES, ""},
        {".model c1 cap", DEV_CAP, ""},
        {".model x1 foo", -1, "Unknown model type \"foo\" -- ignored\n"},
        {".model q7 ako: npn", -1, "Incorrect \"AKO:\" syntax in \".model q7 ako: npn\"\n"},
        {".model q8 ako:q1", -1, "Incorrect \"AKO:\" syntax in \".model q8 ako:q1\"\n"},
    };
    for (auto& c : cases) {
        INPkillMods();
        // The log is emptied for each case, because Log returns the whole file: rewind moves the
        // position and ftruncate drops the text of the case before.
        std::rewind(log);
        if (ftruncate(fileno(log), 0) != 0) FAIL();
        Models({c.card});
        if (c.type < 0) {
            EXPECT_EQ(nullptr, ModelList) << c.card;
        } else {
            ASSERT_NE(nullptr, ModelList) << c.card;
            EXPECT_EQ(c.type, ModelList->INPmodType) << c.card;
        }
        EXPECT_EQ(c.log, Log()) << c.card;
    }
}

// Unlike an unknown MOS level, which only leaves the model out, this one raises an error, so it
// needs Fatal and cannot sit in the table above.
TEST_F(ModelCards, UnknownVdmosLevelIsFatal) {
    EXPECT_EQ("Unknown VDMOS level: 2", Fatal([&] { Models({".model v1 nvdmos level=2"}); }));
}

TEST_F(ModelCards, LevelIsTheLastOneRoundedHalfAway) {
    // Without a level the result is 1. Halves go away from zero, so 2.5 gives 3 and -1.5 gives -2,
    // and of level=1 level=7 the later 7 counts. Parentheses, blanks, commas and equal signs all
    // separate words.
    struct {
        const char* text;
        int level;
    } cases[] = {{"", 1},          {"bf=100", 1},           {"level=3", 3},
                 {"(level=2.5)", 3}, {"level = -1.5", -2},    {"level=1 level=7", 7},
                 // A keyword that ends in "level" is not the level.
                 {"level=12 nlevel=2", 12}, {"xlevel=7", 1}, {"level=3 (nlevel=1)", 3},
                 {"level,+49", 49},
                 // Beyond the range of int: the nearest end of it, no level at all.
                 {"level=1e30", INT_MAX}, {"level=-1e30", INT_MIN},
                 {"level=1222222222222222222222", INT_MAX}};
    for (auto& c : cases) EXPECT_EQ(c.level, INPfindLev(c.text)) << c.text;
}

TEST_F(ModelCards, FindParameterTakesWholeWordsOnly) {
    // The lmin inside xlmin is passed over, so 2u gives 2e-6 and not 5. Of two whole-word matches
    // the last wins, here 7. A text without the word, or a null text, yields the default passed as
    // third argument.
    EXPECT_DOUBLE_EQ(2e-6, FindParameter("xlmin=5 lmin=2u", "lmin", 0.0));
    EXPECT_DOUBLE_EQ(7.0, FindParameter("lmin=1 (lmin=7)", "lmin", 0.0));
    EXPECT_DOUBLE_EQ(0.5, FindParameter("lminx=3", "lmin", 0.5));
    EXPECT_DOUBLE_EQ(0.5, FindParameter(nullptr, "lmin", 0.5));
}

TEST_F(ModelCards, ResistorAndCapacitorShortFormsAreRewritten) {
    Models({".model rm r rsh=5", ".model cm c"});
    // The rewrite replaces the text of the card itself, so later readers see only the long type
    // name. With nothing after the type, the new text ends in a blank.
    EXPECT_STREQ(".model rm res rsh=5", decks[0]->line);
    EXPECT_STREQ(".model cm cap ", decks[1]->line);
}

TEST_F(ModelCards, FirstRegistrationOfANameAndLetterWins) {
    // Pass 1 registers in reverse card order, so the later card of the deck is kept.
    Models({".model rr res rsh=1", ".model rr res rsh=2", ".model npn npn", ".model npn npn"});
    // Registration runs npn, npn, rr with rsh=2, rr with rsh=1. The last is refused with this
    // warning, so decks[1] is the card kept. The second npn is dropped as well, but silently; npn
    // is also a name that IsDefaultModel accepts. One rr and one npn remain, hence the count of 2.
    EXPECT_EQ("Warning: Multiple definitions of model \"rr\" Type: Resistor\n", Log());
    int count = 0;
    for (sINPmodel* m = ModelList; m; m = m->INPnextModel) count++;
    EXPECT_EQ(2, count);
    sINPmodel* m = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("rr"), &m, tab, REStypes, 0.0, 0.0));
    EXPECT_EQ(decks[1], m->INPmodLine);
    // The same name for another card letter is a model of its own.
    Models({".model rr sw"});
    // The newest registration sits at the head of ModelList, so the head shows the type of the
    // card just added.
    EXPECT_EQ(DEV_SW, ModelList->INPmodType);
}

TEST_F(ModelCards, BinsAreChosenByLengthAndWidth) {
    // The part before the dot is the name that elements use, and the bounds pick the card: 0.5u
    // falls in 0 to 1u and gives nch.1, 1.5u falls in 1u to 10u and gives nch.2, and 20u fits
    // neither. nch.2 states no width bounds and so accepts the width of 1u. A full name such as
    // nch.1 is taken whatever the length, here 5u. Scope prefixes like x1:x2: do not hinder the
    // match.
    Models({".model nch.1 nmos lmin=0 lmax=1u wmin=0 wmax=1", ".model nch.2 nmos lmin=1u lmax=10u"});
    struct {
        const char* name;
        Real L;
        const char* found;  // null: not found
    } cases[] = {
        {"nch", 0.5e-6, "nch.1"},     {"nch", 1.5e-6, "nch.2"},
        {"nch", 0.0, "nch.1"},
        {"nch", 9.9e-6, "nch.2"},     {"nch", 20e-6, nullptr},
        {"x1:nch", 0.5e-6, "nch.1"},  {"x1:x2:nch", 5e-6, "nch.2"},
        {"nch.1", 5e-6, "nch.1"},     {"pch", 0.5e-6, nullptr},
    };
    for (auto& c : cases) {
        sINPmodel* m = nullptr;
        char* message = INPgetModNoWarnMissing(ckt, N(c.name), &m, tab, MOStypes, c.L, 1e-6);
        if (c.found) {
            EXPECT_EQ(nullptr, message) << c.name;
            ASSERT_NE(nullptr, m) << c.name;
            EXPECT_STREQ(c.found, m->INPmodName) << c.name << " L=" << c.L;
        } else {
            EXPECT_EQ(nullptr, m) << c.name;
            EXPECT_EQ(" Unable to find definition of model \"" + std::string(c.name) + "\"\n",
                      message ? message : "");
        }
        // The caller owns the message. It is null when the model was found, which free accepts.
        std::free(message);
    }
    EXPECT_TRUE(INPlookMod2("nch", 5e-6, 1e-6));
    EXPECT_FALSE(INPlookMod2("nch", 10e-6, 1e-6));
    EXPECT_TRUE(IsUsedModel("nch"));
    EXPECT_FALSE(IsUsedModel("pch"));
}

TEST_F(ModelCards, TheNewestModelThatAnyRuleMatchesIsFound) {
    // Names that match by several rules at once (exact, binned, scoped): the lookup takes the
    // most recently registered model that any rule matches, as a scan of the list from its
    // head does, which serves as the reference.
    Models({".model x1:nch nmos", ".model nch.1 nmos lmax=1", ".model nch nmos",
            ".model x1:nch.2 nmos lmax=1", ".model nch.3 pmos lmax=1", ".model NCH nmos",
            ".model x2:nch npn"});
    for (const char* name : {"nch", "x1:nch", "x2:nch", "x1:x1:nch", "nch.1", "x1:nch.2",
                             "NCH", "x3:nch.3", "nch.4"}) {
        // The first match from the head is kept, as later rounds skip the choice once expected is
        // set. The list runs in the order of the cards above, because Models registers them
        // backwards: for "nch" the scan stops at nch.1, whose binned name is nch, before it
        // reaches the exact nch.
        const sINPmodel* expected = nullptr;
        bool known = false;  // by name or binned name, of any type
        for (sINPmodel* m = ModelList; m; m = m->INPnextModel) {
            const bool exact = std::strcmp(m->INPmodName, name) == 0;
            const bool binned = m->INPbinnedName && std::strcmp(m->INPbinnedName, name) == 0;
            // Updated before the type filter, since INPlookMod2 is given no type list: x2:nch is
            // known through its npn card even though a MOS request must not return that card.
            known = known || exact || binned;
            if (expected || !IsExpectedType(m->INPmodType, MOStypes)) continue;
            if (exact || binned || (m->INPbinnedName && OutScopedMatch(m->INPbinnedName, name)))
                expected = m;
        }
        sINPmodel* m = nullptr;
        std::free(INPgetModNoWarnMissing(ckt, N(name), &m, tab, MOStypes, 1e-6, 1e-6));
        EXPECT_EQ(expected, m) << name;
        EXPECT_EQ(known, INPlookMod2(name, 1e-6, 1e-6)) << name;
    }
    // The names registered are nch and NCH, so this only holds if the comparison ignores case.
    EXPECT_TRUE(IsUsedModel("Nch"));
    EXPECT_FALSE(IsUsedModel("x2:nch"));
}

TEST_F(ModelCards, BinBoundsAreWidenedByATinyTolerance) {
    // The arguments are lower bound, value, upper bound. A value below the lower bound by one part
    // in 1e15 still counts as inside, while one part in 1e13 is already outside, so the tolerance
    // absorbs rounding but no real difference in size.
    EXPECT_TRUE(InBinRange(1e-6, 1e-6 * (1 - 1e-15), 2e-6));
    EXPECT_FALSE(InBinRange(1e-6, 2e-6 * (1 + 1e-15), 2e-6 * (1 - 1e-13)));
    // The upper bound is exclusive, but widened as well: a value at the bound is inside.
    EXPECT_TRUE(InBinRange(1e-6, 2e-6, 2e-6));
    EXPECT_FALSE(InBinRange(1e-6, 2e-6 * (1 + 1e-13), 2e-6));
    EXPECT_FALSE(InBinRange(1e-6, 1e-6 * (1 - 1e-13), 2e-6));
}

TEST_F(ModelCards, ExpectedTypesFilterTheSearch) {
    EXPECT_TRUE(IsExpectedType(DEV_RES, nullptr));
    // Type lists end in -1, so this one is empty and matches nothing, whereas a null list sets no
    // filter.
    const int none[] = {-1};
    EXPECT_FALSE(IsExpectedType(DEV_RES, none));
    EXPECT_TRUE(IsExpectedType(DEV_SW2, SWtypes));
    Models({".model k1 res"});
    sINPmodel* m = nullptr;
    // The name k1 exists, but as a resistor. With a switch list it is reported like a name that
    // was never registered.
    char* message = INPgetModNoWarnMissing(ckt, N("k1"), &m, tab, SWtypes, 0.0, 0.0);
    EXPECT_EQ(nullptr, m);
    EXPECT_NE(nullptr, message);
    std::free(message);
}

TEST_F(ModelCards, MissingModelIsFatalInBatchAndAskedOtherwise) {
    sINPmodel* m = nullptr;
    // SetUp hooks up no window or receiver, and TearDown leaves both null, so nobody can be asked
    // and the missing model is raised as an error.
    EXPECT_EQ(" Unable to find definition of model \"zz\"\n",
              Fatal([&] { std::free(INPgetMod(ckt, N("zz"), &m, tab, nullptr, 0.0, 0.0)); }));

    int window = 0;
    // TheChartWindow points at a local variable here, which is gone when the test body returns;
    // TearDown resets the pointer to null.
    TheChartWindow = &window;
    SetMessageReceiver(ContinueReceiver);
    char* message = INPgetMod(ckt, N("zz"), &m, tab, nullptr, 0.0, 0.0);
    ASSERT_NE(nullptr, message);
    EXPECT_STREQ(" Unable to find definition of model \"zz\"\n", message);
    std::free(message);

    SetMessageReceiver(QuitReceiver);
    EXPECT_EQ("", Fatal([&] { std::free(INPgetMod(ckt, N("zz"), &m, tab, nullptr, 0.0, 0.0)); }));
}

TEST_F(ModelCards, ParametersAreReadOnFirstUseOnly) {
    // Only foo may draw a complaint: the lot/5% tolerance, the level and the stray 3 have to pass
    // silently. tnom is given in Celsius and stored in kelvin, so 27 becomes 300.15.
    Models({".model ra res rsh=50 tnom=27 lot/5% foo=1 level=3 3",
            ".model unused res bogus=1"});
    sCard* used = decks[0];
    sCard* unused = decks[1];
    EXPECT_EQ(nullptr, ckt->CKThead[DEV_RES]) << "no circuit model before first use";

    sINPmodel* m = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("ra"), &m, tab, REStypes, 0.0, 0.0));
    ASSERT_NE(nullptr, m->INPmodfast);
    auto* res = static_cast<sRESmodel*>(m->INPmodfast);
    EXPECT_DOUBLE_EQ(50.0, res->RESsheetRes);
    EXPECT_NEAR(300.15, res->REStnom, 1e-9);
    EXPECT_EQ("* Unrecognized parameter \"foo\" -- ignored", Error(used));
    // The bogus parameter of this card stays unreported, because nothing has asked for the model
    // yet.
    EXPECT_EQ(nullptr, unused->error);

    // A second request hands back the same record without reading the card again.
    std::free(used->error);
    // With the old complaint removed, a second reading of the card would show up as a new message
    // about foo.
    used->error = nullptr;
    sINPmodel* again = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("ra"), &again, tab, REStypes, 0.0, 0.0));
    EXPECT_EQ(m, again);
    EXPECT_EQ(nullptr, used->error);
}

// An integer parameter whose number lies beyond +-2147483647 is left out with a message and
// the card is read on: the PMOS gate type -2147483648 would overflow as its sign is taken.
TEST_F(ModelCards, IntegersBeyondTheRangeOfIntAreLeftOut) {
    const char* range = " is out of the range of an integer (-2147483647 to 2147483647) -- ignored";
    struct {
        const char* tpg;
        bool kept;
        int value;
    } cases[] = {{"-1e300", false, 1},      {"-2147483648", false, 1}, {"1e400", false, 1},
                 {"-2147483647.9", true, -2147483647}, {"2147483647", true, 2147483647},
                 {"-1", true, -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.tpg);
        // Each case reuses the name pm, so the model of the case before must go, or the new card
        // would be refused as a duplicate.
        INPkillMods();
        const std::string card =
            std::string(".model pm pmos level=1 tox=1e-7 tpg=") + c.tpg + " vto=-0.5";
        Models({card.c_str()});
        sINPmodel* m = nullptr;
        ASSERT_EQ(nullptr, INPgetMod(ckt, N("pm"), &m, tab, MOStypes, 0.0, 0.0));
        auto* mos = static_cast<sMOSmodel*>(m->INPmodfast);
        EXPECT_DOUBLE_EQ(-0.5, double(mos->MOSvto));  // read after the refused value
        EXPECT_EQ(c.kept, mos->given(MOSM_TPG));
        if (c.kept) {
            EXPECT_EQ(c.value, mos->MOStpg);
            EXPECT_EQ("", Error(decks.back()));
        } else {
            char number[32];
            // Builds the number as the message prints it: -1e300 reads -1e+300, and 1e400, which
            // overflows in strtod, reads inf.
            std::snprintf(number, sizeof number, "%.15g", std::strtod(c.tpg, nullptr));
            EXPECT_EQ(std::string("model \"pm\", parameter \"tpg\" = ") + number + range,
                      Error(decks.back()));
        }
    }
}

TEST_F(ModelCards, TypeWordReachesAFamilyThatTakesItAsAFlag) {
    // pjf and pmf set the p-channel polarity; the word is no "unrecognized parameter".
    Models({".model jp pjf vto=-1", ".model zp pmf", ".model jn njf"});
    sINPmodel* m = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("jp"), &m, tab, JFETtypes, 0.0, 0.0));
    // The sign carries the polarity: -1 for p-channel, set by the word pjf, and 1 for the
    // n-channel njf below.
    EXPECT_EQ(-1, static_cast<sJFETmodel*>(m->INPmodfast)->JFETtype);
    EXPECT_DOUBLE_EQ(-1.0, double(static_cast<sJFETmodel*>(m->INPmodfast)->JFETthreshold));
    EXPECT_EQ(nullptr, decks[0]->error);
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("zp"), &m, tab, MEStypes, 0.0, 0.0));
    EXPECT_EQ(-1, static_cast<sMESmodel*>(m->INPmodfast)->MEStype);
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("jn"), &m, tab, JFETtypes, 0.0, 0.0));
    EXPECT_EQ(1, static_cast<sJFETmodel*>(m->INPmodfast)->JFETtype);
}

TEST_F(ModelCards, AkoModelTakesOverTheBaseValues) {
    // rb stands before its base in the deck. That does no harm, because the base is looked up when
    // rb is first requested and both cards are registered by then.
    Models({".model rb ako:ra res tc1=0.01", ".model ra res rsh=50 tc1=0.5"});
    ASSERT_NE(nullptr, ModelList);
    sINPmodel* m = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("rb"), &m, tab, REStypes, 0.0, 0.0));
    EXPECT_STREQ("ra", m->INPakoName);
    auto* rb = static_cast<sRESmodel*>(m->INPmodfast);
    EXPECT_STREQ("rb", rb->GENmodName);
    EXPECT_EQ(DEV_RES, rb->GENmodType);
    // rsh is not on rb's card and comes from ra as 50. tc1 is on both, and rb's own 0.01 replaces
    // the inherited 0.5, while ra keeps its 0.5.
    EXPECT_DOUBLE_EQ(50.0, rb->RESsheetRes);
    EXPECT_DOUBLE_EQ(0.01, rb->REStc1);
    // The instance list belongs to each model alone; if it were copied along, rb would claim the
    // base's devices.
    EXPECT_EQ(nullptr, rb->GENinstances);
    sINPmodel* base = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("ra"), &base, tab, REStypes, 0.0, 0.0));
    EXPECT_DOUBLE_EQ(0.5, static_cast<sRESmodel*>(base->INPmodfast)->REStc1);
}

// A family whose model owns blocks copies its models itself: the inherited model gets its
// own, never the base's.
sGENmodel* copiedTo = nullptr;
const sGENmodel* copiedFrom = nullptr;
// Replaces the family's copyModel during the test below. It notes both pointers and sets a single
// value that neither card contains, so a result of 7.0 can only come from here.
void RecordCopy(sGENmodel* to, const sGENmodel* from) {
    copiedTo = to;
    copiedFrom = from;
    static_cast<sRESmodel*>(to)->REStc1 = 7.0;  // what the family's own copy decides
}

TEST_F(ModelCards, AkoCopiesThroughTheFamilysOwnCopy) {
    auto saved = DEVfamilies[DEV_RES].copyModel;
    DEVfamilies[DEV_RES].copyModel = RecordCopy;
    Models({".model rb ako:ra res", ".model ra res rsh=50"});
    sINPmodel* m = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("rb"), &m, tab, REStypes, 0.0, 0.0));
    // DEVfamilies is global, so the former hook goes back as soon as the copy has been made.
    DEVfamilies[DEV_RES].copyModel = saved;
    sINPmodel* base = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("ra"), &base, tab, REStypes, 0.0, 0.0));
    EXPECT_EQ(m->INPmodfast, copiedTo);
    EXPECT_EQ(base->INPmodfast, copiedFrom);
    auto* rb = static_cast<sRESmodel*>(m->INPmodfast);
    EXPECT_DOUBLE_EQ(7.0, rb->REStc1);
    EXPECT_DOUBLE_EQ(0.0, rb->RESsheetRes);  // nothing else was copied
    EXPECT_STREQ("rb", rb->GENmodName);
}

TEST_F(ModelCards, AkoChainInheritsThroughEveryLink) {
    // Each link adds to or overrides what it inherits: rsh=50 comes from ra, tc1=0.01 from rb
    // instead of ra's 0.5, and narrow=1u from rc itself. A single request for rc must read all
    // three cards, base first.
    Models({".model rc ako:rb res narrow=1u", ".model rb ako:ra res tc1=0.01",
            ".model ra res rsh=50 tc1=0.5"});
    sINPmodel* m = nullptr;
    ASSERT_EQ(nullptr, INPgetMod(ckt, N("rc"), &m, tab, REStypes, 0.0, 0.0));
    auto* rc = static_cast<sRESmodel*>(m->INPmodfast);
    EXPECT_DOUBLE_EQ(50.0, rc->RESsheetRes);
    EXPECT_DOUBLE_EQ(0.01, rc->REStc1);
    EXPECT_DOUBLE_EQ(1e-6, rc->RESnarrow);
    int models = 0;
    for (sGENmodel* g = ckt->CKThead[DEV_RES]; g; g = g->GENnextModel) models++;
    EXPECT_EQ(3, models) << "every link of the chain becomes a circuit model";
}

TEST_F(ModelCards, AkoErrors) {
    // The request passes no type list, so rb itself is accepted and the clash between a resistor
    // and its switch base is what gets reported.
    Models({".model sa sw", ".model rb ako:sa res"});
    sINPmodel* m = nullptr;
    EXPECT_EQ("AKO syntax error: different types referenced between \"rb\" and \"sa\"",
              Fatal([&] { std::free(INPgetMod(ckt, N("rb"), &m, tab, nullptr, 0.0, 0.0)); }));

    INPkillMods();
    // Each model names the other as its base. The loop has to end in an error, as following it
    // would never reach a card without a base.
    Models({".model r1 ako:r2 res", ".model r2 ako:r1 res"});
    EXPECT_EQ("Infinite recursion in \"AKO:\" model processing.",
              Fatal([&] { std::free(INPgetMod(ckt, N("r1"), &m, tab, REStypes, 0.0, 0.0)); }));

    INPkillMods();
    Models({".model r3 ako:gone res"});
    char* message = INPgetModNoWarnMissing(ckt, N("r3"), &m, tab, REStypes, 0.0, 0.0);
    // The message names the base that could not be found and not r3, the model that was asked for.
    EXPECT_STREQ(" Unable to find definition of model \"gone\"\n", message);
    std::free(message);
}

TEST_F(ModelCards, DefaultModelNames) {
    // A default name belongs to a device type and not to one family: npn holds for DEV_VBIC and
    // pmos for DEV_B4, but d means nothing for a resistor.
    EXPECT_TRUE(IsDefaultModel("npn", DEV_VBIC));
    EXPECT_TRUE(IsDefaultModel("pmos", DEV_B4));
    EXPECT_TRUE(IsDefaultModel("d", DEV_FND));
    EXPECT_FALSE(IsDefaultModel("d", DEV_RES));
    EXPECT_FALSE(IsDefaultModel("nmos", DEV_JFET));
    // The base is the text before the dot, returned as a new string that the caller frees. It is
    // null when there is no dot or nothing stands before it.
    char* base = BaseBinnedName("nch.12");
    EXPECT_STREQ("nch", base);
    std::free(base);
    EXPECT_EQ(nullptr, BaseBinnedName(".nch"));
    EXPECT_EQ(nullptr, BaseBinnedName("nch"));
}

}  // namespace
}  // namespace cardstest
}  // namespace SPICE_NS
