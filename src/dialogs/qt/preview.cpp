/*
 * Paints one symbol from a view range in drawing units, which paintEvent turns into a scale and an
 * offset. SetSymbol and the space bar raise m_AutoScale, and the next paint then fits the range to
 * the symbol's bounding box and records the limits. Dragging and the wheel change the range
 * themselves, lower the flag, and convert pixels with the scale and offset left by the last paint.
 * For each paint the symbol is wrapped in a temporary component, which supplies the bounding box
 * and the sample attribute texts.
 */
#include "dialogs/qt/preview.h"

#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"
#include "schematic/records.h"
#include "schematic/valuetext.h"
#include "settings/machine.h"
#include "settings/userdefaults.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The lowest byte is red, the next green, the third blue: 0x0000FF gives pure red.
QColor Word(uint32_t w) { return QColor(int(w & 255), int(w >> 8 & 255), int(w >> 16 & 255)); }

// The logo: 82 points (41 pairs across a ribbon) in logo units; each four consecutive points
// from an even index make one quadrilateral of the hatched figure.
const std::array<std::array<float, 2>, 82>& LogoPoints() {
    // The table is computed once, at the first call. The strip is centred on a sine wave from x =
    // -1.2 to 1.2; its half width grows from 0.08 at the ends to 0.18 in the middle (k = 20).
    static const auto table = [] {
        std::array<std::array<float, 2>, 82> t{};
        for (int k = 0; k < 41; k++) {
            const double s = k / 40.0;
            const double x = -1.2 + 2.4 * s;
            const double y = 0.45 * std::sin(2 * M_PI * s);
            const double half = 0.08 + 0.1 * std::sin(M_PI * s);
            t[2 * k] = {float(x), float(y + half)};
            t[2 * k + 1] = {float(x), float(y - half)};
        }
        return t;
    }();
    return table;
}

Qt::PenStyle Style(int32_t style) {
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

// A temporary component of the symbol at the origin, R0, with sample attribute texts.
class TempComp {
public:
    // The symbol is only borrowed, the const_cast serving the record's field type. Each attribute
    // is copied so that its value can be a sample text owned by this object, and the two other
    // text pointers are cleared so that none of the symbol's own strings is taken for it.
    TempComp(const sSymbol* sym, const SelectComponentView& view) {
        memset(&m_comp, 0, sizeof m_comp);
        m_comp.symIdx = -1;
        m_comp.tmpSym = const_cast<sSymbol*>(sym);
        snprintf(m_comp.symbolName, sizeof m_comp.symbolName, "%s", sym->name);
        for (uint32_t i = 0; i < sym->nAttributes; i++) {
            sAttribute a = sym->attribute[i];
            a.value = strdup(view.AttributeString(a.id).c_str());
            a.derivedValue = a.netValue = nullptr;
            m_attrs.push_back(a);
        }
        // The pointer is taken after the last push_back, because a growing vector moves its
        // elements. The matrix and the bounding box come after the attributes are in place.
        m_comp.attribute = m_attrs.data();
        m_comp.nAttributes = int32_t(m_attrs.size());
        SetUptranslationMatrix(&m_comp, 0, 0, "R0");
        CalcComponentBoundingBoxSymbolBrowser(&m_comp);
    }
    // Frees the strdup copies; the symbol's own strings are left alone.
    ~TempComp() {
        for (sAttribute& a : m_attrs) free(a.value);
    }
    const sComp& comp() const { return m_comp; }
    const std::vector<sAttribute>& attrs() const { return m_attrs; }

private:
    sComp m_comp;
    std::vector<sAttribute> m_attrs;
};

}  // namespace

SelectComponentView::SelectComponentView(QWidget* parent) : QWidget(parent) {
    setObjectName("m_view");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(220, 220);
}

// The index is checked against the table at each use, so an index past a table that has become
// shorter yields null and an empty preview. -2 selects the pointer kept in m_tmp, -1 nothing.
const sSymbol* SelectComponentView::Sym() const {
    if (m_symIdx >= 0 && uint64_t(m_symIdx) < Nsymbols) return &Symbol[m_symIdx];
    return m_symIdx == -2 ? m_tmp : nullptr;
}

// A symbol inside the table is remembered by its index, one outside by its address, so the latter
// has to stay alive while it is shown.
void SelectComponentView::SetSymbol(const sSymbol* sym) {
    m_tmp = nullptr;
    m_symIdx = -1;
    if (sym) {
        if (Symbol && sym >= Symbol && sym < Symbol + Nsymbols) {
            m_symIdx = sym - Symbol;
        } else {
            m_symIdx = -2;  // outside the table: kept by pointer
            m_tmp = sym;
        }
    }
    m_AutoScale = true;
    update();
}

// The instance name is made from the prefix: "R" gives "R1", "X" gives "U1", and an empty prefix
// also "U1". Other attributes show their value, or their name in angle brackets when the value is
// missing or empty.
std::string SelectComponentView::AttributeString(int32_t id) const {
    const sSymbol* sym = Sym();
    if (!sym) return "";
    if (id == ATTR_INSTNAME) {
        const char* prefix = GetPrefix(sym);
        if (!prefix[0]) return "U1";
        const char c = char(toupper((unsigned char)prefix[0]));
        return std::string(1, c == 'X' ? 'U' : c) + "1";
    }
    const char* value = GetAttributeStringByID(sym, id);
    if (value && *value) return value;
    const char* name = AttributeNameByID(id);
    return std::string("<") + (name ? name : "") + ">";
}

void SelectComponentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    p.fillRect(area, Word(SchColor[12]));
    const sSymbol* sym = Sym();
    if (!sym) return;
    const TempComp temp(sym, *this);
    // The limits are set only here, from the bounding box with a margin of 2 units; DoMagnify
    // later holds the range near them. The flag stays raised, so a resized widget is fitted again
    // until the user pans or zooms.
    if (m_AutoScale) {
        const sPoint* b = temp.comp().boundBox;
        m_Xmin = m_XminLimit = b[0].x - 2;
        m_Xmax = m_XmaxLimit = b[1].x + 2;
        m_Ymin = m_YminLimit = b[0].y - 2;
        m_Ymax = m_YmaxLimit = b[1].y + 2;
    }
    // The smaller of the two scales lets the whole range fit without distortion, and the lower
    // bound of 1 unit avoids a division by zero for a flat symbol.
    const double m = std::min(area.width() / std::max(m_Xmax - m_Xmin, 1.0),
                              area.height() / std::max(m_Ymax - m_Ymin, 1.0));
    // Qt's y grows downwards like the drawing's, so both axes share the sign.
    m_mx = m_my = m;
    // The middle of the range lands on the middle of the widget. With a width of 220, a range of 0
    // to 100 and a scale of 2.2, the offset is 110 - 110 = 0, so 100 maps to 220.
    m_bx = area.x() + area.width() / 2 - m * (m_Xmax + m_Xmin) / 2;
    m_by = area.y() + area.height() / 2 - m * (m_Ymax + m_Ymin) / 2;
    const double pen = std::max(1.0, SchPenWidth);
    const QColor draw = Word(SchColor[2]), fill = Word(SchColor[4]), text = Word(SchColor[5]);
    const bool block = toupper((unsigned char)GetPrefix(sym)[0]) == 'X';
    auto pt = [&](sPoint q) { return Map(q.x, q.y); };
    // Places a text by its justification code; zero, negative and unlisted codes draw nothing. The
    // font follows the zoom but never falls below 1 pixel, since Qt refuses a size of zero.
    auto drawText = [&](sPoint at, const char* s, int32_t justify, const QColor& color) {
        if (justify <= 0 || !s) return;
        QFont f(SchematicFontName);
        f.setPixelSize(std::max(1, int(FontSizes[2] * 2.0 / 3.0 * 22 * m_mx)));
        p.setFont(f);
        p.setPen(color);
        // Characters whose flag FindBarFlags sets to zero are left out of the shown text, so the
        // width is measured on what remains.
        std::vector<char> flags(strlen(s) + 1, 1);
        FindBarFlags(s, flags.data());
        std::string shown;
        for (size_t i = 0; s[i]; i++)
            if (flags[i]) shown += s[i];
        const QString t = QString::fromLatin1(shown.c_str());
        const QFontMetricsF fm(f);
        const double w = fm.horizontalAdvance(t), h = fm.ascent();
        const QPointF q = pt(at);
        const double s2 = f.pixelSize();
        // Qt draws from the baseline, so the ascent is added to make y the top of the text.
        auto upright = [&](double x, double y) { p.drawText(QPointF(x, y + h), t); };
        // Rotated by -90 degrees the text runs upwards from y, so callers pass the lower end: y +
        // w / 2 centres it on the point, y + w puts it below and y alone above.
        auto vertical = [&](double x, double y) {
            p.save();
            p.translate(x, y);
            p.rotate(-90);
            p.drawText(QPointF(0, h), t);
            p.restore();
        };
        switch (justify) {
        case 1: upright(q.x(), q.y() - s2 / 2); break;
        case 2: upright(q.x() - w, q.y() - s2 / 2); break;
        case 16: upright(q.x() - w / 2, q.y() - s2 / 2); break;
        case 4: upright(q.x() - w / 2, q.y()); break;
        case 8: upright(q.x() - w / 2, q.y() - s2); break;
        case 48: vertical(q.x() - 11 * m_mx / 2, q.y() + w / 2); break;
        case 33: vertical(q.x() - s2, q.y() + w / 2); break;
        case 34: vertical(q.x(), q.y() + w / 2); break;
        case 36: vertical(q.x() - 11 * m_mx / 2, q.y() + w); break;
        case 40: vertical(q.x() - 11 * m_mx / 2, q.y()); break;
        default: break;
        }
    };
    for (uint32_t i = 0; i < sym->nRects; i++) {
        const sRect& r = sym->rect[i];
        const QRectF box = QRectF(pt(r.pnt[0]), pt(r.pnt[1])).normalized();
        // Only symbols with a prefix starting with X get filled rectangles. Rectangles come first
        // so that the fill does not cover the texts and lines drawn later.
        if (block) p.fillRect(box, fill);
        p.setPen(QPen(draw, pen, Style(r.style)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
    // Attributes with a negative justification or any of the masked flag bits have no visible
    // window here.
    for (const sAttribute& a : temp.attrs())
        if (a.window.justify >= 0 && !(a.window.uflags & 0x1E2))
            drawText(a.window.pnt, a.value, a.window.justify, text);
    for (uint32_t i = 0; i < sym->nLines; i++) {
        p.setPen(QPen(draw, pen, Style(sym->line[i].style)));
        p.drawLine(pt(sym->line[i].pnt[0]), pt(sym->line[i].pnt[1]));
    }
    for (uint32_t i = 0; i < sym->nCircles; i++) {
        p.setPen(QPen(draw, pen, Style(sym->circle[i].style)));
        p.drawEllipse(QRectF(pt(sym->circle[i].pnt[0]), pt(sym->circle[i].pnt[1])).normalized());
    }
    for (uint32_t i = 0; i < sym->nArcs; i++) {
        const sArc& a = sym->arc[i];
        // Points 0 and 1 span the ellipse's box; points 2 and 3 give the directions of the two
        // ends as seen from its centre.
        const double cx = (a.pnt[0].x + a.pnt[1].x) / 2.0, cy = (a.pnt[0].y + a.pnt[1].y) / 2.0;
        const double rx = std::fabs(a.pnt[1].x - a.pnt[0].x) / 2.0,
                     ry = std::fabs(a.pnt[1].y - a.pnt[0].y) / 2.0;
        double from = std::atan2(a.pnt[2].y - cy, a.pnt[2].x - cx);
        const double to = std::atan2(a.pnt[3].y - cy, a.pnt[3].x - cx);
        // Makes the sweep from "to" up to "from" positive. With from = 0 and to = pi/2, from
        // becomes 2 pi and the arc covers three quarters of a turn; equal angles give the full
        // ellipse.
        if (to >= from) from += 2 * M_PI;
        QPainterPath path;
        for (int k = 0; k <= 32; k++) {
            const double t = to + (from - to) * k / 32;
            const QPointF q = Map(cx + rx * std::cos(t), cy + ry * std::sin(t));
            k ? path.lineTo(q) : path.moveTo(q);
        }
        p.setPen(QPen(draw, pen, Style(a.style)));
        p.drawPath(path);
    }
    for (uint32_t i = 0; i < sym->nTexts; i++) {
        const sText& t = sym->text[i];
        // This text is replaced by the hatched logo, 16 drawing units per logo unit. The second
        // pass negates both coordinates, which turns the figure by 180 degrees.
        if (t.text && strcmp(t.text, "QZ") == 0) {
            const int n = std::max(int(m_mx + 1), 1);
            p.setPen(QPen(QColor(255, 0, 0), 1));
            const auto& L = LogoPoints();
            for (int turn = 0; turn < 2; turn++) {
                const double sgn = turn ? -1 : 1;
                auto P = [&](int k) {
                    return Map(t.pnt.x + sgn * 16 * L[size_t(k)][0], t.pnt.y - sgn * 16 * L[size_t(k)][1]);
                };
                // The last round reads P(81), the end of the 82 point table. Each quadrilateral
                // gets n + 1 lines, so the hatching grows denser with the zoom: a scale of 2.2
                // gives n = 3 and four lines.
                for (int k = 0; k < 40; k++) {
                    const QPointF P0 = P(2 * k), P1 = P(2 * k + 1), P2 = P(2 * k + 2), P3 = P(2 * k + 3);
                    for (int j = 0; j <= n; j++) {
                        const double s = double(j) / n;
                        p.drawLine((1 - s) * P2 + s * P0, (1 - s) * P3 + s * P1);
                    }
                }
            }
            continue;
        }
        drawText(t.pnt, t.text, t.justify, text);
    }
    for (uint32_t i = 0; i < sym->nPins; i++) {
        const sPin& pin = sym->pin[i];
        const QPointF c = pt(pin.pnt);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 1.0, 1.0);
        p.setPen(QPen(Word(SchColor[9]), 1));
        // The marker is a square of 8 drawing units around the pin, while the circle inside keeps
        // its size in pixels.
        p.drawRect(QRectF(c - QPointF(4 * m_mx, 4 * m_mx), QSizeF(8 * m_mx, 8 * m_mx)));
        if (pin.justify) drawText(AdjustPinLabelPoint(pin.pnt, pin.offset, pin.justify), PinName(pin),
                                  pin.justify, text);
    }
}

// Stores the start of a drag and takes the focus, which the space bar needs to reach
// keyPressEvent.
void SelectComponentView::mousePressEvent(QMouseEvent* e) {
    m_mouseDragLocation = e->position();
    setFocus();
}

void SelectComponentView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPointF d = e->position() - m_mouseDragLocation;
    // The range moves against the pointer so that the symbol follows it: 22 pixels to the right at
    // a scale of 2.2 lower both x bounds by 10. Panning is not held to the limits.
    m_Xmin -= d.x() / m_mx;
    m_Xmax -= d.x() / m_mx;
    m_Ymin -= d.y() / m_my;
    m_Ymax -= d.y() / m_my;
    m_AutoScale = false;
    m_mouseDragLocation = e->position();
    update();
}

void SelectComponentView::wheelEvent(QWheelEvent* e) {
    // A usual wheel notch of 120 gives 15 degrees and thus 0.15 at a scale of 1. Dividing by the
    // scale makes the steps finer when zoomed in; positive amounts widen the range.
    DoMagnify(e->angleDelta().y() / 8.0 * 0.01 / m_mx, e->position());
}

void SelectComponentView::DoMagnify(double amount, QPointF at) {
    const double w = m_Xmax - m_Xmin, h = m_Ymax - m_Ymin;
    // Both sides must be past the bound for a refusal, so a long thin symbol can still be zoomed.
    if (amount < 0 && w < 32 && h < 32) return;
    if (amount > 0 && w > 10000 && h > 10000) return;
    amount = std::clamp(amount, -0.25, 0.25);
    // The pointer's position in drawing units stays in place.
    const double px = (at.x() - m_bx) / m_mx, py = (at.y() - m_by) / m_my;
    // Each bound moves in proportion to its distance from the pointer. For 0 to 100 with the
    // pointer at 25 and an amount of 0.2 the range becomes -5 to 115, and 25 is still a quarter of
    // the way along.
    m_Xmax += amount * (m_Xmax - px);
    m_Xmin -= amount * (px - m_Xmin);
    m_Ymax += amount * (m_Ymax - py);
    m_Ymin -= amount * (py - m_Ymin);
    const double lw = m_XmaxLimit - m_XminLimit, lh = m_YmaxLimit - m_YminLimit;
    // Keeps the range within 20 percent of the fitted size beyond the limits; where this takes
    // effect, the pointer's position may shift.
    m_Xmin = std::max(m_Xmin, m_XminLimit - 0.2 * lw);
    m_Xmax = std::min(m_Xmax, m_XmaxLimit + 0.2 * lw);
    m_Ymin = std::max(m_Ymin, m_YminLimit - 0.2 * lh);
    m_Ymax = std::min(m_Ymax, m_YmaxLimit + 0.2 * lh);
    // After a far pan the clamped bounds can cross: 300 to 400 with limits 0 to 100 becomes 300
    // and 120. Swapping keeps the width positive.
    if (m_Xmin > m_Xmax) std::swap(m_Xmin, m_Xmax);
    if (m_Ymin > m_Ymax) std::swap(m_Ymin, m_Ymax);
    m_AutoScale = false;
    update();
}

void SelectComponentView::keyPressEvent(QKeyEvent* e) {
    if (e->text() == " ") {
        m_AutoScale = true;
        update();
    }
}
