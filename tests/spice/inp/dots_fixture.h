// A small circuit with nodes 0, out, ref and a, its tables and task, and a recorder that
// stands in for the analyses' parameter setters: every value a dot card hands to its job is
// written down as text ("tstop=0.001", "uic", "output=@out", "list=[1,2]").
#pragma once

#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/inp/inptables.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {
namespace dots_test {

// Runs f with a run armed; the fatal message, or "" when f returned normally.
inline std::string FatalOf(const std::function<void()>& f) {
    ArmJmpBuf();
    SpiceErrMessage[0] = '\0';
    try {
        f();
    } catch (const SpiceUnwind&) {
        ClearJmpBuf();
        return SpiceErrMessage;
    }
    ClearJmpBuf();
    return "";
}

inline std::vector<std::string>& Recorded() {
    static std::vector<std::string> r;
    return r;
}

inline bool IsKey(const std::string& k, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        std::string s(w);
        if (k == s) return true;
        for (char d = '1'; d <= '3'; ++d)
            if (k == s + d) return true;
    }
    return false;
}

inline std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// The analyses' setter in the tests. Ids are turned back into keywords through the job's
// table (the first keyword of an id, so skipbp shows as uic).
// The analyses' own setters while a recorder is installed: each recorded parameter is handed
// on to them, so the job is filled in as in a real run (the frequency lists are built from it).
inline sAnalysisInfo* RecordedAnalyses = nullptr;

inline int RecordParm(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    auto (*own)(sCKTcircuit*, sJOB*, int, uIFvalue*) =
        RecordedAnalyses ? RecordedAnalyses[job->JOBtype].setParm : nullptr;
    const sAnalysisInfo* info = AnalInfo[job->JOBtype];
    std::string key = "?";
    for (int i = 0; i < info->numParms; ++i)
        if (info->parms[i].id == id) {
            key = info->parms[i].keyword;
            break;
        }
    std::string text = key;
    if (IsKey(key, {"dec", "oct", "lin", "uic", "startup", "steady", "fra", "nodiscard"}) ||
        key == "step" || key == "skipbp") {
        if (value->iValue != 1) text += "=" + std::to_string(value->iValue);
    } else if (key == "numsteps") {
        text += "=" + std::to_string(value->iValue);
    } else if (IsKey(key, {"list"})) {
        text += "=[";
        for (int i = 0; i < value->v.numValue; ++i)
            text += (i ? "," : "") + Num(double(value->v.vec.rVec[i]));
        text += "]";
        if (!own) std::free(value->v.vec.rVec);
    } else if (IsKey(key, {"output", "outputref", "outpos", "outneg"})) {
        text += "=@" + std::string(value->nValue && value->nValue->name ? value->nValue->name
                                                                         : "?");
    } else if (IsKey(key, {"name", "model", "param", "input", "outsrc", "insrc", "outname"})) {
        text += "=" + std::string(value->sValue ? value->sValue : "(null)");
        // The STEP job owns its texts; the others are the run's.
        if (!own && job->JOBtype == ANAL_STEP) std::free(value->sValue);
    } else {
        text += "=" + Num(double(value->rValue));
    }
    Recorded().push_back(text);
    return own ? own(ckt, job, id, value) : OK;
}

inline std::string Joined() {
    std::string s;
    for (const std::string& r : Recorded()) s += (s.empty() ? "" : " ") + r;
    return s;
}

// Installs the recorder for every analysis and puts the analyses' own functions back
// afterwards (they register themselves at start-up, and later tests rely on them).
struct RecorderScope {
    RecorderScope() {
        Recorded().clear();
        for (int t = ANAL_AC; t <= ANAL_STEP; ++t) {
            saved[t] = *AnalInfo[t];
            CKTregisterAnalysis(t, RecordParm, nullptr, nullptr, nullptr, 0);
        }
        RecordedAnalyses = saved;
    }
    ~RecorderScope() {
        Restore();
        Recorded().clear();
    }
    // Back to the analyses' own setters, for tests that need the job filled in.
    void Restore() {
        for (int t = ANAL_AC; t <= ANAL_STEP; ++t) *AnalInfo[t] = saved[t];
        RecordedAnalyses = nullptr;
    }
    sAnalysisInfo saved[kNumAnalyses] = {};
};

inline sCard* MakeCard(const char* text, uint32_t line = 1) {
    auto* c = static_cast<sCard*>(tmalloc(sizeof(sCard)));
    c->linenum = line;
    c->line = copy(text);
    return c;
}

inline sCard* MakeDeck(const std::vector<std::string>& lines) {
    sCard* head = nullptr;
    sCard** link = &head;
    uint32_t n = 1;
    for (const std::string& l : lines) {
        *link = MakeCard(l.c_str(), n++);
        link = &(*link)->nextcard;
    }
    return head;
}

inline std::vector<std::string> DeckLines(const sCard* deck) {
    std::vector<std::string> out;
    for (; deck; deck = deck->nextcard) out.emplace_back(deck->line);
    return out;
}

class CircuitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ckt = CKTinit();
        tab = INPtabInit(64);
        char* g = copy("0");
        INPgndInsert(ckt, &g, tab, &gnd);
        for (const char* n : {"out", "ref", "a"}) {
            char* name = copy(n);
            INPtermInsert(ckt, &name, tab, nullptr, 0);
        }
        char taskName[] = "test";
        task = CKTnewTask(ckt, taskName);
    }
    void TearDown() override {
        CKTdelTask(ckt, task);
        CKTdestroy(ckt);
        INPtabEnd(tab);
        FreeTrash();
    }
    sCKTnode* Find(const char* name) {
        char* n = copy(name);
        sCKTnode* node = INPtermFind(ckt, &n, tab);
        if (!node) std::free(n);
        return node;
    }

    sCKTcircuit* ckt = nullptr;
    sINPtables* tab = nullptr;
    sTSKtask* task = nullptr;
    sCKTnode* gnd = nullptr;
};

}  // namespace dots_test
}  // namespace SPICE_NS
