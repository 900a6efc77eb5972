// The circuit of one simulation run: node list, models and instances by device type, matrix,
// state and solution vectors, time and step history, tolerances and options.
//
// One circuit exists per run and per .step value: CKTinit makes it empty, the parser fills it
// through the functions below, CKTsetup prepares it once, one job runs on it, CKTdestroy frees
// it. Every analysis and every device operation reads and writes it.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/gendefs.h"
#include "spice/ckt/ifsim.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace SPICE_NS {

struct MatrixFrame;
struct sJOB;
struct sTSKtask;
struct sSaveBiasCmd;
struct sRunDesc;
struct sNdata;

// Error codes of the core and the parser.
enum : int {
    OK = 0,
    E_EXISTS = 2,      // already exists
    E_NODEV = 3,       // no such device
    E_NOMOD = 4,       // no such model
    E_BADPARM = 5,     // no such parameter
    E_SINGULAR = 8,    // singular matrix
    E_ITERLIM = 9,     // iteration limit reached
    E_CANCELLED = 12,  // cancelled by the user
    E_NODESETS = 13,   // trouble releasing nodesets
};

// CKTmode bits.
enum : long {
    MODETRAN = 0x1,
    MODEAC = 0x2,
    MODEDCOP = 0x10,
    MODETRANOP = 0x20,
    MODEDCTRANCURVE = 0x40,
    MODEDC = 0x70,
    INITFLOAT = 0x100,
    INITJCT = 0x200,
    INITFIX = 0x400,
    INITSMSIG = 0x800,
    INITTRAN = 0x1000,
    INITPRED = 0x2000,
    INITF = 0x3F00,
    MODEUIC = 0x10000,
    MODESTARTUP = 0x20000,
    MODESTEADY = 0x400000,
    MODENODISCARD = 0x800000,
    MODESTEP = 0x1000000,
    MODEFRA = 0x2000000,
    MODEKEEPTRAN = 0x3C30000,  // the bits the transient keeps when it changes the mode
};

// A transient with uic starts with one load in the job's own mode (no analysis bits): it is the
// transient operating point at init-junction, where the devices take their initial conditions.
inline bool CKTuicStart(long mode) {
    return (mode & MODEUIC) && !(mode & (MODETRAN | MODEAC | MODEDC | INITSMSIG));
}

// CKTflags bits (the task's flag word has its own layout, see tskdefs.h).
enum : uint16_t {
    CKTF_GMINCURRENTS = 0x1,
    CKTF_THEVINDUC = 0x2,
    CKTF_DAMPINDUCTORS = 0x4,
    CKTF_FLAGLOADS = 0x8,
    CKTF_HADNODESET = 0x10,
    CKTF_NOOPITER = 0x20,
    CKTF_TRYTOCOMPACT = 0x40,
    CKTF_FASTACCESS = 0x80,
    CKTF_ACCT = 0x100,
    CKTF_NOACHACK = 0x200,
};

// Node types and flags.
enum : int { SP_VOLTAGE = 3, SP_CURRENT = 4 };
enum : uint8_t { NODE_HAS_IC = 1, NODE_HAS_NODESET = 2, NODE_INTERNAL = 4 };

// Newton state bits (CKTniState).
enum : int { NISHOULDREORDER = 0x1, NIUNINITIALIZED = 0x4, NIACSHOULDREORDER = 0x10,
             NIDIDPREORDER = 0x100 };

// One equation of the circuit.
struct sCKTnode {
    char* name;       // owned by the trash list
    int type;         // SP_VOLTAGE or SP_CURRENT
    int number;       // equation number (ground is 0)
    Real ic;          // .ic value
    Real nodeset;     // .nodeset value
    Real* ptr;        // the node's diagonal matrix value, once a .nodeset or .ic uses it
    sCKTnode* next;
    uint8_t flags;    // NODE_HAS_IC, NODE_HAS_NODESET, NODE_INTERNAL
};

// Iteration and time-point counters.
struct sCKTstat {
    int STATnumIter;       // total Newton iterations
    int STATtranIter;      // transient Newton iterations
    int STAToldIter;       // the total at the last accepted time point
    int STATtimePts;       // transient time points attempted
    int STATaccepted;      // time points accepted
    int STATrejected;      // time points rejected
};

// One .nodeset or .ic request as the parser read it.
struct sCKTnodeValue {
    char* name;  // owned
    Real value;
};

// A resolved single-node .ic: forced through 2 mOhm (500 S) to its value.
struct sCKTicNorton {
    int number;
    Real* diag;
    Real current;  // value x 500
};

// A differential .ic V(a,b)=value.
struct sCKTdiffIC {
    char* name1;  // owned
    char* name2;  // owned
    Real value;
    int node1, node2;
    Real* e11;  // (1,1), (1,2), (2,1), (2,2); null when a node is unknown (record skipped)
    Real* e12;
    Real* e21;
    Real* e22;
};

constexpr int kCKTmaxStates = 8;
constexpr int kCKTdeltaOld = 7;

struct sCKTmodelIndex;
struct sCKTmodelIndexFree {
    void operator()(sCKTmodelIndex* index) const;
};

struct sCKTcircuit {
    sGENmodel* CKThead[DEVmaxnum];  // model list per device type; empty lists are null
    sCKTstat* CKTstat;
    Real* CKTstates[kCKTmaxStates];  // 0 present, k the k-th previous; 0..maxOrder+1 allocated
    Real CKTeffStart, CKTeffStop;

    Real CKTtime;
    Real CKTtimeOld;
    Real CKTdelta;
    Real CKTdeltaOld[kCKTdeltaOld];  // newest first; [0] is the present step

    Real CKTtemp;     // K
    Real CKTnomTemp;  // K
    Real CKTvt;       // thermal voltage, CKTtemp x k/q

    Real CKTag[7];
    int CKTorder;
    int CKTmaxOrder;
    int CKTintegrateMethod;  // 1 trapezoidal, 2 Gear

    MatrixFrame* CKTmatrix;
    int CKTniState;

    Real* CKTrhs;
    Real* CKTrhsOld;
    Real* CKTrhsSpare;
    Real* CKTirhs;
    Real* CKTptranWork;  // owned by the pseudo-transient

    int CKTfloatingNodes;  // floating groups found by the topology check
    int CKTmaxEqNum;       // next free equation number (ground is 0)
    int CKTdotNetNames;

    int CKTcurrentAnalysis;  // 4 in AC and noise, 8 while a transient fails on a tiny step
    int CKTinPseudoTran;

    sCKTnode* CKTnodes;     // first (ground)
    sCKTnode* CKTlastNode;
    struct sCKTnodeIndex* CKTnodeIndex;  // the node list as an array and by name (owned)
    // The model lists by name, made at the first lookup; it goes with the circuit however
    // the circuit is freed.
    std::unique_ptr<struct sCKTmodelIndex, sCKTmodelIndexFree> CKTmodelIndex;

    int CKTnumStates;
    long CKTmode;

    int CKTtranDone;
    uint8_t CKTdoPwrCalc;
    uint8_t CKTdoAntiTrap;
    int CKTcyclesPerStep;

    int CKTnumSaveBias;
    sSaveBiasCmd* CKTsaveBias;
    int CKTnumNodeSets;
    sCKTnodeValue* CKTnodeSets;
    int CKTnumICs;
    sCKTnodeValue* CKTics;

    Real CKTstepSlewRate;
    Real CKTplotRelTol, CKTplotVnTol, CKTplotAbsTol;
    int CKTplotWinSize;

    int CKTbypass;
    int CKTdcMaxIter;      // itl1
    int CKTdcTrcvMaxIter;  // itl2
    int CKTtranMaxIter;    // itl4

    int CKTbreakSize;
    int CKTbreakCapacity;
    int CKTbreak;  // 1 when the present step ends on a breakpoint
    Real CKTsaveDelta;
    Real CKTminBreak;
    Real* CKTbreaks;
    Real* CKTbreakHistory;
    int CKTbreakHistoryCapacity;
    int CKTbreakHistoryCount;
    int CKTbreakHistoryFirst;  // index of the oldest entry kept; the ones before it are passed
    // The coming arrivals of the delay lines' corners (increasing): a step ends on each, and
    // goes on from it without starting the integration over.
    Real* CKTarrivals;
    int CKTarrivalSize;
    int CKTarrivalCapacity;

    int CKTdobbyfix;
    Real CKTtrapDamp;

    Real CKTabstol, CKTpivotAbsTol, CKTpivotRelTol, CKTreltol, CKTchgtol, CKTvoltTol;
    Real CKTzcrit, CKTgmin, CKTgmax;

    Real CKTrampTime, CKTdelmin, CKTptranTau, CKTptranMax, CKTgfloat, CKTgfarad;
    Real CKTtrtol, CKTsstol;

    Real CKTfinalTime, CKTstep, CKTtseed, CKTmaxStep, CKTmaxStepOption, CKTstepLimit;
    Real CKTmaxSuggestedStep, CKTinitTime;

    Real CKTomega;

    Real CKTrsercshunt, CKTcshunt, CKTcshuntintern, CKTgshunt;

    Real CKTsrcFact;
    Real CKTgainFact;
    Real CKTdiagGmin;
    Real CKTminDeltaGmin;
    int CKTnumSrcSteps;
    int CKTnumGminSteps;

    // Nonzero when the present Newton iteration has not converged. Several convergence and
    // load threads raise it at once, so it is atomic.
    std::atomic<int> CKTnoncon;

    // Set while a load only measures the point (the raised-gmin note's load at the circuit's
    // gmin): devices that keep state of their own between loads (the last loads' currents,
    // the linearization their outputs read) leave it as the iteration left it.
    bool CKTmeasureLoad = false;

    Real CKTdefaultMosL, CKTdefaultMosW, CKTdefaultMosAD, CKTdefaultMosAS;
    Real CKTprintStep;

    uint16_t CKTflags;

    sJOB* CKTcurJob;

    Real* CKTtimePoints;  // accepted time points of the lossy lines
    int CKTtimeListSize;
    int CKTtimeIndex;
    int CKTtimeCompactFrom;  // where the lossy lines' history compaction resumes

    // What last failed to converge; written by the threads that found it. The element is
    // atomic so that a reader never sees a torn pointer; the last writer wins.
    std::atomic<int> CKTtroubleNode;
    std::atomic<sGENinstance*> CKTtroubleElt;
    char* CKTanalysisCmd;

    int CKTsteadystate;  // 1 burst controllers found, 2 steady-state error amplifiers found
    int CKToversample;
    int CKT_NfraStim;
    Real* CKT_fraStim;
    Real* CKT_fraBufIn;
    Real* CKT_fraBufOut;
    char* CKTfraIn;   // FRA input node name (owned)
    char* CKTfraOut;  // FRA output node name (owned)
    Real CKTfraAmp;
    Real CKT_fraCurrentAmp;
    Real CKTfraStart, CKTfraStop;
    Real CKT_fraTbin;
    Real CKTfraVref;
    Real CKTbaudRate;
    Real CKTeyeDelay;
    Real CKT_fraBinStart;

    Real CKTnodeSetCond;
    int CKTminClocks;
    int CKToptimize;

    int CKTnumICnortons;
    sCKTicNorton* CKTicNortons;
    int CKTnumDiffICs;
    sCKTdiffIC* CKTdiffICs;

    int CKTloadStep;
    int CKTnumLoadSteps;
    int CKTloadStepCycles;
    Real CKTlastLoadStepTime;
    Real CKTloadStepRampTime;
};

// Globals of the circuit core (one set per precision).
extern bool CKTsetupCalled;     // setup has run for the present circuit
extern bool GoundNodeUsed;      // a terminal was bound to node 0
extern int DoTopologyChecking;  // option topologycheck; above 1 also prunes dangling devices
extern sJOB* TheJob;            // the running job

// Puts the core's run globals back to their start values (setup not called, ground not
// used, topology checking from the setting, no running job, the options' globals and the
// topology tables cleared). The run entry calls it at the start of every run and step.
void CKTresetRunState();

// Circuit, nodes, models and instances.
sCKTcircuit* CKTinit();
void CKTdestroy(sCKTcircuit* ckt);
// Frees the name index of the internal nodes (CKTdestroy does; so must whoever frees a circuit
// by hand).
void CKTfreeNodeIndex(sCKTcircuit* ckt);
void CKTdelTask(sCKTcircuit* ckt, sTSKtask* task);
sCKTnode* CKTmkNode();
sCKTnode* CKTnewNode(sCKTcircuit* ckt, char* name);
void CKTlinkEq(sCKTcircuit* ckt, sCKTnode* node);
sCKTnode* CKTmkVolt(sCKTcircuit* ckt, const char* base, const char* suffix);
// The node list in its order (ground first) as an array of *count nodes, valid until a
// node is added.
sCKTnode* const* CKTnodeArray(sCKTcircuit* ckt, int* count);
sCKTnode* CKTmkCur(sCKTcircuit* ckt, const char* base, const char* suffix);
int CKTground(sCKTcircuit* ckt, sCKTnode** out, char* name);
void CKTbindNode(sGENinstance* inst, int terminal, sCKTnode* node, char* name);
sGENinstance* CKTcrtElt(sCKTcircuit* ckt, sGENmodel* model, char* name);
sGENmodel* CKTmodCrt(sCKTcircuit* ckt, int type, char* name);
int CKTfndMod(sCKTcircuit* ckt, int* type, sGENmodel** model, const char* name);
int CKTfndDev(sCKTcircuit* ckt, int* type, sGENinstance** inst, const char* name,
              sGENmodel* model, const char* modelName);

struct sCKTdevEntry {
    char* name;
    sGENinstance* inst;
    int type;
};
// Every instance of a family with port groups, ended by {null, null, -1}; the caller frees it.
sCKTdevEntry* CKTfndAllDev(sCKTcircuit* ckt);
int SubCktMightBeUsed(sCKTcircuit* ckt, const char* subcktName);
int CKTfndBranch(sCKTcircuit* ckt, const char* name);
char* CKTnodName(sCKTcircuit* ckt, int number);
sCKTnode* CKTnum2nod(sCKTcircuit* ckt, int number);
int CKTnames(sCKTcircuit* ckt, char*** names);
int CKTnamesWithDotNet(sCKTcircuit* ckt, char*** names);
int CKTparam(sGENinstance* inst, int id, uIFvalue* value);
int CKTmodParam(sCKTcircuit* ckt, sGENmodel* model, int id, uIFvalue* value);
int CKTpModName(const char* keyword, uIFvalue* value, sCKTcircuit* ckt, int type,
                sGENmodel** model);
void CKTsetNodPm(sCKTcircuit* ckt, sCKTnode* node, int id, uIFvalue* value);

// Requests the parser adds (names are copied).
void CKTaddNodeSet(sCKTcircuit* ckt, const char* name, Real value);
void CKTaddIC(sCKTcircuit* ckt, const char* name, Real value);
void CKTaddDiffIC(sCKTcircuit* ckt, const char* name1, const char* name2, Real value);

// Setup, temperature and initial conditions.
// The number of the highest external equation: the size the solution and right-hand-side
// vectors are indexed by (entries 0 .. this). Removing a dangling node takes a row out of
// the matrix but leaves the external numbering as it was, so this is not the matrix's
// internal size.
int CKTextEqCount(sCKTcircuit* ckt);
void CKTsetup(sCKTcircuit* ckt);
void CKTtemp(sCKTcircuit* ckt);
void CKTic(sCKTcircuit* ckt);
void SetupICnortons(sCKTcircuit* ckt);
void LoadICnortons(sCKTcircuit* ckt);
bool GotNonZeroIC(sCKTcircuit* ckt);
void BumpHistorgram(int* counts, int index, int size, int amount);
void ucasestrcpy(char* dst, const char* src);
char* checkingTopologyStatusBar();

// Per-point hooks.
void CKTaccept(sCKTcircuit* ckt);
void CKTdump(sCKTcircuit* ckt, Real reference, sRunDesc* plot);
void CKTacDump(sCKTcircuit* ckt, Real frequency, sRunDesc* plot);
// The values CKTacDump hands to the plot: the pairs of CKTrhsOld and CKTirhs from element 1
// on, then those of the two-port nets; null before the first dump.
const sIFcomplex* CKTacDumpValues();

// Topology checks.
void AddFloatingNodeConnection(int a, int b);
void AddFloatingNode(int node);
int IsNewConnection(int a, int b);
void DestroyFloatingNodeConnections();
void CheckforFloatingNodes(sCKTcircuit* ckt);
void InitializeLeakagePaths(int n);
void InitializeLeakagePath(MatrixFrame* matrix, int i, int node);
void StampLeakages(Real g);
int integerCompare(const void* a, const void* b);
void AddVoltageShort(const char* name, int nodeA, int nodeB);
void DestroyVoltageShorts();
int IsParralled(int i);
int IsLooped(int i);
void palatalize(char* buffer, const char* name, int capital);
void CheckforVoltageLoops(sCKTcircuit* ckt);

}  // namespace SPICE_NS
