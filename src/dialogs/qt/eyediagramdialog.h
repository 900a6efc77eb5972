// The eye-diagram settings, opened from the horizontal axis dialog: the switch, the baud rate,
// the delay, the number of eyes and the time window folded into the diagram. It edits its
// owner's fields at once; Cancel puts them back.
#pragma once

#include "dialogs/qt/plotdlgbase.h"

class HorizontalPlotLimits;
class QCheckBox;
class QLineEdit;

class EyeDiagram : public PlotSheet {
public:
    explicit EyeDiagram(QWidget* owner);
    HorizontalPlotLimits* m_owner = nullptr;

    void UpdateGUIfromData();
    void OnEnable();
    // The five fields read into the owner and checked; true (with the message shown) when bad.
    bool ValuesCheckBad();
    void OnOK();
    void OnCancel();

    QCheckBox* m_enabled;
    QLineEdit *m_baudField, *m_delayField, *m_NoEyesField, *m_TstartField, *m_TendField;

private:
    bool m_enabledOrig = false;
    double m_baudrateOrig = 0, m_delayOrig = 0, m_TeyeStartOrig = 0, m_TeyeEndOrig = 0;
    int m_NumberOfEyesOrig = 0;
    void EnableFields();
};
