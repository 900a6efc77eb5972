// A fresh folder for the raw file a test run writes, with the writer's per-run state reset as
// a new run starts; and one transient run into it, as the .tran card makes and runs it.
#pragma once

#include "spice/precision.h"

#include "../circuit_fixture.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/dctran.h"
#include "spice/fte/outplot.h"
#include "spice/fte/save.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace rawtest {

// Makes /tmp/corvena_<tag>_XXXXXX, names <file> in it as the raw file (text or binary) and
// clears what a previous run left: the open file, the step count, the precision and the
// saves. False when the folder cannot be made.
inline bool StartRawOutput(const char* tag, const char* file, bool ascii, std::string* dir,
                           std::string* path) {
    using namespace SPICE_NS;
    std::string pattern = std::string("/tmp/corvena_") + tag + "_XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    *dir = pattern;
    *path = *dir + "/" + file;
    std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s", path->c_str());
    rawfileFp = nullptr;
    AsciiRawFile = ascii;
    NdotSteps = 0;
    RawDouble = 0;
    DestroySaves();
    return true;
}

inline void RemoveRawOutput(const std::string& dir) {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

// A transient job as the .tran card makes it (calloc'd: the caller frees it).
inline SPICE_NS::sTRANan* NewTranJob(SPICE_NS::Real tstop, SPICE_NS::Real tstep, uint32_t mode,
                                     SPICE_NS::Real tstart = 0.0, SPICE_NS::Real tmax = 0.0) {
    using namespace SPICE_NS;
    auto* job = static_cast<sTRANan*>(std::calloc(1, sizeof(sTRANan)));
    job->JOBtype = ANAL_TRAN;
    job->JOBname = const_cast<char*>(kTranPlotName);
    job->TRANfinalTime = tstop;
    job->TRANstep = tstep;
    job->TRANinitTime = tstart;
    job->TRANmaxStep = tmax;
    job->TRANmode = mode;
    return job;
}

// Runs the job as the circuit's present one (its settings, the initial conditions, the
// analysis), then ends the plot and closes the raw file so that it can be read. Returns the
// fatal text ("" when the run finished); *result is what the analysis returned (-1 when it
// did not return).
inline std::string RunTranJob(SPICE_NS::sCKTcircuit* ckt, SPICE_NS::sTRANan* job,
                              int* result = nullptr) {
    using namespace SPICE_NS;
    ckt->CKTcurJob = job;
    if (result) *result = -1;
    std::string fatal = circuittest::FatalText([&] {
        TRANinit(ckt, job);
        CKTic(ckt);
        const int rc = DCtran(ckt);
        if (result) *result = rc;
    });
    if (CurrentPlot) EndPlot(CurrentPlot);
    if (rawfileFp) std::fclose(rawfileFp);
    rawfileFp = nullptr;
    return fatal;
}

}  // namespace rawtest
