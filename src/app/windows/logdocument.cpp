/*
 * Shows a simulation log as read-only text with a search field, and turns its .step'ed .meas
 * results into a .raw file that opens as a waveform document. readFromFile must run before
 * makeWindow, since makeWindow displays the bytes already held in m_fileData. Plotting parses that
 * same buffer rather than the disk file, so it uses the text last loaded or reloaded. When the
 * data may be complex, the job pauses in m_LogFile and m_outfile until a sheet is answered. Both
 * routes end in LoadRawFile, which closes the log once its plot is open.
 */
#include "app/windows/logdocument.h"

#include "app/windows/textwindow.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/sheet.h"
#include "foundation/miscutil.h"
#include "waveform/logmeas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>

namespace {

// Escape closes the window; Control-F finds; the copy keys copy; every other key is ignored.
class LogKeys : public QObject {
public:
    LogKeys(LOGdocument* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool shortcut =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Qt sends ShortcutOverride before it tries menu shortcuts. Accepting it makes the key
        // arrive as an ordinary KeyPress, which the code below handles; otherwise a menu action
        // with the same shortcut could take it first.
        if (event->type() == QEvent::ShortcutOverride) {
            if (shortcut && (key->key() == Qt::Key_F || key->key() == Qt::Key_C)) {
                event->accept();
                return true;
            }
            return false;
        }
        if (shortcut && key->key() == Qt::Key_F) {
            m_owner->OnFind();
            return true;
        }
        if (shortcut && key->key() == Qt::Key_C) {
            m_owner->m_textView->copy();
            return true;
        }
        if (key->text() == QString(QChar(27))) {
            m_owner->tryClose();
            return true;
        }
        // Moving through the text stays possible; typing changes nothing (read-only view).
        return false;
    }

private:
    LOGdocument* m_owner;
};

}  // namespace

QWidget* LOGdocument::window() const { return m_window; }

// m_path is kept even when the read fails, but m_fileData changes only on success. For a failure
// that is neither empty nor missing, *error is left as ReadDocumentBytes set it.
bool LOGdocument::readFromFile(const std::string& path, std::string* error) {
    m_path = path;
    std::string bytes;
    ReadStatus status = ReadDocumentBytes(path, true, &bytes, error);
    if (status == ReadStatus::kEmpty) {
        *error = "The file \"" + path + "\" is empty.";
        return false;
    }
    if (status == ReadStatus::kMissing) {
        *error = "The file \"" + path + "\" does not exist.";
        return false;
    }
    if (status != ReadStatus::kOk) return false;
    m_fileData = std::move(bytes);
    m_search.location = 0;
    return true;
}

std::string LOGdocument::writeToFile(const std::string&) { return ""; }

void LOGdocument::Show() {
    // Normalizes the stored bytes themselves, so later parsing sees the same text as the view.
    NormalizeDocumentText(m_fileData);
    m_textView->setPlainText(TextFromBytes(m_fileData));
}

void LOGdocument::makeWindow() {
    m_window = new DocumentWindow(this);
    m_window->setObjectName("LOGdocument");
    m_window->resize(760, 560);
    CascadeWindow(m_window);
    auto* toolbar = m_window->addToolBar("Search");
    toolbar->setMovable(false);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText("Search");
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaximumWidth(220);
    toolbar->addWidget(m_searchField);
    QObject::connect(m_searchField, &QLineEdit::textChanged, m_window, [this] { OnSearchField(); });
    QObject::connect(m_searchField, &QLineEdit::returnPressed, m_window, [this] { OnSearchField(); });

    m_textView = new QPlainTextEdit;
    m_textView->setFont(DocumentTextFont());
    m_textView->setReadOnly(true);
    // Comes after setReadOnly, which sets interaction flags of its own; keyboard selection has to
    // be asked for here.
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Six tab stops 120 points apart.
    m_textView->setTabStopDistance(120);
    m_window->setCentralWidget(m_textView);
    // The filter is a child of the view, so Qt deletes the two together.
    m_textView->installEventFilter(new LogKeys(this, m_textView));
    QMenu* edit = AddStandardMenus(m_window, this, m_textView);
    edit->addAction("Find", [this] { OnFind(); });
    m_window->menuBar()->addMenu("&View")->addAction("Plot .step'ed .meas Data",
                                                     [this] { OnPlotLogData(); });
    AddHelpMenu(m_window);
    Show();
    m_window->setWindowTitle(QString::fromLocal8Bit(displayName().c_str()));
}

// A failed read leaves the old text on display and reports nothing, though the search position has
// already gone back to 0.
void LOGdocument::ReloadFile() {
    m_search.location = 0;
    std::string bytes, error;
    if (ReadDocumentBytes(m_path, true, &bytes, &error) != ReadStatus::kOk) return;
    m_fileData = std::move(bytes);
    if (m_textView) Show();
}

void LOGdocument::OnFind() {
    m_searchField->setFocus();
    m_searchField->selectAll();
}

// Runs on each edit of the field and again on Return; m_search carries the position from one call
// to the next. The match offset and needle.size() both count bytes, not QString characters.
void LOGdocument::OnSearchField() {
    std::string text = ViewBytes(m_textView);
    std::string needle = ToProgramText(m_searchField->text());
    size_t match = 0;
    switch (IncrementalSearch(m_search, text, needle, &match)) {
        case SearchOutcome::kFound: SelectRange(m_textView, match, needle.size()); break;
        case SearchOutcome::kNotFound: Beep(); break;
        default: break;
    }
}

LOGdocument::~LOGdocument() {
    deleteWindowUnlessClosed();
    // A log is still held here if the complex-data sheet was never answered.
    DestroyLogFile(m_LogFile);
}

void LOGdocument::OnPlotLogData() {
    std::string out;
    if (!m_path.empty()) {
        // The suffix is added, not swapped: "amp.log" gives "amp.log.raw", which stays apart from
        // an "amp.raw" beside it.
        out = m_path + ".raw";
    } else {
        const char* temp = AppleTempName(nullptr, "LogDataPlot");
        out = temp && *temp ? temp : "LogDataPlot.raw";
    }
    DString error;
    sLogFile* log = ReadLogFile(m_fileData.c_str(), &error);
    if (!log) {
        vMessageBox("Troubling parsing data out of file:\n\n   %s", error.str());
        return;
    }
    // A document already showing the output file is closed before that file is rewritten. Parsing
    // comes first, so a log that can't be read leaves that plot open.
    if (Document* open = FindOpenDoc(out, false)) {
        open->close();
        QThread::msleep(200);
    }
    if (HasComplexData(log)) {
        // The sheet is built once and reused for later plots; its buttons return 0 for No and 1
        // for Yes.
        if (!m_theAskIfCombineComplexData) {
            auto* sheet = new Sheet(m_window);
            sheet->setObjectName("AskIfCombineComplexData");
            auto* layout = new QVBoxLayout(sheet);
            layout->addWidget(new QLabel("Some measurements look like the real and imaginary "
                                         "parts of complex values.\nCombine them into complex data?"));
            auto* row = new QHBoxLayout;
            row->addStretch();
            auto* no = new QPushButton("No");
            auto* yes = new QPushButton("Yes");
            yes->setDefault(true);
            QObject::connect(no, &QPushButton::clicked, sheet, [sheet] { sheet->endSheet(0); });
            QObject::connect(yes, &QPushButton::clicked, sheet, [sheet] { sheet->endSheet(1); });
            row->addWidget(no);
            row->addWidget(yes);
            layout->addLayout(row);
            m_theAskIfCombineComplexData = sheet;
        }
        // The callback needs the log and path after these locals are gone, so both move into
        // members. Any log left from an earlier request is released first.
        DestroyLogFile(m_LogFile);
        m_LogFile = log;
        m_outfile = out;
        m_theAskIfCombineComplexData->runSheet([this](int code) { endAskIfCombineComplexData(code); });
        return;
    }
    bool ok = AllRealData(log) ? WriteAllDataReal(out.c_str(), log, &error)
                               : WriteAllDataCplx(out.c_str(), log, &error);
    DestroyLogFile(log);
    if (ok)
        LoadRawFile(out);
    else
        vMessageBox("Troubling writing out data file:\n\n   %s", error.str());
}

// Finishes the paused plot: a nonzero code combines the pairs into complex values, zero writes
// them as separate real data.
void LOGdocument::endAskIfCombineComplexData(int returnCode) {
    if (!m_LogFile) return;
    DString error;
    bool ok = returnCode ? WriteAllCombinedCplx(m_outfile.c_str(), m_LogFile, &error)
                         : WriteAllDataReal(m_outfile.c_str(), m_LogFile, &error);
    DestroyLogFile(m_LogFile);
    // Cleared so that neither a second callback nor the destructor frees the same log again.
    m_LogFile = nullptr;
    // LoadRawFile takes its path by reference and may close this document, so it gets a local
    // string instead of the member.
    std::string out = std::move(m_outfile);
    m_outfile.clear();
    if (ok)
        LoadRawFile(out);
    else
        vMessageBox("Troubling writing out data file:\n\n   %s", error.str());
}

// Closes this log if the plot is already open or opens now; on failure the log stays up behind the
// alert. Callers should touch no members afterwards.
void LOGdocument::LoadRawFile(const std::string& path) {
    QThread::msleep(200);
    if (FindOpenDoc(path, false)) {
        close();
        return;
    }
    if (OpenDocument(path, "RAWdocument", false)) {
        close();
        return;
    }
    vMessageBox("Opps, trouble opening file \"%s\"", path.c_str());
}
