// The numerical steps before the FFT of a time-domain trace: resampling a column of a data
// set at equally spaced times (linear, coded-quadratic or forced quadratic interpolation, with
// the step boundaries of stepped data), binomial smoothing, removal of the mean, and the twenty
// window functions with unit coherent gain. Everything works in place on the real parts of a
// buffer of sComplex.
#pragma once

#include <cstdint>

#include "waveform/scomplex.h"

class CRawSimDataSet;

// The modified Bessel function of the first kind and order zero, by its first eleven terms.
double Io(double x);

// Every window multiplies the real part of sample i by its weight w(i) and then scales all
// real parts by n / (sum of the weights), so that the mean weight is 1.
void BartlettWindow(sComplex* s, unsigned long n);
void BartlettHannWindow(sComplex* s, unsigned long n);
void BlackmanWindow(sComplex* s, unsigned long n);
void BlackmanHarrisWindow(sComplex* s, unsigned long n);
void BlackmanNuttallWindow(sComplex* s, unsigned long n);
void BohmanWindow(sComplex* s, unsigned long n);
void CosineWindow(sComplex* s, unsigned long n);
void DolphChebyshevWindow(sComplex* s, unsigned long n, double alpha);
void FlatTopWindow(sComplex* s, unsigned long n);
void GaussWindow(sComplex* s, unsigned long n, double sigma);
void HammingWindow(sComplex* s, unsigned long n);
void HannWindow(sComplex* s, unsigned long n);
void HannPoissonWindow(sComplex* s, unsigned long n, double alpha);
void KaiserBesselWindow(sComplex* s, unsigned long n, double beta);
void LanczosWindow(sComplex* s, unsigned long n);
void MLTsineWindow(sComplex* s, unsigned long n);
void ParzenWindow(sComplex* s, unsigned long n);
void PoissonWindow(sComplex* s, unsigned long n, double alpha);
void TukeyWindow(sComplex* s, unsigned long n, double alpha);
void WelchWindow(sComplex* s, unsigned long n);

// The windows by their place in the FFT dialog's list: 0 is no window, 1 "Bartlett" ... 20
// "Welch".
constexpr int kWindowCount = 21;
// The name the preview file and the list show ("(none)" for 0, "" past the list).
const char* WindowPreviewName(int index);
// Whether the window takes a parameter (Dolph-Chebyshev, Gaussian, Hann-Poisson,
// Kaiser-Bessel, Poisson, Tukey).
bool WindowHasParameter(int index);
// Applies the window of that index (nothing for 0 or an index past the list).
void ApplyWindow(int index, sComplex* s, unsigned long n, double p);

// One pass of the (1 2 1)/4 smoothing from left to right, the left neighbour already smoothed;
// the ends stay and every imaginary part becomes 0.
void BinomialSmooth(sComplex* s, unsigned long n);
// Subtracts the mean of the real parts.
void RemoveDC(sComplex* s, unsigned long n);

// The parabola through the strictly increasing samples nearest to t (coded-quadratic
// interpolation where the three samples do not increase); last is the point count less 2.
double forceQuadInterpDouble(int64_t position, int64_t last, const double* x, const double* y,
                             double t);
double forceQuadInterpFloat(int64_t position, int64_t last, const double* x, const float* y,
                            double t);

// Loads the variable's column if it is not in memory (its flags word set to exactly the load
// request for the load, then put back); false when it could not be read.
bool LoadColumnForFFT(CRawSimDataSet* set, uint32_t var);

// Reads one column of a real data set at increasing times. The position only grows while one
// trace of one step is read; MoreSteps moves it to the first sample of the next step.
class ResamplingCursor {
public:
    // The set's abscissa and the loaded column of variable var; position 0.
    void Set(const CRawSimDataSet* set, uint32_t var);
    void SetPosition(uint64_t position) { m_cache = position; }
    uint64_t Position() const { return m_cache; }
    // The trace's value at time t (forced quadratic interpolation with forceQuad).
    double InterpolateWaveform(bool forceQuad, double t);
    // Whether a further step follows the position; the position moves to its first sample.
    bool MoreSteps();

private:
    uint64_t m_cache = 0;
    uint64_t m_points = 0;
    bool m_stepped = false;
    bool m_double = false;
    const double* m_Xdata = nullptr;
    const void* m_Ydata = nullptr;
};
