// Small data sets built in memory for the plot-expression tests: columns given as numbers,
// variables with their display names and kind bits, no file involved.
#pragma once

#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "waveform/rawdataset.h"
#include "waveform/scomplex.h"

struct PlotVar {
    std::string name;
    uint32_t flags;
};

// The variable table of a set made here: the given names and flags, every type "voltage".
inline void SetVariables(CRawSimDataSet& ds, const std::vector<PlotVar>& vars) {
    ds.m_nVars = uint32_t(vars.size());
    ds.m_vars =
        static_cast<sVariableProperties*>(tmalloc(vars.size() * sizeof(sVariableProperties)));
    for (size_t v = 0; v < vars.size(); v++) {
        ds.m_vars[v].displayName = copy(vars[v].name.c_str());
        ds.m_vars[v].lookupName = copy(vars[v].name.c_str());
        ds.m_vars[v].type = copy("voltage");
        ds.m_vars[v].flags = vars[v].flags;
    }
}

// A real set: columns[v][p]; column 0 is the scale. Columns 1.. are stored as doubles with
// dbl, else as floats. A null entry in loaded leaves that column out of memory.
inline std::unique_ptr<CRawSimDataSet> MakeRealSet(const char* plot,
                                                   const std::vector<PlotVar>& vars,
                                                   const std::vector<std::vector<double>>& columns,
                                                   bool dbl = true, uint32_t extraFlags = 0,
                                                   std::vector<bool> loaded = {}) {
    auto ds = std::make_unique<CRawSimDataSet>();
    ds->m_plotName = copy(plot);
    ds->m_flags = RAW_REAL | (dbl ? RAW_DOUBLE : 0) | extraFlags;
    SetVariables(*ds, vars);
    ds->m_nPoints = columns.empty() ? 0 : columns[0].size();
    void** cols = static_cast<void**>(tmalloc(vars.size() * sizeof(void*)));
    for (size_t v = 0; v < vars.size(); v++) {
        if (!loaded.empty() && !loaded[v]) continue;
        const std::vector<double>& c = columns[v];
        if (v == 0 || dbl) {
            double* d = static_cast<double*>(tmalloc(c.size() * sizeof(double) + 8));
            std::memcpy(d, c.data(), c.size() * sizeof(double));
            cols[v] = d;
        } else {
            float* f = static_cast<float*>(tmalloc(c.size() * sizeof(float) + 8));
            for (size_t p = 0; p < c.size(); p++) f[p] = float(c[p]);
            cols[v] = f;
        }
    }
    ds->m_data = cols;
    return ds;
}

// A complex set: rows[p][v], variable 0 the frequency.
inline std::unique_ptr<CRawSimDataSet> MakeComplexSet(
    const char* plot, const std::vector<PlotVar>& vars,
    const std::vector<std::vector<std::complex<double>>>& rows, uint32_t extraFlags = 0) {
    auto ds = std::make_unique<CRawSimDataSet>();
    ds->m_plotName = copy(plot);
    ds->m_flags = RAW_COMPLEX | RAW_FORWARD | extraFlags;
    SetVariables(*ds, vars);
    ds->m_nPoints = rows.size();
    sComplex* block =
        static_cast<sComplex*>(tmalloc(rows.size() * vars.size() * sizeof(sComplex) + 16));
    for (size_t p = 0; p < rows.size(); p++)
        for (size_t v = 0; v < vars.size(); v++)
            block[p * vars.size() + v] = sComplex{rows[p][v].real(), rows[p][v].imag()};
    ds->m_data = block;
    return ds;
}
