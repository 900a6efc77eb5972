// Windows shown whole: a sheet whose title is longer than its contents are wide opens wide
// enough for the title bar to show it, and the file panels' detail columns show their texts.
#include "platform/sheet.h"
#include "platform/windowfit.h"

#include "until.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A sheet of one short label under a long title, and one whose width is capped below it.
TEST(WindowsShownWhole, ASheetIsAsWideAsItsTitle) {
    FitWindowsAsTheyShow();
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    for (const int cap : {QWIDGETSIZE_MAX, 200}) {
        Sheet sheet(&owner);
        sheet.setWindowTitle("Edit Voltage Source V1");
        (new QVBoxLayout(&sheet))->addWidget(new QLabel("DC value[V]"));
        sheet.setMaximumWidth(cap);
        ASSERT_LT(sheet.sizeHint().width(), TitleBarWidth(&sheet)) << "the sheet is not narrow";
        sheet.runSheet(nullptr);
        ASSERT_TRUE(windowtest::ServeUntil([&] { return sheet.isVisible(); }, 5000));
        EXPECT_EQ(sheet.width(), std::min(cap, TitleBarWidth(&sheet))) << cap;
        sheet.endSheet(0);
    }
}

// A window titled after it showed (as a cursor readout is titled by its data file), and a
// sheet shown again with a longer title, widen for the title bar too.
TEST(WindowsShownWhole, AWindowWidensForATitleGivenLater) {
    FitWindowsAsTheyShow();
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    QWidget readout(&owner, Qt::Tool);
    (new QVBoxLayout(&readout))->addWidget(new QLabel("1.5ms"));
    readout.show();
    ASSERT_TRUE(windowtest::ServeUntil([&] { return readout.isVisible(); }, 5000));
    readout.setWindowTitle("a-rather-long-name-of-a-run.raw");
    ASSERT_LT(readout.sizeHint().width(), TitleBarWidth(&readout)) << "the window is not narrow";
    EXPECT_GE(readout.width(), TitleBarWidth(&readout));

    Sheet sheet(&owner);
    (new QVBoxLayout(&sheet))->addWidget(new QLabel("DC value[V]"));
    for (const char* title : {"Edit Voltage Source V1", "Edit Voltage Source Vsupply_of_the_output_stage"}) {
        sheet.setWindowTitle(title);
        sheet.runSheet(nullptr);
        ASSERT_TRUE(windowtest::ServeUntil([&] { return sheet.isVisible(); }, 5000));
        EXPECT_GE(sheet.width(), TitleBarWidth(&sheet)) << title;
        sheet.endSheet(0);
    }
}

// A sheet of fields, labels and buttons keeps the size its contents ask for (at least its
// title's width), so the window manager offers it no maximise button; a row shown later
// still fits. A sheet with a text area may be resized.
TEST(WindowsShownWhole, ASheetOfFieldsKeepsItsSize) {
    FitWindowsAsTheyShow();
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    Sheet small(&owner);
    small.setWindowTitle("Edit Voltage Source V1");
    auto* rows = new QVBoxLayout(&small);
    rows->addWidget(new QLabel("DC value[V]"));
    rows->addWidget(new QLineEdit("5"));
    auto* later = new QLabel("Series Resistance[\u03a9]: a row shown only for some parts, and long");
    later->hide();
    rows->addWidget(later);
    small.runSheet(nullptr);
    ASSERT_TRUE(windowtest::ServeUntil([&] { return small.isVisible(); }, 5000));
    EXPECT_EQ(small.minimumSize(), small.maximumSize());
    EXPECT_EQ(small.width(), TitleBarWidth(&small));
    later->show();
    ASSERT_TRUE(windowtest::ServeUntil([&] { return small.width() >= later->sizeHint().width(); }, 5000));
    EXPECT_EQ(small.minimumSize(), small.maximumSize());
    small.endSheet(0);

    Sheet text(&owner);
    text.setWindowTitle("Text");
    (new QVBoxLayout(&text))->addWidget(new QPlainTextEdit);
    text.runSheet(nullptr);
    ASSERT_TRUE(windowtest::ServeUntil([&] { return text.isVisible(); }, 5000));
    EXPECT_NE(text.minimumSize(), text.maximumSize());
    text.endSheet(0);
}

// A file panel on a deep folder is wide enough for its "Look in" box to show the whole path.
TEST(WindowsShownWhole, TheFilePanelShowsItsWholeFolder) {
    FitWindowsAsTheyShow();
    char pattern[] = "/tmp/corvena-fitXXXXXX";
    const fs::path top = mkdtemp(pattern);
    const fs::path dir = top / "Documents" / "Corvena" / "examples";
    fs::create_directories(dir);
    QFileDialog panel(nullptr, "Open", QString::fromStdString(dir.string()));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.resize(300, 400);
    panel.show();
    auto* lookIn = panel.findChild<QComboBox*>("lookInCombo");
    ASSERT_TRUE(lookIn);
    QApplication::processEvents();
    const int text = lookIn->fontMetrics().horizontalAdvance(lookIn->currentText());
    ASSERT_TRUE(lookIn->currentText().endsWith("examples")) << lookIn->currentText().toStdString();
    EXPECT_GT(lookIn->width(), text) << lookIn->currentText().toStdString();
    // Another folder, deeper still, once entered.
    const fs::path deeper = dir / "filters";
    fs::create_directories(deeper);
    auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText(QString::fromStdString(deeper.string()));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(windowtest::ServeUntil([&] {
        return lookIn->currentText().contains("filters") &&
               lookIn->width() > lookIn->fontMetrics().horizontalAdvance(lookIn->currentText());
    }, 5000)) << lookIn->width() << " " << panel.width() << " " << lookIn->fontMetrics().horizontalAdvance(lookIn->currentText()) << " " << lookIn->currentText().toStdString();
    panel.close();
    fs::remove_all(top);
}

// The Open panel in the detail view of a folder with a file: the size, type and date of each
// entry fit their columns.
TEST(WindowsShownWhole, TheFilePanelsColumnsShowTheirTexts) {
    FitWindowsAsTheyShow();
    char pattern[] = "/tmp/corvena-fitXXXXXX";
    const fs::path dir = mkdtemp(pattern);
    std::ofstream(dir / "divider.cir") << std::string(335, 'x');
    std::ofstream(dir / "notes.txt") << "plain";
    QFileDialog panel(nullptr, "Open", QString::fromStdString(dir.string()));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setViewMode(QFileDialog::Detail);
    panel.resize(560, 400);
    panel.show();
    auto* view = panel.findChild<QTreeView*>("treeView");
    ASSERT_TRUE(view);
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    ASSERT_TRUE(windowtest::ServeUntil([&] { return model->rowCount(root) == 2; }, 10000));
    QApplication::processEvents();
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < 2; row++)
        for (int column = 1; column < model->columnCount(root); column++) {
            const QString text = model->index(row, column, root).data().toString();
            EXPECT_GE(view->columnWidth(column), metrics.horizontalAdvance(text))
                << text.toStdString() << " in column " << column;
        }
    panel.close();
    fs::remove_all(dir);
}

}  // namespace
