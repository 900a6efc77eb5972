// Noise analysis: parameters, frequency list, the sweep and the noise-evaluation helpers of
// the device families.
#include "spice/precision.h"

#include "spice/ckt/noisean.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktop.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/fte/outplot.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace SPICE_NS {

char* NoiseOutput = nullptr;
char* NoiseOutputRef = nullptr;

namespace {

char kEmpty[] = "";

// "output" and "outputref" are nodes (the parser hands over the node records); "list"
// carries its point vector.
const sIFparm NOISEparms[] = {
    {"output", 1, IF_NODE},      {"outputref", 2, IF_NODE}, {"input", 3, IF_STRING},
    {"dec", 9, IF_FLAG},         {"oct", 10, IF_FLAG},      {"lin", 11, IF_FLAG},
    {"numsteps", 6, IF_INTEGER}, {"start", 4, IF_REAL},     {"stop", 5, IF_REAL},
    {"list", 8, IF_REALVEC},
};

int OutputNodeHook(sJOB* job, const char* nodeName) {
    return IsNotNoiseOutput(nodeName, job) == 0 ? 1 : 0;
}

// The difference of the adjoint solution between the two nodes, squared magnitude. Without
// the vectors (no solution made yet) the transfer is 0; a missing imaginary vector counts as
// a real solution.
Real AdjointGain(sCKTcircuit* ckt, int a, int b) {
    if (!ckt || !ckt->CKTrhs) return 0.0;
    const Real re = ckt->CKTrhs[a] - ckt->CKTrhs[b];
    const Real im = ckt->CKTrhsSpare ? ckt->CKTrhsSpare[a] - ckt->CKTrhsSpare[b] : Real(0.0);
    return re * re + im * im;
}

}  // namespace

void NOISEregister() {
    NOISEinfo.parms = NOISEparms;
    NOISEinfo.numParms = int(sizeof NOISEparms / sizeof NOISEparms[0]);
    CKTregisterAnalysis(ANAL_NOISE, NsetParmJob, NaskQuestJob, nullptr, NOISEanJob,
                        int(sizeof(NOISEAN)));
    NOISEisOutputNode = OutputNodeHook;
}

// ---- Parameters -----------------------------------------------------------------------------

int NsetParm(sCKTcircuit* ckt, NOISEAN* job, int id, uIFvalue* value) {
    (void)ckt;
    switch (id) {
        case 1: job->NoutputNode = value->nValue; return 0;
        case 2: job->NoutputRef = value->nValue; return 0;
        case 3: job->NinputSrc = value->sValue; return 0;
        case 4:
        case 5:
            if (!(value->rValue > 0.0)) {
                SpiceError("Frequency of 0Hz is invalid");
                return -1;
            }
            (id == 4 ? job->NstartFreq : job->NstopFreq) = value->rValue;
            return 0;
        case 6: job->NnumSteps = acdetail::CheckedPointCount(value->iValue); return 0;
        case 8:
            job->NstepType = AC_LIST;
            acdetail::ReleaseFreqList(&job->NfreqList);
            job->NfreqList = value->v.vec.rVec;
            job->NnumFreqs = value->v.numValue;
            value->v.vec.rVec = nullptr;
            acdetail::AdoptFreqList(job->NfreqList);
            if (job->NnumFreqs <= 0 || !job->NfreqList) {
                acdetail::ReleaseFreqList(&job->NfreqList);
                job->NnumFreqs = 0;
                SpiceError("Missing frequency points after LIST in .NOISE statement.");
            }
            return 0;
        case 9: job->NstepType = AC_DECADE; return 0;
        case 10: job->NstepType = AC_OCTAVE; return 0;
        case 11: job->NstepType = AC_LINEAR; return 0;
        default: return -1;
    }
}

int NaskQuest(sCKTcircuit* ckt, NOISEAN* job, int id, uIFvalue* value) {
    (void)ckt;
    switch (id) {
        case 1: value->nValue = job->NoutputNode; return 0;
        case 2: value->nValue = job->NoutputRef; return 0;
        case 3: value->sValue = job->NinputSrc; return 0;
        case 4: value->rValue = job->NstartFreq; return 0;
        case 5: value->rValue = job->NstopFreq; return 0;
        case 6: value->iValue = job->NnumSteps; return 0;
        case 9: value->iValue = job->NstepType == AC_DECADE ? 1 : 0; return 0;
        case 10: value->iValue = job->NstepType == AC_OCTAVE ? 1 : 0; return 0;
        case 11: value->iValue = job->NstepType == AC_LINEAR ? 1 : 0; return 0;
        default: return Build::kExtended ? -1 : 1;  // each build's answer to an unknown id
    }
}

int NsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return NsetParm(ckt, static_cast<NOISEAN*>(job), id, value);
}

int NaskQuestJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return NaskQuest(ckt, static_cast<NOISEAN*>(job), id, value);
}

int NOISEanJob(sCKTcircuit* ckt, int restart) {
    (void)restart;
    return NOISEan(ckt);
}

int PreInitNOISE(sJOB* base) {
    auto* job = static_cast<NOISEAN*>(base);
    // The counts follow the AC rules: a count that would ask for hundreds of millions of
    // noise solves is lowered the same way.
    static const acdetail::FreqListRules rules = {acdetail::kMaxPoints, acdetail::kMaxSteps,
                                                  true, true, 4, "Frequency of 0Hz is invalid"};
    return acdetail::BuildFrequencyList(rules, &job->NstartFreq, &job->NstopFreq,
                                        &job->NfreqRatio, &job->NfreqList, &job->NnumFreqs,
                                        &job->NstepType, &job->NscaleFlags, &job->NnumSteps);
}

// ---- Helpers of the device noise operations -------------------------------------------------

Real NTransconductance(sCKTcircuit* ckt, int nodeA, int nodeB) {
    return AdjointGain(ckt, nodeA, nodeB);
}

Real NevalThermNoise(sCKTcircuit* ckt, int nodeA, int nodeB, Real g, Real T) {
    if (g == 0.0) return 0.0;
    return std::fabs(4.0 * kNoiseBoltz * T * g * AdjointGain(ckt, nodeA, nodeB));
}

Real NevalShotNoise(sCKTcircuit* ckt, int nodeA, int nodeB, Real I) {
    return std::fabs(2.0 * kNoiseCharge * I * AdjointGain(ckt, nodeA, nodeB));
}

Real NOISEfrequency(const sNdata* data) { return data ? data->freq : Real(0.0); }

void NOISEaddSourceName(sNdata* data, char* name) {
    if (!data) return;
    char** grown = static_cast<char**>(
        std::realloc(data->namelist, sizeof(char*) * size_t(data->numNames + 1)));
    if (!grown) SpiceFatal("Out of memory for the noise source names.");
    data->namelist = grown;
    data->namelist[data->numNames++] = name;
}

void NOISEaddOutput(sNdata* data, Real rootDensity) {
    // A family that reports more values than it registered names is ignored past the end.
    if (!data || !data->outpVector || data->outNumber >= data->numNames) return;
    data->outpVector[data->outNumber++] = rootDensity;
}

// ---- Sources --------------------------------------------------------------------------------

void ClearACsources(sCKTcircuit* ckt) { DEVclearAcExcitations(ckt); }

int IsNotNoiseOutput(const char* nodeName, sJOB* base) {
    if (!base || base->JOBtype != ANAL_NOISE) return 1;
    auto* job = static_cast<NOISEAN*>(base);
    const char* name = nodeName ? nodeName : "";
    for (const sCKTnode* n : {job->NoutputNode, job->NoutputRef})
        if (n && n->number != 0 && strcasecmp(n->name ? n->name : "", name) == 0) return 0;
    return 1;
}

// ---- The sweep ------------------------------------------------------------------------------

namespace {

// The input source's AC excitation: magnitude 1 at phase 0, set as a card's "acmag" and
// "acphase" are.
void SetUnitExcitation(int type, sGENinstance* src) {
    DEVsetRealParm(type, src, DEVinstanceParmId(type, "acmag"), 1.0);
    DEVsetRealParm(type, src, DEVinstanceParmId(type, "acphase"), 0.0);
}

}  // namespace

int NOISEan(sCKTcircuit* ckt) {
    auto* job = static_cast<NOISEAN*>(ckt->CKTcurJob);
    Nthreads = 1;
    acdetail::SingleThreadedSmallSignal();
    acdetail::CheckTimeDomainModel(".noise");

    if (DEVnoiseIgnored(ckt)) SpiceLog("Note: thermal noise of lossy transmissions lines is ignored.\n");
    if (!job->NoutputNode || !job->NoutputRef) {
        SpiceError("Syntax error in .NOISE command.");
        return E_BADPARM;
    }
    NoiseOutput = job->NoutputNode->number ? job->NoutputNode->name : kEmpty;
    NoiseOutputRef = job->NoutputRef->number ? job->NoutputRef->name : kEmpty;
    // The raw writer's header reads these.
    NoiseOutputName = NoiseOutput;
    NoiseOutputRefName = NoiseOutputRef;

    if (!job->NfreqList || job->NnumFreqs <= 0) PreInitNOISE(job);
    NfreqSteps = job->NnumFreqs;
    PlotFrequencyCount = job->NnumFreqs;

    // The input source becomes the only excitation, of magnitude 1 and phase 0.
    int type = DEV_VSRC;
    sGENinstance* src = nullptr;
    const char* srcName = job->NinputSrc ? job->NinputSrc : "";
    if (CKTfndDev(ckt, &type, &src, srcName, nullptr, nullptr) == OK && src) {
        ClearACsources(ckt);
        SetUnitExcitation(type, src);
        NoiseInputIsCurrent = 0;
    } else {
        type = DEV_ISRC;
        src = nullptr;
        if (CKTfndDev(ckt, &type, &src, srcName, nullptr, nullptr) != OK || !src) {
            SpiceError("Noise input source %s not in circuit.", Cap(srcName));
            return E_NODEV;
        }
        ClearACsources(ckt);
        SetUnitExcitation(type, src);
        NoiseInputIsCurrent = 1;
    }

    const long uic = ckt->CKTmode & MODEUIC;
    const bool nonlinear = IsNonlinear(ckt);
    if (nonlinear || DEVnoiseNeedsOp(ckt)) {
        const int error = CKTop(ckt, uic | MODEDCOP | INITJCT, uic | MODEDCOP | INITFLOAT,
                                ckt->CKTdcMaxIter);
        ckt->CKTnodeSetCond = 0.0;
        if (error) return error;
    }

    InstallStatusBar(AC_StatusBar);
    ckt->CKTmode = uic | MODEDCOP | INITSMSIG;
    CKTload(ckt);
    DEVnoteNoiseOp(ckt);
    if (DumpOpInfo) {
        const int size = CKTextEqCount(ckt);
        for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i];
        DumpDeviceInfo(ckt);
    }
    acdetail::WriteCompanionOp(ckt, nonlinear);
    acdetail::WriteSaveBiasAtOp(ckt);

    sNdata* data = static_cast<sNdata*>(std::calloc(1, sizeof(sNdata)));
    if (!data) SpiceFatal("Out of memory for the noise analysis.");
    // The record and its name and value lists are freed on every way out, a fatal error
    // that unwinds the run included (an FRA node that is not in the circuit stops the run
    // when the plot begins); the plot itself stays with the run control.
    struct DataGuard {
        sNdata* data;
        ~DataGuard() {
            if (!data) return;
            std::free(data->namelist);
            std::free(data->outpVector);
            std::free(data);
        }
    } guard{data};
    data->freq = job->NstartFreq;
    data->outNumber = 0;
    char* scale = IFnewUid(nullptr, "frequency", 32, nullptr);
    NOISEaddSourceName(data, IFnewUid(nullptr, "gain", 32, nullptr));
    CKTnoise(ckt, 1, data);

    data->plot = BeginPlot(ckt, kNoisePlotName, scale, data->numNames, data->namelist,
                           unsigned(job->NscaleFlags) | PLOT_REAL | PLOT_FORWARD, 1);

    const int out = job->NoutputNode->number, ref = job->NoutputRef->number;
    for (int i = 0; i < job->NnumFreqs; i++) {
        job->NfreqIndex = i;
        CurrentAnalysisFreqStep = i;
        const Real f = job->NfreqList[i];
        data->freq = f;
        CurrentAnalysisFreq = f;
        ckt->CKTomega = kTwoPi * f;
        ckt->CKTmode = uic | MODEAC;
        const int error = NIacIter(ckt);
        if (error) {
            // The plot stays open for the run control's report.
            acdetail::ReleaseFreqList(&job->NfreqList);
            job->NnumFreqs = 0;
            return error;
        }
        const Real gr = ckt->CKTrhsOld[out] - ckt->CKTrhsOld[ref];
        const Real gi = ckt->CKTirhs[out] - ckt->CKTirhs[ref];
        const Real g2 = gr * gr + gi * gi;
        data->GainSqInv = 1.0 / g2;  // infinite for a zero gain: "inoise" is then undefined
        data->outNumber = 1;
        if (data->outpVector) data->outpVector[0] = std::sqrt(g2);
        NInzIter(ckt, out, ref);
        CKTnoise(ckt, 2, data);
        if (CancelSpiceRun.load()) break;
        PauseSpiceThread();
    }

    CKTnoise(ckt, 3, data);
    acdetail::ReleaseFreqList(&job->NfreqList);
    job->NnumFreqs = 0;
    return 0;
}

}  // namespace SPICE_NS
