// What the symbol view draws, recorded through the canvas seam: block fills, anchors, the
// grid's limit and the layer that follows the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "editors/symdraw.h"
#include "editors/symelements.h"
#include "foundation/miscutil.h"
#include "foundation/recordcanvas.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"

namespace {

// Colour entry i is the grey level i + 1, so a recorded colour names its entry.
SymDrawSettings Settings() {
    SymDrawSettings s;
    for (int i = 0; i < kSchColorCount; ++i) s.schColor[i] = uint32_t(i + 1) * 0x010101u;
    return s;
}

std::string Grey(int entry) {
    const std::string v = std::to_string(entry + 1);
    return v + "," + v + "," + v + ",255";
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

struct Drawn {
    sSymbol sym{};
    SymbolEditor editor{&sym};
    RecordingCanvas canvas;
    Drawn() {
        sym.rect = static_cast<sRect*>(tmalloc(sizeof(sRect)));
        sym.nRects = 1;
        sym.rect[0] = {0, 0, {{-32, -32}, {32, 32}}};
    }
    ~Drawn() { DestroyOneSymbol(&sym); }
    const std::vector<std::string>& Draw(double w = 400, double h = 300) {
        canvas.Clear();
        RedrawSymbol(canvas, editor, Settings(), w, h, false);
        return canvas.Lines();
    }
};

TEST(SymDraw, BlockRectanglesAreFilled) {
    Drawn x, r;
    SetSymbolAttribute(&x.sym, ATTR_PREFIX, "x");
    SetSymbolAttribute(&r.sym, ATTR_PREFIX, "R");
    EXPECT_GT(Count(x.Draw(), Grey(kSchComponentFill)), 0);
    EXPECT_EQ(Count(r.Draw(), Grey(kSchComponentFill)), 0);
}

TEST(SymDraw, AnchorsFollowTheSwitchButPointerFollowersAlwaysShowThem) {
    Drawn d;
    const int with = Count(d.Draw(), "Ellipse");
    MarkObjectAnchors = false;
    const int without = Count(d.Draw(), "Ellipse");
    EXPECT_EQ(with - without, 2);  // the rectangle's two corners
    // A line picked up in move mode follows with red anchors at its ends.
    d.sym.line = static_cast<sLine*>(tmalloc(sizeof(sLine)));
    d.sym.nLines = 1;
    d.sym.line[0] = {0, 0, {{0, 48}, {32, 48}}};
    d.editor.OnMoveStuff();
    d.editor.MouseDown(d.editor.MapX(16), d.editor.MapY(48), 0);
    d.editor.MouseUp(d.editor.MapX(16), d.editor.MapY(48), 0);
    ASSERT_EQ(d.editor.State(), kSymMove | kSymSprites);
    d.canvas.Clear();
    DrawSymbolPointerLayer(d.canvas, d.editor, Settings(), 300);
    EXPECT_EQ(Count(d.canvas.Lines(), "Pen 255,0,0,255"), 2);
    MarkObjectAnchors = true;
}

TEST(SymDraw, NoGridBelowHalfAPointPerUnit) {
    Drawn d;
    EXPECT_GT(Count(d.Draw(400, 300), "0.4 0.4"), 0);
    // A frame of 40 points shows 64 units at most 0.62 points each; 20 points at 0.31.
    EXPECT_EQ(Count(d.Draw(20, 20), "0.4 0.4"), 0);
    EXPECT_LT(d.editor.Scale(), 0.5);
}

}  // namespace
