// Setting text: one line at an anchor by justification code, size index, overbars and vertical
// text; the extent of a label's name; comment and directive blocks of several lines.
#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/schdraw.h"
#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/valuetext.h"

namespace {

int ClampSize(int size) { return std::clamp(size, 0, NumberFontSizes - 1); }

}  // namespace

// Text is measured with m_font, so this must run before any width or height is read. The
// remembered size saves setting the same font again.
void SchDrawer::SetTextFont(double points) {
    if (m_fontKnown && m_fontPoints == points) return;
    m_font.family = m_ctx.fontFamily;
    m_font.pixelSize = points;
    m_canvas.SetFont(m_font);
    m_fontKnown = true;
    m_fontPoints = points;
}

double SchDrawer::CharWidth(char c) const {
    return m_canvas.Metrics().Width(m_font, std::string_view(&c, 1));
}

void SchDrawer::HorizontalBar(double x, double y, double width) {
    Stroke(nullptr, FontSize * m_ctx.mx / 13, 0);
    m_canvas.DrawLine(x, DeviceY(y), x + width, DeviceY(y));
}

// Here y is the bottom of the line box, pointing up; the baseline lies one descent above it, which
// on the device means subtracting. With flags, a character marked 0 is left out, 2 gets a bar over
// it, and any other value is drawn plain.
void SchDrawer::TypeLeftToRight(const char* text, const char* flags, double x, double y) {
    const double baseline = DeviceY(y) - m_canvas.Metrics().Descent(m_font);
    if (!flags) {
        m_canvas.DrawText(x, baseline, text);
        return;
    }
    const double bar = y + (FontSize + 3) * m_ctx.mx;
    for (size_t i = 0; text[i]; i++) {
        if (!flags[i]) continue;
        const double w = CharWidth(text[i]);
        m_canvas.DrawText(x, baseline, std::string_view(text + i, 1));
        if (flags[i] == 2) HorizontalBar(x, bar, w);
        x += w;
    }
}

// Here x is the right edge. Walking back from the last character and stepping left before each one
// keeps the text in its normal reading order; testing before the decrement lets the unsigned index
// stop at 0.
void SchDrawer::TypeRightToLeft(const char* text, const char* flags, double x, double y) {
    const double baseline = DeviceY(y) - m_canvas.Metrics().Descent(m_font);
    if (!flags) {
        m_canvas.DrawText(x - m_canvas.Metrics().Width(m_font, text), baseline, text);
        return;
    }
    const double bar = y + (FontSize + 3) * m_ctx.mx;
    for (size_t i = std::strlen(text); i-- > 0;) {
        if (!flags[i]) continue;
        const double w = CharWidth(text[i]);
        x -= w;
        m_canvas.DrawText(x, baseline, std::string_view(text + i, 1));
        if (flags[i] == 2) HorizontalBar(x, bar, w);
    }
}

// Vertical text reads upward with its tops to the left; (x, y) is the line box's corner on
// the side of its descent, at the start of the text.
void SchDrawer::TypeUpwards(const char* text, const char* flags, double x, double y) {
    const double descent = m_canvas.Metrics().Descent(m_font);
    const double barX = x - (FontSize - 1) * m_ctx.mx;
    m_canvas.Save();
    m_canvas.Translate(x - descent, DeviceY(y));
    m_canvas.Rotate(-90);
    double along = 0;
    std::vector<double> bars;
    for (size_t i = 0; text[i]; i++) {
        if (flags && !flags[i]) continue;
        const double w = CharWidth(text[i]);
        m_canvas.DrawText(along, 0, std::string_view(text + i, 1));
        if (flags && flags[i] == 2) {
            bars.push_back(along);
            bars.push_back(w);
        }
        along += w;
    }
    m_canvas.Restore();
    // The bars wait until the rotation is undone because they are computed in unturned view
    // coordinates. Entries come in pairs, start and width: 6 and 4 give a bar from y + 6 to y +
    // 10.
    for (size_t i = 0; i < bars.size(); i += 2) {
        Stroke(nullptr, FontSize * m_ctx.mx / 13, 0);
        m_canvas.DrawLine(barX, DeviceY(y + bars[i]), barX, DeviceY(y + bars[i] + bars[i + 1]));
    }
}

void SchDrawer::TypeDownwards(const char* text, const char* flags, double x, double y) {
    double w = 0;
    for (size_t i = 0; text[i]; i++)
        if (!flags || flags[i]) w += CharWidth(text[i]);
    // The text still reads upward; starting one text length lower puts its end, not its start, at
    // y.
    TypeUpwards(text, flags, x, y - w);
}

void SchDrawer::DrawText(sPoint anchor, const char* text, int justify, const CanvasColor* color,
                         int size) {
    if (!text || !*text) return;
    std::vector<char> barFlags;
    const char* flags = nullptr;
    if (std::strchr(text, '_')) {
        barFlags.resize(std::strlen(text) + 1);
        FindBarFlags(text, barFlags.data());
        flags = barFlags.data();
    }
    const double F = FontSize * m_ctx.mx;
    SetTextFont(FontSizes[ClampSize(size)] * 2.0 / 3.0 * F);
    const TextMetrics& metrics = m_canvas.Metrics();
    const double h = metrics.Ascent(m_font) + metrics.Descent(m_font);
    // Codes 1, 2, 9, 36 and 40 don't use the width below, so plain text with them isn't measured.
    // A new code that centres text must not join that list.
    double w = 0;
    if (flags) {
        for (size_t i = 0; text[i]; i++)
            if (flags[i]) w += CharWidth(text[i]);
    } else if (justify != 1 && justify != 2 && justify != 9 && justify != 36 && justify != 40) {
        w = metrics.Width(m_font, text);
    }
    const CanvasColor ink = color ? *color : CanvasColor{0, 0, 0, 255};
    Stroke(&ink, m_defaultWidth, 0);
    const double x = m_ctx.mx * anchor.x + m_ctx.bx, y = m_ctx.my * anchor.y + m_ctx.by;
    // The horizontal helpers take the box's bottom edge: with y = 100 and a height of 12, code 8
    // sets the box on the anchor at 100, code 4 hangs it below from 88, and codes 1, 2 and 16
    // centre it from 94. The codes above 32 set vertical text, which ends at the anchor for 36 and
    // starts there for 40. An unknown code draws nothing.
    switch (justify) {
    case 1: TypeLeftToRight(text, flags, x, y - h / 2); break;
    case 2: TypeRightToLeft(text, flags, x, y - h / 2); break;
    case 9: TypeLeftToRight(text, flags, x, y); break;
    case 4: TypeLeftToRight(text, flags, x - w / 2, y - h); break;
    case 8: TypeLeftToRight(text, flags, x - w / 2, y); break;
    case 16: TypeLeftToRight(text, flags, x - w / 2, y - h / 2); break;
    case 33: TypeUpwards(text, flags, x + F, y - w / 2); break;
    case 34: TypeUpwards(text, flags, x, y - w / 2); break;
    case 48: TypeUpwards(text, flags, x + F / 2, y - w / 2); break;
    case 36: TypeDownwards(text, flags, x + F / 2, y); break;
    case 40: TypeUpwards(text, flags, x + F / 2, y); break;
    default: break;
    }
}

// Measures at one fixed size for the current scale, not by size index, and leaves that font set.
// Empty text still reports the line height, and characters flagged 0 add no width, in step with
// how they are drawn.
CanvasPoint SchDrawer::GetTextExtent(const char* text) {
    SetTextFont(FontSize * m_ctx.mx);
    const TextMetrics& metrics = m_canvas.Metrics();
    const double h = metrics.Ascent(m_font) + metrics.Descent(m_font);
    if (!text || !*text) return {0, h};
    if (!std::strchr(text, '_')) return {metrics.Width(m_font, text), h};
    std::vector<char> flags(std::strlen(text) + 1);
    FindBarFlags(text, flags.data());
    double w = 0;
    for (size_t i = 0; text[i]; i++)
        if (flags[i]) w += CharWidth(text[i]);
    return {w, h};
}

void SchDrawer::DrawTextBlock(const sText& t) {
    if (!t.text || !*t.text) return;
    const int k = ClampSize(t.size);
    const double pitch = FontSizes[k] * 2.0 / 3.0 * FontSize;
    const bool vertical = t.justify & 32;
    sPoint p = t.pnt;
    DString line;
    // These two codes keep the last line at the anchor, so the block starts (n − 1) pitches
    // earlier. Three lines with a pitch of 10 and the anchor at y = 100 land on 80, 90 and 100.
    // Vertical text stacks its lines along x instead.
    if (t.justify == 8 || t.justify == 34) {
        int n = 0;
        for (const char* cursor = t.text; GetLine(&line, &cursor);) n++;
        int32_t& along = vertical ? p.x : p.y;
        along = int32_t(along - (n - 1) * pitch);
    }
    const CanvasColor base = TableColor(t.kind == 1 ? kSchDirectiveText : kSchCommentText);
    const CanvasColor highlight = TableColor(kSchHighlight);
    const char* search = m_ctx.searchString.c_str();
    for (const char* cursor = t.text; GetLine(&line, &cursor);) {
        // An empty search string lights nothing; a hit colours the whole line.
        const bool lit = *search && stristr(line.str(), search);
        DrawText(p, line.str(), t.justify, lit ? &highlight : &base, k);
        int32_t& along = vertical ? p.x : p.y;
        along = int32_t(along + pitch);
    }
}
