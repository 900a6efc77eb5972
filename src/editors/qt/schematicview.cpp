#include "editors/qt/schematicview.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "app/state/modeflags.h"
#include "app/userdefaults.h"
#include "platform/qtcanvas.h"

SchDrawContext SchDrawContextFromSettings() {
    SchDrawContext ctx;
    std::copy(SchColor, SchColor + kSchColorCount, ctx.schColor);
    ctx.penWidth = std::max(SchPenWidth, 0.5);
    return ctx;
}

SchematicView::SchematicView(QWidget* parent) : QWidget(parent), m_ctx(SchDrawContextFromSettings()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void SchematicView::setSchematic(const sSchematic* sch) {
    m_sch = sch;
    m_ctx.autoScale = true;
    update();
}

void SchematicView::zoomToFit() {
    m_ctx.autoScale = true;
    update();
}

SchViewPoint SchematicView::ViewPoint(const QPointF& p) const { return {p.x(), height() - p.y()}; }

void SchematicView::paintEvent(QPaintEvent*) {
    // The sheet is only ever drawn whole, into the picture kept for dragging and copying.
    // While a zoom box is dragged the picture stays and only the box is drawn over it.
    const qreal ratio = devicePixelRatioF();
    const bool sameSize = m_complete.size() == size() * ratio;
    if (!(m_overlayOnly && sameSize)) {
        if (!sameSize) {
            m_complete = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_complete.setDevicePixelRatio(ratio);
        }
        DrawSchematicInto(m_complete, m_sch, m_ctx, width(), height());
    }
    m_overlayOnly = false;
    QPainter p(this);
    p.drawImage(0, 0, m_complete);
    if (m_zoomDragging) {
        const CanvasColor c = SchCanvasColor(m_ctx.schColor[kSchComponentText]);
        QPen pen(QColor(c.r, c.g, c.b));
        pen.setDashPattern({1, 1});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(m_dragStart, m_pointer).normalized());
    }
}

bool SchematicView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (DoMagnify(m_ctx, -gesture->value() / m_ctx.mx, ViewPoint(gesture->position()), 0,
                          0, width(), height()))
                update();
            return true;
        }
    }
    return QWidget::event(event);
}

void SchematicView::wheelEvent(QWheelEvent* event) {
    // One notch of the wheel is one step of 120.
    const double k = ScrollWheelFactor(m_ctx, event->angleDelta().y() / 120.0,
                                       ReverseMouseWheelScroll);
    if (DoMagnify(m_ctx, k, ViewPoint(event->position()), 0, 0, width(), height())) update();
    event->accept();
}

void SchematicView::mousePressEvent(QMouseEvent* event) {
    m_last = m_dragStart = m_pointer = event->position();
    if (m_zoomArmed) {
        m_zoomArmed = false;
        m_zoomDragging = true;
    } else {
        m_panning = event->button() == Qt::LeftButton;
    }
}

void SchematicView::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position();
    if (m_zoomDragging) {
        m_overlayOnly = true;
        update();
    } else if (m_panning) {
        PanView(m_ctx, ViewPoint(m_last), ViewPoint(m_pointer));
        m_last = m_pointer;
        update();
    }
}

void SchematicView::mouseReleaseEvent(QMouseEvent* event) {
    m_pointer = event->position();
    if (m_zoomDragging) {
        m_zoomDragging = false;
        ZoomToBox(m_ctx, ViewPoint(m_dragStart), ViewPoint(m_pointer));
        update();
    }
    m_panning = false;
}

namespace {

// Bands worth the threads: one when the frame shows little, and one in the
// predecessor-compatible mode, whose attribute look-up keeps a shared buffer.
int BandCount(const sSchematic* sch, const SchDrawContext& ctx, int w, int h) {
    if (!sch || VRK511 || sch->nComps + sch->nWires < 1000) return 1;
    if (SheetFrame(ctx, w, h).Count(sch) < 1000) return 1;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}  // namespace

void DrawSchematicInto(QImage& image, const sSchematic* sch, SchDrawContext& ctx, int w, int h,
                       int bands) {
    // Settle the window once, so that every band sees the same.
    if (sch) FitSchematicView(ctx, sch, 0, 0, w, h);
    if (bands <= 0) bands = BandCount(sch, ctx, w, h);
    bands = std::clamp(bands, 1, std::max(h, 1));
    if (bands == 1) {
        QPainter p(&image);
        QtCanvas canvas(p);
        RedrawSchematic(canvas, ctx, sch, w, h, false);
        return;
    }
    const qreal ratio = image.devicePixelRatio();
    std::vector<QImage> parts;
    parts.resize(size_t(bands));
    std::vector<int> tops(size_t(bands) + 1);
    for (int k = 0; k <= bands; k++) tops[size_t(k)] = h * k / bands;
    std::vector<std::thread> threads;
    for (int k = 0; k < bands; k++)
        threads.emplace_back([&, k] {
            const int top = tops[size_t(k)], bottom = tops[size_t(k) + 1];
            QImage part(int(std::ceil(w * ratio)), int(std::ceil((bottom - top) * ratio)),
                        image.format());
            part.setDevicePixelRatio(ratio);
            SchDrawContext band = ctx;
            QPainter p(&part);
            p.translate(0, -top);
            {
                QtCanvas canvas(p);
                RedrawSchematic(canvas, band, sch, w, h, false, top, bottom);
            }
            p.end();
            parts[size_t(k)] = std::move(part);
        });
    for (std::thread& t : threads) t.join();
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int k = 0; k < bands; k++) p.drawImage(QPointF(0, tops[size_t(k)]), parts[size_t(k)]);
}

QImage RenderSchematicImage(const sSchematic* sch, SchDrawContext& ctx, int w, int h, int bands) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch: a point of the drawing is a pixel.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    image.fill(Qt::white);
    DrawSchematicInto(image, sch, ctx, w, h, bands);
    return image;
}

std::string PrintSchematicToPdf(const sSchematic* sch, SchDrawContext& ctx,
                                const std::string& path) {
    QPdfWriter writer(QString::fromLocal8Bit(path.c_str()));
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    QPainter p;
    if (!p.begin(&writer)) return "The file \"" + path + "\" could not be written.";
    {
        QtCanvas canvas(p);
        RedrawSchematic(canvas, ctx, sch, writer.width(), writer.height(), true);
    }
    if (!p.end()) return "The file \"" + path + "\" could not be written.";
    if (QFileInfo(QString::fromLocal8Bit(path.c_str())).size() <= 0)
        return "The file \"" + path + "\" could not be written.";
    return "";
}
