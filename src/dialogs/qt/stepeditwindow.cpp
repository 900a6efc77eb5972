/*
 * Runs the sheet that edits a .step statement both as one line and as separate fields. A
 * DotStepEditor holds the text: typing on either side is copied into it, it works out the other
 * side, and ShowAll puts the result on screen. OpenDotStepEditor finds or makes the sheet, loads
 * the line before running it, and passes the end code and accepted line to the callback.
 */
#include "dialogs/qt/stepeditwindow.h"

#include "dialogs/qt/sheetrows.h"
#include "dialogs/stepedit.h"
#include "platform/sheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString L1(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string FromL1(const QString& s) { return s.toLatin1().toStdString(); }

class DotStepWindow : public Sheet {
public:
    explicit DotStepWindow(QWidget* owner) : Sheet(owner) {
        setObjectName("DotStepEditor");
        setWindowTitle(".step");
        auto* outer = new QVBoxLayout(this);
        // The labels of the sweep's fields follow the kind of sweep.
        SheetRows f(outer, 0);
        m_combo = f.Combo("Type of sweep:", "m_combo", {"Linear", "Octave", "Decade", "List"});
        m_name = f.Field("Name of parameter to sweep:", "m_textParamName");
        m_start = f.Field("Start value:", "m_textStartValue");
        m_labelStart = f.LabelOf(m_start, "m_labelStartValue");
        m_stop = f.Field("Stop value:", "m_textStopValue");
        m_labelStop = f.LabelOf(m_stop, "m_labelStopValue");
        m_incr = f.Field("Increment:", "m_textIncrement");
        m_labelIncr = f.LabelOf(m_incr, "m_labelIncrement");
        const StatementFoot foot = AddStatementFoot(outer);
        m_syntax = foot.syntax;
        m_statement = foot.statement;
        QPushButton *cancel = foot.cancel, *ok = foot.ok;
        // textEdited fires for the user's typing but not for setText, so the refresh cannot start
        // this handler again. The statement is left out of that refresh and stays as typed.
        connect(m_statement, &QLineEdit::textEdited, this, [this](const QString& t) {
            m_e.statement = FromL1(t);
            m_e.CommandLineChanged();
            ShowAll(false);
        });
        for (QLineEdit* e : {m_name, m_start, m_stop, m_incr})
            connect(e, &QLineEdit::textEdited, this, [this] { FromFields(); });
        connect(m_combo, &QComboBox::activated, this, [this] { FromFields(); });
        connect(ok, &QPushButton::clicked, this, [this] {
            m_e.statement = FromL1(m_statement->text());
            const std::string problem = m_e.SyntaxCheck();
            if (!problem.empty()) {
                if (m_e.errorLocation >= 0)
                    m_statement->setSelection(int(m_e.errorLocation), int(std::max(m_e.errorLength, 0L)));
                // Declining keeps the sheet open with its text; agreeing accepts the statement
                // despite the failed check.
                if (!AskContinueAnyway(this, problem)) return;
            }
            // Taken before ClearFields empties the editor and before endSheet, because the end
            // callback reads m_line.
            m_line = m_e.AcceptedLine();
            m_e.ClearFields();
            endSheet(1);
        });
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_e.ClearFields();
            endSheet(0);
        });
    }
    DotStepEditor m_e;
    std::string m_line;

    void UpdateGUIfromData(const std::string& line) {
        m_e.ClearFields();
        m_e.Show(line);
        ShowAll();
    }

private:
    // setText moves the cursor to the end, so a field that already holds the text is left alone.
    // Otherwise each key typed in the middle of a field would throw the cursor to its end.
    static void Set(QLineEdit* e, const std::string& s) {
        if (FromL1(e->text()) != s) e->setText(L1(s));
    }
    void FromFields() {
        m_e.name = FromL1(m_name->text());
        m_e.start = FromL1(m_start->text());
        m_e.stop = FromL1(m_stop->text());
        m_e.increment = FromL1(m_incr->text());
        // The order of the combo's items fixes the kind: 0 Linear, 1 Octave, 2 Decade, 3 List.
        m_e.kind = m_combo->currentIndex();
        m_e.UpdateCommand();
        ShowAll();
    }
    void ShowAll(bool statement = true) {
        if (statement) Set(m_statement, m_e.statement);
        Set(m_name, m_e.name);
        Set(m_start, m_e.start);
        Set(m_stop, m_e.stop);
        Set(m_incr, m_e.increment);
        m_combo->setCurrentIndex(m_e.kind);
        m_syntax->setText(L1(m_e.syntaxHelp));
        m_labelStart->setText(L1(m_e.labelStart));
        m_labelStop->setText(L1(m_e.labelStop));
        m_labelIncr->setText(L1(m_e.labelIncrement));
    }
    QComboBox* m_combo;
    QLineEdit *m_name, *m_start, *m_stop, *m_incr, *m_statement;
    QLabel *m_labelStart, *m_labelStop, *m_labelIncr, *m_syntax;
};

}  // namespace

void OpenDotStepEditor(QWidget* owner, const std::string& line, LineEditorDone done) {
    QWidget* window = owner ? owner->window() : nullptr;
    // The object name set in the constructor is the key by which a later call finds the sheet
    // again. Without an owner there is nothing to search, and a new sheet is made.
    auto* e = window ? window->findChild<DotStepWindow*>("DotStepEditor", Qt::FindDirectChildrenOnly)
                     : nullptr;
    if (!e) e = new DotStepWindow(window);
    // A sheet that is already open keeps its line and callback; the new done is dropped uncalled.
    if (e->isRunning()) return;
    e->UpdateGUIfromData(line);
    e->runSheet([e, done = std::move(done)](int code) {
        if (done) done(code, code ? e->m_line : std::string());
    });
}
