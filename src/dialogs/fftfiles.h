// The files of the FFT tools: the spectrum of chosen traces of a time-domain data set (".fft"),
// the preview of a window function, and the impulse responses of chosen traces of a complex
// data set (".imp"). The dialogs check their fields, call these and open what they wrote.
#pragma once

#include <string>
#include <vector>

class CRawSimDataSet;

struct FftSettings {
    long points = 65536;   // N, the typed number of samples (any value of 16 or more)
    bool quadratic = true; // forced quadratic interpolation
    int smoothing = 3;     // binomial smoothing passes
    int window = 0;        // index in the window list (0: none)
    double parameter = 0;  // the window's alpha, sigma or beta
    double t0 = 0, t1 = 0; // the time range
};

// The FFT dialog's checks in their order: a message, or "" when the values may be used.
// A negative smoothing count becomes 1; with typed = true (the typed range) the range is held
// to the simulated one. Both without a message.
std::string FftValuesCheck(FftSettings& s, bool typed, double simStart, double simEnd);
// The inverse FFT dialog's one check.
std::string InverseFftValuesCheck(long points);

// What a file tool did: the path it wrote, or the message that stopped it.
struct FftFileResult {
    bool ok = false;
    std::string path;
    std::string message;
};

// The spectrum file of the selected traces (display names, case ignored), written beside the
// data file: basePathName (the data file's path without ".raw") without its last suffix, plus
// ".fft". A stepped set gives one spectrum per step.
FftFileResult GenerateTheDFFTfile(CRawSimDataSet* set, const std::vector<std::string>& selected,
                                  const FftSettings& s, const std::string& basePathName);

// The window's normalised weights over N samples as a transient of abscissa 0 to 1, in the data
// file's folder, named after the window (and its parameter).
FftFileResult WriteWindowPreview(int window, double parameter, long points,
                                 const std::string& basePathName);
// The preview's variable name: blanks dropped, each '-' as the byte 0x96.
std::string NoDashOrSpace(const char* name);

// The impulse responses of the selected traces of a complex set over N points up to fEnd (the
// set's highest frequency), beside the data file with the suffix ".imp".
FftFileResult GenerateImpulseFile(CRawSimDataSet* set, const std::vector<std::string>& selected,
                                  long points, double fEnd, const std::string& basePathName);
