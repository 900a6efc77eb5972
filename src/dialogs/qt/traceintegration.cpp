/*
 * Shows composed integration results as read-only rows of text. The base sheet builds the title,
 * the interval rows and the OK button, and each derived constructor appends its own rows to the
 * same form. The caller sets the text members and then calls UpdateGUIfromData, which fills the
 * shared part through Show and then its own fields. OK and the dismissing keys all end in OnOK.
 */
#include "dialogs/qt/traceintegration.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

QString Latin1(const std::string& s) { return QString::fromLatin1(s.c_str()); }

}  // namespace

IntegrationDisplay::IntegrationDisplay(QWidget* owner, const char* name, bool commandDismisses)
    : PlotSheet(owner, name), m_command(commandDismisses) {
    setWindowTitle("Integration");
    auto* layout = new QVBoxLayout(this);
    m_titleField = new QLabel;
    m_titleField->setObjectName("title");
    QFont bold = m_titleField->font();
    bold.setBold(true);
    m_titleField->setFont(bold);
    layout->addWidget(m_titleField);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_startField = Row("Interval Start:", "start");
    m_endField = Row("Interval End:", "end");
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_button = AddSheetButton(row, "OK", [this] { OnOK(); });
    m_OKbutton = m_button;
    layout->addLayout(row);
}

// Needs m_form, which the base constructor makes before a derived constructor body runs. labelOut
// is for a caption that changes later, as the RMS one does.
QLabel* IntegrationDisplay::Row(const char* label, const char* name, QLabel** labelOut) {
    auto* l = new QLabel(label);
    auto* f = new QLabel;
    f->setObjectName(name);
    f->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->addRow(l, f);
    if (labelOut) *labelOut = l;
    return f;
}

void IntegrationDisplay::Show() {
    // With the focus on the button, keys it does not use itself travel up to the sheet's
    // keyPressEvent.
    m_button->setFocus();
    m_titleField->setText(Latin1(m_title));
    m_startField->setText(Latin1(m_start));
    m_endField->setText(Latin1(m_end));
}

// Clears only the three shared texts; those of the derived sheets stay until the caller sets them
// again.
void IntegrationDisplay::OnOK() {
    m_title.clear(), m_start.clear(), m_end.clear();
    endSheet(1);
}

bool IntegrationDisplay::Dismisses(int key) const {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || (m_command && key == Qt::Key_Meta);
}

void IntegrationDisplay::keyPressEvent(QKeyEvent* event) {
    // Any key dismisses; a modifier only when it is one of those that count.
    const int k = event->key();
    // AltGr and Caps Lock count as modifiers here but are not in Dismisses, so they leave the
    // sheet open. Meta closes it only if commandDismisses was given. Escape is an ordinary key and
    // ends with code 1 like the rest.
    const bool modifier = k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
                          k == Qt::Key_AltGr || k == Qt::Key_CapsLock;
    if (!modifier || Dismisses(k)) OnOK();
}

// Releases are swallowed, so letting go of a key held while the sheet opened does not close it.
void IntegrationDisplay::keyReleaseEvent(QKeyEvent*) {}

WaveformIntegrationDisplay::WaveformIntegrationDisplay(QWidget* owner)
    : IntegrationDisplay(owner, "WaveformIntegrationDisplay", false) {
    m_aveField = Row("Average:", "ave");
    m_rmsField = Row("RMS:", "rms", &m_rmsLabel);
}

void WaveformIntegrationDisplay::UpdateGUIfromData() {
    Show();
    m_aveField->setText(Latin1(m_ave));
    m_rmsField->setText(Latin1(m_rms));
    m_rmsLabel->setText(m_Energy ? "Integral:" : "RMS:");
    // m_Energy outranks m_NoRMS: with both set, the row is shown as the integral, its value still
    // coming from m_rms. Caption and value are switched together in both directions, so a later
    // showing can bring the row back.
    const bool hide = m_NoRMS && !m_Energy;
    m_rmsLabel->setVisible(!hide);
    m_rmsField->setVisible(!hide);
}

BandwidthIntegrationDisplay::BandwidthIntegrationDisplay(QWidget* owner)
    : IntegrationDisplay(owner, "BandwidthIntegrationDisplay", true) {
    m_refField = Row("Reference:", "reference");
    m_BWField = Row("Bandwidth:", "bw");
    m_pwerBWField = Row("Power Bandwidth:", "powerBW");
}

void BandwidthIntegrationDisplay::UpdateGUIfromData() {
    Show();
    m_refField->setText(Latin1(m_reference));
    m_BWField->setText(Latin1(m_BW));
    m_pwerBWField->setText(Latin1(m_powerBW));
}

IntegratedNoiseDisplay::IntegratedNoiseDisplay(QWidget* owner) : IntegrationDisplay(owner, "IntegratedNoiseDisplay", false) {
    m_totalField = Row("Total RMS Noise:", "total");
}

void IntegratedNoiseDisplay::UpdateGUIfromData() {
    Show();
    m_totalField->setText(Latin1(m_total));
}
