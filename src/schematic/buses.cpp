#include "schematic/buses.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/attrexpr.h"
#include "schematic/netinfo.h"

namespace {

bool IsOpen(char c) { return c == '(' || c == '[' || c == '{' || c == '<'; }
bool IsRangeSeparator(char c) { return c == ',' || c == ':' || c == ';' || c == '-'; }

}  // namespace

bool IsBusName(const char* name) {
    if (!name) return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '*' && std::isdigit(static_cast<unsigned char>(p[1]))) return true;
        if (*p == ',') return p[1] != 0;
        if (IsOpen(*p)) {
            const char* close = ClosingBrace2(p);
            if (!close) continue;
            for (const char* q = p; q <= close; ++q)
                if (IsRangeSeparator(*q)) return true;
            p = close;
        }
    }
    return false;
}

void ClearBusInfo(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nBuses; ++i) std::free(sch->bus[i].name);
    std::free(sch->bus);
    sch->bus = nullptr;
    sch->nBuses = 0;
}

bool InBusNetList(const sSchematic* sch, const char* name) {
    if (!sch || !name) return false;
    for (uint32_t i = 0; i < sch->nBuses; ++i)
        if (cieq(sch->bus[i].name, name)) return true;
    return false;
}

void AddBusNetName(sSchematic* sch, const char* name) {
    if (!sch || !IsBusName(name) || InBusNetList(sch, name)) return;
    sch->bus = static_cast<sBus*>(trealloc(sch->bus, (sch->nBuses + 1) * sizeof(sBus)));
    sch->bus[sch->nBuses++].name = copy(name);
}

void FlagWiresAsBussesOrNot(sSchematic* sch) {
    if (!sch) return;
    ClearBusInfo(sch);
    for (uint32_t t = 0; t < sch->nTaps; ++t) {
        const sPoint p = sch->tap[t].pnt[0];
        for (uint32_t i = 0; i < sch->nWires; ++i) {
            const sWire& w = sch->wire[i];
            if ((w.pnt[0].x == p.x && w.pnt[0].y == p.y) || (w.pnt[1].x == p.x && w.pnt[1].y == p.y))
                AddBusNetName(sch, w.net);
        }
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (IsBusName(sch->flag[i].name)) AddBusNetName(sch, sch->flag[i].name);
    for (uint32_t i = 0; i < sch->nWires; ++i)
        sch->wire[i].isBus = InBusNetList(sch, sch->wire[i].net) ? 1 : 0;
}

bool GetNodeName(const char** cursor, DString* out) {
    out->Set("");
    const char* p = *cursor;
    if (!p || !*p) return false;
    std::string name;
    while (*p && *p != ',') {
        if (IsOpen(*p)) {
            const char* close = ClosingBrace2(p);
            if (close) {
                name.append(p, close + 1);
                p = close + 1;
            } else {
                ++p;
            }
            continue;
        }
        name += *p++;
    }
    out->Set(name.c_str());
    if (*p == ',') {
        *cursor = p + 1;
        return true;
    }
    *cursor = p;
    return !name.empty();
}

void AddNodeToList(const char* name, char*** list, int* count) {
    *list = static_cast<char**>(trealloc(*list, size_t(*count + 1) * sizeof(char*)));
    char* c = copy(name ? name : "");
    for (char* p = c; *p; ++p) {
        if (*p == '{') *p = '[';
        if (*p == '}') *p = ']';
    }
    (*list)[(*count)++] = c;
}

void FreeNodeList(char*** list, int* count) {
    if (*list)
        for (int i = 0; i < *count; ++i) std::free((*list)[i]);
    std::free(*list);
    *list = nullptr;
    *count = 0;
}

int ParseBusMultifier(const char** cursor) {
    static std::string base;
    const char* text = *cursor;
    if (!text) return 1;
    const char* star = std::strchr(text, '*');
    if (!star || !std::isdigit(static_cast<unsigned char>(star[1]))) return 1;
    const int n = std::atoi(star + 1);
    base.assign(text, star);
    *cursor = base.c_str();
    return n;
}

void ExpandOneNode(const char* name, char*** list, int* count) {
    if (!name) return;
    const char* cursor = name;
    const int repeat = ParseBusMultifier(&cursor);
    const std::string base(cursor);
    for (int r = 0; r < repeat; ++r) {
        std::string prefixText;
        const char* p = base.c_str();
        const char* group = nullptr;
        const char* close = nullptr;
        for (; *p; ++p) {
            if (IsOpen(*p)) {
                const char* c = ClosingBrace2(p);
                bool range = false;
                if (c && c > p + 1)
                    for (const char* q = p + 1; q < c; ++q) range |= IsRangeSeparator(*q);
                if (range) {
                    group = p;
                    close = c;
                    break;
                }
            }
            prefixText += *p;
        }
        if (!group) {
            AddNodeToList(base.c_str(), list, count);
            continue;
        }
        long v[3] = {0, 0, 0};
        int nv = 0;
        const char* q = group + 1;
        while (q < close && nv < 3) {
            v[nv++] = std::strtol(q, nullptr, 10);
            while (q < close && !IsRangeSeparator(*q)) ++q;
            if (q < close) ++q;
            else break;
        }
        const long first = v[0];
        const long last = nv >= 2 ? v[1] : v[0];
        long step = nv >= 3 ? std::labs(v[2]) : 1;
        if (step == 0) step = 1;
        if (last < first) step = -step;
        const std::string rest(close + 1);
        for (long i = first;; i += step) {
            std::string bit = prefixText + *group + std::to_string(i) + *close + rest;
            AddNodeToList(bit.c_str(), list, count);
            const long next = i + step;
            if ((step > 0 && next > last) || (step < 0 && next < last)) break;
        }
    }
}

void ExpandBusBits(const sSchematic* sch, const char* text, char*** list, int* count) {
    *list = nullptr;
    *count = 0;
    if (!text) return;
    const char* cursor = text;
    DString node;
    while (GetNodeName(&cursor, &node)) ExpandOneNode(node.str(), list, count);
    if (!sch || !*count) return;
    for (int i = 0; i < *count; ++i) {
        const char* winner = nullptr;
        for (uint32_t b = 0; b < sch->nBridges; ++b) {
            const sBridge& br = sch->bridge[b];
            if (!br.name1 || !br.name2) continue;
            const bool second = SecondIsBetter(sch, br.name1, br.name2);
            const char* lose = second ? br.name1 : br.name2;
            if (cieq((*list)[i], lose)) winner = second ? br.name2 : br.name1;
        }
        if (winner) {
            std::free((*list)[i]);
            (*list)[i] = copy(winner);
        }
    }
}

int NexpandedBusBits(const char* name) {
    char** list = nullptr;
    int count = 0;
    ExpandBusBits(nullptr, name, &list, &count);
    const int n = count;
    FreeNodeList(&list, &count);
    return n;
}

int AddAllByThisName(const char* name, char*** list, int* count, const sSchematic* sch) {
    if (!name || !sch) return 0;
    int added = 0;
    auto listed = [&](const char* s) {
        for (int i = 0; i < *count; ++i)
            if (cieq((*list)[i], s)) return true;
        return false;
    };
    const std::string key(name);
    for (uint32_t b = 0; b < sch->nBridges; ++b) {
        const sBridge& br = sch->bridge[b];
        if (!br.name1 || !br.name2) continue;
        if (!cieq(br.name1, key.c_str()) && !cieq(br.name2, key.c_str())) continue;
        for (const char* s : {br.name1, br.name2})
            if (!listed(s)) {
                AddNodeToList(s, list, count);
                ++added;
            }
    }
    return added;
}

const char* BestConnectedNetName(const sSchematic* sch, const char* name) {
    if (!sch || !name) return nullptr;
    char** list = nullptr;
    int count = 0;
    bool grew = AddAllByThisName(name, &list, &count, sch) > 0;
    while (grew) {
        grew = false;
        for (int i = 0; i < count; ++i)
            if (AddAllByThisName(list[i], &list, &count, sch) > 0) grew = true;
    }
    const char* result = nullptr;
    for (int i = 0; i < count && !result; ++i)
        for (uint32_t w = 0; w < sch->nWires; ++w)
            if (sch->wire[w].net && cieq(sch->wire[w].net, list[i])) {
                result = sch->wire[w].net;
                break;
            }
    FreeNodeList(&list, &count);
    return result;
}
