/*
 * Builds the sheets that edit or pick parts of a schematic: attributes, texts, net names,
 * hierarchical blocks and instances, plus small question sheets. The caller fills a sheet's public
 * data and calls UpdateGUIfromData, which copies it into the widgets and, in the sheets that
 * compare later, keeps the original values. OnOK reads the widgets back into the same data, checks
 * it, and ends the sheet with 1 when something changed or 0 when the owner has nothing to do. A
 * refused entry shows a message and leaves the sheet up, so the user can correct it. Questions
 * return their answer through a callback given to runSheet, so the code after a question belongs
 * in that callback.
 */
#include "editors/qt/schsheets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <strings.h>

#include "editors/schdrawcontext.h"
#include "editors/schplace.h"
#include "editors/schsheets.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "schematic/buses.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "settings/userdefaults.h"

namespace {

// Q and S convert as UTF-8 and serve messages, paths and the attribute text. The text, net-name,
// reference and parameter fields convert as Latin-1 instead, so the two ways must not be mixed on
// one field.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// OK (the default button) and Cancel in one row.
QPushButton* AddOkCancel(Sheet* sheet, QBoxLayout* layout, const std::function<void()>& ok,
                         const std::function<void()>& cancel) {
    // The sheet is the context object of both connections, so they end with it and the handlers
    // may capture the sheet's pointer. The OK button is returned for callers that change its
    // default state or focus.
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancelButton = new QPushButton("Cancel");
    auto* okButton = new QPushButton("OK");
    okButton->setDefault(true);
    row->addWidget(cancelButton);
    row->addWidget(okButton);
    layout->addLayout(row);
    QObject::connect(okButton, &QPushButton::clicked, sheet, ok);
    QObject::connect(cancelButton, &QPushButton::clicked, sheet, cancel);
    return okButton;
}

// The table packs a colour with red in the lowest byte, then green, then blue: 0x0000FF gives red
// 255 and 0xFF0000 gives blue 255. QRgb has the opposite order, so the value can't be passed to
// QColor directly.
QColor SchQColor(int index) {
    const uint32_t c = SchColor[index];
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

}  // namespace

// Returns the first code point above 0xFF, or 0 when the whole text fits Latin-1. Going through
// UCS-4 yields a character outside the basic plane as one code point, not as two surrogates. A
// micro sign (U+00B5) passes, while a Greek omega (U+03A9) is returned as 0x3A9.
uint32_t FirstNonLatin1(const QString& text) {
    for (char32_t c : text.toUcs4())
        if (c > 0xFF) return uint32_t(c);
    return 0;
}

void ShowSheetMessage(QWidget* owner, const std::string& text, const std::string& info,
                      const char* button) {
    // With alerts hooked, the message is only noted and no window opens; the two parts are joined
    // by a line break when there is an info text.
    if (AlertsHooked()) {
        NoteAlert(info.empty() ? text : text + "\n" + info);
        return;
    }
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    if (!text.empty()) box->setText(Q(text));
    if (!info.empty()) box->setInformativeText(Q(info));
    box->addButton(button, QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, so callers go on before the user has answered and must not rely on
    // the box being closed. The box deletes itself on closing, which is why no pointer to it is
    // kept.
    box->open();
}

// ---- The bus confirmation --------------------------------------------------------------------

VerifyWantBUSed::VerifyWantBUSed(QWidget* owner) : Sheet(owner) {
    setObjectName("VerifyWantBUSed");
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_noButton = new QPushButton("No");
    m_yesButton = new QPushButton("Yes");
    m_yesButton->setDefault(true);
    row->addWidget(m_noButton);
    row->addWidget(m_yesButton);
    layout->addLayout(row);
    connect(m_yesButton, &QPushButton::clicked, this, [this] { endSheet(1); });
    connect(m_noButton, &QPushButton::clicked, this, [this] { endSheet(0); });
}

// m_msg has to be set before this call, since the label is filled only here. The sheet is kept and
// reused by its owner, so this runs before each question.
void VerifyWantBUSed::UpdateGUIfromData() {
    m_text->setText(Q(m_msg));
    // Return answers with the default button.
    m_yesButton->setFocus();
}

// ---- The attribute sheet ---------------------------------------------------------------------

SchAttributeEditor::SchAttributeEditor(QWidget* owner) : Sheet(owner) {
    setObjectName("SchAttributeEditor");
    setWindowTitle("Attribute");
    auto* layout = new QVBoxLayout(this);
    title = new QLabel;
    layout->addWidget(title);
    attribute = new QLineEdit;
    attribute->setMinimumWidth(320);
    layout->addWidget(attribute);
    auto* row = new QHBoxLayout;
    justification = new QComboBox;
    // The order is a contract with AttributeMenuFromJustify and AttributeJustifyFromMenu, which
    // exchange plain indexes with this menu. Unlike the text sheet's menu it starts with
    // Invisible, so the same index means another justification there.
    justification->addItems({"Invisible", "Left", "Right", "Center", "Top", "Bottom"});
    vertical = new QCheckBox("Vertical Text");
    row->addWidget(new QLabel("Justification:"));
    row->addWidget(justification);
    row->addWidget(vertical);
    row->addStretch();
    layout->addLayout(row);
    m_OKbutton = AddOkCancel(this, layout, [this] { OnOK(); }, [this] { OnCancel(); });
}

void SchAttributeEditor::UpdateGUIfromData() {
    // The originals are kept for the comparison at the end of OnOK. m_userVerified is cleared
    // below so that a Yes given for an earlier attribute doesn't silence the bus question for this
    // one.
    m_origJustify = m_justify;
    // Bit 32 marks vertical text. The sign is tested first because a negative value would usually
    // show that bit as set: -1 & 32 is 32.
    vertical->setChecked(m_justify >= 0 && (m_justify & 32));
    justification->setCurrentIndex(AttributeMenuFromJustify(m_justify));
    title->setText(Q(m_title));
    attribute->setText(Q(m_text));
    m_userVerified = false;
    m_origText = m_text;
    m_lastRefusal.clear();
    attribute->setFocus();
}

// May run twice for one click. A reference designator that reads as a bus name raises a question
// and returns; on Yes the callback sets m_userVerified and calls OnOK again, which reads the
// widgets anew, skips the name checks and ends the sheet.
void SchAttributeEditor::OnOK() {
    m_justify = AttributeJustifyFromMenu(justification->currentIndex(), vertical->isChecked(),
                                         m_justify);
    m_text = SheetTrimmed(S(attribute->text()));
    if (m_IsRefDesig && !m_userVerified) {
        const SheetRefusal refusal = InstanceNameRefusal(m_text);
        if (refusal.refused()) {
            m_lastRefusal = refusal.message;
            ShowSheetMessage(this, refusal.message, refusal.info, "Bummer");
            return;
        }
        // Only a new bus name is questioned. The comparison ignores case, so a name left alone or
        // changed in case only goes through without asking.
        if (IsBusName(m_text.c_str()) && strcasecmp(m_text.c_str(), m_origText.c_str()) != 0) {
            if (!m_theVerifyWantBUSed) m_theVerifyWantBUSed = new VerifyWantBUSed(this);
            m_theVerifyWantBUSed->m_msg = AttributeBusQuestion(m_text);
            m_theVerifyWantBUSed->UpdateGUIfromData();
            m_theVerifyWantBUSed->runSheet([this](int code) {
                // No leaves m_userVerified false and the attribute sheet open, so the next OK asks
                // again.
                m_userVerified = code != 0;
                if (m_userVerified) OnOK();
            });
            return;
        }
    }
    // Pressing OK on untouched values ends with 0. The comparison is exact, so a change of case
    // alone still counts as an edit.
    endSheet(m_justify != m_origJustify || m_text != m_origText ? 1 : 0);
}

// ---- The text sheet --------------------------------------------------------------------------

void SchDirectiveText::keyPressEvent(QKeyEvent* event) {
    // Return and Enter never reach the base class. Without Ctrl they call onReturn, also with
    // Shift held; with Ctrl, or when no hook is set, they insert a line break at the cursor,
    // replacing a selection.
    const bool ret = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (ret && !(event->modifiers() & Qt::ControlModifier) && onReturn) {
        onReturn();
        return;
    }
    if (ret) {
        textCursor().insertText("\n");
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SchDirectiveText::insertFromMimeData(const QMimeData* source) {
    // Incoming text that starts with a line feed is treated like a pressed Return: the hook runs
    // and nothing is inserted. Without a hook it is inserted as usual.
    if (source->hasText() && source->text().startsWith('\n') && onReturn) {
        onReturn();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

SchOKorNewLine::SchOKorNewLine(QWidget* owner) : Sheet(owner) {
    setObjectName("OKorNewLine");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Did you mean OK or a new line?\n(Ctrl-Return types a new line.)"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton("Cancel");
    m_newLine = new QPushButton("New Line");
    m_ok = new QPushButton("OK");
    m_ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(m_newLine);
    row->addWidget(m_ok);
    layout->addLayout(row);
    // The codes are read by AskOKorNewLine: 2 accepts the text sheet, 1 inserts a line break, 0
    // leaves the text as it is. OK is the default button, so a second Return accepts.
    connect(m_ok, &QPushButton::clicked, this, [this] { endSheet(2); });
    connect(m_newLine, &QPushButton::clicked, this, [this] { endSheet(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { endSheet(0); });
}

SchTextEditor::SchTextEditor(QWidget* owner) : Sheet(owner) {
    setObjectName("SchTextEditor");
    setWindowTitle("Text");
    auto* layout = new QVBoxLayout(this);
    text = new SchDirectiveText(this);
    text->setMinimumSize(420, 140);
    // The caret position is taken at the moment of the key press and handed on, so the line break
    // can go there once the question is answered.
    text->onReturn = [this] { AskOKorNewLine(text->textCursor().position()); };
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    m_comment = new QRadioButton("Comment");
    m_directive = new QRadioButton("SPICE directive");
    auto* group = new QButtonGroup(this);
    group->addButton(m_comment, 0);
    group->addButton(m_directive, 1);
    row->addWidget(m_comment);
    row->addWidget(m_directive);
    justification = new QComboBox;
    justification->addItems({"Left", "Right", "Center", "Top", "Bottom"});
    vertical = new QCheckBox("Vertical Text");
    fontSize = new QComboBox;
    // The menu index is what the sheet stores in m_font, not the point size, so the entries must
    // stay in the order of FontSizes.
    for (int i = 0; i < NumberFontSizes; ++i) fontSize->addItem(QString::number(FontSizes[i]));
    row->addWidget(justification);
    row->addWidget(vertical);
    row->addWidget(new QLabel("Font size:"));
    row->addWidget(fontSize);
    layout->addLayout(row);
    m_OKbutton = AddOkCancel(this, layout, [this] { OnOK(); }, [this] { OnCancel(); });
    // AddOkCancel made OK the default button. Here Return belongs to the text field, which asks
    // what was meant.
    m_OKbutton->setDefault(false);
    // clicked comes only from the user, so the setChecked in UpdateGUIfromData isn't taken for the
    // first half of a double click.
    for (QRadioButton* b : {m_comment, m_directive})
        connect(b, &QRadioButton::clicked, this, [this] { OnRadioButton(); });

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName("contextMenu");
    m_contextMenu->addAction("Cut", text, &QPlainTextEdit::cut);
    m_contextMenu->addAction("Copy", text, &QPlainTextEdit::copy);
    m_contextMenu->addAction("Paste", text, &QPlainTextEdit::paste);
    QMenu* editors = m_contextMenu->addMenu("Help me edit");
    editors->setObjectName("commandEditors");
    const std::pair<const char*, const char*> items[] = {{"Analysis Command", "Directive.icns"},
                                                         {".lib/.include", "Disk.icns"},
                                                         {".step Command", "Steps.icns"}};
    // The index is cast to SchCommandEditor, so the order of the items must match the order of
    // that enum; a new entry also needs the loop bound raised.
    for (int i = 0; i < 3; i++) {
        QAction* a = editors->addAction(items[i].first, this, [this, i] {
            OpenCommandEditor(SchCommandEditor(i));
        });
        SetMenuItemOffStateImage(a, items[i].second);
    }
    // Checked each time the menu opens, because the owner can set commandEditor only after this
    // constructor has run.
    connect(editors, &QMenu::aboutToShow, this, [this, editors] {
        for (QAction* a : editors->actions()) a->setEnabled(bool(commandEditor));
    });
    text->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as QPlainTextEdit the requested point is in viewport coordinates,
    // hence the mapping through the viewport and not through the widget itself.
    connect(text, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_contextMenu->exec(text->viewport()->mapToGlobal(p)); });
}

// Works on UTF-16 because QTextCursor positions count UTF-16 units; offsets into a UTF-8 string
// would drift after the first non-ASCII character. With a selection, its start decides which line
// is the active one.
void SchTextEditor::ActiveLine() {
    const std::u16string s = text->toPlainText().toStdU16String();
    m_active = FindSheetActiveLine(s, size_t(text->textCursor().selectionStart()));
    m_activeLine = m_origActiveLine = m_active.line;
}

void SchTextEditor::OpenCommandEditor(SchCommandEditor kind) {
    if (!commandEditor) return;
    // Must come before the hook is called: it sets the line that is handed out, the span in
    // m_active to be replaced later, and the original for the comparison.
    ActiveLine();
    commandEditor(this, kind, m_activeLine, m_topHierarchyDir,
                  [this](int code, const std::string& line) {
                      if (code) m_activeLine = line;
                      endActiveLineEditor(code);
                  });
}

// Writes the edited line back over the span found by ActiveLine. That span holds offsets into the
// text as it was then, so the text must not change in between. A zero code or an unchanged line
// leaves text, cursor and undo history alone.
void SchTextEditor::endActiveLineEditor(int returnCode) {
    if (returnCode == 0 || m_activeLine == m_origActiveLine) return;
    const std::u16string s = ReplaceSheetActiveLine(text->toPlainText().toStdU16String(), m_active,
                                                    m_activeLine);
    // setPlainText replaces the whole document and resets the cursor and the undo history, so the
    // cursor is fetched afterwards and set anew.
    text->setPlainText(QString::fromStdU16String(s));
    m_text = QString::fromStdU16String(s).toLatin1().toStdString();
    QTextCursor c = text->textCursor();
    c.setPosition(int(m_active.start));
    // Selects the new line: with a start of 10 and a line of 8 characters the selection runs from
    // 10 to 18.
    c.setPosition(int(m_active.start + m_activeLine.size()), QTextCursor::KeepAnchor);
    text->setTextCursor(c);
}

// A double click on a radio button accepts the sheet: the second click within the system's
// double-click interval calls OnOK. With an interval of 400 ms, clicks at 0 and 300 ms accept,
// while clicks at 0 and 600 ms only select. The two clicks may fall on different buttons.
void SchTextEditor::OnRadioButton() {
    const bool second = m_radioClicked && m_lastTime.isValid() &&
                        m_lastTime.elapsed() <= QApplication::doubleClickInterval();
    m_radioClicked = true;
    m_lastTime.start();
    if (second) OnOK();
}

void SchTextEditor::UpdateGUIfromData() {
    vertical->setChecked(m_justify & 32);
    justification->setCurrentIndex(TextMenuFromJustify(m_justify));
    fontSize->setCurrentIndex(TextFontMenuIndex(m_font));
    (m_isSpiceDirective ? m_directive : m_comment)->setChecked(true);
    QFont font(Q(SchematicFontName));
    font.setPointSize(12);
    text->setFont(font);
    text->setPlainText(QString::fromLatin1(m_text.c_str()));
    text->setFocus();
    // Forgets the last click, so the first click after the sheet is filled again can't complete a
    // double click begun earlier.
    m_radioClicked = false;
}

void SchTextEditor::AskOKorNewLine(int at) {
    m_pendingReturn = at;
    if (!m_theOKorNewLine) m_theOKorNewLine = new SchOKorNewLine(this);
    m_theOKorNewLine->runSheet([this](int code) {
        if (code == 2) {
            OnOK();
        } else if (code == 1) {
            QTextCursor c = text->textCursor();
            // The position is limited to the present length: 12 in a text of 10 characters becomes
            // 10. Setting it also drops any selection, so the line break is inserted and replaces
            // nothing.
            c.setPosition(std::min(m_pendingReturn, int(text->toPlainText().size())));
            c.insertText("\n");
            text->setTextCursor(c);
        }
        m_pendingReturn = -1;
    });
}

void SchTextEditor::OnOK() {
    m_isSpiceDirective = m_directive->isChecked();
    m_justify = TextJustifyFromMenu(justification->currentIndex(), vertical->isChecked());
    m_font = fontSize->currentIndex();
    const QString typed = text->toPlainText();
    // Has to look at the QString before toLatin1, after which a lost character can no longer be
    // told from a typed question mark.
    if (const std::string refusal = NonLatin1Refusal("text", FirstNonLatin1(typed)); !refusal.empty()) {
        ShowSheetMessage(this, refusal, "", "OK");
        return;
    }
    m_text = SheetTrimmed(typed.toLatin1().toStdString());
    // Compares with the sheet's own text object, not with a copy kept at opening. With no object,
    // as for a new text, the result is always 1. The stored kind is any nonzero number for a
    // directive, so it is reduced to a bool first.
    const sText* t = m_editedTextObject;
    const bool same = t && t->text && t->justify == m_justify && t->size == m_font &&
                      (t->kind != 0) == m_isSpiceDirective && m_text == t->text;
    endSheet(same ? 0 : 1);
}

// ---- The net-name sheet ----------------------------------------------------------------------

void NetNameEditorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), SchQColor(kSchBackground));
    const double w = width(), h = height();
    // The drawing is laid out on a grid 112 units wide. The terms in h cancel, so at(x, y) is (x,
    // y) times width/112 with y growing downwards: at width 224, at(14, 28) is (28, 56). s is a
    // quarter of the width and scales the label shapes.
    const double mx = w / 112, my = -w / 112, by = h, s = 28 * mx;
    auto at = [&](double x, double y) { return QPointF(mx * x, h - (my * y + by)); };
    p.setPen(QPen(SchQColor(kSchGraphicFlag), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({at(14, 28), at(70, 28), at(42, 56)}));
    p.drawLine(at(42, 28), at(42, 14));
    p.drawPolyline(QPolygonF({at(14, 98), at(42, 126), at(70, 98)}));
    p.drawLine(at(42, 126), at(42, 84));
    const std::string& name = m_netName;
    // Two fixed symbols are drawn above in every case. A name that is ground or COM, and not a
    // port, needs no third shape, so the painting stops here.
    if (m_ioFlag == 0 && (IsDatumGround(name.c_str()) || strcasecmp(name.c_str(), "COM") == 0))
        return;
    QPointF point;
    if (m_ioFlag == 0) {
        point = at(42, 196);
        const bool global = strncasecmp(name.c_str(), "$G_", 3) == 0;
        const QPointF corner = at(42 - 28, 196);
        // A name beginning with $G_ gets an outlined box, any other plain name a filled one. At
        // width 224 the box starts at (28, 308) and measures 112 by 84.
        p.setBrush(global ? Qt::NoBrush : QBrush(SchQColor(kSchGraphicFlag)));
        p.drawRect(QRectF(corner.x(), corner.y() - 1.5 * s, 2 * s, 1.5 * s));
    } else {
        point = at(m_ioFlag == 1 ? 89 : 14, 182);
        const double X = point.x(), Y = point.y();
        QPolygonF shape;
        // The point is where the label connects. Type 1 has its tip there and its body to the
        // left, type 2 a flat edge there and its tip to the right, and type 3 is pointed at both
        // ends and 3s wide.
        if (m_ioFlag == 1)
            shape << QPointF(X, Y) << QPointF(X - 0.75 * s, Y - 0.75 * s) << QPointF(X - 2.75 * s, Y - 0.75 * s)
                  << QPointF(X - 2.75 * s, Y + 0.75 * s) << QPointF(X - 0.75 * s, Y + 0.75 * s);
        else if (m_ioFlag == 2)
            shape << QPointF(X, Y + 0.75 * s) << QPointF(X, Y - 0.75 * s) << QPointF(X + 2 * s, Y - 0.75 * s)
                  << QPointF(X + 2.75 * s, Y) << QPointF(X + 2 * s, Y + 0.75 * s);
        else
            shape << QPointF(X, Y) << QPointF(X + 0.75 * s, Y + 0.75 * s) << QPointF(X + 2.25 * s, Y + 0.75 * s)
                  << QPointF(X + 3 * s, Y) << QPointF(X + 2.25 * s, Y - 0.75 * s) << QPointF(X + 0.75 * s, Y - 0.75 * s);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(shape);
    }
    p.setPen(SchQColor(kSchUnconnectedPin));
    p.setBrush(Qt::white);
    // The pin square is 12 pixels wide at every size of the view and is painted after the shape,
    // so its white fill covers the outline beneath.
    p.drawRect(QRectF(point.x() - 6, point.y() - 6, 12, 12));
    const double dx = m_ioFlag == 3 ? 42 : m_ioFlag == 2 ? 33.6 : m_ioFlag == 1 ? -42 : 0;
    const QPointF anchor(int(point.x() + dx), int(point.y() - 21));
    // Shows one or two characters in full and shortens longer names to the first one: "A" stays
    // "A", "AB" stays "AB", "OUT" becomes "O...".
    QString shown = name.empty() ? QString() : QString(QChar(name[0]));
    if (name.size() == 2) shown += QChar(name[1]);
    else if (name.size() >= 3) shown += "...";
    QFont font(Q(SchematicFontName));
    // The floor of 1 keeps the size positive in a very narrow view, since setPointSizeF needs a
    // value above zero.
    font.setPointSizeF(std::max(1.0, 1.1 * s));
    p.setFont(font);
    p.setPen(SchQColor(kSchFlagText));
    const double tw = QFontMetricsF(font).horizontalAdvance(shown);
    p.drawText(QPointF(anchor.x() - tw / 2, anchor.y() - 1), shown);
}

NetNameEditor::NetNameEditor(QWidget* owner) : Sheet(owner) {
    setObjectName("NetNameEditor");
    setWindowTitle("Net Name");
    auto* layout = new QHBoxLayout(this);
    m_view = new NetNameEditorView(this);
    layout->addWidget(m_view);
    auto* right = new QVBoxLayout;
    layout->addLayout(right);
    textField = new QLineEdit;
    textField->setMinimumWidth(240);
    right->addWidget(new QLabel("Net name:"));
    right->addWidget(textField);
    m_gnd = new QRadioButton("GND (global node 0)");
    m_com = new QRadioButton("COM");
    auto* group = new QButtonGroup(this);
    // Both buttons must be able to go off when the name is neither GND nor COM, which an exclusive
    // group would not allow.
    group->setExclusive(false);
    group->addButton(m_gnd);
    group->addButton(m_com);
    right->addWidget(m_gnd);
    right->addWidget(m_com);
    portType = new QComboBox;
    portType->addItems({"Not a port", "Input", "Output", "Bi-Direct."});
    right->addWidget(new QLabel("Port type:"));
    right->addWidget(portType);
    right->addStretch();
    m_OKbutton = AddOkCancel(this, right, [this] { OnOK(); }, [this] { OnCancel(); });
    // textEdited reports typing only, not setText. That is why the two radio handlers below call
    // controlTextDidChange themselves after filling the field.
    connect(textField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(m_gnd, &QRadioButton::clicked, this, [this] {
        textField->setText("0");
        portType->setCurrentIndex(0);
        controlTextDidChange();
    });
    connect(m_com, &QRadioButton::clicked, this, [this] {
        textField->setText("COM");
        portType->setCurrentIndex(0);
        controlTextDidChange();
    });
    connect(portType, &QComboBox::activated, this, [this] { controlTextDidChange(); });
}

void NetNameEditor::UpdateGUIfromData() {
    m_alertMsg.clear();
    m_origIoflag = m_ioflag;
    // Kept before the call at the end, which overwrites m_name from the field. From then on m_name
    // follows the typing, and m_origName is the only copy of the name the sheet was opened with.
    m_origName = m_name;
    portType->setCurrentIndex(m_ioflag >= 1 && m_ioflag <= 3 ? m_ioflag : 0);
    textField->setText(QString::fromLatin1(m_name.c_str()));
    textField->setFocus();
    controlTextDidChange();
}

void NetNameEditor::controlTextDidChange() {
    m_name = textField->text().toLatin1().toStdString();
    // GND and COM light up only for a plain label; the same name with a port type chosen leaves
    // both off. Clicking an already lit button also comes through here, which sets it on again.
    const bool plain = portType->currentIndex() == 0;
    m_gnd->setChecked(plain && IsDatumGround(m_name.c_str()));
    m_com->setChecked(plain && strcasecmp(m_name.c_str(), "COM") == 0);
    UpdateView();
}

void NetNameEditor::UpdateView() {
    // Seven characters are enough for the preview, which tests for ground, COM and the $G_ prefix
    // and writes at most the first two characters.
    m_view->m_netName = textField->text().left(7).toLatin1().toStdString();
    const int port = portType->currentIndex();
    m_view->m_ioFlag = port >= 1 && port <= 3 ? port : 0;
    m_view->update();
}

int NetNameEditor::CompletionCode() const {
    // Without an existing flag the label is new and the answer is 1 even if nothing was typed
    // over. Otherwise a change of port type or name counts, and a change of case is enough.
    return !m_flag || m_ioflag != m_origIoflag || m_name != m_origName ? 1 : 0;
}

void NetNameEditor::OnOK() {
    const QString typed = textField->text();
    m_name = SheetTrimmed(typed.toLatin1().toStdString());
    // A name that trims to nothing is handled as Cancel, not as an error.
    if (m_name.empty()) {
        OnCancel();
        return;
    }
    // The name is stored as Latin-1: what it cannot hold is refused, never turned into '?'.
    m_alertMsg = NonLatin1Refusal("net name", FirstNonLatin1(typed));
    if (!m_alertMsg.empty()) {
        m_alertMsg += "\n   Please rename.";
        ShowSheetMessage(this, m_alertMsg, "", "OK");
        return;
    }
    const int port = portType->currentIndex();
    m_ioflag = port >= 1 && port <= 3 ? port : 0;
    // The order matters: the port type is set first because the normalizing depends on it, and the
    // refusal, the bus question and the comparison in CompletionCode then all see the normalized
    // name.
    m_name = NormalizedLabelName(m_name, m_ioflag);
    m_alertMsg = NetNameRefusal(m_name);
    if (!m_alertMsg.empty()) {
        ShowSheetMessage(this, m_alertMsg, "", "OK");
        return;
    }
    if (IsBusName(m_name.c_str()) && strcasecmp(m_name.c_str(), m_origName.c_str()) != 0) {
        m_alertMsg = NetBusQuestion(m_name);
        if (!m_theVerifyWantBUSed) m_theVerifyWantBUSed = new VerifyWantBUSed(this);
        m_theVerifyWantBUSed->m_msg = m_alertMsg;
        m_theVerifyWantBUSed->UpdateGUIfromData();
        m_theVerifyWantBUSed->runSheet([this](int code) {
            // All checks have passed by now, so Yes ends the sheet directly without a second OnOK.
            // No leaves it open with the name still in the field.
            if (code) endSheet(CompletionCode());
        });
        return;
    }
    endSheet(CompletionCode());
}

// ---- The hierarchy sheets --------------------------------------------------------------------

BlockNavigator::BlockNavigator(QWidget* owner) : Sheet(owner) {
    setObjectName("BlockNavigator");
    setWindowTitle("Hierarchical Block");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_symbolField = new QLineEdit;
    m_schematicField = new QLineEdit;
    for (QLineEdit* f : {m_symbolField, m_schematicField}) {
        f->setReadOnly(true);
        f->setMinimumWidth(360);
    }
    m_openSymbol = new QPushButton("Open Symbol");
    m_openSchematic = new QPushButton("Open Schematic");
    auto fileRow = [&](QLineEdit* field, QPushButton* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(field);
        if (button) row->addWidget(button);
        return row;
    };
    form->addRow("Symbol:", fileRow(m_symbolField, m_openSymbol));
    form->addRow("Schematic:", fileRow(m_schematicField, m_openSchematic));
    m_referenceField = new QLineEdit;
    m_paramsField = new QLineEdit;
    m_referenceVisibleButton = new QCheckBox("Visible");
    m_paramsVisibleButton = new QCheckBox("Visible");
    form->addRow("Instance name:", fileRow(m_referenceField, nullptr));
    // The row just added is the last one, and its field item is the QHBoxLayout that fileRow
    // returned; the cast relies on that. The check box is appended to that layout, right of the
    // text field.
    static_cast<QHBoxLayout*>(form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole)->layout())
        ->addWidget(m_referenceVisibleButton);
    form->addRow("Parameters:", fileRow(m_paramsField, nullptr));
    static_cast<QHBoxLayout*>(form->itemAt(form->rowCount() - 1, QFormLayout::FieldRole)->layout())
        ->addWidget(m_paramsVisibleButton);
    layout->addLayout(form);
    m_OKbutton = AddOkCancel(this, layout, [this] { OnOK(); }, [this] { OnCancel(); });
    connect(m_openSymbol, &QPushButton::clicked, this, [this] { Open(m_symbolPath, "ASYdocument"); });
    connect(m_openSchematic, &QPushButton::clicked, this,
            [this] { Open(m_schematicPath, "ASCdocument"); });
}

void BlockNavigator::UpdateGUIfromData() {
    m_paramsOrig = m_params;
    m_referenceOrig = m_reference;
    m_referenceVisibleOrig = m_referenceVisible;
    m_paramsVisibleOrig = m_paramsVisible;
    m_symbolField->setText(Q(m_symbolPath));
    m_schematicField->setText(Q(m_schematicPath));
    m_referenceField->setText(QString::fromLatin1(m_reference.c_str()));
    m_paramsField->setText(QString::fromLatin1(m_params.c_str()));
    m_referenceVisibleButton->setChecked(m_referenceVisible);
    m_paramsVisibleButton->setChecked(m_paramsVisible);
}

void BlockNavigator::OnOK() {
    m_referenceVisible = m_referenceVisibleButton->isChecked();
    m_paramsVisible = m_paramsVisibleButton->isChecked();
    m_reference = SheetTrimmed(m_referenceField->text().toLatin1().toStdString());
    m_params = SheetTrimmed(m_paramsField->text().toLatin1().toStdString());
    // The originals are trimmed as well, so blanks around a stored value don't count as a change
    // when the user touched nothing.
    const bool changed = m_reference != SheetTrimmed(m_referenceOrig) ||
                         m_params != SheetTrimmed(m_paramsOrig) ||
                         m_referenceVisible != m_referenceVisibleOrig ||
                         m_paramsVisible != m_paramsVisibleOrig;
    endSheet(changed ? 1 : 0);
}

void BlockNavigator::Open(const std::string& path, const char* type) {
    // No hook and a failed opening are handled alike: the message appears and the sheet stays up.
    if (!openDocument || !openDocument(path, type)) {
        ShowSheetMessage(this, "Trouble opening file " + path, "", "OK");
        return;
    }
    // Ends with 0, so edits typed into the name or parameter fields are not reported; only OnOK
    // copies them into the sheet's data.
    endSheet(0);
}

InstancePicker::InstancePicker(QWidget* owner) : Sheet(owner) {
    setObjectName("InstancePicker");
    setWindowTitle("Instance");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Which instance?"));
    m_instancePopUp = new QComboBox;
    layout->addWidget(m_instancePopUp);
    AddOkCancel(this, layout,
                [this] {
                    // m_instance is written on OK only. With an empty list the current text is
                    // empty, and the sheet still ends with 1.
                    m_instance = m_instancePopUp->currentText().toLatin1().toStdString();
                    endSheet(1);
                },
                [this] { endSheet(0); });
}

void InstancePicker::UpdateGUIfromData() {
    m_instancePopUp->clear();
    for (const std::string& name : m_instanceList)
        m_instancePopUp->addItem(QString::fromLatin1(name.c_str()));
    // The list is used up by filling the menu, so the caller must supply it again before each
    // call; otherwise the menu comes up empty.
    m_instanceList.clear();
}
