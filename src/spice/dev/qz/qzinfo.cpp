// Special-function blocks: the device descriptor, the registration and the A card parser.
#include "spice/precision.h"

#include "spice/dev/qz/qzdefs.h"

#include "spice/ckt/devfamily.h"
#include "spice/ckt/steadystate.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

#include <cstdlib>

namespace SPICE_NS {

// Ties the eight-pin devices to the simulator through a table of callbacks, a card parser and a
// family record that hands both to the rest of the program. INP2A consumes the card in a fixed
// order: instance name, nodes, function name, parameters. Each step returns null when it fails, so
// a caller gets an instance only when the whole card was accepted. The device keeps no model
// parameters, because the function name alone settles what a model is.
sDeviceInfo QZinfo = {
    .terminals = 8,
    .numInstanceParms = kQZnumParms,
    .instanceParms = QZpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = QZnonlinear,
    .param = QZparam,
    .mParam = nullptr,
    .load = QZload,
    .setup = QZsetup,
    .temp = nullptr,
    .trunc = QZtrunc,
    .findBr = nullptr,
    .acLoad = QZacload,
    .accept = QZaccept,
    .destroy = QZdestroy,
    .getic = nullptr,
    .convTest = QZconvTest,
    .noise = QZnoise,
    .energy = nullptr,
    .currentSense = {{QZ_i8, "I8(%s)"},
                     {QZ_i7, "I7(%s)"},
                     {QZ_i6, "I6(%s)"},
                     {QZ_i2, "I2(%s)"},
                     {QZ_i1, "I1(%s)"}},
    .ports = {{QZ_i8, QZ_cplxI8, "I8(%s)", nullptr, nullptr},
              {QZ_i7, QZ_cplxI7, "I7(%s)", QZ_v7, "V7(%s)"},
              {QZ_i6, QZ_cplxI6, "I6(%s)", QZ_v6, "V6(%s)"},
              {QZ_i2, nullptr, "I2(%s)", QZ_v2, "V2(%s)"},
              {QZ_i1, nullptr, "I1(%s)", QZ_v1, "V1(%s)"}},
    .power = {{QZ_i7, QZ_v7}, {QZ_i6, QZ_v6}, {QZ_i2, QZ_v2}, {QZ_i1, QZ_v1}},
    .instanceSize = int(sizeof(sQZinstance)),
    .modelSize = int(sizeof(sQZmodel)),
};

using namespace inp2card;

// A name node1 ... node8 function [parameters]: the function names the model; every
// parameter problem stops the run with the card quoted.
sGENinstance* INP2A(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    // p carries its own cursor into the text, which the reading steps move on; card->line stays at
    // the start, so the messages below can quote the whole card.
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 8, 8)) return nullptr;
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    if (!token || !*token) {
        std::free(token);
        SpiceError("%s: Missing special function name in line:\n\"%s\"", Capitalized(p.name),
                   card->line);
        return nullptr;
    }
    char* function = Intern(token, tab);
    // Tested before the model is created: 0 is no function's code, and a model made from an
    // unknown name would match no case in the load.
    if (LookUpFcode(function) == 0) {
        SpiceError("Unknown special function name: \"%s\"", function);
        return nullptr;
    }
    sGENmodel* model = CKTmodCrt(ckt, DEV_QZ, IFnewUid(nullptr, function, 8, nullptr));
    tab->defAmod = model;
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    ReadParameters(p, inst, nullptr);
    if (card->error) {
        // card->error is cleared while message keeps the text. SpiceError still reads it after
        // AddTrash, so the trash list has to hold it beyond this call.
        char* message = card->error;
        card->error = nullptr;
        AddTrash(message);
        SpiceError("%s in line:\n\"%s\"", message, card->line);
        return nullptr;
    }
    return inst;
}

const sDEVfamily QZfamily = {
    .name = "Marivox Proprietary SPICE devices",
    .letters = "A",
    .terminals = 8,
    .load = kDEVloadThreaded,
    .cardNoun = "special-function",
    .info = &QZinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The parser has no use for the node argument of the callback, so it is dropped here.
        return INP2A(ckt, tab, card);
    },
    .lateNodes = 8,
    .notMentionedIn = NotMentionedInAdevice,
    .removeInstanceFrom = RemoveInstanceFromAdevice,
    .notOKwithUIC = AdevicesNotOKwithUIC,
    .steadyState = &QZsteadyStateServices,
    .portUsed = QZbranchUsed,
};

}  // namespace SPICE_NS
