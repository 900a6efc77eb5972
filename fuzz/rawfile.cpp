// Fuzz target: a raw data file through the simulator's reader (the raw data set that .four,
// .meas and the viewer use, with its values read back) and through the column reader.
#include "waveform/rawdataset.h"
#include "waveform/rawfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("f.raw", data, size);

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
    return 0;
}
