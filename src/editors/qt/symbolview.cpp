#include "editors/qt/symbolview.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "app/userdefaults.h"
#include "platform/qtcanvas.h"

SymDrawSettings SymDrawSettingsFromSettings() {
    SymDrawSettings s;
    std::copy(SchColor, SchColor + kSchColorCount, s.schColor);
    s.penWidth = std::max(SchPenWidth, 0.5);
    return s;
}

SymbolView::SymbolView(sSymbol* sym, QWidget* parent)
    : QWidget(parent), m_editor(sym, this), m_settings(SymDrawSettingsFromSettings()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SymbolView::Beep() { QApplication::beep(); }

void SymbolView::Alert(const char* message) {
    if (onMessage) onMessage(message);
}

void SymbolView::Redraw() {
    m_full = true;
    update();
}

void SymbolView::WarpPointer(double x, double y) {
    if (!isVisible()) return;
    const QPoint global = mapToGlobal(QPoint(int(x), int(ViewY(y))));
    if (global.x() >= 0 && global.y() >= 0) QCursor::setPos(global);
}

void SymbolView::OpenSheet(SymSheet sheet, void* element) {
    if (onSheet) onSheet(sheet, element);
}

void SymbolView::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    if (m_full || m_complete.size() != size() * ratio) {
        m_complete = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_complete.setDevicePixelRatio(ratio);
        QPainter p(&m_complete);
        QtCanvas canvas(p);
        RedrawSymbol(canvas, m_editor, m_settings, width(), height(), false);
        m_full = false;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_complete);
    QtCanvas canvas(p);
    DrawSymbolPointerLayer(canvas, m_editor, m_settings, height());
}

void SymbolView::ShowCursor() {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (m_editor.Cursor()) {
        case SymCursor::kArrow: shape = Qt::ArrowCursor; break;
        case SymCursor::kScissors: shape = Qt::CrossCursor; break;
        case SymCursor::kCopy: shape = Qt::DragCopyCursor; break;
        case SymCursor::kOpenHand: shape = Qt::OpenHandCursor; break;
        case SymCursor::kClosedHand: shape = Qt::ClosedHandCursor; break;
        case SymCursor::kHand: shape = Qt::PointingHandCursor; break;
        case SymCursor::kIBeam: shape = Qt::IBeamCursor; break;
        case SymCursor::kPencilLine:
        case SymCursor::kPencilRect:
        case SymCursor::kPencilCircle:
        case SymCursor::kPencilArc: shape = Qt::CrossCursor; break;
    }
    if (cursor().shape() != shape) setCursor(shape);
}

namespace {
uint32_t Modifiers(Qt::KeyboardModifiers m) {
    uint32_t mods = 0;
    if (m & Qt::ShiftModifier) mods |= kModShift;
    if (m & Qt::ControlModifier) mods |= kModControl;
    if (m & Qt::AltModifier) mods |= kModOption;
    if (m & Qt::MetaModifier) mods |= kModCommand;
    return mods;
}
}  // namespace

void SymbolView::wheelEvent(QWheelEvent* event) {
    // One notch of the wheel (120) moves as a delta of 1 does.
    m_editor.ScrollWheel(event->angleDelta().y() / 120.0, event->position().x(),
                         ViewY(event->position().y()), 0, 0, width(), height());
    event->accept();
}

void SymbolView::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = ViewY(event->position().y());
    if (event->button() == Qt::RightButton) {
        m_editor.RightMouseDown(x, y);
    } else if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_editor.MouseDown(x, y, Modifiers(event->modifiers()));
    }
    update();
}

void SymbolView::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = ViewY(event->position().y());
    const uint32_t mods = Modifiers(event->modifiers());
    if (m_pressed)
        m_editor.MouseDragged(x, y, mods);
    else
        m_editor.MouseMoved(x, y, mods);
    ShowCursor();
    update();
}

void SymbolView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    m_editor.MouseUp(event->position().x(), ViewY(event->position().y()),
                     Modifiers(event->modifiers()));
    update();
}

void SymbolView::keyPressEvent(QKeyEvent* event) {
    const uint32_t mods = Modifiers(event->modifiers());
    const int key = event->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        m_editor.KeyDown(kSymKeyF1 + (key - Qt::Key_F1), mods);
    } else if (key == Qt::Key_Escape) {
        m_editor.KeyDown(kSymKeyEscape, mods);
    } else if ((mods & kModControl) && (key == Qt::Key_E || key == Qt::Key_R)) {
        m_editor.KeyDown(key == Qt::Key_E ? 5 : 18, mods);
    } else if (event->text().size() == 1) {
        m_editor.KeyDown(event->text().at(0).toLatin1(), mods);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

QImage RenderSymbolImage(SymbolEditor& editor, const SymDrawSettings& settings, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    image.fill(Qt::white);
    QPainter p(&image);
    QtCanvas canvas(p);
    RedrawSymbol(canvas, editor, settings, w, h, false);
    return image;
}
