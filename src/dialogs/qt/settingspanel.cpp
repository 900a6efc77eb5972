#include "dialogs/qt/settingspanel.h"

#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/palette.h"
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
#include <utility>

namespace {

std::string g_settingsFile;
SettingsPanelCalls g_calls;

QString Number(double v) {
    char buffer[40];
    snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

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
        BuildWave();
        BuildSave();
        BuildSpice();
        BuildDrafting();
        BuildOperation();
        BuildHacks();
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_CancelButton = new QPushButton("Cancel");
        m_CancelButton->setObjectName("m_CancelButton");
        m_OKbutton = new QPushButton("OK");
        m_OKbutton->setObjectName("m_OKbutton");
        m_OKbutton->setDefault(true);
        buttons->addWidget(m_CancelButton);
        buttons->addWidget(m_OKbutton);
        outer->addLayout(buttons);
        connect(m_OKbutton, &QPushButton::clicked, this, [this] { OnOK(); });
        connect(m_CancelButton, &QPushButton::clicked, this, [this] { endSheet(0); });
    }
    int m_initialDisplayTabIndex = -1;
    bool m_mouseAutoPositioned = false;
    WaveformDocument* m_rawDoc = nullptr;  // the waveform window that opened the panel, or null

    void UpdateGUIfromData() {
        Show(SettingsFromGlobals());
        if (m_initialDisplayTabIndex >= 0 && m_initialDisplayTabIndex < m_tabView->count()) {
            m_tabView->setCurrentIndex(m_initialDisplayTabIndex);
            m_initialDisplayTabIndex = -1;
        }
        m_status->clear();
        m_fastAccessStatus->clear();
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
        return d && !d->IsComplex() && !(d->m_flags & RAW_FASTACCESS) && d->m_nPoints >= 2 &&
               d->m_nVars >= 3 &&
               !(g_calls.simulationRunning && g_calls.simulationRunning());
    }

protected:
    void showEvent(QShowEvent* e) override {
        Sheet::showEvent(e);
        if (m_mouseAutoPositioned) return;
        QCursor::setPos(m_OKbutton->mapToGlobal(m_OKbutton->rect().center()));
        m_mouseAutoPositioned = true;
    }

private:
    QWidget* Tab(const char* title, const char* name, QFormLayout*& form) {
        auto* page = new QWidget;
        page->setObjectName(name);
        auto* v = new QVBoxLayout(page);
        form = new QFormLayout;
        v->addLayout(form);
        m_tabView->addTab(page, title);
        return page;
    }
    QCheckBox* Check(QFormLayout* f, const char* text, const char* name) {
        auto* c = new QCheckBox(text);
        c->setObjectName(name);
        f->addRow(c);
        return c;
    }
    QLineEdit* Field(QFormLayout* f, const char* label, const char* name) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        e->setMaximumWidth(140);
        f->addRow(QString::fromUtf8(label), e);
        return e;
    }
    QComboBox* Popup(QFormLayout* f, const char* label, const char* name, QStringList items) {
        auto* c = new QComboBox;
        c->setObjectName(name);
        c->addItems(items);
        f->addRow(label, c);
        return c;
    }
    QPushButton* Button(QWidget* page, const char* text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        page->layout()->addWidget(b);
        return b;
    }
    QPushButton* ResetButton(QWidget* page, const char* name, SettingsTab tab) {
        QPushButton* b = Button(page, "Reset to Default Values", name);
        connect(b, &QPushButton::clicked, this, [this, tab] {
            SettingsValues v = Read();
            ResetSettingsTab(v, tab);
            Show(v);
        });
        return b;
    }
    void BuildWave() {
        QFormLayout* f;
        QWidget* page = Tab("Waveforms", "Wave", f);
        m_waveUseRadianMeasure = Check(f, "Use radian measure in waveform viewer", "m_waveUseRadianMeasure");
        m_waveLineThickness = Field(f, "Plot data thickness:", "m_waveLineThickness");
        m_waveWindowSizeField = Field(f, "Window size (points):", "m_waveWindowSizeField");
        m_waveRelTolField = Field(f, "Relative tolerance:", "m_waveRelTolField");
        m_waveAbsVoltTolField = Field(f, "Abs. voltage tolerance[V]:", "m_waveAbsVoltTolField");
        m_waveAbsCurrentTolField = Field(f, "Abs. current tolerance[A]:", "m_waveAbsCurrentTolField");
        m_waveCompression = Popup(f, "Compression:", "m_waveCompression",
                                  {"Quadratic compression", "Linear compression", "No compression",
                                   "ASCII raw file"});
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
        const bool made = !m_theDataExportTool;
        if (made) m_theDataExportTool = new DataExportTool(this);
        DataExportTool* d = m_theDataExportTool;
        d->m_rawView = &m_rawDoc->m_view;
        d->m_rawSimData = m_rawDoc->m_rawSimData;
        d->m_docSteps = m_rawDoc->m_stepinfo;
        d->m_mouseAutoPositioned = false;
        if (!made) d->UpdateGUIfromData();
        d->runSheet([this](int code) {
            if (code) endSheet(0);
        });
        if (made) d->UpdateGUIfromData();
    }
    void FastAccess(const char* text) {
        m_fastAccessStatus->setText(QString::fromLatin1(text));
        m_fastAccessStatus->repaint();
    }
    // Rewrites the data file column by column on a thread of its own while the panel shows its
    // progress every 300 ms and takes no input.
    void OnConvertToFastAccess() {
        if (!CanConvert()) {
            SetBusy(false);
            m_fastAccessStatus->clear();
            return;
        }
        CRawSimDataSet* d = m_rawDoc->m_rawSimData;
        m_ConvertToFastAccess->setEnabled(false);
        m_ConvertToFastAccess->repaint();
        SetBusy(true);
        const std::string path = d->m_path;
        if (LaunchRawFastAccessConvertThread(path.c_str()) != 0) {
            FastAccess("Could not start the conversion.");
            SetBusy(false);
            return;
        }
        for (;;) {
            const std::string status = RawFastAccessConvertStatus();
            if (status == "done") break;
            FastAccess(status.c_str());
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
    void BuildSave() {
        QFormLayout* f;
        QWidget* page = Tab("Save Defaults", "Save", f);
        m_saveDeviceCurrents = Check(f, "Save device currents", "m_saveDeviceCurrents");
        m_saveSubcktVoltages = Check(f, "Save subcircuit node voltages", "m_saveSubcktVoltages");
        m_saveSubcktCurrents = Check(f, "Save subcircuit device currents", "m_saveSubcktCurrents");
        m_saveDoNotSaveMinorCurrents = Check(f, "Don't save the minor currents of a device", "m_saveDoNotSaveMinorCurrents");
        m_saveInternalDeviceVoltages = Check(f, "Save internal device voltages", "m_saveInternalDeviceVoltages");
        ResetButton(page, "OnSaveResetDefaults", SettingsTab::Save);
    }
    void BuildSpice() {
        QFormLayout* f;
        QWidget* page = Tab("SPICE", "SPICE", f);
        m_SPICEsolver = Popup(f, "Solver:", "m_SPICEsolver", {"Normal", "Alternate"});
        m_SPICEthreads = Popup(f, "Threads:", "m_SPICEthreads", {});
        m_SPICEcompiler = Popup(f, "Matrix compiler:", "m_SPICEcompiler",
                                {"Off", "Factor only", "Factor and solve"});
        m_SPICEgmin = Field(f, "Gmin:", "m_SPICEgmin");
        m_SPICEabstol = Field(f, "Abstol:", "m_SPICEabstol");
        m_SPICEreltol = Field(f, "Reltol:", "m_SPICEreltol");
        m_SPICEchgtol = Field(f, "Chgtol:", "m_SPICEchgtol");
        m_SPICEvolttol = Field(f, "Vntol:", "m_SPICEvolttol");
        m_SPICEtrtol = Field(f, "Trtol:", "m_SPICEtrtol");
        m_SPICEsstol = Field(f, "Sstol:", "m_SPICEsstol");
        m_SPICEmindeltagmin = Field(f, "MinDeltaGmin:", "m_SPICEmindeltagmin");
        m_SPICEaccept3K4 = Check(f, "Accept 3K4 as 3.4K", "m_SPICEaccept3K4");
        m_SPICEopopiter = Check(f, "Skip the direct Newton iteration of the operating point", "m_SPICEopopiter");
        m_SPICEskipGminstepping = Check(f, "Skip Gmin stepping", "m_SPICEskipGminstepping");
        auto* box = new QGroupBox("Integration");
        auto* bl = new QVBoxLayout(box);
        m_SPICEintegration = new QButtonGroup(this);
        const char* rows[3] = {"Trapezoidal", "Modified trapezoidal", "Gear"};
        for (int i = 0; i < 3; i++) {
            auto* r = new QRadioButton(rows[i]);
            r->setObjectName(QString("m_SPICEintegration%1").arg(i));
            m_SPICEintegration->addButton(r, i);
            bl->addWidget(r);
        }
        f->addRow(box);
        ResetButton(page, "OnSPICEresetDefaults", SettingsTab::Spice);
    }
    void BuildDrafting() {
        QFormLayout* f;
        QWidget* page = Tab("Drafting Options", "Drafting", f);
        m_DraftingAllowDirectShorts = Check(f, "Allow direct component pin shorts", "m_DraftingAllowDirectShorts");
        m_DraftingReverseMouseWheel = Check(f, "Reverse mouse wheel zoom", "m_DraftingReverseMouseWheel");
        m_DraftingLinethickness = Field(f, "Line thickness:", "m_DraftingLinethickness");
        auto* colors = Button(page, "Color Scheme", "OnDraftingColors");
        connect(colors, &QPushButton::clicked, this, [this] { OnColors(2); });
        ResetButton(page, "OnDraftingResetDefaults", SettingsTab::Drafting);
    }
    void BuildOperation() {
        QFormLayout* f;
        QWidget* page = Tab("Operation", "Operation", f);
        m_OperationExpandingListing = Check(f, "Log the expanded netlist", "m_OperationExpandingListing");
        m_OperationAutoDeleteRawFiles = Check(f, "Automatically delete .raw files", "m_OperationAutoDeleteRawFiles");
        m_OperationModelUpdate = Button(page, "Sync Release", "m_OperationModelUpdate");
        m_OperationSoftWareUpdate = Button(page, "Update Software", "m_OperationSoftWareUpdate");
        m_OperationResetToDefault = ResetButton(page, "m_OperationResetToDefault", SettingsTab::Operation);
        m_status = new QLabel;
        m_status->setObjectName("m_OperationStatusView");
        m_status->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        page->layout()->addWidget(m_status);
        connect(m_OperationModelUpdate, &QPushButton::clicked, this, [this] {
            if (!g_calls.modelUpdate) return;
            const std::string last = g_calls.modelUpdate(Progress());
            SendStatus(last);
        });
        connect(m_OperationSoftWareUpdate, &QPushButton::clicked, this, [this] {
            if (!g_calls.softwareUpdate) return;
            const std::string archive = g_calls.softwareUpdate(Progress());
            if (!archive.empty()) SendStatus("Downloaded " + archive);
        });
    }
    void BuildHacks() {
        QFormLayout* f;
        QWidget* page = Tab("Hacks!", "Hacks", f);
        m_HacksNoTempScaleIsr = Check(f, "Don't scale JFET Isr with temperature", "m_HacksNoTempScaleIsr");
        m_HacksInductorSupplyMinimumDamping = Check(f, "Supply a minimum damping for inductors", "m_HacksInductorSupplyMinimumDamping");
        m_HacksInductorRserDefaultZero = Check(f, "Inductors default to zero series resistance", "m_HacksInductorRserDefaultZero");
        m_HacksReseedMCgenerator = Check(f, "Reseed the Monte Carlo generator every run", "m_HacksReseedMCgenerator");
        m_HacksMinCapRatio = Field(f, "Minimum shunt to main capacitance ratio:", "m_HacksMinCapRatio");
        ResetButton(page, "OnHacksResetDefaults", SettingsTab::Hacks);
    }

    // The status line of the updates, shown at most every 19/60 s unless 98 were skipped.
    UpdateProgress Progress() {
        return {[this](const char* text) { PostStatus(text ? text : ""); },
                [this](bool busy) { SetBusy(busy); }};
    }
    void PostStatus(const std::string& text) {
        if (!text.empty() && m_lastUpdate.isValid() && m_lastUpdate.elapsed() <= 316 &&
            m_skipped < 98) {
            m_skipped++;
            return;
        }
        SendStatus(text);
        m_skipped = 0;
    }
    void SendStatus(const std::string& text) {
        m_status->setText(QString::fromLatin1(text.c_str()));
        m_status->repaint();
        m_lastUpdate.start();
        m_skipped = 65536;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void SetBusy(bool busy) {
        for (QPushButton* b : {m_OKbutton, m_CancelButton, m_OperationModelUpdate,
                               m_OperationSoftWareUpdate, m_OperationResetToDefault})
            b->setEnabled(!busy);
        m_OKbutton->setText(busy ? "(busy)" : "OK");
        m_CancelButton->setText(busy ? "(busy)" : "Cancel");
    }

    void Show(const SettingsValues& v) {
        m_waveUseRadianMeasure->setChecked(v.radianMeasure);
        m_waveLineThickness->setText(Number(v.lineThickness));
        m_waveWindowSizeField->setText(QString::number(v.windowSize));
        m_waveRelTolField->setText(Number(v.relTol));
        m_waveAbsVoltTolField->setText(Number(v.absVoltTol));
        m_waveAbsCurrentTolField->setText(Number(v.absCurrentTol));
        m_waveCompression->setCurrentIndex(v.compression);
        m_saveDeviceCurrents->setChecked(v.saveDeviceCurrents);
        m_saveSubcktVoltages->setChecked(v.saveSubcktVoltages);
        m_saveSubcktCurrents->setChecked(v.saveSubcktCurrents);
        m_saveDoNotSaveMinorCurrents->setChecked(v.doNotSaveMinorCurrents);
        m_saveInternalDeviceVoltages->setChecked(v.saveInternalDeviceVoltages);
        m_SPICEsolver->setCurrentIndex(v.solver);
        m_SPICEthreads->clear();
        for (int i = 1; i <= ThreadItems(); i++) m_SPICEthreads->addItem(QString::number(i));
        m_SPICEthreads->setCurrentIndex(std::min(v.threads, ThreadItems() - 1));
        m_SPICEcompiler->setCurrentIndex(v.compiler);
        m_SPICEgmin->setText(Number(v.gmin));
        m_SPICEabstol->setText(Number(v.abstol));
        m_SPICEreltol->setText(Number(v.reltol));
        m_SPICEchgtol->setText(Number(v.chgtol));
        m_SPICEvolttol->setText(Number(v.voltTol));
        m_SPICEtrtol->setText(Number(v.trtol));
        m_SPICEsstol->setText(Number(v.sstol));
        m_SPICEmindeltagmin->setText(Number(v.minDeltaGmin));
        m_SPICEaccept3K4->setChecked(v.accept3K4);
        m_SPICEopopiter->setChecked(v.noOpIter);
        m_SPICEskipGminstepping->setChecked(v.skipGminStepping);
        m_SPICEintegration->button(v.integration)->setChecked(true);
        m_DraftingAllowDirectShorts->setChecked(v.allowDirectShorts);
        m_DraftingReverseMouseWheel->setChecked(v.reverseMouseWheel);
        m_DraftingLinethickness->setText(Number(v.penWidth));
        m_OperationExpandingListing->setChecked(v.expandingListing);
        m_OperationAutoDeleteRawFiles->setChecked(v.autoDeleteRawFiles);
        m_HacksNoTempScaleIsr->setChecked(v.noTempScaleIsr);
        m_HacksInductorSupplyMinimumDamping->setChecked(v.inductorMinimumDamping);
        m_HacksInductorRserDefaultZero->setChecked(v.inductorRserDefaultZero);
        m_HacksReseedMCgenerator->setChecked(v.reseedMC);
        m_HacksMinCapRatio->setText(Number(v.minCapRatio));
    }
    SettingsValues Read() const {
        SettingsValues v;
        v.radianMeasure = m_waveUseRadianMeasure->isChecked();
        v.lineThickness = Value(m_waveLineThickness);
        v.windowSize = m_waveWindowSizeField->text().trimmed().toInt();
        v.relTol = Value(m_waveRelTolField);
        v.absVoltTol = Value(m_waveAbsVoltTolField);
        v.absCurrentTol = Value(m_waveAbsCurrentTolField);
        v.compression = m_waveCompression->currentIndex();
        v.saveDeviceCurrents = m_saveDeviceCurrents->isChecked();
        v.saveSubcktVoltages = m_saveSubcktVoltages->isChecked();
        v.saveSubcktCurrents = m_saveSubcktCurrents->isChecked();
        v.doNotSaveMinorCurrents = m_saveDoNotSaveMinorCurrents->isChecked();
        v.saveInternalDeviceVoltages = m_saveInternalDeviceVoltages->isChecked();
        v.solver = m_SPICEsolver->currentIndex() == 1 ? 1 : 0;
        v.threads = std::max(m_SPICEthreads->currentIndex(), 0);
        v.compiler = m_SPICEcompiler->currentIndex();
        v.gmin = Value(m_SPICEgmin);
        v.abstol = Value(m_SPICEabstol);
        v.reltol = Value(m_SPICEreltol);
        v.chgtol = Value(m_SPICEchgtol);
        v.voltTol = Value(m_SPICEvolttol);
        v.trtol = Value(m_SPICEtrtol);
        v.sstol = Value(m_SPICEsstol);
        v.minDeltaGmin = Value(m_SPICEmindeltagmin);
        v.accept3K4 = m_SPICEaccept3K4->isChecked();
        v.noOpIter = m_SPICEopopiter->isChecked();
        v.skipGminStepping = m_SPICEskipGminstepping->isChecked();
        v.integration = std::max(m_SPICEintegration->checkedId(), 0);
        v.allowDirectShorts = m_DraftingAllowDirectShorts->isChecked();
        v.reverseMouseWheel = m_DraftingReverseMouseWheel->isChecked();
        v.penWidth = Value(m_DraftingLinethickness);
        v.expandingListing = m_OperationExpandingListing->isChecked();
        v.autoDeleteRawFiles = m_OperationAutoDeleteRawFiles->isChecked();
        v.noTempScaleIsr = m_HacksNoTempScaleIsr->isChecked();
        v.inductorMinimumDamping = m_HacksInductorSupplyMinimumDamping->isChecked();
        v.inductorRserDefaultZero = m_HacksInductorRserDefaultZero->isChecked();
        v.reseedMC = m_HacksReseedMCgenerator->isChecked();
        v.minCapRatio = Value(m_HacksMinCapRatio);
        return v;
    }
    void OnOK() {
        const int redraw = ApplySettings(Read());
        if (redraw & 1) RedrawAllWaveforms();
        if (redraw & 2) RedrawAllSchematics();
        PersistSettings(g_settingsFile);
        endSheet(1);
    }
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

    QTabWidget* m_tabView;
    QPushButton *m_OKbutton, *m_CancelButton, *m_OperationModelUpdate, *m_OperationSoftWareUpdate,
        *m_OperationResetToDefault;
    QCheckBox *m_waveUseRadianMeasure, *m_saveDeviceCurrents, *m_saveSubcktVoltages,
        *m_saveSubcktCurrents, *m_saveDoNotSaveMinorCurrents, *m_saveInternalDeviceVoltages,
        *m_SPICEaccept3K4, *m_SPICEopopiter, *m_SPICEskipGminstepping, *m_DraftingAllowDirectShorts,
        *m_DraftingReverseMouseWheel, *m_OperationExpandingListing, *m_OperationAutoDeleteRawFiles,
        *m_HacksNoTempScaleIsr, *m_HacksInductorSupplyMinimumDamping,
        *m_HacksInductorRserDefaultZero, *m_HacksReseedMCgenerator;
    QLineEdit *m_waveLineThickness, *m_waveWindowSizeField, *m_waveRelTolField,
        *m_waveAbsVoltTolField, *m_waveAbsCurrentTolField, *m_SPICEgmin, *m_SPICEabstol,
        *m_SPICEreltol, *m_SPICEchgtol, *m_SPICEvolttol, *m_SPICEtrtol, *m_SPICEsstol,
        *m_SPICEmindeltagmin, *m_DraftingLinethickness, *m_HacksMinCapRatio;
    QComboBox *m_waveCompression, *m_SPICEsolver, *m_SPICEthreads, *m_SPICEcompiler;
    QButtonGroup* m_SPICEintegration;
    QLabel* m_status;
    QPushButton *m_DataExportTool, *m_ConvertToFastAccess;
    QLabel* m_fastAccessStatus;
    DataExportTool* m_theDataExportTool = nullptr;
    QElapsedTimer m_lastUpdate;
    uint32_t m_skipped = 0;
    ColorPaletteEditor* m_palette = nullptr;
};

}  // namespace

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
    if (panel->isRunning()) return;
    panel->m_initialDisplayTabIndex = tab;
    panel->m_rawDoc = waveform;
    panel->m_mouseAutoPositioned = false;
    panel->UpdateGUIfromData();
    panel->runSheet(std::move(done));
}

void SetSettingsFile(const std::string& path) { g_settingsFile = path; }

void SetSettingsPanelCalls(SettingsPanelCalls calls) { g_calls = std::move(calls); }
