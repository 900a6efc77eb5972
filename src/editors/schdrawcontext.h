// What the drawing of a schematic sheet reads of its view: the window of the sheet that the
// view shows, the mapping of sheet units onto the view and the colours. The schematic view's
// state (SchViewState) is this record with the editing state added; the switches are the
// settings of every schematic view, declared here and defined with the view state.
//
// Sheet coordinates are integer units, y growing downward. View coordinates are points with y
// growing upward: view x = mx x + bx, view y = my y + by, my = -mx. The canvas's device
// coordinates grow downward from the frame's top-left corner: device y = frameHeight - view y.
#pragma once

#include <cstdint>
#include <string>

#include "editors/schtransform.h"
#include "settings/machine.h"

// Entries of the schematic colour table (words 0x00BBGGRR).
enum SchColorIndex : int {
    kSchWires = 0,
    kSchJunctions = 1,
    kSchComponentBody = 2,
    kSchGraphicFlag = 3,
    kSchComponentFill = 4,
    kSchComponentText = 5,
    kSchFlagText = 6,
    kSchDirectiveText = 7,
    kSchCommentText = 8,
    kSchUnconnectedPin = 9,
    kSchHighlight = 10,
    kSchGrid = 11,
    kSchBackground = 12,
    kSchColorCount = 13,
};

// Settings of the schematic views. Title boxes are shown and hit, and unconnected pins are
// marked (nothing in the program changes either); the document's commands toggle the grid
// and the text anchor points (both off at start).
extern bool ShowTitleBox;
extern bool MarkUnconnPins;
extern bool DrawSchematicGrid;
extern bool MarkAnchors;

struct SchDrawContext {
    // The mapping onto the view.
    double mx = 1.0, my = -1.0, bx = 0.0, by = 0.0;
    // The window of the sheet shown, in sheet units.
    double Xmin = 0.0, Xmax = 0.0, Ymin = 0.0, Ymax = 0.0;
    // Fit the window to the sheet at every redraw.
    bool autoScale = true;
    // The height of the frame drawn into, in points; it turns view y into device y.
    double frameHeight = 0.0;

    // Settings: the pen width of a full redraw and the colour table.
    double penWidth = 1.0;
    uint32_t schColor[kSchColorCount] = {};
    // The net or text highlighted in the drawing; empty for none.
    std::string searchString;
    // The face of every schematic text.
    std::string fontFamily = SchematicFontName;

    SchTransform Transform() const { return {mx, my, bx, by}; }
    sPoint InverseMap(CanvasPoint v) const { return Transform().InverseMap(v); }
};
