/*
 * Builds the rows of a dialog form and keeps, for a row bound to a value, a pair of closures that
 * copy the value in either direction. The row makers create a widget, place it in the form and
 * hand the pair to Bind(); Show() and Read() later run the stored closures. The bound values
 * belong to the caller and must still exist when these two are called.
 */
#include "dialogs/qt/sheetrows.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The text ends at the first zero byte, since only c_str() is passed on.
QString ShowLatin1(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string ReadLatin1(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

const SheetRows::TextCodec SheetRows::kLatin1 = {ShowLatin1, ReadLatin1};

SheetRows::SheetRows(QBoxLayout* into, int fieldWidth, TextCodec codec)
    : m_into(into), m_fieldWidth(fieldWidth), m_codec(codec) {}

SheetRows::SheetRows(QFormLayout* form, int fieldWidth, TextCodec codec)
    : m_form(form), m_fieldWidth(fieldWidth), m_codec(codec) {}

QFormLayout* SheetRows::form() {
    // A form given to the constructor is used as it is. Otherwise it is made once, on first use,
    // so an object without rows adds nothing to the box layout.
    if (!m_form) {
        m_form = new QFormLayout;
        m_into->addLayout(m_form);
    }
    return m_form;
}

// An empty label makes no label widget: the row's widget stands in the field column.
void SheetRows::Add(const char* label, QWidget* widget) {
    form()->addRow(QString::fromUtf8(label), widget);
}

QLineEdit* SheetRows::Field(const char* label, const char* name, std::string* value) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    if (m_fieldWidth > 0) e->setMinimumWidth(m_fieldWidth);
    Add(label, e);
    m_fields.push_back(e);
    if (value) {
        // The closures capture copies of the pointers and of the codec, not this object, and so do
        // not depend on its members.
        const TextCodec codec = m_codec;
        Bind([e, value, codec] { e->setText(codec.show(*value)); },
             [e, value, codec] { *value = codec.read(e->text()); });
    }
    return e;
}

QLabel* SheetRows::Text(const char* label, const char* name) {
    auto* l = new QLabel;
    l->setObjectName(name);
    if (m_fieldWidth > 0) l->setMinimumWidth(m_fieldWidth);
    Add(label, l);
    m_texts.push_back(l);
    return l;
}

namespace {

QCheckBox* Box(const char* text, const char* name) {
    auto* c = new QCheckBox(text);
    c->setObjectName(name);
    return c;
}

}  // namespace

QCheckBox* SheetRows::Check(const char* text, const char* name, bool* value) {
    QCheckBox* c = Box(text, name);
    form()->addRow(c);
    if (value) BindBox(c, value);
    return c;
}

QCheckBox* SheetRows::FieldCheck(const char* text, const char* name, bool* value) {
    QCheckBox* c = Box(text, name);
    Add("", c);
    if (value) BindBox(c, value);
    return c;
}

void SheetRows::BindBox(QCheckBox* box, bool* value) {
    Bind([box, value] { box->setChecked(*value); }, [box, value] { *value = box->isChecked(); });
}

QComboBox* SheetRows::Combo(const char* label, const char* name, const QStringList& items,
                            int* value) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->addItems(items);
    Add(label, c);
    // An index without an item clears the selection, and a later Read() then stores -1.
    if (value) Bind([c, value] { c->setCurrentIndex(*value); }, [c, value] { *value = c->currentIndex(); });
    return c;
}

void SheetRows::Bind(std::function<void()> show, std::function<void()> read) {
    m_show.push_back(std::move(show));
    m_read.push_back(std::move(read));
}

QLabel* SheetRows::LabelOf(QWidget* row, const char* name) const {
    // Before the first row there may be no form yet, which also gives null.
    auto* l = m_form ? qobject_cast<QLabel*>(m_form->labelForField(row)) : nullptr;
    if (l && name) l->setObjectName(name);
    return l;
}

void SheetRows::Show() const {
    // Bindings run in the order they were made, so a later one can rely on rows shown before it.
    for (const auto& show : m_show) show();
}

void SheetRows::Read() const {
    for (const auto& read : m_read) read();
}

void SheetRows::Clear() const {
    // Check boxes, pop-ups and the bound values keep their state; a bound string becomes empty
    // only at the next Read().
    for (QLineEdit* e : m_fields) e->clear();
    for (QLabel* l : m_texts) l->clear();
}

QPushButton* AddNamedButton(QBoxLayout* row, const char* text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
}

OkCancel AddOkCancel(QBoxLayout* row) {
    OkCancel b;
    b.cancel = AddNamedButton(row, "Cancel", "m_CancelButton");
    b.ok = AddNamedButton(row, "OK", "m_OKbutton");
    b.ok->setDefault(true);
    return b;
}
