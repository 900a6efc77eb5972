// The .wave output of a transient: RIFF WAVE files of linear PCM samples.
//
// Layout (little-endian): "RIFF", RIFF size (data + 36), "WAVE", the 16-byte "fmt " chunk
// (format 1, channels, rate, byte rate, block align, bits as requested) and the "data" chunk
// with one sample per channel per frame. Both sizes are written as 0 when a file opens and
// filled in when it closes, so they are only meaningful once CloseWaveFiles (or the quiet
// variant of the failure path) has run.
#include "spice/precision.h"

#include "spice/fte/wavefile.h"

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/fte/outplot.h"
#include "spice/fte/save.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace SPICE_NS {

namespace {

constexpr unsigned kHeaderBytes = 44;

void PutLE(unsigned char* p, uint32_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string ToLower(std::string text) {
    strtolower(text.data());
    return text;
}

unsigned BlockAlign(const sWaveFile& w) { return unsigned(w.channels) * wordlength(w.bits); }

// Whole frames that fit the data chunk.
uint64_t MaxFrames(const sWaveFile& w) {
    const unsigned block = BlockAlign(w);
    return block ? kMaxWaveDataBytes / block : 0;
}

// Data size in bytes of the frames written so far; never more than kMaxWaveDataBytes, since
// UpdateWaveFiles stops at MaxFrames.
uint32_t DataBytes(const sWaveFile& w) {
    return static_cast<uint32_t>(uint64_t(BlockAlign(w)) * w.samplesWritten);
}

void WriteHeader(sWaveFile& w) {
    FILE* fp = w.stream;
    const unsigned bytes = wordlength(w.bits);
    unsigned char field[4];
    Fwrite("RIFF", 1, 4, fp);
    fgetpos(fp, &w.riffSizePos);
    PutLE(field, 0, 4);
    Fwrite(field, 1, 4, fp);
    Fwrite("WAVE", 1, 4, fp);
    Fwrite("fmt ", 1, 4, fp);
    PutLE(field, 16, 4);
    Fwrite(field, 1, 4, fp);
    PutLE(field, 1, 2);  // linear PCM
    Fwrite(field, 1, 2, fp);
    PutLE(field, w.channels, 2);
    Fwrite(field, 1, 2, fp);
    PutLE(field, w.sampleRate, 4);
    Fwrite(field, 1, 4, fp);
    PutLE(field, static_cast<uint32_t>(uint64_t(w.channels) * bytes * w.sampleRate), 4);
    Fwrite(field, 1, 4, fp);
    PutLE(field, BlockAlign(w), 2);
    Fwrite(field, 1, 2, fp);
    PutLE(field, w.bits, 2);
    Fwrite(field, 1, 2, fp);
    Fwrite("data", 1, 4, fp);
    fgetpos(fp, &w.dataSizePos);
    PutLE(field, 0, 4);
    Fwrite(field, 1, 4, fp);
}

// Resolves one trace: "label(device)" is a device current, anything else a node.
void ResolveTrace(sCKTcircuit* ckt, const char* trace, sWaveChannel& ch) {
    const char* open = std::strchr(trace, '(');
    if (open) {
        const std::string label(trace, size_t(open - trace));
        const char* close = std::strchr(open + 1, ')');
        const std::string device =
            close ? std::string(open + 1, size_t(close - open - 1)) : std::string(open + 1);
        if (device.empty()) SpiceFatal("Missing device name for .wav file in \"%s\"", trace);
        int kind = 0;
        sGENinstance* inst = FindInstanceByName(ckt->CKThead, &kind, device.c_str());
        if (!inst) {
            // Instance names are kept as the card spelled them; a trace may differ in case.
            const std::string lower = ToLower(device);
            inst = FindInstanceByName(ckt->CKThead, &kind, lower.c_str());
        }
        if (!inst) SpiceFatal("Couldn't find device \"%s\" for .wav file\n", device.c_str());
        DEVcurrentFn fn = LookUpDeviceCurrentFunction(kind, label.c_str());
        if (!fn)
            SpiceFatal("No such device current, \"%s\", in this device for the .wav file\n",
                       trace);
        ch.instance = inst;
        ch.current = fn;
        ch.equation = 0;
        return;
    }
    int node = FindNodeNumber(ckt, trace);
    if (node <= 0) node = FindNodeNumber(ckt, ToLower(trace).c_str());
    // Ground is a node as well: its channel is silent.
    if (node < 0) SpiceFatal("Couldn't find node V(%s) for .wav file.", trace);
    ch.equation = node;
}

Real ChannelValue(sCKTcircuit* ckt, const sWaveChannel& ch) {
    if (ch.current) return ch.current(ckt, ch.instance);
    // The accepted solution of the point, the vector the raw file records.
    return ch.equation > 0 && ckt->CKTrhsOld ? ckt->CKTrhsOld[ch.equation] : Real(0.0);
}

// Writes both sizes and closes the stream. quiet: the failure path, no error may unwind.
void Complete(sWaveFile& w, bool quiet) {
    if (!w.stream) return;
    FILE* fp = w.stream;
    const uint32_t data = DataBytes(w);
    unsigned char riff[4], size[4];
    PutLE(riff, data + 36, 4);
    PutLE(size, data, 4);
    // The stream is forgotten first, so that a failed write below cannot complete it twice.
    w.stream = nullptr;
    free(w.channel);
    w.channel = nullptr;
    bool ok = fsetpos(fp, &w.riffSizePos) == 0 && std::fwrite(riff, 1, 4, fp) == 4 &&
              fsetpos(fp, &w.dataSizePos) == 0 && std::fwrite(size, 1, 4, fp) == 4;
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok && !quiet)
        SpiceError("Trouble writing the .wav file \"%s\"...\n   Full?  Permission problem?",
                   w.fileName ? w.fileName : "");
}

}  // namespace

unsigned wordlength(unsigned short bits) {
    if (bits < 9) return 1;
    if (bits < 17) return 2;
    if (bits < 25) return 3;
    return 4;
}

unsigned EncodeWaveSample(double v, unsigned short bits, unsigned char out[4]) {
    if (std::isnan(v)) v = 0.0;
    if (v > 1.0) v = 1.0;
    if (v < -1.0) v = -1.0;
    const unsigned bytes = wordlength(bits);
    if (bytes == 1) {
        unsigned u = unsigned(std::round(v * 127.0 + 128.0));  // 1 .. 255
        if (bits < 8) u &= ~((1u << (8 - bits)) - 1) & 0xFFu;
        out[0] = static_cast<unsigned char>(u);
    } else if (bytes == 2) {
        uint16_t u = static_cast<uint16_t>(int16_t(std::round(v * 32767.0)));
        if (bits < 16) u = static_cast<uint16_t>(u & ~((1u << (16 - bits)) - 1));
        PutLE(out, u, 2);
    } else if (bytes == 3) {
        uint32_t u = static_cast<uint32_t>(int32_t(std::llround(v * 2147483647.0)));
        if (bits < 24) u &= ~((1u << (32 - bits)) - 1);
        PutLE(out, u >> 8, 3);  // the upper three bytes
    } else {
        uint32_t u = static_cast<uint32_t>(int32_t(v * 2147483647.0));  // toward zero
        if (bits < 32) u &= ~((1u << (32 - bits)) - 1);
        PutLE(out, u, 4);
    }
    return bytes;
}

bool WaveFilesAreOpen() {
    for (int i = 0; i < NwaveFiles; i++)
        if (WaveFile[i].stream) return true;
    return false;
}

void OpenWaveFiles(sCKTcircuit* ckt) {
    if (!ckt) return;
    // A plot that was never closed leaves its files complete before they are reopened.
    if (WaveFilesAreOpen()) CloseWaveFiles();
    for (int i = 0; i < NwaveFiles; i++) {
        sWaveFile& w = WaveFile[i];
        w.samplesWritten = 0;
        w.nextSampleTime = 0.0;
        w.previousTime = 0.0;
        if (w.samplePeriod <= 0.0 && w.sampleRate) w.samplePeriod = Real(1.0) / Real(w.sampleRate);

        // The fmt chunk has 16 bits for the frame size and 32 for the byte rate.
        const uint64_t block = BlockAlign(w);
        if (block > 0xFFFF)
            SpiceFatal("The .wave file \"%s\" has too many traces for a WAV file: %u channels "
                       "of %u bits make frames of more than 65535 bytes.",
                       w.fileName, unsigned(w.channels), unsigned(w.bits));
        if (block * w.sampleRate > 0xFFFFFFFFull)
            SpiceFatal("The .wave file \"%s\" asks for more than a WAV file can describe: "
                       "%u channel(s) of %u bits at %u samples per second exceed 4 GB per "
                       "second.",
                       w.fileName, unsigned(w.channels), unsigned(w.bits),
                       unsigned(w.sampleRate));

        // A run whose span is known up front is refused before anything is written when its
        // data could not be described by the header; a frequency-response run sets its own
        // span later and is cut at the limit instead (UpdateWaveFiles).
        if (!(ckt->CKTmode & MODEFRA)) {
            const double span = double(ckt->CKTfinalTime - ckt->CKTinitTime);
            const double frames = std::floor(span * double(w.sampleRate)) + 1.0;
            if (frames * double(BlockAlign(w)) > double(kMaxWaveDataBytes))
                SpiceFatal("The .wave file \"%s\" would hold more than the 4 GB a WAV file can "
                           "describe: %u channel(s) of %u bits at %u samples per second for "
                           "%g seconds.",
                           w.fileName, unsigned(w.channels), unsigned(w.bits),
                           unsigned(w.sampleRate), span);
        }

        const char* name = w.fileName ? w.fileName : "";
        std::string path = name;
        if (name[0] != '/' && name[0] != '~' && TheNetlistDir)
            path = JoinPath(TheNetlistDir, name, nullptr);
        FILE* fp = efopen(path.c_str(), "wb");
        if (!fp) SpiceFatal("Trouble creating output .wav file: %s", name);
        w.stream = fp;
        WriteHeader(w);
        free(w.channel);
        w.channel = static_cast<sWaveChannel*>(tmalloc(sizeof(sWaveChannel) * (w.channels + 1u)));
        for (unsigned c = 0; c < w.channels; c++) ResolveTrace(ckt, w.traces[c], w.channel[c]);
    }
}

void UpdateWaveFiles(sCKTcircuit* ckt) {
    if (!ckt) return;
    const Real t = ckt->CKTtime - ckt->CKTinitTime;
    if (t < 0.0) return;
    unsigned char sample[4];
    for (int i = 0; i < NwaveFiles; i++) {
        sWaveFile& w = WaveFile[i];
        if (!w.stream || !w.channel) continue;
        // Each trace is read once per point, however many frames fall due.
        for (unsigned c = 0; c < w.channels; c++)
            w.channel[c].value = ChannelValue(ckt, w.channel[c]);
        if (w.samplesWritten == 0) {
            // Nothing was known before this point (the first output point may lie after
            // tstart): the frames up to it hold its value rather than a ramp from 0.
            for (unsigned c = 0; c < w.channels; c++) w.channel[c].lastValue = w.channel[c].value;
            w.previousTime = t;
        }
        const uint64_t maxFrames = MaxFrames(w);
        while (w.stream && t >= w.nextSampleTime) {
            if (w.samplesWritten >= maxFrames) {
                SpiceLog("WARNING: The .wave file \"%s\" reached the 4 GB a WAV file can "
                         "describe at %g seconds; it ends there.\n",
                         w.fileName ? w.fileName : "", double(w.nextSampleTime));
                Complete(w, false);
                break;
            }
            const bool interpolate = t != w.previousTime && w.nextSampleTime != t;
            for (unsigned c = 0; c < w.channels; c++) {
                const sWaveChannel& ch = w.channel[c];
                Real x = ch.value;
                if (interpolate)
                    x = ch.lastValue + (x - ch.lastValue) * (w.nextSampleTime - w.previousTime) /
                                           (t - w.previousTime);
                const unsigned n = EncodeWaveSample(double(x), w.bits, sample);
                Fwrite(sample, 1, n, w.stream);
            }
            w.samplesWritten++;
            w.nextSampleTime += w.samplePeriod;
        }
        if (!w.stream) continue;  // completed at the size limit
        for (unsigned c = 0; c < w.channels; c++) w.channel[c].lastValue = w.channel[c].value;
        w.previousTime = t;
    }
}

void CloseWaveFiles() {
    for (int i = 0; i < NwaveFiles; i++) Complete(WaveFile[i], false);
}

void CloseWaveFilesQuiet() {
    for (int i = 0; i < NwaveFiles; i++) Complete(WaveFile[i], true);
}

}  // namespace SPICE_NS
