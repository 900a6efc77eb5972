/*
 * Lists a waveform window's traces, takes a format and an output file, and hands the selected
 * names to ExportWaveformData. UpdateGUIfromData needs m_rawView and m_rawSimData set first; it
 * fills the file name, the list and the selection. Before OnBrowse and OnOK act, FollowDocument
 * reads the data set from the document again. The pointers are borrowed, and OnCancel or a
 * finished OnOK sets the view and data set to null, which later calls take as the sign to do
 * nothing.
 */
#include "dialogs/qt/exportdialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/dataexport.h"
#include "dialogs/qt/tracedialog.h"
#include "viewer/cursorattach.h"
#include "viewer/addtrace.h"
#include "viewer/rawview.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"

DataExportTool::DataExportTool(QWidget* owner) : PlotSheet(owner, "DataExportTool") {
    setWindowTitle("Export Data as Text");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select the traces to export:"));
    m_collection = new TraceCollectionView;
    m_collection->setMinimumSize(420, 200);
    layout->addWidget(m_collection, 1);
    auto* fmt = new QHBoxLayout;
    m_formatLabel = new QLabel("Format:");
    fmt->addWidget(m_formatLabel);
    m_format = new QComboBox;
    m_format->setObjectName("format");
    m_format->addItems({"Polar: (dB,deg)", "Cartesian: re,im"});
    fmt->addWidget(m_format);
    fmt->addStretch();
    layout->addLayout(fmt);
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel("Output file:"));
    m_fileField = new QLineEdit;
    m_fileField->setObjectName("file");
    file->addWidget(m_fileField, 1);
    AddSheetButton(file, "Browse", [this] { OnBrowse(); });
    layout->addLayout(file);
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    layout->addLayout(row);
    setMinimumSize(sizeHint());
    // A double click on a name accepts the dialog.
    m_collection->m_onOK = [this] { OnOK(); };
}

void DataExportTool::UpdateGUIfromData() {
    if (!m_rawView || !m_rawSimData) {
        endSheet(0);
        return;
    }
    m_fileField->setText(QString::fromLocal8Bit(DefaultExportName(m_rawSimData->m_path).c_str()));
    // The format choice matters only for complex data. For real data it is merely hidden, so OnOK
    // still passes its current index.
    const bool complex = m_rawSimData->IsComplex();
    m_format->setVisible(complex);
    m_formatLabel->setVisible(complex);
    UpdateCollection();
    SetInitialSelections();
}

// Lists the view's expressions first and then variables 1 up to m_nVars - 1. With m_nVars = 4 that
// adds variables 1, 2 and 3; variable 0 is left out. A variable without a display name still takes
// a row, as an empty string.
void DataExportTool::UpdateCollection() {
    std::vector<std::string> names = NonDataFileExpressions(m_rawView);
    for (uint32_t v = 1; m_rawSimData && v < m_rawSimData->m_nVars; v++)
        names.emplace_back(m_rawSimData->m_vars[v].displayName ? m_rawSimData->m_vars[v].displayName : "");
    if (!m_rawSimData || m_rawSimData->m_nVars == 0) names.clear();
    m_collection->SetContent(names);
}

void DataExportTool::SetInitialSelections() {
    const std::vector<std::string> names = m_collection->Content();
    std::vector<bool> on;
    for (const std::string& n : names) on.push_back(IsPlottedInAnyPane(m_rawView, n.c_str()));
    m_collection->SetSelection(on);
}

bool DataExportTool::FollowDocument() {
    // With no document, view or data set nothing is refreshed, and the result only tells whether
    // there is a data set.
    if (!m_document || !m_rawView || !m_rawSimData) return m_rawSimData != nullptr;
    // The set may be another at the same address: the list is always made again.
    m_docSteps = m_document->m_stepinfo;
    m_rawSimData = m_document->m_rawSimData;
    if (!m_rawSimData) {
        OnCancel();
        return false;
    }
    // The names are read before UpdateCollection replaces the list. Positions would not do,
    // because the new set may hold other variables in another order.
    const std::vector<std::string> before = m_collection->SelectedNames();
    UpdateCollection();
    m_collection->SetSelection(KeepSelection(m_collection->Content(), before));
    return true;
}

void DataExportTool::OnBrowse() {
    if (!FollowDocument()) return;
    std::string name = m_fileField->text().trimmed().toLocal8Bit().toStdString();
    if (name.empty() && m_rawSimData) name = DefaultExportName(m_rawSimData->m_path);
    // Only the leading ~ is replaced: with the home directory /home/u, ~/out.txt becomes
    // /home/u/out.txt.
    if (!name.empty() && name[0] == '~') name = QDir::homePath().toLocal8Bit().toStdString() + name.substr(1);
    // The file dialog doesn't ask about overwriting, because OnOK puts that question itself and
    // the user would be asked twice. A cancelled dialog returns an empty name, and the field keeps
    // its text.
    const QString chosen = QFileDialog::getSaveFileName(this, "Specifiy File for ASCII exported waveform data.",
                                                        QString::fromLocal8Bit(name.c_str()), QString(), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) m_fileField->setText(chosen);
}

void DataExportTool::OnOK(bool confirmed) {
    // An answer to the overwrite question that comes after the dialog closed does nothing.
    if (!m_rawView || !m_rawSimData || !isRunning() || !FollowDocument()) return;
    const std::vector<std::string> names = m_collection->Content();
    const std::vector<std::string> selected = m_collection->SelectedNames();
    const ExportCheck check =
        CheckExport(names.size(), selected.size(), m_fileField->text().toLocal8Bit().toStdString(), confirmed);
    switch (check.kind) {
        case ExportCheck::NothingToExport:
            m_rawView = nullptr, m_rawSimData = nullptr;
            endSheet(1);
            return;
        case ExportCheck::Message: DismissibleAlert(check.text); return;
        // The answer comes later through the callback, so this call returns now. Yes calls OnOK
        // again with confirmed set, which repeats the checks and reads the list and file name anew
        // instead of relying on values from before the question.
        case ExportCheck::AskOverwrite:
            if (!m_theVerifyWantBUSed) {
                m_theVerifyWantBUSed = new PlotSheet(this, "VerifyWantBUSed");
                auto* layout = new QVBoxLayout(m_theVerifyWantBUSed);
                auto* text = new QLabel;
                text->setObjectName("question");
                layout->addWidget(text);
                auto* row = new QHBoxLayout;
                row->addStretch();
                AddSheetButton(row, "No", [s = m_theVerifyWantBUSed] { s->endSheet(0); });
                m_theVerifyWantBUSed->m_OKbutton = AddSheetButton(row, "Yes", [s = m_theVerifyWantBUSed] { s->endSheet(1); });
                layout->addLayout(row);
            }
            m_theVerifyWantBUSed->findChild<QLabel*>("question")->setText(QString::fromLatin1(check.text.c_str()));
            m_theVerifyWantBUSed->m_mouseAutoPositioned = false;
            m_theVerifyWantBUSed->runSheet([this](int code) {
                if (code == 1) OnOK(true);
            });
            return;
        case ExportCheck::Export: break;
    }
    // The exported names keep the list's order.
    const bool stepped = m_rawSimData && (m_rawSimData->m_flags & RAW_STEPPED);
    // The step table goes along only for a stepped data set. On an error the sheet stays open with
    // its pointers kept, so the user can change the file name and press OK again.
    const std::string error = ExportWaveformData(m_rawSimData, selected, check.path, m_format->currentIndex(),
                                                 stepped ? m_docSteps : nullptr);
    if (!error.empty()) {
        DismissibleAlert(error);
        return;
    }
    m_rawView = nullptr, m_rawSimData = nullptr;
    endSheet(1);
}

void DataExportTool::OnCancel() {
    m_rawView = nullptr, m_rawSimData = nullptr;
    endSheet(0);
}
