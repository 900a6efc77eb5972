// Tasks, jobs, the analysis table and the dispatch of the one analysis of a run.
#include "spice/precision.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/dcop.h"
#include "spice/ckt/dctran.h"
#include "spice/ckt/dctrcurv.h"
#include "spice/ckt/noisean.h"
#include "spice/ckt/stepdefs.h"
#include "spice/ckt/tfan.h"
#include "spice/ckt/tskdefs.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace SPICE_NS {

namespace {

// The number in each row is the parameter's id, not its position: dec has id 1 although it is the
// fourth row, so rows may be reordered but ids may not change on their own.
const sIFparm ACparms[] = {
    {"start", 4, IF_REAL},   {"stop", 5, IF_REAL}, {"numsteps", 6, IF_INTEGER},
    {"dec", 1, IF_FLAG},     {"oct", 2, IF_FLAG},  {"lin", 3, IF_FLAG},
    {"list", 7, IF_FLAG},
};

// Three nested sweeps share one layout of eight ids, so sweep k starts at 8*(k-1)+1: name1 is 1,
// name2 is 9, name3 is 17, and start3 is 2+16 = 18.
const sIFparm DCTparms[] = {
    {"name1", 1, IF_INSTANCE},  {"start1", 2, IF_REAL},  {"stop1", 3, IF_REAL},
    {"step1", 4, IF_REAL},      {"lin1", 5, IF_FLAG},    {"oct1", 6, IF_FLAG},
    {"dec1", 7, IF_FLAG},       {"list1", 8, IF_FLAG},   {"name2", 9, IF_INSTANCE},
    {"start2", 10, IF_REAL},    {"stop2", 11, IF_REAL},  {"step2", 12, IF_REAL},
    {"lin2", 13, IF_FLAG},      {"oct2", 14, IF_FLAG},   {"dec2", 15, IF_FLAG},
    {"list2", 16, IF_FLAG},     {"name3", 17, IF_INSTANCE}, {"start3", 18, IF_REAL},
    {"stop3", 19, IF_REAL},     {"step3", 20, IF_REAL},  {"lin3", 21, IF_FLAG},
    {"oct3", 22, IF_FLAG},      {"dec3", 23, IF_FLAG},   {"list3", 24, IF_FLAG},
};

// uic and skipbp both carry id 5, so they are two spellings of one request and a handler cannot
// tell them apart.
const sIFparm TRANparms[] = {
    {"tstart", 1, IF_REAL},   {"tstop", 2, IF_REAL},   {"tstep", 3, IF_REAL},
    {"tmax", 4, IF_REAL},     {"uic", 5, IF_FLAG},     {"skipbp", 5, IF_FLAG},
    {"startup", 6, IF_FLAG},  {"steady", 7, IF_FLAG},  {"fra", 10, IF_FLAG},
    {"nodiscard", 8, IF_FLAG}, {"step", 9, IF_FLAG},
};

const sIFparm TFparms[] = {
    {"outpos", 1, IF_NODE},     {"outneg", 2, IF_NODE},    {"outname", 5, IF_STRING},
    {"outsrc", 3, IF_INSTANCE}, {"insrc", 4, IF_INSTANCE},
};

// Ids run from 1 to 11 with 7 left out, so they cannot serve as a dense index.
const sIFparm NOISEparms[] = {
    {"output", 1, IF_STRING}, {"outputref", 2, IF_STRING}, {"input", 3, IF_STRING},
    {"dec", 9, IF_FLAG},      {"oct", 10, IF_FLAG},        {"lin", 11, IF_FLAG},
    {"numsteps", 6, IF_INTEGER}, {"start", 4, IF_REAL},    {"stop", 5, IF_REAL},
    {"list", 8, IF_FLAG},
};

// Unlike the .dc table the blocks are not evenly spaced: the sweeps use ids 1-10, 12-21 and 22-31,
// and 11 is unused. From sweep 1 to sweep 2 an id grows by 11, from 2 to 3 by 10, as in start1 =
// 4, start2 = 15, start3 = 25.
const sIFparm STEPparms[] = {
    {"name1", 1, IF_STRING},   {"model1", 2, IF_STRING}, {"param1", 3, IF_STRING},
    {"start1", 4, IF_REAL},    {"stop1", 5, IF_REAL},    {"step1", 6, IF_REAL},
    {"lin1", 7, IF_FLAG},      {"oct1", 8, IF_FLAG},     {"dec1", 9, IF_FLAG},
    {"list1", 10, IF_FLAG},    {"name2", 12, IF_STRING}, {"model2", 13, IF_STRING},
    {"param2", 14, IF_STRING}, {"start2", 15, IF_REAL},  {"stop2", 16, IF_REAL},
    {"step2", 17, IF_REAL},    {"lin2", 18, IF_FLAG},    {"oct2", 19, IF_FLAG},
    {"dec2", 20, IF_FLAG},     {"list2", 21, IF_FLAG},   {"name3", 22, IF_STRING},
    {"model3", 23, IF_STRING}, {"param3", 24, IF_STRING}, {"start3", 25, IF_REAL},
    {"stop3", 26, IF_REAL},    {"step3", 27, IF_REAL},   {"lin3", 28, IF_FLAG},
    {"oct3", 29, IF_FLAG},     {"dec3", 30, IF_FLAG},    {"list3", 31, IF_FLAG},
};

// Takes the array by reference so that its length is deduced at compile time; a plain pointer does
// not compile instead of giving a wrong count.
template <size_t N>
constexpr int Count(const sIFparm (&)[N]) {
    return int(N);
}

}  // namespace

// Analyses whose functions are not installed keep these tables with null functions;
// CKTregisterAnalysis fills them in.
sAnalysisInfo OPTinfo = {"options", kNumOptions, OPTtbl, int(sizeof(sTSKtask)), NODOMAIN, 0,
                         CKTsetOptJob, CKTacctJob, nullptr, nullptr};
sAnalysisInfo ACinfo = {".ac", Count(ACparms), ACparms, int(sizeof(sJOB)), FREQUENCYDOMAIN, 1,
                        nullptr, nullptr, nullptr, nullptr};
sAnalysisInfo DCTinfo = {".dc", Count(DCTparms), DCTparms, int(sizeof(sJOB)), SWEEPDOMAIN, 1,
                         nullptr, nullptr, nullptr, nullptr};
sAnalysisInfo DCOinfo = {".op", 0, nullptr, int(sizeof(sJOB)), NODOMAIN, 1,
                         nullptr, nullptr, nullptr, nullptr};
sAnalysisInfo TRANinfo = {".tran", Count(TRANparms), TRANparms, int(sizeof(sJOB)), TIMEDOMAIN,
                          1, nullptr, nullptr, nullptr, nullptr};
sAnalysisInfo TFinfo = {".tf", Count(TFparms), TFparms, int(sizeof(sJOB)), NODOMAIN, 1,
                        nullptr, nullptr, nullptr, nullptr};
sAnalysisInfo NOISEinfo = {".noise", Count(NOISEparms), NOISEparms, int(sizeof(sJOB)),
                           FREQUENCYDOMAIN, 1, nullptr, nullptr, nullptr, nullptr};
sAnalysisInfo STEPinfo = {".step", Count(STEPparms), STEPparms, int(sizeof(sJOB)), SWEEPDOMAIN,
                          1, nullptr, nullptr, nullptr, nullptr};

// Indexed directly by the ANAL_ type, in CKTnewAnal, CKTdoJob and CKTregisterAnalysis, so the
// order here must match those constants.
sAnalysisInfo* AnalInfo[kNumAnalyses] = {&OPTinfo, &ACinfo,    &DCTinfo,   &DCOinfo,
                                         &TRANinfo, &TFinfo,   &NOISEinfo, &STEPinfo};

// Tells whether a node is an output of the given noise job (nonzero if so). While it is null,
// IsNotNoiseOutput treats no node as an output.
int (*NOISEisOutputNode)(sJOB* job, const char* nodeName) = nullptr;

// Fills one row of the analysis table. A later call for the same type replaces all four functions,
// and passing null for one of them removes it.
void CKTregisterAnalysis(int type, int (*setParm)(sCKTcircuit*, sJOB*, int, uIFvalue*),
                         int (*askQuest)(sCKTcircuit*, sJOB*, int, uIFvalue*),
                         int (*init)(sCKTcircuit*, sJOB*), int (*an_func)(sCKTcircuit*, int),
                         int size) {
    // The options row is excluded as well as out-of-range types: its functions are fixed in the
    // table above.
    if (type <= ANAL_OPT || type >= kNumAnalyses) return;
    sAnalysisInfo* a = AnalInfo[type];
    a->setParm = setParm;
    a->askQuest = askQuest;
    a->init = init;
    a->an_func = an_func;
    // The size can only be raised above the plain sJOB. A smaller value, such as 0, leaves the row
    // as it was, so a job is never allocated shorter than its common header.
    if (size > int(sizeof(sJOB))) a->size = size;
}

// Runs from a static initializer placed below the tables it fills. The once flag makes later calls
// do nothing, so they do not overwrite an analysis that was replaced in the meantime.
void CKTregisterAnalyses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ACregister();
        DCTregister();
        DCOregister();
        TRANregister();
        TFregister();
        NOISEregister();
        STEPregister();
    });
}

namespace {
// Installed before the program runs (this file is always linked: CKTdoJob lives here), so
// every analysis is in the table from the start and a test may replace one.
[[maybe_unused]] const bool kAnalysesInstalled = (CKTregisterAnalyses(), true);
}  // namespace

// Builds the options record that CKTdoJob later copies into the circuit. Many defaults come from
// program-wide variables read at this moment, so changing one of those affects only tasks created
// afterwards.
sTSKtask* CKTnewTask(sCKTcircuit* ckt, char* name) {
    (void)ckt;
    sTSKtask* t = cktalloc::Alloc<sTSKtask>();
    t->JOBtype = ANAL_OPT;
    t->TSKname = cktalloc::Copy(name);
    // Temperatures are kept in kelvin: 300.15 is 27 degrees Celsius, which is what CKTacct reports
    // after subtracting 273.15.
    t->TSKtemp = 300.15;
    t->TSKnomTemp = 300.15;
    t->TSKmaxOrder = 2;
    // 1 is trapezoidal and 2 is Gear, the same coding CKTacct uses when it names the method.
    t->TSKintegrateMethod = TrapIntegration ? 1 : 2;
    t->TSKbypass = TSKbypass;
    t->TSKdcMaxIter = 50;
    t->TSKdcTrcvMaxIter = 50;
    t->TSKtranMaxIter = 10;
    t->TSKnumSrcSteps = 33;
    t->TSKnumGminSteps = TSKnoGminStepping ? 0 : 10;
    t->TSKabstol = TSKabstol;
    t->TSKpivotAbsTol = 1e-13;
    t->TSKpivotRelTol = 0.001;
    t->TSKreltol = TSKreltol;
    t->TSKchgtol = TSKchgtol;
    t->TSKvoltTol = TSKvoltTol;
    t->TSKzcrit = 1.4142135623730951;
    t->TSKgmin = TSKgmin;
    t->TSKminDeltaGmin = MinDeltaGmin;
    t->TSKptranTau = 0.1;
    t->TSKgfloat = 1e-12;
    t->TSKgfarad = 1e-12;
    t->TSKtrtol = TSKtrtol;
    t->TSKsstol = TSKsstol;
    t->TSKdefaultMosL = TSKdefaultMosL;
    t->TSKdefaultMosW = TSKdefaultMosW;
    t->TSKstepSlewRate = TSKstepSlewRate;
    t->TSKprintStep = TSKmaxPrintStep;
    // -1 means "not given"; CKTdoJob then uses the value of TSKcshunt. An explicit 0 is therefore
    // different from leaving the option out.
    t->TSKcshuntintern = -1.0;
    t->TSKplotRelTol = RelinRelTol;
    t->TSKplotVnTol = RelinVAbsTol;
    t->TSKplotAbsTol = RelinIAbsTol;
    t->TSKplotWinSize = RelinearWindowPnts;
    t->TSKoversample = 4;
    t->TSKminClocks = 10;
    t->TSKoptimize = 1;
    t->TSKcyclesPerStep = TSKcyclesPerStep;
    uint16_t flags = TSKF_TRYTOCOMPACT;
    if (GminCurrents) flags |= TSKF_GMINCURRENTS;
    if (InductorZeroRser) flags |= TSKF_THEVINDUC;
    if (DampInductors) flags |= TSKF_DAMPINDUCTORS;
    if (TSKnoOpIter) flags |= TSKF_NOOPITER;
    t->TSKflags = flags;
    return t;
}

// Accepts ".op" only as a whole word: the next character must be the end, a blank or one of the
// control characters 9 to 13 (tab to carriage return). ".op " matches, ".options" does not because
// a 't' follows.
int isOp(const char* text) {
    if (!text || std::strncmp(text, ".op", 3) != 0) return 0;
    unsigned char c = static_cast<unsigned char>(text[3]);
    return (c == 0 || c == ' ' || (c >= 9 && c <= 13)) ? 1 : 0;
}

// Creates the job for one analysis command and allows one such command per circuit. Null can mean
// a harmless repeat, a conflict that was reported, or a bad type, so callers cannot take null
// alone as an error.
sJOB* CKTnewAnal(sCKTcircuit* ckt, int type, const char* name, sTSKtask* task,
                 const char* commandText) {
    // Options need no job of their own: the task is itself an sJOB, so it is returned as the job
    // and CKTsetOptJob can cast it back.
    if (type == ANAL_OPT) {
        if (!task) return nullptr;
        task->JOBtype = ANAL_OPT;
        task->JOBname = const_cast<char*>(name);
        return task;
    }
    if (type < 0 || type >= kNumAnalyses) return nullptr;
    const char* text = commandText ? commandText : "";
    if (ckt->CKTanalysisCmd) {
        // The same command given twice is dropped silently, and so are two .op lines that differ
        // only in what follows the keyword. Any other second analysis is reported and the first
        // one stays.
        if (std::strcmp(ckt->CKTanalysisCmd, text) == 0) return nullptr;
        if (isOp(ckt->CKTanalysisCmd) && isOp(text)) return nullptr;
        SpiceError("Multiple analyses requested:\n    %s\n    %s", ckt->CKTanalysisCmd, text);
        return nullptr;
    }
    // The table's size leaves room for the analysis's own, larger job record behind the sJOB part;
    // the floor protects the common fields written below.
    int size = AnalInfo[type]->size;
    if (size < int(sizeof(sJOB))) size = int(sizeof(sJOB));
    auto* job = static_cast<sJOB*>(cktalloc::AllocBytes(size_t(size)));
    job->JOBtype = type;
    // The job keeps the caller's pointer, so the name must outlive the job. The command text below
    // is copied instead.
    job->JOBname = const_cast<char*>(name);
    if (task) {
        // Inserted at the front, so the head of the list is the newest job, and that is the one
        // CKTdoJob runs.
        job->JOBnextJob = task->jobs;
        task->jobs = job;
    }
    // From here on the circuit counts as having its analysis; the tests at the top compare against
    // this copy.
    ckt->CKTanalysisCmd = cktalloc::Copy(text);
    return job;
}

namespace {

char* CopyOrNull(const char* s) { return s ? cktalloc::Copy(s) : nullptr; }

// The task's flag word into the circuit's: the two words place the same options on
// different bits, and the circuit's bit 0x10 (had a .nodeset) is not an option at all.
uint16_t CircuitFlagsFromTask(uint16_t task, uint16_t circuit) {
    struct Pair {
        uint16_t task, circuit;
    };
    static constexpr Pair kMap[] = {
        {TSKF_GMINCURRENTS, CKTF_GMINCURRENTS}, {TSKF_THEVINDUC, CKTF_THEVINDUC},
        {TSKF_DAMPINDUCTORS, CKTF_DAMPINDUCTORS}, {TSKF_FLAGLOADS, CKTF_FLAGLOADS},
        {TSKF_NOOPITER, CKTF_NOOPITER},         {TSKF_TRYTOCOMPACT, CKTF_TRYTOCOMPACT},
        {TSKF_FASTACCESS, CKTF_FASTACCESS},     {TSKF_ACCT, CKTF_ACCT},
        {TSKF_NOACHACK, CKTF_NOACHACK},
    };
    // Everything except the .nodeset mark is rebuilt from the task, so an option switched off
    // since the last run does not linger in the circuit.
    uint16_t out = circuit & CKTF_HADNODESET;
    for (const Pair& p : kMap)
        if (task & p.task) out |= p.circuit;
    return out;
}

// The function is stored before the message goes out, so whoever handles the message already finds
// the new text source.
void ShowStatus(StatusFunction f) {
    StatusBarString = f;
    SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
}

}  // namespace

// The three status functions write into the same StatusBuffer, so a returned text is valid only
// until the next of them is called.
char* CKTsetupStatusBar() {
    std::strcpy(StatusBuffer, "Initializing circuit matrix...");
    return StatusBuffer;
}

char* CKTtempStatusBar() {
    std::strcpy(StatusBuffer, "Initializing circuit elements for temperature...");
    return StatusBuffer;
}

char* startingRunStatusBar() {
    std::strcpy(StatusBuffer, "Starting analysis run...");
    return StatusBuffer;
}

// Runs the task's first job: copies the options into the circuit, then does setup, temperature,
// the analysis's init, initial conditions and the analysis itself, in that order. Returns OK or
// the first error code it receives from init or the analysis.
int CKTdoJob(sCKTcircuit* ckt, sTSKtask* task) {
    // With no task there is nothing to run; clearing TheJob keeps later queries such as
    // IsNotNoiseOutput from looking at an old job.
    if (!task) {
        TheJob = nullptr;
        return OK;
    }
    TheJob = task->jobs;

    ckt->CKToptimize = task->TSKoptimize;
    ckt->CKTtrapDamp = task->TSKtrapDamp;
    ckt->CKTdobbyfix = task->TSKdobbyfix;
    ckt->CKTflags = CircuitFlagsFromTask(task->TSKflags, ckt->CKTflags);
    ckt->CKTtemp = task->TSKtemp;
    ckt->CKTnomTemp = task->TSKnomTemp;
    ckt->CKTmaxOrder = task->TSKmaxOrder;
    ckt->CKTintegrateMethod = task->TSKintegrateMethod;
    ckt->CKTbypass = task->TSKbypass;
    ckt->CKTdcMaxIter = task->TSKdcMaxIter;
    ckt->CKTdcTrcvMaxIter = task->TSKdcTrcvMaxIter;
    ckt->CKTtranMaxIter = task->TSKtranMaxIter;
    // Keeps the critical impedance at 0.001 or more, whatever the option says.
    ckt->CKTzcrit = std::max(task->TSKzcrit, Real(0.001));
    ckt->CKTgmin = task->TSKgmin;

    // A Gmax of 0.999 or less is replaced by 1/Gmin, for example 1e12 for a Gmin of 1e-12. Below a
    // Gmin of 1e-50 the result is fixed at 1e50, which also avoids dividing by zero. Exactly 0
    // means the option was not set and is replaced without a log line.
    if (task->TSKgmax <= 0.999) {
        Real def = ckt->CKTgmin < 1e-50 ? Real(1e50) : Real(1.0) / ckt->CKTgmin;
        if (task->TSKgmax != 0.0)
            SpiceLog("Invalid Gmax: %g     Reseting to default: %g\n\n", double(task->TSKgmax),
                     double(def));
        ckt->CKTgmax = def;
    } else {
        ckt->CKTgmax = task->TSKgmax;
    }

    ckt->CKTminDeltaGmin = std::fabs(task->TSKminDeltaGmin);
    if (task->TSKminDeltaGmin < 3e-16) task->TSKminDeltaGmin = 3e-16;

    ckt->CKTreltol = task->TSKreltol;
    ckt->CKTchgtol = task->TSKchgtol;
    ckt->CKTvoltTol = task->TSKvoltTol;
    ckt->CKTptranTau = task->TSKptranTau;
    ckt->CKTptranMax = task->TSKptranMax;
    ckt->CKTgfloat = task->TSKgfloat;
    ckt->CKTgfarad = task->TSKgfarad;
    ckt->CKTtseed = task->TSKtseed;
    ckt->CKTtrtol = task->TSKtrtol;
    ckt->CKTsstol = task->TSKsstol;
    ckt->CKTabstol = task->TSKabstol;
    ckt->CKTpivotAbsTol = task->TSKpivotAbsTol;
    ckt->CKTpivotRelTol = task->TSKpivotRelTol;
    ckt->CKTdefaultMosL = task->TSKdefaultMosL;
    ckt->CKTdefaultMosW = task->TSKdefaultMosW;
    ckt->CKTdefaultMosAD = task->TSKdefaultMosAD;
    ckt->CKTdefaultMosAS = task->TSKdefaultMosAS;
    // Forget the node and element blamed for trouble in an earlier run.
    ckt->CKTtroubleNode = 0;
    ckt->CKTtroubleElt = nullptr;
    ckt->CKTmaxStepOption = task->TSKmaxStepOption;
    ckt->CKTnumSrcSteps = task->TSKnumSrcSteps;
    ckt->CKTnumGminSteps = task->TSKnumGminSteps;
    ckt->CKTminBreak = task->TSKminBreak;
    ckt->CKTprintStep = task->TSKprintStep;
    ckt->CKTdoPwrCalc = 0;
    ckt->CKTstepSlewRate = task->TSKstepSlewRate;
    ckt->CKTsteadystate = 0;
    // The circuit owns its own copies of these two strings, so those from the previous run are
    // released before new ones are made, and the task's strings stay with the task.
    std::free(ckt->CKTfraIn);
    std::free(ckt->CKTfraOut);
    ckt->CKTfraIn = CopyOrNull(task->TSKfraIn);
    ckt->CKTfraOut = CopyOrNull(task->TSKfraOut);
    ckt->CKTfraStart = task->TSKfraStart;
    ckt->CKTfraStop = task->TSKfraStop;
    ckt->CKTfraAmp = task->TSKfraAmp;
    ckt->CKTfraVref = task->TSKfraVref;
    ckt->CKToversample = task->TSKoversample;
    ckt->CKTminClocks = task->TSKminClocks;
    ckt->CKTcyclesPerStep = task->TSKcyclesPerStep;
    // The efficiency window of the power report comes with the other options.
    ckt->CKTeffStart = task->TSKeffStart;
    ckt->CKTeffStop = task->TSKeffStop;

    // The first list entry is ground, so a list without a second entry has nothing to solve. The
    // test comes before setup, but the options above have already been copied.
    if (!ckt->CKTnodes || !ckt->CKTnodes->next) {
        SpiceError("This circuit does not contain a node other than node \"0\" (GND)");
        return E_NODEV;
    }

    ckt->CKT_fraTbin = 1.0;
    ckt->CKTbaudRate = task->TSKbaudRate;
    ckt->CKTeyeDelay = task->TSKeyeDelay;
    ckt->CKTdelta = 0.0;
    ckt->CKTtime = 0.0;
    ckt->CKTcurrentAnalysis = 0;
    ckt->CKTplotRelTol = task->TSKplotRelTol;
    ckt->CKTplotVnTol = task->TSKplotVnTol;
    ckt->CKTplotAbsTol = task->TSKplotAbsTol;
    ckt->CKTplotWinSize = task->TSKplotWinSize;
    ckt->CKTrsercshunt = task->TSKrsercshunt;
    ckt->CKTcshunt = task->TSKcshunt;
    ckt->CKTcshuntintern = task->TSKcshuntintern == -1.0 ? task->TSKcshunt
                                                         : task->TSKcshuntintern;
    ckt->CKTgshunt = task->TSKgshunt;

    // Gmin stepping on request skips the direct operating point iteration and needs a nonzero step
    // count, so 0 becomes 10. This must follow the copying above, which would otherwise overwrite
    // both the flag and the count.
    if (task->TSKstepGmin) {
        ckt->CKTflags |= CKTF_NOOPITER;
        if (ckt->CKTnumGminSteps == 0) ckt->CKTnumGminSteps = 10;
    }

    ShowStatus(CKTsetupStatusBar);
    // Set before CKTsetup so that the value is already in place while setup and the temperature
    // pass run; for other analyses it stays at the 0 assigned above.
    if (TheJob && (TheJob->JOBtype == ANAL_AC || TheJob->JOBtype == ANAL_NOISE))
        ckt->CKTcurrentAnalysis = 4;
    CKTsetup(ckt);

    ShowStatus(CKTtempStatusBar);
    CKTtemp(ckt);

    ShowStatus(startingRunStatusBar);

    // A task without jobs uses the options row, which has no init or analysis function, so the run
    // ends with OK after setup and temperature.
    int type = TheJob ? TheJob->JOBtype : ANAL_OPT;
    if (type != ANAL_DCO) DebugDotOp = 0;
    const sAnalysisInfo* a = AnalInfo[type];
    ckt->CKTcurJob = TheJob;
    if (a->init) {
        int err = a->init(ckt, TheJob);
        if (err) return err;
    }
    // Set for every row but the options. Initial conditions are applied after init has succeeded
    // and before the analysis starts.
    if (a->flags & 1) CKTic(ckt);
    if (a->an_func) return a->an_func(ckt, 0);
    // Options have nothing to run and a .step without a function is accepted quietly; any other
    // type without a function is an error.
    if (type != ANAL_OPT && type != ANAL_STEP) {
        SpiceError("The %s analysis is not available in this build.", a->name);
        return E_BADPARM;
    }
    return OK;
}

// Answers one statistics query by id, writing the union member that fits it: real for
// temperatures, integer for counts, string for the method name. An unknown id returns -1 and
// leaves value untouched.
int CKTacct(sCKTcircuit* ckt, void* ignored, int which, uIFvalue* value) {
    (void)ignored;
    const sCKTstat* st = ckt->CKTstat;
    switch (which) {
        case 9: value->rValue = ckt->CKTnomTemp - 273.15; return OK;
        case 33: value->rValue = ckt->CKTtemp - 273.15; return OK;
        case 19: value->iValue = st->STATnumIter; return OK;
        case 20: value->iValue = st->STATtranIter; return OK;
        case 21: value->iValue = st->STATtimePts; return OK;
        case 22: value->iValue = st->STATaccepted; return OK;
        case 23: value->iValue = st->STATrejected; return OK;
        // Iterations since the count was last noted in STAToldIter: 120 in total with 100 noted
        // gives 20.
        case 35: value->iValue = st->STATnumIter - st->STAToldIter; return OK;
        case 40: {
            // Static arrays because sValue is handed out after the return; the caller must not
            // free it.
            static char trap[] = "trap", modTrap[] = "modified trap", gear[] = "Gear";
            if (ckt->CKTintegrateMethod == 2)
                value->sValue = gear;
            else
                value->sValue = ckt->CKTdoAntiTrap ? modTrap : trap;
            return OK;
        }
        // Before a matrix exists, its size and fill-in count are reported as 0.
        case 44: value->iValue = ckt->CKTmatrix ? ckt->CKTmatrix->Size : 0; return OK;
        case 45: value->iValue = ckt->CKTmatrix ? ckt->CKTmatrix->Fillins : 0; return OK;
        default: return -1;
    }
}

// Adapts the table's sJOB signature to CKTsetOpt. The cast is valid only for a job that really is
// a task, which CKTnewAnal ensures for ANAL_OPT.
int CKTsetOptJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return CKTsetOpt(ckt, static_cast<sTSKtask*>(job), id, value);
}

int CKTacctJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return CKTacct(ckt, job, id, value);
}

// Sends the real solution as one plot point. Slot 0 is skipped, so with CKTmaxEqNum = 5 the plot
// receives CKTrhsOld[1] to [4]. The values are passed in place from the solver's vector, without a
// copy made here.
void CKTdump(sCKTcircuit* ckt, Real reference, sRunDesc* plot) {
    uIFvalue values;
    values.v.numValue = ckt->CKTmaxEqNum - 1;
    values.v.vec.rVec = ckt->CKTrhsOld + 1;
    UpdatePlot(plot, reference, &values);
}

namespace {
sIFcomplex* acDumpBuffer = nullptr;
}  // namespace

// Points at the values of the latest AC dump. It is null before the first dump and after a
// release, and the next dump may move the buffer, so callers should fetch it again each time.
const sIFcomplex* CKTacDumpValues() { return acDumpBuffer; }

// Sends one complex plot point per frequency, through a buffer kept between calls. Calling it with
// a null circuit only releases that buffer.
void CKTacDump(sCKTcircuit* ckt, Real frequency, sRunDesc* plot) {
    sIFcomplex*& buffer = acDumpBuffer;
    static int capacity = 0;
    if (!ckt) {
        std::free(buffer);
        buffer = nullptr;
        // Must be reset together with the pointer, or the next dump would take the freed buffer as
        // large enough.
        capacity = 0;
        return;
    }
    int n = ckt->CKTmaxEqNum - 1;
    // Two-port results follow the solution values: with CKTmaxEqNum = 5 and 3 names, n is 4 and
    // need is 7, so entries 0 to 3 hold the solution and the two-port part starts at 4.
    int need = n + ckt->CKTdotNetNames;
    if (need > capacity) {
        buffer = cktalloc::Grow(buffer, size_t(capacity), size_t(need));
        capacity = need;
    }
    // The solution vectors count from 1 and the buffer from 0; the real part comes from CKTrhsOld
    // and the imaginary part from CKTirhs.
    for (int i = 1; i <= n; i++) buffer[i - 1] = {ckt->CKTrhsOld[i], ckt->CKTirhs[i]};
    if (ckt->CKTdotNetNames > 0) UpdateDotNetPlotVector(n, buffer);
    uIFvalue values;
    values.v.numValue = need;
    values.v.vec.cVec = buffer;
    UpdatePlot(plot, frequency, &values);
}

// The answer is inverted: 0 means the node is an output of the current noise job. Outside a noise
// run, or with no test function installed, each node gives 1.
int IsNotNoiseOutput(sCKTcircuit* ckt, const char* nodeName) {
    (void)ckt;
    if (!TheJob || TheJob->JOBtype != ANAL_NOISE || !NOISEisOutputNode) return 1;
    return NOISEisOutputNode(TheJob, nodeName) ? 0 : 1;
}

}  // namespace SPICE_NS
