/*
 * Checks the hand-over of a parsed deck to the simulator: options reach the task, card errors
 * reach the log, and .model cards that nothing uses are marked. Most of this runs through
 * inp_dodeck, which leaves its result in the global ft_curckt. HandOver wraps that call and frees
 * the circuit when it goes out of scope, so a test must read the circuit and the deck while its
 * HandOver is alive. The other tests call if_option, FlagUnusedModelCards and the status texts
 * directly, without a circuit.
 */
#include "spice/precision.h"

#include <gtest/gtest.h>

#include "decktest_util.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/ifinp.h"
#include "spice/fte/inpdeck.h"
#include "spice/inp/inp2.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"
#include "../step_trash.h"

using namespace decktest;
using namespace SPICE_NS;

namespace {

// Hands a deck and its options cards over and keeps the log of it.
struct HandOver {
    std::string log;
    // The log is captured only while inp_dodeck runs, since the capture ends with the constructor.
    // The title is passed as a separate copy from the card's own line.
    HandOver(sCard* deck, sCard* options) {
        LogCapture capture;
        inp_dodeck(deck, copy(deck->line), nullptr, options, "unused.cir");
        log = capture.Text();
    }
    // Tests that use this type do not destroy their decks themselves. The two MOS defaults are
    // globals that a defl or defw option overwrites, so they go back to 1e-4 for the next test.
    ~HandOver() {
        FreeCurrentCircuit();
        FreeTrash();
        TSKdefaultMosL = TSKdefaultMosW = 1e-4;
    }
};

}  // namespace

TEST(InpDodeck, MakesTheCircuitAndAppliesTheOptions) {
    sCard* deck = MakeDeck({"Options Test", "r1 a 0 1k", ".tran 1m"});
    // The three cards use different spellings on purpose: values without an equal sign, a bare
    // flag, a unit suffix and blanks around the equal sign.
    sCard* options = MakeDeck({".options reltol 1e-4 gmin 1e-12 noopiter",
                               ".option defl=2u itl1=10.7", ".options method = gear"});
    HandOver h(deck, options);
    ASSERT_NE(ft_curckt, nullptr);
    EXPECT_STREQ(ft_curckt->ci_name, "Options Test");
    // Pointer comparisons: the circuit record refers to the very decks passed in, not to copies.
    EXPECT_EQ(ft_curckt->ci_deck, deck);
    EXPECT_EQ(ft_curckt->ci_options, options);
    ASSERT_NE(ft_curckt->ci_ckt, nullptr);
    ASSERT_NE(ft_curckt->ci_symtab, nullptr);
    sTSKtask* task = ft_curckt->ci_defTask;
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(ft_curckt->ci_curTask, task);
    // The default options and the default task are one object, seen here through its sJOB base.
    EXPECT_EQ(ft_curckt->ci_defOpt, static_cast<sJOB*>(task));
    EXPECT_STREQ(task->TSKname, "default");

    EXPECT_DOUBLE_EQ(task->TSKreltol, 1e-4);
    EXPECT_DOUBLE_EQ(task->TSKgmin, 1e-12);
    EXPECT_TRUE(task->TSKflags & TSKF_NOOPITER);
    EXPECT_EQ(task->TSKdcMaxIter, 10);  // an integer option truncates
    EXPECT_EQ(task->TSKintegrateMethod, 2);
    // defl reaches the task both through the default and through the option itself.
    EXPECT_DOUBLE_EQ(TSKdefaultMosL, 2e-6);
    // The cards give no defw, so the width default stays as it was.
    EXPECT_DOUBLE_EQ(TSKdefaultMosW, 1e-4);
    EXPECT_DOUBLE_EQ(task->TSKdefaultMosL, 2e-6);
    EXPECT_EQ(h.log, "");

    // The option variables of all cards hang off the record.
    int n = 0;
    for (variable* v = ft_curckt->ci_vars; v; v = v->va_next) ++n;
    // Three from the first card, two from the second and one from the third; the flag noopiter
    // counts as a variable too.
    EXPECT_EQ(n, 6);
}

TEST(InpDodeck, LogsCardErrorsLineByLine) {
    sCard* deck = MakeDeck({"Errors", "r1 a 0 1k", "c1 a 0", "v1 a 0 1"});
    deck->nextcard->nextcard->error = copy("Missing value\nsecond complaint\n");
    deck->nextcard->nextcard->nextcard->error = copy("Unknown node");
    HandOver h(deck, nullptr);
    EXPECT_EQ(h.log,
              "Error on line 3 : c1 a 0\n\tMissing value\n\tsecond complaint\n"
              "Error on line 4 : v1 a 0 1\n\tUnknown node\n");
    // The error texts stay for the listing.
    EXPECT_STREQ(deck->nextcard->nextcard->error, "Missing value\nsecond complaint\n");
}

TEST(InpDodeck, BadOptionsEndTheRun) {
    sCard* deck = MakeDeck({"t", "r1 a 0 1"});
    sCard* options = MakeDeck({".options nosuchoption=1"});
    LogCapture capture;
    std::string message =
        Unwinds([&] { inp_dodeck(deck, copy("t"), nullptr, options, nullptr); });
    EXPECT_NE(message.find("nosuchoption"), std::string::npos) << message;
    FreeCurrentCircuit();
    FreeTrash();
}

TEST(IfOption, TypeConversionsAndComplaints) {
    const StepTrash trash;
    LogCapture capture;
    int ten = 10;
    double half = 0.5;
    char gear[] = "gear";
    int marker = 1;
    // Without a circuit only the types are checked.
    EXPECT_EQ(if_option(nullptr, "gmin", CP_NUM, &ten), 1);
    EXPECT_EQ(if_option(nullptr, "itl1", CP_REAL, &half), 1);
    EXPECT_EQ(if_option(nullptr, "method", CP_STRING, gear), 1);
    EXPECT_EQ(if_option(nullptr, "noopiter", CP_BOOL, &marker), 1);
    EXPECT_EQ(capture.Text(), "");

    // A wrong type logs a complaint and returns 0, so the caller goes on. An unknown name, tested
    // last, unwinds instead.
    EXPECT_EQ(if_option(nullptr, "abstol", CP_BOOL, &marker), 0);
    EXPECT_EQ(capture.Text(),
              "Error: bad type given for option abstol --\n\ttype given was boolean, type "
              "expected was real.\n\t(Note that you must use an '=' to separate option name "
              "and value.)\n");
    EXPECT_EQ(if_option(nullptr, "noopiter", CP_REAL, &half), 0);
    EXPECT_EQ(if_option(nullptr, "method", CP_LIST, nullptr), 0);
    const std::string log = capture.Text();
    EXPECT_NE(log.find("type given was real, type expected was flag.\n"), std::string::npos);
    EXPECT_NE(log.find("type given was list, type expected was string.\n"), std::string::npos);

    EXPECT_EQ(Unwinds([&] { if_option(nullptr, "bogus", CP_REAL, &half); }),
              "Unknown option bogus");
}

TEST(FlagUnusedModelCards, MarksOnlyUnusedModels) {
    sCard* deck = MakeDeck({"t", ".model used d(is=1e-14)", ".MODEL unused npn",
                            ".model other(type=n)", "r1 a b 1"});
    // The callback decides by model name alone. Wrapping the name in std::string compares the
    // characters; comparing with the literal directly would compare addresses.
    FlagUnusedModelCards(deck, [](const char* name) { return std::string(name) == "used"; });
    // Only the leading dot turns into a comma, so the text keeps its length and its case. The
    // upper-case .MODEL card shows that the keyword is matched in either case.
    EXPECT_EQ(Texts(deck), (std::vector<std::string>{"t", ".model used d(is=1e-14)",
                                                     ",MODEL unused npn",
                                                     ",model other(type=n)", "r1 a b 1"}));
    // The listing leaves the flagged cards out.
    FILE* f = tmpfile();
    inp_list(f, deck);
    fflush(f);
    rewind(f);
    std::string written;
    // The character must be held in an int, because EOF lies outside the range of byte values.
    for (int ch; (ch = fgetc(f)) != EOF;) written += char(ch);
    fclose(f);
    EXPECT_EQ(written, "t\n.model used d(is=1e-14)\nr1 a b 1\n");
    DestroyDeck(deck);
}

TEST(StatusTexts, ParsePhases) {
    EXPECT_STREQ(firstPassStatusBar(), "Parsing .model cards...");
    // A count of zero selects the general text and any other count tested here shows the number.
    // The counter is a global, so it is set back to zero below.
    ParsedComponents = 0;
    EXPECT_STREQ(secondPassStatusBar(), "Parsing circuit elements");
    ParsedComponents = 12;
    EXPECT_STREQ(secondPassStatusBar(), "Parsed 12 circuit elements");
    ParsedComponents = 0;
    EXPECT_STREQ(doneParsingPassStatusBar(), "Done parsing deck.");
    EXPECT_STREQ(readingStatusBar(), "Reading netlist...");
    EXPECT_STREQ(expandingStatusBar(), "Expanding subcircuits...");
}

TEST(InpDodeck, UnusedModelCardsAreFlaggedAndLeftOutOfTheListing) {
    sCard* deck = MakeDeck({"Models", "r1 a 0 rused 1k", ".model rused r(tc1=0)",
                            ".model rspare r(tc1=0)", "v1 a 0 1", ".tran 1m"});
    // The deck is read again after the hand-over, so h has to live to the end of the test.
    HandOver h(deck, nullptr);
    // Pass 1 may reorder and reshape the .model cards; only their leading mark matters here.
    int used = 0, spare = 0;
    for (const std::string& t : Texts(deck)) {
        // A match at position 0 means that the card starts with this text, so whatever follows the
        // model name does not matter.
        if (t.rfind(".model rused", 0) == 0) ++used;
        if (t.rfind(",model rspare", 0) == 0) ++spare;
    }
    EXPECT_EQ(used, 1) << h.log;
    EXPECT_EQ(spare, 1) << h.log;
    FILE* f = tmpfile();
    inp_list(f, deck);
    fflush(f);
    rewind(f);
    std::string written;
    for (int ch; (ch = fgetc(f)) != EOF;) written += char(ch);
    fclose(f);
    EXPECT_EQ(written.find("rspare"), std::string::npos) << written;
    EXPECT_NE(written.find(".model rused"), std::string::npos) << written;
}
