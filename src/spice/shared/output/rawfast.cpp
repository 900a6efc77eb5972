// Conversion of a binary real raw file into the fast-access layout.
//
// The input is read window by window (as many records as the memory share allows, so that a
// file is usually read once, sequentially); the output is first written in full with
// placeholders, so that it has its final size before the columns are filled in by
// positioned writes.
#include "spice/shared/output/rawfast.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <thread>
#include <vector>

#include "foundation/numlocale.h"
#include "spice/shared/output/rawheader.h"
#include "spice/shared/run/runflags.h"

std::atomic<int> FastAccessStatusStep{0};
std::atomic<double> PercentDone{0.0};
std::atomic<const char*> InPath{nullptr};
std::atomic<unsigned> WindowSize{0};
std::atomic<uint8_t> CancelFastAccessConversion{0};
bool SimulatorOptionFastAccess = false;
double MemoryFractionForConversion = 0.5;
const char Command[] = "Marivox Corporation Corvena IV";

namespace {

constexpr const char* kCanceled = "File Conversion Canceled";

// Placeholders are written in blocks of this size.
constexpr size_t kTileBytes = 1 << 20;
// A window is transposed in tiles of at most this many variables and this many bytes.
constexpr uint64_t kTileVars = 1024;
constexpr uint64_t kStageBytes = 16u << 20;

bool Cancelled() {
    return SimulatorOptionFastAccess ? CancelSpiceRun.load() != 0
                                     : CancelFastAccessConversion.load() != 0;
}

struct Message {
    std::string text;
    void Set(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[2048];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        text = buf;
    }
};

// Deletes a file, retrying every millisecond while it still exists (a reader may hold it
// open on file systems that refuse to delete open files).
void RemoveWithRetries(const char* path, int retries) {
    std::remove(path);
    struct stat st;
    for (int k = 0; k < retries && stat(path, &st) == 0; k++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::remove(path);
    }
}

bool SameFile(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// inPath with the extension of its file name replaced by ".fastRaw".
std::string DefaultOutput(const char* inPath) {
    std::string s = inPath;
    size_t slash = s.rfind('/');
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        s.erase(dot);
    return s + ".fastRaw";
}

bool WriteAllAt(int fd, const void* data, size_t bytes, uint64_t at) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t n = pwrite(fd, p, bytes, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= size_t(n);
        at += uint64_t(n);
    }
    return true;
}

struct Converter {
    const char* in;
    const char* out;
    const char* command;  // the "Command:" text
    Message msg;
    FILE* fin = nullptr;
    FILE* fout = nullptr;
    bool outputCreated = false;

    ~Converter() {
        if (fin) std::fclose(fin);
        if (fout) std::fclose(fout);
    }

    bool Run();
    bool Fail(const char* text) {
        msg.text = text;
        return false;
    }
};

bool Converter::Run() {
    fin = std::fopen(in, "rb");
    if (!fin) {
        msg.Set("Can't open input file \"%s\"", in);
        return false;
    }
    // Writing the output over its own input would destroy the data before they are read.
    if (SameFile(in, out)) {
        msg.Set("Can't create output file \"%s\"", out);
        return false;
    }
    fout = std::fopen(out, "wb");
    if (!fout) {
        msg.Set("Can't create output file \"%s\"", out);
        return false;
    }
    outputCreated = true;

    RawHeader h;
    ReadRawHeader(fin, h);
    if (h.sawFlags && (h.flags & RAW_FASTACCESS)) {
        msg.Set("File %s is already in Fast Access format.", in);
        return false;
    }
    if (!h.sawVariables || !h.sawVarCount || !h.sawPoints || h.badCount)
        return Fail("empty file");
    if (h.nVars <= 2 || h.nPoints <= 2) {
        msg.Set("There's no advantage in converting \"%s\" to Fast Access format.", in);
        return false;
    }
    const uint32_t flags = h.Flags();
    const uint64_t nVars = h.nVars, n = h.nPoints;

    std::vector<RawVarLine> vars;
    vars.reserve(size_t(std::min<uint64_t>(nVars, 1u << 20)));
    char line[kRawLineBuf];
    for (uint64_t i = 0; i < nVars; i++) {
        RawVarLine v;
        if (!ReadRawLine(fin, line) || !ParseRawVarLine(line, &v) || v.index != i)
            return Fail("Corrupt format format.");
        vars.push_back(std::move(v));
    }
    if (!ReadRawLine(fin, line)) return Fail("empty file");
    if (strcasecmp(line, "Binary:") != 0)
        return Fail("Only binary files can be converted to Fast Access format.");
    if (flags & RAW_COMPLEX) return Fail("Can't convert complex data files to Fast Access format.");

    const bool dbl = (flags & RAW_DOUBLE) != 0;
    const uint64_t e = dbl ? 8 : 4;
    const uint64_t R = 8 + e * (nVars - 1);
    const long inData = std::ftell(fin);
    // The input must hold every record before the output is laid out for them.
    struct stat st;
    if (inData >= 0 && fstat(fileno(fin), &st) == 0 && S_ISREG(st.st_mode)) {
        uint64_t have = uint64_t(st.st_size) > uint64_t(inData) ? uint64_t(st.st_size) - inData : 0;
        if (have / R < n) {
            msg.Set("Trouble reading %llu more points from \"%s\"",
                    (unsigned long long)(n - have / R), in);
            return false;
        }
    }

    {
        ScopedCNumericLocale c;
        std::fprintf(fout, "Title: %s\n", h.title ? h.title->c_str() : "");
        std::fprintf(fout, "Date: %s\n", h.date ? h.date->c_str() : "");
        std::fprintf(fout, "Plotname: %s\n", h.plotName ? h.plotName->c_str() : "");
        std::fputs("Flags:", fout);
        static const struct { uint32_t bit; const char* word; } kWords[] = {
            {RAW_REAL, " real"},       {RAW_FORWARD, " forward"}, {RAW_REVERSE, " reverse"},
            {RAW_LINEAR, " linear"},   {RAW_LOG, " log"},         {RAW_DOUBLE, " double"},
            {RAW_STEPPED, " stepped"}, {RAW_NOCOMPRESSION, " nocompression"},
        };
        for (const auto& w : kWords)
            if (flags & w.bit) std::fputs(w.word, fout);
        std::fputs(" fastaccess\n", fout);
        std::fprintf(fout, "No. Variables: %llu\n", (unsigned long long)nVars);
        std::fprintf(fout, "No. Points: %12llu\nOffset: %25.16e\n", (unsigned long long)n, 0.0);
        std::fprintf(fout, "Command: %s\n", command);
        for (const std::string& b : h.backAnno) std::fprintf(fout, "Backannotation: %s\n", b.c_str());
        std::fputs("Variables:\n", fout);
        for (const RawVarLine& v : vars)
            std::fprintf(fout, "\t%llu\t%s\t%s\n", (unsigned long long)v.index,
                         RawDisplayName(v.name.c_str()).c_str(), v.type.c_str());
        std::fputs("Binary:\n", fout);
    }
    const std::string writeError = std::string("Trouble writing data to \"") + out +
                                   "\"\n   Disk Full?  Permission problem?";
    if (std::fflush(fout) != 0) return Fail(writeError.c_str());
    const long outStart = std::ftell(fout);
    if (outStart < 0) return Fail("Trouble positioning data\n");
    const uint64_t dataStart = uint64_t(outStart);
    const int fd = fileno(fout);

    // The window: as many records as the memory share allows.
    if (PhysicalMemory() <= 0.0) InitMemoryStatistics();
    double want = MemoryFractionForConversion * PhysicalMemory() / double(R) + 0.5;
    if (!(want >= 1.0)) want = 1.0;
    uint64_t W = want >= 4294967295.0 ? 4294967295u : uint64_t(want);
    W = std::max<uint64_t>(1, std::min(W, n));
    char* buf = nullptr;
    for (int tries = 0; tries <= 75; tries++) {
        unsigned long long bytes = 0;
        if (!__builtin_mul_overflow(W, R, &bytes)) buf = static_cast<char*>(std::malloc(bytes));
        if (buf) break;
        W = std::max<uint64_t>(1, W - W / 4);
    }
    if (!buf) return Fail("There isn't enough address space availible to do this conversion.");
    std::unique_ptr<char, decltype(&std::free)> hold(buf, &std::free);
    WindowSize = unsigned(W);

    // Preparing: placeholders over the whole point data area, column by column.
    {
        std::vector<char> zeros(kTileBytes, 0);
        uint64_t at = dataStart;
        for (uint64_t i = 0; i < nVars; i++) {
            uint64_t left = n * (i == 0 ? 8 : e);
            while (left > 0) {
                if (Cancelled()) return Fail(kCanceled);
                size_t chunk = size_t(std::min<uint64_t>(left, zeros.size()));
                if (!WriteAllAt(fd, zeros.data(), chunk, at)) return Fail(writeError.c_str());
                at += chunk;
                left -= chunk;
            }
            PercentDone = double(i + 1) * 100.0 / double(nVars);
        }
    }
    if (Cancelled()) return Fail(kCanceled);
    FastAccessStatusStep = 2;

    const double offset = h.offset.value_or(0.0);
    // Each window is transposed in tiles of T records by g variables, so that the values
    // picked out of a record are contiguous and the staging columns stay in the cache; each
    // tile column is one positioned write.
    const uint64_t g = std::min<uint64_t>(nVars - 1, kTileVars);
    const uint64_t T = std::min(W, std::max<uint64_t>(1, kStageBytes / (g * e)));
    // Staging columns are a cache line longer than their data: a power-of-two stride would put
    // every column's next value into the same cache set.
    const uint64_t stride = T * e + 64;
    std::vector<char> stage(size_t(std::max<uint64_t>(g * stride, T * 8)));
    for (uint64_t d = 0; d < n;) {
        if (Cancelled()) return Fail(kCanceled);
        const uint64_t w = std::min(W, n - d);
        PercentDone = double(d) * 100.0 / double(n);
        if (std::fread(buf, R, w, fin) != w) {
            msg.Set("Trouble reading %llu more points from \"%s\"", (unsigned long long)w, in);
            return false;
        }
        for (uint64_t b = 0; b < w; b += T) {
            if (Cancelled()) return Fail(kCanceled);
            const uint64_t tw = std::min(T, w - b);
            const char* recs = buf + b * R;
            double* x = reinterpret_cast<double*>(stage.data());
            for (uint64_t k = 0; k < tw; k++) {
                double t;
                std::memcpy(&t, recs + k * R, 8);
                x[k] = t < 0.0 ? -(-t + offset) : t + offset;
            }
            if (!WriteAllAt(fd, stage.data(), size_t(tw * 8), dataStart + 8 * (d + b)))
                return Fail(writeError.c_str());
            for (uint64_t i0 = 1; i0 < nVars; i0 += g) {
                if (Cancelled()) return Fail(kCanceled);
                const uint64_t gi = std::min(g, nVars - i0);
                char* st = stage.data();
                const size_t colBytes = size_t(tw * e);
                const size_t step = size_t(stride);
                for (uint64_t k = 0; k < tw; k++) {
                    const char* src = recs + k * R + 8 + (i0 - 1) * e;
                    char* dst = st + k * e;
                    if (e == 4)
                        for (uint64_t j = 0; j < gi; j++) std::memcpy(dst + j * step, src + 4 * j, 4);
                    else
                        for (uint64_t j = 0; j < gi; j++) std::memcpy(dst + j * step, src + 8 * j, 8);
                }
                for (uint64_t j = 0; j < gi; j++) {
                    const uint64_t i = i0 + j;
                    const uint64_t at = dataStart + 8 * n + ((i - 1) * n + d + b) * e;
                    if (!WriteAllAt(fd, st + j * step, colBytes, at))
                        return Fail(writeError.c_str());
                }
                PercentDone = (double(i0 + gi) / double(nVars) * (double(w) / double(n)) +
                               double(d) / double(n)) * 100.0;
            }
        }
        d += w;
    }
    if (Cancelled()) return Fail(kCanceled);
    FastAccessStatusStep = 4;
    std::fclose(fin);
    fin = nullptr;
    const bool closed = std::fclose(fout) == 0;
    fout = nullptr;
    if (!closed) return Fail(writeError.c_str());
    return true;
}

thread_local std::string tMessage;
// The path shown by the status while and after a conversion runs: a copy, so that a poll
// after the caller's text is gone reads no freed memory.
char gShownPath[4096];

// The conversion; with replace the output then takes the input's place.
const char* Convert(const char* inPath, const char* outPath, bool replace, const char* command) {
    PercentDone = 0.0;
    std::snprintf(gShownPath, sizeof gShownPath, "%s", inPath ? inPath : "");
    InPath = gShownPath;
    FastAccessStatusStep = 1;
    tMessage.clear();
    if (!inPath || !*inPath) {
        tMessage = "Can't open input file \"\"";
        return tMessage.c_str();
    }
    const std::string out = outPath && *outPath ? std::string(outPath) : DefaultOutput(inPath);
    Converter c{inPath, out.c_str(), command && *command ? command : Command};
    bool ok = c.Run();
    const bool created = c.outputCreated;
    if (ok && replace) {
        // rename replaces the input in one step, so there is never a moment without either
        // file under the input's name.
        FastAccessStatusStep = 4;
        FastAccessStatusStep = 3;
        if (std::rename(out.c_str(), inPath) != 0) {
            c.msg.Set("Trouble renaming \"%s\" to \"%s\": %s", out.c_str(), inPath,
                      std::strerror(errno));
            ok = false;
        }
    }
    if (ok) return nullptr;
    tMessage = c.msg.text;
    if (created) {
        if (c.fout) {
            std::fclose(c.fout);
            c.fout = nullptr;
        }
        RemoveWithRetries(out.c_str(), tMessage == kCanceled ? 30 : 0);
    }
    return tMessage.c_str();
}

const char* gThreadResult = nullptr;
std::string gThreadMessage;

void* ConvertThread(void* arg) {
    const char* path = static_cast<const char*>(arg);
    const char* r = ConvertToFastAccess(path, nullptr, nullptr);
    gThreadMessage = r ? r : "";
    gThreadResult = r ? gThreadMessage.c_str() : nullptr;
    FastAccessStatusStep = 5;
    return nullptr;
}

}  // namespace

const char* ConvertToFastAccess(const char* inPath, const char* outPath, const char* command) {
    return Convert(inPath, outPath, true, command);
}

bool ConvertRawToFastAccess(const char* source, const char* target, std::string* error) {
    if (!target || !*target) {
        if (error) *error = "no output file";
        return false;
    }
    const char* r = Convert(source, target, false, nullptr);
    if (r && error) *error = r;
    return r == nullptr;
}

int LaunchRawFastAccessConvertThread(const char* path) {
    CancelFastAccessConversion = 0;
    InPath = path;
    FastAccessStatusStep = 0;
    gThreadResult = nullptr;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int r = pthread_create(&thread, &attr, ConvertThread, const_cast<char*>(path));
    pthread_attr_destroy(&attr);
    return r;
}

const char* RawFastAccessConvertStatus() {
    static thread_local char buf[1400];
    const char* path = InPath.load();
    if (!path) path = "";
    switch (FastAccessStatusStep.load()) {
    case 1:
        std::snprintf(buf, sizeof buf, "Preparing output file for %.1024s  %.1f%% done", path,
                      PercentDone.load());
        break;
    case 2:
        std::snprintf(buf, sizeof buf, "Converting %.1024s  %.1f%% done (Window=%u)", path,
                      PercentDone.load(), WindowSize.load());
        break;
    case 3: std::snprintf(buf, sizeof buf, "Renaming %.1024s", path); break;
    case 4: std::snprintf(buf, sizeof buf, "Deleting old version of %.1024s", path); break;
    case 5: std::snprintf(buf, sizeof buf, "done"); break;
    default: buf[0] = 0; break;
    }
    return buf;
}
