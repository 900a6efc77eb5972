#include "spice/precision.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/fte/save.h"
#include "spice/fte/wavefile.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

sWaveFile* WaveFile = nullptr;
int NwaveFiles = 0;

namespace {

inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr size_t kMaxTraces = 65535;

void FreeTraces(char** traces) {
    if (!traces) return;
    for (char** t = traces; *t; ++t) free(*t);
    free(traces);
}

// Reads one .wave command into a request. Everything it made is freed before an error is
// raised (SpiceError unwinds while a run is armed, and returns otherwise).
void ReadWaveCommand(const char* text) {
    const char* p = text;
    while (*p && !IsWhite(*p)) ++p;
    if (!IsWhite(*p)) {
        SpiceError("Bad .wave syntax: Expected filename after: \"%s\"", text);
        return;
    }
    char* file = GetString(&p);
    if (!*file) {
        free(file);
        SpiceError("Bad .wave syntax: Expected filename after: \"%s\"", text);
        return;
    }

    // The tokens are quoted in the messages; as strings they are freed by the unwinding.
    char* token = gettok(&p);
    if (!token) {
        free(file);
        SpiceError("Bad .wave syntax: Expected number of bits after filename in: \"%s\"", text);
        return;
    }
    const std::string bitsToken(token);
    free(token);
    // The range is checked before the count is narrowed to 16 bits, so that 65537 is not
    // taken for 1.
    const long bits = std::strtol(bitsToken.c_str(), nullptr, 10);
    if (bits < 1 || bits > 32) {
        free(file);
        SpiceError("Number of bits in a .wave statement must from 1 to 32: %s", bitsToken.c_str());
        return;
    }

    token = gettok(&p);
    const std::string rateToken(token ? token : "");
    free(token);
    const double rateValue = std::round(EngAtof(rateToken.c_str()));
    if (!(rateValue >= 1.0 && rateValue <= 4294967295.0)) {
        free(file);
        SpiceError("Invalid sample rate specified in .wave statement: %s", rateToken.c_str());
        return;
    }

    char* rest = copy(p);
    TuckWhiteSpace(rest);
    char** traces = static_cast<char**>(tmalloc(sizeof(char*) * 16));
    size_t count = 0, capacity = 16;
    const char* q = rest;
    while (count < kMaxTraces) {
        char* name = gettok(&q);
        if (!name) break;
        if (count + 1 >= capacity) {
            capacity *= 2;
            traces = static_cast<char**>(trealloc(traces, sizeof(char*) * capacity));
        }
        traces[count++] = name;
        traces[count] = nullptr;
    }
    free(rest);
    int n = int(count);
    cleanupwavenames(traces, &n);
    if (n == 0) {
        free(file);
        FreeTraces(traces);
        SpiceError("No traces listed in .wave statement:\n   %s", text);
        return;
    }
    AddWave(file, static_cast<unsigned short>(bits), static_cast<unsigned int>(rateValue),
            traces);
}

}  // namespace

void ft_dotwaves() {
    if (!ft_curckt) return;
    for (const sWordlist* w = ft_curckt->ci_commands; w; w = w->wl_next)
        if (w->wl_word && ciprefix(".wav", w->wl_word)) ReadWaveCommand(w->wl_word);
}

void AddWave(char* file, unsigned short bits, unsigned int rate, char** traces) {
    // One spare zeroed record always follows the requests.
    WaveFile = static_cast<sWaveFile*>(
        trealloc(WaveFile, sizeof(sWaveFile) * size_t(NwaveFiles + 2)));
    sWaveFile& w = WaveFile[NwaveFiles];
    std::memset(static_cast<void*>(&WaveFile[NwaveFiles]), 0, 2 * sizeof(sWaveFile));
    w.bits = bits;
    w.sampleRate = rate;
    w.fileName = file;
    w.traces = traces;
    unsigned n = 0;
    while (traces && traces[n]) ++n;
    w.channels = static_cast<uint16_t>(n);
    w.samplePeriod = rate ? Real(1.0) / Real(rate) : Real(0.0);
    ++NwaveFiles;
}

void DestroyOutWaveRequests() {
    // A run that unwound mid-transient leaves its files with sizes that match their data.
    CloseWaveFilesQuiet();
    for (int i = 0; i < NwaveFiles; ++i) {
        sWaveFile& w = WaveFile[i];
        free(w.fileName);
        FreeTraces(w.traces);
        free(w.channel);
    }
    free(WaveFile);
    WaveFile = nullptr;
    NwaveFiles = 0;
}

}  // namespace SPICE_NS
