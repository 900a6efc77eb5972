// The axis dialogs of a plot pane: the horizontal axis (its quantity, limits, tick, log scale
// and eye-diagram settings), a vertical axis of real data, and the left and right axes of a
// complex plot with its representation and plotted quantities. Each is given texts and flags
// by the viewer, checks what the user typed and ends with 0 (no change), 1 (change), 2 (Auto)
// or 3 (do not plot); the viewer writes the result into the pane.
#pragma once

#include <string>

#include "dialogs/qt/plotdlgbase.h"

class CRawSimDataSet;
class EyeDiagram;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
struct sPane;

// "-- N/A --": the tick of a logarithmic axis spanning 1.5 decades or more.
extern const char* const kTickNA;
// 1 when right > left, -1 when left > right, else 0 (both read in engineering notation).
int ForwardSense(const char* left, const char* right);

class HorizontalPlotLimits : public PlotSheet {
public:
    explicit HorizontalPlotLimits(QWidget* owner);
    sPane* m_pane = nullptr;
    CRawSimDataSet* m_rawSimData = nullptr;
    double m_start = 0, m_end = 0;
    std::string m_horzMin, m_horzMax, m_horzTick;
    std::string m_expression, m_lastOrdinate, m_naturalOrdinate;
    bool m_log = false, m_isComplex = false, m_parametricAllowed = false;
    int m_Representation = 0;
    bool m_isEyeDiagram = false;
    int m_NumberOfEyes = 0;
    double m_baudrate = 0, m_delay = 0, m_TeyeStart = 0, m_TeyeEnd = 0;
    double m_TeyeStartMin = 0, m_TeyeEndMax = 0;
    // Results.
    bool m_parametricModified = false, m_eyeEnabledModified = false;
    int m_horzForward = 0;
    bool m_editablelimits = true;

    void UpdateGUIfromData();
    void configureDialog();
    void OnLogarithmic();
    bool ValuesCheckBad();
    void OnOK();
    void OnCancel() { endSheet(0); }
    void OnEyeDiagram();

    QLabel* m_title;
    QLineEdit *m_quantityField, *m_leftField, *m_tickField, *m_rightField;
    QCheckBox* m_logButton;
    QPushButton* m_eyeButton;
    EyeDiagram* m_theEyeDiagram = nullptr;

private:
    std::string m_horzMinOrig, m_horzTickOrig, m_horzMaxOrig;
    bool m_logOrig = false, m_eyeEnabledOrig = false;
    std::string m_unit;
    void TextChanged(QLineEdit* field);
};

class VerticalPlotLimits : public PlotSheet {
public:
    explicit VerticalPlotLimits(QWidget* owner);
    sPane* m_pane = nullptr;
    int m_axis = 0;
    std::string m_vertMin, m_vertMax, m_vertTick;
    int m_log = 0;
    std::string m_UnitAbbrev;

    void UpdateGUIfromData();
    void configureDialog();
    void OnLog();
    bool ValuesCheckBad();
    void OnOK();
    void OnAuto() { endSheet(2); }
    void OnCancel() { endSheet(0); }

    QLineEdit *m_topField, *m_tickField, *m_botField;
    QCheckBox* m_logButton;
    QPushButton* m_autoButton;

private:
    double m_bot = 0, m_top = 0;
    std::string m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig;
    int m_logOrig = 0;
};

class LeftCplxPlotLimits : public PlotSheet {
public:
    explicit LeftCplxPlotLimits(QWidget* owner);
    sPane* m_pane = nullptr;
    int m_Representation = 0;  // 0 Bode, 1 Nyquist, 2 Cartesian
    int m_magScale = 0;        // 0 linear, 1 logarithmic, 2 decibels
    std::string m_vertMin, m_vertMax, m_vertTick;
    bool m_wasNotPlotted = false, m_OKnotToPlot = false;
    int m_RepresentationOrig = 0, m_magScaleOrig = 0;

    void UpdateGUIfromData();
    void configureDialog();
    void OnPopUp();
    void OnRadio(bool fromControl);
    bool ValuesCheckBad();
    void OnOK();
    void OnAuto();
    void OnDoNotPlot() { endSheet(3); }
    void OnCancel() { endSheet(0); }

    QComboBox* m_combo;
    QLineEdit *m_topField, *m_tickField, *m_botField;
    QButtonGroup* m_radioButtons;
    QPushButton *m_doNotPlot, *m_autoButton;

private:
    double m_bot = 0, m_top = 0;
    std::string m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig;
    void ShowTexts(const std::string& bot, const std::string& tick, const std::string& top, int scale);
};

class RightCplxPlotLimits : public PlotSheet {
public:
    explicit RightCplxPlotLimits(QWidget* owner);
    sPane* m_pane = nullptr;
    CRawSimDataSet* m_rawSimData = nullptr;
    int m_Representation = 0;
    bool m_isCartesian = false, m_horzIsFreq = true, m_DonNotUnWrapPhase = false;
    bool m_pltPhiOrig = false, m_pltDel = false;
    bool m_wasNotPlotted = false, m_OKnotToPlot = false;
    std::string m_vertMin, m_vertMax, m_vertTick;

    void UpdateGUIfromData();
    void configureDialog();
    bool ValuesCheckBad();
    void OnOK();
    void OnAuto();
    void OnDoNotPlot() { endSheet(3); }
    void OnCancel() { endSheet(0); }

    QLineEdit *m_topField, *m_tickField, *m_botField;
    QGroupBox* m_representationBox;
    QButtonGroup* m_radioButtons;
    QCheckBox* m_unravel;
    QPushButton *m_doNotPlot, *m_autoButton;

private:
    double m_bot = 0, m_top = 0;
    std::string m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig;
    bool m_pltDelOrig = false, m_DonNotUnWrapPhaseOrig = false;
};
