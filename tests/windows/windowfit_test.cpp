// Windows shown whole: a sheet whose title is longer than its contents are wide opens wide
// enough for the title bar to show it, and the file panels' detail columns show their texts.
#include "platform/sheet.h"
#include "platform/windowfit.h"

#include "until.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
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
