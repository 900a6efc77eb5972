// The device table: one registration row per device type, in type order, and the walks of
// the core over it.
//
// Adding a family: write its folder (src/spice/dev/<family>) with its descriptor and its
// registration record `<NAME>family` (a const sDEVfamily next to the descriptor, see
// devfamily.h: name, card letters, terminals, load list, card parser, and the hooks it has),
// then replace the family's `Absent(...)` row below by `{&<NAME>family}`. Nothing else in the
// core names the family: the load lists, the card dispatch, the "off" clearing, the
// operating-point tables, the dangling-node services and the transient limits all come from
// the record. The diode, for example (dev/dio/dioinfo.cpp), gives DIOinfo, the parser of D
// cards (which the Fowler-Nordheim diode shares), dumpOpPoint, minTransitTime and
// checkRatings.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/steadystate.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace SPICE_NS {

namespace {

// A row of the table: the family's record, or the data of a family not built yet.
struct sDEVrow {
    const sDEVfamily* family;
    sDEVfamily absent;
};

// A family not built yet: its name, card letters, terminals, load list and card noun; its
// cards are refused by DEVparseCard. lateNodes and the pruning terminal counts as for a
// built family.
constexpr sDEVrow Absent(const char* name, const char* letters, int terminals,
                         unsigned char load, const char* noun, int lateNodes = 0,
                         int counted = 0, int searched = 0) {
    sDEVrow row{};
    row.absent.name = name;
    row.absent.letters = letters;
    row.absent.terminals = terminals;
    row.absent.load = load;
    row.absent.cardNoun = noun;
    row.absent.lateNodes = lateNodes;
    row.absent.countedTerminals = counted;
    row.absent.searchedTerminals = searched;
    return row;
}

// A family not built yet whose letter already has its card parser.
constexpr sDEVrow Parsed(sDEVrow row, DEVcardParser parse) {
    row.absent.parse = parse;
    return row;
}

constexpr unsigned char kNone = kDEVloadNone, kSingle = kDEVloadSingle,
                        kThreaded = kDEVloadThreaded;

// The registration table, in device-type order (the position is the type, DEV_* in
// devdefs.h). The MOSFET levels 1 to 3 count their bulk-contact and substrate extras as
// connections, the vertical MOSFET its thermal node and the SOI model seven terminals.
const sDEVrow kRows[DEVmaxnum] = {
    {&URCfamily},
    {&ASRCfamily},
    {&BJTfamily},
    {&VBICfamily},
    Absent("MEXTRAM", "Q", 4, kThreaded, "Mextram (bipolar model level 504)"),
    {&B1family},
    {&B2family},
    {&B3family},
    {&B4family},
    {&B3SOIfamily},
    {&EKVfamily},
    {&MOS1family},
    {&MOS2family},
    {&MOS3family},
    {&MOS6family},
    {&VDMOS1family},
    {&CAPfamily},
    {&NLCfamily},
    {&CCCSfamily},
    {&CCVSfamily},
    {&CSWfamily},
    {&DIOfamily},
    {&FNDfamily},
    {&INDfamily},
    {&MUTfamily},
    {&ISRCfamily},
    {&JFETfamily},
    {&LTRAfamily},
    {&MESfamily},
    {&RESfamily},
    {&SWfamily},
    {&SW2family},
    {&TRAfamily},
    {&VCCSfamily},
    {&VCVSfamily},
    {&VSRCfamily},
    {&QZfamily},
    {&TXLfamily},
    {&CPLfamily},
    {&COSIMfamily},
    {&HiSIMHVfamily},
    {&MachineFamily},
    // The IGBT has no card letter of its own: its cards are Z cards naming an IGBT model.
    {&IGBTfamily},
};

// The empty descriptors of the families not built yet.
sDeviceInfo AbsentInfo[DEVmaxnum];

// The family parsing each first character (letters folded to lower case).
const sDEVfamily* CardFamily[256];

// The defaults of the operations a family does not have. They behave as the operation's
// absence would: no parameter, linear, no branch, nothing to load, stamp or check.
bool DefNonlinear(sGENmodel*) { return false; }
int DefParam(int, uIFvalue*, sGENinstance*) { return 5; }
int DefMParam(int, uIFvalue*, sGENmodel*) { return 5; }
void DefLoad(sGENmodel*, sCKTcircuit*, sQZthreadState*) {}
void DefSetup(MatrixFrame*, sGENmodel*, sCKTcircuit*, int*) {}
void DefTemp(sGENmodel*, sCKTcircuit*) {}
void DefTrunc(sGENmodel*, sCKTcircuit*, sQZthreadState*) {}
int DefFindBr(sCKTcircuit*, sGENmodel*, const char*) { return 0; }
void DefAcLoad(sGENmodel*, sCKTcircuit*) {}
void DefAccept(sCKTcircuit*, sGENmodel*) {}
void DefGetic(sGENmodel*, sCKTcircuit*) {}
void DefConvTest(sGENmodel*, sCKTcircuit*, sQZthreadState*) {}
int DefNoise(int, sGENmodel*, sCKTcircuit*, sNdata*, Real*) { return 0; }
Real DefEnergy(sCKTcircuit*, sGENinstance*) { return 0.0; }

// Frees the records of a family that keeps nothing else: the instance and model names go to
// the step's trash list, the terminal names (owned by the instance) are freed.
void DefDestroy(sGENmodel** models) {
    if (!models) return;
    for (sGENmodel* m = *models; m;) {
        sGENmodel* nextModel = m->GENnextModel;
        int terminals = DEVices[m->GENmodType]->terminals;
        if (terminals > kGENmaxTerminals) terminals = kGENmaxTerminals;
        for (sGENinstance* i = m->GENinstances; i;) {
            sGENinstance* next = i->GENnextInstance;
            AddTrash(i->GENname);
            i->GENnodeName.Free(terminals);
            std::free(i->GENpwr);
            std::free(i);
            i = next;
        }
        AddTrash(m->GENmodName);
        std::free(m);
        m = nextModel;
    }
    *models = nullptr;
}

void FillDefaults(sDeviceInfo* d) {
    if (!d->nonlinear) d->nonlinear = DefNonlinear;
    if (!d->param) d->param = DefParam;
    if (!d->mParam) d->mParam = DefMParam;
    if (!d->load) d->load = DefLoad;
    if (!d->setup) d->setup = DefSetup;
    if (!d->temp) d->temp = DefTemp;
    if (!d->trunc) d->trunc = DefTrunc;
    if (!d->findBr) d->findBr = DefFindBr;
    if (!d->acLoad) d->acLoad = DefAcLoad;
    if (!d->accept) d->accept = DefAccept;
    if (!d->destroy) d->destroy = DefDestroy;
    if (!d->getic) d->getic = DefGetic;
    if (!d->convTest) d->convTest = DefConvTest;
    if (!d->noise) d->noise = DefNoise;
    if (!d->energy) d->energy = DefEnergy;
    if (d->instanceSize < int(sizeof(sGENinstance))) d->instanceSize = int(sizeof(sGENinstance));
    if (d->modelSize < int(sizeof(sGENmodel))) d->modelSize = int(sizeof(sGENmodel));
}

// The empty services of the steady-state detector: no instance has settings, so no detector
// is ever registered.
const sSteadyStateDeviceServices kNoSteadyStateServices{};

int SingleThreadedList[DEVmaxnum];
int MultiThreadedList[DEVmaxnum];

}  // namespace

sDEVfamily DEVfamilies[DEVmaxnum];
sDeviceInfo* DEVices[DEVmaxnum];
const int* const SingleThreaded = SingleThreadedList;
const int* const MultiThreaded = MultiThreadedList;
int NsingleThreaded = 0;
int NmultiThreaded = 0;
const sSteadyStateDeviceServices* SteadyStateDevices = &kNoSteadyStateServices;

// Clearing the "off" and "on" directives once direct Newton iteration has failed.
const int DEVclearOffOrder[] = {DEV_MOS1, DEV_MOS2, DEV_MOS3,  DEV_MOS6,   DEV_B1, DEV_B2,
                                DEV_B3,   DEV_B4,   DEV_BJT,   DEV_SW,     DEV_CSW, DEV_MES,
                                DEV_JFET, DEV_VDMOS1, DEV_B3SOI, DEV_EKV};
const int NclearOffOrder = int(sizeof(DEVclearOffOrder) / sizeof(DEVclearOffOrder[0]));

// The operating-point tables: the MOSFET levels share one table layout and rely on this
// sequence.
const int DEVopPointOrder[] = {DEV_DIO,  DEV_FND,  DEV_BJT, DEV_JFET, DEV_VDMOS1, DEV_MOS1,
                               DEV_MOS2, DEV_MOS3, DEV_EKV, DEV_B3SOI, DEV_B3, DEV_B4, DEV_MES};
const int NopPointOrder = int(sizeof(DEVopPointOrder) / sizeof(DEVopPointOrder[0]));

// The step limits of the lines, each noted in the log when it lowers the step.
const int DEVtimestepOrder[] = {DEV_CPL, DEV_TXL};
const int NtimestepOrder = int(sizeof(DEVtimestepOrder) / sizeof(DEVtimestepOrder[0]));

// The refusals of instances left hanging: the current sources' before the behavioral ones'.
const int DEVdanglingOrder[] = {DEV_ISRC, DEV_ASRC};
const int NdanglingOrder = int(sizeof(DEVdanglingOrder) / sizeof(DEVdanglingOrder[0]));

void DEVregister() {
    static std::once_flag once;
    std::call_once(once, [] {
        NsingleThreaded = NmultiThreaded = 0;
        for (int t = 0; t < DEVmaxnum; t++) {
            const sDEVrow& row = kRows[t];
            DEVfamilies[t] = row.family ? *row.family : row.absent;
            sDEVfamily& f = DEVfamilies[t];
            if (!f.info) {
                AbsentInfo[t] = sDeviceInfo{};
                AbsentInfo[t].terminals = f.terminals;
                f.info = &AbsentInfo[t];
            }
            DEVices[t] = f.info;
            FillDefaults(DEVices[t]);
            if (f.load == kDEVloadSingle) SingleThreadedList[NsingleThreaded++] = t;
            if (f.load == kDEVloadThreaded) MultiThreadedList[NmultiThreaded++] = t;
            if (f.steadyState) SteadyStateDevices = f.steadyState;
            for (const char* p = f.letters ? f.letters : ""; *p; p++) {
                const unsigned char c = static_cast<unsigned char>(*p);
                const unsigned char key =
                    c < 128 ? static_cast<unsigned char>(std::tolower(c)) : c;
                // The first family of a letter with a parser parses the letter's cards.
                if (!CardFamily[key] || (!CardFamily[key]->parse && f.parse))
                    CardFamily[key] = &f;
            }
        }
    });
}

// ---- Cards ---------------------------------------------------------------------------------

const sDEVfamily* DEVcardFamily(unsigned char first) {
    DEVregister();
    const unsigned char key = first < 128 ? static_cast<unsigned char>(std::tolower(first))
                                          : first;
    return CardFamily[key];
}

sGENinstance* DEVparseCard(const sDEVfamily* family, sCKTcircuit* ckt, sINPtables* tab,
                           sCard* card, sCKTnode* ground) {
    if (family && family->parse) return family->parse(ckt, tab, card, ground);
    const char* text = card && card->line ? card->line : "";
    SpiceError("%s devices are not available in this version of the simulator:\n\"%s\"",
               family && family->cardNoun ? family->cardNoun : "These", text);
    return nullptr;
}

// ---- Models --------------------------------------------------------------------------------

void DEVcopyModel(int type, sGENmodel* to, const sGENmodel* from) {
    if (!to || !from || to == from) return;
    if (DEVfamilies[type].copyModel) {
        DEVfamilies[type].copyModel(to, from);
        return;
    }
    const int size = DEVices[type]->modelSize;
    if (size > int(sizeof(sGENmodel)))
        std::memcpy(reinterpret_cast<char*>(to) + sizeof(sGENmodel),
                    reinterpret_cast<const char*>(from) + sizeof(sGENmodel),
                    size_t(size) - sizeof(sGENmodel));
}

// ---- Hook walks ----------------------------------------------------------------------------

int DEVcountedTerminals(int type) {
    const sDEVfamily& f = DEVfamilies[type];
    const int k = f.countedTerminals ? f.countedTerminals : DEVices[type]->terminals;
    return std::min(k, kGENmaxTerminals);
}

int DEVsearchedTerminals(int type) {
    const sDEVfamily& f = DEVfamilies[type];
    const int k = f.searchedTerminals ? f.searchedTerminals : DEVices[type]->terminals;
    return std::min(k, kGENmaxTerminals);
}

void DEVclearOffDirectives(sCKTcircuit* ckt) {
    for (int k = 0; k < NclearOffOrder; k++)
        if (auto hook = DEVfamilies[DEVclearOffOrder[k]].clearOffDirective) hook(ckt);
}

void DEVdumpOpPoints(sCKTcircuit* ckt) {
    for (int k = 0; k < NopPointOrder; k++)
        if (auto hook = DEVfamilies[DEVopPointOrder[k]].dumpOpPoint) hook(ckt);
}

bool DEVhasOpPointModels(const sCKTcircuit* ckt) {
    for (int k = 0; k < NopPointOrder; k++)
        if (ckt->CKThead[DEVopPointOrder[k]]) return true;
    return false;
}

// The queries and the removal are independent per family: type order.
bool DEVnotMentionedIn(sCKTcircuit* ckt, int node) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].notMentionedIn)
            if (!hook(ckt, node)) return false;
    return true;
}

void DEVremoveInstanceFrom(sCKTcircuit* ckt, sGENinstance* inst) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].removeInstanceFrom) hook(ckt, inst);
}

void DEVpreSetup(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].preSetup) hook(ckt->CKThead[t], ckt);
}

// Both run in every Newton iteration: over the families with models alone.
void DEVpreLoad(sCKTcircuit* ckt) {
    QZindexInstances(ckt);
    for (int k = 0; k < NQZpresentTypes; k++)
        if (auto hook = DEVfamilies[QZpresentTypes[k]].preLoad) hook(ckt);
}

void DEVstampLoad(sCKTcircuit* ckt) {
    QZindexInstances(ckt);
    for (int k = 0; k < NQZpresentTypes; k++)
        if (auto hook = DEVfamilies[QZpresentTypes[k]].stampLoad) hook(ckt);
}

bool DEVnotOKwithUIC(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].notOKwithUIC)
            if (hook(ckt->CKThead[t], ckt)) return true;
    return false;
}

Real DEVshortestDelay(sCKTcircuit* ckt) {
    Real shortest = 1e308;
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].shortestDelay) shortest = std::min(shortest, hook(ckt));
    return shortest;
}

void DEVlimitMaxStep(sCKTcircuit* ckt, bool note) {
    for (int k = 0; k < NtimestepOrder; k++) {
        const sDEVfamily& f = DEVfamilies[DEVtimestepOrder[k]];
        if (!f.maxTimestep) continue;
        const Real limit = f.maxTimestep(ckt);
        if (limit > 0.0 && limit < ckt->CKTmaxStep) {
            ckt->CKTmaxStep = limit;
            if (note)
                QuietSpiceLog("Reducing max time step to %g for the %s line(s).\n",
                              double(limit), f.timestepNote ? f.timestepNote : f.name);
        }
    }
}

Real DEVminTransitTime(sCKTcircuit* ckt) {
    Real shortest = 1e308;
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].minTransitTime) shortest = std::min(shortest, hook(ckt));
    return shortest;
}

bool DEVnoiseIgnored(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].noiseIgnored)
            if (hook(ckt)) return true;
    return false;
}

void DEVcheckRatings(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].checkRatings) hook(ckt);
}

void DEVclearRunState() {
    DEVregister();
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].clearRunState) hook();
}

// The setup's steps touch each family's instances alone: type order.
void DEVflagLoads(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].flagLoads) hook(ckt);
}

void DEVsettleNames(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].settleNames) hook(ckt);
}

void DEVcheckTopology(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].checkTopology) hook(ckt);
}

void DEVcheckDangling(sCKTcircuit* ckt) {
    for (int k = 0; k < NdanglingOrder; k++)
        if (auto hook = DEVfamilies[DEVdanglingOrder[k]].checkDangling) hook(ckt);
}

bool DEVkeptWhenDangling(sCKTcircuit* ckt, sGENinstance* inst) {
    const sGENmodel* model = inst ? inst->GENmodPtr : nullptr;
    if (!model || unsigned(model->GENmodType) >= unsigned(DEVmaxnum)) return false;
    auto hook = DEVfamilies[model->GENmodType].keptWhenDangling;
    return hook && hook(ckt, inst);
}

void DEVprepareRun(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].prepareRun) hook(ckt);
}

// Once per time point: over the families with models alone, in type order (the instance
// index's list of them where it is current, as it is from the first load on).
void DEVkeepHistory(sCKTcircuit* ckt) {
    if (ckt == QZindexedCircuit && !QZindexStale) {
        for (int k = 0; k < NQZpresentTypes; k++) {
            const int t = QZpresentTypes[k];
            if (ckt->CKThead[t])
                if (auto hook = DEVfamilies[t].keepHistory) hook(ckt);
        }
        return;
    }
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t])
            if (auto hook = DEVfamilies[t].keepHistory) hook(ckt);
}

// ---- Parameters ----------------------------------------------------------------------------

int DEVinstanceParmId(int type, const char* keyword) {
    if (type < 0 || type >= DEVmaxnum || !keyword) return -1;
    const sDeviceInfo* info = DEVices[type];
    for (int k = 0; info && k < info->numInstanceParms; k++)
        if (info->instanceParms[k].keyword &&
            std::strcmp(info->instanceParms[k].keyword, keyword) == 0)
            return info->instanceParms[k].id;
    return -1;
}

int DEVsetRealParm(int type, sGENinstance* inst, int id, Real value) {
    uIFvalue v{};
    v.rValue = value;
    return DEVices[type]->param(id, &v, inst);
}

Real DEVaskRealParm(int type, sGENinstance* inst, int id, Real fallback) {
    uIFvalue v{};
    if (auto ask = DEVfamilies[type].ask)
        if (ask(inst, id, &v) == 0) return v.rValue;
    return fallback;
}

// ---- Analyses ------------------------------------------------------------------------------

void DEVclearAcExcitations(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].clearAcExcitation) hook(ckt);
}

bool DEVhasAcStimulus(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].acStimulus)
            if (hook(ckt)) return true;
    return false;
}

bool DEVnoiseNeedsOp(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].noiseNeedsOp)
            if (hook(ckt)) return true;
    return false;
}

void DEVnoteNoiseOp(sCKTcircuit* ckt) {
    for (int t = 0; t < DEVmaxnum; t++)
        if (auto hook = DEVfamilies[t].noteNoiseOp) hook(ckt);
}

}  // namespace SPICE_NS
