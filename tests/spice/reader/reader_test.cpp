/*
 * Feeds small netlists to the deck reader and compares the cards that come back, or the error
 * text, with literal expectations. A test writes its netlist into the fixture's scratch directory,
 * and readPath runs inp_readall on it and turns the linked cards into plain vectors. The reader
 * also depends on process-wide state: the current directory, the three search directories,
 * ReadlineMaxLength, cp_out and whether a run is armed. A test that changes one of these has to
 * put it back, or leave it to TearDown, before the next reading. The tests near the end call the
 * model rewriting, status and path helpers directly.
 */
#include "spice/shared/reader/reader.h"

#include "spice/shared/log/spicelog.h"
#include "testpaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kFixtures = std::string(testpaths::Fixtures()) + "/reader";

struct ReadResult {
    std::string error;  // empty on success
    // The card's linenum and its text, in deck order.
    std::vector<std::pair<uint32_t, std::string>> cards;
    // Runs parallel to cards: entry i tells whether card i came from a library.
    std::vector<bool> fromLib;
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& c : cards) out.push_back(c.second);
        return out;
    }
};

// Owns what inp_readall hands back: the error text and each card with its line are released with
// free. Call it with no run armed, since an armed reader throws SpiceUnwind instead of returning
// the text, and the fclose below would be skipped. A failed reading must leave deck null, so error
// and cards are never both filled.
ReadResult readPath(const std::string& path) {
    ReadResult r;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return r;
    sCard* deck = nullptr;
    char* err = inp_readall(f, path.c_str(), &deck, false, nullptr, nullptr, true);
    std::fclose(f);
    if (err) {
        r.error = err;
        std::free(err);
        EXPECT_EQ(deck, nullptr);
    }
    for (sCard* c = deck; c;) {
        r.cards.emplace_back(c->linenum, c->line);
        r.fromLib.push_back(c->fromLib != 0);
        EXPECT_EQ(c->error, nullptr);
        // The link is read before the card that holds it is freed.
        sCard* next = c->nextcard;
        std::free(c->line);
        std::free(c);
        c = next;
    }
    return r;
}

// Scratch directory for netlists written by a test; search globals restored afterwards.
class ReaderTest : public ::testing::Test {
protected:
    std::string dir;
    // Taken when the fixture is constructed, before any test body can call chdir.
    std::filesystem::path startDir = std::filesystem::current_path();
    void SetUp() override {
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a literal.
        char tmpl[] = "/tmp/reader_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // Several tests move into the scratch directory. Going back before it is removed gives the
        // next fixture a current directory that still exists when it fills startDir.
        std::filesystem::current_path(startDir);
        std::filesystem::remove_all(dir);
        // The globals must hold null or malloc memory, which is why tests fill them with strdup.
        // They are set to null afterwards so that the next test neither searches a stale directory
        // nor frees it twice.
        std::free(TheNetlistDir);
        std::free(TheSpiceDir);
        std::free(TheLibDir);
        TheNetlistDir = TheSpiceDir = TheLibDir = nullptr;
    }
    // Writes the bytes as given, embedded zeros and carriage returns included, and replaces a file
    // of the same name. The temporary stream closes at the end of its statement, so the file is
    // complete when the path is returned.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Each call overwrites t.cir. Files written beside it can be included by plain name, because
    // the including file's directory is searched.
    ReadResult read(const std::string& text) { return readPath(write("t.cir", text)); }
};

using Cards = std::vector<std::string>;

// Per-line rules of the physical-line reader, then the conditioning of the deck.
struct LineCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* netlist;
    Cards expected;
};

// A continuation's plus sign turns into one blank and the rest is kept: "R1 a b" and "+ 1k" give
// two blanks before 1k, while "+0 0" gives one. Whether " * " starts a comment depends on the
// card: it cuts the L card but stays in the B card, in .param and inside braces. A title of ".end"
// is kept as a card and still ends the deck, so the R1 after it is gone. The literal with \x01 is
// split because the following b would otherwise be read as a hex digit.
const LineCase kLineCases[] = {
    {"EmptyFirstLineIsTitleStar", "\nR1 a b 1k\n", {"*", "R1 a b 1k"}},
    {"TabsAndBlankRunsFold", "t\nR1\ta   b\t\t 1k\n", {"t", "R1 a b 1k"}},
    {"InlineDollarComment", "t\nR1 a b 1k $ note\n", {"t", "R1 a b 1k"}},
    {"DollarAtEndOfLine", "t\nR1 a b 1k $\n", {"t", "R1 a b 1k"}},
    {"DollarBeforeDigitKept", "t\nR1 a b $5\n", {"t", "R1 a b $5"}},
    {"DollarAfterComma", "t\nR1 a b 1k,$ note\n", {"t", "R1 a b 1k,"}},
    {"SemicolonCuts", "t\nR1 a b 1k ; note\n", {"t", "R1 a b 1k"}},
    {"SemicolonLineVanishes", "t\n; all comment\nR1 a b 1\n", {"t", "R1 a b 1"}},
    {"HashAndDollarLinesAreComments", "t\n# x\n$ y\nR1 a b 1\n", {"t", "R1 a b 1"}},
    {"LeadingCommaIsDot", "t\n,tran 1m\n", {"t", ".tran 1m"}},
    {"TwoLeadingDots", "t\n..tran 1m\n", {"t", ".tran 1m"}},
    {"ControlCharactersBecomeBlanks", "t\nR1 a\x01" "b 1\n", {"t", "R1 a b 1"}},
    {"CarriageReturnsDropped", "t\r\nR1 a b 1k\r\n", {"t", "R1 a b 1k"}},
    {"BangPrefixIsACard", "t\n*!Corvena:   .tran 1m\n", {"t", ".tran 1m"}},
    {"BangPrefixIsCaseSensitive", "t\n*!corvena: .tran 1m\nR1 a b 1\n", {"t", "R1 a b 1"}},
    {"ContinuationAcrossComment", "t\nR1 a b\n* note\n+ 1k\n", {"t", "R1 a b  1k"}},
    {"ContinuationRun", "t\nV1 a 0 pwl\n+0 0\n+1m 1\nR1 a 0 1\n", {"t", "V1 a 0 pwl 0 0 1m 1", "R1 a 0 1"}},
    {"ContinuationJoinsTitle", "t\n+x\n", {"t x"}},
    {"BehavioralStarKept", "t\nB1 a 0 V=v(b) * 2\n", {"t", "B1 a 0 V=v(b) * 2"}},
    {"InductorStarCut", "t\nL1 a b 1u * note\n", {"t", "L1 a b 1u"}},
    {"StarInsideBracesKept", "t\n.tran {t * 2}\n", {"t", ".tran {t * 2}"}},
    {"StarWithoutBlankKept", "t\nL1 a b 2*3\n", {"t", "L1 a b 2*3"}},
    {"ParamStarKept", "t\n.param x=2 * 3\n", {"t", ".param x=2 * 3"}},
    {"SingleQuotesToBraces", "t\nE1 a 0 value='v(b)*2'\n", {"t", "E1 a 0 value={v(b)*2}"}},
    {"ModelParameterNames", "t\n.model q1 npn(bf=beta, is=1e-15 mfg=acme)\n",
     {"t", ".model q1 npn(bf={beta}, is=1e-15 mfg=acme)"}},
    {"EndInsideSubcircuitIsEnds", "t\n.subckt x a\nR1 a 0 1\n.end\nR2 a 0 1\n",
     {"t", ".subckt x a", "R1 a 0 1", ".ends", "R2 a 0 1"}},
    {"UnclosedSubcircuitClosed", "t\n.subckt x a\nR1 a 0 1\n", {"t", ".subckt x a", "R1 a 0 1", ".ends"}},
    {"NothingAfterEnd", "t\nR1 a 0 1\n.END\nR2 a 0 1\n", {"t", "R1 a 0 1"}},
    {"EndAsTitleKept", ".end\nR1 a 0 1\n", {".end"}},
    {"EndPrefixIsNotEnd", "t\n.endc\nR1 a 0 1\n", {"t", ".endc", "R1 a 0 1"}},
    {"FerretBecomesComment", "t\n.ferret http://x/y.lib\nR1 a 0 1\n", {"t", "R1 a 0 1"}},
    {"NoFinalLineFeed", "t\nR1 a b 1k", {"t", "R1 a b 1k"}},
    {"NoFinalLineFeedAfterCarriageReturn", "t\nR1 a b 1k\r", {"t", "R1 a b 1k"}},
    {"CarriageReturnAloneEndsNoLine", "t\nR1 a\rb 1\n", {"t", "R1 ab 1"}},
    {"BlanksFoldAcrossDroppedBytes", "t\nR1 \r \t a 0 1\n", {"t", "R1 a 0 1"}},
    {"OnlyLineFeeds", "\n\n\n", {"*"}},
};

// Built on ReaderTest so that each row of the table gets its own scratch directory.
class LineRules : public ReaderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRules, Cards) {
    const LineCase& c = GetParam();
    ReadResult r = read(c.netlist);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Reader, LineRules, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, EncodingsAndByteOrderMarks) {
    // ASCII stored as UTF-16LE reads as 8-bit text once the zero bytes are dropped.
    std::string utf16;
    // Appending a zero byte to each character is valid UTF-16LE for ASCII text only.
    for (char ch : std::string("title\r\nR1 a b 1k\r\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    EXPECT_EQ(readPath(write("u16.cir", "\xFF\xFE" + utf16)).texts(), (Cards{"title", "R1 a b 1k"}));
    // The explicit length carries the text past its embedded zero. The visible text is 13 bytes,
    // so 14 also takes in the literal's terminator: the file ends in a zero byte after the last
    // line feed, and that byte must not become a card.
    EXPECT_EQ(readPath(write("nul.cir", std::string("t\nR1 a b\0 1k\n", 14))).texts(),
              (Cards{"t", "R1 a b 1k"}));
    // A UTF-8 byte-order mark does not become part of the title; UTF-8 text passes unchanged.
    EXPECT_EQ(readPath(write("u8.cir", "\xEF\xBB\xBFtitle\nR1 \xC3\xA9 0 1\n")).texts(),
              (Cards{"title", "R1 \xC3\xA9 0 1"}));
}

// The file is read in blocks: a line, a continuation, a line end or a run of blanks that
// straddles the end of a block reads as it does anywhere else, and an included file read in
// the middle of its includer does not take the includer's bytes read ahead.
TEST_F(ReaderTest, LinesAcrossReadBlocks) {
    static const char kTail[] = "R1\ta  \0 \tb\r\n+ 1k\r\n\r\nR2 a 0 2";
    // Built from the array's size, since the tail contains a zero byte at which a plain C string
    // would end.
    const std::string tail(kTail, sizeof kTail - 1);
    const size_t block = size_t(1) << 16;
    // The title line and the comment fill pad bytes and a line feed follows, so the 28-byte tail
    // starts at offset pad + 1. That start moves from block - 39 to block + 5, which puts the
    // boundary before, after and between all bytes of the tail in turn, including inside "\r\n"
    // and just ahead of the plus sign.
    for (size_t pad = block - 40; pad <= block + 4; ++pad) {
        std::string text = "t\n*" + std::string(pad - 3, 'x') + "\n" + tail;
        ReadResult r = readPath(write("b.cir", text));
        EXPECT_EQ(r.error, "") << pad;
        EXPECT_EQ(r.texts(), (Cards{"t", "R1 a b  1k", "R2 a 0 2"})) << pad;
    }
    // One physical line of several blocks.
    std::string pwl = "V1 a 0 pwl";
    // The 40000 points make one line of about 429,000 bytes, more than six blocks. Each "\t 0u  1"
    // must fold to " 0u 1", wherever a block ends. The default ReadlineMaxLength has to stay above
    // this length.
    for (int i = 0; i < 40000; ++i) pwl += "\t " + std::to_string(i) + "u  1";
    std::string folded = "V1 a 0 pwl";
    for (int i = 0; i < 40000; ++i) folded += " " + std::to_string(i) + "u 1";
    ReadResult r = read("t\n" + pwl + "\r\nR1 a 0 1\n");
    EXPECT_EQ(r.texts(), (Cards{"t", folded, "R1 a 0 1"}));

    // The comment inside spans three blocks, and the last card has no line feed, so it must be
    // ended by the end of this file and not run on into the includer.
    write("inc.inc", "Ri1 1 0 1\n" + std::string(3 * block, '*') + "\nRi2 1 0 2");
    const std::string pad = "*" + std::string(block / 2, 'y') + "\n";
    // The .inc line sits about halfway through the first block, so the bytes after it have already
    // been read ahead when inc.inc is opened. R2 and R3 show that none of them are lost or taken
    // by the included file.
    r = read("t\n" + pad + ".inc " + dir + "/inc.inc\n" + pad + "R2 1 0 2\n" + pad + pad + "R3 1 0 3\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts(), (Cards{"t", "Ri1 1 0 1", "Ri2 1 0 2", "R2 1 0 2", "R3 1 0 3"}));
}

// Empty lines take no number, but comments and continuations do: t is 1, R1 is 2, R2 is 3, "* c"
// is 4, "+ 2" is 5, and so R3 is 6. A continued card keeps the number of its first line.
TEST_F(ReaderTest, LineNumbersCountCardsNotEmptyLines) {
    ReadResult r = read("t\n\nR1 a 0 1\n\n\nR2 a 0 1\n* c\n+ 2\nR3 a 0 1\n");
    ASSERT_EQ(r.cards.size(), 4u);
    EXPECT_EQ(r.cards[0].first, 1u);
    EXPECT_EQ(r.cards[1].first, 2u);
    EXPECT_EQ(r.cards[2].first, 3u);
    EXPECT_EQ(r.cards[3].first, 6u);
}

// Braces are checked in order and not just counted: "}1{" has one of each and still fails. The
// message for the unmatched quote shows the card with that quote already turned into a brace. A
// library that can't be opened gives a different text when an entry was asked for.
TEST_F(ReaderTest, MalformedCardsAreErrors) {
    struct {
        const char* netlist;
        const char* error;
    } cases[] = {
        {"t\nE1 a 0 value='v(b)\n",
         "Trouble converting to curly brace notation:\n Mismatched single quotes in\n  \"E1 a 0 value={v(b)\""},
        {"t\nL1 a b }1{\n", "Extra closing curly brace in\n  \"L1 a b }1{\""},
        {"t\n.ferret \"\"\n", "Missing file name to ferret in:\n  .ferret \"\""},
        {"t\n.lib 'x.lib typ\n", "Missing closing single quote in:\n  .lib 'x.lib typ"},
        {"t\n.include \"\"\n", "Missing library name in\n  .include \"\""},
        {"t\n.include nofile.inc\n", "Could not open include file \"nofile.inc\""},
        {"t\n.lib nofile.lib\n", "Could not open library file \"nofile.lib\""},
        {"t\n.lib 'nofile.lib' typ\n", "Could not open .lib file \"nofile.lib\" for entry \"typ\""},
    };
    for (auto& c : cases) {
        ReadResult r = read(c.netlist);
        EXPECT_EQ(r.error, c.error) << c.netlist;
        EXPECT_TRUE(r.cards.empty());
    }
}

// A bare .include disappears without taking a number, so R1 is card 2. An empty quoted name, by
// contrast, stops the reading with an error.
TEST_F(ReaderTest, EmptyIncludeNameIsDropped) {
    ReadResult r = read("t\n.include\nR1 a 0 1\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts(), (Cards{"t", "R1 a 0 1"}));
    EXPECT_EQ(r.cards[1].first, 2u);
}

TEST_F(ReaderTest, OverlongLineIsAnError) {
    // The limit is a global, so each block puts it back before its checks, where a failing ASSERT
    // could leave the test early.
    size_t saved = ReadlineMaxLength;
    ReadlineMaxLength = 100;
    std::string path = write("long.cir", "t\nR1 a 0 " + std::string(200, '1') + "\n");
    ReadResult r = readPath(path);
    ReadlineMaxLength = saved;
    EXPECT_EQ(r.error, "Line longer than 100 bytes in \"" + path + "\"");
    // Every byte before the line feed counts, a dropped carriage return too.
    ReadlineMaxLength = 100;
    // "R1 a 0 " is 7 bytes, and 93 digits bring the line to exactly 100, which is still accepted.
    // The carriage return in the next reading makes it 101.
    ReadResult atLimit = read("t\nR1 a 0 " + std::string(93, '1') + "\n");
    ReadResult past = read("t\nR1 a 0 " + std::string(93, '1') + "\r\n");
    ReadlineMaxLength = saved;
    EXPECT_EQ(atLimit.error, "");
    EXPECT_EQ(atLimit.texts(), (Cards{"t", "R1 a 0 " + std::string(93, '1')}));
    EXPECT_EQ(past.error, "Line longer than 100 bytes in \"" + dir + "/t.cir\"");
    // The limit is on one physical line; continuations may grow a card past it.
    ReadlineMaxLength = 100;
    std::string many = "t\nV1 a 0 pwl\n";
    // No physical line here is longer than 7 bytes, while the joined card grows to about 350.
    for (int i = 0; i < 50; ++i) many += "+ " + std::to_string(i) + "m 1\n";
    r = read(many);
    ReadlineMaxLength = saved;
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.cards.size(), 2u);
    EXPECT_GT(r.cards[1].second.size(), 200u);
}

TEST_F(ReaderTest, IncludeLooksInTheIncludingFilesDirectoryFirst) {
    // main.cir includes sub/a.lib, which includes b.lib: sub/b.lib wins over ./b.lib.
    ASSERT_EQ(chdir(kFixtures.c_str()), 0);
    // The current directory has a b.lib of its own, so a search that began there would give
    // "Rb_top 2 0 3k" in place of the Rb_sub card.
    ReadResult r = readPath(kFixtures + "/main.cir");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts(), (Cards{"include search", "Ra 1 0 1k", "Rb_sub 2 0 2k"}));
    // Included cards are numbered on from the including deck, in sequence.
    ASSERT_EQ(r.cards.size(), 3u);
    EXPECT_LT(r.cards[0].first, r.cards[1].first);
    EXPECT_LT(r.cards[1].first, r.cards[2].first);
}

// Covers both .inc and .loadbias, which splice their files in at the place of the statement.
// Numbers need only rise strictly; the skipped comment may leave a gap.
TEST_F(ReaderTest, IncludedCardsContinueTheNumbering) {
    write("inc.inc", "Ri1 1 0 1\n* skip\nRi2 1 0 2\n");
    write("op.bias", ".nodeset v(1)=2\n");
    ReadResult r = read("t\nR1 1 0 1\n.inc " + dir + "/inc.inc\nR2 1 0 2\n.loadbias " + dir + "/op.bias\n");
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.texts(), (Cards{"t", "R1 1 0 1", "Ri1 1 0 1", "Ri2 1 0 2", "R2 1 0 2", ".nodeset v(1)=2"}));
    for (size_t i = 1; i < r.cards.size(); ++i) EXPECT_GT(r.cards[i].first, r.cards[i - 1].first);
}

TEST_F(ReaderTest, SearchOrderOfDirectories) {
    TheSpiceDir = strdup((kFixtures + "/spicedir").c_str());
    TheLibDir = strdup((kFixtures + "/libdir").c_str());
    // With the scratch directory as current directory, the fixture files can be reached only
    // through the search globals.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // .include searches the subcircuit directory but not the component directory.
    EXPECT_EQ(read("t\n.include only_spice.sub\n").texts(), (Cards{"t", "Rspice 1 0 1"}));
    EXPECT_EQ(read("t\n.include only_lib.cmp\n").error, "Could not open include file \"only_lib.cmp\"");
    // .lib also searches the component directory, ahead of the subcircuit directory.
    EXPECT_EQ(read("t\n.lib only_lib.cmp\n").texts(), (Cards{"t", "Rlib 1 0 1"}));
    EXPECT_EQ(read("t\n.lib both.sub\n").texts(), (Cards{"t", "Rlib_first 1 0 1"}));
    EXPECT_EQ(read("t\n.include both.sub\n").texts(), (Cards{"t", "Rspice_shadow 1 0 1"}));
    // A plain include inside a library file searches like a library and marks its cards.
    write("wrap.lib", ".include only_lib.cmp\n");
    ReadResult wrapped = read("t\n.lib wrap.lib\n");
    EXPECT_EQ(wrapped.texts(), (Cards{"t", "Rlib 1 0 1"}));
    // The title comes from the netlist itself and is unmarked, while the card reached through
    // wrap.lib carries the mark although a plain .include brought it in.
    EXPECT_EQ(wrapped.fromLib, (std::vector<bool>{false, true}));
    // The netlist directory comes after the library directories; "./" looks there first.
    TheNetlistDir = strdup(kFixtures.c_str());
    EXPECT_EQ(read("t\n.include b.lib\n").texts(), (Cards{"t", "Rb_top 2 0 3k"}));
    // This rival lies both in the current directory and beside t.cir, yet "./b.lib" must still
    // find the one in TheNetlistDir. Once that global is cleared, the rival is found.
    write("b.lib", "Rcwd 1 0 1\n");
    EXPECT_EQ(read("t\n.include ./b.lib\n").texts(), (Cards{"t", "Rb_top 2 0 3k"}));
    std::free(TheNetlistDir);
    // Needed because TearDown frees the pointer again.
    TheNetlistDir = nullptr;
    EXPECT_EQ(read("t\n.include ./b.lib\n").texts(), (Cards{"t", "Rcwd 1 0 1"}));
    // file: prefixes, backslashes as separators, quotes around the name.
    EXPECT_EQ(read("t\n.include \"file://" + kFixtures + "/b.lib\"\n").texts(),
              (Cards{"t", "Rb_top 2 0 3k"}));
    EXPECT_EQ(read("t\n.include '" + kFixtures + "\\sub\\b.lib'\n").texts(),
              (Cards{"t", "Rb_sub 2 0 2k"}));
    // Nothing is downloaded.
    EXPECT_EQ(read("t\n.include http://example.invalid/x.lib\n").error,
              "Could not open include file \"http://example.invalid/x.lib\"");
}

// The current directory is the scratch directory, so a shell that ran one of these names would
// create "ran" exactly where the check looks. The expected messages also show that an unquoted
// .include name runs to the end of the line, blanks included.
TEST_F(ReaderTest, IncludeNamesAreNeverRunAsCommands) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (std::string name : {"|touch ran", "$(touch ran)", "`touch ran`", "x && touch ran"}) {
        ReadResult r = read("t\n.include " + name + "\n");
        EXPECT_EQ(r.error, "Could not open include file \"" + name + "\"");
        EXPECT_FALSE(std::filesystem::exists(dir + "/ran")) << name;
    }
}

TEST_F(ReaderTest, HomeDirectoryInIncludePath) {
    const char* oldHome = std::getenv("HOME");
    // Copied, because setenv may invalidate the pointer getenv returned.
    std::string saved = oldHome ? oldHome : "";
    setenv("HOME", kFixtures.c_str(), 1);
    ReadResult r = read("t\n.include ~/sub/b.lib\n");
    // Restored before the checks. A HOME that was unset is removed again and not left as an empty
    // string.
    if (oldHome) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts(), (Cards{"t", "Rb_sub 2 0 2k"}));
}

// Covers both spellings, $NAME and ${NAME}, the second inside quotes and followed by a library
// entry.
TEST_F(ReaderTest, EnvironmentVariablesInIncludePath) {
    setenv("CORVENA_READER_FIXTURES", kFixtures.c_str(), 1);
    EXPECT_EQ(read("t\n.include $CORVENA_READER_FIXTURES/sub/b.lib\n").texts(), (Cards{"t", "Rb_sub 2 0 2k"}));
    EXPECT_EQ(read("t\n.lib '${CORVENA_READER_FIXTURES}/models.lib' fast\n").texts(),
              (Cards{"t", "Rfast 1 0 2k"}));
    unsetenv("CORVENA_READER_FIXTURES");
}

// The log lines of the reader, and its fatal errors while a run is armed.
TEST_F(ReaderTest, LogAndFatalErrors) {
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    cp_out = log;
    // Two subcircuits are left open. Each gets its own .ends card, innermost first, but the log
    // reports the file just once. The nameless .include is logged and dropped without an error.
    std::string path = write("open.cir", "t\n.subckt a 1\n.subckt b 2\n.include\n");
    ReadResult r = readPath(path);
    // Detached before the log is closed, so later readings don't write to a closed stream.
    cp_out = nullptr;
    EXPECT_EQ(r.texts(), (Cards{"t", ".subckt a 1", ".subckt b 2", ".ends", ".ends"}));
    std::rewind(log);
    std::string text;
    for (int c; (c = std::fgetc(log)) != EOF;) text += char(c);
    std::fclose(log);
    EXPECT_EQ(text, "Error: .include filename missing\nMissing \".ends\" statement in file \"" + path + "\"\n");

    // The same card as in MalformedCardsAreErrors: with a run armed its error is thrown, and the
    // text is left in SpiceErrMessage instead of being returned.
    ArmJmpBuf();
    std::string bad = write("bad.cir", "t\nL1 a b }1{\n");
    FILE* f = std::fopen(bad.c_str(), "rb");
    sCard* deck = nullptr;
    EXPECT_THROW(inp_readall(f, bad.c_str(), &deck, false, nullptr, nullptr, true), SpiceUnwind);
    // Disarmed before the next reading, since read expects errors as return values.
    ClearJmpBuf();
    // The reader doesn't close the caller's stream, even when it throws.
    std::fclose(f);
    EXPECT_STREQ(SpiceErrMessage, "Extra closing curly brace in\n  \"L1 a b }1{\"");
    EXPECT_EQ(deck, nullptr);
    // The phase is reset although the throw came in the middle of a reading; otherwise the status
    // text would stay on that phase.
    EXPECT_EQ(DeckReadState, 0);
    // The next reading starts clean.
    EXPECT_EQ(read("\nR1 a 0 1\n").texts(), (Cards{"*", "R1 a 0 1"}));
}

TEST_F(ReaderTest, LibraryEntries) {
    ASSERT_EQ(chdir(kFixtures.c_str()), 0);
    // The entry is written "typ" in the library, so names match without regard to case. The
    // entry's cards take the place of the .lib statement, and its header and .endl don't appear in
    // the deck.
    ReadResult r = read("t\n.lib 'models.lib' TYP\nR1 1 0 1\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.texts(), (Cards{"t", "Rtyp 1 0 1k", ".model dtyp d is=1e-14", "R1 1 0 1"}));
    ASSERT_EQ(r.fromLib.size(), 4u);
    EXPECT_EQ(r.fromLib, (std::vector<bool>{false, true, true, false}));
    // The usual unquoted form of a library entry.
    EXPECT_EQ(read("t\n.lib models.lib fast\n").texts(), (Cards{"t", "Rfast 1 0 2k"}));
    EXPECT_EQ(read("t\n.lib \"models.lib\" fast\n").texts(), (Cards{"t", "Rfast 1 0 2k"}));
    // Without an entry the whole library is read (the entry headers are then includes of
    // files named typ and fast, which do not exist).
    EXPECT_EQ(read("t\n.lib 'models.lib'\n").error, "Could not open library file \"typ\"");
    r = read("t\n.lib 'nested.lib' typ\n");
    // A .lib with a single word inside an entry counts as another entry's header. The offending
    // line is quoted with its line feed, hence the trailing one here.
    EXPECT_EQ(r.error, "Can't nest library entries:\n  .lib fast\n");
}

// A value is wrapped when it is a name. Numbers, including those starting with a sign or a point,
// values already in braces, and the words given to type and mfg stay bare. A blank after the equal
// sign is lost in the rewrite: "bf = beta" becomes "bf ={beta}". Null means there was nothing to
// wrap, and any other result belongs to the caller.
TEST(ReaderModels, ParameterNamesAreBraceWrapped) {
    struct {
        const char* in;
        const char* out;  // null: unchanged
    } cases[] = {
        {".model q npn bf=beta", ".model q npn bf={beta}"},
        {".model q npn bf = beta is=1e-15", ".model q npn bf ={beta} is=1e-15"},
        {".model q npn(type=pnp mfg=\"x\")", nullptr},
        {".model q npn(bf={beta} vaf=-2 is=.1 xti=+3)", nullptr},
        {".model q npn(bf=beta,vaf=v2)", ".model q npn(bf={beta},vaf={v2})"},
        {".model q npn bf=", nullptr},
        {".model q npn", nullptr},
    };
    for (auto& c : cases) {
        char* out = XlateModelStatement(c.in);
        if (c.out) {
            ASSERT_NE(out, nullptr) << c.in;
            EXPECT_STREQ(out, c.out);
        } else {
            // The message guards against null because streaming a null char pointer is undefined.
            EXPECT_EQ(out, nullptr) << c.in << " -> " << (out ? out : "");
        }
        std::free(out);
    }
}

TEST_F(ReaderTest, SelfIncludeIsAnErrorNotARecursion) {
    ASSERT_EQ(chdir(kFixtures.c_str()), 0);
    ReadResult r = read("t\n.include self.inc\n");
    EXPECT_NE(r.error.find("self.inc"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("includes itself"), std::string::npos) << r.error;
    // A chain that never repeats a file is bounded by depth.
    for (int i = 0; i <= kMaxIncludeDepth + 1; ++i)
        write("d" + std::to_string(i) + ".inc", ".include d" + std::to_string(i + 1) + ".inc\n");
    // The loop wrote d0 up to d(kMaxIncludeDepth + 1), so the depth limit must be hit before the
    // chain reaches a name with no file, which would give "Could not open" instead. Each link is
    // found beside its includer, although the current directory is elsewhere.
    r = readPath(write("deep.cir", "t\n.include " + dir + "/d0.inc\n"));
    EXPECT_NE(r.error.find("nested more than"), std::string::npos) << r.error;
}

TEST_F(ReaderTest, LibraryMayIncludeItselfForAnotherEntry) {
    // Inside entry a, the .lib names both a file and an entry, so it is an include and not a
    // nested header. The same file may be open twice as long as the entry differs.
    write("self.lib", ".lib a\nRa 1 0 1\n.lib 'self.lib' b\n.endl\n.lib b\nRb 1 0 2\n.endl\n");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(read("t\n.lib 'self.lib' a\n").texts(), (Cards{"t", "Ra 1 0 1", "Rb 1 0 2"}));
}

TEST_F(ReaderTest, StatusTextsByPhase) {
    const char* texts[] = {"busy...", "Making logical lines...", "Removing Comments...",
                           "Translating single quoted syntax...", "Finding inline comments...",
                           "Finding model parameterizations..."};
    for (int i = 0; i < 6; ++i) {
        DeckReadState = i;
        EXPECT_STREQ(readingStatusBar2(), texts[i]);
    }
    // The phase is global and would outlast this test.
    DeckReadState = 0;
}

// The directory keeps its trailing separator, whether slash or backslash, and is "." when the path
// has none. A path that ends in a separator has no file part: basename returns it whole, and
// dirname gives the part above it, "sub/" for "sub/dir/".
TEST(ReaderPaths, BasenameAndDirname) {
    struct {
        const char* path;
        const char* base;
        const char* dir;
    } cases[] = {
        {"/a/b/c.lib", "c.lib", "/a/b/"}, {"c.lib", "c.lib", "."},     {"sub\\c.lib", "c.lib", "sub\\"},
        {"/c.lib", "c.lib", "/"},         {"sub/dir/", "sub/dir/", "sub/"}, {"", "", "."},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(netlist::basename(c.path), c.base) << c.path;
        EXPECT_STREQ(netlist::dirname(c.path), c.dir) << c.path;
    }
    std::string huge(2000, 'a');
    huge += "/x";
    // A directory part of 2001 bytes is too long and gives ".", not a shortened path that could
    // name some other place.
    EXPECT_STREQ(netlist::dirname(huge.c_str()), ".");
}

TEST(ReaderPaths, OverlongSearchPathIsNotOpened) {
    std::string longDir(1100, 'd');
    // An overlong directory is likewise refused with null instead of being cut.
    EXPECT_EQ(inp_pathopen("x.lib", false, longDir.c_str()), nullptr);
}

}  // namespace
