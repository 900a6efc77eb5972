// The BSIM4 parameter tables, setters and model defaults entry by entry against a fixture of
// keyword, id, kind and default (tests/fixtures/bsim4/model_parms.txt, instance_parms.txt).
#include "spice/precision.h"

#include "devbench.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

// One data line of a fixture file, split at white space into six columns, so no column, the note
// included, can hold a space. Trailing columns that are absent stay empty, and the tests use an
// empty range to pass over a selector.
struct Row {
    std::string keyword;
    int id = -1;  // -1: any free number will do
    std::string kind, def, range, note;
};

// A file that cannot be opened is recorded as a failure and yields no rows. EXPECT is used because
// a gtest ASSERT can stand only in a function returning void.
std::vector<Row> ReadRows(const char* file) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/bsim4/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Row r;
        std::string id;
        words >> r.keyword >> id >> r.kind >> r.def >> r.range >> r.note;
        // A word that is neither "-" nor begins with a number makes std::stoi throw, so a damaged
        // id column cannot slip through as some default.
        r.id = id == "-" ? -1 : std::stoi(id);
        rows.push_back(r);
    }
    return rows;
}

// Read once, on the first call, and kept until the program ends, so references and pointers to
// rows stay good across tests.
const std::vector<Row>& ModelRows() {
    static const std::vector<Row> rows = ReadRows("model_parms.txt");
    return rows;
}

// The result is compared with the whole dataType, so an entry carrying any further bit would not
// match. An unknown word gives -1 and not an IF_ constant.
int KindBits(const std::string& kind) {
    if (kind == "real") return IF_REAL;
    if (kind == "int") return IF_INTEGER;
    if (kind == "flag") return IF_FLAG;
    if (kind == "string") return IF_STRING;
    if (kind == "realvec") return IF_REALVEC;
    return -1;
}

// The model field named by each keyword, from the record's own member names, so that a table
// entry whose id reaches another parameter's field shows.
struct FieldByName {
    // The values are pointers to members, not addresses in one object, so a single map serves any
    // model through m->*.
    std::map<std::string, Real sBSIM4model::*> real;
    std::map<std::string, int sBSIM4model::*> integer;
    // Each B4_ list applies the macro handed to it to its names. Key and member pointer come from
    // the same token and cannot drift apart when a list changes.
    FieldByName() {
#define B4T_INT(n) integer[#n] = &sBSIM4model::n;
#define B4T_REAL(n) real[#n] = &sBSIM4model::n;
// For a keyword spelled differently from its member: a is the key, n the member.
#define B4T_ALIAS(a, n) real[#a] = &sBSIM4model::n;
// One binned name makes three entries: with n as ndep the keys are lndep, wndep and pndep, each
// pointing to the member of the same name.
#define B4T_LWP(n)                         \
    real["l" #n] = &sBSIM4model::l##n;     \
    real["w" #n] = &sBSIM4model::w##n;     \
    real["p" #n] = &sBSIM4model::p##n;
        B4_SELECTORS(B4T_INT)
        B4T_INT(wpemod)
        B4T_INT(rgeomod)
        B4_REALS_A(B4T_REAL, B4T_ALIAS)
        B4_BINNED(B4T_LWP)
        B4_STRESS1(B4T_REAL)
        B4_STRESS2(B4T_REAL)
        B4_NOISE(B4T_REAL)
        real["lvtho"] = &sBSIM4model::lvth0;
        // These keys end in the letter o while the members end in a zero, so the list macros,
        // which build the key from the member name, cannot make them.
        real["wvtho"] = &sBSIM4model::wvth0;
        real["pvtho"] = &sBSIM4model::pvth0;
#undef B4T_INT
#undef B4T_REAL
#undef B4T_ALIAS
#undef B4T_LWP
    }
};

// Built on first use. Callers look names up with at(), which throws for a keyword that has no
// field, so such a row fails instead of being passed over.
const FieldByName& Fields() {
    static const FieldByName f;
    return f;
}

sBSIM4model* NewModel(DevBench& b, const char* name) {
    return static_cast<sBSIM4model*>(b.Model(DEV_B4, name));
}

int ModelId(const char* keyword) { return DevBench::Id(DEV_B4, keyword, true); }

// Goes the way a card value goes, from keyword to id to mParam, and hands back mParam's status,
// which callers compare with OK. The flag keywords nmos and pmos are set through it too.
int SetInt(sBSIM4model* m, const char* keyword, int value) {
    uIFvalue v{};
    v.iValue = value;
    return B4info.mParam(ModelId(keyword), &v, m);
}

int SetReal(sBSIM4model* m, const char* keyword, Real value) {
    uIFvalue v{};
    v.rValue = value;
    return B4info.mParam(ModelId(keyword), &v, m);
}

// The model pass of setup (and the instance pass of the model's instances).
void SetupOnly(DevBench& b) {
    // Starts from the head of the circuit's BSIM4 model list, so a single call covers the models a
    // test has put in the bench. Tests therefore give their parameters first and read fields
    // afterwards.
    B4info.setup(b.matrix, b.ckt->CKThead[DEV_B4], b.ckt, &b.numStates);
}

TEST(Bsim4Table, ModelTableMatchesTheFixtureEntryByEntry) {
    const std::vector<Row>& rows = ModelRows();
    // This has to be an ASSERT: the loop below indexes BSIM4mPTable by row number, and a fixture
    // longer than the table would read past its end.
    ASSERT_EQ(size_t(kB4numModelParms), rows.size());
    ASSERT_EQ(kB4numModelParms, B4info.numModelParms);
    std::set<int> ids;
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& r = rows[i];
        const sIFparm& e = BSIM4mPTable[i];
        EXPECT_EQ(r.keyword, e.keyword) << "entry " << i;
        EXPECT_EQ(KindBits(r.kind), e.dataType) << r.keyword;
        if (r.id >= 0) {
            EXPECT_EQ(r.id, e.id) << r.keyword;
        }
        EXPECT_GE(e.id, 77) << r.keyword;
        EXPECT_LE(e.id, 1255) << r.keyword;
        // The alias of the entry before it shares that entry's id; every other id is new.
        const bool alias = i > 0 && r.id >= 0 && r.id == rows[i - 1].id;
        // Two neighbouring "-" rows both hold id -1 and would look like an alias pair, hence the
        // r.id >= 0 condition. For a row that is no alias, insert() reports false in second when
        // the id was seen before.
        if (alias)
            EXPECT_EQ(BSIM4mPTable[i - 1].id, e.id) << r.keyword;
        else
            EXPECT_TRUE(ids.insert(e.id).second) << r.keyword << " repeats id " << e.id;
    }
    // Aliases are not inserted, so this counts distinct ids, not table entries. The set is
    // ordered, so its first and last elements are the lowest and highest id, showing that both
    // ends of the range are in use.
    EXPECT_EQ(813u, ids.size());
    EXPECT_EQ(77, *ids.begin());
    EXPECT_EQ(1255, *ids.rbegin());
}

// Every entry stores into the field of its own name and sets only its own flag, except the
// entries whose setter does something else; every number without an entry is refused.
TEST(Bsim4Table, SetterStoresEachEntryInItsOwnFieldAndFlag) {
    DevBench b;
    const FieldByName& f = Fields();
    std::set<int> ids;
    int k = 0;
    for (const Row& r : ModelRows()) {
        // A fresh model for each row lets the flag counts below be exact, since nothing set by an
        // earlier row can show up in them.
        const std::string name = "m" + std::to_string(k++);
        sBSIM4model* m = NewModel(b, name.c_str());
        const int id = ModelId(r.keyword.c_str());
        ids.insert(id);
        uIFvalue v{};
        // k has already been advanced, so the first row gets 0.501 and the next 0.502. These
        // values are far below the doping limits, so no scaling disturbs the comparison. Integers
        // alternate between 2 and 1 and are never 0, which an untouched field could hold.
        const Real x = 0.5 + 1e-3 * k;
        if (r.kind == "real") v.rValue = x;
        if (r.kind == "int" || r.kind == "flag") v.iValue = 1 + k % 2;
        // The text must come from the heap because the model keeps this very pointer and frees it
        // when the circuit is released.
        if (r.kind == "string") v.sValue = strdup("4.7");
        char* handed = v.sValue;
        ASSERT_EQ(OK, B4info.mParam(id, &v, m)) << r.keyword;
        // Both keywords write the one field type, as 1 or -1, and raise the shared flag B4M_type
        // instead of a flag under their own id.
        if (r.keyword == "nmos" || r.keyword == "pmos") {
            EXPECT_EQ(r.keyword == "nmos" ? 1 : -1, m->type);
            EXPECT_TRUE(m->given(B4M_type));
            EXPECT_EQ(1u, m->givenFlags.count());
        } else if (r.def == "-") {  // accepted, nothing kept
            EXPECT_EQ(0u, m->givenFlags.count()) << r.keyword;
        } else if (r.keyword == "version") {
            // Both sides are char pointers, so this compares addresses: the setter has kept the
            // text it was handed and made no duplicate.
            EXPECT_EQ(handed, m->version);
            EXPECT_TRUE(m->given(id));
        } else if (r.keyword == "rgeomod") {
            // The value is stored but no flag is raised, so givenFlags cannot tell whether rgeomod
            // was on the card.
            EXPECT_EQ(v.iValue, m->rgeomod);
            EXPECT_EQ(0u, m->givenFlags.count());
        } else if (r.kind == "int") {
            // Checked before at() so that a missing name is reported with its keyword and not as
            // an exception.
            ASSERT_TRUE(f.integer.count(r.keyword)) << r.keyword;
            EXPECT_EQ(v.iValue, m->*f.integer.at(r.keyword)) << r.keyword;
            EXPECT_TRUE(m->given(id)) << r.keyword;
            EXPECT_EQ(1u, m->givenFlags.count()) << r.keyword;
        } else {
            ASSERT_TRUE(f.real.count(r.keyword)) << r.keyword;
            // The comparison is exact, so the expected value has to come from the same arithmetic
            // in Real as the stored one.
            const Real want = r.keyword == "tnom" ? x + 273.15 : x;  // Celsius to kelvin
            EXPECT_EQ(want, m->*f.real.at(r.keyword)) << r.keyword;
            EXPECT_TRUE(m->given(id)) << r.keyword;
            EXPECT_EQ(1u, m->givenFlags.count()) << r.keyword;
        }
    }
    sBSIM4model* m = NewModel(b, "holes");
    // The sweep reaches seven numbers beyond each end of the range 77 to 1255. Of its 1193 numbers
    // 813 have an entry, which leaves 380 to be refused.
    for (int id = 70; id <= 1262; id++) {
        if (ids.count(id)) continue;
        uIFvalue v{};
        v.rValue = 1.0;
        EXPECT_EQ(E_BADPARM, B4info.mParam(id, &v, m)) << id;
    }
    // One model takes all the refused calls, so a single look at the end shows that none of them
    // left a trace.
    EXPECT_EQ(0u, m->givenFlags.count());
    EXPECT_EQ(0, m->type);
}

// Doping given in cm^-3 is taken as m^-3 strictly above the limit; not-a-number stays.
TEST(Bsim4Table, DopingAboveItsLimitIsScaled) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        const char* keyword;
        Real given, stored;
    };
    // The limit depends on the parameter: 1e21 is scaled for wndep but kept for nsd and ngate,
    // whose cases change over above 1e23. Scaled values are written as products in Real because a
    // literal such as 2e14 could differ in the last bit.
    const Case cases[] = {
        {"ndep", 2e20, Real(2e20) * 1e-6}, {"ndep", 1e20, 1e20},
        {"lndep", 3e21, Real(3e21) * 1e-6}, {"wndep", 1e21, Real(1e21) * 1e-6},
        {"pndep", 1e20, 1e20},               {"nsd", 1e21, 1e21},
        {"nsd", 1e23, 1e23},                 {"pnsd", 5e23, Real(5e23) * 1e-6},
        {"ngate", 1e21, 1e21},               {"ngate", 5e23, Real(5e23) * 1e-6},
        {"lngate", 2e23, Real(2e23) * 1e-6}, {"wnsd", 1e23, 1e23},
        {"ndep", nan, nan},
    };
    DevBench b;
    int k = 0;
    for (const Case& c : cases) {
        // A model of its own for each case: a repeated model name would not make a new model.
        const std::string name = std::string(c.keyword) + "_" + std::to_string(k++);
        sBSIM4model* m = NewModel(b, name.c_str());
        ASSERT_EQ(OK, SetReal(m, c.keyword, c.given));
        const Real got = m->*Fields().real.at(c.keyword);
        // Not-a-number is unequal even to itself, so EXPECT_EQ would fail on a value stored
        // correctly.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isnan(got)) << c.keyword;
        else
            EXPECT_EQ(c.stored, got) << c.keyword << " " << double(c.given);
        EXPECT_TRUE(m->given(ModelId(c.keyword)));
    }
}

// The value a fixture default names for a model after setup: false when the row has none.
bool Expected(const Row& r, const sBSIM4model* m, const sCKTcircuit* ckt, Real* want) {
    // The forms are tried in order, and the order matters: "mobmod" and "sd:" texts also contain a
    // colon and must be taken before the plain "a:b" form. Call it after setup, since type,
    // mobmod, toxe and the source fields of "=" rows are read from the model.
    const std::string& d = r.def;
    const bool n = m->type == 1;
    auto num = [](const std::string& s) { return Real(std::stod(s)); };
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        std::stringstream in(s);
        for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
        return parts;
    };
    // Rows without a value to check leave *want untouched, so the caller must look at the result
    // first.
    if (d == "-" || r.kind != "real") return false;
    if (d == "nomtemp") {
        *want = ckt->CKTnomTemp;
    } else if (d == "cf") {
        *want = 2.0 * m->epsrox * 8.85418e-12 / 3.141592654 * std::log(1.0 + 4.0e-7 / m->toxe);
    } else if (d == "binsd") {
        *want = 0.0;
    } else if (d[0] == '=') {
        *want = m->*Fields().real.at(d.substr(1));
    } else if (d.rfind("mobmod", 0) == 0) {
        // The digits after the six letters name a mobility model. "mobmod1:2:3" splits into
        // "mobmod1", "2" and "3", and gives 2 when mobmod is 1 and 3 otherwise.
        const std::vector<std::string> p = split(d);
        *want = m->mobmod == std::stoi(p[0].substr(6)) ? num(p[1]) : num(p[2]);
    } else if (d.rfind("sd:", 0) == 0) {
        // The prefix takes up part 0, so "sd:3:4" gives 3 for n-channel and 4 for p-channel from
        // parts 1 and 2.
        const std::vector<std::string> p = split(d);
        *want = n ? num(p[1]) : num(p[2]);
    } else if (d.find(':') != std::string::npos) {
        // Without a prefix the n-channel value is part 0: "3:4" gives 3 for type 1 and 4
        // otherwise.
        const std::vector<std::string> p = split(d);
        *want = n ? num(p[0]) : num(p[1]);
    } else {
        *want = num(d);
    }
    return true;
}

// With nothing given, every parameter holds its default after setup, for either channel type
// and each mobility model, and no given flag has changed.
TEST(Bsim4Table, DefaultsOfAnEmptyCardEntryByEntry) {
    struct Card {
        const char* type;
        int mobmod;  // -1: not given
    };
    for (const Card c : {Card{"nmos", -1}, Card{"pmos", -1}, Card{"nmos", 1}, Card{"pmos", 2}}) {
        DevBench b;
        sBSIM4model* m = NewModel(b, "mod");
        ASSERT_EQ(OK, SetInt(m, c.type, 1));
        if (c.mobmod >= 0) {
            ASSERT_EQ(OK, SetInt(m, "mobmod", c.mobmod));
        }
        // A copy taken before setup. If setup raised a flag while filling in a default, the
        // default would afterwards pass for a card value.
        const auto flags = m->givenFlags;
        SetupOnly(b);
        EXPECT_EQ(flags, m->givenFlags);
        const std::string card = std::string(c.type) + " mobmod " + std::to_string(c.mobmod);
        for (const Row& r : ModelRows()) {
            // mobmod is left out because two of the cards give it a value, so its default would be
            // the wrong thing to expect.
            if (r.kind == "int" && !r.range.empty() && r.keyword != "mobmod") {
                EXPECT_EQ(std::stoi(r.def), m->*Fields().integer.at(r.keyword))
                    << r.keyword << " " << card;
            }
            Real want = 0.0;
            if (!Expected(r, m, b.ckt, &want)) continue;
            EXPECT_EQ(want, m->*Fields().real.at(r.keyword)) << r.keyword << " " << card;
        }
        EXPECT_EQ(BSIM4version, m->version);
        EXPECT_EQ(0, m->rgeomod);
    }
}

// A default copied from another parameter takes that parameter's card value, and only when
// the parameter itself is not given.
TEST(Bsim4Table, CopiedDefaultsFollowTheirSourceWhenGiven) {
    std::vector<const Row*> copies;
    for (const Row& r : ModelRows())
        if (r.def[0] == '=') copies.push_back(&r);
    // Without this, a fixture holding no "=" rows would let the test pass with nothing checked.
    ASSERT_FALSE(copies.empty());
    DevBench b;
    std::vector<sBSIM4model*> from, own;
    for (size_t i = 0; i < copies.size(); i++) {
        const Row& r = *copies[i];
        // Each pair has its own number, so a default copied from the wrong source shows. For i = 0
        // the source is 0.25 in both models, and the parameter itself is given as 0.5 in the "own"
        // model only.
        const Real x = 0.25 + 1e-3 * Real(i);
        const std::string source = r.def.substr(1);
        from.push_back(NewModel(b, ("from" + std::to_string(i)).c_str()));
        own.push_back(NewModel(b, ("own" + std::to_string(i)).c_str()));
        ASSERT_EQ(OK, SetReal(from[i], source.c_str(), x)) << source;
        ASSERT_EQ(OK, SetReal(own[i], source.c_str(), x)) << source;
        ASSERT_EQ(OK, SetReal(own[i], r.keyword.c_str(), 2.0 * x)) << r.keyword;
    }
    // One call after all the cards are filled: copying happens in setup, not when a value is set.
    SetupOnly(b);
    for (size_t i = 0; i < copies.size(); i++) {
        const Row& r = *copies[i];
        const Real x = 0.25 + 1e-3 * Real(i);
        EXPECT_EQ(x, from[i]->*Fields().real.at(r.keyword)) << r.keyword << " from " << r.def;
        EXPECT_EQ(2.0 * x, own[i]->*Fields().real.at(r.keyword)) << r.keyword;
    }
}

// A selector outside its range takes its default with a note naming it; inside, it stays.
TEST(Bsim4Table, SelectorsOutsideTheirRangeTakeTheDefaultWithANote) {
    for (const Row& r : ModelRows()) {
        if (r.kind != "int" || r.range.empty()) continue;
        const int def = std::stoi(r.def);
        // The upper bound is what follows the first two characters of the range. For "any" there
        // is no bound, and 7 is just a number to try.
        const int hi = r.range == "any" ? 7 : std::stoi(r.range.substr(2));
        // With an upper bound of 2 this tries 2, which stays, then 3 and -1, which fall back to
        // the default. For "any" all three values must stay.
        for (int value : {hi, hi + 1, -1}) {
            DevBench b;
            sBSIM4model* m = NewModel(b, "mod");
            ASSERT_EQ(OK, SetInt(m, r.keyword.c_str(), value));
            // Begun after the parameter is set, so the text compared below is what setup writes.
            // The whole text is compared, so an extra message fails too, as does any message for a
            // value inside the range.
            LogCapture log;
            SetupOnly(b);
            const bool outside = r.range != "any" && value != hi;
            EXPECT_EQ(outside ? def : value, m->*Fields().integer.at(r.keyword))
                << r.keyword << " " << value;
            const std::string note = "Warning: " + r.note + " has been set to its default value: " +
                                     std::to_string(def) + ".\n";
            EXPECT_EQ(outside ? note : "", log.Text()) << r.keyword << " " << value;
        }
    }
}

// The source/drain tunnelling sets: a given sd value overrides both sides; the binned sets
// follow the base flags.
TEST(Bsim4Table, TunnellingSetsFollowTheirSdParameter) {
    struct Case {
        std::vector<std::pair<const char*, Real>> given;
        std::vector<std::pair<const char*, Real>> want;
    };
    // The second case shows the sides are independent: bigs keeps its 0.01 while bigd takes the
    // 0.00171 of bigsd. In the last case pbigsd is not given and counts as 0, which replaces the
    // given pbigs of 0.1.
    const Case cases[] = {
        {{{"aigsd", 0.02}, {"aigs", 0.01}}, {{"aigs", 0.02}, {"aigd", 0.02}}},
        {{{"bigs", 0.01}}, {{"bigsd", 0.00171}, {"bigs", 0.01}, {"bigd", 0.00171}}},
        // Base s given: the binned s and d forms keep their own values, 0 when not given.
        {{{"cigs", 0.1}, {"lcigsd", 0.3}, {"lcigd", 0.2}},
         {{"lcigsd", 0.3}, {"lcigs", 0.0}, {"lcigd", 0.2}}},
        // Base sd given, or neither side: the binned sd form wins over given s and d forms.
        {{{"aigsd", 0.02}, {"waigsd", 0.3}, {"waigs", 0.1}},
         {{"waigs", 0.3}, {"waigd", 0.3}}},
        {{{"pbigs", 0.1}}, {{"pbigs", 0.0}, {"pbigd", 0.0}}},
    };
    for (const Case& c : cases) {
        DevBench b;
        sBSIM4model* m = NewModel(b, "mod");
        for (auto [k, v] : c.given) ASSERT_EQ(OK, SetReal(m, k, v));
        SetupOnly(b);
        for (auto [k, v] : c.want) EXPECT_EQ(Real(v), m->*Fields().real.at(k)) << k;
    }
}

// An "ako:" model takes the base's values and a version text of its own: each model frees
// its own text when the circuit is released.
TEST(Bsim4Table, AkoCopyTakesTheValuesAndItsOwnVersionText) {
    DevBench b;
    sBSIM4model* base = NewModel(b, "base");
    sBSIM4model* ako = NewModel(b, "ako");
    uIFvalue v{};
    v.sValue = strdup("4.6.1");
    ASSERT_EQ(OK, B4info.mParam(B4M_version, &v, base));
    ASSERT_EQ(OK, SetReal(base, "toxe", 2e-9));
    ASSERT_EQ(OK, SetInt(base, "capmod", 1));
    DEVregister();
    // The destination comes first. The copy is made into a model that already has a name, and that
    // name must survive.
    DEVcopyModel(DEV_B4, ako, base);
    EXPECT_EQ(std::string("ako"), ako->GENmodName);
    // Different addresses with equal text. If the two models shared one pointer, releasing the
    // circuit would free it twice.
    EXPECT_NE(base->version, ako->version);
    EXPECT_STREQ("4.6.1", ako->version);
    EXPECT_EQ(Real(2e-9), ako->toxe);
    EXPECT_EQ(1, ako->capmod);
    // The flags travel with the values, so a later setup treats the copied values as given and
    // does not replace them with defaults.
    EXPECT_EQ(base->givenFlags, ako->givenFlags);
}

TEST(Bsim4Table, InstanceTableAndDefaultsEntryByEntry) {
    const std::vector<Row> rows = ReadRows("instance_parms.txt");
    ASSERT_EQ(size_t(kB4numInstanceParms), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].keyword, BSIM4pTable[i].keyword) << i;
        // The id is compared without the exception made for model rows, so each instance row has
        // to state its number.
        EXPECT_EQ(rows[i].id, BSIM4pTable[i].id) << rows[i].keyword;
        EXPECT_EQ(KindBits(rows[i].kind), BSIM4pTable[i].dataType) << rows[i].keyword;
    }
    // Model values of their own, so that an inherited default shows its source.
    DevBench b;
    sBSIM4model* m = NewModel(b, "mod");
    for (auto [k, v] : {std::pair{"rbdb", 11.0}, {"rbsb", 12.0}, {"rbpb", 13.0}, {"rbps", 14.0},
                        {"rbpd", 15.0}, {"xgw", 1e-7}, {"ngcon", 2.0}, {"dmcg", 3e-8}})
        ASSERT_EQ(OK, SetReal(m, k, v));
    for (auto [k, v] : {std::pair{"rbodymod", 1}, {"rgatemod", 2}, {"geomod", 3},
                        {"rgeomod", 1}, {"trnqsmod", 1}, {"acnqsmod", 1}})
        ASSERT_EQ(OK, SetInt(m, k, v));
    auto* h = static_cast<sBSIM4instance*>(b.InstOn(m, "m1", {"d", "g", "s", "b"}));
    SetupOnly(b);
    // The maps hold copies of the fields, so they must be built after setup has filled the
    // defaults. "ic" stands for three fields: icVds is checked through the map, the other two at
    // the end.
    const std::map<std::string, Real> real = {
        {"l", h->l},         {"w", h->w},         {"nf", h->nf},     {"sa", h->sa},
        {"sb", h->sb},       {"sd", h->sd},       {"sca", h->sca},   {"scb", h->scb},
        {"scc", h->scc},     {"sc", h->sc},       {"ad", h->ad},     {"as", h->as},
        {"pd", h->pd},       {"ps", h->ps},       {"nrd", h->nrd},   {"nrs", h->nrs},
        {"rbdb", h->rbdb},   {"rbsb", h->rbsb},   {"rbpb", h->rbpb}, {"rbps", h->rbps},
        {"rbpd", h->rbpd},   {"delvto", h->delvto}, {"xgw", h->xgw}, {"ngcon", h->ngcon},
        {"m", h->m},         {"ic", h->icVds}};
    const std::map<std::string, int> integer = {
        {"min", h->min},           {"trnqsmod", h->trnqsmod}, {"acnqsmod", h->acnqsmod},
        {"rbodymod", h->rbodymod}, {"rgatemod", h->rgatemod}, {"geomod", h->geomod},
        {"rgeomod", h->rgeomod}};
    for (const Row& r : rows) {
        if (r.def == "-") continue;
        Real want;
        // With dmcg set to 3e-8 above, such a row expects 6e-8. Rows starting with "=" expect the
        // model's field of that name, looked up among the integers or the reals by the row's kind.
        if (r.def == "2*dmcg")
            want = 2.0 * m->dmcg;
        else if (r.def[0] == '=' && r.kind == "int")
            want = m->*Fields().integer.at(r.def.substr(1));
        else if (r.def[0] == '=')
            want = m->*Fields().real.at(r.def.substr(1));
        else
            want = std::stod(r.def);
        if (r.kind == "int")
            EXPECT_EQ(want, Real(integer.at(r.keyword))) << r.keyword;
        else
            EXPECT_EQ(want, real.at(r.keyword)) << r.keyword;
    }
    EXPECT_EQ(0.0, h->icVgs);
    EXPECT_EQ(0.0, h->icVbs);
    // Filling in defaults, inherited ones included, must not mark any instance parameter as given.
    EXPECT_EQ(0u, h->givenFlags.count());
}

}  // namespace
}  // namespace SPICE_NS
