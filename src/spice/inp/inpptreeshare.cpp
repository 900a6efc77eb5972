// Shared sub-expressions: structural equivalence of subtrees, and the pass that replaces
// every repeated sub-expression of a tree and its derivative trees by one shared node whose
// value is computed once per evaluation.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

namespace {

// The operand slots of a node in traversal order; none for leaves.
int Operands(sINPparseNode* n, sINPparseNode** out[], int max) {
    // countSubParseNodes, addUsage and SubtreeSizes all take their operands from here, so they
    // agree on what a subtree contains. A shared node yields no operands and counts as a single
    // leaf.
    int k = 0;
    auto add = [&](sINPparseNode** s) {
        if (k < max) out[k++] = s;
    };
    if (n->type >= 1 && n->type <= 14) {
        add(&n->left), add(&n->right);
    } else if (n->type == PT_FUNCTION || n->type == PT_HISTORY) {
        int c = n->numArgs;
        // History nodes show their operands only for one to four arguments; otherwise they are
        // treated as leaves.
        if (n->type == PT_HISTORY && (c < 1 || c > 4)) return 0;
        switch (c) {
        case -1:
            if (n->type == PT_FUNCTION)
                for (int i = 0; i < n->numVarArgs && k < max; ++i) add(&n->varArgs[i]);
            break;
        case 1: add(&n->left); break;
        case 2: add(&n->left), add(&n->right); break;
        case 3: add(&n->left), add(&n->arg2), add(&n->right); break;
        case 4: add(&n->left), add(&n->arg2), add(&n->right), add(&n->arg4); break;
        case 6:
            add(&n->left), add(&n->arg2), add(&n->right), add(&n->arg4), add(&n->arg5),
                add(&n->arg6);
            break;
        default: break;
        }
    }
    return k;
}

// Every operand a walk may enter: both operands of an operator, every argument of a call
// (the table derivative's operands included) and a shared node's expression.
template <class Fn>
void ForEachChild(sINPparseNode* n, Fn fn) {
    // Unlike Operands, this hands out the nodes and not their slots, and it also enters shared
    // nodes, so it suits measuring a tree but not rewriting it.
    if (n->type >= 1 && n->type <= 14) {
        if (n->left) fn(n->left);
        if (n->right) fn(n->right);
    } else if (n->type == PT_FUNCTION || n->type == PT_HISTORY) {
        for (sINPparseNode* c : {n->left, n->right, n->arg2, n->arg4, n->arg5, n->arg6})
            if (c) fn(c);
        if (n->varArgs)
            for (int i = 0; i < n->numVarArgs; ++i)
                if (n->varArgs[i]) fn(n->varArgs[i]);
    } else if (n->type == PT_SHARED && n->left) {
        fn(n->left);
    }
}

// The size of every usage's subtree as countSubParseNodes counts it (a node reached along
// several paths counts once per path), from one bottom-up pass that knows each node's size
// once: recounting every usage's subtree is quadratic in the length of a long sum.
void SubtreeSizes(sINPparseNodeUsage* usages, int n) {
    // Sizes are kept per node for the whole call, so usages that overlap reuse each other's
    // results.
    std::unordered_map<sINPparseNode*, int64_t> size;
    std::vector<std::pair<sINPparseNode*, bool>> pending;
    std::vector<sINPparseNode*> children;
    auto childrenOf = [&](sINPparseNode* node) {
        children.clear();
        if (node->type == PT_FUNCTION && node->numArgs == -1) {
            for (int i = 0; i < node->numVarArgs; ++i)
                if (node->varArgs[i]) children.push_back(node->varArgs[i]);
            return;
        }
        sINPparseNode** slots[6];
        int k = Operands(node, slots, 6);
        for (int i = 0; i < k; ++i)
            if (*slots[i]) children.push_back(*slots[i]);
    };
    for (int u = 0; u < n; ++u) {
        sINPparseNode* root = *usages[u].slot;
        if (!root) {
            usages[u].size = 0;
            continue;
        }
        pending.assign(1, {root, false});
        while (!pending.empty()) {
            // Taken by value on purpose: pushing children may move the vector's storage and would
            // leave a reference dangling.
            auto [node, expanded] = pending.back();
            if (size.count(node)) {
                pending.pop_back();
                continue;
            }
            childrenOf(node);
            if (!expanded) {
                // The entry is marked before its children are pushed on top. When it surfaces
                // again, all their sizes are known.
                pending.back().second = true;
                for (sINPparseNode* c : children)
                    if (!size.count(c)) pending.emplace_back(c, false);
                continue;
            }
            // A child used twice is added twice: V * V with one V node has size 1 + 1 + 1 = 3. The
            // sum is formed in 64 bits and capped at INT32_MAX, as repeated reuse can double the
            // size at each level.
            int64_t total = 1;
            for (sINPparseNode* c : children) total += size[c];
            size[node] = std::min<int64_t>(total, INT32_MAX);
            pending.pop_back();
        }
        usages[u].size = int(size[root]);
    }
}

}  // namespace

// Uses an explicit stack, so a very long chain cannot exhaust the call stack. A null root has
// depth 0, a leaf 1, and a + b * c has 3. Each node is measured once, however many parents it has.
int PTtreeDepth(sINPparseNode* root) {
    if (!root) return 0;
    std::unordered_map<sINPparseNode*, int> depth;
    std::vector<std::pair<sINPparseNode*, bool>> pending{{root, false}};
    while (!pending.empty()) {
        auto [node, expanded] = pending.back();
        if (depth.count(node)) {
            pending.pop_back();
            continue;
        }
        if (!expanded) {
            pending.back().second = true;
            ForEachChild(node, [&](sINPparseNode* c) {
                if (!depth.count(c)) pending.emplace_back(c, false);
            });
            continue;
        }
        int deepest = 0;
        ForEachChild(node, [&](sINPparseNode* c) { deepest = std::max(deepest, depth[c]); });
        depth[node] = deepest + 1;
        pending.pop_back();
    }
    return depth[root];
}

// Adds to *count rather than setting it, so the caller must start it at zero. Variable argument
// lists are walked directly because the slot array holds only six entries.
void countSubParseNodes(int* count, sINPparseNode* node) {
    if (!node) return;
    ++*count;
    if (node->type == PT_FUNCTION && node->numArgs == -1) {
        for (int i = 0; i < node->numVarArgs; ++i) countSubParseNodes(count, node->varArgs[i]);
        return;
    }
    sINPparseNode** slots[6];
    int k = Operands(node, slots, 6);
    for (int i = 0; i < k; ++i) countSubParseNodes(count, *slots[i]);
}

int INPparseNodeCount(sINPparseNode* node) {
    int n = 0;
    countSubParseNodes(&n, node);
    return n;
}

// Counts along paths, so a node under two parents counts twice. CoalescePredication sizes its
// buffers with this number.
int TotalParseNodes(sINPparseTree* tree) {
    if (!tree) return 0;
    int n = INPparseNodeCount(tree->tree);
    if (tree->derivs)
        for (int i = 0; i < tree->numVars; ++i) n += INPparseNodeCount(tree->derivs[i]);
    for (int i = 0; i < tree->numShared; ++i)
        if (tree->shared && tree->shared[i]) n += 1 + INPparseNodeCount(tree->shared[i]->left);
    return n;
}

// Records the address of each pointer to a node, so that the pointer can later be redirected.
// There is no bounds check: the buffer must hold as many entries as countSubParseNodes would
// count, and the two walks have to stay in step.
void addUsage(sINPparseNode** slot, sINPparseNodeUsage* usages, int* n) {
    if (!slot || !*slot) return;
    usages[(*n)++] = sINPparseNodeUsage{slot, 0};
    sINPparseNode* node = *slot;
    if (node->type == PT_FUNCTION && node->numArgs == -1) {
        for (int i = 0; i < node->numVarArgs; ++i) addUsage(&node->varArgs[i], usages, n);
        return;
    }
    sINPparseNode** slots[6];
    int k = Operands(node, slots, 6);
    for (int i = 0; i < k; ++i) addUsage(slots[i], usages, n);
}

// Negative when a is larger, which sorts large subtrees first. The sizes lie between 0 and
// INT32_MAX, so the subtraction cannot overflow.
int compareParseNodeSize(const sINPparseNodeUsage* a, const sINPparseNodeUsage* b) {
    return b->size - a->size;
}

// Structural equality without any algebra beyond swapped operands: a * b matches b * a, but a + (b
// + c) does not match (a + b) + c.
bool AreEquivalent(sINPparseNode* a, sINPparseNode* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // A shortcut for nodes with identical fields, child pointers included. A mismatch proves
    // nothing, so the comparison by type follows.
    if (std::memcmp(a, b, sizeof(sINPparseNode)) == 0) return true;
    if (a->type != b->type) return false;
    switch (a->type) {
    case PT_AND: case PT_OR: case PT_XOR: case PT_EQUAL: case PT_NOT_EQU: case PT_PLUS:
    case PT_TIMES:
        return (AreEquivalent(a->left, b->left) && AreEquivalent(a->right, b->right)) ||
               (AreEquivalent(a->left, b->right) && AreEquivalent(a->right, b->left));
    case PT_LT: case PT_GT: case PT_LTE: case PT_GTE: case PT_MINUS: case PT_DIVIDE:
    case PT_POWER:
        return AreEquivalent(a->left, b->left) && AreEquivalent(a->right, b->right);
    case PT_FUNCTION:
        if (a->function != b->function || a->numArgs != b->numArgs) return false;
        switch (a->numArgs) {
        case -1:
            // Only the table function 45 is compared argument by argument; other calls with
            // variable arguments, such as the table derivative, match only through the pointer or
            // byte tests above.
            if (a->numVarArgs != b->numVarArgs || a->funcnum != 45 || b->funcnum != 45)
                return false;
            for (int i = 0; i < a->numVarArgs; ++i)
                if (!AreEquivalent(a->varArgs[i], b->varArgs[i])) return false;
            return true;
        case 0: return true;
        case 1: return AreEquivalent(a->left, b->left);
        case 2: return AreEquivalent(a->left, b->left) && AreEquivalent(a->right, b->right);
        case 3:
            return AreEquivalent(a->left, b->left) && AreEquivalent(a->arg2, b->arg2) &&
                   AreEquivalent(a->right, b->right);
        case 4:
            return AreEquivalent(a->left, b->left) && AreEquivalent(a->arg2, b->arg2) &&
                   AreEquivalent(a->right, b->right) && AreEquivalent(a->arg4, b->arg4);
        case 6:
            return AreEquivalent(a->left, b->left) && AreEquivalent(a->arg2, b->arg2) &&
                   AreEquivalent(a->right, b->right) && AreEquivalent(a->arg4, b->arg4) &&
                   AreEquivalent(a->arg5, b->arg5) && AreEquivalent(a->arg6, b->arg6);
        default: return false;
        }
    case PT_CONSTANT: return a->constant == b->constant && a->imag == b->imag;
    case PT_VAR: return a->valueIndex == b->valueIndex;
    // Two history nodes count as equal only if the tests at the top already found them identical.
    case PT_HISTORY: return false;
    case PT_SHARED: return AreEquivalent(a->left, b->left);
    default: return false;
    }
}

// Equivalent subtrees have the same number of nodes, so with the usages sorted by size each
// one is compared only with the later usages of its own size: the same first match as
// comparing with all of them, without the cubic cost on long chains.
sINPparseNode* FindBiggestDuplicatedNode(sINPparseNodeUsage* usages, int n) {
    for (int i = 0; i < n - 1; ++i) {
        // The usages must be sorted largest first: the first size below 2 ends the search, as only
        // leaves remain and sharing a leaf saves nothing.
        if (usages[i].size < 2) return nullptr;
        sINPparseNode* node = *usages[i].slot;
        for (int j = i + 1; j < n && usages[j].size == usages[i].size; ++j)
            if (AreEquivalent(node, *usages[j].slot)) return node;
    }
    return nullptr;
}

void ReplaceNodeWithPredicate(sINPparseNodeUsage* usages, int n, sINPparseNode* node,
                              sINPparseNode* shared) {
    // The size test is a cheap filter ahead of the full comparison. Matches have equal size and so
    // cannot contain each other, which means redirecting one slot leaves the other matches in
    // place.
    const int size = INPparseNodeCount(node);
    for (int i = 0; i < n; ++i)
        if (usages[i].size == size && *usages[i].slot != shared &&
            AreEquivalent(*usages[i].slot, node))
            *usages[i].slot = shared;
}

// Each round shares the largest repeated subtree and then gathers the usages afresh. In (sin(a*b)
// + sin(a*b)) + a*b the first round shares sin(a*b) as number 0. The second finds a*b both in the
// tree and inside number 0 and shares it as number 1, so an earlier entry can refer to a later
// one.
void CoalescePredication(sINPparseTree* tree) {
    if (!tree) return;
    // The variable globals are pointed at this tree for the length of the pass and put back at the
    // end, so the caller's settings survive.
    sPTvariable* savedValues = Values;
    int* savedTypes = Types;
    int savedNum = Numvalues;
    Values = tree->vars;
    Types = tree->varTypes;
    Numvalues = tree->numVars;
    tree->numShared = 0;
    tree->shared = nullptr;
    int total = TotalParseNodes(tree);
    if (total > 0) {
        // The first count is enough for every round: k copies of a subtree of size s take k * s
        // entries before sharing and k + s after it, which is no more when both are at least 2.
        std::vector<sINPparseNodeUsage> usages(size_t(total) + 1);
        std::vector<sINPparseNode*> list(size_t(total) + 1);
        int numShared = 0;
        for (;;) {
            int n = 0;
            addUsage(&tree->tree, usages.data(), &n);
            if (tree->derivs)
                for (int i = 0; i < tree->numVars; ++i) addUsage(&tree->derivs[i], usages.data(), &n);
            // The expressions of the shared nodes must be walked as well, since the other walks
            // stop at a shared node and would miss repeats inside it.
            for (int i = 0; i < numShared; ++i) addUsage(&list[i]->left, usages.data(), &n);
            SubtreeSizes(usages.data(), n);
            // Heap sorting does not keep the order of equal sizes, so another sort could pick a
            // different duplicate first and number the shared nodes differently.
            std::make_heap(usages.begin(), usages.begin() + n,
                           [](const sINPparseNodeUsage& a, const sINPparseNodeUsage& b) {
                               return compareParseNodeSize(&a, &b) < 0;
                           });
            std::sort_heap(usages.begin(), usages.begin() + n,
                           [](const sINPparseNodeUsage& a, const sINPparseNodeUsage& b) {
                               return compareParseNodeSize(&a, &b) < 0;
                           });
            sINPparseNode* found = FindBiggestDuplicatedNode(usages.data(), n);
            if (!found) break;
            if (numShared >= total) break;
            sINPparseNode* sh = PTnewNode(PT_SHARED);
            sh->left = found;
            // The number is the node's position in tree->shared.
            sh->funcnum = numShared;
            list[numShared] = sh;
            // The left slot of the new node is not among the usages, which were gathered before it
            // existed. It therefore keeps pointing to the real expression and is not redirected to
            // the shared node itself.
            ReplaceNodeWithPredicate(usages.data(), n, found, sh);
            ++numShared;
        }
        tree->numShared = numShared;
        if (numShared) {
            tree->shared = static_cast<sINPparseNode**>(
                AddTrash(tmalloc(sizeof(sINPparseNode*) * numShared)));  // owned like the tree
            for (int i = 0; i < numShared; ++i) tree->shared[i] = list[i];
        }
    }
    Values = savedValues;
    Types = savedTypes;
    Numvalues = savedNum;
}

}  // namespace SPICE_NS

