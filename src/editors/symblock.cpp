/*
 * Turns a sheet's port labels into the text of a block symbol. The labels are merged by name,
 * split into a left and a right column and sorted; the longest names then give the rectangle its
 * width and the taller column its height. Pins take their SpiceOrder from the sorted columns, so
 * the sort has to come before the output.
 */
#include "editors/symblock.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cmpdb/compsort.h"
#include "foundation/dstring.h"

const char* const kNoSymbolNoLabels =
    "There is no symbol for this sheet and it has no net labels upon which to base the pin "
    "names on.\n\nNo symbol can be created.";
const char* const kNoPortLabels =
    "None of this sheet's net labels are labeled with a port type of \"Input\", \"Output\", or "
    "\"Bi-Direct.\"\n\nNo symbol can be created.";

int compFlagName(const sFlag* a, const sFlag* b) { return strcasecmp(a->name, b->name); }


std::string BlockSymbolText(const sSchematic* sch, bool valueWindow, std::string* message) {
    // Working copies of the port labels; one per name, the first keeping its place.
    std::vector<sFlag> ports;
    // A null sheet yields no ports and ends in the same message as a sheet without port labels.
    for (uint32_t i = 0; sch && i < sch->nFlags; ++i) {
        const sFlag& f = sch->flag[i];
        if (f.port == 0) continue;
        auto same = std::find_if(ports.begin(), ports.end(), [&](const sFlag& p) {
            return strcasecmp(p.name, f.name) == 0;
        });
        if (same != ports.end())
            same->port |= f.port;
        else
            ports.push_back(f);
    }
    if (ports.empty()) {
        if (message) *message = kNoPortLabels;
        return "";
    }
    std::vector<sFlag> left, right;
    // Only a port type of exactly 1 goes left: a name labelled 1 in one place and 2 in another has
    // merged to 3 and goes right.
    for (const sFlag& f : ports) (f.port == 1 ? left : right).push_back(f);
    auto longest = [](const std::vector<sFlag>& column) {
        int n = 0;
        for (const sFlag& f : column) n = std::max(n, int(std::strlen(f.name)));
        return n;
    };
    HeapSortRecords(left.data(), left.size(), compFlagName);
    HeapSortRecords(right.data(), right.size(), compFlagName);
    const int L = int(left.size()), R = int(right.size()), N = std::max(L, R);
    const int W = 16 * (longest(left) + longest(right));
    // Rounds the left edge to a multiple of 16. Longest names of 3 and 4 characters give W = 112,
    // xL = -64, xR = 80 and xC = 8.
    const int xL = -16 * ((W + 32) / 32);
    const int xR = xL + W + 32;
    const int xC = xL + (W + 32) / 2;
    std::string out;
    out += Formatted("Version 4\nSymbolType BLOCK\nRECTANGLE Normal %d %d %d %d\n", xL,
                     -16 * N - 8, xR, 16 * N + 8);
    out += Formatted("WINDOW 0 %d %d Bottom 2\n", xC, -16 * N - 8);
    if (valueWindow) out += Formatted("WINDOW 1 %d %d Top 2\n", xC, 16 * N + 8);
    // The shorter column moves down by 16 for every pin it has fewer than the other.
    int y = 16 - 16 * N + 16 * (N - L);
    // With one pin left and three right, the left pin sits at 0 and the right ones at -32, 0 and
    // 32.
    for (int i = 0; i < L; ++i, y += 32)
        out += Formatted("PIN %d %d LEFT 8\nPINATTR PinName %s\nPINATTR SpiceOrder %d\n", xL, y,
               left[i].name, i + 1);
    y = 16 - 16 * N + 16 * (N - R);
    // Numbering runs on from the left column, so each SpiceOrder from 1 to L + R occurs once.
    for (int j = 0; j < R; ++j, y += 32)
        out += Formatted("PIN %d %d RIGHT 8\nPINATTR PinName %s\nPINATTR SpiceOrder %d\n", xR, y,
               right[j].name, L + j + 1);
    return out;
}
