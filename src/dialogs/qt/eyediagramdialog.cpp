/*
 * Edits the eye-diagram fields of an owning HorizontalPlotLimits in place. UpdateGUIfromData,
 * which needs m_owner set, first saves the owner's values and then fills the form from them. The
 * check box writes to the owner at once, and the text fields do so when OnOK runs ValuesCheckBad;
 * OnCancel copies the saved values back.
 */
#include "dialogs/qt/eyediagramdialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/eyediagram.h"
#include "dialogs/qt/axisdialogs.h"
#include "foundation/engineering.h"

namespace {

std::string Seconds(double v) {
    char buffer[kEngineeringFormatSize];
    return EngineeringFormat(v, "s", buffer, 0, -1);
}

// The fields hold 8-bit text, except the baud rate's micro sign, which its format writes in
// UTF-8.
std::string Latin1(const QLineEdit* f) { return f->text().toLatin1().toStdString(); }

}  // namespace

EyeDiagram::EyeDiagram(QWidget* owner) : PlotSheet(owner, "EyeDiagram") {
    setWindowTitle("Eye Diagram");
    auto* layout = new QVBoxLayout(this);
    m_enabled = new QCheckBox("Enable Eye Diagram");
    m_enabled->setObjectName("enabled");
    layout->addWidget(m_enabled);
    auto* form = new QFormLayout;
    auto field = [&](const char* label, const char* name) {
        auto* f = new QLineEdit;
        f->setObjectName(name);
        form->addRow(label, f);
        return f;
    };
    m_baudField = field("Baud rate:", "baud");
    m_delayField = field("Delay:", "delay");
    m_NoEyesField = field("Number of eyes:", "eyes");
    m_TstartField = field("Start time:", "start");
    m_TendField = field("End time:", "end");
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addStretch();
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton->setDefault(true);
    layout->addLayout(row);
    connect(m_enabled, &QCheckBox::clicked, this, [this] { OnEnable(); });
}

void EyeDiagram::UpdateGUIfromData() {
    if (!m_owner) return;
    HorizontalPlotLimits& o = *m_owner;
    // The originals are saved before any edit, since OnCancel can only go back to what was stored
    // here.
    m_enabledOrig = o.m_isEyeDiagram;
    m_baudrateOrig = o.m_baudrate, m_delayOrig = o.m_delay;
    m_NumberOfEyesOrig = o.m_NumberOfEyes;
    m_TeyeStartOrig = o.m_TeyeStart, m_TeyeEndOrig = o.m_TeyeEnd;
    m_TstartField->setText(QString::fromLatin1(Seconds(o.m_TeyeStart).c_str()));
    m_TendField->setText(QString::fromLatin1(Seconds(o.m_TeyeEnd).c_str()));
    m_delayField->setText(QString::fromLatin1(Seconds(o.m_delay).c_str()));
    m_baudField->setText(QString::fromUtf8(BaudRateText(o.m_baudrate).c_str()));
    // A count of 0 or less shows as 2; the owner's own number stays as it is until OK is pressed.
    m_NoEyesField->setText(QString::number(o.m_NumberOfEyes > 0 ? o.m_NumberOfEyes : 2));
    m_enabled->setChecked(o.m_isEyeDiagram);
    // setChecked doesn't emit clicked, so OnEnable doesn't run here and the fields have to be
    // enabled or disabled by this call.
    EnableFields();
}

void EyeDiagram::EnableFields() {
    for (QLineEdit* f : {m_baudField, m_delayField, m_NoEyesField, m_TstartField, m_TendField})
        f->setEnabled(m_enabled->isChecked());
}

void EyeDiagram::OnEnable() {
    if (m_owner) m_owner->m_isEyeDiagram = m_enabled->isChecked();
    EnableFields();
}

bool EyeDiagram::ValuesCheckBad() {
    if (!m_owner) return false;
    HorizontalPlotLimits& o = *m_owner;
    EyeSettings s;
    // The switch comes from the owner, where OnEnable has already put the check box's state.
    s.enabled = o.m_isEyeDiagram;
    const std::string msg = EyeValuesCheck(s, Latin1(m_baudField), Latin1(m_delayField), Latin1(m_NoEyesField),
                                           Latin1(m_TstartField), Latin1(m_TendField), o.m_TeyeStartMin,
                                           o.m_TeyeEndMax);
    // The values go to the owner even when the check fails. The sheet then stays open, so the user
    // either corrects them or cancels, and OnCancel restores the saved ones.
    o.m_baudrate = s.baudrate, o.m_delay = s.delay, o.m_NumberOfEyes = s.eyes;
    o.m_TeyeStart = s.tStart, o.m_TeyeEnd = s.tEnd;
    if (msg.empty()) return false;
    o.m_alertMsg = msg;
    DismissibleAlert(msg);
    return true;
}

void EyeDiagram::OnOK() {
    if (!ValuesCheckBad()) endSheet(1);
}

void EyeDiagram::OnCancel() {
    if (m_owner) {
        HorizontalPlotLimits& o = *m_owner;
        o.m_isEyeDiagram = m_enabledOrig;
        o.m_baudrate = m_baudrateOrig, o.m_delay = m_delayOrig;
        o.m_NumberOfEyes = m_NumberOfEyesOrig;
        o.m_TeyeStart = m_TeyeStartOrig, o.m_TeyeEnd = m_TeyeEndOrig;
    }
    endSheet(0);
}
