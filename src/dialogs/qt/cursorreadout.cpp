/*
 * Keeps the cursor readouts of a waveform view in step with its plot cursors. A refresh enters
 * through CursorReadouts::UpdateCursorReadout, which picks the real or complex window by the kind
 * of data, makes it on first use, hides the other and has it refill its fields. The windows do no
 * arithmetic: they copy the texts and flags of a computed readout into their widgets. Control runs
 * the other way when the user presses a quantity button or closes a window, which changes the
 * cursors in the shared view and then calls the repaint callback.
 */
#include "dialogs/qt/cursorreadout.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "dialogs/qt/plotdlgbase.h"
#include "viewer/cursorattach.h"
#include "viewer/cursorreadout.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

namespace {

// The enabled and shown flags are set on every refresh, so a field hidden or greyed for one cursor
// state comes back with the next.
void Show(QLineEdit* field, const ReadoutField& f) {
    OmegaWriteString(field, f.text.c_str());
    field->setEnabled(f.enabled);
    field->setVisible(f.shown);
}

// Setting the checked state from here emits toggled but not clicked. As the buttons are connected
// to clicked, a refresh can't run Follow and change the cursors.
void Show(QPushButton* button, const ReadoutButton& b) {
    button->setChecked(b.on);
    button->setEnabled(b.enabled);
    button->setVisible(b.shown);
}

// A label the readout names; an empty text (a cursor that is off) leaves it as it was.
void Label(QLabel* label, const std::string& text) {
    if (!text.empty()) label->setText(QString::fromLatin1(text.c_str()));
}

// Created without a parent; the layout it is added to gives it one, which then owns it.
QLabel* NewLabel(const char* text, const char* name) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

}  // namespace

// ---- The window both readouts share -----------------------------------------------------------

ReadoutWindow::ReadoutWindow(QWidget* owner, const char* name, RawView* view, std::function<void()> repaint)
    : QWidget(owner, Qt::Tool), m_view(view), m_repaint(std::move(repaint)) {
    setObjectName(name);
    // A closed window is only hidden, so the pointer held by CursorReadouts stays valid and the
    // same window can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Shown in front without taking the keys from the plot, whose arrow keys move the cursors.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

// Runs on a close but not on hide(), so switching between the two readouts leaves the cursors
// alone. The cursors go before the repaint, since a picture drawn first would still contain them.
void ReadoutWindow::closeEvent(QCloseEvent* event) {
    DeleteAllCursors(m_view);
    if (m_repaint) m_repaint();
    event->accept();
}

QLineEdit* ReadoutWindow::Field(const char* name) {
    auto* f = new QLineEdit;
    f->setObjectName(name);
    // Read-only rather than disabled: the user can still select and copy the value.
    f->setReadOnly(true);
    f->setMinimumWidth(130);
    return f;
}

// ---- Real data ------------------------------------------------------------------------------

RealCursorReadout::RealCursorReadout(QWidget* owner, RawView* view, std::function<void()> repaint)
    : ReadoutWindow(owner, "RealCursorReadout", view, std::move(repaint)) {
    auto* top = new QVBoxLayout(this);
    // Builds one cursor's box. The three pointers are taken by reference because the members get
    // their values here, inside the addWidget calls.
    auto group = [&](const char* title, QLineEdit*& name, QLineEdit*& horz, QLineEdit*& vert, const char* n,
                     const char* h, const char* v) {
        auto* box = new QGroupBox(title);
        auto* g = new QGridLayout(box);
        g->addWidget(new QLabel("Trace:"), 0, 0);
        g->addWidget(name = Field(n), 0, 1);
        g->addWidget(new QLabel("Horz:"), 1, 0);
        g->addWidget(horz = Field(h), 1, 1);
        g->addWidget(new QLabel("Vert:"), 2, 0);
        g->addWidget(vert = Field(v), 2, 1);
        top->addWidget(box);
    };
    group("Cursor 1", m_name0, m_horz0, m_vert0, "m_name0", "m_horz0", "m_vert0");
    group("Cursor 2", m_name1, m_horz1, m_vert1, "m_name1", "m_horz1", "m_vert1");
    auto* box = new QGroupBox("Diff (Cursor2 - Cursor1)");
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel("Horz:"), 0, 0);
    g->addWidget(m_dHorz = Field("m_dHorz"), 0, 1);
    g->addWidget(new QLabel("Vert:"), 1, 0);
    g->addWidget(m_dVert = Field("m_dVert"), 1, 1);
    // This label is kept in a member, unlike its neighbours, because it has to disappear together
    // with the frequency field.
    g->addWidget(m_freqLabel = NewLabel("Freq:", "m_freqLabel"), 2, 0);
    g->addWidget(m_Freq = Field("m_Freq"), 2, 1);
    g->addWidget(new QLabel("Slope:"), 3, 0);
    g->addWidget(m_slope = Field("m_slope"), 3, 1);
    top->addWidget(box);
}

// Takes the whole readout in one call, then spreads it over the widgets, so the fields shown
// belong to the same cursor positions.
void RealCursorReadout::UpdateReadout() {
    const RealReadout r = UpdateRealReadout(m_view);
    QLineEdit* name[2] = {m_name0, m_name1};
    QLineEdit* horz[2] = {m_horz0, m_horz1};
    QLineEdit* vert[2] = {m_vert0, m_vert1};
    for (int i = 0; i < 2; i++) {
        Show(name[i], r.name[i]);
        Show(horz[i], r.horz[i]);
        Show(vert[i], r.vert[i]);
    }
    Show(m_dHorz, r.dHorz);
    Show(m_dVert, r.dVert);
    Show(m_slope, r.slope);
    Show(m_Freq, r.freq);
    m_freqLabel->setVisible(r.freq.shown);
}

// ---- Complex data ---------------------------------------------------------------------------

CplxCursorReadout::CplxCursorReadout(QWidget* owner, RawView* view, std::function<void()> repaint)
    : ReadoutWindow(owner, "CplxCursorReadout", view, std::move(repaint)) {
    auto* top = new QVBoxLayout(this);
    // Appends the cursor index as one digit: "m_mag" with 1 gives "m_mag1". It works for indexes 0
    // to 9.
    auto name = [](const char* base, int i) { return std::string(base) + char('0' + i); };
    auto button = [&](const char* title, const std::string& n, std::function<void()> action) {
        auto* b = new QPushButton(title);
        b->setObjectName(n.c_str());
        // A checkable button flips its own state before clicked arrives, so pressing one that is
        // already on would turn it off. Follow sets the states again and it stays on.
        b->setCheckable(true);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, std::move(action));
        return b;
    };
    // The button actions capture i by value, as they run long after this loop has ended.
    for (int i = 0; i < 2; i++) {
        auto* box = new QGroupBox(i ? "Cursor 2" : "Cursor 1");
        auto* g = new QGridLayout(box);
        g->addWidget(new QLabel("Trace:"), 0, 0);
        // Spans two columns, since the rows below use the third for their buttons. The temporary
        // name string lives until the end of the statement, long enough for Field to copy it.
        g->addWidget(m_name[i] = Field(name("m_name", i).c_str()), 0, 1, 1, 2);
        g->addWidget(m_freqLabel[i] = NewLabel("Freq:", name("m_freqLabel", i).c_str()), 1, 0);
        g->addWidget(m_freq[i] = Field(name("m_freq", i).c_str()), 1, 1);
        g->addWidget(m_magLabel[i] = NewLabel("Mag:", name("m_magLabel", i).c_str()), 2, 0);
        g->addWidget(m_mag[i] = Field(name("m_mag", i).c_str()), 2, 1);
        g->addWidget(m_magButton[i] = button("Mag", name("m_magButton", i), [this, i] { OnMag(i); }), 2, 2);
        g->addWidget(m_phaseLabel[i] = NewLabel("Phase:", name("m_phaseLabel", i).c_str()), 3, 0);
        g->addWidget(m_phase[i] = Field(name("m_phase", i).c_str()), 3, 1);
        g->addWidget(m_phaseButton[i] = button("Phase", name("m_phaseButton", i), [this, i] { OnPhi(i); }), 3, 2);
        g->addWidget(m_delayLabel[i] = NewLabel("Delay:", name("m_delayLabel", i).c_str()), 4, 0);
        g->addWidget(m_delay[i] = Field(name("m_delay", i).c_str()), 4, 1);
        g->addWidget(m_delayButton[i] = button("Delay", name("m_delayButton", i), [this, i] { OnDel(i); }), 4, 2);
        top->addWidget(box);
    }
    auto* box = new QGroupBox("Ratio (Cursor2 / Cursor1)");
    auto* g = new QGridLayout(box);
    g->addWidget(m_dFreqLabel = NewLabel("Freq:", "m_dFreqLabel"), 0, 0);
    g->addWidget(m_dFreq = Field("m_dFreq"), 0, 1);
    g->addWidget(m_dMagLabel = NewLabel("Mag:", "m_dMagLabel"), 1, 0);
    g->addWidget(m_dMag = Field("m_dMag"), 1, 1);
    g->addWidget(m_dPhaseLabel = NewLabel("Phase:", "m_dPhaseLabel"), 2, 0);
    g->addWidget(m_dPhase = Field("m_dPhase"), 2, 1);
    g->addWidget(m_dDelayLabel = NewLabel("Group Delay:", "m_dDelayLabel"), 3, 0);
    g->addWidget(m_dDelay = Field("m_dDelay"), 3, 1);
    top->addWidget(box);
}

// Exactly one of the three buttons is on for modes 1 to 3. With mode 3, for instance, only the
// phase button ends up checked. The new attachment is stored in the view before the repaint, so
// the picture is drawn with it.
void CplxCursorReadout::Follow(int i, int mode) {
    // The pressed button stays on and the cursor's other two go off.
    m_magButton[i]->setChecked(mode == 1);
    m_delayButton[i]->setChecked(mode == 2);
    m_phaseButton[i]->setChecked(mode == 3);
    SetCursorAttactment(m_view, mode, i);
    if (m_repaint) m_repaint();
}

void CplxCursorReadout::UpdateReadout() {
    // Without a data set the fields keep their last contents.
    if (!m_view->m_data) return;
    const CplxReadout r = UpdateCplxReadout(m_view);
    for (int i = 0; i < 2; i++) {
        const CplxCursorFields& c = r.cursor[i];
        Show(m_name[i], c.name);
        Show(m_freq[i], c.freq);
        Show(m_mag[i], c.mag);
        Show(m_phase[i], c.phase);
        Show(m_delay[i], c.delay);
        Label(m_freqLabel[i], c.freqLabel);
        Label(m_magLabel[i], c.magLabel);
        Label(m_phaseLabel[i], c.phaseLabel);
        Label(m_delayLabel[i], c.delayLabel);
        m_delayLabel[i]->setVisible(c.delayLabelShown);
        Show(m_magButton[i], c.magButton);
        Show(m_phaseButton[i], c.phaseButton);
        Show(m_delayButton[i], c.delayButton);
    }
    Show(m_dFreq, r.dFreq);
    Show(m_dMag, r.dMag);
    Show(m_dPhase, r.dPhase);
    Show(m_dDelay, r.dDelay);
    Label(m_dFreqLabel, r.dFreqLabel);
    Label(m_dMagLabel, r.dMagLabel);
    Label(m_dPhaseLabel, r.dPhaseLabel);
    // The text of this label is fixed at construction; only its visibility follows the readout.
    m_dDelayLabel->setVisible(r.dDelayLabelShown);
}

// ---- The view's pair ------------------------------------------------------------------------

CursorReadouts::CursorReadouts(QWidget* owner, RawView& view, std::function<void()> repaint)
    : m_owner(owner), m_view(view), m_repaint(std::move(repaint)) {}

// The guarded pointers turn null if the owner has already destroyed its child windows. Deleting
// null does nothing, so either order of destruction works.
CursorReadouts::~CursorReadouts() {
    delete m_real.data();
    delete m_cplx.data();
}

namespace {
// Raises a window only when it was hidden. A refresh of a visible readout therefore doesn't change
// the stacking order each time a cursor moves.
template <class W>
void ShowWindow(W* w) {
    if (!w->isVisible()) {
        w->show();
        w->raise();
    }
}
}  // namespace

void CursorReadouts::ShowRealCursorReadout() {
    if (!m_real) m_real = new RealCursorReadout(m_owner, &m_view, m_repaint);
    ShowWindow(m_real.data());
}

void CursorReadouts::ShowCplxCursorReadout() {
    if (!m_cplx) m_cplx = new CplxCursorReadout(m_owner, &m_view, m_repaint);
    ShowWindow(m_cplx.data());
}

// Hidden, not closed: only the user's close removes the cursors.
void CursorReadouts::HideRealCursorReadout() {
    if (m_real) m_real->hide();
}

void CursorReadouts::HideCplxCursorReadout() {
    if (m_cplx) m_cplx->hide();
}

// Kind 0 hides both windows, 2 selects the complex readout and other values the real one. The
// chosen window is shown first because that call creates it if needed; the title and values are
// set through its pointer afterwards.
void CursorReadouts::UpdateCursorReadout() {
    const int kind = CursorReadoutKind(&m_view);
    if (!kind) {
        HideRealCursorReadout();
        HideCplxCursorReadout();
        return;
    }
    // For a data path of "/tmp/amp.raw" the title is "amp.raw".
    const QString title = QString::fromLocal8Bit(std::filesystem::path(m_view.m_dataPath).filename().string().c_str());
    if (kind == 2) {
        HideRealCursorReadout();
        ShowCplxCursorReadout();
        m_cplx->setWindowTitle(title);
        m_cplx->UpdateReadout();
    } else {
        HideCplxCursorReadout();
        ShowRealCursorReadout();
        m_real->setWindowTitle(title);
        m_real->UpdateReadout();
    }
}

// Creates nothing: if the readout for this kind of data hasn't been made yet, the pointer is null
// and the call has no effect. Unlike a refresh, it raises a window that is already visible.
void CursorReadouts::BringCursorReadoutsToFront() {
    if (!m_view.m_data || !FindEnabledCursor(&m_view, 0, nullptr)) return;
    QWidget* w = m_view.m_data->IsComplex() ? static_cast<QWidget*>(m_cplx.data()) : m_real.data();
    if (!w) return;
    w->show();
    w->raise();
}
