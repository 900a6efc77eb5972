// Audio wave files of a transient: the .wave requests (spice/fte/save.h) written as RIFF WAVE
// files of linear PCM samples, one channel per trace, sampled at a fixed rate of simulated
// time. One volt (or one ampere) is full scale; larger values are clipped.
//
// Life per transient plot: BeginPlot opens the files (OpenWaveFiles), UpdatePlot appends the
// samples that fall due at every point (UpdateWaveFiles), EndPlot completes the two size
// fields of each header and closes them (CloseWaveFiles). A run that unwinds has its files
// completed the same way when the requests are destroyed, so a file left behind always has
// sizes that match its data.
#pragma once

#include "spice/precision.h"

#include <cstdint>

namespace SPICE_NS {

struct sCKTcircuit;

// Bytes per sample for a bit depth: 1 below 9 bits, 2 up to 16, 3 up to 24, 4 above.
unsigned wordlength(unsigned short bits);

// Encodes one sample of value v (clipped to [-1, 1]; NaN is written as 0) for the bit depth
// into out (little-endian); returns the number of bytes, wordlength(bits).
unsigned EncodeWaveSample(double v, unsigned short bits, unsigned char out[4]);

// The largest data chunk a wave file can hold, in bytes: the RIFF size (data + 36) must fit
// its 32-bit field.
constexpr uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 36;

// Opens every requested file (a relative name is taken from the netlist's folder), writes its
// header with both sizes 0 and resolves its traces to node equations or device currents.
// Refuses a request whose data would not fit the 32-bit sizes over the transient's span.
// Errors are fatal (SpiceError).
void OpenWaveFiles(sCKTcircuit* ckt);
// Writes the sample frames due up to the present time of the circuit.
void UpdateWaveFiles(sCKTcircuit* ckt);
// Writes the final sizes and closes every open file; a failed write is fatal.
void CloseWaveFiles();
// The same for the failure path: errors are ignored, nothing unwinds.
void CloseWaveFilesQuiet();
// True while some wave file is open.
bool WaveFilesAreOpen();

}  // namespace SPICE_NS
