// The FFT dialogs: the spectrum of chosen traces of a time-domain data set (a ".fft" file) with
// the resampling, smoothing and window settings and the window preview, and the impulse
// responses of chosen traces of a complex data set (a ".imp" file). Both open what they wrote.
#pragma once

#include <functional>
#include <string>

#include "dialogs/qt/plotdlgbase.h"

class CRawSimDataSet;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TraceCollectionView;
struct sPane;

// The filter, the list and the points field with its power-of-two stepper, shared by both.
class FftSheet : public PlotSheet {
public:
    FftSheet(QWidget* owner, const char* name);
    CRawSimDataSet* m_rawSimData = nullptr;
    const sPane* m_pane = nullptr;  // the active pane: its traces are preselected
    std::string m_basePathName;
    // Opens a file this dialog wrote (its first trace plotted).
    std::function<void(const std::string&)> m_open;

    void UpdateCollection();
    void SetInitialSelections();
    long Points() const;
    void OnPointStepper();

    QLineEdit* m_filter;
    QCheckBox* m_asterisksMatch;
    TraceCollectionView* m_collection;
    QLineEdit* m_NpointsField;
    QSpinBox* m_pointStepper;

protected:
    class QVBoxLayout* m_layout;
    class QFormLayout* m_form;
    void PointsTyped();
};

class SelectDFFT : public FftSheet {
public:
    explicit SelectDFFT(QWidget* owner);
    double m_TsimStart = 0, m_TsimEnd = 0, m_TzoomStart = 0, m_TzoomEnd = 0;

    void UpdateGUIfromData();
    void OnResetToDefaults();
    void UpdateComboDetails();
    void OnRadioButtons();
    void OnOK();
    void OnCancel();
    void OnPreviewWindow();

    QCheckBox* m_quadInterp;
    QButtonGroup* m_radioButtons;
    QLineEdit *m_start, *m_end;
    QLineEdit* m_Nsmooth;
    QSpinBox* m_smoothStepper;
    QComboBox* m_windowCombo;
    QLabel* m_betaLabel;
    QLineEdit* m_beta;
    QSpinBox* m_betaStepper;
    QPushButton* m_previewWindow;

private:
    // The checked settings, or false with the message shown.
    bool Settings(struct FftSettings* s);
};

class SelectCplxDFFT : public FftSheet {
public:
    explicit SelectCplxDFFT(QWidget* owner);
    double m_Fend = 0;

    void UpdateGUIfromData();
    void OnOK();
    void OnCancel();
};
