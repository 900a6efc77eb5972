#include "app/windows/sheets.h"

#include "documents/doctypes.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/document.h"
#include "settings/folders.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

std::string m_newDocType;

namespace {

QPushButton* AddButton(QBoxLayout* row, const char* title, std::function<void()> action) {
    auto* b = new QPushButton(title);
    QObject::connect(b, &QPushButton::clicked, b, std::move(action));
    row->addWidget(b);
    return b;
}

// A question with a text and buttons that each end the sheet with a code.
void BuildQuestion(Sheet* sheet, const QString& text,
                   std::initializer_list<std::pair<const char*, int>> buttons) {
    auto* layout = new QVBoxLayout(sheet);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (auto [title, code] : buttons) {
        int c = code;
        QPushButton* b = AddButton(row, title, [sheet, c] { sheet->endSheet(c); });
        if (c == 1) b->setDefault(true);
    }
    layout->addLayout(row);
}

}  // namespace

// ---- DismissibleAlert -----------------------------------------------------------------------

DismissibleAlert::DismissibleAlert(QWidget* owner) : KeyDismissedSheet(owner) {
    setObjectName("DismissibleAlert");
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(m_text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_button = AddButton(row, "OK", [this] { OnOK(); });
    layout->addLayout(row);
}

void DismissibleAlert::UpdateGUIfromData() {
    m_button->setFocus();
    m_text->setText(QString::fromLatin1(m_msg ? m_msg : ""));
}

// ---- WarnMissingModel -----------------------------------------------------------------------

WarnMissingModel::WarnMissingModel(QWidget* owner) : Sheet(owner) {
    setObjectName("WarnMissingModel");
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cancel = AddButton(row, "Cancel", [this] { OnCancel(); });
    m_ok = AddButton(row, "OK", [this] { OnOK(); });
    m_ok->setDefault(true);
    layout->addLayout(row);
}

void WarnMissingModel::UpdateGUIfromData() {
    if (m_model.m_len) {
        char text[1400];
        snprintf(text, sizeof text,
                 "Missing model definition for %s\n\nPress OK to continue the simulation with the "
                 "default model or Cancel to quit now.",
                 m_model.str());
        m_model.Set(text);
        m_text->setText(QString::fromLatin1(m_model.str()));
    } else {
        m_text->setText(QString::fromLatin1(m_message.str()));
    }
}

void WarnMissingModel::showEvent(QShowEvent* e) {
    Sheet::showEvent(e);
    // OK answers Return every time: a window keeps the button that last had the focus (a
    // click on Cancel the last time), and a focused button takes Return from the default.
    m_ok->setDefault(true);
    m_ok->setFocus(Qt::OtherFocusReason);
    AutoPositionMouse();
}

void WarnMissingModel::AutoPositionMouse() {
    if (m_mouseAutoPositioned) return;
    m_mouseAutoPositioned = true;
    QPoint centre = m_cancel->mapToGlobal(m_cancel->rect().center());
    QCursor::setPos(centre);
}

void WarnMissingModel::OnOK() {
    m_model.Set("");
    m_message.Set("");
    endSheet(1);
}

void WarnMissingModel::OnCancel() {
    m_model.Set("");
    m_message.Set("");
    endSheet(0);
}

WarnUsingTempVar::WarnUsingTempVar(QWidget* owner) : Sheet(owner) {
    setObjectName("WarnUsingTempVar");
    BuildQuestion(this,
                  "This netlist uses the variable \"temp\" in an expression.\n\nPress OK to "
                  "continue the simulation or Cancel to quit now.",
                  {{"Cancel", 0}, {"OK", 1}});
}

OKorNewLine::OKorNewLine(QWidget* owner, const QString& text) : Sheet(owner) {
    BuildQuestion(this, text, {{"Cancel", 0}, {"New Line", 1}, {"OK", 2}});
}

ConfirmEditsSheet::ConfirmEditsSheet(QWidget* owner, const QString& text) : Sheet(owner) {
    BuildQuestion(this, text, {{"Cancel", 0}, {"OK", 1}});
}

// ---- SelectRecentFile -----------------------------------------------------------------------

SelectRecentFile::SelectRecentFile(QWidget* owner) : Sheet(owner) {
    setObjectName("SelectRecentFile");
    setWindowTitle("Recent Files");
    auto* layout = new QVBoxLayout(this);
    m_tableView = new QListWidget;
    m_tableView->setMinimumWidth(520);
    layout->addWidget(m_tableView);
    QObject::connect(m_tableView, &QListWidget::itemDoubleClicked, this, [this] {
        int row = m_tableView->currentRow();
        if (row >= 0 && row < m_tableView->count()) OnOK();
    });
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddButton(row, "Cancel", [this] { endSheet(0); });
    AddButton(row, "Open", [this] { OnOK(); })->setDefault(true);
    layout->addLayout(row);
}

void SelectRecentFile::UpdateGUIfromData() {
    m_tableView->clear();
    for (const std::string& p : DocumentController::shared().recentDocuments())
        m_tableView->addItem(QString::fromLocal8Bit(p.c_str()));
}

void SelectRecentFile::OnOK() {
    int row = m_tableView->currentRow();
    bool inList = row >= 0 && row < m_tableView->count() && m_tableView->currentItem() &&
                  m_tableView->currentItem()->isSelected();
    endSheet(inList ? row + 1 : 0);
}

// ---- MoreStartChoices -----------------------------------------------------------------------

MoreStartChoices::MoreStartChoices(QWidget* owner) : Sheet(owner) {
    setObjectName("MoreStartChoices");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("More ways to start:"));
    for (auto [title, code] : {std::pair<const char*, int>{"Open Any File...", 4},
                               {"New Netlist", 6},
                               {"New Symbol", 7},
                               {"Previous Choices", 8},
                               {"Cancel", 1}}) {
        int c = code;
        auto* b = new QPushButton(title);
        QObject::connect(b, &QPushButton::clicked, this, [this, c] { endSheet(c); });
        layout->addWidget(b);
    }
}

// ---- StartCorvena ---------------------------------------------------------------------------

StartCorvena::StartCorvena() {
    setObjectName("StartCorvena");
    setWindowTitle("Corvena");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("<h2>Corvena</h2>Schematic capture and circuit simulation");
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* grid = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    AddButton(left, "Open Schematic...", [this] { OnOpenSchematic(); });
    m_recentButton = AddButton(left, "Recent...", [this] { OnRecentFile(); });
    AddButton(left, "More Choices...", [this] { OnMoreChoices(); });
    AddButton(right, "New Schematic", [this] { OnNewSchematic(); });
    AddButton(right, "New Netlist", [this] { OnNewDeck(); });
    AddButton(right, "New Symbol", [this] { OnNewSymbol(); });
    grid->addLayout(left);
    grid->addLayout(right);
    layout->addLayout(grid);
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddButton(row, "Cancel", [this] { OnCancel(); });
    layout->addLayout(row);
    // windowDidLoad: Recent only with something in the list.
    m_recentButton->setEnabled(!DocumentController::shared().recentDocuments().empty());
}

StartCorvena::~StartCorvena() = default;

void StartCorvena::AutoPositionMouse() {
    QPoint centre = m_recentButton->mapToGlobal(m_recentButton->rect().center());
    QCursor::setPos(centre);
    setCursor(Qt::ArrowCursor);
}

void StartCorvena::OverAndOut() { done(m_code); }

void StartCorvena::TryToOpen() {
    if (!m_File.m_len) return;
    std::string path = m_File.str();
    std::string error;
    m_id = OpenDocument(path, TypeForPathSuffix(path), true, &error);
    if (!m_id) {
        if (error.empty())
            vMessageBox1("Trouble opening that file.");
        else
            vMessageBox("Trouble opening that file.\n\n%s", error.c_str());
        return;
    }
    OverAndOut();
}

void StartCorvena::OnOpenSchematic() {
    m_File.Set("");
    QString chosen = QFileDialog::getOpenFileName(this, "Open Existing Corvena Schematic", QString(),
                                                  "Schematics (*.asc);;All files (*)");
    if (chosen.isEmpty()) return;
    m_code = 3;
    m_File.Set(chosen.toLocal8Bit().constData());
    TryToOpen();
}

void StartCorvena::OnRecentFile() {
    if (!m_theSelectRecentFile) m_theSelectRecentFile = new SelectRecentFile(this);
    m_theSelectRecentFile->UpdateGUIfromData();
    m_theSelectRecentFile->runSheet([this](int code) { endSelectRecentFile(code); });
}

void StartCorvena::endSelectRecentFile(int code) {
    std::vector<std::string> recent = DocumentController::shared().recentDocuments();
    if (code >= 1 && size_t(code - 1) < recent.size()) {
        m_code = 3;
        m_File.Set(recent[size_t(code - 1)].c_str());
        TryToOpen();
    }
}

void StartCorvena::OnMoreChoices() {
    if (!m_theMoreStartChoices) m_theMoreStartChoices = new MoreStartChoices(this);
    m_theMoreStartChoices->m_owner = this;
    m_theMoreStartChoices->runSheet([this](int code) { endMoreStartChoices(code); });
}

void StartCorvena::endMoreStartChoices(int code) {
    switch (code) {
        case 1: OnCancel(); break;
        case 4: {
            m_File.Set("");
            QString chosen = QFileDialog::getOpenFileName(this, "Open");
            if (chosen.isEmpty()) break;
            m_code = 4;
            m_File.Set(chosen.toLocal8Bit().constData());
            TryToOpen();
            break;
        }
        case 6: OnNewDeck(); break;
        case 7: OnNewSymbol(); break;
        default: break;
    }
}

void StartCorvena::runModal() {
    m_code = 0;
    m_id = nullptr;
    m_recentButton->setEnabled(!DocumentController::shared().recentDocuments().empty());
    setWindowModality(Qt::ApplicationModal);
    exec();
}

StartCorvena* StartWindow() {
    static StartCorvena* window = nullptr;  // lives as long as the controller
    if (!window) window = new StartCorvena;
    return window;
}

namespace {

Document* Untitled(const std::string& type) {
    Document* d = DocumentController::shared().openUntitled(type);
    if (!d)
        vMessageBox("This program cannot make a new document of the type %s yet.",
                    type.c_str());
    return d;
}

}  // namespace

Document* openUntitledDocumentAndDisplay(bool doingNewDocument) {
    if (doingNewDocument || SoftwareUpdated) {
        std::string type = m_newDocType.empty() ? "ASCdocument" : m_newDocType;
        m_newDocType.clear();
        return Untitled(type);
    }
    StartCorvena* window = StartWindow();
    int w, h;
    ScreenSize(&w, &h);
    window->adjustSize();
    if (w > 0 && h > 0) {
        // Bottom-left origin at 0.7 of the free height: the upper part of the screen.
        int x = int((w - window->width()) * 0.5);
        int y = int(h - window->height() - (h - window->height()) * 0.7);
        window->move(x, y);
    }
    if (AuthorRelease) return nullptr;
    window->show();
    window->AutoPositionMouse();
    window->runModal();
    window->hide();
    Document* opened = window->m_id;
    switch (window->m_code) {
        case 1: return nullptr;  // cancelled: no document, no message
        case 3:
        case 4: m_newDocType.clear(); return opened;
        case 5: m_newDocType.clear(); return Untitled("ASCdocument");
        case 6: m_newDocType.clear(); return opened ? opened : Untitled("CIRdocument");
        case 7: m_newDocType.clear(); return opened ? opened : Untitled("ASYdocument");
        default: return opened ? opened : Untitled("ASCdocument");
    }
}
