/*
 * Shows a RawView on a Qt widget and draws the same view offscreen into an image or a PDF page. A
 * full drawing goes into m_completeBitmap, and a paint copies that picture and lays the overlay on
 * top, so the view is drawn again only when m_dirty is set or the size has changed. Mouse and key
 * events are turned into calls on the view, which leave their wishes in m_mouse for AfterEvent to
 * act on. Each drawing lends the view its canvas's text metrics and puts the old pointer back
 * before the canvas goes.
 */
#include "viewer/qt/plotwidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "platform/cursors.h"
#include "platform/qtcanvas.h"
#include "viewer/mouse.h"
#include "viewer/plotobjects.h"
#include "viewer/rawview.h"

namespace {

// The canvas is a local, so the view must have its old metrics back before this returns. The
// painter ends here too, which lets the caller open its own on the same image.
void Paint(RawView& view, QImage& image) {
    QPainter painter(&image);
    QtCanvas canvas(painter);
    const TextMetrics* old = view.m_metrics;
    view.m_metrics = &canvas.Metrics();
    view.DrawAll(canvas, image.width(), image.height(), true);
    view.m_metrics = old;
}

}  // namespace

QImage RenderPlotImage(RawView& view, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    Paint(view, image);
    // The overlay goes on in a second pass, so it lies over the finished plot.
    QPainter painter(&image);
    QtCanvas canvas(painter);
    const TextMetrics* old = view.m_metrics;
    view.m_metrics = &canvas.Metrics();
    DrawOverlay(&view, canvas, h);
    view.m_metrics = old;
    return image;
}

std::string PrintPlotToPdf(RawView& view, const std::string& path) {
    const std::string failed = "The file \"" + path + "\" could not be written.";
    QPdfWriter writer(QString::fromLocal8Bit(path.c_str()));
    // At 72 dots per inch one unit is one point, so an A4 landscape page of 842 x 595 less 36 on
    // each side leaves about 770 x 523 for the drawing.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(36, 36, 36, 36),
                                     QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return failed;
    {
        // This block drops the canvas and restores the metrics before the painter is ended below.
        QtCanvas canvas(painter);
        const TextMetrics* old = view.m_metrics;
        view.m_metrics = &canvas.Metrics();
        view.DrawAll(canvas, writer.width(), writer.height(), false);
        view.m_metrics = old;
    }
    // The file is complete only after end(), so its size is looked at last; an empty file counts
    // as a failure too.
    if (!painter.end() || QFileInfo(QString::fromLocal8Bit(path.c_str())).size() <= 0) return failed;
    return "";
}

PlotWidget::PlotWidget(RawView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    // The paint covers the whole widget with the kept picture, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down and the hover help would stay
    // silent.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 120);
    // These hooks capture the widget, so the destructor has to take them back.
    view.m_needsDisplay = [this] { Redraw(); };
    view.m_drawIncrement = [this] { DrawIncrement(); };
    // View coordinates run upward and widget coordinates downward: in a widget 400 high, a view y
    // of 100 lands on row 300.
    view.m_mouse.m_warpPointer = [this](ViewPoint p) {
        QCursor::setPos(mapToGlobal(QPoint(int(p.x), height() - int(p.y))));
    };
    // Gives the view something to measure texts with between drawings, unless it already has
    // metrics.
    if (!view.m_metrics) view.m_metrics = &m_metrics;
}

PlotWidget::~PlotWidget() {
    // A window closed while the mouse still holds the plot lets the simulator go on.
    m_view.ClearGUIpauses();
    // The view outlives the widget, and a hook left in place would call into a destroyed object.
    m_view.m_needsDisplay = nullptr;
    m_view.m_drawIncrement = nullptr;
    m_view.m_mouse.m_warpPointer = nullptr;
    // Metrics set by somebody else stay.
    if (m_view.m_metrics == &m_metrics) m_view.m_metrics = nullptr;
}

// Only marks and schedules, so several calls before the next paint cost one drawing.
void PlotWidget::Redraw() {
    m_dirty = true;
    update();
}

void PlotWidget::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // The picture is kept in device pixels: 800 x 600 at a ratio of 1.5 gives 1200 x 900. A resize
    // or a change of ratio therefore shows up as a size that differs.
    const QSize size = QSize(width(), height()) * dpr;
    auto show = [&] {
        QPainter painter(this);
        painter.drawImage(0, 0, m_completeBitmap);
        QtCanvas canvas(painter);
        const TextMetrics* old = m_view.m_metrics;
        m_view.m_metrics = &canvas.Metrics();
        DrawOverlay(&m_view, canvas, height());
        m_view.m_metrics = old;
    };
    if (!m_dirty && m_completeBitmap.size() == size) {
        show();
        return;
    }
    // Cleared before the drawing, so a Redraw asked for while it runs still leads to another one.
    m_dirty = false;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in widget units, which is why DrawAll gets width() and
    // height() and not the pixel size.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        QtCanvas canvas(painter);
        const TextMetrics* old = m_view.m_metrics;
        m_view.m_metrics = &canvas.Metrics();
        m_view.DrawAll(canvas, width(), height(), true);
        m_view.m_metrics = old;
    }
    m_completeBitmap = image;
    show();
}

void PlotWidget::Repaint() { repaint(); }

// The new points are drawn into the kept picture itself, so later paints show them without a full
// drawing. With no picture yet, the scheduled paint makes one.
void PlotWidget::DrawIncrement() {
    if (m_completeBitmap.isNull()) {
        update();
        return;
    }
    {
        QPainter painter(&m_completeBitmap);
        QtCanvas canvas(painter);
        const TextMetrics* old = m_view.m_metrics;
        m_view.m_metrics = &canvas.Metrics();
        m_view.DrawIncrement(canvas, height());
        m_view.m_metrics = old;
    }
    repaint();
}

// A right click first ends a mouse mode if there is one; the menu opens only when there was none
// to end.
void PlotWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (RightClickEndsMouseMode(&m_view)) {
        SetPointer(int(m_view.m_mouse.m_pointer));
        ShowToolPointer();
        AfterEvent();
        return;
    }
    if (contextMenu) contextMenu(event->pos(), event->globalPos());
}

namespace {

// Turns the y of a Qt event upward, as the view expects it.
ViewPoint At(const QWidget* w, QMouseEvent* e) { return {e->position().x(), w->height() - e->position().y()}; }

}  // namespace

void PlotWidget::SetPointer(int pointer) {
    switch (MousePointer(pointer)) {
        case MousePointer::Unchanged: break;
        case MousePointer::Arrow: unsetCursor(); break;
        case MousePointer::Magnify: setCursor(MagnifyCursor(CursorSize)); break;
        case MousePointer::ClosedHand: setCursor(Qt::ClosedHandCursor); break;
        case MousePointer::Disappearing: setCursor(Qt::ForbiddenCursor); break;
    }
}

// The pointer of the chosen tool, kept while the tool stays chosen.
void PlotWidget::ShowToolPointer() {
    // The first matching bit decides. With no tool chosen the cursor stays as it is, so callers
    // run SetPointer first and the tool's shape then replaces it.
    const uint32_t s = m_view.m_state;
    if (s & kStateDeleteTool)
        setCursor(YellowScissorsCursor(CursorSize));
    else if (s & kStateCopyTool)
        setCursor(Qt::DragCopyCursor);
    else if (s & kStateMoveTool)
        setCursor(Qt::OpenHandCursor);
    else if (s & kStateDragTool)
        setCursor(Qt::ClosedHandCursor);
    else if (s & (kStateArrowTool | kStateLineTool))
        setCursor(PencilCursor(CursorSize));
    else if (s & kStateRectTool)
        setCursor(PencilCursorRectangle(CursorSize));
    else if (s & kStateCircleTool)
        setCursor(PencilCursorCircle(CursorSize));
}

// Takes up the flags the handlers left in m_mouse and clears them, so that each wish is met once.
// A redraw wins over a repaint because its paint shows the overlay as well.
void PlotWidget::AfterEvent() {
    PlotMouse& m = m_view.m_mouse;
    if (m.m_haveStatus && statusText) statusText(m.m_status);
    m.m_haveStatus = false;
    if (m.m_redraw)
        Redraw();
    else if (m.m_repaint)
        repaint();
    m.m_redraw = m.m_repaint = false;
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The cursor is set only when the press changed the pointer; otherwise the shape from hovering
    // stays.
    const MousePointer before = m_view.m_mouse.m_pointer;
    MouseDown(&m_view, At(this, event), event->modifiers() & Qt::ControlModifier, width(), height());
    if (m_view.m_mouse.m_pointer != before) SetPointer(int(m_view.m_mouse.m_pointer));
    AfterEvent();
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // MouseUp is not given a size, so the present one is stored first; it may have changed since
    // the press.
    m_view.m_mouse.m_width = width();
    m_view.m_mouse.m_height = height();
    MouseUp(&m_view, At(this, event));
    SetPointer(int(m_view.m_mouse.m_pointer));
    ShowToolPointer();
    AfterEvent();
}

void PlotWidget::hideEvent(QHideEvent*) {
    // A window that goes while the button holds a zoom box lets the simulator go on.
    if (m_view.m_state & kStateZoomBox) {
        // The bit goes with the pause, so a second hide does not release it twice.
        m_view.m_state &= ~kStateZoomBox;
        m_view.ReleaseGUI();
    }
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
    const ViewPoint at = At(this, event);
    if (event->buttons() & Qt::LeftButton) {
        MouseDragged(&m_view, at);
        SetPointer(int(m_view.m_mouse.m_pointer));
        AfterEvent();
        return;
    }
    // With the left button up, a move only asks what a click here would do.
    const RawView::Hover h = m_view.MouseOverHelp(at);
    switch (h.pointer) {
        case RawView::Pointer::Unchanged: break;
        case RawView::Pointer::Arrow: unsetCursor(); break;
        case RawView::Pointer::IBeam: setCursor(IBeamCursor(CursorSize)); break;
        case RawView::Pointer::IBeam2: setCursor(IBeamCursor2(CursorSize)); break;
        case RawView::Pointer::LeftAxis: setCursor(LeftAxisCursor(CursorSize)); break;
        case RawView::Pointer::RightAxis: setCursor(RightAxisCursor(CursorSize)); break;
        case RawView::Pointer::HorzAxis: setCursor(HorzAxisCursor(CursorSize)); break;
        case RawView::Pointer::ClosedHand: setCursor(Qt::ClosedHandCursor); break;
        case RawView::Pointer::PointingHand: setCursor(Qt::PointingHandCursor); break;
    }
    if (statusText) statusText(h.status);
    AfterEvent();
}

void PlotWidget::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers q = event->modifiers();
    unsigned mods = 0;
    if (q & Qt::ShiftModifier) mods |= kKeyShift;
    if (q & Qt::ControlModifier) mods |= kKeyControl;
    if (q & Qt::AltModifier) mods |= kKeyOption;
    if (q & Qt::MetaModifier) mods |= kKeyCommand;
    PlotKey key = PlotKey::Other;
    switch (event->key()) {
        case Qt::Key_Backspace: key = PlotKey::Delete; break;
        case Qt::Key_Delete: key = PlotKey::ForwardDelete; break;
        case Qt::Key_F5: key = PlotKey::F5; break;
        case Qt::Key_F6: key = PlotKey::F6; break;
        case Qt::Key_F7: key = PlotKey::F7; break;
        case Qt::Key_F8: key = PlotKey::F8; break;
        case Qt::Key_F9: key = PlotKey::F9; break;
        case Qt::Key_Space: key = PlotKey::Space; break;
        case Qt::Key_Escape: key = PlotKey::Escape; break;
        case Qt::Key_Left: key = PlotKey::Left; break;
        case Qt::Key_Right: key = PlotKey::Right; break;
        case Qt::Key_Up: key = PlotKey::Up; break;
        case Qt::Key_Down: key = PlotKey::Down; break;
        default: break;
    }
    int ch = 0;
    if (key == PlotKey::Other) {
        // Only a key of one character counts; with Control held the key's letter is taken.
        const QString text = event->text();
        // With Control held, text() can be a control character, so the letter comes from the key
        // code: Key_C is 2 past Key_A and gives 'c', in lower case even with Shift.
        if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z && (q & (Qt::ControlModifier | Qt::MetaModifier)))
            ch = 'a' + (event->key() - Qt::Key_A);
        else if (text.size() == 1)
            ch = text.at(0).toLatin1() ? static_cast<unsigned char>(text.at(0).toLatin1()) : 0;
        // A lone modifier key or a character outside Latin-1 ends up here and goes on to Qt's
        // default handling.
        if (!ch) {
            QWidget::keyPressEvent(event);
            return;
        }
    }
    // A key the view has no use for also goes to Qt and skips the pointer and redraw steps below.
    switch (KeyDown(&m_view, key, ch, mods)) {
        case KeyAction::None: QWidget::keyPressEvent(event); return;
        case KeyAction::AddTraces:
            if (addTraces) addTraces();
            break;
        case KeyAction::ReloadPlotSettings:
            if (reloadPlotSettings) reloadPlotSettings();
            Redraw();
            break;
        case KeyAction::Beep: QApplication::beep(); break;
        case KeyAction::Done: break;
    }
    SetPointer(int(m_view.m_mouse.m_pointer));
    ShowToolPointer();
    AfterEvent();
}
