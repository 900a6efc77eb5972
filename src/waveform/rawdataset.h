// One raw data file in memory: header texts, variables, and the point data column by column.
//
// A set is created empty, given the path of its file in m_path, and filled by
// ReadRawSimDataSet. Real binary files of more than 5 points are opened without their
// columns; a column is read from the file when someone sets its wanted bit and calls
// ReadMissingPaneTraces. Complex data is always loaded whole.
//
// Failures are results (false or null), never exceptions. The text of the latest reader
// failure of the calling thread is RawReadError(); it begins with the file's path.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "spice/shared/output/rawheader.h"
#include "spice/shared/run/runflags.h"
#include "waveform/scomplex.h"

// The flag bits of m_flags (RAW_*), ICCAPversion and RawDisplayName are in rawheader.h.

// Kind bits of a variable (sVariableProperties::flags), and the wanted bit.
constexpr uint32_t VAR_TIME = 0x40000;
constexpr uint32_t VAR_VOLTAGE = 0x80000;
constexpr uint32_t VAR_CURRENT = 0x100000;
constexpr uint32_t VAR_FREQUENCY = 0x200000;
constexpr uint32_t VAR_TEMPERATURE = 0x400000;
constexpr uint32_t VAR_IMPEDANCE = 0x800000;
constexpr uint32_t VAR_TRANSFER = 0x1000000;
constexpr uint32_t VAR_DEVICE = 0x2000000;
constexpr uint32_t VAR_SUBCKT = 0x4000000;
constexpr uint32_t VAR_WANTED = 0x10000000;
constexpr uint32_t VAR_NETWORK = 0x20000000;
constexpr uint32_t VAR_CONDUCTANCE = 0x40000000;

struct sVariableProperties {
    char* lookupName;   // short name in lower case: "out" for V(out), else the whole name
    char* displayName;  // the name as listed, after the reader's rewriting
    char* type;         // type word of the variable line, as written
    const char* units;  // unit text chosen from the type word (static, not owned)
    uint32_t flags;     // kind bits from the type word, plus VAR_WANTED
    uint8_t annotated;  // 1 once back-annotation has given the variable a pin name
};

class CRawSimDataSet {
public:
    CRawSimDataSet();
    ~CRawSimDataSet();
    CRawSimDataSet(const CRawSimDataSet&) = delete;
    CRawSimDataSet& operator=(const CRawSimDataSet&) = delete;

    // Reads the header and, where the layout asks for it, the point data from the open file
    // (binary mode, positioned at its start). m_path must hold the file's path; the caller
    // closes the file. False when this is not a raw file the reader accepts: the caller then
    // destroys the set.
    bool ReadRawSimDataSet(FILE* file);
    // Loads every wanted column that is not in memory, and the abscissa if it is missing.
    // The argument does not change what it does.
    bool ReadMissingPaneTraces(bool);
    // Drops the columns that are not wanted: all of them with force, otherwise only when
    // memory runs short or a wide set has every column loaded.
    void CheckMemoryAndFreeData(bool force);
    // Appends count points given in the binary record layout of the file. Returns false
    // (true only when a column could not be grown).
    bool AppendSomeData(unsigned long count, char* records);
    // The same for a complex data set, whose block holds whole records: count records of
    // m_recordSize bytes (every variable as two doubles) appended to the block. False; nothing
    // changes for real data, for no records or without a block.
    bool AppendSomeComplexData(unsigned long count, const char* records);
    // Re-reads the header of m_path after a fast-access conversion.
    void UpdateFastAccessStatus();
    // The first back-annotation text that begins with name (case ignored) followed by a blank
    // or tab; the result points past the name and the white space after it.
    const char* FindBackAnnoInfo(const char* name);
    bool IsQuadratic();
    // Whether the expression compiles against this set (complex or real compiler, made for
    // the purpose): a trace the viewer could plot.
    bool IsPlotable(const char* expression);
    bool IsNoiseAnal();

    // Runs of a stepped set: boundaries are where the abscissa moves against its direction.
    bool ForwardData();
    long GetNsteps();
    unsigned long GetStep(unsigned long i);
    unsigned long StartOfStep(unsigned long k);
    unsigned long EndOfThisStep(unsigned long i);
    unsigned long RealEndOfStep(unsigned long i);
    unsigned long CplxEndOfStep(unsigned long i);
    unsigned long RealStartOfStep(unsigned long i);
    long GetStepLimits(long s, unsigned long* first, unsigned long* last);

    // Views of m_data. Real data: the column array (null entries are not loaded); column 0 is
    // doubles, the others floats, or doubles with RAW_DOUBLE. Complex data: the point block,
    // m_nVars values per point.
    void** Columns() const { return static_cast<void**>(m_data); }
    bool IsComplex() const { return (m_flags & RAW_COMPLEX) != 0; }
    bool ColumnLoaded(uint32_t i) const;
    // Value of variable v at point p: for real data from a loaded column (0 when not
    // loaded), for complex data the real part.
    double RealValue(uint32_t v, uint64_t p) const;
    sComplex ComplexValue(uint32_t v, uint64_t p) const;

    uint64_t m_capacity;
    int32_t m_nLoading;
    char m_path[1024];
    char* m_title;
    char* m_date;
    char* m_plotName;
    char* m_output;
    char* m_outputRef;
    uint32_t m_flags;
    uint32_t m_nVars;
    sVariableProperties* m_vars;
    uint64_t m_nPoints;
    uint64_t m_nPointsBefore;
    uint64_t m_recordSize;
    double m_offset;
    double m_baudRate;
    double m_eyeDelay;
    char** m_backAnno;
    uint32_t m_nBackAnno;
    uint32_t m_backAnnoCap;
    void* m_data;
    std::atomic<uint8_t> m_busy;

private:
    bool ReadHeaderAndData(FILE* file);
    bool ReadWholeFile(FILE* file);
    bool ReadOneColumn(FILE* file);
    bool ReadTextColumns(FILE* file, bool initial);
    bool CheckDataSize(FILE* file);
    double Abscissa(uint64_t p) const;
    bool HasAbscissa() const;
    bool Restart(uint64_t j, bool forward) const;
    bool FirstChangeForward() const;
    void AllocColumn(uint32_t i, uint64_t n);
    void FreeColumns();
    void AddBackAnno(const char* text);
    void DeriveVariableKinds();
};

// Shared with the raw-file writer of a running simulation (spice/shared/run/runflags.h):
// LockSpiceThreadData counts column loads in progress (the writer hands no points over
// while it is nonzero); ReadingForMarching is raised by the writer while it hands points
// over; ActiveRawDataSet is the set a running simulation marches (the destructor clears it);
// MemoryStatistics holds the machine's memory, which limits the loaded data.

// The noise plot name (byte 0xBD for the half).
extern const char NoiseSpectralDensity[];
// Noise plot name of the other tool's raw-file dialect; null leaves the dialect out.
extern const char* ICCAPnoise;
// The windowed program installs its application-modal alert here; null shows nothing.
extern void (*RawDataSetAlert)(const char* text);

// Text of the latest reader failure on this thread ("" when none); the next failure
// overwrites it.
const char* RawReadError();
void SetRawReadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Puts "path: " in front of the latest failure text unless it names the file already.
void NameFileInRawReadError(const char* path);

