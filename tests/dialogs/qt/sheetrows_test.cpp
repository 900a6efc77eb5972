// The sheet-row builder: rows bound to a sheet's values show them and read them back through
// the sheet's text codec, and the form goes into its box layout only with the first row.
#include "dialogs_env.h"

#include "dialogs/qt/sheetrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Values {
    std::string name, unit;
    bool visible = false;
    int kind = 0;
};

QString Upper(const std::string& s) { return QString::fromLatin1(s.c_str()).toUpper(); }
std::string Lower(const QString& s) { return s.toLower().toLatin1().toStdString(); }

TEST(SheetRows, BoundRowsShowTheirValuesAndReadThemBack) {
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    Values v;
    SheetRows rows(layout);
    QLineEdit* name = rows.Field("Name:", "name", &v.name);
    QLineEdit* free = rows.Field("Free:", "free");  // not bound: neither shown nor read
    QCheckBox* visible = rows.Check("Visible", "visible", &v.visible);
    QComboBox* kind = rows.Combo("Kind:", "kind", {"a", "b", "c"}, &v.kind);
    v = {"10\xB5", "", true, 2};  // the Latin-1 micro sign, as the component records hold it
    free->setText("typed");
    rows.Show();
    EXPECT_EQ(name->text(), QString::fromUtf8("10µ"));
    EXPECT_EQ(free->text(), "typed");
    EXPECT_TRUE(visible->isChecked());
    EXPECT_EQ(kind->currentIndex(), 2);
    name->setText(QString::fromUtf8("4.7µ"));
    visible->setChecked(false);
    kind->setCurrentIndex(1);
    rows.Read();
    EXPECT_EQ(v.name, "4.7\xB5");
    EXPECT_FALSE(v.visible);
    EXPECT_EQ(v.kind, 1);
    EXPECT_EQ(sheet.findChild<QLineEdit*>("name"), name);
}

TEST(SheetRows, ACodecOfTheSheetReadsAndWritesTheTexts) {
    QFormLayout form;
    std::string text = "ohm";
    SheetRows rows(&form, 0, {Upper, Lower});
    QLineEdit* field = rows.Field("Unit:", "unit", &text);
    rows.Show();
    EXPECT_EQ(field->text(), "OHM");
    field->setText("KOHM");
    rows.Read();
    EXPECT_EQ(text, "kohm");
    EXPECT_EQ(field->minimumWidth(), 0);  // width 0: the field's own
}

TEST(SheetRows, LayoutOfTheRows) {
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    SheetRows rows(layout);
    EXPECT_EQ(layout->count(), 0);  // no rows, no form
    QLineEdit* field = rows.Field("Series Resistance[Ω]:", "rser");
    ASSERT_EQ(layout->count(), 1);
    EXPECT_EQ(layout->itemAt(0)->layout(), rows.form());
    EXPECT_EQ(field->minimumWidth(), 160);
    QLabel* label = rows.LabelOf(field, "rserLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8("Series Resistance[Ω]:"));
    EXPECT_EQ(label->objectName(), "rserLabel");
    // A check box under the fields has no label; one across the form spans both columns.
    QCheckBox* under = rows.FieldCheck("Under", "under");
    QCheckBox* across = rows.Check("Across", "across");
    EXPECT_EQ(rows.LabelOf(under), nullptr);
    int row = -1;
    QFormLayout::ItemRole role;
    rows.form()->getWidgetPosition(under, &row, &role);
    EXPECT_EQ(role, QFormLayout::FieldRole);
    rows.form()->getWidgetPosition(across, &row, &role);
    EXPECT_EQ(role, QFormLayout::SpanningRole);
    // Clear empties the fields and read-only texts, and leaves the labels.
    QLabel* text = rows.Text("Maker:", "maker");
    field->setText("1");
    text->setText("ACME");
    rows.Clear();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_FALSE(label->text().isEmpty());
}

TEST(SheetRows, OkAndCancelEndTheButtonRow) {
    QWidget sheet;
    auto* row = new QHBoxLayout(&sheet);
    AddNamedButton(row, "Browse", "browse");
    const OkCancel b = AddOkCancel(row);
    ASSERT_EQ(row->count(), 3);
    EXPECT_EQ(row->itemAt(1)->widget(), b.cancel);
    EXPECT_EQ(row->itemAt(2)->widget(), b.ok);
    EXPECT_EQ(b.cancel->objectName(), "m_CancelButton");
    EXPECT_EQ(b.ok->objectName(), "m_OKbutton");
    EXPECT_TRUE(b.ok->isDefault());
    EXPECT_FALSE(b.cancel->isDefault());
}

}  // namespace
