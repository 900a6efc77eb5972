/*
 * Checks how a netlist file becomes a main deck plus side decks for parameters, functions, node
 * aliases and steps, and how single cards are rewritten on the way. ReadDecks runs InputDeck on a
 * fixture file and owns all five decks, while the smaller tests build decks in memory with
 * MakeDeck and call one rewriting step each. Most steps change the deck in place, so the tests
 * compare the card texts afterwards. Fatal errors arrive as the message returned by Unwinds. The
 * last two tests cover the listing, which tidies cards and leaves some out.
 */
#include "spice/precision.h"

#include <gtest/gtest.h>

#include "decktest_util.h"
#include "spice/fte/inpdeck.h"
#include "spice/shared/reader/reader.h"
#include "spice/spice/runstate.h"
#include "testpaths.h"

using namespace decktest;
using SPICE_NS::InputDeck;

namespace {

// The pointers start as null because InputDeck reports the side decks through them, and a netlist
// without such cards gives null.
struct ReadDecks {
    sCard* deck = nullptr;
    sCard* params = nullptr;
    sCard* funcs = nullptr;
    sCard* aliases = nullptr;
    sCard* steps = nullptr;
    std::string log;

    explicit ReadDecks(const char* fixture) {
        std::string path = Fixture(fixture);
        free(TheNetlistDir);
        // TheNetlistDir is a global that owns heap memory, so the old value is freed before the
        // new one is set. It is freed and nulled again once reading is done, so no later test sees
        // this directory.
        TheNetlistDir = copy((std::string(testpaths::Fixtures()) + "/deck").c_str());
        FILE* f = fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr) << path;
        LogCapture capture;
        deck = InputDeck(f, path.c_str(), &params, &funcs, &aliases, &steps);
        log = capture.Text();
        // The caller opened the stream and closes it; InputDeck only reads from it.
        fclose(f);
        free(TheNetlistDir);
        TheNetlistDir = nullptr;
    }
    ~ReadDecks() {
        // The decks are separate lists, so each is destroyed once. Side decks that stayed null
        // pass through here as well.
        for (sCard* d : {deck, params, funcs, aliases, steps}) DestroyDeck(d);
    }
};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

}  // namespace

TEST(InputDeck, CutsSideDecksAndLowerCasesAllButTheTitle) {
    ReadDecks r("assembly.cir");
    ASSERT_NE(r.deck, nullptr);
    auto main = Texts(r.deck);
    EXPECT_EQ(main[0], "Deck Assembly Test");
    // The continuation joined the card before it, and the text is lower case.
    EXPECT_TRUE(Contains(main, "r1 a b {rval}  tc=0.001")) << ::testing::PrintToString(main);

    // .param at the top level of the netlist and of the library file; not inside .subckt.
    auto params = Texts(r.params);
    EXPECT_TRUE(Contains(params, ".param rval=1k"));
    EXPECT_TRUE(Contains(params, ".param libpar=3"));
    // A bare name used as a value is braced, except on .param cards.
    EXPECT_TRUE(Contains(params, ".param p2=rval"));
    EXPECT_TRUE(Contains(main, "c1 a b c={cval}")) << ::testing::PrintToString(main);
    // A .param card inside a .subckt belongs to that subcircuit, so it stays in the main deck.
    EXPECT_TRUE(Contains(main, ".param inner=2"));
    EXPECT_FALSE(Contains(main, ".param rval=1k"));

    EXPECT_EQ(Texts(r.funcs), (std::vector<std::string>{".func f(x) {x*2}"}));
    EXPECT_EQ(Texts(r.aliases), (std::vector<std::string>{".nodealias n1=n2"}));

    // The .temp list and the .dc over a parameter join the two .step cards, in netlist order.
    ASSERT_NE(r.steps, nullptr);
    EXPECT_EQ(std::string(r.steps->line),
              ".step param a 1 2 1 param b 1 3 1 temp list 0  25 50 param x 0 1 0.1");
    // Joining puts every sweep on the first card and leaves the others in the list with a null
    // line. Code that walks this deck has to test line before using it.
    for (sCard* c = r.steps->nextcard; c; c = c->nextcard) EXPECT_EQ(c->line, nullptr);

    // The .dc over a parameter left a .op in its place; the plain .dc stays.
    EXPECT_TRUE(Contains(main, ".op"));
    EXPECT_TRUE(Contains(main, ".dc v1 0 5 0.1"));
    EXPECT_FALSE(Contains(main, ".dc param x 0 1 0.1"));

    // Of the library's top level only its .model card and its subcircuit survive.
    RemoveLibGlobalScopeStuff(r.deck);
    StripComments(r.deck);
    main = Texts(r.deck);
    EXPECT_FALSE(Contains(main, "r9 x y 1k"));
    EXPECT_TRUE(Contains(main, ".model dlib d(is=1e-14)"));
    EXPECT_TRUE(Contains(main, "r1 a b 1k"));
    EXPECT_TRUE(Contains(main, ".ends libsub"));
}

TEST(InputDeck, TitleOnlyNetlistGivesOneCardAndNoSideDecks) {
    ReadDecks r("titleonly.cir");
    ASSERT_NE(r.deck, nullptr);
    EXPECT_EQ(Texts(r.deck), (std::vector<std::string>{"Only A Title"}));
    EXPECT_EQ(r.params, nullptr);
    EXPECT_EQ(r.funcs, nullptr);
    EXPECT_EQ(r.aliases, nullptr);
    EXPECT_EQ(r.steps, nullptr);
}

TEST(InputDeck, ReaderErrorIsFatal) {
    const std::string path = Fixture("badinclude.cir");
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    sCard *p, *fu, *a, *s;
    LogCapture capture;
    // The four out pointers are left unset and are not read after the unwind. The stream still
    // belongs to the test and is closed on this path too.
    std::string message = Unwinds([&] { InputDeck(f, path.c_str(), &p, &fu, &a, &s); });
    fclose(f);
    EXPECT_NE(message.find("no-such-file.inc"), std::string::npos) << message;
}

TEST(InputDeck, RewriteErrorIsFatal) {
    const std::string path = Fixture("unbalanced.cir");
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    sCard *p, *fu, *a, *s;
    LogCapture capture;
    std::string message = Unwinds([&] { InputDeck(f, path.c_str(), &p, &fu, &a, &s); });
    fclose(f);
    EXPECT_NE(message, "");
}

TEST(GetTheseCards, StrayEndsIsReportedOnceAndCommentedOut) {
    sCard* deck = MakeDeck({"t", ".ends", ".param a=1", ".subckt s 1 2", ".param b=2", ".ends",
                            ".param c=3"});
    LogCapture capture;
    sCard* taken = GetTheseCards(deck, ".PAR");
    // Cards come off in reverse order, c=3 before a=1. The prefix .PAR matches in either case, and
    // b=2 stays because it lies inside the subcircuit.
    EXPECT_EQ(Texts(taken), (std::vector<std::string>{".param c=3", ".param a=1"}));
    // This second pass also shows why the log holds one message: the stray card now starts with an
    // asterisk and is read as a comment.
    EXPECT_EQ(GetTheseCards(deck, ".par"), nullptr);
    EXPECT_EQ(capture.Text(), "Stray \".ends\" card: .ends\n");
    EXPECT_EQ(Texts(deck), (std::vector<std::string>{"t", "*ends", ".subckt s 1 2",
                                                     ".param b=2", ".ends"}));
    DestroyDeck(deck);
    DestroyDeck(taken);

    sCard* title = MakeDeck({".param x=1"});
    EXPECT_EQ(GetTheseCards(title, ".par"), nullptr);  // the title is never taken
    DestroyDeck(title);
}

TEST(ConvertDotTemp, Forms) {
    struct Case {
        const char* in;
        const char* out;  // null: not converted
    } cases[] = {
        {".temp 25", ".option temp=25"},
        {".temp 0 25 50", ".step temp list 0  25 50"},
        {".temp=30", ".option temp=30"},
        {".temperature 40", ".option temp=40"},
        {".temp {t}", ".option temp={t}"},
        {".temp 10 -5", ".step temp list 10  -5"},
        {".temp", nullptr},
        {".tran 1m", nullptr},
        {".TEMP 25", nullptr},  // texts are lower case by now
    };
    // One value becomes an option and several become a step list, so 10 -5 is two temperatures and
    // not a subtraction. The result is heap text that the caller frees; free accepts the null of
    // an unconverted card.
    for (const Case& c : cases) {
        char* out = ConvertDotTemp(c.in);
        if (c.out)
            EXPECT_STREQ(out, c.out) << c.in;
        else
            EXPECT_EQ(out, nullptr) << c.in;
        free(out);
    }
    EXPECT_FALSE(IsDotTempDelimiter('\0'));
    EXPECT_TRUE(IsDotTempDelimiter('='));
    EXPECT_FALSE(IsDotTempDelimiter('5'));
}

TEST(DCtoSTEP, OnlyParameterAndModelSweepsBecomeSteps) {
    sCard* deck = MakeDeck({"t", ".dc param r 1k 10k 1k", ".dc lin npn q2n(bf) 50 150 10",
                            ".dc v1 0 5 0.1", ".dc dec param f 1 1k 10", ".dcop"});
    // Each converted card gets a new .op card right after it, so the deck grows by one card per
    // conversion. Source sweeps stay, and .dcop shows that the whole keyword must match. Passing
    // nextcard keeps the title out.
    SPICE_NS::DCtoSTEP(deck->nextcard);
    EXPECT_EQ(Texts(deck), (std::vector<std::string>{
                               "t", ".step param r 1k 10k 1k", ".op",
                               ".step lin npn q2n(bf) 50 150 10", ".op", ".dc v1 0 5 0.1",
                               ".step dec param f 1 1k 10", ".op", ".dcop"}));
    DestroyDeck(deck);
}

TEST(FindTemp, Table) {
    struct Case {
        std::vector<const char*> cards;
        double temp;
    } cases[] = {
        {{"t", ".options tnom=50 temp=75"}, 75.0},
        {{"t", ".option temp=30"}, 30.0},
        {{"t", "  .opt temp = -12.5"}, -12.5},
        {{"t", ".option temp={t}"}, 27.0},  // not substituted yet
        {{"t", ".option temp={-3}", ".option temp=5"}, -3.0},
        {{"t", "r1 a b temp=5", ".tran 1m"}, 27.0},
        {{".options temp=99"}, 27.0},  // the title is not searched
    };
    for (const Case& c : cases) {
        sCard* deck = MakeDeck(c.cards);
        // 27 is the result when no usable value is found. The first usable one wins: {-3} is a
        // plain number in braces and beats the later 5, while {t} cannot be read as a number.
        EXPECT_DOUBLE_EQ(FindTemp(deck), c.temp) << c.cards.back();
        DestroyDeck(deck);
    }
}

TEST(FindSoftStart, SetsTheFactorFromTheFirstCard) {
    sCard* deck = MakeDeck({"t", ".softstart 2.5m", ".softstart 7"});
    SPICE_NS::SoftStartFactor = 1.0;
    // The m suffix scales by 1e-3, and the second card with 7 is ignored.
    SPICE_NS::FindSoftStart(deck->nextcard);
    EXPECT_DOUBLE_EQ(SPICE_NS::SoftStartFactor, 2.5e-3);
    sCard* none = MakeDeck({"t", "r1 a b 1"});
    SPICE_NS::FindSoftStart(none->nextcard);
    // Without a .softstart card the factor keeps its earlier value; it is not set back to a
    // default.
    EXPECT_DOUBLE_EQ(SPICE_NS::SoftStartFactor, 2.5e-3);
    SPICE_NS::SoftStartFactor = 1.0;
    DestroyDeck(deck);
    DestroyDeck(none);
}

TEST(DeckCleanup, LibraryTopLevelAndCommentsGo) {
    sCard* deck = MakeDeck({"t", "r1 a b 1k", "*c1", "*c2", ".param x=1", "r9 x y 1",
                            ".model dd d", ".subckt s a b", "r1 a b 1", ".ends s", "*c3"});
    // Mark the cards from ".param x=1" on as library cards.
    sCard* c = deck;
    // Four steps from the title lead to the .param card at index 4.
    for (int i = 0; i < 4; ++i) c = c->nextcard;
    for (; c; c = c->nextcard) c->fromLib = 1;
    // Of the marked cards, .param and r9 go because they stand at the top level. The .model card
    // and everything from .subckt to .ends stay, and the unmarked r1 is not touched.
    RemoveLibGlobalScopeStuff(deck);
    StripComments(deck);
    EXPECT_EQ(Texts(deck), (std::vector<std::string>{"t", "r1 a b 1k", ".model dd d",
                                                     ".subckt s a b", "r1 a b 1", ".ends s"}));
    DestroyDeck(deck);
}

TEST(MutualInductance, SplitsIntoPairsInOrder) {
    sCard* deck = MakeDeck({"t", "k1 l1 l2 l3 0.98", "k2 la lb 1", "r1 a b 1"});
    deck->nextcard->linenum = 7;
    deck->nextcard->fromLib = 1;
    // A card with n inductors becomes n(n-1)/2 cards, one per pair: three give A0 to A2. A card
    // that already names just two stays as it is.
    ProcessMutualInductanceCards(deck);
    EXPECT_EQ(Texts(deck),
              (std::vector<std::string>{"t", "k1_A0 l1 l2  0.98", "k1_A1 l1 l3  0.98",
                                        "k1_A2 l2 l3  0.98", "k2 la lb 1", "r1 a b 1"}));
    // The loop stops at the k2 card. Every new card must carry the line number and library mark of
    // the card it came from, so that messages and the library cleanup still treat it correctly.
    for (sCard* c = deck->nextcard; c != deck->nextcard->nextcard->nextcard->nextcard;
         c = c->nextcard) {
        EXPECT_EQ(c->linenum, 7u);
        EXPECT_EQ(c->fromLib, 1);
        EXPECT_EQ(c->error, nullptr);
    }
    DestroyDeck(deck);

    sCard* four = MakeDeck({"t", "k1 l1 l2 l3 l4 1"});
    ProcessMutualInductanceCards(four);
    auto texts = Texts(four);
    // Four inductors make six pairs, plus the title. The size check is fatal because the indexing
    // below would otherwise run past the end.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[1], "k1_A0 l1 l2  1");
    EXPECT_EQ(texts[6], "k1_A5 l3 l4  1");
    DestroyDeck(four);

    sCard* bad = MakeDeck({"t", "k1 l1 1"});
    EXPECT_EQ(Unwinds([&] { ProcessMutualInductanceCards(bad); }),
              "Mutual Inductance card missing coupled inductor: k1 l1 1");
    DestroyDeck(bad);
}

TEST(OptionsText, WhiteSpaceAndMissingEqualSigns) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {".options reltol 1e-4 gmin 1e-12", ".options reltol=1e-4 gmin=1e-12"},
        {".options itl1 100", ".options itl1=100"},
        {".options noopiter 1", ".options noopiter 1"},  // a flag takes no value
        {".options abstol {x}", ".options abstol={x}"},
        {".options method gear", ".options method gear"},  // a string is left alone
    };
    for (const Case& c : cases) {
        // The text is edited in place, so it needs a writable copy. The blank before the value is
        // overwritten with the equal sign, which leaves the length unchanged.
        char* text = copy(c.in);
        SPICE_NS::SupplyMissingEqualSigns(text);
        EXPECT_STREQ(text, c.out) << c.in;
        free(text);
    }
    char text[] = "a = 1  b =  2\tc\t=3";
    PreConditionWhiteSpace(text);
    // Blanks and tabs around an equal sign go and other tabs become blanks, but the double blank
    // before b stays. The result never needs more room than the input here.
    EXPECT_STREQ(text, "a=1  b=2 c=3");
    // A sign is missing when what follows looks like a value, that is a number or a braced
    // expression. A word such as gear or an empty rest does not count.
    EXPECT_TRUE(MissingEqualSign("  -1"));
    EXPECT_TRUE(MissingEqualSign("{x}"));
    EXPECT_FALSE(MissingEqualSign("gear"));
    EXPECT_FALSE(MissingEqualSign(""));
}

TEST(Listing, PalatableCardForms) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"r1 n1\xab:in\xbb ( n2 )  1k", "r1 n1 (n2) 1k"},
        {"r1 a\xab" "x\xab" "y\xbb" "z\xbb b \xbb 1", "r1 a b 1"},  // nested spans, stray close
        {"c1 a b c = 1p", "c1 a b c=1p"},
        {"b1 a b v = v(x)\t\t* 2", "b1 a b v=v(x)\t* 2"},
    };
    // Text between the bytes 0xab and 0xbb is dropped with its marks, counting nested spans: in
    // the second case the depth goes 1, 2, 1, 0. A closing mark at depth 0 is dropped alone. Of a
    // run of white space only the first character stays, hence the single tab in the last case.
    for (const Case& c : cases) EXPECT_STREQ(PalatableCard(c.in), c.out) << c.in;
}

TEST(Listing, InpListLayout) {
    sCard* deck = MakeDeck({"Title", "r1 a  b ( 1k )", ".param x=1", ".FUNC f(x) {x}",
                            ",model dd d", ".model dq npn", ".ends", ".end", "v1 a 0 1"});
    sCard* errorCard = deck->nextcard;
    errorCard->error = copy("bad value\n");
    // Eight steps from the title reach the v1 card.
    deck->nextcard->nextcard->nextcard->nextcard->nextcard->nextcard->nextcard->nextcard->error =
        copy("no such node");
    // Errors follow their card on the same line, with or without a newline of their own. The
    // .param, .FUNC, comma-marked and .end cards are left out, while .ends must survive although
    // it begins with .end.
    const std::string expected =
        "Title\nr1 a b (1k);--> bad value\n.model dq npn\n.ends\nv1 a 0 1;--> no such node\n";

    FILE* f = tmpfile();
    inp_list(f, deck);
    fflush(f);
    rewind(f);
    std::string written;
    for (int ch; (ch = fgetc(f)) != EOF;) written += char(ch);
    fclose(f);
    EXPECT_EQ(written, expected);

    LogCapture capture;
    // A null stream sends the same listing to the log. The equal result also shows that the first
    // listing left the deck unchanged.
    inp_list(nullptr, deck);
    EXPECT_EQ(capture.Text(), expected);
    DestroyDeck(deck);
}
