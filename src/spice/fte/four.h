// Fourier analysis of transient waveforms (.four cards), evaluated over the closed raw file
// of the step and written to the log as one table per waveform.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

// Name of the waveform being processed, for the status text; null between waveforms.
extern const char* currentFourierQuantity;

// Runs every command card of the current circuit that begins with ".four" (any case) over
// the raw file at rawPath, with FourierStatusBar as the status text.
void DoFourierCommands(const char* rawPath);
// One card (lower-case text): ".four f [N [P]] name...". A negative harmonic count stops
// the run; every other problem is logged and skips the card or the waveform.
void DoFourierSingleCommand(const char* card, const char* rawPath);
// "Processing .Fourier command for <name>", or "Processing .Fourier command." between names.
char* FourierStatusBar();

// The next token when it is signs followed by decimal digits: its value, and the text moves
// past it. Otherwise 0 and the text stays where it was.
int parseInteger(const char** text);
// The next waveform name: V(...) or I(...), first letter upper case, blanks and square
// brackets taken out ("v( out )" -> "V(out)"). Null at the end of the list, or (logged) for
// a name without a matched parenthesis. The result is a buffer owned by the function.
const char* ParseFourierVariable(const char** text);

// Index of the matching ')' for the '(' at text[open], or -1.
long ClosingBrace2(const char* text, long open);

// Finds the one or two variables of a waveform name among names[0..count-1] (case ignored):
// I(x) and V(x) give index1; V(a,b) gives V(a) in index1 and V(b) in index2 and needs both.
// index2 is 0 when unused.
bool LookupVariableInRawFile(const char* name, int* index1, int* index2,
                             const char* const* names, int count);

// Value at time t in the data interval that begins at the points the arrays point at. A
// negated abscissa marks the middle point of a parabola through it and its neighbours;
// hasPrevious says times[-1] exists, hasNext2 that times[2] exists.
double interpQuadCoded2(const double* times, const float* values, double t,
                        bool hasPrevious = true, bool hasNext2 = true);
double interpQuadCoded2(const double* times, const double* values, double t,
                        bool hasPrevious = true, bool hasNext2 = true);

// "%10.3e" with a leading '0' of the exponent removed: 1000 -> " 1.000e+3". Buffer owned by
// the function.
const char* exponentFmt(double x);

// Result of one waveform, as tabulated.
struct sFourierResult {
    double dc = 0.0;
    int harmonics = 0;
    double magnitude[64] = {};  // index 1..harmonics (more harmonics are not kept here)
    double phase[64] = {};      // degrees
    double thd = 0.0;           // fraction
    double residual = 0.0;      // distortion of everything but the fundamental, fraction
};
// The result of the latest waveform that DoFourierSingleCommand tabulated (for the run's
// callers that read the figures instead of the log).
extern sFourierResult LastFourierResult;

}  // namespace SPICE_NS
