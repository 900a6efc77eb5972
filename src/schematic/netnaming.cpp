// Net naming: wire nets, pin nets, data labels, jumpers and bridges, and the renaming of
// node names inside expressions.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"

namespace {

// Ground is stored as this one string whatever the label's spelling. Wires and pins only point at
// it, so their net pointers must not be freed.
const char kGround[] = "0";

// Packs a point into one hash key, x in the high half. Going through uint32_t keeps a negative y
// from sign-extending over x: (1, -1) gives 0x00000001FFFFFFFF.
inline uint64_t Key(sPoint p) { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }
inline bool Same(sPoint a, sPoint b) { return a.x == b.x && a.y == b.y; }

// A null string gives an empty one. The cast to unsigned char matters because tolower is undefined
// for negative char values.
std::string Lower(const char* s) {
    std::string r(s ? s : "");
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool IsPortName(const sSchematic* sch, const char* name) {
    if (!name) return false;
    for (uint32_t i = 0; i < sch->nPorts; ++i)
        if (sch->port[i].pinName && cieq(sch->port[i].pinName, name)) return true;
    return false;
}

// The names in use (labels and generated names), lower-cased.
struct TakenNames {
    // A snapshot taken by the constructor. AddGeneratedName adds each new name itself, so one
    // object stays valid over many calls as long as names are added only through it.
    std::unordered_set<std::string> names;
    explicit TakenNames(const sSchematic* sch) {
        names.reserve(sch->nFlags + sch->nNetNames + 16);
        for (uint32_t i = 0; i < sch->nFlags; ++i) names.insert(Lower(sch->flag[i].name));
        for (uint32_t i = 0; i < sch->nNetNames; ++i) names.insert(Lower(sch->netName[i]));
    }
    bool Taken(const char* name) const { return names.count(Lower(name)) != 0; }
};

// Counts up before formatting, so a counter at 0 first tries N001. If a label is already called
// n001, the test ignores case and the result is N002. The counter is left at the number used.
const char* AddGeneratedName(sSchematic* sch, TakenNames& taken, const char* format,
                             uint32_t* counter) {
    char buffer[32];
    do {
        ++*counter;
        std::snprintf(buffer, sizeof buffer, format, *counter);
    } while (taken.Taken(buffer));
    taken.names.insert(Lower(buffer));
    // Only the table of pointers can move here. The strings stay where they are, so names already
    // handed to wires and pins remain valid.
    sch->netName = static_cast<char**>(trealloc(sch->netName, (sch->nNetNames + 1) * sizeof(char*)));
    sch->netName[sch->nNetNames] = copy(buffer);
    return sch->netName[sch->nNetNames++];
}

// Stores the two pointers without copying the text, so both names must live as long as the bridge
// list does.
void AddBridge(sSchematic* sch, const char* a, const char* b) {
    sch->bridge = static_cast<sBridge*>(trealloc(sch->bridge, (sch->nBridges + 1) * sizeof(sBridge)));
    sch->bridge[sch->nBridges++] = sBridge{a, b};
}

// A negative symIdx means no symbol and yields null before ComponentSymbol is asked. Callers here
// skip such components.
const sSymbol* SymbolOf(const sComp& c) { return c.symIdx >= 0 ? ComponentSymbol(&c) : nullptr; }

// The number after the fixed prefix, printed with the format, gives the name back.
bool HasNumberShape(const char* name, const char* prefixText, size_t minLength,
                    const char* format) {
    // The test is a round trip and is case-sensitive. With N%03d, N007 reads as 7 and prints as
    // N007, so it matches; N7 prints as N007 and N0123 as N123, so neither does.
    if (!name || std::strlen(name) < minLength) return false;
    const size_t n = std::strlen(prefixText);
    if (std::strncmp(name, prefixText, n) != 0) return false;
    const char* digits = name + n;
    if (!*digits) return false;
    for (const char* p = digits; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // Nine digits at most keep the value within int, since 999999999 still fits, so atoi below
    // cannot overflow.
    if (std::strlen(digits) > 9) return false;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, std::atoi(digits));
    return std::strcmp(buffer, name) == 0;
}

// Replaces the loser by the winner in every wire, pin and expression of the sheet.
void ReplaceNet(sSchematic* sch, const char* loser, const char* winner) {
    if (!loser || !winner) return;
    // Wires and pins receive the winner pointer itself, not the local copy, whose storage ends
    // with this call. The winner must therefore outlive the nets that take it.
    const std::string lose(loser);
    const std::string win(winner);
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].net && cieq(sch->wire[i].net, lose.c_str())) sch->wire[i].net = winner;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        const sSymbol* sym = SymbolOf(c);
        if (!sym) continue;
        if (c.net)
            for (uint32_t p = 0; p < sym->nPins; ++p)
                if (c.net[p] && cieq(c.net[p], lose.c_str())) c.net[p] = winner;
        // Runs even when the component has no net array, because its attributes may still mention
        // the losing name. Components without a symbol were skipped above, expressions included.
        AdjustExpressionNetNames(&c, lose.c_str(), win.c_str());
    }
    for (uint32_t i = 0; i < sch->nTexts; ++i)
        AdjustMachineExpressionNetNames(&sch->text[i], lose.c_str(), win.c_str());
}

void CutInlineComment(std::string& s) {
    // A semicolon cuts anywhere, but a dollar sign cuts only at the start or after a blank. So "0
    // $ link" becomes "0", while "a$b" is kept whole.
    const size_t semi = s.find(';');
    if (semi != std::string::npos) s.erase(semi);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '$' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
            s.erase(i);
            break;
        }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
}

}  // namespace

// A label typed by the user in this shape counts as unlabeled too, since only the spelling is
// examined. The P%03d names from FindPinNetNames match neither of these two tests and rank as
// ordinary labels.
bool IsUnLabeledNode(const char* name) { return HasNumberShape(name, "N", 2, "N%03d"); }
bool IsNotConnectNode(const char* name) { return HasNumberShape(name, "NC_", 4, "NC_%02d"); }

// An empty name passes, as no character fails the test; null does not.
bool IsAllNumeric(const char* name) {
    if (!name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

// The closing bracket must come after the opening one: D[3] is a tap name, D]3[ is not.
bool IsBusTapName(const char* name) {
    if (!name) return false;
    const char* open = std::strchr(name, '[');
    return open && std::strchr(open + 1, ']');
}

// Ranks two names by the first rule that separates them: port, present, ground, not NC, not N,
// numeric, not a bus tap. The result depends on argument order. Of two ordinary labels the second
// wins, so (A, B) and (B, A) both return true, and callers must compare names in a fixed order.
bool SecondIsBetter(const sSchematic* sch, const char* first, const char* second) {
    if (sch && sch->nPorts) {
        // A port name beats everything, even ground, so the sheet's interface keeps its names.
        // When both or neither are ports the later rules decide.
        const bool p1 = IsPortName(sch, first), p2 = IsPortName(sch, second);
        if (p2 && !p1) return true;
        if (p1 && !p2) return false;
    }
    if (!first && second) return true;
    if (first && !second) return false;
    if (IsDatumGround(second)) return true;
    if (IsDatumGround(first)) return false;
    // The first name is tested before the second, so when both are NC names the second wins. The N
    // test below works the same way.
    if (IsNotConnectNode(first)) return true;
    if (IsNotConnectNode(second)) return false;
    if (IsUnLabeledNode(first)) return true;
    if (IsUnLabeledNode(second)) return false;
    // Between two numeric names the second wins. A numeric first name holds against a plain label:
    // (12, OUT) returns false two lines further on.
    if (second && IsAllNumeric(second)) return true;
    if (!first && !second) return false;
    if (IsAllNumeric(first)) return false;
    // Two ordinary names are left here. The second is taken unless it is a bus tap, so (A, D[0])
    // keeps A.
    return !IsBusTapName(second);
}

// Compares with generated names and labels, ignoring case. A null sheet or name counts as new.
bool IsNewNetName(const sSchematic* sch, const char* name) {
    if (!sch || !name) return true;
    for (uint32_t i = 0; i < sch->nNetNames; ++i)
        if (cieq(sch->netName[i], name)) return false;
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (cieq(sch->flag[i].name, name)) return false;
    return true;
}

// Two tests exist, and a component gets just one of them. With VRK511 off, an R prefix is judged
// by its value alone, whatever its symbol is called; otherwise the symbol's name decides.
bool SymbolIsAJumper(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym) return false;
    if (!VRK511 && (GetPrefix(comp)[0] == 'R' || GetPrefix(comp)[0] == 'r')) {
        std::string text;
        for (int32_t id : {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE,
                           ATTR_SPICELINE2}) {
            // The attributes are joined with blanks, so any further parameter spoils the match:
            // "0" and "tol=5" give "0 tol=5", which is no jumper. Attributes that begin as
            // comments are left out.
            const char* v = GetComponentAttributeValue(comp, id);
            if (!v || !*v || *v == '*' || *v == ';' || ciprefix("(*", v)) continue;
            if (!text.empty()) text += ' ';
            text += v;
        }
        CutInlineComment(text);
        // The comparison is textual: "0 ; link" has been cut to "0" and matches, but "0.0" does
        // not.
        return text == "0";
    }
    const char* name = sym->name;
    const size_t len = std::strlen(name);
    // Ten characters are the six of jumper plus a dot and a three-character extension. The check
    // also keeps the indexes counted from the end below inside the string.
    if (len < 10) return false;
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (name[len - 4] == '.') {
        if (strncasecmp(name + len - 10, "jumper", 6) != 0) return false;
        // The word must be the whole base name. misc/jumper.asy passes because a separator stands
        // before the word; myjumper.asy fails.
        return len == 10 || sep(name[len - 11]);
    }
    return strcasecmp(name + len - 6, "jumper") == 0 && sep(name[len - 7]);
}

// Names every wire net and rebuilds the generated names and bridges from nothing. The old
// generated names are freed here, so pin nets that pointed at them are stale until FindPinNetNames
// has run; call that next, before any pin net is read.
void FindWireNetNames(sSchematic* sch) {
    if (!sch) return;
    std::free(sch->bridge);
    sch->bridge = nullptr;
    sch->nBridges = 0;
    for (uint32_t i = 0; i < sch->nNetNames; ++i) std::free(sch->netName[i]);
    std::free(sch->netName);
    sch->netName = nullptr;
    sch->nNetNames = 0;
    bool anyPins = false;
    for (uint32_t i = 0; i < sch->nComps && !anyPins; ++i) {
        const sSymbol* sym = SymbolOf(sch->comp[i]);
        anyPins = sym && sym->nPins;
    }
    if (!sch->nWires && !anyPins) return;
    for (uint32_t i = 0; i < sch->nWires; ++i) sch->wire[i].net = nullptr;

    // Wires are indexed by end point, and only shared end points join them. An end that touches
    // the middle of another wire makes no connection here.
    std::unordered_map<uint64_t, std::vector<uint32_t>> wiresAt;
    wiresAt.reserve(2 * sch->nWires);
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        wiresAt[Key(sch->wire[i].pnt[0])].push_back(i);
        // A wire of zero length has one point and is entered once.
        if (!Same(sch->wire[i].pnt[0], sch->wire[i].pnt[1]))
            wiresAt[Key(sch->wire[i].pnt[1])].push_back(i);
    }
    std::unordered_map<uint64_t, std::vector<uint32_t>> labelsAt;
    for (uint32_t i = 0; i < sch->nFlags; ++i) labelsAt[Key(sch->flag[i].pnt)].push_back(i);

    TakenNames taken(sch);
    uint32_t number = 0;
    std::vector<char> inGroup(sch->nWires, 0);
    std::vector<char> labelSeen(sch->nFlags, 0);
    std::vector<uint32_t> group, members, seenLabels;
    // Each wire not yet in a group starts a new one, which then collects everything connected to
    // it. Numbers therefore follow the lowest wire index of each unlabeled group.
    for (uint32_t seed = 0; seed < sch->nWires; ++seed) {
        if (inGroup[seed]) continue;
        group.clear();
        group.push_back(seed);
        inGroup[seed] = 1;
        // The group grows while it is being walked. An index is used because push_back may move
        // the storage, which would invalidate an iterator.
        for (size_t g = 0; g < group.size(); ++g) {
            const sWire& w = sch->wire[group[g]];
            // Wires touching this member, in array order.
            members.clear();
            for (const sPoint& p : w.pnt) {
                auto it = wiresAt.find(Key(p));
                if (it == wiresAt.end()) continue;
                for (uint32_t j : it->second)
                    if (!inGroup[j]) members.push_back(j);
            }
            // Two wires sharing both ends would be listed twice, so duplicates go. Array order
            // makes the group order, and with it the chosen name, repeatable.
            std::sort(members.begin(), members.end());
            members.erase(std::unique(members.begin(), members.end()), members.end());
            for (uint32_t j : members) {
                inGroup[j] = 1;
                group.push_back(j);
            }
        }
        // The name: the labels met along the group, one visit each.
        const char* current = nullptr;
        seenLabels.clear();
        for (uint32_t wi : group) {
            const sWire& w = sch->wire[wi];
            std::vector<uint32_t> here;
            for (const sPoint& p : w.pnt) {
                auto it = labelsAt.find(Key(p));
                if (it != labelsAt.end()) here.insert(here.end(), it->second.begin(), it->second.end());
                if (Same(w.pnt[0], w.pnt[1])) break;
            }
            std::sort(here.begin(), here.end());
            for (uint32_t li : here) {
                // A label on a point shared by several wires is found from each of them. Without
                // this mark it would be compared again and could displace a name chosen after it.
                if (labelSeen[li]) continue;
                labelSeen[li] = 1;
                seenLabels.push_back(li);
                const char* name = sch->flag[li].name;
                if (!current) {
                    current = name;
                    continue;
                }
                // The names are bridged pairwise along the way. Labels A, B and C on one net give
                // the bridges A-B and B-C, because B has become current before C is met;
                // NameClasses joins that chain again.
                if (!cieq(current, name)) AddBridge(sch, current, name);
                if (SecondIsBetter(sch, current, name)) current = name;
            }
        }
        for (uint32_t li : seenLabels) labelSeen[li] = 0;
        if (!current) current = AddGeneratedName(sch, taken, "N%03d", &number);
        else if (IsDatumGround(current)) current = kGround;
        // The net points at a label's own text, a generated name or kGround, so relabeling or
        // freeing those requires naming the nets anew.
        for (uint32_t wi : group) sch->wire[wi].net = current;
    }
}

// Gives each pin the first name available: the wire at its point, a label there, a P name shared
// with another component's pin, or an NC name of its own. FindWireNetNames must have set the wire
// nets.
void FindPinNetNames(sSchematic* sch) {
    if (!sch) return;
    std::unordered_map<uint64_t, uint32_t> firstWire;
    // Walking backwards lets lower indexes overwrite higher ones, so the map ends with the first
    // wire at each point. For labels below the last one stays.
    for (uint32_t i = sch->nWires; i-- > 0;) {
        firstWire[Key(sch->wire[i].pnt[0])] = i;
        firstWire[Key(sch->wire[i].pnt[1])] = i;
    }
    std::unordered_map<uint64_t, uint32_t> lastLabel;
    for (uint32_t i = 0; i < sch->nFlags; ++i) lastLabel[Key(sch->flag[i].pnt)] = i;

    struct PinRef {
        uint32_t comp, pin;
    };
    std::unordered_map<uint64_t, std::vector<PinRef>> pinsAt;
    bool anyPins = false;
    for (uint32_t c = 0; c < sch->nComps; ++c) {
        sComp& comp = sch->comp[c];
        // Only the array belongs to the component; the names in it belong to labels or to the
        // sheet's generated list.
        std::free(comp.net);
        comp.net = nullptr;
        const sSymbol* sym = SymbolOf(comp);
        if (!sym) continue;
        if (!sym->nPins) continue;
        anyPins = true;
        comp.net = static_cast<const char**>(tmalloc(sym->nPins * sizeof(const char*)));
        for (uint32_t p = 0; p < sym->nPins; ++p) {
            const sPin& pin = sym->pin[p];
            const sPoint at = PinLocation(&comp, &pin);
            // Pins are recorded even when they get a net at once, as the next pass needs to see
            // everything that meets at a point.
            pinsAt[Key(at)].push_back({c, p});
            const char* net = nullptr;
            // A pin whose name starts with a backslash takes no net from a wire, but may still
            // take one from a label.
            if (PinName(pin)[0] != '\\') {
                auto w = firstWire.find(Key(at));
                if (w != firstWire.end()) net = sch->wire[w->second].net;
            }
            if (!net) {
                auto l = lastLabel.find(Key(at));
                if (l != lastLabel.end())
                    net = IsDatumGround(sch->flag[l->second].name) ? kGround : sch->flag[l->second].name;
            }
            comp.net[p] = net;
        }
    }
    if (!anyPins) return;
    // Built only now, so that it holds the N names made for the wires as well as the labels.
    TakenNames taken(sch);
    if (sch->nWires || anyPins) {
        for (uint32_t c = 0; c < sch->nComps; ++c) {
            sComp& comp = sch->comp[c];
            const sSymbol* sym = SymbolOf(comp);
            if (!sym || !comp.net) continue;
            for (uint32_t p = 0; p < sym->nPins; ++p) {
                if (comp.net[p]) continue;
                const auto& here = pinsAt[Key(PinLocation(&comp, &sym->pin[p]))];
                bool other = false;
                // Only a pin of a different component counts as a connection. A pin that meets
                // none is left null for the NC pass.
                for (const PinRef& r : here) other |= r.comp != c;
                if (!other) continue;
                // This counter lives in the sheet and is not restarted here, so numbering
                // continues from one call to the next.
                const char* name = AddGeneratedName(sch, taken, "P%03d", &sch->nextPinNetNumber);
                comp.net[p] = name;
                for (const PinRef& r : here)
                    if (r.comp != c) sch->comp[r.comp].net[r.pin] = name;
            }
        }
    }
    // This must follow the shared-point pass. An NC name given earlier would make the pin look
    // connected, and touching pins would not be joined.
    for (uint32_t c = 0; c < sch->nComps; ++c) {
        sComp& comp = sch->comp[c];
        const sSymbol* sym = SymbolOf(comp);
        if (!sym || !comp.net) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p)
            if (!comp.net[p])
                comp.net[p] = AddGeneratedName(sch, taken, "NC_%02d", &sch->nextNcNetNumber);
    }
}

// A label exactly on the flag's point wins, then the first wire ending there; otherwise the net
// stays null. Unlike wire and pin nets, the result is a copy owned by the flag, which is why it is
// freed here.
void AssignDataFlagNets(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) {
        sDataFlag& d = sch->dataFlag[i];
        std::free(d.net);
        d.net = nullptr;
        for (uint32_t f = 0; f < sch->nFlags; ++f)
            if (Same(sch->flag[f].pnt, d.pnt)) {
                d.net = copy(sch->flag[f].name);
                break;
            }
        if (d.net) continue;
        for (uint32_t w = 0; w < sch->nWires; ++w)
            if (sch->wire[w].net && (Same(sch->wire[w].pnt[0], d.pnt) || Same(sch->wire[w].pnt[1], d.pnt))) {
                d.net = copy(sch->wire[w].net);
                break;
            }
    }
}

namespace {

// The classes of net names that jumpers and bridges join, names compared ignoring case. A
// chain of labels (a and b on one wire net, c and d on another, b and c on a third) is one
// class: one net under one name. Every member of a class takes the class's winner: the
// members are compared in the order they were first met, and each one that SecondIsBetter
// prefers to the winner so far becomes the winner (for one pair this is the pair's better
// name, as replacing the names pair by pair gives it).
class NameClasses {
public:
    void Join(const char* a, const char* b) {
        const int x = Root(Id(a)), y = Root(Id(b));
        // The first name's root stays the root. Which root survives has no effect on the winner,
        // which is chosen by the order of names_.
        if (x != y) parent_[size_t(y)] = x;
    }
    // The winner of every class with more than one name; for each loser in the order met.
    template <typename F>
    void ForEachLoser(const sSchematic* sch, F replace) {
        // All winners are settled before the first replacement. With ordinary labels A, B and C in
        // one class the winner moves from A to B to C, and then A and B are each replaced directly
        // by C.
        const size_t n = names_.size();
        std::vector<const char*> winner(n, nullptr);
        for (size_t i = 0; i < n; ++i) {
            const size_t r = size_t(Root(int(i)));
            if (!winner[r] || SecondIsBetter(sch, winner[r], names_[i])) winner[r] = names_[i];
        }
        for (size_t i = 0; i < n; ++i) {
            const char* w = winner[size_t(Root(int(i)))];
            if (!cieq(w, names_[i])) replace(names_[i], w);
        }
    }
    // The class's winner for the name; null when no pair names it.
    const char* WinnerOf(const sSchematic* sch, const char* name) {
        // Uses the same order and the same comparison as ForEachLoser, so both agree on the
        // winner. The result may be the name that was asked for.
        auto it = id_.find(Lower(name));
        if (it == id_.end()) return nullptr;
        const int r = Root(it->second);
        const char* w = nullptr;
        for (size_t i = 0; i < names_.size(); ++i)
            if (Root(int(i)) == r && (!w || SecondIsBetter(sch, w, names_[i]))) w = names_[i];
        return w;
    }

private:
    int Id(const char* name) {
        // emplace leaves an existing entry alone, so a name met again as OUT after out keeps its
        // first number and spelling. The pointer is kept without a copy and must stay valid.
        auto [it, added] = id_.emplace(Lower(name), int(names_.size()));
        if (added) {
            names_.push_back(name);
            parent_.push_back(it->second);
        }
        return it->second;
    }
    // Halves the path on the way up by pointing each visited entry at its grandparent. A root is
    // its own parent, which ends the loop.
    int Root(int i) {
        while (parent_[size_t(i)] != i) {
            parent_[size_t(i)] = parent_[size_t(parent_[size_t(i)])];
            i = parent_[size_t(i)];
        }
        return i;
    }
    std::unordered_map<std::string, int> id_;
    std::vector<const char*> names_;  // the first spelling met of each name
    std::vector<int> parent_;
};

// The bridges of the sheet as name classes.
NameClasses BridgeClasses(const sSchematic* sch) {
    NameClasses classes;
    for (uint32_t i = 0; i < sch->nBridges; ++i)
        if (sch->bridge[i].name1 && sch->bridge[i].name2)
            classes.Join(sch->bridge[i].name1, sch->bridge[i].name2);
    return classes;
}

}  // namespace

// Answers from the bridges alone, without jumpers, and builds the classes afresh on each call.
// Null means that no bridge mentions the name.
const char* BridgedNetName(const sSchematic* sch, const char* name) {
    if (!sch || !name || !sch->nBridges) return nullptr;
    const char* winner = BridgeClasses(sch).WinnerOf(sch, name);
    if (winner && IsDatumGround(winner)) return kGround;
    return winner;
}

// Joins nets connected by jumpers and bridges under one name, so it needs current pin nets and
// bridges. Earlier translated texts are dropped first; otherwise the renaming would continue from
// an old result instead of the original expressions.
void ShortJumpers(sSchematic* sch, bool) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        for (int32_t a = 0; a < c.nAttributes; ++a) {
            std::free(c.attribute[a].netValue);
            c.attribute[a].netValue = nullptr;
        }
    }
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        std::free(sch->text[i].netText);
        sch->text[i].netText = nullptr;
    }
    // The pairs in their order, jumpers first, then the bridges; joined transitively.
    NameClasses classes;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        const sSymbol* sym = SymbolOf(c);
        if (!sym || sym->nPins < 2 || !c.net || !SymbolIsAJumper(&c)) continue;
        // Only the first two pins are joined, and only when both have nets. Joining jumpers before
        // bridges fixes the order in which names are compared.
        if (c.net[0] && c.net[1]) classes.Join(c.net[0], c.net[1]);
    }
    for (uint32_t i = 0; i < sch->nBridges; ++i)
        if (sch->bridge[i].name1 && sch->bridge[i].name2)
            classes.Join(sch->bridge[i].name1, sch->bridge[i].name2);
    // The names stay valid throughout: they are labels' names, generated names or "0".
    classes.ForEachLoser(sch, [&](const char* loser, const char* winner) {
        // A ground name that wins is written as "0", so a class won by GND ends up with the same
        // spelling as the wire nets.
        ReplaceNet(sch, loser, IsDatumGround(winner) ? kGround : winner);
    });
}

namespace {
int unconnectedPinCounter = 0;
}

void ResetUnconnectedPinCounter() { unconnectedPinCounter = 0; }

// A null name gets the next unconnected_pin number, in a static buffer that the next such call
// overwrites, so use or copy it first. The port test precedes the ground test, so a port with a
// ground name keeps its spelling.
const char* NetGndNameFilter(const sSchematic* sch, const char* name) {
    static char buffer[64];
    if (!name) {
        std::snprintf(buffer, sizeof buffer, "unconnected_pin%d", unconnectedPinCounter++);
        return buffer;
    }
    if (sch && IsPortName(sch, name)) return name;
    if (IsDatumGround(name)) return LVS ? "GND" : "0";
    return name;
}

void TranslateExpressionNets(const char* text, char** out, const char* oldName,
                             const char* newName) {
    // On this early return, and when nothing matches, *out is left as it was. Otherwise it is
    // freed and replaced, so it must be null or a heap string.
    if (!text || !out || !oldName || !newName || !stristr(text, "V(")) return;
    std::string result;
    result.reserve(std::strlen(text) + 16);
    bool replaced = false;
    const char* p = text;
    while (*p) {
        // Each V( list is taken apart at commas. Renaming b to out turns V(a,b)*2 into V(a,out)*2.
        // A lower-case v comes out as V.
        if ((p[0] == 'V' || p[0] == 'v') && p[1] == '(') {
            result += "V(";
            p += 2;
            for (;;) {
                std::string node;
                while (*p && *p != ',' && *p != ')') node += *p++;
                // The closing parenthesis is missing, so the rest is copied unchanged and the scan
                // ends.
                if (!*p) {
                    result += node;
                    goto done;
                }
                // The whole node text is compared, blanks included, so renaming n1 leaves n10
                // alone.
                if (cieq(node.c_str(), oldName)) {
                    result += newName;
                    replaced = true;
                } else {
                    result += node;
                }
                const char end = *p++;
                result += end;
                if (end == ')') break;
            }
            continue;
        }
        result += *p++;
    }
done:
    if (!replaced) return;
    std::free(*out);
    *out = copy(result.c_str());
}

void AdjustExpressionNetNames(sComp* comp, const char* oldName, const char* newName) {
    if (!comp || !oldName || !newName || !*oldName || !*newName) return;
    if (cieq(newName, "GND")) newName = "0";
    for (int32_t i = 0; i < comp->nAttributes; ++i) {
        sAttribute& a = comp->attribute[i];
        if (!a.value || !*a.value) continue;
        // Continues from an earlier translation if there is one, so several renames add up while
        // the value itself stays as written.
        const char* source = a.netValue && *a.netValue ? a.netValue : a.value;
        if (!stristr(source, "V(")) continue;
        // The source may be the very netValue that the call frees and replaces, hence the separate
        // copy.
        std::string copyOfSource(source);
        TranslateExpressionNets(copyOfSource.c_str(), &a.netValue, oldName, newName);
    }
}

bool GetLine(DString* line, const char** cursor) {
    line->Set("");
    // Skipping leading breaks means blank lines are not returned. False means only breaks, or
    // nothing, remained. The cursor stops on the break after the line.
    const char* p = *cursor;
    while (*p == '\n' || *p == '\r') ++p;
    const char* start = p;
    while (*p && *p != '\n' && *p != '\r') ++p;
    std::string s(start, p);
    line->Set(s.c_str());
    *cursor = p;
    return !s.empty();
}

void AdjustMachineExpressionNetNames(sText* text, const char* oldName, const char* newName) {
    if (!text || !oldName || !newName || !*oldName || !*newName) return;
    if (cieq(newName, "GND")) newName = "0";
    const char* source = text->netText && *text->netText ? text->netText : text->text;
    // Only texts containing .mach are handled; other directives stay as they are.
    if (!source || !stristr(source, ".mach")) return;
    std::string src(source);
    const char* cursor = src.c_str();
    DString line;
    std::string output;
    bool changed = false;
    while (*cursor) {
        GetLine(&line, &cursor);
        std::string l(line.str());
        while (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) l.pop_back();
        size_t b = 0;
        while (b < l.size() && std::isspace(static_cast<unsigned char>(l[b]))) ++b;
        l.erase(0, b);
        if (l.empty()) continue;
        std::string outLine = l;
        if (ciprefix(".out", l.c_str())) {
            size_t k = 0;
            while (k < l.size() && !std::isspace(static_cast<unsigned char>(l[k]))) ++k;
            while (k < l.size() && std::isspace(static_cast<unsigned char>(l[k]))) ++k;
            // The rest of an .out line starts at a parenthesis without the V that the translator
            // looks for. One is put in front and dropped afterwards: (n1) becomes V(n1), then
            // V(out), then .output (out).
            const std::string rest = "V" + l.substr(k);
            char* translated = nullptr;
            TranslateExpressionNets(rest.c_str(), &translated, oldName, newName);
            if (translated) {
                outLine = std::string(".output ") + (translated + 1);
                std::free(translated);
                changed = true;
            }
        } else if (ciprefix(".rule", l.c_str())) {
            char* translated = nullptr;
            TranslateExpressionNets(l.c_str(), &translated, oldName, newName);
            if (translated) {
                outLine = translated;
                std::free(translated);
                changed = true;
            }
        }
        // Lines are rejoined trimmed and without blank ones. That only shows when some line was
        // renamed, because otherwise the output is discarded below.
        if (!output.empty()) output += "\r\n";
        output += outLine;
    }
    if (!changed) return;
    std::free(text->netText);
    text->netText = copy(output.c_str());
}
