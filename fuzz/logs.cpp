// Fuzz target: a run's log through the log readers: as the log document reads it (the text
// normalised), its stepped .meas tables parsed and written as each kind of data file the
// document offers (real, complex, complex pairs combined), each file read back as the viewer
// opens it; and the log's .step lines read into the step table that a stepped data set uses.
#include <cstdint>
#include <cstdio>
#include <string>

#include "documents/netlisttext.h"
#include "foundation/dstring.h"
#include "fuzz_files.h"
#include "waveform/logmeas.h"
#include "waveform/rawdataset.h"
#include "waveform/stepinfo.h"

namespace {

void ReadBack(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    auto* set = new CRawSimDataSet();
    std::snprintf(set->m_path, sizeof set->m_path, "%s", path.c_str());
    if (set->ReadRawSimDataSet(f)) set->ReadMissingPaneTraces(true);
    std::fclose(f);
    delete set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    NormalizeDocumentText(text);
    DString error;
    if (sLogFile* log = ReadLogFile(text.c_str(), &error)) {
        (void)HasComplexData(log);
        (void)AllCplxData(log);
        const std::string out = fuzz::Folder() + "/log.raw";
        if (AllRealData(log) ? WriteAllDataReal(out.c_str(), log, &error)
                             : WriteAllDataCplx(out.c_str(), log, &error))
            ReadBack(out);
        if (WriteAllCombinedCplx(out.c_str(), log, &error)) ReadBack(out);
        if (WriteAllDataReal(out.c_str(), log, &error)) ReadBack(out);
        DestroyLogFile(log);
    }

    const std::string path = fuzz::WriteInput("f.log", data, size);
    if (sStepInfo* steps = ReadSteps(path.c_str())) {
        for (long run = 0; run < steps->nRuns && run < 16; run++) (void)StepInfoStr(steps, run);
        DestroyStepInfo(steps);
    }
    return 0;
}
