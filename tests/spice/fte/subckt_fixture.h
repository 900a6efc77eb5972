// Shared set-up of the subcircuit expansion tests: fixture netlists read through InputDeck,
// the run's parameter table, an armed unwind target and a captured log.
#pragma once

#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decktest_util.h"
#include "spice/fte/inpdeck.h"
#include "spice/fte/param.h"
#include "spice/fte/subckt.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "testpaths.h"

namespace subckt_test {

using namespace SPICE_NS;

// The marks around the port path of a translated port node.
inline std::string Mark(const std::string& node, const std::string& path) {
    return node + "\xAB" + path + "\xBB";
}

class SubcktTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = tmpfile();
        cp_out = log_;
        StepState = 0;
        NetListOnlyLogPath = nullptr;
        CancelSpiceRun = 0;
        MaxMOSFETnodes = 4;
        ExpandSubcktCount = 25;
        IncludeSubcktBackAnnoInfo = false;
        free(TimeDomainModelUsed);
        TimeDomainModelUsed = nullptr;
        InitSubcktXlationTable();
    }
    void TearDown() override {
        DestroyDeck(title_);
        DestroyDeck(expanded_);
        for (sCard* d : {params_, funcs_, aliases_, steps_}) DestroyDeck(d);
        DestroyParamTable(table_);
        DestroySubs();
        ResetSubcktXlationTable();
        DestroySubCktXlateInfo();
        DestroyBackAnnoInfo();
        DestroyTopLevelSubcktList();
        DestroyGlobalSpiceNets();
        free(TimeDomainModelUsed);
        TimeDomainModelUsed = nullptr;
        FreeTrash();
        cp_out = nullptr;
        fclose(log_);
    }

    // Reads a fixture of this folder; the cards after the title are left in first_.
    void Read(const char* name) {
        const std::string dir = std::string(testpaths::Fixtures()) + "/subckt";
        const std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        title_ = InputDeck(f, path.c_str(), &params_, &funcs_, &aliases_, &steps_);
        fclose(f);
        ASSERT_NE(title_, nullptr);
        first_ = title_->nextcard;
        title_->nextcard = nullptr;
        table_ = BuildParamTable(params_, funcs_, nullptr);
    }

    // Expands the deck read last; returns the fatal message, "" when it went through.
    std::string Expand() {
        return decktest::Unwinds([&] {
            sCard* first = first_;
            first_ = nullptr;
            expanded_ = inp_subcktexpand(first, table_);
        });
    }

    std::vector<std::string> Cards() const { return decktest::Texts(expanded_); }

    std::string Log() {
        fflush(log_);
        rewind(log_);
        std::string s;
        for (int c; (c = fgetc(log_)) != EOF;) s += char(c);
        return s;
    }

    // The card that begins with the given name followed by a blank, or "".
    std::string Card(const std::string& name) const {
        for (const std::string& t : Cards())
            if (t.compare(0, name.size() + 1, name + " ") == 0) return t;
        return "";
    }

    FILE* log_ = nullptr;
    sCard* title_ = nullptr;
    sCard* first_ = nullptr;
    sCard* expanded_ = nullptr;
    sCard *params_ = nullptr, *funcs_ = nullptr, *aliases_ = nullptr, *steps_ = nullptr;
    sParamTable* table_ = nullptr;
};

}  // namespace subckt_test
