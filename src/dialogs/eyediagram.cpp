/*
 * Turns the typed eye-diagram fields into numbers and vets them, and turns a rate back into short
 * text with a magnitude suffix. The check stores the parsed values in the caller's settings before
 * testing them, so they stay there even when a message comes back.
 */
#include "dialogs/eyediagram.h"

#include "foundation/dstring.h"
#include "foundation/engineering.h"

#include <cmath>
#include <cstdlib>

std::string BaudRateText(double value) {
    if (value == 0) return "";
    // The suffix goes by magnitude, so negative values scale like positive ones: 2500000 is past
    // 1e6 but below 1e9 and gives "2.5Meg".
    const double a = std::fabs(value);
    if (a < 1e-12) return Formatted("%gf", value * 1e15);
    if (a < 1e-9) return Formatted("%gp", value * 1e12);
    if (a < 1e-6) return Formatted("%gn", value * 1e9);
    if (a < 0.001) return Formatted(NoGreekMus ? "%gu" : "%g\xC2\xB5", value * 1e6);
    if (a < 1) return Formatted("%gm", value * 1000);
    if (a < 1000) return Formatted("%g", value);
    if (a < 1e6) return Formatted("%gK", value * 0.001);
    if (a < 1e9) return Formatted("%gMeg", value * 1e-6);
    if (a < 1e12) return Formatted("%gG", value * 1e-9);
    return Formatted("%gT", value * 1e-12);
}

std::string EyeValuesCheck(EyeSettings& s, const std::string& baud, const std::string& delay,
                           const std::string& eyes, const std::string& start,
                           const std::string& end, double tMin, double tMax) {
    s.baudrate = CaseEngAtof(baud.c_str());
    s.delay = CaseEngAtof(delay.c_str());
    s.tStart = CaseEngAtof(start.c_str());
    s.tEnd = CaseEngAtof(end.c_str());
    // Parsing stops at the first non-digit: "2.7" gives 2, and an empty field gives 0, which the
    // last check refuses.
    s.eyes = int(std::strtol(eyes.c_str(), nullptr, 10));
    if (s.tStart > tMax)
        return Formatted("Tstart, %g, should be before the end of simulation data, %g", s.tStart, tMax);
    if (tMin > s.tEnd)
        return Formatted("Tend, %g, should be after the start of simulation data, %g", s.tEnd, tMin);
    if (s.tStart >= s.tEnd) return Formatted("Tstart, %g, should be less than Tend, %g", s.tStart, s.tEnd);
    // Must come before the delay check, which divides by the rate; the negated form also refuses
    // NaN.
    if (!(s.baudrate > 0)) return Formatted("The baud rate, %g, should be positive-definite.", s.baudrate);
    if (std::fabs(s.delay) >= 1 / s.baudrate)
        return Formatted("The magnitude of the delay, %g, should be less than a period, %g", s.delay,
                         1 / s.baudrate);
    if (s.eyes < 1)
        return Formatted("The number of displayed eyes(periods), %d, should be one or more.", s.eyes);
    return "";
}
