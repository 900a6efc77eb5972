/*
 * Turns a sheet's components into two tab-separated text reports, a parts list and a power
 * balance. Both builders walk the components twice with the same filter, first to size the array
 * and then to fill it, so a filter must answer alike in both passes. The finished array ends in a
 * null entry and belongs to the caller, who releases it with DestroyReport. The parts list draws
 * on attribute texts, while the power balance reads leg statistics and dissipation stored in the
 * components, which must be filled beforehand.
 */
#include "schematic/reports.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/helpers.h"
#include "schematic/netinfo.h"

namespace {

std::string Attr(const sComp* c, int32_t id) { return GetComponentAttributeValue(c, id); }

bool Counted(const sComp* c) {
    const sSymbol* sym = ComponentSymbol(c);
    return sym && sym->nPins && !SymbolIsAJumper(c);
}

// The result is copied into a string before the local buffer goes out of scope.
std::string Eng(double v, const char* unit, char prefix, int digits) {
    char buffer[kEngineeringFormatSize];
    return EngineeringFormat(v, unit, buffer, prefix, digits);
}

// Joins the texts with blanks so that the end of one cannot fuse with the start of the next: "10u"
// and "x2" give "10u x2".
std::string FiveTexts(const sComp* c) {
    std::string s;
    for (int32_t id : {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2}) {
        if (!s.empty()) s += ' ';
        s += Attr(c, id);
    }
    return s;
}

// astricmp takes pointers to the strings and returns a signed result; the lambda turns "negative"
// into the strict less-than that std::sort requires.
void SortLines(char** first, char** last) {
    std::sort(first, last, [](char* a, char* b) { return astricmp(&a, &b) < 0; });
}

// Report lines are heap copies because DestroyReport hands each one to free.
char* Line(const std::string& s) { return copy(s.c_str()); }

}  // namespace

bool isBillablePart(const sComp* c) {
    if (!Counted(c)) return false;
    // strchr also finds the terminating NUL, so a type of 0 would pass as a match; the second
    // operand rejects it.
    return std::strchr("RCLDJQMXZ", GetSpiceType(c)) && GetSpiceType(c);
}

// Requires leg data too, so a caller may read pwrLegInfo[0] without another check.
bool isReportablePart(const sComp* c) {
    if (!Counted(c) || !c->nPwrLegs || !c->pwrLegInfo) return false;
    const char t = GetSpiceType(c);
    return t && std::strchr("RCLDQMJXVIKABEFGHSW", t);
}

// Takes the first word made of an X directly followed by a digit: "22u x3" gives 3, and "x2.5"
// gives 2 because atoi stops at the point. Null or no such word gives 0.
double Xmultiplier(const char* text) {
    if (!text) return 0;
    const char* cursor = text;
    for (;;) {
        const std::string w = GetField(&cursor);
        if (w.empty()) return 0;
        if ((w[0] == 'X' || w[0] == 'x') && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])))
            return std::atoi(w.c_str() + 1);
    }
}

// The keys are tried in order, and a zero or negative value is passed over as if absent. A result
// of 0 means that no multiplicity was stated, so callers must not multiply by it blindly.
double Multiplier(const sComp* c) {
    const std::string text = FiveTexts(c);
    for (const char* key : {"m", "mfact", "mfactor"}) {
        const char* v = ExtractParam(text.c_str(), key);
        if (v && EngAtof(v) > 0) return EngAtof(v);
    }
    return Xmultiplier(text.c_str());
}

bool NegativeOutput(const sSchematic* sch) {
    if (!sch) return false;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        if (GetSpiceType(&c) != 'I') continue;
        const sSymbol* sym = ComponentSymbol(&c);
        // The first current source settles the answer, even when its nets are missing. The pin
        // count is tested before net[1] is read because net holds one entry per pin.
        if (!c.net || !sym || sym->nPins < 2 || !c.net[0] || !c.net[1]) return false;
        return IsDatumGround(c.net[0]);
    }
    return false;
}

void DestroyReport(char** lines) {
    if (!lines) return;
    for (char** p = lines; *p; ++p) std::free(*p);
    std::free(lines);
}

const char* (*BOMModelManufacturer)(char type, const char* name) = nullptr;

char** BOMfromSchematic(sSchematic* sch) {
    if (!sch) return nullptr;
    int count = 0;
    for (uint32_t i = 0; i < sch->nComps; ++i) count += isBillablePart(&sch->comp[i]);
    if (!count) return nullptr;
    // Room for the heading, the parts and the closing null: 3 parts need 5 slots.
    auto** lines = static_cast<char**>(tmalloc(size_t(count + 2) * sizeof(char*)));
    int n = 0;
    lines[n++] = Line("Ref.\tMfg.\tPart No.\tDescription\r\n");
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp* c = &sch->comp[i];
        if (!isBillablePart(c)) continue;
        const std::string spiceLine = Attr(c, ATTR_SPICELINE);
        const std::string value = Attr(c, ATTR_VALUE);
        const char* s = ExtractString(spiceLine.c_str(), "mfg");
        std::string mfg = s && *s ? s : "--";
        s = ExtractString(spiceLine.c_str(), "pn");
        std::string pn = s && *s ? s : "--";
        std::string desc;
        const char t = char(GetSpiceType(c));
        switch (t) {
        case 'C': {
            desc = "capacitor, " + Eng(EngAtof(value.c_str()), "F", 0, -1);
            const char* v = ExtractParam(spiceLine.c_str(), "V");
            if (v && EngAtof(v) != 0) desc += ", " + Eng(EngAtof(v), "V", 0, -1);
            // A multiplicity of 0 (none stated) or 1 adds nothing. Whole numbers print after byte
            // D7, the multiplication sign in Latin-1; 2.5 prints as "(m=2.5)".
            const double m = Multiplier(c);
            if (m != 1 && m != 0) {
                char b[64];
                if (m > 0 && m == std::floor(m))
                    std::snprintf(b, sizeof b, "(\xD7%d)", int(m));
                else
                    std::snprintf(b, sizeof b, "(m=%g)", m);
                desc += ", ";
                desc += b;
            }
            break;
        }
        case 'L': {
            desc = "inductor, " + Eng(EngAtof(value.c_str()), "H", 0, -1);
            const char* v = ExtractParam(spiceLine.c_str(), "Ipk");
            if (v && EngAtof(v) != 0) desc += ", " + Eng(EngAtof(v), "A pk", 0, -1);
            break;
        }
        case 'R': {
            desc = "resistor, " + Eng(EngAtof(value.c_str()), "", 0, -1);
            // The unit is appended when the text lacks it: a tol of "1" becomes "1%", while "5%"
            // stays.
            const char* tol = ExtractString2(spiceLine.c_str(), "tol");
            if (tol && *tol) {
                desc += ", ";
                desc += tol;
                if (!std::strchr(tol, '%')) desc += "%";
            }
            const char* pwr = ExtractString2(spiceLine.c_str(), "pwr");
            if (pwr && *pwr) {
                desc += ", ";
                desc += pwr;
                if (!std::strchr(pwr, 'W') && !std::strchr(pwr, 'w')) desc += "W";
            }
            break;
        }
        case 'D':
        case 'J':
        case 'M':
        case 'Q': {
            pn = value;
            desc = t == 'D' ? "diode" : t == 'J' ? "JFET" : t == 'M' ? "MOSFET" : "bipolar transistor";
            // A maker named on the part wins; the hook is asked when none was given, and it may be
            // unset.
            if (mfg == "--" && BOMModelManufacturer)
                if (const char* maker = BOMModelManufacturer(t, value.c_str()); maker && *maker)
                    mfg = maker;
            break;
        }
        case 'X': {
            pn = value;
            std::vector<char> number(pn.size() + 8);
            if (MightBeQZname(pn.c_str(), number.data())) {
                mfg = "Marivox";
                desc = "integrated circuit";
            } else {
                mfg = "(unknown)";
                desc = "(unknown 3rd party model)";
            }
            break;
        }
        case 'Z': pn = value; desc = "GasFET"; break;
        default: break;
        }
        lines[n++] = Line(std::string(GetComponentName(c)) + "\t" + mfg + "\t" + pn + "\t" + desc + "\r\n");
    }
    lines[n] = nullptr;
    // The heading stays out of the sort but is counted in n, so n of 3 means two parts.
    if (n >= 3) SortLines(lines + 1, lines + n);
    return lines;
}

char** EfficiencyReportFromSchematic(sSchematic* sch) {
    if (!sch) return nullptr;
    int count = 0;
    for (uint32_t i = 0; i < sch->nComps; ++i) count += isReportablePart(&sch->comp[i]);
    if (!count) return nullptr;
    auto** lines = static_cast<char**>(tmalloc(size_t(count + 20) * sizeof(char*)));
    for (int i = 0; i < 5; ++i) lines[i] = Line("\r\n");
    lines[5] = Line("Ref.\tIrms\tIpeak\tDissipation\r\n");
    int n = 6;
    double vin = 0, vout = 0, pout = 0, dissipation = 0;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp* c = &sch->comp[i];
        if (!isReportablePart(c)) continue;
        const char t = GetSpiceType(c);
        const sBranchStatistic* legs = c->pwrLegInfo;
        // A voltage source supplies just the voltage of the Input line, the last one winning. It
        // gets no row, and its dissipation is not summed.
        if (t == 'V') {
            vin = legs[0].voltage;
            continue;
        }
        // Dissipation in a load counts as output power, not loss. Several loads add up, while vout
        // keeps the voltage of the last.
        if (t == 'I' || (t == 'R' && cieq(GetComponentName(c), "Rload"))) {
            pout += c->diss;
            vout = legs[0].voltage;
            continue;
        }
        double irms = 0, ipeak = 0;
        // A MOSFET is judged by its first leg alone; other parts show the largest figure over
        // their legs. Peaks compare magnitudes, so a range of -3 A to 2 A gives 3 A.
        if (t == 'M') {
            irms = legs[0].rms;
            ipeak = std::max(std::fabs(legs[0].maxCurrent), std::fabs(legs[0].minCurrent));
        } else {
            for (int k = 0; k < c->nPwrLegs; ++k) {
                irms = std::max(irms, legs[k].rms);
                ipeak = std::max({ipeak, std::fabs(legs[k].maxCurrent), std::fabs(legs[k].minCurrent)});
            }
        }
        dissipation += c->diss;
        const char dissPrefix = t == 'R' && c->diss < 0.001 ? (NoGreekMus ? 'u' : kMicroSign) : 'm';
        const std::string a = PadBufferFixed(6, Eng(irms, "A", 'm', 0).c_str());
        const std::string b = PadBufferFixed(6, Eng(ipeak, "A", 'm', 0).c_str());
        const std::string d = PadBufferFixed(6, Eng(c->diss, "W", dissPrefix, 0).c_str());
        lines[n++] = Line(std::string(GetComponentName(c)) + "\t" + a + "\t" + b + "\t" + d + "\r\n");
    }
    lines[n] = nullptr;
    // Input power is load plus losses, not a reading at the source: 9 W out and 1 W lost give 10 W
    // in and 90.0%. A sum of 0 prints 0.0 instead of dividing.
    const double pin = pout + dissipation;
    char b[256];
    std::free(lines[0]);
    std::snprintf(b, sizeof b, "Efficiency: %.1f%%\r\n", pin != 0 ? 100 * pout / pin : 0.0);
    lines[0] = Line(b);
    std::free(lines[2]);
    std::snprintf(b, sizeof b, "    Input: %s @ %s\r\n", Eng(pin, "W", 0, -2).c_str(), Eng(vin, "V", 0, -2).c_str());
    lines[2] = Line(b);
    std::free(lines[3]);
    std::snprintf(b, sizeof b, "   Output: %s @%c%s\r\n", Eng(pout, "W", 0, -2).c_str(),
                  NegativeOutput(sch) ? '-' : ' ', Eng(vout, "V", 0, -2).c_str());
    lines[3] = Line(b);
    SortLines(lines + 6, lines + n);
    return lines;
}
