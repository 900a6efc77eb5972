// Conversions of behavioral trees for their sources: a resistance or a power into the
// current through the source, and the store of solution values for the noise evaluation.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

// PTstore reads its numbers through this slot. It is set only for the length of one
// SoreDataInParseNode call; while it is null, PTstore gives a variable the value 0.0.
Real* TheExprValsToStore = nullptr;

namespace {

// The slot itself is a plain pointer (its published name); worker threads that store at the
// same time take turns on this lock, which also publishes the slot to the storing thread.
std::mutex StoreLock;

}  // namespace

// Walks the circuit's linked node list, so each call costs time in proportion to the number of
// nodes. The result is null for a null circuit or a number that no node carries.
sCKTnode* FindNode(sCKTcircuit* ckt, int number) {
    if (!ckt) return nullptr;
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->number == number) return n;
    return nullptr;
}

// Compares node numbers rather than pointers, because the ref of a variable may be the private
// copy that mknode makes and not the circuit's own node.
int MentionedInTree(sINPparseTree* tree, int node) {
    if (!tree || !tree->vars || !tree->varTypes) return 0;
    for (int i = 0; i < tree->numVars; ++i)
        if (tree->varTypes[i] == PT_VAR_VOLTAGE && tree->vars[i].ref &&
            static_cast<sCKTnode*>(tree->vars[i].ref)->number == node)
            return 1;
    return 0;
}

// A voltage variable is reused only when its ref is this very pointer. Otherwise a new one is
// appended, so the indices already stored in PT_VAR nodes stay valid.
sINPparseNode* mknode(sINPparseTree* tree, sCKTnode* node) {
    for (int i = 0; i < tree->numVars; ++i)
        if (tree->varTypes[i] == PT_VAR_VOLTAGE && tree->vars[i].ref == node) return mkvnode(i);
    int n = tree->numVars;
    auto* vars = static_cast<sPTvariable*>(AddTrash(tmalloc(sizeof(sPTvariable) * (n + 1))));
    auto* types = static_cast<int*>(AddTrash(tmalloc(sizeof(int) * (n + 1))));
    // An empty tree may have no arrays to copy from, so the copy is skipped for n = 0.
    if (n) {
        std::memcpy(vars, tree->vars, sizeof(sPTvariable) * n);
        std::memcpy(types, tree->varTypes, sizeof(int) * n);
    }
    auto* dup = static_cast<sCKTnode*>(AddTrash(tmalloc(sizeof(sCKTnode))));
    if (node) {
        *dup = *node;
        // The struct copy above also copied the name pointer; the duplicate gets its own string so
        // that it does not share the circuit's.
        dup->name = static_cast<char*>(AddTrash(copy(node->name ? node->name : "")));
    }
    vars[n] = sPTvariable{dup, nullptr, nullptr};
    types[n] = PT_VAR_VOLTAGE;
    tree->vars = vars;
    tree->varTypes = types;
    // The count grows but derivs does not, and TotalParseNodes reads numVars entries of derivs.
    // Derivative trees therefore have to be built after the variables are added.
    tree->numVars = n + 1;
    return mkvnode(n);
}

namespace {

// Builds V(pos) - V(neg) with node 0 as the reference: neg == 0 gives V(pos) alone and pos == 0
// gives the negated V(neg). The general case uses separate statements because C++ does not fix the
// order in which call arguments are evaluated.
sINPparseNode* TerminalVoltage(sCKTcircuit* ckt, sINPparseTree* tree, int pos, int neg) {
    if (neg == 0) return mknode(tree, FindNode(ckt, pos));
    if (pos == 0) return mkf(16, mknode(tree, FindNode(ckt, neg)));
    sINPparseNode* vp = mknode(tree, FindNode(ckt, pos));  // positive first: variable order
    sINPparseNode* vn = mknode(tree, FindNode(ckt, neg));
    return mkb(PT_MINUS, vp, vn);
}

}  // namespace

void ConvertArbitraryResistanceToCurrent(sCKTcircuit* ckt, sINPparseTree* tree, int pos, int neg) {
    if (!tree) return;
    sINPparseNode* v = TerminalVoltage(ckt, tree, pos, neg);
    tree->tree = mkb(PT_DIVIDE, v, tree->tree);
}

// Above Vmin the current is P / V. Below it the current is P * V * (3 - 2|V|/Vmin) / Vmin^2, which
// is 0 at V = 0 and, for constant P, meets P / V at Vmin with the same value and slope. With P = 8
// and Vmin = 2, V = 2 gives factor 1 and 1 * 2 * 8 / 4 = 4, equal to 8 / 2.
void ConvertArbitraryPowerToCurrent(sCKTcircuit* ckt, sINPparseTree* tree, int pos, int neg,
                                    Real vmin) {
    if (!tree) return;
    sINPparseNode* P = tree->tree;
    sINPparseNode* V = TerminalVoltage(ckt, tree, pos, neg);
    sINPparseNode* Vmin = mkcon(vmin);
    sINPparseNode* test = mkb(PT_GT, mkf(17, V), Vmin);
    sINPparseNode* above = mkb(PT_DIVIDE, P, V);
    // N is -|V|: the three-operand function 44 picks -V for positive V and V otherwise.
    sINPparseNode* N = mkf3(44, mkb(PT_GT, V, ConstZero), mkf(16, V), V);
    sINPparseNode* c15 = PTnewNode(PT_CONSTANT);
    c15->constant = 1.5;
    sINPparseNode* factor = mkb(PT_TIMES, ConstTwo, mkb(PT_PLUS, c15, mkb(PT_DIVIDE, N, Vmin)));
    sINPparseNode* below =
        mkb(PT_DIVIDE, mkb(PT_TIMES, mkb(PT_TIMES, factor, V), P), mkb(PT_TIMES, Vmin, Vmin));
    tree->tree = mkf3(44, test, above, below);
}

// Writes the current values into the tree in place. The walk stops at the first operand that
// fails, and the operands before it keep what was already stored.
bool PTstore(sINPparseNode* p, const char* context) {
    if (!p) return false;
    const char* ctx = Cap(context ? context : "");
    switch (p->type) {
    case PT_PLACEHOLDER:
        if (p->funcname && *p->funcname)
            SpiceError("%s:  -- Syntax Error --\nUnknown symbol: %s", ctx, p->funcname);
        return false;
    case PT_CONSTANT: return true;
    case PT_VAR:
        // The value must be fetched before the next line, which reuses valueIndex as a 0/1 mark
        // and so loses the position in the value array.
        p->constant = TheExprValsToStore ? TheExprValsToStore[p->valueIndex] : Real(0.0);
        p->valueIndex = p->specialName == SpecSigList[4] ? 0 : 1;
        return true;
    case PT_COMMA: return false;
    case PT_FUNCTION:
    case PT_HISTORY:
        switch (p->numArgs) {
        case -1:
            if (p->funcnum == 45) {
                if (p->numVarArgs <= 2)
                    SpiceError("%s: The table function requires at less three arguments", ctx);
                if (p->numVarArgs % 2 == 0)
                    SpiceError(
                        "%s: The table function requires the ordinate followed by pairs of table "
                        "points, i.e., it requires the total number of arguments to be odd",
                        ctx);
            }
            for (int i = 0; i < p->numVarArgs; ++i)
                if (!PTstore(p->varArgs[i], context)) return false;
            return true;
        case 0: return true;
        default: {
            sINPparseNode* ops[6] = {p->left, p->right, nullptr, nullptr, nullptr, nullptr};
            int n = 0;
            switch (p->numArgs) {
            case 1: n = 1; break;
            case 2: n = 2; break;
            // The middle operand of a three-operand call lives in arg2 and the last one in right,
            // as mkf3 lays them out, so the slots are put back into argument order here.
            case 3: ops[1] = p->arg2, ops[2] = p->right, n = 3; break;
            case 4: ops[1] = p->arg2, ops[2] = p->right, ops[3] = p->arg4, n = 4; break;
            case 5:
                ops[1] = p->arg2, ops[2] = p->right, ops[3] = p->arg4, ops[4] = p->arg5, n = 5;
                break;
            case 6:
                ops[1] = p->arg2, ops[2] = p->right, ops[3] = p->arg4, ops[4] = p->arg5,
                ops[5] = p->arg6, n = 6;
                break;
            default: SpiceInternalError(Build::TreeErrorNumber(73)); n = 2; break;
            }
            for (int i = 0; i < n; ++i) {
                // The four-operand limit derivative leaves its last two operands empty.
                if (!ops[i] && i >= 4) continue;
                if (!PTstore(ops[i], context)) return false;
            }
            return true;
        }
        }
    default:
        if (p->type >= 1 && p->type <= 14)
            return PTstore(p->left, context) && PTstore(p->right, context);
        SpiceInternalError(Build::TreeErrorNumber(74));
        return false;
    }
}

void SoreDataInParseNode(sINPparseTree* tree, Real* values, const char* context) {
    if (!tree) return;
    std::lock_guard<std::mutex> hold(StoreLock);
    // Declared after the lock and therefore destroyed before it: the slot is null again before
    // another thread can enter, whichever way the function is left.
    struct ClearSlot {
        ~ClearSlot() { TheExprValsToStore = nullptr; }
    } clear;
    TheExprValsToStore = values;
    PTstore(tree->tree, context);
}

}  // namespace SPICE_NS
