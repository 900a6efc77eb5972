/*
 * Opens a raw simulation file through a CRawSimDataSet and hands out whole columns as vectors of
 * its own. Open has to succeed first: it copies the names and kinds and has column 0 loaded. Each
 * later fetch goes through Load, which marks the column as wanted and has the data set read what
 * is missing. A failed fetch leaves its message in m_error, and the next Open clears it.
 */
#include "waveform/rawfile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>

RawFile::RawFile() = default;
RawFile::~RawFile() = default;

bool RawFile::Open(const std::string& path) {
    m_set.reset();
    m_vars.clear();
    m_lookup.clear();
    m_titleText.clear();
    m_plotText.clear();
    m_error.clear();
    // The set stays local until every step has succeeded, so a failed Open leaves m_set null and
    // the accessors answer as for no file.
    auto set = std::make_unique<CRawSimDataSet>();
    // size() leaves out the terminating zero, so a path exactly as long as m_path is refused too.
    if (path.size() >= sizeof set->m_path) {
        m_error = "raw file path is too long";
        return false;
    }
    std::memcpy(set->m_path, path.c_str(), path.size() + 1);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        m_error = "cannot open raw file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    bool ok = set->ReadRawSimDataSet(file);
    std::fclose(file);
    if (!ok) {
        m_error = RawReadError();
        return false;
    }
    // Load the abscissa now, so that data which ends before the header's count fails here.
    if (!set->ReadMissingPaneTraces(false)) {
        m_error = RawReadError();
        return false;
    }
    for (uint32_t i = 0; i < set->m_nVars; i++) {
        const sVariableProperties& v = set->m_vars[i];
        // VAR_WANTED is a load request, not a kind, so it is masked out of the copy.
        m_vars.push_back({v.displayName, v.type, v.units, v.flags & ~VAR_WANTED});
        m_lookup.emplace_back(v.lookupName);
    }
    if (set->m_title) m_titleText = set->m_title;
    if (set->m_plotName) m_plotText = set->m_plotName;
    m_set = std::move(set);
    return true;
}

uint32_t RawFile::Flags() const { return m_set ? m_set->m_flags : 0; }
bool RawFile::IsComplex() const { return m_set && m_set->IsComplex(); }
bool RawFile::IsStepped() const { return (Flags() & RAW_STEPPED) != 0; }
double RawFile::Offset() const { return m_set ? m_set->m_offset : 0.0; }
uint64_t RawFile::NumPoints() const { return m_set ? m_set->m_nPoints : 0; }

// Display names of all variables are tried before any lookup name. "OUT" finds V(out) through its
// lookup name "out", unless some variable is displayed as "out". Among duplicates the lowest index
// wins.
int RawFile::Find(const std::string& name) const {
    for (size_t i = 0; i < m_vars.size(); i++)
        if (strcasecmp(m_vars[i].name.c_str(), name.c_str()) == 0) return int(i);
    for (size_t i = 0; i < m_lookup.size(); i++)
        if (strcasecmp(m_lookup[i].c_str(), name.c_str()) == 0) return int(i);
    return -1;
}

bool RawFile::Load(int index) {
    if (!m_set) {
        m_error = "no raw file is open";
        return false;
    }
    if (index < 0 || uint32_t(index) >= m_set->m_nVars) {
        m_error = "no variable with the index " + std::to_string(index);
        return false;
    }
    // The mark is not taken back, so the column stays wanted in later loads as well.
    m_set->m_vars[index].flags |= VAR_WANTED;
    if (!m_set->ReadMissingPaneTraces(false) || !m_set->ColumnLoaded(uint32_t(index))) {
        m_error = RawReadError();
        return false;
    }
    return true;
}

std::optional<std::vector<double>> RawFile::Real(int index) {
    if (!Load(index)) return std::nullopt;
    // Sized only after Load, because a reload may find another point count in the file.
    std::vector<double> out(m_set->m_nPoints);
    for (uint64_t p = 0; p < out.size(); p++) out[p] = m_set->RealValue(uint32_t(index), p);
    return out;
}

std::optional<std::vector<std::complex<double>>> RawFile::Complex(int index) {
    if (!Load(index)) return std::nullopt;
    std::vector<std::complex<double>> out(m_set->m_nPoints);
    for (uint64_t p = 0; p < out.size(); p++) {
        sComplex z = m_set->ComplexValue(uint32_t(index), p);
        out[p] = {z.re, z.im};
    }
    return out;
}

std::optional<std::vector<double>> RawFile::Real(const std::string& name) {
    int i = Find(name);
    if (i < 0) {
        m_error = "no variable named \"" + name + "\"";
        return std::nullopt;
    }
    return Real(i);
}

std::optional<std::vector<std::complex<double>>> RawFile::Complex(const std::string& name) {
    int i = Find(name);
    if (i < 0) {
        m_error = "no variable named \"" + name + "\"";
        return std::nullopt;
    }
    return Complex(i);
}

std::optional<std::vector<double>> RawFile::Scale() {
    auto x = Real(0);
    if (!x) return x;
    // Complex data returns here, with neither the magnitude nor the offset applied.
    if (IsComplex()) return x;
    const bool quadratic = m_set->IsQuadratic();
    // With an offset of 1, a stored -0.002 of quadratic data becomes 0.002 and then 1.002.
    for (double& v : *x) v = (quadratic ? std::fabs(v) : v) + m_set->m_offset;
    return x;
}

long RawFile::NumSteps() {
    if (!m_set) return 0;
    if (!IsStepped()) return 1;
    return m_set->GetNsteps();
}

// Runs count from 1. On false, *first and *last are not written here for a file that is not
// stepped.
bool RawFile::StepRange(long s, uint64_t* first, uint64_t* last) {
    if (!m_set || s < 1) return false;
    if (!IsStepped()) {
        if (s != 1) return false;
        *first = 0;
        *last = m_set->m_nPoints - 1;
        return true;
    }
    unsigned long f = 0, l = 0;
    if (m_set->GetStepLimits(s, &f, &l) != s) return false;
    *first = f;
    *last = l;
    return true;
}
