// Shared fixture of the expression-tree tests: a symbol table with a few nodes, a parse helper
// that returns the fatal message, and a printer that renders a tree as text.
#pragma once

#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/inptables.h"
#include "spice/inp/ptfuncs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

// Runs f with a run armed; the fatal message, or "" when f returned normally.
inline std::string PtFatalOf(const std::function<void()>& f) {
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

// Text form: constants "%g", variables "$<index>", operators parenthesised, functions by
// name ("#<code>" for the unnamed derivative functions), shared nodes "@<index>".
inline std::string PtText(const sINPparseNode* n) {
    if (!n) return "null";
    char buf[64];
    static const char* const ops[] = {"?", "&", "|", "^", "<", ">", "<=", ">=", "==", "!=",
                                      "+", "-", "*", "/", "**"};
    switch (n->type) {
    case PT_CONSTANT:
        std::snprintf(buf, sizeof buf, "%g", double(n->constant));
        return buf;
    case PT_VAR:
        std::snprintf(buf, sizeof buf, "$%d", n->valueIndex);
        return buf;
    case PT_SHARED:
        std::snprintf(buf, sizeof buf, "@%d", n->funcnum);
        return buf;
    case PT_PLACEHOLDER: return std::string("?") + (n->funcname ? n->funcname : "");
    case PT_FUNCTION:
    case PT_HISTORY: {
        std::string name = n->funcname && *n->funcname ? n->funcname : "";
        if (name.empty()) {
            std::snprintf(buf, sizeof buf, "#%d", n->funcnum);
            name = buf;
        }
        std::string out = name + "(";
        const sINPparseNode* args[6] = {};
        int k = 0;
        switch (n->numArgs) {
        case -1:
            for (int i = 0; i < n->numVarArgs; ++i) {
                if (i) out += ",";
                out += PtText(n->varArgs[i]);
            }
            return out + ")";
        case 1: args[k++] = n->left; break;
        case 2: args[k++] = n->left, args[k++] = n->right; break;
        case 3: args[k++] = n->left, args[k++] = n->arg2, args[k++] = n->right; break;
        case 4:
            args[k++] = n->left, args[k++] = n->arg2, args[k++] = n->right, args[k++] = n->arg4;
            break;
        default: break;
        }
        for (int i = 0; i < k; ++i) {
            if (i) out += ",";
            out += PtText(args[i]);
        }
        return out + ")";
    }
    default:
        if (n->type >= 1 && n->type <= 14)
            return "(" + PtText(n->left) + ops[n->type] + PtText(n->right) + ")";
        return "<kind " + std::to_string(n->type) + ">";
    }
}

class PtreeTest : public ::testing::Test {
protected:
    sINPtables* tab = nullptr;
    sCKTnode nodes[4] = {};
    const char* names[4] = {"a", "b", "c", "1"};

    void SetUp() override {
        tab = INPtabInit(16);
        for (int i = 0; i < 4; ++i) {
            nodes[i].name = copy(names[i]);
            nodes[i].number = i + 1;
            char* nm = copy(names[i]);
            sCKTnode* np = &nodes[i];
            INPmkTerm(&nm, tab, &np);
        }
    }
    void TearDown() override {
        DestroyParseTreeData();
        FreeTrash();
        INPtabEnd(tab);
        for (auto& n : nodes) std::free(n.name);
    }

    // Parses text; the tree, or null with the fatal message in *error.
    sINPparseTree* Parse(const char* text, std::string* error = nullptr, int laplace = 0,
                         const char** rest = nullptr) {
        sINPparseTree* tree = nullptr;
        const char* line = text;
        std::string msg = PtFatalOf([&] { INPgetTree(&line, &tree, nullptr, tab, "b1", laplace); });
        if (error) *error = msg;
        if (rest) *rest = line;
        if (!msg.empty()) return nullptr;
        EXPECT_EQ(msg, "") << text;
        return tree;
    }

    std::string Text(const char* text, int laplace = 0) {
        std::string err;
        sINPparseTree* t = Parse(text, &err, laplace);
        return t ? PtText(t->tree) : "ERROR: " + err;
    }

    // The variable index of node `name` in tree, or -1.
    int VarOf(sINPparseTree* t, const char* name) {
        for (int i = 0; i < t->numVars; ++i)
            if (t->varTypes[i] == PT_VAR_VOLTAGE &&
                std::strcmp(static_cast<sCKTnode*>(t->vars[i].ref)->name, name) == 0)
                return i;
        return -1;
    }
};

}  // namespace SPICE_NS
