#include "editors/schwirecurrent.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"

namespace {

const char kUnsupported[] = "<unsupported>";
const char kFlagged[] = "<flagged>";

uint64_t Key(sPoint p) { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }
bool Same(sPoint a, sPoint b) { return a.x == b.x && a.y == b.y; }

// Appends the term sign·name to a side's sum; a leading minus of the name flips the sign.
void AddTerm(std::string& side, int sign, const std::string& name) {
    const char* n = name.c_str();
    if (*n == '-') {
        ++n;
        sign = -sign;
    }
    if (sign < 0)
        side += "-";
    else if (!side.empty())
        side += "+";
    side += n;
}

}  // namespace

int HowToContribute(char letter, int position) {
    switch (letter) {
        case 'B': case 'C': case 'D': case 'F': case 'H': case 'I': case 'L': case 'R':
        case 'V': case 'W': case 'E': case 'G':
            return position == 1 ? -1 : position == 2 ? 1 : position <= 4 ? 0 : -1;
        case 'S':
            return position == 1 ? 1 : position == 2 ? -1 : position <= 4 ? 0 : -1;
        case 'J': case 'M': case 'Q': case 'X': case 'Z': case 0:
            return -1;
        case 'U':
            return position >= 1 && position <= 3 ? -1 : -99;
        default:
            return -99;
    }
}

std::string ComputeWireCurrent(const SchProbeSource& source, const sSchematic* sch,
                               const sWire* wire) {
    if (!sch || !wire || !wire->net || !*wire->net) return "";
    // E1 is the lower end, or the right one of a level wire, so that the sum is the current
    // flowing down a plumb wire and right along a level one: the arrow of the probe's cursor,
    // whichever way round the sheet stores the wire.
    const bool swapped = wire->pnt[1].y > wire->pnt[0].y ||
                         (wire->pnt[1].y == wire->pnt[0].y && wire->pnt[1].x > wire->pnt[0].x);
    const sPoint e1 = wire->pnt[swapped ? 1 : 0], e2 = wire->pnt[swapped ? 0 : 1];
    // The other wires of the net, their side marks, and which of them end at each point.
    std::vector<const sWire*> others;
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        const sWire* w = &sch->wire[i];
        if (w != wire && w->net && cieq(w->net, wire->net)) others.push_back(w);
    }
    std::unordered_map<uint64_t, std::vector<uint32_t>> atPoint;  // in collection order
    for (uint32_t i = 0; i < others.size(); ++i)
        for (const sPoint& p : others[i]->pnt) {
            std::vector<uint32_t>& list = atPoint[Key(p)];
            if (list.empty() || list.back() != i) list.push_back(i);
        }
    std::vector<uint8_t> mark(others.size(), 0);
    // Spread each side's bit to every wire connected through other wires of the net.
    for (const auto& [bit, end] : {std::pair<uint8_t, sPoint>{1, e1}, {2, e2}}) {
        std::vector<uint32_t> pending;
        auto reach = [&](sPoint p) {
            auto it = atPoint.find(Key(p));
            if (it == atPoint.end()) return;
            for (uint32_t k : it->second)
                if (!(mark[k] & bit)) {
                    mark[k] |= bit;
                    pending.push_back(k);
                }
        };
        reach(end);
        while (!pending.empty()) {
            const uint32_t k = pending.back();
            pending.pop_back();
            for (const sPoint& p : others[k]->pnt) reach(p);
        }
    }
    auto markAt = [&](sPoint p) -> uint8_t {
        auto it = atPoint.find(Key(p));
        return it == atPoint.end() ? 0 : mark[it->second.front()];
    };

    std::string s1, s2;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp* c = &sch->comp[i];
        const sSymbol* sym = ComponentSymbol(c);
        if (!sym) continue;
        // The letter and the hierarchical name are made on the first pin on a side: most
        // parts of a large sheet touch neither.
        char letter = 0;
        std::string x;
        bool known = false;
        for (uint32_t k = 0; k < sym->nPins; ++k) {
            const sPoint at = MapPoint(c->rotation, sym->pin[k].pnt);
            const uint8_t m = markAt(at);
            const bool side1 = Same(at, e1) || (m & 1), side2 = Same(at, e2) || (m & 2);
            if (!side1 && !side2) continue;
            if (SymbolIsAJumper(c)) return "";
            if (!known) {
                known = true;
                letter = GetSpiceType(c);
                x = source.Component(GetComponentName(c));
            }
            std::string name;
            CurrentName(&name, c, x.c_str(), sym->pin[k].spiceOrder, nullptr);
            const int contribution = HowToContribute(letter, int(k) + 1);
            if (contribution == 0) continue;
            for (int side = 1; side <= 2; ++side) {
                if (!(side == 1 ? side1 : side2)) continue;
                std::string& text = side == 1 ? s1 : s2;
                if (contribution == -99)
                    text = kUnsupported;
                else
                    AddTerm(text, side == 2 ? contribution : -contribution, name);
            }
        }
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i) {
        const sPoint p = sch->flag[i].pnt;
        const uint8_t m = markAt(p);
        if (Same(p, e1) || (m & 1)) s1 = kFlagged;
        if (Same(p, e2) || (m & 2)) s2 = kFlagged;
    }
    if (s1.empty() || s2.empty()) return "";
    auto usable = [](const std::string& s) {
        return s != kFlagged && s.find(kUnsupported) == std::string::npos;
    };
    if (!usable(s1)) s1.clear();
    if (!usable(s2)) s2.clear();
    if (s1.empty()) return s2;
    if (s2.empty()) return s1;
    return s1.size() < s2.size() ? s1 : s2;
}
