// The family registration: one record per device family, next to the family's code, and
// the table of all of them in device-type order (cktdevlist.cpp).
//
// A family's record gives its descriptor (sDeviceInfo) and everything else the core needs
// of it: the display name, the card letters, the terminal count, which load list it is in,
// its card parser, and optional hooks for what the core does to some families only (clearing
// "off" directives, the operating-point tables, the dangling-node pruning, the load's pre-
// and post-stamps, the transient's step limits, the steady-state detector). The core never
// names a family: it loops over the table, in type order or in one of the order lists below
// where the sequence is fixed. A hook left null is skipped.
//
// A family that is not built yet has a row of data only (name, letters, terminals, load
// list, card noun) and no descriptor: DEVregister gives it an empty descriptor so the core
// never tests DEVices[type], and its cards stop the run with "<noun> devices are not
// available in this version of the simulator".
#pragma once

#include "spice/precision.h"
#include "spice/ckt/devdefs.h"

struct sCard;

namespace SPICE_NS {

struct sCKTnode;
struct sINPtables;
struct sSteadyStateDeviceServices;

// Which load list a family is in: none (no load: its setup turns it into other devices),
// loaded once on the simulation thread, or loaded by the threaded job.
enum : unsigned char { kDEVloadNone = 0, kDEVloadSingle, kDEVloadThreaded };

// Reads one element card of the family's letter and makes its instance (null when the card
// was refused). ground is the circuit's ground node.
using DEVcardParser = sGENinstance* (*)(sCKTcircuit* ckt, sINPtables* tab, sCard* card,
                                        sCKTnode* ground);

struct sDEVfamily {
    const char* name;     // display name of the type ("Diode"); "" for none
    const char* letters;  // first letters of its element cards, upper case ("D"); "" for none
    int terminals;        // node terminals of an instance (the descriptor's count)
    unsigned char load;   // kDEVloadNone, kDEVloadSingle or kDEVloadThreaded
    // What its cards are called in the message for a family not built yet ("diode").
    const char* cardNoun;
    // The descriptor; null while the family is not built.
    sDeviceInfo* info;
    // Parser of its element cards. Families sharing a letter share one parser: the first
    // family of the letter (in type order) that has one parses every card of the letter.
    DEVcardParser parse;
    // Cards parsed after every other element card, once every device they may refer to
    // exists; until then only their first lateNodes nodes are entered so that node numbers
    // follow the card order. 0: parsed in card order.
    int lateNodes;
    // Terminals that count as connections of a node in the dangling-node pruning, and the
    // terminals searched for the node's one user; 0 means `terminals`.
    int countedTerminals;
    int searchedTerminals;

    // ---- Optional hooks (null: the family has nothing to do there) ----

    // Clears the "off" (or, for the switches, "on") initial-state directive of every
    // instance; true when any was set. Called in DEVclearOffOrder.
    bool (*clearOffDirective)(sCKTcircuit* ckt);
    // Logs the family's operating-point table. Called in DEVopPointOrder.
    void (*dumpOpPoint)(sCKTcircuit* ckt);
    // Dangling-node pruning: false when the family refers to the node by number (so the
    // node must stay); and forgetting an instance that is about to be removed.
    bool (*notMentionedIn)(sCKTcircuit* ckt, int node);
    void (*removeInstanceFrom)(sCKTcircuit* ckt, sGENinstance* inst);
    // Setup before the device setups, with the family's models (null without models).
    void (*preSetup)(sGENmodel* models, sCKTcircuit* ckt);
    // Load: stamps made on the simulation thread after the single-threaded families, before
    // the threaded job; and stamps made after the threaded job (both only with models).
    void (*preLoad)(sCKTcircuit* ckt);
    void (*stampLoad)(sCKTcircuit* ckt);
    // Nonzero when the instances object to an operating point found by inspection.
    int (*notOKwithUIC)(sGENmodel* models, sCKTcircuit* ckt);
    // Transient limits: the shortest line delay (seconds, very large without lines); the
    // largest step the family allows (0: no limit; called in DEVtimestepOrder), with the
    // word that names its lines in "Reducing max time step to %g for the %s line(s)."; the
    // shortest non-zero transit time (very large without one).
    Real (*shortestDelay)(sCKTcircuit* ckt);
    Real (*maxTimestep)(sCKTcircuit* ckt);
    const char* timestepNote;
    Real (*minTransitTime)(sCKTcircuit* ckt);
    // Noise: true when the family's instances make no noise the analysis should have.
    bool (*noiseIgnored)(sCKTcircuit* ckt);
    // End of a run with power figures: the family checks its ratings.
    void (*checkRatings)(sCKTcircuit* ckt);
    // Start and end of every run: forgets what the family keeps between circuits.
    void (*clearRunState)();
    // Copies the values of model `from` into `to` for "ako:" (the head stays to's own).
    // Null: the bytes after the head are copied. A family whose model owns pointers gives
    // its own copy, so no block is shared (and freed twice).
    void (*copyModel)(sGENmodel* to, const sGENmodel* from);
    // The steady-state detector's services of the special-function family.
    const sSteadyStateDeviceServices* steadyState;
    // Whether an instance's port group carries a current worth saving (null: every one).
    bool (*portUsed)(sGENinstance* inst, int port);
};

// The registration records, in type order; DEVregister copies them here (tests may point
// a hook at their own function). Every DEVfamilies[type].info is DEVices[type].
extern sDEVfamily DEVfamilies[DEVmaxnum];

// The orders fixed for some hook calls (device types; every type in a list has at most
// one entry).
extern const int DEVclearOffOrder[];
extern const int NclearOffOrder;
extern const int DEVopPointOrder[];
extern const int NopPointOrder;
extern const int DEVtimestepOrder[];
extern const int NtimestepOrder;

// The family that parses cards beginning with this character (letters in either case), or
// null for a letter no family has.
const sDEVfamily* DEVcardFamily(unsigned char first);
// Parses an element card through its letter's family; a letter whose families are not built
// stops the run with "<noun> devices are not available in this version of the simulator".
sGENinstance* DEVparseCard(const sDEVfamily* family, sCKTcircuit* ckt, sINPtables* tab,
                           sCard* card, sCKTnode* ground);

// "ako:" copy of a model's values through its family.
void DEVcopyModel(int type, sGENmodel* to, const sGENmodel* from);

// Terminal counts of the dangling-node pruning.
int DEVcountedTerminals(int type);
int DEVsearchedTerminals(int type);

// Hook walks of the core.
void DEVclearOffDirectives(sCKTcircuit* ckt);
void DEVdumpOpPoints(sCKTcircuit* ckt);
// True when the circuit has models of a family in DEVopPointOrder.
bool DEVhasOpPointModels(const sCKTcircuit* ckt);
bool DEVnotMentionedIn(sCKTcircuit* ckt, int node);
void DEVremoveInstanceFrom(sCKTcircuit* ckt, sGENinstance* inst);
void DEVpreSetup(sCKTcircuit* ckt);
void DEVpreLoad(sCKTcircuit* ckt);
void DEVstampLoad(sCKTcircuit* ckt);
bool DEVnotOKwithUIC(sCKTcircuit* ckt);
Real DEVshortestDelay(sCKTcircuit* ckt);   // 1e308 without lines
// Lowers CKTmaxStep to every family's positive step limit below it, noting each in the log
// when `note` is set.
void DEVlimitMaxStep(sCKTcircuit* ckt, bool note);
Real DEVminTransitTime(sCKTcircuit* ckt);  // 1e308 without one
bool DEVnoiseIgnored(sCKTcircuit* ckt);
void DEVcheckRatings(sCKTcircuit* ckt);
void DEVclearRunState();

// The registration records of the families (each defined in its folder). A family not built
// yet is not defined; the table names it only once it is.
extern const sDEVfamily URCfamily, ASRCfamily, BJTfamily, VBICfamily, MEX504family, B1family,
    B2family, B3family, B4family, B3SOIfamily, EKVfamily, MOS1family, MOS2family, MOS3family,
    MOS6family, VDMOS1family, CAPfamily, NLCfamily, CCCSfamily, CCVSfamily, CSWfamily,
    DIOfamily, FNDfamily, INDfamily, MUTfamily, ISRCfamily, JFETfamily, LTRAfamily,
    MESfamily, RESfamily, SWfamily, SW2family, TRAfamily, VCCSfamily, VCVSfamily,
    VSRCfamily, QZfamily, TXLfamily, CPLfamily, COSIMfamily, HiSIMHVfamily, MachineFamily,
    IGBTfamily;

}  // namespace SPICE_NS
