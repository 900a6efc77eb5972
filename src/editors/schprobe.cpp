/*
 * Decides what a click on the schematic plots: it finds the object under the point, builds a
 * voltage, current or power expression and returns a code for the kind of probe. IsXprobeable
 * leads the way, with CurrentName, CurrentDirection and Vdiff supplying the pieces. SchProbeSource
 * provides the data set and the hierarchical names. Expressions are checked against the data set
 * before they are offered, and HandProbeToSink passes an accepted one on.
 */
#include "editors/schprobe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/schhittest.h"
#include "editors/schpower.h"
#include "editors/schwirecurrent.h"
#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/buses.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"

// Without a hierarchy the name is used as it stands; null becomes an empty name.
std::string SchProbeSource::Net(const char* net) const {
    if (!net) return "";
    return hierarchy ? hierarchy->MangleNetName(net) : std::string(net);
}

std::string SchProbeSource::Component(const char* name) const {
    if (!name) return "";
    return hierarchy ? hierarchy->MangleComponentName(name) : std::string(name);
}

// The hit area is a square reaching 7 sheet units each way: 107 hits a reference at 100, 108 does
// not. The difference is taken in 64 bits, so far-apart coordinates cannot overflow.
bool HitReferenceProbe(const SchViewState& view, sPoint p) {
    return !view.m_ReferenceNode.empty() &&
           std::llabs(int64_t(p.x) - view.m_referenceLocation.x) <= 7 &&
           std::llabs(int64_t(p.y) - view.m_referenceLocation.y) <= 7;
}

ProbeMarker ReferenceMarker(const SchViewState& view, int cursorSize, double imageSize) {
    ProbeMarker m;
    m.shown = !view.m_ReferenceNode.empty();
    m.lowerLeft = view.Transform().Map(view.m_referenceLocation);
    // A cursor size of zero means none is known, and the size of the image is used instead.
    m.size = cursorSize ? cursorSize : imageSize;
    return m;
}

ProbeMarker ActiveProbeMarker(const SchViewState& view, int cursorSize, double imageSize) {
    ProbeMarker m;
    m.shown = !view.m_mouseDownNode.empty();
    m.lowerLeft = view.Transform().Map(view.m_xprobeLocation);
    // One point further down the sheet, whichever way the view's y axis points.
    m.lowerLeft.y += view.my < 0 ? -1.0 : 1.0;
    m.size = cursorSize ? cursorSize : imageSize;
    return m;
}

// Writes the voltage from a to b and leaves ground out of it: "V(a,b)" in general, "V(a)" when b
// is ground, "-V(b)" when a is. It returns false with an empty string when the nets are equal or
// both are ground, since the difference is then zero.
bool Vdiff(std::string* out, const char* a, const char* b) {
    out->clear();
    if (!a || !b || std::strcmp(a, b) == 0) return false;
    const bool groundA = IsDatumGround(a), groundB = IsDatumGround(b);
    if (groundA && groundB) return false;
    if (groundA)
        *out = std::string("-V(") + b + ")";
    else if (groundB)
        *out = std::string("V(") + a + ")";
    else
        *out = std::string("V(") + a + "," + b + ")";
    return true;
}

// Names the current at one pin, counted from 1; pin 0 stands for the component as a whole and
// gives "I(name)". isPinCurrent may be null. It becomes true when the pin has a form of its own,
// and false on each fallback to the plain form.
void CurrentName(std::string* out, const sComp* comp, const char* name, uint32_t pin,
                 bool* isPinCurrent) {
    const std::string n = name ? name : "";
    auto plain = [&] {
        *out = "I(" + n + ")";
        if (isPinCurrent) *isPinCurrent = false;
    };
    if (pin == 0) return plain();
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    if (!sym) return plain();
    const char letter = GetSpiceType(comp);
    const char* form = nullptr;  // "%" stands for the name
    switch (letter) {
        case 'J': case 'Z': {
            static const char* const k[] = {"Id(%)", "Ig(%)", "Is(%)"};
            if (pin <= 3) form = k[pin - 1];
            break;
        }
        case 'M': {
            static const char* const k[] = {"Id(%)", "Ig(%)", "Is(%)", "Ib(%)"};
            if (pin <= 4) form = k[pin - 1];
            break;
        }
        case 'O': case 'T': {
            // Ia belongs to pin 1 and Ib to pin 3, the first pins of the two pairs whose voltages
            // ComputePWRexpression uses.
            static const char* const k[] = {"Ia(%)", "Ic(%)", "Ib(%)", "Id(%)"};
            if (pin <= 4) form = k[pin - 1];
            break;
        }
        case 'Q': {
            static const char* const k[] = {"Ic(%)", "Ib(%)", "Ie(%)", "Is(%)"};
            if (pin <= 4) form = k[pin - 1];
            break;
        }
        case 'U': {
            // The third entry is the negated sum of the other two, so the three pin currents add
            // up to zero.
            static const char* const k[] = {"I(%#rlo1)", "-I(%#rhi1)", "(I(%#rhi1)-I(%#rlo1))"};
            if (pin <= 3) form = k[pin - 1];
            break;
        }
        case 'X': case 0:
            // The pin is matched by its spiceOrder, not by its place in the array, and the
            // expression carries the pin's name: "Ix(X1:A)".
            for (uint32_t k = 0; k < sym->nPins; ++k)
                if (sym->pin[k].spiceOrder == pin) {
                    *out = "Ix(" + n + ":" + PinName(sym->pin[k]) + ")";
                    if (isPinCurrent) *isPinCurrent = true;
                    return;
                }
            break;
        default: break;
    }
    // Reached for letters without a table and for pins beyond the end of one.
    if (!form) return plain();
    out->clear();
    // The name is inserted character for character, so a "%" inside it is not expanded again.
    for (const char* f = form; *f; ++f) {
        if (*f == '%')
            *out += n;
        else
            *out += *f;
    }
    if (isPinCurrent) *isPinCurrent = true;
}

// Tells how the unrotated symbol runs from its first pin to its second, with y growing downwards:
// 1 down, 2 up, 3 right, 4 left. It returns 0 for pins that coincide or lie diagonally, and for
// symbols with an unsuitable number of pins.
int SymbolDrawnCase(const sComp* comp, char letter) {
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    if (!sym) return 0;
    // With these letters a four-pin symbol is judged by its first two pins alone.
    const bool fourPin = sym->nPins == 4 && (letter == 'E' || letter == 'G' || letter == 'S');
    if (sym->nPins != 2 && !fourPin) return 0;
    const sPoint a = sym->pin[0].pnt, b = sym->pin[1].pnt;
    int drawn = 0;
    if (a.x == b.x && a.y != b.y)
        drawn = a.y < b.y ? 1 : 2;
    else if (a.y == b.y && a.x != b.x)
        drawn = a.x < b.x ? 3 : 4;
    // The current of S is counted from the second pin to the first, so down and up change places,
    // as do right and left.
    if (fourPin && letter == 'S' && drawn) drawn = drawn == 1 ? 2 : drawn == 2 ? 1 : drawn == 3 ? 4 : 3;
    return drawn;
}

// Gives the direction of positive current as the component lies on the sheet, or 0 when it has
// none. The symbol's own direction is turned by the matrix of the component's orientation.
int CurrentDirection(const sComp* comp) {
    if (!comp) return 0;
    const char letter = GetSpiceType(comp);
    // The zero letter needs its own test, because strchr also finds the terminating zero and would
    // accept it.
    if (!letter || !std::strchr("SEGBCDILRVFHW", letter)) return 0;
    const int drawn = SymbolDrawnCase(comp, letter);
    if (drawn < 1 || drawn > 4) return 0;
    static const char* const kNames[8] = {"R0", "R90", "R180", "R270", "M0", "M90", "M180", "M270"};
    static const int32_t* const kMatrices[8] = {XlationR0, XlationR90, XlationR180, XlationR270,
                                                XlationM0, XlationM90, XlationM180, XlationM270};
    const int32_t* m = nullptr;
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(comp->mirRotStr, kNames[i]) == 0) m = kMatrices[i];
    // An orientation string that is not among the eight names gives no direction.
    if (!m) return 0;
    // From the first pin to the second in the symbol: down, up, right, left (y down).
    static const sPoint kFlow[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    const sPoint f = kFlow[drawn - 1];
    // A 2 by 2 matrix stored by rows. For a symbol drawn downwards, f is (0, 1), so x is m[1] and
    // y is m[3]. Just the signs are used below, with x looked at first.
    const int32_t x = m[0] * f.x + m[1] * f.y, y = m[2] * f.x + m[3] * f.y;
    if (x < 0) return kCurrentLeft;
    if (x > 0) return kCurrentRight;
    return y < 0 ? kCurrentUp : kCurrentDown;
}

namespace {

int DirectionCode(int direction) {
    switch (direction) {
        case kCurrentUp: return kProbeCurrentUp;
        case kCurrentDown: return kProbeCurrentDown;
        case kCurrentLeft: return kProbeCurrentLeft;
        case kCurrentRight: return kProbeCurrentRight;
        // A current without a known direction still gets a probe code, the general one.
        default: return kProbeCurrent;
    }
}

// The elements of a bus name (or arrayed instance) turned into expressions, keeping those
// the data set can plot.
template <class Form>
std::vector<std::string> PlotableElements(CRawSimDataSet* data, const char* name, Form form) {
    char** bits = nullptr;
    int n = 0;
    // The list is allocated by the expansion and has to be released below. The kept strings are
    // separate, so they outlive it.
    ExpandOneNode(name, &bits, &n);
    std::vector<std::string> kept;
    for (int i = 0; i < n; ++i) {
        std::string e = form(bits[i]);
        // A bus that is only partly in the data set is reduced to the elements that are.
        if (!e.empty() && data->IsPlotable(e.c_str())) kept.push_back(std::move(e));
    }
    FreeNodeList(&bits, &n);
    return kept;
}

// One plotable element gives its expression with the code; several give the bus's own name
// with 16 added; none give nothing. (result, code, final: skip the last check)
int FromElements(const std::vector<std::string>& kept, const char* ownName, int code,
                 std::string* expression, bool* final) {
    if (kept.empty()) return kProbeNothing;
    // A single survivor is treated like an ordinary probe and still goes through the caller's last
    // check.
    if (kept.size() == 1) {
        *expression = kept[0];
        return code;
    }
    *expression = ownName;
    *final = true;
    return code + kProbeSeveral;
}

// A net hit can come from something other than a wire. The address must lie inside the wire array
// before the caller casts the object to sWire.
bool IsWire(const sSchematic* sch, const void* object) {
    return sch->nWires && object >= static_cast<const void*>(sch->wire) &&
           object < static_cast<const void*>(sch->wire + sch->nWires);
}

}  // namespace

// The expression is cleared first, so the early returns that find nothing, and the one for the
// reference probe, leave it empty. Whatever is built is tested against the data set at the end,
// except a bus of several elements, whose elements were tested one by one.
int IsXprobeable(const SchViewState& view, const SchProbeSource& source, std::string* expression,
                 sPoint point, uint32_t modifiers) {
    expression->clear();
    CRawSimDataSet* data = source.data;
    const sSchematic* sch = view.m_sch;
    if (!data || !sch) return kProbeNothing;
    int kind = 0;
    void* object = nullptr;
    uint32_t pin = 0;
    const char* text = WhatObjectIsAtThisPosition(sch, point, &kind, nullptr, &object, &pin);
    if (!text) return kProbeNothing;
    const bool modifier = (modifiers & kProbeModifierMask) != 0;
    const bool net = kind == kHitNet || kind == kHitLabel;
    int code = kProbeNothing;
    bool final = false;
    // In noise data a net counts when it is the analysis output or its reference, compared without
    // regard to case. Other nets leave the expression empty and are turned down at the end.
    if (data->IsNoiseAnal()) {
        if (net) {
            const std::string name = source.Net(text);
            if ((data->m_output && cieq(name.c_str(), data->m_output)) ||
                (data->m_outputRef && cieq(name.c_str(), data->m_outputRef)))
                *expression = "V(onoise)";
        } else if (kind == kHitComponent) {
            *expression = "V(" + source.Component(text) + ")";
        }
        code = kProbeVoltage;
    } else if (kind == kHitComponent) {
        const sComp* comp = static_cast<const sComp*>(object);
        // Power is offered for real data. With complex data the modifier is ignored here and the
        // click gives a current.
        if (modifier && !data->IsComplex()) {
            *expression = ComputePWRexpression(source, comp);
            code = kProbePower;
        } else {
            bool isPin = false;
            // Besides returning the text, this sets isPin, so the code has to be chosen after the
            // call.
            auto current = [&](const char* name) {
                std::string e;
                CurrentName(&e, comp, source.Component(name).c_str(), pin, &isPin);
                return e;
            };
            const char* name = GetComponentName(comp);
            if (IsBusName(name)) {
                const std::vector<std::string> kept = PlotableElements(data, name, current);
                // isPin is known once the elements have been expanded. A pin current needs no
                // arrow, so the direction matters for the component as a whole.
                code = isPin ? kProbePinCurrent : DirectionCode(CurrentDirection(comp));
                code = FromElements(kept, name, code, expression, &final);
                if (final || code == kProbeNothing) return code;
            } else {
                *expression = current(name);
                code = isPin ? kProbePinCurrent : DirectionCode(CurrentDirection(comp));
            }
        }
    } else if (net) {
        // Tested before the net itself, because the reference marker sits on a net and would
        // otherwise be probed as a voltage.
        if (HitReferenceProbe(view, point)) return kProbeReference;
        const std::string& reference = view.m_ReferenceNode;
        // The voltage of the reference net against itself is zero, so there is nothing to plot.
        if (!reference.empty() && cieq(text, reference.c_str())) return kProbeNothing;
        // Labels and net objects that are not wires have no wire current; with the modifier held
        // they go on to the voltage branches.
        if (modifier && kind == kHitNet && IsWire(sch, object)) {
            const sWire* w = static_cast<const sWire*>(object);
            *expression = ComputeWireCurrent(source, sch, w);
            // The wire's slope selects the code: equal y is level, equal x is plumb, anything else
            // slanted. A wire of zero length counts as level.
            code = w->pnt[0].y == w->pnt[1].y   ? kProbeWireLevel
                   : w->pnt[0].x == w->pnt[1].x ? kProbeWirePlumb
                                                : kProbeWireSlanted;
        } else if (reference.empty()) {
            // Without a reference, ground has no voltage of its own to show; with one, it gives
            // the negated reference voltage below.
            if (IsDatumGround(text)) return kProbeNothing;
            if (IsBusName(text)) {
                auto voltage = [&](const char* bit) { return "V(" + source.Net(bit) + ")"; };
                const std::vector<std::string> kept = PlotableElements(data, text, voltage);
                code = FromElements(kept, text, kProbeVoltage, expression, &final);
                if (final || code == kProbeNothing) return code;
            } else {
                *expression = "V(" + source.Net(text) + ")";
                code = kProbeVoltage;
            }
        } else {
            // With reference r, net "out" gives "V(out,r)" and ground gives "-V(r)".
            const std::string r = source.Net(reference.c_str());
            *expression = IsDatumGround(text) ? "-V(" + r + ")"
                                              : "V(" + source.Net(text) + "," + r + ")";
            code = kProbeVoltage;
        }
    } else {
        return kProbeNothing;
    }
    // Clearing the text as well keeps the result consistent: a code of nothing comes with an empty
    // expression.
    if (expression->empty() || !data->IsPlotable(expression->c_str())) {
        expression->clear();
        return kProbeNothing;
    }
    return code;
}

int IsXprobeableAtViewPoint(const SchViewState& view, const SchProbeSource& source,
                            std::string* expression, CanvasPoint viewPoint, uint32_t modifiers) {
    // The view point is converted to sheet coordinates, which the hit tests work in.
    return IsXprobeable(view, source, expression, view.InverseMap(viewPoint), modifiers);
}

// Sorts the code into voltage, power or current for the sink. It returns false and sends nothing
// for an empty expression, a missing sink or a code outside these groups. The test for currents is
// a range, so a new code placed between its two ends would count as a current.
bool HandProbeToSink(int code, const std::string& expression, ProbeSink* sink) {
    if (!sink || expression.empty()) return false;
    ProbeTrace trace;
    if (code == kProbeVoltage)
        trace = ProbeTrace::Voltage;
    else if (code == kProbePower)
        trace = ProbeTrace::Power;
    else if (code >= kProbeWireSlanted && code <= kProbePinCurrent)
        trace = ProbeTrace::Current;
    else
        return false;
    sink->Xprobe(expression, trace);
    return true;
}
