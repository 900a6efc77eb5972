/*
 * Lets the user pick runs of a stepped simulation in a table that mirrors a StepSelection.
 * UpdateGUIfromData must come first: it remembers the step table in use and fills the rows. From
 * then on the highlighted rows are the user's choice, and they are read back into the
 * StepSelection before a sort or an accept. The column click, Select All and OK first check that
 * the step table is still the remembered one.
 */
#include "dialogs/qt/stepseldialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "waveform/stepinfo.h"

SelectSteps::SelectSteps(QWidget* owner) : PlotSheet(owner, "SelectSteps") {
    setWindowTitle("Select Steps");
    auto* layout = new QVBoxLayout(this);
    m_tableView = new QTableWidget;
    m_tableView->setObjectName("steps");
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->setVisible(false);
    m_tableView->setMinimumSize(360, 240);
    layout->addWidget(m_tableView, 1);
    m_applyAll = new QCheckBox("Apply to all panes");
    m_applyAll->setObjectName("applyAll");
    layout->addWidget(m_applyAll);
    auto* row = new QHBoxLayout;
    AddSheetButton(row, "Select All", [this] { OnSelectAll(); });
    row->addStretch();
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    layout->addLayout(row);
    setMinimumSize(sizeHint());
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ClickColumn(c); });
    connect(m_tableView, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_selection.Rows()) OnOK();
    });
}

// Compares only the pointers, so the old step table is not read even if it is gone. Callers must
// return at once on true, since the sheet has then ended with code 0.
bool SelectSteps::EndIfStale() {
    if (!m_info || *m_info == m_infoOrig) return false;
    endSheet(0);
    return true;
}

void SelectSteps::UpdateGUIfromData() {
    m_applyAll->setVisible(m_allPanes >= 0);
    m_applyAll->setChecked(m_allPanes > 0);
    m_infoOrig = m_info ? *m_info : nullptr;
    m_selection.Show(m_infoOrig, m_flag, m_Nflag);
    Fill();
}

// Rebuilds all cells, which loses the highlighting, so it is set again from m_selected. Column 0
// is the run and the parameters follow: two titles make three columns.
void SelectSteps::Fill() {
    const int rows = m_selection.Rows();
    const std::vector<std::string> titles = m_selection.ColumnTitles();
    m_tableView->clear();
    m_tableView->setColumnCount(int(titles.size()) + 1);
    m_tableView->setRowCount(rows);
    QStringList headers{"Run"};
    for (const std::string& t : titles) headers << QString::fromLatin1(t.c_str());
    m_tableView->setHorizontalHeaderLabels(headers);
    m_tableView->clearSelection();
    for (int r = 0; r < rows; r++)
        for (int c = 0; c <= int(titles.size()); c++)
            m_tableView->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(m_selection.Cell(r, c).c_str())));
    for (int r = 0; r < rows; r++)
        if (size_t(r) < m_selection.m_selected.size() && m_selection.m_selected[size_t(r)])
            for (int c = 0; c < m_tableView->columnCount(); c++) m_tableView->item(r, c)->setSelected(true);
}

void SelectSteps::SelectionFromTable() {
    m_selection.m_selected.assign(size_t(m_selection.Rows()), false);
    // Whole rows are selected, so the cell in column 0 speaks for its row.
    for (int r = 0; r < m_selection.Rows(); r++)
        if (m_tableView->item(r, 0) && m_tableView->item(r, 0)->isSelected()) m_selection.m_selected[size_t(r)] = true;
}

void SelectSteps::ClickColumn(int column) {
    if (EndIfStale()) return;
    // The highlighting must be saved before the sort; Fill would otherwise bring back an older
    // selection.
    SelectionFromTable();
    m_selection.ClickColumn(column);
    Fill();
}

void SelectSteps::OnSelectAll() {
    if (EndIfStale()) return;
    m_tableView->selectAll();
}

void SelectSteps::OnOK() {
    if (EndIfStale()) return;
    // isHidden tells whether the box itself was hidden, whatever the state of its parent. A hidden
    // box leaves m_allPanes at -1.
    if (!m_applyAll->isHidden()) m_allPanes = m_applyAll->isChecked() ? 1 : 0;
    SelectionFromTable();
    if (m_flag) {
        const std::string msg = m_selection.Confirm(m_flag, m_Nflag);
        // A message from the check keeps the sheet open for another choice. With no flags given,
        // the check is skipped and the sheet just ends with 1.
        if (!msg.empty()) {
            DismissibleAlert(msg);
            return;
        }
    }
    endSheet(1);
}
