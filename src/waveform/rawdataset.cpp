// CRawSimDataSet: lifetime, column loads and drops, live appends, back-annotation lookup.
// The file reading itself is in rawreader.cpp, the step queries in rawsteps.cpp.
#include "waveform/rawdataset.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <strings.h>
#include <thread>

#include "waveform/wfalloc.h"

namespace {

// Keeps a raw data set in memory while columns are loaded on demand, dropped when memory runs
// short and extended during a running simulation. Real data is an array of column pointers in
// which null means not loaded, while complex data is one block of whole records, so nearly every
// method first asks which of the two it has. Loading fills the missing wanted columns from the
// file, and appending extends only those that are present. Point count and capacity are kept
// apart, so most appends need no reallocation. Failure texts go to a buffer per thread.
thread_local char tReadError[512];

}  // namespace

const char NoiseSpectralDensity[] = "Noise Spectral Density - (V/Hz\xBD or A/Hz\xBD)";
const char* ICCAPnoise = nullptr;
void (*RawDataSetAlert)(const char* text) = nullptr;

const char* RawReadError() { return tReadError; }

// Longer messages are cut to 511 characters. No argument may point into the text returned by
// RawReadError, as that is the buffer being written.
void SetRawReadError(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(tReadError, sizeof tReadError, format, ap);
    va_end(ap);
}

// The combined text is built in a separate string first, because it reads the buffer that it then
// replaces. A message that already starts with the path is left alone, so repeated calls do not
// stack prefixes.
void NameFileInRawReadError(const char* path) {
    if (!path || !*path) return;
    const size_t n = std::strlen(path);
    if (std::strncmp(tReadError, path, n) == 0) return;
    // The message after the path, cut to the buffer as snprintf would.
    const std::string named = std::string(path) + ": " + tReadError;
    const size_t kept = std::min(named.size(), sizeof tReadError - 1);
    std::memcpy(tReadError, named.data(), kept);
    tReadError[kept] = '\0';
}

CRawSimDataSet::CRawSimDataSet()
    : m_capacity(0), m_nLoading(0), m_path{}, m_title(nullptr), m_date(nullptr),
      m_plotName(nullptr), m_output(nullptr), m_outputRef(nullptr), m_flags(0), m_nVars(0),
      m_vars(nullptr), m_nPoints(0), m_nPointsBefore(0), m_recordSize(0), m_offset(0.0),
      m_baudRate(0.0), m_eyeDelay(0.0), m_backAnno(nullptr), m_nBackAnno(0), m_backAnnoCap(0),
      m_data(nullptr), m_busy(0) {}

CRawSimDataSet::~CRawSimDataSet() {
    // The exchange clears the active set only if it is still this one; another set that has become
    // active stays. It needs a local variable because a failed exchange overwrites the expected
    // value.
    void* self = this;
    ActiveRawDataSet.compare_exchange_strong(self, nullptr);
    WfFree(m_title);
    WfFree(m_date);
    WfFree(m_plotName);
    WfFree(m_output);
    WfFree(m_outputRef);
    // The columns must go before the array that points to them. Complex data has no such pointers,
    // so its block is freed directly.
    if (m_data) {
        if (!IsComplex()) FreeColumns();
        WfFree(m_data);
    }
    if (m_vars) {
        for (uint32_t i = 0; i < m_nVars; i++) {
            WfFree(m_vars[i].lookupName);
            WfFree(m_vars[i].displayName);
            WfFree(m_vars[i].type);
        }
        WfFree(m_vars);
    }
    if (m_backAnno) {
        for (uint32_t i = 0; i < m_nBackAnno; i++) WfFree(m_backAnno[i]);
        WfFree(m_backAnno);
    }
}

bool CRawSimDataSet::ColumnLoaded(uint32_t i) const {
    if (!m_data || i >= m_nVars) return false;
    return IsComplex() || Columns()[i] != nullptr;
}

// A result of 0 can also mean a column that is not loaded or an index out of range; ColumnLoaded
// tells the first case apart. Complex values lie point by point: with 3 variables, variable 1 of
// point 2 is element 2 * 3 + 1 = 7.
double CRawSimDataSet::RealValue(uint32_t v, uint64_t p) const {
    if (!m_data || v >= m_nVars || p >= m_nPoints) return 0.0;
    if (IsComplex()) return static_cast<const sComplex*>(m_data)[p * m_nVars + v].re;
    const void* col = Columns()[v];
    if (!col) return 0.0;
    if (v == 0 || (m_flags & RAW_DOUBLE)) return static_cast<const double*>(col)[p];
    return static_cast<const float*>(col)[p];
}

sComplex CRawSimDataSet::ComplexValue(uint32_t v, uint64_t p) const {
    if (!IsComplex()) return {RealValue(v, p), 0.0};
    if (!m_data || v >= m_nVars || p >= m_nPoints) return {0.0, 0.0};
    return static_cast<const sComplex*>(m_data)[p * m_nVars + v];
}

// The slot is overwritten without freeing what it held, so it must be empty beforehand.
void CRawSimDataSet::AllocColumn(uint32_t i, uint64_t n) {
    size_t e = (i == 0 || (m_flags & RAW_DOUBLE)) ? 8 : 4;
    Columns()[i] = WfAlloc(size_t(n) * e);
}

// The slots are set to null because that is how the other methods recognise an unloaded column.
// The array itself stays.
void CRawSimDataSet::FreeColumns() {
    void** cols = Columns();
    for (uint32_t i = 0; i < m_nVars; i++) {
        WfFree(cols[i]);
        cols[i] = nullptr;
    }
}

void CRawSimDataSet::AddBackAnno(const char* text) {
    if (!m_backAnno) {
        m_backAnnoCap = 8;
        m_backAnno = static_cast<char**>(WfAlloc(m_backAnnoCap * sizeof(char*)));
    }
    m_backAnno[m_nBackAnno++] = WfCopy(text);
    m_backAnno[m_nBackAnno] = nullptr;
    // Growing after the insertion keeps room for the next text and its closing null. With a
    // capacity of 8, the sixth text makes 6 + 2 >= 8 true and the array grows to 16.
    if (m_nBackAnno + 2 >= m_backAnnoCap) {
        uint32_t grown = m_backAnnoCap * 2;
        m_backAnno = static_cast<char**>(
            WfRealloc(m_backAnno, m_backAnnoCap * sizeof(char*), grown * sizeof(char*)));
        m_backAnnoCap = grown;
    }
}

const char* CRawSimDataSet::FindBackAnnoInfo(const char* name) {
    if (!name || !m_backAnno) return nullptr;
    size_t n = std::strlen(name);
    for (uint32_t i = 0; i < m_nBackAnno; i++) {
        const char* text = m_backAnno[i];
        if (strncasecmp(text, name, n) != 0) continue;
        // The blank or tab is required so that a search for "R1" does not stop at a text for
        // "R10".
        if (text[n] != ' ' && text[n] != '\t') continue;
        // The skipping loop tests for the terminator itself, because strchr also finds the
        // character 0 and the loop would run past the end. The result points into the stored text
        // and lives as long as the set.
        const char* p = text + n;
        while (*p && std::strchr(" \t\n\v\f\r", *p)) p++;
        return p;
    }
    return nullptr;
}

bool CRawSimDataSet::IsQuadratic() {
    return m_plotName && std::strcmp(m_plotName, "Transient Analysis") == 0 &&
           !(m_flags & RAW_STEPPED);
}

bool CRawSimDataSet::IsNoiseAnal() {
    if (!m_plotName) return false;
    if (std::strcmp(m_plotName, NoiseSpectralDensity) == 0) return true;
    return ICCAPnoise && std::strcmp(m_plotName, ICCAPnoise) == 0;
}

void CRawSimDataSet::CheckMemoryAndFreeData(bool force) {
    if (IsComplex()) return;
    if (!m_data) return;
    void** cols = Columns();
    bool drop = force;
    if (!force) {
        uint64_t e = (m_flags & RAW_DOUBLE) ? 8 : 4;
        // The 8 bytes of the abscissa are always counted. With two loaded float columns a point
        // takes 8 + 4 + 4 = 16 bytes.
        uint64_t perPoint = 8;
        bool allLoaded = cols[0] != nullptr;
        for (uint32_t i = 1; i < m_nVars; i++) {
            if (cols[i])
                perPoint += e;
            else
                allLoaded = false;
        }
        uint64_t held = 0;
        // A product too large for 64 bits counts as the largest figure, so it exceeds any limit
        // instead of wrapping to a small one.
        if (!WfMulOk(perPoint, m_nPoints, (unsigned long long*)&held)) held = UINT64_MAX;
        // Figures of 0 were never measured (a program without the start-up): no limit.
        uint64_t smaller = uint64_t(PhysicalMemory());
        // Two cases lead to a drop: more than 8 variables with all of them loaded, or loaded data
        // reaching half of the memory figure.
        drop = (allLoaded && m_nVars > 8) || (smaller > 0 && held >= smaller / 2);
    }
    if (!drop) return;
    // The loop starts at 1, so the abscissa is kept, and wanted columns survive even with force.
    for (uint32_t i = 1; i < m_nVars; i++) {
        if (cols[i] && !(m_vars[i].flags & VAR_WANTED)) {
            WfFree(cols[i]);
            cols[i] = nullptr;
        }
    }
}

bool CRawSimDataSet::AppendSomeComplexData(unsigned long count, const char* records) {
    if (count == 0 || !records || !m_data || !IsComplex() || !m_recordSize) return false;
    const uint64_t n = m_nPoints + count;
    // The block as read holds its points and room for ten more (of 16 bytes per variable).
    const uint64_t slack = 160ull * m_nVars;
    if (n > m_capacity) {
        // Capacity doubles from 256, so 1000 points give room for 1024. After 32 doublings, at
        // 2^40, the exact count is used.
        uint64_t c = 256;
        for (int k = 0; k < 32 && c < n; k++) c *= 2;
        if (c < n) c = n;
        // The capacity can be below the number of points held, as it starts at 0, so the larger of
        // the two describes the old block.
        uint64_t had = m_capacity > m_nPoints ? m_capacity : m_nPoints;
        unsigned long long bytes = 0;
        // Both the product and the added slack are checked for overflow before anything changes,
        // so a true result leaves the set as it was.
        if (!WfMulOk(c, m_recordSize, &bytes) || bytes + slack < bytes) return true;
        m_data = WfRealloc(m_data, size_t(had * m_recordSize + slack), size_t(bytes + slack));
        m_capacity = c;
    }
    std::memcpy(static_cast<char*>(m_data) + m_nPoints * m_recordSize, records, size_t(count * m_recordSize));
    m_nPointsBefore = m_nPoints;
    m_nPoints = n;
    return false;
}

bool CRawSimDataSet::AppendSomeData(unsigned long count, char* records) {
    if (count == 0 || !m_data) return false;
    // Unwanted columns are dropped first, so that none of them is grown and filled for nothing.
    CheckMemoryAndFreeData(false);
    if (IsComplex()) {
        if (RawDataSetAlert) RawDataSetAlert("Internal Error");
        return false;
    }
    const bool dbl = (m_flags & RAW_DOUBLE) != 0;
    const uint64_t e = dbl ? 8 : 4;
    const uint64_t n = m_nPoints + count;
    void** cols = Columns();
    if (n > m_capacity) {
        uint64_t c = 256;
        for (int k = 0; k < 32 && c < n; k++) c *= 2;
        if (c < n) c = n;  // past 2^40 points: exactly what is asked
        uint64_t had = m_capacity > m_nPoints ? m_capacity : m_nPoints;
        for (uint32_t i = 0; i < m_nVars; i++) {
            if (!cols[i]) continue;
            uint64_t size = (i == 0) ? 8 : e;
            cols[i] = WfRealloc(cols[i], size_t(had * size), size_t(c * size));
        }
        // This is set after the loop, since every column shares the one capacity and has to be
        // grown from the same old size.
        m_capacity = c;
    }
    // An unloaded column, the abscissa included, stays unloaded: a later load reads all of
    // its values from the file, whereas growing it here would leave zeros for the old points.
    for (unsigned long k = 0; k < count; k++) {
        const char* rec = records + k * m_recordSize;
        uint64_t at = m_nPoints + k;
        if (cols[0]) std::memcpy(static_cast<double*>(cols[0]) + at, rec, 8);
        for (uint32_t i = 1; i < m_nVars; i++) {
            if (!cols[i]) continue;
            // The record is an 8-byte abscissa followed by the other variables in order. Variable
            // 3 starts at 8 + 2 * 4 = 16 with floats and at 24 with doubles. Copying bytes avoids
            // any demand on alignment, which records of 12 bytes could not meet for a double.
            const char* src = rec + 8 + (i - 1) * e;
            if (dbl)
                std::memcpy(static_cast<double*>(cols[i]) + at, src, 8);
            else
                std::memcpy(static_cast<float*>(cols[i]) + at, src, 4);
        }
    }
    // The old count is the base index for the copying above, so it moves on only afterwards. It is
    // kept as the number of points before this append.
    m_nPointsBefore = m_nPoints;
    m_nPoints = n;
    return false;
}

bool CRawSimDataSet::ReadMissingPaneTraces(bool) {
    if (IsComplex()) return true;
    if (m_nVars == 0) {
        SetRawReadError("raw data set holds no variables");
        return false;
    }
    // The slots are tested for null straight away, so this relies on WfAlloc returning zeroed
    // memory.
    if (!m_data) m_data = WfAlloc(m_nVars * sizeof(void*));
    void** cols = Columns();
    uint32_t missing = cols[0] ? 0 : 1;
    for (uint32_t i = 1; i < m_nVars; i++)
        if ((m_vars[i].flags & VAR_WANTED) && !cols[i]) missing++;
    if (missing == 0) return true;

    // Reading a single column is chosen only for sets of more than 4096 variables with exactly one
    // column missing, not in fast-access layout and with no points being handed over. Otherwise
    // the whole file is read.
    bool single = m_nVars > 4096 && missing == 1 && !(m_flags & RAW_FASTACCESS) &&
                  ReadingForMarching.load() == 0;
    while (m_busy.load()) std::this_thread::sleep_for(std::chrono::microseconds(20));

    FILE* file = std::fopen(m_path, "rb");
    if (!file) {
        SetRawReadError("%s: cannot open the raw file: %s", m_path, std::strerror(errno));
        return false;
    }
    // Both counters go up only once the file is open, and come down on success and failure alike.
    // A return added between would leave them raised, and the writer would hand over no more
    // points.
    LockSpiceThreadData++;
    m_nLoading++;
    bool ok = single ? ReadOneColumn(file) : ReadWholeFile(file);
    if (!ok) NameFileInRawReadError(m_path);
    m_nLoading--;
    LockSpiceThreadData--;
    std::fclose(file);
    return ok;
}
