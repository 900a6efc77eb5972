/*
 * Builds the power expression of a component by choosing, from its SPICE letter, which pin
 * voltages are multiplied by which currents. Net and component names first pass through the probe
 * source, so they match the names in the data set. PowerSum collects the terms and drops those
 * whose two nets give no voltage. An empty string means there is nothing to plot.
 */
#include "editors/schpower.h"

#include <cstring>
#include <vector>

#include "schematic/attributes.h"
#include "schematic/netinfo.h"
#include "schematic/netlist.h"

namespace {

// The terms of the sum: "voltage*current", joined by "+".
struct PowerSum {
    // While this is empty no term has been added, so the next one goes in without a "+".
    std::string text;
    // A term "V*I(...)" with the voltage from a to b; left out when that voltage is nothing.
    void Add(const std::string& a, const std::string& b, const std::string& current,
             bool minusJoins = false) {
        std::string v;
        if (!Vdiff(&v, a.c_str(), b.c_str())) return;
        const std::string term = v + "*" + current;
        // With minusJoins, a term that starts with "-" is its own operator, which avoids "+-" in
        // the text.
        if (!text.empty() && !(minusJoins && term[0] == '-')) text += "+";
        text += term;
    }
};

}  // namespace

std::string ComputePWRexpression(const SchProbeSource& source, const sComp* comp) {
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    if (!sym) return "";
    const uint32_t pins = sym->nPins;
    // The hierarchical net of each pin; an empty entry when the pin has none.
    std::vector<std::string> n(pins);
    std::vector<bool> present(pins, false);
    for (uint32_t k = 0; k < pins; ++k) {
        const char* net = comp->net ? comp->net[k] : nullptr;
        if (net && *net) {
            n[k] = source.Net(net);
            present[k] = true;
        }
    }
    // True when the first `count` pins exist and each has a net; further pins do not matter.
    auto have = [&](uint32_t count) {
        if (pins < count) return false;
        for (uint32_t k = 0; k < count; ++k)
            if (!present[k]) return false;
        return true;
    };
    const std::string x = source.Component(GetComponentName(comp));
    auto named = [&](const char* form) { return std::string(form) + "(" + x + ")"; };
    PowerSum sum;
    char letter = GetSpiceType(comp);
    // Without four connected pins these are summed pin by pin like a subcircuit. The O and T case
    // below can therefore index four nets without a test of its own.
    if ((letter == 'O' || letter == 'T') && !have(4)) letter = 'X';
    switch (letter) {
        case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I':
        case 'L': case 'R': case 'V': case 'W':
            if (have(2)) sum.Add(n[0], n[1], named("I"));
            break;
        case 'S':
            // The voltage is taken from the second pin to the first, the same reversal that
            // SymbolDrawnCase makes for this letter.
            if (have(2)) sum.Add(n[1], n[0], named("I"));
            break;
        case 'J': case 'Z':
            // The third pin is the reference. Its voltage against itself is zero, so its current
            // needs no term.
            if (have(3)) {
                sum.Add(n[0], n[2], named("Id"));
                sum.Add(n[1], n[2], named("Ig"));
            }
            break;
        case 'M': case 'Q':
            if (have(3)) {
                const bool mos = letter == 'M';
                // A missing fourth pin takes the reference net, so Vdiff sees two equal names and
                // the term is dropped.
                const std::string& fourth = pins >= 4 && present[3] ? n[3] : n[2];
                sum.Add(n[0], n[2], named(mos ? "Id" : "Ic"));
                sum.Add(n[1], n[2], named(mos ? "Ig" : "Ib"));
                sum.Add(fourth, n[2], named(mos ? "Ib" : "Is"));
            }
            break;
        case 'O': case 'T':
            sum.Add(n[0], n[1], named("Ia"));
            sum.Add(n[2], n[3], named("Ib"));
            break;
        case 'U':
            // With nets a, b and ground on U1 this gives "V(a)*I(U1#rlo1)-V(b)*I(U1#rhi1)": the
            // second voltage comes out as "-V(b)" and joins without a plus.
            if (pins == 3 && have(3)) {
                sum.Add(n[0], n[2], "I(" + x + "#rlo1)");
                sum.Add(n[2], n[1], "I(" + x + "#rhi1)", true);
            }
            break;
        case 'X': case 0:
            // Each voltage is against ground here, so a grounded pin adds no power and is skipped.
            // The unconnected test uses the local net name, the ground test the hierarchical one.
            // Two pins give, for example, "V(in)*Ix(X1:A)+V(out)*Ix(X1:B)".
            for (uint32_t k = 0; k < pins; ++k) {
                const char* local = comp->net ? comp->net[k] : nullptr;
                if (!present[k] || IsDatumGround(n[k].c_str()) || IsUnconnectedPinNode(local))
                    continue;
                if (!sum.text.empty()) sum.text += "+";
                sum.text += "V(" + n[k] + ")*Ix(" + x + ":" + PinName(sym->pin[k]) + ")";
            }
            break;
        default: break;
    }
    return sum.text;
}
