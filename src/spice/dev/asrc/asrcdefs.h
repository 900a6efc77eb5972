// The behavioral source (B cards): a two-terminal source whose value is an expression of
// node voltages, branch and device currents, time and temperature. Forms: voltage (v=),
// current (i=), resistance (r=, loaded as the current V/R) and power (p=, loaded as a current
// P/V with a smooth law below the crossover voltage). Any form may be filtered by a Laplace
// transfer function (laplace=) or a tabulated frequency response (freq=).
//
// Files: asrcparm.cpp (table, setter, query), asrcsetup.cpp (setup, frequency table, the
// name helpers), asrcload.cpp (load, accept, convergence test, the uic objection),
// asrchist.cpp (the upkeep of ddt/idt/idtmod/delay histories), asrcac.cpp (AC load, noise),
// asrcquery.cpp (outputs, branch lookup, the setup queries, destroy), asrcinfo.cpp.
//
// Sign conventions: a current form drives its current from n+ through the source to n-;
// the voltage form's branch unknown is the current into the source at n+, and its branch row
// reads V(n+) - V(n-) - sum(d x ctrl) - R I(br) = output - sum(d x x).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/laplace/laplace.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

struct sINPparseTree;

// Forms (ASRCtype).
enum : int { ASRC_VOLTAGE = 1, ASRC_CURRENT = 2, ASRC_RESISTANCE = 3, ASRC_POWER = 4 };

// ASRCgiven bits.
enum : uint8_t {
    ASRC_I_GIVEN = 1,
    ASRC_V_GIVEN = 2,
    ASRC_R_GIVEN = 4,
    ASRC_P_GIVEN = 8,
    ASRC_IC_GIVEN = 16,
    ASRC_TRIPDT_GIVEN = 32,
    ASRC_TRIPDV_GIVEN = 64,
    ASRC_RPAR_GIVEN = 128,
};

// ASRCgiven2 bits.
enum : uint8_t {
    ASRC_NFFT_GIVEN = 1,
    ASRC_WINDOW_GIVEN = 2,
    ASRC_MTOL_GIVEN = 4,
    ASRC_DELAY_GIVEN = 8,
};

// Formats of a frequency table (the ids of their keywords).
enum : int { ASRC_FMT_MAG = 23, ASRC_FMT_DB = 24, ASRC_FMT_RAD = 25, ASRC_FMT_DEG = 26,
             ASRC_FMT_RI = 27 };

struct sASRCinstance : sGENinstance {
    int ASRCtype;            // ASRC_VOLTAGE .. ASRC_POWER (setup turns the R form into 2)
    int ASRCbranch;          // branch equation of the voltage form, 0 until made
    int ASRCcache;           // "cache": convolution cache factor, 0 for none
    int ASRChistCapacity;    // input history of a Laplace or table source
    int ASRChistCount;
    unsigned ASRCimpulsePoints;  // in: "nfft"; out: points of the impulse response

    Real ASRCic, ASRCtripdt, ASRCtripdv, ASRCvprxover, ASRCcpar, ASRCrpar;
    Real ASRCgpar;           // parallel conductance: 1/rpar, gmin, or 0
    Real* ASRCposPosPtr;     // parallel conductance (n+,n+), (n-,n-), (n+,n-), (n-,n+)
    Real* ASRCnegNegPtr;
    Real* ASRCposNegPtr;
    Real* ASRCnegPosPtr;
    Real* ASRCbrBrPtr;       // series Thevenin resistance of the voltage form, or null
    sGENinstance* ASRCcparInst;  // capacitor made for "cpar", or null

    uint8_t ASRCnojacob;
    uint8_t ASRCgiven;       // ASRC_*_GIVEN
    uint8_t ASRCgiven2;      // ASRC_NFFT_GIVEN ..

    // Convolution state of a Laplace or table source: history, cache and impulse response.
    sLaplaceState ASRClaplaceState;

    sINPparseTree* ASRClaplace;  // Laplace tree, or ASRCtableMarker for a frequency table
    sINPparseTree* ASRCtree;     // the expression
    Real** ASRCelements;         // matrix elements in variable order (owned)
    int ASRCnumElements;
    Real ASRCprevValue;          // value of the last load (the filter's input)
    Real* ASRCacValues;          // derivatives saved at the small-signal point (owned)
    Real* ASRCacVars;            // variable values saved there when the tree has history
    int ASRCscratchBranch;
    int* ASRCcontrolling;        // controlling equations of a current form (owned)
    int ASRCnumControlling;
    char* ASRCimpulseFile;       // "impulse" (owned)
    int ASRCmethod;
    int ASRCnfft;
    Real ASRCwindow;
    Real ASRCmtol;
    Real ASRCdcGain;             // Re H(0)
    Real* ASRCfreqTable;         // rows (Hz, dB, rad) after setup (owned)
    Real ASRCdelay;
    sIFcomplex* ASRCacFactors;   // complex small-signal factor per variable (owned)
    int ASRCfreqCount;           // numbers in ASRCfreqTable
    int ASRCmagFormat;           // ASRC_FMT_MAG, _DB or _RI
    int ASRCphaseFormat;         // ASRC_FMT_RAD or _DEG

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    bool hasFilter() const { return ASRClaplace != nullptr; }
    bool hasTable() const;
};

struct sASRCmodel : sGENmodel {};

// The Laplace field of a source with a frequency table: a marker, never evaluated as a tree.
extern sINPparseTree* const ASRCtableMarker;
inline bool sASRCinstance::hasTable() const { return ASRClaplace == ASRCtableMarker; }

constexpr int kASRCnumParms = 25;
extern const std::array<sIFparm, kASRCnumParms> ASRCpTable;

extern sDeviceInfo ASRCinfo;

// Largest variable count of any behavioral expression (scratch arrays are sized by it).
extern int NmaxBvariables;

bool ASRCnonlinear(sGENmodel* models);
int ASRCparam(int id, uIFvalue* value, sGENinstance* inst);
int ASRCask(sGENinstance* inst, int id, uIFvalue* value);
void ASRCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void ASRCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void ASRCaccept(sCKTcircuit* ckt, sGENmodel* models);
void ASRCconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
int ASRCfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name);
void ASRCacLoad(sGENmodel* models, sCKTcircuit* ckt);
int ASRCnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void ASRCdestroy(sGENmodel** models);

Real ASRCcurrent(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex ASRCcmplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real ASRCvoltage(sCKTcircuit* ckt, sGENinstance* inst);

void ASRCbookkeep(sCKTcircuit* ckt);
// A transient with uic cannot start from the all-zero solution when a source's value is not
// 0 there (1), else 0.
int BsourcesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt);
bool ASRCvariableTypeIsValid(const char* word);
// The queries of the circuit setup.
void FixupASRCnames(sCKTcircuit* ckt);
void CheckForDanglingCurrentASRCs(sCKTcircuit* ckt);
bool NotMentionedInASRC(sCKTcircuit* ckt, int node);
void RemoveInstanceFromASRCs(sCKTcircuit* ckt, sGENinstance* inst);
void FindMaxVaraiblesForAlloca(sCKTcircuit* ckt);
void EvaluateGlobalASRCpredicates(Real* vals);
extern int NglobalASRCpredicates;

// The text between the first '(' and the next ')' of a reference, in a buffer reused by the
// next call; null frees the buffer and returns null.
char* DeviceName(const char* reference);
// Which of the type's first four current-sense labels the reference asks for (0..3); -1
// after SpiceError for none.
int DevBranchIdx(int type, const char* reference, const char* caller);
int* AddAcontrollingNode(int** list, int n, int node);
int cmpFreq(const void* a, const void* b);

// Converts a frequency table into rows (Hz, dB, rad), sorted; "%s: Bad freq data." for a
// count that is not a multiple of 3.
void ASRCprepareFreqTable(sASRCinstance* inst);

// History upkeep helpers of the delay() buffers.
struct sDelayInfo;
bool IsLinear(sCKTcircuit* ckt, const sDelayInfo* d, int64_t a, int64_t b);
void Relinearize(sCKTcircuit* ckt, sDelayInfo* d);
void ClearUneededHistory(sCKTcircuit* ckt, sDelayInfo* d);

}  // namespace SPICE_NS
