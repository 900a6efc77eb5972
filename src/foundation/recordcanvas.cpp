/*
 * Turns drawing calls into lines of text appended to m_lines in call order. Calls that carry only
 * numbers, or numbers and one trailing text, go through Add; pen, brush and font lines are put
 * together in place because their fields are mixed. No state is applied: coordinates are written
 * as passed, whatever Translate, Scale or ClipRect came before. Calls then picks lines by their
 * leading word.
 */
#include "foundation/recordcanvas.h"

#include <cstdio>

double FixedTextMetrics::Width(const CanvasFont& font, std::string_view text) const {
    // Bytes are counted, not characters: a two-byte UTF-8 letter at pixelSize 10 is 10 wide, an
    // ASCII one 5.
    return double(text.size()) * font.pixelSize / 2;
}
double FixedTextMetrics::Ascent(const CanvasFont& font) const { return 0.8 * font.pixelSize; }
double FixedTextMetrics::Descent(const CanvasFont& font) const { return 0.2 * font.pixelSize; }
double FixedTextMetrics::LineSpacing(const CanvasFont& font) const {
    return 1.2 * font.pixelSize;
}

namespace {

const char* StyleName(CanvasPenStyle style) {
    switch (style) {
    case CanvasPenStyle::Solid: return "Solid";
    case CanvasPenStyle::Dash: return "Dash";
    case CanvasPenStyle::Dot: return "Dot";
    case CanvasPenStyle::DashDot: return "DashDot";
    case CanvasPenStyle::DashDotDot: return "DashDotDot";
    case CanvasPenStyle::None: return "None";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

std::string ColorText(CanvasColor c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d,%d,%d,%d", c.r, c.g, c.b, c.a);
    return buffer;
}

}  // namespace

// Joins word, numbers and tail with single spaces. An empty tail adds no space, so drawing empty
// text at 10, 20 records "Text 10 20".
void RecordingCanvas::Add(const char* word, const double* numbers, size_t count,
                          std::string_view tail) {
    std::string line = word;
    char buffer[32];
    for (size_t i = 0; i < count; i++) {
        // %g keeps six significant digits: 1234567 becomes 1.23457e+06, so values that differ only
        // beyond that give equal lines.
        std::snprintf(buffer, sizeof buffer, " %g", numbers[i]);
        line += buffer;
    }
    if (!tail.empty()) {
        line += ' ';
        line += tail;
    }
    m_lines.push_back(std::move(line));
}

std::vector<std::string> RecordingCanvas::Calls(std::string_view word) const {
    std::vector<std::string> found;
    for (const std::string& line : m_lines)
        if (line.compare(0, word.size(), word) == 0 &&
            (line.size() == word.size() || line[word.size()] == ' '))
            found.push_back(line);
    return found;
}

void RecordingCanvas::SetPen(CanvasColor color, double width, CanvasPenStyle style) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, " %g ", width);
    m_lines.push_back("Pen " + ColorText(color) + buffer + StyleName(style));
}
void RecordingCanvas::SetBrush(CanvasColor color) { m_lines.push_back("Brush " + ColorText(color)); }
void RecordingCanvas::SetNoBrush() { m_lines.push_back("NoBrush"); }
void RecordingCanvas::SetFont(const CanvasFont& font) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %g%s%s", font.pixelSize, font.bold ? " bold" : "",
                  font.italic ? " italic" : "");
    // An empty family is written as "-" to keep the size in its place, as in "Font - 12 bold".
    m_lines.push_back("Font " + (font.family.empty() ? std::string("-") : font.family) + buffer);
}
void RecordingCanvas::Save() { m_lines.push_back("Save"); }
void RecordingCanvas::Restore() { m_lines.push_back("Restore"); }
void RecordingCanvas::Translate(double dx, double dy) {
    const double v[] = {dx, dy};
    Add("Translate", v, 2);
}
void RecordingCanvas::Scale(double sx, double sy) {
    const double v[] = {sx, sy};
    Add("Scale", v, 2);
}
void RecordingCanvas::Rotate(double degrees) { Add("Rotate", &degrees, 1); }
void RecordingCanvas::ClipRect(double x, double y, double w, double h) {
    const double v[] = {x, y, w, h};
    Add("Clip", v, 4);
}
void RecordingCanvas::DrawLine(double x1, double y1, double x2, double y2) {
    const double v[] = {x1, y1, x2, y2};
    Add("Line", v, 4);
}
// Flattens the points to x y pairs: (1,2) and (3,4) give "Polyline 1 2 3 4". A count of zero
// records the word alone.
void RecordingCanvas::AddPoints(const char* word, const CanvasPoint* points, size_t count) {
    std::vector<double> v;
    for (size_t i = 0; i < count; i++) {
        v.push_back(points[i].x);
        v.push_back(points[i].y);
    }
    Add(word, v.data(), v.size());
}
void RecordingCanvas::DrawPolyline(const CanvasPoint* points, size_t count) {
    AddPoints("Polyline", points, count);
}
void RecordingCanvas::DrawPolygon(const CanvasPoint* points, size_t count) {
    AddPoints("Polygon", points, count);
}
void RecordingCanvas::DrawRect(double x, double y, double w, double h) {
    const double v[] = {x, y, w, h};
    Add("Rect", v, 4);
}
void RecordingCanvas::FillRect(double x, double y, double w, double h, CanvasColor color) {
    const double v[] = {x, y, w, h};
    // The temporary colour string lives until Add returns, long enough for the string_view made
    // from it.
    Add("Fill", v, 4, ColorText(color));
}
void RecordingCanvas::DrawEllipse(double x, double y, double w, double h) {
    const double v[] = {x, y, w, h};
    Add("Ellipse", v, 4);
}
void RecordingCanvas::DrawArc(double x, double y, double w, double h, double startDegrees,
                              double spanDegrees) {
    const double v[] = {x, y, w, h, startDegrees, spanDegrees};
    Add("Arc", v, 6);
}
void RecordingCanvas::DrawText(double x, double y, std::string_view text) {
    const double v[] = {x, y};
    // The text goes last and unescaped, so its own spaces cannot be confused with the field
    // separators before it.
    Add("Text", v, 2, text);
}
