// Statistics of the options analysis read back as option variables.
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decktest_util.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/ifsim.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/dosim.h"
#include "spice/fte/inpdeck.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/spice/runstate.h"

using namespace decktest;
using namespace SPICE_NS;

namespace {

// A parsed (not yet run) circuit in ft_curckt for the life of the object.
struct ParsedCircuit {
    ParsedCircuit() {
        LogCapture quiet;
        inp_dodeck(MakeDeck({"Stats", "v1 a 0 1", "r1 a 0 1k", ".op"}), copy("Stats"), nullptr,
                   nullptr, "unused.cir");
        // The temperatures as a run copies them from the task, in kelvin.
        ft_curckt->ci_ckt->CKTnomTemp = ft_curckt->ci_ckt->CKTtemp = 300.15;
    }
    ~ParsedCircuit() {
        FreeCurrentCircuit();
        FreeTrash();
    }
};

std::string Words(variable* v) {
    sWordlist* w = cp_varwl(v);
    std::string out;
    for (sWordlist* p = w; p; p = p->wl_next) out += std::string(out.empty() ? "" : " ") + p->wl_word;
    wl_free(w);
    return out;
}

}  // namespace

TEST(ParmToVar, EachParameterTypeBecomesItsVariableType) {
    Real vec[] = {1.5, 2.5, 3.5};
    static char text[] = "trap";
    struct Case {
        sIFparm parm;
        uIFvalue value;
        uint8_t type;
        const char* words;
    };
    std::vector<Case> cases(6);
    cases[0] = {{"noopiter", 39, IF_FLAG}, {}, CP_BOOL, "true"};
    cases[0].value.iValue = 7;
    cases[1] = {{"stepgmin", 61, IF_FLAG}, {}, CP_BOOL, "false"};
    cases[1].value.iValue = 0;
    cases[2] = {{"totiter", 19, IF_INTEGER}, {}, CP_NUM, "-3"};
    cases[2].value.iValue = -3;
    cases[3] = {{"temp", 33, IF_REAL}, {}, CP_REAL, "27.5"};
    cases[3].value.rValue = 27.5;
    cases[4] = {{"method", 40, IF_STRING}, {}, CP_STRING, "trap"};
    cases[4].value.sValue = text;
    // A vector lists its last element first.
    cases[5] = {{"list", 1, IF_REALVEC}, {}, CP_LIST, "3.5 2.5 1.5"};
    cases[5].value.v.numValue = 3;
    cases[5].value.v.vec.rVec = vec;
    for (Case& c : cases) {
        variable* v = parmtovar(&c.value, &c.parm);
        ASSERT_NE(v, nullptr) << c.parm.keyword;
        EXPECT_STREQ(v->va_name, c.parm.keyword);
        EXPECT_NE(v->va_name, c.parm.keyword) << "the name is a copy";
        EXPECT_EQ(v->va_type, c.type) << c.parm.keyword;
        EXPECT_EQ(v->va_next, nullptr);
        EXPECT_EQ(Words(v), c.words) << c.parm.keyword;
        // The variable owns its string (the readers hand out static texts), so the chain
        // destroyer can free it.
        if (c.type == CP_STRING) {
            EXPECT_NE(v->va_string, text);
        }
        DestroyVars(v);
    }
}

TEST(ParmToVar, AComplexValueGivesItsRealPart) {
    sIFparm parm{"z", 1, 0x8};
    uIFvalue value{};
    value.rValue = -1.25;
    variable* v = parmtovar(&value, &parm);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->va_type, CP_REAL);
    EXPECT_EQ(v->va_real, -1.25);
    DestroyVars(v);
}

TEST(ParmToVar, AnotherTypeIsAnInternalError) {
    sIFparm parm{"node", 1, IF_NODE};
    uIFvalue value{};
    variable* v = reinterpret_cast<variable*>(1);
    std::string message = Unwinds([&] { v = parmtovar(&value, &parm); });
    const char* expected =
        Build::kExtended ? "--- Internal Error 116 ---" : "--- Internal Error 53 ---";
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    // Outside a run the error returns and there is no variable.
    EXPECT_EQ(parmtovar(&value, &parm), nullptr);
}

TEST(IfGetstat, EveryStatisticInTableOrderOrOneByName) {
    ParsedCircuit parsed;
    sCKTcircuit* ckt = ft_curckt->ci_ckt;

    variable* all = if_getstat(ckt, nullptr);
    std::vector<std::string> names;
    for (variable* v = all; v; v = v->va_next) names.push_back(v->va_name);
    const std::vector<std::string> expected = {"tnom",       "temp",   "method",   "totiter",
                                               "traniter",   "tranpoints", "accept", "rejected",
                                               "matrix size", "fillins"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Words(all), "27") << "tnom in degrees Celsius";
    DestroyVars(all);

    variable* method = if_getstat(ckt, "method");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->va_next, nullptr);
    EXPECT_EQ(Words(method), "trap");
    DestroyVars(method);

    // A setting that is no statistic, a name that is no option, the lookup's exact case, and
    // no circuit.
    EXPECT_EQ(if_getstat(ckt, "gmin"), nullptr);
    EXPECT_EQ(if_getstat(ckt, "nosuch"), nullptr);
    EXPECT_EQ(if_getstat(ckt, "TNOM"), nullptr);
    EXPECT_EQ(if_getstat(nullptr, nullptr), nullptr);
}
