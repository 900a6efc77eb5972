// The cursor readout windows of a waveform window: small non-modal windows with the values of
// the two plot cursors and their difference, one for real data (transient, DC sweep ...) and one
// for complex data (AC), where each cursor's buttons choose the quantity it follows. Closing a
// readout removes both cursors.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class RawView;

class ReadoutWindow : public QWidget {
public:
    ReadoutWindow(QWidget* owner, const char* name, RawView* view, std::function<void()> repaint);
    RawView* m_view;

protected:
    // The user closes it: the cursors go.
    void closeEvent(QCloseEvent* event) override;
    // A read-only value field.
    QLineEdit* Field(const char* name);
    std::function<void()> m_repaint;
};

class RealCursorReadout : public ReadoutWindow {
public:
    RealCursorReadout(QWidget* owner, RawView* view, std::function<void()> repaint);
    void UpdateReadout();
    QLineEdit *m_name0, *m_horz0, *m_vert0, *m_name1, *m_horz1, *m_vert1;
    QLineEdit *m_dHorz, *m_dVert, *m_slope, *m_Freq;
    QLabel* m_freqLabel;
};

class CplxCursorReadout : public ReadoutWindow {
public:
    CplxCursorReadout(QWidget* owner, RawView* view, std::function<void()> repaint);
    void UpdateReadout();
    // The buttons of cursor i: mode 1 follows the magnitude (or the real part), 3 the phase (or
    // the imaginary part), 2 the group delay.
    void OnMag(int i) { Follow(i, 1); }
    void OnPhi(int i) { Follow(i, 3); }
    void OnDel(int i) { Follow(i, 2); }
    QLineEdit *m_name[2], *m_freq[2], *m_mag[2], *m_phase[2], *m_delay[2];
    QLabel *m_freqLabel[2], *m_magLabel[2], *m_phaseLabel[2], *m_delayLabel[2];
    QPushButton *m_magButton[2], *m_phaseButton[2], *m_delayButton[2];
    QLineEdit *m_dFreq, *m_dMag, *m_dPhase, *m_dDelay;
    QLabel *m_dFreqLabel, *m_dMagLabel, *m_dPhaseLabel, *m_dDelayLabel;

private:
    void Follow(int i, int mode);
};

// Both readouts of one view, each made on first use and kept.
class CursorReadouts {
public:
    // owner: the waveform window; repaint: the cursors drawn again over the kept picture.
    CursorReadouts(QWidget* owner, RawView& view, std::function<void()> repaint);
    ~CursorReadouts();
    void ShowRealCursorReadout();
    void ShowCplxCursorReadout();
    void HideRealCursorReadout();
    void HideCplxCursorReadout();
    // With a data set and a cursor on: the readout of the data's kind shown, titled with the
    // data file's base name and refreshed, the other hidden; else both hidden.
    void UpdateCursorReadout();
    // With a data set and cursor 0 on: the readout of the data's kind to the front.
    void BringCursorReadoutsToFront();

    // Children of the owner's window, gone with it.
    QPointer<RealCursorReadout> m_real;
    QPointer<CplxCursorReadout> m_cplx;

private:
    QWidget* m_owner;
    RawView& m_view;
    std::function<void()> m_repaint;
};
