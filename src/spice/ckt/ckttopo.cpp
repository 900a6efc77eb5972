// Topology checks run once by setup: nodes without a DC path to ground, and voltage-defined
// branches (ideal voltage sources, inductors without series resistance) that are shorted,
// paralleled or form a loop. Either makes the nodal matrix singular.
//
// The device setups register what they connect; the checks then run over the registrations.
// Both checks work with a union-find over equation numbers, so their cost grows with the
// circuit size times a near-constant; the reports (labels, order, element pairs) are the ones
// a pass of global relabelling over the tables in registration order gives.
#include "spice/precision.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktflatset.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace SPICE_NS {

// A DC path between two equations, stored (larger, smaller); a node registered alone is
// (node, -1).
struct sFloatingConnection {
    int first;
    int second;
};

struct sLeakagePath {
    Real* diag;   // (node, node)
    Real* row;    // (node, 0): the matrix's trash element
    Real* col;    // (0, node): the matrix's trash element
};

struct sVoltageShort {
    char* name;  // owned
    int lo;
    int hi;
    int work1, work2;
};

sFloatingConnection* Connections = nullptr;
int Nconnections = 0;
int NmaxConnections = 0;

sLeakagePath* LeakageResistor = nullptr;
int NleakageResistors = 0;

sVoltageShort* Shorts = nullptr;
int Nshorts = 0;
int NmaxShorts = 0;

namespace {

// Pairs already in Connections, for the once-only rule without a scan of the table.
cktflat::Set64& ConnectionIndex() {
    static cktflat::Set64 index;
    return index;
}

uint64_t Key(int a, int b) {
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

void StorePair(int first, int second) {
    if (!ConnectionIndex().insert(Key(first, second))) return;
    if (Nconnections + 1 >= NmaxConnections) {
        int grown = NmaxConnections ? 2 * NmaxConnections : 16;
        Connections = cktalloc::Grow(Connections, size_t(NmaxConnections), size_t(grown));
        NmaxConnections = grown;
    }
    Connections[Nconnections++] = {first, second};
}

// Union-find over small non-negative integers, growing on demand.
class UnionFind {
public:
    int Find(int x) {
        Ensure(x);
        int root = x;
        while (parent_[size_t(root)] != root) root = parent_[size_t(root)];
        while (parent_[size_t(x)] != root) {
            int next = parent_[size_t(x)];
            parent_[size_t(x)] = root;
            x = next;
        }
        return root;
    }
    // Joins the sets of a and b; returns the new root.
    int Join(int a, int b) {
        int ra = Find(a), rb = Find(b);
        if (ra == rb) return ra;
        if (rank_[size_t(ra)] < rank_[size_t(rb)]) std::swap(ra, rb);
        parent_[size_t(rb)] = ra;
        if (rank_[size_t(ra)] == rank_[size_t(rb)]) rank_[size_t(ra)]++;
        return ra;
    }

private:
    void Ensure(int x) {
        while (int(parent_.size()) <= x) {
            parent_.push_back(int(parent_.size()));
            rank_.push_back(0);
        }
    }
    std::vector<int> parent_;
    std::vector<uint8_t> rank_;
};

}  // namespace

void AddFloatingNodeConnection(int a, int b) {
    if (!DoTopologyChecking) return;
    if (a == 0 && b == 0) return;
    if (a == b) {
        if (a > 0) StorePair(a, -1);
        return;
    }
    StorePair(std::max(a, b), std::min(a, b));
}

void AddFloatingNode(int node) {
    if (DoTopologyChecking && node > 0) StorePair(node, -1);
}

int IsNewConnection(int a, int b) {
    return ConnectionIndex().contains(Key(a, b)) ? 0 : 1;
}

void DestroyFloatingNodeConnections() {
    std::free(Connections);
    Connections = nullptr;
    Nconnections = NmaxConnections = 0;
    ConnectionIndex().clear();
}

int integerCompare(const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

void InitializeLeakagePaths(int n) {
    if (n <= 0) {
        std::free(LeakageResistor);
        LeakageResistor = nullptr;
        NleakageResistors = 0;
        return;
    }
    LeakageResistor = cktalloc::Grow(LeakageResistor, size_t(NleakageResistors), size_t(n));
    NleakageResistors = n;
}

void InitializeLeakagePath(MatrixFrame* matrix, int i, int node) {
    if (i < 0 || i >= NleakageResistors) return;
    LeakageResistor[i].diag = spGetElement(matrix, node, node);
    LeakageResistor[i].row = spGetElement(matrix, node, 0);
    LeakageResistor[i].col = spGetElement(matrix, 0, node);
}

void StampLeakages(Real g) {
    for (int i = 0; i < NleakageResistors; i++) {
        *LeakageResistor[i].diag += g;
        *LeakageResistor[i].row += g;
        *LeakageResistor[i].col += g;
    }
}

void CheckforFloatingNodes(sCKTcircuit* ckt) {
    // Every pair of the table, in order, merges the groups of its two present labels; the
    // merged group keeps the first label, or 0 when the second was 0. This is what relabelling
    // every occurrence of a number in the table does, without rewriting the table.
    UnionFind groups;
    // The group's label by its root; kNoLabel while the group has none.
    constexpr int kNoLabel = std::numeric_limits<int>::min();
    int highest = 0;
    for (int k = 0; k < Nconnections; k++)
        highest = std::max({highest, Connections[k].first, Connections[k].second});
    std::vector<int> label(size_t(highest) + 1, kNoLabel);
    auto labelOf = [&](int node) {
        const int l = label[size_t(groups.Find(node))];
        return l == kNoLabel ? node : l;
    };
    for (int k = 0; k < Nconnections; k++) {
        const sFloatingConnection& c = Connections[k];
        if (c.first < 0 || c.second < 0) continue;
        int a = labelOf(c.first), b = labelOf(c.second);
        int merged;
        if (b != 0)
            merged = a;
        else if (a != 0)
            merged = 0;
        else
            continue;
        int root = groups.Join(c.first, c.second);
        label[size_t(root)] = merged;
    }

    std::vector<int> labels;
    labels.reserve(size_t(Nconnections));
    for (int k = 0; k < Nconnections; k++) {
        const sFloatingConnection& c = Connections[k];
        int a = c.first >= 0 ? labelOf(c.first) : c.first;
        int b = c.second >= 0 ? labelOf(c.second) : c.second;
        if (a > 0) labels.push_back(a);
        if (b > 0 && b != a) labels.push_back(b);
    }
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());

    for (int l : labels) {
        std::string name = CKTnodName(ckt, l);
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        QuietSpiceLog("WARNING: Node %s is floating.\n", name.c_str());
    }
    if (!labels.empty()) QuietSpiceLog("\n");

    if (ckt->CKTgfloat > 0.0 && !labels.empty()) {
        InitializeLeakagePaths(int(labels.size()));
        for (size_t i = 0; i < labels.size(); i++)
            InitializeLeakagePath(ckt->CKTmatrix, int(i), labels[i]);
    }
    ckt->CKTfloatingNodes = int(labels.size());
}

void AddVoltageShort(const char* name, int nodeA, int nodeB) {
    if (!DoTopologyChecking) return;
    if (Nshorts + 1 >= NmaxShorts) {
        int grown = NmaxShorts ? 2 * NmaxShorts : 16;
        Shorts = cktalloc::Grow(Shorts, size_t(NmaxShorts), size_t(grown));
        NmaxShorts = grown;
    }
    Shorts[Nshorts++] = {cktalloc::Copy(name ? name : ""), std::min(nodeA, nodeB),
                         std::max(nodeA, nodeB), 0, 0};
}

void DestroyVoltageShorts() {
    for (int i = 0; i < Nshorts; i++) std::free(Shorts[i].name);
    std::free(Shorts);
    Shorts = nullptr;
    Nshorts = NmaxShorts = 0;
}

int IsParralled(int i) {
    if (i < 0 || i >= Nshorts) return -1;
    for (int j = 0; j < Nshorts; j++)
        if (j != i && Shorts[j].lo == Shorts[i].lo && Shorts[j].hi == Shorts[i].hi) return j;
    return -1;
}

namespace {

// The first entry other than i (in table order) whose branch, added in table order, joins
// the two nodes of entry i; -1 when they never join.
int FirstClosingEntry(int i) {
    const int a = Shorts[i].lo, b = Shorts[i].hi;
    UnionFind groups;
    for (int k = 0; k < Nshorts; k++) {
        if (k == i) continue;
        groups.Join(Shorts[k].lo, Shorts[k].hi);
        if (groups.Find(a) == groups.Find(b)) return k;
    }
    return -1;
}

// The first entry (in table order) that lies on a cycle of the branch graph, or -1: the
// entries that are not bridges. Iterative depth-first search with low links over edge ids,
// so parallel branches count as cycles.
int FirstEntryOnCycle() {
    std::unordered_map<int, int> index;
    std::vector<int> nodeOf;
    auto id = [&](int node) {
        auto it = index.find(node);
        if (it != index.end()) return it->second;
        int k = int(nodeOf.size());
        index.emplace(node, k);
        nodeOf.push_back(node);
        return k;
    };
    std::vector<int> ea(static_cast<size_t>(Nshorts)), eb(static_cast<size_t>(Nshorts));
    for (int e = 0; e < Nshorts; e++) {
        ea[size_t(e)] = id(Shorts[e].lo);
        eb[size_t(e)] = id(Shorts[e].hi);
    }
    const int n = int(nodeOf.size());
    std::vector<std::vector<int>> adj(static_cast<size_t>(n));
    for (int e = 0; e < Nshorts; e++) {
        adj[size_t(ea[size_t(e)])].push_back(e);
        adj[size_t(eb[size_t(e)])].push_back(e);
    }
    std::vector<int> disc(static_cast<size_t>(n), -1), low(static_cast<size_t>(n), 0);
    std::vector<bool> bridge(static_cast<size_t>(Nshorts), false);
    int time = 0;
    struct Frame {
        int node, viaEdge;
        size_t next;
    };
    std::vector<Frame> stack;
    for (int s = 0; s < n; s++) {
        if (disc[size_t(s)] >= 0) continue;
        disc[size_t(s)] = low[size_t(s)] = time++;
        stack.push_back({s, -1, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<int>& edges = adj[size_t(f.node)];
            if (f.next < edges.size()) {
                int e = edges[f.next++];
                if (e == f.viaEdge) continue;
                int other = ea[size_t(e)] == f.node ? eb[size_t(e)] : ea[size_t(e)];
                if (other == f.node) continue;  // a shorted entry: reported before this
                if (disc[size_t(other)] < 0) {
                    disc[size_t(other)] = low[size_t(other)] = time++;
                    stack.push_back({other, e, 0});
                } else {
                    low[size_t(f.node)] = std::min(low[size_t(f.node)], disc[size_t(other)]);
                }
            } else {
                Frame done = f;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    low[size_t(parent.node)] =
                        std::min(low[size_t(parent.node)], low[size_t(done.node)]);
                    if (low[size_t(done.node)] > disc[size_t(parent.node)])
                        bridge[size_t(done.viaEdge)] = true;
                }
            }
        }
    }
    for (int e = 0; e < Nshorts; e++)
        if (!bridge[size_t(e)] && ea[size_t(e)] != eb[size_t(e)]) return e;
    return -1;
}

constexpr size_t kDescriptionSize = 600;

std::string Describe(const char* name, int capital) {
    char buffer[kDescriptionSize];
    palatalize(buffer, name, capital);
    return buffer;
}

// True when the circuit may keep its voltage-defined shorts and loops: an AC or noise
// analysis of a linear circuit.
bool ToleratedInThisAnalysis(sCKTcircuit* ckt) {
    return ckt->CKTanalysisCmd && NeedAChack(ckt->CKTanalysisCmd) && !IsNonlinear(ckt);
}

}  // namespace

int IsLooped(int i) {
    if (i < 0 || i >= Nshorts) return -1;
    return FirstClosingEntry(i);
}

// Writes the element's description, the name in upper case (cut to fit the buffer of
// kDescriptionSize bytes): "Inductor NAME" or "Voltage source NAME"; lower-case first word
// when capital is 0.
void palatalize(char* buffer, const char* name, int capital) {
    if (!name) name = "";
    bool inductor = name[0] == 'l' || name[0] == 'L';
    const char* word = inductor ? (capital ? "Inductor" : "inductor")
                                : (capital ? "Voltage source" : "voltage source");
    std::string upper = name;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    std::snprintf(buffer, kDescriptionSize, "%s %s", word, upper.c_str());
}

void CheckforVoltageLoops(sCKTcircuit* ckt) {
    for (int i = 0; i < Nshorts; i++) {
        if (Shorts[i].lo != Shorts[i].hi) continue;
        if (ToleratedInThisAnalysis(ckt)) return;
        SpiceError("%s is shorted making an over-defined circuit matrix...\n"
                   "You will need to correct the circuit or add some series resistance.",
                   Describe(Shorts[i].name, 1).c_str());
        return;
    }

    // Parallels: the first entry that shares its nodes with another is the smallest index of
    // its group; its partner is the next index of the same group.
    {
        std::unordered_map<uint64_t, int> firstOf;
        int bestI = -1, bestJ = -1;
        for (int k = 0; k < Nshorts; k++) {
            auto [it, inserted] = firstOf.emplace(Key(Shorts[k].lo, Shorts[k].hi), k);
            if (!inserted && (bestI < 0 || it->second < bestI)) {
                bestI = it->second;
                bestJ = k;
            }
        }
        if (bestI >= 0) {
            if (ToleratedInThisAnalysis(ckt)) return;
            SpiceError("%s and %s are paralleled making an over-defined circuit matrix.\n"
                       "You will need to correct the circuit or add some series resistance.",
                       Describe(Shorts[bestJ].name, 1).c_str(),
                       Describe(Shorts[bestI].name, 0).c_str());
            return;
        }
    }

    if (Nshorts < 3) return;
    int i = FirstEntryOnCycle();
    if (i < 0) return;
    int j = IsLooped(i);
    if (j < 0) return;
    if (ToleratedInThisAnalysis(ckt)) return;
    SpiceFatal("%s is in a loop involving %s and other\nvoltage sources and/or inductors "
               "making an over-defined circuit matrix.\n\nYou will need to correct the "
               "circuit or add some series resistance.",
               Describe(Shorts[j].name, 1).c_str(), Describe(Shorts[i].name, 0).c_str());
}

}  // namespace SPICE_NS
