// The co-simulation kind: its card parser, set-up, the dispatch of its slots to the chips'
// operations, destroy, the descriptor and the registration.
#include "spice/precision.h"

#include "spice/dev/cosim/cosimdefs.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/threadcounts.h"

#include <cstdlib>
#include <strings.h>

namespace SPICE_NS {

// COSIMsetup matches a card's chip name against these rows without regard to case. The last four
// operations are copied into the model, while init is called straight from the row, once per
// instance.
const sCOSIMrow COSIMtable[2] = {
    {"KXR5100", KXR5100init, KXR5100load, KXR5100trunc, KXR5100accept, KXR5100convTest},
    {"KXR5200", KXR5200init, KXR5200load, KXR5200trunc, KXR5200accept, KXR5200convTest},
};

// The currents are constant within a solve, so only the right-hand side is written and no matrix
// entry is needed. With drive = {1, 0, 0, 0}, node 12 gets +1 mA, nodes 13 to 15 get -1 mA each,
// and node 32 gets -1 + 3 = +2 mA, which keeps the total at zero.
void COSIMinjectDrives(sCKTcircuit* ckt, const sCOSIMinstance* c, const uint8_t drive[4]) {
    Real* rhs = ckt->CKTrhs;
    const int ref = c->Node(32);
    for (int k = 0; k < 4; k++) {
        const Real i = drive[k] ? Real(1e-3) : Real(-1e-3);
        rhs[c->Node(12 + k)] += i;
        rhs[ref] -= i;
    }
}

// A caller without a thread state takes share 0.
int COSIMstrideIndex(const sQZthreadState* ts) { return ts ? ts->index : 0; }
int COSIMconvThreads() { return QZstride(NconvThreads); }

namespace {

inline sCOSIMmodel* Model(sGENmodel* m) { return static_cast<sCOSIMmodel*>(m); }

bool COSIMnonlinear(sGENmodel*) { return true; }

// May run again on the same circuit: each old state record is freed before init gets the instance
// with a null state. The record is released with free here and in COSIMdestroy, so init must
// allocate it with malloc or its kin.
void COSIMsetup(MatrixFrame*, sGENmodel* models, sCKTcircuit*, int*) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        const sCOSIMrow* row = nullptr;
        for (const sCOSIMrow& r : COSIMtable)
            if (gm->GENmodName && strcasecmp(r.name, gm->GENmodName) == 0) row = &r;
        // An unknown or missing chip name ends the walk, so this model and those after it are not
        // set up.
        if (!row) {
            SpiceInternalError(999);
            return;
        }
        sCOSIMmodel* m = Model(gm);
        m->load = row->load;
        m->trunc = row->trunc;
        m->accept = row->accept;
        m->convTest = row->convTest;
        for (sGENinstance* i = gm->GENinstances; i; i = i->GENnextInstance) {
            auto* c = static_cast<sCOSIMinstance*>(i);
            std::free(c->state);
            c->state = nullptr;
            row->init(c);
        }
    }
}

// Walks every model whatever thread calls it, and the drive currents are added to a shared vector.
// A second caller would add them twice, hence the family's single-threaded load.
void COSIMload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        if (Model(m)->load) Model(m)->load(Model(m), ckt);
}

// Models are dealt out by list position: with n = 4, thread 1 takes positions 1, 5, 9. Each thread
// lowers only its own step limit, so no lock is needed.
void COSIMtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NtruncThreads), k = COSIMstrideIndex(ts) % n;
    int pos = 0;
    for (sGENmodel* m = models; m; m = m->GENnextModel, pos++)
        if (pos % n == k && Model(m)->trunc) Model(m)->trunc(Model(m), ckt, &ts->stepLimit);
}

void COSIMaccept(sCKTcircuit* ckt, sGENmodel* models) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        if (Model(m)->accept) Model(m)->accept(ckt, Model(m));
}

// Every thread visits every model here, because COSIMconvWalk deals out the instances within a
// model. Dividing the models as well would leave some instances untested.
void COSIMconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // A pending state change does not hold back convergence in these modes; it counts only against
    // a time step.
    if ((ckt->CKTmode & INITJCT) || (ckt->CKTmode & MODEDC)) return;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        if (Model(m)->convTest) Model(m)->convTest(Model(m), ckt, ts);
}

void COSIMdestroy(sGENmodel** models) {
    DEVdestroyModels<sCOSIMinstance>(models, 8, [](sCOSIMinstance* c) {
        std::free(c->state);
        c->state = nullptr;
    });
}

}  // namespace

// 0xC5 name node1 ... node32 chip: the chip name names the model; no parameters.
sGENinstance* INP2A0(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    using namespace inp2card;
    const char* line = card->line;
    char* token = nullptr;
    INPgetTok(&line, &token, 1);
    char* name = Intern(token, tab);
    sCKTnode* nodes[32] = {};
    for (int k = 0; k < 32; k++) {
        char* t = nullptr;
        INPgetTok(&line, &t, 1);
        // A short card is refused before any model or instance is created.
        if (!t || !*t) {
            std::free(t);
            SpiceInternalError(999);
            return nullptr;
        }
        INPtermInsert(ckt, &t, tab, &nodes[k], 0);
    }
    char* chip = nullptr;
    INPgetTok(&line, &chip, 1);
    if (!chip || !*chip) {
        std::free(chip);
        SpiceInternalError(999);
        return nullptr;
    }
    chip = Intern(chip, tab);
    // The chip name becomes the model's name, which COSIMsetup looks up later, so a misspelt chip
    // passes the parser and is reported only at set-up.
    sGENmodel* model = CKTmodCrt(ckt, DEV_COSIM, IFnewUid(nullptr, chip, 8, nullptr));
    sGENinstance* inst = CKTcrtElt(ckt, model, name);
    if (!inst) return nullptr;
    auto* c = static_cast<sCOSIMinstance*>(inst);
    for (int k = 0; k < 8; k++) CKTbindNode(inst, k + 1, nodes[k], nullptr);
    // The state field can hold a node number only because COSIMsetup reserves no states; reserving
    // some would need another place for node 9.
    c->GENstate = nodes[8] ? nodes[8]->number : 0;
    // Must agree with Node(): card node 32 is nodes[31], stored in node[22], which Node(32) reads
    // back as node[32 - 10].
    for (int k = 9; k < 32; k++) c->node[k - 9] = nodes[k] ? nodes[k]->number : 0;
    return inst;
}

sDeviceInfo COSIMinfo = {
    .terminals = 32,
    .numInstanceParms = 0,
    .instanceParms = nullptr,
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = COSIMnonlinear,
    .param = nullptr,
    .mParam = nullptr,
    .load = COSIMload,
    .setup = COSIMsetup,
    .temp = nullptr,
    .trunc = COSIMtrunc,
    .findBr = nullptr,
    .acLoad = nullptr,
    .accept = COSIMaccept,
    .destroy = COSIMdestroy,
    .getic = nullptr,
    .convTest = COSIMconvTest,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {},
    .ports = {},
    .power = {},
    .instanceSize = int(sizeof(sCOSIMinstance)),
    .modelSize = int(sizeof(sCOSIMmodel)),
};

const sDEVfamily COSIMfamily = {
    .name = "COSIM",
    .letters = "\xC5",
    .terminals = 32,
    .load = kDEVloadSingle,
    .cardNoun = "co-simulated chip",
    .info = &COSIMinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The parser's last argument is dropped, as all 32 nodes come from the card itself.
        return INP2A0(ckt, tab, card);
    },
};

}  // namespace SPICE_NS
