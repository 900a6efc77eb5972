// The axis dialogs of a plot pane: the horizontal axis (its quantity, limits, tick, log scale
// and eye-diagram settings), a vertical axis of real data, and the left and right axes of a
// complex plot with its representation and plotted quantities. Each is given texts and flags
// by the viewer, checks what the user typed and ends with 0 (no change), 1 (change), 2 (Auto)
// or 3 (do not plot); the viewer writes the result into the pane.
#pragma once

#include <string>

#include "dialogs/qt/plotdlgbase.h"
#include "dialogs/qt/sheetrows.h"

class CRawSimDataSet;
class EyeDiagram;
class QBoxLayout;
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
    SheetRows m_rows;  // the quantity and the limits, left to right
    std::string m_horzMinOrig, m_horzTickOrig, m_horzMaxOrig;
    bool m_logOrig = false, m_eyeEnabledOrig = false;
    std::string m_unit;
    void TextChanged(QLineEdit* field);
};

// What the vertical axis dialogs share: the top, tick and bottom rows bound to the axis's
// texts, the texts they opened with, and the checks of the order of the limits.
class VerticalLimitsSheet : public PlotSheet {
public:
    sPane* m_pane = nullptr;
    std::string m_vertMin, m_vertMax, m_vertTick;
    QLineEdit *m_topField, *m_tickField, *m_botField;

    virtual void configureDialog() = 0;
    virtual void OnOK() = 0;
    void OnCancel() { endSheet(0); }

protected:
    VerticalLimitsSheet(QWidget* owner, const char* name);
    // The three rows in a form added to the layout; a keystroke in one shows "ohm" as the
    // Omega sign and configures the dialog again.
    void AddLimitRows(QBoxLayout* layout);
    // Remembers the texts as the dialog opens and shows them; the tick as "-- N/A --" when
    // naTick.
    void OpenLimits(bool naTick);
    struct Limits {
        double bottom, tick, top;
    };
    // The fields into the texts, and their values.
    Limits ReadLimits();
    // Bottom and top in order and apart, else the message of what is wrong ("" when they are).
    static std::string OrderMessage(const Limits& v);
    // True, with the message shown, when it refuses the limits; else a negative tick becomes
    // its magnitude (no error).
    bool Refused(const std::string& message, double tick);
    // The texts read back say the same numbers as the texts the dialog opened with.
    bool LimitsUnchanged() const;
    double m_bot = 0, m_top = 0;  // the values of the opening texts
    std::string m_vertMinOrig, m_vertTickOrig, m_vertMaxOrig;

private:
    SheetRows m_rows;
};

class VerticalPlotLimits : public VerticalLimitsSheet {
public:
    explicit VerticalPlotLimits(QWidget* owner);
    int m_axis = 0;
    int m_log = 0;
    std::string m_UnitAbbrev;

    void UpdateGUIfromData();
    void configureDialog() override;
    void OnLog();
    bool ValuesCheckBad();
    void OnOK() override;
    void OnAuto() { endSheet(2); }

    QCheckBox* m_logButton;
    QPushButton* m_autoButton;

private:
    int m_logOrig = 0;
};

class LeftCplxPlotLimits : public VerticalLimitsSheet {
public:
    explicit LeftCplxPlotLimits(QWidget* owner);
    int m_Representation = 0;  // 0 Bode, 1 Nyquist, 2 Cartesian
    int m_magScale = 0;        // 0 linear, 1 logarithmic, 2 decibels
    bool m_wasNotPlotted = false, m_OKnotToPlot = false;
    int m_RepresentationOrig = 0, m_magScaleOrig = 0;

    void UpdateGUIfromData();
    void configureDialog() override;
    void OnPopUp();
    void OnRadio(bool fromControl);
    bool ValuesCheckBad();
    void OnOK() override;
    void OnAuto();
    void OnDoNotPlot() { endSheet(3); }

    QComboBox* m_combo;
    QButtonGroup* m_radioButtons;
    QPushButton *m_doNotPlot, *m_autoButton;

private:
    void ShowTexts(const std::string& bot, const std::string& tick, const std::string& top, int scale);
};

class RightCplxPlotLimits : public VerticalLimitsSheet {
public:
    explicit RightCplxPlotLimits(QWidget* owner);
    CRawSimDataSet* m_rawSimData = nullptr;
    int m_Representation = 0;
    bool m_isCartesian = false, m_horzIsFreq = true, m_DonNotUnWrapPhase = false;
    bool m_pltPhiOrig = false, m_pltDel = false;
    bool m_wasNotPlotted = false, m_OKnotToPlot = false;

    void UpdateGUIfromData();
    void configureDialog() override;
    bool ValuesCheckBad();
    void OnOK() override;
    void OnAuto();
    void OnDoNotPlot() { endSheet(3); }

    QGroupBox* m_representationBox;
    QButtonGroup* m_radioButtons;
    QCheckBox* m_unravel;
    QPushButton *m_doNotPlot, *m_autoButton;

private:
    bool m_pltDelOrig = false, m_DonNotUnWrapPhaseOrig = false;
};
