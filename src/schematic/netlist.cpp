#include "schematic/netlist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/attrexpr.h"
#include "schematic/buses.h"
#include "schematic/connectivity.h"
#include "schematic/helpers.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

namespace {

std::vector<std::string> dynamicLibs;

std::string Attr(const sComp* c, int32_t id) { return GetComponentAttributeValue(c, id); }
bool Present(const std::string& v) { return IsValidAttributeValue(v.c_str()); }


void AppendAttribute(FILE* out, const sComp* c, int32_t id) {
    const std::string v = Attr(c, id);
    if (Present(v)) std::fprintf(out, " %s", v.c_str());
}

void AppendFive(FILE* out, const sComp* c) {
    for (int32_t id : {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2})
        AppendAttribute(out, c, id);
}

void AddUnique(int** list, int* count, int symIdx) {
    for (int i = 0; i < *count; ++i)
        if (cieq(Symbol[(*list)[i]].name, Symbol[symIdx].name)) return;
    *list = static_cast<int*>(trealloc(*list, size_t(*count + 1) * sizeof(int)));
    (*list)[(*count)++] = symIdx;
}

struct Bits {
    char** list = nullptr;
    int count = 0;
    ~Bits() { FreeNodeList(&list, &count); }
};

// One sheet level's netlisting state.
struct Level {
    FILE* out;
    sSchematic* sch;
    int dummy = 1;

    void Dummy(const char* format) { std::fprintf(out, format, dummy++); }

    // The plain node rule for one pin net and instance index.
    void Plain(const char* net, int index) {
        const std::string name = NetGndNameFilter(sch, net);
        if (IsBusName(name.c_str())) {
            Bits b;
            ExpandBusBits(sch, name.c_str(), &b.list, &b.count);
            if (index < b.count)
                std::fprintf(out, " %s", b.list[index]);
            else
                Dummy(" NC_%02d");
            return;
        }
        std::fprintf(out, " %s", name.c_str());
    }
};

bool MissingNet(const sComp* c, int n) {
    if (!c->net) return true;
    for (int i = 0; i < n; ++i)
        if (!c->net[i]) return true;
    return false;
}

}  // namespace

// ---- Small text helpers ---------------------------------------------------------------------

const char* StripCurlies(const char* text) {
    static std::string buffer;
    if (!text) {
        buffer.clear();
        buffer.shrink_to_fit();
        return nullptr;
    }
    if (text[0] == '{') {
        const char* close = ClosingBrace2(text);
        if (close && !close[1]) {
            buffer.assign(text + 1, close);
            return buffer.c_str();
        }
    }
    buffer = text;
    return buffer.c_str();
}

bool NeedParenthesis(const char* text) {
    return text && std::strpbrk(text, "+-*/ %^&()[]{}<>=") != nullptr;
}

const char* ParenthesizeIfRequired(const char* text) {
    static std::string buffer;
    if (!text) {
        buffer.clear();
        buffer.shrink_to_fit();
        return nullptr;
    }
    buffer = NeedParenthesis(text) ? "(" + std::string(text) + ")" : std::string(text);
    return buffer.c_str();
}

void RemoveCurlies(char* text) {
    if (!text) return;
    char* d = text;
    for (const char* s = text; *s; ++s)
        if (*s != '{' && *s != '}') *d++ = *s;
    *d = 0;
}

const char* DollarBraceStrip(const char* text) {
    static std::string buffer;
    if (!text) {
        buffer.clear();
        return nullptr;
    }
    const size_t n = std::strlen(text);
    if (n >= 3 && text[0] == '$' && text[1] == '[' && text[n - 1] == ']')
        buffer.assign(text + 2, text + n - 1);
    else
        buffer = text;
    return buffer.c_str();
}

void PrintScaledAttribute(FILE* out, const char* key, const char* value, const char* unit) {
    if (!IsValidAttributeValue(value)) return;
    if (!key) {
        std::fprintf(out, " %s", value);
        return;
    }
    if (!unit) unit = "";
    std::string s;
    if (value[0] == '(') {
        s = *unit ? std::string(key) + "={(" + value + ")*1" + unit + "}" : std::string(key) + "=" + value;
    } else if (value[0] == '{') {
        if (!*unit || stristr(value, "1E-6") || stristr(value, "1E-12")) {
            s = std::string(key) + "=" + value;
        } else {
            const std::string inner = ParenthesizeIfRequired(StripCurlies(value));
            s = std::string(key) + "={" + inner + (std::strcmp(unit, "u") == 0 ? "*1E-6}" : std::string("*1") + unit + "}");
        }
    } else {
        s = std::string(key) + "=" + value + unit;
    }
    std::fprintf(out, " %s", s.c_str());
}

void PrintOneLine(FILE* out, const char* text) {
    if (!text || !*text) return;
    const char* end = text;
    while (*end && *end != '\n' && *end != '\r') ++end;
    std::fwrite(text, 1, size_t(end - text), out);
    std::fputc('\n', out);
}

bool IncludedCmdAllLevels(const char* line) {
    if (!line) return false;
    while (*line == ' ' || *line == '\t') ++line;
    if (!*line) return false;
    if (*line == '*' || *line == ',' || *line == ';') return false;
    if (*line != '.') return true;
    if (line[1] == '.') return false;
    for (const char* k : {".func", ".par", ".glo", ".ic", ".inc", ".lib", ".model", ".node",
                          ".subckt", ".ends"})
        if (ciprefix(k, line)) return true;
    return false;
}

bool IsUnconnectedPinNode(const char* name) {
    if (!name) return true;
    if (!ciprefix("NC_", name) || !name[3]) return false;
    for (const char* p = name + 3; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

bool CompIsShortedOut(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!comp || !comp->net || !sym || sym->nPins < 2) return true;
    const char* first = comp->net[0];
    if (!first) return true;
    for (uint32_t p = 1; p < sym->nPins; ++p)
        if (comp->net[p] && !cieq(comp->net[p], first)) return false;
    return true;
}

const char* NetConnectedtoPort(const sComp* comp, const char* pinName) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym || !comp->net || !pinName) return nullptr;
    for (uint32_t p = 0; p < sym->nPins; ++p)
        if (cieq(sym->pin[p].name, pinName)) return comp->net[p];
    return nullptr;
}

sPoint PinCenterOfMass(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym || !sym->nPins) return {0, 0};
    int64_t x = 0, y = 0;
    for (uint32_t p = 0; p < sym->nPins; ++p) {
        x += PinLocation(comp, &sym->pin[p]).x;
        y += PinLocation(comp, &sym->pin[p]).y;
    }
    return {int32_t(x / int64_t(sym->nPins)), int32_t(y / int64_t(sym->nPins))};
}

bool LVSremove(const sComp* comp) {
    if (!LVS) return false;
    const char* v = GetAttributeStringByID(comp, ATTR_LVS_REMOVE);
    return v && (v[0] == 'y' || v[0] == 'Y');
}

bool LVSlevel(const sComp* comp) {
    if (!LVS) return false;
    const char* v = GetAttributeStringByID(comp, ATTR_LVS_LEVEL);
    if (!v || !*v) return false;
    const char c = char(std::toupper(static_cast<unsigned char>(v[0])));
    return c != 'N' && c != '0';
}

const char* NetlistName(const sComp* comp) {
    static char buffer[256];
    const char* name = GetComponentName(comp);
    if (std::strlen(name) > 250) return name;
    const char t = GetSpiceType(comp);
    if (!t || t == 'X')
        std::snprintf(buffer, sizeof buffer, "X%s", name);
    else if (std::toupper(static_cast<unsigned char>(name[0])) == t)
        std::snprintf(buffer, sizeof buffer, "%s", name);
    else if (LVS)
        std::snprintf(buffer, sizeof buffer, "%c%s", t, name);
    else
        std::snprintf(buffer, sizeof buffer, "%c\xA7%s", t, name);
    return buffer;
}

void AddDynamicLib(const char* path) {
    if (path) dynamicLibs.emplace_back(path);
}
void DestroyDynamicLinkLibs() {
    dynamicLibs.clear();
    dynamicLibs.shrink_to_fit();
}
void NetlistDynamicLinkLibs(FILE* out) {
    std::vector<const char*> v;
    for (const auto& s : dynamicLibs) v.push_back(s.c_str());
    std::sort(v.begin(), v.end(), [](const char* a, const char* b) { return astricmp(&a, &b) < 0; });
    for (size_t i = 0; i < v.size(); ++i)
        if (i == 0 || !cieq(v[i], v[i - 1])) std::fprintf(out, ".lib %s\n", v[i]);
}

// ---- Element lines --------------------------------------------------------------------------

int NetlistComponents(const char* refPath, FILE* out, sSchematic* sch, bool exteriorTest,
                      bool* diodesUsed, bool* mosfetsUsed, bool* bjtsUsed, bool* jfetsUsed,
                      int** blocks, int* nBlocks, int** incNetlists, int* nIncNetlists,
                      bool topLevel, const char*, const char*) {
    (void)incNetlists;
    (void)nIncNetlists;
    if (!sch) return 3;
    // Duplicate instance names.
    {
        std::vector<std::string> names;
        names.reserve(sch->nComps);
        for (uint32_t i = 0; i < sch->nComps; ++i) names.emplace_back(GetComponentName(&sch->comp[i]));
        std::vector<const char*> ptrs;
        for (const auto& n : names) ptrs.push_back(n.c_str());
        std::sort(ptrs.begin(), ptrs.end(), [](const char* a, const char* b) { return astricmp(&a, &b) < 0; });
        for (size_t i = 1; i < ptrs.size(); ++i)
            if (cieq(ptrs[i], ptrs[i - 1])) {
                if (sch->path)
                    vMessageBox("Netlist error: Duplicated Instance Name, \"%s\" in %s", ptrs[i], sch->path);
                else
                    vMessageBox("Netlist error: Duplicated Instance Name, \"%s\"", ptrs[i]);
                return 3;
            }
    }
    if (const char* overlap = OverlappingComponents(sch)) {
        if (sch->path)
            vMessageBox("%s: \nDuplicate overlapping components found: %s\n\nYou might want to fix that.",
                        sch->path, overlap);
        else
            vMessageBox("Duplicate overlapping components found: %s\n\nYou might want to fix that.", overlap);
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (InBusNetList(sch, sch->flag[i].name) && !IsBusName(sch->flag[i].name)) {
            vMessageBox("Netlist error:  Net label, %s, needs to be a BUS", sch->flag[i].name);
            return 3;
        }
    Level L{out, sch};
    for (uint32_t ci = 0; ci < sch->nComps; ++ci) {
        sComp* c = &sch->comp[ci];
        if (LVS && IsNativeCorvena(c)) {
            vMessageBox("LVS Netlist Error:  Native Corvena symbols don't have an LVS equivalent.\n\n"
                        "A symbol is considered native to Corvena instead of KXRsim if it is in or under "
                        "Corvena's local \nsymbol directory: \"%s\"",
                        VRKsymbolPath);
            return 3;
        }
        c->nPwrLegs = 0;
        const sSymbol* sym = c->symIdx >= 0 ? ComponentSymbol(c) : nullptr;
        if (!sym) continue;
        EvaluateDerivedAttributes(c);
        if (exteriorTest && cieq(Attr(c, ATTR_DEFSUBSTRATE).c_str(), "exterior")) continue;
        if (!sym->nPins || SymbolIsAJumper(c)) continue;
        char t = GetSpiceType(c);
        const std::string n = NetlistName(c);
        Bits copies;
        if (IsBusName(n.c_str()))
            ExpandOneNode(n.c_str(), &copies.list, &copies.count);
        else
            AddNodeToList(n.c_str(), &copies.list, &copies.count);
        const bool arrayed = IsBusName(n.c_str());
        if (t == 'D') *diodesUsed = true;
        if (t == 'M') *mosfetsUsed = true;
        if (t == 'Q') *bjtsUsed = true;
        if (t == 'J') *jfetsUsed = true;
        const int np = int(sym->nPins);
        for (int copyIndex = 0; copyIndex < copies.count; ++copyIndex) {
            const char* name = copies.list[copyIndex];
            if (LVS && (t == 'A' || t == 'V' || t == 'I' || t == 'T') && !LVSremove(c)) {
                const char* what = t == 'A' ? "%s: A- devices are not allowed in LVS netlists."
                                   : t == 'V' ? "%s: Voltage sources are not allowed in LVS netlists."
                                   : t == 'I' ? "%s: Current sources are not allowed in LVS netlists."
                                              : "%s: Transmission devices are not allowed in LVS netlists.";
                vMessageBox(what, n.c_str());
                return 3;
            }
            if (LVSremove(c)) std::fputc('*', out);
            if (t == 'C' && LVSlevel(c)) std::fputc('X', out);
            std::fputs(name, out);
            switch (t) {
            case 'R': case 'L': case 'C': case 'D': case 'V': case 'I': {
                if (np < 2 || MissingNet(c, 2)) {
                    const char* what = t == 'R' ? "%s: Missing resistor Nodes"
                                       : t == 'L' ? "%s: Missing Inductor Nodes"
                                       : t == 'C' ? "%s: Missing capacitor Nodes"
                                       : t == 'D' ? "%s: Missing diode Nodes"
                                       : t == 'V' ? "%s: Missing Voltage source Nodes"
                                                  : "%s: Missing current source Nodes";
                    vMessageBox(what, n.c_str());
                    return 3;
                }
                L.Plain(c->net[0], copyIndex);
                L.Plain(c->net[1], copyIndex);
                AppendFive(out, c);
                break;
            }
            case 'J': {
                if (np < 3 || MissingNet(c, 3)) {
                    vMessageBox("%s: Missing JFET Nodes", n.c_str());
                    return 3;
                }
                for (int k = 0; k < 3; ++k) L.Plain(c->net[k], copyIndex);
                AppendFive(out, c);
                break;
            }
            case 'Q': {
                if (np < 3 || MissingNet(c, 3)) {
                    vMessageBox("%s: Missing transistor Nodes", n.c_str());
                    return 3;
                }
                for (int k = 0; k < 3; ++k) L.Plain(c->net[k], copyIndex);
                std::string sub = np == 4 && c->net[3] ? NetGndNameFilter(sch, c->net[3]) : "0";
                if (IsBusName(sub.c_str())) {
                    Bits b;
                    ExpandBusBits(sch, sub.c_str(), &b.list, &b.count);
                    if (copyIndex < b.count) sub = b.list[copyIndex];
                    else {
                        L.Dummy(" [NC_%02d]");
                        sub.clear();
                    }
                }
                if (!sub.empty()) {
                    const bool digits = IsAllNumeric(sub.c_str());
                    std::fprintf(out, digits ? " %s" : " [%s]", sub.c_str());
                }
                AppendFive(out, c);
                break;
            }
            case 'M': {
                const int nodes = std::max(np, 4);
                for (int k = 0; k < nodes; ++k) {
                    const char* net = k < np && c->net ? c->net[k] : nullptr;
                    if (k == 3 && np <= 3) {
                        const std::string ds = Attr(c, ATTR_DEFSUBSTRATE);
                        if (!ds.empty() && !cieq(ds.c_str(), "exterior")) {
                            std::fprintf(out, " %s", ds.c_str());
                            continue;
                        }
                        net = np >= 3 && c->net ? c->net[2] : nullptr;
                    }
                    L.Plain(net, copyIndex);
                }
                AppendFive(out, c);
                break;
            }
            case 'A': {
                const char* last = c->net ? c->net[np - 1] : nullptr;
                const std::string common =
                    NetGndNameFilter(sch, !last || IsUnconnectedPinNode(last) ? "0" : last);
                uint32_t k = 1;
                for (int p = 0; p < np; ++p) {
                    for (; k < sym->pin[p].spiceOrder; ++k) {
                        std::fprintf(out, " %s", common.c_str());
                        ++L.dummy;
                    }
                    const char* net = c->net ? c->net[p] : nullptr;
                    if (!net || IsUnconnectedPinNode(net))
                        std::fprintf(out, " %s", common.c_str());
                    else
                        L.Plain(net, copyIndex);
                    ++k;
                }
                AppendFive(out, c);
                break;
            }
            case 'X':
            case 0: {
                uint32_t k = 1;
                for (int p = 0; p < np; ++p) {
                    const char* pinName = sym->pin[p].name;
                    const bool P = IsBusName(pinName);
                    for (; k < sym->pin[p].spiceOrder; ++k) {
                        const int times = P ? NexpandedBusBits(pinName) : 1;
                        for (int r = 0; r < times; ++r) L.Dummy(" MP_%02d");
                    }
                    ++k;
                    const char* net = c->net ? c->net[p] : nullptr;
                    const bool N = IsBusName(net);
                    if (P && N) {
                        Bits nb;
                        ExpandBusBits(sch, net, &nb.list, &nb.count);
                        const int m = NexpandedBusBits(pinName);
                        for (int j = 0; j < m; ++j) {
                            if (j < nb.count) {
                                const char* bit = nb.list[(copyIndex * m + j) % nb.count];
                                const char* best = BestConnectedNetName(sch, bit);
                                std::fprintf(out, " %s", best ? best : bit);
                            } else {
                                L.Dummy(" NC_%02d");
                            }
                        }
                    } else if (P) {
                        const std::string filtered = NetGndNameFilter(sch, net);
                        if (net && InBusNetList(sch, net)) {
                            Bits pb;
                            ExpandBusBits(sch, pinName, &pb.list, &pb.count);
                            for (int j = 0; j < pb.count; ++j) {
                                const char* br = std::strrchr(pb.list[j], '[');
                                std::string bit = std::string(net) + (br ? br : "");
                                std::fprintf(out, " %s", NetGndNameFilter(sch, bit.c_str()));
                            }
                        } else {
                            const int m = NexpandedBusBits(pinName);
                            for (int j = 0; j < m; ++j)
                                std::fprintf(out, " %s", net ? filtered.c_str() : NetGndNameFilter(sch, nullptr));
                        }
                    } else if (N) {
                        if (!arrayed) {
                            vMessageBox("A bus, %s, is connected to single conductor pin %s(%s)", net,
                                        n.c_str(), pinName);
                            return 3;
                        }
                        Bits nb;
                        ExpandBusBits(sch, net, &nb.list, &nb.count);
                        if (copyIndex < nb.count)
                            std::fprintf(out, " %s", t == 0 ? NetGndNameFilter(sch, nb.list[copyIndex])
                                                           : nb.list[copyIndex]);
                        else
                            L.Dummy(" NC_%02d");
                    } else if (!net) {
                        L.Dummy(" NC_%02d");
                    } else if (t == 'X' && IsDatumGround(net)) {
                        std::fputs(LVS ? " GND" : " 0", out);
                    } else if (InBusNetList(sch, net)) {
                        vMessageBox("A bus, %s, is connected to single conductor pin %s(%s)", net,
                                    n.c_str(), pinName);
                        return 3;
                    } else {
                        std::fprintf(out, " %s", NetGndNameFilter(sch, net));
                    }
                }
                if (t == 'X') {
                    if (IsDynamicallyLinkedComponent(c)) {
                        std::fprintf(out, " %s", Attr(c, ATTR_VALUE2).c_str());
                        const std::string model = Attr(c, ATTR_SPICEMODEL);
                        if (!model.empty()) AddDynamicLib(model.c_str());
                    } else {
                        const std::string mf = Attr(c, ATTR_MODEL_FILE);
                        if (!mf.empty()) AddDynamicLib(mf.c_str());
                        AppendFive(out, c);
                    }
                } else {
                    if (copyIndex == 0) AddUnique(blocks, nBlocks, c->symIdx);
                    std::fprintf(out, " %s", BaseSymbolName(sym->name));
                    std::string params;
                    for (int32_t id : {ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2}) {
                        const std::string v = Attr(c, id);
                        if (!Present(v)) continue;
                        if (!params.empty()) params += ' ';
                        params += v;
                    }
                    if (!params.empty()) std::fprintf(out, " params: %s", params.c_str());
                }
                break;
            }
            default: {
                uint32_t k = 1;
                for (int p = 0; p < np; ++p) {
                    for (; k < sym->pin[p].spiceOrder; ++k) L.Dummy(" p%03d");
                    ++k;
                    const char* net = c->net ? c->net[p] : nullptr;
                    if (!net)
                        L.Dummy(" u%03d");
                    else
                        L.Plain(net, copyIndex);
                }
                AppendFive(out, c);
                break;
            }
            }
            std::fputc('\n', out);
        }
    }
    if (!topLevel) {
        for (uint32_t i = 0; i < sch->nTexts; ++i) {
            const sText& tx = sch->text[i];
            if (!tx.kind || !tx.text || !*tx.text) continue;
            for (const char* line = tx.text; *line; line = NextLine(line)) {
                if (*line == '\n' || *line == '\r') continue;
                if (IncludedCmdAllLevels(line) && !(line[0] == '.' && line[1] == '.') &&
                    *line != '*' && *line != ',' && *line != ';')
                    PrintOneLine(out, line);
            }
        }
    }
    (void)refPath;
    return 0;
}

// ---- The whole netlist ----------------------------------------------------------------------

int AnalysisCommand(const char* line) {
    if (!line) return 0;
    while (*line == ' ' || *line == '\t' || *line == '\v' || *line == '\f') ++line;
    if (*line == '.') {
        ++line;
        if (*line == '.') ++line;
    } else if (*line == ',') {
        ++line;
    } else {
        return 0;
    }
    const char* word = GetFieldSemicolon(&line);
    static const char* const names[] = {"ac", "dc", "noise", "op", "tran", "tf"};
    for (int i = 0; i < 6; ++i)
        if (cieq(word, names[i])) return i + 1;
    return 0;
}

char** FindAllAnalysisCmds(const sSchematic* sch) {
    if (!sch) return nullptr;
    std::vector<char*> all;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& tx = sch->text[i];
        if (!tx.kind || !tx.text) continue;
        for (char* line = tx.text; *line; line = NextLine(line)) {
            if (*line == '\n' || *line == '\r') continue;
            if (AnalysisCommand(line)) all.push_back(line);
        }
    }
    if (all.empty()) return nullptr;
    std::vector<char*> chosen;
    for (char* l : all)
        if (AnalysisCommand(l) != 4) chosen.push_back(l);
    if (chosen.empty()) chosen.push_back(all[0]);
    auto** list = static_cast<char**>(tmalloc((chosen.size() + 1) * sizeof(char*)));
    for (size_t i = 0; i < chosen.size(); ++i) list[i] = chosen[i];
    list[chosen.size()] = nullptr;
    return list;
}

void CheckIfPortIsUsed(const sSchematic* sch, bool* shorted, DString* messages,
                       const char* portName) {
    if (!sch || !portName || !*portName) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        const sSymbol* sym = ComponentSymbol(&c);
        if (!sym || !c.net) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p) {
            const char* net = c.net[p];
            if (!net) continue;
            if (cieq(net, portName)) return;
            if (IsBusName(net)) {
                Bits b;
                ExpandBusBits(sch, net, &b.list, &b.count);
                for (int k = 0; k < b.count; ++k)
                    if (cieq(b.list[k], portName)) return;
            }
        }
    }
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].net && cieq(sch->wire[i].net, portName)) return;
    for (uint32_t f = 0; f < sch->nFlags; ++f) {
        if (!cieq(sch->flag[f].name, portName)) continue;
        const char* net = nullptr;
        for (uint32_t w = 0; w < sch->nWires; ++w) {
            const sWire& wire = sch->wire[w];
            for (const sPoint& p : wire.pnt)
                if (p.x == sch->flag[f].pnt.x && p.y == sch->flag[f].pnt.y) net = wire.net;
        }
        if (net) {
            *shorted = true;
            messages->Cat("\n   Port ");
            messages->Cat(portName);
            messages->Cat(" is shorted to ");
            messages->Cat(net);
            return;
        }
        break;
    }
    messages->Cat("\n   Unused port: ");
    messages->Cat(portName);
}

namespace {

void SetPorts(sSchematic* sch, const sSymbol* sym) {
    for (uint32_t i = 0; i < sch->nPorts; ++i) {
        std::free(sch->port[i].pinName);
        std::free(sch->port[i].parentNet);
    }
    std::free(sch->port);
    sch->port = nullptr;
    sch->nPorts = 0;
    if (!sym->nPins) return;
    sch->port = static_cast<sPort*>(tmalloc(sym->nPins * sizeof(sPort)));
    std::memset(sch->port, 0, sym->nPins * sizeof(sPort));
    for (uint32_t p = 0; p < sym->nPins; ++p) sch->port[p].pinName = copy(sym->pin[p].name);
    sch->nPorts = sym->nPins;
}

void WriteDefaultLib(FILE* out, const char* file) {
    if (!m_CmpDir[0]) return;
    const std::string path = JoinPath(m_CmpDir, file, "");
    if (FileExists(path.c_str())) std::fprintf(out, ".lib %s\n", path.c_str());
}

// Exterior-substrate inductors of a K line, in subcircuit mode.
bool CouplesExterior(const sSchematic* sch, const char* line) {
    std::string one(line);
    const size_t e = one.find_first_of("\r\n");
    if (e != std::string::npos) one.erase(e);
    const char* cursor = one.c_str();
    GetField(&cursor);
    for (;;) {
        const std::string f = GetField(&cursor);
        if (f.empty() || (f[0] != 'L' && f[0] != 'l')) return false;
        for (uint32_t i = 0; i < sch->nComps; ++i)
            if (cieq(GetComponentName(&sch->comp[i]), f.c_str()) &&
                cieq(GetComponentAttributeValue(&sch->comp[i], ATTR_DEFSUBSTRATE), "exterior"))
                return true;
    }
}

}  // namespace

int WriteSpiceNetlist(const char* refPath, FILE* out, sSchematic* sch) {
    if (!sch || !out) return 3;
    DestroyDynamicLinkLibs();
    ResetUnconnectedPinCounter();
    bool diodes = false, mosfets = false, bjts = false, jfets = false;
    int* blocks = nullptr;
    int nBlocks = 0;
    int* incs = nullptr;
    int nIncs = 0;
    struct Release {
        int** a;
        int** b;
        ~Release() {
            std::free(*a);
            std::free(*b);
        }
    } release{&blocks, &incs};

    std::string subcktName;
    const sText* subcktText = nullptr;
    bool hasEnd = false;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& tx = sch->text[i];
        if (!tx.kind || !tx.text) continue;
        if (ciprefix(".subckt", tx.text)) {
            const char* cursor = tx.text + 7;
            subcktName = GetField(&cursor);
            subcktText = &tx;
        } else if (ciprefix(".ends", tx.text)) {
            hasEnd = true;
        }
    }
    if (hasEnd) subcktName.clear();
    const bool subcktMode = !subcktName.empty();

    if (!LVS) {
        if (sch->path)
            std::fprintf(out, "* %s\n", sch->path);
        else
            std::fputs("*\n", out);
    }
    if (subcktMode) std::fprintf(out, "%s\n", subcktText->text);

    VRKgrandUpdate(sch, false);
    int r = NetlistComponents(refPath, out, sch, subcktMode, &diodes, &mosfets, &bjts, &jfets,
                              &blocks, &nBlocks, &incs, &nIncs, true, "", "");
    if (r) return r;

    if (nBlocks) {
        std::fputs("\n* block symbol definitions\n", out);
        std::vector<std::string> missingSheets;
        for (int b = 0; b < nBlocks; ++b) {
            const std::string name = BaseSymbolName(Symbol[blocks[b]].name);
            const char* found = HierarchicallyResolveSchematicPath(name.c_str(), refPath);
            if (!found || !*found) {
                bool listed = false;
                for (const auto& m : missingSheets) listed |= cieq(m.c_str(), name.c_str());
                if (!listed) missingSheets.push_back(name);
                std::fprintf(out, "\n>>> ERROR: Couldn't find schematic for symbol: %s\n\n", name.c_str());
                std::fflush(out);
                if (netlistonly) std::exit(-1);
                continue;
            }
            const std::string path = found;
            bool missing = false;
            sSchematic* sub = path.size() >= 4 && cieq(path.c_str() + path.size() - 4, ".sch")
                                  ? LoadBinaryVRKschematic(refPath, path.c_str(), &missing, false)
                                  : LoadSchematic(refPath, path.c_str(), &missing, false);
            if (!sub) return 3;
            const sSymbol blockSym = Symbol[blocks[b]];  // the table may grow while loading
            SetPorts(sub, &blockSym);
            VRKgrandUpdate(sub, false);
            std::fprintf(out, LVS ? ".SUBCKT %s" : ".subckt %s", name.c_str());
            DString messages;
            bool shorted = false;
            for (uint32_t p = 0; p < blockSym.nPins; ++p) {
                const char* pin = blockSym.pin[p].name;
                if (IsBusName(pin)) {
                    Bits bits;
                    ExpandBusBits(sch, pin, &bits.list, &bits.count);
                    for (int k = 0; k < bits.count; ++k) std::fprintf(out, " %s", bits.list[k]);
                } else {
                    CheckIfPortIsUsed(sub, &shorted, &messages, pin);
                    std::fprintf(out, " %s", pin);
                }
            }
            std::fputc('\n', out);
            r = NetlistComponents(refPath, out, sub, false, &diodes, &mosfets, &bjts, &jfets,
                                  &blocks, &nBlocks, &incs, &nIncs, false, "", "");
            DestroySchematic(sub, true);
            if (r) return r;
            std::fprintf(out, LVS ? ".ENDS %s\n\n" : ".ends %s\n\n", name.c_str());
            if (messages.m_len) {
                if (shorted) {
                    vMessageBox("Netlist Error(s) in block \"%s\":\n%s", name.c_str(), messages.str());
                    return 3;
                }
                vMessageBox("Netlist Warning(s) in block \"%s\":\n%s", name.c_str(), messages.str());
            }
        }
        if (!missingSheets.empty()) {
            std::string text = "Missing schematic(s) of the hierarchy:";
            for (const auto& m : missingSheets) text += "\r\n     " + m;
            vMessageBox1(text.c_str());
            return 3;
        }
    }

    if (!subcktMode) {
        if (diodes) {
            std::fputs(".model D D\n", out);
            WriteDefaultLib(out, "standard.dio");
        }
        if (bjts) {
            std::fputs(".model NPN NPN\n.model PNP PNP\n", out);
            WriteDefaultLib(out, "standard.bjt");
        }
        if (jfets) {
            std::fputs(".model NJF NJF\n.model PJF PJF\n", out);
            WriteDefaultLib(out, "standard.jft");
        }
        if (mosfets) {
            std::fputs(".model NMOS NMOS\n.model PMOS PMOS\n", out);
            WriteDefaultLib(out, "standard.mos");
        }
    }

    char** analyses = FindAllAnalysisCmds(sch);
    const char* chosen = analyses ? analyses[0] : nullptr;
    std::free(analyses);
    bool opWritten = false;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& tx = sch->text[i];
        if (!tx.text) continue;
        if (!tx.kind) {
            if (!subcktMode) std::fprintf(out, "* %s\n", escapeNewLines(tx.text));
            continue;
        }
        if (subcktMode && &tx == subcktText) continue;  // already written after the header
        const char* body = tx.netText && *tx.netText ? tx.netText : tx.text;
        for (const char* line = body; *line; line = NextLine(line)) {
            if (*line == '\n' || *line == '\r') continue;
            const int code = AnalysisCommand(line);
            if (chosen && code) {
                if (line == chosen) {
                    if (code == 4) opWritten = true;
                } else {
                    if (code != 4 || opWritten) continue;
                    opWritten = true;
                }
            }
            if (subcktMode && (*line == 'K' || *line == 'k') && CouplesExterior(sch, line)) continue;
            PrintOneLine(out, line);
        }
    }
    escapeNewLines(nullptr);
    NetlistDynamicLinkLibs(out);
    DestroyDynamicLinkLibs();
    if (subcktMode) {
        std::fprintf(out, ".ends %s\n", subcktName.c_str());
        return 1;
    }
    if (!LVS) std::fputs(".backanno\n.end\n", out);
    return 0;
}
