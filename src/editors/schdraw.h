// Drawing a schematic sheet through the canvas seam: the elementary shapes, components, net
// labels and data labels, texts, and the full redraw with its fit of the window to the view,
// zooming and panning.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editors/schdrawcontext.h"
#include "foundation/canvas.h"
#include "schematic/records.h"

// A colour of the schematic table as the canvas takes it.
CanvasColor SchCanvasColor(uint32_t word);

class SchDrawer {
public:
    SchDrawer(Canvas& canvas, const SchDrawContext& context);

    // Sheet point to device point.
    CanvasPoint Map(double x, double y) const;
    CanvasPoint Map(sPoint p) const { return Map(p.x, p.y); }
    CanvasColor TableColor(int index) const { return SchCanvasColor(m_ctx.schColor[index]); }
    // The width of every stroke but buses and overbars; a full redraw sets the pen width.
    void SetDefaultWidth(double width) { m_defaultWidth = width; }

    // Shapes in sheet coordinates. A null colour takes the colour set last.
    void DrawLine(sPoint a, sPoint b, int style, const CanvasColor* color);
    void DrawThickLine(sPoint a, sPoint b, const CanvasColor* color);
    // Filled first when a fill is given; outlined only when a stroke colour is given.
    void DrawRect(sPoint a, sPoint b, int style, const CanvasColor* stroke,
                  const CanvasColor* fill);
    void DrawCircle(sPoint a, sPoint b, int style, const CanvasColor* color);
    // p[0], p[1] the ellipse's box, p[2] the end, p[3] the start.
    void DrawArc(const sPoint* p, int style, const CanvasColor* color, bool mirrored);
    void DrawAnchor(sPoint p);
    void DrawHighlightedAnchor(sPoint p);
    void DrawGround(sPoint p);
    void DrawInvertedGround(sPoint p);
    void DrawLeftGround(sPoint p);
    void DrawRightGround(sPoint p);
    void DrawCommon(sPoint p);
    void DrawInvertedCommon(sPoint p);
    void DrawLeftCommon(sPoint p);
    void DrawRightCommon(sPoint p);
    void DrawTap(const sTap& tap);
    // A filled square in the current fill colour (SetFillColor).
    void DrawJunction(const sJunct& junction);
    void DrawLogo(sPoint p);
    void SetFillColor(CanvasColor color) { m_fill = color; }
    void SetColor(CanvasColor color) { m_color = color; }

    // One placed component: graphics, symbol texts, pins and attribute texts.
    void DrawComponent(const sComp* comp);
    // A net label and a data label.
    void DrawFlag(const sFlag& flag);
    void DrawDataFlag(const sDataFlag& flag);

    // One line of text at a sheet anchor with a justification code and a size index; a null
    // colour draws in black.
    void DrawText(sPoint anchor, const char* text, int justify, const CanvasColor* color,
                  int size);
    // Width and height in points of a text without its overbar markers, at the normal size.
    CanvasPoint GetTextExtent(const char* text);
    // Every line of a comment or directive.
    void DrawTextBlock(const sText& text);

private:
    void Stroke(const CanvasColor* color, double width, int style);
    void Outline(const CanvasPoint* points, size_t count, bool closed);
    void Square(sPoint p, int half, CanvasColor outline, CanvasColor fill);
    void AnchorCircle(sPoint p, CanvasColor color);
    void SymbolPath(sPoint p, const int (*corners)[2], bool closed);
    void SetTextFont(double points);
    // The four typing members; (x, y) is the corner of the text's line box in view
    // coordinates, flags is null or one byte per character.
    void TypeLeftToRight(const char* text, const char* flags, double x, double y);
    void TypeRightToLeft(const char* text, const char* flags, double x, double y);
    void TypeUpwards(const char* text, const char* flags, double x, double y);
    void TypeDownwards(const char* text, const char* flags, double x, double y);
    void HorizontalBar(double x, double y, double width);
    double CharWidth(char c) const;
    double DeviceY(double viewY) const { return m_ctx.frameHeight - viewY; }

    Canvas& m_canvas;
    const SchDrawContext& m_ctx;
    double m_defaultWidth = 1.0;
    CanvasColor m_color{0, 0, 0, 255};
    CanvasColor m_fill{0, 0, 0, 255};
    // What the canvas holds now, so that repeated settings are not sent again.
    bool m_penKnown = false;
    CanvasColor m_penColor;
    double m_penWidth = 0.0;
    CanvasPenStyle m_penStyle = CanvasPenStyle::Solid;
    bool m_brushKnown = false;
    bool m_fontKnown = false;
    CanvasFont m_font;
    double m_fontPoints = 0.0;
};

// ---- The view: fit, zoom, pan and the full redraw -------------------------------------------

struct SchViewPoint {
    double x = 0.0, y = 0.0;  // view coordinates, y upward
};

// Fits the window into a frame of w x h points at (x0, y0): the zoom to fit when autoScale
// is set (an empty sheet shows the whole sheet area and ends it), the least window of 125
// units, the scale and the offsets.
void FitSchematicView(SchDrawContext& ctx, const sSchematic* sch, double x0, double y0,
                      double w, double h);
// The sheet point under a view point, each coordinate truncated toward zero.
sPoint InverseMap(const SchDrawContext& ctx, SchViewPoint p);
// Zoom by factor k about a view point in the frame (fx, fy, fw, fh); false when refused.
bool DoMagnify(SchDrawContext& ctx, double k, SchViewPoint p, double fx, double fy, double fw,
               double fh);
// The zoom factor of a wheel step of deltaY.
double ScrollWheelFactor(const SchDrawContext& ctx, double deltaY, bool reverse);
// A zoom box dragged from a to b: the window becomes the box of the two sheet points when the
// pointer moved more than 5 points in both x and y; false otherwise.
bool ZoomToBox(SchDrawContext& ctx, SchViewPoint a, SchViewPoint b);
// A pan from the pointer's last view position to its new one.
void PanView(SchDrawContext& ctx, SchViewPoint last, SchViewPoint now);

// The full redraw into a frame of w x h points: on screen the background first; on paper
// none. Fits the window, then draws the grid, graphics, components, labels, texts, wires,
// taps, data labels, junctions and the components that match the search text.
// The part of the sheet that a frame of w x h points (or its band of device rows, see below)
// shows with the context's mapping: what lies wholly outside is not drawn.
class SheetFrame {
public:
    SheetFrame(const SchDrawContext& ctx, double w, double h, double bandTop = 0,
               double bandBottom = -1);
    bool Holds(sPoint a, sPoint b, double margin) const;
    bool HoldsComponent(const sComp& comp) const;
    bool HoldsWire(const sWire& wire) const;
    // A label's drawing lies within its text's length of its point, at any zoom.
    bool HoldsFlag(const sFlag& flag) const;
    bool HoldsDataFlag(const sDataFlag& flag) const;
    // The components and wires it holds.
    size_t Count(const sSchematic* sch) const;

private:
    bool HoldsLabel(sPoint p, const char* text) const;
    double m_left, m_right, m_top, m_bottom;
    double m_pixel;  // sheet units per device pixel
};

// The grid dots: a 0.4-point square at every point whose coordinates are multiples of 16
// units and whose view position lies strictly inside the frame of w x h points, within the
// band of device rows [top, bottom], in the pen set before.
void DrawGrid(Canvas& canvas, const SchDrawContext& ctx, double w, double h, double top,
              double bottom);

// A band of device rows [bandTop, bandBottom) limits what is drawn to what can reach it (a
// negative bandBottom: the whole frame), so that bands of one frame can be drawn apart.
void RedrawSchematic(Canvas& canvas, SchDrawContext& ctx, const sSchematic* sch, double w,
                     double h, bool printing, double bandTop = 0, double bandBottom = -1);

// ---- Values of data labels ------------------------------------------------------------------

class CRawSimDataSet;

// The value text of a data label from the operating point of the last run (null when there is
// none): its expression, or the voltage of its net, with $ standing for that net; "???" when
// the expression does not compile or its value is not a finite number. netName is the
// hierarchical name of the label's net. Without point data an empty value becomes "???" and
// a value from before stays.
void EvaluateDataFlag(sDataFlag& flag, CRawSimDataSet* op, const char* netName);
// Every data label of the sheet, netName giving the hierarchical name of a net; when there is
// at least one, the light connectivity update follows. The number of labels evaluated.
int EvaluateAllOpDataFlags(sSchematic* sch, CRawSimDataSet* op,
                           const std::function<std::string(const char*)>& netName);
