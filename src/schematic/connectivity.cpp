/*
 * Brings a sheet's wires into a normal form and derives junctions, net names and label states from
 * it. VRKgrandUpdate runs the steps in a fixed order: overlapping labels and taps go, wires are
 * cut where they meet something, duplicates are dropped and straight runs joined, and then the
 * nets are named afresh. Connections are found by equal coordinates, so points serve as hash keys
 * through Key or are sorted and searched. The steps rewrite the sheet's arrays in place, which
 * makes element pointers and indices held across a call invalid. DeleteByAddress and DeleteByMask
 * remove elements together with the memory they own.
 */
#include "schematic/connectivity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attributes.h"
#include "schematic/attrexpr.h"
#include "schematic/buses.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

// The preference the application's settings store; off keeps wires off pins.
bool AllowShortedCompPins = false;

namespace {

inline bool Same(sPoint a, sPoint b) { return a.x == b.x && a.y == b.y; }
// Packs x into the upper and y into the lower 32 bits. The cast to uint32_t stops a negative y
// from spreading its sign into the x half: (1, -1) becomes 0x00000001FFFFFFFF.
inline uint64_t Key(sPoint p) {
    return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y);
}
// A pin whose name begins with a backslash takes no part in connections: it cuts no wire, makes no
// junction and blocks no join.
inline bool IsConnPin(const sPin& pin) { return PinName(pin)[0] != '\\'; }

// Removes element i of a counted array, later ones moving down; the array goes at count 0.
template <typename T>
void RemoveAt(T*& array, uint32_t& count, uint32_t i) {
    // Needs i below count. Pointers to later elements refer to their neighbours afterwards, and
    // whatever element i owns must have been released or handed over before.
    std::memmove(array + i, array + i + 1, (count - i - 1) * sizeof(T));
    if (--count == 0) {
        std::free(array);
        array = nullptr;
    }
}

// Frees what the component owns but not its slot, which RemoveAt closes afterwards.
void ReleaseComp(sComp& c) {
    DestroyAttributes(&c);
    std::free(c.net);
    c.net = nullptr;
    std::free(c.pwrLegInfo);
    c.pwrLegInfo = nullptr;
}

// The returned reference lasts until the next append, since the array can move. Zeroing gives the
// new wire a null net and clear flags.
sWire& AppendWire(sSchematic* sch) {
    sch->wire = static_cast<sWire*>(trealloc(sch->wire, (sch->nWires + 1) * sizeof(sWire)));
    sWire& w = sch->wire[sch->nWires++];
    std::memset(&w, 0, sizeof w);
    return w;
}

// Removes the wires whose flag in dead is set, keeping the order of the rest.
void CompactWires(sSchematic* sch, const std::vector<char>& dead) {
    // Expects one flag per wire. Dropped wires need no freeing, because a wire merely points at
    // its net name and does not own it.
    uint32_t n = 0;
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (!dead[i]) sch->wire[n++] = sch->wire[i];
    if (n == 0) {
        std::free(sch->wire);
        sch->wire = nullptr;
    }
    sch->nWires = n;
}

void RemoveZeroLengthWires(sSchematic* sch) {
    std::vector<char> dead(sch->nWires, 0);
    bool any = false;
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (Same(sch->wire[i].pnt[0], sch->wire[i].pnt[1])) dead[i] = any = true;
    if (any) CompactWires(sch, dead);
}

// Labels, data labels, tap ends, wire ends and pins at each point, counted.
using PointCounts = std::unordered_map<uint64_t, int>;

}  // namespace

// Maps the pin from symbol to sheet coordinates with the component's transformation, so the result
// compares directly with wire ends.
sPoint PinLocation(const sComp* comp, const sPin* pin) { return MapPoint(comp->rotation, pin->pnt); }

// 1 is horizontal, 2 vertical, 0 slanted. A zero-length wire counts as horizontal because the rows
// are compared first.
int WireClass(const sWire* w) {
    if (w->pnt[0].y == w->pnt[1].y) return 1;
    if (w->pnt[0].x == w->pnt[1].x) return 2;
    return 0;
}

// Orders by row, then column. CreatePointList sorts its unique list this way, and the searches for
// horizontal and slanted wires rely on it. Comparing instead of subtracting avoids overflow with
// far-apart coordinates.
int pointCompare(const void* a, const void* b) {
    const auto* p = static_cast<const sPoint*>(a);
    const auto* q = static_cast<const sPoint*>(b);
    if (p->y != q->y) return p->y < q->y ? -1 : 1;
    if (p->x != q->x) return p->x < q->x ? -1 : 1;
    return 0;
}

// Orders by column, then row, so the points of one vertical line lie next to each other.
int junctionCompare(const void* a, const void* b) {
    const auto* p = static_cast<const sPoint*>(a);
    const auto* q = static_cast<const sPoint*>(b);
    if (p->x != q->x) return p->x < q->x ? -1 : 1;
    if (p->y != q->y) return p->y < q->y ? -1 : 1;
    return 0;
}

// Compares first ends, then second ends, so the same wire drawn the other way round counts as
// different until its ends are put in order.
int wireCompare(const void* a, const void* b) {
    const auto* p = static_cast<const sWire*>(a);
    const auto* q = static_cast<const sWire*>(b);
    const int r = pointCompare(&p->pnt[0], &q->pnt[0]);
    return r ? r : pointCompare(&p->pnt[1], &q->pnt[1]);
}

// Collects the points where something may connect: label and data label positions, tap ends, wire
// ends and pins. With unique the list is sorted by pointCompare and free of repeats; without it
// repeats stay, since JoinButtedWires counts them. The caller frees the result, which is null with
// a count of 0 when there are no points.
sPoint* CreatePointList(sSchematic* sch, unsigned* count, bool unique) {
    *count = 0;
    if (!sch) return nullptr;
    std::vector<sPoint> pts;
    pts.reserve(sch->nDataFlags + sch->nFlags + 2 * (sch->nTaps + sch->nWires) + 2 * sch->nComps);
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) pts.push_back(sch->dataFlag[i].pnt);
    for (uint32_t i = 0; i < sch->nFlags; ++i) pts.push_back(sch->flag[i].pnt);
    for (uint32_t i = 0; i < sch->nTaps; ++i) {
        pts.push_back(sch->tap[i].pnt[0]);
        pts.push_back(sch->tap[i].pnt[1]);
    }
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        pts.push_back(sch->wire[i].pnt[0]);
        pts.push_back(sch->wire[i].pnt[1]);
    }
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        // Components without a symbol index, or whose symbol is not found, contribute no points.
        const sSymbol* sym = c.symIdx >= 0 ? ComponentSymbol(&c) : nullptr;
        if (!sym) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p)
            if (IsConnPin(sym->pin[p])) pts.push_back(PinLocation(&c, &sym->pin[p]));
    }
    if (pts.empty()) return nullptr;
    if (unique && pts.size() >= 2) {
        std::sort(pts.begin(), pts.end(),
                  [](sPoint a, sPoint b) { return pointCompare(&a, &b) < 0; });
        pts.erase(std::unique(pts.begin(), pts.end(), Same), pts.end());
    }
    auto* out = static_cast<sPoint*>(tmalloc(pts.size() * sizeof(sPoint)));
    std::memcpy(out, pts.data(), pts.size() * sizeof(sPoint));
    *count = unsigned(pts.size());
    return out;
}

// True for points strictly between the ends; the ends themselves cut nothing, which keeps
// zero-length pieces from arising.
bool pointCutsWire(const sPoint* p, const sPoint* a, const sPoint* b) {
    if (Same(*p, *a) || Same(*p, *b)) return false;
    if (a->y == b->y)
        return p->y == a->y && p->x > std::min(a->x, b->x) && p->x < std::max(a->x, b->x);
    if (a->x == b->x)
        return p->x == a->x && p->y > std::min(a->y, b->y) && p->y < std::max(a->y, b->y);
    const double dx = double(b->x) - a->x, dy = double(b->y) - a->y;
    // Solves for the coordinate that changes less along the wire, so the factor stays within -1
    // and 1 and the tolerance means the same for steep and flat wires. For (0,0)-(2,4) and the
    // point (1,2), dx/dy is 0.5, x comes out as 1, and the point cuts.
    if (std::fabs(dx) <= std::fabs(dy)) {
        if (!(p->y > std::min(a->y, b->y) && p->y < std::max(a->y, b->y))) return false;
        const double x = p->y * (dx / dy) + (a->x - a->y * dx / dy);
        return std::fabs(x - p->x) < 0.001;
    }
    if (!(p->x > std::min(a->x, b->x) && p->x < std::max(a->x, b->x))) return false;
    const double y = p->x * (dy / dx) + (a->y - a->x * dy / dx);
    return std::fabs(y - p->y) < 0.001;
}

// The wire keeps the part from its first end to the cut, and the rest is appended as a new wire.
// Cutting (0,0)-(10,0) at x 4 leaves 0 to 4 in place and appends 4 to 10.
void CutWire(sSchematic* sch, sPoint at, sWire* wire) {
    if (!sch || !wire) return;
    // The index and the far end are saved before the append, because wire may point into freed
    // memory once the array has moved.
    const size_t index = size_t(wire - sch->wire);
    const sPoint end = wire->pnt[1];
    sWire& piece = AppendWire(sch);  // may move the array
    piece.pnt[0] = at;
    piece.pnt[1] = end;
    sch->wire[index].pnt[1] = at;
}

// Turns a mask of wire directions by a component's transformation: bit 1 is up, 2 down, 4 right, 8
// left. Higher bits pass through, and a matrix that matches none of the eight listed ones leaves
// the mask unchanged.
unsigned RotateWireTerm(unsigned mask, const int32_t* m) {
    // The image of each unit direction: up (0,-1), down (0,1), right (1,0), left (-1,0).
    static const struct {
        unsigned bit;
        int x, y;
    } dirs[4] = {{1, 0, -1}, {2, 0, 1}, {4, 1, 0}, {8, -1, 0}};
    static const int32_t* known[] = {XlationR0,  XlationR90,  XlationR180, XlationR270,
                                     XlationM0,  XlationM90,  XlationM180, XlationM270};
    bool isKnown = false;
    for (const int32_t* k : known)
        if (firstFourAgree(k, m)) isKnown = true;
    if (!isKnown) return mask;
    unsigned out = mask & ~15u;
    for (const auto& d : dirs) {
        if (!(mask & d.bit)) continue;
        // With first entries 0, -1, 1, 0 the direction right (1,0) becomes (0,1), which is down,
        // so bit 4 turns into bit 2.
        const int x = m[0] * d.x + m[1] * d.y, y = m[2] * d.x + m[3] * d.y;
        for (const auto& e : dirs)
            if (e.x == x && e.y == y) out |= e.bit;
    }
    return out;
}

// Frees the names of removed or renamed labels once the wires and pins have been re-pointed;
// a tap still pointing at one (taps keep the net they were copied with) is re-pointed too.
static void ReleaseRetiredNames(sSchematic* sch) {
    // The set holds addresses, not texts, so a tap matches when it points at the retired string
    // itself. FindNetName is given that old text, so the strings must be freed after the loop.
    if (!sch->nRetiredNames) return;
    const std::unordered_set<const char*> retired(sch->retiredName,
                                                  sch->retiredName + sch->nRetiredNames);
    for (uint32_t i = 0; i < sch->nTaps; ++i)
        if (sch->tap[i].net && retired.count(sch->tap[i].net))
            sch->tap[i].net = FindNetName(sch, sch->tap[i].net);
    FreeRetiredNames(sch);
}

void RemoveOverlappingFlags(sSchematic* sch) {
    if (!sch || sch->nFlags < 2) return;
    // The last label on each point survives.
    std::unordered_map<uint64_t, uint32_t> last;
    // Later labels overwrite earlier ones at the same point, which leaves the last index in the
    // map.
    for (uint32_t i = 0; i < sch->nFlags; ++i) last[Key(sch->flag[i].pnt)] = i;
    uint32_t n = 0;
    // The write position never passes the read position, so survivors can be copied down in the
    // same array. A dropped label's name is retired rather than freed, as nets may still point at
    // it.
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (last[Key(sch->flag[i].pnt)] == i)
            sch->flag[n++] = sch->flag[i];
        else
            RetireFlagName(sch, &sch->flag[i]);
    if (n == sch->nFlags) return;
    sch->nFlags = n;
}

// Drops a tap when a later one shares its second end, or when an end of one lies on the opposite
// end of the other. Two taps that share just their first ends are both kept.
void RemoveOverlappingBusTaps(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nTaps;) {
        const sTap& t = sch->tap[i];
        bool overlapped = false;
        for (uint32_t j = i + 1; j < sch->nTaps && !overlapped; ++j) {
            const sTap& u = sch->tap[j];
            overlapped = Same(u.pnt[1], t.pnt[1]) || Same(u.pnt[1], t.pnt[0]) ||
                         Same(u.pnt[0], t.pnt[1]);
        }
        // After a removal the next tap sits in slot i, so i advances only when nothing was
        // removed.
        if (overlapped)
            RemoveAt(sch->tap, sch->nTaps, i);
        else
            ++i;
    }
}

void CutWiresAtFlagsAndOtherWireEndpoints(sSchematic* sch) {
    if (!sch) return;
    unsigned n = 0;
    sPoint* list = CreatePointList(sch, &n, true);
    if (list) {
        // Sorted by (y, x) for horizontal wires and by (x, y) for vertical ones; the cuts of
        // one wire are independent of the order in which its inner points are taken.
        std::vector<sPoint> byX(list, list + n);
        std::sort(byX.begin(), byX.end(),
                  [](sPoint a, sPoint b) { return junctionCompare(&a, &b) < 0; });
        std::vector<sPoint> inner;
        // Appended pieces lie beyond this count and are not visited; they need no visit, since all
        // inner points of the wire are applied in one go.
        const uint32_t original = sch->nWires;
        for (uint32_t i = 0; i < original; ++i) {
            // A copy, because the cuts below change the wire and may move the array.
            const sWire w = sch->wire[i];
            inner.clear();
            const int cls = WireClass(&w);
            if (cls == 1) {
                const int32_t lo = std::min(w.pnt[0].x, w.pnt[1].x);
                const int32_t hi = std::max(w.pnt[0].x, w.pnt[1].x);
                sPoint from{lo, w.pnt[0].y};
                // upper_bound steps over the wire's own lower end, and the loop stops before the
                // upper one, so inner holds strictly inside points.
                sPoint* p = std::upper_bound(list, list + n, from, [](sPoint a, sPoint b) {
                    return pointCompare(&a, &b) < 0;
                });
                for (; p < list + n && p->y == w.pnt[0].y && p->x < hi; ++p) inner.push_back(*p);
            } else if (cls == 2) {
                const int32_t lo = std::min(w.pnt[0].y, w.pnt[1].y);
                const int32_t hi = std::max(w.pnt[0].y, w.pnt[1].y);
                sPoint from{w.pnt[0].x, lo};
                auto p = std::upper_bound(byX.begin(), byX.end(), from, [](sPoint a, sPoint b) {
                    return junctionCompare(&a, &b) < 0;
                });
                for (; p != byX.end() && p->x == w.pnt[0].x && p->y < hi; ++p) inner.push_back(*p);
            } else {
                // A slanted wire is cut only by points between its ends' rows: the list is
                // sorted by row first, so that band is one run of it.
                const int32_t lo = std::min(w.pnt[0].y, w.pnt[1].y);
                const int32_t hi = std::max(w.pnt[0].y, w.pnt[1].y);
                // The smallest possible x makes the search start at the first point of row lo.
                sPoint from{std::numeric_limits<int32_t>::min(), lo};
                sPoint* p = std::lower_bound(list, list + n, from, [](sPoint a, sPoint b) {
                    return pointCompare(&a, &b) < 0;
                });
                for (; p < list + n && p->y <= hi; ++p)
                    if (pointCutsWire(p, &w.pnt[0], &w.pnt[1])) inner.push_back(*p);
            }
            if (inner.empty()) continue;
            // Pieces in order from the first end: the wire keeps the first piece.
            auto dist = [&](sPoint p) {
                // The differences are taken in 64 bits so that far-apart coordinates do not
                // overflow. Along a straight line this sum grows with the distance from the first
                // end.
                return std::llabs(int64_t(p.x) - w.pnt[0].x) + std::llabs(int64_t(p.y) - w.pnt[0].y);
            };
            std::sort(inner.begin(), inner.end(),
                      [&](sPoint a, sPoint b) { return dist(a) < dist(b); });
            // Cuts from the far end back, because wire i always keeps the near part. A wire from 0
            // to 10 with inner points 3 and 7 is cut at 7 (7 to 10 appended), then at 3 (3 to 7
            // appended). In the other order, 7 would no longer lie on wire i.
            for (size_t k = inner.size(); k-- > 0;) CutWire(sch, inner[k], &sch->wire[i]);
        }
        std::free(list);
    }
    RemoveZeroLengthWires(sch);
}

// Deletes wires that run exactly from one end of a tap to the other, in either direction, because
// the tap already covers that stretch.
void DeleteWiresOverlappingTaps(sSchematic* sch) {
    if (!sch || !sch->nTaps || !sch->nWires) return;
    std::vector<char> dead(sch->nWires, 0);
    bool any = false;
    for (uint32_t t = 0; t < sch->nTaps; ++t) {
        const sTap& tap = sch->tap[t];
        for (uint32_t i = 0; i < sch->nWires; ++i) {
            const sWire& w = sch->wire[i];
            if ((Same(w.pnt[0], tap.pnt[0]) && Same(w.pnt[1], tap.pnt[1])) ||
                (Same(w.pnt[0], tap.pnt[1]) && Same(w.pnt[1], tap.pnt[0])))
                dead[i] = any = true;
        }
    }
    if (any) CompactWires(sch, dead);
}

// Removes wires with identical ends. Partly overlapping wires have to be cut at each other's ends
// first, which turns the shared stretch into identical pieces; that is why VRKgrandUpdate cuts
// before it calls this.
void DeleteOverlappingWires(sSchematic* sch) {
    if (!sch) return;
    RemoveZeroLengthWires(sch);
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        sWire& w = sch->wire[i];
        // Gives every wire the same direction, first end above or to the left, so that duplicates
        // drawn in opposite directions compare equal.
        if (pointCompare(&w.pnt[0], &w.pnt[1]) > 0) std::swap(w.pnt[0], w.pnt[1]);
    }
    if (sch->nWires < 2) return;
    std::sort(sch->wire, sch->wire + sch->nWires,
              [](const sWire& a, const sWire& b) { return wireCompare(&a, &b) < 0; });
    uint32_t n = 1;
    // Sorting has put equal wires next to each other, so comparing with the last one kept is
    // enough.
    for (uint32_t i = 1; i < sch->nWires; ++i)
        if (wireCompare(&sch->wire[i], &sch->wire[n - 1]) != 0) sch->wire[n++] = sch->wire[i];
    sch->nWires = n;
}

namespace {

// Horizontal and vertical wires are settled by their class; slanted ones compare slopes relative
// to their size, so rounding does not separate equal directions. Slanted wires have nonzero dx and
// dy, so no division is by zero. Equal slopes give 0, opposite ones give 1.
bool Parallel(const sWire& a, const sWire& b) {
    const int ca = WireClass(&a), cb = WireClass(&b);
    if (ca != cb) return false;
    if (ca != 0) return !Same(a.pnt[0], a.pnt[1]) && !Same(b.pnt[0], b.pnt[1]);
    const double dx1 = double(a.pnt[1].x) - a.pnt[0].x, dy1 = double(a.pnt[1].y) - a.pnt[0].y;
    const double dx2 = double(b.pnt[1].x) - b.pnt[0].x, dy2 = double(b.pnt[1].y) - b.pnt[0].y;
    double s1, s2;
    if (dx2 > dy2) {
        s1 = dy1 / dx1;
        s2 = dy2 / dx2;
    } else {
        s1 = dx1 / dy1;
        s2 = dx2 / dy2;
    }
    const double den = std::fabs(s1) + std::fabs(s2);
    if (den == 0) return true;
    return std::fabs(s2 - s1) / den < 1e-10;
}

}  // namespace

// Merges straight runs where exactly two wire ends meet and nothing else touches the point. A
// label, tap, pin or third wire raises the count and keeps the cut. Duplicates must be gone
// beforehand, because a doubled wire would raise the counts at its ends.
void JoinButtedWires(sSchematic* sch) {
    if (!sch || sch->nWires < 2) return;
    unsigned n = 0;
    sPoint* list = CreatePointList(sch, &n, false);
    PointCounts counts;
    counts.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        int& c = counts[Key(list[i])];
        // Just the difference between two and more matters, so counting stops at 3.
        if (c < 3) ++c;
    }
    std::free(list);
    // The wire ends at each point that occurs exactly twice.
    struct Ends {
        int32_t w[2] = {-1, -1};
    };
    std::unordered_map<uint64_t, Ends> ends;
    for (uint32_t i = 0; i < sch->nWires; ++i)
        for (const sPoint& p : sch->wire[i].pnt) {
            // At a point counted twice, one of the two may be a pin or label; then the second slot
            // stays -1 and no join happens there.
            if (counts[Key(p)] != 2) continue;
            Ends& e = ends[Key(p)];
            (e.w[0] < 0 ? e.w[0] : e.w[1]) = int32_t(i);
        }
    // Every chain of butted parallel wires ends up in the slot of its earliest wire, which
    // keeps its direction and grows at both ends.
    std::vector<char> dead(sch->nWires, 0);
    bool any = false;
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        if (dead[i]) continue;
        for (int k = 0; k < 2; ++k) {
            for (;;) {
                const sPoint p = sch->wire[i].pnt[k];
                auto it = ends.find(Key(p));
                if (it == ends.end() || it->second.w[1] < 0) break;
                // One occupant is this chain (the wire itself or a piece it absorbed).
                const int32_t w0 = it->second.w[0], w1 = it->second.w[1];
                // Picks the neighbour at this end. With wires 0 to 4, 4 to 7 and 7 to 9, the first
                // absorbs the second and now ends at 7, where the occupants are the dead second
                // wire and the third, so the third comes next. The first ends up as 0 to 9.
                const int32_t j = (w0 == int32_t(i) || dead[w0]) ? w1 : w0;
                // Ends the chain at a corner, at a wire that was absorbed already, or when both
                // occupants are this wire.
                if (j == int32_t(i) || dead[j] || !Parallel(sch->wire[i], sch->wire[j])) break;
                const sWire& o = sch->wire[j];
                // Moves end k to the neighbour's far end, and the loop looks again from there.
                sch->wire[i].pnt[k] = Same(o.pnt[0], p) ? o.pnt[1] : o.pnt[0];
                dead[j] = any = true;
            }
        }
    }
    if (any) CompactWires(sch, dead);
}

// Deletes wires whose two ends lie on pins of the same component. VRKgrandUpdate calls it after
// the join, when a straight run without connections in between is a single wire, so the run is
// judged by its true ends.
void DeleteWiresJumperingPins(sSchematic* sch) {
    if (!sch || !sch->nWires) return;
    // The components with a connection point at each point.
    std::unordered_map<uint64_t, std::vector<uint32_t>> at;
    for (uint32_t c = 0; c < sch->nComps; ++c) {
        const sComp& comp = sch->comp[c];
        const sSymbol* sym = comp.symIdx >= 0 ? ComponentSymbol(&comp) : nullptr;
        if (!sym) continue;
        uint32_t npts = 0;
        for (uint32_t p = 0; p < sym->nPins; ++p) npts += IsConnPin(sym->pin[p]);
        // With VRK511 set, components with four or more connecting pins are exempt.
        if (!npts || (VRK511 && npts >= 4)) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p) {
            if (!IsConnPin(sym->pin[p])) continue;
            auto& v = at[Key(PinLocation(&comp, &sym->pin[p]))];
            // Components are visited in order, so a repeat could only be the last entry; this
            // keeps one entry per component when several of its pins share a point.
            if (v.empty() || v.back() != c) v.push_back(c);
        }
    }
    if (at.empty()) return;
    std::vector<char> dead(sch->nWires, 0);
    bool any = false;
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        auto a = at.find(Key(sch->wire[i].pnt[0]));
        if (a == at.end()) continue;
        auto b = at.find(Key(sch->wire[i].pnt[1]));
        if (b == at.end()) continue;
        for (uint32_t c : a->second)
            if (std::find(b->second.begin(), b->second.end(), c) != b->second.end()) {
                dead[i] = any = true;
                break;
            }
    }
    if (any) CompactWires(sch, dead);
}

// Frees the pin net arrays and the shared name table, and restarts the numbering of generated
// nets. Wire pointers are cleared, not freed. FindWireNetNames and FindPinNetNames have to run
// afterwards to give the sheet its nets back.
void RemoveNetInfo(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        std::free(sch->comp[i].net);
        sch->comp[i].net = nullptr;
    }
    for (uint32_t i = 0; i < sch->nWires; ++i) sch->wire[i].net = nullptr;
    for (uint32_t i = 0; i < sch->nNetNames; ++i) std::free(sch->netName[i]);
    std::free(sch->netName);
    sch->netName = nullptr;
    sch->nNetNames = 0;
    sch->nextPinNetNumber = 0;
    sch->nextNcNetNumber = 0;
}

// Marks points where at least three wire ends or pins coincide; labels and taps do not count. A
// wire ending on the middle of another makes a junction only once that wire has been cut there:
// two pieces plus one end give three.
void FindAllJunctions(sSchematic* sch) {
    if (!sch) return;
    std::free(sch->junct);
    sch->junct = nullptr;
    sch->nJuncts = 0;
    if (!sch->nWires) return;
    std::vector<sPoint> pts;
    pts.reserve(2 * sch->nWires + 2 * sch->nComps);
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        pts.push_back(sch->wire[i].pnt[0]);
        pts.push_back(sch->wire[i].pnt[1]);
    }
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        const sSymbol* sym = c.symIdx >= 0 ? ComponentSymbol(&c) : nullptr;
        if (!sym) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p)
            if (IsConnPin(sym->pin[p])) pts.push_back(PinLocation(&c, &sym->pin[p]));
    }
    std::sort(pts.begin(), pts.end(),
              [](sPoint a, sPoint b) { return junctionCompare(&a, &b) < 0; });
    std::vector<sJunct> out;
    for (size_t i = 0; i < pts.size();) {
        // Sorting has gathered equal points, so j runs to the end of the group and j - i is its
        // size.
        size_t j = i;
        while (j < pts.size() && Same(pts[j], pts[i])) ++j;
        if (j - i >= 3) out.push_back(sJunct{0, pts[i]});
        i = j;
    }
    if (out.empty()) return;
    sch->junct = static_cast<sJunct*>(tmalloc(out.size() * sizeof(sJunct)));
    std::memcpy(sch->junct, out.data(), out.size() * sizeof(sJunct));
    sch->nJuncts = uint32_t(out.size());
}

namespace {

// Translates a pin's alignment code into the direction bits used by RotateWireTerm. Codes 33, 34,
// 36 and 40 are 1, 2, 4 and 8 with 32 added and give the same directions; other codes give none.
unsigned PinCodeMask(int32_t code) {
    switch (code) {
    case 1: return 4;
    case 2: return 8;
    case 4: return 2;
    case 8: return 1;
    case 33: return 4;
    case 34: return 8;
    case 36: return 2;
    case 40: return 1;
    default: return 0;
    }
}

using PinMap = std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>>;

// The wire-direction mask at a point; connected tells whether a wire or pin touches it.
unsigned DirectionsAt(sSchematic* sch, sPoint p,
                      const std::unordered_map<uint64_t, std::vector<uint32_t>>& wiresAt,
                      const PinMap& firstPinAt, bool* connected) {
    unsigned mask = 0;
    *connected = false;
    auto it = wiresAt.find(Key(p));
    if (it != wiresAt.end()) {
        for (uint32_t i : it->second) {
            const sWire& w = sch->wire[i];
            // Takes the end away from p, since the mask tells which way the wire leaves the point.
            const sPoint other = Same(w.pnt[0], p) ? w.pnt[1] : w.pnt[0];
            *connected = true;
            const int cls = WireClass(&w);
            // Smaller y is up and smaller x is left. A slanted wire marks the point as connected
            // but adds no direction.
            if (cls == 2)
                mask |= other.y < p.y ? 1 : 2;
            else if (cls == 1)
                mask |= other.x < p.x ? 8 : 4;
        }
    }
    // Wires take precedence; a pin's direction is used just when no wire ends here.
    if (*connected) return mask;
    auto pin = firstPinAt.find(Key(p));
    if (pin == firstPinAt.end()) return 0;
    *connected = true;
    const sComp& comp = sch->comp[pin->second.first];
    const sPin& sp = ComponentSymbol(&comp)->pin[pin->second.second];
    // An orientation is consulted when justify is 0. The code is relative to the symbol, so the
    // mask is turned by the component's transformation.
    return RotateWireTerm(PinCodeMask(sp.justify ? sp.justify : sp.orientation), comp.rotation);
}

// The first component (array order) and pin (pin order) at each connection point.
PinMap FirstPinAt(const sSchematic* sch) {
    // emplace does not replace an existing entry, which is what keeps the first pin at a shared
    // point.
    PinMap m;
    for (uint32_t c = 0; c < sch->nComps; ++c) {
        const sComp& comp = sch->comp[c];
        const sSymbol* sym = comp.symIdx >= 0 ? ComponentSymbol(&comp) : nullptr;
        if (!sym) continue;
        for (uint32_t k = 0; k < sym->nPins; ++k)
            if (IsConnPin(sym->pin[k]))
                m.emplace(Key(PinLocation(&comp, &sym->pin[k])), std::make_pair(c, k));
    }
    return m;
}

std::unordered_map<uint64_t, std::vector<uint32_t>> WiresByEnd(const sSchematic* sch) {
    std::unordered_map<uint64_t, std::vector<uint32_t>> m;
    m.reserve(2 * sch->nWires);
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        const sWire& w = sch->wire[i];
        m[Key(w.pnt[0])].push_back(i);
        // Lists a zero-length wire once instead of twice at the same point.
        if (!Same(w.pnt[0], w.pnt[1])) m[Key(w.pnt[1])].push_back(i);
    }
    return m;
}

}  // namespace

// Needs the final wires, because it looks for wire ends lying exactly on the labels. Data labels
// get a direction but no unconnected mark.
void MarkUnconnedNetLabels(sSchematic* sch) {
    if (!sch || (!sch->nFlags && !sch->nDataFlags)) return;
    const auto wiresAt = WiresByEnd(sch);
    const PinMap pins = FirstPinAt(sch);
    for (uint32_t i = 0; i < sch->nFlags; ++i) {
        bool connected = false;
        sch->flag[i].wireDir = DirectionsAt(sch, sch->flag[i].pnt, wiresAt, pins, &connected);
        sch->flag[i].unconnected = connected ? 0 : 1;
    }
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) {
        bool connected = false;
        sch->dataFlag[i].wireDir = DirectionsAt(sch, sch->dataFlag[i].pnt, wiresAt, pins, &connected);
    }
}

void EvaluateAllDerivedAttributes(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) EvaluateDerivedAttributes(&sch->comp[i]);
}

// The light refresh: it runs none of the cutting, joining, net naming or junction steps of
// VRKgrandUpdate, so it suits changes that leave connections as they are.
void VRKpetitUpdate(sSchematic* sch) {
    if (!sch) return;
    RemoveEmptyTextStrings(sch);
    CalcSchematicBoundingBoxes(sch);
    DotMutualInductors(sch);
    EvaluateAllDerivedAttributes(sch);
}

// The full rebuild after a change to connections. The order matters: cutting comes before
// duplicate removal, that before joining, and naming after the wires have reached their final
// shape.
void VRKgrandUpdate(sSchematic* sch, bool) {
    if (!sch) return;
    RemoveEmptyTextStrings(sch);
    RemoveOverlappingFlags(sch);
    RemoveOverlappingBusTaps(sch);
    // Runs after surplus labels and taps are gone, so wires are not cut at points that are about
    // to vanish.
    CutWiresAtFlagsAndOtherWireEndpoints(sch);
    DeleteWiresOverlappingTaps(sch);
    DeleteOverlappingWires(sch);
    // Puts back together the cuts that turned out to have nothing attached.
    JoinButtedWires(sch);
    if (!AllowShortedCompPins) DeleteWiresJumperingPins(sch);
    // Old names go before FindWireNetNames builds new ones.
    RemoveNetInfo(sch);
    FindAllJunctions(sch);
    CalcSchematicBoundingBoxes(sch);
    FindWireNetNames(sch);
    FindPinNetNames(sch);
    ReleaseRetiredNames(sch);
    ShortJumpers(sch, false);
    MarkUnconnedNetLabels(sch);
    DotMutualInductors(sch);
    EvaluateAllDerivedAttributes(sch);
    // Runs after the wires have their net names, which the bus list is built from.
    FlagWiresAsBussesOrNot(sch);
    AssignDataFlagNets(sch);
}

// Finds which array the address lies in and removes that element, first releasing the memory it
// owns. An address outside all the arrays changes nothing, and one inside an element counts as
// that element, because the division rounds down.
void DeleteByAddress(sSchematic* sch, void* element) {
    if (!sch || !element) return;
    auto in = [element](const void* base, uint32_t n, size_t size, uint32_t* index) {
        if (!base || !n) return false;
        const char* b = static_cast<const char*>(base);
        const char* e = static_cast<const char*>(element);
        if (e < b || e >= b + n * size) return false;
        *index = uint32_t((e - b) / size);
        return true;
    };
    uint32_t i = 0;
    if (in(sch->comp, sch->nComps, sizeof(sComp), &i)) {
        ReleaseComp(sch->comp[i]);
        RemoveAt(sch->comp, sch->nComps, i);
    } else if (in(sch->wire, sch->nWires, sizeof(sWire), &i)) {
        RemoveAt(sch->wire, sch->nWires, i);
    } else if (in(sch->tap, sch->nTaps, sizeof(sTap), &i)) {
        RemoveAt(sch->tap, sch->nTaps, i);
    } else if (in(sch->flag, sch->nFlags, sizeof(sFlag), &i)) {
        // The name is retired instead of freed, since wires or taps may still point at it until
        // the nets are rebuilt.
        RetireFlagName(sch, &sch->flag[i]);
        RemoveAt(sch->flag, sch->nFlags, i);
    } else if (in(sch->dataFlag, sch->nDataFlags, sizeof(sDataFlag), &i)) {
        std::free(sch->dataFlag[i].expression);
        std::free(sch->dataFlag[i].net);
        RemoveAt(sch->dataFlag, sch->nDataFlags, i);
    } else if (in(sch->line, sch->nLines, sizeof(sLine), &i)) {
        RemoveAt(sch->line, sch->nLines, i);
    } else if (in(sch->rect, sch->nRects, sizeof(sRect), &i)) {
        RemoveAt(sch->rect, sch->nRects, i);
    } else if (in(sch->circle, sch->nCircles, sizeof(sCircle), &i)) {
        RemoveAt(sch->circle, sch->nCircles, i);
    } else if (in(sch->arc, sch->nArcs, sizeof(sArc), &i)) {
        RemoveAt(sch->arc, sch->nArcs, i);
    } else if (in(sch->text, sch->nTexts, sizeof(sText), &i)) {
        // The strings are freed first, because RemoveAt overwrites the slot that holds their
        // pointers.
        std::free(sch->text[i].text);
        std::free(sch->text[i].netText);
        RemoveAt(sch->text, sch->nTexts, i);
    } else if (in(sch->junct, sch->nJuncts, sizeof(sJunct), &i)) {
        RemoveAt(sch->junct, sch->nJuncts, i);
    }
}

// Deletes every element that has at least one bit of mask set in its uflags.
void DeleteByMask(sSchematic* sch, unsigned mask) {
    if (!sch) return;
    auto sweep = [&](auto*& array, uint32_t& count) {
        // Array and count are taken by reference because DeleteByAddress changes both, down to a
        // null array at count 0. After a deletion the next element sits in slot i, so i stays put.
        for (uint32_t i = 0; i < count;) {
            if (array[i].uflags & mask)
                DeleteByAddress(sch, &array[i]);
            else
                ++i;
        }
    };
    sweep(sch->comp, sch->nComps);
    sweep(sch->flag, sch->nFlags);
    sweep(sch->dataFlag, sch->nDataFlags);
    sweep(sch->text, sch->nTexts);
    sweep(sch->line, sch->nLines);
    sweep(sch->rect, sch->nRects);
    sweep(sch->circle, sch->nCircles);
    sweep(sch->arc, sch->nArcs);
    sweep(sch->wire, sch->nWires);
    sweep(sch->tap, sch->nTaps);
    sweep(sch->junct, sch->nJuncts);
}
