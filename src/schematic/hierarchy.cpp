/*
 * Translates names between the sheets of a hierarchy and generates a block symbol from a sheet's
 * labels. SetParentInfo records where a sheet instance sits and pairs each pin of its symbol with
 * a net of the parent sheet. MangleNetName later reads that port table to turn a local net into
 * the parent's net, or prefixes it with the instance path, so the ports must be set first. In the
 * other direction, the block symbol text is built from labels that carry a port type and is then
 * written to a file.
 */
#include "schematic/hierarchy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/buses.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"

namespace {

std::string TrimTrailing(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string TrimLeading(std::string s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

// With mangle "X1" and instance "X2", net "n" becomes "X1:X2:n". Without a mangle, the blank
// placeholder instance name is trimmed away, leaving ":n".
std::string Local(const SheetPlace& place, const char* name) {
    if (!place.mangle.empty()) return place.mangle + ":" + place.instanceName + ":" + name;
    if (!place.instanceName.empty()) return TrimLeading(place.instanceName + ":" + name);
    return name;
}

}  // namespace

// Parents must be set up before their children, because each parent net is resolved through the
// parent's own port table. Without a component symbol or a sheet, only the place's strings are
// updated and existing ports stay.
void SetParentInfo(SheetPlace& place, sSchematic* sch, const char* topPath, const char* topDir,
                   const sComp* comp, const char* mangle, const SheetPlace* parent,
                   const sSchematic* parentSheet, const char* instance) {
    place.topHierarchyDir = topDir ? topDir : "";
    place.topSchematic = topPath ? topPath : "";
    if (instance && *instance)
        place.instanceName = instance;
    else if (comp && *GetComponentName(comp))
        place.instanceName = GetComponentName(comp);
    else
        place.instanceName = " ";
    place.mangle = mangle ? mangle : "";
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    if (!sym || !sch) return;
    place.symbolPath = sym->name;
    if (!sym->nPins) return;
    DestroyPorts(sch);
    sch->port = static_cast<sPort*>(tmalloc(sym->nPins * sizeof(sPort)));
    std::memset(sch->port, 0, sym->nPins * sizeof(sPort));
    sch->nPorts = sym->nPins;
    for (uint32_t p = 0; p < sym->nPins; ++p) {
        sch->port[p].pinName = copy(PinName(sym->pin[p]));
        const char* net = comp->net ? comp->net[p] : nullptr;
        std::string buffer;
        // The result may point into buffer, so it is copied before buffer goes out of scope. An
        // unconnected pin keeps a null parentNet.
        if (net && parent) net = MangleNetName(*parent, parentSheet, net, buffer);
        sch->port[p].parentNet = net ? copy(net) : nullptr;
    }
}

// Yields the same prefix that Local puts before a name: mangle "X1" and instance "X2" give
// "X1:X2".
std::string Mangle(const SheetPlace& place) {
    if (place.instanceName.empty()) return "";
    if (!place.mangle.empty()) return TrimTrailing(place.mangle + ":" + place.instanceName);
    return place.instanceName;
}

std::string MangleComponentName(const SheetPlace& place, const char* name) {
    return Local(place, name ? name : "");
}

// A cheap filter that spares MangleNetName from expanding buses for unrelated ports: first letters
// must agree, the net must contain brackets and the port must be a bus name.
bool MightMatchBusBit(const char* port, const char* net) {
    if (!port || !net || !*port || !*net) return false;
    if (std::tolower(static_cast<unsigned char>(port[0])) != std::tolower(static_cast<unsigned char>(net[0])))
        return false;
    return std::strpbrk(net, "[(<{") && std::strpbrk(net, "])>}") && IsBusName(port);
}

// Returns either net itself or a pointer into buffer, so the result lasts only as long as both
// stay unchanged. Ports are tried before the global test, which means a pin name wins over a
// global net of the same name.
const char* MangleNetName(const SheetPlace& place, const sSchematic* sch, const char* net,
                          std::string& buffer) {
    if (!net) return nullptr;
    // Ground and empty names are the same on each sheet and get no prefix.
    if (!*net || std::strcmp(net, "0") == 0) return net;
    for (uint32_t i = 0; sch && i < sch->nPorts; ++i) {
        const sPort& port = sch->port[i];
        if (!port.pinName) continue;
        const char* parentNet = port.parentNet ? port.parentNet : "";
        if (cieq(net, port.pinName)) {
            // SetParentInfo already mangled this name, so no prefix is added. An unconnected pin
            // yields an empty name.
            buffer = parentNet;
            return buffer.c_str();
        }
        if (!MightMatchBusBit(port.pinName, net)) continue;
        char** parentBits = nullptr;
        int nParent = 0;
        ExpandBusBits(nullptr, parentNet, &parentBits, &nParent);
        // A parent net that does not expand to several bits serves for the whole port bus.
        if (nParent < 2) {
            FreeNodeList(&parentBits, &nParent);
            buffer = parentNet;
            return buffer.c_str();
        }
        char** portBits = nullptr;
        int nPort = 0;
        ExpandBusBits(nullptr, port.pinName, &portBits, &nPort);
        bool found = false;
        // Bits pair by position, up to the shorter bus. With port bits D[0], D[1] and parent bits
        // A[4], A[5], net D[1] matches at k = 1 and becomes A[5].
        for (int k = 0; k < std::min(nParent, nPort); ++k)
            if (cieq(net, portBits[k])) {
                buffer = parentBits[k];
                found = true;
            }
        // Both lists are released before the result is used, which works because buffer holds its
        // own copy. Without a match the search goes on to the next port.
        FreeNodeList(&parentBits, &nParent);
        FreeNodeList(&portBits, &nPort);
        if (found) {
            if (!place.mangle.empty()) buffer = place.mangle + ":" + buffer;
            return buffer.c_str();
        }
    }
    if (IsGlobalNet(net)) return net;
    buffer = Local(place, net);
    return buffer.c_str();
}

// Pins are compared index by index, so a mere reordering counts as a change, while a difference in
// case does not.
bool PortsChanged(const sSchematic* sch, const sSymbol* sym) {
    if (!sch || !sym) return true;
    if (sym->nPins != sch->nPorts) return true;
    for (uint32_t p = 0; p < sym->nPins; ++p)
        if (!sch->port[p].pinName || !cieq(PinName(sym->pin[p]), sch->port[p].pinName)) return true;
    return false;
}

// Entry 0 is the component's name and entry k the pin whose spiceOrder is k. Orders 1 and 3 give
// four entries with entry 2 empty; if two pins share an order, the later one wins.
std::vector<std::string> SubcktPinNameTable(const sComp* comp) {
    std::vector<std::string> table;
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym) return table;
    table.emplace_back(GetComponentName(comp));
    uint32_t highest = 0;
    for (uint32_t p = 0; p < sym->nPins; ++p) highest = std::max(highest, sym->pin[p].spiceOrder);
    highest = std::min<uint32_t>(highest, 1022);  // the table's room
    table.resize(highest + 1);
    for (uint32_t p = 0; p < sym->nPins; ++p) {
        const uint32_t k = sym->pin[p].spiceOrder;
        // Order 0 would overwrite the component name, and orders above the cap have no slot.
        if (k >= 1 && k <= highest) table[k] = PinName(sym->pin[p]);
    }
    return table;
}

// On failure *text is left untouched; on success its old content is replaced.
bool BlockSymbolText(const sSchematic* sch, std::string* text) {
    struct Label {
        std::string name;
        uint32_t port;
    };
    std::vector<Label> labels;
    for (uint32_t i = 0; sch && i < sch->nFlags; ++i) {
        const sFlag& f = sch->flag[i];
        if (!f.port) continue;
        // Labels that differ only in case become one pin, keeping the first spelling and
        // collecting the port bits of all of them.
        auto same = std::find_if(labels.begin(), labels.end(),
                                 [&](const Label& l) { return cieq(l.name.c_str(), f.name); });
        if (same != labels.end())
            same->port |= f.port;
        else
            labels.push_back({f.name, f.port});
    }
    if (labels.empty()) {
        vMessageBox1("None of this sheet's net labels are labeled with a port type of \"Input\", "
                     "\"Output\", or \"Bi-Direct.\"\n\nNo symbol can be created.");
        return false;
    }
    std::vector<Label> left, right;
    // Only labels whose combined bits are exactly 1 go left; one that also carries another bit
    // goes right.
    for (const Label& l : labels) (l.port == 1 ? left : right).push_back(l);
    auto byName = [](const Label& a, const Label& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    };
    std::sort(left.begin(), left.end(), byName);
    std::sort(right.begin(), right.end(), byName);
    auto longest = [](const std::vector<Label>& v) {
        int m = 0;
        for (const Label& l : v) m = std::max(m, int(l.name.size()));
        return m;
    };
    const int L = int(left.size()), R = int(right.size()), N = std::max(L, R);
    // Allows 16 units per character. With longest names of 3 and 4 characters W is 112, so xL =
    // -64, xR = 80 and xC = 8, with both edges on multiples of 16.
    const int W = 16 * (longest(left) + longest(right));
    const int xL = -16 * ((W + 32) / 32);
    const int xR = xL + W + 32;
    const int xC = xL + (W + 32) / 2;
    char line[512];
    std::snprintf(line, sizeof line,
                  "Version 4\nSymbolType BLOCK\nRECTANGLE Normal %d %d %d %d\nWINDOW 0 %d %d Bottom 2\n",
                  xL, -16 * N - 8, xR, 16 * N + 8, xC, -16 * N - 8);
    *text = line;
    if (VRK511) {
        std::snprintf(line, sizeof line, "WINDOW 1 %d %d Top 2\n", xC, 16 * N + 8);
        *text += line;
    }
    // Pins are 32 apart and centred on y = 0 on either side. With L = 3 and R = 1, the left pins
    // sit at -32, 0 and 32 and the right one at 0.
    int y = 16 - 16 * N + 16 * (N - L);
    for (int i = 0; i < L; ++i, y += 32) {
        std::snprintf(line, sizeof line, "PIN %d %d LEFT 8\nPINATTR PinName ", xL, y);
        *text += line + left[i].name;
        std::snprintf(line, sizeof line, "\nPINATTR SpiceOrder %d\n", i + 1);
        *text += line;
    }
    y = 16 - 16 * N + 16 * (N - R);
    for (int j = 0; j < R; ++j, y += 32) {
        std::snprintf(line, sizeof line, "PIN %d %d RIGHT 8\nPINATTR PinName ", xR, y);
        *text += line + right[j].name;
        // Right-hand numbering continues after the left side, giving each pin a distinct
        // SpiceOrder from 1 to L + R.
        std::snprintf(line, sizeof line, "\nPINATTR SpiceOrder %d\n", L + j + 1);
        *text += line;
    }
    return true;
}

bool WriteBlockSymbol(const sSchematic* sch, const char* path) {
    std::string text;
    // The text is built before opening, so a sheet without port labels neither creates nor
    // truncates a file.
    if (!BlockSymbolText(sch, &text)) return false;
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) {
        vMessageBox1("ERROR: Could not create new file for symbol.");
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so the file is closed even after a short write; its
    // result counts because buffered data may fail only when flushed.
    if (std::fclose(f) != 0 || !ok) {
        vMessageBox1("ERROR: Could not create new file for symbol.");
        return false;
    }
    return true;
}
