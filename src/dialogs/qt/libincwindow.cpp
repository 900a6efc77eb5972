/*
 * Edits one .lib or .include line in a sheet that is reused for the same top-level window. The
 * text field holds the whole statement and leads: Controls derives the radio buttons and the state
 * of Browse and Open from it, while a radio click or a browsed file rewrites the text.
 * OpenLibIncEditor loads the line and runs the sheet; OK stores the trimmed text in m_line, which
 * the completion hands to the caller.
 */
#include "dialogs/qt/libincwindow.h"

#include "dialogs/libinc.h"
#include "dialogs/qt/sheetrows.h"
#include "dialogs/simcmd.h"
#include "platform/document.h"
#include "platform/sheet.h"
#include "schematic/messages.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cstdio>

namespace {

QString L1(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string FromL1(const QString& s) { return s.toLatin1().toStdString(); }

class LibIncWindow : public Sheet {
public:
    explicit LibIncWindow(QWidget* owner) : Sheet(owner) {
        setObjectName("LibIncEditor");
        setWindowTitle(".lib / .include");
        auto* outer = new QVBoxLayout(this);
        m_statement = new QLineEdit;
        m_statement->setObjectName("m_textStatement");
        m_statement->setMinimumWidth(420);
        outer->addWidget(m_statement);
        auto* rows = new QHBoxLayout;
        m_rows = new QButtonGroup(this);
        // Exclusivity is off because an exclusive group would not let SetRow clear both buttons,
        // which a line of neither kind needs.
        m_rows->setExclusive(false);
        auto* lib = new QRadioButton(".lib");
        lib->setObjectName("m_radiobuttons0");
        auto* inc = new QRadioButton(".include");
        inc->setObjectName("m_radiobuttons1");
        m_rows->addButton(lib, 0);
        m_rows->addButton(inc, 1);
        rows->addWidget(lib);
        rows->addWidget(inc);
        rows->addStretch(1);
        m_buttonBrowse = AddNamedButton(rows, "Browse", "m_buttonBrowse");
        m_buttonOpen = AddNamedButton(rows, "Open", "m_buttonOpen");
        outer->addLayout(rows);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        const auto [cancel, ok] = AddOkCancel(buttons);
        outer->addLayout(buttons);
        // textEdited fires for typing but not for setText, so UpdateGUIfromData calls Controls
        // itself.
        connect(m_statement, &QLineEdit::textEdited, this, [this] { Controls(); });
        connect(m_rows, &QButtonGroup::idClicked, this, [this](int row) { OnRadioButtons(row); });
        connect(m_buttonBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
        connect(m_buttonOpen, &QPushButton::clicked, this, [this] { OnOpen(); });
        connect(ok, &QPushButton::clicked, this, [this] {
            m_line = TrimWhite(FromL1(m_statement->text()));
            endSheet(1);
        });
        connect(cancel, &QPushButton::clicked, this, [this] { endSheet(0); });
    }
    std::string m_line, m_topDir;

    void UpdateGUIfromData(const std::string& line) {
        m_statement->setText(L1(TrimWhite(line)));
        Controls();
    }

protected:
    void showEvent(QShowEvent* e) override {
        Sheet::showEvent(e);
        if (!m_sized) {
            m_sized = true;
            // The first shown size becomes the minimum; the maximum fixes the height and lets the
            // width grow fivefold, so 450 may reach 2250. Doing this once keeps a widened sheet
            // from raising its own limits when it is shown again.
            setMinimumSize(size());
            setMaximumSize(5 * width(), height());
        }
    }

private:
    int Row() const { return m_rows->button(0)->isChecked() ? 0 : m_rows->button(1)->isChecked() ? 1 : -1; }
    void SetRow(int row) {
        m_rows->button(0)->setChecked(row == 0);
        m_rows->button(1)->setChecked(row == 1);
    }
    void Controls() {
        const int kind = IsDotLibOrInc(FromL1(m_statement->text()).c_str());
        // Kind 1 is row 0 and kind 2 is row 1; kind 0 gives row -1, which clears both buttons.
        SetRow(kind - 1);
        m_buttonBrowse->setEnabled(kind != 0);
        m_buttonOpen->setEnabled(kind != 0);
    }
    void OnRadioButtons(int row) {
        // Clicking the button that is already set would toggle it off in this non-exclusive group,
        // so the row is set again.
        SetRow(row);
        m_statement->setText(L1(StatementForRow(FromL1(m_statement->text()), row)));
        m_buttonBrowse->setEnabled(true);
        m_buttonOpen->setEnabled(true);
    }
    void OnBrowse() {
        const std::string statement = TrimWhite(FromL1(m_statement->text()));
        const std::string file = FilePart(statement);
        QString start = L1(m_topDir);
        // Only the file name is kept: with m_topDir "/w" and the file "sub/a.lib" the panel starts
        // at "/w/a.lib".
        if (!file.empty()) start += "/" + QFileInfo(L1(file)).fileName();
        const QString chosen = QFileDialog::getOpenFileName(
            this, BrowseMessage(IsDotLibOrInc(statement.c_str())), start);
        if (chosen.isEmpty()) return;
        m_statement->setText(L1(StatementForBrowsedFile(FromL1(chosen), Row())));
    }
    void OnOpen() {
        const std::string name = FileToOpen(TrimWhite(FromL1(m_statement->text())));
        struct stat st;
        // Names of 1024 bytes or more, failed lookups and anything but a regular file, such as a
        // directory, end in the not-found message.
        if (name.size() < 1024 && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (Document* open = FindOpenDoc(name, true)) {
                open->ReloadFile();
                vMessageBox("You already have \"%s\" open", name.c_str());
                return;
            }
            // The flag is shared beyond this class, so its earlier value is put back whether or
            // not a document was opened.
            const bool was = DoNotAddToMRU;
            DoNotAddToMRU = true;
            Document* doc = OpenDocument(name, "CIRdocument", false);
            DoNotAddToMRU = was;
            if (!doc) {
                vMessageBox("Trouble opening file %s", name.c_str());
            }
            return;
        }
        vMessageBox1(NotFoundMessage(name).c_str());
    }
    QLineEdit* m_statement;
    QButtonGroup* m_rows;
    QPushButton *m_buttonBrowse, *m_buttonOpen;
    bool m_sized = false;
};

}  // namespace

void OpenLibIncEditor(QWidget* owner, const std::string& line, const std::string& topDir,
                      LineEditorDone done) {
    QWidget* window = owner ? owner->window() : nullptr;
    auto* e = window ? window->findChild<LibIncWindow*>("LibIncEditor", Qt::FindDirectChildrenOnly)
                     : nullptr;
    if (!e) e = new LibIncWindow(window);
    // A sheet that is already up keeps its text, and this request ends without done being called.
    if (e->isRunning()) return;
    e->m_topDir = topDir;
    e->UpdateGUIfromData(line);
    e->runSheet([e, done = std::move(done)](int code) {
        // Cancel passes an empty string, so only the code tells it from a line the user emptied.
        if (done) done(code, code ? e->m_line : std::string());
    });
}
