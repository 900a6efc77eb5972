/*
 * Runs the sheet that edits a simulation command, either through the fields of its tabs or
 * directly in the statement line. The editor object m_e holds the state: a user's change is passed
 * to it, it works out the rest, and ShowAll() writes the result back into the widgets. Opening
 * finds or makes the sheet of the window, loads the given line and runs it; OK checks the syntax
 * before the accepted line goes to the caller. The statement foot, the question whether to
 * continue after a problem, and the choice of editor by command kind are here too.
 */
#include "dialogs/qt/simcmdwindow.h"

#include "dialogs/qt/libincwindow.h"
#include "dialogs/qt/sheetrows.h"
#include "dialogs/qt/stepeditwindow.h"
#include "dialogs/simcmd.h"
#include "platform/alerts.h"
#include "platform/sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// When set, this answers AskContinueAnyway() and no message box appears.
std::function<bool(const std::string&)> g_continueHook;

QString L1(const std::string& s) { return QString::fromLatin1(s.c_str()); }
std::string FromL1(const QString& s) { return s.toLatin1().toStdString(); }

// A selector that shows "?" and no item for an unknown kind.
void ShowKind(QComboBox* c, int kind) {
    c->blockSignals(true);
    // An index of -1 selects nothing, which is what makes the placeholder visible.
    c->setCurrentIndex(kind);
    if (kind < 0) c->setPlaceholderText("?");
    c->blockSignals(false);
}

// The sheet itself. It stays alive between uses, so UpdateGUIfromData() has to reset everything
// before each run.
class SimulationCmdWindow : public Sheet {
public:
    explicit SimulationCmdWindow(QWidget* owner) : Sheet(owner) {
        setObjectName("SimulationCmdEditor");
        setWindowTitle("Edit Simulation Command");
        auto* outer = new QVBoxLayout(this);
        m_tabs = new QTabWidget;
        m_tabs->setObjectName("m_simlulationType");
        outer->addWidget(m_tabs);
        // Transient.
        SheetRows tran(Page("Transient", "m_TRANtabItem"), 0);
        // No value is given to these rows, so they have no bindings and the SheetRows objects can
        // go at the end of the constructor. The widgets stay with their page, and FromFields() and
        // ShowAll() move the text.
        m_tranStop = tran.Field("Stop time:", "m_textTRANtstop");
        m_tranStart = tran.Field("Time to start saving data:", "m_textTRANtstartData");
        m_tranStep = tran.Field("Maximum timestep:", "m_textTRANtmaxTimestep");
        m_startup = tran.Check("Start external DC supply voltages at 0V", "m_TRANstartup");
        m_steady = tran.Check("Stop simulating if steady state is detected", "m_TRANsteady");
        m_nodiscard = tran.Check("Don't reset T=0 when steady state is detected", "m_TRANnodiscard");
        m_uic = tran.Check("Skip initial operating point solution", "m_TRANuic");
        // AC; the labels of the sweep's fields follow the kind of sweep.
        SheetRows ac(Page("AC Analysis", "m_ACtabItem"), 0);
        // The index of the chosen item goes to m_e as the kind of sweep, so the order of the items
        // matters.
        m_comboAC = ac.Combo("Type of sweep:", "m_comboAC", {"Octave", "Decade", "Linear", "List"});
        m_acPoints = ac.Field("Number of points:", "m_textACnumPnts");
        m_acLabels[0] = ac.LabelOf(m_acPoints, "m_labelACnumPnts");
        m_acStart = ac.Field("Start frequency:", "m_textACstartFreq");
        m_acLabels[1] = ac.LabelOf(m_acStart, "m_labelACstartFreq");
        m_acStop = ac.Field("Stop frequency:", "m_textACstopFreq");
        m_acLabels[2] = ac.LabelOf(m_acStop, "m_labelACstopFreq");
        // DC.
        auto* dcPage = new QWidget;
        dcPage->setObjectName("m_DCtabItem");
        auto* dcLayout = new QVBoxLayout(dcPage);
        m_tabDC = new QTabWidget;
        m_tabDC->setObjectName("m_tabDC");
        dcLayout->addWidget(m_tabDC);
        m_tabs->addTab(dcPage, "DC sweep");
        for (int n = 0; n < 3; n++) {
            auto* page = new QWidget;
            page->setObjectName(QString("m_DCsrc%1").arg(n + 1));
            SheetRows f(new QFormLayout(page), 0);
            m_tabDC->addTab(page, QString("%1 Source").arg(n == 0 ? "1st" : n == 1 ? "2nd" : "3rd"));
            // Names count from 1 and indexes from 0: n = 0 gives page "m_DCsrc1", title "1st
            // Source" and field "m_textSource1".
            const std::string k = std::to_string(n + 1);
            Dc& dc = m_dc[n];
            // The joined name is a temporary that lives until the end of the statement, which is
            // long enough because the object name is copied.
            dc.source = f.Field("Name of source to sweep:", ("m_textSource" + k).c_str());
            // The order differs from the AC and noise pop-ups: index 0 is Linear here but Octave
            // there, so a kind can't be carried from one to the other.
            dc.combo = f.Combo("Type of sweep:", ("m_comboDC" + k).c_str(), {"Linear", "Octave", "Decade", "List"});
            dc.start = f.Field("Start value:", ("m_textDCstart" + k).c_str());
            dc.labels[0] = f.LabelOf(dc.start, ("m_labelDCstartValue" + k).c_str());
            dc.stop = f.Field("Stop value:", ("m_textDCstop" + k).c_str());
            dc.labels[1] = f.LabelOf(dc.stop, ("m_labelDCstopValue" + k).c_str());
            dc.incr = f.Field("Increment:", ("m_textDCincrement" + k).c_str());
            dc.labels[2] = f.LabelOf(dc.incr, ("m_labelDCincrement" + k).c_str());
            // n is captured by value, as the loop variable is gone when the user makes a choice.
            connect(m_dc[n].combo, &QComboBox::activated, this, [this, n](int i) {
                m_e.OnDCsweepNature(n, i);
                ShowAll();
            });
            for (QLineEdit* e : {m_dc[n].source, m_dc[n].start, m_dc[n].stop, m_dc[n].incr})
                connect(e, &QLineEdit::textEdited, this, [this] { FromFields(SimTab::DC); });
        }
        // Noise.
        SheetRows noise(Page("Noise", "m_NOISEtabItem"), 0);
        m_noiseOut = noise.Field("Output:", "m_textNOISEoutput");
        m_noiseIn = noise.Field("Input:", "m_textNOISEinput");
        m_comboNOISE = noise.Combo("Type of sweep:", "m_comboNOISE", {"Octave", "Decade", "Linear", "List"});
        m_noisePoints = noise.Field("Number of points:", "m_textNOISEnumPnts");
        m_noiseLabels[0] = noise.LabelOf(m_noisePoints, "m_labelNOISEnumPnts");
        m_noiseStart = noise.Field("Start frequency:", "m_textNOISEstartFreq");
        m_noiseLabels[1] = noise.LabelOf(m_noiseStart, "m_labelNOISEstartFreq");
        m_noiseStop = noise.Field("Stop frequency:", "m_textNOISEstopFreq");
        m_noiseLabels[2] = noise.LabelOf(m_noiseStop, "m_labelNOISEstopFreq");
        // Transfer function, operating point.
        SheetRows tf(Page("DC Transfer", "m_TFtabItem"), 0);
        m_tfOut = tf.Field("Output:", "m_textTFoutput");
        m_tfSrc = tf.Field("Source:", "m_textTFsource");
        // This page has no fields, so the form that Page() returns is not needed.
        Page("DC op pnt", "m_OPtabItem");

        const StatementFoot foot = AddStatementFoot(outer);
        m_syntax = foot.syntax;
        m_statement = foot.statement;
        QPushButton *cancel = foot.cancel, *ok = foot.ok;

        connect(m_statement, &QLineEdit::textEdited, this, [this](const QString& t) {
            // The cursor position goes along with the text. ShowAll(false) then leaves the
            // statement line alone, so that typing is not disturbed by a rewrite.
            m_e.StatementEdited(FromL1(t), size_t(m_statement->cursorPosition()));
            ShowAll(false);
        });
        // textEdited comes only from the user's editing and not from setText(), so the writes of
        // ShowAll() don't lead back into FromFields().
        for (QLineEdit* e : {m_tranStop, m_tranStart, m_tranStep})
            connect(e, &QLineEdit::textEdited, this, [this] { FromFields(SimTab::Tran); });
        for (QLineEdit* e : {m_acPoints, m_acStart, m_acStop})
            connect(e, &QLineEdit::textEdited, this, [this] { FromFields(SimTab::AC); });
        for (QLineEdit* e : {m_noiseOut, m_noiseIn, m_noisePoints, m_noiseStart, m_noiseStop})
            connect(e, &QLineEdit::textEdited, this, [this] { FromFields(SimTab::Noise); });
        for (QLineEdit* e : {m_tfOut, m_tfSrc})
            connect(e, &QLineEdit::textEdited, this, [this] { FromFields(SimTab::TF); });
        const std::pair<QCheckBox*, const char*> flags[] = {
            {m_startup, "startup"}, {m_steady, "steady"}, {m_nodiscard, "nodiscard"}, {m_uic, "uic"}};
        // flag = flag makes a plain copy, since a structured binding can't be captured directly in
        // C++17. It points to a string literal and so stays valid after the array is gone.
        for (const auto& [box, flag] : flags)
            connect(box, &QCheckBox::clicked, this, [this, flag = flag](bool on) {
                m_e.UpdateFlag(flag, on);
                ShowAll();
            });
        connect(m_comboAC, &QComboBox::activated, this, [this](int i) {
            m_e.OnACsweepNature(i);
            ShowAll();
        });
        connect(m_comboNOISE, &QComboBox::activated, this, [this](int i) {
            m_e.OnNOISEsweepNature(i);
            ShowAll();
        });
        connect(m_tabs, &QTabWidget::tabBarClicked, this, [this](int i) {
            // A click on the bar beside the tabs reports -1, which must not become a SimTab.
            if (i < 0) return;
            // The tab index is cast straight to SimTab, and ShowAll() casts back, so the pages
            // must be added in the order of that enum.
            m_e.SelectTab(SimTab(i));
            ShowAll();
        });
        connect(m_tabDC, &QTabWidget::tabBarClicked, this, [this](int i) {
            if (i < 0) return;
            m_e.SelectDCTab(i);
            ShowAll();
        });
        connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
        connect(cancel, &QPushButton::clicked, this, [this] {
            // m_line may still hold the text of an earlier OK; the opener passes on an empty
            // string for code 0.
            m_e.ClearFields();
            endSheet(0);
        });
    }
    SimulationCmdEditor m_e;
    // The line accepted by the last OK. It is a member because the sheet's end callback reads it
    // after m_e has been cleared.
    std::string m_line;

    void UpdateGUIfromData(const std::string& line) {
        // The resets come before Show(), so that what it takes from the line isn't wiped and
        // whatever it leaves unset has a default and not a value of the previous run. Kind 0 is
        // the first item of each pop-up: Octave for AC and noise, Linear for DC.
        m_e.ClearFields();
        m_e.tab = SimTab::Tran;
        m_e.dcTab = 0;
        m_e.acKind = m_e.noiseKind = 0;
        for (auto& s : m_e.dc) s.kind = 0;
        m_e.startup = m_e.steady = m_e.nodiscard = m_e.uic = false;
        m_e.Show(line);
        ShowAll();
    }

private:
    // Adds an empty page to the outer tabs and returns its form, ready for a SheetRows. The tab
    // widget takes ownership of the page.
    QFormLayout* Page(const char* title, const char* name) {
        auto* page = new QWidget;
        page->setObjectName(name);
        auto* f = new QFormLayout(page);
        m_tabs->addTab(page, title);
        return f;
    }
    static void Set(QLineEdit* e, const std::string& s) {
        // setText() moves the cursor to the end, so a field that already holds the text is left
        // alone. Typing 1 at the start of "0m" gives "10m" in both the field and m_e, and the
        // cursor stays behind the 1.
        if (FromL1(e->text()) != s) e->setText(L1(s));
    }
    // Copies the text fields of all pages into m_e, but rebuilds the command of page t only. Check
    // boxes and sweep kinds are not read here, because their own handlers pass them to m_e at
    // once.
    void FromFields(SimTab t) {
        m_e.tranStop = FromL1(m_tranStop->text());
        m_e.tranStart = FromL1(m_tranStart->text());
        m_e.tranMaxStep = FromL1(m_tranStep->text());
        m_e.acPoints = FromL1(m_acPoints->text());
        m_e.acStart = FromL1(m_acStart->text());
        m_e.acStop = FromL1(m_acStop->text());
        for (int n = 0; n < 3; n++) {
            m_e.dc[n].source = FromL1(m_dc[n].source->text());
            m_e.dc[n].start = FromL1(m_dc[n].start->text());
            m_e.dc[n].stop = FromL1(m_dc[n].stop->text());
            m_e.dc[n].increment = FromL1(m_dc[n].incr->text());
        }
        m_e.noiseOutput = FromL1(m_noiseOut->text());
        m_e.noiseInput = FromL1(m_noiseIn->text());
        m_e.noisePoints = FromL1(m_noisePoints->text());
        m_e.noiseStart = FromL1(m_noiseStart->text());
        m_e.noiseStop = FromL1(m_noiseStop->text());
        m_e.tfOutput = FromL1(m_tfOut->text());
        m_e.tfSource = FromL1(m_tfSrc->text());
        switch (t) {
        case SimTab::Tran: m_e.UpdateTRANsimulationCommand(); break;
        case SimTab::AC: m_e.UpdateACsimulationCommand(); break;
        case SimTab::DC: m_e.UpdateDCsimulationCommand(); break;
        case SimTab::Noise: m_e.UpdateNOISEsimulationCommand(); break;
        case SimTab::TF: m_e.UpdateTFsimulationCommand(); break;
        // The operating point has no fields, and no handler calls with this value.
        case SimTab::OP: break;
        }
        ShowAll();
    }
    // Writes the whole state of m_e into the widgets. With statement false the statement line is
    // skipped, for the case where the user is typing in it.
    void ShowAll(bool statement = true) {
        if (statement) Set(m_statement, m_e.statement);
        m_syntax->setText(L1(m_e.syntaxHelp));
        m_tabs->blockSignals(true);
        // This doesn't return through SelectTab(): the handler listens to tabBarClicked, which
        // needs a click on the bar.
        m_tabs->setCurrentIndex(int(m_e.tab));
        m_tabs->blockSignals(false);
        m_tabDC->setCurrentIndex(m_e.dcTab);
        Set(m_tranStop, m_e.tranStop);
        Set(m_tranStart, m_e.tranStart);
        Set(m_tranStep, m_e.tranMaxStep);
        // setChecked() does not emit clicked, so UpdateFlag() is not called again from here.
        m_startup->setChecked(m_e.startup);
        m_steady->setChecked(m_e.steady);
        m_nodiscard->setChecked(m_e.nodiscard);
        m_uic->setChecked(m_e.uic);
        ShowKind(m_comboAC, m_e.acKind);
        Set(m_acPoints, m_e.acPoints);
        Set(m_acStart, m_e.acStart);
        Set(m_acStop, m_e.acStop);
        m_acLabels[0]->setText(L1(m_e.acLabelPoints));
        m_acLabels[1]->setText(L1(m_e.acLabelStart));
        m_acLabels[2]->setText(L1(m_e.acLabelStop));
        for (int n = 0; n < 3; n++) {
            Set(m_dc[n].source, m_e.dc[n].source);
            ShowKind(m_dc[n].combo, m_e.dc[n].kind);
            Set(m_dc[n].start, m_e.dc[n].start);
            Set(m_dc[n].stop, m_e.dc[n].stop);
            Set(m_dc[n].incr, m_e.dc[n].increment);
            m_dc[n].labels[0]->setText(L1(m_e.dc[n].labelStart));
            m_dc[n].labels[1]->setText(L1(m_e.dc[n].labelStop));
            m_dc[n].labels[2]->setText(L1(m_e.dc[n].labelIncrement));
        }
        Set(m_noiseOut, m_e.noiseOutput);
        Set(m_noiseIn, m_e.noiseInput);
        ShowKind(m_comboNOISE, m_e.noiseKind);
        Set(m_noisePoints, m_e.noisePoints);
        Set(m_noiseStart, m_e.noiseStart);
        Set(m_noiseStop, m_e.noiseStop);
        m_noiseLabels[0]->setText(L1(m_e.noiseLabelPoints));
        m_noiseLabels[1]->setText(L1(m_e.noiseLabelStart));
        m_noiseLabels[2]->setText(L1(m_e.noiseLabelStop));
        Set(m_tfOut, m_e.tfOutput);
        Set(m_tfSrc, m_e.tfSource);
    }
    // Takes the visible statement once more, so that the check applies to exactly what the user
    // sees. An empty result of SyntaxCheck() means that there is no problem.
    void OnOK() {
        m_e.StatementEdited(FromL1(m_statement->text()), size_t(m_statement->cursorPosition()));
        const std::string problem = m_e.SyntaxCheck();
        if (!problem.empty()) {
            // A negative location means there is no place to mark. Location 6 with length 3
            // selects the characters 6 to 8; a negative length counts as 0 and selects nothing.
            if (m_e.errorLocation >= 0)
                m_statement->setSelection(int(m_e.errorLocation), int(std::max(m_e.errorLength, 0L)));
            // On a refusal the sheet stays open with the marked text, and m_line is unchanged.
            if (!AskContinueAnyway(this, problem)) return;
        }
        // The line must be taken before ClearFields() empties the editor, and stored before
        // endSheet(), whose callback reads it.
        m_line = m_e.AcceptedLine();
        m_e.ClearFields();
        endSheet(1);
    }
    QTabWidget *m_tabs, *m_tabDC;
    QLineEdit *m_statement, *m_tranStop, *m_tranStart, *m_tranStep, *m_acPoints, *m_acStart,
        *m_acStop, *m_noiseOut, *m_noiseIn, *m_noisePoints, *m_noiseStart, *m_noiseStop, *m_tfOut,
        *m_tfSrc;
    QCheckBox *m_startup, *m_steady, *m_nodiscard, *m_uic;
    QComboBox *m_comboAC, *m_comboNOISE;
    // The labels stand in the order points, start, stop, as for noise below; those of a DC source
    // are start, stop, increment.
    QLabel* m_acLabels[3];
    QLabel* m_noiseLabels[3];
    QLabel* m_syntax;
    // The widgets of one DC source page; index n matches m_e.dc[n].
    struct Dc {
        QLineEdit *source, *start, *stop, *incr;
        QComboBox* combo;
        QLabel* labels[3];
    } m_dc[3];
};

}  // namespace

// An empty function brings the message box back.
void SetContinueAnywayHook(std::function<bool(const std::string&)> hook) {
    g_continueHook = std::move(hook);
}

// Adds the syntax help, the statement line and the button row below what outer already holds. It
// connects nothing, so the caller must attach its own handlers to the returned widgets.
StatementFoot AddStatementFoot(QBoxLayout* outer) {
    StatementFoot f;
    f.syntax = new QLabel;
    f.syntax->setObjectName("m_syntaxHelp");
    outer->addWidget(f.syntax);
    f.statement = new QLineEdit;
    f.statement->setObjectName("m_textStatement");
    outer->addWidget(f.statement);
    auto* buttons = new QHBoxLayout;
    // The stretch comes first and pushes both buttons to the right edge.
    buttons->addStretch(1);
    const OkCancel b = AddOkCancel(buttons);
    f.cancel = b.cancel;
    f.ok = b.ok;
    outer->addLayout(buttons);
    return f;
}

bool AskContinueAnyway(QWidget* parent, const std::string& message) {
    if (g_continueHook) return g_continueHook(message);
    QMessageBox box(QMessageBox::Warning, "Corvena", L1(message), QMessageBox::NoButton, parent);
    box.setInformativeText("Do you want to continue anyway?");
    box.addButton("NO", QMessageBox::RejectRole);
    QPushButton* yes = box.addButton("YES", QMessageBox::AcceptRole);
    box.exec();
    // Only the YES button counts as consent; closing the box in another way gives false.
    return box.clickedButton() == yes;
}

void OpenSimulationCmdEditor(QWidget* owner, const std::string& line, LineEditorDone done) {
    // The sheet is looked up on the top-level window, so any widget in that window reaches the
    // same one. Without an owner there is nowhere to search, and each call makes a new sheet.
    QWidget* window = owner ? owner->window() : nullptr;
    // The name must equal the one set in the constructor, or each opening would add another sheet.
    // Only direct children are searched, which leaves out the sheets of nested windows.
    auto* e = window ? window->findChild<SimulationCmdWindow*>("SimulationCmdEditor",
                                                                Qt::FindDirectChildrenOnly)
                     : nullptr;
    if (!e) e = new SimulationCmdWindow(window);
    // A sheet already in use keeps its edits: this call returns before the new line is loaded, and
    // its done is never called.
    if (e->isRunning()) return;
    e->UpdateGUIfromData(line);
    e->runSheet([e, done = std::move(done)](int code) {
        // Code 0 delivers an empty string, any other code the accepted line.
        if (done) done(code, code ? e->m_line : std::string());
    });
}

SchCommandEditorOpener SchematicCommandEditors() {
    return [](QWidget* owner, SchCommandEditor kind, const std::string& line,
              const std::string& topDir, std::function<void(int, const std::string&)> done) {
        // Just one case runs, so done is moved once. Only the library editor makes use of topDir.
        switch (kind) {
            case SchCommandEditor::kSimulation: OpenSimulationCmdEditor(owner, line, std::move(done)); break;
            case SchCommandEditor::kLibInc: OpenLibIncEditor(owner, line, topDir, std::move(done)); break;
            case SchCommandEditor::kDotStep: OpenDotStepEditor(owner, line, std::move(done)); break;
        }
    };
}
