// The distribution of the waveform colours over the traces of all panes, and the measuring and
// placing of plot text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/valuetext.h"
#include "viewer/axislimits.h"
#include "viewer/rawview.h"

namespace {

uint32_t ColorOf(const sTrace& t) { return t.flags & kColorMask; }
// Replaces only the colour index and keeps the other flag bits. Index 0 means that the trace has
// no colour yet.
void SetColor(sTrace& t, uint32_t c) { t.flags = (t.flags & ~kColorMask) | (c & kColorMask); }

// The characters of a label that are drawn (overbar markers left out).
std::string Visible(const char* text) {
    const size_t n = std::strlen(text);
    // FindBarFlags marks each character: 0 is a marker that is not drawn, and 2 is a character
    // with a bar over it. The extra element keeps the buffer non-empty for an empty text.
    std::vector<char> flags(n + 1, 1);
    FindBarFlags(text, flags.data());
    std::string out;
    for (size_t i = 0; i < n; i++)
        if (flags[i]) out += text[i];
    return out;
}

}  // namespace

// The first match in pane order wins. The result is cut with kColorBits, not with the kColorMask
// that ColorOf uses, and 0 means no match.
uint32_t RawView::FindPreviouslyUsedColor(const char* text) {
    for (auto& pane : m_Pane)
        for (int i = 0; i < pane->m_Ntraces; i++)
            if (SameText(TraceText(pane->m_traces[i]), text)) return pane->m_traces[i].flags & kColorBits;
    return 0;
}

sTrace* RawView::FirstTraceWithoutColor() {
    for (auto& pane : m_Pane)
        for (int i = 0; i < pane->m_Ntraces; i++)
            if (ColorOf(pane->m_traces[i]) == 0) return &pane->m_traces[i];
    return nullptr;
}

sTrace* RawView::FirstTraceWiththisColor(unsigned c) {
    for (auto& pane : m_Pane)
        for (int i = 0; i < pane->m_Ntraces; i++) {
            const sTrace& t = pane->m_traces[i];
            // Traces flagged kUserColor are passed over, so ReducePeakColorUsage cannot recolour
            // them. The result is null when no other trace has the colour.
            if (ColorOf(t) == c && !(t.flags & kUserColor)) return &pane->m_traces[i];
        }
    return nullptr;
}

void RawView::ClearHistogram() {
    for (sColortable& e : m_histogram) {
        // The table owns its expression texts, so each is freed before its entry is reset.
        std::free(e.expression);
        e = sColortable();
    }
}

// Recounts the colours from the traces and gives a trace without a valid colour the one its
// expression had in the previous table. The old texts move to kept for that lookup and are freed
// at the end.
void RawView::BuildColorHistogram() {
    char* kept[kWaveColors];
    for (int j = 0; j < kWaveColors; j++) {
        kept[j] = m_histogram[j].expression;
        m_histogram[j] = sColortable();
    }
    for (auto& pane : m_Pane)
        for (int i = 0; i < pane->m_Ntraces; i++) {
            sTrace& t = pane->m_traces[i];
            const char* text = TraceText(t);
            uint32_t c = ColorOf(t);
            if (c < 2 || c >= uint32_t(Ncolors)) {
                for (int j = 0; j < kWaveColors; j++)
                    if (kept[j] && cieq(kept[j], text)) {
                        c = uint32_t(j);
                        SetColor(t, c);
                        break;
                    }
            }
            // Still needed after the lookup, because the remembered slot may itself be 0 or no
            // longer below Ncolors.
            if (c < 2 || c >= uint32_t(Ncolors)) {
                SetColor(t, 0);
                c = 0;
            }
            sColortable& e = m_histogram[c];
            if (!e.expression) {
                e.expression = copy(text);
                e.count = 1;
            } else if (c == 0 || !cieq(e.expression, text)) {
                e.count++;
            }
        }
    for (char* k : kept) std::free(k);
}

int RawView::LeastUsedColor() {
    if (Ncolors < 3) return 2;
    int best = 2;
    for (int c = 3; c < Ncolors; c++)
        if (m_histogram[c].count < m_histogram[best].count) best = c;
    return best;
}

int RawView::MostUsedColor() {
    if (Ncolors < 3) return 2;
    int best = 2;
    for (int c = 3; c < Ncolors; c++)
        if (m_histogram[c].count >= m_histogram[best].count) best = c;
    return best;
}

void RawView::MapNewTraces() {
    // Each pass colours one trace; the bound only guards against a trace list that changes.
    for (int guard = 0; guard < 1 << 20; guard++) {
        sTrace* t = FirstTraceWithoutColor();
        if (!t) break;
        SetColor(*t, uint32_t(LeastUsedColor()));
        // The recount lets the next LeastUsedColor see the colour just given out.
        BuildColorHistogram();
    }
    BuildColorHistogram();
}

bool RawView::ColorMapIsOk() {
    if (FirstTraceWithoutColor()) return false;
    if (Ncolors < 3) return true;
    uint32_t lo = m_histogram[2].count, hi = lo;
    for (int c = 3; c < Ncolors; c++) {
        lo = std::min(lo, m_histogram[c].count);
        hi = std::max(hi, m_histogram[c].count);
    }
    // Balanced means no colour used more than once, equal counts, or all colours in use with
    // counts at most one apart. Counts 1, 1, 0 and 2, 1, 1 pass; 2, 1, 0 does not. The table has
    // to be up to date.
    return hi == 1 || hi == lo || (lo >= 1 && hi == lo + 1);
}

// Moves one trace from the most to the least used colour. Only the trace flags change, so the
// caller has to rebuild the histogram.
void RawView::ReducePeakColorUsage() {
    const int most = MostUsedColor(), least = LeastUsedColor();
    if (sTrace* t = FirstTraceWiththisColor(unsigned(most))) SetColor(*t, uint32_t(least));
}

void RawView::DivyUpColors() {
    BuildColorHistogram();
    if (m_histogram[0].count) MapNewTraces();
    // The bound matters because kUserColor traces stay where they are, and balance may then be out
    // of reach.
    for (int i = 0; i < 16 && !ColorMapIsOk(); i++) {
        ReducePeakColorUsage();
        BuildColorHistogram();
    }
}

CanvasFont RawView::PlotFont() const { return CanvasFont{RawFontName, double(WaveFontSize)}; }

ViewSize RawView::GetTextExtent(const char* text) const {
    if (!text || !*text || !m_metrics) return {};
    const CanvasFont font = PlotFont();
    // A text with "ohm" is measured whole. The ohm sign it stands for is not among the 8-bit
    // characters the canvas draws, so the letters are drawn, and measured, as written.
    const std::string measured = stristr(text, "ohm") ? std::string(text) : Visible(text);
    return {m_metrics->Width(font, measured), m_metrics->Ascent(font) + m_metrics->Descent(font)};
}

// Turns an anchor point and a justify code into a starting point and a direction: 1 runs
// rightward, 2 leftward from the right end, 3 upward. Here y grows upward. With code 16, a width
// of 40 and an ascent of 10, the point (100, 50) gives the start (80, 45). An unlisted code sets
// no placement, and DrawText then draws nothing.
RawView::TextPlacement RawView::PlaceText(ViewPoint p, const char* text, int justify) const {
    TextPlacement out;
    if (!text || !m_metrics) return out;
    const CanvasFont font = PlotFont();
    const double h = m_metrics->Ascent(font);
    const std::string visible = Visible(text);
    const double w = GetTextExtent(visible.c_str()).width;
    const double W = m_metrics->Width(font, visible);
    switch (justify) {
    case 1: out = {1, {p.x, p.y - h / 2}}; break;
    case 2: out = {2, {p.x, p.y - h / 2}}; break;
    case 4: out = {1, {p.x - w / 2, p.y - h}}; break;
    case 8: out = {1, {p.x - w / 2, p.y}}; break;
    case 9: out = {1, {p.x, p.y}}; break;
    case 16: out = {1, {p.x - w / 2, p.y - h / 2}}; break;
    case 33: out = {3, {p.x + h / 2, p.y - W / 2}}; break;
    case 34: out = {3, {p.x, p.y - W / 2}}; break;
    // For upward text, 36 ends at the point, 40 starts there and 48 is centred on it.
    case 36: out = {3, {p.x + h / 4, p.y - W}}; break;
    case 40: out = {3, {p.x + h / 4, p.y}}; break;
    case 48: out = {3, {p.x + h / 4, p.y - W / 2}}; break;
    default: break;
    }
    return out;
}

void RawView::DrawText(Canvas& canvas, ViewPoint p, const char* text, int justify, const CanvasColor* color,
                       double viewHeight) const {
    const TextPlacement place = PlaceText(p, text, justify);
    // Has to come before strlen, since a null text also ends here without a direction.
    if (!place.direction || !m_metrics) return;
    const CanvasFont font = PlotFont();
    const size_t n = std::strlen(text);
    std::vector<char> flags(n + 1, 1);
    FindBarFlags(text, flags.data());
    canvas.Save();
    canvas.SetFont(font);
    const CanvasColor ink = color ? *color : m_penColor;
    const double descent = m_metrics->Descent(font), size = WaveFontSize;
    // Converts from y growing upward to the canvas, where it grows downward. The bar changes the
    // pen width, so the glyph code sets the pen again for each character.
    auto bar = [&](double x0, double y0, double x1, double y1) {
        canvas.SetPen(ink, 0.1 * size, CanvasPenStyle::Solid);
        canvas.DrawLine(x0, viewHeight - y0, x1, viewHeight - y1);
    };
    auto glyph = [&](double x, double y, char c) {
        const char s[2] = {c, 0};
        canvas.SetPen(ink, 1.0, CanvasPenStyle::Solid);
        canvas.DrawText(x, viewHeight - (y + descent), std::string_view(s, 1));
    };
    double x = place.start.x, y = place.start.y;
    if (place.direction == 1) {
        for (size_t i = 0; i < n; i++) {
            if (!flags[i]) continue;
            const double w = m_metrics->Width(font, std::string_view(text + i, 1));
            glyph(x, y, text[i]);
            if (flags[i] == 2) bar(x, y + size + 3, x + w, y + size + 3);
            x += w;
        }
    } else if (place.direction == 2) {
        // Walks from the last character back, stepping x left by the width before drawing. The
        // text therefore ends at the starting point and still reads left to right.
        for (size_t i = n; i-- > 0;) {
            if (!flags[i]) continue;
            const double w = m_metrics->Width(font, std::string_view(text + i, 1));
            x -= w;
            glyph(x, y, text[i]);
            if (flags[i] == 2) bar(x, y + size + 3, x + w, y + size + 3);
        }
    } else {
        for (size_t i = 0; i < n; i++) {
            if (!flags[i]) continue;
            const double w = m_metrics->Width(font, std::string_view(text + i, 1));
            // Turned a quarter counter-clockwise: the baseline runs upward at x.
            canvas.Save();
            canvas.Translate(x, viewHeight - y);
            canvas.Rotate(-90);
            canvas.SetPen(ink, 1.0, CanvasPenStyle::Solid);
            canvas.DrawText(0, 0, std::string_view(text + i, 1));
            canvas.Restore();
            // Drawn after Restore because its coordinates are those of the unrotated view. Left of
            // the baseline is above the turned letters, and adjoining bars meet because each is as
            // long as its character.
            if (flags[i] == 2) bar(x - 1.05 * size, y, x - 1.05 * size, y + w);
            y += w;
        }
    }
    canvas.Restore();
}
