/*
 * Runs the two sheets that edit a plot annotation, one for texts and one for lines, arrows,
 * circles and rectangles. The caller sets the public members, calls UpdateGUIfromData and reads
 * the members back when the sheet ends with 1. The text editor leaves the annotation itself alone
 * and hands its answer over in its members. The graphic editor writes colour and style into the
 * shape at each choice, so its OnCancel has to put the opening values back.
 */
#include "dialogs/qt/annoteditors.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "foundation/miscutil.h"
#include "viewer/records.h"

namespace {

// Refills the pop-up from the pane's units. Without a pane there are no titles, and index -1
// leaves nothing selected.
void ConfigureUnitPopUp(QComboBox* popup, const sPane* pane, const std::string& unit) {
    const UnitMenu m = BuildUnitMenu(pane, unit);
    popup->clear();
    for (const std::string& t : m.titles) popup->addItem(OmegaText(t.c_str()));
    popup->setCurrentIndex(m.titles.empty() ? -1 : m.selected);
    popup->setEnabled(m.enabled);
}

std::string SelectedUnit(const QComboBox* popup) { return FromOmega(popup->currentText()); }

QHBoxLayout* OkCancel(QVBoxLayout* layout, PlotSheet* sheet, std::function<void()> ok, std::function<void()> cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddSheetButton(row, "Cancel", cancel);
    sheet->m_OKbutton = AddSheetButton(row, "OK", ok);
    sheet->m_OKbutton->setDefault(true);
    layout->addLayout(row);
    return row;
}

}  // namespace

// A code is one bit: 1, 2, 4, 8 or 16, with 32 added for vertical text. With 32 the bits change
// places, because the text is turned: Left is 1 when horizontal but 40 = 32 + 8 when vertical, and
// Top is 4 but 33 = 32 + 1. Anything unknown counts as Center.
int JustifyItem(int justify) {
    switch (justify) {
        case 1: case 40: return 0;
        case 2: case 36: return 1;
        case 4: case 33: return 3;
        case 8: case 34: return 4;
        default: return 2;
    }
}

// The inverse of JustifyItem, except that unknown codes come back as 16 or 48. An index of -1 from
// an empty selection also gives Center.
int JustifyCode(int item, bool vertical) {
    switch (item) {
        case 0: return vertical ? 40 : 1;
        case 1: return vertical ? 36 : 2;
        case 3: return vertical ? 33 : 4;
        case 4: return vertical ? 34 : 8;
        default: return vertical ? 48 : 16;
    }
}

UnitMenu BuildUnitMenu(const sPane* pane, const std::string& unit) {
    UnitMenu m;
    if (!pane) return m;
    // The count is bounded before it indexes the pane's unit array.
    const int n = std::clamp(int(pane->m_NYaxes), 0, kMaxYaxes);
    for (int i = 0; i < n; i++) {
        m.titles.emplace_back(pane->m_YUnitAbbrev[i]);
        if (cieq(pane->m_YUnitAbbrev[i], unit.c_str())) m.selected = i;
    }
    // A single axis leaves nothing to choose.
    m.enabled = n > 1;
    return m;
}

// ---- Text annotations ------------------------------------------------------------------------

AnnoTextEditor::AnnoTextEditor(QWidget* owner) : PlotSheet(owner, "AnnoTextEditor") {
    setWindowTitle("Text Annotation");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_text = new QLineEdit;
    m_text->setObjectName("text");
    m_text->setMinimumWidth(320);
    form->addRow("Text:", m_text);
    m_colorPopUp = new QComboBox;
    m_colorPopUp->setObjectName("color");
    form->addRow("Color:", m_colorPopUp);
    m_justPupUp = new QComboBox;
    m_justPupUp->setObjectName("justification");
    m_justPupUp->addItems({"Left", "Right", "Center", "Top", "Bottom"});
    form->addRow("Justification:", m_justPupUp);
    m_vertical = new QCheckBox("Vertical Text");
    m_vertical->setObjectName("vertical");
    form->addRow("", m_vertical);
    m_unitPopUp = new QComboBox;
    m_unitPopUp->setObjectName("unit");
    form->addRow("Axis:", m_unitPopUp);
    layout->addLayout(form);
    OkCancel(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
    // Qt sends textEdited for the user's typing and not for setText, so rewriting the field from
    // code does not call this again.
    connect(m_text, &QLineEdit::textEdited, this, [this] { ShowOmegaWhileTyping(m_text); });
    connect(m_text, &QLineEdit::returnPressed, this, [this] { OnOK(); });
}

void AnnoTextEditor::UpdateGUIfromData() {
    // For a new text the fields start from whatever the caller put into m_justify, m_color and
    // m_string.
    if (m_annoText) {
        m_justify = m_annoText->justify;
        m_color = m_annoText->color;
        m_string = m_annoText->text ? m_annoText->text : "";
    }
    FillColorPopUp(m_colorPopUp, 0, 1, 13);
    ConfigureUnitPopUp(m_unitPopUp, m_pane, m_UnitAbbrev);
    // Row 0 of the menu is colour 1, so the colour is brought into 1 to 13 before the index is
    // taken.
    m_color = std::clamp(m_color, 1, 13);
    m_colorPopUp->setCurrentIndex(m_color - 1);
    // Negative numbers are excluded first: -1 has every bit set and would pass the test for 32.
    m_vertical->setChecked(m_justify >= 0 && (m_justify & 32));
    m_justPupUp->setCurrentIndex(JustifyItem(m_justify));
    OmegaWriteString(m_text, m_string.c_str());
    m_text->setFocus();
}

void AnnoTextEditor::OnOK() {
    // Return in the text field has its own connection beside the default button, so a call can
    // arrive when the sheet has already ended; it must not store or end anything again.
    if (!isRunning()) return;
    m_justify = JustifyCode(m_justPupUp->currentIndex(), m_vertical->isChecked());
    m_color = m_colorPopUp->currentIndex() + 1;
    m_string = FieldText(m_text);
    m_UnitAbbrev = SelectedUnit(m_unitPopUp);
    endSheet(1);
}

// ---- Graphic annotations ---------------------------------------------------------------------

AnnoGraphicEditor::AnnoGraphicEditor(QWidget* owner) : PlotSheet(owner, "AnnoGraphicEditor") {
    setWindowTitle("Graphic Annotation");
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel;
    m_title->setObjectName("title");
    layout->addWidget(m_title);
    auto* form = new QFormLayout;
    m_colorPopUp = new QComboBox;
    m_colorPopUp->setObjectName("color");
    form->addRow("Color:", m_colorPopUp);
    m_lineTypePopUp = new QComboBox;
    m_lineTypePopUp->setObjectName("lineType");
    m_lineTypePopUp->addItems({"Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot"});
    form->addRow("Line style:", m_lineTypePopUp);
    m_unitPopUp = new QComboBox;
    m_unitPopUp->setObjectName("unit");
    form->addRow("Axis:", m_unitPopUp);
    layout->addLayout(form);
    OkCancel(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
    // activated comes from the user's choice and not from setCurrentIndex, so filling the pop-ups
    // does not write to the shape.
    connect(m_colorPopUp, &QComboBox::activated, this, [this] { OnColorChange(); });
    connect(m_lineTypePopUp, &QComboBox::activated, this, [this] { OnLineTypeChange(); });
}

void AnnoGraphicEditor::UpdateGUIfromData() {
    FillColorPopUp(m_colorPopUp, 0, 1, 13);
    ConfigureUnitPopUp(m_unitPopUp, m_pane, m_UnitAbbrev);
    static const char* const kTitles[] = {"Edit Line Properties", "Edit Arrow Properties", "Edit Circle Properties",
                                          "Edit Rectangle Properties"};
    // Types count from 1; one outside 1 to 4 takes the nearest title.
    m_title->setText(kTitles[std::clamp(m_annoType, 1, 4) - 1]);
    const int color = m_anno ? m_anno->color : 1;
    const int type = m_anno ? m_anno->style : 0;
    // The originals are kept in the range the pop-ups can show, so OnOK compares like with like.
    m_colorOrig = std::clamp(color, 1, 13);
    m_lineTypeOrig = std::min(type, 4);
    m_UnitAbbrevOrig = m_UnitAbbrev;
    m_colorPopUp->setCurrentIndex(m_colorOrig - 1);
    m_lineTypePopUp->setCurrentIndex(m_lineTypeOrig);
}

void AnnoGraphicEditor::OnColorChange() {
    if (m_anno) m_anno->color = uint8_t(m_colorPopUp->currentIndex() + 1);
    if (m_owner) m_owner();
}

void AnnoGraphicEditor::OnLineTypeChange() {
    if (m_anno) m_anno->style = uint8_t(m_lineTypePopUp->currentIndex());
    if (m_owner) m_owner();
}

// The unit is not written to the shape; it goes back in m_UnitAbbrev. Comparing the pop-ups with
// the originals also works when m_anno is null.
void AnnoGraphicEditor::OnOK() {
    m_UnitAbbrev = SelectedUnit(m_unitPopUp);
    const bool changed = !cieq(m_UnitAbbrev.c_str(), m_UnitAbbrevOrig.c_str()) ||
                         m_colorPopUp->currentIndex() + 1 != m_colorOrig ||
                         m_lineTypePopUp->currentIndex() != m_lineTypeOrig;
    endSheet(changed ? 1 : 0);
}

void AnnoGraphicEditor::OnCancel() {
    // The plot is redrawn only if a choice had really altered the shape.
    if (m_anno && (m_anno->color != m_colorOrig || m_anno->style != m_lineTypeOrig)) {
        m_anno->color = uint8_t(m_colorOrig);
        m_anno->style = uint8_t(m_lineTypeOrig);
        if (m_owner) m_owner();
    }
    endSheet(0);
}
