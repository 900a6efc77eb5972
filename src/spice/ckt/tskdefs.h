// Tasks, jobs and the analysis table.
//
// A task holds the option values of one run and the list of jobs (one per analysis command).
// CKTdoJob copies the task into the circuit, sets the circuit up and calls the analysis of the
// first job through AnalInfo.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/ifsim.h"

#include <cstdint>

namespace SPICE_NS {

// Head of every analysis record; the analysis' own fields follow.
struct sJOB {
    int JOBtype;  // index into AnalInfo
    sJOB* JOBnextJob;
    char* JOBname;
};

// The task's flag word. Its layout differs from the circuit's CKTflags; CKTdoJob maps the
// bits one by one.
enum : uint16_t {
    TSKF_GMINCURRENTS = 0x1,
    TSKF_THEVINDUC = 0x2,
    TSKF_DAMPINDUCTORS = 0x4,
    TSKF_FLAGLOADS = 0x8,
    TSKF_NOOPITER = 0x10,
    TSKF_TRYTOCOMPACT = 0x20,
    TSKF_FASTACCESS = 0x40,
    TSKF_ACCT = 0x80,
    TSKF_NOACHACK = 0x100,
};

// The options of one run. Temperatures in kelvin.
struct sTSKtask : sJOB {
    sJOB* jobs;      // first job
    char* TSKname;   // owned copy of the caller's name
    Real TSKtemp;
    Real TSKnomTemp;
    int TSKmaxOrder;
    int TSKintegrateMethod;  // 1 trapezoidal, 2 Gear
    int TSKbypass;
    int TSKdcMaxIter;      // itl1
    int TSKdcTrcvMaxIter;  // itl2
    int TSKtranMaxIter;    // itl4
    int TSKnumSrcSteps;
    int TSKnumGminSteps;
    int TSKstepGmin;
    int TSKdobbyfix;
    Real TSKtrapDamp;
    Real TSKminBreak;
    Real TSKabstol;
    Real TSKpivotAbsTol;
    Real TSKpivotRelTol;
    Real TSKreltol;
    Real TSKchgtol;
    Real TSKvoltTol;
    Real TSKzcrit;
    Real TSKgmin;
    Real TSKminDeltaGmin;
    Real TSKgmax;  // 0 means 1/gmin
    Real TSKmaxStepOption;
    Real TSKptranTau;
    Real TSKptranMax;
    Real TSKgfloat;
    Real TSKgfarad;
    Real TSKtrtol;
    Real TSKsstol;
    Real TSKeffStart, TSKeffStop;
    Real TSKdefaultMosL, TSKdefaultMosW, TSKdefaultMosAD, TSKdefaultMosAS;
    Real TSKstepSlewRate;
    Real TSKprintStep;
    Real TSKtseed;
    Real TSKbaudRate;
    Real TSKeyeDelay;
    char* TSKfraIn;   // owned
    char* TSKfraOut;  // owned
    Real TSKfraStart, TSKfraStop, TSKfraAmp, TSKfraVref;
    Real TSKrsercshunt, TSKcshunt, TSKcshuntintern, TSKgshunt;
    Real TSKplotRelTol, TSKplotVnTol, TSKplotAbsTol;
    int TSKplotWinSize;
    int TSKoversample;
    int TSKminClocks;
    int TSKoptimize;
    int TSKcyclesPerStep;
    uint16_t TSKflags;  // TSKF_ bits
};

// Analysis domains.
enum : int { NODOMAIN = 0, TIMEDOMAIN = 1, FREQUENCYDOMAIN = 2, SWEEPDOMAIN = 3 };

// Analysis types: positions in AnalInfo.
enum : int { ANAL_OPT = 0, ANAL_AC, ANAL_DCT, ANAL_DCO, ANAL_TRAN, ANAL_TF, ANAL_NOISE,
             ANAL_STEP };

struct sAnalysisInfo {
    const char* name;  // the command word, for messages
    int numParms;
    const sIFparm* parms;
    int size;    // bytes of the job record
    int domain;
    int flags;   // 1: the analysis takes initial conditions (CKTic before it runs)
    int (*setParm)(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
    int (*askQuest)(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
    int (*init)(sCKTcircuit* ckt, sJOB* job);
    int (*an_func)(sCKTcircuit* ckt, int restart);
};

constexpr int kNumAnalyses = 8;
extern sAnalysisInfo* AnalInfo[kNumAnalyses];
extern sAnalysisInfo OPTinfo, ACinfo, DCTinfo, DCOinfo, TRANinfo, TFinfo, NOISEinfo, STEPinfo;

// Installs the functions of every analysis that is built (AC, DC sweep, operating point,
// transient, transfer function, noise, .step), once, before the program runs. An analysis
// left out keeps no functions, and CKTdoJob fails the run with a message naming it.
void CKTregisterAnalyses();

// Installs the functions of one analysis (the table starts with set, ask and init functions
// that refuse and no analysis function; CKTdoJob then fails the run with a message naming
// the analysis).
void CKTregisterAnalysis(int type, int (*setParm)(sCKTcircuit*, sJOB*, int, uIFvalue*),
                         int (*askQuest)(sCKTcircuit*, sJOB*, int, uIFvalue*),
                         int (*init)(sCKTcircuit*, sJOB*), int (*an_func)(sCKTcircuit*, int),
                         int size);

sTSKtask* CKTnewTask(sCKTcircuit* ckt, char* name);
sJOB* CKTnewAnal(sCKTcircuit* ckt, int type, const char* name, sTSKtask* task,
                 const char* commandText);
int isOp(const char* text);
int CKTdoJob(sCKTcircuit* ckt, sTSKtask* task);
int CKTacct(sCKTcircuit* ckt, void* ignored, int which, uIFvalue* value);
int IsNotNoiseOutput(sCKTcircuit* ckt, const char* nodeName);
// Installed by the noise analysis: nonzero when the node is one of the job's output nodes.
extern int (*NOISEisOutputNode)(sJOB* job, const char* nodeName);
// The options descriptor's set and ask functions in the analysis-table form.
int CKTsetOptJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
int CKTacctJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);

char* CKTsetupStatusBar();
char* CKTtempStatusBar();
char* startingRunStatusBar();

// Options.
int CKTsetOpt(sCKTcircuit* ckt, sTSKtask* task, int id, uIFvalue* value);
int ExpectedDataType(char* keyword);
int limit(int low, int value, int high);
char* conditionedNodeName(char* text);
void UnParenthesize(char* text);
void UnBackQuote(char* text);

// The options table (135 rows).
constexpr int kNumOptions = 135;
extern const sIFparm OPTtbl[kNumOptions];

// Globals the options set (one set per precision).
extern int ScaleGainWithSource;
extern Real TheveninLimit;
extern Real FloatTheveninLimit;
extern int RadianMeasure;  // 0 degrees, 1 radians
extern char* Flatnetlist;

}  // namespace SPICE_NS
