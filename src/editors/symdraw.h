// Drawing a symbol in its editor through the canvas seam: the full redraw (background, filled
// block rectangles, grid, attribute windows, shapes, texts, pins, the origin mark) and the
// layer that follows the pointer (sprites, rubber bands and the selection rectangle).
#pragma once

#include "editors/schdrawcontext.h"
#include "editors/symview.h"
#include "foundation/canvas.h"

#include <string>

// The colour table and pen of the drawing; the mapping is taken from the editor.
struct SymDrawSettings {
    uint32_t schColor[kSchColorCount] = {};
    double penWidth = 1.0;
    std::string fontFamily = SchematicFontName;
};

// The committed elements, fitted to a frame of w x h points: on screen with the background
// fill, on paper without.
void RedrawSymbol(Canvas& canvas, SymbolEditor& editor, const SymDrawSettings& settings,
                  double w, double h, bool printing);
// What follows the pointer, at the editor's last snapped pointer: the sprites when they follow,
// the shape being drawn, the selection rectangle.
void DrawSymbolPointerLayer(Canvas& canvas, const SymbolEditor& editor,
                            const SymDrawSettings& settings, double h);
