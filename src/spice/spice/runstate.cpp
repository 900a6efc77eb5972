#include "spice/precision.h"

#include "spice/spice/runstate.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/netan.h"
#include "spice/ckt/stepdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/fte/outplot.h"
#include "spice/fte/paramstep.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inptables.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/steadystate.h"
#include "spice/dev/devsup/mt.h"
#include "spice/fte/dosim.h"
#include "spice/fte/power.h"
#include "spice/fte/runsum.h"
#include "spice/fte/subckt.h"
#include "spice/inp/inpptree.h"

#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

sCurrentCircuit* ft_curckt = nullptr;
char ft_rawfile[1024] = "Corvena.raw";
MatrixElement* dummyMatrixElement = nullptr;
// The .step sweeps of the run (null when the netlist has no .step card).
STEP* StepJob = nullptr;
Real StepValue = 0.0;
Real Temperature = 27.0;

Real SoftStartFactor = 1.0;
int ExpandSubcktCount = 25;
bool GotGauss = false;
uint8_t FirstUpdatePlot = 0;
uint8_t DumpOpInfo = 0;
FILE* rawfileFp = nullptr;
char RawfileName[1024] = "";
Real Forever = 0.0;
bool TempuratureUsedInDeckExpression = false;
bool IncludeSubcktBackAnnoInfo = false;
int MarkStartOfEff = 0;
char* TimeDomainModelUsed = nullptr;
int ACANsteps = 0;
int NOISEsteps = 0;
Real TransSimTime = 0.0, TransFinalTime = 0.0, TransInitTime = 0.0;

namespace {
// The run's ground element: every stamp aimed at row or column 0 lands here.
MatrixElement GroundElement;
}  // namespace

void ResetRunGlobals() {
    GroundElement = MatrixElement{};
    dummyMatrixElement = &GroundElement;

    DestroyDotNets();
    ClearIgnoredDeviceList();
    DestroyGlobalParamTables();
    DEVclearRunState();
    FreeFlatnetlist();
    FreeTrash();
    InitSubcktXlationTable();
    FreeCurrentCircuit();
    StatusBarString = nullptr;
    StatusBuffer[0] = '\0';
    SpiceErrMessage[0] = '\0';
    cp_out = LogFilePtr;
    ClearStepInfo();
    snprintf(ft_rawfile, sizeof ft_rawfile, "%s", kDefaultRawFile);

    SoftStartFactor = 1.0;
    ExpandSubcktCount = 25;
    GotGauss = false;
    FirstUpdatePlot = 0;
    DebugDotOp = 0;
    DumpOpInfo = 0;
    if (rawfileFp) fclose(rawfileFp);  // normally closed by the run that opened it
    rawfileFp = nullptr;
    RawfileName[0] = '\0';
    Forever = 0.0;
    TempuratureUsedInDeckExpression = false;
    IncludeSubcktBackAnnoInfo = false;
    AccumulatedSeconds = 0.0;
    if (DoMarchWaves.load() != 0) DoMarchWaves.store(1);
    LockSpiceThreadData.store(0);
    MarkStartOfEff = 0;
    free(TimeDomainModelUsed);
    TimeDomainModelUsed = nullptr;
    ACANsteps = 0;
    NOISEsteps = 0;
    TransSimTime = TransFinalTime = TransInitTime = 0.0;
    // Setup not called, ground not used, topology checking, the options' globals.
    CKTresetRunState();
    // The options-line lexer checks keywords against this solver's option table.
    cp_ExpectedDataType = ExpectedDataType;

    // What the .options card of a previous run set.
    RawDouble = 0;
    NumDotMeasureDigits = 6;
    DefaultComplexFormat = 3;
    RadianMeasure = 0;
    StampCacheSize = kDefaultStampCacheSize;

    // Step state of a previous run must not leak into this run's log rules.
    StepState = 0;
    CurrentStep = 0;
    NdotSteps = 0;
}

void FreeFlatnetlist() {
    free(Flatnetlist);
    Flatnetlist = nullptr;
}

void FreeCurrentCircuit() {
    sCurrentCircuit* c = ft_curckt;
    if (!c) return;
    ft_curckt = nullptr;
    wl_free(c->ci_commands);
    // The task refers to the circuit: it goes first.
    if (c->ci_curTask) CKTdelTask(c->ci_ckt, c->ci_curTask);
    if (c->ci_ckt) CKTdestroy(c->ci_ckt);
    if (c->ci_symtab) INPtabEnd(c->ci_symtab);
    DestroyDeck(c->ci_options);
    DestroyDeck(c->ci_deck);
    DestroyVars(c->ci_vars);
    free(c->ci_name);
    free(c);
}

}  // namespace SPICE_NS
