// The plot view on a Qt widget: the view's core draws through the Qt canvas into the kept
// picture, which the widget shows; live points are drawn over that picture. While a zoom box
// is dragged in the plot of a running simulation the simulator waits.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/qtcanvas.h"

class RawView;

// The whole view drawn offscreen at w x h pixels.
QImage RenderPlotImage(RawView& view, int w, int h);
// The whole view laid out on one landscape A4 page less half-inch margins, on white paper, as
// a PDF file; "" or why it could not be written.
std::string PrintPlotToPdf(RawView& view, const std::string& path);

class PlotWidget : public QWidget {
public:
    explicit PlotWidget(RawView& view, QWidget* parent = nullptr);
    ~PlotWidget() override;
    const QImage& completeBitmap() const { return m_completeBitmap; }
    // The live points drawn over the kept picture (a full drawing when there is none).
    void DrawIncrement();
    // A full drawing at the next paint.
    void Redraw();
    // Shows the mouse-over help in the window's status line.
    std::function<void(const std::string&)> statusText;
    // Opens the plot's context menu at a point of the widget (the owner's menu; none when
    // unset).
    std::function<void(const QPoint& local, const QPoint& global)> contextMenu;
    // The owner's commands the keys ask for: the add-trace dialog and the plot settings read
    // again (none when unset).
    std::function<void()> addTraces, reloadPlotSettings;
    // The kept picture and what lies over it (the cursors, the held objects, the zoom band or a
    // dragged label) shown at once.
    void Repaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RawView& m_view;
    QImage m_completeBitmap;
    bool m_dirty = true;
    // Acts on what the last mouse or key event asked for.
    void AfterEvent();
    void SetPointer(int pointer);
    void ShowToolPointer();
    QtTextMetrics m_metrics;
};
