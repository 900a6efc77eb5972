/*
 * Edits the program's settings in a tabbed sheet that works on its own copy of the values. Opening
 * the panel fills m_v from the globals and shows it through the rows bound on each tab; OK reads
 * the rows back, applies the values, redraws what they affect and saves them, while Cancel ends
 * the sheet without applying m_v. The panel also starts the data export, the fast access
 * conversion, the updates and the color editor. Those long tasks run while the sheet is open, so
 * they disable its buttons and repaint their status lines themselves. The settings file and the
 * outside calls are shared by all panels and set by the two functions at the end.
 */
#include "dialogs/qt/settingspanel.h"

#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/palette.h"
#include "dialogs/qt/sheetrows.h"
#include "dialogs/settingsvalues.h"
#include "platform/document.h"
#include "platform/sheet.h"
#include "settings/userdefaults.h"
#include "spice/shared/output/rawfast.h"
#include "spice/shared/output/rawheader.h"
#include "viewer/waveformdoc.h"
#include "waveform/plotdefs.h"
#include "waveform/rawdataset.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The file OnOK saves to, set through SetSettingsFile.
std::string g_settingsFile;
// Functions supplied from outside; an unset one is tested for before use, so its button does
// nothing.
SettingsPanelCalls g_calls;

// Shows at most six significant digits: 0.001 stays "0.001" and 1e-12 becomes "1e-12".
QString Number(double v) {
    char buffer[40];
    snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// Text that is not wholly a number, an empty field included, reads as 0; surrounding blanks are
// ignored.
double Value(const QLineEdit* e) { return e->text().trimmed().toDouble(); }

class ControlPanel : public Sheet {
public:
    explicit ControlPanel(QWidget* owner) : Sheet(owner) {
        setObjectName("ControlPanel");
        setWindowTitle("Control Panel");
        auto* outer = new QVBoxLayout(this);
        m_tabView = new QTabWidget;
        m_tabView->setObjectName("m_tabView");
        outer->addWidget(m_tabView);
        // The order of these calls is the order of the tabs, and so the meaning of the tab number
        // given to OpenSettingsPanel: 0 is Waveforms, 5 is Hacks.
        BuildWave();
        BuildSave();
        BuildSpice();
        BuildDrafting();
        BuildOperation();
        BuildHacks();
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        const OkCancel b = AddOkCancel(buttons);
        m_CancelButton = b.cancel;
        m_OKbutton = b.ok;
        outer->addLayout(buttons);
        connect(m_OKbutton, &QPushButton::clicked, this, [this] { OnOK(); });
        connect(m_CancelButton, &QPushButton::clicked, this, [this] { endSheet(0); });
    }
    // The tab to show at the next fill, or -1 to leave the current one.
    int m_initialDisplayTabIndex = -1;
    // Whether the pointer was already moved to the OK button in this opening; cleared by
    // OpenSettingsPanel.
    bool m_mouseAutoPositioned = false;
    WaveformDocument* m_rawDoc = nullptr;  // the waveform window that opened the panel, or null

    // Starts again from the globals, so edits left from a cancelled opening disappear. m_rawDoc
    // and the tab number have to be set before the call.
    void UpdateGUIfromData() {
        m_v = SettingsFromGlobals();
        ShowValues();
        if (m_initialDisplayTabIndex >= 0 && m_initialDisplayTabIndex < m_tabView->count()) {
            m_tabView->setCurrentIndex(m_initialDisplayTabIndex);
            // Used up once, so a later fill does not pull the user away from the tab in view.
            m_initialDisplayTabIndex = -1;
        }
        m_status->clear();
        m_fastAccessStatus->clear();
        // The export and conversion controls are visible only when the panel was opened from a
        // window with a data set.
        const bool data = m_rawDoc && m_rawDoc->m_rawSimData;
        for (QWidget* w : std::initializer_list<QWidget*>{m_DataExportTool, m_ConvertToFastAccess,
                                                          m_fastAccessStatus})
            w->setVisible(data);
        m_ConvertToFastAccess->setEnabled(data && CanConvert());
    }

    // The data set of the waveform window may be rewritten column by column: real, not yet in
    // that layout, at least 2 points and 3 variables, and no simulation running.
    bool CanConvert() const {
        const CRawSimDataSet* d = m_rawDoc ? m_rawDoc->m_rawSimData : nullptr;
        // Without a simulationRunning function no simulation is assumed to run.
        return d && !d->IsComplex() && !(d->m_flags & RAW_FASTACCESS) && d->m_nPoints >= 2 &&
               d->m_nVars >= 3 &&
               !(g_calls.simulationRunning && g_calls.simulationRunning());
    }

protected:
    // Moves the pointer onto OK, once per opening. It waits for the show event because the
    // button's place on the screen is not settled earlier.
    void showEvent(QShowEvent* e) override {
        Sheet::showEvent(e);
        if (m_mouseAutoPositioned) return;
        QCursor::setPos(m_OKbutton->mapToGlobal(m_OKbutton->rect().center()));
        m_mouseAutoPositioned = true;
    }

private:
    // A tab of rows bound to the panel's values, with the page that holds them.
    SheetRows& Tab(const char* title, const char* name, QWidget*& page) {
        // The rows object lives behind a unique_ptr, so the returned reference stays valid when
        // later tabs make m_tabs grow.
        page = new QWidget;
        page->setObjectName(name);
        auto* v = new QVBoxLayout(page);
        m_tabView->addTab(page, title);
        m_tabs.push_back(std::make_unique<SheetRows>(v, 0));
        return *m_tabs.back();
    }
    // A number field (shown with "%g", read as typed).
    template <class T>
    static void NumberRow(SheetRows& rows, const char* label, const char* name, T* value) {
        QLineEdit* e = rows.Field(label, name);
        e->setMaximumWidth(140);
        rows.Bind([e, value] { e->setText(NumberText(*value)); }, [e, value] { ReadNumber(e, value); });
    }
    static QString NumberText(double v) { return Number(v); }
    static QString NumberText(int v) { return QString::number(v); }
    static void ReadNumber(const QLineEdit* e, double* v) { *v = Value(e); }
    // Takes whole numbers only: "12" reads as 12, but "2.5" as 0.
    static void ReadNumber(const QLineEdit* e, int* v) { *v = e->text().trimmed().toInt(); }
    QPushButton* Button(QWidget* page, const char* text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        page->layout()->addWidget(b);
        return b;
    }
    // Everything on the panel is read into m_v before the one tab is reset. Without that, showing
    // the values again would overwrite unsaved edits on the other tabs with older ones.
    QPushButton* ResetButton(QWidget* page, const char* name, SettingsTab tab) {
        QPushButton* b = Button(page, "Reset to Default Values", name);
        connect(b, &QPushButton::clicked, this, [this, tab] {
            ResetSettingsTab(Read(), tab);
            ShowValues();
        });
        return b;
    }
    void BuildWave() {
        QWidget* page;
        SheetRows& f = Tab("Waveforms", "Wave", page);
        f.Check("Use radian measure in waveform viewer", "m_waveUseRadianMeasure", &m_v.radianMeasure);
        NumberRow(f, "Plot data thickness:", "m_waveLineThickness", &m_v.lineThickness);
        NumberRow(f, "Window size (points):", "m_waveWindowSizeField", &m_v.windowSize);
        NumberRow(f, "Relative tolerance:", "m_waveRelTolField", &m_v.relTol);
        NumberRow(f, "Abs. voltage tolerance[V]:", "m_waveAbsVoltTolField", &m_v.absVoltTol);
        NumberRow(f, "Abs. current tolerance[A]:", "m_waveAbsCurrentTolField", &m_v.absCurrentTol);
        f.Combo("Compression:", "m_waveCompression",
                {"Quadratic compression", "Linear compression", "No compression", "ASCII raw file"},
                &m_v.compression);
        auto* colors = Button(page, "Color Scheme", "OnWaveColors");
        connect(colors, &QPushButton::clicked, this, [this] { OnColors(1); });
        // The plot definitions are read again at the next compile and opened for editing; the
        // panel then ends as with OK.
        auto* defs = Button(page, "Edit Plot Defs File", "OnWavePlotDefs");
        connect(defs, &QPushButton::clicked, this, [this] {
            Pserver.InvalidateDatabase();
            Pserver.OpenDatabase();
            OnOK();
        });
        m_DataExportTool = Button(page, "Export data as text", "m_DataExportTool");
        connect(m_DataExportTool, &QPushButton::clicked, this, [this] { OnDataExportTool(); });
        m_ConvertToFastAccess = Button(page, "Convert to fast access", "m_ConvertToFastAccess");
        connect(m_ConvertToFastAccess, &QPushButton::clicked, this, [this] { OnConvertToFastAccess(); });
        m_fastAccessStatus = new QLabel;
        m_fastAccessStatus->setObjectName("m_fastAccessStatus");
        page->layout()->addWidget(m_fastAccessStatus);
        ResetButton(page, "OnWaveResetDefaults", SettingsTab::Wave);
    }
    // The export dialog of the waveform window over the panel; its OK cancels the panel.
    void OnDataExportTool() {
        if (!m_rawDoc || !m_rawDoc->m_rawSimData) return;
        // A kept dialog is filled before its sheet begins, a new one after it; "made" remembers
        // which case applies.
        const bool made = !m_theDataExportTool;
        if (made) m_theDataExportTool = new DataExportTool(this);
        DataExportTool* d = m_theDataExportTool;
        d->m_rawView = &m_rawDoc->m_view;
        d->m_rawSimData = m_rawDoc->m_rawSimData;
        d->m_docSteps = m_rawDoc->m_stepinfo;
        d->m_document = m_rawDoc;
        d->m_mouseAutoPositioned = false;
        if (!made) d->UpdateGUIfromData();
        d->runSheet([this](int code) {
            // A nonzero code ends the panel with 0, so the values on its tabs are not applied.
            if (code) endSheet(0);
        });
        if (made) d->UpdateGUIfromData();
    }
    // Paints the label at once, because the conversion loop holds the thread and a normal update
    // would wait.
    void FastAccess(const char* text) {
        m_fastAccessStatus->setText(QString::fromLatin1(text));
        m_fastAccessStatus->repaint();
    }
    // Rewrites the data file column by column on a thread of its own while the panel shows its
    // progress every 300 ms and takes no input.
    void OnConvertToFastAccess() {
        // Checked again at the click, since a simulation may have started after the button was
        // enabled.
        if (!CanConvert()) {
            SetBusy(false);
            m_fastAccessStatus->clear();
            return;
        }
        CRawSimDataSet* d = m_rawDoc->m_rawSimData;
        m_ConvertToFastAccess->setEnabled(false);
        m_ConvertToFastAccess->repaint();
        SetBusy(true);
        // A copy of the path, so the name stays unchanged while the thread is at work.
        const std::string path = d->m_path;
        if (LaunchRawFastAccessConvertThread(path.c_str()) != 0) {
            FastAccess("Could not start the conversion.");
            SetBusy(false);
            return;
        }
        for (;;) {
            const std::string status = RawFastAccessConvertStatus();
            // The loop ends only on "done", which says that the thread has finished, not that it
            // succeeded. Any other status is shown as progress.
            if (status == "done") break;
            FastAccess(status.c_str());
            // Lets the window repaint between polls while clicks and keys are held back, so
            // nothing can close the panel or start a second task from here.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(300);
        }
        // The header read again says whether the file was rewritten: a failed conversion is not
        // reported as done.
        d->UpdateFastAccessStatus();
        FastAccess((d->m_flags & RAW_FASTACCESS) ? "Fastaccess conversion completed!"
                                                 : "Fastaccess conversion failed.");
        SetBusy(false);
    }
    // Each row names its control and the member of m_v bound to it; ShowValues and Read then cover
    // it without further code. A new member also has to be carried by SettingsFromGlobals and
    // ApplySettings to reach the rest of the program.
    void BuildSave() {
        QWidget* page;
        SheetRows& f = Tab("Save Defaults", "Save", page);
        f.Check("Save device currents", "m_saveDeviceCurrents", &m_v.saveDeviceCurrents);
        f.Check("Save subcircuit node voltages", "m_saveSubcktVoltages", &m_v.saveSubcktVoltages);
        f.Check("Save subcircuit device currents", "m_saveSubcktCurrents", &m_v.saveSubcktCurrents);
        f.Check("Don't save the minor currents of a device", "m_saveDoNotSaveMinorCurrents",
                &m_v.doNotSaveMinorCurrents);
        f.Check("Save internal device voltages", "m_saveInternalDeviceVoltages",
                &m_v.saveInternalDeviceVoltages);
        ResetButton(page, "OnSaveResetDefaults", SettingsTab::Save);
    }
    void BuildSpice() {
        QWidget* page;
        SheetRows& f = Tab("SPICE", "SPICE", page);
        QComboBox* solver = f.Combo("Solver:", "m_SPICEsolver", {"Normal", "Alternate"});
        // Bound by hand so that reading back gives exactly 0 or 1; no selection (-1) counts as 0.
        f.Bind([this, solver] { solver->setCurrentIndex(m_v.solver); },
               [this, solver] { m_v.solver = solver->currentIndex() == 1 ? 1 : 0; });
        // The thread pop-up offers the machine's thread counts, filled at every showing.
        QComboBox* threads = f.Combo("Threads:", "m_SPICEthreads", {});
        f.Bind(
            [this, threads] {
                threads->clear();
                for (int i = 1; i <= ThreadItems(); i++) threads->addItem(QString::number(i));
                // The stored number is the index, one less than the count shown: 3 selects "4". A
                // value beyond this machine's list falls back to the last entry, so with 8 entries
                // 15 selects "8" and is read back as 7.
                threads->setCurrentIndex(std::min(m_v.threads, ThreadItems() - 1));
            },
            [this, threads] { m_v.threads = std::max(threads->currentIndex(), 0); });
        f.Combo("Matrix compiler:", "m_SPICEcompiler", {"Off", "Factor only", "Factor and solve"},
                &m_v.compiler);
        NumberRow(f, "Gmin:", "m_SPICEgmin", &m_v.gmin);
        NumberRow(f, "Abstol:", "m_SPICEabstol", &m_v.abstol);
        NumberRow(f, "Reltol:", "m_SPICEreltol", &m_v.reltol);
        NumberRow(f, "Chgtol:", "m_SPICEchgtol", &m_v.chgtol);
        NumberRow(f, "Vntol:", "m_SPICEvolttol", &m_v.voltTol);
        NumberRow(f, "Trtol:", "m_SPICEtrtol", &m_v.trtol);
        NumberRow(f, "Sstol:", "m_SPICEsstol", &m_v.sstol);
        NumberRow(f, "MinDeltaGmin:", "m_SPICEmindeltagmin", &m_v.minDeltaGmin);
        f.Check("Accept 3K4 as 3.4K", "m_SPICEaccept3K4", &m_v.accept3K4);
        f.Check("Skip the direct Newton iteration of the operating point", "m_SPICEopopiter",
                &m_v.noOpIter);
        f.Check("Skip Gmin stepping", "m_SPICEskipGminstepping", &m_v.skipGminStepping);
        auto* box = new QGroupBox("Integration");
        auto* bl = new QVBoxLayout(box);
        m_SPICEintegration = new QButtonGroup(this);
        const char* rows[3] = {"Trapezoidal", "Modified trapezoidal", "Gear"};
        for (int i = 0; i < 3; i++) {
            auto* r = new QRadioButton(rows[i]);
            r->setObjectName(QString("m_SPICEintegration%1").arg(i));
            // The button's id is the value stored in m_v.integration.
            m_SPICEintegration->addButton(r, i);
            bl->addWidget(r);
        }
        f.form()->addRow(box);
        // The value must be 0, 1 or 2, because button() returns null for an id that was not added.
        // With nothing checked checkedId() is -1, which is read as 0.
        f.Bind([this] { m_SPICEintegration->button(m_v.integration)->setChecked(true); },
               [this] { m_v.integration = std::max(m_SPICEintegration->checkedId(), 0); });
        ResetButton(page, "OnSPICEresetDefaults", SettingsTab::Spice);
    }
    void BuildDrafting() {
        QWidget* page;
        SheetRows& f = Tab("Drafting Options", "Drafting", page);
        f.Check("Allow direct component pin shorts", "m_DraftingAllowDirectShorts", &m_v.allowDirectShorts);
        f.Check("Reverse mouse wheel zoom", "m_DraftingReverseMouseWheel", &m_v.reverseMouseWheel);
        NumberRow(f, "Line thickness:", "m_DraftingLinethickness", &m_v.penWidth);
        auto* colors = Button(page, "Color Scheme", "OnDraftingColors");
        // The argument picks the pane the palette opens with: 2 from here, 1 from the waveform
        // tab.
        connect(colors, &QPushButton::clicked, this, [this] { OnColors(2); });
        ResetButton(page, "OnDraftingResetDefaults", SettingsTab::Drafting);
    }
    void BuildOperation() {
        QWidget* page;
        SheetRows& f = Tab("Operation", "Operation", page);
        f.Check("Log the expanded netlist", "m_OperationExpandingListing", &m_v.expandingListing);
        f.Check("Automatically delete .raw files", "m_OperationAutoDeleteRawFiles", &m_v.autoDeleteRawFiles);
        m_OperationModelUpdate = Button(page, "Sync Release", "m_OperationModelUpdate");
        m_OperationSoftWareUpdate = Button(page, "Update Software", "m_OperationSoftWareUpdate");
        m_OperationResetToDefault = ResetButton(page, "m_OperationResetToDefault", SettingsTab::Operation);
        m_status = new QLabel;
        m_status->setObjectName("m_OperationStatusView");
        m_status->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        page->layout()->addWidget(m_status);
        connect(m_OperationModelUpdate, &QPushButton::clicked, this, [this] {
            if (!g_calls.modelUpdate) return;
            // The call runs to its end inside the click and reports through Progress meanwhile.
            // Its last text goes straight to SendStatus, so the rate limit cannot swallow it.
            const std::string last = g_calls.modelUpdate(Progress());
            SendStatus(last);
        });
        connect(m_OperationSoftWareUpdate, &QPushButton::clicked, this, [this] {
            if (!g_calls.softwareUpdate) return;
            const std::string archive = g_calls.softwareUpdate(Progress());
            // An empty result means there is no archive to name, and the status line keeps its
            // last text.
            if (!archive.empty()) SendStatus("Downloaded " + archive);
        });
    }
    void BuildHacks() {
        QWidget* page;
        SheetRows& f = Tab("Hacks!", "Hacks", page);
        f.Check("Don't scale JFET Isr with temperature", "m_HacksNoTempScaleIsr", &m_v.noTempScaleIsr);
        f.Check("Supply a minimum damping for inductors", "m_HacksInductorSupplyMinimumDamping",
                &m_v.inductorMinimumDamping);
        f.Check("Inductors default to zero series resistance", "m_HacksInductorRserDefaultZero",
                &m_v.inductorRserDefaultZero);
        f.Check("Reseed the Monte Carlo generator every run", "m_HacksReseedMCgenerator", &m_v.reseedMC);
        NumberRow(f, "Minimum shunt to main capacitance ratio:", "m_HacksMinCapRatio", &m_v.minCapRatio);
        ResetButton(page, "OnHacksResetDefaults", SettingsTab::Hacks);
    }

    // The status line of the updates, shown at most every 19/60 s unless 98 were skipped.
    UpdateProgress Progress() {
        return {[this](const char* text) { PostStatus(text ? text : ""); },
                [this](bool busy) { SetBusy(busy); }};
    }
    void PostStatus(const std::string& text) {
        // An empty text is never held back, nor is the first one, when the timer has not started.
        // With a message every 10 ms the next one appears after 320 ms; with one every
        // millisecond, after 98 were skipped.
        if (!text.empty() && m_lastUpdate.isValid() && m_lastUpdate.elapsed() <= 316 &&
            m_skipped < 98) {
            m_skipped++;
            return;
        }
        SendStatus(text);
        // Has to follow SendStatus, which leaves the counter at a high value; zero starts a new
        // round of skipping.
        m_skipped = 0;
    }
    // Shows the text at once and restarts the timer. Pending events other than user input are then
    // handled, so the window stays painted during an update.
    void SendStatus(const std::string& text) {
        m_status->setText(QString::fromLatin1(text.c_str()));
        m_status->repaint();
        m_lastUpdate.start();
        // Far above 98, so the first PostStatus after a direct call is shown regardless of the
        // time passed.
        m_skipped = 65536;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Locks the buttons that could end the panel or start an update or the reset of that tab. Each
    // true needs a matching false, or the panel stays locked with "(busy)" on its buttons.
    void SetBusy(bool busy) {
        for (QPushButton* b : {m_OKbutton, m_CancelButton, m_OperationModelUpdate,
                               m_OperationSoftWareUpdate, m_OperationResetToDefault})
            b->setEnabled(!busy);
        m_OKbutton->setText(busy ? "(busy)" : "OK");
        m_CancelButton->setText(busy ? "(busy)" : "Cancel");
    }

    // The panel's values into its controls, and back.
    void ShowValues() {
        for (const auto& tab : m_tabs) tab->Show();
    }
    // Returns m_v itself, not a copy, so ResetSettingsTab can change the panel's values in place.
    SettingsValues& Read() {
        for (const auto& tab : m_tabs) tab->Read();
        return m_v;
    }
    void OnOK() {
        // The result is a set of bits: 1 asks for the waveforms to be redrawn, 2 for the
        // schematics, 3 for both.
        const int redraw = ApplySettings(Read());
        if (redraw & 1) RedrawAllWaveforms();
        if (redraw & 2) RedrawAllSchematics();
        // PersistSettings receives only the path, not m_v, so the values must have been applied
        // before it runs.
        PersistSettings(g_settingsFile);
        endSheet(1);
    }
    // The palette is made at the first use, kept as a child of the panel, and filled again before
    // each showing. A code of 0 means it was cancelled and nothing is redrawn; otherwise all three
    // kinds of window are, since the colors are shared out over them.
    void OnColors(int pane) {
        if (!m_palette) m_palette = new ColorPaletteEditor(this);
        m_palette->m_initialPane = pane;
        m_palette->UpdateGUIfromData();
        m_palette->runSheet([](int code) {
            if (!code) return;
            RedrawAllSchematics();
            RedrawAllWaveforms();
            RedrawAllNetlists();
        });
    }

    // The widget pointers without an initial value are set while the constructor builds the tabs
    // and buttons, so nothing may use them before that.
    QTabWidget* m_tabView;
    QPushButton *m_OKbutton, *m_CancelButton, *m_OperationModelUpdate, *m_OperationSoftWareUpdate,
        *m_OperationResetToDefault;
    SettingsValues m_v;  // what the controls show
    std::vector<std::unique_ptr<SheetRows>> m_tabs;
    QButtonGroup* m_SPICEintegration;
    QLabel* m_status;
    QPushButton *m_DataExportTool, *m_ConvertToFastAccess;
    QLabel* m_fastAccessStatus;
    DataExportTool* m_theDataExportTool = nullptr;
    QElapsedTimer m_lastUpdate;
    // Messages held back since the last one shown, or 65536 right after a direct SendStatus.
    uint32_t m_skipped = 0;
    ColorPaletteEditor* m_palette = nullptr;
};

}  // namespace

// Finds the panel by the object name its constructor sets, among the direct children of the
// parent's window; null when there is none yet. OpenSettingsPanel casts the result to
// ControlPanel, so no other direct child of a window may carry that name.
Sheet* SettingsPanelOf(QWidget* parent) {
    QWidget* window = parent ? parent->window() : nullptr;
    return window ? window->findChild<ControlPanel*>("ControlPanel", Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void OpenSettingsPanel(QWidget* parent, int tab, std::function<void(int)> done,
                       WaveformDocument* waveform) {
    QWidget* window = parent ? parent->window() : nullptr;
    auto* panel = static_cast<ControlPanel*>(SettingsPanelOf(parent));
    if (!panel) panel = new ControlPanel(window);
    // A panel already on screen is left as it is: the new tab and waveform window are ignored and
    // "done" is not called.
    if (panel->isRunning()) return;
    // These members are set before UpdateGUIfromData, which chooses the tab and the visible
    // controls from them.
    panel->m_initialDisplayTabIndex = tab;
    panel->m_rawDoc = waveform;
    panel->m_mouseAutoPositioned = false;
    panel->UpdateGUIfromData();
    panel->runSheet(std::move(done));
}

// Has to be called before the first OK, which saves to this path.
void SetSettingsFile(const std::string& path) { g_settingsFile = path; }

// Replaces the whole set of calls, so members left unset in the new one lose their former
// function.
void SetSettingsPanelCalls(SettingsPanelCalls calls) { g_calls = std::move(calls); }
