/*
 * Turns raw limits into round ones with a grid step, decides which ticks and labels fit, and
 * writes limits as text. The linear rounding is the core: the decibel form calls it on converted
 * values, and the logarithmic form calls it when the range is too narrow for whole decades. Both
 * first replace limits that have no logarithm. Results go back through the caller's pointers, and
 * no state is kept between calls.
 */
#include "viewer/axislimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/engineering.h"

namespace {

int Exponent(double v) { return v == 0.0 ? -1 : int(std::floor(std::log10(std::fabs(v)))) - 1; }

}  // namespace

double niceLimits(double* low, double* high, double* step) {
    if (*low == *high) return *step;
    if (!std::isfinite(*low) || !std::isfinite(*high)) return *step;
    const double s = std::pow(10.0, std::max(Exponent(*low), Exponent(*high)));
    // The limits are scaled to at most two digits before the point, and the step becomes about a
    // tenth of the range with one leading digit. For 12 to 47, s is 1 and d is 35; d becomes 3.5,
    // r is 4 and g is 4, so the limits round outward to 12 and 48.
    double d = *high / s - *low / s;
    if (!std::isfinite(d)) return *step;  // limits too near zero for their decade to exist
    int k = 0;
    bool wide = false;
    if (d != 0.0) {
        k = int(std::floor(std::log10(std::fabs(d))));
        if (k == 1) {
            d /= 10.0;
            wide = true;
            k = d != 0.0 ? int(std::floor(std::log10(std::fabs(d)))) : 0;
        }
    }
    const double p = std::pow(10.0, k);
    if (!(p > 0.0)) return *step;
    const double r = double(static_cast<long long>(d / p + 0.5));
    double g = s * p * r;
    if (!wide) g /= 10.0;
    if (g == 0.0 || !std::isfinite(g)) return *step;  // a range too small or too large to round
    *step = g;
    *low = std::floor(*low / g) * g;
    *high = std::ceil(*high / g) * g;
    if (*high > *low) {
        int n = 0;
        // The cap ends the count when g is so small beside the limits that adding it no longer
        // moves v.
        for (double v = *low; v < *high && n < 10000; v += g) n++;
        if (n >= 91) {
            g *= 2.0;
            *step = g;
            *low -= g;
            *high += g;
        }
    }
    return *step;
}

double niceDBlimits(double* low, double* high, double* step) {
    if (*high == 0.0) *high = 1.0;
    // Zero has no decibel value, so a zero low starts at a tenth of high. The high limit has to be
    // settled first.
    if (*low == 0.0) *low = *high * 0.1;
    double l = db(*low), h = db(*high), g = 0.0;
    niceLimits(&l, &h, &g);
    *low = invdb(l);
    *high = invdb(h);
    *step = g;
    return g;
}

int niceLogLimits(double* low, double* high, double* step, bool forceLog) {
    if (*high <= 0.0) *high = 1.0;
    if (*low <= 0.0) *low = *high * 1e-16;
    if (!forceLog && std::fabs(std::log10(*high / *low)) < 1.5) {
        const double in = *low;
        niceLimits(low, high, step);
        // Linear rounding can pull low down to 0, which a logarithmic axis cannot show. For 1 to
        // 20 it gives 0 to 20, and stepping down from 20 by tenths gives 2, then 0.2, the first
        // value below the original 1.
        if (*low <= 0.0) {
            double v = *high;
            for (int i = 0; i < 400 && v >= in; i++) v *= 0.1;
            *low = v;
        }
        return 1;
    }
    *low = std::pow(10.0, std::floor(std::log10(*low)));
    *high = std::pow(10.0, std::ceil(std::log10(*high)));
    return 0;
}

bool ShouldBeLinear(double low, double high) { return std::fabs(std::log10(high / low)) < 1.5; }

bool UseBigGrid(double a, double b, double low, double high, double step) {
    const double steps = std::fabs((high - low) / step) + 0.5;
    // No step, or one too small to count: there is no grid of labels to thin out.
    if (!(steps < 1e18)) return false;
    const long long n = (long long)steps;
    // Tries a label at each step, then at every second and every third if that divides n evenly.
    // With n = 12 and a = 10, a room of 50 fits the 4 intervals of every third step, but a room of
    // 40 does not.
    if (b > double(n) * a) return false;
    if (n % 2 == 0 && b > double(n / 2) * a) return false;
    if (n % 3 == 0 && b > double(n / 3) * a) return false;
    return true;
}

bool ShouldDrawTick(double a, double v, double b) {
    const double hi = std::max(a, b), lo = std::min(a, b);
    // The tolerance is just above double rounding, so a tick summed to 0.30000000000000004 is
    // still drawn at a limit of 0.3.
    return v >= lo - 3e-16 * std::max(hi - lo, std::fabs(lo)) &&
           v <= hi + 3e-16 * std::max(hi - lo, std::fabs(hi));
}

double GoodDxFactor(int n) {
    if (n < 2) return 0.0001;
    if (n < 5) return 0.001;
    if (n < 20) return 0.01;
    return 0.1;
}

int FormatLogRangeValue(char* text, double v) {
    int decimals = 1;
    for (; decimals <= 3; decimals++) {
        std::snprintf(text, kAxisTextSize, "%.*e", decimals, v);
        if (decimals == 3 || !tooDifferent(EngAtof(text), v)) break;
    }
    // Shortens "2.0e+03" to "2.0e+3"; the moved length includes the terminating null.
    char* z = std::strstr(text, "+0");
    if (!z) z = std::strstr(text, "-0");
    if (z) std::memmove(z + 1, z + 2, std::strlen(z + 2) + 1);
    return decimals;
}

void FormatLogRangeValuePair(char* lowText, double low, char* highText, double high) {
    const int a = FormatLogRangeValue(lowText, low);
    const int b = FormatLogRangeValue(highText, high);
    if (a == b) return;
    // Both limits are written again with the larger count, so the pair shows the same number of
    // decimals.
    const int m = std::max(a, b);
    std::snprintf(lowText, kAxisTextSize, "%.*e", m, low);
    std::snprintf(highText, kAxisTextSize, "%.*e", m, high);
}

void InitializeAxisStrings(int mode, const char* units, char* lowText, char* highText,
                           double low, double high) {
    switch (mode) {
    case 0:
        EngineeringFormat(low, units, lowText, 0, -1);
        EngineeringFormat(high, units, highText, 0, -1);
        break;
    case 2:
        EngineeringFormat(db(low), units, lowText, 0, -1);
        EngineeringFormat(db(high), units, highText, 0, -1);
        break;
    case 1: FormatLogRangeValuePair(lowText, low, highText, high); break;
    default: break;
    }
}

char* ThreeFiguresEngineeringFormat(double v, const char* units, char* buffer) {
    for (int decimals = 1; decimals <= 3; decimals++) {
        EngineeringFormat(v, units, buffer, 0, decimals);
        // Read back as the text shows it: 'M' is mega here and 'm' milli.
        const double r = CaseEngAtof(buffer);
        // The equality test settles v = 0, where the quotient would be 0/0. As r + v is about
        // twice v, the bound allows an error of about 0.1 percent.
        if (r == v || std::fabs((r - v) / (r + v)) <= 0.0005) break;
    }
    return buffer;
}

bool IsOhm(const char* text) {
    if (!text) return false;
    const char* ohm = "OHM";
    for (int i = 0; i < 3; i++) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // A shorter text fails at its terminating null, so nothing past it is read. Longer texts
        // such as "ohms" pass.
        if (c != ohm[i]) return false;
    }
    return true;
}

void WrapColor(int* index) {
    ++*index;
    if (*index >= 14) *index = 2;
}
