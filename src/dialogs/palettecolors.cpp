/*
 * Ties the palette editor's item numbers to the global colour tables and finds the item under a
 * point of each example view. PaletteItems fixes the order of the items, and the three hit
 * functions return indexes into that same order, so a change to one list has to be made in both
 * places. Edits go through the item pointers straight into the global tables; a PaletteTables
 * taken with Current beforehand is what Restore copies back.
 */
#include "dialogs/palettecolors.h"

#include "settings/userdefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::vector<PaletteItem> PaletteItems(PalettePane pane) {
    std::vector<PaletteItem> items;
    switch (pane) {
    case PalettePane::Waveform: {
        static const char* const kTraces[12] = {
            "Trace  V(1)", "Trace  V(2)", "Trace  V(3)", "Trace  V(4)", "Trace  V(5)", "Trace  V(6)",
            "Trace  V(7)", "Trace  V(8)", "Trace  V(9)", "Trace V(10)", "Trace V(11)", "Trace V(12)"};
        // Entries 0 and 1 hold the background and the axis, so V(1) edits Color[2] and V(12) edits
        // Color[13].
        for (int i = 0; i < 12; i++) items.push_back({kTraces[i], &Color[i + 2]});
        items.push_back({"Axis", &Color[1]});
        items.push_back({"Inactive Axis", &InActiveAxisColor});
        items.push_back({"Grid", &GridColor});
        items.push_back({"Background", &Color[0]});
        break;
    }
    case PalettePane::Schematic: {
        static const char* const kTitles[13] = {
            "Wires",         "Junctions",        "Component body",   "Graphic Flag",
            "Component Fill-in", "Component Text", "Flag Text",      "SPICE Directive Text",
            "Comment Text",  "Unconnected Pin",  "Highlight Color",  "Grid", "Background"};
        // The titles follow the order of SchColor, which is also the numbering that
        // SchematicExampleHit returns.
        for (int i = 0; i < 13; i++) items.push_back({kTitles[i], &SchColor[i]});
        break;
    }
    case PalettePane::Netlist: {
        static const char* const kTitles[5] = {"Normal Text", "Comment Text", "Dot command",
                                               "Continuation Text", "Background"};
        for (int i = 0; i < 5; i++) items.push_back({kTitles[i], &NetColor[i]});
        break;
    }
    }
    return items;
}

PaletteTables PaletteTables::Current() {
    PaletteTables t;
    t.sch.assign(SchColor, SchColor + kNschColors);
    t.wave.assign(Color, Color + kNcolors);
    t.net.assign(NetColor, NetColor + kNnetColors);
    t.inactiveAxis = InActiveAxisColor;
    t.grid = GridColor;
    return t;
}

// Copies into the existing arrays, so pointers handed out by PaletteItems stay valid. The object
// must come from Current: a default-constructed one has empty vectors and would just zero the two
// single colours.
void PaletteTables::Restore() const {
    std::copy(sch.begin(), sch.end(), SchColor);
    std::copy(wave.begin(), wave.end(), Color);
    std::copy(net.begin(), net.end(), NetColor);
    InActiveAxisColor = inactiveAxis;
    GridColor = grid;
}

void PaletteDefaults(PalettePane pane) {
    switch (pane) {
    case PalettePane::Waveform:
        std::copy(DefaultColor, DefaultColor + kNcolors, Color);
        InActiveAxisColor = DefaultInActiveAxisColor;
        GridColor = DefaultGridColor;
        break;
    case PalettePane::Schematic: std::copy(DefaultSchColor, DefaultSchColor + kNschColors, SchColor); break;
    case PalettePane::Netlist: std::copy(DefaultNetColor, DefaultNetColor + kNnetColors, NetColor); break;
    }
}

int ColorByte(const std::string& text) {
    // Clamping happens on the long, before the narrowing to int. "300" gives 255, "-5" gives 0,
    // "12abc" gives 12, and a text without digits gives 0.
    return int(std::clamp(std::strtol(text.c_str(), nullptr, 10), 0L, 255L));
}

namespace {

// The distance from p to the segment a-b, and whether p lies alongside it.
bool NearSegment(double px, double py, double ax, double ay, double bx, double by, double slack) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // The position of p's projection along the segment, 0 at a and 1 at b. For a segment of no
    // length it is 0, so the distance to a itself is measured.
    const double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    if (t < 0 || t > 1) return false;
    const double cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy) <= slack;
}

}  // namespace

// The first matching test wins, so small items come before the larger areas they overlap: the
// junction at (15, 7) lies on a wire and has to be tried ahead of it.
PaletteHit SchematicExampleHit(double x, double y, double width, double height) {
    if (x < 0 || y < 0 || x > width || y > height) return {};
    // One scale serves both directions. With a width of 310, mx is 10 and the pixel (150, 70)
    // becomes the unit point (15, 7), the junction.
    const double mx = width / 31;
    // Back to units.
    const double u = x / mx, v = y / mx;
    const double slack = 1 / mx;  // one pixel
    auto in = [&](double u0, double u1, double v0, double v1) {
        return u >= u0 - slack && u <= u1 + slack && v >= v0 - slack && v <= v1 + slack;
    };
    if (in(14.6, 15.4, 6.6, 7.4)) return {1, "Click to edit junction color"};
    if (in(24.6, 25.4, 1.6, 2.4) || in(24.6, 25.4, 11.6, 12.4))
        return {9, "Click to edit unconnected Pin color"};
    static const double kWires[6][4] = {{5, 19, 5, 15},  {5, 7, 5, 11},   {5, 7, 25, 7},
                                        {15, 7, 15, 8},  {15, 12, 15, 13}, {15, 19, 15, 18}};
    // Wires are caught within three pixels, converted to units like the slack above.
    for (const auto& w : kWires)
        if (NearSegment(u, v, w[0], w[1], w[2], w[3], 3 / mx)) return {0, "Click to edit wire color"};
    const bool chipOutline = (std::fabs(u - 25) <= slack && v >= -1 && v <= 16) ||
                             (std::fabs(v - 16) <= slack && u >= 25 && u <= 35);
    if (in(4, 6, 11, 13.25) || in(14, 16, 13, 18) || chipOutline)
        return {2, "Click to edit component Body color"};
    if (in(3.75, 6.25, 19, 20.25) || in(13.75, 16.25, 19, 20.25))
        return {3, "Click to edit graphic flag color"};
    // Component texts hang from their points: about 0.6 of a unit per character, 1 high.
    struct Text {
        double u, v;
        int n;
    };
    static const Text kCompTexts[] = {{6, 10.5, 2}, {6, 13.5, 4}, {17, 14, 2}, {17, 16, 2}};
    // A text's v is its lower edge. The two characters at (6, 10.5) cover u from 6 to 7.8 and v
    // from 9.5 to 10.5.
    for (const Text& t : kCompTexts)
        if (in(t.u, t.u + 0.9 * t.n, t.v - 1, t.v)) return {5, "Click to edit component Text color"};
    // This area is open to the right and the top, so the chip's outline and the pins on its edge
    // must have been tested already.
    if (u > 25 && v < 16) return {4, "Click to edit component Fill-in color"};
    if (in(20, 21.8, 6, 7)) return {6, "Click to edit text flag color"};
    if (in(21, 28.3, 18, 19)) return {7, "Click to edit SPICE directive color"};
    if (in(2, 12.8, 1, 2)) return {8, "Click to edit comment text color"};
    if (in(14, 16, 8, 12) || in(16, 17.8, 7, 8) || in(16, 19.6, 9.5, 10.5))
        return {10, "Click to edit highlight color"};
    return {12, "Click to edit background color"};
}

const char* const kNetlistExampleLines[7] = {"* netlist",  "V1 1 0 PULSE(0 1 0", "+ 1\xB5 1\xB5 .5m 1m)",
                                             "R1 1 2 1K",  "C1 2 0 .1\xB5",       ".tran 5m",
                                             ".end"};

PaletteHit NetlistExampleHit(double x, double y, double width, double height, double lineHeight) {
    if (x < 0 || y < 0 || x > width || y > height) return {};
    const int line = int(y / lineHeight);
    if (line >= 0 && line < 7) {
        // The first character of the example line picks the item, so the lines can be reworded
        // without touching this switch.
        switch (kNetlistExampleLines[line][0]) {
        case '*': return {1, "Click to edit comment color"};
        case '+': return {3, "Click to edit continuation text color"};
        case '.': return {2, "Click to edit dot command color"};
        default: return {0, "Click to edit normal text color"};
        }
    }
    return {4, "Click to edit background color"};
}

// Traces take items 0 to 11, so label 3 gives item 2. Axis is 12 and Background 15, after the
// inactive axis and the grid.
PaletteHit WaveformLabelHit(int label) {
    if (label == 0) return {12, "Click to edit Axis color"};
    if (label >= 1 && label <= 12)
        return {label - 1, "Click to edit trace V(" + std::to_string(label) + ") color"};
    return {15, "Click to edit background color"};
}
