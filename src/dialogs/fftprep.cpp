/*
 * Prepares sampled traces for the transform and reads them out of a data set at even times. Each
 * window supplies a weight per sample to one shared routine that multiplies the real parts in
 * place and rescales them; ApplyWindow picks the window by index, and the names and the parameter
 * test use the same index. ResamplingCursor interpolates a loaded column: the column is loaded
 * first, then Set is called, then values are asked for at rising times, and MoreSteps finds the
 * next step of a stepped set. The position kept between calls saves searching from the start each
 * time.
 */
#include "dialogs/fftprep.h"

#include "spice/fte/four.h"
#include "spice/shared/output/rawheader.h"
#include "waveform/dfft.h"
#include "waveform/rawdataset.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Multiplies each real part by its weight and scales the buffer to unit coherent gain.
template <class Weight>
void Windowed(sComplex* s, unsigned long n, Weight w) {
    // An empty buffer would give 0 / 0 in the scale. Dividing by the mean weight keeps amplitudes
    // comparable between windows: Hann with n = 4 has weights 0, 0.5, 1, 0.5, sum 2, so the scale
    // is 2 and the factors are 0, 1, 2, 1. Imaginary parts are not touched.
    if (n == 0) return;
    double sum = 0.0;
    for (unsigned long i = 0; i < n; i++) {
        const double wi = w(double(i));
        s[i].re *= wi;
        sum += wi;
    }
    const double scale = double(n) / sum;
    for (unsigned long i = 0; i < n; i++) s[i].re *= scale;
}

// The first weight of the Blackman, Bohman and Lanczos windows is exactly 0.
template <class Weight>
auto FirstZero(Weight w) {
    // At i = 0 these formulas cancel to 0 on paper but can leave a rounding residue; the
    // comparison is exact because i comes from an integer.
    return [w](double i) { return i == 0.0 ? 0.0 : w(i); };
}

}  // namespace

double Io(double x) {
    // Term k: (x^2/4)^k / (k!)^2.
    const double q = x * x / 4.0;
    // Each term comes from the one before, so no factorial is computed: for x = 2, q is 1 and the
    // terms are 1, 1, 0.25, 0.0278 and so on, about 2.28 in all. Ten terms suit moderate
    // arguments; large ones would need more.
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 10; k++) {
        term *= q / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

void BartlettWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0, N = double(n);
    Windowed(s, n, [=](double i) { return 1.0 - std::fabs(2.0 * (i - c) / N); });
}

void BartlettHannWindow(sComplex* s, unsigned long n) {
    const double N = double(n);
    Windowed(s, n, [=](double i) {
        return 0.62 - 0.48 * std::fabs(i / N - 0.5) - 0.38 * std::cos(2.0 * kPi * i / N);
    });
}

void BlackmanWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0, N = double(n);
    Windowed(s, n, FirstZero([=](double i) {
                 return 0.42 + 0.5 * std::cos(2.0 * kPi * (i - c) / N) +
                        0.08 * std::cos(4.0 * kPi * (i - c) / N);
             }));
}

namespace {
// Sums of cosines of multiples of 2 pi i / n.
template <size_t K>
void CosineSum(sComplex* s, unsigned long n, const double (&a)[K]) {
    // The angle starts at the first sample, not at the centre, which is why the callers'
    // coefficients alternate in sign: at i = n / 2 every odd cosine is -1 and all terms add up,
    // for Blackman-Harris to 1.
    const double N = double(n);
    Windowed(s, n, [&](double i) {
        const double th = 2.0 * kPi * i / N;
        double w = 0.0;
        for (size_t k = 0; k < K; k++) w += a[k] * std::cos(double(k) * th);
        return w;
    });
}
}  // namespace

void BlackmanHarrisWindow(sComplex* s, unsigned long n) {
    const double a[] = {0.35875, -0.48829, 0.14128, -0.01168};
    CosineSum(s, n, a);
}

void BlackmanNuttallWindow(sComplex* s, unsigned long n) {
    const double a[] = {0.3635819, -0.4891775, 0.1365995, -0.0106411};
    CosineSum(s, n, a);
}

void FlatTopWindow(sComplex* s, unsigned long n) {
    // The terms sum to about -0.00042 at i = 0, so weights near the ends are slightly negative.
    const double a[] = {0.21557895, -0.41663158, 0.277263158, -0.083578947, 0.006947368};
    CosineSum(s, n, a);
}

void BohmanWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0;
    Windowed(s, n, FirstZero([=](double i) {
                 const double u = std::fabs(i - c) / c;
                 return (1.0 - u) * std::cos(kPi * u) + std::sin(kPi * u) / kPi;
             }));
}

void CosineWindow(sComplex* s, unsigned long n) {
    const double N = double(n);
    Windowed(s, n, [=](double i) { return std::sin(kPi * i / N); });
}

void DolphChebyshevWindow(sComplex* s, unsigned long n, double alpha) {
    if (n == 0) return;
    const double N = double(n), order = N - 1.0;
    // The window is built from its spectrum, a Chebyshev polynomial of order n - 1. x0 is where
    // that polynomial reaches 10^alpha while its ripples stay within 1, so alpha = 3 puts the side
    // lobes 60 dB below the main lobe.
    const double x0 = std::cosh(std::acosh(std::pow(10.0, alpha)) / order);
    std::vector<sComplex> spectrum(n + 1, sComplex{0.0, 0.0});
    for (unsigned long k = 0; k < n; k++) {
        const double x = x0 * std::cos(kPi * double(k) / N);
        double W = x < 1.0 ? std::cos(order * std::acos(x)) : std::cosh(order * std::acosh(x));
        if (!std::isfinite(W)) W = 0.0;  // below -1, where acos has no value
        spectrum[k].re = W;
    }
    DFFT(spectrum.data(), 0, long(n));
    std::vector<double> w(n);
    // The transform has its peak at index 0; the rotation moves it to the middle, for n = 8 from 0
    // to 4.
    for (unsigned long k = 0; k < n; k++) w[(k + n / 2) % n] = spectrum[k].re;
    Windowed(s, n, [&](double i) { return w[size_t(i)]; });
}

void GaussWindow(sComplex* s, unsigned long n, double sigma) {
    const double c = double(n) / 2.0;
    Windowed(s, n, [=](double i) {
        // Sigma is relative to half the length: 0.5 gives q = -2 at the first sample and a weight
        // of exp(-2), about 0.135.
        const double q = (i - c) / (sigma * c);
        return std::exp(-0.5 * q * q);
    });
}

void HammingWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0, N = double(n);
    Windowed(s, n, [=](double i) { return 0.54 + 0.46 * std::cos(2.0 * kPi * (i - c) / N); });
}

void HannWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0, N = double(n);
    Windowed(s, n, [=](double i) { return 0.5 + 0.5 * std::cos(2.0 * kPi * (i - c) / N); });
}

void HannPoissonWindow(sComplex* s, unsigned long n, double alpha) {
    const double c = double(n) / 2.0;
    Windowed(s, n, [=](double i) {
        const double u = std::fabs(i - c) / c;
        return 0.5 * (1.0 + std::cos(kPi * u)) * std::exp(-alpha * u);
    });
}

void KaiserBesselWindow(sComplex* s, unsigned long n, double beta) {
    const double c = double(n) / 2.0, N = double(n);
    const double denominator = Io(beta);
    Windowed(s, n, [=](double i) {
        // N + 1 keeps t inside -1 to 1 for every sample, so the root stays real and the first
        // weight is above 0.
        const double t = 2.0 * (i - c) / (N + 1.0);
        return t > -1.0 && t < 1.0 ? Io(beta * std::sqrt(1.0 - t * t)) / denominator : 0.0;
    });
}

void LanczosWindow(sComplex* s, unsigned long n) {
    const double N = double(n);
    Windowed(s, n, FirstZero([=](double i) {
                 const double x = kPi * (2.0 * i - N) / N;
                 // The centre sample would be 0 / 0; the limit there is 1.
                 return std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
             }));
}

void MLTsineWindow(sComplex* s, unsigned long n) {
    const double N = double(n);
    Windowed(s, n, [=](double i) { return std::sin(kPi * (i + 0.5) / (N + 1.0)); });
}

void ParzenWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0;
    Windowed(s, n, [=](double i) {
        const double t = 2.0 * (i - c) / c, a = std::fabs(t);
        if (a < 1.0) return (4.0 - 6.0 * t * t + 3.0 * a * a * a) / 4.0;
        const double r = 2.0 - a;
        return r * r * r * r / 4.0;
    });
}

void PoissonWindow(sComplex* s, unsigned long n, double alpha) {
    const double c = double(n) / 2.0;
    Windowed(s, n, [=](double i) { return std::exp(-alpha * std::fabs(i - c) / c); });
}

void TukeyWindow(sComplex* s, unsigned long n, double alpha) {
    const double c = double(n) / 2.0;
    Windowed(s, n, [=](double i) {
        // Here alpha is the flat share, not the tapered one. With n = 8 and alpha = 0.5, samples 2
        // to 6 have weight 1, sample 1 has 0.5 and sample 0 has 0.
        const double d = std::fabs(i - c);
        if (d <= alpha * c) return 1.0;
        return 0.5 * (1.0 + std::cos(kPi * (d - alpha * c) / ((1.0 - alpha) * c)));
    });
}

void WelchWindow(sComplex* s, unsigned long n) {
    const double c = double(n) / 2.0;
    Windowed(s, n, [=](double i) {
        const double u = (i - c) / c;
        return 1.0 - u * u;
    });
}

const char* WindowPreviewName(int index) {
    // The order is the window index, shared with ApplyWindow, WindowHasParameter and the checks in
    // FftValuesCheck; inserting a name in the middle would shift all of them.
    static const char* const kNames[kWindowCount] = {
        "(none)",    "Bartlett",      "Bartlett-Hann",   "Blackman", "Blackman-Harris",
        "Blackman-Nuttal", "Bohman",  "Cosine",          "Dolph-Chebyshev", "Flat Top",
        "Gaussian",  "Hamming",       "Hann",            "Hann-Poisson", "Kaiser-Bessel",
        "Lanczos",   "MLT",           "Parzen",          "Poisson",  "Tukey",
        "Welch"};
    return index >= 0 && index < kWindowCount ? kNames[index] : "";
}

bool WindowHasParameter(int index) {
    return index == 8 || index == 10 || index == 13 || index == 14 || index == 18 || index == 19;
}

void ApplyWindow(int index, sComplex* s, unsigned long n, double p) {
    switch (index) {
        case 1: BartlettWindow(s, n); break;
        case 2: BartlettHannWindow(s, n); break;
        case 3: BlackmanWindow(s, n); break;
        case 4: BlackmanHarrisWindow(s, n); break;
        case 5: BlackmanNuttallWindow(s, n); break;
        case 6: BohmanWindow(s, n); break;
        case 7: CosineWindow(s, n); break;
        case 8: DolphChebyshevWindow(s, n, p); break;
        case 9: FlatTopWindow(s, n); break;
        case 10: GaussWindow(s, n, p); break;
        case 11: HammingWindow(s, n); break;
        case 12: HannWindow(s, n); break;
        case 13: HannPoissonWindow(s, n, p); break;
        case 14: KaiserBesselWindow(s, n, p); break;
        case 15: LanczosWindow(s, n); break;
        case 16: MLTsineWindow(s, n); break;
        case 17: ParzenWindow(s, n); break;
        case 18: PoissonWindow(s, n, p); break;
        case 19: TukeyWindow(s, n, p); break;
        case 20: WelchWindow(s, n); break;
        // Index 0 and unknown indices leave the samples as they are, without any rescaling.
        default: break;
    }
}

void BinomialSmooth(sComplex* s, unsigned long n) {
    // The first and last samples keep their real parts, and fewer than three samples are not
    // smoothed at all.
    if (n >= 3)
        for (unsigned long i = 1; i + 1 < n; i++)
            s[i].re = (s[i - 1].re + 2.0 * s[i].re + s[i + 1].re) / 4.0;
    for (unsigned long i = 0; i < n; i++) s[i].im = 0.0;
}

void RemoveDC(sComplex* s, unsigned long n) {
    if (n == 0) return;
    double sum = 0.0;
    for (unsigned long i = 0; i < n; i++) sum += s[i].re;
    const double mean = sum / double(n);
    for (unsigned long i = 0; i < n; i++) s[i].re -= mean;
}

namespace {

template <class T>
double ForceQuad(int64_t position, int64_t last, const double* x, const T* y, double t) {
    // The parabola needs a neighbour on each side, so position 0 starts at 1. The caller
    // guarantees at least three points and passes as last the highest index that still has a right
    // neighbour.
    int64_t i = position == 0 ? 1 : position;
    // Abscissas that do not rise, as at a step edge or a repeated time, would give a zero or
    // negative width in the divisions below.
    if (x[i - 1] >= x[i] || x[i] >= x[i + 1])
        return normal::interpQuadCoded2(x + i, y + i, t, i > 0, i + 2 <= last + 1);
    // Shifts the three points until the middle one is the nearest to t; the comparison of
    // abscissas for i >= 3 stops the shift at a step edge.
    while (t < (x[i - 1] + x[i]) / 2.0) {
        if (i == 2) i = 1;
        else if (i >= 3 && x[i - 2] < x[i - 1]) i--;
        else break;
    }
    while (t > (x[i] + x[i + 1]) / 2.0) {
        if (i == last - 1) i = last;
        else if (i < last - 1 && x[i + 2] > x[i + 1]) i++;
        else break;
    }
    // d1 and d2 are the slopes from the left point to the other two, and the curvature is their
    // difference over h2 - h1. Points (0, 0), (1, 1), (2, 4) give d1 = 1, d2 = 2, a = 1 and b = 0,
    // that is u * u.
    const double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i - 1];
    const double d1 = (double(y[i]) - double(y[i - 1])) / h1;
    const double d2 = (double(y[i + 1]) - double(y[i - 1])) / h2;
    const double a = (d2 - d1) / (h2 - h1), b = d1 - a * h1, u = t - x[i - 1];
    return double(y[i - 1]) + b * u + a * u * u;
}

}  // namespace

double forceQuadInterpDouble(int64_t position, int64_t last, const double* x, const double* y,
                             double t) {
    return ForceQuad(position, last, x, y, t);
}

double forceQuadInterpFloat(int64_t position, int64_t last, const double* x, const float* y,
                            double t) {
    return ForceQuad(position, last, x, y, t);
}

bool LoadColumnForFFT(CRawSimDataSet* set, uint32_t var) {
    if (var >= set->m_nVars) return false;
    const uint32_t saved = set->m_vars[var].flags;
    // The variable's flags are replaced just for the read and put back whether or not it worked.
    // The abscissa in column 0 has to be loaded as well, since the cursor reads both.
    set->m_vars[var].flags = VAR_WANTED;
    const bool ok = set->ReadMissingPaneTraces(false) && set->ColumnLoaded(var) &&
                    set->ColumnLoaded(0);
    set->m_vars[var].flags = saved;
    return ok;
}

void ResamplingCursor::Set(const CRawSimDataSet* set, uint32_t var) {
    // Keeps pointers into the set's columns, so the set must outlive the cursor's use and the
    // column must be loaded already.
    void** columns = set->Columns();
    m_Xdata = static_cast<const double*>(columns[0]);
    m_Ydata = columns[var];
    m_points = set->m_nPoints;
    m_stepped = (set->m_flags & RAW_STEPPED) != 0;
    m_double = (set->m_flags & RAW_DOUBLE) != 0;
    m_cache = 0;
}

double ResamplingCursor::InterpolateWaveform(bool forceQuad, double t) {
    const double* X = m_Xdata;
    if (!X || !m_Ydata || m_points == 0) return 0.0;
    if (m_points == 1) {
        return m_double ? static_cast<const double*>(m_Ydata)[0]
                        : double(static_cast<const float*>(m_Ydata)[0]);
    }
    // Moves forward only, so t must not fall between calls unless the position is set back. In a
    // stepped set it stops on the step's last point: for abscissas 0, 1, 2, 0, 1, 2 and t = 5 it
    // ends at index 2.
    while (m_cache + 2 < m_points && t > std::fabs(X[m_cache + 1])) {
        if (m_stepped && std::fabs(X[m_cache + 1]) < std::fabs(X[m_cache])) break;
        m_cache++;
    }
    // Passes over repeated abscissas so that the interval used has a width.
    if (m_stepped)
        while (m_cache + 2 < m_points && X[m_cache] == X[m_cache + 1]) m_cache++;
    const int64_t p = int64_t(m_cache);
    const int64_t last = int64_t(m_points) - 2;
    // Forced quadratic interpolation needs three samples.
    if (forceQuad && m_points >= 3) {
        return m_double ? forceQuadInterpDouble(p, last, X, static_cast<const double*>(m_Ydata), t)
                        : forceQuadInterpFloat(p, last, X, static_cast<const float*>(m_Ydata), t);
    }
    // Tell the interpolation which outer neighbours exist, so it need not read beyond the column's
    // ends.
    const bool hasPrevious = p > 0, hasNext2 = uint64_t(p) + 2 < m_points;
    return m_double ? normal::interpQuadCoded2(X + p, static_cast<const double*>(m_Ydata) + p, t,
                                       hasPrevious, hasNext2)
                    : normal::interpQuadCoded2(X + p, static_cast<const float*>(m_Ydata) + p, t,
                                       hasPrevious, hasNext2);
}

bool ResamplingCursor::MoreSteps() {
    // The loop looks one point back, so position 0 must be ruled out. In the example 0, 1, 2, 0,
    // 1, 2 it goes from index 2 to 3, where 2 > 0, and leaves the cursor there for the next step.
    if (m_cache == 0 || !m_stepped) return false;
    while (m_cache + 1 < m_points) {
        if (std::fabs(m_Xdata[m_cache - 1]) > std::fabs(m_Xdata[m_cache])) return true;
        m_cache++;
    }
    return false;
}
