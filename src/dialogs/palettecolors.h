// The colour palette editor's logic: the items of each pane and the colour word each edits,
// the tables saved at opening (Cancel puts them back), the factory tables, the slider values,
// and what the example views name under the pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PalettePane { Waveform = 1, Schematic = 2, Netlist = 3 };

struct PaletteItem {
    const char* title;
    uint32_t* color;  // the table entry it edits (words 0x00BBGGRR)
};
std::vector<PaletteItem> PaletteItems(PalettePane pane);

// The four colour tables at one moment.
struct PaletteTables {
    std::vector<uint32_t> sch, wave, net;
    uint32_t inactiveAxis = 0, grid = 0;
    static PaletteTables Current();
    void Restore() const;
};
// The pane's tables set to their factory values.
void PaletteDefaults(PalettePane pane);

// A typed number field: read as an integer and kept within 0 .. 255.
int ColorByte(const std::string& text);
inline uint32_t ColorWord(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// What lies under a point of an example: the pop-up index and the hint; item -1 outside.
struct PaletteHit {
    int item = -1;
    std::string hint;
};
// The schematic example: units (u, v) map to pixels x = u·mx, y = v·mx with mx = width/31, v
// running downwards from the view's top.
PaletteHit SchematicExampleHit(double x, double y, double width, double height);
// The netlist example: the seven lines, each lineHeight pixels from 0 down.
extern const char* const kNetlistExampleLines[7];
PaletteHit NetlistExampleHit(double x, double y, double width, double height, double lineHeight);
// The waveform example's item for a label box index (0 "Axis", 1..12 the traces), or the
// background.
PaletteHit WaveformLabelHit(int label);
