// Shared helpers of the parameter and deck-expression tests: decks from texts, a log stream
// in memory, and an armed unwind target for the fatal paths.
#pragma once

#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/fte/deckexpr.h"
#include "spice/fte/param.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

namespace params_test {

using namespace SPICE_NS;

// A deck of cards with the given texts, in order; null for no texts.
inline sCard* MakeDeck(const std::vector<std::string>& lines) {
    sCard* head = nullptr;
    sCard** tail = &head;
    uint32_t n = 1;
    for (const std::string& line : lines) {
        sCard* card = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        card->linenum = n++;
        card->line = copy(line.c_str());
        *tail = card;
        tail = &card->nextcard;
    }
    return head;
}

inline std::vector<std::string> DeckLines(const sCard* deck) {
    std::vector<std::string> lines;
    for (; deck; deck = deck->nextcard) lines.push_back(deck->line ? deck->line : "<null>");
    return lines;
}

class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream_ = tmpfile();
        ASSERT_NE(stream_, nullptr);
        cp_out = stream_;
        StepState = 0;
        NetListOnlyLogPath = nullptr;
        CancelSpiceRun = 0;
        Temperature = 27.0;
        SoftStartFactor = 1.0;
        TempuratureUsedInDeckExpression = false;
        SpiceErrMessage[0] = '\0';
    }
    void TearDown() override {
        ClearJmpBuf();
        SetMessageReceiver(nullptr);
        TheChartWindow = nullptr;
        for (const Built& b : built_) {
            DestroyDeck(b.params);
            DestroyDeck(b.funcs);
            DestroyParamTable(b.table);
        }
        built_.clear();
        FreeTrash();
        cp_out = nullptr;
        fclose(stream_);
    }

    // Builds the table from .param and .func card texts (kept, with every table a test
    // builds, until the test ends).
    sParamTable* Table(const std::vector<std::string>& params,
                       const std::vector<std::string>& funcs = {}) {
        Built b;
        b.params = MakeDeck(params);
        b.funcs = MakeDeck(funcs);
        b.table = BuildParamTable(b.params, b.funcs, nullptr);
        built_.push_back(b);
        return b.table;
    }

    // The value of an expression as "%.15g", or the evaluator's message.
    std::string Eval(const char* text, sParamTable* table = nullptr) {
        CDeckExpr e;
        e.SetTemp(Temperature);
        e.SetTable(table, 0);
        char* message = e.Evaluate(text);
        if (message) {
            std::string m = message;
            free(message);
            return m;
        }
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%.15g", double(e.result));
        return buffer;
    }

    // What the log received since the last call.
    std::string Logged() {
        fflush(stream_);
        fseek(stream_, 0, SEEK_END);
        long end = ftell(stream_);
        fseek(stream_, read_, SEEK_SET);
        std::string text;
        for (long i = read_; i < end; i++) text += char(fgetc(stream_));
        read_ = end;
        fseek(stream_, 0, SEEK_END);
        return text;
    }

    FILE* stream_ = nullptr;
    long read_ = 0;
    struct Built {
        sCard* params = nullptr;
        sCard* funcs = nullptr;
        sParamTable* table = nullptr;
    };
    std::vector<Built> built_;
};

// Runs f with the unwind target armed; true when it unwound (the message is in
// SpiceErrMessage).
template <typename F>
bool Unwinds(F f) {
    ArmJmpBuf();
    bool unwound = false;
    try {
        f();
    } catch (const SpiceUnwind&) {
        unwound = true;
    }
    ClearJmpBuf();
    return unwound;
}

}  // namespace params_test
