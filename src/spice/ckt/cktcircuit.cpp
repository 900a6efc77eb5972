// The circuit record: creation and destruction, nodes, models and instances, lookups by name
// and the parameter setters that forward to the device descriptors.
#include "spice/precision.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mtstate.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SPICE_NS {

// Builds one circuit record and takes it apart again. Nodes are appended to a list headed by
// ground and take consecutive equation numbers, while models and instances are pushed at the heads
// of per-type and per-model lists, their sizes and parameter setters coming from the DEVices
// table. CKTinit must run first, since it registers that table. Name lookups go through two
// indexes that are made on first use and catch up with the lists when asked, so they depend on
// those growth directions. CKTdestroy releases the lists and what hangs from them, and the globals
// below are put back separately by CKTresetRunState.
bool CKTsetupCalled = false;
bool GoundNodeUsed = false;
int DoTopologyChecking = 1;
sJOB* TheJob = nullptr;

// These globals belong to the process and not to a circuit, so a second run would otherwise start
// with the flags of the first. TheJob is only forgotten here; its memory goes with its task in
// CKTdelTask.
void CKTresetRunState() {
    CKTsetupCalled = false;
    GoundNodeUsed = false;
    DoTopologyChecking = DefaultTopologyChecking;
    TheJob = nullptr;
    ScaleGainWithSource = 1;
    TheveninLimit = 0.0;
    FloatTheveninLimit = 0.0;
    DestroyVoltageShorts();
    DestroyFloatingNodeConnections();
    InitializeLeakagePaths(0);
}

// The node list as an array, and its named nodes by name (the first of each name). The
// list only ever grows at its end and a node keeps its name, so the index takes in the nodes
// after the last one it has seen whenever it is asked. Numbers are read from the nodes, since
// setup may renumber them.
struct sCKTnodeIndex {
    std::vector<sCKTnode*> nodes;
    // The keys are views into the nodes' own name strings, so the index must be dropped before
    // those strings are.
    std::unordered_map<std::string_view, std::vector<sCKTnode*>> byName;  // in list order

    void update(sCKTcircuit* ckt) {
        for (sCKTnode* n = nodes.empty() ? ckt->CKTnodes : nodes.back()->next; n; n = n->next)
            nodes.push_back(n);
    }
    // Answers the first node in list order that has this name and a number other than 0, so ground
    // is not found here even by its own name. The name must not be null, as a string view is made
    // from it.
    sCKTnode* find(sCKTcircuit* ckt, const char* name) {
        // Names are taken in up to the end of the list; numbers are looked at when found.
        const size_t before = nodes.size();
        update(ckt);
        for (size_t k = before; k < nodes.size(); k++)
            if (nodes[k]->name) byName[nodes[k]->name].push_back(nodes[k]);
        auto it = byName.find(name);
        // One name can belong to several nodes, because CKTnewNode does not look for an existing
        // one.
        if (it != byName.end())
            for (sCKTnode* n : it->second)
                if (n->number != 0) return n;
        return nullptr;
    }
};

// The models of each type by name, the newest of each name. A list only grows at its head,
// so the index takes in the models before the head it saw last whenever it is asked; a list
// changed otherwise is taken in afresh. A deck whose subcircuit instances each hold a local
// model makes thousands of models, each made after a lookup of its name.
struct sCKTmodelIndex {
    struct Type {
        sGENmodel* seen = nullptr;  // the head when last taken in
        std::unordered_map<std::string_view, sGENmodel*> byName;
        sGENmodel* unnamed = nullptr;  // the newest model without a name
    };
    Type types[DEVmaxnum];

    // With a list C, B, A and B as the head last seen, only C is taken in. A null name asks for
    // the newest model without a name.
    sGENmodel* find(sCKTcircuit* ckt, int type, const char* name) {
        Type& t = types[type];
        sGENmodel* head = ckt->CKThead[type];
        if (head != t.seen) {
            std::vector<sGENmodel*> fresh;  // newest first
            sGENmodel* m = head;
            for (; m && m != t.seen; m = m->GENnextModel) fresh.push_back(m);
            // The walk reached the end without meeting the old head, so the list was emptied or
            // rebuilt and the stored pointers may lead to models that are gone. On the first call
            // both are null and there is nothing to clear.
            if (m != t.seen) {
                t.byName.clear();
                t.unnamed = nullptr;
            }
            // Oldest first, so that the newest of a name stays.
            for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
                if ((*it)->GENmodName)
                    t.byName[(*it)->GENmodName] = *it;
                else
                    t.unnamed = *it;
            }
            t.seen = head;
        }
        if (!name) return t.unnamed;
        auto it = t.byName.find(name);
        return it == t.byName.end() ? nullptr : it->second;
    }
};

// Defined here because the index is a complete type only in this file, and delete needs the
// complete type.
void sCKTmodelIndexFree::operator()(sCKTmodelIndex* index) const { delete index; }

void CKTfreeNodeIndex(sCKTcircuit* ckt) {
    delete ckt->CKTnodeIndex;
    ckt->CKTnodeIndex = nullptr;
}

// The array belongs to the index and stands in list order, ground first. Taking in further nodes
// may move it, so the pointer should be fetched again once nodes have been added.
sCKTnode* const* CKTnodeArray(sCKTcircuit* ckt, int* count) {
    if (!ckt->CKTnodeIndex) ckt->CKTnodeIndex = new sCKTnodeIndex;
    ckt->CKTnodeIndex->update(ckt);
    *count = int(ckt->CKTnodeIndex->nodes.size());
    return ckt->CKTnodeIndex->nodes.data();
}

sCKTcircuit* CKTinit() {
    DEVregister();
    QZforgetInstances();  // an index of an earlier circuit's lists
    sCKTcircuit* ckt = new sCKTcircuit();  // value-initialised: every field zero
    ckt->CKTstat = cktalloc::Alloc<sCKTstat>();
    ckt->CKT_fraStim = cktalloc::Alloc<Real>(1);
    ckt->CKT_fraStim[0] = 0.0;
    ckt->CKT_NfraStim = 1;
    // Number 0 is kept for ground, so the first appended node gets equation 1.
    ckt->CKTmaxEqNum = 1;
    ckt->CKTorder = 1;
    ckt->CKTsrcFact = 1.0;
    ckt->CKTgainFact = 1.0;
    ckt->CKTdiagGmin = 0.0;
    return ckt;
}

// The record comes from new and is deleted, while its arrays come from the C allocator and are
// freed. A null circuit is accepted.
void CKTdestroy(sCKTcircuit* ckt) {
    if (!ckt) return;
    QZforgetInstances();  // the thread pool's view of the instance lists
    // The table's destroy functions get the address of the list head, and run for empty types too.
    for (int t = 0; t < DEVmaxnum; t++) DEVices[t]->destroy(&ckt->CKThead[t]);
    SHUNTCAPdestroy();
    SHUNTRESdestroy();
    NodeSetAssertDestroy();
    for (int i = 0; i < kCKTmaxStates; i++) {
        std::free(ckt->CKTstates[i]);
        ckt->CKTstates[i] = nullptr;
    }
    NIdestroy(ckt);
    std::free(ckt->CKTbreaks);
    std::free(ckt->CKTarrivals);
    std::free(ckt->CKTbreakHistory);
    std::free(ckt->CKTstat);
    std::free(ckt->CKTanalysisCmd);
    std::free(ckt->CKT_fraStim);
    std::free(ckt->CKT_fraBufIn);
    std::free(ckt->CKT_fraBufOut);
    std::free(ckt->CKTfraIn);
    std::free(ckt->CKTfraOut);
    // The index goes before the nodes because it holds pointers to them and views of their names.
    CKTfreeNodeIndex(ckt);
    for (sCKTnode* n = ckt->CKTnodes; n;) {
        sCKTnode* next = n->next;
        AddTrash(n->name);
        std::free(n);
        n = next;
    }
    std::free(ckt->CKTtimePoints);
    FreeSaveBiasCmds(ckt->CKTsaveBias, ckt->CKTnumSaveBias);
    for (int i = 0; i < ckt->CKTnumNodeSets; i++) std::free(ckt->CKTnodeSets[i].name);
    std::free(ckt->CKTnodeSets);
    for (int i = 0; i < ckt->CKTnumICs; i++) std::free(ckt->CKTics[i].name);
    std::free(ckt->CKTics);
    std::free(ckt->CKTicNortons);
    for (int i = 0; i < ckt->CKTnumDiffICs; i++) {
        std::free(ckt->CKTdiffICs[i].name1);
        std::free(ckt->CKTdiffICs[i].name2);
    }
    std::free(ckt->CKTdiffICs);
    std::free(ckt->CKTptranWork);
    delete ckt;
    DestroyGlobalSpiceNets();
}

// The circuit may be null, in which case only the global job pointer is checked.
void CKTdelTask(sCKTcircuit* ckt, sTSKtask* task) {
    if (!task) return;
    for (sJOB* job = task->jobs; job;) {
        sJOB* next = job->JOBnextJob;
        // The running job must not outlive its task.
        if (TheJob == job) TheJob = nullptr;
        if (ckt && ckt->CKTcurJob == job) ckt->CKTcurJob = nullptr;
        // The task can stand in its own job list. It is passed over here because its name and file
        // strings are still read after the loop, and it is freed last.
        if (job != task) std::free(job);
        job = next;
    }
    std::free(task->TSKname);
    std::free(task->TSKfraIn);
    std::free(task->TSKfraOut);
    std::free(task);
}

sCKTnode* CKTmkNode() { return cktalloc::Alloc<sCKTnode>(); }

namespace {

// The ground made here has no name yet; CKTground can still give it one.
void MakeGroundIfEmpty(sCKTcircuit* ckt) {
    if (ckt->CKTnodes) return;
    sCKTnode* ground = CKTmkNode();
    ground->type = SP_VOLTAGE;
    ground->number = 0;
    ckt->CKTnodes = ckt->CKTlastNode = ground;
}

// Needs a last node to link to, so callers run MakeGroundIfEmpty first. A number already in the
// node is overwritten.
void Append(sCKTcircuit* ckt, sCKTnode* node) {
    node->next = nullptr;
    node->number = ckt->CKTmaxEqNum++;
    ckt->CKTlastNode->next = node;
    ckt->CKTlastNode = node;
}

}  // namespace

// The name pointer is stored without a copy and passes to the node; CKTdestroy later hands it to
// AddTrash.
sCKTnode* CKTnewNode(sCKTcircuit* ckt, char* name) {
    MakeGroundIfEmpty(ckt);
    sCKTnode* node = CKTmkNode();
    node->name = name;
    node->type = SP_VOLTAGE;
    Append(ckt, node);
    return node;
}

// For nodes the caller has made with CKTmkNode and filled in. The list owns the node from here on,
// and CKTdestroy frees it.
void CKTlinkEq(sCKTcircuit* ckt, sCKTnode* node) {
    MakeGroundIfEmpty(ckt);
    Append(ckt, node);
}

// Asking twice for the same base and suffix can give the same node, if IFnewUid returns an equal
// name. A node found this way keeps its type and flags, so it need not carry NODE_INTERNAL.
sCKTnode* CKTmkVolt(sCKTcircuit* ckt, const char* base, const char* suffix) {
    char* name = IFnewUid(base, suffix, 32, nullptr);
    if (name) {
        if (!ckt->CKTnodeIndex) ckt->CKTnodeIndex = new sCKTnodeIndex;
        if (sCKTnode* n = ckt->CKTnodeIndex->find(ckt, name)) return n;
    }
    sCKTnode* node = CKTmkNode();
    node->name = name;
    node->type = SP_VOLTAGE;
    node->flags = NODE_INTERNAL;
    CKTlinkEq(ckt, node);
    return node;
}

// Unlike CKTmkVolt this makes a new equation on each call, without looking for one of the same
// name.
sCKTnode* CKTmkCur(sCKTcircuit* ckt, const char* base, const char* suffix) {
    sCKTnode* node = CKTmkNode();
    node->name = IFnewUid(base, suffix, 32, nullptr);
    node->type = SP_CURRENT;
    node->flags = NODE_INTERNAL;
    CKTlinkEq(ckt, node);
    return node;
}

// Ground is named once. A later call gets E_EXISTS, yet still receives the existing ground through
// out, and its own name is not stored.
int CKTground(sCKTcircuit* ckt, sCKTnode** out, char* name) {
    if (ckt->CKTnodes) {
        if (ckt->CKTnodes->name) {
            if (out) *out = ckt->CKTnodes;
            return E_EXISTS;
        }
    } else {
        MakeGroundIfEmpty(ckt);
    }
    ckt->CKTnodes->name = name;
    ckt->CKTnodes->type = SP_VOLTAGE;
    ckt->CKTnodes->number = 0;
    if (out) *out = ckt->CKTnodes;
    return OK;
}

// Terminals count from 1, and a bad terminal or null pointer is ignored without an error. The
// node's number is copied, so the node must already be linked and numbered.
void CKTbindNode(sGENinstance* inst, int terminal, sCKTnode* node, char* name) {
    if (terminal < 1 || terminal > kGENmaxTerminals || !inst || !node) return;
    inst->GENnode[terminal - 1] = node->number;
    inst->GENnodeName.Set(terminal - 1, name);
    if (node->number == 0) GoundNodeUsed = true;
}

sGENinstance* CKTcrtElt(sCKTcircuit* ckt, sGENmodel* model, char* name) {
    (void)ckt;
    if (!model) return nullptr;
    const sDeviceInfo* info = DEVices[model->GENmodType];
    // A device's record is larger than the common sGENinstance at its start, so the table gives
    // the size; 0 there means the common part alone.
    size_t size = info->instanceSize > 0 ? size_t(info->instanceSize) : sizeof(sGENinstance);
    auto* inst = static_cast<sGENinstance*>(cktalloc::AllocBytes(size));
    inst->GENmodPtr = model;
    inst->GENname = name;
    inst->GENnextInstance = model->GENinstances;
    model->GENinstances = inst;
    // The instance lists have changed, so an index built from them no longer matches.
    QZindexStale = true;
    return inst;
}

// A model of this type and name is returned as it is instead of a second one being made. With type
// -1 an existing model of any type is found, but none is created, since a new model needs a
// definite type.
sGENmodel* CKTmodCrt(sCKTcircuit* ckt, int type, char* name) {
    sGENmodel* model = nullptr;
    int t = type;
    int err = CKTfndMod(ckt, &t, &model, name);
    if (err == OK) return model;
    if (err != E_NOMOD || type < 0 || type >= DEVmaxnum) return nullptr;
    const sDeviceInfo* info = DEVices[type];
    size_t size = info->modelSize > 0 ? size_t(info->modelSize) : sizeof(sGENmodel);
    model = static_cast<sGENmodel*>(cktalloc::AllocBytes(size));
    model->GENmodType = type;
    model->GENmodName = name;
    // Insertion at the head is what lets sCKTmodelIndex take in only the new models.
    model->GENnextModel = ckt->CKThead[type];
    ckt->CKThead[type] = model;
    QZindexStale = true;
    return model;
}

namespace {

// Two missing names count as equal, a missing and a present one do not.
bool SameName(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

}  // namespace

// A model passed in is taken as the answer and only its type is filled in, so a search needs
// *model null. Type -1 tries the types in ascending order and the lowest one with the name wins.
// On failure neither output changes.
int CKTfndMod(sCKTcircuit* ckt, int* type, sGENmodel** model, const char* name) {
    if (*model) {
        *type = (*model)->GENmodType;
        return OK;
    }
    if (*type < -1 || *type >= DEVmaxnum) return E_BADPARM;
    if (!ckt->CKTmodelIndex) ckt->CKTmodelIndex.reset(new sCKTmodelIndex);
    const int first = *type >= 0 ? *type : 0, last = *type >= 0 ? *type : DEVmaxnum - 1;
    for (int t = first; t <= last; t++)
        if (sGENmodel* m = ckt->CKTmodelIndex->find(ckt, t, name)) {
            *type = t;
            *model = m;
            return OK;
        }
    return E_NOMOD;
}

namespace {

sGENinstance* FindInModel(sGENmodel* model, const char* name) {
    for (sGENinstance* i = model->GENinstances; i; i = i->GENnextInstance)
        if (SameName(i->GENname, name)) return i;
    return nullptr;
}

// Searches one type: 0 found, 3 the named model exists without the instance, 4 otherwise.
int FindInType(sCKTcircuit* ckt, int type, sGENinstance** inst, const char* name,
               const char* modelName) {
    bool namedModelSeen = false;
    for (sGENmodel* m = ckt->CKThead[type]; m; m = m->GENnextModel) {
        if (modelName && !SameName(m->GENmodName, modelName)) continue;
        if (modelName) namedModelSeen = true;
        if (sGENinstance* found = FindInModel(m, name)) {
            *inst = found;
            return OK;
        }
    }
    // Without a model name the flag stays false, so a miss is E_NOMOD and CKTfndDev goes on to the
    // next type.
    return namedModelSeen ? E_NODEV : E_NOMOD;
}

}  // namespace

// The most definite information is used first: a given instance, then a given model, then the type
// with an optional model name.
int CKTfndDev(sCKTcircuit* ckt, int* type, sGENinstance** inst, const char* name,
              sGENmodel* model, const char* modelName) {
    if (*inst) {
        *type = (*inst)->GENmodPtr->GENmodType;
        return OK;
    }
    if (model) {
        if (sGENinstance* found = FindInModel(model, name)) {
            *inst = found;
            *type = model->GENmodType;
            return OK;
        }
        return E_NODEV;
    }
    if (*type >= 0 && *type < DEVmaxnum) return FindInType(ckt, *type, inst, name, modelName);
    if (*type == -1) {
        for (int t = 0; t < DEVmaxnum; t++) {
            *type = t;
            int err = FindInType(ckt, t, inst, name, modelName);
            // A type that holds the named model ends the search even when the instance is not in
            // it, and *type is left at that type.
            if (err == OK || err == E_NODEV) return err;
        }
        // Nothing anywhere: the double build answers "no such device", the extended build
        // "nothing found".
        *type = -1;
        return Build::kExtended ? E_NOMOD : E_NODEV;
    }
    return E_BADPARM;
}

namespace {

bool HasPortGroup(const sDeviceInfo* info) {
    for (const sDEVport& p : info->ports)
        if (p.current || p.cplxCurrent || p.voltage || p.currentLabel) return true;
    return false;
}

}  // namespace

// Counts first and fills second; both passes need the same port test, or the entries would overrun
// the array. The list comes from calloc and passes to the caller.
sCKTdevEntry* CKTfndAllDev(sCKTcircuit* ckt) {
    size_t count = 0;
    for (int t = 0; t < DEVmaxnum; t++) {
        if (!HasPortGroup(DEVices[t])) continue;
        DEVforEach(ckt->CKThead[t], [&](sGENinstance*) { count++; });
    }
    sCKTdevEntry* list = cktalloc::Alloc<sCKTdevEntry>(count + 1);
    size_t k = 0;
    for (int t = 0; t < DEVmaxnum; t++) {
        if (!HasPortGroup(DEVices[t])) continue;
        DEVforEach(ckt->CKThead[t], [&](sGENinstance* i) { list[k++] = {i->GENname, i, t}; });
    }
    // The end is marked by a null instance and type -1. A null name alone does not mark it, since
    // an instance may have no name.
    list[k] = {nullptr, nullptr, -1};
    return list;
}

int SubCktMightBeUsed(sCKTcircuit* ckt, const char* subcktName) {
    if (!subcktName) return 0;
    size_t n = std::strlen(subcktName);
    auto inside = [&](sGENinstance* i) {
        const char* name = i->GENname;
        if (!name) return false;
        // The name must stand between two colons: "amp" is found in "d:amp:x1" but not in
        // "d:amp2:x1" or "amp:x1". The character after it is read only once the whole text has
        // matched, so the read stays inside the string.
        for (const char* p = std::strchr(name, ':'); p; p = std::strchr(p + 1, ':'))
            if (std::strncmp(p + 1, subcktName, n) == 0 && p[1 + n] == ':') return true;
        return false;
    };
    for (int t = 0; t < DEVmaxnum; t++)
        if (DEVfind(ckt->CKThead[t], inside)) return 1;
    return 0;
}

// 0 can mean "not found" because that number belongs to ground and is no branch equation.
int CKTfndBranch(sCKTcircuit* ckt, const char* name) {
    for (int t = 0; t < DEVmaxnum; t++) {
        if (!ckt->CKThead[t]) continue;
        int eq = DEVices[t]->findBr(ckt, ckt->CKThead[t], name);
        if (eq != 0) return eq;
    }
    return 0;
}

// Walks the list and compares the present numbers, so it stays right after setup has renumbered
// nodes.
sCKTnode* CKTnum2nod(sCKTcircuit* ckt, int number) {
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->number == number) return n;
    return nullptr;
}

// Never null: an unknown number or unnamed node gives a shared empty string. The caller must not
// free either result.
char* CKTnodName(sCKTcircuit* ckt, int number) {
    static char empty[1] = "";
    sCKTnode* n = CKTnum2nod(ckt, number);
    return (n && n->name) ? n->name : empty;
}

// Ground, the first node, is left out. The array passes to the caller but the strings still belong
// to the nodes, and an unnamed node leaves a null entry.
int CKTnames(sCKTcircuit* ckt, char*** names) {
    int count = 0;
    for (sCKTnode* n = ckt->CKTnodes ? ckt->CKTnodes->next : nullptr; n; n = n->next) count++;
    char** list = cktalloc::Alloc<char*>(size_t(count));
    int k = 0;
    for (sCKTnode* n = ckt->CKTnodes ? ckt->CKTnodes->next : nullptr; n; n = n->next)
        list[k++] = n->name;
    *names = list;
    return count;
}

int CKTnamesWithDotNet(sCKTcircuit* ckt, char*** names) {
    char** nodeNames = nullptr;
    int count = CKTnames(ckt, &nodeNames);
    char** extra = nullptr;
    int nExtra = FindDotNetNames(&extra);
    // A negative answer is treated as no names, so that it cannot shrink the list below the node
    // names.
    if (nExtra < 0) nExtra = 0;
    ckt->CKTdotNetNames = nExtra;
    char** list = cktalloc::Grow(nodeNames, size_t(count), size_t(count + nExtra));
    // With 5 node names and 2 extra ones, the extras land at indexes 5 and 6. Only their array is
    // freed afterwards, as the strings live on in the joined list.
    for (int i = 0; i < nExtra; i++) list[count + i] = extra[i];
    std::free(extra);
    *names = list;
    return count + nExtra;
}

int CKTparam(sGENinstance* inst, int id, uIFvalue* value) {
    return DEVices[inst->GENmodPtr->GENmodType]->param(id, value, inst);
}

int CKTmodParam(sCKTcircuit* ckt, sGENmodel* model, int id, uIFvalue* value) {
    (void)ckt;
    return DEVices[model->GENmodType]->mParam(id, value, model);
}

// The keyword is looked up in the table of the given type, but CKTmodParam dispatches on the
// model's own type, so the two must agree. *model must not be null, and the comparison is
// case-sensitive.
int CKTpModName(const char* keyword, uIFvalue* value, sCKTcircuit* ckt, int type,
                sGENmodel** model) {
    if (type < 0 || type >= DEVmaxnum || !keyword) return E_BADPARM;
    const sDeviceInfo* info = DEVices[type];
    for (int i = 0; i < info->numModelParms; i++)
        if (std::strcmp(info->modelParms[i].keyword, keyword) == 0)
            return CKTmodParam(ckt, *model, info->modelParms[i].id, value);
    return E_BADPARM;
}

void CKTsetNodPm(sCKTcircuit* ckt, sCKTnode* node, int id, uIFvalue* value) {
    (void)ckt;
    if (!node || !value) return;
    if (id == 1) {
        node->nodeset = value->rValue;
        // The flag tells a requested value of 0 from no request at all. Ids other than 1 and 2
        // change nothing.
        node->flags |= NODE_HAS_NODESET;
    } else if (id == 2) {
        node->ic = value->rValue;
        node->flags |= NODE_HAS_IC;
    }
}

namespace {

// Each call adds an entry, also for a name already listed, and keeps the order of the calls. The
// name is copied, so the caller keeps its own string.
void AddRequest(int& count, sCKTnodeValue*& list, const char* name, Real value) {
    list = cktalloc::Grow(list, size_t(count), size_t(count + 1));
    list[count].name = cktalloc::Copy(name);
    list[count].value = value;
    count++;
}

}  // namespace

void CKTaddNodeSet(sCKTcircuit* ckt, const char* name, Real value) {
    AddRequest(ckt->CKTnumNodeSets, ckt->CKTnodeSets, name, value);
}

void CKTaddIC(sCKTcircuit* ckt, const char* name, Real value) {
    AddRequest(ckt->CKTnumICs, ckt->CKTics, name, value);
}

void CKTaddDiffIC(sCKTcircuit* ckt, const char* name1, const char* name2, Real value) {
    int n = ckt->CKTnumDiffICs;
    ckt->CKTdiffICs = cktalloc::Grow(ckt->CKTdiffICs, size_t(n), size_t(n + 1));
    // The reference is taken after the growth, which may have moved the array.
    sCKTdiffIC& r = ckt->CKTdiffICs[n];
    r.name1 = cktalloc::Copy(name1);
    r.name2 = cktalloc::Copy(name2);
    r.value = value;
    ckt->CKTnumDiffICs = n + 1;
}

}  // namespace SPICE_NS
