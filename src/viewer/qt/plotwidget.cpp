#include "viewer/qt/plotwidget.h"

#include <QContextMenuEvent>

#include <QFileInfo>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "platform/cursors.h"
#include "platform/qtcanvas.h"
#include "viewer/rawview.h"

namespace {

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
    return image;
}

std::string PrintPlotToPdf(RawView& view, const std::string& path) {
    const std::string failed = "The file \"" + path + "\" could not be written.";
    QPdfWriter writer(QString::fromLocal8Bit(path.c_str()));
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(36, 36, 36, 36),
                                     QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return failed;
    {
        QtCanvas canvas(painter);
        const TextMetrics* old = view.m_metrics;
        view.m_metrics = &canvas.Metrics();
        view.DrawAll(canvas, writer.width(), writer.height(), false);
        view.m_metrics = old;
    }
    if (!painter.end() || QFileInfo(QString::fromLocal8Bit(path.c_str())).size() <= 0) return failed;
    return "";
}

PlotWidget::PlotWidget(RawView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(200, 120);
    view.m_needsDisplay = [this] { Redraw(); };
    view.m_drawIncrement = [this] { DrawIncrement(); };
    if (!view.m_metrics) view.m_metrics = &m_metrics;
}

PlotWidget::~PlotWidget() {
    // A window closed while the mouse still holds the plot lets the simulator go on.
    m_view.ClearGUIpauses();
    m_view.m_needsDisplay = nullptr;
    m_view.m_drawIncrement = nullptr;
    if (m_view.m_metrics == &m_metrics) m_view.m_metrics = nullptr;
}

void PlotWidget::Redraw() {
    m_dirty = true;
    update();
}

void PlotWidget::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QSize size = QSize(width(), height()) * dpr;
    if (!m_dirty && m_completeBitmap.size() == size) {
        QPainter(this).drawImage(0, 0, m_completeBitmap);
        return;
    }
    m_dirty = false;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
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
    QPainter(this).drawImage(0, 0, m_completeBitmap);
}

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

void PlotWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (contextMenu) contextMenu(event->pos(), event->globalPos());
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
    // The zoom box holds the simulator from the press to the release.
    if (event->button() == Qt::LeftButton && !m_zoomBox) {
        m_zoomBox = true;
        m_view.PauseGUI();
    }
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_zoomBox) {
        m_zoomBox = false;
        m_view.ReleaseGUI();
    }
}

void PlotWidget::hideEvent(QHideEvent*) {
    if (m_zoomBox) {
        m_zoomBox = false;
        m_view.ReleaseGUI();
    }
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const RawView::Hover h = m_view.MouseOverHelp({at.x(), height() - at.y()});
    switch (h.pointer) {
        case RawView::Pointer::Unchanged: break;
        case RawView::Pointer::Arrow: unsetCursor(); break;
        case RawView::Pointer::IBeam2: setCursor(IBeamCursor2(CursorSize)); break;
        case RawView::Pointer::LeftAxis: setCursor(LeftAxisCursor(CursorSize)); break;
        case RawView::Pointer::RightAxis: setCursor(RightAxisCursor(CursorSize)); break;
        case RawView::Pointer::HorzAxis: setCursor(HorzAxisCursor(CursorSize)); break;
        case RawView::Pointer::ClosedHand: setCursor(Qt::ClosedHandCursor); break;
    }
    if (statusText) statusText(h.status);
}
