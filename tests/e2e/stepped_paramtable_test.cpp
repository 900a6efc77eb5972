// The per-step copies of the parameter table that a stepped run keeps for its measurements.
//
// This executable does not link the simulator libraries (it runs the program), so the one
// source file of the tables is compiled in here; it needs nothing but the foundation.
#include "spice/fte/paramstep.cpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace normal;

namespace {

struct Tables {
    ~Tables() { DestroyGlobalParamTables(); }
};

char* Heap(const char* text) { return strdup(text); }

// {a = 2, b = "a*3" unresolved, f(x, yy) = x+yy, g() = 4}
sParamTable* MakeTable() {
    auto* t = static_cast<sParamTable*>(calloc(5, sizeof(sParamTable)));
    t[0] = {Heap("a"), nullptr, 2.0, -1, nullptr};
    t[1] = {Heap("b"), Heap("a*3"), 0.0, -1, nullptr};
    char* block = static_cast<char*>(malloc(5));
    memcpy(block, "x\0yy\0", 5);
    char** args = static_cast<char**>(malloc(3 * sizeof(char*)));
    args[0] = block;
    args[1] = block + 2;
    args[2] = nullptr;
    t[2] = {Heap("f"), Heap("x+yy"), 0.0, 2, args};
    char** none = static_cast<char**>(calloc(1, sizeof(char*)));
    t[3] = {Heap("g"), Heap("4"), 0.0, 0, none};
    t[4] = {nullptr, nullptr, 0.0, -1, nullptr};
    return t;
}

void FreeTable(sParamTable* t) {
    for (int i = 0; t[i].name; i++) {
        free(t[i].name);
        free(t[i].text);
        if (t[i].args) {
            free(t[i].args[0]);
            free(t[i].args);
        }
    }
    free(t);
}

int Entries(const sParamTable* t) {
    int n = 0;
    while (t[n].name) n++;
    return n;
}

TEST(StepParamTables, EveryStepKeepsACopyEndingWithItsTemperature) {
    Tables guard;
    sParamTable* table = MakeTable();
    const Real temps[] = {27.0, 50.0, -40.0};
    for (Real t : temps) SaveGlobalParamTable(table, t);
    SaveGlobalParamTable(nullptr, 85.0);  // a deck without .param cards
    FreeTable(table);

    ASSERT_EQ(NglobalParamTables, 4);
    EXPECT_EQ(NmaxglobalParamTables, 16);
    for (int s = 0; s < 3; s++) {
        const sParamTable* copy = TheGlobalParamTable[s];
        ASSERT_EQ(Entries(copy), 5) << s;
        EXPECT_STREQ(copy[0].name, "a");
        EXPECT_EQ(copy[0].value, 2.0);
        EXPECT_EQ(copy[0].text, nullptr);
        EXPECT_STREQ(copy[1].text, "a*3");
        EXPECT_STREQ(copy[4].name, "temp");
        EXPECT_EQ(copy[4].text, nullptr);
        EXPECT_EQ(copy[4].nargs, -1);
        EXPECT_EQ(copy[4].args, nullptr);
        EXPECT_EQ(copy[4].value, temps[s]) << s;
        EXPECT_EQ(copy[5].nargs, -1);  // the ending entry
    }
    const sParamTable* bare = TheGlobalParamTable[3];
    ASSERT_EQ(Entries(bare), 1);
    EXPECT_STREQ(bare[0].name, "temp");
    EXPECT_EQ(bare[0].value, 85.0);
}

TEST(StepParamTables, FunctionArgumentsAreCopiedIntoAFreshBlock) {
    Tables guard;
    sParamTable* table = MakeTable();
    SaveGlobalParamTable(table, 27.0);
    // The step's own table changes and goes; the copy must not follow it.
    table[2].args[1][0] = 'z';
    table[2].text[0] = 'q';
    char** original = table[2].args;
    const sParamTable* copy = TheGlobalParamTable[0];
    EXPECT_NE(copy[2].args, original);
    EXPECT_NE(copy[2].args[0], original[0]);
    FreeTable(table);

    EXPECT_EQ(copy[2].nargs, 2);
    EXPECT_STREQ(copy[2].text, "x+yy");
    ASSERT_NE(copy[2].args, nullptr);
    EXPECT_STREQ(copy[2].args[0], "x");
    EXPECT_STREQ(copy[2].args[1], "yy");
    EXPECT_EQ(copy[2].args[1], copy[2].args[0] + 2);  // one block, names one after another
    EXPECT_EQ(copy[2].args[2], nullptr);
    // A .func without arguments keeps an array holding only its end.
    ASSERT_NE(copy[3].args, nullptr);
    EXPECT_EQ(copy[3].args[0], nullptr);
}

TEST(StepParamTables, TheArrayDoublesAndDestroyEmptiesIt) {
    {
        Tables guard;
        for (int s = 0; s < 40; s++) SaveGlobalParamTable(nullptr, Real(s));
        EXPECT_EQ(NglobalParamTables, 40);
        EXPECT_EQ(NmaxglobalParamTables, 64);
        for (int s = 0; s < 40; s++) EXPECT_EQ(TheGlobalParamTable[s][0].value, Real(s));
    }
    EXPECT_EQ(NglobalParamTables, 0);
    EXPECT_EQ(NmaxglobalParamTables, 0);
    EXPECT_EQ(TheGlobalParamTable, nullptr);
    DestroyGlobalParamTables();  // twice is harmless
    SaveGlobalParamTable(nullptr, 1.0);  // and a new run starts afresh
    EXPECT_EQ(NmaxglobalParamTables, 16);
    DestroyGlobalParamTables();
}

}  // namespace
