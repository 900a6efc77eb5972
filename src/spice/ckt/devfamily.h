// The family registration: one record per device family, next to the family's code, and
// the table of all of them in device-type order (cktdevlist.cpp).
//
// A family's record gives its descriptor (sDeviceInfo) and everything else the core needs
// of it: the display name, the card letters, the terminal count, which load list it is in,
// its card parser, and optional hooks for what the core does to some families only (clearing
// "off" directives, the operating-point tables, the dangling-node pruning, the load's pre-
// and post-stamps, the transient's step limits, the steady-state detector, the setup's own
// checks, the behavioral sources' preparation and history, parameter queries, the sources'
// AC excitation, the two-port terminations and the AC load's shortcuts). The core includes
// no family's header: it loops over the table, in type order or in one of the order lists
// below where the sequence is fixed, and where an analysis concerns one type (the swept
// source, the two-port's terminating resistor) it asks that type's record. A hook left null
// is skipped by the walks.
//
// A family that is not built yet has a row of data only (name, letters, terminals, load
// list, card noun) and no descriptor: DEVregister gives it an empty descriptor so the core
// never tests DEVices[type], and its cards stop the run with "<noun> devices are not
// available in this version of the simulator".
#pragma once

#include "spice/precision.h"
#include "spice/ckt/devdefs.h"

#include <cstdint>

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

// The state of a family's AC arrays as the AC load keeps the real parts they leave behind.
struct sDEVacFixed {
    const sGENmodel* head;  // the model list they were made of; null when none
    long epoch;             // PartitionEpoch when made
    uint64_t changes;       // the family's change count when made
    uint64_t changeCount;   // the family's change count now
    bool terminations;      // some of the AC stamps are two-port terminations
};

// The sets of admittances an AC load writes and the outputs read: the AC sweep keeps one
// point's set while it loads the next point.
struct sDEVacSets {
    // After an AC load: true when the outputs read the set it wrote.
    bool (*current)(sCKTcircuit* ckt);
    // The set the outputs read, and choosing it.
    int (*read)();
    void (*setRead)(int set);
    // Makes the next load write the first set whose bit is not in `held`.
    void (*writeOutside)(unsigned held);
    // The bit of a set in a mask of sets.
    unsigned (*bit)(int set);
};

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

    // ---- Steps of the circuit setup and of the runs that some families take ----
    // Called whether or not the circuit has models of the family, but for keepHistory.

    // Before the device setups, when the circuit asks for its loads to be flagged: marks the
    // instances that load a node against ground.
    void (*flagLoads)(sCKTcircuit* ckt);
    // Before the device setups: settles the names the instances were given by the reader.
    void (*settleNames)(sCKTcircuit* ckt);
    // With the topology checks: the family's own check of the circuit.
    void (*checkTopology)(sCKTcircuit* ckt);
    // After the topology checks, before the dangling-node pruning: refuses instances whose
    // nodes were taken away (called in DEVdanglingOrder).
    void (*checkDangling)(sCKTcircuit* ckt);
    // The dangling-node pruning: true when the instance, of a card letter whose instances
    // are otherwise removed, stays although it hangs on a node of one connection.
    bool (*keptWhenDangling)(sCKTcircuit* ckt, sGENinstance* inst);
    // Before every operating point and sweep: what the family's loads size by the circuit.
    void (*prepareRun)(sCKTcircuit* ckt);
    // After every time point the transient hands on (written or before its start): keeps
    // what the instances read of the past (only with models).
    void (*keepHistory)(sCKTcircuit* ckt);

    // ---- What the analyses ask of some families ----

    // The query of an instance parameter, by the id its setter takes (the descriptor's
    // param): 0 with the stored value, or 5 for an id it does not keep. Null: no queries.
    int (*ask)(sGENinstance* inst, int id, uIFvalue* value);
    // Sources: clears the AC excitation of every instance, given words included.
    void (*clearAcExcitation)(sCKTcircuit* ckt);
    // Sources: true when an instance has an AC excitation.
    bool (*acStimulus)(sCKTcircuit* ckt);
    // Noise: true when the family's noise needs the operating point of a linear circuit; and,
    // after the small-signal load, keeps what its noise reads of the operating point.
    bool (*noiseNeedsOp)(sCKTcircuit* ckt);
    void (*noteNoiseOp)(sCKTcircuit* ckt);
    // Two-port analysis: the nets of the named instance as a port, in the order the analysis
    // takes them, the instance marked as the port's termination (1; 0 when the family has
    // none of that name); the conductance of a termination found so.
    int (*portNets)(sCKTcircuit* ckt, const char* name, int* first, int* second,
                    sGENinstance** found);
    Real (*portConductance)(sGENinstance* inst);
    // Two-port analysis, voltage sources: the nets of the named instance and its series
    // resistance; 1 when its Norton equivalent stands in for it.
    int (*nortonPort)(sCKTcircuit* ckt, const char* name, int* first, int* second, Real* r);
    // AC sweep: true when the family's AC load is its own one, which depends on nothing but
    // the frequency and the operating point and leaves the outputs nothing to read but the
    // solution (and the admittance sets below), so that two points may be loaded at once.
    bool (*acLoadPairs)();
    // AC load, a family whose AC load adds the same values at every frequency to real parts
    // only: the state of the arrays it loads from (made first when `make` and they no longer
    // describe the model list); false when none describe it or its AC load is not its own.
    bool (*acFixedArrays)(sGENmodel* models, bool make, sDEVacFixed* fixed);
    // AC load, a family that may load before such a family: `last` false, true when its AC
    // load is its own one, which may add to imaginary parts only; `last` true, true when its
    // last AC load did.
    bool (*acImaginaryOnly)(bool last);
    // AC sweep: the admittance sets a family's outputs read (null: none).
    const sDEVacSets* acSets;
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
extern const int DEVdanglingOrder[];
extern const int NdanglingOrder;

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
void DEVflagLoads(sCKTcircuit* ckt);
void DEVsettleNames(sCKTcircuit* ckt);
void DEVcheckTopology(sCKTcircuit* ckt);
void DEVcheckDangling(sCKTcircuit* ckt);
bool DEVkeptWhenDangling(sCKTcircuit* ckt, sGENinstance* inst);
void DEVprepareRun(sCKTcircuit* ckt);
void DEVkeepHistory(sCKTcircuit* ckt);

// The id of an instance parameter of the type by its keyword (the parser's rows), -1 when
// the type has none of that name.
int DEVinstanceParmId(int type, const char* keyword);
// Sets a real instance parameter through the type's setter, as a card's parameter is set: 0
// or an error code.
int DEVsetRealParm(int type, sGENinstance* inst, int id, Real value);
// Reads a real instance parameter through the type's query; `fallback` when it has none.
Real DEVaskRealParm(int type, sGENinstance* inst, int id, Real fallback);

void DEVclearAcExcitations(sCKTcircuit* ckt);
bool DEVhasAcStimulus(sCKTcircuit* ckt);
bool DEVnoiseNeedsOp(sCKTcircuit* ckt);
void DEVnoteNoiseOp(sCKTcircuit* ckt);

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
