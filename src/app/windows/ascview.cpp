#include "app/windows/ascview.h"

DocSchematicView::DocSchematicView() { setMinimumSize(200, 150); }

void DocSchematicView::quitMode() {
    SchViewState& s = state();
    s.ClearSprites();
    s.m_state = 0;
    update();
}

void DocSchematicView::paintEvent(QPaintEvent* event) {
    SchematicView::paintEvent(event);
    m_paints++;
    if (m_paints == 1 && firstDrawn) {
        auto call = firstDrawn;
        call();
    }
}
