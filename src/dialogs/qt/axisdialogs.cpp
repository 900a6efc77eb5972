/*
 * Runs the manual-limit dialogs for the horizontal axis, the vertical axis of real data and the
 * two vertical axes of a complex plot. In each, UpdateGUIfromData saves the opening values and
 * fills the fields, configureDialog brings the controls into line after every edit or click, and
 * OnOK closes only when ValuesCheckBad returns false. Limits live as texts in the members and are
 * parsed when a number is needed. The three vertical dialogs share their limit rows, checks and
 * saved originals through VerticalLimitsSheet, and end with 0 for no change, 1 for new values or 2
 * for automatic limits.
 */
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

// Returning a std::string copies the text out before the local buffer is gone.
std::string Eng(double v, const char* unit) {
    char buffer[kEngineeringFormatSize];
    return EngineeringFormat(v, unit, buffer, 0, -1);
}

double Read(const QLineEdit* field) { return CaseEngAtof(FieldText(field).c_str()); }

// A text of nothing but white space gives "", since the second loop stops where the first one
// ended.
std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

// The limit rows show "ohm" as the Omega sign and read it back as "Ohm".
QString ShowOmega(const std::string& text) { return OmegaText(text.c_str()); }
const SheetRows::TextCodec kOmegaRows = {ShowOmega, FromOmega};

// A tick field showing "-- N/A --" gets a nice step for the limits in the two fields.
void NiceTickInto(QLineEdit* tick, const QLineEdit* low, const QLineEdit* high) {
    // A step the user typed is kept; just the placeholder is replaced.
    if (FieldText(tick) != kTickNA) return;
    double lo = Read(low), hi = Read(high), step = 0;
    // niceLimits gets the limits in rising order even for an axis that runs from 10 down to 0. The
    // step's sign is settled later, in HorizontalPlotLimits::ValuesCheckBad.
    if (lo > hi) std::swap(lo, hi);
    niceLimits(&lo, &hi, &step);
    OmegaWriteString(tick, Eng(step, " ").c_str());
}

// The tick of the limits in the two fields: "-- N/A --", and not to be edited, when na; else
// enabled as given, with a nice step in place of "-- N/A --".
void ShowTick(QLineEdit* tick, const QLineEdit* low, const QLineEdit* high, bool na, bool enabled) {
    // The placeholder stays in the field, so the first call with na false finds it and fills in a
    // fresh step.
    if (na) {
        tick->setText(kTickNA);
        tick->setEnabled(false);
        return;
    }
    NiceTickInto(tick, low, high);
    tick->setEnabled(enabled);
}

// The limits after a click on Logarithmic. Turned on, limits that do not span a decade of
// positive values become the nice decades around the data's range [start, end]; turned off,
// an axis that opened logarithmic shows that range in its unit, any other the texts it opened
// with.
struct LogToggle {
    // The texts are references to the dialog's members, so a LogToggle must not outlive the call
    // it is built for.
    bool log, logOrig;
    double start, end;
    const std::string& unit;
    const std::string &lowOrig, &tickOrig, &highOrig;
};
void ToggleLog(const LogToggle& t, QLineEdit* low, QLineEdit* tick, QLineEdit* high) {
    if (t.log) {
        const double L = Read(low), H = Read(high);
        // Written as a negation so that a NaN also fails. Limits of 1 and 100 are kept, but 1 and
        // 10 are replaced, because 10 is not greater than 10 * 1.
        if (!(L > 0 && H > 0 && H > 10 * L)) {
            double lo = t.start, hi = t.end, step = 0;
            niceLogLimits(&lo, &hi, &step, false);
            OmegaWriteString(low, Eng(lo, " ").c_str());
            OmegaWriteString(high, Eng(hi, " ").c_str());
        }
    } else if (t.logOrig) {
        // The tick is left alone here: it still shows the placeholder from the logarithmic axis,
        // and the configureDialog that both callers run next replaces it.
        OmegaWriteString(low, Eng(t.start, t.unit.c_str()).c_str());
        OmegaWriteString(high, Eng(t.end, t.unit.c_str()).c_str());
    } else {
        OmegaWriteString(low, t.lowOrig.c_str());
        OmegaWriteString(tick, t.tickOrig.c_str());
        OmegaWriteString(high, t.highOrig.c_str());
    }
}

QHBoxLayout* ButtonRow(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    layout->addLayout(row);
    return row;
}

// Cancel and the default OK at the end of a dialog's button row.
template <class Dialog>
void AddCancelOK(Dialog* d, QBoxLayout* row) {
    AddSheetButton(row, "Cancel", [d] { d->OnCancel(); });
    d->m_OKbutton = AddSheetButton(row, "OK", [d] { d->OnOK(); });
    d->m_OKbutton->setDefault(true);
}

// The button row of a complex plot's axis: the axis not to be plotted, Auto, Cancel, OK.
template <class Dialog>
void AddComplexAxisButtons(Dialog* d, QVBoxLayout* layout, const char* doNotPlot) {
    auto* row = ButtonRow(layout);
    d->m_doNotPlot = AddSheetButton(row, doNotPlot, [d] { d->OnDoNotPlot(); });
    d->m_autoButton = AddSheetButton(row, "Auto", [d] { d->OnAuto(); });
    AddCancelOK(d, row);
}

// The "Logarithmic" check box of a real axis.
QCheckBox* AddLogButton(QVBoxLayout* layout) {
    auto* b = new QCheckBox("Logarithmic");
    b->setObjectName("log");
    layout->addWidget(b);
    return b;
}

}  // namespace

// Compares the parsed values, not the texts: "0" and "10" give 1, "10" and "0" give -1. Equal
// limits give 0, which switches off the logarithmic box and the range checks of the horizontal
// dialog.
int ForwardSense(const char* left, const char* right) {
    const double l = CaseEngAtof(left), r = CaseEngAtof(right);
    return r > l ? 1 : l > r ? -1 : 0;
}

// ---- Horizontal axis ---------------------------------------------------------------------------

HorizontalPlotLimits::HorizontalPlotLimits(QWidget* owner)
    : PlotSheet(owner, "HorizontalPlotLimits"), m_rows(new QFormLayout, 160, kOmegaRows) {
    setWindowTitle("Horizontal Axis");
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel;
    m_title->setObjectName("title");
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    // The quantity is shown as it is spelt, and read back only where it may be another.
    m_quantityField = m_rows.Field("Quantity Plotted:", "quantity");
    // A row given a string's address is tied to it: m_rows.Show fills the field from the string,
    // and m_rows.Read stores the field back.
    m_leftField = m_rows.Field("Left:", "left", &m_horzMin);
    m_tickField = m_rows.Field("Tick:", "tick", &m_horzTick);
    m_rightField = m_rows.Field("Right:", "right", &m_horzMax);
    layout->addLayout(m_rows.form());
    m_logButton = AddLogButton(layout);
    auto* row = ButtonRow(layout);
    m_eyeButton = AddSheetButton(row, "Eye Diagram", [this] { OnEyeDiagram(); });
    AddCancelOK(this, row);
    // Taken after every widget is in the layout, so the hint covers them all. The width may grow
    // to three times the hint and the height freely.
    setMinimumSize(sizeHint());
    setMaximumSize(3 * sizeHint().width(), QWIDGETSIZE_MAX);
    for (QLineEdit* f : {m_quantityField, m_leftField, m_tickField, m_rightField})
        connect(f, &QLineEdit::textEdited, this, [this, f] { TextChanged(f); });
    // clicked is not sent by setChecked, so configureDialog can set the box without starting
    // another conversion.
    connect(m_logButton, &QCheckBox::clicked, this, [this] { OnLogarithmic(); });
}

void HorizontalPlotLimits::UpdateGUIfromData() {
    m_unit = m_pane ? m_pane->m_XUnitAbbrev : "";
    m_title->setText("Horizontal Axis Manual Plot Limits");
    // Saved before any field can change: ToggleLog puts these exact texts back when the
    // logarithmic scale is turned off again.
    m_horzMinOrig = m_horzMin, m_horzTickOrig = m_horzTick, m_horzMaxOrig = m_horzMax;
    m_logOrig = m_log;
    m_eyeEnabledOrig = m_isEyeDiagram;
    // The direction is fixed at opening and does not follow later typing, so reversing the limits
    // by hand is caught by ValuesCheckBad.
    m_horzForward = ForwardSense(m_horzMin.c_str(), m_horzMax.c_str());
    m_quantityField->setText(QString::fromLatin1(m_expression.c_str()));
    m_rows.Show();
    // Comes after Show, which would overwrite it. If configureDialog finds the limits too close
    // for a logarithmic axis, the placeholder turns into a real step.
    if (m_log) m_tickField->setText(kTickNA);
    m_logButton->setChecked(m_log);
    configureDialog();
    const bool transient = m_rawSimData && m_rawSimData->m_plotName &&
                           std::strcmp(m_rawSimData->m_plotName, "Transient Analysis") == 0;
    m_eyeButton->setVisible(transient);
    // A rate already set wins over the one from the data set; without either it is 0.
    if (m_baudrate <= 0) m_baudrate = m_rawSimData ? m_rawSimData->m_baudRate : 0;
    // The negation also catches equal ends and NaN, and the whole range is then taken.
    if (!(m_TeyeStart < m_TeyeEnd)) m_TeyeStart = m_TeyeStartMin, m_TeyeEnd = m_TeyeEndMax;
}

void HorizontalPlotLimits::TextChanged(QLineEdit* field) {
    ShowOmegaWhileTyping(field);
    if (field == m_quantityField) {
        const std::string q = Trimmed(FieldText(field));
        // An empty quantity stands for the natural abscissa, so it leaves the eye diagram
        // available just as "time" does.
        m_eyeButton->setEnabled(q.empty() || cieq(q.c_str(), "time"));
    }
    configureDialog();
}

void HorizontalPlotLimits::configureDialog() {
    m_parametricModified = m_eyeEnabledModified = false;
    m_expression = Trimmed(FieldText(m_quantityField));
    // The limits belong to the quantity last plotted or to the natural one. For another expression
    // the range is not known yet, so the limit fields are locked.
    m_editablelimits = m_expression.empty() || cieq(m_expression.c_str(), m_lastOrdinate.c_str()) ||
                       cieq(m_expression.c_str(), m_naturalOrdinate.c_str());
    // Losing one of these conditions also clears m_log. When the condition holds again the box is
    // enabled but unchecked, and the user has to click it once more.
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
    ShowTick(m_tickField, m_leftField, m_rightField,
             m_log && !ShouldBeLinear(Read(m_leftField), Read(m_rightField)), m_editablelimits);
}

void HorizontalPlotLimits::OnLogarithmic() {
    // m_log must be taken from the box first, because configureDialog sets the box from m_log and
    // would undo the click.
    m_log = m_logButton->isChecked();
    ToggleLog({m_log, m_logOrig, m_start, m_end, m_unit, m_horzMinOrig, m_horzTickOrig, m_horzMaxOrig},
              m_leftField, m_tickField, m_rightField);
    configureDialog();
}

// Returns true to keep the dialog open, after showing the reason in the title or in an alert. A
// bad expression is reported before the limits are looked at.
bool HorizontalPlotLimits::ValuesCheckBad() {
    m_rows.Read();
    const double L = CaseEngAtof(m_horzMin.c_str()), R = CaseEngAtof(m_horzMax.c_str());
    const double T = CaseEngAtof(m_horzTick.c_str());
    std::string Q;
    bool checkRange = true;
    if (m_parametricAllowed) {
        m_expression = FieldText(m_quantityField);
        Q = Trimmed(m_expression);
        const char* abscissa = m_rawSimData && m_rawSimData->m_nVars ? m_rawSimData->m_vars[0].displayName : nullptr;
        // Naming the data set's own first variable means the same as leaving the field empty.
        if (abscissa && cieq(Q.c_str(), abscissa)) Q.clear();
        if (!Q.empty() && m_rawSimData) {
            CRealExpression expr;
            // Compiled just to find errors; the result is dropped with expr at the end of the
            // block.
            char* err = expr.Compile(Q.c_str(), m_rawSimData, m_rawSimData->IsQuadratic(),
                                     m_rawSimData->IsNoiseAnal(), false);
            if (err) {
                m_title->setText(QString::fromLatin1(err));
                // The label holds its own copy by now, and the message is this function's to free.
                std::free(err);
                const std::string text = FieldText(m_quantityField);
                size_t lead = 0;
                while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) lead++;
                m_quantityField->setFocus();
                // Selects the expression without the blanks around it: for two blanks followed by
                // V(x the selection starts at 2 and covers 3 characters.
                m_quantityField->setSelection(int(lead), int(Trimmed(text).size()));
                return true;
            }
            // m_start and m_end describe the current abscissa, so limits for a new expression
            // cannot be held against them.
            checkRange = false;
        }
    }
    std::string msg;
    // The tests run in order and the first failure gives the message. With data from 0 to 5, a
    // left limit of 6 is refused because it lies past the end, and limits of 4 and 2 because they
    // are reversed.
    if (checkRange && m_horzForward == 1) {
        if (L > m_end) msg = Formatted("Left plot limit, %g, specified after the end of plot data, %g", L, m_end);
        else if (m_start > R)
            msg = Formatted("Right plot limit, %g, specified before the start of plot data, %g", R, m_start);
        else if (L > R)
            msg = Formatted("Left plot limit, %g, should be less than right plot limit, %g", L, R);
    } else if (checkRange && m_horzForward == -1) {
        // The same tests with the comparisons turned round. With m_start 10 and m_end 0, a left
        // limit of -1 is refused because 0 > -1.
        if (m_end > L) msg = Formatted("Left plot limit, %g, specified after the end of plot data, %g", L, m_end);
        else if (R > m_start)
            msg = Formatted("Right plot limit, %g, specified before the start of plot data, %g", R, m_start);
        else if (R > L)
            msg = Formatted("Left plot limit, %g, should be greater than right plot limit, %g", L, R);
    }
    // Tested even for a new expression or an axis without direction, since an axis of no width
    // cannot be drawn.
    if (msg.empty() && L == R) msg = Formatted("Left and right plot limits, %g, must be different.", L);
    if (!msg.empty()) {
        DismissibleAlert(msg);
        return true;
    }
    // The tick must point from left to right: limits 10 and 0 with a tick of 2 become a tick of
    // -2. The sign is corrected instead of refused.
    if ((R > L && T < 0) || (L > R && T > 0)) {
        m_horzTick = Eng(-T, " ");
        OmegaWriteString(m_tickField, m_horzTick.c_str());
    }
    // Reached after all checks have passed. m_expression is now trimmed, and empty when the
    // natural abscissa is meant.
    m_expression = Q;
    m_parametricModified = !Q.empty() && !cieq(Q.c_str(), m_lastOrdinate.c_str());
    m_eyeEnabledModified = m_isEyeDiagram != m_eyeEnabledOrig;
    return false;
}

void HorizontalPlotLimits::OnOK() {
    // Ends with 1 even when nothing was edited; m_parametricModified and m_eyeEnabledModified tell
    // the caller what else has changed.
    if (!ValuesCheckBad()) endSheet(1);
}

void HorizontalPlotLimits::OnEyeDiagram() {
    // The eye diagram's dialog is made at the first click and used again afterwards. A reused one
    // is refreshed before it is run, a new one straight after.
    const bool made = !m_theEyeDiagram;
    if (made) m_theEyeDiagram = new EyeDiagram(this);
    m_theEyeDiagram->m_owner = this;
    m_theEyeDiagram->m_mouseAutoPositioned = false;
    if (!made) m_theEyeDiagram->UpdateGUIfromData();
    m_theEyeDiagram->runSheet([this](int) { m_mouseAutoPositioned = false; });
    if (made) m_theEyeDiagram->UpdateGUIfromData();
}

// ---- What the vertical axes share ----------------------------------------------------------

VerticalLimitsSheet::VerticalLimitsSheet(QWidget* owner, const char* name)
    : PlotSheet(owner, name), m_rows(new QFormLayout, 160, kOmegaRows) {}

void VerticalLimitsSheet::AddLimitRows(QBoxLayout* layout) {
    m_topField = m_rows.Field("Top:", "top", &m_vertMax);
    m_tickField = m_rows.Field("Tick:", "tick", &m_vertTick);
    m_botField = m_rows.Field("Bottom:", "bottom", &m_vertMin);
    // The form layout was made in the constructor without a parent and gets its owner here, so
    // each derived constructor has to call AddLimitRows.
    layout->addLayout(m_rows.form());
    for (QLineEdit* f : {m_topField, m_tickField, m_botField})
        connect(f, &QLineEdit::textEdited, this, [this, f] {
            ShowOmegaWhileTyping(f);
            // Typing in a shared row reaches the configureDialog of the dialog at hand.
            configureDialog();
        });
}

void VerticalLimitsSheet::OpenLimits(bool naTick) {
    // The opening limits as numbers. Every later change of scale converts from these two and not
    // from the fields.
    m_bot = CaseEngAtof(m_vertMin.c_str());
    m_top = CaseEngAtof(m_vertMax.c_str());
    m_vertMinOrig = m_vertMin, m_vertTickOrig = m_vertTick, m_vertMaxOrig = m_vertMax;
    m_rows.Show();
    // Must follow Show, which writes the tick's text into the same field.
    if (naTick) m_tickField->setText(kTickNA);
}

VerticalLimitsSheet::Limits VerticalLimitsSheet::ReadLimits() {
    // The members are stale until the fields are read, so this comes before the parsing.
    m_rows.Read();
    return {CaseEngAtof(m_vertMin.c_str()), CaseEngAtof(m_vertTick.c_str()), CaseEngAtof(m_vertMax.c_str())};
}

// An empty result means bottom < top. Vertical axes may not be reversed, unlike the horizontal
// one.
std::string VerticalLimitsSheet::OrderMessage(const Limits& v) {
    const double B = v.bottom, T = v.top;
    if (B > T) return Formatted("Bottom limit, %g, specified greater than top limit, %g", B, T);
    if (B == T) return Formatted("Bottom limit, %g, specified same as than top.", B);
    return "";
}

bool VerticalLimitsSheet::Refused(const std::string& message, double tick) {
    if (!message.empty()) {
        DismissibleAlert(message);
        return true;
    }
    // With bottom below top the tick has to be positive, so -5 is turned into 5 in both the member
    // and the field, and the dialog may close.
    if (tick < 0) {
        m_vertTick = Eng(-tick, " ");
        OmegaWriteString(m_tickField, m_vertTick.c_str());
    }
    return false;
}

// Compares numbers rather than texts, so replacing "1000" by "1k" does not count as a change.
bool VerticalLimitsSheet::LimitsUnchanged() const {
    return CaseEngAtof(m_vertMax.c_str()) == CaseEngAtof(m_vertMaxOrig.c_str()) &&
           CaseEngAtof(m_vertTick.c_str()) == CaseEngAtof(m_vertTickOrig.c_str()) &&
           CaseEngAtof(m_vertMin.c_str()) == CaseEngAtof(m_vertMinOrig.c_str());
}

// ---- Vertical axis of real data ---------------------------------------------------------------

VerticalPlotLimits::VerticalPlotLimits(QWidget* owner) : VerticalLimitsSheet(owner, "VerticalPlotLimits") {
    setWindowTitle("Vertical Axis");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Vertical Axis Manual Plot Limits"));
    AddLimitRows(layout);
    m_logButton = AddLogButton(layout);
    auto* row = ButtonRow(layout);
    m_autoButton = AddSheetButton(row, "Auto", [this] { OnAuto(); });
    AddCancelOK(this, row);
    connect(m_logButton, &QCheckBox::clicked, this, [this] { OnLog(); });
}

void VerticalPlotLimits::UpdateGUIfromData() {
    // Runs before configureDialog, which reads the limits back from the fields.
    OpenLimits(m_log);
    m_logOrig = m_log;
    m_logButton->setChecked(m_log);
    configureDialog();
}

void VerticalPlotLimits::configureDialog() {
    // The box follows m_log, so whoever reacts to a click must store the box's state in m_log
    // first, as OnLog does.
    m_logButton->setChecked(m_log);
    ShowTick(m_tickField, m_botField, m_topField, m_log && !ShouldBeLinear(Read(m_botField), Read(m_topField)),
             true);
}

void VerticalPlotLimits::OnLog() {
    m_log = m_logButton->isChecked();
    // The opening limits stand where the horizontal dialog passes the range of its data.
    ToggleLog({m_log != 0, m_logOrig != 0, m_bot, m_top, m_UnitAbbrev, m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig},
              m_botField, m_tickField, m_topField);
    configureDialog();
}

bool VerticalPlotLimits::ValuesCheckBad() {
    const Limits v = ReadLimits();
    std::string msg = OrderMessage(v);
    m_log = m_logButton->isChecked();
    if (msg.empty() && m_log) {
        // Top is already above bottom here, so a top that is not positive means that both limits
        // are unusable.
        if (v.top <= 0) msg = "Logarithmic limits must be positive definate.";
        else if (v.bottom <= 0) msg = "Bottom logarithmic limit must be positive definate.";
    }
    return Refused(msg, v.tick);
}

void VerticalPlotLimits::OnOK() {
    if (ValuesCheckBad()) return;
    // The scale counts as well as the limits: switching to logarithmic with the same numbers still
    // ends with 1.
    endSheet(m_log == m_logOrig && LimitsUnchanged() ? 0 : 1);
}

// ---- Left axis of a complex plot -------------------------------------------------------------

namespace {

QButtonGroup* Radios(QBoxLayout* into, const std::vector<const char*>& titles, QWidget* parent) {
    auto* group = new QButtonGroup(parent);
    for (size_t i = 0; i < titles.size(); i++) {
        auto* b = new QRadioButton(titles[i]);
        b->setObjectName(QString("row%1").arg(i));
        // The id is the position in the list, so checkedId can be used directly as the number of
        // the choice.
        group->addButton(b, int(i));
        into->addWidget(b);
    }
    return group;
}

}  // namespace

LeftCplxPlotLimits::LeftCplxPlotLimits(QWidget* owner) : VerticalLimitsSheet(owner, "LeftCplxPlotLimits") {
    setWindowTitle("Left Vertical Axis");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Representation:"));
    m_combo = new QComboBox;
    m_combo->setObjectName("representation");
    m_combo->addItems({"Bode", "Nyquist", "Cartesian"});
    top->addWidget(m_combo);
    layout->addLayout(top);
    AddLimitRows(layout);
    auto* scale = new QGroupBox("Magnitude scale");
    auto* scaleRows = new QVBoxLayout(scale);
    // The ids 0, 1 and 2 are the values of m_magScale, and the rows of the combo box are those of
    // m_Representation.
    m_radioButtons = Radios(scaleRows, {"Linear", "Logarithmic", "Decibel"}, this);
    layout->addWidget(scale);
    AddComplexAxisButtons(this, layout, "Don't Plot Magnitude");
    connect(m_combo, &QComboBox::activated, this, [this] { OnPopUp(); });
    // idClicked is sent for clicks and not for setChecked. Code that checks a button itself
    // therefore has to call OnRadio on its own.
    connect(m_radioButtons, &QButtonGroup::idClicked, this, [this] { OnRadio(true); });
}

void LeftCplxPlotLimits::ShowTexts(const std::string& bot, const std::string& tick, const std::string& top,
                                   int scale) {
    OmegaWriteString(m_botField, bot.c_str());
    OmegaWriteString(m_topField, top.c_str());
    // The logarithmic scale has no tick, so the text passed in is ignored for it.
    OmegaWriteString(m_tickField, scale == 1 ? kTickNA : tick.c_str());
}

void LeftCplxPlotLimits::UpdateGUIfromData() {
    m_doNotPlot->setEnabled(m_OKnotToPlot);
    m_combo->setCurrentIndex(std::clamp(m_Representation, 0, 2));
    // The button has to be checked before configureDialog, which reads m_magScale back from the
    // group.
    if (QAbstractButton* b = m_radioButtons->button(std::clamp(m_magScale, 0, 2))) b->setChecked(true);
    OpenLimits(m_magScale == 1);
    // Saved before configureDialog, which may force the scale to linear; OnRadio needs the scale
    // that the opening limits were given in.
    m_magScaleOrig = m_magScale;
    m_RepresentationOrig = m_Representation;
    configureDialog();
}

void LeftCplxPlotLimits::configureDialog() {
    m_Representation = m_combo->currentIndex();
    // checkedId is -1 when no button is checked, which is taken as linear.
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
            // The button is checked first because OnRadio reads the new scale from the group.
            // Passing false keeps it from calling configureDialog again from within.
            m_radioButtons->button(0)->setChecked(true);
            OnRadio(false);
        }
        for (QAbstractButton* b : m_radioButtons->buttons()) b->setEnabled(false);
        m_magScale = 0;
    }
    ShowTick(m_tickField, m_botField, m_topField, m_magScale == 1, true);
}

void LeftCplxPlotLimits::OnPopUp() {
    m_Representation = m_combo->currentIndex();
    if (m_Representation == 0) {
        // Choosing Bode selects decibels whatever scale was set before, and converts the limits
        // once.
        m_radioButtons->button(2)->setChecked(true);
        OnRadio(false);
    }
    configureDialog();
}

// Converts the opening limits to the checked scale. Starting from m_top and m_bot each time means
// that switching back and forth adds no rounding, but limits typed in between are replaced.
void LeftCplxPlotLimits::OnRadio(bool fromControl) {
    const int S = std::max(0, m_radioButtons->checkedId());
    const int S0 = m_magScaleOrig;
    // Back at the opening scale, the original texts return unchanged instead of being converted.
    if (S == S0) {
        ShowTexts(m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig, S);
    } else {
        double top = m_top, bottom = m_bot, tick = 0;
        // Decibels become plain magnitudes first, so the branches below have one starting form: 40
        // dB is 100 and -20 dB is 0.1.
        if (S0 == 2) top = std::pow(10.0, m_top / 20), bottom = std::pow(10.0, m_bot / 20);
        std::string tickText = FieldText(m_tickField);
        if (S == 2) {
            // Worked out before top is overwritten, since the substitute needs top as a magnitude.
            // A bottom of 0 has no decibel value, so with a top of 1 it becomes -120 dB.
            const double b = bottom > 0 ? db(bottom) : db(top * 1e-6);
            top = db(top);
            bottom = b;
            niceLimits(&bottom, &top, &tick);
            tickText = Formatted("%g", tick);
        } else if (S == 1) {
            // A bottom that is not positive has no decade: six decades below the top stand in.
            if (!(bottom > 0)) bottom = top * 1e-6;
            // Widens to whole decades: a top of 250 becomes 1000 and a bottom of 0.3 becomes 0.1.
            top = std::pow(10.0, std::ceil(std::log10(top)));
            bottom = std::pow(10.0, std::floor(std::log10(bottom)));
        } else {
            niceLimits(&bottom, &top, &tick);
            tickText = Formatted("%g", tick);
        }
        ShowTexts(Formatted("%g", bottom), tickText, Formatted("%g", top), S);
    }
    // Callers that pass false are in configureDialog or run it right afterwards.
    if (fromControl) configureDialog();
}

bool LeftCplxPlotLimits::ValuesCheckBad() {
    m_Representation = m_combo->currentIndex();
    m_magScale = std::max(0, m_radioButtons->checkedId());
    const Limits v = ReadLimits();
    std::string msg = OrderMessage(v);
    // A linear magnitude may start at 0, a logarithmic one may not. Decibel limits can be negative
    // and get no test of sign, nor do the limits of the other representations.
    if (msg.empty() && m_magScale == 0 && m_Representation == 0) {
        if (v.top <= 0) msg = "In Bode representation, the magnitude is ploted, and the limits must be positive definate.";
        else if (v.bottom < 0)
            msg = "In Bode representation, the magnitude is ploted, and the bottom limit must not be negative.";
    } else if (msg.empty() && m_magScale == 1) {
        if (v.top <= 0) msg = "Logarithmic limits must be positive definate.";
        else if (v.bottom <= 0) msg = "Bottom logarithmic limit must be positive definate.";
    }
    return Refused(msg, v.tick);
}

void LeftCplxPlotLimits::OnOK() {
    if (ValuesCheckBad()) return;
    // With m_wasNotPlotted set, OK ends with 1 even if no value was edited.
    const bool same = !m_wasNotPlotted && m_magScale == m_magScaleOrig &&
                      m_Representation == m_RepresentationOrig && LimitsUnchanged();
    endSheet(same ? 0 : 1);
}

void LeftCplxPlotLimits::OnAuto() {
    // The viewer reads the representation and the scale of the answer.
    m_Representation = m_combo->currentIndex();
    // The fields are not read or checked, since automatic limits replace them.
    m_magScale = std::max(0, m_radioButtons->checkedId());
    endSheet(2);
}

// ---- Right axis of a complex plot ------------------------------------------------------------

RightCplxPlotLimits::RightCplxPlotLimits(QWidget* owner) : VerticalLimitsSheet(owner, "RightCplxPlotLimits") {
    setWindowTitle("Right Vertical Axis");
    auto* layout = new QVBoxLayout(this);
    AddLimitRows(layout);
    m_representationBox = new QGroupBox("Plot");
    auto* rows = new QVBoxLayout(m_representationBox);
    m_radioButtons = Radios(rows, {"Phase", "Group Delay"}, this);
    m_unravel = new QCheckBox("Unwrap the phase");
    m_unravel->setObjectName("unwrap");
    rows->addWidget(m_unravel);
    layout->addWidget(m_representationBox);
    AddComplexAxisButtons(this, layout, "Don't Plot the Phase");
    connect(m_radioButtons, &QButtonGroup::idClicked, this, [this] { configureDialog(); });
}

void RightCplxPlotLimits::UpdateGUIfromData() {
    m_doNotPlot->setEnabled(m_OKnotToPlot);
    // The box says the opposite of the flag, here and where it is read back.
    m_unravel->setChecked(!m_DonNotUnWrapPhase);
    m_radioButtons->button(m_pltDel ? 1 : 0)->setChecked(true);
    OpenLimits(false);
    // Saved before the choice may be forced to phase below, so that an axis which opened with
    // group delay then counts as changed on OK.
    m_pltDelOrig = m_pltDel;
    m_DonNotUnWrapPhaseOrig = m_DonNotUnWrapPhase;
    const bool onePoint = m_rawSimData && m_rawSimData->m_nPoints == 1;
    // Group delay is the slope of the phase over frequency: it needs a frequency axis and at least
    // two points, and a Cartesian plot has the imaginary part here instead of a phase.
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
    // Unwrapping concerns the phase curve, so the box is locked while group delay is chosen, but
    // keeps its state.
    m_unravel->setEnabled(!m_pltDel);
    m_doNotPlot->setText(m_isCartesian ? "Don't Plot the Imaginary Part"
                         : m_pltDel    ? "Don't Plot the Group Delay"
                                       : "Don't Plot the Phase");
}

bool RightCplxPlotLimits::ValuesCheckBad() {
    // Both choices are stored even if the limits are refused; the dialog stays open, and the next
    // OK reads them again.
    m_DonNotUnWrapPhase = !m_unravel->isChecked();
    m_pltDel = m_radioButtons->checkedId() == 1;
    const Limits v = ReadLimits();
    return Refused(OrderMessage(v), v.tick);
}

void RightCplxPlotLimits::OnOK() {
    if (ValuesCheckBad()) return;
    // If m_pltPhiOrig is false, OK ends with 1 whatever the fields hold.
    const bool same = m_pltPhiOrig && m_pltDel == m_pltDelOrig &&
                      m_DonNotUnWrapPhase == m_DonNotUnWrapPhaseOrig && LimitsUnchanged();
    endSheet(same ? 0 : 1);
}

void RightCplxPlotLimits::OnAuto() {
    // The caller gets the current choices along with the request for automatic limits, while the
    // limit texts stay unread.
    m_DonNotUnWrapPhase = !m_unravel->isChecked();
    m_pltDel = m_radioButtons->checkedId() == 1;
    endSheet(2);
}
