// Random sheets of wires, net labels and resistors: the nets that the connectivity update and
// the net naming give every pin, against a reference of its own that knows nothing of the
// update's steps (only what connects: wire ends, points inside a wire that something touches,
// pins on one point, and labels of one name).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/connectivity.h"
#include "schematic/netinfo.h"
#include "schematic_env.h"

namespace {

// Ordered by x and then y, so that a point can be a map key. Equal coordinates mean the same key,
// which is how things on one point come to share a node.
struct Pt {
    int x, y;
    bool operator<(const Pt& o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const Pt& o) const { return x == o.x && y == o.y; }
};

// The common source of both sides of the test: Text() turns it into a sheet for the reader, while
// Reference works on the same wires, labels and resistors directly.
struct RandomSheet {
    struct Wire {
        Pt a, b;
    };
    struct Label {
        Pt at;
        std::string name;
    };
    std::vector<Wire> wires;
    std::vector<Label> labels;
    std::vector<Pt> resistors;  // the symbol's origin; its pins lie 16 right and 16 and 96 down

    static Pt PinA(Pt r) { return {r.x + 16, r.y + 16}; }
    static Pt PinB(Pt r) { return {r.x + 16, r.y + 96}; }

    std::string Text() const {
        std::string t = "Version 4\nSHEET 1 880 680\n";
        char b[128];
        for (const Wire& w : wires) {
            std::snprintf(b, sizeof b, "WIRE %d %d %d %d\n", w.a.x, w.a.y, w.b.x, w.b.y);
            t += b;
        }
        for (const Label& l : labels) {
            std::snprintf(b, sizeof b, "FLAG %d %d %s\n", l.at.x, l.at.y, l.name.c_str());
            t += b;
        }
        // Resistors are written in the order of the vector, and the test relies on this when it
        // takes component r for resistor r.
        for (size_t i = 0; i < resistors.size(); ++i) {
            std::snprintf(b, sizeof b, "SYMBOL res %d %d R0\nSYMATTR InstName R%zu\nSYMATTR Value 1k\n",
                          resistors[i].x, resistors[i].y, i + 1);
            t += b;
        }
        return t;
    }
};

// A sheet on a small grid, so that ends, labels and pins often meet.
RandomSheet Make(std::mt19937& rng) {
    // Uses the generator's raw numbers with a remainder, giving 0 to n - 1. The standard fixes the
    // sequence of mt19937 but not that of its distributions, so this way a seed gives the same
    // sheets with every library.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto grid = [&] { return Pt{16 * pick(8), 16 * pick(8)}; };
    RandomSheet s;
    const int nRes = 1 + pick(4);
    // Origins start at -16 so that pins fall on the same 16-unit grid as the wires. The origin
    // (-16, -16) puts its pins at (0, 0) and (0, 80).
    for (int i = 0; i < nRes; ++i) s.resistors.push_back({16 * pick(7) - 16, 16 * pick(5) - 16});
    std::vector<Pt> pins;
    for (Pt r : s.resistors) {
        pins.push_back(RandomSheet::PinA(r));
        pins.push_back(RandomSheet::PinB(r));
    }
    const int nWires = pick(9);
    for (int i = 0; i < nWires; ++i) {
        // About a third of the wires start on a pin. With free starting points alone, pins would
        // be hit far less often.
        Pt a = pick(3) == 0 ? pins[size_t(pick(int(pins.size())))] : grid();
        Pt b = a;
        // Runs from -64 to 64 and can be 0, so wires of no length occur too. Each wire is
        // horizontal or vertical, which Inside depends on.
        const int along = 16 * (pick(9) - 4);
        if (pick(2))
            b.x += along;
        else
            b.y += along;
        s.wires.push_back({a, b});
    }
    static const char* const kNames[] = {"a", "b", "c", "d", "e", "0", "GND"};
    const int nLabels = pick(8);
    for (int i = 0; i < nLabels; ++i) {
        Pt at;
        const int where = pick(3);
        // Without wires this choice falls through to a random grid point, so an empty vector is
        // never indexed.
        if (where == 0 && !s.wires.empty()) {
            const auto& w = s.wires[size_t(pick(int(s.wires.size())))];
            at = pick(2) ? w.a : w.b;
        } else if (where == 1) {
            at = pins[size_t(pick(int(pins.size())))];
        } else {
            at = grid();
        }
        // The names include both 0 and GND, which count as one net, so the ground rule is
        // exercised as well.
        s.labels.push_back({at, kNames[pick(7)]});
    }
    return s;
}

// Which pins share a net, from the geometry alone.
class Reference {
public:
    // Builds sets of connected nodes, one node for each point and one for each label name. Two
    // pins share a net when their nodes end up in one set.
    explicit Reference(const RandomSheet& s) {
        std::vector<Pt> points;  // everything that connects to what lies on its point
        for (const auto& w : s.wires) {
            points.push_back(w.a);
            points.push_back(w.b);
        }
        for (const auto& l : s.labels) points.push_back(l.at);
        for (Pt r : s.resistors) {
            points.push_back(RandomSheet::PinA(r));
            points.push_back(RandomSheet::PinB(r));
        }
        // A wire joins its ends and whatever lies between them. Two wires that merely cross stay
        // apart, because the crossing is an end of neither and so is not among the points.
        for (const auto& w : s.wires) {
            Join(Node(w.a), Node(w.b));
            for (Pt p : points)
                if (Inside(p, w.a, w.b)) Join(Node(w.a), Node(p));
        }
        // Of several labels on one point only the last one counts; a name is one net.
        std::map<Pt, std::string> label;
        for (const auto& l : s.labels) label[l.at] = l.name;
        for (const auto& [at, name] : label) {
            // Lower case makes names equal regardless of case, and gnd is folded into 0. Two
            // labels with one key are joined through the node of the name, however far apart they
            // stand.
            std::string key = name;
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (key == "gnd") key = "0";
            auto it = names_.find(key);
            if (it == names_.end()) it = names_.emplace(key, NewNode()).first;
            Join(Node(at), it->second);
        }
    }
    bool Same(Pt a, Pt b) { return Root(Node(a)) == Root(Node(b)); }

private:
    // The ends are left out because they already have the wire's own nodes. For a wire from (0, 0)
    // to (64, 0), the point (32, 0) is inside and (64, 0) is not. A wire of no length has no
    // inside.
    static bool Inside(Pt p, Pt a, Pt b) {
        if (a.y == b.y && p.y == a.y) return p.x > std::min(a.x, b.x) && p.x < std::max(a.x, b.x);
        if (a.x == b.x && p.x == a.x) return p.y > std::min(a.y, b.y) && p.y < std::max(a.y, b.y);
        return false;
    }
    int NewNode() {
        parent_.push_back(int(parent_.size()));
        return parent_.back();
    }
    int Node(Pt p) {
        // Looks before it inserts, because NewNode() runs even when the key is already there and
        // would leave an unused node behind.
        auto it = nodes_.find(p);
        if (it == nodes_.end()) it = nodes_.emplace(p, NewNode()).first;
        return it->second;
    }
    // A root is its own parent. On the way up each visited node is linked to its grandparent,
    // which keeps later searches short without changing the sets.
    int Root(int i) {
        while (parent_[size_t(i)] != i) i = parent_[size_t(i)] = parent_[size_t(parent_[size_t(i)])];
        return i;
    }
    // Joining two nodes of one set makes the root its own parent again, so repeated joins are
    // harmless.
    void Join(int a, int b) { parent_[size_t(Root(a))] = Root(b); }
    std::map<Pt, int> nodes_;
    std::map<std::string, int> names_;
    std::vector<int> parent_;
};

// The old value is taken before the constructor body sets the flag, and comes back on every way
// out of the test. Create it before the sheets are read.
struct ShortedPinsAllowed {
    bool before = AllowShortedCompPins;
    // Wires from one pin of a resistor to its other pin stay: the reference keeps them too.
    ShortedPinsAllowed() { AllowShortedCompPins = true; }
    ~ShortedPinsAllowed() { AllowShortedCompPins = before; }
};

TEST(RandomSheets, EveryPinIsOnTheNetTheGeometryGivesIt) {
    ShortedPinsAllowed allow;
    // The fixed seed makes a failing sheet number reproducible.
    std::mt19937 rng(20240611);
    int compared = 0;
    for (int n = 0; n < 3000; ++n) {
        const RandomSheet s = Make(rng);
        const std::string text = s.Text();
        // The stream reads straight from the string's memory, so the string must outlive it. It is
        // opened for reading, so the cast does not lead to a write.
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        bool missing = false;
        sSchematic* sch = ReadSchematic(f, nullptr, &missing, false);
        std::fclose(f);
        ASSERT_NE(sch, nullptr) << text;
        VRKgrandUpdate(sch, false);
        ASSERT_EQ(sch->nComps, s.resistors.size()) << text;
        // Pin k: resistor k / 2, its pin k % 2.
        std::vector<Pt> where;
        std::vector<std::string> net;
        for (size_t r = 0; r < s.resistors.size(); ++r)
            for (int p = 0; p < 2; ++p) {
                where.push_back(p ? RandomSheet::PinB(s.resistors[r]) : RandomSheet::PinA(s.resistors[r]));
                const sComp& c = sch->comp[r];
                // A pin without a net becomes an empty name, which the check below reports instead
                // of comparing a null pointer.
                net.push_back(c.net && c.net[p] ? c.net[p] : "");
            }
        Reference ref(s);
        for (size_t i = 0; i < where.size(); ++i) {
            EXPECT_FALSE(net[i].empty()) << "sheet " << n << " pin " << i << "\n" << text;
            // Compares each pair once: four resistors have 8 pins and so 28 pairs. Both directions
            // count, nets wrongly joined and nets wrongly apart.
            for (size_t j = i + 1; j < where.size(); ++j) {
                const bool same = cieq(net[i].c_str(), net[j].c_str());
                ++compared;
                if (same != ref.Same(where[i], where[j])) {
                    ADD_FAILURE() << "sheet " << n << ": pins " << i << " (" << net[i] << ") and "
                                  << j << " (" << net[j] << ") are "
                                  << (same ? "joined" : "apart") << ", the geometry says "
                                  << (same ? "apart" : "joined") << "\n"
                                  << text;
                    DestroySchematic(sch, true);
                    // Stops at the first mismatch, after releasing the sheet, so one fault does
                    // not flood the output with thousands of sheets.
                    return;
                }
            }
        }
        DestroySchematic(sch, true);
    }
    // Guards against a test that passes because it compared next to nothing. One to four resistors
    // give 1, 6, 15 or 28 pairs, on average 12.5, so about 37500 are expected.
    EXPECT_GT(compared, 10000);
}

}  // namespace
