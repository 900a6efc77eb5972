/*
 * Recognises bus names, takes them apart and expands them into lists of single bit names.
 * GetNodeName splits a text at its commas, ShapeOf reads one node's repeat count and range, and
 * ShapeWidth works out the width from that shape, so that BusWidth can refuse an oversized name
 * before ExpandOneNode allocates anything. A second group of functions keeps the sheet's bus list
 * and the wires' isBus marks, which depend on net names already being assigned. The last functions
 * follow bridges between net names to find names that belong together.
 */
#include "schematic/buses.h"

#include <algorithm>
#include <cctype>
#include <climits>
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

// Looks for a digit after '*', a comma with text after it, or a separator inside a closed bracket
// pair. D[0:7], X*4 and A,B are buses; D[3], "A," and a-b are not, since a dash counts just inside
// brackets.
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
            // Resumes after the group; the loop's own step moves past the bracket.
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

// Refuses names that are no bus or are listed already, so callers may pass any net name, null
// included.
void AddBusNetName(sSchematic* sch, const char* name) {
    if (!sch || !IsBusName(name) || InBusNetList(sch, name)) return;
    sch->bus = static_cast<sBus*>(trealloc(sch->bus, (sch->nBuses + 1) * sizeof(sBus)));
    sch->bus[sch->nBuses++].name = copy(name);
}

// Needs the wires' net names, so it must run after they are assigned. The list is completed before
// the marks are set, because a wire counts as a bus when its net is listed, even if the wire
// itself touches no tap.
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

// Moves the cursor past the comma it stopped at. "A,D[0,3]" gives A and then D[0,3], as the comma
// inside the brackets does not split. "A,,B" yields an empty middle node, while a comma at the
// very end yields no further node.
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

// Grows the array by one slot and stores an owned copy, so the caller's name may be freed
// afterwards; null is stored as an empty string.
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

// The cursor ends up in a static buffer, valid until the next call that finds a multiplier, so
// callers must copy the text at once. "X*4" returns 4 and leaves "X"; "X*0" returns 0, which later
// expands to no bits.
int ParseBusMultifier(const char** cursor) {
    static std::string base;
    const char* text = *cursor;
    if (!text) return 1;
    const char* star = std::strchr(text, '*');
    if (!star || !std::isdigit(static_cast<unsigned char>(star[1]))) return 1;
    // Read as a decimal number, held at INT_MAX: the width limit refuses such a count.
    long long n = 0;
    for (const char* d = star + 1; std::isdigit(static_cast<unsigned char>(*d)); ++d)
        n = std::min<long long>(n * 10 + (*d - '0'), INT_MAX);
    base.assign(text, star);
    *cursor = base.c_str();
    return int(n);
}

namespace {

// One node name of a bus text taken apart: its repeat count, the text before its range
// group, the group's brackets and its first, last and step, the text after the group.
struct NodeShape {
    int repeat = 1;
    std::string base;       // the name without its "*N"
    size_t group = 0;       // offset of the range group's opening bracket in base
    size_t close = 0;       // offset of its closing bracket
    bool ranged = false;
    long first = 0, last = 0, step = 1;
};

NodeShape ShapeOf(const char* name) {
    NodeShape n;
    const char* cursor = name;
    n.repeat = ParseBusMultifier(&cursor);
    // Copied out of the static buffer before another call can overwrite it.
    n.base = cursor;
    const char* b = n.base.c_str();
    for (const char* p = b; *p; ++p) {
        if (!IsOpen(*p)) continue;
        const char* c = ClosingBrace2(p);
        bool range = false;
        // Skips empty brackets, which hold no separator to look for.
        if (c && c > p + 1)
            for (const char* q = p + 1; q < c; ++q) range |= IsRangeSeparator(*q);
        if (!range) continue;
        n.ranged = true;
        n.group = size_t(p - b);
        n.close = size_t(c - b);
        long v[3] = {0, 0, 0};
        int nv = 0;
        const char* q = p + 1;
        while (q < c && nv < 3) {
            v[nv++] = std::strtol(q, nullptr, 10);
            while (q < c && !IsRangeSeparator(*q)) ++q;
            if (q < c) ++q;
            else break;
        }
        n.first = v[0];
        n.last = nv >= 2 ? v[1] : v[0];
        // The sign of a written step is dropped and taken from the direction of the range instead.
        // D[7:0:2] gives first 7, last 0, step -2. LONG_MIN is handled apart because its absolute
        // value does not fit a long.
        n.step = nv >= 3 ? (v[2] == LONG_MIN ? LONG_MAX : std::labs(v[2])) : 1;
        if (n.step == 0) n.step = 1;
        if (n.last < n.first) n.step = -n.step;
        // The first bracket group with a range is the one expanded; a later group stays in the
        // text as it stands.
        break;
    }
    return n;
}

// The number of bits of one node, held at kMaxBusBits + 1.
uint64_t ShapeWidth(const NodeShape& n) {
    if (n.repeat < 1) return 0;
    uint64_t bits = 1;
    if (n.ranged) {
        // Subtracting as unsigned keeps the span right even when the two ends lie further apart
        // than a long can hold.
        const unsigned long long span = n.last >= n.first
                                            ? (unsigned long long)n.last - (unsigned long long)n.first
                                            : (unsigned long long)n.first - (unsigned long long)n.last;
        const unsigned long long step = n.step > 0 ? (unsigned long long)n.step
                                                   : 0ull - (unsigned long long)n.step;
        // D[7:0:2] has span 7, and 7 / 2 + 1 gives 4 bits: 7, 5, 3, 1. Capping before the
        // multiplication by repeat keeps the product within 64 bits.
        bits = std::min<unsigned long long>(span / step, kMaxBusBits) + 1;
    }
    return std::min<uint64_t>(bits * uint64_t(n.repeat), kMaxBusBits + 1);
}

}  // namespace

uint64_t BusWidth(const char* text) {
    if (!text) return 0;
    const char* cursor = text;
    DString node;
    uint64_t total = 0;
    while (GetNodeName(&cursor, &node)) {
        total += ShapeWidth(ShapeOf(node.str()));
        // Stopping at the first excess also keeps the sum from overflowing on a long text.
        if (total > kMaxBusBits) return kMaxBusBits + 1;
    }
    return total;
}

void ExpandOneNode(const char* name, char*** list, int* count) {
    if (!name) return;
    const NodeShape n = ShapeOf(name);
    // A node wider than the limit gives no bits at all (the netlister refuses such names
    // with a message before it expands them).
    if (ShapeWidth(n) > kMaxBusBits) return;
    // The repeat is the outer loop, so D[0:1]*2 gives D[0], D[1], D[0], D[1].
    for (int r = 0; r < n.repeat; ++r) {
        if (!n.ranged) {
            AddNodeToList(n.base.c_str(), list, count);
            continue;
        }
        const std::string prefixText = n.base.substr(0, n.group);
        const std::string rest = n.base.substr(n.close + 1);
        const char open = n.base[n.group], shut = n.base[n.close];
        // The end test sits after the bit is added: the last index is included when the step meets
        // it, and i is not advanced past the range, where it could overflow. D[0:5:2] stops after
        // 4.
        for (long i = n.first;; i += n.step) {
            std::string bit = prefixText + open + std::to_string(i) + shut + rest;
            AddNodeToList(bit.c_str(), list, count);
            // The next index would pass last (i lies between first and last, so the unsigned
            // differences cannot wrap).
            using U = unsigned long long;
            if (n.step > 0 ? U(n.last) - U(i) < U(n.step) : U(i) - U(n.last) < U(-n.step)) break;
        }
    }
}

void ExpandBusBits(const sSchematic* sch, const char* text, char*** list, int* count) {
    *list = nullptr;
    *count = 0;
    // The list is already null and the count 0 here, so the caller can pass them to FreeNodeList
    // on this path too. A list held before the call is overwritten, not freed.
    if (!text || BusWidth(text) > kMaxBusBits) return;
    const char* cursor = text;
    DString node;
    while (GetNodeName(&cursor, &node)) ExpandOneNode(node.str(), list, count);
    if (!sch || !*count) return;
    // A bit joined to other names by bridges takes the name its whole chain of bridges gives
    // the net (ShortJumpers), so that a bit and the wires it names stay one net.
    for (int i = 0; i < *count; ++i) {
        const char* winner = BridgedNetName(sch, (*list)[i]);
        if (winner && !cieq(winner, (*list)[i])) {
            char* renamed = copy(winner);
            std::free((*list)[i]);
            (*list)[i] = renamed;
        }
    }
}

// Passes no sheet, so nothing is renamed; a name that is too wide counts as 0.
int NexpandedBusBits(const char* name) {
    char** list = nullptr;
    int count = 0;
    ExpandBusBits(nullptr, name, &list, &count);
    const int n = count;
    FreeNodeList(&list, &count);
    return n;
}

// Makes one step along the bridges: both names of each bridge that mentions name are added unless
// listed, name itself included. The result is how many were new, so 0 tells the caller that this
// name leads nowhere further.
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

// Repeats the single step until a whole pass adds nothing. With bridges A-B and B-C, starting at A
// collects A and B, then C. The result is the net of a wire carrying the earliest listed name, or
// null; it belongs to the sheet and must not be freed.
const char* BestConnectedNetName(const sSchematic* sch, const char* name) {
    if (!sch || !name) return nullptr;
    char** list = nullptr;
    int count = 0;
    bool grew = AddAllByThisName(name, &list, &count, sch) > 0;
    while (grew) {
        grew = false;
        // The list may move and grow inside the call, so list and count are read anew each round;
        // the strings themselves stay where they are.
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
