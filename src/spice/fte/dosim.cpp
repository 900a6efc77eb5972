#include "spice/precision.h"

#include "spice/fte/dosim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/dctran.h"
#include "spice/ckt/ifsim.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/outplot.h"
#include "spice/inp/inptables.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

// Both solvers share it; the double build defines it.
#if !CORVENA_EXTENDED
double FastAccessConversionTime = 0.0;
#endif

namespace SPICE_NS {

namespace {

// The complex parameter type: a statistic of that type is reported by its real part.
constexpr int32_t kIfComplex = 0x8;

const sIFparm* FindOption(const char* name) {
    const sAnalysisInfo* info = AnalInfo[ANAL_OPT];
    for (int i = 0; name && i < info->numParms; ++i)
        if (std::strcmp(info->parms[i].keyword, name) == 0) return &info->parms[i];
    return nullptr;
}

// The statistic of one row, or null when the reader has no value for it.
variable* ReadStatistic(sCKTcircuit* circuit, const sIFparm* row) {
    const sAnalysisInfo* info = AnalInfo[ANAL_OPT];
    if (!info->askQuest) return nullptr;
    sJOB* task = ft_curckt ? ft_curckt->ci_curTask : nullptr;
    uIFvalue value{};
    if (info->askQuest(circuit, task, row->id, &value) == -1) return nullptr;
    return parmtovar(&value, row);
}

variable* NewVariable(const char* name, uint8_t type) {
    variable* v = static_cast<variable*>(tmalloc(sizeof(variable)));
    v->va_name = copy(name);
    v->va_type = type;
    v->va_next = nullptr;
    return v;
}

}  // namespace

variable* parmtovar(uIFvalue* value, const sIFparm* parameter) {
    switch (parameter->dataType) {
    case IF_FLAG: {
        variable* v = NewVariable(parameter->keyword, CP_BOOL);
        v->va_bool = value->iValue != 0;
        return v;
    }
    case IF_INTEGER: {
        variable* v = NewVariable(parameter->keyword, CP_NUM);
        v->va_num = value->iValue;
        return v;
    }
    case IF_REAL:
    case kIfComplex: {
        // A complex value begins with its real part.
        variable* v = NewVariable(parameter->keyword, CP_REAL);
        v->va_real = double(value->rValue);
        return v;
    }
    case IF_STRING: {
        // The readers hand out static texts (the integration method's name), while a
        // variable's string is freed with it: the variable keeps its own copy.
        variable* v = NewVariable(parameter->keyword, CP_STRING);
        v->va_string = copy(value->sValue ? value->sValue : "");
        return v;
    }
    case IF_REALVEC: {
        variable* v = NewVariable(parameter->keyword, CP_LIST);
        v->va_vlist = nullptr;
        for (int i = 0; i < value->v.numValue; ++i) {
            variable* e = NewVariable(parameter->keyword, CP_REAL);
            e->va_real = double(value->v.vec.rVec[i]);
            e->va_next = v->va_vlist;  // each element goes in front: the last comes first
            v->va_vlist = e;
        }
        return v;
    }
    default:
        SpiceInternalError(Build::ErrorNumber(53, 116));
        return nullptr;
    }
}

variable* if_getstat(sCKTcircuit* circuit, const char* name) {
    if (!circuit) return nullptr;
    if (name) {
        const sIFparm* row = FindOption(name);
        return row ? ReadStatistic(circuit, row) : nullptr;
    }
    const sAnalysisInfo* info = AnalInfo[ANAL_OPT];
    variable* head = nullptr;
    variable** tail = &head;
    for (int i = 0; i < info->numParms; ++i) {
        variable* v = ReadStatistic(circuit, &info->parms[i]);
        if (!v) continue;
        *tail = v;
        tail = &v->va_next;
    }
    return head;
}

void if_run(sCKTcircuit* circuit, sINPtables* tables) {
    (void)tables;
    if (ft_curckt) {
        ft_curckt->ci_curTask = ft_curckt->ci_defTask;
        ft_curckt->ci_curOpt = ft_curckt->ci_defOpt;
    }
    sTSKtask* task = ft_curckt ? ft_curckt->ci_curTask : nullptr;
    const int code = CKTdoJob(circuit, task);
    if (code == 0) return;
    if (CancelSpiceRun.load()) {
        SpiceError(nullptr);
        return;
    }
    char* text = INPerror(code);
    const std::string reason = text ? text : "";
    std::free(text);
    if (reason.empty())
        SpiceError("Analysis Failed");
    else
        SpiceError("Analysis Failed: %s", reason.c_str());
}

bool ThereAreFourierCommands() {
    if (!ft_curckt) return false;
    for (const sWordlist* w = ft_curckt->ci_commands; w; w = w->wl_next)
        if (w->wl_word && ciprefix(".four", w->wl_word)) return true;
    return false;
}

char* fastAccessStatus() {
    const char* text = RawFastAccessConvertStatus();
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s", text ? text : "");
    return StatusBuffer;
}

void ConvertRawfileToFastAccess(const char* rawFile) {
    StatusFunction previous = InstallStatusBar(fastAccessStatus);
    // The converted file names the solver that wrote it, as the raw file did.
    if (const char* error = ConvertToFastAccess(rawFile, nullptr, RawCommandText()))
        QuietSpiceLog2("Trouble converting %s to Fast Access format.\n\n   %s", rawFile, error);
    StatusBarString = previous;
}

void DoSim(const char* rawFile) {
    FastAccessConversionTime = 0.0;
    // SpiceError returns when no run is armed; nothing runs then.
    if (!ft_curckt) return SpiceError("No circuits loaded.");
    sCKTcircuit* circuit = ft_curckt->ci_ckt;
    if (!circuit) return SpiceError("Circuit not parsed.");
    sTSKtask* task = ft_curckt->ci_defTask;
    if (!task || !task->jobs) return SpiceError("No analysis request found.");

    // The task's only analysis job (the parser refuses a second one).
    sJOB* first = task->jobs;
    if (AsciiRawFile && first->JOBtype == ANAL_TRAN)
        ClearASCIIfileIfRequired(static_cast<sTRANan*>(first));

    const char* path = rawFile ? rawFile : "";
    std::snprintf(RawfileName, sizeof RawfileName, "%s", path);
    if_run(circuit, ft_curckt->ci_symtab);

    if (!rawfileFp) return;
    // An analysis that left its plot open still gets its final point count written before
    // the file is closed under it.
    if (CurrentPlot) EndPlot(CurrentPlot);
    std::fclose(rawfileFp);
    rawfileFp = nullptr;
    if (CancelSpiceRun.load()) return;

    if (ThereAreFourierCommands()) DoFourierCommands(path);
    if (StepBeforeLast()) return;
    DoDotMeasureCommands(path);

    if (circuit->CKTflags & CKTF_FASTACCESS) {
        SimulatorOptionFastAccess = true;
        const double start = seconds();
        ConvertRawfileToFastAccess(path);
        const double spent = seconds() - start;
        FastAccessConversionTime = spent > 0.0 ? spent : 1e-6;
        SimulatorOptionFastAccess = false;
        SendMessage(TheChartWindow, kMsgFastAccessStatus, 0, 0);
    }
}

}  // namespace SPICE_NS
