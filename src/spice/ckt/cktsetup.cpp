// Circuit setup: the matrix, the device setups, .nodeset and .ic, the topology checks, the
// removal of devices hanging on a node with one connection, and the state and solution
// vectors. Also the initial conditions carried into the equations.
#include "spice/precision.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/sparse/spmatrix.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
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

// One pass of the connection count. Returns true when it removed a device (the count must
// then run again).
bool PruneDanglingPass(sCKTcircuit* ckt, bool firstPass) {
    int nodes = 0;
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) nodes++;
    std::vector<int> counts(size_t(std::max(nodes, 1)), 0);
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->type == SP_CURRENT) BumpHistorgram(counts.data(), n->number, nodes, 2);
    for (int t = 0; t < DEVmaxnum; t++) {
        int k = DEVcountedTerminals(t);
        for (sGENmodel* m = ckt->CKThead[t]; m; m = m->GENnextModel)
            for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
                for (int j = 0; j < k; j++) BumpHistorgram(counts.data(), i->GENnode[j], nodes, 1);
    }
    if (nodes < 2) return false;

    for (int d = 1; d < nodes; d++) {
        if (counts[size_t(d)] != 1) continue;
        sCKTnode* node = CKTnum2nod(ckt, d);
        const char* nodeName = node && node->name ? node->name : "";
        if (std::strchr(nodeName, '#')) continue;
        if (!DEVnotMentionedIn(ckt, d)) continue;
        if (!IsNotNoiseOutput(ckt, nodeName)) continue;

        sGENinstance* user = nullptr;
        for (int t = 0; t < DEVmaxnum && !user; t++) {
            int k = DEVsearchedTerminals(t);
            for (sGENmodel* m = ckt->CKThead[t]; m && !user; m = m->GENnextModel)
                for (sGENinstance* i = m->GENinstances; i && !user; i = i->GENnextInstance)
                    for (int j = 0; j < k; j++)
                        if (i->GENnode[j] == d) {
                            user = i;
                            break;
                        }
        }
        if (!user) continue;

        std::string upperNode = Upper(nodeName);
        std::string upperInst = Upper(user->GENname);
        bool removable =
            StartsWithCardLetter(upperInst, 'R') || StartsWithCardLetter(upperInst, 'D') ||
            StartsWithCardLetter(upperInst, 'W') ||
            (StartsWithCardLetter(upperInst, 'C') && IsNotNLC(ckt, user)) ||
            (StartsWithCardLetter(upperInst, 'L') && IsNotCoupled(ckt, user));
        if (DoTopologyChecking > 1 && removable) {
            QuietSpiceLog("WARNING: Less than two connections to node %s of instance %s:  "
                          "Node and device optimized out.\n",
                          upperNode.c_str(), upperInst.c_str());
            UnlinkInstance(user);
            DEVremoveInstanceFrom(ckt, user);
            int from, to;
            if (user->GENnode[0] == d) {
                from = d;
                to = user->GENnode[1];
            } else {
                from = user->GENnode[1];
                to = user->GENnode[0];
            }
            for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
                if (n->number == from) n->number = to;
            // A node that no family put into the matrix has no row to delete.
            MatrixFrame* matrix = ckt->CKTmatrix;
            if (d <= matrix->AllocatedExtSize && matrix->ExtToIntRowMap[d] >= 1 &&
                matrix->ExtToIntColMap[d] >= 1)
                spDeleteRowAndCol(matrix, d, d);
            AddTrash(user->GENname);
            for (int k = 0; k < DEVsearchedTerminals(user->GENmodPtr->GENmodType); k++)
                AddTrash(user->GENnodeName[k]);
            AddTrash(user);
            return true;
        }
        if (firstPass && node && !(node->flags & NODE_INTERNAL))
            QuietSpiceLog("WARNING: Less than two connections to node %s.  This node is used "
                          "by %s.\n",
                          upperNode.c_str(), upperInst.c_str());
    }
    return false;
}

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
        SpiceInternalError(3);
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
    if (ckt->CKTflags & CKTF_FLAGLOADS) FlagLoads(ckt);
    FixupASRCnames(ckt);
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

    {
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
        CheckForNonPhysicalXformers(ckt);
        InstallStatusBar(saved);
    }

    DestroyVoltageShorts();
    DestroyFloatingNodeConnections();
    CheckForDanglingISRCs(ckt);
    CheckForDanglingCurrentASRCs(ckt);

    for (bool first = true; PruneDanglingPass(ckt, first); first = false) {
    }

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
