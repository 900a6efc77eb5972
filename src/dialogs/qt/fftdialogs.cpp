/*
 * Collects trace names and transform settings in two sheets and passes them to the file
 * generators. Where a spin box stands beside a text field, the field holds the value that counts
 * and the spin box only follows or fills it. The data set, pane, times and base path have to be
 * set before UpdateGUIfromData, which resets the form, lists the traces and sets the first
 * selection. OnOK checks the form, generates the file, ends the sheet and only then reports, by an
 * alert or by handing the path to m_open.
 */
#include "dialogs/qt/fftdialogs.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cstring>

#include "dialogs/fftfiles.h"
#include "dialogs/fftprep.h"
#include "dialogs/qt/tracedialog.h"
#include "foundation/engineering.h"
#include "platform/alerts.h"
#include "viewer/addtrace.h"
#include "waveform/rawdataset.h"

namespace {

std::string Seconds(double v) {
    char buffer[kEngineeringFormatSize];
    return EngineeringFormat(v, "s", buffer, 0, -1);
}

// The file tools' messages come after the sheet has ended: an alert of its own.
void Report(const FftFileResult& r, const std::function<void(const std::string&)>& open) {
    if (!r.ok) {
        if (!r.message.empty()) ShowAlert(r.message.c_str());
        return;
    }
    if (open) open(r.path);
}

}  // namespace

// ---- The shared part -------------------------------------------------------------------------

FftSheet::FftSheet(QWidget* owner, const char* name) : PlotSheet(owner, name) {
    m_layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Only list traces matching"));
    m_filter = new QLineEdit;
    m_filter->setObjectName("filter");
    top->addWidget(m_filter, 1);
    m_asterisksMatch = new QCheckBox("* and ? are wildcards");
    m_asterisksMatch->setObjectName("asterisksMatch");
    m_asterisksMatch->setChecked(true);
    top->addWidget(m_asterisksMatch);
    m_layout->addLayout(top);
    m_collection = new TraceCollectionView;
    m_collection->setMinimumSize(420, 160);
    m_layout->addWidget(m_collection, 1);
    m_form = new QFormLayout;
    auto* points = new QHBoxLayout;
    m_NpointsField = new QLineEdit;
    m_NpointsField->setObjectName("points");
    points->addWidget(m_NpointsField);
    m_pointStepper = new QSpinBox;
    m_pointStepper->setObjectName("pointStepper");
    // Exponents 4 to 30 stand for 16 to 1073741824 points. The upper end keeps 1L << value within
    // a 32-bit long.
    m_pointStepper->setRange(4, 30);
    m_pointStepper->setPrefix("2^");
    points->addWidget(m_pointStepper);
    m_form->addRow("Number of data point samples in time:", points);
    m_layout->addLayout(m_form);
    // textChanged also fires when code sets the filter, so clearing it lists the traces again. The
    // points field uses textEdited, which fires only for the user's typing, so text written by the
    // stepper doesn't come back through PointsTyped.
    connect(m_filter, &QLineEdit::textChanged, this, [this] { UpdateCollection(); });
    connect(m_asterisksMatch, &QCheckBox::toggled, this, [this] { UpdateCollection(); });
    connect(m_NpointsField, &QLineEdit::textEdited, this, [this] { PointsTyped(); });
    connect(m_pointStepper, &QSpinBox::valueChanged, this, [this] { OnPointStepper(); });
}

void FftSheet::UpdateCollection() { ::UpdateCollection(m_collection, m_rawSimData, m_filter, m_asterisksMatch, 1, true); }

void FftSheet::SetInitialSelections() { m_collection->SetSelection(InitialSelection(m_pane, m_collection->Content())); }

// Text that isn't a whole number gives 0, which is left to the value checks to judge.
long FftSheet::Points() const { return m_NpointsField->text().trimmed().toLong(); }

void FftSheet::OnPointStepper() {
    // While the user types in the points field its text is left alone; otherwise the count 2^value
    // goes in, such as 4096 for 12.
    if (m_pointStepper->hasFocus() || !m_NpointsField->hasFocus())
        m_NpointsField->setText(QString::number(1L << m_pointStepper->value()));
}

void FftSheet::PointsTyped() {
    // The stepper follows the typed count (the smallest 2^k at least as large); the field keeps
    // the typed value.
    const long n = Points();
    // For 1000 typed points k stops at 10, since 512 is too small and 1024 is enough; exactly 1024
    // gives 10 too. The search ends at the stepper's maximum, so a huge count can't shift too far.
    int k = 0;
    while (k < m_pointStepper->maximum() && (1L << k) < n) k++;
    // Blocked signals keep the stepper's new value from rewriting the typed count. setValue raises
    // values below the range to its minimum: 5 gives k = 3, and the stepper shows 4.
    const QSignalBlocker block(m_pointStepper);
    m_pointStepper->setValue(n < 2 ? 0 : k);
}

// ---- Spectrum of time-domain data ------------------------------------------------------------

SelectDFFT::SelectDFFT(QWidget* owner) : FftSheet(owner, "SelectDFFT") {
    setWindowTitle("Select Waveforms to FFT");
    m_quadInterp = new QCheckBox("Quadratic interpolation of uncompressed data");
    m_quadInterp->setObjectName("quadInterp");
    m_form->addRow("", m_quadInterp);
    auto* range = new QVBoxLayout;
    m_radioButtons = new QButtonGroup(this);
    const char* const rows[] = {"Use the whole simulated time range", "Use the time range of the active pane",
                                "Specify a time range:"};
    // The ids 0, 1 and 2 are what OnRadioButtons and Settings test, so they must stay in step with
    // the order of the rows.
    for (int i = 0; i < 3; i++) {
        auto* b = new QRadioButton(rows[i]);
        b->setObjectName(QString("range%1").arg(i));
        m_radioButtons->addButton(b, i);
        range->addWidget(b);
    }
    auto* times = new QHBoxLayout;
    m_start = new QLineEdit;
    m_start->setObjectName("start");
    m_end = new QLineEdit;
    m_end->setObjectName("end");
    times->addWidget(new QLabel("Start:"));
    times->addWidget(m_start);
    times->addWidget(new QLabel("End:"));
    times->addWidget(m_end);
    range->addLayout(times);
    m_form->addRow("Time range:", range);
    auto* smooth = new QHBoxLayout;
    m_Nsmooth = new QLineEdit;
    m_Nsmooth->setObjectName("smooth");
    smooth->addWidget(m_Nsmooth);
    m_smoothStepper = new QSpinBox;
    m_smoothStepper->setRange(1, 100);
    smooth->addWidget(m_smoothStepper);
    m_form->addRow("Binomial smoothing passes:", smooth);
    auto* window = new QHBoxLayout;
    m_windowCombo = new QComboBox;
    m_windowCombo->setObjectName("window");
    for (int i = 0; i < kWindowCount; i++) m_windowCombo->addItem(WindowPreviewName(i));
    window->addWidget(m_windowCombo);
    m_betaLabel = new QLabel("beta:");
    window->addWidget(m_betaLabel);
    m_beta = new QLineEdit;
    m_beta->setObjectName("parameter");
    m_beta->setMaximumWidth(80);
    window->addWidget(m_beta);
    m_betaStepper = new QSpinBox;
    m_betaStepper->setRange(1, 100);
    window->addWidget(m_betaStepper);
    m_previewWindow = new QPushButton("Preview Window");
    m_previewWindow->setObjectName("preview");
    m_previewWindow->setAutoDefault(false);
    window->addWidget(m_previewWindow);
    m_form->addRow("Windowing function:", window);
    auto* row = new QHBoxLayout;
    AddSheetButton(row, "Reset to Default", [this] { OnResetToDefaults(); });
    row->addStretch();
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    m_layout->addLayout(row);
    setMinimumSize(sizeHint());
    // The size hint is taken before OnResetToDefaults hides the parameter fields and the preview
    // button, so it has room for them. Minimum and maximum width are equal, so only the height can
    // grow, up to four times.
    setMaximumSize(sizeHint().width(), 4 * sizeHint().height());
    m_collection->m_onOK = [this] { OnOK(); };
    connect(m_windowCombo, &QComboBox::activated, this, [this] { UpdateComboDetails(); });
    connect(m_radioButtons, &QButtonGroup::idClicked, this, [this] { OnRadioButtons(); });
    connect(m_previewWindow, &QPushButton::clicked, this, [this] { OnPreviewWindow(); });
    connect(m_smoothStepper, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_Nsmooth->hasFocus()) m_Nsmooth->setText(QString::number(v));
    });
    // Settings reads the field, not the stepper: typing 250 leaves 250 there while the stepper
    // stops at 100.
    connect(m_Nsmooth, &QLineEdit::textEdited, this, [this] {
        const QSignalBlocker block(m_smoothStepper);
        m_smoothStepper->setValue(m_Nsmooth->text().toInt());
    });
    connect(m_betaStepper, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_beta->hasFocus()) m_beta->setText(QString::number(v));
    });
    connect(m_beta, &QLineEdit::textEdited, this, [this] {
        const QSignalBlocker block(m_betaStepper);
        m_betaStepper->setValue(m_beta->text().toInt());
    });
    OnResetToDefaults();
}

void SelectDFFT::UpdateGUIfromData() {
    OnResetToDefaults();
    // Needed although the reset clears the filter, because that lists the traces only if the
    // filter had text. The selection comes last because it is worked out from the list's content.
    UpdateCollection();
    SetInitialSelections();
}

void SelectDFFT::OnResetToDefaults() {
    // The constructor runs this before a data set is given, so the option starts unchecked and
    // disabled; UpdateGUIfromData runs it again with the data.
    const bool uncompressed = m_rawSimData && (m_rawSimData->m_flags & RAW_NOCOMPRESSION);
    m_quadInterp->setEnabled(uncompressed);
    m_quadInterp->setChecked(uncompressed);
    m_pointStepper->setValue(16);
    // The stepper fills the field only when its value changes and the field lacks the focus, so
    // the text is set here as well: 2^16 = 65536.
    m_NpointsField->setText("65536");
    m_Nsmooth->setText("3");
    m_smoothStepper->setValue(3);
    m_windowCombo->setCurrentIndex(0);
    // setCurrentIndex doesn't emit activated and setChecked doesn't emit idClicked, so
    // UpdateComboDetails and OnRadioButtons are called directly.
    UpdateComboDetails();
    m_radioButtons->button(0)->setChecked(true);
    OnRadioButtons();
    m_filter->setText("");
}

void SelectDFFT::UpdateComboDetails() {
    const int w = m_windowCombo->currentIndex();
    m_previewWindow->setVisible(w != 0);
    const char* label = nullptr;
    const char* value = nullptr;
    bool stepper = false;
    // Windows not named here leave label null, which hides the parameter field; its old text
    // remains and is still read by Settings. Choosing a window with a parameter puts back the
    // default, whatever was typed before.
    switch (w) {
        case 8: case 13: case 18: label = "alpha:", value = "2"; break;
        case 19: label = "alpha:", value = "0.5"; break;
        case 10: label = "sigma:", value = "0.5"; break;
        case 14: label = "beta:", value = "7", stepper = true; break;
        default: break;
    }
    m_betaLabel->setVisible(label);
    m_beta->setVisible(label);
    m_betaStepper->setVisible(stepper);
    if (label) {
        m_betaLabel->setText(label);
        m_beta->setText(value);
        if (stepper) {
            const QSignalBlocker block(m_betaStepper);
            m_betaStepper->setValue(7);
        }
    }
}

void SelectDFFT::OnRadioButtons() {
    const int row = m_radioButtons->checkedId();
    m_start->setEnabled(row == 2);
    m_end->setEnabled(row == 2);
    // Choosing row 2 leaves the texts of the row used before, as a starting point for typing.
    if (row == 0) {
        m_start->setText(QString::fromLatin1(Seconds(m_TsimStart).c_str()));
        m_end->setText(QString::fromLatin1(Seconds(m_TsimEnd).c_str()));
    } else if (row == 1) {
        m_start->setText(QString::fromLatin1(Seconds(m_TzoomStart).c_str()));
        m_end->setText(QString::fromLatin1(Seconds(m_TzoomEnd).c_str()));
    }
}

bool SelectDFFT::Settings(FftSettings* s) {
    s->points = Points();
    s->quadratic = m_quadInterp->isChecked();
    s->smoothing = m_Nsmooth->text().trimmed().toInt();
    s->window = m_windowCombo->currentIndex();
    s->parameter = CaseEngAtof(m_beta->text().toLatin1().constData());
    // Rows 0 and 1 take the stored times themselves, not the field text, which is only a formatted
    // form of them and may have lost digits.
    const int row = m_radioButtons->checkedId();
    if (row == 0) s->t0 = m_TsimStart, s->t1 = m_TsimEnd;
    else if (row == 1) s->t0 = m_TzoomStart, s->t1 = m_TzoomEnd;
    else {
        s->t0 = CaseEngAtof(m_start->text().toLatin1().constData());
        s->t1 = CaseEngAtof(m_end->text().toLatin1().constData());
    }
    const std::string msg = FftValuesCheck(*s, row == 2, m_TsimStart, m_TsimEnd);
    if (msg.empty()) return true;
    m_alertMsg = msg;
    DismissibleAlert(msg);
    return false;
}

void SelectDFFT::OnOK() {
    if (!isRunning()) return;
    FftSettings s;
    if (!Settings(&s)) return;
    const std::vector<std::string> selected = m_collection->SelectedNames();
    if (selected.empty()) {
        DismissibleAlert("No traces have been selected.");
        return;
    }
    const FftFileResult r = GenerateTheDFFTfile(m_rawSimData, selected, s, m_basePathName);
    m_collection->SetContent({});
    endSheet(1);
    Report(r, m_open);
}

void SelectDFFT::OnCancel() {
    m_collection->SetContent({});
    endSheet(0);
}

void SelectDFFT::OnPreviewWindow() {
    // The whole form is checked, so a bad typed time range stops the preview too, though only
    // window, parameter and points are used. No trace has to be selected, and the sheet stays
    // open.
    FftSettings s;
    if (!Settings(&s)) return;
    Report(WriteWindowPreview(s.window, s.parameter, s.points, m_basePathName), m_open);
}

// ---- Impulse responses of complex data -------------------------------------------------------

SelectCplxDFFT::SelectCplxDFFT(QWidget* owner) : FftSheet(owner, "SelectCplxDFFT") {
    setWindowTitle("Select Waveforms for the Inverse FFT");
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    m_layout->addLayout(row);
    setMinimumSize(sizeHint());
    m_collection->m_onOK = [this] { OnOK(); };
}

void SelectCplxDFFT::UpdateGUIfromData() {
    m_pointStepper->setValue(16);
    m_NpointsField->setText("65536");
    m_filter->setText("");
    // Clearing a filter that is already empty emits no signal, so the list is filled here.
    UpdateCollection();
    SetInitialSelections();
}

void SelectCplxDFFT::OnOK() {
    if (!isRunning()) return;
    const long n = Points();
    // Only the first problem is shown: a bad point count hides a missing selection until the count
    // is corrected.
    std::string msg = InverseFftValuesCheck(n);
    const std::vector<std::string> selected = m_collection->SelectedNames();
    if (msg.empty() && selected.empty()) msg = "No traces have been selected.";
    if (!msg.empty()) {
        m_alertMsg = msg;
        DismissibleAlert(msg);
        return;
    }
    const FftFileResult r = GenerateImpulseFile(m_rawSimData, selected, n, m_Fend, m_basePathName);
    m_collection->SetContent({});
    endSheet(0);
    Report(r, m_open);
}

void SelectCplxDFFT::OnCancel() {
    m_collection->SetContent({});
    endSheet(0);
}
