// Runs of a stepped data set. The file records no boundaries between runs: a run begins
// where the abscissa moves against its direction (equal neighbours are never a restart).
// Real data: the abscissa is column 0; complex data: the real part of each point's first
// value, and complex data always runs forward.
#include "waveform/rawdataset.h"

// Finds run boundaries by comparing neighbouring abscissas; every query scans afresh and nothing
// is cached. Callers must make sure of the data and column pointers first, usually through
// HasAbscissa, because this accessor tests neither. The direction comes from ForwardData, where
// flags win, or straight from FirstChangeForward, which looks at the data alone. Run numbers count
// from 0 in GetStep and StartOfStep but from 1 in GetStepLimits.
double CRawSimDataSet::Abscissa(uint64_t p) const {
    if (IsComplex()) return static_cast<const sComplex*>(m_data)[p * m_nVars].re;
    return static_cast<const double*>(Columns()[0])[p];
}

bool CRawSimDataSet::HasAbscissa() const {
    if (!m_data || m_nVars == 0) return false;
    return IsComplex() || Columns()[0] != nullptr;
}

// Restart between points j and j + 1.
bool CRawSimDataSet::Restart(uint64_t j, bool forward) const {
    double a = Abscissa(j), b = Abscissa(j + 1);
    return forward ? a > b : b > a;
}

// Direction from the first change of the abscissa alone, flags not consulted.
bool CRawSimDataSet::FirstChangeForward() const {
    if (IsComplex()) return true;
    double x0 = Abscissa(0);
    for (uint64_t j = 1; j < m_nPoints; j++) {
        double x = Abscissa(j);
        // Leading equal points settle nothing and are passed over: 5, 5, 3 gives reverse at the
        // third point. Data that does not change counts as forward.
        if (x != x0) return !(x < x0);
    }
    return true;
}

bool CRawSimDataSet::ForwardData() {
    if (IsComplex() || (m_flags & RAW_FORWARD)) return true;
    if (m_flags & RAW_REVERSE) return false;
    if (!m_data || m_nPoints < 2 || !HasAbscissa()) return true;
    return FirstChangeForward();
}

long CRawSimDataSet::GetNsteps() {
    if (!m_data || !(m_flags & RAW_STEPPED)) return 0;
    if (IsComplex()) {
        long n = 1;
        // Writing the bound as j + 1 < m_nPoints keeps an empty set from wrapping an unsigned
        // subtraction; such a set reports one run.
        for (uint64_t j = 0; j + 1 < m_nPoints; j++)
            if (Abscissa(j) > Abscissa(j + 1)) n++;
        return n;
    }
    if (!HasAbscissa()) {
        // The abscissa column may not have been read yet, so variable 0 is marked wanted and
        // loaded; the second test catches a read that left it absent.
        m_vars[0].flags |= VAR_WANTED;
        ReadMissingPaneTraces(false);
        if (!HasAbscissa()) return 0;
    }
    if (m_nPoints < 2) return 1;
    bool forward = ForwardData();
    long n = 1;
    for (uint64_t j = 0; j + 1 < m_nPoints; j++)
        if (Restart(j, forward)) n++;
    return n;
}

unsigned long CRawSimDataSet::GetStep(unsigned long i) {
    if (i == 0 || !m_data || !(m_flags & RAW_STEPPED) || m_nPoints < 2 || i >= m_nPoints ||
        !HasAbscissa())
        return 0;
    bool forward = ForwardData();
    unsigned long run = 0;
    // With abscissas 0 1 2 0 1 2, point 4 has one restart behind it and is in run 1.
    for (uint64_t j = 1; j <= i; j++)
        if (Restart(j - 1, forward)) run++;
    return run;
}

unsigned long CRawSimDataSet::StartOfStep(unsigned long k) {
    if (k == 0 || !HasAbscissa() || !(m_flags & RAW_STEPPED) || m_nPoints < 3) return 0;
    const uint64_t n = m_nPoints;
    bool forward = FirstChangeForward();
    uint64_t j = 0;
    unsigned long seen = 0;
    while (j < n - 1) {
        if (Restart(j, forward) && ++seen == k) {
            j++;
            break;
        }
        j++;
    }
    if (seen < k) j = n - 1;
    // A run that opens with equal abscissas starts at the last of them: with 0 1 2 0 0 1, run 1
    // starts at point 4, not 3. A run number that is too high keeps the final point.
    if (!IsComplex())
        while (j < n - 2 && Abscissa(j) == Abscissa(j + 1)) j++;
    return j;
}

unsigned long CRawSimDataSet::EndOfThisStep(unsigned long i) {
    const uint64_t n = m_nPoints;
    if (!HasAbscissa() || !(m_flags & RAW_STEPPED) || n < 3 || i >= n) return n ? n - 1 : 0;
    bool forward = FirstChangeForward();
    for (uint64_t j = i; j < n - 1; j++)
        if (Restart(j, forward)) return j;
    return n - 1;
}

unsigned long CRawSimDataSet::RealEndOfStep(unsigned long i) {
    const uint64_t n = m_nPoints;
    if (!HasAbscissa() || n < 2) return 0;
    if (i >= n - 1) return n - 1;
    bool forward = ForwardData();
    for (uint64_t j = i; j < n - 1; j++)
        if (Restart(j, forward)) return j;
    return n - 1;
}

unsigned long CRawSimDataSet::CplxEndOfStep(unsigned long i) {
    const uint64_t n = m_nPoints;
    if (!HasAbscissa() || n == 0) return 0;
    if (i >= n) return n - 1;
    for (uint64_t j = i; j + 1 < n; j++)
        if (Abscissa(j) > Abscissa(j + 1)) return j;
    return n - 1;
}

unsigned long CRawSimDataSet::RealStartOfStep(unsigned long i) {
    const uint64_t n = m_nPoints;
    if (i == 0 || !HasAbscissa() || n < 2) return 0;
    bool forward = ForwardData();
    uint64_t m = i < n - 1 ? i : n - 1;
    for (uint64_t j = m; j >= 1; j--)
        if (Restart(j - 1, forward)) return j;
    return 0;
}

// Returns s when that run exists, otherwise the number of the last run found, with both limits on
// the final point. Two runs of three points asked for run 3 give limits 5 and 5 and return 2. A
// set that is not stepped returns 0 and leaves the outputs unwritten.
long CRawSimDataSet::GetStepLimits(long s, unsigned long* first, unsigned long* last) {
    if (!m_data || !(m_flags & RAW_STEPPED)) return 0;
    auto endOf = [&](unsigned long i) { return IsComplex() ? CplxEndOfStep(i) : RealEndOfStep(i); };
    const unsigned long final = m_nPoints ? m_nPoints - 1 : 0;
    *first = 0;
    *last = endOf(0);
    if (s < 2) return s;
    for (long run = 2; run <= s; run++) {
        if (*last == final) {
            *first = *last;
            return run - 1;
        }
        *first = *last + 1;
        *last = endOf(*first);
    }
    return s;
}
