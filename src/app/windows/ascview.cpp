#include "app/windows/ascview.h"

#include <QPainter>

DocSchematicView::DocSchematicView() { setMinimumSize(200, 150); }

void DocSchematicView::quitMode() { SchematicView::clearViewState(true, false); }

QImage DocSchematicView::picture() {
    // Drawn with the view's own state, as a paint of the view at its size draws it.
    QImage image = RenderSchematicImage(state().m_sch, state(), width(), height());
    QPainter painter(&image);
    DrawProbeMarks(painter, state());
    return image;
}

std::string DocSchematicView::printToPdf(const std::string& path) {
    // The view's window fitted onto the page; the view keeps its own mapping.
    SchDrawContext ctx = state();
    return PrintSchematicToPdf(state().m_sch, ctx, path);
}

void DocSchematicView::paintEvent(QPaintEvent* event) {
    SchematicView::paintEvent(event);
    m_paints++;
    if (m_paints == 1 && firstDrawn) {
        auto call = firstDrawn;
        call();
    }
}
