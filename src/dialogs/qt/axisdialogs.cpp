#include "dialogs/qt/axisdialogs.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dialogs/qt/eyediagramdialog.h"
#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "viewer/axislimits.h"
#include "viewer/records.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

const char* const kTickNA = "-- N/A --";

namespace {

std::string Eng(double v, const char* unit) {
    char buffer[kEngineeringFormatSize];
    return EngineeringFormat(v, unit, buffer, 0, -1);
}

double Read(const QLineEdit* field) { return CaseEngAtof(FieldText(field).c_str()); }

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

QLineEdit* LimitField(QFormLayout* form, const char* label, const char* name) {
    auto* f = new QLineEdit;
    f->setObjectName(name);
    f->setMinimumWidth(160);
    form->addRow(label, f);
    return f;
}

// A tick field showing "-- N/A --" gets a nice step for the limits in the two fields.
void NiceTickInto(QLineEdit* tick, const QLineEdit* low, const QLineEdit* high) {
    if (FieldText(tick) != kTickNA) return;
    double lo = Read(low), hi = Read(high), step = 0;
    if (lo > hi) std::swap(lo, hi);
    niceLimits(&lo, &hi, &step);
    OmegaWriteString(tick, Eng(step, " ").c_str());
}

// The order and equality checks of the vertical dialogs: "" when they pass.
std::string BottomTopMessage(double B, double T) {
    if (B > T) return Formatted("Bottom limit, %g, specified greater than top limit, %g", B, T);
    if (B == T) return Formatted("Bottom limit, %g, specified same as than top.", B);
    return "";
}

// A negative tick becomes its magnitude in the field and in the text (no error).
void PositiveTick(QLineEdit* field, std::string* text, double K) {
    if (K >= 0) return;
    *text = Eng(-K, " ");
    OmegaWriteString(field, text->c_str());
}

QHBoxLayout* ButtonRow(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    layout->addLayout(row);
    return row;
}

}  // namespace

int ForwardSense(const char* left, const char* right) {
    const double l = CaseEngAtof(left), r = CaseEngAtof(right);
    return r > l ? 1 : l > r ? -1 : 0;
}

// ---- Horizontal axis ---------------------------------------------------------------------------

HorizontalPlotLimits::HorizontalPlotLimits(QWidget* owner) : PlotSheet(owner, "HorizontalPlotLimits") {
    setWindowTitle("Horizontal Axis");
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel;
    m_title->setObjectName("title");
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    auto* form = new QFormLayout;
    m_quantityField = LimitField(form, "Quantity Plotted:", "quantity");
    m_leftField = LimitField(form, "Left:", "left");
    m_tickField = LimitField(form, "Tick:", "tick");
    m_rightField = LimitField(form, "Right:", "right");
    layout->addLayout(form);
    m_logButton = new QCheckBox("Logarithmic");
    m_logButton->setObjectName("log");
    layout->addWidget(m_logButton);
    auto* row = ButtonRow(layout);
    m_eyeButton = AddSheetButton(row, "Eye Diagram", [this] { OnEyeDiagram(); });
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    setMinimumSize(sizeHint());
    setMaximumSize(3 * sizeHint().width(), QWIDGETSIZE_MAX);
    for (QLineEdit* f : {m_quantityField, m_leftField, m_tickField, m_rightField})
        connect(f, &QLineEdit::textEdited, this, [this, f] { TextChanged(f); });
    connect(m_logButton, &QCheckBox::clicked, this, [this] { OnLogarithmic(); });
}

void HorizontalPlotLimits::UpdateGUIfromData() {
    m_unit = m_pane ? m_pane->m_XUnitAbbrev : "";
    m_title->setText("Horizontal Axis Manual Plot Limits");
    m_horzMinOrig = m_horzMin, m_horzTickOrig = m_horzTick, m_horzMaxOrig = m_horzMax;
    m_logOrig = m_log;
    m_eyeEnabledOrig = m_isEyeDiagram;
    m_horzForward = ForwardSense(m_horzMin.c_str(), m_horzMax.c_str());
    m_quantityField->setText(QString::fromLatin1(m_expression.c_str()));
    OmegaWriteString(m_leftField, m_horzMin.c_str());
    OmegaWriteString(m_rightField, m_horzMax.c_str());
    OmegaWriteString(m_tickField, m_log ? kTickNA : m_horzTick.c_str());
    m_logButton->setChecked(m_log);
    configureDialog();
    const bool transient = m_rawSimData && m_rawSimData->m_plotName &&
                           std::strcmp(m_rawSimData->m_plotName, "Transient Analysis") == 0;
    m_eyeButton->setVisible(transient);
    if (m_baudrate <= 0) m_baudrate = m_rawSimData ? m_rawSimData->m_baudRate : 0;
    if (!(m_TeyeStart < m_TeyeEnd)) m_TeyeStart = m_TeyeStartMin, m_TeyeEnd = m_TeyeEndMax;
}

void HorizontalPlotLimits::TextChanged(QLineEdit* field) {
    ShowOmegaWhileTyping(field);
    if (field == m_quantityField) {
        const std::string q = Trimmed(FieldText(field));
        m_eyeButton->setEnabled(q.empty() || cieq(q.c_str(), "time"));
    }
    configureDialog();
}

void HorizontalPlotLimits::configureDialog() {
    m_parametricModified = m_eyeEnabledModified = false;
    m_expression = Trimmed(FieldText(m_quantityField));
    m_editablelimits = m_expression.empty() || cieq(m_expression.c_str(), m_lastOrdinate.c_str()) ||
                       cieq(m_expression.c_str(), m_naturalOrdinate.c_str());
    if (m_horzForward == 1 && m_Representation != 1 && m_editablelimits) {
        m_logButton->setEnabled(true);
        m_logButton->setChecked(m_log);
    } else {
        m_logButton->setChecked(false);
        m_logButton->setEnabled(false);
        m_log = false;
    }
    m_quantityField->setEnabled(m_parametricAllowed);
    m_leftField->setEnabled(m_editablelimits);
    m_tickField->setEnabled(m_editablelimits);
    m_rightField->setEnabled(m_editablelimits);
    const double L = Read(m_leftField), R = Read(m_rightField);
    if (m_log && !ShouldBeLinear(L, R)) {
        m_tickField->setText(kTickNA);
        m_tickField->setEnabled(false);
        return;
    }
    NiceTickInto(m_tickField, m_leftField, m_rightField);
    m_tickField->setEnabled(m_editablelimits);
}

void HorizontalPlotLimits::OnLogarithmic() {
    m_log = m_logButton->isChecked();
    if (m_log) {
        const double L = Read(m_leftField), R = Read(m_rightField);
        if (!(L > 0 && R > 0 && R > 10 * L)) {
            double lo = m_start, hi = m_end, step = 0;
            niceLogLimits(&lo, &hi, &step, false);
            OmegaWriteString(m_leftField, Eng(lo, " ").c_str());
            OmegaWriteString(m_rightField, Eng(hi, " ").c_str());
        }
    } else if (m_logOrig) {
        OmegaWriteString(m_leftField, Eng(m_start, m_unit.c_str()).c_str());
        OmegaWriteString(m_rightField, Eng(m_end, m_unit.c_str()).c_str());
    } else {
        OmegaWriteString(m_leftField, m_horzMinOrig.c_str());
        OmegaWriteString(m_tickField, m_horzTickOrig.c_str());
        OmegaWriteString(m_rightField, m_horzMaxOrig.c_str());
    }
    configureDialog();
}

bool HorizontalPlotLimits::ValuesCheckBad() {
    m_horzMin = FieldText(m_leftField);
    m_horzMax = FieldText(m_rightField);
    m_horzTick = FieldText(m_tickField);
    const double L = CaseEngAtof(m_horzMin.c_str()), R = CaseEngAtof(m_horzMax.c_str());
    const double T = CaseEngAtof(m_horzTick.c_str());
    std::string Q;
    bool checkRange = true;
    if (m_parametricAllowed) {
        m_expression = FieldText(m_quantityField);
        Q = Trimmed(m_expression);
        const char* abscissa = m_rawSimData && m_rawSimData->m_nVars ? m_rawSimData->m_vars[0].displayName : nullptr;
        if (abscissa && cieq(Q.c_str(), abscissa)) Q.clear();
        if (!Q.empty() && m_rawSimData) {
            CRealExpression expr;
            char* err = expr.Compile(Q.c_str(), m_rawSimData, m_rawSimData->IsQuadratic(),
                                     m_rawSimData->IsNoiseAnal(), false);
            if (err) {
                m_title->setText(QString::fromLatin1(err));
                std::free(err);
                const std::string text = FieldText(m_quantityField);
                size_t lead = 0;
                while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) lead++;
                m_quantityField->setFocus();
                m_quantityField->setSelection(int(lead), int(Trimmed(text).size()));
                return true;
            }
            checkRange = false;
        }
    }
    std::string msg;
    if (checkRange && m_horzForward == 1) {
        if (L > m_end) msg = Formatted("Left plot limit, %g, specified after the end of plot data, %g", L, m_end);
        else if (m_start > R)
            msg = Formatted("Right plot limit, %g, specified before the start of plot data, %g", R, m_start);
        else if (L > R)
            msg = Formatted("Left plot limit, %g, should be less than right plot limit, %g", L, R);
    } else if (checkRange && m_horzForward == -1) {
        if (m_end > L) msg = Formatted("Left plot limit, %g, specified after the end of plot data, %g", L, m_end);
        else if (R > m_start)
            msg = Formatted("Right plot limit, %g, specified before the start of plot data, %g", R, m_start);
        else if (R > L)
            msg = Formatted("Left plot limit, %g, should be greater than right plot limit, %g", L, R);
    }
    if (msg.empty() && L == R) msg = Formatted("Left and right plot limits, %g, must be different.", L);
    if (!msg.empty()) {
        DismissibleAlert(msg);
        return true;
    }
    if ((R > L && T < 0) || (L > R && T > 0)) {
        m_horzTick = Eng(-T, " ");
        OmegaWriteString(m_tickField, m_horzTick.c_str());
    }
    m_expression = Q;
    m_parametricModified = !Q.empty() && !cieq(Q.c_str(), m_lastOrdinate.c_str());
    m_eyeEnabledModified = m_isEyeDiagram != m_eyeEnabledOrig;
    return false;
}

void HorizontalPlotLimits::OnOK() {
    if (!ValuesCheckBad()) endSheet(1);
}

void HorizontalPlotLimits::OnEyeDiagram() {
    const bool made = !m_theEyeDiagram;
    if (made) m_theEyeDiagram = new EyeDiagram(this);
    m_theEyeDiagram->m_owner = this;
    m_theEyeDiagram->m_mouseAutoPositioned = false;
    if (!made) m_theEyeDiagram->UpdateGUIfromData();
    m_theEyeDiagram->runSheet([this](int) { m_mouseAutoPositioned = false; });
    if (made) m_theEyeDiagram->UpdateGUIfromData();
}

// ---- Vertical axis of real data ---------------------------------------------------------------

VerticalPlotLimits::VerticalPlotLimits(QWidget* owner) : PlotSheet(owner, "VerticalPlotLimits") {
    setWindowTitle("Vertical Axis");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Vertical Axis Manual Plot Limits"));
    auto* form = new QFormLayout;
    m_topField = LimitField(form, "Top:", "top");
    m_tickField = LimitField(form, "Tick:", "tick");
    m_botField = LimitField(form, "Bottom:", "bottom");
    layout->addLayout(form);
    m_logButton = new QCheckBox("Logarithmic");
    m_logButton->setObjectName("log");
    layout->addWidget(m_logButton);
    auto* row = ButtonRow(layout);
    m_autoButton = AddSheetButton(row, "Auto", [this] { OnAuto(); });
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    for (QLineEdit* f : {m_topField, m_tickField, m_botField})
        connect(f, &QLineEdit::textEdited, this, [this, f] {
            ShowOmegaWhileTyping(f);
            configureDialog();
        });
    connect(m_logButton, &QCheckBox::clicked, this, [this] { OnLog(); });
}

void VerticalPlotLimits::UpdateGUIfromData() {
    m_bot = CaseEngAtof(m_vertMin.c_str());
    m_top = CaseEngAtof(m_vertMax.c_str());
    m_vertMinOrig = m_vertMin, m_vertTickOrig = m_vertTick, m_vertMaxOrig = m_vertMax;
    m_logOrig = m_log;
    OmegaWriteString(m_topField, m_vertMax.c_str());
    OmegaWriteString(m_botField, m_vertMin.c_str());
    OmegaWriteString(m_tickField, m_log ? kTickNA : m_vertTick.c_str());
    m_logButton->setChecked(m_log);
    configureDialog();
}

void VerticalPlotLimits::configureDialog() {
    m_logButton->setChecked(m_log);
    const double B = Read(m_botField), T = Read(m_topField);
    if (m_log && !ShouldBeLinear(B, T)) {
        m_tickField->setText(kTickNA);
        m_tickField->setEnabled(false);
        return;
    }
    NiceTickInto(m_tickField, m_botField, m_topField);
    m_tickField->setEnabled(true);
}

void VerticalPlotLimits::OnLog() {
    m_log = m_logButton->isChecked();
    if (m_log) {
        const double B = Read(m_botField), T = Read(m_topField);
        if (!(B > 0 && T > 0 && T > 10 * B)) {
            double lo = m_bot, hi = m_top, step = 0;
            niceLogLimits(&lo, &hi, &step, false);
            OmegaWriteString(m_botField, Eng(lo, " ").c_str());
            OmegaWriteString(m_topField, Eng(hi, " ").c_str());
        }
    } else if (m_logOrig) {
        OmegaWriteString(m_botField, Eng(m_bot, m_UnitAbbrev.c_str()).c_str());
        OmegaWriteString(m_topField, Eng(m_top, m_UnitAbbrev.c_str()).c_str());
    } else {
        OmegaWriteString(m_botField, m_vertMinOrig.c_str());
        OmegaWriteString(m_tickField, m_vertTickOrig.c_str());
        OmegaWriteString(m_topField, m_vertMaxOrig.c_str());
    }
    configureDialog();
}

bool VerticalPlotLimits::ValuesCheckBad() {
    m_vertMax = FieldText(m_topField);
    m_vertTick = FieldText(m_tickField);
    m_vertMin = FieldText(m_botField);
    const double T = CaseEngAtof(m_vertMax.c_str()), K = CaseEngAtof(m_vertTick.c_str()),
                 B = CaseEngAtof(m_vertMin.c_str());
    std::string msg = BottomTopMessage(B, T);
    m_log = m_logButton->isChecked();
    if (msg.empty() && m_log) {
        if (T <= 0) msg = "Logarithmic limits must be positive definate.";
        else if (B <= 0) msg = "Bottom logarithmic limit must be positive definate.";
    }
    if (!msg.empty()) {
        DismissibleAlert(msg);
        return true;
    }
    PositiveTick(m_tickField, &m_vertTick, K);
    return false;
}

void VerticalPlotLimits::OnOK() {
    if (ValuesCheckBad()) return;
    const bool same = m_log == m_logOrig && CaseEngAtof(m_vertMax.c_str()) == CaseEngAtof(m_vertMaxOrig.c_str()) &&
                      CaseEngAtof(m_vertTick.c_str()) == CaseEngAtof(m_vertTickOrig.c_str()) &&
                      CaseEngAtof(m_vertMin.c_str()) == CaseEngAtof(m_vertMinOrig.c_str());
    endSheet(same ? 0 : 1);
}

// ---- Left axis of a complex plot -------------------------------------------------------------

namespace {

QButtonGroup* Radios(QBoxLayout* into, const std::vector<const char*>& titles, QWidget* parent) {
    auto* group = new QButtonGroup(parent);
    for (size_t i = 0; i < titles.size(); i++) {
        auto* b = new QRadioButton(titles[i]);
        b->setObjectName(QString("row%1").arg(i));
        group->addButton(b, int(i));
        into->addWidget(b);
    }
    return group;
}

}  // namespace

LeftCplxPlotLimits::LeftCplxPlotLimits(QWidget* owner) : PlotSheet(owner, "LeftCplxPlotLimits") {
    setWindowTitle("Left Vertical Axis");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Representation:"));
    m_combo = new QComboBox;
    m_combo->setObjectName("representation");
    m_combo->addItems({"Bode", "Nyquist", "Cartesian"});
    top->addWidget(m_combo);
    layout->addLayout(top);
    auto* form = new QFormLayout;
    m_topField = LimitField(form, "Top:", "top");
    m_tickField = LimitField(form, "Tick:", "tick");
    m_botField = LimitField(form, "Bottom:", "bottom");
    layout->addLayout(form);
    auto* scale = new QGroupBox("Magnitude scale");
    auto* scaleRows = new QVBoxLayout(scale);
    m_radioButtons = Radios(scaleRows, {"Linear", "Logarithmic", "Decibel"}, this);
    layout->addWidget(scale);
    auto* row = ButtonRow(layout);
    m_doNotPlot = AddSheetButton(row, "Don't Plot Magnitude", [this] { OnDoNotPlot(); });
    m_autoButton = AddSheetButton(row, "Auto", [this] { OnAuto(); });
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    for (QLineEdit* f : {m_topField, m_tickField, m_botField})
        connect(f, &QLineEdit::textEdited, this, [this, f] {
            ShowOmegaWhileTyping(f);
            configureDialog();
        });
    connect(m_combo, &QComboBox::activated, this, [this] { OnPopUp(); });
    connect(m_radioButtons, &QButtonGroup::idClicked, this, [this] { OnRadio(true); });
}

void LeftCplxPlotLimits::ShowTexts(const std::string& bot, const std::string& tick, const std::string& top,
                                   int scale) {
    OmegaWriteString(m_botField, bot.c_str());
    OmegaWriteString(m_topField, top.c_str());
    OmegaWriteString(m_tickField, scale == 1 ? kTickNA : tick.c_str());
}

void LeftCplxPlotLimits::UpdateGUIfromData() {
    m_doNotPlot->setEnabled(m_OKnotToPlot);
    m_combo->setCurrentIndex(std::clamp(m_Representation, 0, 2));
    if (QAbstractButton* b = m_radioButtons->button(std::clamp(m_magScale, 0, 2))) b->setChecked(true);
    m_bot = CaseEngAtof(m_vertMin.c_str());
    m_top = CaseEngAtof(m_vertMax.c_str());
    m_vertMinOrig = m_vertMin, m_vertTickOrig = m_vertTick, m_vertMaxOrig = m_vertMax;
    m_magScaleOrig = m_magScale;
    m_RepresentationOrig = m_Representation;
    ShowTexts(m_vertMin, m_vertTick, m_vertMax, m_magScale);
    configureDialog();
}

void LeftCplxPlotLimits::configureDialog() {
    m_Representation = m_combo->currentIndex();
    m_magScale = std::max(0, m_radioButtons->checkedId());
    if (m_Representation == 0) {
        m_doNotPlot->setText("Don't Plot Magnitude");
        m_doNotPlot->setEnabled(m_OKnotToPlot);
        for (QAbstractButton* b : m_radioButtons->buttons()) b->setEnabled(true);
    } else {
        if (m_Representation == 2) {
            m_doNotPlot->setText("Don't Plot Real Component");
            m_doNotPlot->setEnabled(m_OKnotToPlot);
        } else {
            m_doNotPlot->setEnabled(false);
        }
        // Only a change of the scale converts the limits: typing in the fields keeps them.
        if (m_radioButtons->checkedId() != 0) {
            m_radioButtons->button(0)->setChecked(true);
            OnRadio(false);
        }
        for (QAbstractButton* b : m_radioButtons->buttons()) b->setEnabled(false);
        m_magScale = 0;
    }
    if (m_magScale != 1) {
        NiceTickInto(m_tickField, m_botField, m_topField);
        m_tickField->setEnabled(true);
    } else {
        m_tickField->setText(kTickNA);
        m_tickField->setEnabled(false);
    }
}

void LeftCplxPlotLimits::OnPopUp() {
    m_Representation = m_combo->currentIndex();
    if (m_Representation == 0) {
        m_radioButtons->button(2)->setChecked(true);
        OnRadio(false);
    }
    configureDialog();
}

void LeftCplxPlotLimits::OnRadio(bool fromControl) {
    const int S = std::max(0, m_radioButtons->checkedId());
    const int S0 = m_magScaleOrig;
    if (S == S0) {
        ShowTexts(m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig, S);
    } else {
        double top = m_top, bottom = m_bot, tick = 0;
        if (S0 == 2) top = std::pow(10.0, m_top / 20), bottom = std::pow(10.0, m_bot / 20);
        std::string tickText = FieldText(m_tickField);
        if (S == 2) {
            const double b = bottom > 0 ? db(bottom) : db(top * 1e-6);
            top = db(top);
            bottom = b;
            niceLimits(&bottom, &top, &tick);
            tickText = Formatted("%g", tick);
        } else if (S == 1) {
            // A bottom that is not positive has no decade: six decades below the top stand in.
            if (!(bottom > 0)) bottom = top * 1e-6;
            top = std::pow(10.0, std::ceil(std::log10(top)));
            bottom = std::pow(10.0, std::floor(std::log10(bottom)));
        } else {
            niceLimits(&bottom, &top, &tick);
            tickText = Formatted("%g", tick);
        }
        ShowTexts(Formatted("%g", bottom), tickText, Formatted("%g", top), S);
    }
    if (fromControl) configureDialog();
}

bool LeftCplxPlotLimits::ValuesCheckBad() {
    m_Representation = m_combo->currentIndex();
    m_magScale = std::max(0, m_radioButtons->checkedId());
    m_vertMax = FieldText(m_topField);
    m_vertTick = FieldText(m_tickField);
    m_vertMin = FieldText(m_botField);
    const double T = CaseEngAtof(m_vertMax.c_str()), K = CaseEngAtof(m_vertTick.c_str()),
                 B = CaseEngAtof(m_vertMin.c_str());
    std::string msg = BottomTopMessage(B, T);
    if (msg.empty() && m_magScale == 0 && m_Representation == 0) {
        if (T <= 0) msg = "In Bode representation, the magnitude is ploted, and the limits must be positive definate.";
        else if (B < 0)
            msg = "In Bode representation, the magnitude is ploted, and the bottom limit must not be negative.";
    } else if (msg.empty() && m_magScale == 1) {
        if (T <= 0) msg = "Logarithmic limits must be positive definate.";
        else if (B <= 0) msg = "Bottom logarithmic limit must be positive definate.";
    }
    if (!msg.empty()) {
        DismissibleAlert(msg);
        return true;
    }
    PositiveTick(m_tickField, &m_vertTick, K);
    return false;
}

void LeftCplxPlotLimits::OnOK() {
    if (ValuesCheckBad()) return;
    const bool same = !m_wasNotPlotted && m_magScale == m_magScaleOrig && m_Representation == m_RepresentationOrig &&
                      CaseEngAtof(m_vertMax.c_str()) == CaseEngAtof(m_vertMaxOrig.c_str()) &&
                      CaseEngAtof(m_vertTick.c_str()) == CaseEngAtof(m_vertTickOrig.c_str()) &&
                      CaseEngAtof(m_vertMin.c_str()) == CaseEngAtof(m_vertMinOrig.c_str());
    endSheet(same ? 0 : 1);
}

void LeftCplxPlotLimits::OnAuto() {
    // The viewer reads the representation and the scale of the answer.
    m_Representation = m_combo->currentIndex();
    m_magScale = std::max(0, m_radioButtons->checkedId());
    endSheet(2);
}

// ---- Right axis of a complex plot ------------------------------------------------------------

RightCplxPlotLimits::RightCplxPlotLimits(QWidget* owner) : PlotSheet(owner, "RightCplxPlotLimits") {
    setWindowTitle("Right Vertical Axis");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_topField = LimitField(form, "Top:", "top");
    m_tickField = LimitField(form, "Tick:", "tick");
    m_botField = LimitField(form, "Bottom:", "bottom");
    layout->addLayout(form);
    m_representationBox = new QGroupBox("Plot");
    auto* rows = new QVBoxLayout(m_representationBox);
    m_radioButtons = Radios(rows, {"Phase", "Group Delay"}, this);
    m_unravel = new QCheckBox("Unwrap the phase");
    m_unravel->setObjectName("unwrap");
    rows->addWidget(m_unravel);
    layout->addWidget(m_representationBox);
    auto* row = ButtonRow(layout);
    m_doNotPlot = AddSheetButton(row, "Don't Plot the Phase", [this] { OnDoNotPlot(); });
    m_autoButton = AddSheetButton(row, "Auto", [this] { OnAuto(); });
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    for (QLineEdit* f : {m_topField, m_tickField, m_botField})
        connect(f, &QLineEdit::textEdited, this, [this, f] {
            ShowOmegaWhileTyping(f);
            configureDialog();
        });
    connect(m_radioButtons, &QButtonGroup::idClicked, this, [this] { configureDialog(); });
}

void RightCplxPlotLimits::UpdateGUIfromData() {
    m_doNotPlot->setEnabled(m_OKnotToPlot);
    m_unravel->setChecked(!m_DonNotUnWrapPhase);
    m_radioButtons->button(m_pltDel ? 1 : 0)->setChecked(true);
    m_bot = CaseEngAtof(m_vertMin.c_str());
    m_top = CaseEngAtof(m_vertMax.c_str());
    m_vertMinOrig = m_vertMin, m_vertTickOrig = m_vertTick, m_vertMaxOrig = m_vertMax;
    m_pltDelOrig = m_pltDel;
    m_DonNotUnWrapPhaseOrig = m_DonNotUnWrapPhase;
    OmegaWriteString(m_botField, m_vertMin.c_str());
    OmegaWriteString(m_topField, m_vertMax.c_str());
    OmegaWriteString(m_tickField, m_vertTick.c_str());
    const bool onePoint = m_rawSimData && m_rawSimData->m_nPoints == 1;
    const bool hide = m_isCartesian || !m_horzIsFreq || onePoint;
    m_representationBox->setVisible(!hide);
    if (hide) {
        m_pltDel = false;
        m_radioButtons->button(0)->setChecked(true);
    }
    configureDialog();
}

void RightCplxPlotLimits::configureDialog() {
    m_pltDel = m_radioButtons->checkedId() == 1;
    m_unravel->setEnabled(!m_pltDel);
    m_doNotPlot->setText(m_isCartesian ? "Don't Plot the Imaginary Part"
                         : m_pltDel    ? "Don't Plot the Group Delay"
                                       : "Don't Plot the Phase");
}

bool RightCplxPlotLimits::ValuesCheckBad() {
    m_DonNotUnWrapPhase = !m_unravel->isChecked();
    m_pltDel = m_radioButtons->checkedId() == 1;
    m_vertMax = FieldText(m_topField);
    m_vertTick = FieldText(m_tickField);
    m_vertMin = FieldText(m_botField);
    const double T = CaseEngAtof(m_vertMax.c_str()), K = CaseEngAtof(m_vertTick.c_str()),
                 B = CaseEngAtof(m_vertMin.c_str());
    const std::string msg = BottomTopMessage(B, T);
    if (!msg.empty()) {
        DismissibleAlert(msg);
        return true;
    }
    PositiveTick(m_tickField, &m_vertTick, K);
    return false;
}

void RightCplxPlotLimits::OnOK() {
    if (ValuesCheckBad()) return;
    const bool same = m_pltPhiOrig && m_pltDel == m_pltDelOrig && m_DonNotUnWrapPhase == m_DonNotUnWrapPhaseOrig &&
                      CaseEngAtof(m_vertMax.c_str()) == CaseEngAtof(m_vertMaxOrig.c_str()) &&
                      CaseEngAtof(m_vertTick.c_str()) == CaseEngAtof(m_vertTickOrig.c_str()) &&
                      CaseEngAtof(m_vertMin.c_str()) == CaseEngAtof(m_vertMinOrig.c_str());
    endSheet(same ? 0 : 1);
}

void RightCplxPlotLimits::OnAuto() {
    m_DonNotUnWrapPhase = !m_unravel->isChecked();
    m_pltDel = m_radioButtons->checkedId() == 1;
    endSheet(2);
}
