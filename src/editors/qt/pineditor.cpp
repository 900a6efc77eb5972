/*
 * Edits the pins of a symbol through two sheets that differ in when the symbol changes. PinEditor
 * writes each keystroke or click straight into the pin and keeps a clone in m_origPinData for
 * Cancel and for the undo snapshot; without a pin, that same record holds the set-up of a new one.
 * PinTableEditor works on cloned records and hands them to the symbol on OK. Pin names are owned
 * memory: a struct assignment moves or shares the pointer, so each path has to settle who frees
 * it. The m_filling flags keep programmatic filling from being taken for user input.
 */
#include "editors/qt/pineditor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmpdb/compsort.h"
#include "editors/qt/schsheets.h"
#include "editors/symview.h"

namespace {

QString Latin1(const char* text) { return QString::fromLatin1(text ? text : ""); }

// The field's text, trimmed, whole.
void StoreName(sPin* pin, const QString& text) {
    SetPinName(pin, text.trimmed().toLatin1().constData());
}

// Text that does not start with a number gives 0, as does an empty field.
int Atoi(const QLineEdit* field) { return std::atoi(field->text().toLatin1().constData()); }

// Leaves out position and flags; PinTableEditor::OnOK compares those separately. Names are
// compared with case.
bool SamePinData(const sPin& a, const sPin& b) {
    return std::strcmp(PinName(a), PinName(b)) == 0 && a.justify == b.justify && a.offset == b.offset &&
           a.orientation == b.orientation && a.spiceOrder == b.spiceOrder;
}

}  // namespace

// ---- Pin editor -----------------------------------------------------------------------------

PinEditor::PinEditor(QWidget* owner) : SymbolSheet(owner) {
    setObjectName("PinEditor");
    setWindowTitle("Pin Attributes");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    textName = new QLineEdit;
    textName->setObjectName("textName");
    textSpiceOrder = new QLineEdit;
    textSpiceOrder->setObjectName("textSpiceOrder");
    textpinOffset = new QLineEdit;
    textpinOffset->setObjectName("textpinOffset");
    form->addRow("Pin Name:", textName);
    form->addRow("Netlist Order:", textSpiceOrder);
    form->addRow("Label Offset:", textpinOffset);
    layout->addLayout(form);
    auto* box = new QGroupBox("Pin Label Justification");
    auto* grid = new QGridLayout(box);
    auto radio = [&](const char* title, const char* name, int row, int column) {
        auto* b = new QRadioButton(title);
        b->setObjectName(name);
        b->setAutoExclusive(false);  // the sheet keeps them exclusive itself
        // The buttons stand around the centre cell in the places of the label sides they choose.
        grid->addWidget(b, row, column);
        return b;
    };
    m_top = radio("Top", "m_top", 0, 1);
    m_left = radio("Left", "m_left", 1, 0);
    m_right = radio("Right", "m_right", 1, 2);
    m_bottom = radio("Bottom", "m_bottom", 2, 1);
    m_invisible = radio("None (not visible)", "m_invisible", 3, 0);
    m_vertical = new QCheckBox("Vertical Text");
    m_vertical->setObjectName("m_vertical");
    grid->addWidget(m_vertical, 3, 2);
    layout->addWidget(box);
    QObject::connect(m_top, &QRadioButton::clicked, this, [this] { OnTop(); });
    QObject::connect(m_bottom, &QRadioButton::clicked, this, [this] { OnBottom(); });
    QObject::connect(m_left, &QRadioButton::clicked, this, [this] { OnLeft(); });
    QObject::connect(m_right, &QRadioButton::clicked, this, [this] { OnRight(); });
    QObject::connect(m_invisible, &QRadioButton::clicked, this, [this] { OnNone(); });
    QObject::connect(m_vertical, &QCheckBox::clicked, this, [this] { OnVertical(); });
    // textEdited is emitted for typing but not for setText, so filling the sheet does not trigger
    // a write.
    for (QLineEdit* field : {textName, textSpiceOrder, textpinOffset})
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { WriteGUItoPin(); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

PinEditor::~PinEditor() { FreePinNames(&m_origPinData, 1); }

void PinEditor::UpdateGUIfromData() {
    if (m_pin) {
        // The clone of the pin edited before still owns its name, so it is freed ahead of the new
        // one.
        FreePinNames(&m_origPinData, 1);
        m_origPinData = ClonePin(*m_pin);
    } else {
        // A new pin: what the last placement left, made usable.
        if (m_origPinData.spiceOrder == 0) m_origPinData.spiceOrder = 1;
        // Comes after the order is settled, as the name is made from it: an empty record becomes
        // name "1", order 1, offset 8 and justify -1, which the sheet shows as not visible.
        if (!PinName(m_origPinData)[0])
            SetPinName(&m_origPinData, std::to_string(m_origPinData.spiceOrder).c_str());
        if (m_origPinData.offset < 1) m_origPinData.offset = 8;
        if (m_origPinData.justify == 0) m_origPinData.justify = -1;
    }
    WritePinToGUI();
    textName->setFocus();
    textName->selectAll();
}

void PinEditor::WritePinToGUI() {
    sPin& pin = m_pin ? *m_pin : m_origPinData;
    m_filling = true;
    textName->setText(Latin1(PinName(pin)));
    textSpiceOrder->setText(QString::number(pin.spiceOrder));
    textpinOffset->setText(QString::number(pin.offset));
    // Negative codes collapse to -1 in the pin itself, not just in the display.
    if (pin.justify < 0) pin.justify = -1;
    // Each button is cleared first, because with auto-exclusion off, checking one does not uncheck
    // the others.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_top, m_bottom, m_left, m_right, m_vertical, m_invisible})
        b->setChecked(false);
    m_invisible->setChecked(pin.justify <= 0);
    switch (pin.justify) {
        case 1: m_left->setChecked(true); break;
        case 2: m_right->setChecked(true); break;
        case 4: m_top->setChecked(true); break;
        case 8: m_bottom->setChecked(true); break;
        // The vertical codes are the side codes plus 32: left 1 becomes 33, bottom 8 becomes 40.
        case 33: m_left->setChecked(true); m_vertical->setChecked(true); break;
        case 34: m_right->setChecked(true); m_vertical->setChecked(true); break;
        case 36: m_top->setChecked(true); m_vertical->setChecked(true); break;
        case 40: m_bottom->setChecked(true); m_vertical->setChecked(true); break;
        default: break;
    }
    m_filling = false;
}

void PinEditor::Choose(QRadioButton* button) {
    // A click on a button that is already checked toggles it off here, since auto-exclusion is
    // off; setting each state again turns it back on.
    for (QRadioButton* b : {m_top, m_bottom, m_left, m_right, m_invisible})
        b->setChecked(b == button);
    WriteGUItoPin();
}

void PinEditor::WriteGUItoPin() {
    // Writing halfway through WritePinToGUI would read controls that are not filled yet.
    if (m_filling) return;
    if (!m_pin) {
        // A new pin's record is built afresh from the controls, so its old name is freed before
        // the record is zeroed.
        FreePinNames(&m_origPinData, 1);
        m_origPinData = sPin{};
    }
    sPin& pin = m_pin ? *m_pin : m_origPinData;
    pin.spiceOrder = uint32_t(Atoi(textSpiceOrder));
    pin.offset = Atoi(textpinOffset);
    StoreName(&pin, textName->text());
    const bool v = m_vertical->isChecked();
    // The first checked side wins. An existing pin whose code matches no button, so that none is
    // checked, keeps that code, whereas a new pin falls to 0. The vertical box has no effect on 0.
    if (m_left->isChecked())
        pin.justify = v ? 33 : 1;
    else if (m_right->isChecked())
        pin.justify = v ? 34 : 2;
    else if (m_top->isChecked())
        pin.justify = v ? 36 : 4;
    else if (m_bottom->isChecked())
        pin.justify = v ? 40 : 8;
    else if (m_invisible->isChecked() || !m_pin)
        pin.justify = 0;
    if (m_pin && m_owner) m_owner->Redraw();
}

void PinEditor::OnOK() {
    // Symbols store Latin-1 text: a name beyond it is refused, never stored with '?'.
    if (const std::string refusal = NonLatin1Refusal("pin name", FirstNonLatin1(textName->text()));
        !refusal.empty()) {
        // Returning before endSheet leaves the sheet open with the text as typed, so the name can
        // be corrected.
        ShowSheetMessage(this, refusal, "", "OK");
        return;
    }
    if (m_pin) {
        if (!SamePinData(*m_pin, m_origPinData)) {
            // The undo step holds the pin as the sheet found it (the snapshot copies names).
            const sPin now = *m_pin;
            *m_pin = m_origPinData;
            // The three assignments around the snapshot copy the record without cloning, so for
            // this moment the pin and m_origPinData share a name. Neither may be freed until the
            // edited record is back.
            if (m_owner) m_owner->HistorySnapShot();
            *m_pin = now;
        }
    } else {
        // Takes the controls once more, so a new pin accepted without any edit has its record
        // filled from them too.
        WriteGUItoPin();
    }
    endSheet(1);
}

void PinEditor::OnCancel() {
    if (m_pin) {
        // The edited name is freed before the clone overwrites its pointer. Cloning leaves
        // m_origPinData owning its own name, which the destructor or the next UpdateGUIfromData
        // frees.
        FreePinNames(m_pin, 1);
        *m_pin = ClonePin(m_origPinData);
    }
    if (m_owner) m_owner->Redraw();
    endSheet(0);
}

// ---- Pin table ------------------------------------------------------------------------------

int compareName(const sPin* a, const sPin* b) {
    // "in" and "IN" count as equal here, and the netlist order then decides.
    if (const int c = strcasecmp(PinName(*a), PinName(*b))) return c;
    return a->spiceOrder < b->spiceOrder ? -1 : a->spiceOrder > b->spiceOrder ? 1 : 0;
}

int compareOrder(const sPin* a, const sPin* b) {
    // Comparing instead of subtracting keeps large orders from overflowing the int result.
    if (a->spiceOrder != b->spiceOrder) return a->spiceOrder < b->spiceOrder ? -1 : 1;
    return strcasecmp(PinName(*a), PinName(*b));
}

PinTableEditor::PinTableEditor(QWidget* owner) : SymbolSheet(owner) {
    setObjectName("PinTableEditor");
    setWindowTitle("Pin Table");
    auto* layout = new QVBoxLayout(this);
    m_tableView = new QTableWidget(0, 2);
    m_tableView->setObjectName("m_tableView");
    m_tableView->setHorizontalHeaderLabels({"Pin Name", "Netlist Order"});
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_tableView->horizontalHeader()->setSectionsClickable(true);
    m_tableView->setMinimumSize(320, 260);
    layout->addWidget(m_tableView);
    QObject::connect(m_tableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int column) { SortBy(column); });
    QObject::connect(m_tableView, &QTableWidget::cellChanged, this,
                     [this](int row, int column) { CellChanged(row, column); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

PinTableEditor::~PinTableEditor() { DropWorkingCopy(); }

void PinTableEditor::DropWorkingCopy() {
    // The vector does not free names by itself, so they go before the records are cleared.
    FreePinNames(m_pin.data(), uint32_t(m_pin.size()));
    m_pin.clear();
}

void PinTableEditor::UpdateGUIfromData() {
    DropWorkingCopy();
    // A symbol without pins has no table to show, so the sheet ends at once with code 0.
    if (!m_sym || m_sym->nPins == 0) {
        m_N = 0;
        endSheet(0);
        return;
    }
    m_N = m_sym->nPins;
    for (uint32_t i = 0; i < m_N; ++i) m_pin.push_back(ClonePin(m_sym->pin[i]));
    Reload();
}

void PinTableEditor::Reload() {
    // Each setItem raises cellChanged, which CellChanged must ignore while the rows are only
    // partly filled. The table owns the items and deletes those it replaces.
    m_filling = true;
    m_tableView->setRowCount(int(m_N));
    for (uint32_t i = 0; i < m_N; ++i) {
        m_tableView->setItem(int(i), 0, new QTableWidgetItem(Latin1(PinName(m_pin[i]))));
        m_tableView->setItem(int(i), 1,
                             new QTableWidgetItem(QString::number(m_pin[i].spiceOrder)));
    }
    m_filling = false;
}

void PinTableEditor::CellChanged(int row, int column) {
    if (m_filling || row < 0 || uint32_t(row) >= m_N) return;
    const QString text = m_tableView->item(row, column)->text();
    if (column == 0) {
        if (const std::string refusal = NonLatin1Refusal("pin name", FirstNonLatin1(text));
            !refusal.empty()) {
            ShowSheetMessage(this, refusal, "", "OK");
            m_filling = true;  // the cell shows the name kept
            // Setting the text raises cellChanged again, hence the flag around it; without it the
            // handler would run a second time from inside itself.
            m_tableView->item(row, column)->setText(Latin1(PinName(m_pin[row])));
            m_filling = false;
            return;
        }
        StoreName(&m_pin[row], text);
    } else {
        m_pin[row].spiceOrder = uint32_t(std::atoi(text.toLatin1().constData()));
    }
}

void PinTableEditor::SortBy(int column) {
    // Whole records move, so each name pointer travels with its pin. The order reached here is
    // also the order in which OnOK stores the pins.
    HeapSortRecords(m_pin.data(), m_pin.size(), column == 0 ? compareName : compareOrder);
    Reload();
}

void PinTableEditor::OnOK() {
    // The copy is stored only if the symbol still has as many pins as were cloned, since the
    // records go back into its existing array.
    if (m_sym && m_sym->nPins == m_N && m_N) {
        // The table takes no undo step; the symbol is marked changed so that it is saved.
        bool changed = false;
        for (uint32_t i = 0; i < m_N; ++i) {
            const sPin& a = m_sym->pin[i];
            const sPin& b = m_pin[i];
            // Records are compared place by place, so a table that was only sorted counts as
            // changed when different pins meet at an index.
            changed = changed || !SamePinData(a, b) || a.uflags != b.uflags ||
                      a.pnt.x != b.pnt.x || a.pnt.y != b.pnt.y;
        }
        // The symbol takes the working copy's names over.
        FreePinNames(m_sym->pin, m_N);
        std::copy(m_pin.begin(), m_pin.end(), m_sym->pin);
        // The symbol owns these names now; clearing without freeing leaves DropWorkingCopy below
        // nothing to release twice. When the block was skipped, that call frees the unused clones.
        m_pin.clear();
        if (m_owner) {
            if (changed) m_owner->SetModified(true);
            m_owner->Redraw();
        }
    }
    DropWorkingCopy();
    endSheet(0);
}

void PinTableEditor::OnCancel() {
    DropWorkingCopy();
    endSheet(0);
}
