/*
 * Checks the name tables of the input reader, one for symbols and one for circuit nodes, and the
 * texts for error codes. An insert takes a heap string and either keeps it or swaps it for the one
 * already stored, so equal names end up as equal pointers. Node entry also settles ground's second
 * name, annotations and the internal flag. The in-place lookup needs no heap string, but it finds
 * only names entered earlier and leaves rewriting to the insert.
 */
#include "spice/precision.h"

#include "spice/inp/inptables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spice/ckt/cktdefs.h"
#include "spice/fte/save.h"
#include "spice/shared/reader/card.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {
namespace {

class Tables : public ::testing::Test {
protected:
    sCKTcircuit* ckt = CKTinit();
    sINPtables* tab = INPtabInit(16);
    ~Tables() override {
        INPtabEnd(tab);
        CKTdestroy(ckt);
        FreeTrash();
    }
    // INPtermInsert takes over the duplicated string and may replace it, so name is read back
    // after the call and not freed here.
    sCKTnode* term(const char* text, signed char internal, char** stored = nullptr) {
        char* name = strdup(text);
        sCKTnode* node = nullptr;
        INPtermInsert(ckt, &name, tab, &node, internal);
        if (stored) *stored = name;
        return node;
    }
};

TEST(TableSizes, BucketsFollowTheCardCount) {
    // The symbol sizes fit a quarter of the card count raised to a listed prime: 100 gives 25,
    // then 29. For 300000 a quarter is 75000, past the largest prime, so the size stops at 70067.
    struct {
        unsigned cards;
        uint32_t symbols;
        uint32_t nodes;
    } cases[] = {{1, 2, 1}, {16, 5, 16}, {100, 29, 100}, {300000, 70067, 300000}};
    for (auto& c : cases) {
        sINPtables* t = INPtabInit(c.cards);
        EXPECT_EQ(t->size, c.symbols) << c.cards;
        EXPECT_EQ(t->nodesize, c.nodes) << c.cards;
        INPtabEnd(t);
    }
    EXPECT_EQ(BiggerPrime(0), 2u);
    // The list of primes has gaps, so 30 gives 37 although 31 is prime. Above the last entry the
    // result is that entry, smaller than the number asked for.
    EXPECT_EQ(BiggerPrime(30), 37u);
    EXPECT_EQ(BiggerPrime(70068), 70067u);
}

TEST(TableSizes, Hash) {
    const uint32_t big = 0xFFFFFFFFu;
    EXPECT_EQ(Hash("", 7), 0u);
    EXPECT_EQ(Hash("B", big), 8u);
    EXPECT_EQ(Hash("z", big), 64u);
    EXPECT_EQ(Hash("\xFF", big), 197u);
    EXPECT_EQ(Hash(" \t", big), 0u);
    EXPECT_EQ(Hash("!", big), 1u);
    // The weight of the character at position i is multiplied by 199 to the power i: 33 + 8 * 199
    // = 1625.
    EXPECT_EQ(Hash("AB", big), 33u + 8u * 199u);
    // Wrap-around of the sum and of the weights.
    std::string longName(40, 'z');
    uint32_t sum = 0, w = 1;
    // sum and w wrap at 32 bits and the modulus comes once, at the end. Reducing at each step
    // could pick another bucket.
    for (int i = 0; i < 40; ++i, w *= 199u) sum += 64u * w;
    EXPECT_EQ(Hash(longName.c_str(), 1009), sum % 1009);
}

TEST_F(Tables, SymbolsAreInternedOnce) {
    char* first = strdup("r1");
    EXPECT_EQ(INPinsert(&first, tab), OK);
    char* second = strdup("r1");
    EXPECT_EQ(INPinsert(&second, tab), E_EXISTS);
    EXPECT_EQ(second, first);  // the second string was freed and replaced
    char* other = strdup("r2");
    EXPECT_EQ(INPinsert(&other, tab), OK);
    EXPECT_NE(other, first);
}

TEST_F(Tables, ManyNamesInFewBuckets) {
    // Far more names than the card count promised: long chains, entries over many blocks.
    const int count = 5000;
    // A table for 16 cards has 5 symbol buckets and 16 node buckets, so 5000 names average 1000
    // and about 312 per bucket.
    std::vector<char*> symbols, nodes;
    std::vector<sCKTnode*> made;
    for (int i = 0; i < count; i++) {
        char* s = strdup(("x" + std::to_string(i)).c_str());
        EXPECT_EQ(INPinsert(&s, tab), OK);
        symbols.push_back(s);
        char* n = nullptr;
        made.push_back(term(("n" + std::to_string(i)).c_str(), 0, &n));
        nodes.push_back(n);
    }
    // Pointers handed out early must still hold after thousands of inserts, so the tables may grow
    // but must not move an entry.
    for (int i = 0; i < count; i++) {
        char* s = strdup(("x" + std::to_string(i)).c_str());
        EXPECT_EQ(INPinsert(&s, tab), E_EXISTS);
        EXPECT_EQ(s, symbols[size_t(i)]);
        char* n = nullptr;
        EXPECT_EQ(term(("n" + std::to_string(i)).c_str(), 0, &n), made[size_t(i)]);
        EXPECT_EQ(n, nodes[size_t(i)]);
    }
}

TEST_F(Tables, GroundAndNodes) {
    char* g1 = nullptr;
    char* g2 = nullptr;
    sCKTnode* a = term("gnd", 0, &g1);
    sCKTnode* b = term("0", 0, &g2);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(g1, "0");
    EXPECT_EQ(g1, g2);
    EXPECT_NE(term("GND", 0), a);  // upper case is not ground here (the deck is lower-cased)
    EXPECT_EQ(term("n1", 0), term("n1", 0));
    char* name = strdup("n1");
    EXPECT_EQ(INPtermExists(ckt, &name, tab), 1);
    EXPECT_EQ(INPtermFind(ckt, &name, tab), term("n1", 0));
    char* missing = strdup("nope");
    // A failed lookup enters nothing, so INPtermExists still says 0 afterwards, and the string is
    // still the caller's to free.
    EXPECT_EQ(INPtermFind(ckt, &missing, tab), nullptr);
    EXPECT_EQ(INPtermExists(ckt, &missing, tab), 0);
    std::free(missing);
}

TEST_F(Tables, InternalFlagNeedsEveryReferenceInternal) {
    // The first reference sets the flag, an external one clears it, and a later internal one does
    // not bring it back.
    sCKTnode* p = term("p", 1);
    EXPECT_TRUE(p->flags & NODE_INTERNAL);
    term("p", 0);
    EXPECT_FALSE(p->flags & NODE_INTERNAL);
    term("p", 1);
    EXPECT_FALSE(p->flags & NODE_INTERNAL);
    sCKTnode* q = term("q", 0);
    term("q", 1);
    EXPECT_FALSE(q->flags & NODE_INTERNAL);
    // A node read as a parameter value is entered as internal.
    const char* line = "r node";
    sCKTnode* r = INPgetValue(ckt, &line, IF_NODE, tab, "x")->nValue;
    EXPECT_TRUE(r->flags & NODE_INTERNAL);
    EXPECT_EQ(r, term("r", 1));
}

// A token read in place finds what INPtermInsert entered, and leaves every name that needs
// rewriting (ground's other name, an annotation, an alias) to INPtermInsert.
TEST_F(Tables, InPlaceLookupOfEnteredNames) {
    const std::string longName = "a_node_name_longer_than_sixteen_bytes";
    sCKTnode* a = term("a", 1);
    sCKTnode* lng = term(longName.c_str(), 0);
    sCKTnode* ground = term("0", 0);
    const std::string line = "a " + longName + " " + longName.substr(0, 20) + " 0 gnd b a\xAB" "x\xBB";
    // A token is given by offset and length because it sits inside the line without a terminator.
    // node is reset first, so an old hit cannot pass for a new one.
    auto find = [&](size_t at, size_t length, signed char internal, sCKTnode** node) {
        *node = nullptr;
        return INPtermFindInPlace(line.c_str() + at, length, tab, node, internal);
    };
    sCKTnode* node = nullptr;
    EXPECT_TRUE(find(0, 1, 1, &node));
    EXPECT_EQ(node, a);
    EXPECT_TRUE(a->flags & NODE_INTERNAL);
    // A hit in place counts as a reference like an insert, so an external one clears the internal
    // flag.
    EXPECT_TRUE(find(0, 1, 0, &node));
    EXPECT_FALSE(a->flags & NODE_INTERNAL);
    EXPECT_TRUE(find(2, longName.size(), 0, &node));
    EXPECT_EQ(node, lng);
    const size_t prefix = 3 + longName.size();
    EXPECT_FALSE(find(prefix, 20, 0, &node));  // a longer name's first bytes are another name
    const size_t zero = prefix + 21;
    EXPECT_TRUE(find(zero, 1, 0, &node));
    EXPECT_EQ(node, ground);
    EXPECT_FALSE(find(zero + 2, 3, 0, &node));  // "gnd" goes through INPtermInsert
    EXPECT_FALSE(find(zero + 6, 1, 0, &node));  // "b" is not entered
    EXPECT_EQ(node, nullptr);
    EXPECT_FALSE(find(zero + 8, 5, 0, &node));  // an annotated token
    EXPECT_FALSE(find(0, 0, 0, &node));
    // With aliases defined every token is rewritten first.
    sCard alias{};
    // ParseNetAliasCards gets no table, so its aliases are shared state that must be cleared
    // before the next test.
    alias.line = strdup(".nodealias a=c");
    ParseNetAliasCards(&alias);
    EXPECT_FALSE(find(0, 1, 0, &node));
    ClearNetAliases();
    std::free(alias.line);
}

TEST_F(Tables, AnnotatedNodeNames) {
    // The byte AB opens an annotation and BB closes it. OrigSubName cuts the token at AB in place
    // and returns the inner text as a heap string that the caller frees.
    char token[] = "mid\xAB" "out\xBB";
    char* inner = OrigSubName(token);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner, "out");
    EXPECT_STREQ(token, "mid");
    std::free(inner);
    // Without the closing byte there is no inner name to return, yet the token is still cut.
    char open[] = "mid\xAB" "out";
    EXPECT_EQ(OrigSubName(open), nullptr);
    EXPECT_STREQ(open, "mid");
    EXPECT_EQ(term("mid\xAB" "x\xBB", 0), term("mid", 0));
}

TEST_F(Tables, Utf8NodeNamesStayWhole) {
    // U+043B (D0 BB) and U+00AB itself (C2 AB) carry the marker bytes as continuation bytes.
    const char* l = "\xD0\xBB";
    // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
    const char* guillemet = "a\xC2\xAB" "b";
    sCKTnode* n1 = term(l, 0);
    sCKTnode* n2 = term(guillemet, 0);
    char* stored = nullptr;
    term(guillemet, 0, &stored);
    EXPECT_STREQ(stored, guillemet);
    EXPECT_NE(n1, n2);
    EXPECT_NE(term("a", 0), n2);
    // A marker after a UTF-8 name is still a marker.
    char annotated[] = "\xC3\xA9\xAB" "in\xBB";
    char* inner = OrigSubName(annotated);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner, "in");
    EXPECT_STREQ(annotated, "\xC3\xA9");
    std::free(inner);
    // A lone Latin-1 byte before a marker is no UTF-8 sequence either.
    char latin1[] = "\xE9\xAB" "in\xBB";
    // E9 would open a three-byte UTF-8 sequence, which needs two continuation bytes. AB is
    // followed by the letter i, so the sequence fails and AB counts as a marker.
    inner = OrigSubName(latin1);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(latin1, "\xE9");
    std::free(inner);
}

TEST_F(Tables, MadeAndRemovedTerms) {
    sCKTnode* made = CKTmkVolt(ckt, "x", "int");
    char* name = strdup("x#int");
    sCKTnode* node = made;
    EXPECT_EQ(INPmkTerm(&name, tab, &node), OK);
    char* again = strdup("x#int");
    sCKTnode* found = nullptr;
    // A second entry does not replace the node: it returns the first one and swaps the caller's
    // string for the stored one.
    EXPECT_EQ(INPmkTerm(&again, tab, &found), E_EXISTS);
    EXPECT_EQ(found, made);
    EXPECT_EQ(again, name);
    INPremTerm(name, tab);
    char* probe = strdup("x#int");
    EXPECT_EQ(INPtermExists(ckt, &probe, tab), 0);
    std::free(probe);

    char* g = strdup("0");
    sCKTnode* ground = nullptr;
    EXPECT_EQ(INPgndInsert(ckt, &g, tab, &ground), OK);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->number, 0);
    EXPECT_EQ(term("0", 0), ground);
}

TEST(ErrorTexts, ByCode) {
    EXPECT_EQ(SPerror(0), nullptr);
    EXPECT_EQ(INPerror(0), nullptr);
    // Codes without a text of their own, such as 99 and -1, fall back to Internal Error, while 0
    // means no error and gives null.
    struct {
        int code;
        const char* text;
    } cases[] = {{1, "Internal Error"},
                 {2, "Device already exists, existing one being used"},
                 {3, "No such device"},
                 {4, "No such model"},
                 {5, "No such parameter on this device"},
                 {6, "parameter value out of range or the wrong type"},
                 {7, "Matrix can't be decomposed as is"},
                 {8, "Matrix is singular"},
                 {9, "Iteration limit reached"},
                 {10, "Internal Error"},
                 {12, "Canceled per user request"},
                 {13, "Trouble releasing nodesets"},
                 {99, "Internal Error"},
                 {-1, "Internal Error"}};
    for (auto& c : cases) {
        EXPECT_STREQ(SPerror(c.code), c.text) << c.code;
        // INPerror returns a new copy for the caller to free, separate from the text SPerror
        // points to.
        char* copy = INPerror(c.code);
        EXPECT_STREQ(copy, c.text);
        EXPECT_NE(copy, SPerror(c.code));
        std::free(copy);
    }
}

}  // namespace
}  // namespace SPICE_NS
