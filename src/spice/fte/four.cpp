// .four: harmonic content of transient waveforms read back from the step's raw file.
#include "spice/precision.h"

#include "spice/fte/four.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/fte/outplot.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

// Points into the name list of the card being worked on, so it is valid only during that card's
// loop; FourierStatusBar reads it, and null gives the text without a quantity.
const char* currentFourierQuantity = nullptr;
// Overwritten for each analysed waveform, so after several quantities or cards it holds the last
// one that passed all checks.
sFourierResult LastFourierResult;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 57.29577951308232;

void RefreshStatus() { SendMessage(TheChartWindow, kMsgStatusBar, 0, 0); }

const char* SkipBlanks(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// ---- The raw file, as far as .four needs it -----------------------------------------------

// Header and data layout of a real raw file; columns are read on demand.
struct RawFile {
    // Owned by this struct and closed by its destructor, which covers each early return of the
    // caller. A copied RawFile would close the same stream twice.
    FILE* fp = nullptr;
    std::string plotName;
    bool binary = true;
    bool doubles = false;
    bool complex = false;
    int nVars = 0;
    uint64_t nPoints = 0;
    double offset = 0.0;
    std::vector<std::string> names;
    // Position of the first byte after the "Binary:" or "Values:" line; ReadColumns seeks back to
    // it for every quantity.
    int64_t dataPos = 0;

    ~RawFile() {
        if (fp) std::fclose(fp);
    }
    // The abscissa takes 8 bytes whatever the flags say, the other columns 4 or 8. Five variables
    // give 8 + 4*4 = 24 bytes as floats and 40 as doubles.
    size_t RecordSize() const { return nVars ? 8 + (doubles ? 8 : 4) * size_t(nVars - 1) : 0; }
};

// An empty line still counts as read; false means the end of the file or an overlong line. A last
// line without a newline is accepted.
bool ReadLine(FILE* fp, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF) {
        if (c == '\n') return true;
        line.push_back(char(c));
        if (line.size() > 1u << 20) return false;  // no header line is this long
    }
    return !line.empty();
}

bool StartsWith(const std::string& s, const char* p) {
    return s.compare(0, std::strlen(p), p) == 0;
}

// Reads the header up to "Binary:" or "Values:". False for anything that is not a complete
// real header.
bool ReadRawHeader(RawFile& raw) {
    ScopedCNumericLocale c;
    std::string line;
    bool haveVars = false, haveCount = false;
    while (ReadLine(raw.fp, line)) {
        // Files with CR LF line ends would otherwise keep the CR in the plot name, and the exact
        // comparison with "Transient Analysis" would fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (StartsWith(line, "Plotname:")) {
            raw.plotName = SkipBlanks(line.c_str() + 9);
        } else if (StartsWith(line, "Flags:")) {
            raw.doubles = line.find("double") != std::string::npos;
            raw.complex = line.find("complex") != std::string::npos;
        } else if (StartsWith(line, "No. Variables:")) {
            raw.nVars = std::atoi(line.c_str() + 14);
            // The bounds keep a damaged header from driving a huge name loop or record size. This
            // line must come before "Variables:", which needs the count.
            haveVars = raw.nVars > 0 && raw.nVars < (1 << 24);
        } else if (StartsWith(line, "No. Points:")) {
            const long long n = std::atoll(line.c_str() + 11);
            // A negative count would turn into an enormous unsigned one.
            if (n < 0) return false;
            raw.nPoints = uint64_t(n);
            haveCount = true;
        } else if (StartsWith(line, "Offset:")) {
            raw.offset = std::strtod(line.c_str() + 7, nullptr);
            if (!std::isfinite(raw.offset)) raw.offset = 0.0;
        } else if (StartsWith(line, "Variables:")) {
            if (!haveVars) return false;
            for (int i = 0; i < raw.nVars; i++) {
                if (!ReadLine(raw.fp, line)) return false;
                const char* p = line.c_str();
                // Called only to move p past the index, so that the next token is the name;
                // whatever follows the name is ignored.
                parseTok(&p);  // the index
                const char* name = parseTok(&p);
                if (!name) return false;
                raw.names.emplace_back(name);
            }
        } else if (StartsWith(line, "Binary:") || StartsWith(line, "Values:")) {
            raw.binary = line[0] == 'B';
            // ReadLine has consumed the newline, so the stream stands exactly on the first data
            // byte.
            raw.dataPos = int64_t(ftello(raw.fp));
            return haveVars && haveCount && int(raw.names.size()) == raw.nVars;
        }
    }
    return false;
}

// Reads the abscissa (with the file's offset; the middle-point coding is kept as the sign)
// and the columns a and b (b < 0: none). Points missing at the end of a truncated file are
// dropped.
bool ReadColumns(RawFile& raw, int a, int b, std::vector<double>& times, std::vector<double>& va,
                 std::vector<double>& vb) {
    times.clear();
    va.clear();
    vb.clear();
    if (fseeko(raw.fp, off_t(raw.dataPos), SEEK_SET) != 0) return false;
    // The offset is added to the magnitude and the sign put back afterwards: -2e-6 with an offset
    // of 1e-3 becomes -1.002e-3. Adding it to the signed value would lose the middle-point mark.
    auto keepTime = [&](double t) {
        const double m = std::fabs(t) + raw.offset;
        times.push_back(t < 0.0 ? -m : m);
    };
    if (raw.binary) {
        const size_t rec = raw.RecordSize();
        const size_t chunk = 4096;
        std::vector<unsigned char> buffer(rec * chunk);
        uint64_t left = raw.nPoints;
        // Picks variable v out of a packed record. With floats, variable 3 starts at 8 + 4*2 = 16.
        // The memcpy calls are needed because a field may lie at an address not aligned for its
        // type.
        auto column = [&](const unsigned char* r, int v) {
            if (v == 0) {
                double d;
                std::memcpy(&d, r, 8);
                return d;
            }
            const size_t w = raw.doubles ? 8 : 4;
            const unsigned char* p = r + 8 + w * size_t(v - 1);
            if (raw.doubles) {
                double d;
                std::memcpy(&d, p, 8);
                return d;
            }
            float f;
            std::memcpy(&f, p, 4);
            return double(f);
        };
        while (left > 0) {
            const size_t want = size_t(std::min<uint64_t>(left, chunk));
            // fread counts whole records only, so a record cut off at the end of the file is never
            // used.
            const size_t got = std::fread(buffer.data(), rec, want, raw.fp);
            for (size_t k = 0; k < got; k++) {
                const unsigned char* r = buffer.data() + k * rec;
                keepTime(column(r, 0));
                va.push_back(column(r, a));
                if (b >= 0) vb.push_back(column(r, b));
            }
            // Without this exit a truncated file would loop forever, since left would stop
            // shrinking.
            if (got < want) break;
            left -= got;
        }
        return true;
    }
    // Text records: the point index, then one value per variable.
    ScopedCNumericLocale c;
    // Text columns have no fixed width, so each record is parsed in full even though at most three
    // of its values are kept.
    std::vector<double> record(size_t(raw.nVars));
    for (uint64_t p = 0; p < raw.nPoints; p++) {
        long index;
        if (std::fscanf(raw.fp, "%ld", &index) != 1) break;
        bool complete = true;
        for (int v = 0; v < raw.nVars && complete; v++)
            complete = std::fscanf(raw.fp, "%lf", &record[size_t(v)]) == 1;
        // Leaving before anything is stored keeps times, va and vb equally long, which the
        // caller's indexing relies on.
        if (!complete) break;
        keepTime(record[0]);
        va.push_back(record[size_t(a)]);
        if (b >= 0) vb.push_back(record[size_t(b)]);
    }
    return true;
}

// Interpolates between times[0] and times[1]. A negative time marks the middle point of a parabola
// through three neighbours; without a usable mark the result is a straight line. Times 0, -1, 2
// with values 0, 1, 4 give c2 = 1 and c1 = 0, so t = 0.5 yields 0.25.
template <typename T>
double InterpQuad(const double* times, const T* values, double t, bool hasPrevious,
                  bool hasNext2) {
    int first;
    // The flags state whether times[-1] and times[2] exist; they must be tested before those
    // elements are touched. If both ends are marked, the parabola around times[0] wins.
    if (times[0] < 0.0 && hasPrevious)
        first = -1;
    else if (times[1] < 0.0 && hasNext2)
        first = 0;
    else {
        const double t0 = std::fabs(times[0]), t1 = std::fabs(times[1]);
        const double y0 = double(values[0]), y1 = double(values[1]);
        if (t1 == t0) return y0;
        return y0 + (y1 - y0) * (t - t0) / (t1 - t0);
    }
    const double t0 = std::fabs(times[first]), t1 = std::fabs(times[first + 1]),
                 t2 = std::fabs(times[first + 2]);
    const double y0 = double(values[first]), y2 = double(values[first + 2]);
    double y1 = double(values[first + 1]);
    if (t2 == t0 || t1 == t0 || t2 == t1) {
        // A degenerate parabola: the straight line between its outer points.
        return t2 == t0 ? y0 : y0 + (y2 - y0) * (t - t0) / (t2 - t0);
    }
    // A middle value that is not finite is replaced by the chord's value there, which makes c2
    // zero and the curve a straight line.
    if (!std::isfinite(y1)) y1 = y0 + (y2 - y0) * (t1 - t0) / (t2 - t0);
    // Newton's divided differences: s01 and s02 are the slopes from the first point to the other
    // two, c2 is the curvature term and c1 the slope at t0.
    const double s02 = (y2 - y0) / (t2 - t0);
    const double s01 = (y1 - y0) / (t1 - t0);
    const double c2 = (s02 - s01) / (t2 - t1);
    const double c1 = s01 - c2 * (t1 - t0);
    const double d = t - t0;
    return y0 + c1 * d + c2 * d * d;
}

}  // namespace

// Both pointers address the left end of the interval inside the caller's arrays, because the
// template may step one element back or two forward.
double interpQuadCoded2(const double* times, const float* values, double t, bool hasPrevious,
                        bool hasNext2) {
    return InterpQuad(times, values, t, hasPrevious, hasNext2);
}

double interpQuadCoded2(const double* times, const double* values, double t, bool hasPrevious,
                        bool hasNext2) {
    return InterpQuad(times, values, t, hasPrevious, hasNext2);
}

// Returns a static buffer that the next call overwrites, so two results cannot be used in one
// print call.
const char* exponentFmt(double x) {
    static char buffer[64];
    ScopedCNumericLocale c;
    std::snprintf(buffer, sizeof buffer, "%10.3e", x);
    char* e = std::strchr(buffer, 'e');
    // Drops one leading zero of the exponent: 1500 prints as 1.500e+03 and becomes 1.500e+3, while
    // e+12 stays. Infinities and NaN have no 'e' and pass unchanged.
    if (e && (e[1] == '+' || e[1] == '-') && e[2] == '0')
        std::memmove(e + 2, e + 3, std::strlen(e + 3) + 1);
    return buffer;
}

char* FourierStatusBar() {
    if (currentFourierQuantity)
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "Processing .Fourier command for %s",
                      currentFourierQuantity);
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "Processing .Fourier command.");
    return StatusBuffer;
}

// Reads the next token if it is a whole number and only then advances *text. Any other token, such
// as V(out), stays for the next parser and gives 0, so callers cannot tell a missing number from a
// written 0 and use 0 for their default.
int parseInteger(const char** text) {
    const char* p = SkipBlanks(*text);
    const char* cursor = p;
    const char* token = parseTok(&cursor);
    if (!token) return 0;
    const char* q = token;
    while (*q == '+' || *q == '-') q++;
    if (!*q) return 0;
    for (const char* d = q; *d; d++)
        if (!std::isdigit(static_cast<unsigned char>(*d))) return 0;
    // Values beyond int saturate instead of wrapping.
    const long long v = std::strtoll(q, nullptr, 10);
    int sign = 1;
    for (const char* s = token; s < q; s++)
        if (*s == '-') sign = -sign;
    // Only the first sign counts, as atoi reads it; more than one sign reads as 0.
    int value;
    if (q - token > 1)
        value = 0;
    else
        value = int(std::clamp<long long>(sign * v, -2147483647LL, 2147483647LL));
    *text = cursor;
    return value;
}

// Returns the index, counted from text, of the ')' that matches the '(' at open, or -1 if the text
// ends first. For "v(a(1))" and open = 1 the depth goes 1, 2, 1, 0 and the result is 6.
long ClosingBrace2(const char* text, long open) {
    int depth = 0;
    for (long i = open; text[i]; i++) {
        if (text[i] == '(')
            depth++;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return -1;
}

// Brings a quantity into one spelling for the lookup: "v ( out , [n1] )" becomes "V(out,n1)". The
// result lives in a static string, so the caller must copy it before the next call. Null ends the
// list and leaves *text where it was.
const char* ParseFourierVariable(const char** text) {
    static std::string result;
    const char* p = SkipBlanks(*text);
    const char c = char(std::tolower(static_cast<unsigned char>(*p)));
    if (c != 'v' && c != 'i') return nullptr;
    // Only blanks may stand between the letter and its '(': "vout v(x)" is not V(x).
    const char* open = SkipBlanks(p + 1);
    if (*open != '(') open = nullptr;
    // The closing index counts from p, not from the bracket, which is why the later steps use p +
    // close.
    const long close = open ? ClosingBrace2(p, long(open - p)) : -1;
    if (close < 0) {
        SpiceLog("Bad data expression in .four statement.\n");
        return nullptr;
    }
    result.assign(1, char(std::toupper(static_cast<unsigned char>(c))));
    for (const char* q = p + 1; q <= open; q++)
        if (!std::isspace(static_cast<unsigned char>(*q))) result.push_back(*q);
    for (const char* q = open + 1; q <= p + close; q++)
        if (!std::isspace(static_cast<unsigned char>(*q)) && *q != '[' && *q != ']')
            result.push_back(*q);
    *text = p + close + 1;
    return result.c_str();
}

// Finds the column of a quantity, or two columns for a voltage difference: "V(a,b)" looks up V(a)
// and V(b). Column 0 is the abscissa, so *index2 = 0 can mean that there is no second column.
bool LookupVariableInRawFile(const char* name, int* index1, int* index2,
                             const char* const* names, int count) {
    *index2 = 0;
    auto find = [&](const std::string& wanted) {
        for (int i = 0; i < count; i++)
            if (names[i] && cieq(names[i], wanted.c_str())) return i;
        return -1;
    };
    const char letter = name ? char(std::toupper(static_cast<unsigned char>(name[0]))) : 0;
    if (letter == 'I' || (letter == 'V' && !std::strchr(name, ','))) {
        const int i = find(name);
        if (i < 0) return false;
        *index1 = i;
        return true;
    }
    if (letter != 'V') return false;
    const char* open = std::strchr(name, '(');
    const char* comma = std::strchr(name, ',');
    const char* close = std::strrchr(name, ')');
    // Insists on the order '(' then ',' then ')', since the two substrings below are built from
    // these pointers.
    if (!open || !close || comma < open || close < comma) return false;
    const std::string a = "V(" + std::string(open + 1, comma) + ")";
    const std::string b = "V(" + std::string(comma + 1, close) + ")";
    const int i = find(a), j = find(b);
    if (i < 0 || j < 0) return false;
    *index1 = i;
    *index2 = j;
    return true;
}

// The most harmonics one .four card may ask for.
constexpr int kMaxHarmonics = 10000;

// Handles one card in the order frequency, harmonics, periods, quantities. A bad card or file ends
// the whole call, whereas a quantity that is missing or too costly is skipped and the next one is
// tried.
void DoFourierSingleCommand(const char* card, const char* rawPath) {
    if (!card) return;
    const char* p = card;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) p++;
    p = SkipBlanks(p);

    const char* fText = parseTok(&p);
    // Zero stands for both a missing and an unreadable frequency; it has to be refused because f
    // is a divisor further down.
    const double f = fText ? EngAtof(fText) : 0.0;
    if (f == 0.0 || !std::isfinite(f)) {
        QuietSpiceLog("Bad frequency found in .fourier command: \"%s\"\n", card);
        return;
    }
    int harmonics = parseInteger(&p);
    if (harmonics < 0) {
        // A negative count stops the run; the raw file is already written and closed.
        SpiceError("Bad number given for the number of harmonics, %d, is not a positive definite "
                   "number.",
                   harmonics);
        // Needed because SpiceError comes back when no run is armed.
        return;
    }
    if (harmonics > kMaxHarmonics) {
        // A count that no table could hold loses its own card only, as a negative one does.
        SpiceLog("Bad number given for the number of harmonics, %d, is more than %d.\n",
                 harmonics, kMaxHarmonics);
        return;
    }
    if (harmonics == 0) harmonics = 9;
    // A negative number selects the whole record. ".four 1k V(out)" has neither count, so it gets
    // 9 harmonics over 1 period.
    int periods = parseInteger(&p);
    if (periods == 0) periods = 1;

    std::vector<std::string> names;
    while (const char* name = ParseFourierVariable(&p)) names.emplace_back(name);

    RawFile raw;
    raw.fp = efopen(rawPath ? rawPath : "", "rb");
    if (!raw.fp) {
        SpiceLog("Error: Could not open raw file for .four statement processing\n");
        return;
    }
    // Complex files are refused because ReadColumns knows only records of real values.
    if (!ReadRawHeader(raw) || raw.complex) {
        SpiceLog("Error: Trouble opening raw file for .four statement processing\n");
        return;
    }
    if (raw.plotName != "Transient Analysis") {
        QuietSpiceLog(
            "Note: .fourier statements are only valid with a .tran command.\n"
            "      No Fourier analysis performed.\n");
        return;
    }

    // Borrowed pointers into raw.names, which must not change while this list is in use.
    std::vector<const char*> varNames;
    for (const std::string& n : raw.names) varNames.push_back(n.c_str());

    std::vector<double> times, va, vb, values;
    // Samples times harmonics plus one that one waveform may take: some seconds of work.
    constexpr double kMostFourierWork = 1e9;

    for (const std::string& name : names) {
        currentFourierQuantity = name.c_str();
        RefreshStatus();
        int i1 = 0, i2 = 0;
        if (!LookupVariableInRawFile(name.c_str(), &i1, &i2, varNames.data(),
                                     int(varNames.size()))) {
            QuietSpiceLog(".fourier quantity \"%s\" not pressent in data.\n", name.c_str());
            continue;
        }
        const bool difference = i2 != 0;
        if (!ReadColumns(raw, i1, difference ? i2 : -1, times, va, vb)) continue;
        values.resize(va.size());
        for (size_t k = 0; k < va.size(); k++) values[k] = difference ? va[k] - vb[k] : va[k];
        // Columns hold floats unless the file was written with doubles; either way the
        // values were widened on reading.
        const size_t n = times.size();
        // Clamped to the last point, so a start index beyond a truncated file leaves no interval
        // instead of reading past the end.
        const size_t first = size_t(std::min<uint64_t>(FirstPointThisStep, n ? n - 1 : 0));

        // The window ends at the later of the last two points and reaches back the requested
        // periods: an end at 5 ms with 2 periods of 1 kHz starts at 3 ms. With negative periods it
        // stays at 0.
        double tStart = 0.0;
        if (periods >= 0 && n >= 1) {
            double tEnd = std::fabs(times[n - 1]);
            if (n >= 2) tEnd = std::max(tEnd, std::fabs(times[n - 2]));
            tStart = tEnd - double(periods) / f;
        }
        // The longest sample step, 0.05 radian of the harmonic one above the highest requested.
        // For 9 harmonics of 1 kHz that is about 0.8 us, or some 1257 samples per period.
        const double dt = 0.05 / (double(harmonics + 1) * kTwoPi * f);

        // The samples are generated again for each pass instead of being stored: a long
        // record analysed at a high fundamental can need more samples than fit in memory.
        // The sampled intervals: each one's index, start within the window and length.
        auto forEachInterval = [&](auto&& use) {
            for (size_t i = first; i + 1 < n; i++) {
                const double a = std::fabs(times[i]), b = std::fabs(times[i + 1]);
                if (b <= tStart) continue;
                // The interval that straddles the window's start is cut there, so only its later
                // part is counted.
                const double lo = std::max(tStart, a);
                use(i, lo, b - lo);
            }
        };
        auto forEachSample = [&](auto&& use) {
            forEachInterval([&](size_t i, double lo, double length) {
                // Rounds the step count up so that h stays below dt, with at least 5 steps. A 10
                // us interval at dt = 0.796 us gives 13.57, hence 13 steps of 0.77 us. The limit
                // is tested before the cast because converting a too large double is undefined.
                const double parts = length / dt + 1.0;
                const long long limit = 1LL << 62;
                const long long count =
                    std::max(5LL, parts < double(limit) ? static_cast<long long>(parts) : limit);
                const double h = length / double(count);
                for (long long j = 0; j < count; j++) {
                    // Samples sit in the middle of their steps, and each is weighted with its step
                    // length h, as intervals differ in length.
                    const double t = lo + (double(j) + 0.5) * h;
                    use(t, interpQuadCoded2(&times[i], &values[i], t, i > 0, i + 2 < n), h);
                }
            });
        };

        // Every sample costs the harmonics' sines and cosines: a fundamental far above the
        // record's time scale (or a record of very many periods) would take without end.
        double samples = 0.0;
        forEachInterval([&](size_t, double, double length) {
            samples += std::max(5.0, length / dt + 1.0);
        });
        // Written as a negated comparison so that a NaN estimate is refused too.
        if (!(samples * double(harmonics + 1) <= kMostFourierWork)) {
            QuietSpiceLog(".fourier of %s: %.3g samples of %d harmonics are more than the "
                          "analysis takes (%.3g); give fewer periods or harmonics.\n",
                          name.c_str(), samples, harmonics, kMostFourierWork);
            continue;
        }

        // First pass: the time-weighted mean over the window. It must be known before the second
        // pass, because a constant left in the data would leak into the harmonics whenever the
        // window is not a whole number of periods.
        double dcSum = 0.0, dcWeight = 0.0;
        forEachSample([&](double, double y, double h) {
            if (std::isfinite(y)) {
                dcSum += y * h;
                dcWeight += h;
            }
        });
        const double dc = dcWeight != 0.0 ? dcSum / dcWeight : 0.0;

        // Entry k: {sine sum, cosine sum} and {sin^2 weight, cos^2 weight}.
        std::vector<std::pair<double, double>> coeff(size_t(harmonics) + 1, {0.0, 0.0});
        std::vector<std::pair<double, double>> weight(size_t(harmonics) + 1, {0.0, 0.0});
        double meanSquare = 0.0, window = 0.0;
        forEachSample([&](double t, double value, double h) {
            const double y = value - dc;
            if (std::isfinite(y)) {
                for (int k = 1; k <= harmonics; k++) {
                    // Uses absolute time rather than time since the window's start, so phases
                    // refer to time zero and do not depend on the number of periods.
                    const double angle = kTwoPi * k * f * t;
                    const double sn = std::sin(angle), cs = std::cos(angle);
                    coeff[size_t(k)].first += y * sn * h;
                    coeff[size_t(k)].second += y * cs * h;
                    weight[size_t(k)].first += sn * sn * h;
                    weight[size_t(k)].second += cs * cs * h;
                }
                // A sample that is not a number would turn the content into one as well.
                meanSquare += y * y * h;
            }
            window += h;
        });
        coeff[0] = {dcSum, 0.0};
        weight[0] = {dcWeight, 0.0};

        std::vector<double> mag(size_t(harmonics) + 1, 0.0), phase(size_t(harmonics) + 1, 0.0);
        for (int k = 1; k <= harmonics; k++) {
            const auto [sSum, cSum] = coeff[size_t(k)];
            const auto [sW, cW] = weight[size_t(k)];
            // Dividing by the summed squares of sine and cosine gives peak amplitudes. For 3*sin
            // over whole periods of length W the sums are 3*W/2 and W/2, so b = 3.
            const double b = sW != 0.0 ? sSum / sW : 0.0;
            const double a = cW != 0.0 ? cSum / cW : 0.0;
            mag[size_t(k)] = std::sqrt(a * a + b * b);
            // With a as cosine and b as sine part, the harmonic is mag*sin(angle + phase): a pure
            // sine has phase 0 and a pure cosine 90 degrees.
            phase[size_t(k)] = std::atan2(a, b) * kDegreesPerRadian;
        }
        // Only the requested harmonics enter this figure: magnitudes 1, 0.03 and 0.04 give 0.05,
        // or 5%.
        double higher = 0.0;
        for (int k = 2; k <= harmonics; k++) higher += mag[size_t(k)] * mag[size_t(k)];
        const double thd = std::sqrt(higher / (mag[1] * mag[1]));
        // The residual compares all content apart from the mean with the fundamental, including
        // what lies above the highest harmonic. A unit sine over W = 1 has meanSquare 0.5 and fund
        // 0.25, so 0.5/0.5 - 1 = 0. The max keeps rounding from putting a negative number under
        // the root.
        const double fund = coeff[1].first * coeff[1].first + coeff[1].second * coeff[1].second;
        const double residual =
            std::sqrt(std::max(0.0, meanSquare * window / (2.0 * fund) - 1.0));

        LastFourierResult = sFourierResult{};
        LastFourierResult.dc = dc;
        LastFourierResult.harmonics = harmonics;
        // The stored result stops at harmonic 63, while the printed table below goes on to the
        // full count.
        for (int k = 1; k <= harmonics && k < 64; k++) {
            LastFourierResult.magnitude[k] = mag[size_t(k)];
            LastFourierResult.phase[k] = phase[size_t(k)];
        }
        LastFourierResult.thd = thd;
        LastFourierResult.residual = residual;

        if (periods < 0)
            QuietSpiceLog2("N-Period=all\n");
        else
            QuietSpiceLog2("N-Period=%d\n", periods);
        QuietSpiceLog2("Fourier components of %s\n", name.c_str());
        QuietSpiceLog2("DC component:%g\n\n", dc);
        QuietSpiceLog2("Harmonic\tFrequency\t Fourier \tNormalized\t Phase  \tNormalized\n");
        QuietSpiceLog2(" Number \t  [Hz]   \tComponent\t Component\t[degree]\tPhase [deg]\n");
        for (int k = 1; k <= harmonics; k++) {
            // One exponentFmt value per call, since its results share a buffer.
            QuietSpiceLog2("%5d   \t%s", k, exponentFmt(k * f));
            QuietSpiceLog2("\t%s", exponentFmt(mag[size_t(k)]));
            QuietSpiceLog2("\t%s", exponentFmt(mag[size_t(k)] / mag[1]));
            QuietSpiceLog2("\t%8.2f\xB0\t%8.2f\xB0\n", phase[size_t(k)],
                           phase[size_t(k)] - phase[1]);
        }
        Real theta = 0.0;
        // The power factor is printed only if an angle is found for this quantity. It is the
        // negated cosine of the fundamental's shift, 1 at half a turn, reduced by the distortion:
        // thd = 0.05 multiplies it by 0.99875.
        if (SineSourceAngle(ft_curckt ? ft_curckt->ci_ckt : nullptr, name.c_str(), &theta)) {
            const double c = -std::cos(double(theta) - phase[1] * (kTwoPi / 360.0));
            QuietSpiceLog2("Total Harmonic Distortion: %f%%(%f%%) PF=%g(%g)\n", 100.0 * thd,
                           100.0 * residual, c / std::sqrt(1.0 + thd * thd),
                           c / std::sqrt(1.0 + residual * residual));
        } else {
            QuietSpiceLog2("Total Harmonic Distortion: %f%%(%f%%)\n", 100.0 * thd,
                           100.0 * residual);
        }
        QuietSpiceLog2("\n");
    }
    // The names it points to are destroyed on return.
    currentFourierQuantity = nullptr;
    QuietSpiceLog("\n");
}

// Runs the .four cards in circuit order; each one opens the raw file anew, so the file must be
// closed by its writer first.
void DoFourierCommands(const char* rawPath) {
    StatusFunction saved = InstallStatusBar(FourierStatusBar);
    // A destructor does the restoring so that it also happens on the early return and when
    // SpiceError unwinds out of a card, where the quantity pointer would otherwise be left
    // dangling.
    struct Restore {
        StatusFunction f;
        ~Restore() {
            StatusBarString = f;
            currentFourierQuantity = nullptr;
        }
    } restore{saved};
    if (!ft_curckt) return;
    for (const sWordlist* w = ft_curckt->ci_commands; w; w = w->wl_next)
        if (w->wl_word && ciprefix(".four", w->wl_word))
            DoFourierSingleCommand(w->wl_word, rawPath);
}

}  // namespace SPICE_NS
