#include "app/windows/ascview.h"

#include <QPainter>

StandInSchematicView::StandInSchematicView() { setMinimumSize(200, 150); }

void StandInSchematicView::setSchematic(sSchematic* sch) {
    m_state.m_sch = sch;
    update();
}

void StandInSchematicView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    m_paints++;
    if (m_paints == 1 && firstDrawn) {
        auto call = firstDrawn;
        call();
    }
}
