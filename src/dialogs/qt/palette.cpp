/*
 * Lets the user recolour the waveform, schematic and netlist views by editing the live colour
 * tables in place. A pane's items come from PaletteItems, each with a pointer to its colour;
 * OnSelectedItem loads that colour into the sliders and fields, and UpdateSample writes the fields
 * back through the pointer and repaints the example. A click in an example is mapped to an item
 * index by HitAt and then takes the same path as a choice in the menu. UpdateGUIfromData must run
 * before any edit, since it takes the copy of the tables that Cancel restores.
 */
#include "dialogs/qt/palette.h"

#include "settings/userdefaults.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A colour word keeps red in the low byte, then green, then blue: 0xFF8000 gives red 0, green 128
// and blue 255.
QColor Word(uint32_t w) { return QColor(int(w & 255), int(w >> 8 & 255), int(w >> 16 & 255)); }

}  // namespace

// One example view of the palette editor, drawn in the live colours.
class PaletteExample : public QWidget {
public:
    PaletteExample(ColorPaletteEditor* owner, PalettePane pane) : m_owner(owner), m_pane(pane) {
        // Without tracking, move events would come only while a button is held, and the hint would
        // not follow the pointer.
        setMouseTracking(true);
        setMinimumSize(420, 270);
        setObjectName(pane == PalettePane::Waveform    ? "m_rawview"
                      : pane == PalettePane::Schematic ? "m_schview"
                                                       : "m_cirview");
    }
    // Maps a point of the view to a palette item; callers take a negative item as no hit. The
    // areas have to match what the draw methods paint, so a change of layout there concerns the
    // hit tests too.
    PaletteHit HitAt(double x, double y) const {
        switch (m_pane) {
        case PalettePane::Schematic: return SchematicExampleHit(x, y, width(), height());
        case PalettePane::Netlist: return NetlistExampleHit(x, y, width(), height(), 20);
        case PalettePane::Waveform: return WaveHit(x, y);
        }
        return {};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        switch (m_pane) {
        case PalettePane::Schematic: DrawSchematic(p); break;
        case PalettePane::Netlist: DrawNetlist(p); break;
        case PalettePane::Waveform: DrawWave(p); break;
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const PaletteHit h = HitAt(e->position().x(), e->position().y());
        m_owner->m_hint->setText(h.item < 0 ? "Click on an item above to change its color"
                                            : QString::fromStdString(h.hint));
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_owner->ClickExample(e->position().x(), e->position().y());
    }

private:
    // One drawing unit, a 31st of the width. It scales both axes, so shapes keep their proportions
    // when the view is resized; at the minimum width of 420 it is about 13.5 points.
    double Mx() const { return width() / 31.0; }
    void DrawSchematic(QPainter& p) {
        // The example's units run downwards from its top; drawn on a 270-point high band.
        const double mx = Mx();
        auto at = [&](double u, double v) { return QPointF(u * mx, v * mx); };
        p.fillRect(rect(), Word(SchColor[12]));
        p.setPen(Qt::NoPen);
        p.setBrush(Word(SchColor[11]));
        for (int u = 0; u <= 31; u++)
            for (int v = 0; v * mx <= height(); v++) p.drawRect(QRectF(at(u, v), QSizeF(0.4, 0.4)));
        p.setBrush(Word(SchColor[4]));
        // The block starts above the top edge and runs past unit 31 on the right, so the view
        // clips it and only its left and bottom edges get lines.
        p.drawRect(QRectF(at(25, -1), at(35, 16)));
        QPen body(Word(SchColor[2]), 1.5);
        p.setPen(body);
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(25, -1), at(25, 16));
        p.drawLine(at(25, 16), at(35, 16));
        p.drawLine(at(4, 12.75), at(6, 12.75));
        p.drawLine(at(4, 13.25), at(6, 13.25));
        p.drawLine(at(5, 11), at(5, 12.75));
        p.drawLine(at(5, 13.25), at(5, 15));
        QPolygonF zig;
        zig << at(15, 13);
        for (int k = 0; k < 6; k++) zig << at(k % 2 ? 14 : 16, 13.6 + k * 0.8);
        zig << at(15, 18);
        p.drawPolyline(zig);
        // C2 is drawn in colour 10, its text included, while C1 has the body colour, so the
        // example shows the same symbol both ways.
        QPen hi(Word(SchColor[10]), 1.5);
        p.setPen(hi);
        p.drawLine(at(14, 9.75), at(16, 9.75));
        p.drawLine(at(14, 10.25), at(16, 10.25));
        p.drawLine(at(15, 8), at(15, 9.75));
        p.drawLine(at(15, 10.25), at(15, 12));
        p.setPen(QPen(Word(SchColor[3]), 1.5));
        for (double x : {5.0, 15.0}) {
            p.drawLine(at(x - 1.25, 19), at(x + 1.25, 19));
            p.drawLine(at(x - 1.25, 19), at(x, 20.25));
            p.drawLine(at(x + 1.25, 19), at(x, 20.25));
        }
        p.setPen(QPen(Word(SchColor[0]), 1.5));
        const double wires[6][4] = {{5, 19, 5, 15}, {5, 7, 5, 11},   {5, 7, 25, 7},
                                    {15, 7, 15, 8}, {15, 12, 15, 13}, {15, 19, 15, 18}};
        for (const auto& w : wires) p.drawLine(at(w[0], w[1]), at(w[2], w[3]));
        p.setPen(Qt::NoPen);
        p.setBrush(Word(SchColor[1]));
        p.drawRect(QRectF(at(14.625, 6.625), at(15.375, 7.375)));
        p.setBrush(Word(SchColor[9]));
        p.drawRect(QRectF(at(24.6, 1.6), at(25.4, 2.4)));
        p.drawRect(QRectF(at(24.6, 11.6), at(25.4, 12.4)));
        QFont f = font();
        f.setPointSizeF(std::max(6.0, 1.2 * mx));
        p.setFont(f);
        auto text = [&](double u, double v, const char* t, uint32_t c) {
            p.setPen(Word(c));
            p.drawText(at(u, v), QString::fromLatin1(t));
        };
        text(26, 1.4, "LBO", SchColor[5]);
        text(26, 6.4, "Vc", SchColor[5]);
        text(26, 11.4, "LBI", SchColor[5]);
        text(6, 10.5, "C1", SchColor[5]);
        text(6, 13.5, "100p", SchColor[5]);
        text(17, 14, "R1", SchColor[5]);
        text(17, 16, "5K", SchColor[5]);
        text(16, 8, "C2", SchColor[10]);
        text(16, 10.5, ".01\xB5", SchColor[10]);
        text(20, 7, "VC", SchColor[6]);
        text(21, 19, ".tran 10m", SchColor[7]);
        text(2, 2, "Comment Text", SchColor[8]);
    }
    void DrawNetlist(QPainter& p) {
        p.fillRect(rect(), Word(NetColor[4]));
        QFont f("Monospace");
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(14);
        p.setFont(f);
        for (int i = 0; i < 7; i++) {
            const char c = kNetlistExampleLines[i][0];
            // The first character picks the colour: '*' takes entry 1, '+' entry 3, '.' entry 2
            // and anything else entry 0. Entry 4 is the background.
            const int item = c == '*' ? 1 : c == '+' ? 3 : c == '.' ? 2 : 0;
            p.setPen(Word(NetColor[item]));
            p.drawText(QPointF(5, 20 * i + 15), QString::fromLatin1(kNetlistExampleLines[i]));
        }
    }
    // The plot frame, shared by drawing and hit testing. The 50 points above it leave room for the
    // label rows, which end at 42.
    QRectF PlotRect() const { return QRectF(20, 50, width() - 40, height() - 70); }
    QRectF LabelBox(int k) const {
        // "Axis" and V(1) .. V(12) in two rows of six after it.
        const double w = (width() - 40) / 7.0;
        if (k == 0) return QRectF(20, 8, w, 16);
        const int row = (k - 1) / 6, col = (k - 1) % 6;
        // Both rows start one box to the right, past the axis label. At width 420 a box is about
        // 54 wide, so k = 8 lands in row 1, column 1, at x 129 and y 26.
        return QRectF(20 + w * (col + 1), 8 + 18 * row, w, 16);
    }
    // Tests run from the foreground to the background and the first match wins. The wave crosses
    // grid lines, so it could not be picked at those crossings if the grid were tested first. A
    // point inside the view that matches nothing else is background, item 15.
    PaletteHit WaveHit(double x, double y) const {
        if (x < 0 || y < 0 || x > width() || y > height()) return {};
        const QRectF r = PlotRect();
        // Samples the same curve that DrawWave paints, so the two formulas must change together.
        // At the minimum size neighbouring samples are under 3 points apart, which the 5 point
        // radius covers without gaps.
        for (double t = 0; t <= 1; t += 0.002) {
            const double px = r.left() + t * r.width();
            const double py = r.center().y() - 0.35 * r.height() * std::sin(6 * M_PI * t);
            // m_lastTrace counts traces from 0, while labels count them from 1 because label 0 is
            // the axis.
            if (std::hypot(px - x, py - y) <= 5) return WaveformLabelHit(m_owner->m_lastTrace + 1);
        }
        for (int k = 0; k < 13; k++)
            if (LabelBox(k).contains(x, y)) return WaveformLabelHit(k);
        for (int i = 1; i < 6; i++)
            if (std::fabs(x - (r.left() + r.width() * i / 6)) <= 3 && y >= r.top() && y <= r.bottom())
                return {14, "Click to edit grid color"};
        for (int i = 1; i < 4; i++)
            if (std::fabs(y - (r.top() + r.height() * i / 4)) <= 3 && x >= r.left() && x <= r.right())
                return {14, "Click to edit grid color"};
        if ((std::fabs(x - r.left()) <= 2 || std::fabs(x - r.right()) <= 2) && y >= r.top() &&
            y <= r.bottom() + 10)
            return {12, "Click to edit axis color"};
        if ((std::fabs(y - r.top()) <= 2 || std::fabs(y - r.bottom()) <= 2) && x >= r.left() - 10 &&
            x <= r.right() + 10)
            return {12, "Click to edit axis color"};
        return {15, "Click to edit background color"};
    }
    void DrawWave(QPainter& p) {
        p.fillRect(rect(), Word(Color[0]));
        const QRectF r = PlotRect();
        p.setPen(Word(Color[1]));
        p.drawText(LabelBox(0), Qt::AlignLeft | Qt::AlignVCenter, "Axis");
        for (int k = 1; k <= 12; k++) {
            // Trace k uses table entry k + 1, because entries 0 and 1 are the background and the
            // axis.
            p.setPen(Word(Color[k + 1]));
            p.drawText(LabelBox(k), Qt::AlignLeft | Qt::AlignVCenter, QString("V(%1)").arg(k));
        }
        QPen grid(Word(GridColor), 1, Qt::DotLine);
        p.setPen(grid);
        for (int i = 1; i < 6; i++) p.drawLine(QPointF(r.left() + r.width() * i / 6, r.top()),
                                               QPointF(r.left() + r.width() * i / 6, r.bottom()));
        for (int i = 1; i < 4; i++) p.drawLine(QPointF(r.left(), r.top() + r.height() * i / 4),
                                               QPointF(r.right(), r.top() + r.height() * i / 4));
        // The frame takes the inactive axis colour only while that item is selected, so the colour
        // being edited can be seen. The pane is checked too, since the same index means another
        // item in another pane.
        const bool inactive = m_owner->IndexOfSelectedItem() == 13 && m_owner->Pane() == PalettePane::Waveform;
        p.setPen(Word(inactive ? InActiveAxisColor : Color[1]));
        p.drawRect(r);
        QPainterPath wave;
        for (int i = 0; i <= 300; i++) {
            const double t = i / 300.0;
            const QPointF q(r.left() + t * r.width(), r.center().y() - 0.35 * r.height() * std::sin(6 * M_PI * t));
            i ? wave.lineTo(q) : wave.moveTo(q);
        }
        p.setPen(QPen(Word(Color[m_owner->m_lastTrace + 2]), 1.5));
        p.drawPath(wave);
    }
    ColorPaletteEditor* m_owner;
    PalettePane m_pane;
};

ColorPaletteEditor::ColorPaletteEditor(QWidget* owner) : Sheet(owner) {
    setObjectName("ColorPaletteEditor");
    setWindowTitle("Color Palette Editor");
    auto* outer = new QVBoxLayout(this);
    m_tabview = new QTabWidget;
    m_tabview->setObjectName("m_tabview");
    m_rawview = new PaletteExample(this, PalettePane::Waveform);
    m_schview = new PaletteExample(this, PalettePane::Schematic);
    m_cirview = new PaletteExample(this, PalettePane::Netlist);
    // The tab order matters: Pane and UpdateGUIfromData translate the indexes 0, 1 and 2 by hand.
    // Each page must be a PaletteExample, because ClickExample casts the current page to one.
    m_tabview->addTab(m_rawview, "Waveforms");
    m_tabview->addTab(m_schview, "Schematic");
    m_tabview->addTab(m_cirview, "Netlist");
    outer->addWidget(m_tabview);
    m_hint = new QLabel("Click on an item above to change its color");
    m_hint->setObjectName("m_hint");
    outer->addWidget(m_hint);
    auto* form = new QFormLayout;
    m_selectedItem = new QComboBox;
    m_selectedItem->setObjectName("m_selectedItem");
    form->addRow("Selected Item:", m_selectedItem);
    static const char* const kNames[3][2] = {{"m_redSlider", "m_redText"},
                                             {"m_greenSlider", "m_greenText"},
                                             {"m_blueSlider", "m_blueText"}};
    static const char* const kLabels[3] = {"Red:", "Green:", "Blue:"};
    for (int i = 0; i < 3; i++) {
        m_sliders[i] = new QSlider(Qt::Horizontal);
        m_sliders[i]->setRange(0, 255);
        m_sliders[i]->setObjectName(kNames[i][0]);
        m_texts[i] = new QLineEdit;
        m_texts[i]->setObjectName(kNames[i][1]);
        m_texts[i]->setMaximumWidth(60);
        auto* row = new QHBoxLayout;
        row->addWidget(m_sliders[i], 1);
        row->addWidget(m_texts[i]);
        form->addRow(kLabels[i], row);
        connect(m_sliders[i], &QSlider::valueChanged, this, [this, i](int v) {
            if (m_filling) return;
            m_texts[i]->setText(QString::number(v));
            UpdateSample();
        });
        connect(m_texts[i], &QLineEdit::textEdited, this, [this, i](const QString& t) {
            // The guard keeps the slider's handler from replacing the text under the user's
            // cursor; the colour is then stored once, from the fields.
            m_filling = true;
            m_sliders[i]->setValue(ColorByte(t.toStdString()));
            m_filling = false;
            UpdateSample();
        });
    }
    outer->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* defaults = new QPushButton("Default");
    defaults->setObjectName("OnDefaults");
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("m_CancelButton");
    auto* ok = new QPushButton("OK");
    ok->setObjectName("m_OKbutton");
    ok->setDefault(true);
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged, at a time when m_selectedItem does not exist yet.
    connect(m_tabview, &QTabWidget::currentChanged, this, [this] {
        FillItems();
        OnSelectedItem();
    });
    // activated reports user choices only, so filling the menu in code does not trigger it and
    // SelectItem calls the handler itself.
    connect(m_selectedItem, &QComboBox::activated, this, [this] { OnSelectedItem(); });
    connect(ok, &QPushButton::clicked, this, [this] { endSheet(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Applies the defaults for the shown pane, then reloads the sliders from the tables. Cancel
    // can still undo this, as m_saved dates from the opening.
    connect(defaults, &QPushButton::clicked, this, [this] {
        PaletteDefaults(Pane());
        OnSelectedItem();
        Redraw();
    });
}

void ColorPaletteEditor::reject() {
    m_saved.Restore();
    Redraw();
    endSheet(0);
}

void ColorPaletteEditor::UpdateGUIfromData() {
    m_saved = PaletteTables::Current();
    // Pane 1 is the waveform tab and 3 the netlist tab; any other value falls to the schematic
    // tab.
    const int tab = m_initialPane == 1 ? 0 : m_initialPane == 3 ? 2 : 1;
    // Signals are blocked so that the fill below runs exactly once, whether or not the tab index
    // changes.
    m_tabview->blockSignals(true);
    m_tabview->setCurrentIndex(tab);
    m_tabview->blockSignals(false);
    FillItems();
    OnSelectedItem();
}

PalettePane ColorPaletteEditor::Pane() const {
    switch (m_tabview->currentIndex()) {
    case 0: return PalettePane::Waveform;
    case 2: return PalettePane::Netlist;
    default: return PalettePane::Schematic;
    }
}

int ColorPaletteEditor::IndexOfSelectedItem() const { return m_selectedItem->currentIndex(); }

void ColorPaletteEditor::SelectItem(int index) {
    m_selectedItem->setCurrentIndex(index);
    OnSelectedItem();
}

void ColorPaletteEditor::FillItems() {
    m_selectedItem->clear();
    for (const PaletteItem& item : PaletteItems(Pane())) m_selectedItem->addItem(item.title);
    m_selectedItem->setCurrentIndex(0);
}

void ColorPaletteEditor::OnSelectedItem() {
    const auto items = PaletteItems(Pane());
    const int i = IndexOfSelectedItem();
    if (i < 0 || i >= int(items.size())) return;
    // Items 0 to 11 are traces; choosing a later item, such as the grid, leaves the example wave
    // in the last trace's colour.
    if (Pane() == PalettePane::Waveform && i < 12) m_lastTrace = i;
    const uint32_t w = *items[size_t(i)].color;
    // Without the guard each slider change would run UpdateSample, which could store the new
    // item's red mixed with the previous item's green and blue.
    m_filling = true;
    for (int k = 0; k < 3; k++) {
        m_sliders[k]->setValue(int(w >> (8 * k) & 255));
        m_texts[k]->setText(QString::number(m_sliders[k]->value()));
    }
    m_filling = false;
    Redraw();
}

// Reads the fields rather than the sliders, which works because the slider handler updates its
// field before calling here.
void ColorPaletteEditor::UpdateSample() {
    const auto items = PaletteItems(Pane());
    const int i = IndexOfSelectedItem();
    if (i < 0 || i >= int(items.size())) return;
    *items[size_t(i)].color = ColorWord(ColorByte(m_texts[0]->text().toStdString()),
                                        ColorByte(m_texts[1]->text().toStdString()),
                                        ColorByte(m_texts[2]->text().toStdString()));
    Redraw();
}

void ColorPaletteEditor::Redraw() {
    if (QWidget* w = m_tabview->currentWidget()) w->update();
}

void ColorPaletteEditor::ClickExample(double x, double y) {
    auto* view = static_cast<PaletteExample*>(m_tabview->currentWidget());
    const PaletteHit h = view->HitAt(x, y);
    if (h.item < 0) return;
    SelectItem(h.item);
    if (Pane() == PalettePane::Waveform) m_rawview->update();
}
