// The text model databases: logical lines, records, the lazily loaded services with their
// polarity filter, duplicate removal and the merge of a release into the user's database.
#include "cmpdb/modeldb.h"

#include "foundation/dstring.h"
#include "foundation/lineread.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a fresh temporary directory for one test: the destructor removes it with its contents, so a
// path from Write is good only while the Folder lives. Keep one object per directory, since a copy
// would delete the same directory when it goes.
struct Folder {
    fs::path dir;
    Folder() {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string and
        // not a literal.
        std::string t = (fs::temp_directory_path() / "modeldbXXXXXX").string();
        dir = mkdtemp(t.data());
    }
    ~Folder() { fs::remove_all(dir); }
    // Binary mode keeps bytes such as "\r\n" exactly as the test spells them. The temporary stream
    // closes at the end of its statement, so the text is on disk before the path is returned.
    std::string Write(const char* name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Drains GetSpiceLine over a file holding the text, copying each result into a string so that
// nothing depends on the reader's pointer after the next call.
std::vector<std::string> LogicalLines(const std::string& text) {
    Folder folder;
    const std::string path = folder.Write("lines.txt", text);
    FILE* f = fopen(path.c_str(), "rb");
    std::vector<std::string> lines;
    while (const char* line = GetSpiceLine(f)) lines.push_back(line);
    fclose(f);
    // The reader keeps state between calls; a null file resets it, so the next file starts afresh.
    GetSpiceLine(nullptr);
    return lines;
}

// The path goes into a fixed array inside the service, and the strict comparison leaves room for
// the terminating null. ASSERT_LT needs a function returning void, and its failure leaves only
// this helper, not the calling test.
template <class Serv>
void PointAt(Serv& serv, const std::string& path) {
    ASSERT_LT(path.size(), sizeof serv.path);
    strcpy(serv.path, path.c_str());
}

// Releases a list that the caller owns: the records with delete, the array itself with free. The
// array has to be freed even when n is 0, and the caller's pointer is stale afterwards.
template <class Rec>
void FreeCopies(Rec** copies, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) delete copies[i];
    free(copies);
}

}  // namespace

TEST(ModelDb, LogicalLinesJoinContinuationsAndSkipComments) {
    const auto lines = LogicalLines(
        "* a comment line\n"
        "  ; another, even with .model in it\n"
        "\n"
        ".model Q1\tNPN(IS = 1e-14 ; the saturation current\n"
        "+BF=200 ; continued\n"
        "+  VAF=100) ; the last comment stays\n"
        ".MODEL D1 D\r\n");
    ASSERT_EQ(lines.size(), 2u);
    // The comment of each continued line goes; a blank joins each continuation unless it
    // brings one; the blanks around '=' are removed and runs of blanks collapse.
    EXPECT_EQ(lines[0], ".model Q1 NPN(IS=1e-14 BF=200 VAF=100) ; the last comment stays");
    // The carriage return goes with the line end, while the keyword keeps the case it was written
    // in.
    EXPECT_EQ(lines[1], ".MODEL D1 D");
    // The result points just past the '+', with blanks before it allowed; a line that does not
    // continue gives null.
    EXPECT_EQ(IsContinuation("  +x"), std::string("x"));
    EXPECT_EQ(IsContinuation("x+"), nullptr);
    EXPECT_EQ(IsContinuation(nullptr), nullptr);
}

// The logical lines by the rule as it is written: before each continuation the whole line so
// far loses its in-line comment.
std::vector<std::string> RuleLines(const std::string& text) {
    Folder folder;
    const std::string path = folder.Write("rule.txt", text);
    FILE* f = fopen(path.c_str(), "rb");
    std::vector<std::string> physical;
    while (const char* line = ReadLineNoCRLF(f)) physical.push_back(line);
    ReadLineNoCRLF(nullptr);
    fclose(f);
    std::vector<std::string> lines;
    // A logical line starts at any non-empty physical line, even one beginning with '+' when
    // nothing precedes it, because the first line is taken without asking IsContinuation. The
    // inner loop then takes continuations until one fails the test, and i is left on the line that
    // starts the next round.
    for (size_t i = 0; i < physical.size();) {
        if (physical[i].empty()) {
            ++i;
            continue;
        }
        DString line;
        line.Set(physical[i++].c_str());
        for (; i < physical.size(); ++i) {
            const char* rest = IsContinuation(physical[i].c_str());
            if (!rest) break;
            // Cutting comes before the append, so the comment of the last piece survives. For
            // ".model a", "+$ b", "+c" the first join gives ".model a $ b"; the second cuts that
            // back to ".model a" and then adds " c".
            line.TruncatInLineSPICEcomments();
            // "+b" gets a joining blank and "+ b" brings its own. The cast keeps isspace defined
            // for characters above 127.
            if (!isspace(static_cast<unsigned char>(rest[0]))) line.Cat(' ');
            line.Cat(rest);
        }
        line.ConditionSPICEwhiteSpace();
        lines.push_back(line.str());
    }
    return lines;
}

TEST(ModelDb, CommentsAreCutAcrossTheJoins) {
    // A " $ " or a trailing " $" that a join completes, and ';' anywhere, in lines made of
    // the characters that matter; the reader must give what the rule gives.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {".model a $\n+ b\n", ".model a b"},             // " $" at the end of the line so far
        {".model a\n+$ b\n+c\n", ".model a c"},          // " $ " made by the joining blank
        {".model a\n+$ b\n", ".model a $ b"},            // the last line keeps its comment
        {".model a ;x\n+ ;y\n+z $ w\n", ".model a z $ w"},
        {".model a\n+ $\n+ $\n+ b\n", ".model a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogicalLines(c.text), std::vector<std::string>{c.line}) << c.text;
        EXPECT_EQ(RuleLines(c.text), std::vector<std::string>{c.line}) << c.text;
    }
    // The fixed seed gives the same 40 files on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and the shift drops the low bits, which vary least
    // in such a generator.
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char alphabet[] = " $;=a+\t";
    for (int file = 0; file < 40; ++file) {
        std::string text;
        for (int n = 0; n < 60; ++n) {
            // About two lines in three become continuations. Lengths run from 0 to 8, so empty
            // lines and a lone '+' turn up too.
            if (next() % 3) text += '+';
            const int length = int(next() % 9);
            // The subtraction leaves the string's terminating null out, so one of seven characters
            // is drawn.
            for (int k = 0; k < length; ++k) text += alphabet[next() % (sizeof alphabet - 1)];
            text += '\n';
        }
        EXPECT_EQ(LogicalLines(text), RuleLines(text)) << text;
    }
}

TEST(ModelDb, ALongContinuedLineIsReadInLinearWork) {
    // 400 continuations of 2 KB, each with a comment that the next one cuts off.
    std::string text = ".model big npn\n", expected = ".model big npn";
    std::string words;
    // The 200 words come to 1690 characters (10 of 7, 90 of 8, 100 of 9), and the resize pads them
    // with 'x' to 2000. They start with a blank and hold no double blanks, so the reader joins
    // them unchanged and the expected line is a plain concatenation.
    for (int k = 0; k < 200; ++k) words += " p" + std::to_string(k) + "=1.5";
    words.resize(2000, 'x');
    for (int n = 0; n < 400; ++n) {
        text += "+" + words + " ; note " + std::to_string(n) + "\n";
        expected += words;
    }
    expected += " ; note 399";
    Folder folder;
    const std::string path = folder.Write("big.mod", text);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Clears the reader first, so that the count of searched characters belongs to this file
    // alone.
    GetSpiceLine(nullptr);
    const char* line = GetSpiceLine(f);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), expected);
    // Each character is searched about once (the two before each join again); cutting the
    // whole line so far at every continuation would search it 200 times over.
    EXPECT_LE(SpiceLineCharactersSearched(), text.size());
    // The lower bound shows that the counter really counts; one stuck at 0 would satisfy the upper
    // bound.
    EXPECT_GT(SpiceLineCharactersSearched(), text.size() / 2);
    fclose(f);
    GetSpiceLine(nullptr);
    EXPECT_EQ(SpiceLineCharactersSearched(), 0u);
}

TEST(ModelDb, RecordsReadTheirKeywordsAndPolarity) {
    CBjtRec pnp(".model QP PNP(IS=1e-14 Vceo=45 IcRating=800m mfg=Corvena)");
    EXPECT_STREQ(pnp.name, "QP");
    EXPECT_STREQ(pnp.polarity, "pnp");
    EXPECT_DOUBLE_EQ(pnp.Vceo, 45.0);
    EXPECT_DOUBLE_EQ(pnp.IcRating, 0.8);
    EXPECT_STREQ(pnp.mfg, "Corvena");
    // "PNP" in the name alone makes a pnp; absent keywords read as 0 and "".
    CBjtRec named(".model MyPNPish NPN(IS=1e-14)");
    EXPECT_STREQ(named.polarity, "pnp");
    EXPECT_EQ(named.Vceo, 0.0);
    EXPECT_STREQ(named.mfg, "");
    // A null line leaves empty strings, not null pointers, so the fields can be compared without a
    // check.
    CBjtRec empty(nullptr);
    EXPECT_STREQ(empty.line, "");
    EXPECT_STREQ(empty.name, "");

    CDiodeRec d(".model DS D(Is=1n Iave=1 Vpk=40 type=Schottky mfg=Generic_Parts)");
    EXPECT_STREQ(d.type, "Schottky");
    EXPECT_STREQ(d.mfg, "Generic Parts");  // '_' reads as a blank
    EXPECT_DOUBLE_EQ(d.Iave, 1.0);
    EXPECT_DOUBLE_EQ(d.Vpk, 40.0);

    CJfetRec j(".model JP PJF(Beta=1m)");
    EXPECT_STREQ(j.polarity, "pjf");

    const struct {
        const char* line;
        const char* polarity;
    } mos[] = {
        {".model M1 NMOS(Vto=1 Vds=60 Ron=20m Qg=15n)", "N-chan"},
        {".model M2 pmos(Vto=-1)", "P-chan"},
        {".model M3 VDMOS(Rd=10m)", "N-chan"},
        {".model M4 vdmos(pchan Rd=10m)", "P-chan"},
        {".model M5 vdmos(Rd=10m mfg=PCHANNEL_Works)", "P-chan"},  // "pchan" anywhere
        {".model M6 XMOS(Vto=1)", ""},
    };
    for (const auto& c : mos) {
        CMosfetRec m(c.line);
        EXPECT_STREQ(m.polarity, c.polarity) << c.line;
    }
    // The suffixes scale the numbers: 20m reads as 0.02 and 15n as 15e-9.
    CMosfetRec m1(mos[0].line);
    EXPECT_DOUBLE_EQ(m1.Vds, 60.0);
    EXPECT_DOUBLE_EQ(m1.Ron, 0.02);
    EXPECT_DOUBLE_EQ(m1.Qg, 15e-9);
}

TEST(ModelDb, ServicesLoadLazilyAndFilterByPolarity) {
    Folder folder;
    // Of these six lines three are records: the commented-out .model and the .subckt do not count,
    // and .MODEL is matched in either case.
    const std::string bjt = folder.Write(
        "b.bjt",
        "* bipolar models\n"
        ".model QN1 NPN(IS=1e-14 Vceo=40)\n"
        "*.model QHidden NPN(IS=1e-14)\n"
        ".MODEL QP1 PNP(IS=1e-14 Vceo=60)\n"
        ".model QN2 NPN(IS=2e-14)\n"
        ".subckt notamodel 1 2\n");
    CBjtServ serv;
    PointAt(serv, bjt);
    uint32_t n = 0;
    // Filter 0 takes both polarities. The count comes back through n, and a null follows the last
    // record.
    CBjtRec** all = serv.FindBipolars(n, 0);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(all[0]->name, "QN1");
    EXPECT_STREQ(all[1]->name, "QP1");
    EXPECT_STREQ(all[2]->name, "QN2");
    EXPECT_EQ(all[3], nullptr);
    EXPECT_NE(all[0], serv.records[0]);  // copies, the caller's to free
    FreeCopies(all, n);

    CBjtRec** pnps = serv.FindBipolars(n, 'p');  // lower case is taken as upper
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(pnps[0]->name, "QP1");
    FreeCopies(pnps, n);
    EXPECT_EQ(serv.filter, 'P');
    // A lookup without polarity sees what the last load kept ...
    EXPECT_EQ(serv.LookupBipolar("qn1"), nullptr);
    // Names match without regard to case. QN1 was missed just above because the load under 'P' had
    // left it out.
    ASSERT_NE(serv.LookupBipolar("qp1"), nullptr);
    // ... and one with another polarity reloads under it.
    CBjtRec* q = serv.LookupBipolar("QN2", 'N');
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->name, "QN2");
    EXPECT_EQ(serv.filter, 'N');
    EXPECT_EQ(serv.LookupBipolar(nullptr), nullptr);
    // Invalidating also clears the filter, so the next lookup reads the whole file again and finds
    // QP1, which the load under 'N' had left out.
    serv.InvalidateDatabase();
    EXPECT_EQ(serv.filter, 0);
    EXPECT_NE(serv.LookupBipolar("QP1"), nullptr);

    // A database that cannot be read loads as an empty one.
    CDiodeServ none;
    PointAt(none, (folder.dir / "missing.dio").string());
    CDiodeRec** diodes = none.FindDiodes(n);
    EXPECT_EQ(n, 0u);
    // Even an empty result is a real array holding its terminating null, which the caller still
    // has to free.
    EXPECT_EQ(diodes[0], nullptr);
    FreeCopies(diodes, n);
    // The failed read counts as a load, so the lookup below answers from an empty list.
    EXPECT_TRUE(none.loaded);
    EXPECT_EQ(none.LookupDiode("D1"), nullptr);
}

TEST(ModelDb, MosfetsOfUnknownTypeAreSkippedUnderAFilter) {
    Folder folder;
    const std::string mos = folder.Write("m.mos",
                                         ".model MN NMOS(Vto=1)\n"
                                         ".model MV VDMOS(pchan)\n"
                                         ".model MX XMOS(Vto=1)\n");
    CMosfetServ serv;
    PointAt(serv, mos);
    uint32_t n = 0;
    // Without a filter MX stays in the list although its polarity is empty; under 'N' or 'P' an
    // empty polarity matches neither.
    CMosfetRec** all = serv.FindMosfets(n, 0);
    EXPECT_EQ(n, 3u);
    FreeCopies(all, n);
    CMosfetRec** n_ = serv.FindMosfets(n, 'N');
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(n_[0]->name, "MN");
    FreeCopies(n_, n);
    CMosfetRec** p_ = serv.FindMosfets(n, 'P');
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(p_[0]->name, "MV");
    FreeCopies(p_, n);
    // The lookup names no polarity, so it searches what the load under 'P' kept, and MX is not
    // there.
    EXPECT_EQ(serv.LookupMosfet("MX"), nullptr);
}

TEST(ModelDb, DuplicatesKeepTheFirstOfEachName) {
    Folder folder;
    const std::string path = folder.Write("d.dio",
                                          ".model D1 D(Is=1n)\n.model D2 D(Is=2n)\n"
                                          ".model d1 D(Is=3n)\n.model D1 D(Is=4n)\n");
    // The reader allocates the array and sets all three, so they start as null and zeros.
    CDiodeRec** r = nullptr;
    uint32_t n = 0, cap = 0;
    ASSERT_EQ(ReadDiodeDataBaseFile(path.c_str(), r, n, cap), 1);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(cap, 32u);
    // D1, d1 and D1 are one name here, so records 0 and 1 remain of the four, in file order, with
    // n lowered to 2 and the null moved up behind them.
    DeleteDuplicateDiodes(r, n);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(r[0]->line, ".model D1 D(Is=1n)");
    EXPECT_STREQ(r[1]->name, "D2");
    EXPECT_EQ(r[2], nullptr);
    EXPECT_EQ(lookupDiodeIndex("d2", r), 1);
    EXPECT_EQ(lookupDiodeIndex("", r), -1);
    EXPECT_EQ(lookupDiodeIndex("D3", r), -1);
    EXPECT_EQ(lookupDiodeIndex("D1", nullptr), -1);
    FreeCopies(r, n);
    // r still holds the address just freed; the null below shows that the reader sets its output
    // even when it returns 0.
    EXPECT_EQ(ReadDiodeDataBaseFile("", r, n, cap), 0);
    EXPECT_EQ(r, nullptr);
}

TEST(ModelDb, TheArrayGrowsPastItsFirstCapacity) {
    Folder folder;
    std::string text;
    for (int i = 0; i < 300; i++) text += ".model Q" + std::to_string(i) + " NPN(IS=1e-14)\n";
    const std::string path = folder.Write("many.bjt", text);
    CBjtRec** r = nullptr;
    uint32_t n = 0, cap = 0;
    ASSERT_EQ(ReadBJTdataBaseFile(path.c_str(), r, n, cap), 1);
    EXPECT_EQ(n, 300u);
    EXPECT_EQ(cap, 512u);  // 256 doubled when the 256th record found no room beside the null
    // The last record and the null behind it show that the contents survived the move to the
    // larger array.
    EXPECT_STREQ(r[299]->name, "Q299");
    EXPECT_EQ(r[300], nullptr);
    FreeCopies(r, n);
}

TEST(ModelDb, AMergeKeepsTheUsersOrderAndAppendsTheReleasesNewModels) {
    Folder folder;
    const std::string user = folder.Write("user.bjt",
                                          "* my own models\n"
                                          ".model Mine NPN(IS=1e-15)\n"
                                          ".model Q2N2222 NPN(IS=1e-14\n+ BF=100)\n"
                                          ".model Mine NPN(IS=9e-15)\n"
                                          ".subckt dropped 1 2\n.ends\n");
    const std::string release = folder.Write("release.bjt",
                                             "* release\n"
                                             ".model NewOne PNP(IS=3e-14)\n"
                                             ".model q2n2222 NPN(IS=2e-14 BF=200)\n");
    const std::string out = (folder.dir / "out.bjt").string();
    // The arguments are output, release, user. Mine stays first in its first version, q2n2222
    // takes the place of the user's Q2N2222 with the release's text, and NewOne follows at the
    // end; the user's comment and .subckt lines are dropped.
    ASSERT_EQ(MergeBJTdataBaseFiles(out.c_str(), release.c_str(), user.c_str()), 1);
    const std::string merged = Slurp(out);
    // The written header ends with a line holding a lone '*'. The models begin three characters
    // on, past "\n*\n".
    const size_t body = merged.find("\n*\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(merged.rfind("* ", 0), 0u);
    EXPECT_EQ(merged.substr(body + 3),
              ".model Mine NPN(IS=1e-15)\n"
              ".model q2n2222 NPN(IS=2e-14 BF=200)\n"
              ".model NewOne PNP(IS=3e-14)\n");
    // The user's file was backed up first and is otherwise untouched.
    EXPECT_EQ(Slurp(user + ".bak"), Slurp(user));

    // No user database: the release is copied as it is, comments and all.
    const std::string out2 = (folder.dir / "sub" / "out2.bjt").string();
    // The folder "sub" does not exist yet, so the merge has to create it before writing.
    ASSERT_EQ(MergeBJTdataBaseFiles(out2.c_str(), release.c_str(),
                                    (folder.dir / "none.bjt").string().c_str()),
              1);
    EXPECT_EQ(Slurp(out2), Slurp(release));

    // An unreadable release writes nothing.
    const std::string out3 = (folder.dir / "out3.bjt").string();
    EXPECT_EQ(MergeMosfetDataBaseFiles(out3.c_str(), (folder.dir / "gone").string().c_str(),
                                       user.c_str()),
              0);
    EXPECT_FALSE(fs::exists(out3));
    EXPECT_EQ(MergeDiodeDataBaseFiles(nullptr, release.c_str(), user.c_str()), 0);
}

TEST(ModelDb, TheShippedDatabasesLoadWithTheirRatings) {
    const fs::path cmp = fs::path(testpaths::Fixtures()).parent_path().parent_path() / "lib" / "cmp";
    CBjtServ q;
    PointAt(q, (cmp / "standard.bjt").string());
    uint32_t n = 0;
    CBjtRec** pnps = q.FindBipolars(n, 'P');
    // A database that cannot be read loads as an empty one, and the loop below would then pass
    // without checking anything.
    ASSERT_GT(n, 0u);
    for (uint32_t i = 0; i < n; i++) {
        EXPECT_STREQ(pnps[i]->polarity, "pnp");
        EXPECT_GT(pnps[i]->Vceo, 0.0) << pnps[i]->name;
        EXPECT_GT(pnps[i]->IcRating, 0.0) << pnps[i]->name;
        EXPECT_STREQ(pnps[i]->mfg, "Generic");
    }
    FreeCopies(pnps, n);
    CMosfetServ m;
    PointAt(m, (cmp / "standard.mos").string());
    CMosfetRec** ps = m.FindMosfets(n, 'P');
    ASSERT_GT(n, 0u);
    for (uint32_t i = 0; i < n; i++) EXPECT_GT(ps[i]->Ron, 0.0) << ps[i]->name;
    FreeCopies(ps, n);
    CDiodeServ d;
    PointAt(d, (cmp / "standard.dio").string());
    // The first lookup loads the file by itself, with no Find call before it. The record is not a
    // copy for the caller, so it is not freed here.
    const CDiodeRec* zener = d.LookupDiode("cdz5v1");
    ASSERT_NE(zener, nullptr);
    EXPECT_STREQ(zener->type, "zener");
    EXPECT_DOUBLE_EQ(zener->Vpk, 5.1);
}
