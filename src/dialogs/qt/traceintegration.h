// The sheets that show a trace integrated over the pane's displayed range: the average and RMS
// (or the energy of a power trace), the peak and bandwidths of a complex trace, the total RMS of
// a noise density. They show texts the viewer composed; any key or a modifier dismisses them.
#pragma once

#include <string>

#include "dialogs/qt/plotdlgbase.h"

class QLabel;

class IntegrationDisplay : public PlotSheet {
public:
    // commandDismisses: the Command (Meta) key also dismisses it.
    IntegrationDisplay(QWidget* owner, const char* name, bool commandDismisses);
    std::string m_title, m_start, m_end;
    void OnOK();

    QLabel *m_titleField, *m_startField, *m_endField;
    QPushButton* m_button;

protected:
    class QFormLayout* m_form;
    void Show();
    QLabel* Row(const char* label, const char* name, QLabel** labelOut = nullptr);
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool m_command;
    bool Dismisses(int key) const;
};

class WaveformIntegrationDisplay : public IntegrationDisplay {
public:
    explicit WaveformIntegrationDisplay(QWidget* owner);
    std::string m_ave, m_rms;
    bool m_NoRMS = false, m_Energy = false;
    void UpdateGUIfromData();
    QLabel *m_aveField, *m_rmsField, *m_rmsLabel;
};

class BandwidthIntegrationDisplay : public IntegrationDisplay {
public:
    explicit BandwidthIntegrationDisplay(QWidget* owner);
    std::string m_reference, m_BW, m_powerBW;
    void UpdateGUIfromData();
    QLabel *m_refField, *m_BWField, *m_pwerBWField;
};

class IntegratedNoiseDisplay : public IntegrationDisplay {
public:
    explicit IntegratedNoiseDisplay(QWidget* owner);
    std::string m_total;
    void UpdateGUIfromData();
    QLabel* m_totalField;
};
