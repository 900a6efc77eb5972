/*
 * Edits a symbol's attributes and free texts in three sheets that work on the live symbol: a
 * change in a control is written to the symbol at once and the owner redraws, while the starting
 * state waits in the m_orig fields. OK keeps the edits and Cancel puts the starting state back.
 * The opener sets the element and owner first, then UpdateGUIfromData takes the starting state and
 * fills the controls. A new text is the exception: it has no object yet, so the sheet collects it
 * and the view takes it over. Strings are malloc memory that changes hands by pointer, so each
 * must have exactly one owner at a time.
 */
#include "editors/qt/symsheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

#include "editors/symelements.h"
#include "editors/symview.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"

namespace {

// Symbols store 8-bit text; a null string shows as an empty field.
QString Latin1(const char* text) { return QString::fromLatin1(text ? text : ""); }

// The field's text, trimmed, as an owned copy.
char* TrimmedCopy(const QLineEdit* field) {
    return copy(field->text().trimmed().toLatin1().constData());
}

// Null and empty count as equal, so an attribute without a value is not seen as changed when its
// field is left empty.
bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

QComboBox* Popup(const char* name, std::initializer_list<const char*> items) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    for (const char* item : items) combo->addItem(item);
    return combo;
}

}  // namespace

// Row 0 is Invisible and gives -1 whether or not the text is vertical. The other rows take their
// code from the upright or the turned table: Top is row 4, which gives 4 upright and 33 vertical.
// Every turned code has bit 32 set, and no upright one has.
int32_t AttributePopupCode(int index, bool vertical) {
    static const int32_t upright[] = {1, 2, 16, 4, 8}, turned[] = {40, 36, 48, 33, 34};
    if (index <= 0 || index > 5) return -1;
    return vertical ? turned[index - 1] : upright[index - 1];
}

// Goes back from code to row: 4 and 33 both give 4, and the direction has to be read from bit 32.
// Every negative code is hidden and gives row 0. -1 means that no row fits, as for code 0, and the
// caller then leaves the popup alone.
int AttributePopupIndex(int32_t code) {
    if (code < 0) return 0;
    switch (code) {
        case 1: case 40: return 1;
        case 2: case 36: return 2;
        case 16: case 48: return 3;
        case 4: case 33: return 4;
        case 8: case 34: return 5;
        default: return -1;
    }
}

// There is no Invisible row here, so rows are one lower than in the attribute popup and Left is 0.
// A row outside 0 to 4, such as -1 for no selection, counts as Center and gives 16 or 48.
int32_t TextPopupCode(int index, bool vertical) {
    static const int32_t upright[] = {1, 2, 16, 4, 8}, turned[] = {40, 36, 48, 33, 34};
    if (index < 0 || index > 4) index = 2;
    return vertical ? turned[index] : upright[index];
}

// Center is also the answer for codes that fit no row, so the result can always be set on the
// popup.
int TextPopupIndex(int32_t code) {
    switch (code) {
        case 1: case 40: return 0;
        case 2: case 36: return 1;
        case 4: case 33: return 3;
        case 8: case 34: return 4;
        default: return 2;
    }
}

// ---- One attribute window -------------------------------------------------------------------

SymbolAttributeEditor::SymbolAttributeEditor(QWidget* owner) : SymbolSheet(owner) {
    setObjectName("SymbolAttributeEditor");
    setWindowTitle("Attribute Window");
    auto* layout = new QVBoxLayout(this);
    m_attrName = new QLabel;
    m_attrName->setObjectName("m_attrName");
    layout->addWidget(m_attrName);
    m_string = new QLineEdit;
    m_string->setObjectName("m_string");
    m_string->setMinimumWidth(320);
    layout->addWidget(m_string);
    auto* row = new QHBoxLayout;
    m_combo = Popup("m_combo", {"Invisible", "Left", "Right", "Center", "Top", "Bottom"});
    m_combo->setCurrentIndex(1);
    m_vertical = new QCheckBox("Vertical Text");
    m_vertical->setObjectName("m_vertical");
    row->addWidget(m_combo);
    row->addWidget(m_vertical);
    layout->addLayout(row);
    // These three signals come only from the user, not from setText, setCurrentIndex or
    // setChecked, so filling the sheet does not write back to the attribute. m_filling guards the
    // same path.
    QObject::connect(m_string, &QLineEdit::textEdited, this, [this] { WriteGUItoAttr(); });
    QObject::connect(m_combo, &QComboBox::activated, this, [this] { WriteGUItoAttr(); });
    QObject::connect(m_vertical, &QCheckBox::clicked, this, [this] { WriteGUItoAttr(); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

SymbolAttributeEditor::~SymbolAttributeEditor() { std::free(m_origString); }

void SymbolAttributeEditor::UpdateGUIfromData() {
    // The sheet is kept between openings, so a string left from an earlier one is freed before the
    // new starting value is taken.
    std::free(m_origString);
    m_origString = nullptr;
    if (!m_attr) return;
    // A copy of its own, because WriteGUItoAttr frees the attribute's string at the first edit.
    m_origString = copy(m_attr->value);
    m_origWindow = m_attr->window;
    m_attrName->setText(QString("<%1>").arg(Latin1(AttributeNameByID(m_attr->id))));
    const bool instName = m_attr->id == ATTR_INSTNAME;
    // Set on every opening, since the sheet may have shown an instance name the last time. It must
    // come before WriteAttrToGUI, which leaves the text of a read-only field alone.
    m_string->setReadOnly(instName);
    // The instance name is looked up through the symbol instead of being read from the value, and
    // only its window can be edited here.
    if (instName) m_string->setText(Latin1(AttributeString(m_sym, m_attr->id)));
    WriteAttrToGUI();
    m_string->setFocus();
}

void SymbolAttributeEditor::WriteAttrToGUI() {
    if (!m_attr) return;
    m_filling = true;
    if (!m_string->isReadOnly()) m_string->setText(Latin1(m_attr->value));
    // A hidden window's code is negative: its bits say nothing about the text's direction.
    const int32_t code = m_attr->window.justify;
    // In -1 every bit is set, so without the sign test a hidden window would tick the box.
    m_vertical->setChecked(code >= 0 && (code & 32));
    const int index = AttributePopupIndex(code);
    if (index >= 0) m_combo->setCurrentIndex(index);
    m_filling = false;
}

// Runs at each keystroke or choice, so the symbol on screen follows the sheet. Choosing Invisible
// replaces the code by -1, and the old position then survives only in m_origWindow.
void SymbolAttributeEditor::WriteGUItoAttr() {
    if (m_filling || !m_attr) return;
    if (!m_string->isReadOnly()) {
        std::free(m_attr->value);
        m_attr->value = TrimmedCopy(m_string);
    }
    m_attr->window.justify = AttributePopupCode(m_combo->currentIndex(), m_vertical->isChecked());
    if (m_owner) m_owner->Redraw();
}

// Adds an undo step only when something differs from the start. For a value changed from 10 to 22,
// 10 is put back for the snapshot and 22 returns after it. The text of a read-only field is not
// compared, as it was never written.
void SymbolAttributeEditor::OnOK() {
    if (m_attr) {
        const bool moved = m_attr->window.justify != m_origWindow.justify;
        const bool changed = moved || (!m_string->isReadOnly() &&
                                       !SameText(m_attr->value, m_origString));
        if (changed) {
            // The undo step holds the attribute as the sheet found it.
            char* now = m_attr->value;
            const sTextWindow window = m_attr->window;
            m_attr->value = m_origString;
            m_attr->window = m_origWindow;
            // The snapshot has to fall between the two swaps; m_origString is freed only after it,
            // because the attribute points to that string meanwhile.
            if (m_owner) m_owner->HistorySnapShot();
            m_attr->value = now;
            m_attr->window = window;
        }
    }
    std::free(m_origString);
    m_origString = nullptr;
    endSheet(1);
}

// Frees the edited value and gives the starting string back to the attribute. m_origString is then
// cleared, or the next opening or the destructor would free a string that the symbol still uses.
void SymbolAttributeEditor::OnCancel() {
    if (m_attr) {
        std::free(m_attr->value);
        m_attr->value = m_origString;  // ownership passes back
        m_origString = nullptr;
        m_attr->window = m_origWindow;
    }
    if (m_owner) m_owner->Redraw();
    endSheet(0);
}

// ---- One free text --------------------------------------------------------------------------

SymbolTextEditor::SymbolTextEditor(QWidget* owner) : SymbolSheet(owner) {
    setObjectName("SymbolTextEditor");
    setWindowTitle("Text");
    auto* layout = new QVBoxLayout(this);
    m_string = new QLineEdit;
    m_string->setObjectName("m_string");
    m_string->setMinimumWidth(320);
    layout->addWidget(m_string);
    auto* row = new QHBoxLayout;
    // Without an Invisible row, Center is row 2 here and not row 3.
    m_combo = Popup("m_combo", {"Left", "Right", "Center", "Top", "Bottom"});
    m_combo->setCurrentIndex(2);
    m_vertical = new QCheckBox("Vertical Text");
    m_vertical->setObjectName("m_vertical");
    row->addWidget(m_combo);
    row->addWidget(m_vertical);
    layout->addLayout(row);
    QObject::connect(m_string, &QLineEdit::textEdited, this, [this] { WriteGUItoText(); });
    QObject::connect(m_combo, &QComboBox::activated, this, [this] { WriteGUItoText(); });
    QObject::connect(m_vertical, &QCheckBox::clicked, this, [this] { WriteGUItoText(); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

SymbolTextEditor::~SymbolTextEditor() { std::free(m_origString); }

void SymbolTextEditor::UpdateGUIfromData() {
    std::free(m_origString);
    m_origString = nullptr;
    // For a new text, m_origString and m_origJustify hold the text being made and not a state to
    // return to.
    if (!m_text) {
        // 16 is upright Center, the same as row 2 set below, so a text whose popup is never
        // touched gets the position shown.
        m_origJustify = 16;
        m_filling = true;
        m_string->clear();
        m_vertical->setChecked(false);
        m_combo->setCurrentIndex(2);
        m_filling = false;
    } else {
        m_origString = copy(m_text->text);
        m_origJustify = m_text->justify;
        WriteTextToGUI();
    }
    m_string->setFocus();
}

// Fills from an existing text; m_filling keeps the fill from being written back.
void SymbolTextEditor::WriteTextToGUI() {
    if (!m_text) return;
    m_filling = true;
    m_string->setText(Latin1(m_text->text));
    m_vertical->setChecked(m_text->justify >= 0 && (m_text->justify & 32));
    m_combo->setCurrentIndex(TextPopupIndex(m_text->justify));
    m_filling = false;
}

void SymbolTextEditor::WriteGUItoText() {
    if (m_filling) return;
    const int32_t code = TextPopupCode(m_combo->currentIndex(), m_vertical->isChecked());
    char* text = TrimmedCopy(m_string);
    // An existing text is changed in place and redrawn. A new one is gathered in the sheet, with
    // nothing to redraw until the view places it.
    if (m_text) {
        std::free(m_text->text);
        m_text->text = text;
        m_text->justify = code;
        if (m_owner) m_owner->Redraw();
    } else {
        std::free(m_origString);
        m_origString = text;
        m_origJustify = code;
    }
}

// Hands the new text to the caller, who must free it with std::free. The pointer is cleared so
// that the sheet does not free it as well; a second call returns null.
char* SymbolTextEditor::TakeString() {
    char* text = m_origString;
    m_origString = nullptr;
    return text;
}

void SymbolTextEditor::OnOK() {
    if (!m_text) {
        // An empty new text, or one never typed, ends as Cancel so that nothing is placed. The
        // string stays in m_origString, where the completion fetches it with TakeString.
        endSheet(m_origString && *m_origString ? 1 : 0);
        return;
    }
    if (m_text->justify != m_origJustify || !SameText(m_text->text, m_origString)) {
        char* now = m_text->text;
        const int32_t justify = m_text->justify;
        m_text->text = m_origString;
        m_text->justify = m_origJustify;
        // As in the attribute sheet, the starting text stands in the symbol just for this call, so
        // that undo returns to it.
        if (m_owner) m_owner->HistorySnapShot();
        m_text->text = now;
        m_text->justify = justify;
    }
    std::free(m_origString);
    m_origString = nullptr;
    endSheet(1);
}

// An existing text gets its starting string and code back; a new one is thrown away. In both cases
// m_origString must end as null, since it is either owned by the text or already freed.
void SymbolTextEditor::OnCancel() {
    if (m_text) {
        std::free(m_text->text);
        m_text->text = m_origString;  // ownership passes back
        m_text->justify = m_origJustify;
    } else {
        std::free(m_origString);
    }
    m_origString = nullptr;
    if (m_owner) m_owner->Redraw();
    endSheet(0);
}

// ---- The attribute table --------------------------------------------------------------------

sAttribute* LookUpSymbolAttribute(sSymbol* sym, int32_t id) {
    // Returns the first attribute with the id, or null. The pointer leads into the symbol's array,
    // so it goes stale as soon as an attribute is added or deleted.
    if (!sym) return nullptr;
    for (uint32_t i = 0; i < sym->nAttributes; ++i)
        if (sym->attribute[i].id == id) return &sym->attribute[i];
    return nullptr;
}

namespace {

// The ids in row order. The list must have exactly kRows entries, because memcpy copies that many.
// The prefix has to stay in row 0, where OnOK reads it to choose the symbol's type.
const int32_t* RowIds() {
    static int32_t ids[SymbolAttributeTable::kRows];
    const int32_t now[] = {ATTR_PREFIX, ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2,
                           ATTR_SPICELINE, ATTR_SPICELINE2, ATTR_DESCRIPTION, ATTR_MODEL_FILE};
    std::memcpy(ids, now, sizeof ids);
    return ids;
}

// Frees the three strings of each attribute and then the array. The pointer comes by reference and
// is set to null, so the caller's own variable cannot lead to a second free; a null array with
// count 0 is fine.
void FreeAttributeArray(sAttribute*& a, int n) {
    for (int i = 0; i < n; ++i) {
        std::free(a[i].value);
        std::free(a[i].derivedValue);
        std::free(a[i].netValue);
    }
    std::free(a);
    a = nullptr;
}

// A deep copy of the symbol's attribute array.
sAttribute* CopyAttributes(const sSymbol* sym) {
    if (!sym->nAttributes) return nullptr;
    auto* a = static_cast<sAttribute*>(tmalloc(sym->nAttributes * sizeof(sAttribute)));
    for (uint32_t i = 0; i < sym->nAttributes; ++i) {
        // The assignment takes over id and window but also the old string pointers. They are
        // replaced right away, as both arrays are freed on their own and would otherwise free the
        // same strings.
        a[i] = sym->attribute[i];
        a[i].value = copy(sym->attribute[i].value);
        a[i].derivedValue = copy(sym->attribute[i].derivedValue);
        a[i].netValue = copy(sym->attribute[i].netValue);
    }
    return a;
}

}  // namespace

SymbolAttributeTable::SymbolAttributeTable(QWidget* owner) : SymbolSheet(owner) {
    setObjectName("SymbolAttributeTable");
    setWindowTitle("Symbol Attributes");
    auto* layout = new QVBoxLayout(this);
    m_tableView = new QTableWidget(kRows, 3);
    m_tableView->setObjectName("m_tableView");
    m_tableView->setHorizontalHeaderLabels({"Attribute", "Value", "Vis."});
    // A cell opens for editing only through editItem, which the click handlers call for the value
    // column.
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->horizontalHeader()->setStretchLastSection(false);
    m_tableView->setColumnWidth(1, 300);
    m_tableView->setMinimumSize(520, 280);
    layout->addWidget(m_tableView);
    m_description = new QLabel;
    m_description->setObjectName("m_description");
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    QObject::connect(m_tableView, &QTableWidget::cellClicked, this,
                     [this](int row, int column) { OnTableView(row, column); });
    QObject::connect(m_tableView, &QTableWidget::cellDoubleClicked, this,
                     [this](int row, int column) { doubleClickInTable(row, column); });
    QObject::connect(m_tableView, &QTableWidget::itemSelectionChanged, this,
                     [this] { UpdateDescription(); });
    // cellChanged also fires when items are set from code, so CellChanged depends on m_filling to
    // tell typing from filling.
    QObject::connect(m_tableView, &QTableWidget::cellChanged, this,
                     [this](int row, int column) { CellChanged(row, column); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

SymbolAttributeTable::~SymbolAttributeTable() { DestroyData(); }

void SymbolAttributeTable::UpdateGUIfromData() {
    m_modsConfirmed = false;
    m_lastRowClicked = -1;
    // Drops what an earlier opening may have left, before the fields for this one are set.
    DestroyData();
    if (!m_sym) {
        endSheet(0);
        return;
    }
    m_origNattr = int(m_sym->nAttributes);
    // The starting array is set aside whole and the symbol goes on with a deep copy. Cancel can
    // then put the old array back by pointer, whatever was added or deleted meanwhile. This has to
    // come before the symbol's pointer is replaced.
    m_origAttr = m_sym->attribute;
    m_origType = m_sym->type;
    m_sym->attribute = CopyAttributes(m_sym);
    const int32_t* ids = RowIds();
    // One row per id, whether or not the symbol has the attribute. Rows are a third set of data
    // beside the starting array and the symbol's copy.
    m_attr.assign(kRows, sAttribute{});
    for (int r = 0; r < kRows; ++r) {
        // An attribute the symbol lacks has no window of its own yet.
        m_attr[r].window.justify = kJustifyInherit;
        // This also copies the pointers to the symbol's strings; the lines below replace all
        // three, so that a row owns its value and nothing else.
        if (const sAttribute* a = LookUpSymbolAttribute(m_sym, ids[r])) m_attr[r] = *a;
        m_attr[r].id = ids[r];
        const char* value = GetAttributeStringByID(m_sym, ids[r]);
        m_attr[r].value = value && *value ? copy(value) : nullptr;
        m_attr[r].derivedValue = m_attr[r].netValue = nullptr;
    }
    Reload();
    UpdateDescription();
}

void SymbolAttributeTable::Reload() {
    // Each setItem would otherwise reach CellChanged and write half-filled rows to the symbol. The
    // table owns its items and deletes the ones replaced.
    m_filling = true;
    for (int r = 0; r < int(m_attr.size()); ++r) {
        auto* name = new QTableWidgetItem(Latin1(AttributeNameByID(m_attr[r].id)));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_tableView->setItem(r, 0, name);
        m_tableView->setItem(r, 1, new QTableWidgetItem(Latin1(m_attr[r].value)));
        // Only a code of 1 or more is visible: 16 shows an X, while 0 and -16 show nothing.
        auto* visible = new QTableWidgetItem(m_attr[r].window.justify >= 1 ? "X" : "");
        visible->setFlags(visible->flags() & ~Qt::ItemIsEditable);
        visible->setTextAlignment(Qt::AlignCenter);
        m_tableView->setItem(r, 2, visible);
    }
    m_filling = false;
}

void SymbolAttributeTable::UpdateDescription() {
    const QList<QTableWidgetItem*> selected = m_tableView->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    if (row < 0 || row >= int(m_attr.size())) {
        m_description->clear();
        return;
    }
    m_description->setText(Latin1(RavlinIIIAttrDesc(m_attr[row].id)));
}

// A double click on the name edits the value beside it; the visibility column is left to
// OnTableView.
void SymbolAttributeTable::doubleClickInTable(int row, int column) {
    if (row < 0 || row >= int(m_attr.size()) || (column != 0 && column != 1)) return;
    m_tableView->editItem(m_tableView->item(row, 1));
}

void SymbolAttributeTable::CellChanged(int row, int column) {
    if (m_filling || column != 1 || row < 0 || row >= int(m_attr.size())) return;
    SetRowValue(row, m_tableView->item(row, 1)->text().toLatin1().constData());
}

// Changes one row and then writes all rows to the symbol. The old value is freed first, so the
// argument must not point to the row's own string.
void SymbolAttributeTable::SetRowValue(int row, const char* value) {
    if (row < 0 || row >= int(m_attr.size())) return;
    std::free(m_attr[row].value);
    m_attr[row].value = copy(value);
    WriteAttributesToSymbol();
    if (m_owner) m_owner->Redraw();
}

void SymbolAttributeTable::OnTableView(int row, int column) {
    // A new click withdraws an earlier consent, so the question is asked again before the next
    // placing.
    m_modsConfirmed = false;
    UpdateDescription();
    if (row < 0 || row >= int(m_attr.size())) return;
    // The first click on a row only selects it; a further click on the same row acts, in whichever
    // column the first one was.
    const bool second = m_lastRowClicked == row;
    m_lastRowClicked = row;
    if (!second) return;
    if (column == 2) {
        sAttribute& a = m_attr[row];
        if (a.window.justify == 0 || a.window.justify == -999) {
            // No window of its own yet: it is placed.
            SpriteUpAttribute(row);
            return;
        }
        sAttribute* inSymbol = LookUpSymbolAttribute(m_sym, a.id);
        // Rows that are empty and hidden are not kept in the symbol, so there may be no window to
        // show and one must be placed first.
        if (!inSymbol) {
            SpriteUpAttribute(row);
            return;
        }
        // Changing the sign hides the window and keeps its position: 16 becomes -16 and the next
        // click brings back 16. Row and symbol change together, or the next write of the rows
        // would undo it.
        a.window.justify = -a.window.justify;
        inSymbol->window.justify = -inSymbol->window.justify;
        if (m_owner) m_owner->Redraw();
        Reload();
    } else {
        m_tableView->editItem(m_tableView->item(row, 1));
    }
}

void SymbolAttributeTable::WriteAttributesToSymbol() {
    if (!m_sym) return;
    for (const sAttribute& row : m_attr) {
        // Looked up anew for every row, since deleting or adding an attribute for an earlier row
        // can move the array.
        sAttribute* a = LookUpSymbolAttribute(m_sym, row.id);
        // An empty value alone does not remove an attribute: with a visible window it stays, as an
        // empty string. Attributes whose ids are not in the table are not touched.
        if ((!row.value || !*row.value) && row.window.justify < 1) {
            if (a) DeleteByAddress(m_sym, a);
            continue;
        }
        if (!a) {
            m_sym->attribute = static_cast<sAttribute*>(
                trealloc(m_sym->attribute, (m_sym->nAttributes + 1) * sizeof(sAttribute)));
            a = &m_sym->attribute[m_sym->nAttributes++];
            std::memset(a, 0, sizeof *a);
        } else {
            // Freed before the row is assigned over them, as that overwrites the only pointers to
            // these strings.
            std::free(a->value);
            std::free(a->derivedValue);
            std::free(a->netValue);
        }
        *a = row;
        // The symbol gets its own copy because row and symbol are freed separately.
        a->value = copy(row.value ? row.value : "");
        a->derivedValue = a->netValue = nullptr;
    }
}

// Compares with the starting array by position, looking at id, code and value. It needs
// m_origAttr, so it has to be called before DestroyData. The symbol's type is not compared here;
// OnOK does that itself.
bool SymbolAttributeTable::SymbolIsModified() const {
    if (!m_sym) return false;
    if (int(m_sym->nAttributes) != m_origNattr) return true;
    for (int i = 0; i < m_origNattr; ++i) {
        const sAttribute& a = m_sym->attribute[i];
        const sAttribute& b = m_origAttr[i];
        if (a.id != b.id || a.window.justify != b.window.justify || !SameText(a.value, b.value))
            return true;
    }
    return false;
}

// Ends the table so that the view can place the row's window. The edits are written first; then,
// if a confirm sheet can be made, it is asked. Answer 1 sets m_modsConfirmed and calls this method
// again for the same row, which now passes the question; another answer leaves the table open.
void SymbolAttributeTable::SpriteUpAttribute(int row) {
    if (row < 0 || row >= int(m_attr.size())) return;
    WriteAttributesToSymbol();
    if (!m_modsConfirmed && makeConfirmEditsSheet) {
        if (!m_theConfirmEditsSheet) m_theConfirmEditsSheet = makeConfirmEditsSheet(this);
        if (m_theConfirmEditsSheet) {
            m_theConfirmEditsSheet->runSheet([this, row](int code) {
                if (code != 1) return;
                m_modsConfirmed = true;
                SpriteUpAttribute(row);
            });
            return;
        }
    }
    // The id is kept instead of the row because DestroyData clears the rows before the view's
    // completion reads it.
    m_spriteAttrID = m_attr[row].id;
    if (m_owner && SymbolIsModified()) m_owner->SetModified(true);
    DestroyData();
    endSheet(1);
}

void SymbolAttributeTable::OnOK() {
    if (m_sym && !m_attr.empty()) {
        // Row 0 is the prefix: a symbol with one becomes a cell, and one without becomes a block.
        m_sym->type = m_attr[0].value && *m_attr[0].value ? kSymCell : kSymBlock;
        WriteAttributesToSymbol();
        // The table takes no undo step; the symbol is marked changed so that it is saved.
        if (m_owner && (SymbolIsModified() || m_sym->type != m_origType))
            m_owner->SetModified(true);
    }
    DestroyData();
    if (m_owner) m_owner->Redraw();
    // 0 although the edits stay, because the view takes any other code as a request to place a
    // window. That completion does nothing on 0, hence the redraw here.
    endSheet(0);
}

void SymbolAttributeTable::OnCancel() {
    if (m_sym && !m_attr.empty()) {
        // Frees the working copy with its present count, which may differ from m_origNattr, so it
        // must come before the old count is put back. The type needs no restoring, as only OnOK
        // changes it.
        FreeAttributeArray(m_sym->attribute, int(m_sym->nAttributes));
        m_sym->attribute = m_origAttr;
        m_sym->nAttributes = uint32_t(m_origNattr);
        // The symbol owns this array again; left set, DestroyData would free it.
        m_origAttr = nullptr;
        m_origNattr = 0;
    }
    DestroyData();
    if (m_owner) m_owner->Redraw();
    endSheet(0);
}

// Only value is freed, since the rows' other two strings are always null. Empty rows then mark the
// table as finished, so OnOK and OnCancel leave the symbol alone. A second call finds nothing left
// to free.
void SymbolAttributeTable::DestroyData() {
    for (sAttribute& a : m_attr) std::free(a.value);
    m_attr.clear();
    // The starting array is kept only for Cancel; once the edits stay it is freed.
    if (m_origAttr) FreeAttributeArray(m_origAttr, m_origNattr);
    m_origNattr = 0;
}
