// The schematic view: paints a sheet through the Qt canvas, keeps the finished picture, zooms
// with the wheel and by a dragged box, pans with a drag; and the sheet drawn offscreen into an
// image or onto one page of a PDF file.
#pragma once

#include <QImage>
#include <functional>
#include <QWidget>

class QPainter;

#include <string>

#include "editors/schdraw.h"
#include "editors/schviewstate.h"
#include "schematic/records.h"

// A drawing context with the settings' colour table and pen width.
SchDrawContext SchDrawContextFromSettings();

class SchematicView : public QWidget {
public:
    explicit SchematicView(QWidget* parent = nullptr);

    // The sheet shown (borrowed; null shows the background only).
    void setSchematic(sSchematic* sch);
    const sSchematic* schematic() const { return m_state.m_sch; }
    // The view's state; the drawing reads its SchDrawContext part.
    SchViewState& state() { return m_state; }
    SchDrawContext& context() { return m_state; }
    // Fit the sheet at the next redraw and redraw.
    void zoomToFit();
    // The next mouse-down starts a zoom box.
    void armZoomBox() { m_zoomArmed = true; }
    // The picture of the last full redraw.
    const QImage& completeBitmap() const { return m_complete; }
    // Opens the editor of a part's own kind (a resistor's, a source's, a semiconductor's ...)
    // for the sheet's component at this index; false when its kind has none, and the generic
    // attribute editor opens instead. Set by the document that owns the view.
    std::function<bool(int componentIndex)> partEditor;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SchViewPoint ViewPoint(const QPointF& p) const;

    SchViewState m_state;
    QImage m_complete;
    bool m_zoomArmed = false, m_zoomDragging = false, m_panning = false, m_overlayOnly = false;
    QPointF m_dragStart, m_last, m_pointer;
};

// The probe marks of the view drawn over its picture: the reference marker while a reference
// net is set, the active marker while a differential probe is dragged (which clears
// m_needsXprobeDrawn).
void DrawProbeMarks(QPainter& painter, SchViewState& state);

// The full redraw into an image whose frame is w x h points: a large sheet is drawn in
// horizontal bands on several threads at once, each band holding what reaches its rows, which
// makes the picture of one pass (antialiased edges within a few levels). bands 0 chooses by
// the sheet's size and the processors.
void DrawSchematicInto(QImage& image, const sSchematic* sch, SchDrawContext& ctx, int w, int h,
                       int bands = 0);
// The sheet drawn as on screen into an image of w x h pixels (72 dots per inch, so that a
// pixel is a point). The context's window and mapping are those of the drawing afterwards.
QImage RenderSchematicImage(const sSchematic* sch, SchDrawContext& ctx, int w, int h,
                            int bands = 0);
// The sheet fitted onto one page of a PDF file (A4, half-inch margins, no background); "" on
// success, else the reason.
std::string PrintSchematicToPdf(const sSchematic* sch, SchDrawContext& ctx,
                                const std::string& path);
