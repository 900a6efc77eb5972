// A raw data file opened for checking its contents, as the end-to-end tests and command-line
// tools do: open a path, list the variables, fetch whole columns.
//
//     RawFile raw;
//     if (!raw.Open("divider.raw")) FAIL() << raw.Error();
//     int out = raw.Find("V(out)");                 // display or lookup name, case ignored
//     std::optional<std::vector<double>> v = raw.Real(out);
//
// Every column is fetched from the file on first use; a file whose data ends before the
// header's point count fails at Open with a message that says how many points are complete.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "waveform/rawdataset.h"

struct RawVariable {
    std::string name;   // display name, as listed after the reader's rewriting ("I(R1)")
    std::string type;   // type word of the variable line ("voltage", "time", ...)
    std::string units;  // "V", "A", "s", "Hz", ...
    uint32_t kind;      // VAR_* kind bits
};

class RawFile {
public:
    RawFile();
    ~RawFile();

    // False with Error() when the file cannot be opened or is not a readable raw file.
    bool Open(const std::string& path);
    const std::string& Error() const { return m_error; }

    const std::string& Title() const { return m_titleText; }
    const std::string& PlotName() const { return m_plotText; }
    uint32_t Flags() const;
    bool IsComplex() const;
    bool IsStepped() const;
    double Offset() const;

    size_t NumVariables() const { return m_vars.size(); }
    const std::vector<RawVariable>& Variables() const { return m_vars; }
    // Index of the variable whose display name or lookup name equals name (case ignored);
    // -1 when there is none.
    int Find(const std::string& name) const;
    uint64_t NumPoints() const;

    // A column as stored: real data as doubles (floats widened), complex data as pairs.
    // Real() of complex data gives the real parts; Complex() of real data has zero
    // imaginary parts. Empty with Error() set when the index is out of range or the load
    // fails.
    std::optional<std::vector<double>> Real(int index);
    std::optional<std::vector<double>> Real(const std::string& name);
    std::optional<std::vector<std::complex<double>>> Complex(int index);
    std::optional<std::vector<std::complex<double>>> Complex(const std::string& name);
    // The abscissa as absolute values: column 0 plus the offset, and the magnitude of the
    // negated midpoint marks of a compressed transient.
    std::optional<std::vector<double>> Scale();

    // Number of runs: 1 for a file that is not stepped.
    long NumSteps();
    // First and last point index of run s (from 1); false when the file has no such run.
    bool StepRange(long s, uint64_t* first, uint64_t* last);

    CRawSimDataSet* DataSet() { return m_set.get(); }

private:
    bool Load(int index);

    std::unique_ptr<CRawSimDataSet> m_set;
    std::vector<RawVariable> m_vars;
    std::vector<std::string> m_lookup;
    std::string m_titleText, m_plotText, m_error;
};
