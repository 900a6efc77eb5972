/*
 * Offers a data set's variable names in a filtered grid and collects the expressions to plot. A
 * press that selects a name reaches AddTrace through m_clicked and extends the expression line; a
 * double click or Return leads to OnOK, which checks the line and either marks the error or stores
 * the results and ends the sheet. The list is emptied when the sheet ends, so UpdateGUIfromData
 * has to run before each showing to fill it again. The free UpdateCollection does the filtering
 * for any dialog that has such a list.
 */
#include "dialogs/qt/tracedialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QPushButton>

#include <algorithm>

#include "viewer/addtrace.h"
#include "waveform/rawdataset.h"

TraceCollectionView::TraceCollectionView(QWidget* parent) : QListWidget(parent) {
    setObjectName("TraceCollectionView");
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setTextElideMode(Qt::ElideNone);
    setSelectionMode(QAbstractItemView::MultiSelection);
    // In MultiSelection mode a press toggles the item. Only the press that selects it is reported;
    // the one that deselects it takes nothing back out of the expression line.
    connect(this, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) {
        if (item && item->isSelected() && m_clicked) m_clicked(item->text().toLatin1().toStdString());
    });
}

// All names are measured before any cell gets its size, because the grid is uniform and follows
// the widest one. With a widest name of 80, a height of 16 and a style margin of 2, the cell is 80
// + 10 + 4 + 6 = 100 by 16 + 5 = 21. Clearing the list also drops the selection.
void TraceCollectionView::SetContent(const std::vector<std::string>& names) {
    clear();
    QFont font = this->font();
    font.setPointSize(13);
    const QFontMetrics fm(font);
    int w = 50, h = 13;
    for (const std::string& n : names) {
        const QString text = QString::fromLatin1(n.c_str());
        w = std::max(w, fm.horizontalAdvance(text));
        h = std::max(h, fm.height());
        auto* item = new QListWidgetItem(text, this);
        item->setFont(font);
    }
    // The item's own padding comes on top of the margin of 10 by 5.
    const QSize cell(w + 10 + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 6, h + 5);
    for (int i = 0; i < count(); i++) item(i)->setSizeHint(cell);
    setGridSize(cell);
}

std::vector<std::string> TraceCollectionView::Content() const {
    std::vector<std::string> out;
    for (int i = 0; i < count(); i++) out.push_back(item(i)->text().toLatin1().toStdString());
    return out;
}

std::vector<std::string> TraceCollectionView::SelectedNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < count(); i++)
        if (item(i)->isSelected()) out.push_back(item(i)->text().toLatin1().toStdString());
    return out;
}

// Entries pair with rows by position, and the shorter of the two ends the loop. Selecting from
// code raises no itemPressed, so m_clicked is not called.
void TraceCollectionView::SetSelection(const std::vector<bool>& selected) {
    for (int i = 0; i < count() && size_t(i) < selected.size(); i++) item(i)->setSelected(selected[size_t(i)]);
}

void TraceCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The hit test and the base handler come before m_onOK, because accepting the add-trace dialog
    // clears the list and deletes its items. The first press of the double click has already gone
    // through itemPressed, so a name it selected is in the expression line by now.
    const bool onItem = itemAt(event->position().toPoint()) != nullptr;
    QListWidget::mouseDoubleClickEvent(event);
    if (onItem && m_onOK) m_onOK();
}

void UpdateCollection(TraceCollectionView* list, CRawSimDataSet* data, const QLineEdit* filter,
                      const QCheckBox* asterisksMatch, uint32_t first, bool keepSelection) {
    if (!data || !data->m_nVars) {
        list->SetContent({});
        return;
    }
    // Read before SetContent, which deletes the items that carry the selection.
    const std::vector<std::string> before = keepSelection ? list->SelectedNames() : std::vector<std::string>();
    const std::vector<std::string> names =
        TraceListNames(data, filter->text().toLatin1().constData(), asterisksMatch->isChecked(), first);
    list->SetContent(names);
    if (keepSelection) list->SetSelection(KeepSelection(names, before));
}

AddTrace::AddTrace(QWidget* owner) : PlotSheet(owner, "AddTrace") {
    setWindowTitle("Add Traces to Plot");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Only list traces matching"));
    m_filter = new QLineEdit;
    m_filter->setObjectName("filter");
    m_filter->setClearButtonEnabled(true);
    top->addWidget(m_filter, 1);
    m_asterisksMatch = new QCheckBox("* and ? are wildcards");
    m_asterisksMatch->setObjectName("asterisksMatch");
    m_asterisksMatch->setChecked(true);
    top->addWidget(m_asterisksMatch);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Available data:"));
    m_collection = new TraceCollectionView;
    m_collection->setMinimumSize(480, 220);
    layout->addWidget(m_collection, 1);
    m_errorText = new QLabel;
    m_errorText->setObjectName("errorText");
    m_errorText->setStyleSheet("color: #b00000");
    m_errorText->setWordWrap(true);
    layout->addWidget(m_errorText);
    auto* exprRow = new QHBoxLayout;
    exprRow->addWidget(new QLabel("Expression(s) to add:"));
    m_expressions = new QLineEdit;
    m_expressions->setObjectName("expressions");
    exprRow->addWidget(m_expressions, 1);
    layout->addLayout(exprRow);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cancelButton = AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    layout->addLayout(row);
    setMinimumSize(sizeHint());

    m_collection->m_clicked = [this](const std::string& name) { ClickedTrace(name); };
    m_collection->m_onOK = [this] { OnOK(); };
    connect(m_filter, &QLineEdit::textChanged, this, [this] { UpdateCollection(); });
    connect(m_asterisksMatch, &QCheckBox::toggled, this, [this] { UpdateCollection(); });
    connect(m_expressions, &QLineEdit::returnPressed, this, [this] { OnOK(); });
}

// The filter text and the wildcard box keep their state from the last showing; the results, the
// error and the expressions start empty.
void AddTrace::UpdateGUIfromData() {
    m_collection->clearSelection();
    DestroyData();
    m_errorText->setText("");
    m_expressions->setText("");
    m_expressions->setPlaceholderText(" Enter the expression(s) you wish to plot here.");
    UpdateCollection();
    m_expressions->setFocus();
}

// The leading :: picks the free function; without it the name would resolve to this member. The
// selection is not kept, but names already added stay in the expression line.
void AddTrace::UpdateCollection() { ::UpdateCollection(m_collection, m_rawSimData, m_filter, m_asterisksMatch, 0, false); }

void AddTrace::ClickedTrace(const std::string& name) {
    m_expressions->setText(QString::fromLatin1(
        AppendClickedName(m_expressions->text().toLatin1().toStdString(), name.c_str()).c_str()));
    // The click moved the focus to the list; giving it back with the cursor at the end lets the
    // user type on after the name.
    m_expressions->setFocus();
    m_expressions->setCursorPosition(int(m_expressions->text().size()));
}

void AddTrace::OnOK() {
    // Return in the expression line also presses the default button: one answer only.
    if (!isRunning()) return;
    const std::string field = m_expressions->text().toLatin1().toStdString();
    const TraceExpressions r = CheckTraceExpressions(m_rawSimData, field.c_str());
    // Status 0 leaves the sheet open without a message, a negative one shows the error, and a
    // positive one accepts.
    if (r.status == 0) return;
    if (r.status < 0) {
        m_errorText->setText(QString::fromLatin1(r.error.c_str()));
        // The offsets count in the field without its leading blanks.
        size_t lead = 0;
        while (lead < field.size() && (field[lead] == ' ' || field[lead] == '\t')) lead++;
        m_expressions->setFocus();
        // With two leading blanks and a selectFrom of 1, the marking starts at position 3 of the
        // field.
        m_expressions->setSelection(int(lead + r.selectFrom), int(r.selectLength));
        return;
    }
    m_results = r.expressions;
    m_N = int(m_results.size());
    m_collection->SetContent({});
    endSheet(1);
}

// m_results needs no clearing here: UpdateGUIfromData emptied it, and OnOK fills it only when it
// accepts.
void AddTrace::OnCancel() {
    m_collection->SetContent({});
    endSheet(0);
}

void AddTrace::DestroyData() {
    m_results.clear();
    m_N = 0;
}
