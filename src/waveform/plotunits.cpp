// Unit algebra of plot expressions: bracket texts, their powers and their reduction.
#include "waveform/plotunits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "waveform/rawdataset.h"

namespace {

// Takes unit texts apart into name and exponent groups, works on the exponents and writes them out
// again, either as bracket text or as the short form a reader sees. The power functions keep every
// group they parse and its order, and do not merge equal names. Sums per name and the combining
// into W, J and ohm happen only in the final reduction. Nothing is shared between calls, so each
// result depends on the arguments alone.
struct sUnitGroup {
    std::string name;
    double exponent;
};

// Text outside brackets is ignored and an unclosed bracket ends the scan, keeping the groups found
// so far. An exponent that is not a number reads as 0, so "[V,]" gives V to the power 0.
std::vector<sUnitGroup> ParseGroups(const std::string& text) {
    std::vector<sUnitGroup> groups;
    size_t i = 0;
    while ((i = text.find('[', i)) != std::string::npos) {
        size_t close = text.find(']', i);
        if (close == std::string::npos) break;
        std::string inside = text.substr(i + 1, close - i - 1);
        sUnitGroup g{inside, 1.0};
        size_t comma = inside.find(',');
        if (comma != std::string::npos) {
            g.name = inside.substr(0, comma);
            g.exponent = std::strtod(inside.c_str() + comma + 1, nullptr);
        }
        groups.push_back(g);
        i = close + 1;
    }
    return groups;
}

// Written exponents carry six significant digits, so 1/3 becomes "[V,0.333333]" and is read back
// as that.
std::string Group(const std::string& name, double exponent) {
    char buf[64];
    if (exponent == 1.0) return "[" + name + "]";
    std::snprintf(buf, sizeof buf, "%g", exponent);
    return "[" + name + "," + buf + "]";
}

// The tolerance absorbs the rounding that exponents pick up on their way through text.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }

}  // namespace

std::string UnitPower(const std::string& text, double power) {
    std::string out;
    for (const sUnitGroup& g : ParseGroups(text)) out += Group(g.name, g.exponent * power);
    return out;
}

std::string InvertPower(const std::string& text) {
    std::string out;
    for (const sUnitGroup& g : ParseGroups(text)) out += Group(g.name, -g.exponent);
    return out;
}

std::string NiceExponent(double exponent, bool plain) {
    double e = std::fabs(exponent);
    if (!plain) {
        if (Near(e, 1.0)) return "";
        if (Near(e, 2.0)) return "\xB2";
        if (Near(e, 3.0)) return "\xB3";
        if (Near(e, 0.25)) return "\xBC";
        if (Near(e, 0.5)) return "\xBD";
        if (Near(e, 0.75)) return "\xBE";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", e);
    return buf;
}

// Both sides are compared as unsigned bytes, so a negative char such as the degree sign still
// matches. The match is tested before the end of the text, which is what lets c = 0 find the
// terminator.
const char* strichr(const char* text, int c) {
    if (!text) return nullptr;
    auto lower = [](int ch) { return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch; };
    c = lower(c & 0xFF);
    for (const char* p = text;; p++) {
        if (lower((unsigned char)*p) == c) return p;
        if (!*p) return nullptr;
    }
}

// Prefixes and digits count for nothing: "10mVs" gives "[V][s]", because neither m nor a digit has
// a counter.
std::string FlattenUnits(const char* literal) {
    if (!literal) return "";
    int v = 0, a = 0, w = 0, j = 0, s = 0, hz = 0, deg = 0, ohm = 0;
    for (const char* p = literal; *p; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == 'v')
            v++;
        else if (c == 'a')
            a++;
        else if (c == 'w')
            w++;
        else if (c == 'j')
            j++;
        else if (c == 's')
            s++;
        else if ((unsigned char)*p == 0xB0)
            deg++;
        // The longer names are tried at every position. None of their letters is counted singly
        // above, so "Hz" or "ohm" adds to one counter only.
        if (strncasecmp(p, "hz", 2) == 0) hz++;
        if (strncasecmp(p, "deg", 3) == 0) deg++;
        if (strncasecmp(p, "ohm", 3) == 0) ohm++;
    }
    std::string out;
    auto put = [&out](const char* name, int n) {
        if (n == 1) {
            out += "[";
            out += name;
            out += "]";
        } else if (n > 1) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "[%s,%d]", name, n);
            out += buf;
        }
    };
    put("V", v);
    put("A", a);
    put("W", w);
    put("J", j);
    put("s", s);
    put("Hz", hz);
    put("\xB0", deg);
    put("ohm", ohm);
    return out;
}

// Names that match no branch are dropped from the result. W counts as V·A and J as V·A·s, so that
// they can cancel against plain volts, amperes and seconds before being recombined.
std::string ReduceUnits(const std::string& text) {
    double s = 0, V = 0, A = 0, Hz = 0, deg = 0, ohm = 0;
    for (const sUnitGroup& g : ParseGroups(text)) {
        const std::string& n = g.name;
        double e = g.exponent;
        if (n == "s")
            s += e;
        else if (n == "V")
            V += e;
        else if (n == "A")
            A += e;
        else if (n == "Hz")
            Hz += e;
        else if (n == "\xB0")
            deg += e;
        else if (n == "ohm")
            ohm += e;
        else if (n == "W")
            V += e, A += e;
        else if (n == "J")
            V += e, A += e, s += e;
    }
    // J is taken out before W, since W would otherwise use up the V and A that J needs. Only whole
    // powers are combined: "[V,2][A][s]" gives j = 1 and leaves V at 1, shown as "VJ".
    double j = 0;
    if (V >= 1 && A >= 1 && s >= 1)
        j = std::floor(std::fmin(V, std::fmin(A, s)));
    else if (V <= -1 && A <= -1 && s <= -1)
        j = std::ceil(std::fmax(V, std::fmax(A, s)));
    V -= j, A -= j, s -= j;
    double w = 0;
    if (V >= 1 && A >= 1)
        w = std::floor(std::fmin(V, A));
    else if (V <= -1 && A <= -1)
        w = std::ceil(std::fmax(V, A));
    V -= w, A -= w;
    // Opposite signs make ohms: "[V][A,-1]" gives k = 1, leaving V and A at 0. An ohm already in
    // the text is not split up again, so "[ohm][A]" stays "Aohm".
    if (V >= 1 && A <= -1) {
        double k = std::floor(std::fmin(V, -A));
        ohm += k, V -= k, A += k;
    } else if (V <= -1 && A >= 1) {
        double k = std::floor(std::fmin(-V, A));
        ohm -= k, V += k, A -= k;
    }
    const struct {
        const char* name;
        double e;
    } order[] = {{"V", V},     {"A", A}, {"W", w},      {"J", j},
                 {"ohm", ohm}, {"s", s}, {"\xB0", deg}, {"Hz", Hz}};
    std::string num, den;
    for (const auto& u : order)
        if (u.e > 0 && std::fabs(u.e) >= 1e-6) num += u.name + NiceExponent(u.e, false);
    // With no numerator, the first negative unit is written with a minus sign and the later ones
    // go below the slash: "[s,-1]" shows as "s-1", and "[V,-1][s,-1]" as "V-1/s".
    for (const auto& u : order) {
        if (!(u.e < 0 && std::fabs(u.e) >= 1e-6)) continue;
        if (!num.empty())
            den += u.name + NiceExponent(u.e, false);
        else
            num += std::string(u.name) + "-" + NiceExponent(u.e, true);
    }
    return den.empty() ? num : num + "/" + den;
}

std::string ScaleUnit(unsigned flags) {
    if (flags & VAR_TIME) return "[s]";
    if (flags & VAR_VOLTAGE) return "[V]";
    if (flags & VAR_CURRENT) return "[A]";
    if (flags & VAR_FREQUENCY) return "[Hz]";
    if (flags & VAR_TEMPERATURE) return "[\xB0]";
    if (flags & VAR_IMPEDANCE) return "[ohm]";
    return "";
}

std::string InverseScaleUnit(unsigned flags) { return InvertPower(ScaleUnit(flags)); }
