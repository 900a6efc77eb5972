/*
 * Checks how the output requests and node aliases of a deck become global lists, and the string
 * helpers for signal names. Commands puts card texts into ft_curckt, where ft_dotsaves and
 * ft_dotwaves find them without arguments; the tests then read the results through Saves, Vetoes
 * or the WaveFile array. As these lists outlive a test, the destructor of Commands empties the
 * save and wave lists before the next case. Alias cards are passed to their parser directly. Input
 * that must be refused is run inside Unwinds, which gives back the message to compare.
 */
#include "spice/precision.h"

#include <gtest/gtest.h>

#include "decktest_util.h"
#include "spice/fte/save.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/spice/runstate.h"

using namespace decktest;
using namespace SPICE_NS;

namespace {

// Builds a doubly linked list in the order of the texts, or nullptr for none. The last wl_next is
// never set here, so the end of the list relies on tmalloc giving zeroed memory. The caller takes
// over the list.
sWordlist* Words(const std::vector<const char*>& texts) {
    sWordlist* head = nullptr;
    sWordlist* last = nullptr;
    for (const char* t : texts) {
        sWordlist* w = static_cast<sWordlist*>(tmalloc(sizeof(sWordlist)));
        w->wl_word = copy(t);
        w->wl_prev = last;
        (last ? last->wl_next : head) = w;
        last = w;
    }
    return head;
}

// A current circuit that holds only the given commands.
struct Commands {
    explicit Commands(const std::vector<const char*>& texts) {
        FreeCurrentCircuit();
        ft_curckt = static_cast<sCurrentCircuit*>(tmalloc(sizeof(sCurrentCircuit)));
        ft_curckt->ci_commands = Words(texts);
    }
    ~Commands() {
        FreeCurrentCircuit();
        DestroySaves();
        DestroyOutWaveRequests();
    }
};

// Only the array is freed, not the names in it, which still belong to the save list. With no
// requests n is 0 and list stays null, which both the copy and free accept.
std::vector<std::string> Saves() {
    char** list = nullptr;
    int n = ft_getSaves(&list);
    std::vector<std::string> out(list, list + n);
    free(list);
    return out;
}

std::vector<std::string> Vetoes() {
    char** list = nullptr;
    int n = ft_getSaveVetos(&list);
    std::vector<std::string> out(list, list + n);
    free(list);
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(SaveRequests, GatheredFromTheOutputCommands) {
    // Voltages lose their v() and come before currents, x#branch becomes i(x), and numbers in
    // names sort by value, so out2 precedes out10. A leading ^ makes a veto. The .tran and .four
    // cards add nothing, so n9 is absent.
    struct Case {
        std::vector<const char*> commands;
        Names saves;
        Names vetoes;
    } cases[] = {
        {{".save v(out) i(r1) out"}, {"out", "i(r1)"}, {}},
        {{".save v(a,b)"}, {"a", "b"}, {}},
        {{".save v( a , b , c )"}, {"a", "b", "c"}, {}},
        {{".probe x#branch v(y)"}, {"y", "i(x)"}, {}},
        {{".save out10 out2 out1"}, {"out1", "out2", "out10"}, {}},
        {{".save ^n1 n2", ".probe [n3] (n4)", ".tran 1m", ".four 1k v(n9)"},
         {"n2", "n3", "n4"},
         {"n1"}},
        {{".tran 1m"}, {}, {}},
    };
    for (const Case& c : cases) {
        Commands commands(c.commands);
        ft_dotsaves();
        EXPECT_EQ(Saves(), c.saves) << c.commands[0];
        EXPECT_EQ(Vetoes(), c.vetoes) << c.commands[0];
    }
}

TEST(SaveRequests, ComSaveUnquotesAndDestroyEmpties) {
    // Words given directly lose their quotes but keep v(), unlike those of a .save card. The list
    // is freed before the results are read, so the requests must hold their own copies.
    sWordlist* words = Words({"\"v(a)\"", "^b"});
    com_save(words);
    wl_free(words);
    EXPECT_EQ(Saves(), (Names{"v(a)"}));
    EXPECT_EQ(Vetoes(), (Names{"b"}));
    DestroySaves();
    char** list = nullptr;
    EXPECT_EQ(ft_getSaves(&list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST(SaveNames, OrderAndForms) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"out2", "out10", -1}, {"out1", "out10", -1}, {"out10", "out10", 0},
        {"zeta", "i(a)", -1},  {"i(a)", "a", 1},      {"x#branch", "I(x)", 0},
        {"a9b", "a10a", -1},   {"abc", "abd", -1},    {"out01", "out1", -1},
        {"n123456789012345678901234567890", "n99", 1},
    };
    for (const Case& c : cases) {
        int r = saveCmp(c.a, c.b);
        // Only the sign of the result counts: -7 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // Only a #branch at the very end is converted, and an earlier # stays part of the name.
    EXPECT_STREQ(FromPoundBranch("l1#branch"), "I(l1)");
    EXPECT_STREQ(FromPoundBranch("a#b#branch"), "I(a#b)");
    EXPECT_STREQ(FromPoundBranch("n#branchx"), "n#branchx");
    EXPECT_TRUE(isCurrent("I(r1)"));
    EXPECT_TRUE(isCurrent("v1#branch"));
    EXPECT_FALSE(isCurrent("in"));

    // A writable array, as the text is changed in place. Blanks inside brackets go; those outside
    // stay, even the double one before y.
    char text[] = "v( a , b ) [ x ]  y";
    TuckWhiteSpace(text);
    EXPECT_STREQ(text, "v(a,b) [x]  y");

    // GetString skips leading blanks, moves p just past the string and its closing quote, and
    // returns a buffer that the caller frees.
    const char* p = "  \"my file.wav\" rest";
    char* s = GetString(&p);
    EXPECT_STREQ(s, "my file.wav");
    EXPECT_STREQ(p, " rest");
    free(s);
    s = GetString(&p);
    EXPECT_STREQ(s, "rest");
    free(s);
}

TEST(WaveRequests, ParsedIntoRecords) {
    Commands commands({".wave \"out file.wav\" 16 44.1k v(a) i(r1)", ".wav b.wav 8 8k [ n2 ]"});
    ft_dotwaves();
    ASSERT_EQ(NwaveFiles, 2);
    // The suffix is applied, so 44.1k is 44100, and there is one channel for each trace. The trace
    // list ends with a null pointer. Parsing opens no output, so stream is still null.
    const sWaveFile& w = WaveFile[0];
    EXPECT_STREQ(w.fileName, "out file.wav");
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.sampleRate, 44100u);
    EXPECT_EQ(w.channels, 2);
    EXPECT_STREQ(w.traces[0], "a");
    EXPECT_STREQ(w.traces[1], "i(r1)");
    EXPECT_EQ(w.traces[2], nullptr);
    EXPECT_DOUBLE_EQ(w.samplePeriod, 1.0 / 44100.0);
    EXPECT_EQ(w.stream, nullptr);
    EXPECT_EQ(w.channel, nullptr);
    EXPECT_STREQ(WaveFile[1].traces[0], "n2");
    EXPECT_EQ(WaveFile[1].sampleRate, 8000u);
    EXPECT_EQ(WaveFile[2].fileName, nullptr);  // the spare record
    // The destructor of Commands calls this again, so it must also work on an empty list.
    DestroyOutWaveRequests();
    EXPECT_EQ(NwaveFiles, 0);
    EXPECT_EQ(WaveFile, nullptr);
}

TEST(WaveRequests, SyntaxErrorsEndTheRun) {
    struct Case {
        const char* command;
        const char* message;
    } cases[] = {
        {".wave", "Bad .wave syntax: Expected filename after: \".wave\""},
        {".wave x.wav", "Bad .wave syntax: Expected number of bits after filename in: "
                        "\".wave x.wav\""},
        {".wave x.wav 0 1k a", "Number of bits in a .wave statement must from 1 to 32: 0"},
        {".wave x.wav 33 1k a", "Number of bits in a .wave statement must from 1 to 32: 33"},
        {".wave x.wav 65537 1k a",
         "Number of bits in a .wave statement must from 1 to 32: 65537"},
        {".wave x.wav 16 0 a", "Invalid sample rate specified in .wave statement: 0"},
        {".wave x.wav 16 -8k a", "Invalid sample rate specified in .wave statement: -8k"},
        {".wave x.wav 16 1k", "No traces listed in .wave statement:\n   .wave x.wav 16 1k"},
    };
    for (const Case& c : cases) {
        Commands commands({c.command});
        EXPECT_EQ(Unwinds([] { ft_dotwaves(); }), c.message);
        // A refused command must not leave a counted record behind.
        EXPECT_EQ(NwaveFiles, 0);
    }
}

TEST(NetAliases, ChainsCyclesAndGround) {
    sCard* deck = MakeDeck({".nodealias a=b", ".nodealias b c  x = y"});
    ParseNetAliasCards(deck);
    ASSERT_EQ(NnetAliases, 3);
    // The lookup follows a to b to c. In marked, only the part before the \xab mark is looked up,
    // while ab merely begins with a known name and is no match. A name without an alias comes back
    // as the same pointer.
    char a[] = "a", x[] = "x", q[] = "q", marked[] = "a\xabinner\xbb", ab[] = "ab";
    EXPECT_STREQ(LookUpNetName(a), "c");
    EXPECT_STREQ(LookUpNetName(x), "y");
    EXPECT_EQ(LookUpNetName(q), q);
    EXPECT_STREQ(LookUpNetName(marked), "c");
    EXPECT_EQ(LookUpNetName(ab), ab);
    DestroyDeck(deck);

    // Parsing accepts the cycle; it is the lookup, going from a to b and back to a, that ends the
    // run.
    sCard* cycle = MakeDeck({".nodealias a=b b=a"});
    ParseNetAliasCards(cycle);
    EXPECT_EQ(Unwinds([&] { LookUpNetName(a); }), "Recursive .netalias situation detected.");
    DestroyDeck(cycle);

    // A name given twice takes its first alias, and a re-read deck forgets the old aliases.
    sCard* twice = MakeDeck({".nodealias x=p", ".nodealias x=q"});
    ParseNetAliasCards(twice);
    EXPECT_STREQ(LookUpNetName(x), "p");
    EXPECT_EQ(LookUpNetName(a), a);
    DestroyDeck(twice);

    struct Case {
        const char* card;
        const char* message;
    } ground[] = {
        {".nodealias gnd=n1", "Attempt to rename global node \"GND\"\n"},
        {".nodealias n2=n3 0=n1", "Attempt to rename global node \"0\"\n"},
    };
    for (const Case& c : ground) {
        sCard* g = MakeDeck({c.card});
        EXPECT_EQ(Unwinds([&] { ParseNetAliasCards(g); }), c.message);
        DestroyDeck(g);
    }
    ClearNetAliases();
    EXPECT_EQ(NnetAliases, 0);
}
