// Circuit setup: the matrix, the device setups, .nodeset and .ic, the topology checks, the
// removal of devices hanging on a node with one connection, and the state and solution
// vectors. Also the initial conditions carried into the equations.
#include "spice/precision.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace SPICE_NS {

namespace {

// The Norton conductance of an .ic: the requested voltage is forced through 2 mOhm.
constexpr Real kICconductance = 500.0;

std::string Upper(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool UnlinkInstance(sGENinstance* inst) {
    sGENmodel* model = inst->GENmodPtr;
    for (sGENinstance** p = &model->GENinstances; *p; p = &(*p)->GENnextInstance)
        if (*p == inst) {
            *p = inst->GENnextInstance;
            return true;
        }
    return false;
}

bool StartsWithCardLetter(const std::string& upperName, char letter) {
    return !upperName.empty() && upperName[0] == letter;
}

// Resolves the .nodeset (flag NODE_HAS_NODESET) or .ic (NODE_HAS_IC) requests: the first
// node of the exact name takes the value; a later request for the same node wins.
void ResolveRequests(sCKTcircuit* ckt, const sCKTnodeValue* requests, int count, bool isIC,
                     const std::unordered_map<std::string, sCKTnode*>& byName) {
    for (int i = 0; i < count; i++) {
        const char* name = requests[i].name ? requests[i].name : "";
        auto it = byName.find(name);
        if (it == byName.end()) {
            QuietSpiceLog(isIC ? "Unknown node in .ic card: \"%s\" -- ignoring\n"
                               : "Unknown node in .nodeset card: \"%s\" -- ignoring\n",
                          name);
            continue;
        }
        sCKTnode* node = it->second;
        if (isIC) {
            node->ic = requests[i].value;
            node->flags |= NODE_HAS_IC;
        } else {
            node->nodeset = requests[i].value;
            node->flags |= NODE_HAS_NODESET;
        }
    }
    (void)ckt;
}

// The connection count and the removal of devices that hang on a node with one connection.
// The result is that of counting every connection again after each removal and scanning
// the nodes from the lowest number, but a removal only updates what it touches: the counts
// of the removed device's terminals, the node numbers it merges, and the nodes that must be
// looked at again (those at or below the scan position whose count or first device
// changed). The merged numbers are written into the node list once, at the end.
class DanglingPruner {
public:
    explicit DanglingPruner(sCKTcircuit* ckt) : ckt_(ckt) {}

    void Run() {
        for (sCKTnode* n = ckt_->CKTnodes; n; n = n->next) list_.push_back(n);
        nodes_ = int(list_.size());
        counts_.assign(size_t(std::max(nodes_, 1)), 0);
        currents_.assign(counts_.size(), 0);
        for (sCKTnode* n : list_)
            if (n->type == SP_CURRENT) {
                BumpHistorgram(counts_.data(), n->number, nodes_, 2);
                currents_[size_t(n->number)] += 2;
            }
        // The users of each number, in type and list order, an instance once per number:
        // gathered in one walk over the instances, then placed by number in one array.
        std::vector<std::pair<int, sGENinstance*>> uses;
        userStart_.assign(counts_.size() + 1, 0);
        for (int t = 0; t < DEVmaxnum; t++) {
            const int counted = DEVcountedTerminals(t), searched = DEVsearchedTerminals(t);
            const int fixed = DEVices[t] ? DEVices[t]->terminals : counted;
            for (sGENmodel* m = ckt_->CKThead[t]; m; m = m->GENnextModel)
                for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance) {
                    for (int j = 0; j < counted; j++) {
                        // An optional terminal the card left out holds no node.
                        if (j >= fixed && i->GENnode[j] < 0) continue;
                        BumpHistorgram(counts_.data(), i->GENnode[j], nodes_, 1);
                    }
                    for (int j = 0; j < searched; j++) {
                        const int d = i->GENnode[j];
                        if (d < 0 || size_t(d) >= counts_.size()) continue;
                        bool again = false;
                        for (int k = 0; k < j && !again; k++) again = i->GENnode[k] == d;
                        if (again) continue;
                        userStart_[size_t(d) + 1]++;
                        uses.emplace_back(d, i);
                    }
                }
        }
        for (size_t k = 1; k < userStart_.size(); k++) userStart_[k] += userStart_[k - 1];
        users_.resize(uses.size());
        {
            std::vector<size_t> at(userStart_.begin(), userStart_.end() - 1);
            for (const auto& [d, i] : uses) users_[at[size_t(d)]++] = i;
        }
        if (nodes_ < 2) return;
        firstPos_.assign(counts_.size(), -1);
        parent_.resize(counts_.size());
        for (int k = 0; k < int(parent_.size()); k++) parent_[size_t(k)] = k;
        for (int pos = 0; pos < nodes_; pos++) {
            const int number = list_[size_t(pos)]->number;
            if (number >= 0 && number < nodes_ && firstPos_[size_t(number)] < 0)
                firstPos_[size_t(number)] = pos;
        }
        nextUser_.assign(counts_.size(), 0);

        // The first pass, with its warnings, up to the first removal; then the nodes above it
        // and those a removal touched, lowest first.
        bool firstPass = true;
        while (true) {
            int d;
            if (!again_.empty() && -again_.top() <= scanned_) {
                d = -again_.top();
                again_.pop();
            } else if (scanned_ + 1 < nodes_) {
                d = ++scanned_;
            } else {
                break;
            }
            if (Visit(d, firstPass)) firstPass = false;
        }
        if (merged_)
            for (sCKTnode* n : list_)
                if (n->number >= 0 && n->number < nodes_) n->number = Find(n->number);
    }

private:
    int Find(int k) {
        while (parent_[size_t(k)] != k) {
            parent_[size_t(k)] = parent_[size_t(parent_[size_t(k)])];
            k = parent_[size_t(k)];
        }
        return k;
    }

    sGENinstance* FirstUser(int d) {
        const size_t begin = userStart_[size_t(d)], end = userStart_[size_t(d) + 1];
        size_t& at = nextUser_[size_t(d)];
        while (begin + at < end && removed_.count(users_[begin + at])) at++;
        return begin + at < end ? users_[begin + at] : nullptr;
    }

    // The instance before each one in its model's list, made when the first is removed.
    void IndexPrevious() {
        if (previousIndexed_) return;
        previousIndexed_ = true;
        for (int t = 0; t < DEVmaxnum; t++)
            for (sGENmodel* m = ckt_->CKThead[t]; m; m = m->GENnextModel)
                for (sGENinstance *i = m->GENinstances, *prev = nullptr; i;
                     prev = i, i = i->GENnextInstance)
                    previous_[i] = prev;
    }

    // A node to look at again when the scan has passed it; one not yet reached is looked at
    // in turn anyway.
    void Again(int k) {
        if (k >= 1 && k <= scanned_) again_.push(-k);
    }

    // Looks at node d; true when a device was removed.
    bool Visit(int d, bool firstPass) {
        if (counts_[size_t(d)] != 1) return false;
        const int pos = firstPos_[size_t(d)];
        sCKTnode* node = pos >= 0 ? list_[size_t(pos)] : nullptr;
        const char* nodeName = node && node->name ? node->name : "";
        if (std::strchr(nodeName, '#')) return false;
        if (!DEVnotMentionedIn(ckt_, d))
            return false;
        if (!IsNotNoiseOutput(ckt_, nodeName)) return false;
        sGENinstance* user = FirstUser(d);
        if (!user) return false;

        std::string upperNode = Upper(nodeName);
        std::string upperInst = Upper(user->GENname);
        bool removable =
            StartsWithCardLetter(upperInst, 'R') || StartsWithCardLetter(upperInst, 'D') ||
            StartsWithCardLetter(upperInst, 'W') ||
            ((StartsWithCardLetter(upperInst, 'C') || StartsWithCardLetter(upperInst, 'L')) &&
             !DEVkeptWhenDangling(ckt_, user));
        if (DoTopologyChecking > 1 && removable) {
            QuietSpiceLog("WARNING: Less than two connections to node %s of instance %s:  "
                          "Node and device optimized out.\n",
                          upperNode.c_str(), upperInst.c_str());
            Remove(user, d);
            return true;
        }
        if (firstPass && node && !(node->flags & NODE_INTERNAL))
            QuietSpiceLog("WARNING: Less than two connections to node %s.  This node is used "
                          "by %s.\n",
                          upperNode.c_str(), upperInst.c_str());
        return false;
    }

    // Takes the instance out of its model's list, in constant time.
    void Unlink(sGENinstance* inst) {
        QZforgetInstances();  // the thread passes' index holds it
        IndexPrevious();
        auto at = previous_.find(inst);
        if (at == previous_.end()) {
            UnlinkInstance(inst);
            return;
        }
        sGENinstance* prev = at->second;
        sGENinstance* next = inst->GENnextInstance;
        if (prev)
            prev->GENnextInstance = next;
        else
            inst->GENmodPtr->GENinstances = next;
        if (next) previous_[next] = prev;
        previous_.erase(at);
    }

    void Remove(sGENinstance* user, int d) {
        Unlink(user);
        DEVremoveInstanceFrom(ckt_, user);
        removed_.insert(user);
        const int type = user->GENmodPtr->GENmodType;
        for (int j = 0; j < DEVcountedTerminals(type); j++) {
            counts_[size_t(user->GENnode[j])]--;
            Again(user->GENnode[j]);
        }
        // The terminals whose first device this was.
        for (int j = 0; j < DEVsearchedTerminals(type); j++) Again(user->GENnode[j]);

        int from, to;
        if (user->GENnode[0] == d) {
            from = d;
            to = user->GENnode[1];
        } else {
            from = user->GENnode[1];
            to = user->GENnode[0];
        }
        // Only a number that nodes still hold can be merged (one merged away before has no
        // node left to renumber).
        if (from != to && Find(from) == from) {
            // The nodes numbered `from` take the number `to`: so do their current nodes' counts
            // and the first node of that number.
            counts_[size_t(to)] += currents_[size_t(from)];
            counts_[size_t(from)] -= currents_[size_t(from)];
            currents_[size_t(to)] += currents_[size_t(from)];
            currents_[size_t(from)] = 0;
            int& first = firstPos_[size_t(to)];
            const int moved = firstPos_[size_t(from)];
            if (moved >= 0 && (first < 0 || moved < first)) first = moved;
            firstPos_[size_t(from)] = -1;
            parent_[size_t(from)] = Find(to);
            merged_ = true;
            Again(from);
            Again(to);
        }
        // A node that no family put into the matrix has no row to delete.
        MatrixFrame* matrix = ckt_->CKTmatrix;
        if (d <= matrix->AllocatedExtSize && matrix->ExtToIntRowMap[d] >= 1 &&
            matrix->ExtToIntColMap[d] >= 1)
            spDeleteRowAndCol(matrix, d, d);
        AddTrash(user->GENname);
        for (int k = 0; k < DEVsearchedTerminals(type); k++) AddTrash(user->GENnodeName[k]);
        AddTrash(user->GENnodeName.names);
        AddTrash(user);
    }

    sCKTcircuit* ckt_;
    std::vector<sCKTnode*> list_;
    int nodes_ = 0;
    std::vector<int> counts_;
    std::vector<int> currents_;   // what the current nodes of each number add to its count
    std::vector<sGENinstance*> users_;  // per number, in type and list order
    std::vector<size_t> userStart_;       // where each number's users begin in users_
    std::vector<size_t> nextUser_;
    std::vector<int> firstPos_;  // list position of the first node of each number, or -1
    std::vector<int> parent_;    // merged numbers
    bool merged_ = false;
    std::unordered_set<sGENinstance*> removed_;
    std::unordered_map<sGENinstance*, sGENinstance*> previous_;  // in the model's list
    bool previousIndexed_ = false;
    int scanned_ = 0;                 // the highest node number looked at so far
    std::priority_queue<int> again_;  // negated numbers: the lowest on top
};

}  // namespace

int CKTextEqCount(sCKTcircuit* ckt) {
    int count = ckt->CKTmaxEqNum - 1;
    if (ckt->CKTmatrix && ckt->CKTmatrix->ExtSize > count) count = ckt->CKTmatrix->ExtSize;
    return count;
}

char* checkingTopologyStatusBar() {
    std::strcpy(StatusBuffer, "Checking circuit topology...");
    return StatusBuffer;
}

void CKTsetup(sCKTcircuit* ckt) {
    ckt->CKTnumStates = 0;
    if (CKTsetupCalled) {
        SpiceInternalError(Build::ErrorNumber(3, 81));
        return;
    }
    CKTsetupCalled = true;

    if (!GoundNodeUsed) {
        SpiceError("This circuit does not have a conduction path to ground!\n"
                   "   Please flag a node as ground.");
        return;
    }

    NIinit(ckt);
    MatrixFrame* matrix = ckt->CKTmatrix;

    DEVpreSetup(ckt);
    if (ckt->CKTflags & CKTF_FLAGLOADS) DEVflagLoads(ckt);
    DEVsettleNames(ckt);
    DestroyVoltageShorts();
    DestroyFloatingNodeConnections();

    // The IGBT setup first, with or without models: it creates devices of other types.
    DEVices[DEV_IGBT]->setup(matrix, ckt->CKThead[DEV_IGBT], ckt, &ckt->CKTnumStates);
    for (int t = 0; t < DEV_IGBT; t++)
        if (ckt->CKThead[t]) DEVices[t]->setup(matrix, ckt->CKThead[t], ckt, &ckt->CKTnumStates);

    SHUNTCAPsetup(matrix, ckt, &ckt->CKTnumStates);
    SHUNTRESsetup(matrix, ckt);
    NodeSetAssertSetup(matrix, ckt);

    const char* cmd = ckt->CKTanalysisCmd ? ckt->CKTanalysisCmd : "";
    bool isAC = std::strncmp(cmd, ".ac", 3) == 0;
    if (isAC) SetUpDotNets(matrix, ckt);
    if (isAC || std::strncmp(cmd, ".noise", 6) == 0) {
        if (CompileMatrix1 >= 2) CompileMatrix1 = 1;
        if (CompileMatrix2 >= 2) CompileMatrix2 = 1;
    }

    if (ckt->CKTnumNodeSets > 0 || ckt->CKTnumICs > 0) {
        std::unordered_map<std::string, sCKTnode*> byName;
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name) byName.emplace(n->name, n);  // the first node of a name wins
        ResolveRequests(ckt, ckt->CKTnodeSets, ckt->CKTnumNodeSets, false, byName);
        ResolveRequests(ckt, ckt->CKTics, ckt->CKTnumICs, true, byName);
    }

    SetupICnortons(ckt);

    if (DoTopologyChecking) {
        StatusFunction saved = InstallStatusBar(checkingTopologyStatusBar);
        CheckforVoltageLoops(ckt);
        CheckforFloatingNodes(ckt);
        DEVcheckTopology(ckt);
        InstallStatusBar(saved);
    }

    DestroyVoltageShorts();
    DestroyFloatingNodeConnections();
    DEVcheckDangling(ckt);

    DanglingPruner(ckt).Run();

    for (int i = 0; i <= ckt->CKTmaxOrder + 1 && i < kCKTmaxStates; i++) {
        std::free(ckt->CKTstates[i]);
        ckt->CKTstates[i] = cktalloc::Alloc<Real>(size_t(ckt->CKTnumStates));
    }

    if (ckt->CKTniState & NIUNINITIALIZED) NIreinit(ckt);

    QuietSpiceLog(nullptr);
}

void CKTic(sCKTcircuit* ckt) {
    if (ckt->CKTrhs) {
        int size = CKTextEqCount(ckt);
        for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = 0.0;
    }
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) {
        if (n->flags & NODE_HAS_NODESET) {
            if (!n->ptr) n->ptr = spGetElement(ckt->CKTmatrix, n->number, n->number);
            ckt->CKTflags |= CKTF_HADNODESET;
            if (ckt->CKTrhs) ckt->CKTrhs[n->number] = n->nodeset;
        }
        if (n->flags & NODE_HAS_IC) {
            if (!n->ptr) n->ptr = spGetElement(ckt->CKTmatrix, n->number, n->number);
            if (ckt->CKTrhs) ckt->CKTrhs[n->number] = n->ic;
        }
    }
    if (ckt->CKTmode & MODEUIC)
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->getic(ckt->CKThead[t], ckt);
}

void SetupICnortons(sCKTcircuit* ckt) {
    std::free(ckt->CKTicNortons);
    ckt->CKTicNortons = nullptr;
    ckt->CKTnumICnortons = 0;
    int count = 0;
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->type == SP_VOLTAGE && (n->flags & NODE_HAS_IC)) count++;
    if (count) {
        ckt->CKTicNortons = cktalloc::Alloc<sCKTicNorton>(size_t(count));
        int k = 0;
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->type == SP_VOLTAGE && (n->flags & NODE_HAS_IC))
                ckt->CKTicNortons[k++] = {n->number,
                                          spGetElement(ckt->CKTmatrix, n->number, n->number),
                                          n->ic * kICconductance};
        ckt->CKTnumICnortons = count;
    }
    for (int i = 0; i < ckt->CKTnumDiffICs; i++) {
        sCKTdiffIC& r = ckt->CKTdiffICs[i];
        r.node1 = FindNodeNumber(ckt, r.name1);
        r.node2 = FindNodeNumber(ckt, r.name2);
        if (r.node1 < 0 || r.node2 < 0) {
            SpiceLog("Unknown node called in .ic V(%s,%s)=%g\n", r.name1 ? r.name1 : "",
                     r.name2 ? r.name2 : "", double(r.value));
            r.e11 = r.e12 = r.e21 = r.e22 = nullptr;
            continue;
        }
        r.e11 = spGetElement(ckt->CKTmatrix, r.node1, r.node1);
        r.e12 = spGetElement(ckt->CKTmatrix, r.node1, r.node2);
        r.e21 = spGetElement(ckt->CKTmatrix, r.node2, r.node1);
        r.e22 = spGetElement(ckt->CKTmatrix, r.node2, r.node2);
    }
}

void LoadICnortons(sCKTcircuit* ckt) {
    for (int i = 0; i < ckt->CKTnumICnortons; i++) {
        const sCKTicNorton& r = ckt->CKTicNortons[i];
        *r.diag += kICconductance;
        ckt->CKTrhs[r.number] += r.current;
    }
    for (int i = 0; i < ckt->CKTnumDiffICs; i++) {
        const sCKTdiffIC& r = ckt->CKTdiffICs[i];
        if (!r.e11 || !r.e12 || !r.e21 || !r.e22) continue;
        *r.e11 += kICconductance;
        *r.e12 -= kICconductance;
        *r.e21 -= kICconductance;
        *r.e22 += kICconductance;
        ckt->CKTrhs[r.node1] += r.value * kICconductance;
        ckt->CKTrhs[r.node2] -= r.value * kICconductance;
    }
}

bool GotNonZeroIC(sCKTcircuit* ckt) {
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if ((n->flags & NODE_HAS_IC) && n->ic != 0.0) return true;
    for (int i = 0; i < ckt->CKTnumDiffICs; i++)
        if (ckt->CKTdiffICs[i].value != 0.0) return true;
    return false;
}

void BumpHistorgram(int* counts, int index, int size, int amount) {
    if (index < 0 || index >= size) {
        SpiceInternalError(2);
        return;
    }
    counts[index] += amount;
}

void ucasestrcpy(char* dst, const char* src) {
    while ((*dst++ = char(std::toupper(static_cast<unsigned char>(*src++))))) {
    }
}

}  // namespace SPICE_NS
