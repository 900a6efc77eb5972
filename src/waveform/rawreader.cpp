// Reading raw data files: the header, the variable list, binary and text point data, the
// fast-access (column after column) layout, and the later column loads from the same file.
//
// Every size that the header claims is checked against the bytes the file actually holds
// before anything is allocated for it, so a header that lies about its counts fails with a
// message instead of asking for absurd amounts of memory or reading past the data.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "waveform/rawdataset.h"
#include "waveform/wfalloc.h"

// Records go straight from the file into double and float storage by fread, pread and memcpy, with
// no byte swapping anywhere.
static_assert(std::endian::native == std::endian::little,
              "binary raw records are little-endian and copied as they are");

namespace {

constexpr size_t kLineBuf = kRawLineBuf;

bool IsWhite(char c) { return RawIsWhite(c); }
const char* SkipWhite(const char* s) { return RawSkipWhite(s); }
const char* ParseDouble(const char* s, const char* end, double* out) {
    return RawParseDouble(s, end, out);
}
const char* ParseUnsigned(const char* s, const char* end, uint64_t* out) {
    return RawParseUnsigned(s, end, out);
}
void ReadHeader(FILE* f, RawHeader& h) { ReadRawHeader(f, h); }
using VarLine = RawVarLine;
bool ParseVarLine(const char* line, VarLine* out) { return ParseRawVarLine(line, out); }

// The missing "Variables:" line is tested first, since a file of another kind would fail the count
// tests too and get a less useful message. Later code relies on both counts being at least 1, for
// example when it computes m_nVars - 1.
bool CheckHeaderCounts(const RawHeader& h) {
    if (!h.sawVariables) {
        SetRawReadError("not a raw data file: the header does not reach a \"Variables:\" line");
        return false;
    }
    if (h.badCount) {
        SetRawReadError("malformed \"No. Variables:\" or \"No. Points:\" line in the header");
        return false;
    }
    if (h.nVars == 0) {
        SetRawReadError("raw file header gives no variables");
        return false;
    }
    if (h.nPoints == 0) {
        SetRawReadError("raw file header gives no points");
        return false;
    }
    return true;
}

// Bytes from the present position to the end of the file; UINT64_MAX when unknown.
uint64_t BytesLeft(FILE* f) {
    // A pipe or other non-regular file has no usable size. Callers then skip their size tests and
    // depend on the short-read checks. A position at or past the end gives 0 instead of wrapping
    // around.
    struct stat st;
    long pos = std::ftell(f);
    if (pos < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
    return uint64_t(st.st_size) > uint64_t(pos) ? uint64_t(st.st_size) - uint64_t(pos) : 0;
}

// Reads nVars variable lines (checking that each begins with its index) and then the data
// keyword. keep receives the lines when it is not null. Sets *text for "Values:".
bool ReadVariablesAndKeyword(FILE* f, uint32_t nVars, std::vector<VarLine>* keep, bool* text) {
    char line[kLineBuf];
    for (uint32_t i = 0; i < nVars; i++) {
        if (!ReadRawLine(f, line)) {
            SetRawReadError("raw file ends before variable line %u of %u", i, nVars);
            return false;
        }
        VarLine v;
        if (!ParseVarLine(line, &v)) {
            SetRawReadError("malformed variable line %u: \"%.200s\"", i, line);
            return false;
        }
        // Columns are addressed by position, so a gap, a repeat or another order in the listing
        // would attach names to the wrong data.
        if (v.index != i) {
            SetRawReadError("variable line %u has the index %llu", i, (unsigned long long)v.index);
            return false;
        }
        if (keep) keep->push_back(std::move(v));
    }
    if (!ReadRawLine(f, line)) {
        SetRawReadError("raw file ends before its \"Binary:\" or \"Values:\" line");
        return false;
    }
    if (strcasecmp(line, "Binary:") == 0) {
        *text = false;
    } else if (strcasecmp(line, "Values:") == 0) {
        *text = true;
    } else {
        SetRawReadError("expected \"Binary:\" or \"Values:\" after the variables, found \"%.200s\"",
                        line);
        return false;
    }
    return true;
}

struct KindEntry {
    const char* word;
    uint32_t bits;
    const char* units;
};

// Words are compared without regard to case and the first match wins. The degree sign is the
// single byte B0, not UTF-8. Its literal is split because C is a hex digit and would otherwise be
// taken into the escape.
const KindEntry kKinds[] = {
    {"time", VAR_TIME, "s"},
    {"voltage", VAR_VOLTAGE, "V"},
    {"current", VAR_CURRENT, "A"},
    {"device_voltage", VAR_DEVICE | VAR_VOLTAGE, "V"},
    {"device_current", VAR_DEVICE | VAR_CURRENT, "A"},
    {"subckt_current", VAR_SUBCKT | VAR_CURRENT, "A"},
    {"subckt_voltage", VAR_SUBCKT | VAR_VOLTAGE, "V"},
    {"frequency", VAR_FREQUENCY, "Hz"},
    {"Temperature", VAR_TEMPERATURE, "\xB0" "C"},
    {"impedance", VAR_IMPEDANCE, "ohm"},
    {"conductance", VAR_CONDUCTANCE, "ohm-1"},
    {"transfer", VAR_TRANSFER, ""},
    {"S-parameter", VAR_NETWORK, ""},
    {"H-parameter", VAR_NETWORK, ""},
};

// Only A to Z change; unlike tolower this does not depend on the locale, and bytes above 127 pass
// through.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A text value: one number (real) or two (complex), separated by a comma and/or white space.
bool ParseRealValue(const char* s, double* out) {
    // The number must use up the line except for trailing white space, so "1.5 x" is refused
    // instead of being read as 1.5.
    s = SkipWhite(s);
    const char* end = s + std::strlen(s);
    const char* p = ParseDouble(s, end, out);
    return p && *SkipWhite(p) == 0;
}

// Both "1.0,-2.0" and "1.0 , -2.0" give re 1 and im -2, since any run of commas and white space
// separates the numbers. "1.0x2" fails because x directly follows the first number.
bool ParseComplexValue(const char* s, sComplex* out) {
    s = SkipWhite(s);
    const char* end = s + std::strlen(s);
    const char* p = ParseDouble(s, end, &out->re);
    if (!p || (*p && *p != ',' && !IsWhite(*p))) return false;
    while (*p && (*p == ',' || IsWhite(*p))) p++;
    p = ParseDouble(p, end, &out->im);
    return p && *SkipWhite(p) == 0;
}

}  // namespace

// Works from displayName and type alone, so both must be filled in first. It resets the flags
// completely, including VAR_WANTED, and therefore belongs before any load request.
void CRawSimDataSet::DeriveVariableKinds() {
    for (uint32_t i = 0; i < m_nVars; i++) {
        sVariableProperties& v = m_vars[i];
        // When the listing broke off early, the entries after the last accepted line have no name
        // and are passed over.
        if (!v.displayName) continue;
        const char* d = v.displayName;
        std::string look;
        // Only a single character before the parenthesis counts as a prefix: "V(Out)" gives "out",
        // while "Ix(u1:a)" is kept whole as "ix(u1:a)".
        if (d[0] && d[1] == '(') {
            // The last parenthesis closes the name, so "V(a(1))" gives "a(1)". Without one, the
            // rest of the string is taken.
            const char* close = std::strrchr(d + 2, ')');
            look.assign(d + 2, close ? close : d + std::strlen(d));
        } else {
            look = d;
        }
        for (char& c : look) c = AsciiLower(c);
        WfFree(v.lookupName);
        v.lookupName = WfCopy(look.c_str());
        // A type word that is not in the table keeps these values: no kind bits and an empty unit.
        // The units point at string literals and must not be freed.
        v.flags = 0;
        v.units = "";
        for (const KindEntry& k : kKinds) {
            if (v.type && strcasecmp(v.type, k.word) == 0) {
                v.flags = k.bits;
                v.units = k.units;
                break;
            }
        }
    }
}

// Clears the message of an earlier read first, so that what stands there after a failure belongs
// to this file. The file name is added in this one place, which keeps the messages further down
// free of it.
bool CRawSimDataSet::ReadRawSimDataSet(FILE* file) {
    SetRawReadError("%s", "");
    if (ReadHeaderAndData(file)) return true;
    NameFileInRawReadError(m_path);
    return false;
}

// Complex data is read completely into one block. Real data gets an array of column pointers,
// which is filled at once only for text or for very few points; otherwise the columns wait for a
// later load.
bool CRawSimDataSet::ReadHeaderAndData(FILE* file) {
    if (m_vars || m_data) {
        // A set is never re-read in place: its holder makes a new one.
        SetRawReadError("raw data set has been read already");
        return false;
    }
    m_data = nullptr;
    m_flags = RAW_REAL;
    m_nVars = 0;
    m_nPoints = 0;
    m_capacity = 0;

    RawHeader h;
    ReadHeader(file, h);
    // The texts are stored before the counts are checked, so they are present in the set even when
    // the read then fails.
    if (h.title) m_title = WfCopy(h.title->c_str());
    if (h.date) m_date = WfCopy(h.date->c_str());
    if (h.plotName) m_plotName = WfCopy(h.plotName->c_str());
    if (h.output) m_output = WfCopy(h.output->c_str());
    if (h.outputRef) m_outputRef = WfCopy(h.outputRef->c_str());
    m_flags = h.Flags();
    if (h.offset) m_offset = *h.offset;
    if (h.baudRate) m_baudRate = *h.baudRate;
    if (h.eyeDelay) m_eyeDelay = *h.eyeDelay;
    for (const std::string& b : h.backAnno) AddBackAnno(b.c_str());
    if (!CheckHeaderCounts(h)) return false;

    // A variable line takes at least 6 bytes ("0 a b" and its end).
    uint64_t left = BytesLeft(file);
    // Dividing the remaining bytes avoids the overflow that multiplying the claimed count could
    // cause. With 600 bytes left, at most 100 variables are believed.
    if (left != UINT64_MAX && h.nVars > left / 6) {
        SetRawReadError("raw file header gives %llu variables, more than the file lists",
                        (unsigned long long)h.nVars);
        return false;
    }
    m_nVars = uint32_t(h.nVars);
    m_nPoints = h.nPoints;
    m_vars = static_cast<sVariableProperties*>(WfAlloc(m_nVars * sizeof(sVariableProperties)));

    std::vector<VarLine> lines;
    bool text = false;
    bool listed = ReadVariablesAndKeyword(file, m_nVars, &lines, &text);
    // The accepted lines are moved into the set before the result is tested, so a failed listing
    // still leaves the names that could be read.
    for (size_t i = 0; i < lines.size(); i++) {
        m_vars[i].displayName = WfCopy(RawDisplayName(lines[i].name.c_str()).c_str());
        m_vars[i].type = WfCopy(lines[i].type.c_str());
    }
    DeriveVariableKinds();
    if (!listed) return false;

    if (IsComplex()) {
        // The extra 160 bytes per variable are room for ten more points of 16 bytes each. With 3
        // variables and 1000 points a record has 48 bytes, the data 48000 and the block 48480.
        unsigned long long bytes = 0, extra = 160ull * m_nVars, total = 0;
        m_recordSize = 16ull * m_nVars;
        if (!WfMulOk(m_recordSize, m_nPoints, &bytes) || __builtin_add_overflow(bytes, extra, &total)) {
            SetRawReadError("raw file header gives %llu points, more than any file holds",
                            (unsigned long long)m_nPoints);
            return false;
        }
        left = BytesLeft(file);
        if (left != UINT64_MAX) {
            // Binary data needs every byte; a text value needs at least a line of its own.
            unsigned long long need = bytes;
            // A product that overflows is replaced by the largest value, which exceeds any known
            // file size and so ends in the error below.
            if (text && !WfMulOk(m_nPoints, m_nVars, &need)) need = UINT64_MAX;
            if (need > left) {
                if (text)
                    SetRawReadError("raw file data ends early: the header gives %llu points, "
                                    "more than the text data holds",
                                    (unsigned long long)m_nPoints);
                else
                    SetRawReadError("raw file data ends early: the header gives %llu points, "
                                    "the file holds %llu complete points",
                                    (unsigned long long)m_nPoints,
                                    (unsigned long long)(left / m_recordSize));
                return false;
            }
        }
        // The size test cannot rule out a failed allocation, so the null result is reported here,
        // also through RawDataSetAlert when that is set.
        m_data = std::calloc(1, total);
        if (!m_data) {
            const char* msg = "Complex data file too large!\n\nYou'll need to re-run the simulation "
                              "with fewer frequency datapoints or fewer saved traces.";
            SetRawReadError("%s", msg);
            if (RawDataSetAlert) RawDataSetAlert(msg);
            return false;
        }
        if (text) return ReadTextColumns(file, true);
        // The block keeps the order of the file: the value of variable v at point p is element p *
        // m_nVars + v.
        size_t got = std::fread(m_data, 1, bytes, file);
        if (got != bytes) {
            SetRawReadError("raw file data ends early: the header gives %llu points, the file "
                            "holds %llu complete points",
                            (unsigned long long)m_nPoints, (unsigned long long)(got / m_recordSize));
            return false;
        }
        return true;
    }

    // The abscissa takes 8 bytes in either format; the others take 4 unless the file is double.
    // Five variables make 8 + 16 = 24 bytes, or 40 as doubles.
    m_recordSize = (m_flags & RAW_DOUBLE) ? 8ull * m_nVars : 8ull + 4ull * (m_nVars - 1);
    // For real data m_data is an array of column pointers, and a null entry means that the column
    // is not loaded. That needs the array to start out zeroed.
    m_data = WfAlloc(m_nVars * sizeof(void*));
    if (text) return ReadTextColumns(file, true);
    // Success here only means that the header and the list were good. The data size is first
    // tested by the load that fetches the columns.
    if (m_nPoints > 5 || (m_flags & RAW_FASTACCESS)) return true;

    if (!CheckDataSize(file)) return false;
    for (uint32_t i = 0; i < m_nVars; i++) AllocColumn(i, m_nPoints);
    // The added 1 keeps the chunk at one record or more even when a record is longer than 65536
    // bytes; the minimum then limits it to the points that exist.
    const uint64_t chunk = std::min<uint64_t>(65536 / m_recordSize + 1, m_nPoints);
    std::vector<char> buf(chunk * m_recordSize);
    const bool dbl = (m_flags & RAW_DOUBLE) != 0;
    const uint64_t e = dbl ? 8 : 4;
    void** cols = Columns();
    uint64_t p = 0;
    while (p < m_nPoints) {
        uint64_t want = std::min(chunk, m_nPoints - p);
        size_t got = std::fread(buf.data(), 1, want * m_recordSize, file);
        // Only complete records are used; a partial one at the end of the file is dropped and
        // shows up as whole < want.
        uint64_t whole = got / m_recordSize;
        for (uint64_t k = 0; k < whole; k++, p++) {
            const char* rec = buf.data() + k * m_recordSize;
            // memcpy is needed because the source may be unaligned: with two float variables a
            // record has 12 bytes, so the second abscissa value starts at offset 12.
            std::memcpy(static_cast<double*>(cols[0]) + p, rec, 8);
            for (uint32_t i = 1; i < m_nVars; i++)
                std::memcpy(static_cast<char*>(cols[i]) + p * e, rec + 8 + (i - 1) * e, e);
        }
        if (whole < want) {
            SetRawReadError("raw file data ends early: the header gives %llu points, the file "
                            "holds %llu complete points",
                            (unsigned long long)m_nPoints, (unsigned long long)p);
            return false;
        }
    }
    return true;
}

// The binary point data (m_nPoints records) must be in the file from here on.
bool CRawSimDataSet::CheckDataSize(FILE* file) {
    unsigned long long bytesNeeded = 0;
    uint64_t left = BytesLeft(file);
    bool fits = WfMulOk(m_recordSize, m_nPoints, &bytesNeeded);
    if (fits && (left == UINT64_MAX || left >= bytesNeeded)) return true;
    // This is reached with an unknown size only if the product overflowed; 0 keeps a meaningless
    // point count out of the message.
    if (left == UINT64_MAX) left = 0;
    SetRawReadError("raw file data ends early: the header gives %llu points, the file holds "
                    "%llu complete points",
                    (unsigned long long)m_nPoints,
                    (unsigned long long)(m_recordSize ? left / m_recordSize : 0));
    return false;
}

// Text ("Values:") data: per point one line per variable, the first beginning with the
// point index. At the first read every column (or the complex block) is filled; a reload
// fills column 0 and the wanted columns that are missing.
bool CRawSimDataSet::ReadTextColumns(FILE* file, bool initial) {
    const bool cplx = IsComplex();
    const bool dbl = (m_flags & RAW_DOUBLE) != 0;
    std::vector<uint32_t> allocated;
    if (!cplx) {
        // Each value takes a line of at least 2 bytes.
        unsigned long long need = 0;
        uint64_t left = BytesLeft(file);
        if (!WfMulOk(m_nPoints, m_nVars, &need) || (left != UINT64_MAX && need > left)) {
            SetRawReadError("raw file data ends early: the header gives %llu points, more than "
                            "the text data holds", (unsigned long long)m_nPoints);
            return false;
        }
        void** cols = Columns();
        uint64_t room = std::max(m_capacity, m_nPoints);
        for (uint32_t i = 0; i < m_nVars; i++) {
            // Loaded columns keep their memory, but the loop below writes their values again as it
            // passes over them.
            if (cols[i]) continue;
            if (initial || i == 0 || (m_vars[i].flags & VAR_WANTED)) {
                AllocColumn(i, initial ? m_nPoints : room);
                allocated.push_back(i);
            }
        }
    }
    // Releases only what this call allocated. Columns from earlier loads stay, while a half-filled
    // new one must not remain, since a non-null pointer counts as loaded.
    auto fail = [&]() {
        for (uint32_t i : allocated) {
            WfFree(Columns()[i]);
            Columns()[i] = nullptr;
        }
        return false;
    };
    char line[kLineBuf];
    for (uint64_t p = 0; p < m_nPoints; p++) {
        for (uint32_t v = 0; v < m_nVars; v++) {
            // A value line cut off by the end of the file may have lost digits.
            bool cut = false;
            // A cut line has to be refused even if it parses: 12.5 that lost its end could still
            // read as 12.
            if (!ReadRawLine(file, line, &cut) || cut) {
                SetRawReadError("raw file data ends early: the header gives %llu points, the "
                                "file holds %llu complete points",
                                (unsigned long long)m_nPoints, (unsigned long long)p);
                return fail();
            }
            const char* s = line;
            if (v == 0) {
                s = SkipWhite(s);
                const char* end = s + std::strlen(s);
                uint64_t index = 0;
                const char* q = ParseUnsigned(s, end, &index);
                // A lost or extra value line moves all following lines, and this test notices it
                // at the next point at the latest.
                if (!q || (*q && !IsWhite(*q)) || index != p) {
                    SetRawReadError("text data: point %llu begins with \"%.40s\"",
                                    (unsigned long long)p, s);
                    return fail();
                }
                s = q;
            }
            if (cplx) {
                sComplex z;
                if (!ParseComplexValue(s, &z)) {
                    SetRawReadError("text data: malformed complex value \"%.80s\" of variable "
                                    "%u at point %llu", line, v, (unsigned long long)p);
                    return fail();
                }
                static_cast<sComplex*>(m_data)[p * m_nVars + v] = z;
            } else {
                double d;
                if (!ParseRealValue(s, &d)) {
                    SetRawReadError("text data: malformed value \"%.80s\" of variable %u at "
                                    "point %llu", line, v, (unsigned long long)p);
                    return fail();
                }
                void* col = Columns()[v];
                // The value was still checked, so malformed text in a column nobody wants fails
                // the load too.
                if (!col) continue;
                // Column 0 holds doubles even in a float file, so the cast must depend on the
                // variable as well as on the flag.
                if (v == 0 || dbl)
                    static_cast<double*>(col)[p] = d;
                else
                    static_cast<float*>(col)[p] = float(d);
            }
        }
    }
    return true;
}

// Whole-file column load on the reopened file: refresh the header, then fill column 0 and
// every wanted column that is missing in one pass (or with one read each for fast access).
bool CRawSimDataSet::ReadWholeFile(FILE* file) {
    RawHeader h;
    ReadHeader(file, h);
    auto replace = [](char** field, const std::optional<std::string>& value) {
        if (!value) return;
        // Unchanged text keeps its buffer, so pointers to it stay valid. A line that is absent
        // from the new header leaves the old text in place.
        if (*field && *value == *field) return;
        WfFree(*field);
        *field = WfCopy(value->c_str());
    };
    replace(&m_title, h.title);
    replace(&m_date, h.date);
    replace(&m_plotName, h.plotName);
    replace(&m_output, h.output);
    replace(&m_outputRef, h.outputRef);
    const uint32_t newFlags = h.Flags();
    // Only the layout bit is taken over. Copying all the flags would make the comparison of the
    // data format below find no difference.
    if (h.sawFlags) m_flags = (m_flags & ~RAW_FASTACCESS) | (newFlags & RAW_FASTACCESS);
    if (h.offset) m_offset = *h.offset;
    if (h.baudRate) m_baudRate = *h.baudRate;
    if (h.eyeDelay) m_eyeDelay = *h.eyeDelay;
    if (!CheckHeaderCounts(h)) return false;
    if (m_data && h.nVars != m_nVars) {
        SetRawReadError("raw file now has %llu variables instead of %u",
                        (unsigned long long)h.nVars, m_nVars);
        return false;
    }
    // The exclusive or leaves the bits that differ. A change of format would alter the width of
    // the values in columns that are already loaded.
    if ((newFlags ^ m_flags) & (RAW_REAL | RAW_COMPLEX | RAW_DOUBLE)) {
        SetRawReadError("raw file changed between real, complex and double data");
        return false;
    }
    if (h.nPoints != m_nPoints) {
        // The file has grown or been rewritten: every column is stale.
        if (m_data) FreeColumns();
        // Forgetting the old capacity lets the new columns be sized by the new point count alone.
        m_capacity = 0;
        m_nPoints = h.nPoints;
    }
    if (!m_data) m_data = WfAlloc(m_nVars * sizeof(void*));

    bool text = false;
    if (!ReadVariablesAndKeyword(file, m_nVars, nullptr, &text)) return false;
    if (text) return ReadTextColumns(file, false);

    const bool dbl = (m_flags & RAW_DOUBLE) != 0;
    const uint64_t e = dbl ? 8 : 4;
    const uint64_t room = std::max(m_capacity, m_nPoints);
    // Fetched only now, because the pointer array may have been replaced just above.
    void** cols = Columns();
    std::vector<uint32_t> allocated;
    auto fail = [&]() {
        for (uint32_t i : allocated) {
            WfFree(cols[i]);
            cols[i] = nullptr;
        }
        return false;
    };
    // Comes before any column is allocated, so a false point count costs no memory.
    if (!CheckDataSize(file)) return false;

    if (m_flags & RAW_FASTACCESS) {
        // Taken before column 0 is read, because that read moves the position and all the column
        // offsets count from here.
        long start = std::ftell(file);
        if (!cols[0]) {
            AllocColumn(0, room);
            allocated.push_back(0);
            if (std::fread(cols[0], 8, m_nPoints, file) != m_nPoints) {
                SetRawReadError("raw file data ends early in the abscissa column");
                return fail();
            }
        }
        for (uint32_t i = 1; i < m_nVars; i++) {
            if (cols[i] || !(m_vars[i].flags & VAR_WANTED)) continue;
            // Column 0 takes 8 bytes per point and each later one e bytes. With 1000 float points,
            // column 3 starts 8000 + 2 * 4000 = 16000 bytes after the start.
            uint64_t at = uint64_t(start) + m_nPoints * 8 + (i - 1) * m_nPoints * e;
            if (fseeko(file, off_t(at), SEEK_SET) != 0) {
                SetRawReadError("cannot seek to column %u of the raw file", i);
                return fail();
            }
            AllocColumn(i, room);
            allocated.push_back(i);
            if (std::fread(cols[i], e, m_nPoints, file) != m_nPoints) {
                SetRawReadError("raw file data ends early in column %u", i);
                return fail();
            }
        }
        return true;
    }

    for (uint32_t i = 0; i < m_nVars; i++) {
        // Column 0 is loaded without being asked for; the loop below writes to it unconditionally.
        if (cols[i] || (i > 0 && !(m_vars[i].flags & VAR_WANTED))) continue;
        AllocColumn(i, room);
        allocated.push_back(i);
    }
    // About one mebibyte of records per read: 43690 points at 24 bytes each. The inner maximum
    // gives one record when a single one is longer than that.
    const uint64_t chunk =
        std::min<uint64_t>(m_nPoints, std::max<uint64_t>(1, 1048576 / m_recordSize));
    std::vector<char> buf(chunk * m_recordSize);
    uint64_t p = 0;
    while (p < m_nPoints) {
        uint64_t want = std::min(chunk, m_nPoints - p);
        size_t got = std::fread(buf.data(), 1, want * m_recordSize, file);
        uint64_t whole = got / m_recordSize;
        // Column by column through the chunk (which stays in the cache), so that each
        // column is written sequentially.
        const char* recs = buf.data();
        const uint64_t R = m_recordSize;
        double* x = static_cast<double*>(cols[0]) + p;
        // Copies from the buffer cannot be plain assignments, since float records may put a double
        // at an offset that is not a multiple of 8.
        for (uint64_t k = 0; k < whole; k++) std::memcpy(x + k, recs + k * R, 8);
        for (uint32_t i = 1; i < m_nVars; i++) {
            if (!cols[i]) continue;
            char* dst = static_cast<char*>(cols[i]) + p * e;
            // Within a record, column i lies after the 8-byte abscissa and i - 1 values, so float
            // column 2 is at offset 12.
            const char* src = recs + 8 + (i - 1) * e;
            if (e == 4)
                for (uint64_t k = 0; k < whole; k++) std::memcpy(dst + 4 * k, src + k * R, 4);
            else
                for (uint64_t k = 0; k < whole; k++) std::memcpy(dst + 8 * k, src + k * R, 8);
        }
        p += whole;
        // p already includes the complete records of this chunk, so the message gives the true
        // number of complete points.
        if (whole < want) {
            SetRawReadError("raw file data ends early: the header gives %llu points, the file "
                            "holds %llu complete points",
                            (unsigned long long)m_nPoints, (unsigned long long)p);
            return fail();
        }
    }
    return true;
}

// Single-column load for very wide files: one seek and one value per point.
bool CRawSimDataSet::ReadOneColumn(FILE* file) {
    RawHeader h;
    ReadHeader(file, h);
    auto wholeFile = [&]() {
        // ReadWholeFile parses the header itself, so it has to start again at the beginning of the
        // file.
        std::rewind(file);
        return ReadWholeFile(file);
    };
    // A fast-access file, or one whose count has moved on, goes through the whole-file
    // load, which handles both.
    if (h.sawFlags && (h.flags & RAW_FASTACCESS)) return wholeFile();
    if (!CheckHeaderCounts(h)) return false;
    if (h.nVars != m_nVars) {
        SetRawReadError("raw file now has %llu variables instead of %u",
                        (unsigned long long)h.nVars, m_nVars);
        return false;
    }
    if (h.nPoints != m_nPoints) return wholeFile();
    bool text = false;
    if (!ReadVariablesAndKeyword(file, m_nVars, nullptr, &text)) return false;
    if (text) return wholeFile();

    const long start = std::ftell(file);
    void** cols = Columns();
    // -1 stands for no column found. A missing column 0 counts even if nobody asked for it, so
    // wanting another column while it is absent makes two and leads to the whole-file load.
    int64_t chosen = -1;
    if (!cols[0]) chosen = 0;
    for (uint32_t i = 1; i < m_nVars; i++) {
        if (cols[i] || !(m_vars[i].flags & VAR_WANTED)) continue;
        if (chosen >= 0) return wholeFile();  // two columns are missing
        chosen = i;
    }
    // Everything wanted is already in memory, which is a success without reading any data.
    if (chosen < 0) return true;
    if (!CheckDataSize(file)) return false;

    const uint32_t c = uint32_t(chosen);
    const uint64_t e = (c == 0 || (m_flags & RAW_DOUBLE)) ? 8 : 4;
    // In a float file column 3 lies 8 + 2 * 4 = 16 bytes into the record. With 24-byte records its
    // value at point 10 is at start + 240 + 16.
    const uint64_t within = c == 0 ? 0 : 8 + (c - 1) * ((m_flags & RAW_DOUBLE) ? 8 : 4);
    AllocColumn(c, std::max(m_capacity, m_nPoints));
    char* col = static_cast<char*>(cols[c]);
    // Positioned reads of the one value each: nothing else of the records is read.
    const int fd = fileno(file);
    // pread takes its own offset and leaves the stream's buffer and position alone, so mixing it
    // with the FILE reads above does no harm.
    for (uint64_t p = 0; p < m_nPoints; p++) {
        uint64_t at = uint64_t(start) + p * m_recordSize + within;
        ssize_t got;
        do {
            got = pread(fd, col + p * e, e, off_t(at));
        } while (got < 0 && errno == EINTR);
        // Only an interrupted call is repeated. An error, the end of the file or a partial value
        // all end the load here.
        if (got != ssize_t(e)) {
            SetRawReadError("raw file data ends early: the header gives %llu points, the file "
                            "holds %llu complete points",
                            (unsigned long long)m_nPoints, (unsigned long long)p);
            // The column must go back to null, or the partly filled data would be taken as loaded.
            WfFree(cols[c]);
            cols[c] = nullptr;
            return false;
        }
    }
    return true;
}

// Reads the header again and touches no data. If the file cannot be opened the flags stay as they
// are, and no error is reported.
void CRawSimDataSet::UpdateFastAccessStatus() {
    FILE* file = std::fopen(m_path, "rb");
    if (!file) return;
    RawHeader h;
    ReadHeader(file, h);
    // Without a flags line the header says nothing about the layout, so the present bit is kept.
    if (h.sawFlags) {
        if (h.flags & RAW_FASTACCESS)
            m_flags |= RAW_FASTACCESS;
        else
            m_flags &= ~RAW_FASTACCESS;
    }
    // This bit is only ever set here, never cleared, unlike the layout bit above.
    if (h.dialectDouble) m_flags |= RAW_DOUBLE;
    std::fclose(file);
}
