/*
 * Shows a component database as an editable table and moves it between file, table window and
 * clipboard. The records live in m_table; the widget holds only a text copy, so edits, pastes,
 * deletes and sorts go to m_table first and the widget is then filled from it again. The m_loading
 * flag separates such refills from the user's typing. makeWindow must run before the commands that
 * use the selection.
 */
#include "dialogs/qt/dbdocument.h"

#include "platform/alerts.h"
#include "schematic/messages.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

QString L1(const std::string& s) { return QString::fromLatin1(s.c_str()); }

}  // namespace

// On failure the reason goes to error, which may be null when the caller doesn't want it.
bool DbDocument::readFromFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "Cannot read " + path;
        return false;
    }
    // Stream buffer iterators deliver the bytes unaltered, where formatted reading would skip
    // white space. The extra parentheses keep the line from being parsed as a function
    // declaration.
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    if (!m_table.Read(data.data(), data.size(), &why)) {
        if (error) *error = path + " is no component database: " + why;
        return false;
    }
    return true;
}

// Returns an empty string on success, otherwise the message. The empty check comes before fopen
// because opening with "wb" truncates an existing file.
std::string DbDocument::writeToFile(const std::string& path) {
    const std::vector<uint8_t> data = m_table.Write();
    if (data.empty()) return "Nothing to write.";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "Cannot write " + path;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first in the condition so that it runs even after a short write. Its result
    // counts too, as buffered bytes may fail to reach the disk only then.
    return fclose(f) == 0 && ok ? "" : "Cannot write " + path;
}

QWidget* DbDocument::window() const { return m_window; }

void DbDocument::makeWindow() {
    m_window = new QMainWindow;
    m_window->setObjectName(m_type);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->resize(820, 520);
    m_window->setWindowTitle(QString::fromStdString(displayName()));
    m_tableView = new QTableWidget(0, m_table.Columns());
    m_tableView->setObjectName("m_tableView");
    QStringList titles;
    for (int c = 0; c < m_table.Columns(); c++) titles << QString::fromUtf8(m_table.ColumnTitle(c));
    m_tableView->setHorizontalHeaderLabels(titles);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_window->setCentralWidget(m_tableView);
    QObject::connect(m_tableView, &QTableWidget::itemChanged, m_window, [this](QTableWidgetItem* it) {
        // itemChanged also fires for changes made by code, such as Reload or the setText below;
        // without this test they would be handled as user edits.
        if (m_loading) return;
        const size_t rowsBefore = m_table.Rows();
        if (!m_table.SetCell(size_t(it->row()), it->column(), it->text().toLatin1().toStdString()))
            Beep();
        // An edit that changes the number of rows needs a full refill. That replaces the items, so
        // the edited item must not be touched afterwards. Otherwise the cell is rewritten with
        // what the table holds, which replaces the typed text if it was refused or stored in
        // another form.
        if (m_table.Rows() != rowsBefore) Reload();
        else {
            m_loading = true;
            it->setText(L1(m_table.Cell(size_t(it->row()), it->column())));
            m_loading = false;
        }
        m_window->setWindowModified(m_table.modified());
    });
    QObject::connect(m_tableView->horizontalHeader(), &QHeaderView::sectionClicked, m_window, [this](int c) {
        m_table.ClickColumn(c);
        Reload();
    });
    QMenu* edit = m_window->menuBar()->addMenu("&Edit");
    edit->addAction("Cut", QKeySequence::Cut, m_window, [this] { OnCut(); });
    edit->addAction("Copy", QKeySequence::Copy, m_window, [this] { OnCopy(); });
    edit->addAction("Paste", QKeySequence::Paste, m_window, [this] { OnPaste(); });
    edit->addAction("Delete", QKeySequence::Delete, m_window, [this] { OnDelete(); });
    edit->addSeparator();
    edit->addAction("Sort and Remove Duplicates", m_window, [this] { SortAndUniqueAction(); });
    QMenu* file = m_window->menuBar()->addMenu("&File");
    file->addAction("Save", QKeySequence::Save, m_window, [this] { saveDocument(); });
    file->addAction("Print...", QKeySequence::Print, m_window, [this] { OnPrint(); });
    file->addAction("Close", QKeySequence::Close, m_window, [this] { tryClose(); });
    Reload();
}

std::string DbDocument::PrintToPdf(const std::string& path) {
    if (!m_tableView) return "There is no table to print.";
    QPdfWriter writer(QString::fromLocal8Bit(path.c_str()));
    // At 72 dots per inch a pixel equals a point, so the page rectangle and the 36-point margins
    // share one unit.
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return "Could not write " + path + ".";
    // The table's scroll view as it shows, fitted into the page.
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    const QSize size = m_tableView->size();
    // The smaller ratio keeps the proportions and fits both directions. On a printable area of 523
    // by 770, a table of 820 by 500 gives 0.64 and 1.54, so 0.64 is used. The lower bound of 1
    // prevents division by zero.
    const double scale = std::min(double(page.width()) / std::max(size.width(), 1),
                                  double(page.height()) / std::max(size.height(), 1));
    painter.scale(scale, scale);
    m_tableView->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return "";
}

void DbDocument::OnPrint() {
    std::string suggested = m_path.empty() ? std::string("Untitled") : m_path;
    // Drops the extension only if the dot is in the last path component: "/lib/parts.dat" becomes
    // "/lib/parts", while "/lib.d/parts" stays whole.
    const size_t dot = suggested.rfind('.');
    if (dot != std::string::npos && suggested.find('/', dot) == std::string::npos)
        suggested.erase(dot);
    const QString path = QFileDialog::getSaveFileName(
        m_window, "Print to PDF", QString::fromLocal8Bit((suggested + ".pdf").c_str()), "PDF (*.pdf)");
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    const std::string error = PrintToPdf(path.toLocal8Bit().toStdString());
    if (!error.empty()) vMessageBox("%s", error.c_str());
}

// Rebuilds every cell from m_table; setItem deletes the item it replaces, so no item pointer may
// be kept across this call.
void DbDocument::Reload() {
    if (!m_tableView) return;
    m_loading = true;
    m_tableView->setRowCount(int(m_table.Rows()));
    for (size_t r = 0; r < m_table.Rows(); r++)
        for (int c = 0; c < m_table.Columns(); c++)
            m_tableView->setItem(int(r), c, new QTableWidgetItem(L1(m_table.Cell(r, c))));
    m_loading = false;
}

std::set<size_t> DbDocument::SelectedRows() const {
    std::set<size_t> rows;
    for (const QModelIndex& i : m_tableView->selectionModel()->selectedRows()) rows.insert(size_t(i.row()));
    return rows;
}

void DbDocument::OnDelete() {
    const std::set<size_t> rows = SelectedRows();
    // A single selected row at or beyond Count() is ignored: with a count of 5, selecting just row
    // 5 deletes nothing.
    if (rows.empty() || (rows.size() == 1 && *rows.begin() >= m_table.Count())) return;
    // The row numbers are already copied, and a selection left in place would point at different
    // records after the rows move up.
    m_tableView->clearSelection();
    m_table.Delete(rows);
    Reload();
}

void DbDocument::OnCopy() {
    QApplication::clipboard()->setText(L1(m_table.Copy(SelectedRows())));
}

void DbDocument::OnCut() {
    // The copy has to come first, since deleting clears the selection it reads.
    OnCopy();
    OnDelete();
}

void DbDocument::OnPaste() {
    const std::string text = QApplication::clipboard()->text().toLatin1().toStdString();
    // Paste runs only on text that passed the check; a refusal by either one beeps and leaves the
    // widget as it is.
    if (!m_table.IsValidPaste(text) || !m_table.Paste(text, SelectedRows())) {
        Beep();
        return;
    }
    Reload();
}

void DbDocument::SortAndUniqueAction() {
    const std::string message = m_table.SortAndUnique();
    // Refilled before the message appears, so the table behind the box already shows the result.
    Reload();
    if (message.empty()) return;
    // With alerts hooked the text is handed over instead of opening a modal box, which would wait
    // for an answer.
    if (AlertsHooked()) NoteAlert(message);
    else QMessageBox::information(m_window, "Corvena", L1(message));
}
