/*
 * Runs two sheets that edit the line style of one graphic in place. A choice in the popup is
 * written straight to the graphic's style field and redrawn, while m_origLineType keeps the style
 * found at the start. OK puts that style back just for the moment of the undo snapshot, and Cancel
 * puts it back for good. The schematic sheet works through a raw pointer and the LineStyleOwner
 * hooks, the symbol sheet through its element pointers and the SymbolEditor. Both need their
 * target fields set before UpdateGUIfromData runs.
 */
#include "editors/qt/linestyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editors/symview.h"
#include "schematic/records.h"

// The style of new schematic graphics (the schematic editor's; its header's modifier names
// clash with the symbol editor's, so it is declared here).
extern int32_t ASClineType;

// Cancel and OK are connected with the sheet as context, so the connections end with it. Cancel
// gives up autoDefault so that Enter stays with OK.
QPushButton* AddSheetButtons(QBoxLayout* layout, QWidget* sheet, std::function<void()> ok,
                             std::function<void()> cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancelButton = new QPushButton("Cancel");
    cancelButton->setObjectName("Cancel");
    cancelButton->setAutoDefault(false);
    auto* okButton = new QPushButton("OK");
    okButton->setObjectName("OK");
    okButton->setDefault(true);
    QObject::connect(cancelButton, &QPushButton::clicked, sheet, std::move(cancel));
    QObject::connect(okButton, &QPushButton::clicked, sheet, std::move(ok));
    row->addWidget(cancelButton);
    row->addWidget(okButton);
    layout->addLayout(row);
    return okButton;
}

void FillLineStyleCombo(QComboBox* combo) {
    combo->addItems({"Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"});
}

// ---- The schematic graphic's sheet ----------------------------------------------------------

LineStyleEditor::LineStyleEditor(QWidget* owner) : Sheet(owner) {
    // EditLineStyleSheet finds the kept sheet again by this object name, so the two strings must
    // stay equal.
    setObjectName("LineStyleEditor");
    setWindowTitle("Line Style");
    auto* layout = new QVBoxLayout(this);
    combo = new QComboBox;
    combo->setObjectName("combo");
    FillLineStyleCombo(combo);
    layout->addWidget(combo);
    deleteThis = new QPushButton("Delete this Object");
    deleteThis->setObjectName("deleteThis");
    deleteThis->setAutoDefault(false);
    layout->addWidget(deleteThis);
    // The activated signal comes from a user's choice and not from setCurrentIndex, so filling the
    // popup in UpdateGUIfromData does not write back to the graphic.
    QObject::connect(combo, &QComboBox::activated, this, [this](int i) { OnComboBox(i); });
    QObject::connect(deleteThis, &QPushButton::clicked, this, [this] { OnDelete(); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

void LineStyleEditor::UpdateGUIfromData() {
    const char* title = "Delete this Object";
    switch (m_type) {
        case 'A': title = "Delete this Arc"; break;
        case 'C': title = "Delete this Circle"; break;
        case 'L': title = "Delete this Line"; break;
        case 'R': title = "Delete this Rect"; break;
        default: break;
    }
    const bool known = m_type == 'A' || m_type == 'C' || m_type == 'L' || m_type == 'R';
    // With an unknown kind letter the field is not read, and m_LineType keeps its former value.
    if (known && m_ptr) m_LineType = *m_ptr;
    deleteThis->setText(title);
    m_origLineType = m_LineType;
    combo->setCurrentIndex(m_LineType);
}

void LineStyleEditor::OnComboBox(int index) {
    m_LineType = index;
    const bool known = m_type == 'A' || m_type == 'C' || m_type == 'L' || m_type == 'R';
    if (known && m_ptr) *m_ptr = index;
    if (m_owner.redraw) m_owner.redraw();
}

void LineStyleEditor::OnOK() {
    if (m_ptr) {
        // The snapshot holds the starting style; the style shown becomes the default.
        const int32_t style = *m_ptr;
        *m_ptr = m_origLineType;
        // Set before the snapshot, while the graphic itself holds the starting style again. For a
        // change from 0 to 2, the snapshot sees 0 in the graphic, then the graphic returns to 2.
        ASClineType = style;
        if (m_owner.snapshot) m_owner.snapshot();
        *m_ptr = style;
    }
    endSheet(1);
}

void LineStyleEditor::OnCancel() {
    if (m_ptr && m_LineType != m_origLineType) *m_ptr = m_origLineType;
    endSheet(1);
}

void LineStyleEditor::OnDelete() {
    // The starting style goes back first, so undoing the deletion brings the graphic back as it
    // was before the sheet opened.
    if (m_ptr) *m_ptr = m_origLineType;
    if (m_owner.snapshot) m_owner.snapshot();
    if (m_owner.removeObject) m_owner.removeObject();
    // The field belonged to the graphic just removed, so the pointer must not be used again.
    m_ptr = nullptr;
    endSheet(1);
}

bool EditLineStyleSheet(QWidget* parent, char type, int32_t* style, LineStyleOwner owner,
                        std::function<void(int)> done) {
    if (!style) return false;
    auto* sheet = parent ? parent->findChild<LineStyleEditor*>("LineStyleEditor",
                                                               Qt::FindDirectChildrenOnly)
                         : nullptr;
    if (!sheet) sheet = new LineStyleEditor(parent);
    // A sheet in use keeps its target; the fields below may be replaced only when it is not
    // running.
    if (sheet->isRunning()) return false;
    sheet->m_type = type;
    sheet->m_ptr = style;
    sheet->m_owner = std::move(owner);
    sheet->UpdateGUIfromData();
    sheet->runSheet([sheet, done = std::move(done)](int code) {
        // Cancel ends with code 1 as well, and this redraw is what shows the restored style.
        if (code == 1 && sheet->m_owner.redraw) sheet->m_owner.redraw();
        if (done) done(code);
    });
    return true;
}

// ---- The symbol graphic's sheet -------------------------------------------------------------

SymbolLineStyleEditor::SymbolLineStyleEditor(QWidget* owner) : SymbolSheet(owner) {
    setObjectName("SymbolLineStyleEditor");
    setWindowTitle("Line Style");
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel("Choose the Line Style");
    m_title->setObjectName("m_title");
    layout->addWidget(m_title);
    m_combo = new QComboBox;
    m_combo->setObjectName("m_combo");
    FillLineStyleCombo(m_combo);
    layout->addWidget(m_combo);
    QObject::connect(m_combo, &QComboBox::activated, this, [this](int i) { OnCombo(i); });
    AddSheetButtons(layout, this, [this] { OnOK(); }, [this] { OnCancel(); });
}

int32_t* SymbolLineStyleEditor::Style() const {
    if (m_line) return &m_line->style;
    if (m_circle) return &m_circle->style;
    if (m_arc) return &m_arc->style;
    if (m_rect) return &m_rect->style;
    return nullptr;
}

void SymbolLineStyleEditor::UpdateGUIfromData() {
    int32_t* style = Style();
    // Without an element the popup shows style 0 and OnCombo and OnOK change no style.
    m_origLineType = style ? *style : 0;
    m_combo->setCurrentIndex(m_origLineType);
    const char* kind = m_line ? "Line" : m_circle ? "Circle" : m_arc ? "Arc" : m_rect ? "Rectangle"
                                                                                     : nullptr;
    if (kind) m_title->setText(QString::asprintf("Choose this %s's Line Style", kind));
}

void SymbolLineStyleEditor::OnCombo(int index) {
    int32_t* style = Style();
    if (index < 0 || !style) return;
    *style = index;
    if (m_owner) m_owner->Redraw();
}

void SymbolLineStyleEditor::OnOK() {
    int32_t* style = Style();
    // An unchanged style takes no undo step and leaves ASYlineType, the default, alone.
    if (style && *style != m_origLineType) {
        const int32_t chosen = *style;
        *style = m_origLineType;
        if (m_owner) m_owner->HistorySnapShot();
        *style = chosen;
        ASYlineType = chosen;
    }
    endSheet(1);
}

void SymbolLineStyleEditor::OnCancel() {
    // The graphic followed each choice at once, so its field is restored before the redraw.
    if (int32_t* style = Style()) *style = m_origLineType;
    if (m_owner) m_owner->Redraw();
    endSheet(0);
}
