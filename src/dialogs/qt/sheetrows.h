// The rows of a sheet, built in order into a form: a label and a text field, a label and a
// read-only text, a label and a pop-up, or a check box, each with its object name. A row may be
// bound to a value of the sheet's data: Show() puts every bound value into its row and Read()
// takes them all back, so that a sheet names each of its values once.
#pragma once

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class SheetRows {
public:
    // How a bound text is shown in its field and read back (Latin-1 unless given).
    struct TextCodec {
        QString (*show)(const std::string&);
        std::string (*read)(const QString&);
    };
    static const TextCodec kLatin1;

    // The rows go into a form that is added to the box layout when the first row is made.
    // Text fields and read-only texts are at least fieldWidth pixels wide (0: their own width).
    explicit SheetRows(QBoxLayout* into, int fieldWidth = 160, TextCodec codec = kLatin1);
    // The rows go into the given form.
    explicit SheetRows(QFormLayout* form, int fieldWidth = 160, TextCodec codec = kLatin1);
    SheetRows(const SheetRows&) = delete;
    SheetRows& operator=(const SheetRows&) = delete;

    QLineEdit* Field(const char* label, const char* name, std::string* value = nullptr);
    QLabel* Text(const char* label, const char* name);
    // A check box across both columns.
    QCheckBox* Check(const char* text, const char* name, bool* value = nullptr);
    // A check box under the fields, with no label of its own.
    QCheckBox* FieldCheck(const char* text, const char* name, bool* value = nullptr);
    // A pop-up of the items; its value is the index of the chosen one.
    QComboBox* Combo(const char* label, const char* name, const QStringList& items,
                     int* value = nullptr);
    // Binds a value that a row shows and reads back in its own way.
    void Bind(std::function<void()> show, std::function<void()> read);
    // The label of a row, given an object name (null when the row has none).
    QLabel* LabelOf(QWidget* row, const char* name = nullptr) const;

    // The bound values into their rows, and back.
    void Show() const;
    void Read() const;
    // Empties every text field and read-only text of these rows.
    void Clear() const;

    QFormLayout* form();

private:
    void Add(const char* label, QWidget* widget);
    void BindBox(QCheckBox* box, bool* value);
    QBoxLayout* m_into = nullptr;
    QFormLayout* m_form = nullptr;
    int m_fieldWidth;
    TextCodec m_codec;
    std::vector<QLineEdit*> m_fields;
    std::vector<QLabel*> m_texts;
    std::vector<std::function<void()>> m_show, m_read;
};

// A push button with its object name, added to the row.
QPushButton* AddNamedButton(QBoxLayout* row, const char* text, const char* name);

// Cancel and OK ("m_CancelButton", "m_OKbutton") at the end of a button row, OK the default
// button.
struct OkCancel {
    QPushButton *cancel, *ok;
};
OkCancel AddOkCancel(QBoxLayout* row);
