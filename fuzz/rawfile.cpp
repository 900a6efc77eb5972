// Fuzz target: a raw data file through the simulator's reader (the raw data set that .four,
// .meas and the viewer use, with its values read back), through the column reader, and opened
// as the waveform document opens it, with the run's log beside it (the .step lines of a stepped
// set) and its plot settings file: the initial settings applied, the settings saved, opened
// again, the data reloaded. The input is the raw file, then optionally a line "--log--" and the
// log, and a line "--plt--" and the plot settings file.
#include "foundation/canvas.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"
#include "waveform/rawfile.h"
#include "waveform/stepinfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"

namespace {

class Metrics : public TextMetrics {
public:
    double Width(const CanvasFont&, std::string_view t) const override { return 7.0 * double(t.size()); }
    double Ascent(const CanvasFont&) const override { return 10; }
    double Descent(const CanvasFont&) const override { return 3; }
    double LineSpacing(const CanvasFont&) const override { return 14; }
};

// The part of the input after its marker line, up to the next marker (or the end); the first
// part ends at the first marker.
std::string Part(const std::string& input, const char* marker) {
    static const char* const kMarkers[] = {"\n--log--\n", "\n--plt--\n"};
    size_t from = 0;
    if (marker) {
        const size_t at = input.find(marker);
        if (at == std::string::npos) return std::string();
        from = at + std::strlen(marker);
    }
    size_t to = input.size();
    for (const char* m : kMarkers) {
        const size_t at = input.find(m, from);
        if (at != std::string::npos && at < to) to = at;
    }
    return input.substr(from, to - from);
}

void Write(const char* name, const std::string& bytes, bool present) {
    const std::string path = fuzz::Folder() + "/" + name;
    if (present)
        fuzz::WriteInput(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    else
        std::remove(path.c_str());
}

void OpenAsDocument(const std::string& path) {
    static Metrics metrics;
    WaveformDocument doc;
    doc.m_view.m_metrics = &metrics;
    if (!doc.OpenWaveFile(path.c_str())) return;
    doc.ApplyInitialSettings();
    if (doc.m_stepinfo)
        for (long run = 0; run < doc.m_stepinfo->nRuns && run < 8; run++)
            (void)StepInfoStr(doc.m_stepinfo, run);
    (void)doc.IsNoiseData();
    (void)doc.FirstTraceName();
    for (auto& pane : doc.m_view.m_Pane) (void)doc.ConfigureMenu(pane.get());
    const std::string saved = fuzz::Folder() + "/saved.plt";
    if (doc.SavePlotSettings(saved).empty()) (void)doc.OpenPlotSettings(saved);
    (void)doc.OpenPlotSettings(WaveformDocument::SiblingPath(path, ".plt"));
    if (doc.ReloadSimData()) (void)doc.ReloadPlotSettings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string rawBytes = Part(input, nullptr);
    const bool hasLog = input.find("\n--log--\n") != std::string::npos;
    const bool hasPlt = input.find("\n--plt--\n") != std::string::npos;
    Write("f.log", Part(input, "\n--log--\n"), hasLog);
    Write("f.plt", Part(input, "\n--plt--\n"), hasPlt);
    const std::string path = fuzz::WriteInput(
        "f.raw", reinterpret_cast<const uint8_t*>(rawBytes.data()), rawBytes.size());

    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        auto* set = new CRawSimDataSet();
        std::snprintf(set->m_path, sizeof set->m_path, "%s", path.c_str());
        if (set->ReadRawSimDataSet(f)) {
            set->ReadMissingPaneTraces(true);
            const uint64_t points = std::min<uint64_t>(set->m_nPoints, 64);
            const uint32_t vars = std::min<uint32_t>(set->m_nVars, 16);
            double sum = 0.0;
            for (uint64_t p = 0; p < points; p++) {
                for (uint32_t v = 0; v < vars; v++)
                    sum += set->IsComplex() ? set->ComplexValue(v, p).re : set->RealValue(v, p);
            }
            if (sum == 12345.0) std::fputc(' ', stderr);
        }
        std::fclose(f);
        delete set;
    }

    RawFile raw;
    if (raw.Open(path)) {
        const int vars = int(std::min<size_t>(raw.NumVariables(), 8));
        for (int v = 0; v < vars; v++) {
            if (raw.IsComplex())
                (void)raw.Complex(v);
            else
                (void)raw.Real(v);
        }
        const long steps = std::min(raw.NumSteps(), 8L);
        for (long s = 0; s < steps; s++) {
            uint64_t first = 0, last = 0;
            (void)raw.StepRange(s, &first, &last);
        }
    }

    OpenAsDocument(path);
    return 0;
}
